/*
 * Splits text at spaces into byte ranges and tests whether a word can pass as a number once
 * certain letters are allowed among its digits.
 */
#include "platform/textlines/NumberWords.h"

#include <algorithm>

namespace norvale {

std::vector<std::pair<std::size_t, std::size_t>> wordsBetweenSpaces(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string_view::npos)
            break;
        // The last word has no space after it: find then gives npos, which min turns into the
        // text's size.
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        words.emplace_back(begin, end);
        at = end;
    }
    return words;
}

bool isNumberWith(std::string_view word, std::string_view letters) {
    // With "O" among the letters, "-O2" stops here, while "-1O" goes on to the loop.
    if (word.size() >= 2 && (word[0] == '-' || word[0] == '+') && letters.find(word[1]) != std::string_view::npos)
        return false;
    constexpr std::string_view numberSigns = ".,:%/+-";
    bool digit = false;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (letters.find(c) == std::string_view::npos && numberSigns.find(c) == std::string_view::npos)
            return false;
    }
    return digit;
}

} // namespace norvale
