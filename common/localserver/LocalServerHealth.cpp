// Health probe: a 2xx answer on /health from a listener of this user.
#include "common/localserver/LocalServerHealth.h"

#include "common/localserver/LocalServerListener.h"
#include "platform/http/HttpClient.h"

#include <string>

namespace norvale {

bool isLocalServerHealthy(int port) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    request.idleTimeoutSeconds = 1;
    request.totalTimeoutSeconds = 1;
    try {
        HttpResponse response = performHttpRequest(request);
        if (response.statusCode < 200 || response.statusCode > 299)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    // A server another user put on the port answers like ours would; adopting it would hand it our
    // texts. When the tables cannot be read there is nothing to compare, and the answer stands.
    return loopbackListenerOwnership(port) != ListenerOwnership::notCurrentUser;
}

} // namespace norvale
