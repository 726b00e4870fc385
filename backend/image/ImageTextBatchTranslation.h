// Translation of a list of image texts: one Youdao request for all of them when Youdao is the only
// engine, else one ordinary translation per text.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <string>
#include <vector>

namespace norvale {

// One response per text, in order (an empty list for none); never throws: every failure becomes a
// failure response for its text. Texts are trimmed first. When the request selects Youdao alone, all
// texts go to Youdao in one request wrapped in numbered segment tags (translateYoudaoImageBatch);
// otherwise each text goes through `runtime.translate` in turn. Blocks on the requests, and for up to
// 1.2 s per rate-limited Youdao request.
std::vector<TranslationResponse> translateImageBatch(const std::vector<std::string>& texts, const std::string& mode,
                                                     const BackendRequest& request,
                                                     const SiliconFlowTranslationRuntime& runtime);

// The Youdao batch of already trimmed texts: credentials, one tagged request with one retry after a
// rate limit, the split of the answer, one single request for every segment the answer lacks, and one
// response per text. Never throws.
std::vector<TranslationResponse> translateYoudaoImageBatch(const std::vector<std::string>& texts,
                                                           const std::string& mode, const BackendRequest& request,
                                                           const SiliconFlowTranslationRuntime& runtime);

// The response of one segment: its answer after the keyword replacements, trimmed, or the failure
// "有道未返回对应段落译文。" when nothing is left.
TranslationResponse youdaoSegmentResponse(const std::string& sourceText, const std::string& segmentAnswer,
                                          const TranslationPromptContext& context);

} // namespace norvale
