// Whether the key, address and model a user entered for one outside service work.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include <string>

namespace norvale {

struct CredentialCheckOutcome {
    bool isValid = false;
    std::string message;
};

// Sends one minimal request to the service named by the request's providerId ("siliconflow", "deepl",
// "openapi", "openrouter", "claude", "youdao") through the client translation uses, and answers
// "Key 可用。" or the error's description. A missing credential, unusable address or missing model is
// answered before anything is sent; other providers are not supported. Never throws; blocks for at most
// the client's time-out.
CredentialCheckOutcome validateProviderCredential(const BackendRequest& request,
                                                  const SiliconFlowTranslationRuntime& runtime);

} // namespace norvale
