// One engine's piece of work for a translate request, ready to run without arguments, and what the
// translate handler hands to the jobs it builds.
#pragma once

#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/engines/CredentialLookup.h"
#include "backend/prompting/TranslationPromptContext.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace norvale {

// Owns copies of everything it needs and returns exactly one result; it turns every failure into an
// unavailable result, so it never throws.
using EngineJob = std::function<TranslationEngineResponse()>;

// A job with the position of its engine in the request's engine list (from 0).
struct EngineJobEntry {
    std::size_t index = 0;
    EngineJob job;
};

// Every provider credential of one request, each looked up whatever engines the request names.
struct EngineCredentials {
    std::optional<std::string> siliconFlow;
    std::optional<std::string> deepL;
    std::optional<std::string> openAI;
    std::optional<std::string> claude;
    std::optional<std::string> openRouter;
    std::optional<YoudaoCredentials> youdao;

    // Reads the request, the environment and the key files afresh.
    static EngineCredentials lookUp(const BackendRequest& request);
};

// The inputs of one request's engine jobs; each job copies the parts it uses.
struct EngineJobInputs {
    std::string text;
    std::optional<std::string> dictionaryTerm; // present: the jobs with a dictionary path look it up
    TranslationPromptContext context;
    BackendRequest request; // read by the official engines only
    EngineCredentials credentials;
};

} // namespace norvale
