// Starts the loopback stand-in server (NorvaleLoopbackServer) for one test and reads its request log.
#pragma once

#include "tests/support/ProcessRunner.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace norvale::testing {

// One running server on 127.0.0.1. The constructor writes the routes file, starts the server as a
// child process and waits (at most 10 s) until it accepts connections; it throws
// std::runtime_error when the server does not come up. The destructor ends it by its process id
// and reaps it. See tests/support/loopback-server/LoopbackServerMain.cpp for the routes format.
class LoopbackServer {
public:
    explicit LoopbackServer(const nlohmann::json& routes);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;
    // Every request logged so far, oldest first: method, path, query, headers (lower-case names)
    // and body (or bodyBase64).
    std::vector<nlohmann::json> requests() const;
    // Kills the server now; later calls do nothing.
    void stop();

    // A routes file with one route.
    static nlohmann::json singleRoute(const std::string& method, const std::string& path,
                                      const std::vector<nlohmann::json>& answers);
    // The fields of a logged form body ("application/x-www-form-urlencoded"), percent-decoded.
    static std::map<std::string, std::string> formFields(const nlohmann::json& logged);
    // A streamed 200 answer of "data: <payload>\n\n" events, one piece each.
    static nlohmann::json eventStreamAnswer(const std::vector<std::string>& payloads);

private:
    TemporaryDirectory directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace norvale::testing
