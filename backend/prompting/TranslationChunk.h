// One piece of a long text that the local models translate on its own.
#pragma once

#include <string>

namespace norvale {

// `text`: the piece, trimmed and never empty (after translation: its translation). `joinerAfter`: what
// stood between this piece and the next in the source: empty, one space, or one or more line feeds.
struct TranslationChunk {
    std::string text;
    std::string joinerAfter;

    bool operator==(const TranslationChunk&) const = default;
};

} // namespace norvale
