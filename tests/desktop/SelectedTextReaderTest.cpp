// The selection search, the reading reasons and the replacement steps, over a scripted element tree.
#include "backend/selection/SelectedTextReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvale {
namespace {

using SelectedTextReader::findSelection;

// An element whose every answer is set by the test; it records which elements were asked for
// their selected text, in order.
class FakeElement : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
public:
    // visits may be null and is not owned, so the log must outlive the element. Several elements
    // can share one log, which then shows the order across the tree.
    explicit FakeElement(std::string name, std::vector<std::string>* visits = nullptr)
        : name(std::move(name)), visitLog(visits) {}

    std::string name;
    std::vector<std::string>* visitLog;
    std::optional<std::string> roleName;
    std::optional<std::string> selection;
    std::optional<TextRange> range;
    std::optional<ScreenRect> bounds;
    std::optional<ScreenRect> frameRect;
    // Weak, because the parent holds its children by shared_ptr; a strong pointer back would form
    // a cycle and the tree would never be freed.
    std::weak_ptr<FakeElement> parentElement;
    std::vector<std::shared_ptr<FakeElement>> childElements;
    std::vector<std::shared_ptr<FakeElement>> visibleElements;
    std::vector<std::shared_ptr<FakeElement>> chosenElements;
    std::shared_ptr<FakeElement> focused;
    std::optional<std::string> valueText, titleText, descriptionText;
    // settable is what the element says about itself, acceptsValue is whether a write then
    // succeeds. With two flags the tests can tell a read-only field from a refused update.
    bool settable = true;
    bool acceptsValue = true;
    // Writes are recorded apart from valueText and range, so value() goes on giving the old text
    // after setValue().
    std::optional<std::string> valueSet;
    std::optional<TextRange> rangeSet;

    // shared_from_this() needs a shared_ptr that already owns this object, so a parent has to come
    // from element() and not from the stack.
    std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child, bool visible = false) {
        child->parentElement = shared_from_this();
        childElements.push_back(child);
        if (visible)
            visibleElements.push_back(child);
        return child;
    }

    std::optional<std::string> role() override { return roleName; }
    std::shared_ptr<AccessibleElement> focusedElement() override { return focused; }
    // The name is logged before the answer is given, so elements without a selection leave a trace
    // too.
    std::optional<std::string> selectedText() override {
        if (visitLog)
            visitLog->push_back(name);
        return selection;
    }
    std::optional<TextRange> selectedTextRange() override { return range; }
    std::optional<ScreenRect> selectedTextBounds() override { return bounds; }
    std::optional<ScreenRect> frame() override { return frameRect; }
    std::shared_ptr<AccessibleElement> parent() override { return parentElement.lock(); }
    std::vector<std::shared_ptr<AccessibleElement>> children() override {
        return {childElements.begin(), childElements.end()};
    }
    std::vector<std::shared_ptr<AccessibleElement>> visibleChildren() override {
        return {visibleElements.begin(), visibleElements.end()};
    }
    std::vector<std::shared_ptr<AccessibleElement>> selectedChildren() override {
        return {chosenElements.begin(), chosenElements.end()};
    }
    std::optional<std::string> value() override { return valueText; }
    std::optional<std::string> title() override { return titleText; }
    std::optional<std::string> description() override { return descriptionText; }
    bool isValueSettable() override { return settable; }
    bool setValue(const std::string& text) override {
        if (!acceptsValue)
            return false;
        valueSet = text;
        return true;
    }
    bool setSelectedTextRange(TextRange selected) override {
        rangeSet = selected;
        return true;
    }
};

std::shared_ptr<FakeElement> element(std::string name, std::vector<std::string>* visits = nullptr) {
    return std::make_shared<FakeElement>(std::move(name), visits);
}

// Each override adds one to calls before it answers, so a count of zero proves that the code under
// test asked the desktop nothing. activateApplication() counts the attempt even when it refuses,
// and it does not change frontmost.
class FakeDesktop : public DesktopAccess {
public:
    bool trusted = true;
    std::optional<RunningApplication> frontmost;
    std::int32_t runningProcess = 0;
    bool activationAccepted = true;
    std::shared_ptr<FakeElement> application;
    int activations = 0;
    int calls = 0;

    bool isTrusted() override { return ++calls, trusted; }
    std::optional<RunningApplication> frontmostApplication() override { return ++calls, frontmost; }
    bool isApplicationRunning(std::int32_t pid) override { return ++calls, pid == runningProcess; }
    bool activateApplication(std::int32_t) override {
        ++calls;
        ++activations;
        return activationAccepted;
    }
    std::shared_ptr<AccessibleElement> applicationElement(std::int32_t) override { return ++calls, application; }
};

TEST(SelectedTextSearch, TrimsTheTextAndSkipsBlankSelectionsIntoTheChildren) {
    auto root = element("root");
    root->selection = " \n ";
    auto child = root->add(element("child"));
    child->selection = "  hello \n";
    std::optional<SelectedTextReader::Selection> found = findSelection(root);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "hello");
    // The element is the one that held the text, not the one where the search began; a replacement
    // has to write to that field.
    EXPECT_EQ(found->element, child);
    EXPECT_EQ(found->source, "AXSelectedText");
}

TEST(SelectedTextSearch, SearchesVisibleChildrenFirstThenEveryChildAgain) {
    std::vector<std::string> visits;
    auto root = element("root", &visits);
    auto a = root->add(element("a", &visits));
    auto b = root->add(element("b", &visits), true);
    auto b1 = b->add(element("b1", &visits));
    EXPECT_FALSE(findSelection(root));
    // The visible pass gives b and b1; the pass over all children then gives a, b and b1. Earlier
    // visits are not remembered, so the branch under b is walked twice. b1 is not marked visible
    // and is reached through the second pass over the children of b.
    std::vector<std::string> expected{"root", "b", "b1", "a", "b", "b1"};
    EXPECT_EQ(visits, expected);

    visits.clear();
    a->selection = "from a";
    b1->selection = "from b1";
    EXPECT_EQ(findSelection(root)->text, "from b1"); // the visible branch is searched first
}

TEST(SelectedTextSearch, StopsAtItsDepthAndVisitBounds) {
    // Builds length elements, one below the other, with a selection in the last. A length equal to
    // the limit puts the selection on the deepest level still searched, and one more puts it just
    // out of reach.
    auto makeChain = [](int length) {
        auto top = element("0");
        auto current = top;
        for (int i = 1; i < length; ++i)
            current = current->add(element(std::to_string(i)));
        current->selection = "deep";
        return top;
    };
    EXPECT_TRUE(findSelection(makeChain(SelectedTextReader::selectionSearchDepthLimit)));
    EXPECT_FALSE(findSelection(makeChain(SelectedTextReader::selectionSearchDepthLimit + 1)));

    // A full binary tree of visible children doubles its work at every level.
    std::vector<std::string> visits;
    // A std::function, because a plain lambda cannot call itself by name. It builds levels 0 to
    // 12, 8191 elements in all. Each child is in both lists of its parent, so an unbounded search
    // would enter four branches per element.
    std::function<void(const std::shared_ptr<FakeElement>&, int)> grow = [&](const auto& node, int depth) {
        if (depth == 12)
            return;
        for (int i = 0; i < 2; ++i)
            grow(node->add(element("n", &visits), true), depth + 1);
    };
    auto wide = element("root", &visits);
    grow(wide, 0);
    EXPECT_FALSE(findSelection(wide));
    // Equality shows that the budget is used up exactly: the last permitted visit happens and no
    // further one does.
    EXPECT_EQ(static_cast<int>(visits.size()), SelectedTextReader::selectionSearchVisitLimit);
}

TEST(SelectedTextSearch, RectangleComesFromTheRangeElseTheFrameAndMustBeUsable) {
    auto field = element("field");
    field->selection = "word";
    field->bounds = ScreenRect{10, 20, 30, 12};
    field->frameRect = ScreenRect{0, 0, 200, 40};
    auto rect = findSelection(field)->rect;
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 10);
    EXPECT_EQ(rect->width, 30);

    field->bounds.reset();
    EXPECT_EQ(findSelection(field)->rect->width, 200);
    field->bounds = ScreenRect{0, 0, 0, 0}; // toolkits that cannot tell answer zeros
    EXPECT_EQ(findSelection(field)->rect->width, 200);
    // A height of exactly 1 is unusable, and bounds still holds the zeros. The selection is found
    // all the same; just its rectangle is missing.
    field->frameRect = ScreenRect{0, 0, 200, 1};
    EXPECT_FALSE(findSelection(field)->rect);
}

TEST(SelectedTextSearch, UsableRectanglesAreStandardisedFiniteAndThickerThanOnePixel) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double infinity = std::numeric_limits<double>::infinity();
    // A negative size means that the given point is the opposite corner: 100 - 40 gives x 60 and
    // 100 - 20 gives y 80.
    auto flipped = usableScreenRect({100, 100, -40, -20});
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->x, 60);
    EXPECT_EQ(flipped->y, 80);
    EXPECT_EQ(flipped->width, 40);
    EXPECT_EQ(flipped->height, 20);
    // An extent of exactly 1 fails while 1.5 passes below, so the limit is strict. One value that
    // is not finite is enough to reject the whole rectangle.
    for (ScreenRect rect : {ScreenRect{0, 0, 1, 10}, ScreenRect{0, 0, 10, 1}, ScreenRect{nan, 0, 10, 10},
                            ScreenRect{0, 0, infinity, 10}, ScreenRect{0, 0, 10, nan}})
        EXPECT_FALSE(usableScreenRect(rect)) << rect.x << " " << rect.width << " " << rect.height;
    EXPECT_TRUE(usableScreenRect({0, 0, 1.5, 1.5}));

    // The rectangle one pixel wide is left out; with it the height would be 50. The other two span
    // 0 to 30 across and 0 to 40 down.
    auto joined = unionOfRects({{0, 0, 10, 10}, {0, 0, 1, 50}, {20, 30, 10, 10}});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->width, 30);
    EXPECT_EQ(joined->height, 40);
    EXPECT_FALSE(unionOfRects({{0, 0, 1, 1}}));
}

TEST(SelectedTextSearch, WebContentIsRecognisedWithinThirtyTwoElements) {
    // The climb counts the element with the selection as the first. With 31 levels below it the
    // web area is the 32nd element and is seen; with 32 it is the 33rd and is not.
    for (int levelsAbove : {31, 32}) {
        // This pointer must stay in scope while current moves down: parent links are weak, so
        // without it the chain above would be freed.
        auto web = element("web");
        web->roleName = std::string(webAreaRole);
        auto current = web;
        for (int i = 0; i < levelsAbove; ++i)
            current = current->add(element("level"));
        current->selection = "on a page";
        EXPECT_EQ(findSelection(current)->source, levelsAbove == 31 ? "AXSelectedTextWebContent" : "AXSelectedText")
            << levelsAbove;
    }
}

TEST(SelectedTextSearch, SelectedChildrenJoinTheirTextsAndUnionTheirFrames) {
    auto list = element("list");
    auto first = element("first");
    first->titleText = "Alpha";
    first->frameRect = ScreenRect{0, 0, 100, 20};
    auto second = element("second");
    second->titleText = "  Beta ";
    second->frameRect = ScreenRect{0, 20, 100, 20};
    auto emptyValue = element("empty value"); // its title is never read, its frame still counts
    // An empty value counts as an answer and stops the fallback to the title, but it adds no line
    // to the joined text.
    emptyValue->valueText = "";
    emptyValue->titleText = "Hidden";
    emptyValue->frameRect = ScreenRect{0, 40, 120, 20};
    auto nothing = element("nothing"); // no text at all: skipped with its frame
    nothing->frameRect = ScreenRect{0, 500, 100, 20};
    auto described = element("described");
    described->descriptionText = "Gamma";
    list->chosenElements = {first, second, emptyValue, nothing, described};

    auto found = SelectedTextReader::selectedChildrenText(list);
    ASSERT_TRUE(found);
    // Texts are trimmed one by one before they are joined. The last element has no frame and still
    // gives its text.
    EXPECT_EQ(found->text, "Alpha\nBeta\nGamma");
    EXPECT_EQ(found->source, "AXSelectedChildren");
    EXPECT_EQ(found->element, list);
    ASSERT_TRUE(found->rect);
    EXPECT_EQ(found->rect->width, 120);
    // The frames that count run from 0 to 60. Had the element without text been included, the
    // height would be 520.
    EXPECT_EQ(found->rect->height, 60);

    list->chosenElements = {emptyValue};
    EXPECT_FALSE(SelectedTextReader::selectedChildrenText(list));
}

struct ReadingCase {
    const char* name;
    // Changes one thing in the desktop that prepare() has set up, so the reason can be traced to
    // that change.
    std::function<void(FakeDesktop&)> arrange;
    const char* reason;
    bool hasProcess;
    const char* text;
};

TEST(SelectedTextReading, ReportsEachOutcomeWithItsReason) {
    // The focused field has a role but no selection, so a desktop left as it is leads to
    // no_selected_text, the last case below.
    auto prepare = [](FakeDesktop& desktop) {
        desktop.frontmost = RunningApplication{4242, std::string("org.example.Editor")};
        desktop.application = element("app");
        desktop.application->focused = element("field");
        desktop.application->focused->roleName = "entry";
    };
    std::vector<ReadingCase> cases{
        {"not trusted", [](FakeDesktop& d) { d.trusted = false; }, "not_trusted", true, ""},
        {"no frontmost", [](FakeDesktop& d) { d.frontmost.reset(); }, "no_frontmost_app", false, ""},
        {"no tree", [](FakeDesktop& d) { d.application.reset(); }, "no_focused_element", true, ""},
        {"no focus", [](FakeDesktop& d) { d.application->focused.reset(); }, "no_focused_element", true, ""},
        {"selection", [](FakeDesktop& d) { d.application->focused->selection = " hi "; }, "selected_text", true, "hi"},
        {"children",
         [](FakeDesktop& d) {
             auto row = element("row");
             row->titleText = "Row";
             d.application->focused->chosenElements = {row};
         },
         "selected_children", true, "Row"},
        {"nothing", [](FakeDesktop&) {}, "no_selected_text", true, ""},
    };
    for (const ReadingCase& c : cases) {
        FakeDesktop desktop;
        prepare(desktop);
        c.arrange(desktop);
        SelectedTextResponse response = SelectedTextReader::readSelection(desktop);
        ASSERT_TRUE(response.debug) << c.name;
        EXPECT_EQ(response.debug->reason, c.reason) << c.name;
        EXPECT_EQ(response.text, c.text) << c.name;
        EXPECT_EQ(response.debug->frontmostProcessId.has_value(), c.hasProcess) << c.name;
        EXPECT_EQ(response.debug->frontmostBundleId.has_value(), c.hasProcess) << c.name;
        // The role can be known just when a focused element was found, which these three reasons
        // imply.
        bool roleRead = std::string(c.reason) == "selected_text" || std::string(c.reason) == "selected_children" ||
                        std::string(c.reason) == "no_selected_text";
        EXPECT_EQ(response.debug->focusedRole.has_value(), roleRead) << c.name;
        EXPECT_EQ(response.debug->source.has_value(), std::string(c.text) != "") << c.name;
        EXPECT_FALSE(response.selectionRect) << c.name; // no element here has a frame
    }
}

// A desktop whose origin application (pid 77) has a focused field holding `value` with `range`.
struct ReplacementSetup {
    FakeDesktop desktop;
    std::shared_ptr<FakeElement> field = element("field");

    // selected is passed apart from value and range, since the fake does not derive one from the
    // others. frontmost stays unset; the origin is reached by its pid, 77.
    ReplacementSetup(std::string value, TextRange range, std::string selected) {
        desktop.runningProcess = 77;
        desktop.application = element("app");
        desktop.application->focused = field;
        field->valueText = std::move(value);
        field->range = range;
        field->selection = std::move(selected);
    }
};

TEST(SelectedTextReplacement, ReplacesTheRangeCountedInUTF16AndSelectsTheNewText) {
    // "a😀 " is 4 UTF-16 units; "hello" follows.
    ReplacementSetup setup("a😀 hello world", {4, 5}, "hello");
    SelectedTextReplacementResponse response = SelectedTextReader::replaceSelection("Ωmega🎉", 77, setup.desktop);
    EXPECT_TRUE(response.replaced);
    EXPECT_EQ(response.reason, "replaced_accessibility_value");
    EXPECT_EQ(setup.field->valueSet, "a😀 Ωmega🎉 world");
    ASSERT_TRUE(setup.field->rangeSet);
    EXPECT_EQ(setup.field->rangeSet->location, 4);
    // Five letters of one unit each and an emoji of two make 7.
    EXPECT_EQ(setup.field->rangeSet->length, 7);
    EXPECT_EQ(setup.desktop.activations, 1);
}

TEST(SelectedTextReplacement, EachObstacleHasItsReason) {
    struct Case {
        const char* name;
        std::function<void(ReplacementSetup&)> arrange;
        std::optional<std::int32_t> origin;
        const char* reason;
    };
    // Left unchanged, the setup made in the loop would allow the replacement, so each case has a
    // single cause for its reason. 78 is a pid that the fake does not report as running.
    std::vector<Case> cases{
        {"untrusted", [](ReplacementSetup& s) { s.desktop.trusted = false; }, 77, "not_trusted"},
        {"no origin", [](ReplacementSetup&) {}, std::nullopt, "missing_origin_app"},
        {"origin gone", [](ReplacementSetup&) {}, 78, "missing_origin_app"},
        {"activation refused", [](ReplacementSetup& s) { s.desktop.activationAccepted = false; }, 77,
         "origin_activation_failed"},
        {"caret only", [](ReplacementSetup& s) { s.field->selection = ""; }, 77, "no_selected_text"},
        {"no value", [](ReplacementSetup& s) { s.field->valueText.reset(); }, 77, "selected_text_not_editable"},
        {"no range", [](ReplacementSetup& s) { s.field->range.reset(); }, 77, "selected_text_not_editable"},
        {"range past the end",
         [](ReplacementSetup& s) {
             // 3 + 4 = 7 runs past the end of "abcdef", which has 6 units.
             s.field->range = TextRange{3, 4};
         },
         77, "invalid_selected_text_range"},
        {"negative range",
         [](ReplacementSetup& s) {
             s.field->range = TextRange{-1, 2};
         },
         77, "invalid_selected_text_range"},
        {"inside a surrogate pair",
         [](ReplacementSetup& s) {
             // The emoji fills units 0 and 1, so a start at 1 would cut it in half. The end, 3,
             // lies within the 5 units, so the split is the sole cause.
             s.field->valueText = "😀abc";
             s.field->range = TextRange{1, 2};
         },
         77, "invalid_selected_text_range"},
        {"read-only", [](ReplacementSetup& s) { s.field->settable = false; }, 77, "value_not_settable"},
        {"value refused", [](ReplacementSetup& s) { s.field->acceptsValue = false; }, 77, "value_update_failed"},
    };
    for (const Case& c : cases) {
        ReplacementSetup setup("abcdef", {1, 2}, "bc");
        c.arrange(setup);
        SelectedTextReplacementResponse response = SelectedTextReader::replaceSelection("new", c.origin, setup.desktop);
        EXPECT_FALSE(response.replaced) << c.name;
        EXPECT_EQ(response.reason, c.reason) << c.name;
        // No obstacle may leave a value written. A refused write leaves none either, because the
        // fake returns before it records.
        EXPECT_FALSE(setup.field->valueSet && std::string(c.reason) != "value_update_failed") << c.name;
    }
}

TEST(SelectedTextReplacement, EmptyReplacementTouchesNothing) {
    ReplacementSetup setup("abc", {0, 1}, "a");
    SelectedTextReplacementResponse response = SelectedTextReader::replaceSelection("", 77, setup.desktop);
    EXPECT_EQ(response.reason, "empty_replacement");
    // Not even the trust check is made: an empty text is turned down before the desktop is used.
    EXPECT_EQ(setup.desktop.calls, 0);
}

TEST(SelectedTextReplacement, FindsASelectionBelowTheFocusedElement) {
    ReplacementSetup setup("unused", {0, 1}, "");
    auto inner = setup.field->add(element("inner"));
    inner->selection = "xy";
    inner->valueText = "wxyz";
    inner->range = TextRange{1, 2};
    EXPECT_TRUE(SelectedTextReader::replaceSelection("Q", 77, setup.desktop).replaced);
    // Value and range come from inner as well: "w" before unit 1 and "z" from unit 3 on are kept.
    // The range {0, 1} of the focused field plays no part.
    EXPECT_EQ(inner->valueSet, "wQz");
    EXPECT_FALSE(setup.field->valueSet);
}

} // namespace
} // namespace norvale
