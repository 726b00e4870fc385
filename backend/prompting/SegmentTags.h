// Numbered segment tags: many short texts travel through a plain-text translation service in one
// request, each wrapped in <nvseg001>…</nvseg001>, and the answer is split back into one text each.
// Pure functions: safe from any thread, never throw.
#pragma once

#include "backend/BackendReplies.h"

#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// The request text: text k (from 1) wrapped in the tags named "nvseg" + k with at least three
// digits, joined with line feeds.
std::string makeSegmentTaggedText(const std::vector<std::string>& texts);

// The tag-based split alone: empty when the answer holds no tag at all, else `expectedCount` slots
// where slot k - 1 holds the trimmed text of tag k and "" marks a text not found. Tags may carry
// spaces, any letter case and leading zeros; a missing closing tag ends at the next opening tag.
std::vector<std::string> parseSegmentTaggedOutput(std::string_view text, int expectedCount);

// The split the batch uses: the tags when they give every text, else the tag-free answer split by
// lines (surplus lines joined onto the last slot). Always `expectedCount` strings (none below 1).
std::vector<std::string> stripSegmentTags(std::string_view text, int expectedCount);

// The response for one input that was translated.
TranslationResponse makeSegmentSuccessResponse(const std::string& id, const std::string& name,
                                               const std::string& translation);

// The response for one input whose translation is missing; `message` says why.
TranslationResponse makeSegmentFailureResponse(const std::string& id, const std::string& name,
                                               const std::string& message);

} // namespace norvale
