// A per-thread table of glyph outline bounds, keyed by face, size and glyph.
#include "imagecore/GlyphOutlineBounds.h"

#include <QPainterPath>

#include <map>
#include <tuple>

namespace norvale {
namespace {

// Looks up glyph bounds in a per-thread table shared by the instances made on that thread. The
// constructor turns family, style and pixel size into a face number; of() joins that number with
// the glyph index and decomposes the outline only on a miss.
constexpr std::size_t maximumRemembered = 8192;

struct RememberedBounds {
    std::map<std::tuple<QString, QString, double>, std::uint64_t> faces;
    std::unordered_map<std::uint64_t, QRectF> glyphs; // face number << 32 | glyph
};

RememberedBounds& remembered() {
    thread_local RememberedBounds table;
    return table;
}

} // namespace

GlyphOutlineBounds::GlyphOutlineBounds(const QRawFont& font) : font_(font), known_(&remembered().glyphs) {
    auto& faces = remembered().faces;
    auto key = std::make_tuple(font.familyName(), font.styleName(), font.pixelSize());
    auto found = faces.find(key);
    if (found == faces.end())
        found = faces.emplace(std::move(key), faces.size()).first;
    faceKey_ = found->second << 32;
}

QRectF GlyphOutlineBounds::of(quint32 glyph) const {
    const std::uint64_t key = faceKey_ | glyph;
    auto found = known_->find(key);
    if (found != known_->end())
        return found->second;
    // Clearing drops only the bounds. The face numbers stay, so the faceKey_ of a live instance
    // remains valid.
    if (known_->size() >= maximumRemembered)
        known_->clear();
    return known_->emplace(key, font_.pathForGlyph(glyph).boundingRect()).first->second;
}

} // namespace norvale
