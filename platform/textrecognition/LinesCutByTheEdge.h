// Lines that the image's top or bottom edge cuts through.
#pragma once

#include "common/PixelImage.h"
#include "platform/textrecognition/TextLineRecognition.h"

#include <vector>

namespace norvale {

// Drops the lines whose letters the page's top or bottom edge cuts in two: a screenshot of part of a
// window, or the realtime panel over a page, shows only the upper or lower part of such a line, which
// no recogniser reads ("icoftish woorls"), and which would be translated as nonsense. A line is cut
// when its box reaches the edge, its row at the edge holds at least a third as much ink as its
// inkiest row (letters, not a descender or two), and it is less than 0.7 times as high as the page's
// other lines. `page` is grey8, dark text on light; a page without other lines keeps its line. Only the
// edges named count: those of the image itself, not those of a region inside it, whose caller reads on
// beyond them.
struct ImageEdges {
    bool top = true;
    bool bottom = true;
};
void dropLinesCutByTheEdge(std::vector<FoundLine>& lines, const PixelImage& page, ImageEdges edges = {});

} // namespace norvale
