// The overlay panel's fixed geometry.
#include "realtime/shell/OverlayGeometry.h"

#include <algorithm>

namespace norvale {
namespace {

// Turns a press on the panel into the part it grabs, and that part plus the mouse motion into a
// new frame. No function here keeps state: the caller holds on to the handle from resizeHandle and
// the frame at the drag's start, and passes both to draggedPanelFrame for each motion. The
// remaining functions supply the first size, the minimum size and the close square.
constexpr double cornerZone = 22;
constexpr double edgeBand = 12;

} // namespace

Rect closeButtonRect(const Rect& bounds) {
    // In 400 × 300 bounds the square spans x 358 to 382 and y 258 to 282. Its outer 4 × 4 overlaps
    // the top-right corner zone, so the order in which a caller asks matters.
    return {bounds.maxX() - 42, bounds.maxY() - 42, 24, 24};
}

std::optional<ResizeHandle> resizeHandle(const Point& point, const Size& size) {
    const double x = point.x;
    const double y = point.y;
    const double w = size.width;
    const double h = size.height;
    const bool nearSide = x <= cornerZone || x >= w - cornerZone;
    // Corners go first because their zones cover the ends of the edge bands.
    if (y >= h - cornerZone && nearSide)
        return x <= cornerZone ? ResizeHandle::topLeft : ResizeHandle::topRight;
    if (y <= cornerZone && nearSide)
        return x <= cornerZone ? ResizeHandle::bottomLeft : ResizeHandle::bottomRight;
    // In a 400 × 300 panel the grip spans x 183 to 217 and y 280 to 295. It overlaps the top band,
    // which starts at y 288, so testing it later would turn a press at y 290 into a resize.
    const Rect grip{w / 2 - 17, h - 20, 34, 15};
    if (grip.minX() <= x && x <= grip.maxX() && grip.minY() <= y && y <= grip.maxY())
        return ResizeHandle::move;
    if (x <= edgeBand)
        return ResizeHandle::left;
    if (x >= w - edgeBand)
        return ResizeHandle::right;
    if (y >= h - edgeBand)
        return ResizeHandle::top;
    if (y <= edgeBand)
        return ResizeHandle::bottom;
    const Rect interior = Rect{0, 0, w, h}.insetBy(edgeBand, edgeBand);
    if (interior.minX() <= x && x <= interior.maxX() && interior.minY() <= y && y <= interior.maxY())
        return ResizeHandle::move;
    return std::nullopt;
}

Rect draggedPanelFrame(ResizeHandle handle, const Rect& startFrame, double dx, double dy) {
    // Each result starts from the frame at the drag's start, so clamping never accumulates: moving
    // the mouse back undoes it.
    const auto [x, y, w, h] = startFrame;
    Rect frame;
    switch (handle) {
    case ResizeHandle::topLeft:
        // Moving the left edge shifts x and takes the same amount off the width, which leaves the
        // right edge at x + w.
        frame = {x + dx, y, w - dx, h + dy};
        break;
    case ResizeHandle::topRight:
        frame = {x, y, w + dx, h + dy};
        break;
    case ResizeHandle::bottomLeft:
        frame = {x + dx, y + dy, w - dx, h - dy};
        break;
    case ResizeHandle::bottomRight:
        frame = {x, y + dy, w + dx, h - dy};
        break;
    case ResizeHandle::left:
        frame = {x + dx, y, w - dx, h};
        break;
    case ResizeHandle::right:
        frame = {x, y, w + dx, h};
        break;
    case ResizeHandle::top:
        frame = {x, y, w, h + dy};
        break;
    case ResizeHandle::bottom:
        frame = {x, y + dy, w, h - dy};
        break;
    case ResizeHandle::move:
        frame = {x + dx, y + dy, w, h};
        break;
    }
    if (frame.width < minimumPanelWidth) {
        const bool leftEdgeDragged =
            handle == ResizeHandle::topLeft || handle == ResizeHandle::bottomLeft || handle == ResizeHandle::left;
        // A left edge at 100 with width 300, dragged by 100, would give width 200; the right edge
        // stays at 400, so x becomes 140 and the width 260.
        frame.x = leftEdgeDragged ? startFrame.maxX() - minimumPanelWidth : startFrame.minX();
        frame.width = minimumPanelWidth;
    }
    if (frame.height < minimumPanelHeight) {
        const bool bottomEdgeDragged =
            handle == ResizeHandle::bottomLeft || handle == ResizeHandle::bottomRight || handle == ResizeHandle::bottom;
        frame.y = bottomEdgeDragged ? startFrame.maxY() - minimumPanelHeight : startFrame.minY();
        frame.height = minimumPanelHeight;
    }
    return frame;
}

Rect atLeastMinimumPanelSize(const Rect& frame) {
    return {frame.x, frame.y, std::max(frame.width, minimumPanelWidth), std::max(frame.height, minimumPanelHeight)};
}

Size firstPanelSize(const Rect& visibleFrame) {
    // A 1920 × 1080 visible frame gives 900 × 367.2: the width hits its cap, the height does not.
    return {std::min(visibleFrame.width * 0.62, 900.0), std::min(visibleFrame.height * 0.34, 480.0)};
}

} // namespace norvale
