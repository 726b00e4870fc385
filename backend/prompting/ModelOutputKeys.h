// The JSON keys that model answers use for their texts, segment lists and segment ids.
#pragma once

#include <array>
#include <string_view>

namespace norvale {

// JSON keys that carry a text, tried in this order.
inline constexpr std::array<std::string_view, 10> outputTextKeys{
    "text",   "translation", "translated_text", "translatedText", "target",
    "output", "result",      "final",           "final_text",     "finalText"};
// JSON keys that carry an array of segments, tried in this order.
inline constexpr std::array<std::string_view, 3> segmentArrayKeys{"translations", "segments", "items"};
// JSON keys that carry a segment id, tried in this order.
inline constexpr std::array<std::string_view, 2> segmentIdKeys{"id", "index"};

} // namespace norvale
