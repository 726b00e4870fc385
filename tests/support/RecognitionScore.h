// Scores recognised lines against the expected lines of a screen: character errors counted with word
// spaces, and the lines that were not read at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace norvale::testing {

struct ScoredLine {
    std::string expected;
    std::string read;       // the recognised text matched to this line; empty when it was missed
    std::size_t errors = 0; // edit distance between the two, in Unicode scalars
};

struct RecognitionScore {
    std::size_t characters = 0;          // scalars in the expected lines, word spaces included
    std::size_t errors = 0;              // edits over all lines, plus every scalar of unmatched read lines
    std::size_t missedLines = 0;         // expected lines of three or more scalars of which nothing was read right
    std::vector<ScoredLine> lines;       // one per expected line, in their order
    std::vector<std::string> extraLines; // read lines that match no expected line
    double errorRate() const { return characters == 0 ? 0.0 : double(errors) / double(characters); }
};

// Matches read lines to expected lines by content, so that the score does not depend on how the
// recogniser splits or orders a row: a read line that is part of an expected line counts for it
// (the pieces of a split line join with a space where the expected line has spaces), and a read line
// that holds several whole expected lines side by side counts for each of them. Runs of white space
// count as one space; leading and trailing white space does not count. Read lines that fit no expected
// line are paired in order with the expected lines left without a reading, as substitutions.
RecognitionScore scoreRecognizedLines(const std::vector<std::string>& expected, const std::vector<std::string>& read);

} // namespace norvale::testing
