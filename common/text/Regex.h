// A compiled ICU regular expression over UTF-8 text, safe to share between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

class Regex {
public:
    enum Options : unsigned { none = 0, caseInsensitive = 1, multiline = 2, dotMatchesAll = 4 };

    // One match: byte offsets into the searched text. A group that did not take part is nullopt.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups; // groups[0] is the whole match

        std::string text(std::string_view source) const { return std::string(source.substr(begin, end - begin)); }
        // The text of capture group `index`, or nullopt when it did not participate.
        std::optional<std::string> group(std::string_view source, std::size_t index) const;
    };

    // Compiles the pattern once. A pattern that does not compile is a programming error:
    // it throws std::invalid_argument naming the pattern.
    explicit Regex(std::string_view pattern, unsigned options = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Every function below is const and may be called from several threads at once.
    bool search(std::string_view text) const;
    bool fullMatch(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;

    // Replaces every match. In the template, $N inserts group N and a backslash takes the next
    // character literally (as ICU's replacement templates do).
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

    // Like replaceAll, with the replacement of each match computed by `replacement`.
    template <class F> std::string replaceEach(std::string_view text, F replacement) const {
        std::string out;
        std::size_t last = 0;
        for (const Match& match : allMatches(text)) {
            out.append(text.substr(last, match.begin - last));
            out += replacement(match);
            last = match.end;
        }
        out.append(text.substr(last));
        return out;
    }

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace norvale
