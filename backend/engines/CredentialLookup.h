// Where each outside provider's credential comes from: the request, the environment, then key files in
// the home folder. Nothing here logs, caches or writes; every call reads its sources afresh.
#pragma once

#include "backend/BackendRequest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// A credential goes only into the request of its own provider: never into a status text, a result, a
// debug-log line or an error message.
struct YoudaoCredentials {
    std::string appKey;
    std::string appSecret;
};

// Each: the provider's request field, then `apiKey`, then the provider's environment variables in
// order, then (SiliconFlow only) the key files; the first value not empty after trimming, trimmed.
std::optional<std::string> resolveSiliconFlowAPIKey(const BackendRequest& request);
std::optional<std::string> resolveDeepLAPIKey(const BackendRequest& request);
std::optional<std::string> resolveOpenAIAPIKey(const BackendRequest& request);
std::optional<std::string> resolveClaudeAPIKey(const BackendRequest& request);
std::optional<std::string> resolveOpenRouterAPIKey(const BackendRequest& request);

// A key and secret pair from one source only: the request's appId and appSecret, else the environment,
// else per key folder its youdao_credentials.json, then its one-value files. Never the generic apiKey.
std::optional<YoudaoCredentials> resolveYoudaoCredentials(const BackendRequest& request);

// The first entry that is not empty after trimming, trimmed; absent entries are skipped.
std::optional<std::string> firstNonEmpty(const std::vector<std::optional<std::string>>& values);

// The first file whose UTF-8 content is not empty after trimming, trimmed. Missing, unreadable and
// non-UTF-8 files are skipped silently.
std::optional<std::string> readFirstNonEmptyFile(const std::vector<std::filesystem::path>& files);

} // namespace norvale
