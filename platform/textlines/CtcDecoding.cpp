// Greedy CTC decoding and the recogniser's character list.
#include "platform/textlines/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace norvale {

std::vector<CtcCharacter> decodeCtcGreedy(const float* probabilities, int steps, int classes) {
    std::vector<CtcCharacter> characters;
    if (probabilities == nullptr || steps <= 0 || classes <= 0)
        return characters;
    int previous = 0;
    for (int step = 0; step < steps; ++step) {
        const float* row = probabilities + static_cast<std::size_t>(step) * static_cast<std::size_t>(classes);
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
            if (best == previous && !characters.empty()) {
                characters.back().lastStep = step;
                characters.back().probability = std::max(characters.back().probability, row[best]);
            } else {
                characters.push_back({best, step, step, row[best]});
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
