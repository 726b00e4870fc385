// Built-in Simplified Chinese translations of common interface words and a few fixed sentences,
// answered without a model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norvale {

class PhraseDictionary {
public:
    // Builds the lookup map from the built-in table (92 phrases).
    PhraseDictionary();

    // The translation of the text trimmed of white space and line breaks and lower-cased; only an
    // exact key matches (no inner-space collapsing, no punctuation stripping). Pure; safe from any
    // thread.
    std::optional<std::string> translation(std::string_view text) const;

    std::size_t size() const { return translations_.size(); }

private:
    std::unordered_map<std::string, std::string> translations_;
};

} // namespace norvale
