// Finds the image file of a named icon in the XDG icon themes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace norvale {

// The file for an entry's Icon value, looking for a raster image (PNG or XPM) of at least
// `size` pixels, else the largest one there is. An absolute path is taken as it is when it
// exists. Searched: the "hicolor" theme under ~/.icons and each data folder's "icons", then
// /usr/share/pixmaps. Scalable (SVG) images are not used: nothing here can draw them.
std::optional<std::filesystem::path> findIconFile(std::string_view iconName, int size);

} // namespace norvale
