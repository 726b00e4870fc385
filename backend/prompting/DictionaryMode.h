// The learner-dictionary mode for a single English word: recognising the word, reading a model's
// senses from whatever shape it answered in, and the text shown for them. Pure functions: no state,
// safe from any thread, never throw. Every list they give holds at most four items.
#pragma once

#include "backend/BackendReplies.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::DictionaryMode {

// Most senses, meanings or definitions any function here gives.
inline constexpr std::size_t maximumEntries = 4;

// The JSON object the dictionary prompt asks for; the first present key wins, even when empty.
struct DictionaryPayload {
    std::optional<std::vector<DictionaryEntry>> entries;
    std::optional<std::vector<DictionaryEntry>> definitions;
    std::optional<std::vector<DictionaryEntry>> senses;

    static constexpr auto jsonFields() {
        using R = DictionaryPayload;
        return std::tuple{Field{"entries", &R::entries}, Field{"definitions", &R::definitions},
                          Field{"senses", &R::senses}};
    }
};

// The word to look up when `text` is one English word (quotes and punctuation around it ignored,
// curly apostrophes made straight); nullopt for phrases, names in CamelCase and anything not A-Z.
std::optional<std::string> candidateTerm(std::string_view text);

// The senses in a model's answer: a JSON payload (a cut-off one is closed first), else table lines
// "meaning | definition | explanation", else Chinese meanings in free text. Empty when none is usable.
std::vector<DictionaryEntry> parseEntries(std::string_view text, std::string_view term);

// The display text: the term, then one numbered block per entry; nullopt for no entries.
std::optional<std::string> formatEntries(std::string_view term, const std::vector<DictionaryEntry>& entries);

// Chinese meanings from an answer that lists them loosely (lines, commas, semicolons).
std::vector<std::string> meaningsFromFreeText(std::string_view text, std::string_view term);

// English definition sentences, one per line of the answer.
std::vector<std::string> parseLearnerDefinitions(std::string_view text, std::string_view term);

// Entries that pair the meaning at position i with the definition at position i (when usable); the
// explanation is the fallback text built from the meaning.
std::vector<DictionaryEntry> entriesFromMeanings(std::string_view term, const std::vector<std::string>& meanings,
                                                 const std::vector<std::string>& definitions);

// Cleans each entry's texts, drops entries without a Chinese meaning and repeats, keeps at most four.
std::vector<DictionaryEntry> normalizeEntries(const std::vector<DictionaryEntry>& entries, std::string_view term);

// A table or list cell without its bullet or number, surrounding quotes and runs of white space.
std::string cleanCell(std::string_view text);

} // namespace norvale::DictionaryMode
