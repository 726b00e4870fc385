// Numbered segment tags: writing them, reading them back in every spelling, and the line fallback.
#include "backend/prompting/SegmentTags.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Texts = std::vector<std::string>;

TEST(SegmentTags, WrapsEachTextInZeroPaddedTags) {
    EXPECT_EQ(makeSegmentTaggedText({"Hello", "World"}), "<nvseg001>Hello</nvseg001>\n<nvseg002>World</nvseg002>");
    // Three digits are a minimum width. The thousandth tag simply grows to four digits, and
    // reading the tags back must still give all 1000 texts in order.
    Texts many(1000, "x");
    std::string joined = makeSegmentTaggedText(many);
    EXPECT_NE(joined.find("<nvseg999>x</nvseg999>\n<nvseg1000>x</nvseg1000>"), std::string::npos);
    EXPECT_EQ(stripSegmentTags(joined, 1000), many);
}

// expectedCount is the number of texts that were sent. It fixes the size of the result whatever
// the answer holds; zero and negative counts give an empty list.
struct SplitCase {
    std::string answer;
    int expectedCount;
    Texts expected;
};

TEST(SegmentTags, SplitsTaggedAnswersAndFallsBackToLines) {
    // The number in a tag decides the slot, not its position, and the last of two equal numbers
    // wins. A segment without its closing tag ends at the next opening tag. When a needed number
    // is missing, the tags are removed and the lines fill the slots: zero, A and three for two
    // slots give "zero" and "A three", since surplus lines are joined to the last slot with a
    // space. Missing lines become empty strings, and a count of 1 keeps the inner line breaks.
    const SplitCase cases[] = {
        {"<nvseg001>你好</nvseg001>\n<nvseg002>世界</nvseg002>", 2, {"你好", "世界"}},
        {"<nvseg002>second</nvseg002><nvseg001>first</nvseg001>", 2, {"first", "second"}},
        {"< NVSEG 01 >A</ nvseg1 >< NVSEG 02 >B< / Nvseg0002 >", 2, {"A", "B"}},
        {"<nvseg001>A<nvseg002>B", 2, {"A", "B"}},                                            // closing tags lost
        {"<nvseg001>A</nvseg007> tail</nvseg001><nvseg002>B</nvseg002>", 2, {"A tail", "B"}}, // stray tag deleted
        {"<nvseg001>A <nvseg002> still A</nvseg001><nvseg002>B</nvseg002>", 2, {"A  still A", "B"}},
        {"<nvseg001>old</nvseg001><nvseg001>new</nvseg001><nvseg002>B</nvseg002>", 2, {"new", "B"}},
        {"<nvseg000>zero</nvseg000>\n<nvseg001>A</nvseg001>\n<nvseg003>three</nvseg003>", 2, {"zero", "A three"}},
        {"<nvseg001>A</nvseg001>", 2, {"A", ""}}, // tags short: lines
        {"A\nB\nC", 2, {"A", "B C"}},
        {"A", 3, {"A", "", ""}},
        {"  line one\n\n line two  ", 1, {"line one\n\n line two"}},
        {"A\r\nB\rC", 3, {"A", "B", "C"}},
        {"<nvseg99999999999999999999999>big</nvseg99999999999999999999999>", 1, {"big"}},
        {"", 2, {"", ""}},
        {"anything", 0, {}},
        {"anything", -5, {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(stripSegmentTags(c.answer, c.expectedCount), c.expected) << c.answer;
}

TEST(SegmentTags, TagSplitAloneGivesNothingWithoutTags) {
    // An empty list means that no tag was found at all, which a caller can tell apart from tagged
    // but empty segments.
    EXPECT_EQ(parseSegmentTaggedOutput("no tags here", 2), Texts{});
    // This function doesn't fall back to lines: a missing number leaves its slot empty. A lone
    // closing tag, as in the next check, is enough for the answer to count as tagged.
    EXPECT_EQ(parseSegmentTaggedOutput("<nvseg001>A</nvseg001>", 2), (Texts{"A", ""}));
    EXPECT_EQ(parseSegmentTaggedOutput("</nvseg001>", 1), (Texts{""}));
}

TEST(SegmentTags, BuildsOneEngineResponsePerInput) {
    // The response is compared as encoded JSON, so field order matters too. The one result is
    // written twice, under results and under engineResults, with identical content.
    TranslationResponse success = makeSegmentSuccessResponse("youdao-nmt", "有道翻译", "你好");
    EXPECT_EQ(
        encodeJson(success),
        R"({"translatedText":"你好","statusText":"已完成 1 个翻译结果。","results":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"你好","translatedText":"你好","statusText":"已完成","isAvailable":true}],"engineResults":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"你好","translatedText":"你好","statusText":"已完成","isAvailable":true}]})");
    // On failure the message fills text and statusText while translatedText stays empty, so a
    // reader of translatedText can't mistake the message for a translation.
    TranslationResponse failure = makeSegmentFailureResponse("youdao-nmt", "有道翻译", "有道未返回对应段落译文。");
    EXPECT_EQ(
        encodeJson(failure),
        R"({"translatedText":"","statusText":"有道未返回对应段落译文。","results":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"有道未返回对应段落译文。","translatedText":"","statusText":"有道未返回对应段落译文。","isAvailable":false}],"engineResults":[{"id":"youdao-nmt","name":"有道翻译","title":"有道翻译","text":"有道未返回对应段落译文。","translatedText":"","statusText":"有道未返回对应段落译文。","isAvailable":false}]})");
}

} // namespace
} // namespace norvale
