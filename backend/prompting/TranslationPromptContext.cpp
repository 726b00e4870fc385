// Building the prompt context, and the instruction texts that depend on it alone.
#include "backend/prompting/TranslationPromptContext.h"

#include "backend/BackendRequest.h"
#include "backend/prompting/LanguageCodes.h"
#include "backend/prompting/LanguageRouting.h"
#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

// Turns a request into a prompt context with defaults filled in, and writes the prompt texts that
// follow from that context. makeTranslationPromptContext resolves the languages, settles the
// operation and then fills the remaining fields. The member functions only read those fields, and
// both system prompts embed outputLanguageRule so that they state the same language requirement.
constexpr std::string_view defaultSceneName = "通用表达";
constexpr std::string_view defaultTranslateScenePrompt = "准确翻译原文，保留格式，表达自然清晰。";

// Polishing is possible in these modes only; in any other mode a request for "polish" is handled
// as a translation.
bool isWritingMode(std::string_view mode) {
    return mode == "selection" || mode == "clipboard" || mode == "input";
}

// A missing value becomes an empty string, which equals no keyword, so the caller's default
// applies.
std::string loweredTrimmed(const std::optional<std::string>& value) {
    return value ? lowercased(trimWhitespace(*value)) : std::string();
}

std::string trimmedOrEmpty(const std::optional<std::string>& value) {
    return trimmedNonEmpty(value).value_or("");
}

// The language a polished text stays in: the detected one, else the source preference, else the first language.
std::string effectivePolishLanguage(const LanguageRouting& routing) {
    // Detection outranks the user's source preference, so a text detected as French is polished as
    // French even when the preference names another language.
    if (routing.detectedSourceLanguage != unknownLanguageMarker)
        return routing.detectedSourceLanguage;
    if (routing.sourceLanguagePreference != autoLanguageMarker)
        return routing.sourceLanguagePreference;
    return routing.firstLanguage;
}

} // namespace

TranslationPromptContext makeTranslationPromptContext(std::string_view sourceText, std::string_view mode,
                                                      const BackendRequest& request) {
    LanguageRouting routing = resolveLanguageRouting(request, sourceText);

    TranslationPromptContext context;
    context.mode = std::string(mode);
    // Any value other than "polish" means translate. Case and outer white space are ignored, so "
    // Polish " counts.
    context.operation = isWritingMode(mode) && loweredTrimmed(request.operation) == "polish" ? "polish" : "translate";
    context.rewriteLevel = loweredTrimmed(request.rewriteLevel) == "rewrite" ? "rewrite" : "light";

    context.sourceLanguage = routing.sourceLanguagePreference;
    context.detectedSourceLanguage = routing.detectedSourceLanguage;
    if (context.isPolish()) {
        // Polishing keeps the text in its own language, so both target fields get the same value
        // and the request's target preference is not used.
        context.targetLanguage = effectivePolishLanguage(routing);
        context.resolvedTargetLanguage = context.targetLanguage;
    } else {
        // This may stay the automatic marker, which outputLanguageRule spells out as a rule, while
        // resolvedTargetLanguage carries the routing's decision for this text.
        context.targetLanguage = routing.targetLanguagePreference;
        context.resolvedTargetLanguage = routing.resolvedTargetLanguage;
    }
    context.firstLanguage = routing.firstLanguage;
    context.secondLanguage = routing.secondLanguage;
    context.commonLanguages = routing.commonLanguages;

    context.sceneName = trimmedNonEmpty(request.sceneName).value_or(std::string(defaultSceneName));
    // The default scene prompt talks about translating, so a polish request without its own scene
    // prompt gets an empty one.
    context.scenePrompt = trimmedNonEmpty(request.scenePrompt)
                              .value_or(context.isPolish() ? std::string() : std::string(defaultTranslateScenePrompt));
    context.keywordReplacements = trimmedOrEmpty(request.keywordReplacements);
    context.postPrompt = trimmedOrEmpty(request.postPrompt);
    return context;
}

std::string TranslationPromptContext::polishInstruction() const {
    std::string text = "Polish the input in its original language. Do not translate it into another language.\n";
    // makeTranslationPromptContext stores only "rewrite" or "light", so the else branch is the
    // light level.
    if (rewriteLevel == "rewrite")
        text += "Rewrite the input into a clear, complete, well-structured draft. Improve capitalization, "
                "punctuation, sentence structure, and paragraph flow; format emails or prompts when the writing "
                "context calls for it. Do not add facts, commitments, names, or claims.\n";
    else
        text += "Make only necessary corrections and small fluency improvements. Preserve the author's voice, "
                "wording, structure, abbreviations, casing, emoji, and mixed-language expressions whenever "
                "possible.\n";
    text += "Preserve meaning, facts, URLs, code identifiers, placeholders, product names, numbers, and formatting.\n";
    // Ends without a line feed, unlike the parts before it, so text appended after it needs its
    // own separator.
    text += "Do not add explanations, labels, alternatives, quotation marks, or markdown fences around the result.";
    return text;
}

std::string TranslationPromptContext::outputLanguageRule() const {
    // Checked first because targetLanguage holds the text's own language when polishing, and
    // naming it as a target could read as a request to translate.
    if (isPolish())
        return "Keep the final output in the source language. Do not translate it into another language.";
    // With first language A and second language B the rule reads "A to B, B to A, all other
    // languages to A".
    if (targetLanguage == autoLanguageMarker) {
        std::string first = languageDisplayName(firstLanguage);
        std::string second = languageDisplayName(secondLanguage);
        return "Keep the final output in the target language chosen by the automatic rule: " + first + " to " + second +
               ", " + second + " to " + first + ", all other languages to " + first + ".";
    }
    return "Keep the final output in " + languageDisplayName(targetLanguage) + ".";
}

std::string TranslationPromptContext::sourceLanguageLabel() const {
    if (sourceLanguage != autoLanguageMarker)
        return languageDisplayName(sourceLanguage);
    // Must come before the last return, which would otherwise present the unknown marker as a
    // detected language.
    if (detectedSourceLanguage == unknownLanguageMarker)
        return "auto detect";
    return languageDisplayName(detectedSourceLanguage) + " (auto detected)";
}

// The prompt fixes the reply format, so code that reads the answer has to expect one object with a
// "text" field. With an empty postPrompt the prompt ends right after the instruction label.
std::string TranslationPromptContext::postProcessSystemPrompt() const {
    return "You are a translation post-processor.\n"
           "Read the user's Input JSON and return one raw JSON object only: {\"text\":\"...\"}.\n"
           "Compare source and translation, then return a polished final translation in the text field.\n"
           "Do not add markdown fences, comments, explanations, alternatives, or labels.\n"
           "Keep meaning, terminology, numbers, names, URLs, code, and paragraph structure unchanged.\n" +
           outputLanguageRule() + "\nScene: " + sceneName + ".\nPost-processing instruction: " + postPrompt;
}

// Asks for the same reply format as postProcessSystemPrompt, but closes with scenePrompt instead
// of postPrompt. When polishing without a scene prompt, nothing follows the scene name's full stop
// and space.
std::string TranslationPromptContext::reasoningReviewSystemPrompt() const {
    return "You are a rigorous translation reviewer with reasoning capability.\n"
           "Read the user's Input JSON and return one raw JSON object only: {\"text\":\"...\"}.\n"
           "Review the candidate translation against the source, fix mistranslations and awkward phrasing, and put "
           "exactly one final improved translation in the text field.\n"
           "Do not include labels, analysis, examples, bullet points, comments, alternatives, or markdown fences.\n" +
           outputLanguageRule() + "\nScene: " + sceneName + ". " + scenePrompt;
}

} // namespace norvale
