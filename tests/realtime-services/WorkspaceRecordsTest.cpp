// The workspace vocabulary: onboarding steps by number, the history item's JSON form, equality.
#include "realtime/services/WorkspaceModels.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Checks the workspace records and the model for quick translations. Step numbers and raw strings
// convert to enum values, with numbers outside the range giving no step, and a history item must
// come through JSON unchanged. The model signals before it stores a differing value, so its
// observers read the old one, and an equal assignment passes silently.
TEST(WorkspaceRecordsTest, OnboardingStepsConvertFromTheirNumbersOnly) {
    EXPECT_EQ(onboardingStep(0), OnboardingStep::welcome);
    EXPECT_EQ(onboardingStep(6), OnboardingStep::ready);
    // The steps run from 0 to 6, so 7 and -1 are the nearest numbers outside on either side.
    EXPECT_EQ(onboardingStep(7), std::nullopt);
    EXPECT_EQ(onboardingStep(-1), std::nullopt);
    for (OnboardingStep step : allOnboardingSteps)
        EXPECT_EQ(onboardingStep(rawValue(step)), step);
}

TEST(WorkspaceRecordsTest, HistoryItemsRoundTripAndNeedEveryKey) {
    std::string error;
    // The time is a count of seconds from the reference date, and its half second must survive the
    // round trip. The value is exact in binary, so it can be compared directly.
    Json json = Json::parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","createdAt":787000000.5,)"
                            R"("mode":"selection","modelTier":"basic","sceneName":"通用","sourceText":"hello",)"
                            R"("translatedText":"你好","isFavorite":true})");
    std::optional<TranslationHistoryItem> item = decodeJson<TranslationHistoryItem>(json.dump(), error);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->createdAt.secondsSinceReferenceDate, 787000000.5);
    EXPECT_TRUE(item->isFavorite);
    // Comparing the written texts also checks the order of the keys and the upper-case id.
    EXPECT_EQ(encodeJson(*item), json.dump());

    // The rest of the item is still valid, so the refusal comes from this one key; a missing
    // favourite mark is not read as false.
    json.erase("isFavorite");
    EXPECT_FALSE(decodeJson<TranslationHistoryItem>(json.dump(), error));
}

TEST(WorkspaceRecordsTest, RecordsCompareEveryField) {
    FileTranslationChunk a{3, "source", "", 1, FileTranslationChunkStatus::pending};
    FileTranslationChunk b = a;
    EXPECT_EQ(a, b);
    b.status = FileTranslationChunkStatus::failed;
    EXPECT_NE(a, b);
    EXPECT_EQ(rawValue(WorkspaceSection::records), "records");
    EXPECT_EQ(fromRawValue<RecordsFilter>("favorites"), RecordsFilter::favorites);
}

TEST(WorkspaceModelsTest, EveryChangeIsAnnouncedBeforeTheValueChanges) {
    QuickTranslationModel model;
    std::vector<bool> seenPaused;
    model.objectWillChange.subscribe([&] { seenPaused.push_back(model.isPaused.get()); });
    model.isPaused = true;
    model.isPaused = true;
    model.isPaused = false;
    // The first assignment records false, the value still held, the repeated one records nothing,
    // and the return to false records true.
    EXPECT_EQ(seenPaused, (std::vector<bool>{false, true}));
}

TEST(WorkspaceModelsTest, QuickTranslationAnnouncesTheAdvancedModelDownload) {
    QuickTranslationModel model;
    EXPECT_EQ(model.advancedModelDownloadState.get().kind, AdvancedModelDownloadState::Kind::notDownloaded);
    int announcements = 0;
    model.objectWillChange.subscribe([&] { ++announcements; });
    AdvancedModelDownloadState downloading;
    downloading.kind = AdvancedModelDownloadState::Kind::downloading;
    downloading.progress = 0.5;
    // The state is replaced as a whole, so kind and progress change together under a single
    // announcement.
    model.advancedModelDownloadState = downloading;
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(model.advancedModelDownloadState.get(), downloading);
}

} // namespace
} // namespace norvale
