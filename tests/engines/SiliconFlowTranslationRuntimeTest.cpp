// The built-in runtime value: endpoints and the preset table.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "common/http/HttpClient.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Checks the values of a default-constructed SiliconFlowTranslationRuntime: the translation
// presets in their order, the post-processing and reasoning presets, and the service endpoints.
// Each test builds its own runtime, so none depends on another. Most expected values are repeated
// here as literals, so a change to a built-in preset needs the matching change in its test.
TEST(SiliconFlowTranslationRuntime, HoldsTheSixPresetsInOrderWithTheirSettings) {
    SiliconFlowTranslationRuntime runtime;
    struct Row {
        const char* id;
        const char* name;
        const char* model;
        double temperature;
        // Empty and false are different expectations: qwen3-8b must switch thinking off
        // explicitly, while the other rows must leave the setting unset.
        std::optional<bool> thinking;
        double timeout;
    };
    const Row rows[] = {
        {"glm-4-9b", "智谱翻译", "THUDM/GLM-4-9B-0414", 0.08, std::nullopt, 25},
        {"hunyuan-mt-7b", "腾讯混元翻译", "tencent/Hunyuan-MT-7B", 0.05, std::nullopt, 25},
        {"qwen3-8b", "通义千问翻译", "Qwen/Qwen3-8B", 0.08, false, 30},
        {"deepseek-v4-flash", "DeepSeek V4", "deepseek-ai/DeepSeek-V4-Flash", 0.08, std::nullopt, 35},
        {"glm-4-5-air", "智谱增强翻译", "zai-org/GLM-4.5-Air", 0.08, std::nullopt, 30},
        {"minimax-m2-5", "MiniMax 翻译", "MiniMaxAI/MiniMax-M2.5", 0.08, std::nullopt, 40},
    };
    // Stops the test on a size mismatch, since the loop would otherwise index past the end of a
    // shorter list.
    ASSERT_EQ(runtime.translationModels.size(), std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        const auto& preset = runtime.translationModels[index];
        EXPECT_EQ(preset.id, rows[index].id);
        EXPECT_EQ(preset.name, rows[index].name);
        EXPECT_EQ(preset.model, rows[index].model);
        EXPECT_EQ(preset.temperature, rows[index].temperature);
        EXPECT_EQ(preset.enableThinking, rows[index].thinking);
        EXPECT_EQ(preset.thinkingBudget, std::nullopt);
        EXPECT_EQ(preset.timeout, rows[index].timeout);
        EXPECT_EQ(preset.additionalSystemInstruction, std::nullopt);
    }
}

TEST(SiliconFlowTranslationRuntime, HoldsThePostProcessingAndReasoningPresets) {
    SiliconFlowTranslationRuntime runtime;
    EXPECT_EQ(runtime.postProcessModel.id, "postprocess-glm-air");
    EXPECT_EQ(runtime.postProcessModel.name, "精修结果");
    // Tied to index 4, the glm-4-5-air row, instead of a literal: reordering the presets breaks
    // this line, and changing that model must change both.
    EXPECT_EQ(runtime.postProcessModel.model, runtime.translationModels[4].model);
    EXPECT_EQ(runtime.postProcessModel.temperature, 0.04);
    EXPECT_EQ(runtime.postProcessModel.enableThinking, std::nullopt);
    EXPECT_EQ(runtime.postProcessModel.timeout, 30);
    EXPECT_EQ(runtime.reasoningModel.id, "reasoning-r1");
    EXPECT_EQ(runtime.reasoningModel.name, "推理审校");
    EXPECT_EQ(runtime.reasoningModel.model, "deepseek-ai/DeepSeek-R1");
    EXPECT_EQ(runtime.reasoningModel.temperature, 0.05);
    EXPECT_EQ(runtime.reasoningModel.enableThinking, true);
    EXPECT_EQ(runtime.reasoningModel.thinkingBudget, 2048);
    EXPECT_EQ(runtime.reasoningModel.timeout, 90);
}

TEST(SiliconFlowTranslationRuntime, DefaultEndpointsAreHttpsAddressesWithTheirPaths) {
    SiliconFlowTranslationRuntime runtime;
    // The table points into runtime, which outlives it, so the endpoints are checked in place.
    const std::pair<const std::optional<std::string>*, std::string> endpoints[] = {
        {&runtime.baseURL, "/v1/chat/completions"},
        {&runtime.youdaoURL, "/api"},
        {&runtime.deeplFreeURL, "/v2/translate"},
        {&runtime.deeplProURL, "/v2/translate"},
    };
    for (const auto& [url, path] : endpoints) {
        // An empty endpoint ends the test here, before value() would throw.
        ASSERT_TRUE(url->has_value());
        EXPECT_TRUE(url->value().starts_with("https://"));
        EXPECT_TRUE(url->value().ends_with(path));
        EXPECT_TRUE(isSupportedHttpURL(url->value()));
    }
    // Both DeepL addresses end in the same path, so the loop would also pass if they were
    // identical.
    EXPECT_NE(runtime.deeplFreeURL, runtime.deeplProURL);
}

} // namespace
} // namespace norvale
