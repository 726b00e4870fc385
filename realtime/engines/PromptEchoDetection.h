// Recognising a local-model answer that repeats its instructions, remarks on an earlier answer or
// begins a reasoning sentence instead of translating the source text.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// The text reduced, in order, to its letters, marks and numbers (Unicode general categories L, M
// and N); white space, punctuation, symbols, angle brackets and underscores are dropped. Invalid
// UTF-8 bytes are dropped too. Pure.
std::string alphanumericsOnly(std::string_view text);

// True when the model output (final or partial) echoes the prompt, given the source text that was
// sent for translation: the request's marker words, a remark about an earlier translation, one of
// the instruction phrases, or (when the source itself does not speak of translating or Chinese) a
// direct instruction, a reasoning sentence or a quoted source. Case, white space and punctuation do
// not matter, and a phrase the source itself holds does not count against the output. Pure; safe
// from any thread; never fails.
bool outputLeaksPrompt(std::string_view output, std::string_view source);

// True while a growing partial output may still turn into such an echo and must not be shown yet:
// an output without letters or digits, the beginning of a previous-translation phrase, of an
// instruction phrase or of an instruction opening. Pure; safe from any thread; never fails.
bool mayBeginInstructionEcho(std::string_view partialOutput, std::string_view source);

} // namespace norvale
