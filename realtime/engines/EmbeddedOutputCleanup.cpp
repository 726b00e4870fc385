// Clean-up of the embedded model's answers: reasoning, labels, quotes, punctuation and known slips.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <array>
#include <utility>

namespace norvale {
namespace {

// Phrases the small models render badly, rewritten literally in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> phraseRewrites{{
    {"7 件事我做了", "我做了 7 件事"},
    {"7 件我做了", "我做了 7 件"},
    {"脑部", "大脑"},
    {"专注不集中", "注意力不集中"},
    {"不专注", "注意力不集中"},
    {"那个让我崩溃的东西", "到底是什么击垮了我"},
    {"击垮我的东西", "击垮我的问题"},
}};

struct Rewrite {
    Regex pattern;
    std::string_view replacement;
};

// Western punctuation after Han characters, spacing, and ellipses; one pass each, in this order.
const std::array<Rewrite, 8>& punctuationRules() {
    static const std::array<Rewrite, 8> rules{{
        {Regex(R"((\.{3,}|…+))"), "……"},
        {Regex(R"((?<=[\u4e00-\u9fff])\s*,\s*)"), "，"},
        {Regex(R"((?<=[\u4e00-\u9fff])\s*:\s*)"), "："},
        {Regex(R"((?<=[\u4e00-\u9fff])\s*\.)"), "。"},
        {Regex(R"((?<=[\u4e00-\u9fff])\s*!)"), "！"},
        {Regex(R"((?<=[\u4e00-\u9fff])\s*\?)"), "？"},
        {Regex(R"(\s+)"), " "},
        {Regex(R"(([\u4e00-\u9fff])\s+([\u4e00-\u9fff]))"), "$1$2"},
    }};
    return rules;
}

} // namespace

std::string EmbeddedLLMTranslationEngine::cleanOutput(std::string_view text) {
    static const Regex reasoningBlock(R"((?is)<think>.*?</think>)");
    static const Regex leadingLabel(R"((?i)^(Chinese|中文|译文|Translation|Target|Result)\s*[:：]\s*)");
    static constexpr std::u32string_view quoteSet = U"\"'“”‘’ \n";

    std::string result = reasoningBlock.replaceAll(trimWhitespace(text), "");
    if (auto label = leadingLabel.firstMatch(result); label && label->begin == 0)
        result.erase(0, label->end);
    return repairChineseOutput(trimCharacters(result, quoteSet));
}

std::string EmbeddedLLMTranslationEngine::repairChineseOutput(std::string_view text) {
    // "用户反" is a cut-off "用户反馈"; a complete one must not grow a second "馈".
    static const Regex truncatedFeedback("用户反(?!馈)");

    std::string result(text);
    for (const auto& [phrase, replacement] : phraseRewrites)
        result = replacingOccurrences(result, phrase, replacement);
    result = truncatedFeedback.replaceAll(result, "用户反馈");
    result = replacingOccurrences(result, "应用程序", "应用");
    for (const Rewrite& rule : punctuationRules())
        result = rule.pattern.replaceAll(result, rule.replacement);
    return trimWhitespace(result);
}

} // namespace norvale
