// Structured multi-line text: content lines, their prefixes, what travels between them, reassembly.
#include "backend/prompting/StructuredTranslationLayout.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Segment = StructuredTranslationLayout::Segment;

// Puts a layout back together in the order before, prefix, text, with the tail last. Nothing is
// added between segments, because the line breaks are part of before.
std::string rejoined(const StructuredTranslationLayout& layout) {
    std::string text;
    for (const Segment& segment : layout.segments)
        text += segment.before + segment.prefix + segment.text;
    return text + layout.tail;
}

struct LayoutCase {
    std::string input;
    std::vector<Segment> segments;
    std::string tail;
};

TEST(StructuredTranslationLayout, SplitsContentLinesFromTheirMarkers) {
    // A marker belongs to the prefix only in certain forms: a number has at most four digits, a
    // heading at most six signs followed by a space, while a quote sign needs no space. Lines with
    // a marker but no content are no segments; they travel in the next segment's before, or in the
    // tail after the last one. The text is trimmed as a whole first, so the first line loses its
    // indent but "x  " keeps its trailing spaces.
    const LayoutCase cases[] = {
        {"- apple\n- pear", {{"", "- ", "apple"}, {"\n", "- ", "pear"}}, ""},
        {"1. 第一\n2) second\n3、third", {{"", "1. ", "第一"}, {"\n", "2) ", "second"}, {"\n", "", "3、third"}}, ""},
        {"# Title\n\nBody", {{"", "# ", "Title"}, {"\n\n", "", "Body"}}, ""},
        {"> quoted\n>quoted\n#Title", {{"", "> ", "quoted"}, {"\n", ">", "quoted"}, {"\n", "", "#Title"}}, ""},
        {"- a\n- \n- b\n- \n>", {{"", "- ", "a"}, {"\n- \n", "- ", "b"}}, "\n- \n>"},
        {"- a\n-", {{"", "- ", "a"}, {"\n", "", "-"}}, ""},
        {"first\n  * item", {{"", "", "first"}, {"\n", "  * ", "item"}}, ""},
        {"12345. big\n1234. ok", {{"", "", "12345. big"}, {"\n", "1234. ", "ok"}}, ""},
        {"###### six\n####### seven", {{"", "###### ", "six"}, {"\n", "", "####### seven"}}, ""},
        {"a\r\nb\rc", {{"", "", "a"}, {"\n", "", "b"}, {"\n", "", "c"}}, ""},
        {"a\u2029b\u2028c", {{"", "", "a"}, {"\n\n", "", "b"}, {"\n", "", "c"}}, ""},
        {"\n\n  - x  \n\t- y \t\n\n", {{"", "- ", "x  "}, {"\n", "\t- ", "y"}}, ""},
    };
    for (const LayoutCase& c : cases) {
        auto layout = StructuredTranslationLayout::parse(c.input);
        // Fatal, because the layout is dereferenced on the next lines.
        ASSERT_TRUE(layout) << c.input;
        EXPECT_EQ(layout->segments, c.segments) << c.input;
        EXPECT_EQ(layout->tail, c.tail) << c.input;
    }
}

TEST(StructuredTranslationLayout, RejoiningGivesBackTheNormalisedText) {
    for (std::string input : {"- a\n\n- \n  b\n> c\n\n", "# h\r\n\r\n1) x\r\n2) y", "a\u2029b"}) {
        auto layout = StructuredTranslationLayout::parse(input);
        ASSERT_TRUE(layout) << input;
        std::string normalised = rejoined(*layout);
        EXPECT_EQ(normalised.find('\r'), std::string::npos);
        // Parsing the rejoined text must give the same segments, so normalising a second time
        // changes nothing.
        EXPECT_EQ(StructuredTranslationLayout::parse(normalised)->segments, layout->segments);
    }
    // Marker-only lines and inner blank lines survive, but the line breaks at the very end do not.
    EXPECT_EQ(rejoined(*StructuredTranslationLayout::parse("- a\n\n- \n  b\n> c\n\n")), "- a\n\n- \n  b\n> c");
}

TEST(StructuredTranslationLayout, FewerThanTwoContentLinesIsNotStructured) {
    // The condition expects a layout for the last input alone: its two invalid UTF-8 bytes still
    // count as two content lines. "  - only" has just one, since the markers below it carry no
    // content.
    for (std::string input : {"", "one line", "  - only\n\n- \n>", "\n\nx\n\n", "\xff\n\xfe"})
        EXPECT_EQ(StructuredTranslationLayout::parse(input).has_value(), input == "\xff\n\xfe") << input;
}

TEST(StructuredTranslationLayout, AssembleKeepsATranslationOnItsLine) {
    // The arguments are the translation, then before and prefix. Line breaks inside a translation
    // would create extra lines in the layout, so its non-blank lines are trimmed and joined with
    // single spaces.
    EXPECT_EQ(StructuredTranslationLayout::assemble("Apple\n\n  pie ", "\n", "- "), "\n- Apple pie");
    EXPECT_EQ(StructuredTranslationLayout::assemble("a\r\nb\u2028c\u0085d", "", "1. "), "1. a b c d");
    // An empty translation still writes the line break and the marker, which keeps the following
    // lines in their places.
    EXPECT_EQ(StructuredTranslationLayout::assemble("", "\n\n", "# "), "\n\n# ");
    EXPECT_EQ(StructuredTranslationLayout::assemble(" \t\n\t ", "", "> "), "> ");
}

} // namespace
} // namespace norvale
