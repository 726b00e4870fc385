// The errors of the command level; main writes what() and a line feed on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace norvale {

class BackendError : public std::runtime_error {
public:
    enum class Kind { unsupportedCommand, missingCommand };

    static BackendError unsupportedCommand(const std::string& command) {
        return BackendError(Kind::unsupportedCommand, "Unsupported backend command: " + command);
    }
    static BackendError missingCommand() { return BackendError(Kind::missingCommand, "Missing backend command."); }

    Kind kind() const { return kind_; }

private:
    BackendError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

} // namespace norvale
