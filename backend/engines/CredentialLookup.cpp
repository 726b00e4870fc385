// Credential lookup of the outside providers.
#include "backend/engines/CredentialLookup.h"

#include "backend/engines/ProviderWireRecords.h"
#include "common/HomeDirectory.h"
#include "common/UserFolders.h"
#include "common/text/TextUtilities.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace norvale {

namespace {

// The folders of the key files, relative to the home folder, in the order they are tried.
std::vector<std::filesystem::path> keyFolders() {
    return {homeRelativePath(".norvale"), applicationSupportDirectory()};
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> firstEnvironmentValue(std::initializer_list<const char*> names) {
    std::vector<std::optional<std::string>> values;
    for (const char* name : names)
        values.push_back(environmentValue(name));
    return firstNonEmpty(values);
}

std::optional<std::string> readTextFile(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return std::nullopt;
    std::ostringstream content;
    content << input.rdbuf();
    if (input.bad())
        return std::nullopt;
    std::string text = content.str();
    if (!isValidUTF8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> resolveKey(const std::optional<std::string>& providerField, const BackendRequest& request,
                                      std::initializer_list<const char*> variables) {
    if (auto key = firstNonEmpty({providerField, request.apiKey}))
        return key;
    return firstEnvironmentValue(variables);
}

std::optional<YoudaoCredentials> pair(std::optional<std::string> key, std::optional<std::string> secret) {
    if (!key || !secret)
        return std::nullopt;
    return YoudaoCredentials{std::move(*key), std::move(*secret)};
}

std::optional<YoudaoCredentials> youdaoCredentialsFromJSONFile(const std::filesystem::path& path) {
    auto text = readTextFile(path);
    if (!text)
        return std::nullopt;
    std::string error;
    auto file = decodeJson<YoudaoCredentialFile>(*text, error);
    if (!file)
        return std::nullopt;
    return pair(firstNonEmpty({file->appKey, file->appId, file->apiKey}),
                firstNonEmpty({file->appSecret, file->apiSecret}));
}

} // namespace

std::optional<std::string> firstNonEmpty(const std::vector<std::optional<std::string>>& values) {
    for (const auto& value : values)
        if (auto trimmed = trimmedNonEmpty(value))
            return trimmed;
    return std::nullopt;
}

std::optional<std::string> readFirstNonEmptyFile(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files)
        if (auto trimmed = trimmedNonEmpty(readTextFile(file)))
            return trimmed;
    return std::nullopt;
}

std::optional<std::string> resolveSiliconFlowAPIKey(const BackendRequest& request) {
    if (auto key =
            resolveKey(request.siliconflowApiKey, request, {"SILICONFLOW_API_KEY", "NORVALE_SILICONFLOW_API_KEY"}))
        return key;
    std::vector<std::filesystem::path> files;
    for (const auto& folder : keyFolders())
        files.push_back(folder / "siliconflow_api_key");
    return readFirstNonEmptyFile(files);
}

std::optional<std::string> resolveDeepLAPIKey(const BackendRequest& request) {
    return resolveKey(request.deeplApiKey, request, {"DEEPL_API_KEY", "NORVALE_DEEPL_API_KEY"});
}

std::optional<std::string> resolveOpenAIAPIKey(const BackendRequest& request) {
    return resolveKey(request.openapiApiKey, request,
                      {"OPENAI_API_KEY", "NORVALE_OPENAI_API_KEY", "OPENAPI_API_KEY", "NORVALE_OPENAPI_API_KEY"});
}

std::optional<std::string> resolveClaudeAPIKey(const BackendRequest& request) {
    return resolveKey(request.claudeApiKey, request, {"ANTHROPIC_API_KEY", "CLAUDE_API_KEY", "NORVALE_CLAUDE_API_KEY"});
}

std::optional<std::string> resolveOpenRouterAPIKey(const BackendRequest& request) {
    return resolveKey(request.openrouterApiKey, request, {"OPENROUTER_API_KEY", "NORVALE_OPENROUTER_API_KEY"});
}

std::optional<YoudaoCredentials> resolveYoudaoCredentials(const BackendRequest& request) {
    if (auto fromRequest = pair(trimmedNonEmpty(request.appId), trimmedNonEmpty(request.appSecret)))
        return fromRequest;
    auto fromEnvironment = pair(firstEnvironmentValue({"YOUDAO_APP_KEY", "NORVALE_YOUDAO_APP_KEY", "YOUDAO_APP_ID",
                                                       "NORVALE_YOUDAO_APP_ID", "YOUDAO_API_KEY"}),
                                firstEnvironmentValue({"YOUDAO_APP_SECRET", "NORVALE_YOUDAO_APP_SECRET",
                                                       "YOUDAO_API_SECRET", "NORVALE_YOUDAO_API_SECRET"}));
    if (fromEnvironment)
        return fromEnvironment;
    for (const auto& folder : keyFolders()) {
        if (auto fromJSON = youdaoCredentialsFromJSONFile(folder / "youdao_credentials.json"))
            return fromJSON;
        auto fromFiles = pair(readFirstNonEmptyFile({folder / "youdao_app_key", folder / "youdao_app_id"}),
                              readFirstNonEmptyFile({folder / "youdao_app_secret", folder / "youdao_api_secret"}));
        if (fromFiles)
            return fromFiles;
    }
    return std::nullopt;
}

} // namespace norvale
