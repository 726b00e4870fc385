// Where a program's bundled resources live: installed beside it, or the source tree's in a build.
#pragma once

#include <filesystem>
#include <optional>

namespace norvale {

// <folder of the executable>/../share/norvale when that folder exists (an installed program), else
// the source tree's resources folder when it exists (a program run from its build tree), else
// nullopt.
std::optional<std::filesystem::path> resourceDirectory();

} // namespace norvale
