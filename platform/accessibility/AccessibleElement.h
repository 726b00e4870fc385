// One element of an application's accessibility tree, as the selection code needs it.
//
// Every query is a synchronous request to the application that owns the element and may block
// for up to about a second when that application does not answer. A query that fails for any
// reason (the element is gone, the toolkit lacks the interface, a time-out) reads as "absent":
// nothing here throws. Text offsets are UTF-16 code units, whatever the toolkit counts in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// A rectangle in global screen coordinates: pixels, origin at the top left, y growing downwards.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A text range in UTF-16 code units.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
};

// The role name of a web document, as role() gives it.
inline constexpr std::string_view webAreaRole = "document web";

class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The toolkit's role name ("entry", "text", "list item", webAreaRole...).
    virtual std::optional<std::string> role() = 0;

    // For an application element: its element that has the keyboard focus.
    virtual std::shared_ptr<AccessibleElement> focusedElement() = 0;

    // The text of the primary selection (absent or empty when nothing is selected).
    virtual std::optional<std::string> selectedText() = 0;
    // The primary selection's range in the element's whole text; a caret gives length 0.
    virtual std::optional<TextRange> selectedTextRange() = 0;
    // The screen bounds of the selected range.
    virtual std::optional<ScreenRect> selectedTextBounds() = 0;
    // Position and size of the element on screen.
    virtual std::optional<ScreenRect> frame() = 0;

    virtual std::shared_ptr<AccessibleElement> parent() = 0;
    virtual std::vector<std::shared_ptr<AccessibleElement>> children() = 0;
    // The children that are showing on screen, in order.
    virtual std::vector<std::shared_ptr<AccessibleElement>> visibleChildren() = 0;
    // The chosen children of a container such as a list or a table.
    virtual std::vector<std::shared_ptr<AccessibleElement>> selectedChildren() = 0;

    // The element's whole text; present (maybe empty) only for elements that hold text.
    virtual std::optional<std::string> value() = 0;
    // Name and description; an empty one counts as absent.
    virtual std::optional<std::string> title() = 0;
    virtual std::optional<std::string> description() = 0;

    // Whether value() can be replaced: editable text that is not read-only.
    virtual bool isValueSettable() = 0;
    // Replaces the whole text. Gives whether the application accepted it.
    virtual bool setValue(const std::string& text) = 0;
    // Selects a range of the current text. Gives whether the application accepted it.
    virtual bool setSelectedTextRange(TextRange range) = 0;
};

} // namespace norvale
