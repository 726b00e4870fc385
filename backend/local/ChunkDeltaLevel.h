// Where the separators between the chunks of a streamed local translation go in its delta stream.
#pragma once

#include <functional>
#include <string>

namespace norvale {

// One level per chunk and per halving piece of a chunk. The first text a level emits is preceded by
// the separator to the previous piece of that level, sent through the enclosing level, so an
// enclosing level may first emit its own separator. A level that emits nothing emits no separator.
struct ChunkDeltaLevel {
    using Sender = std::function<void(const std::string& piece)>;

    bool pending = false;                 // the separator to the previous piece may still be due; cleared once
    std::string previousText;             // the finished translation of the previous piece of this level
    std::string joiner;                   // that piece's separator in the source
    ChunkDeltaLevel* enclosing = nullptr; // the chunk whose halving made this piece; null at the top
    const Sender* sendDelta = nullptr;    // at the top: where pieces go (not owned)
};

// Sends `piece` through `level`, after its separator when that is still pending. An empty piece is
// dropped. Throws what the sender throws.
void emitJoinedDelta(ChunkDeltaLevel& level, const std::string& piece);

} // namespace norvale
