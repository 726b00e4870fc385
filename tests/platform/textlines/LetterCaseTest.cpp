#include "platform/textlines/LetterCase.h"

#include <gtest/gtest.h>

#include <cctype>

namespace norvale {
namespace {

// A line of ten-column characters on the baseline at row 32: small letters 14 rows high, capitals
// 19, ascenders 20. `heights` gives the height of the letters whose case is in question, in order;
// a height of 0 gives that letter no blob of its own (it touches its neighbour).
struct Line {
    std::vector<PlacedCharacter> characters;
    std::vector<InkBlob> blobs;
};

Line lineOf(const std::string& text, const std::vector<int>& heights) {
    Line line;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double left = 10.0 * i;
        line.characters.push_back({std::string(1, text[i]), left, left + 10, 0.9f, left + 5});
        const char c = text[i];
        int height = 0;
        if (std::string_view("cosvwxzCOSVWXZ").find(c) != std::string_view::npos)
            height = heights.at(next++);
        else if (std::islower(static_cast<unsigned char>(c)))
            height = std::string_view("bdfhklt").find(c) != std::string_view::npos ? 20 : 14;
        else if (std::isupper(static_cast<unsigned char>(c)))
            height = 19;
        if (height > 0)
            line.blobs.push_back({int(left) + 2, int(left) + 7, 32 - height + 1, 32});
    }
    return line;
}

std::string readAs(const std::string& text, const std::vector<int>& heights) {
    const Line line = lineOf(text, heights);
    std::string read;
    for (const PlacedCharacter& c : withLetterCaseByHeight(line.characters, line.blobs))
        read += c.text;
    return read;
}

TEST(LetterCase, GivesLettersWhoseCasesDifferOnlyInSizeTheCaseTheirHeightSays) {
    struct Case {
        std::string read;
        std::vector<int> heights;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ok", {19}, "Ok"}, // against an ascender
        {"Ok", {14}, "ok"},
        {"warning", {19}, "Warning"}, // against small letters
        {"Warning", {14}, "warning"},
        {"(CsV, JSON)", {19, 19, 19, 19, 19}, "(CSV, JSON)"}, // against capitals
        {"Sos", {19, 14, 14}, "Sos"},                         // all of them in question: nothing to measure by
        {"won", {16, 14}, "won"},                             // between the heights: as read
        {"Cancel", {0, 14}, "Cancel"},                        // the C touches the a: no blob of its own
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAs(c.read, c.heights), c.expected) << c.read;
}

TEST(LetterCase, LeavesLettersTooSmallToMeasureAsRead) {
    Line line = lineOf("ok", {19});
    for (InkBlob& blob : line.blobs)
        blob.top = 32 - (blob.bottom - blob.top + 1) / 5; // four rows high at most
    EXPECT_EQ(withLetterCaseByHeight(line.characters, line.blobs)[0].text, "o");
}

} // namespace
} // namespace norvale
