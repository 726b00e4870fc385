/*
 * Flood-fills from each dark pixel not yet visited, in row order, with its own stack instead of
 * recursion, so a large piece cannot exhaust the call stack.
 */
#include "platform/textrecognition/InkPieces.h"

#include <algorithm>

namespace norvale {

void forEachInkPiece(const PixelImage& image, std::uint8_t level, PieceJoin join,
                     const std::function<void(const std::vector<int>&)>& piece) {
    const int width = image.width, height = image.height;
    if (image.format != PixelImage::Format::grey8 || !image.isValid())
        return;
    const bool corners = join == PieceJoin::sidesAndCorners;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) * height, 0);
    std::vector<int> open, members;
    for (int start = 0; start < width * height; ++start) {
        if (seen[static_cast<std::size_t>(start)] != 0 || image.row(start / width)[start % width] >= level)
            continue;
        members.clear();
        open.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!open.empty()) {
            const int at = open.back();
            open.pop_back();
            members.push_back(at);
            const int x = at % width, y = at / width;
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    // A neighbour that differs in both column and row touches only at a corner.
                    if (!corners && nx != x && ny != y)
                        continue;
                    const int next = ny * width + nx;
                    if (seen[static_cast<std::size_t>(next)] == 0 && image.row(ny)[nx] < level) {
                        // Marked when pushed, not when popped: a pixel bordering several members
                        // would otherwise be listed more than once.
                        seen[static_cast<std::size_t>(next)] = 1;
                        open.push_back(next);
                    }
                }
        }
        // All these pixels are already marked in `seen`, so repainting them cannot start or join a
        // later piece. The vector is reused for the next piece: a callback that keeps the indices
        // must copy them.
        piece(members);
    }
}

} // namespace norvale
