// The selected text of the frontmost application: finding it, and putting a new text in its place.
//
// Nothing here throws: every obstacle becomes a reason code in the answer. All calls run on the
// caller's thread and block on synchronous accessibility requests to the target application.
#pragma once

#include "backend/BackendReplies.h"
#include "platform/accessibility/AccessibleElement.h"
#include "platform/workspace/Workspace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// The desktop as the reader sees it. The system one talks to the session; tests give their own.
class DesktopAccess {
public:
    virtual ~DesktopAccess() = default;
    virtual bool isTrusted() = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual bool isApplicationRunning(std::int32_t processIdentifier) = 0;
    virtual bool activateApplication(std::int32_t processIdentifier) = 0;
    virtual std::shared_ptr<AccessibleElement> applicationElement(std::int32_t processIdentifier) = 0;
};

// The session's accessibility bus and window manager.
DesktopAccess& systemDesktop();

namespace SelectedTextReader {

struct Selection {
    std::shared_ptr<AccessibleElement> element; // where the text was found
    std::string text;                           // trimmed, never empty
    std::optional<ScreenRect> rect;             // usable, or absent
    std::string source;                         // "AXSelectedText", "AXSelectedTextWebContent" or "AXSelectedChildren"
};

// The selected text of the frontmost application with a debug record of how it was found or
// why not. Always fills `debug`; `text` is "" when nothing was found.
SelectedTextResponse readSelection(DesktopAccess& desktop = systemDesktop());

// Depth-first search for a non-blank selected text in the element and below it. Visible children
// are searched before all children, as the toolkit lists them; the search stops after
// `selectionSearchVisitLimit` elements or below `selectionSearchDepthLimit` levels.
std::optional<Selection> findSelection(const std::shared_ptr<AccessibleElement>& element);
inline constexpr int selectionSearchVisitLimit = 400;
inline constexpr int selectionSearchDepthLimit = 32;

// Polls the application's focused element for a selection every 20 ms for up to 0.5 s.
std::optional<Selection> focusedSelection(const std::shared_ptr<AccessibleElement>& application);

// The text of the chosen children of a list or table, joined by line feeds.
std::optional<Selection> selectedChildrenText(const std::shared_ptr<AccessibleElement>& element);

// Whether the element or one of its 31 nearest ancestors is a web document.
bool isInsideWebArea(const std::shared_ptr<AccessibleElement>& element);

// Brings the origin application to the front and replaces its selection with `replacementText`
// (already trimmed by the caller). Gives `replaced` and a reason code.
SelectedTextReplacementResponse replaceSelection(const std::string& replacementText,
                                                 std::optional<std::int32_t> originProcessIdentifier,
                                                 DesktopAccess& desktop = systemDesktop());

} // namespace SelectedTextReader

// A rectangle that can be shown: standardised (negative sizes flipped), finite, and more than
// one pixel wide and high.
std::optional<ScreenRect> usableScreenRect(const ScreenRect& rect);

// The union of the usable rectangles, or nothing when none is usable.
std::optional<ScreenRect> unionOfRects(const std::vector<ScreenRect>& rects);

} // namespace norvale
