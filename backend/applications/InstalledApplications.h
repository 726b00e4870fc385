// The applications installed for the user: one record per bundle identifier, with a small icon.
#pragma once

#include "backend/BackendReplies.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

struct DesktopEntry;

// The side of the square icon images, in pixels.
inline constexpr int applicationIconSize = 40;

// Every application entry under the XDG "applications" folders that is not hidden (nor withdrawn by
// a hidden copy of higher precedence with the same id), deduplicated
// by its lower-cased bundle identifier (the copy with the shorter path stays; on equal length the
// one found first), sorted by name (localised, ignoring case), then by bundle identifier.
// Reads every desktop file and draws the icons of the listed ones. Never throws for the files.
std::vector<InstalledApplication> installedApplications();

// The entry's icon drawn into a 40 × 40 image, as a PNG data URL; nothing when it has no icon
// that can be found and read.
std::optional<std::string> applicationIconDataURL(const DesktopEntry& entry);

} // namespace norvale
