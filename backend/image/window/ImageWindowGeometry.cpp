// The image window's geometry.
#include "backend/image/window/ImageWindowGeometry.h"

#include "backend/image/window/BlockTextLayout.h"

#include <algorithm>
#include <cmath>

namespace norvale::ImageWindowGeometry {
namespace {

// Computes every rectangle from the sizes passed in and stores nothing, so callers ask again after
// a resize. In the toolbar the two pills sit at fixed places on the left, the buttons are packed
// against the right edge, and the status pill gets the space between. This table's order is also
// the index order used by toolbarButtonRect and hitTest.
constexpr ToolbarActionInfo actions[actionButtonCount] = {
    {"粘贴", "doc.on.clipboard", 72},
    {"选择图片", "photo", 104},
    {"截图", "camera.viewfinder", 74},
    {"提取文字", "text.viewfinder", 104},
};
constexpr double buttonGap = 8;
constexpr double edgeInset = 18;

// Right and bottom edges are excluded, so rectangles that merely touch never both claim a point.
bool contains(const Rect& rect, const Point& point) {
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() && point.y < rect.maxY();
}

} // namespace

const ToolbarActionInfo& toolbarActionInfo(ToolbarAction action) {
    // The enumerator's value is the row number, so ToolbarAction must keep the table's order.
    return actions[static_cast<int>(action)];
}

Rect toolbarBand(double width) {
    return {0, 0, width, toolbarHeight};
}

Rect targetLanguagePillRect() {
    return {18, 13, 116, 28};
}

Rect enginePillRect() {
    return {142, 13, 154, 28};
}

Rect toolbarButtonRect(int index, double width) {
    double total = 0;
    double before = 0;
    for (int i = 0; i < actionButtonCount; ++i) {
        total += actions[i].width;
        if (i < index)
            before += actions[i].width;
    }
    // The widths add up to 354, the three gaps to 24 and the inset is 18, so the first button
    // starts at width - 396. At width 920 that is 524, and the second starts at 524 + 72 + 8 =
    // 604.
    double x = width - total - (actionButtonCount - 1) * buttonGap - edgeInset + before + buttonGap * index;
    return {x, 13, actions[index].width, 28};
}

Rect chevronRect(const Rect& pill) {
    return {pill.maxX() - 19, pill.midY() - 6, 12, 12};
}

Rect contentArea(double width, double height, bool drawerOpen) {
    double areaWidth = width - 2 * edgeInset;
    if (drawerOpen)
        areaWidth = std::max(areaWidth - drawerWidth - 14, 180.0);
    // The 90 is the 72 above the area plus a margin of 18 below it.
    return {edgeInset, 72, areaWidth, height - 90};
}

Rect drawerPanelRect(double width, double height) {
    return {width - drawerWidth, toolbarHeight, drawerWidth, std::max(height - toolbarHeight, 0.0)};
}

Rect drawerScrollRect(double width, double height) {
    double panelHeight = std::max(height - toolbarHeight, 0.0);
    // The text starts 48 below the panel's top and keeps 16 free at the sides and bottom, hence 64
    // off the height.
    return {width - drawerWidth + 16, toolbarHeight + 48, drawerWidth - 32, std::max(panelHeight - 64, 0.0)};
}

std::optional<Rect> statusPillRect(double width, double labelWidth) {
    double left = enginePillRect().maxX() + 12;
    double right = toolbarButtonRect(0, width).x - 12;
    double space = right - left;
    // The space works out as width - 716, so the pill disappears below a width of 798.
    if (space < 82)
        return std::nullopt;
    // The label's width plus 42 is held between 76 and 156, then capped by the space. A label of
    // 60.3 gives 61 + 42 = 103.
    double pillWidth = std::min(std::min(std::max(std::ceil(labelWidth) + 42, 76.0), 156.0), space);
    return Rect{right - pillWidth, 13, pillWidth, 28};
}

Rect fittedImageRect(const Rect& area, const Size& imageSize) {
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes.
    if (!(imageSize.width > 0) || !(imageSize.height > 0))
        return area;
    // The smaller ratio keeps the whole picture visible. Small pictures are enlarged: 100 × 100 in
    // an area of 800 × 400 becomes 400 × 400.
    double scale = std::min(area.width / imageSize.width, area.height / imageSize.height);
    double width = imageSize.width * scale;
    double height = imageSize.height * scale;
    return integralRect({area.midX() - width / 2, area.midY() - height / 2, width, height});
}

Rect emptyStateBox(const Rect& area) {
    return area.insetBy(std::max(area.width * 0.12, 18.0), std::max(area.height * 0.18, 24.0));
}

// Pills are tested first, so below a width of 692, where the first button reaches under the engine
// pill, the pill wins.
CanvasHit hitTest(const Point& point, double width) {
    if (contains(targetLanguagePillRect(), point))
        return CanvasHit::targetLanguagePill;
    if (contains(enginePillRect(), point))
        return CanvasHit::enginePill;
    constexpr CanvasHit buttons[actionButtonCount] = {CanvasHit::pasteButton, CanvasHit::chooseImageButton,
                                                      CanvasHit::screenshotButton, CanvasHit::drawerButton};
    for (int index = 0; index < actionButtonCount; ++index)
        if (contains(toolbarButtonRect(index, width), point))
            return buttons[index];
    return CanvasHit::none;
}

Rect initialWindowFrame(const std::optional<Rect>& screenVisibleFrame) {
    Rect reference = screenVisibleFrame.value_or(Rect{0, 0, 1200, 760});
    // A 1920 × 1080 screen hits both caps and gives 920 × 620.
    double width = std::min(reference.width * 0.78, 920.0);
    double height = std::min(reference.height * 0.74, 620.0);
    return {reference.midX() - width / 2, reference.midY() - height / 2, width, height};
}

Rect fittedWindowFrame(const Rect& visible, const Size& imageSize, bool drawerOpen) {
    Size image = imageSize.width > 1 && imageSize.height > 1 ? imageSize : Size{900, 560};
    // Never enlarges. For 3000 × 2000 on 1920 × 1080 the height decides: 885.6 / 2000 = 0.4428,
    // giving 1328.4 × 939.6 with the 54 for the toolbar. Drawer and toolbar are added after
    // scaling, and the minimums apply even on a smaller screen.
    double scale = std::min(1.0, std::min(visible.height * 0.82 / image.height, visible.width * 0.84 / image.width));
    double drawer = drawerOpen ? drawerWidth : 0;
    double width = std::max(image.width * scale + drawer, 720.0);
    double height = std::max(image.height * scale + 54, 360.0);
    return {visible.midX() - width / 2, visible.midY() - height / 2, width, height};
}

} // namespace norvale::ImageWindowGeometry
