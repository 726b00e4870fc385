/*
 * Checks how a translation request is turned into engines, in two stages. First the list of ids is
 * settled: the request's own list, else NORVALE_ENGINE_IDS, else official Google. Then each id is
 * resolved to one case of Selection, trying the fixed ids, then the request's provider
 * configurations, then the rows of runtime.translationModels, and ending at Unavailable. The tests
 * fill a BackendRequest by hand and enter at the stage they pin down: requestedEngineIds for the
 * list, resolveEngineSelection for one id, resolveEngineSelections for both together.
 */
#include "backend/engines/EngineSelection.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::providerConfig;
using Selection = TranslationEngineSelection;

class EngineSelectionTest : public testing::TranslateTest {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees a runtime that another
    // one has used.
    SiliconFlowTranslationRuntime runtime = testing::loopbackOnlyRuntime();
};

// The first half counts on NORVALE_ENGINE_IDS naming no engine when the test starts, since an
// unset list lets the environment decide.
TEST_F(EngineSelectionTest, NoIdsAnywhereSelectsOfficialGoogle) {
    BackendRequest request;
    auto selections = runtime.resolveEngineSelections(request);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_TRUE(selections[0].is<Selection::OfficialGoogle>());

    request.engineIds = std::vector<std::string>{};
    setenv("NORVALE_ENGINE_IDS", "deepl", 1); // an empty list in the request still wins
    selections = runtime.resolveEngineSelections(request);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_TRUE(selections[0].is<Selection::OfficialGoogle>());
}

TEST_F(EngineSelectionTest, RequestIdsAreTrimmedWithBlanksAndRepeatsDropped) {
    BackendRequest request;
    // Trimming has to come before the check for repeats: " deepl " and "\tdeepl\n" both become
    // "deepl" and count as repeats. Five entries shrink to two, in the order of first appearance.
    request.engineIds = std::vector<std::string>{" deepl ", "deepl", "", "local-basic", "\tdeepl\n"};
    EXPECT_EQ(requestedEngineIds(request), (std::vector<std::string>{"deepl", "local-basic"}));
}

TEST_F(EngineSelectionTest, EnvironmentIdsApplyOnlyWithoutRequestIds) {
    // Splitting at commas gives "youdao-nmt", "", " local-basic ", "youdao-nmt" and "", and the
    // same clean-up as for request ids leaves two.
    setenv("NORVALE_ENGINE_IDS", "youdao-nmt,, local-basic ,youdao-nmt,", 1);
    BackendRequest request;
    EXPECT_EQ(requestedEngineIds(request), (std::vector<std::string>{"youdao-nmt", "local-basic"}));
    // The variable is still set here, so this shows that request ids replace the environment's ids
    // and are not merged with them.
    request.engineIds = std::vector<std::string>{"qwen3-8b"};
    EXPECT_EQ(requestedEngineIds(request), std::vector<std::string>{"qwen3-8b"});
}

TEST_F(EngineSelectionTest, FixedIdsWinOverConfigurationsAndNeedExactSpelling) {
    BackendRequest request;
    // The configuration borrows a fixed id but names another provider. If configurations were
    // searched first, the next check would get OpenAPI.
    request.providerConfigs = std::vector{providerConfig("youdao-nmt", "openapi")};
    EXPECT_TRUE(runtime.resolveEngineSelection("youdao-nmt", request).is<Selection::Youdao>());
    EXPECT_TRUE(runtime.resolveEngineSelection("local-basic", request).is<Selection::LocalBasic>());
    EXPECT_TRUE(runtime.resolveEngineSelection("local-advanced", request).is<Selection::LocalAdvanced>());
    EXPECT_TRUE(runtime.resolveEngineSelection("official-deepseek-v4", request).is<Selection::OfficialDeepSeek>());
    // Resolving a single id neither trims nor folds case; trimming belongs to the list stage. An
    // unmatched id comes back unchanged as both id and name, trailing space included.
    for (const std::string id : {"Local-Basic", "local-basic "}) {
        Selection selection = runtime.resolveEngineSelection(id, request);
        ASSERT_TRUE(selection.is<Selection::Unavailable>()) << id;
        EXPECT_EQ(selection.as<Selection::Unavailable>().id, id);
        EXPECT_EQ(selection.as<Selection::Unavailable>().name, id);
    }
}

TEST_F(EngineSelectionTest, OnlyTheFirstConfigurationWithTheIdCounts) {
    BackendRequest request;
    // Both entries share one id, so DeepL can only come from the first; letting the last one win
    // would give OpenAPI.
    request.providerConfigs = std::vector{providerConfig("mine", "deepl"), providerConfig("mine", "openapi")};
    Selection selection = runtime.resolveEngineSelection("mine", request);
    ASSERT_TRUE(selection.is<Selection::DeepL>());
    EXPECT_EQ(selection.as<Selection::DeepL>().config.providerId, "deepl");

    // An unknown provider on the first match stops the id search; the preset table still answers.
    request.providerConfigs = std::vector{providerConfig("qwen3-8b", "mystery"), providerConfig("qwen3-8b", "deepl")};
    selection = runtime.resolveEngineSelection("qwen3-8b", request);
    ASSERT_TRUE(selection.is<Selection::SiliconFlow>());
    // The row is picked by position, so reordering translationModels breaks this check even when
    // lookup still works. A search that went on to the second entry would have given DeepL.
    EXPECT_EQ(selection.as<Selection::SiliconFlow>().preset, runtime.translationModels[2]);
}

TEST_F(EngineSelectionTest, EachProviderIdGivesItsEngine) {
    BackendRequest request;
    // The ids are arbitrary and match nothing else, which leaves the provider id as the only thing
    // that can decide the engine.
    request.providerConfigs = std::vector{providerConfig("a", "openapi"), providerConfig("b", "claude"),
                                          providerConfig("c", "openrouter"), providerConfig("d", "siliconflow")};
    EXPECT_TRUE(runtime.resolveEngineSelection("a", request).is<Selection::OpenAPI>());
    EXPECT_TRUE(runtime.resolveEngineSelection("b", request).is<Selection::Claude>());
    EXPECT_TRUE(runtime.resolveEngineSelection("c", request).is<Selection::OpenRouter>());
    EXPECT_TRUE(runtime.resolveEngineSelection("d", request).is<Selection::SiliconFlow>());
}

TEST_F(EngineSelectionTest, SiliconFlowConfigurationServesAModelListedWithSpaces) {
    BackendRequest request;
    auto config = providerConfig("sf", "siliconflow");
    // The id asked for below is this list entry, not the configuration's own id "sf". The entry is
    // trimmed before it is compared, and the trimmed form fills id, model and name.
    config.modelIds = std::vector<std::string>{"  vendor/Model-X  "};
    request.providerConfigs = std::vector{config};
    Selection selection = runtime.resolveEngineSelection("vendor/Model-X", request);
    ASSERT_TRUE(selection.is<Selection::SiliconFlow>());
    const ModelPreset& preset = selection.as<Selection::SiliconFlow>().preset;
    EXPECT_EQ(preset.id, "vendor/Model-X");
    EXPECT_EQ(preset.model, "vendor/Model-X");
    EXPECT_EQ(preset.name, "vendor/Model-X");
    EXPECT_EQ(preset.temperature, 0.08);
    EXPECT_EQ(preset.timeout, 35);
    EXPECT_EQ(preset.enableThinking, false);
    EXPECT_EQ(preset.thinkingBudget, std::nullopt);
    EXPECT_EQ(preset.additionalSystemInstruction, std::nullopt);
}

TEST_F(EngineSelectionTest, ConfigurationsComeBeforeBuiltInRowsWhichFillTheGaps) {
    BackendRequest request;
    auto config = providerConfig("sf", "siliconflow");
    // This model also has a built-in row, so both sources could answer. The configuration wins
    // field by field, and the row supplies what it leaves out or gives in unusable form.
    config.modelIds = std::vector<std::string>{"Qwen/Qwen3-8B"};
    config.temperature = "warm";
    config.timeoutSeconds = " 20 ";
    config.enableReasoning = true;
    config.systemInstruction = "  Be brief.  ";
    request.providerConfigs = std::vector{config};
    Selection selection = runtime.resolveEngineSelection("Qwen/Qwen3-8B", request);
    ASSERT_TRUE(selection.is<Selection::SiliconFlow>());
    const ModelPreset& preset = selection.as<Selection::SiliconFlow>().preset;
    EXPECT_EQ(preset.id, "Qwen/Qwen3-8B");
    EXPECT_EQ(preset.model, "Qwen/Qwen3-8B");
    EXPECT_EQ(preset.name, "通义千问翻译"); // the row's name
    EXPECT_EQ(preset.temperature, 0.08);    // the row's, as the text is not a number
    // The configured " 20 " is trimmed and read as a number, so it beats the row's timeout, unlike
    // "warm" above.
    EXPECT_EQ(preset.timeout, 20);
    EXPECT_EQ(preset.enableThinking, true);
    EXPECT_EQ(preset.thinkingBudget, 2048);
    EXPECT_EQ(preset.additionalSystemInstruction, "Be brief.");

    // A custom model is trimmed and replaces only the model; the id stays the one that was asked
    // for, so the two may differ.
    request.providerConfigs->front().customModel = " vendor/Other ";
    selection = runtime.resolveEngineSelection("Qwen/Qwen3-8B", request);
    EXPECT_EQ(selection.as<Selection::SiliconFlow>().preset.id, "Qwen/Qwen3-8B");
    EXPECT_EQ(selection.as<Selection::SiliconFlow>().preset.model, "vendor/Other");
}

TEST_F(EngineSelectionTest, PlaceholderNameFallsBackToTheModel) {
    BackendRequest request;
    auto config = providerConfig("custom-engine", "siliconflow");
    // A display name of spaces counts as missing, and the name set next is treated as a
    // placeholder, so neither reaches the preset.
    config.displayName = "   ";
    config.name = "翻译服务";
    request.providerConfigs = std::vector{config};
    Selection selection = runtime.resolveEngineSelection("custom-engine", request);
    EXPECT_EQ(selection.as<Selection::SiliconFlow>().preset.name, "custom-engine");
}

TEST_F(EngineSelectionTest, BuiltInRowsAnswerByIdOrModelAndUnknownIdsKeepTheirPlace) {
    BackendRequest request;
    // The first id matches a row by its id and the last by its model. The unknown one in the
    // middle still takes a slot, so selections[i] keeps answering engineIds[i].
    request.engineIds = std::vector<std::string>{"glm-4-9b", "nothing-like-this", "tencent/Hunyuan-MT-7B"};
    auto selections = runtime.resolveEngineSelections(request);
    ASSERT_EQ(selections.size(), 3u);
    EXPECT_EQ(selections[0].as<Selection::SiliconFlow>().preset, runtime.translationModels[0]);
    EXPECT_EQ(selections[1].as<Selection::Unavailable>().id, "nothing-like-this");
    EXPECT_EQ(selections[2].as<Selection::SiliconFlow>().preset, runtime.translationModels[1]);
}

} // namespace
} // namespace norvale
