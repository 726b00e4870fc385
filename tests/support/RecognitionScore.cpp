// Line matching for recognition scores: each read line goes to the expected line it fits inside, or is
// split among the expected lines it holds.
#include "tests/support/RecognitionScore.h"

#include "common/text/TextUtilities.h"
#include "tests/support/EditDistance.h"

#include <algorithm>
#include <tuple>

namespace norvale::testing {
namespace {

// A read line must fit its expected line with at most this share of its scalars wrong to count as
// a reading of it; anything worse is noise or another line.
constexpr double maximumMismatch = 0.4;

std::u32string normalized(const std::string& text) {
    std::u32string scalars;
    for (char32_t scalar : unicodeScalars(text)) {
        if (isWhitespaceOrNewline(scalar)) {
            if (!scalars.empty() && scalars.back() != U' ')
                scalars.push_back(U' ');
        } else {
            scalars.push_back(scalar);
        }
    }
    if (!scalars.empty() && scalars.back() == U' ')
        scalars.pop_back();
    return scalars;
}

std::string utf8(std::u32string_view scalars) {
    std::string text;
    for (char32_t scalar : scalars)
        appendUTF8(text, scalar);
    return text;
}

bool fits(std::size_t distance, std::size_t length) {
    return length > 0 && double(distance) <= maximumMismatch * double(length);
}

struct Piece {
    std::size_t position; // where in the expected line (or in the read line, for a shared one) it sits
    std::u32string text;
};

// Read lines too garbled to be found by content are paired, in reading order, with the expected lines
// that nothing was found for: the pairing with the fewest edits, where an unpaired expected line costs
// its length and an unpaired read line too.
void pairInOrder(const std::vector<std::u32string>& expected, std::vector<std::vector<Piece>>& pieces,
                 const std::vector<std::u32string>& unmatched, RecognitionScore& score) {
    std::vector<std::size_t> open;
    for (std::size_t e = 0; e < expected.size(); ++e)
        if (pieces[e].empty())
            open.push_back(e);
    const std::size_t rows = open.size(), columns = unmatched.size();
    std::vector<std::vector<std::size_t>> cost(rows + 1, std::vector<std::size_t>(columns + 1, 0));
    for (std::size_t i = 1; i <= rows; ++i)
        cost[i][0] = cost[i - 1][0] + expected[open[i - 1]].size();
    for (std::size_t j = 1; j <= columns; ++j)
        cost[0][j] = cost[0][j - 1] + unmatched[j - 1].size();
    for (std::size_t i = 1; i <= rows; ++i)
        for (std::size_t j = 1; j <= columns; ++j)
            cost[i][j] =
                std::min({cost[i - 1][j] + expected[open[i - 1]].size(), cost[i][j - 1] + unmatched[j - 1].size(),
                          cost[i - 1][j - 1] + editDistance(expected[open[i - 1]], unmatched[j - 1])});
    for (std::size_t i = rows, j = columns; j > 0;) {
        if (i > 0 && cost[i][j] == cost[i - 1][j - 1] + editDistance(expected[open[i - 1]], unmatched[j - 1])) {
            pieces[open[i - 1]].push_back({0, unmatched[j - 1]});
            --i, --j;
        } else if (i > 0 && cost[i][j] == cost[i - 1][j] + expected[open[i - 1]].size()) {
            --i;
        } else {
            score.errors += unmatched[j - 1].size();
            score.extraLines.insert(score.extraLines.begin(), utf8(unmatched[j - 1]));
            --j;
        }
    }
}

} // namespace

RecognitionScore scoreRecognizedLines(const std::vector<std::string>& expectedLines,
                                      const std::vector<std::string>& readLines) {
    std::vector<std::u32string> expected, read;
    for (const std::string& line : expectedLines)
        expected.push_back(normalized(line));
    for (const std::string& line : readLines)
        if (std::u32string text = normalized(line); !text.empty())
            read.push_back(std::move(text));

    RecognitionScore score;
    std::vector<std::vector<Piece>> pieces(expected.size());
    std::vector<std::u32string> unmatched;
    for (const std::u32string& line : read) {
        // The expected line it fits inside best; of equal fits, one that has no reading yet (a text
        // may stand twice on a screen), then the one closest in length.
        std::size_t bestLine = expected.size();
        SubstringMatch best;
        auto rank = [&](std::size_t e, const SubstringMatch& match) {
            std::size_t gap =
                expected[e].size() > line.size() ? expected[e].size() - line.size() : line.size() - expected[e].size();
            return std::tuple(match.distance, !pieces[e].empty(), gap);
        };
        for (std::size_t e = 0; e < expected.size(); ++e) {
            SubstringMatch match = bestSubstringMatch(line, expected[e]);
            if (bestLine == expected.size() || rank(e, match) < rank(bestLine, best)) {
                best = match;
                bestLine = e;
            }
        }
        // The whole expected lines it holds side by side, longest first, none overlapping another; of
        // two that are alike, the one without a reading yet.
        std::vector<std::size_t> byLength(expected.size());
        for (std::size_t e = 0; e < expected.size(); ++e)
            byLength[e] = e;
        std::stable_sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(expected[a].size(), pieces[a].empty()) > std::pair(expected[b].size(), pieces[b].empty());
        });
        std::vector<std::pair<std::size_t, SubstringMatch>> held;
        std::size_t heldCost = 0, covered = 0;
        for (std::size_t e : byLength) {
            SubstringMatch match = bestSubstringMatch(expected[e], line);
            bool overlaps = std::any_of(held.begin(), held.end(), [&](const auto& other) {
                return match.begin < other.second.end && other.second.begin < match.end;
            });
            if (fits(match.distance, expected[e].size()) && !overlaps) {
                held.push_back({e, match});
                heldCost += match.distance;
                covered += match.end - match.begin;
            }
        }
        // Between the held lines stand the spaces that separated them; anything else is noise.
        std::size_t noise = held.empty() ? 0 : line.size() - std::min(line.size(), covered + held.size() - 1);
        const bool single = bestLine < expected.size() && fits(best.distance, line.size());
        if (held.size() >= 2 && (!single || heldCost + noise < best.distance)) {
            for (const auto& [e, match] : held)
                pieces[e].push_back({match.begin, line.substr(match.begin, match.end - match.begin)});
            score.errors += noise;
        } else if (single) {
            pieces[bestLine].push_back({best.begin, line});
        } else {
            unmatched.push_back(line);
        }
    }
    pairInOrder(expected, pieces, unmatched, score);

    for (std::size_t e = 0; e < expected.size(); ++e) {
        std::vector<Piece>& linePieces = pieces[e];
        std::stable_sort(linePieces.begin(), linePieces.end(),
                         [](const Piece& a, const Piece& b) { return a.position < b.position; });
        const bool spaced = expected[e].find(U' ') != std::u32string::npos;
        std::u32string joined;
        for (const Piece& piece : linePieces) {
            if (!joined.empty() && spaced)
                joined.push_back(U' ');
            joined += piece.text;
        }
        ScoredLine scored{utf8(expected[e]), utf8(joined), editDistance(expected[e], joined)};
        score.characters += expected[e].size();
        score.errors += scored.errors;
        if (scored.errors >= expected[e].size() && expected[e].size() >= 3)
            score.missedLines += 1;
        score.lines.push_back(std::move(scored));
    }
    return score;
}

} // namespace norvale::testing
