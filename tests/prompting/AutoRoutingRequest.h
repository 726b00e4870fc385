// The request most prompting tests start from: automatic source and target, Simplified Chinese and English.
#pragma once

#include "backend/BackendRequest.h"

namespace norvale {

inline BackendRequest autoRoutingRequest() {
    BackendRequest request;
    request.sourceLanguage = "auto";
    request.targetLanguage = "auto";
    request.firstLanguage = "zh-Hans";
    request.secondLanguage = "en";
    return request;
}

} // namespace norvale
