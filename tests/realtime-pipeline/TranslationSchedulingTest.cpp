// Translation scheduling of the pipeline: the debounce, visible-first order with the look-ahead band,
// and interrupting a run that works outside the view.
#include "tests/realtime-pipeline/PipelineTestParts.h"

#include <gtest/gtest.h>

namespace norvale::testing {
namespace {

// Checks when the pipeline starts a translation run and in which order it takes the paragraphs. A
// test sets lines, submits a frame, lets the waits held by the harness's timer fire and compares
// the source texts in the order the translator received them. Clocks and timer are moved by hand
// while a run works on its own thread, so state that a run changes is polled with eventually().
// Line rectangles are fractions of this 800 by 600 area: y 0.8 with height 0.1 covers 480 to 540,
// counted in the same direction as the view rectangles.
const Rect capture{0, 0, 800, 600};

// The run registers its debounce wait from its own thread; this waits for it.
double nextDebounce(PipelineHarness& harness) {
    EXPECT_TRUE(eventually([&] { return harness.timer->count() == 1; }));
    std::vector<double> delays = harness.timer->delays();
    // A failed EXPECT does not leave the function, so an empty list has to be handled here:
    // front() on it would be undefined, and -1 equals none of the expected waits.
    return delays.empty() ? -1 : delays.front();
}

TEST(TranslationScheduling, WaitsLongerWhileChangesArriveQuicklyAndNotAtAllForRetries) {
    PipelineHarness harness;
    struct Step {
        const char* text;
        double after; // uptime seconds since the previous scheduling
        double debounce;
    };
    // The second change follows after 0.3 s and gets the long wait, the third after 0.6 s and is
    // back at the short one. The first has no predecessor and also gets the short one.
    const Step steps[] = {{"Hello world", 0, 0.08}, {"Hello there", 0.3, 0.25}, {"Good morning", 0.6, 0.08}};
    for (const Step& step : steps) {
        harness.translator->table[step.text] = "你好";
        harness.uptime.advance(step.after);
        harness.wall.advance(1);
        harness.setLines({step.text});
        // Gives the steps the frame numbers 1, 4 and 7, so none repeats; the failing paragraph
        // below uses 9.
        harness.submit(PipelineHarness::frame(static_cast<std::uint8_t>(step.after * 10 + 1)));
        EXPECT_DOUBLE_EQ(nextDebounce(harness), step.debounce) << step.text;
        harness.runTranslations();
    }

    // A failed paragraph comes back through the retry timer as an urgent run, without a debounce.
    harness.uptime.advance(5);
    harness.wall.advance(1);
    // This text has no entry in the translator's table, which is what makes its translation fail.
    harness.setLines({"Unknown words"});
    harness.submit(PipelineHarness::frame(9));
    harness.runTranslations();
    ASSERT_EQ(harness.timer->delays(), std::vector<double>{1.0});
    harness.uptime.advance(1);
    harness.timer->fireOldest();
    // Three steps and the failed attempt make four calls, so the fifth is the retry.
    ASSERT_TRUE(eventually([&] { return harness.translatedTexts().size() == 5; }));
    harness.runTranslations();
    EXPECT_EQ(harness.timer->delays(), std::vector<double>{2.0}) << "no debounce wait, only the next retry";
}

TEST(TranslationScheduling, VisibleParagraphsComeFirstThenNearOnesThenTheRest) {
    PipelineHarness harness;
    // Listed in the reverse of the expected order, so list order alone cannot pass. Against the
    // view at 400 to 600, the lines cover 0 to 60, 240 to 300 and 480 to 540: 340 away, 100 away
    // and inside.
    harness.setPlacedLines({{"Far away text", {0.1, 0.0, 0.5, 0.1}},
                            {"Nearby text", {0.1, 0.4, 0.5, 0.1}},
                            {"Visible text", {0.1, 0.8, 0.5, 0.1}}});
    harness.submit(PipelineHarness::frame(1), capture, Rect{0, 400, 800, 200});
    harness.runTranslations();
    EXPECT_EQ(harness.translatedTexts(), (std::vector<std::string>{"Visible text", "Nearby text", "Far away text"}));
}

TEST(TranslationScheduling, RecentMovementPrefersTheParagraphAheadOfTheReader) {
    for (bool moved : {false, true}) {
        PipelineHarness harness;
        // The lines cover 180 to 240 and 360 to 420, each 10 away from the view at 250 to 350.
        // With equal distances, the movement alone decides the order.
        harness.setPlacedLines({{"Below the view", {0.1, 0.3, 0.5, 0.1}}, {"Above the view", {0.1, 0.6, 0.5, 0.1}}});
        // Going from y 200 to 250 heads for the line at 360. In the other round both rectangles
        // are the same, so there is no direction to prefer.
        harness.pipeline->updateViewport(capture, Rect{0, moved ? 200.0 : 250.0, 800, 100});
        harness.submit(PipelineHarness::frame(1), capture, Rect{0, 250, 800, 100});
        harness.runTranslations();
        std::vector<std::string> expected{"Below the view", "Above the view"};
        if (moved)
            std::swap(expected[0], expected[1]);
        EXPECT_EQ(harness.translatedTexts(), expected) << moved;
    }
}

TEST(TranslationScheduling, RunBusyOutsideTheViewIsInterruptedForVisibleParagraphs) {
    PipelineHarness harness;
    const std::string first = "First paragraph text";
    const std::string second = "Second paragraph text";
    harness.translator->table[first] = "第一段";
    harness.translator->table[second] = "第二段";
    harness.translator->provisional[first] = "第一";
    // Keeps the translator busy with this text until the set is cleared, so the run is still at
    // work when the view moves away.
    harness.translator->holding.insert(first);
    harness.setPlacedLines({{first, {0.1, 0.8, 0.5, 0.1}}, {second, {0.1, 0.1, 0.5, 0.1}}});
    harness.submit(PipelineHarness::frame(1), capture, Rect{0, 400, 800, 200});
    ASSERT_TRUE(eventually([&] { return harness.timer->fireWithin(0.3); })); // the debounce
    ASSERT_TRUE(eventually([&] { return harness.translatedTexts().size() == 1; }));
    ASSERT_TRUE(
        eventually([&] { return harness.read<std::size_t>([](auto& p) { return p.stableBlocks().size(); }) == 1; }));

    // The view moves to the second paragraph while the run still works on the first.
    harness.pipeline->updateViewport(capture, Rect{0, 0, 800, 200});
    harness.pipeline->waitForQueue(2s);
    EXPECT_EQ(harness.timer->delays(), std::vector<double>{0.14});
    harness.timer->fireWithin(0.3);
    harness.pipeline->waitForQueue(2s);
    EXPECT_TRUE(harness.read<std::vector<TranslationBlock>>([](auto& p) { return p.stableBlocks(); }).empty())
        << "the interrupted paragraph's partial translation disappears";
    EXPECT_EQ(harness.cache->discarded.back(), std::set<std::string>{first});
    {
        // The run's thread uses the same set, hence the lock. It must be emptied before
        // runTranslations(), or the repeated call for the first paragraph would be held again.
        std::lock_guard lock(harness.translator->mutex);
        harness.translator->holding.clear();
    }
    harness.runTranslations();
    EXPECT_EQ(harness.translator->cancelledCalls, 1);
    // The first text appears twice: once for the cancelled call, and again after the paragraph
    // that is now visible.
    EXPECT_EQ(harness.translatedTexts(), (std::vector<std::string>{first, second, first}));
    EXPECT_EQ(harness.read<std::set<std::string>>([](auto& p) { return p.finalSources(); }),
              (std::set<std::string>{first, second}));
}

} // namespace
} // namespace norvale::testing
