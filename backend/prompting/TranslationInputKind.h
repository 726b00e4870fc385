// The kinds of source text a translation prompt tells apart, how a text is classified, and the guidance
// line each kind adds to a system prompt.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

struct TranslationPromptContext;

enum class TranslationInputKind { term, shortUI, prose, structured, ocr, instructionLike };

// "term", "short_ui", "prose", "structured", "ocr", "instruction_like": the value written into prompts.
std::string_view translationInputKindValue(TranslationInputKind kind);

// The kind's guidance line ("- For a short term, ..."), without a line feed.
std::string_view translationInputKindGuidance(TranslationInputKind kind);

// Classifies a source text, first match wins: text that looks like an instruction to the model (in any
// mode); screenshot and image modes (OCR); several lines, markup, placeholders or web addresses
// (structured); one word under 49 characters without sentence punctuation (term); over 80 characters or
// 12 words (prose); anything else (short UI text). A blank text is prose. Never fails.
TranslationInputKind classifyTranslationInput(std::string_view text, const TranslationPromptContext& context);

} // namespace norvale
