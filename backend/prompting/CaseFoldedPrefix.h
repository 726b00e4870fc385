// The start of a text as a case-insensitive pattern compares it, for matching short ASCII words
// (JSON keys, tag names) by scanning instead of running a pattern engine over the whole text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace norvale {

// The text from a position on, case-folded as a case-insensitive comparison folds it: full Unicode
// case folding, so the ligature "ﬁ" reads as "fi", the long "ſ" as "s" and the Kelvin sign as "k".
// Only as far as the folded text stays ASCII and within `capacity` units: the words compared are
// ASCII, so nothing after that can be part of one. Keeps no reference to the text.
class CaseFoldedPrefix {
public:
    // The longest word that can be compared.
    static constexpr std::size_t capacity = 16;

    // Folds at most `units` units (up to `capacity`): a caller comparing one short word needs no more.
    CaseFoldedPrefix(std::string_view text, std::size_t at, std::size_t units = capacity);

    // Where `word` (ASCII, any case) ends in the text when the folded text starts with it and the word
    // does not end inside the folding of one character; else nullopt.
    std::optional<std::size_t> wordEnd(std::string_view word) const;

private:
    std::array<char, capacity> units_{};
    // Per unit: where in the text the character whose folding ends with this unit ends, else npos.
    std::array<std::size_t, capacity> ends_{};
    std::size_t length_ = 0;
};

// Whether a text position ends a word for the patterns' "\b" after a word character: the end of the
// text, or a character that is neither a word character nor a combining mark or format character.
bool endsWord(std::string_view text, std::size_t at);

} // namespace norvale
