// A private X display for tests: Xvfb on a display number of its own, ended by its pid.
#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace norvale::testing {

class VirtualDisplay {
public:
    // What the server does when its last client leaves.
    enum class LastClient {
        keepsItServing, // the next client is served as the first was
        endsIt,         // as a display that goes away while a program connects to it
    };

    // Starts Xvfb with one screen of `width` × `height` × 24 bits; `name()` is empty when it did not
    // come up within 15 seconds.
    explicit VirtualDisplay(int width = 1280, int height = 800, LastClient lastClient = LastClient::keepsItServing);

    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }

    // Ends the X server now, as when a display goes away under its clients.
    void stop() { server_.reset(); }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace norvale::testing
