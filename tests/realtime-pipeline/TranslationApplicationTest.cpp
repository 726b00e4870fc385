// Applying translations in the pipeline: provisional and final blocks, retries with back-off and giving
// up, progress and pending regions on the overlay model, and the counted status texts.
#include "tests/realtime-pipeline/PipelineTestParts.h"
#include "tests/support/ProcessRunner.h"

#include "realtime/pipeline/RealtimeStatusTexts.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/InterfaceLocalization.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale::testing {
namespace {

// The overlay model is read on the main thread, where it is updated, so the test does not race
// with a publish.
RealtimeTranslationProgress progressOf(PipelineHarness& harness) {
    return harness.onMain<RealtimeTranslationProgress>([&] { return harness.model.translationProgress.get(); });
}

RealtimePendingRegions pendingOf(PipelineHarness& harness) {
    return harness.onMain<RealtimePendingRegions>([&] { return harness.model.pendingTranslationRegions.get(); });
}

// The translator first delivers only a partial text and is held there. The block must already be
// visible, while progress and the final sources wait for the finished run.
TEST(TranslationApplication, StreamedTranslationShowsAtOnceButCountsOnlyOnceTheRunCompletesIt) {
    PipelineHarness harness;
    const std::string text = "Hello world";
    harness.translator->table[text] = "你好，世界";
    harness.translator->provisional[text] = "你好";
    // Holding this source keeps its run from completing, which gives the test time to look at the
    // provisional state.
    harness.translator->holding.insert(text);
    harness.setLines({text});
    harness.submit(PipelineHarness::frame(1));
    // The timer is armed on another thread once the partial text is in, so firing is tried again
    // until there is something to fire.
    ASSERT_TRUE(eventually([&] { return harness.timer->fireWithin(0.3); }));
    ASSERT_TRUE(
        eventually([&] { return harness.read<std::size_t>([](auto& p) { return p.stableBlocks().size(); }) == 1; }));
    // The pipeline's own state is already up to date, but the model changes only after the main
    // thread has done its queued work.
    harness.main.waitUntilDone(2s);

    EXPECT_EQ(harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); })[0].translatedText,
              "你好");
    EXPECT_TRUE(harness.read<std::set<std::string>>([](auto& p) { return p.finalSources(); }).empty());
    EXPECT_EQ(progressOf(harness), (RealtimeTranslationProgress{0, 1}));
    // A partial block sitting on its paragraph no longer marks it pending.
    EXPECT_TRUE(pendingOf(harness).rects.empty());

    {
        std::lock_guard lock(harness.translator->mutex);
        harness.translator->holding.clear();
    }
    harness.runTranslations();
    EXPECT_EQ(harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); })[0].translatedText,
              "你好，世界");
    EXPECT_EQ(harness.read<std::set<std::string>>([](auto& p) { return p.finalSources(); }),
              std::set<std::string>{text});
    EXPECT_EQ(progressOf(harness), (RealtimeTranslationProgress{1, 1}));
    // Usage is counted from the source text, here 11 characters, and has been recorded once
    // although the translation was shown twice.
    EXPECT_EQ(harness.recordedUsage.load(), static_cast<std::int64_t>(text.size()));
}

// One source always succeeds and the other has no table entry, so its result is unusable. Failures
// one and two arm timers of 1 s and 2 s; the third ends the attempts. In the second pass the
// missing entry is added just in time for the third attempt.
TEST(TranslationApplication, UnusableResultsAreRetriedAfterOneThenTwoSecondsAndGivenUpAfterTheThird) {
    for (bool succeedsAtLast : {false, true}) {
        TemporaryDirectory folder;
        DebugLogger logger({folder.path(), true, false});
        PipelineHarness harness(&logger);
        const std::string good = "Hello world";
        const std::string bad = "Unknown words";
        harness.translator->table[good] = "你好，世界";
        harness.setLines({good, bad});
        harness.submit(PipelineHarness::frame(1));
        harness.runTranslations();

        for (double delay : {1.0, 2.0}) {
            auto retries = harness.read<std::map<std::string, RecognitionPipeline::TranslationRetry>>(
                [](auto& p) { return p.translationRetries(); });
            ASSERT_EQ(retries.count(bad), 1u);
            // Retry times are kept on the uptime clock, not on the wall clock that the frame
            // throttle uses.
            EXPECT_DOUBLE_EQ(retries[bad].readyAt, harness.uptime.now + delay);
            // Exactly one timer is expected: the earlier one is used up and the good source needs
            // none.
            EXPECT_EQ(harness.timer->delays(), std::vector<double>{delay});
            EXPECT_EQ(progressOf(harness), (RealtimeTranslationProgress{1, 2}));
            // While the retry timer is armed the failed paragraph shows as pending.
            EXPECT_EQ(pendingOf(harness).rects, std::vector<Rect>{linesOf({good, bad})[1].boundingBox});
            // Only the failed source is discarded from the cache; the good translation beside it
            // stays.
            EXPECT_EQ(harness.cache->discarded.back(), std::set<std::string>{bad});
            // The clock has to reach readyAt before the timer fires, or the source would not be
            // due yet.
            harness.uptime.advance(delay);
            // The 2 s timer starts the third attempt, so the entry is in place for the last one
            // allowed.
            if (succeedsAtLast && delay == 2.0)
                harness.translator->table[bad] = "未知的词";
            harness.timer->fireOldest();
            harness.runTranslations();
        }

        auto retries = harness.read<std::map<std::string, RecognitionPipeline::TranslationRetry>>(
            [](auto& p) { return p.translationRetries(); });
        EXPECT_EQ(harness.timer->count(), 0u) << succeedsAtLast;
        EXPECT_TRUE(pendingOf(harness).rects.empty()) << succeedsAtLast;
        if (succeedsAtLast) {
            // Success removes the retry record, so an earlier failure is not held against the
            // source later.
            EXPECT_TRUE(retries.empty());
            EXPECT_EQ(progressOf(harness), (RealtimeTranslationProgress{2, 2}));
        } else {
            // The record of a source that was given up stays, with all three attempts counted.
            EXPECT_EQ(retries[bad].attempts, 3);
            EXPECT_EQ(progressOf(harness), (RealtimeTranslationProgress{1, 1}))
                << "the given-up paragraph leaves the total";
            // The log is written in the background, so wait for it before opening the file.
            logger.waitUntilWritten(2s);
            std::ifstream file(logger.fileURL());
            std::stringstream log;
            log << file.rdbuf();
            EXPECT_NE(log.str().find("attempt=1 exhausted=false delay=1.0"), std::string::npos) << log.str();
            // The delay doubles from 1 to 2 to 4 s. The last value is only logged, as no timer was
            // armed after the third failure.
            EXPECT_NE(log.str().find("attempt=3 exhausted=true delay=4.0"), std::string::npos) << log.str();
        }
    }
}

// A result is accepted only for the current run, so a slow answer cannot overwrite a newer
// translation.
TEST(TranslationApplication, ResultsOfAnOlderRunAreDropped) {
    PipelineHarness harness;
    harness.translator->table["Hello world"] = "你好，世界";
    harness.setLines({"Hello world"});
    harness.submit(PipelineHarness::frame(1));
    harness.runTranslations();
    TranslationBlock stale = harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); })[0];
    stale.translatedText = "旧的";
    // Serial 0 is older than the run that produced the visible block. The source is even passed as
    // final, and the text must still not change.
    harness.pipeline->apply({stale}, 0, {stale.sourceText}, {});
    EXPECT_EQ(harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); })[0].translatedText,
              "你好，世界");
}

TEST(TranslationApplication, PublishingUnchangedValuesWritesTheModelOnce) {
    PipelineHarness harness;
    // The callback holds its own share of the counter, so the counter stays valid for as long as
    // the subscription does.
    auto changes = std::make_shared<std::atomic<int>>(0);
    harness.onMain<bool>([&] {
        harness.model.objectWillChange.subscribe([changes] { ++*changes; });
        return true;
    });
    // The first round may change the model once; the second publishes equal values and must not
    // notify anybody.
    for (int round = 0; round < 2; ++round)
        harness.pipeline->inspectMutable([](RecognitionPipeline& p) { p.publishTranslationState(); }, 2s);
    harness.main.waitUntilDone(2s);
    EXPECT_EQ(changes->load(), 1) << "only the pending regions' capture rectangle changed, once";
}

TEST(TranslationApplication, CountedStatusTextsAreLookedUpInTheInterfaceLanguage) {
    // The current bundle is shared by the whole process, so it is saved here and put back below
    // for the tests that follow.
    std::shared_ptr<const UIBundle> previous = currentUIBundle();
    std::filesystem::path resources =
        std::filesystem::path(NORVALE_SOURCE_DIR) / "resources" / "NorvaleNative_NorvaleRealtimeWindow.bundle";
    setCurrentUIBundle(uiLocalizationBundle("en", resources));
    EXPECT_EQ(realtimeCompletedStatus(3), "Done 3");
    EXPECT_EQ(realtimeReconnectStatus(12), "Reconnecting · 12 tries");
    setCurrentUIBundle(uiLocalizationBundle("zh-Hans", resources));
    EXPECT_EQ(realtimeCompletedStatus(3), "完成 3");
    setCurrentUIBundle(previous);
    // This lookup ignores the key and returns a template of its own. %d takes the count and %%
    // becomes one percent sign, so 4 gives "Erledigt 4 (100%)". It is passed in directly, so the
    // bundle restored above plays no part.
    TextLookup german = [](std::string_view, std::string_view) { return std::string("Erledigt %d (100%%)"); };
    EXPECT_EQ(realtimeCompletedStatus(4, german), "Erledigt 4 (100%)");
}

} // namespace
} // namespace norvale::testing
