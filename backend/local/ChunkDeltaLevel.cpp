// Separators of the streamed chunks, placed at the moment a chunk's first text goes out.
#include "backend/local/ChunkDeltaLevel.h"

#include "backend/local/LocalBasicTranslationRuntime.h"

namespace norvale {
namespace {

void sendOnward(ChunkDeltaLevel& level, const std::string& piece) {
    if (level.enclosing)
        emitJoinedDelta(*level.enclosing, piece);
    else if (level.sendDelta && *level.sendDelta)
        (*level.sendDelta)(piece);
}

} // namespace

void emitJoinedDelta(ChunkDeltaLevel& level, const std::string& piece) {
    if (piece.empty())
        return;
    if (level.pending) {
        level.pending = false;
        const std::string separator = effectiveChunkJoiner(level.previousText, piece, level.joiner);
        if (!separator.empty())
            sendOnward(level, separator);
    }
    sendOnward(level, piece);
}

} // namespace norvale
