// Punctuation of Latin text that the recogniser reads in another form.
#pragma once

#include "platform/textlines/WordSpacing.h"

#include <string>
#include <utility>
#include <vector>

namespace norvale {

// ASCII punctuation and the full-width form it takes in CJK text.
inline constexpr std::pair<const char*, const char*> fullWidthPunctuation[] = {
    {",", "，"}, {";", "；"}, {":", "："}, {"!", "！"}, {"?", "？"}, {"(", "（"}, {")", "）"}};

// The ASCII form of a full-width mark of fullWidthPunctuation; any other text as it is.
std::string halfWidthPunctuation(const std::string& text);

// The full-width form of an ASCII mark of fullWidthPunctuation; any other text as it is.
std::string fullWidthPunctuationOf(const std::string& text);

// The recogniser, trained mostly on Chinese, reads a comma, colon or other mark that follows a Latin
// letter or digit (in a terminal's wide cells above all) as its full-width form. Such a mark between
// two characters that are not CJK becomes its ASCII form, so that word spaces are decided after it as
// after any mark of Latin text; after a Latin word in Chinese text, the full-width mark stays.
std::vector<PlacedCharacter> withLatinPunctuation(std::vector<PlacedCharacter> characters);

// At small sizes the recogniser reads a comma after a letter as a full stop, above all after a letter
// that reaches below the line (cloudy,). A full stop after a Latin letter whose mark reaches clearly
// below the line's baseline (its columns' lowest ink, `ink` in the characters' columns) is a comma;
// at the end of the line or before a capital, where a full stop is likelier, it must reach further.
std::vector<PlacedCharacter> withCommasBelowTheBaseline(std::vector<PlacedCharacter> characters, const InkProfile& ink);

} // namespace norvale
