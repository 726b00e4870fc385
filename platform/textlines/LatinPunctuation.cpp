#include "platform/textlines/LatinPunctuation.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace norvale {

std::string halfWidthPunctuation(const std::string& text) {
    for (const auto& [ascii, wide] : fullWidthPunctuation)
        if (text == wide)
            return ascii;
    return text;
}

std::string fullWidthPunctuationOf(const std::string& text) {
    for (const auto& [ascii, wide] : fullWidthPunctuation)
        if (text == ascii)
            return wide;
    return text;
}

std::vector<PlacedCharacter> withLatinPunctuation(std::vector<PlacedCharacter> characters) {
    for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
        const std::string &before = characters[i - 1].text, &after = characters[i + 1].text;
        if (before == " " || isCjkCharacter(before) || isCjkCharacter(after))
            continue;
        characters[i].text = halfWidthPunctuation(characters[i].text);
    }
    return characters;
}

namespace {

int medianOf(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

bool isAsciiLetter(const std::string& text) {
    return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
}

} // namespace

std::vector<PlacedCharacter> withCommasBelowTheBaseline(std::vector<PlacedCharacter> characters,
                                                        const InkProfile& ink) {
    const std::size_t columns = ink.inked.size();
    if (ink.top.size() != columns || ink.bottom.size() != columns)
        return characters;
    // Most columns of Latin text end on the baseline; the median column is about as tall as a
    // lower-case letter.
    std::vector<int> bottoms, heights;
    for (std::size_t x = 0; x < columns; ++x)
        if (ink.inked[x]) {
            bottoms.push_back(ink.bottom[x]);
            heights.push_back(ink.bottom[x] - ink.top[x] + 1);
        }
    if (bottoms.size() < 8)
        return characters;
    const int baseline = medianOf(bottoms);
    const int letterHeight = medianOf(heights);
    for (std::size_t i = 1; i < characters.size(); ++i) {
        PlacedCharacter& mark = characters[i];
        if (mark.text != "." || !isAsciiLetter(characters[i - 1].text))
            continue;
        // The mark's own columns: ink that starts low, not a neighbouring letter's stroke.
        const auto from = static_cast<std::size_t>(std::clamp(std::floor(mark.left), 0.0, double(columns)));
        const auto to = static_cast<std::size_t>(std::clamp(std::ceil(mark.right), 0.0, double(columns)));
        int lowest = -1;
        for (std::size_t x = from; x < to; ++x)
            if (ink.inked[x] && ink.top[x] > baseline - letterHeight / 2)
                lowest = std::max(lowest, ink.bottom[x]);
        // A full stop ends on the baseline, give or take a row of its smoothed edge; a comma's tail
        // goes on below it. At small sizes the two differ by a row or two: where a full stop is
        // likelier (at the end of the line, or before a capital), only a longer tail makes a comma.
        const bool sentenceEnd =
            i + 1 == characters.size() || (characters[i + 1].text == " " && i + 2 < characters.size() &&
                                           std::isupper(static_cast<unsigned char>(characters[i + 2].text[0])));
        const int low = baseline + (sentenceEnd ? std::max(3, letterHeight / 4) : std::max(2, letterHeight / 8));
        if (lowest < low)
            continue;
        // Unless a link's underline runs below the mark: unbroken ink from the letter before it to the
        // character after it (or its own end), all of it as low.
        const PlacedCharacter& before = characters[i - 1];
        const double until =
            i + 1 < characters.size() ? (characters[i + 1].left + characters[i + 1].right) / 2 : mark.right;
        bool underlined = true;
        for (auto x = static_cast<std::size_t>(std::clamp((before.left + before.right) / 2, 0.0, double(columns)));
             underlined && x < static_cast<std::size_t>(std::clamp(until, 0.0, double(columns))); ++x)
            underlined = ink.inked[x] && ink.bottom[x] >= low;
        if (!underlined)
            mark.text = ",";
    }
    return characters;
}

} // namespace norvale
