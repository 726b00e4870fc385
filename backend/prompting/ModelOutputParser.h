// Turns whatever a language model answered (JSON, fenced or broken JSON, tags, numbered lines, prose)
// into the text shown to the user. Pure functions: no state, safe from any thread, never throw.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvale {

// Segment id to text. Ids come from the answer, else from the element's position among its siblings.
using SegmentMap = std::map<std::int64_t, std::string>;

// A list of labels or trailing markers; the tables below are the ones the model calls use.
using OutputPhrases = std::span<const std::string_view>;

// Labels stripped (once each, in order) from the start of a translation.
inline constexpr std::array<std::string_view, 8> defaultOutputLabels{
    "Chinese", "中文", "译文", "Translation", "Translated Text", "Target", "Result", "Output"};
// Labels stripped from the answer of the post-processing pass.
inline constexpr std::array<std::string_view, 8> postProcessOutputLabels{"Revised", "修改后", "润色后", "结果",
                                                                         "译文",    "Output", "Final",  "最终译文"};
// Labels stripped from the answer of the reasoning review.
inline constexpr std::array<std::string_view, 7> reviewerOutputLabels{"最终译文",          "改进译文", "译文",  "Final",
                                                                      "Final translation", "Output",   "Result"};
// Where the reasoning review's answer is cut: the analysis that follows the final text.
inline constexpr std::array<std::string_view, 9> reviewerTrailingMarkers{
    "\n\n解析", "\n\n分析",     "\n\n说明",    "\n解析：",      "\n分析：",
    "\n说明：", "\nReasoning:", "\nAnalysis:", "\nExplanation:"};

// The visible translation of a model answer: the cleaned first segment (id 0, else the smallest id);
// without segments, parseModelOutput with the default labels. nullopt only when nothing matched and
// the plain fallback is off (the stream case). An empty text means the answer cleaned down to nothing.
std::optional<std::string> parseSingleTranslation(std::string_view text, bool allowPlainFallback);

// The translation of a complete answer as the online model engines read it: parseSingleTranslation
// with the plain fallback, except for an answer that is one JSON object or array (inside a fence or
// not). Such an answer followed the model protocol, so JSON that carries no translation gives nothing
// (nullopt or an empty text) instead of being shown as the translation.
std::optional<std::string> parseFinalTranslation(std::string_view text);

// One cleaned text from a model answer: the first text of strict JSON, else the first segment of
// loose JSON, tagged elements or numbered lines, else (with the fallback) the whole answer cleaned.
std::optional<std::string> parseModelOutput(std::string_view text, OutputPhrases labels, OutputPhrases trailingMarkers,
                                            bool allowPlainFallback);

// Every segment of an answer, from the first shape that gives any: strict JSON, loose JSON, tagged
// elements, numbered lines. Empty when no shape matched.
SegmentMap parseSegmentTranslations(std::string_view text);

// The cleanup applied to every text the parsers return: fences, reasoning blocks, prompt tags, line
// breaks and entities, trailing markers, leading labels, surrounding quotes, runs of blank lines.
std::string cleanModelOutputText(std::string_view text, OutputPhrases labels, OutputPhrases trailingMarkers);

// The text without an enclosing ``` fence (and its language word), trimmed.
std::string stripCodeFences(std::string_view text);

// Decodes &lt; &gt; &amp; &quot; &#39; &apos;, each everywhere in that order (so &amp;lt; gives &lt;).
std::string decodeHTMLEntities(std::string_view text);

// The first segment of a map: id 0 when present, else the smallest id. nullopt for an empty map.
std::optional<std::string> firstSegment(const SegmentMap& segments);

} // namespace norvale
