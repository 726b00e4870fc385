// Health probe: a 2xx answer on /health from a listener of this user.
#include "common/localserver/LocalServerHealth.h"

#include "common/http/HttpClient.h"
#include "common/localserver/LocalServerListener.h"

#include <string>

namespace norvale {

bool isLocalServerAnswering(int port) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    request.idleTimeoutSeconds = 1;
    request.totalTimeoutSeconds = 1;
    try {
        HttpResponse response = performHttpRequest(request);
        return response.statusCode >= 200 && response.statusCode <= 299;
    } catch (const std::exception&) {
        return false;
    }
}

bool isLocalServerHealthy(int port) {
    if (!isLocalServerAnswering(port))
        return false;
    // A server another user put on the port answers like ours would; adopting it would hand it our
    // texts. When the tables cannot be read there is nothing to compare, and the answer stands.
    return loopbackListenerOwnership(port) != ListenerOwnership::notCurrentUser;
}

} // namespace norvale
