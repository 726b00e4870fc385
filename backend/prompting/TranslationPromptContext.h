// Everything a prompt builder or engine needs from one translation request, cleaned and defaulted, and the
// instruction texts derived from it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct BackendRequest;

struct TranslationPromptContext {
    std::string mode;                   // the request mode as the command hands it in ("input", "screenshot", ...)
    std::string sourceLanguage;         // the routed source preference: a known code or "auto"
    std::string detectedSourceLanguage; // a known code or "unknown"
    std::string targetLanguage;         // translate: the routed target preference; polish: the source language
    std::string resolvedTargetLanguage; // translate: the routed target; polish: the source language
    std::string firstLanguage;
    std::string secondLanguage;
    std::vector<std::string> commonLanguages;
    std::string sceneName;
    std::string scenePrompt;
    std::string keywordReplacements; // the user's glossary rules, one per line
    std::string postPrompt;          // the post-processing instruction, possibly empty
    std::string operation;           // "translate" or "polish"
    std::string rewriteLevel;        // "light" or "rewrite"

    bool isPolish() const { return operation == "polish"; }

    // Four lines without a final line feed: stay in the input's language, the level's edit rule, what to
    // preserve, nothing around the result.
    std::string polishInstruction() const;

    // One sentence naming the language the final output must be in.
    std::string outputLanguageRule() const;

    // "Japanese" for an explicit source, "English (auto detected)" for a detected one, else "auto detect".
    std::string sourceLanguageLabel() const;

    // System prompts of the post-processing pass and of the reasoning review.
    std::string postProcessSystemPrompt() const;
    std::string reasoningReviewSystemPrompt() const;

    bool operator==(const TranslationPromptContext&) const = default;
};

// Builds the context for one request. Routes the languages (running source detection when the source is
// "auto"); polish is honoured only in the writing modes "selection", "clipboard" and "input", and keeps the
// output in the source language. Never fails.
TranslationPromptContext makeTranslationPromptContext(std::string_view sourceText, std::string_view mode,
                                                      const BackendRequest& request);

} // namespace norvale
