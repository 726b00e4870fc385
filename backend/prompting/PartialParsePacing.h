// How often a growing streamed answer is parsed again to show its visible text.
#pragma once

#include <cstddef>

namespace norvale {

// Each partial parse reads the whole answer received so far. Parsing after every piece would cost
// time quadratic in the answer's length, which a runaway answer (a model stuck in a loop) turns into
// minutes. So a short answer (a sentence or a paragraph) is parsed after every piece, and a longer
// one whenever it has grown by a sixteenth since its last parse: every piece causes at most one
// parse, and all partial parses of one answer together read at most about seventeen times its
// length (plus a fixed amount for the short start). What is not parsed yet is shown by the next
// parse or by the final one.
class PartialParsePacing {
public:
    // Answers up to this size are parsed after every piece.
    static constexpr std::size_t alwaysParsedBytes = 1024;

    // Whether an answer of `size` bytes is due for a parse now; when it is, counts that parse.
    bool parseDue(std::size_t size) {
        if (size > alwaysParsedBytes && size < parsedSize_ + parsedSize_ / 16)
            return false;
        parsedSize_ = size;
        return true;
    }

private:
    std::size_t parsedSize_ = 0;
};

} // namespace norvale
