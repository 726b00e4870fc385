#include "platform/textlines/LetterCase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace norvale {

namespace {

constexpr std::string_view caseByHeight = "cosvwxzCOSVWXZ";
constexpr std::string_view smallLetters = "aemnru";
constexpr std::string_view capitals = "ABDEFHKLMNPRTU";
constexpr std::string_view ascenders = "bdhkl";

// A single ASCII letter of `set`, or '\0'.
char letterOf(const std::string& text, std::string_view set) {
    return text.size() == 1 && set.find(text[0]) != std::string_view::npos ? text[0] : '\0';
}

int medianOf(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Each character's blob: the only one whose middle lies in its span, and that lies mostly inside it.
std::vector<std::optional<InkBlob>> ownBlobs(const std::vector<PlacedCharacter>& characters,
                                             const std::vector<InkBlob>& blobs) {
    std::vector<std::optional<InkBlob>> own(characters.size());
    std::vector<int> counts(characters.size(), 0);
    for (const InkBlob& blob : blobs) {
        const double middle = (blob.left + blob.right + 1) / 2.0;
        const auto owner = std::find_if(characters.begin(), characters.end(),
                                        [&](const PlacedCharacter& c) { return middle >= c.left && middle < c.right; });
        if (owner == characters.end())
            continue;
        const auto i = static_cast<std::size_t>(owner - characters.begin());
        // Letters that touch make one blob that reaches far into a neighbour's span: it measures neither.
        const double inside = std::min(blob.right + 1.0, owner->right) - std::max(double(blob.left), owner->left);
        counts[i] += inside >= 0.7 * (blob.right - blob.left + 1) ? 1 : 2;
        own[i] = blob;
    }
    for (std::size_t i = 0; i < own.size(); ++i)
        if (counts[i] != 1)
            own[i].reset();
    return own;
}

} // namespace

std::vector<PlacedCharacter> withLetterCaseByHeight(std::vector<PlacedCharacter> characters,
                                                    const std::vector<InkBlob>& blobs) {
    const std::vector<std::optional<InkBlob>> own = ownBlobs(characters, blobs);
    std::vector<int> bottoms, smallTops, capitalTops, ascenderTops;
    bool anyToDecide = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!own[i])
            continue;
        const std::string& text = characters[i].text;
        if (letterOf(text, smallLetters))
            smallTops.push_back(own[i]->top);
        else if (letterOf(text, capitals))
            capitalTops.push_back(own[i]->top);
        else if (letterOf(text, ascenders))
            ascenderTops.push_back(own[i]->top);
        else if (letterOf(text, caseByHeight))
            anyToDecide = true;
        else
            continue;
        bottoms.push_back(own[i]->bottom);
    }
    if (!anyToDecide || (smallTops.empty() && capitalTops.empty() && ascenderTops.empty()))
        return characters;
    // Heights from the baseline, the last row of the letters that stand on it.
    const int baseline = medianOf(bottoms);
    // A capital is 1.25 to 1.45 small letters high (the round tops of C, O and S a little less, as their
    // faint edges go), 0.9 to 1 of the other capitals and 0.85 to 1 of an ascender; a small letter is
    // 0.65 to 0.78 of a capital and less of an ascender. The line's small letters are the surest
    // measure, then its capitals. Between the two heights the letter keeps the case it was read in.
    struct Measure {
        const std::vector<int>& tops;
        double smallBelow;
        double capitalAbove;
    };
    double smallBelow = 0, capitalAbove = 0;
    for (const Measure& measure :
         {Measure{smallTops, 1.1, 1.18}, Measure{capitalTops, 0.8, 0.88}, Measure{ascenderTops, 0.72, 0.88}}) {
        if (measure.tops.empty())
            continue;
        const int height = baseline - medianOf(measure.tops) + 1;
        smallBelow = height * measure.smallBelow;
        capitalAbove = height * measure.capitalAbove;
        break;
    }
    if (smallBelow < 4)
        return characters; // too small to measure
    const double standing = std::max(2.0, 0.1 * capitalAbove);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char letter = own[i] ? letterOf(characters[i].text, caseByHeight) : '\0';
        if (letter == '\0' || std::abs(own[i]->bottom - baseline) > standing)
            continue;
        const int height = baseline - own[i]->top + 1;
        if (height > capitalAbove)
            characters[i].text = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
        else if (height < smallBelow)
            characters[i].text = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    }
    return characters;
}

} // namespace norvale
