// Underlines right below a line's letters: a menu's access keys ("_Open") and underlined links. Where
// the underline touches the letter above it, the recogniser reads the two as another letter ("Open" as
// "Qpen", "Tab" as "Iab").
#pragma once

#include "common/PixelImage.h"

#include <optional>
#include <utility>
#include <vector>

namespace norvale {

// The dark-on-light grey line image (letters: below 128, an underline below 200) with each underline
// painted white: a run of ink along a row at most a few rows below the baseline (the row most
// columns' ink ends on), at least a third as long as the text is high, one to a few rows thick, with
// nothing right below it. A run whose middle lies in one of the column spans of `hooked` (letters read
// with a descender: "g", "j", "p", "q", "y") is that letter's hook, and stays; the hook of a letter read
// otherwise can still pass for an underline, and the caller keeps what it reads without the
// underlines only where it reads as surely. Nothing when there is none, or for other formats. Meant
// for Latin text: the bottom strokes of CJK characters do not share a baseline.
std::optional<PixelImage> withoutLetterUnderlines(const PixelImage& line,
                                                  const std::vector<std::pair<double, double>>& hooked = {});

} // namespace norvale
