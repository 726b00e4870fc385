// Zeros read as letters: words of numbers, counts before their units, a dotted zero read as theta.
#include "platform/textrecognition/ZerosInNumbers.h"

#include "common/text/TextUtilities.h"
#include "platform/textlines/NumberWords.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale {
namespace {

constexpr std::string_view theta = "\u03B8";

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isGreek(char32_t c) {
    return c >= 0x0370 && c <= 0x03FF;
}

} // namespace

void readZerosAsDigits(LineReading& reading) {
    const std::string& text = reading.text;
    const std::vector<std::pair<std::size_t, std::size_t>> words = wordsBetweenSpaces(text);
    // The zeros: where each starts in `text` and how many bytes it takes there.
    std::vector<std::pair<std::size_t, std::size_t>> zeros;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto [begin, end] = words[k];
        const std::string_view word(text.data() + begin, end - begin);
        if (isNumberWith(word, "Oo")) {
            for (std::size_t i = begin; i < end; ++i)
                if (text[i] == 'O' || text[i] == 'o')
                    zeros.emplace_back(i, 1);
        } else if (word == "O" && k + 1 < words.size() && text[words[k + 1].first] >= 'a' &&
                   text[words[k + 1].first] <= 'z' && (k == 0 || !isAsciiLetter(text[words[k - 1].second - 1]))) {
            zeros.emplace_back(begin, 1);
        }
    }
    const std::vector<char32_t> scalars = unicodeScalars(text);
    const bool otherGreek =
        std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return isGreek(c) && c != U'\u03B8'; });
    for (std::size_t at = text.find(theta); !otherGreek && at != std::string::npos; at = text.find(theta, at + 1))
        zeros.emplace_back(at, theta.size());
    if (zeros.empty())
        return;
    std::sort(zeros.begin(), zeros.end());

    std::string written;
    std::size_t from = 0;
    for (const auto& [at, length] : zeros) {
        written.append(text, from, at - from);
        written += '0';
        from = at + length;
    }
    written.append(text, from, std::string::npos);
    // A byte offset of the old text in the new one: each theta before it is one byte shorter.
    auto moved = [&zeros](std::size_t offset) {
        std::size_t shorter = 0;
        for (const auto& [at, length] : zeros)
            if (at < offset)
                shorter += length - 1;
        return offset - shorter;
    };
    for (RecognizedCharacterBox& character : reading.characters) {
        character.begin = moved(character.begin);
        character.end = moved(character.end);
    }
    reading.text = std::move(written);
}

} // namespace norvale
