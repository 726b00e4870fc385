// The per-user folders both programs read and write, laid out by the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <string_view>

namespace norvale {

// The folder an XDG variable names when it holds an absolute path; an unset, empty or relative value
// is ignored, as the base-directory rules say, and the home-relative default is used instead.
// Read afresh on every call so tests can point the variables at temporary folders.
std::filesystem::path xdgBaseDirectory(const char* variable, std::string_view homeRelativeDefault);

// $XDG_DATA_HOME/Norvale (default ~/.local/share/Norvale): the NativeRuntime folder with its bin/,
// models/ and run/ folders, the key files and the analytics device id.
std::filesystem::path applicationSupportDirectory();

// $XDG_STATE_HOME/Norvale-dev (default ~/.local/state/Norvale-dev): the debug log and its rotation.
std::filesystem::path logsDirectory();

// $XDG_CONFIG_HOME/Norvale (default ~/.config/Norvale): the realtime program's settings.
std::filesystem::path settingsDirectory();

} // namespace norvale
