// Greedy CTC decoding and the recogniser's character list.
#include "platform/textlines/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace norvale {

// Works in three passes over the score table: the best class of each step, the softmax sums of the
// steps that hold a character, then one walk in step order that merges repeats. The first two go
// class by class, so their per-step state lives in arrays indexed by step.
std::vector<CtcCharacter> decodeCtcGreedy(const float* scores, int steps, int classes) {
    std::vector<CtcCharacter> characters;
    if (scores == nullptr || steps <= 0 || classes <= 0)
        return characters;
    const auto stepCount = static_cast<std::size_t>(steps);
    // Each step's best class, the first of equal ones, found class by class: the scores are read in
    // the order they lie in memory.
    std::vector<float> bestScore(scores, scores + stepCount);
    std::vector<int> best(stepCount, 0);
    std::vector<char> unreadable(stepCount, 0);
    for (int c = 0; c < classes; ++c) {
        const float* row = scores + static_cast<std::size_t>(c) * stepCount;
        for (std::size_t step = 0; step < stepCount; ++step) {
            const float score = row[step];
            // Comparisons with NaN are false, so without this flag another class could win the
            // step unnoticed.
            unreadable[step] |= std::isnan(score);
            if (score > bestScore[step]) {
                bestScore[step] = score;
                best[step] = c;
            }
        }
    }
    std::vector<std::size_t> characterSteps;
    for (std::size_t step = 0; step < stepCount; ++step) {
        if (unreadable[step])
            best[step] = 0;
        if (best[step] != 0)
            characterSteps.push_back(step);
    }
    // The softmax of a step's best score: 1 / the sum of e^(score - best score) over its classes.
    std::vector<double> sums(stepCount, 0);
    // The best class adds e^0 = 1, so a valid sum is at least 1, and no exponent is above zero,
    // which prevents overflow. Scores 2 and 0 give 1 + e^-2 ≈ 1.135, a probability of about 0.88.
    for (int c = 0; c < classes; ++c) {
        const float* row = scores + static_cast<std::size_t>(c) * stepCount;
        for (std::size_t step : characterSteps)
            sums[step] += std::exp(row[step] - bestScore[step]);
    }
    int previous = 0;
    for (std::size_t step = 0; step < stepCount; ++step) {
        const int now = best[step];
        if (now != 0) {
            // The sum is NaN when the best score is infinite.
            const float probability = sums[step] >= 1 ? static_cast<float>(1 / sums[step]) : 0.f;
            const int at = static_cast<int>(step);
            if (now == previous && !characters.empty()) {
                characters.back().lastStep = at;
                characters.back().probability = std::max(characters.back().probability, probability);
            } else {
                characters.push_back({now, at, at, probability});
            }
        }
        // Blanks are remembered too, which is what separates doubled characters: best classes 5 5
        // 0 5 give one character at steps 0 to 1 and another at step 3.
        previous = now;
    }
    return characters;
}

CtcCharacterSet::CtcCharacterSet(std::vector<std::string> characters)
    : characters_(std::move(characters)), held_(characters_.begin(), characters_.end()) {
    // Has to wait for the body: space_ is declared after held_, so it isn't yet constructed in the
    // initialiser list.
    held_.insert(space_);
}

CtcCharacterSet CtcCharacterSet::fromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the character list " + file.string());
    std::vector<std::string> characters;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Empty lines are kept, since a line's position sets its class and dropping one would
        // shift all later classes.
        characters.push_back(line);
    }
    if (characters.empty())
        throw std::runtime_error("the character list " + file.string() + " is empty");
    return CtcCharacterSet(std::move(characters));
}

// With three characters, classes 1 to 3 read entries 0 to 2, class 4 is the space, and 0, 5 or a
// negative index gives none_. The reference points into this object and must not outlive it.
const std::string& CtcCharacterSet::text(int classIndex) const {
    if (classIndex >= 1 && classIndex <= static_cast<int>(characters_.size()))
        return characters_[static_cast<std::size_t>(classIndex - 1)];
    if (classIndex == static_cast<int>(characters_.size()) + 1)
        return space_;
    return none_;
}

} // namespace norvale
