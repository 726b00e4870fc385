// A private X display for tests: Xvfb on a display number of its own, ended by its pid.
#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace norvale::testing {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of `width` × `height` × 24 bits; `name()` is empty when it did not
    // come up within 15 seconds.
    explicit VirtualDisplay(int width = 1280, int height = 800);

    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }

    // Ends the X server now, as when a display goes away under its clients.
    void stop() { server_.reset(); }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace norvale::testing
