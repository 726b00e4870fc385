// The vocabulary of the realtime program's workspace: sections, history filter, file-translation chunks,
// onboarding steps, saved translations and provider comparisons.
#pragma once

#include "common/Date.h"
#include "common/EnumRawValues.h"
#include "common/JsonRecord.h"
#include "common/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace norvale {

enum class WorkspaceSection { translate, records, settings };
template <> struct EnumRawValues<WorkspaceSection> {
    static constexpr std::array<std::pair<WorkspaceSection, std::string_view>, 3> cases{
        {{WorkspaceSection::translate, "translate"},
         {WorkspaceSection::records, "records"},
         {WorkspaceSection::settings, "settings"}}};
};

enum class RecordsFilter { all, favorites };
template <> struct EnumRawValues<RecordsFilter> {
    static constexpr std::array<std::pair<RecordsFilter, std::string_view>, 2> cases{
        {{RecordsFilter::all, "all"}, {RecordsFilter::favorites, "favorites"}}};
};

enum class FileTranslationChunkStatus { pending, translated, failed };
template <> struct EnumRawValues<FileTranslationChunkStatus> {
    static constexpr std::array<std::pair<FileTranslationChunkStatus, std::string_view>, 3> cases{
        {{FileTranslationChunkStatus::pending, "pending"},
         {FileTranslationChunkStatus::translated, "translated"},
         {FileTranslationChunkStatus::failed, "failed"}}};
};

// Raw values are the integers 0...6.
enum class OnboardingStep { welcome, primaryMode, offline, tryTranslation, permissions, shortcut, ready };

inline constexpr std::array allOnboardingSteps{
    OnboardingStep::welcome,     OnboardingStep::primaryMode, OnboardingStep::offline, OnboardingStep::tryTranslation,
    OnboardingStep::permissions, OnboardingStep::shortcut,    OnboardingStep::ready};

constexpr int rawValue(OnboardingStep step) {
    return static_cast<int>(step);
}

// The step of a raw value; nothing for an integer outside 0...6.
constexpr std::optional<OnboardingStep> onboardingStep(std::int64_t raw) {
    if (raw < 0 || raw >= static_cast<std::int64_t>(allOnboardingSteps.size()))
        return std::nullopt;
    return allOnboardingSteps[static_cast<std::size_t>(raw)];
}

// One saved translation; identified by `id`. Its JSON form has all eight keys, each required.
struct TranslationHistoryItem {
    Uuid id = Uuid::random();
    Date createdAt;
    std::string mode;
    std::string modelTier;
    std::string sceneName;
    std::string sourceText;
    std::string translatedText;
    bool isFavorite = false;

    bool operator==(const TranslationHistoryItem&) const = default;

    static constexpr auto jsonFields() {
        using T = TranslationHistoryItem;
        return std::tuple{Field{"id", &T::id},
                          Field{"createdAt", &T::createdAt},
                          Field{"mode", &T::mode},
                          Field{"modelTier", &T::modelTier},
                          Field{"sceneName", &T::sceneName},
                          Field{"sourceText", &T::sourceText},
                          Field{"translatedText", &T::translatedText},
                          Field{"isFavorite", &T::isFavorite}};
    }
};

// One provider's answer in a side-by-side comparison; identified by `id`.
struct ProviderComparisonResult {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string translatedText;
    std::string statusText;
    bool isAvailable = false;

    bool operator==(const ProviderComparisonResult&) const = default;
};

// One piece of a file being translated; identified by `index`.
struct FileTranslationChunk {
    std::int64_t index = 0;
    std::string sourceText;
    std::string translatedText;
    std::int64_t attempts = 0;
    FileTranslationChunkStatus status = FileTranslationChunkStatus::pending;

    bool operator==(const FileTranslationChunk&) const = default;
};

} // namespace norvale
