// Dictionary mode: term recognition, sense parsing in three stages, normalisation and formatting.
#include "backend/prompting/DictionaryMode.h"

#include "common/text/HanCharacters.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <algorithm>
#include <set>

namespace norvale::DictionaryMode {
namespace {

// Quotes, brackets and punctuation that may surround a looked-up word.
constexpr std::u32string_view termPunctuation = U"\"'“”‘’`.,;:!?()[]{}<>…，。！？；：、-—–";
// Quotes and spaces around a cell.
constexpr std::u32string_view cellQuotes = U"\"'“”‘’ ";

bool equalsTermIgnoringCase(std::string_view text, std::string_view term) {
    return lowercased(text) == lowercased(term);
}

// Works on decoded characters rather than bytes, so white space outside ASCII is found too.
bool containsWhitespace(std::string_view text) {
    for (char32_t scalar : unicodeScalars(text))
        if (isWhitespaceOrNewline(scalar))
            return true;
    return false;
}

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    for (char32_t scalar : unicodeScalars(text))
        if (!isWhitespaceOrNewline(scalar))
            appendUTF8(out, scalar);
    return out;
}

bool endsWithSentencePunctuation(std::string_view text) {
    return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

std::string fallbackExplanation(std::string_view meaning) {
    return "指“" + std::string(meaning) + "”这一含义。";
}

// Keeps empty pieces because table cells are told apart by position: "a||b" gives "a", "" and "b".
// An empty text gives one empty piece, so the result has at least one element.
std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start)) {
        pieces.emplace_back(text.substr(start, found - start));
        start = found + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces = splitKeepingEmpty(text, separator);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// CR LF made LF, trimmed, and a ``` or ```json fence removed.
std::string normalizeOutput(std::string_view input) {
    static const Regex openingFence(R"(^```(?:json)?\s*)");
    static const Regex closingFence(R"((?<!\s)\s*```$)"); // look-behind: linear in long white space
    std::string text = trimWhitespace(replacingOccurrences(input, "\r\n", "\n"));
    // Fences are removed only when the answer opens with one; a closing fence without an opening
    // one stays in the text.
    if (!text.starts_with("```"))
        return text;
    text = closingFence.replaceAll(openingFence.replaceAll(text, ""), "");
    return trimWhitespace(text);
}

// Cleans the cell and ends it with a full stop unless it already has ".", "!" or "?". An empty
// cell stays empty, so a missing definition does not turn into a lone full stop.
std::string sentenceDefinition(std::string_view text) {
    std::string definition = cleanCell(text);
    if (!definition.empty() && !endsWithSentencePunctuation(definition))
        definition += '.';
    return definition;
}

// One Han character is enough, so mixed text such as "T恤" passes, while an answer that merely
// repeats the English term does not.
bool isChineseSense(std::string_view text, std::string_view term) {
    std::string trimmed = trimWhitespace(text);
    return !trimmed.empty() && !equalsTermIgnoringCase(trimmed, term) && containsHanCharacter(trimmed);
}

bool isEnglishDefinition(std::string_view text, std::string_view term) {
    static const Regex asciiLetter("[A-Za-z]");
    std::string trimmed = trimWhitespace(text);
    // Callers append the closing punctuation before asking, so it counts towards the length: "to
    // run." has 7 characters and is refused, "to walk." has 8 and passes. Any Han character marks
    // the text as something other than an English definition.
    return graphemeCount(trimmed) > 7 && !equalsTermIgnoringCase(trimmed, term) && asciiLetter.search(trimmed) &&
           !containsHanCharacter(trimmed);
}

// The object from the first "{" to the last "}" (or to the end when the answer was cut off), with
// the missing "]" and "}" appended so an answer cut after a complete entry still decodes.
std::optional<std::string> repairedJSONObject(std::string_view text) {
    std::size_t first = text.find('{');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::size_t last = text.rfind('}');
    if (last != std::string_view::npos && last < first)
        return std::nullopt;
    // Cutting at the last "}" discards a half-written entry that follows a complete one. With no
    // "}" at all, everything from the first "{" is kept.
    std::string piece(last == std::string_view::npos ? text.substr(first) : text.substr(first, last - first + 1));
    auto count = [&](char c) { return static_cast<long>(std::count(piece.begin(), piece.end(), c)); };
    long missingBrackets = count('[') - count(']');
    long missingBraces = count('{') - count('}');
    // Brackets are closed before braces because the list lies inside the outer object:
    // {"entries":[{"a":"b"} lacks one of each and becomes {"entries":[{"a":"b"}]}.
    if (missingBrackets > 0)
        piece.append(static_cast<std::size_t>(missingBrackets), ']');
    if (missingBraces > 0)
        piece.append(static_cast<std::size_t>(missingBraces), '}');
    return piece;
}

// Returns an empty list when there is no object, when decoding fails or when no entry is usable.
// parseEntries takes any of these as a sign to try the table form.
std::vector<DictionaryEntry> parsePayload(std::string_view text, std::string_view term) {
    auto piece = repairedJSONObject(text);
    if (!piece)
        return {};
    std::string error;
    auto payload = decodeJson<DictionaryPayload>(*piece, error);
    if (!payload)
        return {};
    // The first field present decides, even if its list is empty; the later ones are then not
    // looked at.
    for (const auto* field : {&payload->entries, &payload->definitions, &payload->senses})
        if (field->has_value())
            return normalizeEntries(**field, term);
    return {};
}

std::optional<DictionaryEntry> parseTableLine(std::string_view line) {
    // The whole line is cleaned before splitting, so a list marker such as "1. " does not end up
    // in the first cell. Fewer than three cells means the line is no table row.
    std::vector<std::string> cells = splitKeepingEmpty(cleanCell(line), '|');
    if (cells.size() < 3)
        return std::nullopt;
    for (std::string& cell : cells)
        cell = cleanCell(cell);
    std::string explanation;
    // Cells from the third on belong to the explanation, so one that itself contains "|" is not
    // lost: "跑|to move fast|a|b" gives the explanation "a，b".
    for (std::size_t index = 2; index < cells.size(); ++index)
        explanation += (index > 2 ? "，" : "") + cells[index];
    return DictionaryEntry{cells[0], sentenceDefinition(cells[1]), explanation};
}

// Collects every line with enough cells and leaves the judgement to normalizeEntries, which drops
// header or divider rows because their first cell holds no Han character.
std::vector<DictionaryEntry> parseTableEntries(std::string_view text, std::string_view term) {
    std::vector<DictionaryEntry> entries;
    for (const std::string& line : splitDroppingEmpty(text, '\n'))
        if (auto entry = parseTableLine(line))
            entries.push_back(std::move(*entry));
    return normalizeEntries(entries, term);
}

std::string formatEntry(std::size_t index, const DictionaryEntry& entry) {
    std::string block = std::to_string(index + 1) + ". " + entry.chineseMeaning;
    // Blank lines of an entry are left out, which keeps an empty line as the separator between
    // entries in formatEntries.
    for (const std::string* line : {&entry.englishDefinition, &entry.chineseExplanation})
        if (!trimWhitespace(*line).empty())
            block += "\n" + *line;
    return block;
}

} // namespace

// Returns the cleaned word, in its own case, if the text is one English word fit for lookup.
// "Don’t" and "NASA" qualify; a phrase, "a--b" and a joined name such as "HelloWorld" do not.
std::optional<std::string> candidateTerm(std::string_view text) {
    static const Regex wordShape(R"(^[A-Za-z][A-Za-z'-]*[A-Za-z]$|^[A-Za-z]{2,48}$)");
    static const Regex repeatedJoiners(R"([-']{2,})");
    static const Regex capitalisedHumps(R"(^[A-Z][a-z]+(?:[A-Z][a-z]+)+)");
    // Curly apostrophes become straight ones first because the word pattern accepts only the
    // straight form inside a word.
    std::string term = replacingOccurrences(replacingOccurrences(text, "’", "'"), "‘", "'");
    term = trimCharacters(trimWhitespace(term), termPunctuation);
    std::size_t length = graphemeCount(term);
    // The word pattern needs at least two letters, so the one-letter words "a" and "I" are
    // accepted here, in either case.
    if (length == 1) {
        std::string lower = lowercased(term);
        return lower == "a" || lower == "i" ? std::optional(term) : std::nullopt;
    }
    // The upper limit must be tested here, since the first alternative of the word pattern sets
    // none.
    if (length < 2 || length > 48 || containsWhitespace(term))
        return std::nullopt;
    if (!wordShape.search(term) || repeatedJoiners.search(term) || capitalisedHumps.search(term))
        return std::nullopt;
    return term;
}

// Removes one leading list marker, then surrounding quotes and spaces, and reduces inner white
// space to single spaces: "- 2) “跑  步”" becomes "跑 步". Since each part of the marker is optional,
// a cell without one passes through the same steps.
std::string cleanCell(std::string_view text) {
    static const Regex leadingMarker(R"(^\s*[-*•]?\s*\d*[\.)、]?\s*)");
    static const Regex whitespaceRun(R"(\s+)");
    std::string cell = trimCharacters(trimWhitespace(leadingMarker.replaceAll(text, "")), cellQuotes);
    return whitespaceRun.replaceAll(cell, " ");
}

// The common filter for entries from JSON and from tables. A bad definition is blanked and a bad
// explanation replaced, but an entry without a Chinese meaning is dropped, because the meaning is
// the part that formatEntry puts in the heading.
std::vector<DictionaryEntry> normalizeEntries(const std::vector<DictionaryEntry>& entries, std::string_view term) {
    std::vector<DictionaryEntry> accepted;
    std::set<std::string> seenKeys;
    for (const DictionaryEntry& entry : entries) {
        // Counts accepted entries only, so rejected ones and duplicates do not use up places.
        if (accepted.size() >= maximumEntries)
            break;
        std::string meaning = cleanCell(entry.chineseMeaning);
        std::string definition = sentenceDefinition(entry.englishDefinition);
        if (!isEnglishDefinition(definition, term))
            definition.clear();
        std::string explanation = cleanCell(entry.chineseExplanation);
        if (!isChineseSense(explanation, term))
            explanation = fallbackExplanation(meaning);
        if (!isChineseSense(meaning, term))
            continue;
        // The key is built from the cleaned texts, so the same meaning with another definition is
        // a separate sense, while two entries whose definitions were both blanked count as one.
        // The first of them wins.
        if (!seenKeys.insert(lowercased(meaning + "|" + definition)).second)
            continue;
        accepted.push_back({std::move(meaning), std::move(definition), std::move(explanation)});
    }
    return accepted;
}

std::vector<std::string> meaningsFromFreeText(std::string_view text, std::string_view term) {
    static const Regex meaningLabel(R"(^(?:中文含义|常见中文含义|含义|释义|meaning|meanings)\s*[:：]\s*)",
                                    Regex::caseInsensitive);
    std::string normalized = replacingOccurrences(normalizeOutput(text), "\r\n", "\n");
    // All separators become "/" so that one split handles them: "含义：跑步，运行；管理" gives 跑步, 运行 and 管理
    // once the label is removed.
    for (std::string_view separator : {"\n", "，", "、", "；", ";"})
        normalized = replacingOccurrences(normalized, separator, "/");
    std::vector<std::string> meanings;
    std::set<std::string> seen;
    for (const std::string& piece : splitDroppingEmpty(normalized, '/')) {
        if (meanings.size() >= maximumEntries)
            break;
        // The list marker has to go first, because the label is matched only at the start: "1.
        // 含义：跑步" becomes "含义：跑步" and then "跑步".
        std::string meaning = meaningLabel.replaceAll(cleanCell(piece), "");
        // Duplicates are compared without white space, so "跑 步" after "跑步" is dropped. The order
        // of the two tests matters: a piece refused as a sense is not recorded as seen.
        if (isChineseSense(meaning, term) && seen.insert(withoutWhitespace(meaning)).second)
            meanings.push_back(std::move(meaning));
    }
    return meanings;
}

// Reads one definition per line and skips unusable lines, so positions in the result can differ
// from line numbers in the answer. Repeats that differ only in case are dropped.
std::vector<std::string> parseLearnerDefinitions(std::string_view text, std::string_view term) {
    std::vector<std::string> definitions;
    std::set<std::string> seen;
    for (const std::string& line : nonEmptyLines(normalizeOutput(text))) {
        if (definitions.size() >= maximumEntries)
            break;
        std::string definition = cleanCell(line);
        // A line that held nothing but a marker becomes a lone "." here and is then refused by the
        // length test in isEnglishDefinition.
        if (!endsWithSentencePunctuation(definition))
            definition += '.';
        if (isEnglishDefinition(definition, term) && seen.insert(lowercased(definition)).second)
            definitions.push_back(std::move(definition));
    }
    return definitions;
}

std::vector<DictionaryEntry> entriesFromMeanings(std::string_view term, const std::vector<std::string>& meanings,
                                                 const std::vector<std::string>& definitions) {
    std::vector<DictionaryEntry> entries;
    std::set<std::string> seenKeys;
    // Meanings and definitions are paired by their original position. A skipped meaning still uses
    // up its index, so if the second of three is refused, the third still gets the third
    // definition.
    for (std::size_t index = 0; index < meanings.size() && entries.size() < maximumEntries; ++index) {
        const std::string& meaning = meanings[index];
        if (!isChineseSense(meaning, term))
            continue;
        std::string definition;
        // A missing or unsuitable definition leaves the field empty rather than dropping the
        // meaning, so the definitions list may be shorter than the meanings or empty.
        if (index < definitions.size() && isEnglishDefinition(definitions[index], term))
            definition = definitions[index];
        if (!seenKeys.insert(lowercased(meaning + "|" + definition)).second)
            continue;
        entries.push_back({meaning, definition, fallbackExplanation(meaning)});
    }
    return entries;
}

// Goes from the strictest form to the loosest: JSON, then table rows, then loose text. A stage
// counts only if it yields a usable entry, and free text must come last because it would also
// split up the other two forms. The result is empty if all three fail.
std::vector<DictionaryEntry> parseEntries(std::string_view text, std::string_view term) {
    std::string normalized = normalizeOutput(text);
    if (auto entries = parsePayload(normalized, term); !entries.empty())
        return entries;
    if (auto entries = parseTableEntries(normalized, term); !entries.empty())
        return entries;
    return entriesFromMeanings(term, meaningsFromFreeText(normalized, term), {});
}

// Puts the term on the first line, then the numbered entries with an empty line between them. No
// entries gives nullopt rather than a bare heading, so the caller can tell a failed lookup from a
// result.
std::optional<std::string> formatEntries(std::string_view term, const std::vector<DictionaryEntry>& entries) {
    if (entries.empty())
        return std::nullopt;
    std::string text = std::string(term) + "\n";
    for (std::size_t index = 0; index < entries.size(); ++index)
        text += (index > 0 ? "\n\n" : "") + formatEntry(index, entries[index]);
    return text;
}

} // namespace norvale::DictionaryMode
