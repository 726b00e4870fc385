// Building the prompt context from a request, and the instruction texts derived from it.
#include "backend/prompting/TranslationPromptContext.h"
#include "tests/prompting/AutoRoutingRequest.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Passing std::nullopt leaves the rewrite level unset, which is a different case from passing an
// unknown level.
BackendRequest polishRequest(std::optional<std::string> level = "light") {
    BackendRequest request = autoRoutingRequest();
    request.operation = "polish";
    request.rewriteLevel = std::move(level);
    return request;
}

// The size is compared first because the subtraction is unsigned and would wrap around for a text
// shorter than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(TranslationPromptContext, DefaultsAnEmptyRequest) {
    // The request's target and the language finally used are kept apart: targetLanguage stays
    // "auto", while the text is detected as English and resolves to Simplified Chinese. Code that
    // needs a real language code must read the resolved field.
    TranslationPromptContext context = makeTranslationPromptContext("Save your changes", "input", BackendRequest{});
    EXPECT_EQ(context.mode, "input");
    EXPECT_EQ(context.operation, "translate");
    EXPECT_EQ(context.rewriteLevel, "light");
    EXPECT_EQ(context.sceneName, "通用表达");
    EXPECT_EQ(context.scenePrompt, "准确翻译原文，保留格式，表达自然清晰。");
    EXPECT_EQ(context.keywordReplacements, "");
    EXPECT_EQ(context.postPrompt, "");
    EXPECT_EQ(context.sourceLanguage, "auto");
    EXPECT_EQ(context.detectedSourceLanguage, "en");
    EXPECT_EQ(context.targetLanguage, "auto");
    EXPECT_EQ(context.resolvedTargetLanguage, "zh-Hans");
    EXPECT_EQ(context.firstLanguage, "zh-Hans");
    EXPECT_EQ(context.secondLanguage, "en");
}

TEST(TranslationPromptContext, HonoursPolishOnlyInWritingModes) {
    struct Case {
        const char* mode;
        const char* operation;
        const char* expected;
    };
    // The operation is trimmed and compared without regard to case, but the mode must match
    // exactly, so "Input" is not a writing mode. Anything else, such as "polishing" or an empty
    // operation, becomes "translate" without an error.
    const Case cases[] = {
        {"input", " Polish ", "polish"},
        {"selection", "polish", "polish"},
        {"clipboard", "POLISH\n", "polish"},
        {"screenshot", "polish", "translate"},
        {"imageScreenshot", "polish", "translate"},
        {"Input", "polish", "translate"},
        {"input", "polishing", "translate"},
        {"input", "", "translate"},
    };
    for (const auto& c : cases) {
        BackendRequest request = autoRoutingRequest();
        request.operation = c.operation;
        EXPECT_EQ(makeTranslationPromptContext("pls review the PR before EOD", c.mode, request).operation, c.expected)
            << c.mode << " / " << c.operation;
    }
}

TEST(TranslationPromptContext, ReadsTheRewriteLevel) {
    // The level is normalised in the same way as the operation; an unknown or unset level falls
    // back to "light".
    EXPECT_EQ(makeTranslationPromptContext("hi", "input", polishRequest(" REWRITE ")).rewriteLevel, "rewrite");
    EXPECT_EQ(makeTranslationPromptContext("hi", "input", polishRequest("heavy")).rewriteLevel, "light");
    EXPECT_EQ(makeTranslationPromptContext("hi", "input", polishRequest(std::nullopt)).rewriteLevel, "light");
    // The level is kept for translate too, where no text uses it.
    BackendRequest translate = autoRoutingRequest();
    translate.rewriteLevel = "rewrite";
    EXPECT_EQ(makeTranslationPromptContext("hi", "screenshot", translate).rewriteLevel, "rewrite");
}

TEST(TranslationPromptContext, KeepsPolishedTextInItsOwnLanguage) {
    BackendRequest request = polishRequest();
    // The requested Japanese target must have no effect while polishing.
    request.targetLanguage = "ja";
    TranslationPromptContext english = makeTranslationPromptContext("pls review the PR before EOD", "input", request);
    // Both target fields are overwritten with the detected language, so later texts can't bring
    // the requested target back in.
    EXPECT_EQ(english.targetLanguage, "en");
    EXPECT_EQ(english.resolvedTargetLanguage, "en");

    // Nothing detected: the explicit source, else the first language.
    request.sourceLanguage = "de";
    // Digits alone give no language to detect, which is what makes the fallback order visible
    // here.
    EXPECT_EQ(makeTranslationPromptContext("12345", "input", request).resolvedTargetLanguage, "de");
    request.sourceLanguage = "auto";
    request.firstLanguage = "ko";
    TranslationPromptContext unknown = makeTranslationPromptContext("12345", "input", request);
    EXPECT_EQ(unknown.detectedSourceLanguage, "unknown");
    EXPECT_EQ(unknown.targetLanguage, "ko");
    EXPECT_EQ(unknown.resolvedTargetLanguage, "ko");

    // The same request in a non-writing mode translates.
    TranslationPromptContext screenshot =
        makeTranslationPromptContext("pls review the PR before EOD", "imageScreenshot", polishRequest());
    // The text is English, yet the result is not "en": the mode turned the operation into
    // "translate" before the target was chosen.
    EXPECT_EQ(screenshot.resolvedTargetLanguage, "zh-Hans");
}

TEST(TranslationPromptContext, TrimsAndDefaultsSceneAndGlossaryTexts) {
    BackendRequest request = autoRoutingRequest();
    request.sceneName = "  邮件  ";
    // A value of white space alone counts as unset and gets the default, while the texts around it
    // lose just their outer white space.
    request.scenePrompt = " \n ";
    request.keywordReplacements = "\n API => 接口 \n";
    request.postPrompt = " Be brief. ";
    TranslationPromptContext context = makeTranslationPromptContext("Hello", "input", request);
    EXPECT_EQ(context.sceneName, "邮件");
    EXPECT_EQ(context.scenePrompt, "准确翻译原文，保留格式，表达自然清晰。");
    EXPECT_EQ(context.keywordReplacements, "API => 接口");
    EXPECT_EQ(context.postPrompt, "Be brief.");

    // Polish gets no default scene prompt, since the default asks for a translation and would
    // contradict the polish instruction.
    EXPECT_EQ(makeTranslationPromptContext("Hello", "input", polishRequest()).scenePrompt, "");
}

TEST(TranslationPromptContext, WritesThePolishInstructionForEachLevel) {
    TranslationPromptContext light = makeTranslationPromptContext("pls review", "input", polishRequest());
    // The full text is fixed for the light level, so changing a word of the instruction requires
    // changing it here.
    EXPECT_EQ(light.polishInstruction(),
              "Polish the input in its original language. Do not translate it into another language.\n"
              "Make only necessary corrections and small fluency improvements. Preserve the author's voice, "
              "wording, structure, abbreviations, casing, emoji, and mixed-language expressions whenever possible.\n"
              "Preserve meaning, facts, URLs, code identifiers, placeholders, product names, numbers, and "
              "formatting.\n"
              "Do not add explanations, labels, alternatives, quotation marks, or markdown fences around the result.");
    TranslationPromptContext rewrite = makeTranslationPromptContext("pls review", "input", polishRequest("rewrite"));
    // The level changes the editing sentence. The line breaks at both ends of the searched text
    // check that it stands on lines of its own.
    EXPECT_NE(rewrite.polishInstruction().find("\nRewrite the input into a clear, complete, well-structured draft. "
                                               "Improve capitalization, punctuation, sentence structure, and "
                                               "paragraph flow; format emails or prompts when the writing context "
                                               "calls for it. Do not add facts, commitments, names, or claims.\n"),
              std::string::npos);
}

TEST(TranslationPromptContext, StatesTheOutputLanguage) {
    TranslationPromptContext context = makeTranslationPromptContext("Hello", "input", autoRoutingRequest());
    // With an "auto" target the rule spells out the routing for the model and doesn't name the
    // language already resolved for this text.
    EXPECT_EQ(context.outputLanguageRule(),
              "Keep the final output in the target language chosen by the automatic rule: Simplified Chinese to "
              "English, English to Simplified Chinese, all other languages to Simplified Chinese.");
    // Setting this field alone changes the rule, so the rule depends on targetLanguage and not on
    // resolvedTargetLanguage, which still has its old value.
    context.targetLanguage = "ja";
    EXPECT_EQ(context.outputLanguageRule(), "Keep the final output in Japanese.");
    TranslationPromptContext polish = makeTranslationPromptContext("Hello", "input", polishRequest());
    // The operation takes precedence over the target: polish refers to the source language and
    // names none.
    EXPECT_EQ(polish.outputLanguageRule(),
              "Keep the final output in the source language. Do not translate it into another language.");
}

TEST(TranslationPromptContext, LabelsTheSourceLanguage) {
    // A default context is enough, because the label is made from the two source fields set below.
    TranslationPromptContext context;
    context.sourceLanguage = "auto";
    context.detectedSourceLanguage = "unknown";
    EXPECT_EQ(context.sourceLanguageLabel(), "auto detect");
    context.detectedSourceLanguage = "en";
    EXPECT_EQ(context.sourceLanguageLabel(), "English (auto detected)");
    // An explicit source wins: the detected language is still "en" but no longer appears in the
    // label.
    context.sourceLanguage = "ja";
    EXPECT_EQ(context.sourceLanguageLabel(), "Japanese");
}

TEST(TranslationPromptContext, EndsThePostProcessingPromptWithSceneAndInstruction) {
    TranslationPromptContext context = makeTranslationPromptContext("Hello", "input", autoRoutingRequest());
    std::string prompt = context.postProcessSystemPrompt();
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(prompt.rfind("You are a translation post-processor.\n", 0), 0u);
    // The label of the instruction is written even when the post prompt is empty, so the prompt
    // ends right after the colon and its space.
    EXPECT_TRUE(endsWith(prompt, "all other languages to Simplified Chinese.\nScene: 通用表达.\n"
                                 "Post-processing instruction: "))
        << prompt;
    // The review prompt closes with the scene's name and its prompt, while the post-processing
    // prompt above gives just the name before its instruction.
    EXPECT_TRUE(endsWith(context.reasoningReviewSystemPrompt(),
                         "Simplified Chinese.\nScene: 通用表达. 准确翻译原文，保留格式，表达自然清晰。"));
}

} // namespace
} // namespace norvale
