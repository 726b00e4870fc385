// The image window's target-language and engine options, labels and first choices.
#include "backend/image/ImageWindowOptions.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Options = std::vector<ImageToolbarOption>;

// Fields missing from the text keep their defaults, so a case names just what it is about.
// Malformed text throws and fails the test.
BackendRequest requestFromJson(const std::string& json) {
    return decodeJsonOrThrow<BackendRequest>(json);
}

// A request, the options it gives and the option selected first.
struct OptionCase {
    const char* request;
    Options options;
    const char* selected;
};

TEST(ImageWindowOptions, TargetLanguagesAndTheirFirstChoice) {
    // Candidates are taken in the order target, first, second, then common languages. They are
    // trimmed, aliases such as zh, zh-CHS and zh-CHT are mapped, and blanks, "auto" and repeats
    // are dropped. So " zh " and "zh-CHS" become one zh-Hans entry. Matching is case-sensitive:
    // "ZH-HANS" stays as it is and, like "it", serves as its own label. Chinese and English are
    // offered when nothing else remains.
    const OptionCase cases[] = {
        {R"({})", {{"zh-Hans", "简体中文"}, {"en", "英语"}}, "zh-Hans"},
        {R"({"targetLanguage":" zh ","firstLanguage":"zh-CHS","secondLanguage":"en"})",
         {{"zh-Hans", "简体中文"}, {"en", "英语"}},
         "zh-Hans"},
        {R"({"targetLanguage":"auto","firstLanguage":"ja","commonLanguages":["ja","it",""]})",
         {{"ja", "日语"}, {"it", "it"}},
         "ja"},
        {R"({"targetLanguage":"ZH-HANS"})", {{"ZH-HANS", "ZH-HANS"}}, "ZH-HANS"},
        {R"({"targetLanguage":"","secondLanguage":"zh-CHT","commonLanguages":["ko","fr","de","es","zh-Hant"]})",
         {{"zh-Hant", "繁体中文"}, {"ko", "韩语"}, {"fr", "法语"}, {"de", "德语"}, {"es", "西班牙语"}},
         "zh-Hant"},
        {R"({"targetLanguage":"ko","firstLanguage":"en"})", {{"ko", "韩语"}, {"en", "英语"}}, "ko"},
        {R"({"targetLanguage":"auto","commonLanguages":["auto"," "]})",
         {{"zh-Hans", "简体中文"}, {"en", "英语"}},
         "zh-Hans"},
    };
    for (const OptionCase& c : cases) {
        BackendRequest request = requestFromJson(c.request);
        Options options = makeTargetLanguageOptions(request);
        EXPECT_EQ(options, c.options) << c.request;
        // The selection is made from the list just built, so a target of "auto", which is not in
        // it, falls to the first option, ja in the third case.
        EXPECT_EQ(defaultTargetLanguage(request, options), c.selected) << c.request;
    }
}

TEST(ImageWindowOptions, EnginesAndTheirFirstChoice) {
    // Ids are trimmed, then blanks and repeats are dropped: " deepl " and "deepl" leave one entry.
    // If none is left, official-google is offered. An unknown id is kept and shown as itself, so
    // an engine without a label can still be chosen.
    const OptionCase cases[] = {
        {R"({})", {{"official-google", "Google 翻译"}}, "official-google"},
        {R"({"engineIds":[""," "]})", {{"official-google", "Google 翻译"}}, "official-google"},
        {R"({"engineIds":[" deepl ","deepl","qwen3-8b"]})",
         {{"deepl", "DeepL"}, {"qwen3-8b", "通义千问翻译"}},
         "deepl"},
        {R"({"engineIds":[" ","youdao-nmt"]})", {{"youdao-nmt", "有道翻译"}}, "youdao-nmt"},
        {R"({"engineIds":["my-engine","tencent/Hunyuan-MT-7B","local-basic"]})",
         {{"my-engine", "my-engine"}, {"tencent/Hunyuan-MT-7B", "腾讯混元翻译"}, {"local-basic", "离线基础模型"}},
         "my-engine"},
        // A configured provider wins over the built-in label of the same id.
        {R"({"engineIds":["deepl"],"providerConfigs":[{"id":"deepl","providerId":"openrouter"}]})",
         {{"deepl", "OpenRouter"}},
         "deepl"},
    };
    for (const OptionCase& c : cases) {
        BackendRequest request = requestFromJson(c.request);
        Options options = makeEngineOptions(request);
        EXPECT_EQ(options, c.options) << c.request;
        // The first usable engine is selected, which is why a blank id ahead of youdao-nmt does
        // not matter.
        EXPECT_EQ(defaultEngineID(request, options), c.selected) << c.request;
    }
}

TEST(ImageWindowOptions, ProviderLabels) {
    struct Case {
        const char* provider;
        const char* label;
    };
    // A siliconflow provider shows its trimmed model name, while deepl ignores customModel.
    // Otherwise a trimmed, non-blank name comes before the provider's own label, and displayName
    // has no effect. The name in the second row equals the general label of the last row, so that
    // row shows the model winning over that name and says nothing about a more specific one.
    const Case cases[] = {
        {R"({"id":"a","providerId":"siliconflow","customModel":"Qwen/Qwen3-8B"})", "Qwen/Qwen3-8B"},
        {R"({"id":"a","providerId":"siliconflow","name":" 翻译服务 ","customModel":" Qwen/Qwen3-8B "})",
         "Qwen/Qwen3-8B"},
        {R"({"id":"a","providerId":"deepl","customModel":"Qwen/Qwen3-8B"})", "DeepL"},
        {R"({"id":"a","providerId":"deepl","name":" Work DeepL "})", "Work DeepL"},
        {R"({"id":"a","providerId":"youdao","name":"","customModel":" "})", "有道翻译"},
        {R"({"id":"a","providerId":"siliconflow"})", "硅基流动"},
        {R"({"id":"a","providerId":"openapi","displayName":"Shown elsewhere"})", "OpenAI API 兼容"},
        {R"({"id":"a","providerId":"claude"})", "Claude API 兼容"},
        {R"({"id":"a","providerId":"somewhere"})", "翻译服务"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerEngineLabel(decodeJsonOrThrow<BackendProviderConfig>(c.provider)), c.label) << c.provider;
}

TEST(ImageWindowOptions, BuiltInEngineLabels) {
    // The request has no provider configurations, so the labels can come from nothing but the id.
    BackendRequest request;
    // Short ids and full model names lead to the same label, as with glm-4-9b and
    // THUDM/GLM-4-9B-0414. The last row shows that case matters: "Official-Google" is not
    // recognised and is returned unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"official-deepseek-v4", "DeepSeek V4"},
        {"local-advanced", "离线高级模型"},
        {"openapi", "OpenAI API 兼容"},
        {"claude", "Claude API 兼容"},
        {"openrouter", "OpenRouter"},
        {"glm-4-9b", "智谱翻译"},
        {"THUDM/GLM-4-9B-0414", "智谱翻译"},
        {"hunyuan-mt-7b", "腾讯混元翻译"},
        {"Qwen/Qwen3-8B", "通义千问翻译"},
        {"deepseek-v4-flash", "DeepSeek V4"},
        {"deepseek-ai/DeepSeek-V4-Flash", "DeepSeek V4"},
        {"glm-4-5-air", "智谱增强翻译"},
        {"zai-org/GLM-4.5-Air", "智谱增强翻译"},
        {"minimax-m2-5", "MiniMax 翻译"},
        {"MiniMaxAI/MiniMax-M2.5", "MiniMax 翻译"},
        {"Official-Google", "Official-Google"},
    };
    for (const auto& [id, label] : cases)
        EXPECT_EQ(engineOptionLabel(id, request), label) << id;
}

} // namespace
} // namespace norvale
