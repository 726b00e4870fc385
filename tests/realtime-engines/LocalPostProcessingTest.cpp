// The local post-processing rules: keywords, glossary, punctuation and the rule script.
#include "realtime/engines/LocalPostProcessing.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Runs short texts through the post-processing rules and compares the complete result, largely
// with tables of input and expected output. The first tests drive applyPostProcessing as a
// pipeline, with contextWithSwitches choosing its steps: keywords, glossary, punctuation, script.
// The later ones call the punctuation, script and replace functions directly, so a failure there
// points to a single rule.
struct TextCase {
    const char* input;
    const char* expected;
};

// Clears the replacements so that no default entry can interfere; a test adds the ones it needs.
TranslationContext contextWithSwitches(bool keywords, bool grammar, bool script) {
    TranslationContext context;
    context.postProcessing.keywordReplacementEnabled = keywords;
    context.postProcessing.grammarCheckEnabled = grammar;
    context.postProcessing.scriptEnabled = script;
    context.postProcessing.replacements.clear();
    return context;
}

TEST(LocalPostProcessingTest, WithoutContextTheTextPassesUnchanged) {
    EXPECT_EQ(applyPostProcessing("  hello  ", std::nullopt), "  hello  ");
}

TEST(LocalPostProcessingTest, WithEverySwitchOffTheTextIsOnlyTrimmed) {
    TranslationContext context = contextWithSwitches(false, false, false);
    // The replacement and the script are filled in to show that the switches, not missing data,
    // hold them back. The ideographic space U+3000 is trimmed like the ASCII blanks.
    context.postProcessing.replacements = {{Uuid::random(), "hello", "你好"}};
    context.postProcessing.scriptSource = "uppercase";
    EXPECT_EQ(applyPostProcessing("\n  hello , world  \u3000", context), "hello , world");
}

TEST(LocalPostProcessingTest, KeywordsRunBeforeTheGlossaryAndBlankSidesChangeNothing) {
    TranslationContext context = contextWithSwitches(true, false, false);
    // A blank source or target disables an entry, so "App" is not deleted. It is still changed by
    // the third entry, since matches may lie inside a word: "App" becomes "Bpp" and then "Cpp"
    // through the glossary.
    context.postProcessing.replacements = {
        {Uuid::random(), "  ", "X"}, {Uuid::random(), "App", "   "}, {Uuid::random(), " A ", " B "}};
    context.scene.glossary = {{Uuid::random(), "b", "C", ""}, {Uuid::random(), "", "D", ""}};
    // A → B by keyword (case-sensitive: "a" stays), then B → C by the glossary (ignoring case: "b" too).
    EXPECT_EQ(applyPostProcessing("A a App b", context), "C a Cpp C");

    context.postProcessing.keywordReplacementEnabled = false;
    // With keywords off no B is produced, so the glossary finds nothing to match either.
    EXPECT_EQ(applyPostProcessing("A a", context), "A a");
}

TEST(LocalPostProcessingTest, KeywordMatchesAreCaseSensitiveAndCoverWholeCharacters) {
    TranslationContext context = contextWithSwitches(true, false, false);
    // The entry is written with a combining accent yet matches the precomposed é, so canonically
    // equal spellings count as the same. A plain "e" does not match the base letter of an accented
    // one, which is why only the last letter changes.
    context.postProcessing.replacements = {{Uuid::random(), "cafe\u0301", "咖啡馆"}, {Uuid::random(), "e", "E"}};
    EXPECT_EQ(applyPostProcessing("caf\u00E9 Cafe\u0301 e\u0301e", context), "咖啡馆 Cafe\u0301 e\u0301E");
}

TEST(LocalPostProcessingTest, RunsTheStepsInOrder) {
    TranslationContext context = contextWithSwitches(true, true, true);
    context.postProcessing.replacements = {{Uuid::random(), "苹果", "Apple"}};
    // The blank at the end of the input is still there when the script appends its "!", hence "真的
    // !". The outer trimming therefore comes after the script.
    context.postProcessing.scriptSource = "suffix !\nuppercase";
    // The punctuation step runs before the script, so the script's "!" stays ASCII.
    EXPECT_EQ(applyPostProcessing(" 我爱 苹果 , 真的 ", context), "我爱 APPLE，真的 !");
}

TEST(LocalPostProcessingTest, NormalisesChinesePunctuation) {
    // A comma is converted even between digits, but a full stop stays ASCII and only loses the
    // blank before it. Blanks inside brackets go, while the one between two bracketed parts stays.
    const TextCase cases[] = {
        {"你好 , 世界 !", "你好，世界！"},
        {"第一行\n第二行", "第一行 第二行"},
        {"（ 注 ）", "（注）"},
        {"【 标题 】 《 书 》", "【标题】 《书》"},
        {"3.14", "3.14"},
        {"1,000", "1，000"},
        {"问题? 答案: 是; 好!", "问题？答案：是；好！"},
        {"好。  下一句", "好。下一句"},
        {"结束 .", "结束."},
        {"", ""},
    };
    for (const TextCase& example : cases)
        EXPECT_EQ(normalizeChinesePunctuation(example.input), example.expected) << example.input;
}

TEST(LocalPostProcessingTest, TellsValidInstructionsFromOtherLines) {
    // Names are case-sensitive, and those without an argument allow nothing after them. prefix and
    // suffix need text that is not blank; replace needs exactly one "=>" with something on both
    // sides.
    const std::pair<const char*, bool> cases[] = {
        {"trim", true},
        {"collapse_spaces", true},
        {"chinese_punctuation", true},
        {"uppercase", true},
        {"lowercase", true},
        {"Trim", false},
        {"trim now", false},
        {"prefix 【译】", true},
        {"prefix", false},
        {"prefix    ", false},
        {"suffix 。", true},
        {"replace a => b", true},
        {"replace a=>b", true},
        {"replace a => b => c", false},
        {"replace x =>", false},
        {"replace => y", false},
        {"replace a -> b", false},
        {"delete everything", false},
    };
    for (const auto& [line, valid] : cases)
        EXPECT_EQ(isValidPostProcessingRule(line), valid) << line;
}

TEST(LocalPostProcessingTest, SanitisesWrappedScriptsToTheirInstructionLines) {
    // Comment lines survive, while tags, fences, empty lines and invalid instructions are dropped.
    // Kept lines are trimmed and joined with plain line feeds, even after "\r\n".
    const TextCase cases[] = {
        {"<NV_SCRIPT>\n```text\n# 注释\n  trim  \nTrim\nreplace a => b => c\nprefix\n\nsuffix 。\n```\n</NV_SCRIPT>",
         "# 注释\ntrim\nsuffix 。"},
        {"```\nuppercase\n```", "uppercase"},
        {"replace x =>\nlowercase\r\ncollapse_spaces", "lowercase\ncollapse_spaces"},
        {"nothing here", ""},
        {"", ""},
    };
    for (const TextCase& example : cases)
        EXPECT_EQ(sanitizePostProcessingScript(example.input), example.expected) << example.input;
}

TEST(LocalPostProcessingTest, RunsScriptsLineByLineOnTheWholeText) {
    struct ScriptCase {
        const char* script;
        const char* text;
        const char* expected;
    };
    // Invalid lines are skipped without an error. Only one blank after "prefix" is the separator,
    // so three blanks before "Re:" leave two in the output. Case mapping covers all of Unicode and
    // may lengthen the text, as with ß.
    const ScriptCase cases[] = {
        {"# note\ntrim\nsuffix 。", " 你好 ", "你好。"},
        {"replace 苹果 => Apple", "苹果和苹果", "Apple和Apple"},
        {"replace x =>", "x", "x"},
        {"prefix note: \nuppercase", "hi", "NOTE:HI"}, // script lines are trimmed
        {"prefix   Re:", "hi", "  Re:hi"},
        {"collapse_spaces", "a \n\t b", "a b"},
        {"chinese_punctuation", "好 !", "好！"},
        {"lowercase", "ÀB", "àb"},
        {"uppercase", "straße", "STRASSE"},
        {"Trim\nreplace a => b => c", " a ", " a "},
        {"", " keep ", " keep "},
    };
    for (const ScriptCase& example : cases)
        EXPECT_EQ(applyPostProcessingScript(example.script, example.text), example.expected) << example.script;
}

TEST(LocalPostProcessingTest, ReplaceRuleNeedsOneSeparatorAndASource) {
    EXPECT_EQ(applyReplaceRule("replace 旧 => 新", "旧的旧"), "新的新");
    // An empty target deletes the source here, although isValidPostProcessingRule refuses such a
    // line and a script therefore skips it.
    EXPECT_EQ(applyReplaceRule("replace 删 =>", "删掉"), "掉");
    EXPECT_EQ(applyReplaceRule("replace  => 新", "旧"), "旧");
    EXPECT_EQ(applyReplaceRule("replace a => b => c", "a"), "a");
    EXPECT_EQ(applyReplaceRule("replace A => b", "a"), "a");
}

} // namespace
} // namespace norvale
