// Word spaces that the recogniser dropped, put back from the blank columns between its characters.
#pragma once

#include "common/PixelImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norvale {

// One recognised character with its horizontal extent on the line (any unit, left to right).
struct PlacedCharacter {
    std::string text; // UTF-8, one character
    double left = 0;
    double right = 0;
    float confidence = 0;
    // Where the recogniser saw the character, between left and right (the extent reaches halfway to
    // its neighbours); 0 for a space that was put in.
    double centre = 0;
};

// A character's box wider than this many heights of the line's ink was drawn over more than one glyph
// (Tesseract's models draw such boxes now and then): its middle tells not where the character stands.
inline constexpr double stretchedBoxInInkHeights = 1.5;

// The PP-OCR model places a character at the step where it read it, up to this many heights of the
// line's ink before its glyph.
inline constexpr double modelLeadInInkHeights = 0.125;

// Where the character of a recogniser's box from column `left` to `right` stands: the box's middle, or
// for a stretched box half the ink's height from its left (Tesseract's boxes start where their glyphs do
// but now and then stretch on over the next).
inline double whereABoxStands(double left, double right, double inkHeight) {
    return right - left > stretchedBoxInInkHeights * inkHeight ? left + inkHeight / 2 : (left + right) / 2;
}

// Which columns of a line image hold ink (differ from the background), one entry a column, and the
// height of the line's ink in columns' units.
struct InkProfile {
    std::vector<bool> inked;
    double inkHeight = 0;
    // Per column, the rows of its highest and lowest inked pixel (y down); -1 where it has none. Empty
    // when the profile was made without them.
    std::vector<int> top, bottom;
};

// Inserts a space between two neighbours that are not CJK (Han, kana, Hangul, CJK punctuation,
// full-width forms) when the longest run of inkless columns between their centres is at least
// `gapFactor` × the ink height (in a line with CJK characters, whose font's space is narrower,
// 0.7 × the height of the Latin letters' and digits' ink), or, in a line where the recogniser read
// some spaces itself, wider than halfway between the line's median run inside words and its median run at those spaces.
// Where that measure is the wider of the two (a monospaced line, whose cells leave wide runs beside narrow signs), it
// alone decides. Character positions are in the profile's columns. Spaces already present are kept and never doubled;
// an inserted space spans the run.
std::vector<PlacedCharacter> withRestoredWordSpaces(const std::vector<PlacedCharacter>& characters,
                                                    const InkProfile& profile, double gapFactor = 0.3);

// The ink profile of a grey line image with dark text on a light background (grey8): pixels darker than
// `inkBelow` are ink.
InkProfile inkProfileOfDarkOnLight(const PixelImage& line, std::uint8_t inkBelow = 128);

// Decides anew the spaces between Hangul syllables from the blank columns between them: Korean is
// written with word spaces, and a recogniser that reads syllable by syllable puts them in at random.
// A space stands between two neighbouring syllables when the longest inkless run between their
// centres exceeds the font's usual such run in the line (the lower median; of one run, that run; in a
// line whose word spaces are most of its runs, the lower median of the narrower ones) by
// `gapFactor` × the ink height, and is at least narrowestHangulWordSpace × the ink height. Of two runs,
// the narrower is the usual one, and a space at least clearHangulWordSpace × the ink height. The polite
// endings -ㅂ니다 and -ㅂ니까 are never parted. Spaces between syllables without such a run are dropped.
// Other neighbours keep what they had.
inline constexpr double hangulWordSpaceFactor = 0.12;
// The narrowest word space between syllables, in ink heights.
inline constexpr double narrowestHangulWordSpace = 0.25;
// A word space between syllables that needs no other gap of the line to tell it, in ink heights.
inline constexpr double clearHangulWordSpace = 0.33;
std::vector<PlacedCharacter> withHangulWordSpaces(const std::vector<PlacedCharacter>& characters,
                                                  const InkProfile& profile, double gapFactor = hangulWordSpaceFactor);

// Decides anew the spaces where the script changes between a CJK letter (Han, kana, Hangul) and a
// Latin letter, digit or sign. A recogniser that takes each script for a word of its own puts a space at
// every change ("2026 年 12 月", "12 월"); the text has one only where the longest inkless run between
// the two is at least `gapFactor` × the ink height, or in a line of Hangul, where it is wider than the
// line's usual run between syllables by hangulWordSpaceFactor × the ink height (as a space between
// two syllables is). Spaces beside CJK punctuation and full-width signs ("（水）14:30", "サイズ：12 MB",
// "ホワイト・数量") go: their glyphs hold their own blank. Other neighbours keep what they had.
std::vector<PlacedCharacter> withSpacesAtScriptChanges(const std::vector<PlacedCharacter>& characters,
                                                       const InkProfile& profile, double gapFactor = 0.3);

// Puts in a space between a Han character or kana and a Latin letter beside it, either way round,
// where the longest inkless run between their centres is at least latinBesideHanSpace × the ink
// height. Chinese and Japanese texts set a Latin word apart by a space in some places ("按下 Ctrl+Z
// 可以") and not in others ("U盘"), and the line model reads no space there. Measured on screens of four
// sets, 0.24–0.33 of the ink's height where the text has a space, at most 0.16 where it has none (CJK
// punctuation aside, whose glyphs hold their own blank). Digits are left as they are: before a digit
// the run varies with the digit's width (0.16–0.71 without a space), after one it came within 0.03 of
// the spaces. Other neighbours keep what they had; an inserted space spans the run.
inline constexpr double latinBesideHanSpace = 0.2;
std::vector<PlacedCharacter> withSpacesBetweenHanAndLatinLetters(const std::vector<PlacedCharacter>& characters,
                                                                 const InkProfile& profile);

// True for one whole Hangul syllable (not a letter alone, ㅜ or ㅅ).
bool isHangulSyllable(const std::string& character);
bool isHangulSyllable(char32_t scalar);

// True for characters written without spaces between them: Han, kana, Hangul, CJK symbols and
// punctuation, full-width forms.
bool isCjkCharacter(const std::string& character);

} // namespace norvale
