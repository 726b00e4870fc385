// Dictionary mode: which texts are looked up, how senses are read from any answer, how they print.
#include "backend/prompting/DictionaryMode.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using namespace DictionaryMode;

// Trimming comes before judging: "  “Apple.”  " loses its spaces, curly quotes and full stop and
// gives Apple, and "-abc-" gives abc. The curly apostrophe in "don’t" comes back as a plain one.
// Hyphens and apostrophes may stand singly between letters, as in "rock'n'roll", but a doubled one
// refuses the word.
TEST(DictionaryMode, CandidateTermAcceptsOnlySingleEnglishWords) {
    // A capital after a small letter is not enough to tell the rows apart: PowerPoint and
    // HelloWorld are refused while iPhone and NASA pass. The length limit is inclusive, so 48
    // letters pass and 49 do not. Bytes that are not valid UTF-8 give nullopt, just as empty text
    // does.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  “Apple.”  ", "Apple"},
        {"I", "I"},
        {"a", "a"},
        {"x", std::nullopt},
        {"don’t", "don't"},
        {"‘quoted’", "quoted"},
        {"well-known", "well-known"},
        {"well--known", std::nullopt},
        {"rock'n'roll", "rock'n'roll"},
        {"it''s", std::nullopt},
        {"PowerPoint", std::nullopt},
        {"HelloWorld", std::nullopt},
        {"NASA", "NASA"},
        {"iPhone", "iPhone"},
        {"Hello", "Hello"},
        {"hello world", std::nullopt},
        {"café", std::nullopt},
        {std::string(48, 'a'), std::string(48, 'a')},
        {std::string(49, 'a'), std::nullopt},
        {"-abc-", "abc"},
        {"（bank）", std::nullopt}, // full-width parentheses are not in the trimmed set
        {"word2", std::nullopt},
        {"", std::nullopt},
        {"。。", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(candidateTerm(text), expected) << text;
}

// The definition ends in a full stop on purpose. Answers that leave it out must still equal this
// entry, so comparing with it also checks that the parser finishes the sentence.
DictionaryEntry bankEntry() {
    return {"银行", "A business that keeps and lends money.", "存钱和借钱的机构。"};
}

// The fence is never closed and the second object stops inside its first string, so the answer as
// a whole is not valid JSON. The first object is complete and is kept; the broken 河 sense must
// leave no partial entry.
TEST(DictionaryMode, ReadsACutOffJSONAnswerInsideAFence) {
    const std::string answer =
        "```json\n{\"entries\":[{\"chineseMeaning\":\"银行\",\"englishDefinition\":\"A business that keeps and lends "
        "money\",\"chineseExplanation\":\"存钱和借钱的机构。\"},{\"chineseMeaning\":\"河";
    EXPECT_EQ(parseEntries(answer, "bank"), std::vector{bankEntry()});
}

TEST(DictionaryMode, FirstPresentPayloadKeyWinsEvenWhenEmpty) {
    // A complete entry with all three keys, so a difference between the cases below comes from the
    // payload key around it and not from the entry.
    const std::string entry =
        R"({"chineseMeaning":"银行","englishDefinition":"A business that keeps and lends money.","chineseExplanation":"存钱和借钱的机构。"})";
    EXPECT_EQ(parseEntries(R"({"definitions":[)" + entry + "]}", "bank"), std::vector{bankEntry()});
    // A null "entries" counts as absent, so the search moves on to "senses". An empty array counts
    // as present and stops the search, as the next case shows.
    EXPECT_EQ(parseEntries(R"({"entries":null,"senses":[)" + entry + "]}", "bank"), std::vector{bankEntry()});
    // The empty "entries" wins over "senses"; the free-text stage then reads the Chinese in the text.
    std::vector<DictionaryEntry> fromFreeText = parseEntries(R"({"entries":[],"senses":[)" + entry + "]}", "bank");
    ASSERT_EQ(fromFreeText.size(), 1u);
    // The answer does contain an English definition, so an empty one here proves that the entry
    // was built from free text and not from the "senses" array.
    EXPECT_EQ(fromFreeText[0].englishDefinition, "");
}

TEST(DictionaryMode, AnEntryMissingAKeyMakesTheJSONUnreadableAndLaterStagesRun) {
    // The object has no "chineseExplanation". The JSON stage then gives nothing at all, and the
    // second line is read as a table line with three cells. Only 河岸 may come out: a 银行 entry would
    // mean that a half-read object had leaked into the result.
    const std::string answer = "{\"entries\":[{\"chineseMeaning\":\"银行\",\"englishDefinition\":\"x\"}]}\n"
                               "河岸 | The land along a river | 河流两边的地";
    EXPECT_EQ(parseEntries(answer, "bank"),
              (std::vector<DictionaryEntry>{{"河岸", "The land along a river.", "河流两边的地"}}));
}

// Eight senses go in and four come out. An unusable meaning drops the sense, while an unusable
// definition is merely emptied. An explanation without Chinese, such as "bank office", is replaced
// by a sentence made from the meaning. Repeats are judged after this cleanup, without the
// explanation: both 银行 rows end with an empty definition, so the first stays although 重复 differs.
TEST(DictionaryMode, NormalisationDropsUnusableSensesAndRepeats) {
    std::vector<DictionaryEntry> entries = {
        {"bank", "A business that keeps money.", "银行"},         // meaning is the term
        {"bank account", "A business that keeps money.", "银行"}, // no Han character
        {"2. 银行", "Short.", "bank office"},                     // number stripped, definition too short
        {"银行", "short.", "重复"},                               // definition emptied too: a repeat
        {"3D打印", "Printing in three dimensions", "  “打印立体物件” "},
        {"河岸", "包含中文的 definition", "河边"},
        {"储备", "A supply kept for later use.", "储备物"},
        {"库", "A store of things to use later.", "仓库"},
    };
    // The number stripping also takes the 3 from "3D打印", which leaves "D打印". A definition
    // containing Chinese is emptied but its sense stays, as with 河岸. The sense 库 would be the
    // fifth usable one, and the list stops at four.
    std::vector<DictionaryEntry> expected = {
        {"银行", "", "指“银行”这一含义。"},
        {"D打印", "Printing in three dimensions.", "打印立体物件"},
        {"河岸", "", "河边"},
        {"储备", "A supply kept for later use.", "储备物"},
    };
    EXPECT_EQ(normalizeEntries(entries, "bank"), expected);
}

// Meaning and definition together identify a sense, and the definition is compared without regard
// to letter case, so a model that repeats itself with other capitals adds nothing.
TEST(DictionaryMode, RepeatsDifferingOnlyInLetterCaseCountOnce) {
    std::vector<DictionaryEntry> entries = {{"银行", "A Business That Keeps Money.", "机构"},
                                            {"银行", "a business that keeps money.", "机构"}};
    EXPECT_EQ(normalizeEntries(entries, "bank").size(), 1u);
}

TEST(DictionaryMode, TableLinesBecomeEntriesUnlessTheyHaveOuterBars) {
    // Cells are read in the order meaning, definition, explanation. A fourth cell is not lost but
    // joined to the explanation with a full-width comma.
    EXPECT_EQ(parseEntries("银行 | A business that keeps money | 存钱的机构 | 金融", "bank"),
              (std::vector<DictionaryEntry>{{"银行", "A business that keeps money.", "存钱的机构，金融"}}));
    // List marks such as "1. " and "- " go before the cells are read. The definition "x" is too
    // short and becomes empty while 河岸 stays. The last line has a single cell and adds nothing
    // once other lines have given entries.
    EXPECT_EQ(
        parseEntries("1. 银行 | A business that keeps money | 存钱的机构\n- 河岸 | x | 河边\n只有一格", "bank"),
        (std::vector<DictionaryEntry>{{"银行", "A business that keeps money.", "存钱的机构"}, {"河岸", "", "河边"}}));
    // A leading bar leaves the first cell empty, so the whole line is read as free text.
    const std::string barred = "| 银行 | A business that keeps money | 存钱的机构 | 金融 |";
    std::vector<DictionaryEntry> entries = parseEntries(barred, "bank");
    ASSERT_EQ(entries.size(), 1u);
    // The bars are still in the meaning, which shows that the line was not split into cells at
    // all.
    EXPECT_EQ(entries[0].chineseMeaning, barred);
    EXPECT_EQ(entries[0].englishDefinition, "");
}

TEST(DictionaryMode, FreeTextGivesDistinctChineseMeanings) {
    // The full-width semicolon and the enumeration comma both split, and the second 银行 is dropped
    // as a repeat.
    EXPECT_EQ(meaningsFromFreeText("银行；河岸、银行", "bank"), (std::vector<std::string>{"银行", "河岸"}));
    // Labels before the meaning are removed with either width of colon. 河岸 counts as a repeat of
    // "河 岸", and the spelling that came first is the one kept. The slash splits "bank/堤", after
    // which the term itself is dropped and 堤 remains.
    EXPECT_EQ(meaningsFromFreeText("中文含义：银行\n常见中文含义: 河 岸\nMeanings：河岸\nbank/堤", "bank"),
              (std::vector<std::string>{"银行", "河 岸", "堤"}));
    // A plain comma does not split, so "一,二" is one meaning, while both widths of semicolon do.
    // Four meanings are the limit, so 六 is left out.
    EXPECT_EQ(meaningsFromFreeText("一,二;三;四;五;六", "x"), (std::vector<std::string>{"一,二", "三", "四", "五"}));
    // With neither JSON nor table lines in the answer, parseEntries falls back to these meanings
    // and makes an explanation for each one, leaving the definition empty.
    EXPECT_EQ(parseEntries("银行；河岸、银行", "bank"),
              (std::vector<DictionaryEntry>{{"银行", "", "指“银行”这一含义。"}, {"河岸", "", "指“河岸”这一含义。"}}));
}

TEST(DictionaryMode, LearnerDefinitionsAreSentencesWithoutChinese) {
    // The fence and list marks are stripped first. The second line then repeats the first apart
    // from its capital, "bank" is the term, "Short" is too short and the next line has Chinese in
    // it. "A fifth." is a good sentence but comes after the limit of four.
    const std::string answer =
        "```\n1. A business that keeps money\n- a business that keeps money.\nbank\nShort\n"
        "含中文 sentence here\nThe side of a river!\nA third sense.\nA fourth sense.\nA fifth.\n```";
    // A missing full stop is added, but a sentence that already ends in "!" keeps that ending.
    EXPECT_EQ(parseLearnerDefinitions(answer, "bank"),
              (std::vector<std::string>{"A business that keeps money.", "The side of a river!", "A third sense.",
                                        "A fourth sense."}));
}

// Definitions are matched by the position in the incoming list, before anything is dropped. "bank"
// takes "unused" away with it, so 河岸 gets the third definition, 短, which is unusable and becomes
// empty. Pairing after the drop would give 河岸 the wrong text.
TEST(DictionaryMode, EntriesFromMeaningsPairDefinitionsByPosition) {
    std::vector<std::string> meanings = {"银行", "bank", "河岸", "银行"};
    std::vector<std::string> definitions = {"A business that keeps money.", "unused", "短"};
    // The second 银行 has no definition at its position and gets an empty one. That differs from the
    // definition of the first, so it does not count as a repeat and both stay.
    EXPECT_EQ(entriesFromMeanings("bank", meanings, definitions),
              (std::vector<DictionaryEntry>{{"银行", "A business that keeps money.", "指“银行”这一含义。"},
                                            {"河岸", "", "指“河岸”这一含义。"},
                                            {"银行", "", "指“银行”这一含义。"}}));
}

TEST(DictionaryMode, FormatsNumberedBlocksAndLeavesOutEmptyLines) {
    EXPECT_EQ(formatEntries("bank", {bankEntry()}),
              "bank\n1. 银行\nA business that keeps and lends money.\n存钱和借钱的机构。");
    // An empty definition and an explanation of one space take no line of their own. Blocks are
    // parted by one blank line and the text does not end in a line break.
    EXPECT_EQ(formatEntries("bank", {{"银行", "", "指“银行”这一含义。"}, {"河岸", "The land along a river.", " "}}),
              "bank\n1. 银行\n指“银行”这一含义。\n\n2. 河岸\nThe land along a river.");
    // Without entries there is no text at all, not the bare term, so a caller can tell a failed
    // lookup from a result.
    EXPECT_EQ(formatEntries("bank", {}), std::nullopt);
}

TEST(DictionaryMode, NeverThrowsOnHostileAnswers) {
    // The inputs mix unclosed nesting, a number where a string belongs, invalid UTF-8, a broken
    // escape and long runs of one character. Return values are ignored because only the absence of
    // exceptions is checked.
    const std::string inputs[] = {
        "{",
        "}{",
        "{\"entries\":[[[[[[",
        "{\"entries\":[{\"chineseMeaning\":1e300}]}",
        "\xff\xfe|\xc3|\x80",
        std::string(5000, '{'),
        std::string(5000, '|'),
        "```json",
        "{\"entries\":\"\\uZZZZ\"}",
    };
    for (const std::string& input : inputs)
        EXPECT_NO_THROW({
            parseEntries(input, "bank");
            parseLearnerDefinitions(input, "bank");
            candidateTerm(input);
        }) << input.substr(0, 40);
}

} // namespace
} // namespace norvale
