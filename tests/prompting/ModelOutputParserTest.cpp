// The model-output parser over every answer shape, its cleanup and hostile input.
#include "backend/prompting/ModelOutputParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvale {
namespace {

// The expected value is the whole map, so an extra segment or a wrong id fails a row just as a
// wrong text does.
struct SegmentCase {
    std::string input;
    SegmentMap expected;
};

// The answer may be strict JSON, broken JSON read by its keys, tagged elements or lines of the
// form "id | text". An item without a usable id takes its position in the list. In the row with
// "second" the first object has no text and gives no segment, yet it uses up position 0, so
// "second" gets 1.
TEST(ModelOutputParser, ReadsSegmentsFromEveryAnswerShape) {
    // Fractional ids are cut towards zero, so 7.9 gives 7 and -2.5 gives -2. When an id appears
    // twice the later text wins. An empty string in a list or an empty element is a real segment,
    // whereas an object whose text is just spaces gives none.
    const SegmentCase cases[] = {
        {"```json\n{\"translations\":[{\"id\":0,\"text\":\"你好\",\"sourceLanguage\":\"en\"}]}\n```", {{0, "你好"}}},
        {R"(Sure! Here it is: {"translations":[{"id":0,"text":"a"}]} Hope this helps {smile})",
         {{0, "a"}}}, // the candidate from the first "{" to the last "}" does not parse; the array does
        {R"({"translations":[{"id":2,"text":"b"},{"id":1,"text":"a"}]})", {{1, "a"}, {2, "b"}}},
        {R"(["甲","乙"])", {{0, "甲"}, {1, "乙"}}},
        {R"([{"id":"x"},"second",""])", {{1, "second"}, {2, ""}}},
        {R"({"segments":[{"id":"3","text":"x"}]})", {{3, "x"}}},
        {R"({"id":" +3 ","text":"x"})", {{3, "x"}}},
        {R"({"index":5,"output":"y"})", {{5, "y"}}},
        {R"({"text":"z"})", {{0, "z"}}},
        {R"({"id":7.9,"text":"z"})", {{7, "z"}}},
        {R"({"id":-2.5,"text":"z"})", {{-2, "z"}}},
        {R"({"result":{"translation":"r"}})", {{0, "r"}}},
        {R"({"result":{"items":["p","q"]}})", {{0, "p"}, {1, "q"}}},
        {R"({"items":[{"id":1,"text":"old"},{"id":1,"text":"new"}]})", {{1, "new"}}},
        {R"("just a JSON string")", {{0, "just a JSON string"}}},
        {R"({"translations":[{"id":0,"text":"好"}, {"id":1,"text："备"}]})", {{0, "好"}, {1, "备"}}},
        {R"({"translations":[{"id":0,"text":"\u4f60\u597d\nline\\u0041 \ud83d"}]} oops)",
         {{0, "你好\nlineA \\ud83d"}}}, // not strict (trailing text, lone surrogate): the loose stage decodes
        {R"({"translations":[{"id":0,"text":"正在逐字生成)", {{0, "正在逐字生成"}}},
        {R"(<root><t id="0">你好<br>世界</t><t id='1'>&lt;b&gt;</t></root>)", {{0, "你好\n世界"}, {1, "<b>"}}},
        {"<seg>一</seg><SEG>二</SEG>", {{0, "一"}, {1, "二"}}},
        {R"(<t id="0"></t>)", {{0, ""}}},
        {"<t>a<t>b</t>", {{0, "a<t>b"}}},               // an element ends at the first closing tag of its name
        {"<t x>never closed <seg>y</seg>", {{0, "y"}}}, // an opening tag without a closing one is passed over
        {R"(<T id="2">A</t><item>x</t></item>)", {{2, "A"}, {1, "x</t>"}}},
        {"<t </t>c</t>", {{0, "c"}}}, // the attributes run to the first ">"
        {"<tab>no</tab>", {}},
        {R"(note {"a":"}"} {"translations":[{"id":0,"text":"q"}]} end)", {{0, "q"}}},
        {R"(say "[" then ["甲"])", {{0, "甲"}}},
        {R"({"text":"a\"}b"})", {{0, "a\"}b"}}},
        {"0 | 你好<br>世界\r\n1 | 备用\n2|\nnot a line", {{0, "你好\n世界"}, {1, "备用"}, {2, ""}}},
        {"plain text only", {}},
        {R"({"text":"   "})", {}},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(parseSegmentTranslations(c.input), c.expected) << c.input;
}

// A tag name must end at a word boundary: "<tx>" and "<t" plus a combining accent are not "t"
// elements, but "<t-1>" is. Ids are read from ASCII digits, so an Arabic digit is passed over and
// "index" is used, and a table line with such an id is ignored. Entities are decoded once, so
// "&amp;amp;" stops at "&amp;".
TEST(ModelOutputParser, MatchesKeysAndTagsWithoutRegardToCaseOrFolding) {
    // Keys and tag names compare as case-insensitive patterns compare: with full case folding, so a
    // ligature or the long s matches its letters, but a capital I with a dot does not match "i".
    const SegmentCase cases[] = {
        {"{\"TEXT\": \"upper\"", {{0, "upper"}}},
        {"{\"\xef\xac\x81nal\":\"ligature\"}", {{0, "ligature"}}},
        {"{'ID' : '4', 'Output'\xef\xbc\x9a\xe2\x80\x9cquoted\xe2\x80\x9d}", {{4, "quoted"}}},
        {"{\"f\xc4\xb0nal\":\"x\", oops", {}}, // a capital I with a dot folds to i and a dot: no key
        {"{\"text\":\"a\",\"id\":\"\xd9\xa3\",\"index\":\"2\"} oops", {{2, "a"}}}, // the id is not ASCII: index
        {"{\"id\": x, \"text\":\"b\", \"id\": 6} oops", {{6, "b"}}},               // the first id with digits counts
        {"<\xc5\xbf"
         "eg>long s</SEG>",
         {{0, "long s"}}},
        {"<Item ID=3>three</iTEM>", {{3, "three"}}},
        {"<tx>no</tx><t\xcc\x81>no</t>", {}}, // no word boundary after the name
        {"<t\xe2\x80\x8b>joined</t>", {}},    // nor before a format character
        {"<t-1>dash</t>", {{0, "dash"}}},
        {"3 |  a <BR /> b &amp;amp;", {{3, "a \n b &amp;"}}},
        {"\xd9\xa3 | not ascii\n4\xd9\xa3 | neither\n 5\t|\tyes", {{5, "yes"}}},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(parseSegmentTranslations(c.input), c.expected) << c.input;
    // The closing tag is spelled with the Kelvin sign, which folds to k, so it still closes the
    // block.
    EXPECT_EQ(parseSingleTranslation("<THINK>plan</thin\xe2\x84\xaa>answer", true), "answer");
    // Reasoning is removed from the start of the answer. A later "<think>" is ordinary text and
    // stays, while several blocks in a row at the start all go, as in the next case.
    EXPECT_EQ(parseSingleTranslation("<think>a</think>b<think>c", true), "b<think>c");
    EXPECT_EQ(parseSingleTranslation("<think>x</think><think>y</THINK>z", true), "z");
}

// An id has to fit a signed 64-bit integer. The smallest such value is kept as it is, but
// 18446744073709551615 is too large and its item takes position 0. A valid "index" is preferred to
// the position, so the item with -1e300 gets 4. The boolean true is no id at all.
TEST(ModelOutputParser, OutOfRangeIdsFallBackToIndexOrPosition) {
    // The row with 1e400 gets id 1, since the loose stage stops reading at the "e". A table line
    // has no position to fall back on, so an overflowing id drops the whole line.
    const SegmentCase cases[] = {
        {R"({"translations":[{"id":1e300,"text":"a"},{"id":-1e300,"index":4,"text":"b"}]})", {{0, "a"}, {4, "b"}}},
        {R"({"translations":[{"id":18446744073709551615,"text":"a"},{"id":"99999999999999999999","text":"b"}]})",
         {{0, "a"}, {1, "b"}}},
        {R"({"translations":[{"id":-9223372036854775808,"text":"min"},{"id":true,"text":"t"}]})",
         {{INT64_MIN, "min"}, {1, "t"}}},
        {R"({"id":1e400,"text":"inf"})", {{1, "inf"}}}, // not strict JSON: the loose stage reads the digits
        {R"({"translations":[{"id":99999999999999999999999,"text":"loose"} oops)", {{0, "loose"}}},
        {"99999999999999999999 | overflow\n3 | kept", {{3, "kept"}}},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(parseSegmentTranslations(c.input), c.expected) << c.input;
}

struct SingleCase {
    std::string input;
    // Decides what happens when no segment is found: the cleaned answer itself is returned if this
    // is true, and nothing if it is false.
    bool allowPlainFallback;
    // Optional, because an empty translation and no translation are different results: the empty
    // input gives "" with the fallback and nullopt without it.
    std::optional<std::string> expected;
};

// Id 0 is preferred even when a smaller one exists, so "zero" wins over the text with id -1.
// Without it the smallest id counts, not the order in the answer. A reasoning block that never
// closes is kept, since removing it would leave nothing to show.
TEST(ModelOutputParser, SingleTranslationTakesSegmentZeroElseTheSmallestId) {
    // In the row whose text is three spaces no segment is found, so the fallback returns the raw
    // JSON unchanged. Longer runs of line breaks shrink to two, which turns the four in
    // "a\n\n\n\nb" into one blank line.
    const SingleCase cases[] = {
        {R"({"translations":[{"id":2,"text":"b"},{"id":1,"text":"a"}]})", false, "a"},
        {R"({"translations":[{"id":-1,"text":"neg"},{"id":0,"text":"zero"}]})", false, "zero"},
        {R"({"translations":[{"id":0,"text":"Translation: “你好”"}]})", false, "你好"},
        {"<think>plan</think>Bonjour", true, "Bonjour"},
        {"<think>unfinished reasoning", true, "<think>unfinished reasoning"},
        {"<think>only reasoning</think>", true, ""},
        {"Translation: “你好”", true, "你好"},
        {"a\n\n\n\nb", true, "a\n\nb"},
        {"<NV_TRANSLATION>x</NV_TRANSLATION>", true, "x"},
        {"plain fallback", false, std::nullopt},
        {"plain fallback", true, "plain fallback"},
        {R"({"text":"   "})", true, R"({"text":"   "})"},
        {"", true, ""},
        {"", false, std::nullopt},
    };
    for (const SingleCase& c : cases)
        EXPECT_EQ(parseSingleTranslation(c.input, c.allowPlainFallback), c.expected) << c.input;
}

TEST(ModelOutputParser, StripsEachLabelOnceInListOrder) {
    // The labels are tried in the order of their list, and each gets one turn. "Translation" comes
    // before "Result", so both are removed here. In the next case "Translation" has had its turn
    // before "Result:" is gone, and so it stays.
    EXPECT_EQ(cleanModelOutputText("Translation: Result: x", defaultOutputLabels, {}), "x");
    EXPECT_EQ(cleanModelOutputText("Result: Translation: x", defaultOutputLabels, {}), "Translation: x");
    // Letter case, surrounding spaces and the width of the colon do not matter when a label is
    // matched.
    EXPECT_EQ(cleanModelOutputText("  translated text ： y", defaultOutputLabels, {}), "y");
    EXPECT_EQ(cleanModelOutputText("译文：译文：z", defaultOutputLabels, {}), "译文：z");
    EXPECT_EQ(cleanModelOutputText("Chinese 中文: no", defaultOutputLabels, {}), "Chinese 中文: no");
}

TEST(ModelOutputParser, DecodesEntitiesInFixedOrder) {
    // The ampersand is decoded after the angle brackets. With the reverse order "&amp;lt;" would
    // turn into "<" and text that was escaped twice would change its meaning.
    EXPECT_EQ(decodeHTMLEntities("&amp;lt; &lt;&gt; &quot;q&quot; &#39;s&apos;"), "&lt; <> \"q\" 's'");
    EXPECT_EQ(cleanModelOutputText("a&lt;br&gt;b", {}, {}), "a<br>b");       // decoded after line breaks
    EXPECT_EQ(parseSingleTranslation("<t>a&lt;br&gt;b</t>", false), "a\nb"); // element text: decoded first
}

// One answer is read with two sets of lists. Both remove the label, but the cut at the analysis
// comes from the trailing markers, so an empty marker list keeps everything after the translation.
TEST(ModelOutputParser, ReviewerOutputIsCutAtItsAnalysis) {
    const std::string answer = "最终译文：你好\n\n分析：保留自然表达";
    EXPECT_EQ(parseModelOutput(answer, reviewerOutputLabels, reviewerTrailingMarkers, true), "你好");
    EXPECT_EQ(parseModelOutput(answer, postProcessOutputLabels, {}, true), "你好\n\n分析：保留自然表达");
    // A single line break before the marker is enough for the cut; a blank line is not needed.
    EXPECT_EQ(parseModelOutput("Final: ok\nReasoning: because", reviewerOutputLabels, reviewerTrailingMarkers, true),
              "ok");
}

TEST(ModelOutputParser, ModelOutputPrefersTheFirstJSONTextOverSegments) {
    EXPECT_EQ(parseModelOutput(R"({"text":"已经润色好的译文"})", postProcessOutputLabels, {}, true),
              "已经润色好的译文");
    // The text under "final" is taken although "translations" would also give a segment, and a
    // nested "result" is searched in the same way in the next case.
    EXPECT_EQ(parseModelOutput(R"({"final":"f","translations":["t"]})", {}, {}, false), "f");
    EXPECT_EQ(parseModelOutput(R"({"result":{"output":"deep"}})", {}, {}, false), "deep");
    // No structure was found and the fallback is off, so there is no result.
    EXPECT_EQ(parseModelOutput("no structure", {}, {}, false), std::nullopt);
}

TEST(ModelOutputParser, FencesLoseTheirLanguageWordAndClosingMarks) {
    EXPECT_EQ(stripCodeFences("  ```json\n{\"a\":1}\n```  "), "{\"a\":1}");
    EXPECT_EQ(stripCodeFences("```\ntext"), "text");
    EXPECT_EQ(stripCodeFences("```"), "");
    // A fence counts only at the start of the text. Closing marks without an opening one belong to
    // the text and stay.
    EXPECT_EQ(stripCodeFences("text ```"), "text ```");
}

TEST(ModelOutputParser, NeverThrowsOnHostileInput) {
    std::string deep(20000, '[');
    std::string deepResult;
    for (int level = 0; level < 300; ++level)
        deepResult += R"({"result":)";
    // The 300 closing braces match the 300 opened objects, so this input is valid JSON and its
    // depth is the one difficulty.
    deepResult += R"("x")" + std::string(300, '}');
    // Neither the string nor the object is closed, so the text must be read up to the end of the
    // input.
    std::string longValue = R"({"text":")" + std::string(500'000, 'a');
    // The NUL is built with a length because a plain literal passed to std::string would end at
    // it. The other inputs cover ids with too many digits, broken escapes, brackets in the wrong
    // order and long runs of spaces.
    const std::string inputs[] = {
        deep,
        deepResult,
        longValue,
        "\xff\xfe{\"text\":\"\xc3\x28\"}",
        R"({"text":"\x \u12 \uZZZZ \\\"")",
        "<nvseg99999999999999999999>x",
        "<t id=\"99999999999999999999999\">x</t>",
        "}}}]]]{{{[[[",
        std::string(1, '\0') + "{\"text\":\"nul\"}",
        "```\nx" + std::string(50000, ' ') + "b```",
    };
    for (const std::string& input : inputs) {
        EXPECT_NO_THROW({
            parseSingleTranslation(input, true);
            parseSingleTranslation(input, false);
            parseModelOutput(input, reviewerOutputLabels, reviewerTrailingMarkers, true);
        }) << input.substr(0, 40);
    }
    // Too deep to search from the outside; an inner candidate within reach still gives the text.
    EXPECT_EQ(parseSingleTranslation(deepResult, false), "x");
    // The full length shows that a long unclosed value is not cut short.
    EXPECT_EQ(parseSingleTranslation(longValue, false).value_or("").size(), 500'000u);
}

TEST(ModelOutputParser, ReadsJSONNestedDeeperThan512LevelsOnlyLoosely) {
    // The JSON parser decodes the escape \f; the loose stage leaves it as written, which shows
    // which stage read the text.
    auto answerNested = [](int levels) {
        // The object around the arrays is a level of its own: 511 arrays make 512 levels and are
        // still parsed, while 512 arrays make 513. The raw string holds a backslash and an f, so
        // "a\fb" with a real form feed is expected from the parser and "a\\fb" from the loose
        // stage.
        return R"({"text":"a\fb","pad":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    EXPECT_EQ(parseSegmentTranslations(answerNested(511)), (SegmentMap{{0, "a\fb"}}));
    EXPECT_EQ(parseSegmentTranslations(answerNested(512)), (SegmentMap{{0, "a\\fb"}}));
    // The loose stage must not use the stack in step with the nesting, or this depth would exhaust
    // it.
    EXPECT_EQ(parseSegmentTranslations(answerNested(100'000)), (SegmentMap{{0, "a\\fb"}}));
}

// Eight threads make 200 rounds each with two kinds of answer, one that goes through label cleanup
// and one that is cut off and needs the loose stage. Shared state changed by either path could
// show up as a wrong result.
TEST(ModelOutputParser, IsSafeToCallFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Atomic because all threads may add to it. The workers count failures and the main thread
    // does the one check at the end.
    std::atomic<int> failures = 0;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                if (parseModelOutput("Final translation: 好", reviewerOutputLabels, {}, true) != "好" ||
                    parseSingleTranslation(R"({"translations":[{"id":0,"text":"x"} oops)", false) != "x")
                    ++failures;
        });
    // Joining comes before the count is read, so it is final. The workers also refer to local
    // variables of this test, and destroying a thread that was not joined would end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace norvale
