// Greedy decoding of a CTC recogniser's per-step class scores into characters, with the steps each
// character occupied.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvale {

// One decoded character: its class, the first and last output step it occupied, and its highest
// probability over those steps.
struct CtcCharacter {
    int classIndex = 0;
    int firstStep = 0;
    int lastStep = 0;
    float probability = 0;

    bool operator==(const CtcCharacter&) const = default;
};

// The characters of the scores of `classes` classes at `steps` steps (the network's scores before its
// softmax, class by class: the scores of class c at steps 0...steps-1 start at scores + c × steps),
// class 0 being the CTC blank: the best class of each step, blanks dropped and repeats merged (a blank
// between two equal classes keeps both). A character's probability is the softmax of its score among
// its step's, computed only for the steps whose best class is a character. Steps with a NaN count as
// blank.
std::vector<CtcCharacter> decodeCtcGreedy(const float* scores, int steps, int classes);

// The recogniser's classes: 0 is the blank, 1...n are the lines of its character list, n + 1 is a
// space.
class CtcCharacterSet {
public:
    explicit CtcCharacterSet(std::vector<std::string> characters);

    // Reads the character list, one character a line. Throws std::runtime_error when the file cannot
    // be read or holds no character.
    static CtcCharacterSet fromFile(const std::filesystem::path& file);

    // Classes the recogniser's output must have: blank + characters + space.
    int classCount() const { return static_cast<int>(characters_.size()) + 2; }

    // The UTF-8 text of a class; empty for the blank and for classes outside the set.
    const std::string& text(int classIndex) const;

    // Whether one of the classes is `character`.
    bool holds(const std::string& character) const { return held_.contains(character); }

private:
    std::vector<std::string> characters_;
    std::unordered_set<std::string> held_;
    std::string space_ = " ";
    std::string none_;
};

} // namespace norvale
