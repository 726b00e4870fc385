// Where the image window and its canvas put things, in points with the origin at the top left: the
// toolbar's pills and buttons, the status pill, the picture area, the text drawer, the empty-state
// box, and the window's own size for the screen and for a picture. Pure functions.
#pragma once

#include "common/Geometry.h"

#include <optional>
#include <string_view>

namespace norvale::ImageWindowGeometry {

constexpr double toolbarHeight = 54;
constexpr double drawerWidth = 272;
constexpr int actionButtonCount = 4;

// The toolbar's four action buttons, left to right.
enum class ToolbarAction { paste, chooseImage, screenshot, extractText };

struct ToolbarActionInfo {
    std::string_view label;
    std::string_view symbol;
    double width;
};
const ToolbarActionInfo& toolbarActionInfo(ToolbarAction action);

Rect toolbarBand(double width);
Rect targetLanguagePillRect();
Rect enginePillRect();
// Button `index` (0...3), ending 18 points from the right edge of a canvas `width` wide.
Rect toolbarButtonRect(int index, double width);
// The 12 × 12 chevron square at a selector pill's right end.
Rect chevronRect(const Rect& pill);

// The picture area: the bounds inset by 18, then a further 27 at top and bottom and moved down 27;
// narrowed while the drawer is open (never below 180 wide).
Rect contentArea(double width, double height, bool drawerOpen);
Rect drawerPanelRect(double width, double height);
Rect drawerScrollRect(double width, double height);

// The status pill for a label `labelWidth` wide: between 76 and 156 wide and never wider than the room
// between the engine pill and the first button; none when that room is under 82.
std::optional<Rect> statusPillRect(double width, double labelWidth);

// The picture scaled (up or down) to fit the area, centred and rounded outwards; the whole area when
// the picture has no size.
Rect fittedImageRect(const Rect& area, const Size& imageSize);

// The dashed box of the empty canvas.
Rect emptyStateBox(const Rect& area);

// What a click at `point` hits in a canvas `width` wide.
enum class CanvasHit {
    none,
    targetLanguagePill,
    enginePill,
    pasteButton,
    chooseImageButton,
    screenshotButton,
    drawerButton
};
CanvasHit hitTest(const Point& point, double width);

// The window's first content rectangle: 78 % of the reference width (at most 920) by 74 % of its
// height (at most 620), centred on it. `screenVisibleFrame` is none without a screen.
Rect initialWindowFrame(const std::optional<Rect>& screenVisibleFrame);

// The window frame for a picture of `imageSize` points on a screen whose visible frame is `visible`:
// the picture scaled down to 84 % × 82 % of the screen, plus the drawer and the toolbar, at least
// 720 × 360, centred on the screen.
Rect fittedWindowFrame(const Rect& visible, const Size& imageSize, bool drawerOpen);

} // namespace norvale::ImageWindowGeometry
