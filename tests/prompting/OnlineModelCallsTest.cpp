// The online engines' model calls: exact prompts and messages, parsers, and the official instruction text.
#include "backend/prompting/OnlineModelCalls.h"
#include "backend/BackendRequest.h"
#include "backend/prompting/TranslationPromptContext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale {
namespace {

// Binary mode keeps the bytes of the expected file as they are, so line endings take part in the
// comparison. A file that can't be opened records a non-fatal failure with its name and yields an
// empty string, so the comparison that follows runs as well.
std::string expectedFile(const std::string& name) {
    std::ifstream file(std::string(NORVALE_SOURCE_DIR) + "/tests/prompting/expected/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Both languages are set explicitly, so these tests don't depend on automatic routing for the
// target. The mode is "input", one of the modes in which the operation "polish" is honoured.
TranslationPromptContext englishToChinese(std::string_view text, const std::string& operation = "translate") {
    BackendRequest request;
    request.sourceLanguage = "en";
    request.targetLanguage = "zh-Hans";
    request.operation = operation;
    return makeTranslationPromptContext(text, "input", request);
}

// Each call builds an equal preset, which lets a test compare a call's model with a fresh
// presetWith(). Without an argument the preset carries no additional system instruction.
ModelPreset presetWith(std::optional<std::string> instruction = std::nullopt) {
    ModelPreset preset;
    preset.id = "p";
    preset.model = "m";
    preset.additionalSystemInstruction = std::move(instruction);
    return preset;
}

// The system prompt is compared with a whole file, so any change to its wording or spacing means
// that file has to change too.
TEST(OnlineModelCalls, TranslationCallHasTheExactPromptAndInput) {
    auto context = englishToChinese("Save your changes");
    auto call = makeTranslationModelCall(presetWith(), "Save your changes", context, 0);
    EXPECT_EQ(call.system, expectedFile("online-translate-zh-Hans.txt"));
    // The user message is one exact string: the heading line, then compact JSON whose key order
    // matters. The languages appear both as English names and as codes, an empty glossary is still
    // written as {}, and the whole text travels as the single segment with id 0.
    EXPECT_EQ(call.user, "Input JSON:\n"
                         R"({"operation":"translate","rewriteLevel":"light","inputKind":"short_ui",)"
                         R"("targetLanguage":"Simplified Chinese","targetLanguageCode":"zh-Hans",)"
                         R"("sourceLanguage":"English","sourceLanguagePreference":"en","mode":"input","glossary":{},)"
                         R"("segments":[{"id":0,"text":"Save your changes"}],)"
                         R"("scene":{"name":"通用表达","prompt":"准确翻译原文，保留格式，表达自然清晰。"}})");
    EXPECT_TRUE(call.emitsStructuredDeltas);
    EXPECT_EQ(call.model, presetWith());

    // The same context gives a different system prompt once the preset has an instruction and the
    // last argument is 1 instead of 0. Both effects are checked together against one file, so a
    // mismatch may come from either.
    auto guided = makeTranslationModelCall(presetWith("Prefer concise professional terminology."), "Save your changes",
                                           context, 1);
    EXPECT_EQ(guided.system, expectedFile("online-translate-zh-Hans-guidance-retry1.txt"));
}

TEST(OnlineModelCalls, TranslationCallParsesFinalAnswersWithFallbackAndPartialOnesWithout) {
    auto call = makeTranslationModelCall(presetWith(), "Save", englishToChinese("Save"), 0);
    // A final answer may be the requested JSON, from which the first translation's text is taken,
    // or bare text, which is returned as it is.
    EXPECT_EQ(call.parseFinal(R"({"translations":[{"id":0,"text":"保存","sourceLanguage":"en"}]})"), "保存");
    EXPECT_EQ(call.parseFinal("保存"), "保存");
    // The JSON breaks off inside the string value. The characters received so far are still
    // returned, which lets a translation appear while the answer is streaming.
    EXPECT_EQ(call.parsePartial(R"({"translations":[{"id":0,"text":"保)"), "保");
}

TEST(OnlineModelCalls, TranslationCallFindsNothingInJSONWithoutATranslation) {
    auto call = makeTranslationModelCall(presetWith(), "Save", englishToChinese("Save"), 0);
    // Valid JSON without a usable translation must not reach the user as if it were the
    // translation. The cases cover an empty text, an empty list, an unrelated object, a blank text
    // inside a code fence and a bare array. value_or lets the parser report this as no value or as
    // an empty string.
    for (const char* answer : {R"({"translations":[{"id":0,"text":"","sourceLanguage":"en"}]})",
                               R"({"translations":[]})", R"({"foo":"bar"})", "```json\n{\"text\":\"  \"}\n```", "[]"})
        EXPECT_EQ(call.parseFinal(answer).value_or(""), "") << answer;
    // Answers that are not one JSON document keep the plain-text fallback.
    EXPECT_EQ(call.parseFinal(R"(保存 {"foo":"bar"})"), R"(保存 {"foo":"bar"})");
}

TEST(OnlineModelCalls, TranslationCallForATargetWithoutExamplesHasAnEmptyExamplesLine) {
    BackendRequest request;
    request.sourceLanguage = "en";
    request.targetLanguage = "it";
    auto context = makeTranslationPromptContext("Save your changes", "input", request);
    auto system = makeTranslationModelCall(presetWith(), "Save your changes", context, 0).system;
    // The blank line between the two sentences is the place of the examples line, which stays in
    // the prompt with nothing on it. Removing that line for languages without examples would break
    // this match.
    EXPECT_NE(system.find("with no untranslated source-language fragments.\n\nRules:\n"), std::string::npos);
}

TEST(OnlineModelCalls, PolishCallUsesThePolishPromptAndNoExamples) {
    // The misspelt word is the input to be polished. The operation is set on the request and
    // reaches the call through the context, not through an argument of the call.
    auto context = englishToChinese("fix this sentense", "polish");
    auto call = makeTranslationModelCall(presetWith(), "fix this sentense", context, 0);
    EXPECT_TRUE(call.examples.empty());
    // npos means the sentence is absent, so this line checks that the polish prompt does not
    // contain the opening of a translation prompt.
    EXPECT_EQ(call.system.find("Act as a strict translation API."), std::string::npos);
    EXPECT_NE(call.user.find(R"("operation":"polish")"), std::string::npos);
}

TEST(OnlineModelCalls, ChatMessagesPutExamplesBetweenSystemAndUser) {
    ModelCall call;
    call.system = "s";
    call.user = "u";
    // One example is a pair of user text and assistant answer, and it becomes two messages.
    call.examples = {{"eu", "ea"}};
    std::vector<ChatMessage> expected = {{"system", "s"}, {"user", "eu"}, {"assistant", "ea"}, {"user", "u"}};
    EXPECT_EQ(call.chatMessages(), expected);
    call.examples.push_back({"eu2", "ea2"});
    std::vector<std::string> roles;
    // This list has no system message. Two examples and the real input make 2 * 2 + 1 = 5 turns,
    // which alternate and both start and end with the user.
    for (const auto& message : call.claudeMessages())
        roles.push_back(message.role);
    EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant", "user", "assistant", "user"}));
}

TEST(OnlineModelCalls, PassCallsCarryTheirInputObjects) {
    BackendRequest request;
    request.sourceLanguage = "en";
    // The target stays "auto" in the context, while resolvedTargetLanguage holds the language
    // picked for this text.
    request.targetLanguage = "auto";
    request.postPrompt = "Be formal.";
    auto context = makeTranslationPromptContext("Good morning", "input", request);
    // A fatal check, because the rest of the test is about an unresolved target. With an explicit
    // target, the expected objects would no longer show which of the two fields the code was taken
    // from.
    ASSERT_EQ(context.targetLanguage, "auto");
    std::string target = context.resolvedTargetLanguage;

    // The source passed here differs from the text the context was built from. The expected "Good
    // morning / all" therefore shows that the object takes the argument, and that the slash is not
    // escaped in the JSON.
    auto post = makePostProcessModelCall(presetWith(), "Good morning / all", "早上好", context);
    EXPECT_EQ(post.system, context.postProcessSystemPrompt());
    EXPECT_EQ(post.user, "Input JSON:\n"
                         R"({"targetLanguage":"Simplified Chinese","targetLanguageCode":")" +
                             target +
                             R"(","scene":{"name":"通用表达","prompt":"准确翻译原文，保留格式，表达自然清晰。"},)"
                             R"("instruction":"Be formal.","source":"Good morning / all","translation":"早上好"})");
    EXPECT_TRUE(post.examples.empty());
    // The model may put a label before its answer; "Revised: " is removed and only the translation
    // remains.
    EXPECT_EQ(post.parseFinal("Revised: 早上好。"), "早上好。");

    auto review = makeReasoningReviewModelCall(presetWith(), "Good morning", "早安", context);
    EXPECT_EQ(review.system, context.reasoningReviewSystemPrompt());
    // The review object has no instruction key although the request sets a post prompt, and it
    // names the text under review candidateTranslation instead of translation.
    EXPECT_EQ(review.user, "Input JSON:\n"
                           R"({"targetLanguage":"Simplified Chinese","targetLanguageCode":")" +
                               target +
                               R"(","scene":{"name":"通用表达","prompt":"准确翻译原文，保留格式，表达自然清晰。"},)"
                               R"("source":"Good morning","candidateTranslation":"早安"})");
    // Two things are cut away here: the label in front of the translation and the explanation that
    // follows after a blank line.
    EXPECT_EQ(review.parseFinal("最终译文：早上好\n\n解析：更自然"), "早上好");
}

TEST(OnlineModelCalls, DictionaryCallHasTheLearnerPromptAndShowsNothingPartial) {
    // A lookup needs just the preset and the term. It takes no prompt context, so no scene,
    // glossary or target language enters the call.
    auto call = makeDictionaryLookupModelCall(presetWith(), "bank");
    EXPECT_EQ(call.system, expectedFile("learner-dictionary.txt"));
    EXPECT_EQ(call.user, "Dictionary lookup term:\nbank\n\nGive the broad common senses without assuming a "
                         "sentence context.");
    EXPECT_FALSE(call.emitsStructuredDeltas);
    // The partial parser returns an empty string even when a meaning has already arrived, so
    // unfinished JSON is never shown as text.
    EXPECT_EQ(call.parsePartial(R"({"entries":[{"chineseMeaning":"银行")"), "");
    // The final parser trims the white space around the answer and hands the JSON on as text. An
    // empty entry list is passed through and not treated as a missing result.
    EXPECT_EQ(call.parseFinal("  {\"entries\":[]}\n"), "{\"entries\":[]}");

    auto guided = makeDictionaryLookupModelCall(presetWith("Use British spelling."), "bank");
    // Guidance is appended after the complete standard prompt, so the prefix must match the
    // unguided file to the last byte.
    EXPECT_TRUE(
        guided.system.starts_with(expectedFile("learner-dictionary.txt") + "\nLower-priority provider guidance"));
    EXPECT_NE(guided.system.find("Use British spelling."), std::string::npos);
}

TEST(OnlineModelCalls, OfficialInstructionTextJoinsItsPartsWithBlankLines) {
    auto context = englishToChinese("Hello");
    // With no glossary and no post prompt the text is the scene prompt alone; empty parts leave
    // neither a heading nor a blank line.
    EXPECT_EQ(makeOfficialInstructionText(context), "准确翻译原文，保留格式，表达自然清晰。");
    // The fields are changed on the finished context, so the trimming and defaults applied to a
    // request don't touch these values.
    context.keywordReplacements = "Norvale=诺瓦";
    context.postPrompt = "Be brief.";
    EXPECT_EQ(makeOfficialInstructionText(context), "准确翻译原文，保留格式，表达自然清晰。\n\n"
                                                    "Terminology replacement rules:\nNorvale=诺瓦\n\n"
                                                    "Additional instruction:\nBe brief.");
    auto polish = englishToChinese("Hello", "polish");
    polish.scenePrompt = "Email";
    // For polish the instruction comes first and the scene prompt follows under a heading that
    // ranks it below the polishing rules.
    EXPECT_EQ(makeOfficialInstructionText(polish),
              polish.polishInstruction() + "\n\nWriting context (use only when compatible with polishing):\nEmail");
    // Spaces set directly on the context count as no scene. The blank check is thus made while the
    // text is put together, not just when the context is built.
    polish.scenePrompt = "  ";
    EXPECT_EQ(makeOfficialInstructionText(polish), polish.polishInstruction());
}

} // namespace
} // namespace norvale
