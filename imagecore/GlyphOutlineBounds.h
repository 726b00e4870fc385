// Outline bounds of single glyphs, remembered per thread.
#pragma once

#include <QRawFont>
#include <QRectF>

#include <cstdint>
#include <unordered_map>

namespace norvale {

// The outline bounds of the glyphs of one face at one size. Decomposing an outline costs far more than
// laying out a line, and lines repeat glyphs, so each thread keeps the bounds it has computed (up to
// 8192, then it starts over). Make one per glyph run and ask it for each glyph; use it on the thread
// that made it.
class GlyphOutlineBounds {
public:
    explicit GlyphOutlineBounds(const QRawFont& font);

    // The bounds of `glyph`'s outline, in pixels from the glyph's origin, y down (empty for a glyph
    // without outline).
    QRectF of(quint32 glyph) const;

private:
    QRawFont font_;
    std::uint64_t faceKey_; // the face and size, numbered in the order this thread met them
    std::unordered_map<std::uint64_t, QRectF>* known_;
};

} // namespace norvale
