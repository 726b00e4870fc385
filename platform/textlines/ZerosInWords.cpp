/*
 * Splits the line at its spaces and turns the zeros of a run into small o where the run passes for
 * a word. Each run is judged whole before its text is changed, so one character that is neither a
 * zero nor a one-byte letter, closing punctuation aside, leaves it as read. Only the text changes;
 * positions and confidences stay.
 */
#include "platform/textlines/ZerosInWords.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace norvale {

namespace {

bool isLetter(const std::string& text) {
    return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
}

// Whether characters [begin, end) are a word of letters with zeros among them, read for a word.
bool zerosStandForLetters(const std::vector<PlacedCharacter>& characters, std::size_t begin, std::size_t end) {
    // Closing punctuation is no part of the word.
    while (end > begin && characters[end - 1].text.size() == 1 &&
           std::string_view(".,:;!?)").find(characters[end - 1].text[0]) != std::string_view::npos)
        --end;
    std::size_t letters = 0, zeros = 0;
    bool hexadecimal = true;
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& text = characters[i].text;
        if (text == "0") {
            ++zeros;
        } else if (isLetter(text)) {
            ++letters;
            // Stays true until a letter beyond f turns up: "c0ffee" keeps its zero, while the s of
            // "0slo" clears the way.
            hexadecimal = hexadecimal && std::isxdigit(static_cast<unsigned char>(text[0]));
        } else {
            return false;
        }
    }
    // The loop has let through only zeros and single letters, so the first byte is the whole
    // character. "0xff" needs this test, as its x already rules out hexadecimal.
    const bool baseLiteral = end - begin >= 2 && characters[begin].text == "0" &&
                             std::string_view("xXbBoO").find(characters[begin + 1].text[0]) != std::string_view::npos;
    return zeros > 0 && letters >= 2 && !hexadecimal && !baseLiteral;
}

} // namespace

std::vector<PlacedCharacter> withLettersForZerosInWords(std::vector<PlacedCharacter> characters) {
    for (std::size_t begin = 0; begin < characters.size();) {
        if (characters[begin].text == " ") {
            ++begin;
            continue;
        }
        std::size_t end = begin;
        while (end < characters.size() && characters[end].text != " ")
            ++end;
        if (zerosStandForLetters(characters, begin, end))
            for (std::size_t i = begin; i < end; ++i)
                if (characters[i].text == "0")
                    characters[i].text = "o";
        begin = end;
    }
    return characters;
}

} // namespace norvale
