// A line reading's text rewritten piece by piece, each character's box kept for what replaces it.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace norvale {

// Passes `reading`'s text through `rewrite` in order, a piece at a time: each character that has a box,
// and the text between them (word spaces). Each box goes with what its character became. A reading
// whose boxes are out of order is left whole.
void rewriteReading(LineReading& reading, const std::function<std::string(std::string_view)>& rewrite);

// The same a Unicode scalar at a time: `write` appends to `out` what stands for `scalar`, the
// `index`-th scalar of the reading's text.
void rewriteScalars(LineReading& reading,
                    const std::function<void(std::string& out, char32_t scalar, std::size_t index)>& write);

} // namespace norvale
