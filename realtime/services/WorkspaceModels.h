// The observable models of the realtime program's workspace, onboarding and quick translation. Every
// property is published (observers hear of each assignment before the value changes); all access is on
// the main thread. Nothing in the program fills them yet, so their starting values are plain defaults.
#pragma once

#include "realtime/services/AIProviderSettings.h"
#include "realtime/services/AdvancedModelDownloadState.h"
#include "realtime/services/Published.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/services/ServiceShells.h"
#include "realtime/services/TranslationContext.h"
#include "realtime/services/WorkspaceRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace norvale {

// Holds the state of the workspace, the onboarding and the quick translation as three separate
// observable models. Each model owns one signal and hands it to all its properties, so an
// assignment to any of them is announced through that model's signal. The announcement comes
// before the new value is in place, so an observer that reads the property at that moment still
// gets the old one. The models share nothing: primaryMode, translatedText, statusText and
// primaryShortcutText each occur in two of them, and assigning one leaves its namesake as it was.
class MainWorkspaceModel {
public:
    // Declaring the deleted copy constructor suppresses the implicit default one, so it is asked
    // for here. No move operations are generated either: the model stays where it was built, along
    // with the signal its properties were given.
    MainWorkspaceModel() = default;
    MainWorkspaceModel(const MainWorkspaceModel&) = delete;
    MainWorkspaceModel& operator=(const MainWorkspaceModel&) = delete;

    // Must stay above the properties: members are constructed in declaration order and each
    // property's initializer uses this signal. Destruction runs in reverse, so the signal also
    // outlives them.
    WillChangeSignal objectWillChange;

    Published<WorkspaceSection> selectedSection{objectWillChange, WorkspaceSection::translate};
    Published<RecordsFilter> recordsFilter{objectWillChange, RecordsFilter::all};
    Published<bool> isAdvancedSettingsExpanded{objectWillChange, false};
    Published<ProductMode> primaryMode{objectWillChange, ProductMode::realtimeWindow};
    Published<bool> isSidebarPersistent{objectWillChange, false};
    Published<std::string> inputText{objectWillChange, {}};
    Published<std::string> translatedText{objectWillChange, {}};
    Published<std::string> fileName{objectWillChange, {}};
    Published<std::optional<std::string>> fileURL{objectWillChange, std::nullopt}; // a file path
    // Each chunk carries its own status and attempt count, so a file can be partly done, with some
    // chunks failed and others pending, which isTranslating alone cannot express.
    Published<std::vector<FileTranslationChunk>> fileTranslationChunks{objectWillChange, {}};
    Published<std::string> statusText{objectWillChange, {}};
    Published<bool> isTranslating{objectWillChange, false};
    Published<std::vector<TranslationSceneProfile>> scenes{objectWillChange, {}};
    // Refers to a scene by the id of its profile, not by position in scenes. A profile whose JSON
    // lacks an id gets a new one at every decoding, so an id kept here stops matching once such a
    // profile is decoded again.
    Published<std::string> selectedSceneID{objectWillChange, {}};
    Published<bool> autoSceneSelectionEnabled{objectWillChange, false};
    Published<std::string> detectedAppName{objectWillChange, {}};
    Published<std::string> detectedWindowTitle{objectWillChange, {}};
    Published<std::string> detectedLocationSummary{objectWillChange, {}};
    // Separate from selectedSceneID: assigning the detected scene does not by itself change the
    // selected one.
    Published<std::string> detectedSceneID{objectWillChange, {}};
    Published<std::string> detectedSceneReason{objectWillChange, {}};
    Published<std::string> customKnowledge{objectWillChange, {}};
    Published<std::string> postProcessingPreviewInput{objectWillChange, {}};
    Published<std::string> postProcessingPreviewOutput{objectWillChange, {}};
    // Not an empty configuration: the member defaults turn on the grammar check and keyword
    // replacement, with one replacement rule, and leave the AI prompt and script off. That rule
    // gets a random id, so the starting configurations of two models do not compare equal.
    Published<PostProcessingConfiguration> postProcessing{objectWillChange, {}};
    Published<AIProviderConfiguration> providerConfiguration{objectWillChange, {}};
    Published<std::string> providerAPIKeySuffix{objectWillChange, {}};
    Published<std::string> providerStatusText{objectWillChange, {}};
    Published<AIProviderUsageSnapshot> providerUsageSnapshot{objectWillChange, {}};
    Published<bool> isTestingProvider{objectWillChange, false};
    Published<bool> isComparingProviders{objectWillChange, false};
    Published<std::vector<ProviderComparisonResult>> providerComparisonResults{objectWillChange, {}};
    // The list is published as a whole; the items are plain records without a signal of their own.
    Published<std::vector<TranslationHistoryItem>> history{objectWillChange, {}};
    Published<std::string> historySearchQuery{objectWillChange, {}};
    Published<bool> saveHistoryEnabled{objectWillChange, false};
};

// State of the first-run steps, built like the workspace model: one signal declared first, then
// the properties that use it, and no copying. The step and the permission flags are independent
// values; nothing in this class moves the step on when a permission is granted.
class OnboardingModel {
public:
    OnboardingModel() = default;
    OnboardingModel(const OnboardingModel&) = delete;
    OnboardingModel& operator=(const OnboardingModel&) = delete;

    WillChangeSignal objectWillChange;

    Published<OnboardingStep> step{objectWillChange, OnboardingStep::welcome};
    Published<ProductMode> primaryMode{objectWillChange, ProductMode::realtimeWindow};
    Published<std::string> demoSource{objectWillChange, {}};
    Published<std::string> demoTranslation{objectWillChange, {}};
    Published<std::string> demoStatus{objectWillChange, {}};
    Published<bool> isDemoTranslating{objectWillChange, false};
    Published<bool> hasScreenRecordingPermission{objectWillChange, false};
    Published<bool> hasAccessibilityPermission{objectWillChange, false};
    // Kept apart from hasScreenRecordingPermission, so "asked but not granted" (true here, false
    // there) differs from "not asked yet" (false in both).
    Published<bool> didRequestScreenRecordingPermission{objectWillChange, false};
    Published<bool> didRequestAccessibilityPermission{objectWillChange, false};
    Published<std::string> screenRecordingPermissionNote{objectWillChange, {}};
    Published<std::string> accessibilityPermissionNote{objectWillChange, {}};
    Published<std::string> primaryShortcutText{objectWillChange, {}};
    Published<bool> isRecordingShortcut{objectWillChange, false};
    Published<std::string> shortcutStatus{objectWillChange, {}};
};

// State of the quick translation, with the same signal-first layout and ban on copying. It holds
// results, shortcut, model tier, download and update state together, so an observer of its signal
// is also told of changes that have nothing to do with the translated text.
class QuickTranslationModel {
public:
    QuickTranslationModel() = default;
    QuickTranslationModel(const QuickTranslationModel&) = delete;
    QuickTranslationModel& operator=(const QuickTranslationModel&) = delete;

    WillChangeSignal objectWillChange;

    Published<QuickTranslationTrigger> trigger{objectWillChange, QuickTranslationTrigger::selection};
    Published<bool> isPaused{objectWillChange, false};
    Published<bool> isWorking{objectWillChange, false};
    Published<std::string> sourceText{objectWillChange, {}};
    Published<std::string> translatedText{objectWillChange, {}};
    // Each definition gets a random id when built without one, and equality compares ids too, so
    // two lookups giving the same texts can still compare unequal.
    Published<std::vector<DictionaryDefinition>> definitions{objectWillChange, {}};
    Published<std::string> statusText{objectWillChange, {}};
    Published<std::string> contextStatusText{objectWillChange, {}};
    Published<std::string> primaryShortcutText{objectWillChange, {}};
    Published<bool> isRecordingPrimaryShortcut{objectWillChange, false};
    Published<bool> isRealtimeWindowOpen{objectWillChange, false};
    Published<TranslationModelTier> translationModelTier{objectWillChange, TranslationModelTier::basic};
    Published<AdvancedModelDownloadState> advancedModelDownloadState{objectWillChange, {}};
    Published<bool> launchAtLoginEnabled{objectWillChange, false};
    Published<std::string> launchAtLoginStatusText{objectWillChange, {}};
    Published<AppUpdatePresentation> updatePresentation{objectWillChange, {}};
    Published<bool> autoClearsResults{objectWillChange, false};
};

} // namespace norvale
