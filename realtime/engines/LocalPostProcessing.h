// The user's local rules for a finished translation: keyword replacements, the scene glossary, the
// Chinese punctuation clean-up and the small rule script. All functions are pure and may run on any
// thread; the translation context is their only outside input.
//
// A rule script holds one instruction per line, optionally wrapped in <NV_SCRIPT> tags or a fenced
// code block; lines starting with "#" are comments:
//   trim | collapse_spaces | chinese_punctuation | uppercase | lowercase
//   prefix <text> | suffix <text> | replace <A> => <B>
#pragma once

#include "realtime/services/TranslationContext.h"

#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// Without a context the text comes back unchanged (not even trimmed). Otherwise, each step on the
// result of the one before: when keyword replacement is on, every replacement in list order (literal,
// case-sensitive) and then every scene glossary entry (ignoring case), each only when its trimmed
// source and target are both non-empty; when the grammar check is on, normalizeChinesePunctuation;
// when the script is on, applyPostProcessingScript with the context's script; finally the result is
// trimmed.
std::string applyPostProcessing(std::string_view text, const std::optional<TranslationContext>& context);

// White-space runs made one space (so the text becomes one line), the space before punctuation and
// inside brackets removed, ASCII , ; : ! ? made full-width with the white space after them swallowed
// (the ASCII full stop stays), and the white space after 。！？； removed.
std::string normalizeChinesePunctuation(std::string_view text);

// The script without its <NV_SCRIPT> tags and code fence, reduced to its trimmed comment lines and
// valid instruction lines, joined with line feeds.
std::string sanitizePostProcessingScript(std::string_view script);

// Whether one trimmed line is a valid instruction: a bare instruction name (exact, case-sensitive),
// "prefix " or "suffix " followed by non-blank text, or "replace " followed by exactly two non-blank
// sides of one "=>".
bool isValidPostProcessingRule(std::string_view line);

// The text after every instruction of the sanitized script, in order, each on the whole current text.
// "prefix " and "suffix " add everything after those seven characters, untrimmed. Not trimmed at the
// end.
std::string applyPostProcessingScript(std::string_view script, std::string_view text);

// For a trimmed "replace A => B" line: every occurrence of trimmed A (not empty) replaced by trimmed B
// (may be empty), literal and case-sensitive; any other line leaves the text unchanged.
std::string applyReplaceRule(std::string_view line, std::string_view text);

} // namespace norvale
