// ICU regex matching on UTF-8 UText, so match offsets are byte offsets into the caller's string.
#include "common/text/Regex.h"

#include <cctype>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/utext.h>

namespace norvale {

// Compiles a pattern once and runs it over UTF-8 text, with the ICU types kept out of the header
// by this struct. Each query wraps the caller's bytes in a UText and creates a matcher of its own,
// so concurrent queries share only the compiled pattern. Results leave as plain byte offsets,
// which stay usable after the matcher is gone. replaceAll hands a template expander to
// replaceEach, which walks allMatches and copies the text between matches.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// utext_openUTF8 allocates the UText when given nullptr, and ICU requires utext_close to release
// it.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// The class's option bits are its own and not ICU's values, so each is translated singly: options
// 3 sets both the case-insensitive and the multiline flag.
uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::multiline)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::dotMatchesAll)
        flags |= UREGEX_DOTALL;
    return flags;
}

// Runs `visit(matcher)` with a fresh matcher over `text`. Matchers are cheap; patterns are shared.
template <class F> auto withMatcher(const icu::RegexPattern& pattern, std::string_view text, F visit) {
    UErrorCode status = U_ZERO_ERROR;
    // Declared before the matcher so that it is destroyed after it; the matcher reads the text
    // through it.
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    // ICU calls do nothing once status holds a failure, so one check covers both steps. Visitors
    // must accept a null matcher, which they treat as no match.
    if (U_FAILURE(status) || !matcher)
        return visit(static_cast<icu::RegexMatcher*>(nullptr));
    matcher->reset(utext.get());
    return visit(matcher.get());
}

// The matcher must stand on a successful match. For "(a)|(b)" on "b" the groups are {0,1}, nullopt
// and {0,1}.
Regex::Match currentMatch(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    Regex::Match match;
    match.begin = static_cast<std::size_t>(matcher.start64(status));
    match.end = static_cast<std::size_t>(matcher.end64(status));
    int32_t groupCount = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
    for (int32_t group = 0; group <= groupCount; ++group) {
        int64_t start = matcher.start64(group, status);
        int64_t end = matcher.end64(group, status);
        // ICU reports a start of -1 for a group that took no part.
        if (U_FAILURE(status) || start < 0)
            match.groups.emplace_back(std::nullopt);
        else
            match.groups.emplace_back(std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
        // Cleared for each group, since a failure left in status would make the later groups look
        // absent too.
        status = U_ZERO_ERROR;
    }
    return match;
}

} // namespace

std::optional<std::string> Regex::Match::group(std::string_view source, std::size_t index) const {
    // An index beyond the pattern's groups gives the same answer as a group that took no part.
    if (index >= groups.size() || !groups[index])
        return std::nullopt;
    auto [start, finish] = *groups[index];
    return std::string(source.substr(start, finish - start));
}

Regex::Regex(std::string_view patternText, unsigned options) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString pattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(patternText.data(), static_cast<int32_t>(patternText.size())));
    compiled_ = std::make_unique<Compiled>();
    compiled_->pattern.reset(icu::RegexPattern::compile(pattern, icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern)
        throw std::invalid_argument("Invalid regular expression: " + std::string(patternText));
}

// The destructor and moves are defined here because unique_ptr needs the complete Compiled type to
// delete it. A moved-from Regex holds no pattern and must not be queried.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const {
    return withMatcher(*compiled_->pattern, text, [](icu::RegexMatcher* matcher) { return matcher && matcher->find(); });
}

bool Regex::fullMatch(std::string_view text) const {
    return withMatcher(*compiled_->pattern, text, [](icu::RegexMatcher* matcher) {
        UErrorCode status = U_ZERO_ERROR;
        return matcher && matcher->matches(status) && U_SUCCESS(status);
    });
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, std::size_t from) const {
    // The return type is spelled out because the lambda returns both nullopt and a Match.
    return withMatcher(*compiled_->pattern, text, [&](icu::RegexMatcher* matcher) -> std::optional<Match> {
        if (!matcher || from > text.size())
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // The search starts at from, but the matcher still holds the whole text: lookbehind can
        // see earlier characters, and offsets count from the start of text.
        if (!matcher->find(static_cast<int64_t>(from), status) || U_FAILURE(status))
            return std::nullopt;
        return currentMatch(*matcher);
    });
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    return withMatcher(*compiled_->pattern, text, [](icu::RegexMatcher* matcher) {
        std::vector<Match> matches;
        // Each find continues after the previous match, and ICU moves on after an empty one, so
        // the loop ends.
        while (matcher && matcher->find())
            matches.push_back(currentMatch(*matcher));
        return matches;
    });
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    return replaceEach(text, [&](const Match& match) {
        std::string out;
        for (std::size_t i = 0; i < replacementTemplate.size(); ++i) {
            char c = replacementTemplate[i];
            // The escaped character is copied without being examined, so "\$1" yields "$1". A
            // backslash at the very end stands for itself.
            if (c == '\\' && i + 1 < replacementTemplate.size()) {
                out += replacementTemplate[++i];
            } else if (c == '$' && i + 1 < replacementTemplate.size() && std::isdigit(static_cast<unsigned char>(replacementTemplate[i + 1]))) {
                std::size_t group = 0;
                // Digits are taken only while the number names an existing group. With two groups,
                // "$12" reads 1, stops because 12 is not below 3, and inserts group 1 followed by
                // "2".
                while (i + 1 < replacementTemplate.size() && std::isdigit(static_cast<unsigned char>(replacementTemplate[i + 1])) &&
                       group * 10 + static_cast<std::size_t>(replacementTemplate[i + 1] - '0') < match.groups.size())
                    group = group * 10 + static_cast<std::size_t>(replacementTemplate[++i] - '0');
                // A group that took no part inserts nothing.
                if (auto value = match.group(text, group))
                    out += *value;
            } else {
                out += c;
            }
        }
        return out;
    });
}

} // namespace norvale
