// The run folder both programs share for llama-server: one lock file and one pid file per engine id.
#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace norvale {

// NativeRuntime/run in the application-support folder (UserFolders.h), whatever runtime root
// was chosen; created with its parents. Throws std::filesystem::filesystem_error when it cannot be.
std::filesystem::path localServerRunDirectory();

// The run folder (created) joined with engineID + extension, for example "local-basic.lock".
// Throws what localServerRunDirectory throws.
std::filesystem::path localServerRunFile(std::string_view engineID, std::string_view extension);

// Replaces engineID.pid whole with the decimal pid and a line feed: written to a temporary file in
// the same folder, then renamed over it. Every failure is ignored; the file is informational.
void writeLocalServerPIDFile(std::string_view engineID, pid_t pid) noexcept;

} // namespace norvale
