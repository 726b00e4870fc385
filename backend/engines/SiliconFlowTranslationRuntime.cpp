// The built-in endpoints and model presets of the online engines.
#include "backend/engines/SiliconFlowTranslationRuntime.h"

#include "common/http/HttpClient.h"

namespace norvale {

namespace {

// Builds the default runtime: service addresses, the table of translation models and the two
// models for the passes after translation. Each address goes through this check, so an unsupported
// one becomes nullopt instead of a string that fails later. The constructor fills everything once,
// and the object is then only read.
std::optional<std::string> endpoint(const char* url) {
    if (!isSupportedHttpURL(url))
        return std::nullopt;
    return std::string(url);
}

// Leaves thinkingBudget untouched, so a model that needs one gets it afterwards.
ModelPreset preset(std::string id, std::string name, std::string model, double temperature,
                   std::optional<bool> enableThinking, double timeout) {
    ModelPreset preset;
    preset.id = std::move(id);
    preset.name = std::move(name);
    preset.model = std::move(model);
    preset.temperature = temperature;
    preset.enableThinking = enableThinking;
    preset.timeout = timeout;
    return preset;
}

} // namespace

// The fifth argument has three states: nullopt leaves thinking unspecified, false switches it off
// as for "qwen3-8b", and true switches it on as for "reasoning-r1".
SiliconFlowTranslationRuntime::SiliconFlowTranslationRuntime()
    : baseURL(endpoint("https://api.siliconflow.cn/v1/chat/completions")),
      youdaoURL(endpoint("https://openapi.youdao.com/api")),
      deeplFreeURL(endpoint("https://api-free.deepl.com/v2/translate")),
      deeplProURL(endpoint("https://api.deepl.com/v2/translate")),
      translationModels{
          preset("glm-4-9b", "智谱翻译", "THUDM/GLM-4-9B-0414", 0.08, std::nullopt, 25),
          preset("hunyuan-mt-7b", "腾讯混元翻译", "tencent/Hunyuan-MT-7B", 0.05, std::nullopt, 25),
          preset("qwen3-8b", "通义千问翻译", "Qwen/Qwen3-8B", 0.08, false, 30),
          preset("deepseek-v4-flash", "DeepSeek V4", "deepseek-ai/DeepSeek-V4-Flash", 0.08, std::nullopt, 35),
          preset("glm-4-5-air", "智谱增强翻译", "zai-org/GLM-4.5-Air", 0.08, std::nullopt, 30),
          preset("minimax-m2-5", "MiniMax 翻译", "MiniMaxAI/MiniMax-M2.5", 0.08, std::nullopt, 40),
      },
      postProcessModel(preset("postprocess-glm-air", "精修结果", "zai-org/GLM-4.5-Air", 0.04, std::nullopt, 30)),
      reasoningModel(preset("reasoning-r1", "推理审校", "deepseek-ai/DeepSeek-R1", 0.05, true, 90)) {
    reasoningModel.thinkingBudget = 2048;
}

} // namespace norvale
