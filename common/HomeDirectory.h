// The user's home folder, the root of every home-relative path both programs use.
#pragma once

#include <filesystem>
#include <string_view>

namespace norvale {

// $HOME when it is set and not empty, else the password-database entry of the current user.
// Read afresh on every call so tests can point HOME at a temporary folder.
std::filesystem::path homeDirectory();

// homeDirectory() joined with a relative path such as ".norvale".
std::filesystem::path homeRelativePath(std::string_view relative);

} // namespace norvale
