// Full-width punctuation read in Latin text.
#pragma once

#include "platform/textlines/WordSpacing.h"

#include <utility>
#include <vector>

namespace norvale {

// ASCII punctuation and the full-width form it takes in CJK text.
inline constexpr std::pair<const char*, const char*> fullWidthPunctuation[] = {
    {",", "，"}, {";", "；"}, {":", "："}, {"!", "！"}, {"?", "？"}, {"(", "（"}, {")", "）"}};

// The recogniser, trained mostly on Chinese, reads a comma, colon or other mark that follows a Latin
// letter or digit (in a terminal's wide cells above all) as its full-width form. Such a mark between
// two characters that are not CJK becomes its ASCII form, so that word spaces are decided after it as
// after any mark of Latin text; after a Latin word in Chinese text, the full-width mark stays.
std::vector<PlacedCharacter> withLatinPunctuation(std::vector<PlacedCharacter> characters);

} // namespace norvale
