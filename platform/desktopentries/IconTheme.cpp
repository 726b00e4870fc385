// Icon lookup in the "hicolor" theme folders and the legacy pixmaps folder.
#include "platform/desktopentries/IconTheme.h"

#include "common/HomeDirectory.h"
#include "platform/desktopentries/DesktopEntry.h"

#include <charconv>
#include <system_error>
#include <vector>

namespace norvale {
namespace {

namespace fs = std::filesystem;

// Resolves an icon name to one image file. An absolute path is only checked for existence; a bare
// name loses a known extension and is then tried in one base folder after another. Within a base,
// the pixel size is parsed from each folder name and compared with the best so far, and the disk
// is probed for the image only when that size would win. The first base that yields a file ends
// the search, even if a later base holds a better size.
constexpr std::string_view rasterExtensions[] = {".png", ".xpm"};

// The nominal pixel size of a theme folder named "48x48" or "48x48@2" (scale multiplies).
std::optional<int> folderPixelSize(const std::string& name) {
    int width = 0, height = 0, scale = 1;
    const char* begin = name.data();
    const char* end = begin + name.size();
    auto [afterWidth, widthError] = std::from_chars(begin, end, width);
    if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x')
        return std::nullopt;
    // "48x48@2" passes here with width and height 48 and goes on to scale 2, giving 96. "48x32" is
    // rejected as not square. The limits of 4096 and 8 keep the product at 32768 or less.
    auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    if (heightError != std::errc() || height != width || width <= 0 || width > 4096)
        return std::nullopt;
    if (afterHeight != end) {
        if (*afterHeight != '@')
            return std::nullopt;
        auto [afterScale, scaleError] = std::from_chars(afterHeight + 1, end, scale);
        if (scaleError != std::errc() || afterScale != end || scale < 1 || scale > 8)
            return std::nullopt;
    }
    return width * scale;
}

// PNG wins over XPM when both exist. A failed file check counts as an absent file.
std::optional<fs::path> rasterFile(const fs::path& folder, std::string_view name) {
    std::error_code error;
    for (std::string_view extension : rasterExtensions) {
        fs::path candidate = folder / (std::string(name) + std::string(extension));
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

// Whether `candidate` (pixels) fits `wanted` better than `best`: the smallest size that is at
// least the wanted one, else the largest.
bool fitsBetter(int candidate, std::optional<int> best, int wanted) {
    if (!best)
        return true;
    bool candidateCovers = candidate >= wanted, bestCovers = *best >= wanted;
    // With 48 wanted, 64 beats 32 because only 64 covers it, and 64 also beats 128. If neither
    // covers, 32 beats 24. Equal sizes give false, so the folder found first stays.
    if (candidateCovers != bestCovers)
        return candidateCovers;
    return candidateCovers ? candidate < *best : candidate > *best;
}

} // namespace

std::optional<fs::path> findIconFile(std::string_view iconName, int size) {
    if (iconName.empty())
        return std::nullopt;
    std::error_code error;
    fs::path asPath(iconName);
    if (asPath.is_absolute())
        return fs::is_regular_file(asPath, error) ? std::optional(asPath) : std::nullopt;
    if (iconName.find('/') != std::string_view::npos)
        return std::nullopt;
    // Old entries name the file ("editor.png"); the theme lookup wants the bare name.
    std::string name(iconName);
    // The strict length comparison keeps a name such as ".png" from becoming empty. Cutting ".svg"
    // lets "editor.svg" still find editor.png.
    for (std::string_view extension : {".png", ".xpm", ".svg"})
        if (name.size() > extension.size() && name.ends_with(extension))
            name.resize(name.size() - extension.size());

    std::vector<fs::path> themeBases{homeRelativePath(".icons")};
    for (const fs::path& data : dataDirectories())
        themeBases.push_back(data / "icons");

    for (const fs::path& base : themeBases) {
        std::optional<fs::path> best;
        std::optional<int> bestSize;
        fs::path theme = base / "hicolor";
        // A missing theme folder sets the error and the body never runs. An error midway ends the
        // scan but keeps the best file found until then.
        for (fs::directory_iterator it(theme, error), end; !error && it != end; it.increment(error)) {
            std::optional<int> pixels = folderPixelSize(it->path().filename().string());
            if (!pixels || !fitsBetter(*pixels, bestSize, size))
                continue;
            if (std::optional<fs::path> file = rasterFile(it->path() / "apps", name)) {
                // The size is recorded only with a real file, so a folder lacking this icon cannot
                // shut out other sizes.
                best = file;
                bestSize = pixels;
            }
        }
        error.clear();
        if (best)
            return best;
    }
    return rasterFile("/usr/share/pixmaps", name);
}

} // namespace norvale
