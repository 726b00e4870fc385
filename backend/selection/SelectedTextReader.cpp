// Selected text: the search through the accessibility tree, its reading and its replacement.
#include "backend/selection/SelectedTextReader.h"

#include "common/text/TextUtilities.h"
#include "platform/accessibility/Accessibility.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace norvale {
namespace {

using Clock = std::chrono::steady_clock;

// Finds the text selected in another application, reports it with its screen rectangle, and can
// put a replacement in its place. Reading looks once at the frontmost application's focused
// element, searching its subtree and then its selected children. Replacing first activates the
// originating application, polls for a selection there, and rewrites the element's whole value
// with the selected range exchanged. Both go through DesktopAccess for application state, and each
// early exit carries a reason string that tells the caller which step stopped it.
constexpr std::chrono::milliseconds focusWait{500};
// Each round sleeps at least this long, so 500 ms allows at most 25 looks at the focused element.
constexpr std::chrono::milliseconds focusPollInterval{20};
// How many elements, the element itself included, the web-document test climbs through.
constexpr int webAreaAncestorLimit = 32;

class SystemDesktop final : public DesktopAccess {
public:
    bool isTrusted() override { return isAccessibilityTrusted(); }
    // The norvale:: qualifier is needed here and in the methods below: without it the name would
    // resolve to the member itself, and the call would recurse instead of reaching the platform
    // function.
    std::optional<RunningApplication> frontmostApplication() override { return norvale::frontmostApplication(); }
    bool isApplicationRunning(std::int32_t pid) override { return norvale::isApplicationRunning(pid); }
    bool activateApplication(std::int32_t pid) override { return norvale::activateApplication(pid); }
    std::shared_ptr<AccessibleElement> applicationElement(std::int32_t pid) override {
        return norvale::applicationElement(pid);
    }
};

// Empty both when the element reports no bounds and when they are unusable, so callers need only
// one test before falling back.
std::optional<ScreenRect> selectionBounds(AccessibleElement& element) {
    std::optional<ScreenRect> bounds = element.selectedTextBounds();
    return bounds ? usableScreenRect(*bounds) : std::nullopt;
}

std::optional<ScreenRect> elementFrame(AccessibleElement& element) {
    std::optional<ScreenRect> frame = element.frame();
    return frame ? usableScreenRect(*frame) : std::nullopt;
}

// The search of findSelection, counting visited elements so that a large tree with nothing
// selected (where visible children are seen twice at every level) stays bounded.
std::optional<SelectedTextReader::Selection> searchSelection(const std::shared_ptr<AccessibleElement>& element,
                                                             int depth, int& visits) {
    // The counter is shared by the whole recursion, so the limit covers the complete search and
    // not each branch. A null element costs no visit.
    if (!element || visits >= SelectedTextReader::selectionSearchVisitLimit)
        return std::nullopt;
    ++visits;
    // A selection of whitespace alone counts as none, and the search goes on into the children.
    if (std::optional<std::string> text = trimmedNonEmpty(element->selectedText())) {
        SelectedTextReader::Selection selection;
        selection.element = element;
        selection.text = std::move(*text);
        selection.rect = selectionBounds(*element);
        // The element's frame is a coarser substitute when the selection's own bounds are
        // unusable. If that fails too, the text is still returned, without a rectangle.
        if (!selection.rect)
            selection.rect = elementFrame(*element);
        selection.source = SelectedTextReader::isInsideWebArea(element) ? "AXSelectedTextWebContent" : "AXSelectedText";
        return selection;
    }
    // The root has depth 0, so with a limit of 3 the elements at depths 0, 1 and 2 are examined.
    // Testing before the loops avoids fetching children that would not be searched.
    if (depth + 1 >= SelectedTextReader::selectionSearchDepthLimit)
        return std::nullopt;
    // Visible children go first, so that a selection on screen is found before the visits are
    // spent on the full child list.
    for (const auto& child : element->visibleChildren()) {
        if (visits >= SelectedTextReader::selectionSearchVisitLimit)
            return std::nullopt;
        if (auto found = searchSelection(child, depth + 1, visits))
            return found;
    }
    for (const auto& child : element->children()) {
        if (visits >= SelectedTextReader::selectionSearchVisitLimit)
            return std::nullopt;
        if (auto found = searchSelection(child, depth + 1, visits))
            return found;
    }
    return std::nullopt;
}

SelectionRect toSelectionRect(const ScreenRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

SelectedTextReplacementResponse outcome(bool replaced, std::string reason) {
    return {replaced, std::move(reason)};
}

} // namespace

// Created on first use and shared by all callers. The object holds no state of its own.
DesktopAccess& systemDesktop() {
    static SystemDesktop desktop;
    return desktop;
}

std::optional<ScreenRect> usableScreenRect(const ScreenRect& rect) {
    ScreenRect standard = rect;
    // Moves the origin so that a negative extent covers the same area: x 100 with width -40
    // becomes x 60 with width 40.
    if (standard.width < 0) {
        standard.x += standard.width;
        standard.width = -standard.width;
    }
    if (standard.height < 0) {
        standard.y += standard.height;
        standard.height = -standard.height;
    }
    bool finite = std::isfinite(standard.x) && std::isfinite(standard.y) && std::isfinite(standard.width) &&
                  std::isfinite(standard.height);
    // Extents must exceed 1, so a width of exactly 1 is rejected, as is an empty rectangle.
    if (!finite || !(standard.width > 1) || !(standard.height > 1))
        return std::nullopt;
    return standard;
}

// Unusable rectangles are skipped so they cannot stretch the result, and with none left the result
// is empty. For example, (0, 0, 10, 10) and (20, 5, 10, 10) give (0, 0, 30, 15).
std::optional<ScreenRect> unionOfRects(const std::vector<ScreenRect>& rects) {
    std::optional<ScreenRect> result;
    for (const ScreenRect& rect : rects) {
        std::optional<ScreenRect> usable = usableScreenRect(rect);
        if (!usable)
            continue;
        if (!result) {
            result = usable;
            continue;
        }
        double left = std::min(result->x, usable->x), top = std::min(result->y, usable->y);
        double right = std::max(result->x + result->width, usable->x + usable->width);
        double bottom = std::max(result->y + result->height, usable->y + usable->height);
        result = ScreenRect{left, top, right - left, bottom - top};
    }
    return result;
}

namespace SelectedTextReader {

std::optional<Selection> findSelection(const std::shared_ptr<AccessibleElement>& element) {
    int visits = 0;
    return searchSelection(element, 0, visits);
}

// Walks from the element up through its parents. The limit also ends the walk should the parent
// links form a loop; a web area beyond it is not found.
bool isInsideWebArea(const std::shared_ptr<AccessibleElement>& element) {
    std::shared_ptr<AccessibleElement> current = element;
    for (int looked = 0; current && looked < webAreaAncestorLimit; ++looked) {
        if (current->role() == webAreaRole)
            return true;
        current = current->parent();
    }
    return false;
}

std::optional<Selection> selectedChildrenText(const std::shared_ptr<AccessibleElement>& element) {
    if (!element)
        return std::nullopt;
    std::vector<std::string> texts;
    std::vector<ScreenRect> rects;
    for (const auto& child : element->selectedChildren()) {
        // Title and description are consulted only when the preceding attribute is missing. A
        // child with none of the three adds neither text nor frame.
        std::optional<std::string> text = child->value();
        if (!text)
            text = child->title();
        if (!text)
            text = child->description();
        if (!text)
            continue;
        // The frame is collected before the text is trimmed, so a child whose text is blank still
        // widens the rectangle.
        if (std::optional<ScreenRect> frame = elementFrame(*child))
            rects.push_back(*frame);
        std::string trimmed = trimWhitespace(*text);
        if (!trimmed.empty())
            texts.push_back(std::move(trimmed));
    }
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty())
            joined += '\n';
        joined += text;
    }
    joined = trimWhitespace(joined);
    if (joined.empty())
        return std::nullopt;
    return Selection{element, std::move(joined), unionOfRects(rects), "AXSelectedChildren"};
}

// Polls because focus may settle only some time after activation, and asks for the focused element
// afresh each round. It blocks the calling thread while waiting; a null application returns at
// once.
std::optional<Selection> focusedSelection(const std::shared_ptr<AccessibleElement>& application) {
    if (!application)
        return std::nullopt;
    Clock::time_point deadline = Clock::now() + focusWait;
    for (;;) {
        if (std::shared_ptr<AccessibleElement> focused = application->focusedElement())
            if (std::optional<Selection> selection = findSelection(focused))
                return selection;
        std::this_thread::sleep_for(focusPollInterval);
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

SelectedTextResponse readSelection(DesktopAccess& desktop) {
    SelectedTextResponse response;
    SelectedTextDebug debug;
    debug.trusted = desktop.isTrusted();
    std::optional<RunningApplication> frontmost = desktop.frontmostApplication();
    if (frontmost) {
        debug.frontmostBundleId = frontmost->bundleIdentifier;
        debug.frontmostProcessId = frontmost->processIdentifier;
    }
    // Moves the response and debug data out, so it may be called only once and its result must be
    // returned directly.
    auto finish = [&](std::string reason) {
        debug.reason = std::move(reason);
        response.debug = std::move(debug);
        return std::move(response);
    };
    // Tested after the frontmost application was recorded, so the debug data names that
    // application even when access is not granted.
    if (!debug.trusted)
        return finish("not_trusted");
    if (!frontmost)
        return finish("no_frontmost_app");

    std::shared_ptr<AccessibleElement> application = desktop.applicationElement(frontmost->processIdentifier);
    std::shared_ptr<AccessibleElement> focused = application ? application->focusedElement() : nullptr;
    if (!focused)
        return finish("no_focused_element");
    debug.focusedRole = focused->role();

    std::optional<Selection> selection = findSelection(focused);
    std::string reason = "selected_text";
    if (!selection) {
        // Tried only when no element in the searched subtree reports selected text, as with a list
        // whose selected items are child elements.
        selection = selectedChildrenText(focused);
        reason = "selected_children";
    }
    if (!selection)
        return finish("no_selected_text");
    response.text = selection->text;
    if (selection->rect)
        response.selectionRect = toSelectionRect(*selection->rect);
    debug.source = selection->source;
    return finish(reason);
}

SelectedTextReplacementResponse replaceSelection(const std::string& replacementText,
                                                 std::optional<std::int32_t> originProcessIdentifier,
                                                 DesktopAccess& desktop) {
    // The checks down to the running test come before activation, so a request refused by them
    // does not bring another application to the front.
    if (replacementText.empty())
        return outcome(false, "empty_replacement");
    if (!desktop.isTrusted())
        return outcome(false, "not_trusted");
    if (!originProcessIdentifier || !desktop.isApplicationRunning(*originProcessIdentifier))
        return outcome(false, "missing_origin_app");
    if (!desktop.activateApplication(*originProcessIdentifier))
        return outcome(false, "origin_activation_failed");

    std::optional<Selection> selection = focusedSelection(desktop.applicationElement(*originProcessIdentifier));
    if (!selection)
        return outcome(false, "no_selected_text");
    // The reference stays valid because the selection holds shared ownership of the element until
    // the function returns.
    AccessibleElement& target = *selection->element;

    std::optional<std::string> value = target.value();
    std::optional<TextRange> range = target.selectedTextRange();
    if (!value || !range)
        return outcome(false, "selected_text_not_editable");
    // Range offsets count UTF-16 units while the value is indexed in bytes, so the bounds are
    // tested against the UTF-16 length before conversion. In "héllo", UTF-16 offset 2 is byte 3,
    // because "é" takes two bytes in UTF-8.
    if (range->location < 0 || range->length < 0 ||
        range->location + range->length > static_cast<std::int64_t>(utf16Length(*value)))
        return outcome(false, "invalid_selected_text_range");
    // A range edge inside a surrogate pair would cut a character in two: refuse it.
    std::optional<std::size_t> start = byteOffsetOfUTF16Offset(*value, static_cast<std::size_t>(range->location));
    std::optional<std::size_t> end =
        byteOffsetOfUTF16Offset(*value, static_cast<std::size_t>(range->location + range->length));
    if (!start || !end)
        return outcome(false, "invalid_selected_text_range");
    if (!target.isValueSettable())
        return outcome(false, "value_not_settable");

    // Keeps everything outside the range: "a cat sat" with location 2, length 3 and replacement
    // "dog" becomes "a dog sat".
    std::string updated = value->substr(0, *start) + replacementText + value->substr(*end);
    if (!target.setValue(updated))
        return outcome(false, "value_update_failed");
    // Selects the inserted text, with its length again in UTF-16 units. The value has already
    // changed by now, so the outcome does not depend on this call.
    target.setSelectedTextRange({range->location, static_cast<std::int64_t>(utf16Length(replacementText))});
    return outcome(true, "replaced_accessibility_value");
}

} // namespace SelectedTextReader
} // namespace norvale
