// The connected pieces of a grey image's dark pixels.
#pragma once

#include "common/PixelImage.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace norvale {

enum class PieceJoin { sides, sidesAndCorners };

// Calls `piece` once for each connected piece of the pixels of `image` (grey8) darker than `level`,
// joined across their sides or also across their corners, with its pixels' indices (y × width + x).
// `piece` may change the pixels of the pieces it was given.
void forEachInkPiece(const PixelImage& image, std::uint8_t level, PieceJoin join,
                     const std::function<void(const std::vector<int>&)>& piece);

} // namespace norvale
