// An Xvfb server on a display number of its own for one test, ended by its pid when the object goes.
#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace norvale::testing {

class PrivateXDisplay {
public:
    // Starts Xvfb with one screen of the given geometry ("WIDTHxHEIGHTxDEPTH") on a free display number
    // well away from the low ones other sessions take. Check running() afterwards.
    explicit PrivateXDisplay(const std::string& screen = "1280x800x24");

    bool running() const { return server_ != nullptr; }
    // ":N", the value for $DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace norvale::testing
