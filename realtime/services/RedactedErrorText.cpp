// Error-text redaction: seven replacements in order, then collapsing and cutting.
#include "realtime/services/RedactedErrorText.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <array>
#include <utility>

namespace norvale {

namespace {

struct Redaction {
    Regex pattern;
    const char* replacement;
};

const std::array<Redaction, 7>& redactions() {
    // A value runs up to white space, a full-width comma, full stop or semicolon, an ASCII semicolon, an
    // enumeration comma, an ASCII or full-width closing parenthesis or a closing square bracket.
    static const std::string value = R"([^\s，。；;、)）\]]+)";
    auto compiled = [](const std::string& pattern) { return Regex(pattern, Regex::caseInsensitive); };
    static const std::array<Redaction, 7> list{{
        {compiled(R"(https?://)" + value), "[url]"},
        {compiled(R"((?i)\bauthorization\s*[:=]\s*(bearer\s+)?)" + value), "authorization=[redacted]"},
        {compiled(R"((?i)\bbearer\s+)" + value), "bearer [redacted]"},
        // A value the second pattern already redacted is left alone, so it does not become "[redacted]]".
        {compiled(R"((?i)\b(bearer|token|api[_-]?key|license[_-]?key|authorization)\s*[:=]\s*(?!\[redacted\]))" +
                  value),
         "$1=[redacted]"},
        {compiled(R"(/Users/)" + value), "[path]"},
        {compiled(R"((?:/[A-Za-z0-9._-]+){2,}(?:/[A-Za-z0-9._-]+)?)"), "[path]"},
        {compiled(R"([A-Za-z]:\\)" + value), "[path]"},
    }};
    return list;
}

} // namespace

std::string redactedErrorText(std::string_view text, int limit) {
    std::string scrubbed = trimWhitespace(text);
    if (scrubbed.empty())
        return "unknown_error";
    for (const Redaction& redaction : redactions())
        scrubbed = redaction.pattern.replaceAll(scrubbed, redaction.replacement);
    static const Regex whitespaceRun(R"(\s+)");
    scrubbed = trimWhitespace(whitespaceRun.replaceAll(scrubbed, " "));
    if (scrubbed.empty())
        return "unknown_error";
    if (limit >= 0 && graphemeCount(scrubbed) <= static_cast<std::size_t>(limit))
        return scrubbed;
    std::size_t kept = limit > 1 ? static_cast<std::size_t>(limit - 1) : 0;
    return graphemePrefix(scrubbed, kept) + "…";
}

} // namespace norvale
