// The image window's target-language and engine options.
#include "backend/image/ImageWindowOptions.h"

#include "common/text/TextUtilities.h"

#include <algorithm>
#include <utility>

namespace norvale {
namespace {

// Builds the two toolbar lists from the opening request and picks the entry each starts on.
// Languages pass through one normalising and duplicate-dropping append, engine ids through a trim
// and the same kind of check; labels are looked up afterwards and never influence which entries
// exist. The default functions expect the list made from the same request, because they normalise
// the request's value the same way and then search the ids exactly. A value that was filtered out
// is simply not found, and the first entry is taken.
bool hasOption(const std::vector<ImageToolbarOption>& options, const std::string& id) {
    return std::any_of(options.begin(), options.end(),
                       [&](const ImageToolbarOption& option) { return option.id == id; });
}

std::string firstOptionID(const std::vector<ImageToolbarOption>& options) {
    return options.empty() ? std::string() : options.front().id;
}

} // namespace

std::string normalizedOptionLanguage(const std::optional<std::string>& code) {
    if (!code)
        return "";
    std::string trimmed = trimWhitespace(*code);
    if (trimmed == "zh" || trimmed == "zh-Hans" || trimmed == "zh-CHS")
        return "zh-Hans";
    if (trimmed == "zh-Hant" || trimmed == "zh-CHT")
        return "zh-Hant";
    // Other codes keep their spelling, so "en" and "en-US" remain two separate options.
    return trimmed;
}

void appendLanguageOption(const std::optional<std::string>& code, std::vector<std::string>& codes) {
    // Normalising comes before the duplicate check, so "zh-CHS" after "zh-Hans" counts as a
    // repeat. The search is linear and keeps the place of the first occurrence.
    std::string normalized = normalizedOptionLanguage(code);
    if (normalized.empty() || normalized == "auto" || std::find(codes.begin(), codes.end(), normalized) != codes.end())
        return;
    codes.push_back(std::move(normalized));
}

std::string targetLanguageLabel(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"zh-Hans", "简体中文"}, {"zh-Hant", "繁体中文"}, {"en", "英语"}, {"ja", "日语"},
        {"ko", "韩语"},          {"fr", "法语"},          {"de", "德语"}, {"es", "西班牙语"},
    };
    for (const auto& [known, label] : labels)
        if (known == code)
            return std::string(label);
    return std::string(code);
}

std::vector<ImageToolbarOption> makeTargetLanguageOptions(const BackendRequest& request) {
    std::vector<std::string> codes;
    // The order of these calls is the order in the menu. Target "zh-CHS", first "zh-Hans", second
    // "en" and common "ja", "en" give "zh-Hans", "en", "ja".
    appendLanguageOption(request.targetLanguage, codes);
    appendLanguageOption(request.firstLanguage, codes);
    appendLanguageOption(request.secondLanguage, codes);
    if (request.commonLanguages)
        for (const std::string& code : *request.commonLanguages)
            appendLanguageOption(code, codes);
    // Also reached when the request names languages but all are blank or "auto".
    if (codes.empty())
        codes = {"zh-Hans", "en"};
    std::vector<ImageToolbarOption> options;
    for (const std::string& code : codes)
        options.push_back({code, targetLanguageLabel(code)});
    return options;
}

std::string providerEngineLabel(const BackendProviderConfig& provider) {
    static constexpr std::pair<std::string_view, std::string_view> defaults[] = {
        {"deepl", "DeepL"},
        {"youdao", "有道翻译"},
        {"siliconflow", "硅基流动"},
        {"openapi", "OpenAI API 兼容"},
        {"claude", "Claude API 兼容"},
        {"openrouter", "OpenRouter"},
    };
    // Stays for provider kinds missing from the table, so the label is not empty even for an
    // unknown kind.
    std::string fallback = "翻译服务";
    for (const auto& [providerId, label] : defaults)
        if (provider.providerId == providerId)
            fallback = label;
    // A name equal to the generic text says nothing about the provider, so the search goes on. For
    // kind "openapi" named " 翻译服务 " with custom model "m1" the label is "m1"; without a model it
    // is "OpenAI API 兼容".
    if (provider.name) {
        std::string name = trimWhitespace(*provider.name);
        if (!name.empty() && name != "翻译服务")
            return name;
    }
    if (provider.providerId != "deepl")
        if (std::optional<std::string> model = trimmedNonEmpty(provider.customModel))
            return *model;
    return fallback;
}

std::string engineOptionLabel(std::string_view engineId, const BackendRequest& request) {
    // Looked up before the built-in table, so a configuration whose id equals a built-in one, such
    // as "deepl", shows its own label. The ids are compared exactly, without trimming the
    // configuration's.
    if (request.providerConfigs)
        for (const BackendProviderConfig& provider : *request.providerConfigs)
            if (provider.id == engineId)
                return providerEngineLabel(provider);
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"official-google", "Google 翻译"},
        {"official-deepseek-v4", "DeepSeek V4"},
        {"local-basic", "离线基础模型"},
        {"local-advanced", "离线高级模型"},
        {"youdao-nmt", "有道翻译"},
        {"deepl", "DeepL"},
        {"openapi", "OpenAI API 兼容"},
        {"claude", "Claude API 兼容"},
        {"openrouter", "OpenRouter"},
        {"glm-4-9b", "智谱翻译"},
        {"THUDM/GLM-4-9B-0414", "智谱翻译"},
        {"hunyuan-mt-7b", "腾讯混元翻译"},
        {"tencent/Hunyuan-MT-7B", "腾讯混元翻译"},
        {"qwen3-8b", "通义千问翻译"},
        {"Qwen/Qwen3-8B", "通义千问翻译"},
        {"deepseek-v4-flash", "DeepSeek V4"},
        {"deepseek-ai/DeepSeek-V4-Flash", "DeepSeek V4"},
        {"glm-4-5-air", "智谱增强翻译"},
        {"zai-org/GLM-4.5-Air", "智谱增强翻译"},
        {"minimax-m2-5", "MiniMax 翻译"},
        {"MiniMaxAI/MiniMax-M2.5", "MiniMax 翻译"},
    };
    for (const auto& [id, label] : labels)
        if (id == engineId)
            return std::string(label);
    return std::string(engineId);
}

std::vector<ImageToolbarOption> makeEngineOptions(const BackendRequest& request) {
    std::vector<std::string> ids;
    if (request.engineIds)
        for (const std::string& raw : *request.engineIds) {
            // The trimmed id is what the window stores and later translates with, so " deepl" and
            // "deepl" become one entry.
            std::string id = trimWhitespace(raw);
            if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(std::move(id));
        }
    if (ids.empty())
        ids = {"official-google"};
    std::vector<ImageToolbarOption> options;
    for (const std::string& id : ids)
        options.push_back({id, engineOptionLabel(id, request)});
    return options;
}

std::string defaultTargetLanguage(const BackendRequest& request, const std::vector<ImageToolbarOption>& options) {
    // An absent target gives "" and an "auto" target stays "auto"; neither gets into the options
    // list, so both end at its first entry.
    std::string wanted = normalizedOptionLanguage(request.targetLanguage);
    return hasOption(options, wanted) ? wanted : firstOptionID(options);
}

std::string defaultEngineID(const BackendRequest& request, const std::vector<ImageToolbarOption>& options) {
    // Looks at the first id alone. For ids " " and "deepl" the wanted id is "", which the list
    // dropped, so the first remaining option, "deepl", is chosen.
    std::string wanted =
        request.engineIds && !request.engineIds->empty() ? trimWhitespace(request.engineIds->front()) : "";
    return hasOption(options, wanted) ? wanted : firstOptionID(options);
}

} // namespace norvale
