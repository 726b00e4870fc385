// Latin letters whose capital is the small letter made taller, whose case the recogniser guesses.
#pragma once

#include "platform/textlines/WordSpacing.h"

#include <vector>

namespace norvale {

// One connected piece of ink in a line image: its first and last column and row (y down).
struct InkBlob {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Gives each c, o, s, v, w, x and z (either case) the case its height says. The recogniser reads
// these by shape, which is the same in both cases, and often guesses wrong in short labels ("ok" for
// "Ok") and at the start of lines. A letter's height above the baseline is compared with those of
// the line's small letters without ascenders (a e m n r u) and of its capitals and ascenders
// (A B D E F H K L M N P R T U b d h k l). Each letter is measured by the one blob whose middle lies
// between its left and right (positions in the blobs' columns); a letter without a blob of its own,
// or in a line with no letter to compare with, keeps what was read.
std::vector<PlacedCharacter> withLetterCaseByHeight(std::vector<PlacedCharacter> characters,
                                                    const std::vector<InkBlob>& blobs);

} // namespace norvale
