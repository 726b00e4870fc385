// Recognition results of the pipeline: status texts for pages without translatable text, re-placing
// moved translations, starting runs for changed text, failures and the recognition dump.
#include "tests/realtime-pipeline/PipelineTestParts.h"
#include "tests/support/ProcessRunner.h"

#include "realtime/services/DebugLogger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale::testing {
namespace {

// Frames go through a pipeline whose recognised lines, translations, wall clock and timer are set
// by the harness, and the results are read back as pipeline state, status text and log. A test
// sets the lines first, moves the clock on between pages, submits a frame and, where a translation
// is expected, calls runTranslations. The log is written apart from the caller, so it is read
// after a wait of up to two seconds for pending lines.
std::string logText(DebugLogger& logger) {
    logger.waitUntilWritten(2s);
    std::ifstream file(logger.fileURL());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A page "Hello world" recognised and translated, as most cases start.
void showTranslatedPage(PipelineHarness& harness) {
    // The answer is in the table before the page is submitted, so the run finds it.
    harness.translator->table["Hello world"] = "你好，世界";
    harness.setLines({"Hello world"});
    harness.submit(PipelineHarness::frame(1));
    harness.runTranslations();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(harness.read<std::size_t>([](auto& p) { return p.stableBlocks().size(); }), 1u);
}

TEST(FrameRecognition, PagesWithoutTranslatableTextResetThePresentationOnceAndSaySo) {
    struct Case {
        std::vector<std::string> lines;
        bool paragraphs;
        std::string status;
    };
    // The three stages at which a page can drop out: no lines, lines that form no paragraph, and a
    // paragraph with nothing to translate, here a bare URL.
    const Case cases[] = {
        {{}, true, "未看到文字"},
        {{"Hello world"}, false, "等待完整句子"},
        {{"https://example.com/a"}, true, "继续观察中"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory folder;
        DebugLogger logger({folder.path(), true, false});
        PipelineHarness harness(&logger);
        // Starting from a translated page gives the reset something to clear, so the emptiness
        // checked below is a real change.
        showTranslatedPage(harness);
        harness.setLines(c.lines);
        *harness.noParagraphs = !c.paragraphs;
        harness.wall.advance(1);
        harness.submit(PipelineHarness::frame(2));
        EXPECT_EQ(harness.status(), c.status) << c.status;
        EXPECT_TRUE(
            harness.read<bool>([](auto& p) { return p.stableBlocks().empty() && p.currentParagraphs().empty(); }));
        std::int64_t revision = harness.read<std::int64_t>([](auto& p) { return p.renderRevision(); });

        // The same page again changes nothing and is not dumped again.
        harness.onMain<bool>([&] {
            // A marker takes the place of the status, so that writing the same status a second
            // time would show.
            harness.model.statusText = "other";
            return true;
        });
        harness.wall.advance(1);
        harness.submit(PipelineHarness::frame(3));
        EXPECT_EQ(harness.status(), "other") << c.status;
        EXPECT_EQ(harness.read<std::int64_t>([](auto& p) { return p.renderRevision(); }), revision);
        std::string log = logText(logger);
        // One dump for the translated page and one for the first page without translatable text;
        // the repeat adds none.
        EXPECT_EQ(occurrences(log, " shared.lines"), 2u) << log;
    }
}

TEST(FrameRecognition, StatusIsDroppedWhenANewerPageWasAcceptedBeforeTheMainThreadRan) {
    PipelineHarness harness;
    harness.setLines({"https://example.com/a"});
    // Hold the main thread so that the status waits while a translatable page arrives.
    std::mutex gate;
    std::unique_lock hold(gate);
    // This task blocks the main thread until `hold` is released, so the first page's status has to
    // queue behind it.
    harness.main.post([&] { std::lock_guard wait(gate); });
    harness.pipeline->frames().submit({PipelineHarness::frame(1), {0, 0, 800, 600}});
    // A layout digest shows that the first page was accepted. The second must not be sent earlier,
    // or there would be no outdated status to drop.
    ASSERT_TRUE(
        eventually([&] { return !harness.read<std::string>([](auto& p) { return p.lastLayoutDigest(); }).empty(); }));
    harness.wall.advance(1);
    harness.setLines({"Hello world"});
    harness.pipeline->frames().submit({PipelineHarness::frame(2), {0, 0, 800, 600}});
    ASSERT_TRUE(eventually(
        [&] { return harness.read<std::size_t>([](auto& p) { return p.currentParagraphs().size(); }) == 1; }));
    // Only now can the queued status run, with the second page already accepted. It must be
    // dropped, so 继续观察中 does not appear.
    hold.unlock();
    harness.settle();
    EXPECT_EQ(harness.status(), "准备实时翻译");
}

TEST(FrameRecognition, MovedParagraphsKeepTheirTranslationsAndOnlyChangedTextStartsARun) {
    PipelineHarness harness;
    showTranslatedPage(harness);
    ASSERT_EQ(harness.translatedTexts(), std::vector<std::string>{"Hello world"});
    // Remembered because the moved block must cause a further store even though nothing new is
    // translated.
    std::size_t stores = harness.cache->stores.size();

    // Scrolled: same text at another place; the block follows without a run and is stored again.
    harness.setLines({"Hello world"}, 0.2);
    harness.wall.advance(1);
    harness.submit(PipelineHarness::frame(2));
    harness.runTranslations();
    EXPECT_EQ(harness.translatedTexts(), std::vector<std::string>{"Hello world"});
    auto blocks = harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); });
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_DOUBLE_EQ(blocks[0].normalizedRect.x, 0.2);
    EXPECT_EQ(blocks[0].translatedText, "你好，世界");
    EXPECT_GT(harness.cache->stores.size(), stores);
    EXPECT_EQ(harness.cache->stores.back().size(), 1u);

    // One word changed: a run translates the new text.
    harness.translator->table["Hello there"] = "你好";
    // The position stays at 0.2, so the text is the only difference from the frame before.
    harness.setLines({"Hello there"}, 0.2);
    harness.wall.advance(1);
    harness.submit(PipelineHarness::frame(3));
    harness.runTranslations();
    EXPECT_EQ(harness.translatedTexts(), (std::vector<std::string>{"Hello world", "Hello there"}));
}

TEST(FrameRecognition, FailureSaysSoAndHoldsTheNextRecognitionBackForASecond) {
    PipelineHarness harness;
    harness.recognition->failure = "engine unavailable";
    harness.submit(PipelineHarness::frame(1));
    EXPECT_EQ(harness.status(), "识别遇到问题");
    // The time of the last recognition is set one second ahead of the clock, which is what holds
    // the next one back.
    EXPECT_DOUBLE_EQ(harness.read<double>([](auto& p) { return p.lastOCRTime(); }), harness.wall.now + 1);

    harness.recognition->failure.reset();
    // This is 0.1 s past the pushed time, and recognition still waits on a timer for 0.12 s
    // instead of starting at once.
    harness.wall.advance(1.1);
    harness.submit(PipelineHarness::frame(1)); // the fingerprint was forgotten, the start clock was pushed
    ASSERT_EQ(harness.timer->count(), 1u);
    EXPECT_NEAR(harness.timer->delays()[0], 0.12, 1e-9);
}

TEST(FrameRecognition, DumpListsTheFirstEighteenLinesAndSixteenParagraphsThenCountsTheRest) {
    TemporaryDirectory folder;
    DebugLogger logger({folder.path(), true, false});
    PipelineHarness harness(&logger);
    std::vector<std::string> texts;
    // Each URL becomes a paragraph of its own, so there are 25 of both: 25 - 18 leaves 7 lines and
    // 25 - 16 leaves 9 paragraphs to be counted.
    for (int index = 0; index < 25; ++index)
        texts.push_back("https://example.com/" + std::to_string(index));
    harness.setLines(texts);
    harness.submit(PipelineHarness::frame(1));
    std::string log = logText(logger);
    EXPECT_NE(log.find("[texts] run=1 shared.lines\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  ... +7 more\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  ... +9 more\n"), std::string::npos) << log;
    EXPECT_NE(log.find("phase=no_translatable_text paragraphs=25 digest="), std::string::npos) << log;
}

} // namespace
} // namespace norvale::testing
