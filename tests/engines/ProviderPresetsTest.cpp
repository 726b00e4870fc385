// Presets and names of configured providers, the service language codes and the request signature digest.
#include "backend/engines/ProviderPresets.h"
#include "backend/engines/ServiceLanguageCodes.h"
#include "common/digest/Sha256.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Checks how a provider configuration becomes a display name and a model preset, how language
// codes are mapped for two services, and which digests sha256Hex gives. The provider tests start
// from a configuration that holds just an id and a provider id, then fill in and reassign its
// fields, so an expectation depends on the assignments above it. The language and digest tests
// pass literals and share no state.
BackendProviderConfig config(const std::string& providerId) {
    BackendProviderConfig config;
    config.id = "configured-1";
    config.providerId = providerId;
    return config;
}

TEST(ProviderDisplayName, TakesTheFirstUsableNameInOrder) {
    auto openapi = config("openapi");
    EXPECT_EQ(providerDisplayName(openapi, "OpenAI API 兼容"), "OpenAI API 兼容");
    // The blank displayName is skipped and the name 翻译服务 does not count as usable, so the model is
    // next, trimmed from " gpt-x " to "gpt-x". An ordinary name set below beats that same model.
    openapi.customModel = " gpt-x ";
    openapi.name = "翻译服务";
    openapi.displayName = "   ";
    EXPECT_EQ(providerDisplayName(openapi, "OpenAI API 兼容"), "gpt-x");
    openapi.name = " My service ";
    EXPECT_EQ(providerDisplayName(openapi, "OpenAI API 兼容"), "My service");
    openapi.displayName = " Shown ";
    EXPECT_EQ(providerDisplayName(openapi, "OpenAI API 兼容"), "Shown");

    auto deepl = config("deepl");
    // For this provider the custom model is no source of a name, so with 翻译服务 passed over again
    // the supplied default is left.
    deepl.customModel = "not a model";
    deepl.name = "翻译服务";
    EXPECT_EQ(providerDisplayName(deepl, "DeepL"), "DeepL");
}

TEST(ModelPresetFromConfig, ReadsNumbersWholeAndFallsBackToDefaults) {
    auto openapi = config("openapi");
    openapi.temperature = " 0.3 ";
    openapi.timeoutSeconds = "60";
    auto preset = modelPresetFromConfig(openapi, "OpenAI API 兼容", "gpt-4o-mini");
    EXPECT_EQ(preset.id, "configured-1");
    EXPECT_EQ(preset.name, "OpenAI API 兼容");
    EXPECT_EQ(preset.model, "gpt-4o-mini");
    // The comparison is exact, so the trimmed text must parse to the same double as the literal
    // 0.3.
    EXPECT_EQ(preset.temperature, 0.3);
    EXPECT_EQ(preset.timeout, 60);
    EXPECT_EQ(preset.enableThinking, false);
    EXPECT_EQ(preset.thinkingBudget, std::nullopt);
    EXPECT_EQ(preset.additionalSystemInstruction, std::nullopt);

    // A number counts only if the whole trimmed text is a finite decimal: "0.3x" is not cut to
    // 0.3, and "1e999" overflows a double. Both fields then take their defaults.
    for (std::string bad : {"warm", "0,3", "0.3x", "", "  ", "inf", "nan", "1e999", "+-1", "0x1p3"}) {
        openapi.temperature = bad;
        openapi.timeoutSeconds = bad;
        auto fallback = modelPresetFromConfig(openapi, "OpenAI API 兼容", "gpt-4o-mini");
        EXPECT_EQ(fallback.temperature, 0.08) << bad;
        EXPECT_EQ(fallback.timeout, 45) << bad;
    }
    // Parsed values are not clamped: a negative temperature and a zero timeout come through. One
    // leading plus is accepted, unlike "+-1" above.
    openapi.temperature = "-0.5";
    openapi.timeoutSeconds = "+0";
    auto unbounded = modelPresetFromConfig(openapi, "n", "m");
    EXPECT_EQ(unbounded.temperature, -0.5);
    EXPECT_EQ(unbounded.timeout, 0);
}

TEST(ModelPresetFromConfig, CarriesReasoningInstructionAndModel) {
    auto claude = config("claude");
    claude.enableReasoning = true;
    claude.systemInstruction = "  Be brief.  ";
    auto preset = modelPresetFromConfig(claude, "Claude API 兼容", "");
    EXPECT_EQ(preset.model, "");
    EXPECT_EQ(preset.enableThinking, true);
    // Turning reasoning on also sets the budget; in the test above, with it off, the budget stays
    // empty.
    EXPECT_EQ(preset.thinkingBudget, 2048);
    EXPECT_EQ(preset.additionalSystemInstruction, "Be brief.");
    claude.customModel = " claude-x ";
    claude.systemInstruction = " ";
    preset = modelPresetFromConfig(claude, "Claude API 兼容", "");
    EXPECT_EQ(preset.model, "claude-x");
    EXPECT_EQ(preset.additionalSystemInstruction, std::nullopt);
}

TEST(ServiceLanguageCodes, MapDeepLTargets) {
    const std::pair<const char*, const char*> mapped[] = {
        {"zh-Hans", "ZH-HANS"}, {"zh-CHS", "ZH-HANS"}, {"zh", "ZH-HANS"}, {"zh-Hant", "ZH-HANT"}, {"zh-CHT", "ZH-HANT"},
        {"en", "EN-US"},        {"pt", "PT-BR"},       {"ja", "JA"},      {"uk", "UK"},           {"ro", "RO"},
    };
    for (const auto& [code, expected] : mapped)
        EXPECT_EQ(deepLLanguageCode(code, "ZH-HANS"), expected) << code;
    // Matching is case-sensitive and runs one way: "ZH-HANS" is a result of the mapping but not a
    // key, so it falls back too.
    for (const char* unsupported : {"hi", "vi", "th", "id", "ms", "he", "no", "ZH-HANS", "EN", "", "auto"})
        EXPECT_EQ(deepLLanguageCode(unsupported, "FALLBACK"), "FALLBACK") << unsupported;
}

TEST(ServiceLanguageCodes, MapYoudaoCodes) {
    EXPECT_EQ(youdaoLanguageCode("auto", "zh-CHS"), "zh-CHS");
    EXPECT_EQ(youdaoLanguageCode("auto", "auto"), "auto");
    EXPECT_EQ(youdaoLanguageCode("it", "auto"), "auto");
    EXPECT_EQ(youdaoLanguageCode("zh", "auto"), "zh-CHS");
    EXPECT_EQ(youdaoLanguageCode("zh-Hant", "auto"), "zh-CHT");
    for (const char* same : {"en", "ja", "ko", "fr", "de", "es", "ru"})
        EXPECT_EQ(youdaoLanguageCode(same, "auto"), same);
    // An unknown source code gives the second argument, so uppercase "EN" ends up as "zh-CHS".
    EXPECT_EQ(youdaoLanguageCode("EN", "zh-CHS"), "zh-CHS");
}

TEST(Sha256Hex, GivesTheStandardDigests) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("你好").size(), 64u);
}

} // namespace
} // namespace norvale
