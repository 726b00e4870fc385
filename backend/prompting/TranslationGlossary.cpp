// Glossary parsing and the exact-match shortcut.
#include "backend/prompting/TranslationGlossary.h"

#include "backend/prompting/TranslationPromptContext.h"
#include "common/text/TextUtilities.h"

#include <utility>
#include <vector>

namespace norvale {

namespace {

// Tested in this order: the full-width sign comes before "=" so that a line holding both splits there.
constexpr std::string_view glossarySeparators[] = {"=>", "->", "＝", "="};

constexpr std::pair<std::string_view, std::string_view> builtInEnglish[] = {
    {"保存", "Save"},
    {"取消", "Cancel"},
    {"稍后再试", "Try again later"},
    {"重试失败的分片", "Retry failed chunks"},
    {"自动检测源语言", "Auto-detect source language"},
    {"登录时启动", "Launch at login"},
};

bool isLineBreak(char32_t scalar) {
    return scalar == U'\n' || scalar == U'\r' || scalar == 0x0B || scalar == 0x0C || scalar == 0x85 ||
           scalar == 0x2028 || scalar == 0x2029;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (char32_t scalar : unicodeScalars(text)) {
        if (isLineBreak(scalar))
            lines.emplace_back();
        else
            appendUTF8(lines.back(), scalar);
    }
    return lines;
}

std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start)) {
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

TranslationGlossary glossaryEntries(std::string_view keywordReplacements) {
    TranslationGlossary glossary;
    for (const std::string& rawLine : splitLines(keywordReplacements)) {
        std::string line = trimWhitespace(rawLine);
        if (line.empty())
            continue;
        std::string_view separator;
        for (std::string_view candidate : glossarySeparators) {
            if (line.find(candidate) != std::string::npos) {
                separator = candidate;
                break;
            }
        }
        if (separator.empty())
            continue;
        std::vector<std::string_view> parts = splitAll(line, separator);
        if (parts.size() < 2)
            continue;
        std::string source = trimWhitespace(parts.front());
        std::string target;
        for (std::size_t index = 1; index < parts.size(); ++index) {
            if (index > 1)
                target += separator;
            target += parts[index];
        }
        if (!source.empty())
            glossary.insert_or_assign(std::move(source), trimWhitespace(target));
    }
    return glossary;
}

std::optional<std::string> exactMatchTranslation(std::string_view text, const TranslationPromptContext& context) {
    if (context.isPolish())
        return std::nullopt;
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    TranslationGlossary glossary = glossaryEntries(context.keywordReplacements);
    if (!glossary.empty()) {
        auto found = glossary.find(trimmed);
        if (found == glossary.end())
            return std::nullopt;
        return found->second.empty() ? trimmed : found->second;
    }
    if (context.resolvedTargetLanguage != "en")
        return std::nullopt;
    for (const auto& [source, english] : builtInEnglish) {
        if (source == trimmed)
            return std::string(english);
    }
    return std::nullopt;
}

} // namespace norvale
