// Greedy CTC decoding and the recogniser's character list.
#include "platform/textlines/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace norvale {

namespace {

// The softmax of the row's score at `best`, its highest: 1 / the sum of e^(score - best score).
float softmaxOfBest(const float* row, int classes, int best) {
    double sum = 0;
    for (int c = 0; c < classes; ++c)
        sum += std::exp(row[c] - row[best]);
    return sum >= 1 ? static_cast<float>(1 / sum) : 0.f; // the sum is NaN when the best score is infinite
}

} // namespace

std::vector<CtcCharacter> decodeCtcGreedy(const float* scores, int steps, int classes) {
    std::vector<CtcCharacter> characters;
    if (scores == nullptr || steps <= 0 || classes <= 0)
        return characters;
    int previous = 0;
    for (int step = 0; step < steps; ++step) {
        const float* row = scores + static_cast<std::size_t>(step) * static_cast<std::size_t>(classes);
        int best = 0;
        for (int c = 1; c < classes; ++c) {
            if (std::isnan(row[c]) || std::isnan(row[best])) {
                best = 0;
                break;
            }
            if (row[c] > row[best])
                best = c;
        }
        if (best != 0) {
            const float probability = softmaxOfBest(row, classes, best);
            if (best == previous && !characters.empty()) {
                characters.back().lastStep = step;
                characters.back().probability = std::max(characters.back().probability, probability);
            } else {
                characters.push_back({best, step, step, probability});
            }
        }
        previous = best;
    }
    return characters;
}

CtcCharacterSet::CtcCharacterSet(std::vector<std::string> characters) : characters_(std::move(characters)) {}

CtcCharacterSet CtcCharacterSet::fromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the character list " + file.string());
    std::vector<std::string> characters;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        characters.push_back(line);
    }
    if (characters.empty())
        throw std::runtime_error("the character list " + file.string() + " is empty");
    return CtcCharacterSet(std::move(characters));
}

const std::string& CtcCharacterSet::text(int classIndex) const {
    if (classIndex >= 1 && classIndex <= static_cast<int>(characters_.size()))
        return characters_[static_cast<std::size_t>(classIndex - 1)];
    if (classIndex == static_cast<int>(characters_.size()) + 1)
        return space_;
    return none_;
}

} // namespace norvale
