/*
 * Checks greedy CTC decoding and the table that turns class numbers into text. The decoding tests
 * build scores in which a chosen class wins each step, decode them, and compare class, step range
 * and probability. Scores are logarithms stored class by class, so the index is class * steps +
 * step, and class 0 is the blank. The character set tests build a set from a list or a temporary
 * file; the characters take the classes from 1 upward and a space takes the last.
 */
#include "platform/textlines/CtcDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace norvale {
namespace {

// Scores of `classes` classes, class by class, whose best class at each step is `best[step]`, with
// probability `peaks[step]` (the others share the rest).
std::vector<float> stepsWithBest(const std::vector<int>& best, int classes, const std::vector<float>& peaks) {
    // With 5 classes and a peak of 0.9, each other class gets 0.1 / 4 = 0.025. There must be at
    // least two classes, or the division is by zero, and the peak must exceed the others' share
    // for `best` to win.
    const std::size_t steps = best.size();
    std::vector<float> values(steps * static_cast<std::size_t>(classes));
    for (std::size_t step = 0; step < steps; ++step)
        for (int c = 0; c < classes; ++c)
            values[static_cast<std::size_t>(c) * steps + step] =
                c == best[step] ? std::log(peaks[step]) : std::log((1 - peaks[step]) / (classes - 1));
    return values;
}

std::vector<float> stepsWithBest(const std::vector<int>& best, int classes) {
    return stepsWithBest(best, classes, std::vector<float>(best.size(), 0.9f));
}

// The same characters, with probabilities equal up to rounding.
void expectCharacters(const std::vector<CtcCharacter>& decoded, const std::vector<CtcCharacter>& expected) {
    // Must stop here on a mismatch, because the loop indexes both vectors by the size of the
    // first.
    ASSERT_EQ(decoded.size(), expected.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].classIndex, expected[i].classIndex);
        EXPECT_EQ(decoded[i].firstStep, expected[i].firstStep);
        EXPECT_EQ(decoded[i].lastStep, expected[i].lastStep);
        EXPECT_NEAR(decoded[i].probability, expected[i].probability, 1e-5f);
    }
}

struct DecodeCase {
    const char* name;
    std::vector<int> best;
    std::vector<CtcCharacter> expected;
};

TEST(CtcDecoding, DropsBlanksMergesRepeatsAndKeepsStepRanges) {
    // An expected character is class, first step, last step, probability. In {0, 2, 2, 2, 0} class
    // 2 wins steps 1 to 3, giving {2, 1, 3, 0.9}. Equal neighbours merge, and only a blank between
    // them makes two characters.
    const std::vector<DecodeCase> cases = {
        {"only blanks", {0, 0, 0}, {}},
        {"one character over three steps", {0, 2, 2, 2, 0}, {{2, 1, 3, 0.9f}}},
        {"repeat without blank merges", {1, 1, 3}, {{1, 0, 1, 0.9f}, {3, 2, 2, 0.9f}}},
        {"blank between equal classes keeps both", {1, 0, 1}, {{1, 0, 0, 0.9f}, {1, 2, 2, 0.9f}}},
        {"character at the last step", {0, 0, 4}, {{4, 2, 2, 0.9f}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values = stepsWithBest(c.best, 5);
        expectCharacters(decodeCtcGreedy(values.data(), static_cast<int>(c.best.size()), 5), c.expected);
    }
}

TEST(CtcDecoding, KeepsTheHighestProbabilityOfACharactersSteps) {
    std::vector<float> values = stepsWithBest({2, 2}, 3, {0.6f, 0.8f});
    // The result is the larger value, 0.8, and neither the first step's 0.6 nor the mean of 0.7.
    expectCharacters(decodeCtcGreedy(values.data(), 2, 3), {{2, 0, 1, 0.8f}});
}

TEST(CtcDecoding, ReadsAStepWithNotANumberAsBlank) {
    std::vector<float> values = stepsWithBest({1, 1, 1}, 3);
    // Index 2 * 3 + 1 = 7. Class 1 still has the best real score at that step, yet the whole step
    // must read as blank, which splits the run into two characters.
    values[2 * 3 + 1] = std::numeric_limits<float>::quiet_NaN(); // class 2 at step 1
    expectCharacters(decodeCtcGreedy(values.data(), 3, 3), {{1, 0, 0, 0.9f}, {1, 2, 2, 0.9f}});
}

TEST(CtcDecoding, GivesNothingForNoSteps) {
    // A null pointer must give an empty result even though the step count says 3.
    EXPECT_TRUE(decodeCtcGreedy(nullptr, 3, 3).empty());
    float one = 1;
    EXPECT_TRUE(decodeCtcGreedy(&one, 0, 1).empty());
}

TEST(CtcCharacterSet, MapsBlankCharactersSpaceAndUnknownClasses) {
    CtcCharacterSet set({"a", "中"});
    // Two characters plus the blank and the space make four classes, 0 to 3. Numbers outside that
    // range, negative ones included, give empty text instead of an error.
    EXPECT_EQ(set.classCount(), 4);
    EXPECT_EQ(set.text(0), "");
    EXPECT_EQ(set.text(1), "a");
    EXPECT_EQ(set.text(2), "中");
    EXPECT_EQ(set.text(3), " ");
    EXPECT_EQ(set.text(4), "");
    EXPECT_EQ(set.text(-1), "");
    EXPECT_TRUE(set.holds("中"));
    EXPECT_TRUE(set.holds(" "));
    EXPECT_FALSE(set.holds("乗"));
}

TEST(CtcCharacterSet, ReadsOneCharacterALineAndRefusesAMissingFile) {
    // The process id in the name keeps test runs at the same time from sharing a file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("norvale-keys-" + std::to_string(::getpid()));
    {
        // Binary mode writes the line endings exactly as given. The inner block closes the file,
        // so its content is written out before it is read.
        std::ofstream out(file, std::ios::binary);
        out << "x\r\n字\ny";
    }
    CtcCharacterSet set = CtcCharacterSet::fromFile(file);
    std::filesystem::remove(file);
    // Three characters plus blank and space. The carriage return is not part of "x", and the last
    // line counts although no newline ends it.
    EXPECT_EQ(set.classCount(), 5);
    EXPECT_EQ(set.text(1), "x");
    EXPECT_EQ(set.text(2), "字");
    EXPECT_EQ(set.text(3), "y");
    // The file was removed above, so the same path now stands for a missing one.
    EXPECT_THROW(CtcCharacterSet::fromFile(file), std::runtime_error);
}

} // namespace
} // namespace norvale
