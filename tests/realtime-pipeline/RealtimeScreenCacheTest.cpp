/*
 * Tests a cache that keeps translated image patches on the text they belong to while the screen
 * scrolls, changes or stands still. A test stores patches with the frame they were made for,
 * submits later frames and checks what reaches the overlay model. Results arrive as posted jobs,
 * so settle has to wait for the cache and then run the queue before the model is read. The
 * fixture's clock is set by hand, which makes the rules about age repeatable.
 */
#include "realtime/pipeline/RealtimeScreenCache.h"

#include "FrameFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace norvale {
namespace {

using testing::Page;
using namespace std::chrono_literals;

// Pixels, twice the capture's size in points. A shift of 40 pixels is therefore 20 points.
constexpr int frameWidth = 400;
constexpr int frameHeight = 300;
const Rect capture{100, 200, 200, 150}; // points: two pixels per point

Page page() {
    Page shown{frameWidth, 2000, {}};
    for (int i = 0; i < 12; ++i)
        shown.lines.push_back({"line " + std::to_string(i), {40, 30.0 + 70 * i, 260, 30}});
    return shown;
}

// The main thread of the tests: posted jobs wait until the test runs them.
struct MainThread {
    std::mutex mutex;
    std::vector<std::function<void()>> jobs;

    MainThreadPost poster() {
        // Posting may happen on another thread than the test's, so the queue is guarded by the
        // mutex.
        return [this](std::function<void()> job) {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        };
    }
    void run() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            // Jobs are taken out under the lock and run after it is released, so a job may post
            // another without a deadlock. Such a job waits for the next run.
            due.swap(jobs);
        }
        for (auto& job : due)
            job();
    }
};

std::set<std::string> allTexts(const std::vector<RenderedPatch>& patches) {
    std::set<std::string> texts;
    for (const auto& patch : patches)
        texts.insert(patch.block.sourceText);
    return texts;
}

// The cache is declared last and so destroyed first, while the queue, model, clock and motion list
// that its callbacks use still exist.
struct Fixture {
    MainThread main;
    OverlayModel model;
    double now = 500;
    std::vector<std::pair<Point, Rect>> motions;
    RealtimeScreenCache cache{model, main.poster(),
                              RealtimeScreenCache::Options{
                                  .byteLimit = RealtimeScreenCache::defaultByteLimit,
                                  .onMotion = [this](Point motion, Rect at) { motions.emplace_back(motion, at); },
                                  .lookup = [](std::string_view key, std::string_view) { return std::string(key); },
                                  .clock = [this] { return now; },
                              }};

    void settle() {
        // The wait must come first: running the queue earlier could miss a publication not yet
        // posted. A failed assertion here only leaves settle, and the calling test goes on.
        ASSERT_TRUE(cache.waitUntilStopped(10s));
        main.run();
    }

    // One patch per visible line of the frame showing the page from `top`: the line's own rectangle.
    std::vector<RenderedPatch> patchesOf(const Page& shown, int top, const std::string& translationPrefix = "译") {
        std::vector<RenderedPatch> patches;
        for (const auto& line : shown.lines) {
            Rect pixels{line.box.x, line.box.y - top, line.box.width, line.box.height};
            if (pixels.minY() < 0 || pixels.maxY() > frameHeight)
                continue;
            TranslationBlock block;
            block.sourceText = line.text;
            block.translatedText = translationPrefix + line.text;
            // The block carries its place in unit coordinates and the patch in pixels; both come
            // from the same rectangle, so they agree.
            block.normalizedRect = unitRectFromPixels(pixels, frameWidth, frameHeight);
            PixelImage image =
                PixelImage::blank(int(pixels.width), int(pixels.height), PixelImage::Format::rgba8Premultiplied);
            patches.push_back({block, std::make_shared<const ImagePatch>(std::move(image), pixels,
                                                                         Size{frameWidth, frameHeight}, 14)});
        }
        return patches;
    }

    // The patch published for the line `sourceText`, or none.
    std::shared_ptr<const ImagePatch> shownPatchOf(const std::string& sourceText) {
        const auto& blocks = model.blocks.get();
        auto block = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const TranslationBlock& shown) { return shown.sourceText == sourceText; });
        if (block == blocks.end())
            return nullptr;
        // Blocks and patches are parallel lists, so the position of a block is also that of its
        // patch.
        return model.renderedPatches.get()[block - blocks.begin()];
    }

    // The patches stored for the frame showing `shown` from its top, and that frame captured again.
    void showStill(const Page& shown, const std::vector<RenderedPatch>& patches) {
        cache.store(patches, shown.frame(0, 0, frameWidth, frameHeight), allTexts(patches), capture);
        settle();
        cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
        settle();
    }

    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (const auto& block : model.blocks.get())
            texts.push_back(block.sourceText);
        return texts;
    }
};

TEST(RealtimeScreenCacheTest, UnchangedFramePublishesTheSamePatchesAgain) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 0);
    ASSERT_EQ(patches.size(), 4u);
    // The empty set marks none of the texts as complete, so these entries are provisional. They
    // are published all the same.
    fixture.cache.store(patches, shown.frame(0, 0, frameWidth, frameHeight), {}, capture);
    fixture.settle();
    ASSERT_EQ(fixture.model.renderedPatches.get().size(), 4u);
    EXPECT_EQ(fixture.model.renderedCaptureRect.get(), capture);
    EXPECT_EQ(fixture.model.statusText.get(), "完成 4");

    fixture.cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    const auto& shownPatches = fixture.model.renderedPatches.get();
    ASSERT_EQ(shownPatches.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shownPatches[i]->rect(), patches[i].patch->rect());
        EXPECT_EQ(fixture.model.blocks.get()[i].normalizedRect, patches[i].block.normalizedRect);
    }
}

TEST(RealtimeScreenCacheTest, StillScreenLeavesTheModelAloneAndKeepsThePatchesRecent) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 0);
    fixture.showStill(shown, patches);
    // This copy holds the patch pointers themselves, so the later comparison checks for the same
    // objects and not merely for equal images.
    const std::vector<std::shared_ptr<const ImagePatch>> published = fixture.model.renderedPatches.get();
    ASSERT_EQ(published.size(), 4u);

    int changes = 0;
    // Subscribed after the first publication, so only notifications caused by the still frames are
    // counted.
    fixture.model.objectWillChange.subscribe([&] { ++changes; });
    // Ten seconds of a still screen, each capture a new buffer with the same pixels.
    for (int i = 0; i < 20; ++i) {
        fixture.now += 0.5;
        fixture.cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
        fixture.settle();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(fixture.model.renderedPatches.get(), published);
    // The time of last use has to advance even though nothing is published; otherwise patches on a
    // still screen would age as if they had left it.
    for (const auto& entry : fixture.cache.entriesSnapshot())
        EXPECT_EQ(entry.lastUsed, fixture.now) << entry.block.sourceText;

    // After the still spell a scroll is still followed.
    fixture.now += 0.1;
    fixture.cache.submitFrame(shown.frame(0, 30, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    EXPECT_GT(changes, 0);
    std::shared_ptr<const ImagePatch> second = fixture.shownPatchOf("line 1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rect().y, patches[1].patch->rect().y - 30);
}

// The capture takes no frame while the screen is still: the next frame may come long after the last.
TEST(RealtimeScreenCacheTest, ScrollAfterALongSpellWithoutFramesIsStillFollowed) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 0);
    fixture.showStill(shown, patches);

    // No frame arrives in these thirty seconds, so nothing refreshes the entries. The scroll must
    // be followed from the last submitted frame, however old it is.
    fixture.now += 30;
    fixture.cache.submitFrame(shown.frame(0, 30, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    for (std::size_t line : {1, 2}) {
        std::shared_ptr<const ImagePatch> followed = fixture.shownPatchOf(patches[line].block.sourceText);
        ASSERT_TRUE(followed) << patches[line].block.sourceText;
        EXPECT_EQ(followed->rect().y, patches[line].patch->rect().y - 30);
    }
}

TEST(RealtimeScreenCacheTest, ChangeElsewhereOnTheScreenRepublishesTheSamePatchObjects) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 0);
    fixture.cache.store(patches, shown.frame(0, 0, frameWidth, frameHeight), allTexts(patches), capture);
    fixture.settle();
    const std::vector<std::shared_ptr<const ImagePatch>> published = fixture.model.renderedPatches.get();
    int changes = 0;
    fixture.model.objectWillChange.subscribe([&] { ++changes; });

    // A caret blinks in an empty corner: the frame differs, the patches do not.
    PixelBuffer blink = *shown.frame(0, 0, frameWidth, frameHeight);
    // Row 297 and column 3 lie below the last visible line, which ends at row 270, and left of the
    // text at column 40. No patch covers the changed pixel.
    blink.row(frameHeight - 3)[4 * 3] = 0;
    fixture.cache.submitFrame(std::make_shared<const PixelBuffer>(blink), capture, std::nullopt);
    fixture.settle();
    // Shared pointers compare by address, so this holds only if the same patch objects are still
    // in the model.
    EXPECT_EQ(fixture.model.renderedPatches.get(), published);
    EXPECT_EQ(changes, 0);
}

TEST(RealtimeScreenCacheTest, ScrolledContentIsFoundByTheSearchAndTheCommonShift) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 100);
    fixture.cache.store(patches, shown.frame(0, 100, frameWidth, frameHeight), allTexts(patches), capture);
    fixture.settle();
    // The content moves down by 100 pixels (50 points): the tracker has no reference yet, so no hint.
    fixture.cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    EXPECT_TRUE(fixture.motions.empty());

    std::vector<std::string> expected;
    for (const auto& patch : patches)
        if (patch.patch->rect().maxY() + 100 <= frameHeight)
            expected.push_back(patch.block.sourceText);
    EXPECT_EQ(fixture.shownTexts(), expected);
    for (std::size_t i = 0; i < fixture.model.renderedPatches.get().size(); ++i)
        EXPECT_EQ(fixture.model.renderedPatches.get()[i]->rect().y, patches[i].patch->rect().y + 100);
    auto entries = fixture.cache.entriesSnapshot();
    ASSERT_FALSE(entries.empty());
    // Screen rectangles follow the content: 50 points down is 50 points lower in y-up screen points.
    auto first = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return entry.block.sourceText == expected[0]; });
    Rect storedRegion = patches[0].patch->rect().insetBy(-2, -2).intersected({0, 0, frameWidth, frameHeight});
    EXPECT_DOUBLE_EQ(first->screenRect.maxY(), capture.maxY() - (storedRegion.minY() + 100) / 2);
}

TEST(RealtimeScreenCacheTest, MotionIsReportedInPointsWithYUp) {
    Fixture fixture;
    Page shown = page();
    fixture.cache.submitFrame(shown.frame(0, 100, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    fixture.cache.submitFrame(shown.frame(0, 140, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    // One motion for two frames: the first has nothing before it to be compared with.
    ASSERT_EQ(fixture.motions.size(), 1u);
    auto [motion, at] = fixture.motions[0];
    EXPECT_NEAR(motion.x, 0, 0.2);
    EXPECT_NEAR(motion.y, 20, 0.2) << "content 40 pixels up is 20 points up";
    EXPECT_EQ(at, capture);
    // A revalidation with no entries publishes empty lists and the capture, and leaves the status.
    EXPECT_TRUE(fixture.model.renderedPatches.get().empty());
    EXPECT_EQ(fixture.model.renderedCaptureRect.get(), capture);
    EXPECT_EQ(fixture.model.statusText.get(), OverlayModel::initialStatusKey);
}

TEST(RealtimeScreenCacheTest, ProvisionalEntryGoesWithItsTextAndACompleteOneWaitsForItsPixels) {
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "provisional");
        Fixture fixture;
        Page shown = page();
        auto patches = fixture.patchesOf(shown, 0);
        // The set of texts decides which entries are complete; with an empty set all four are
        // provisional.
        fixture.cache.store(patches, shown.frame(0, 0, frameWidth, frameHeight),
                            complete ? allTexts(patches) : std::set<std::string>{}, capture);
        fixture.settle();
        Page changed = shown;
        changed.lines[1].text = "line one changed";
        fixture.now += 5; // long enough ago that no search runs for it
        fixture.cache.submitFrame(changed.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
        fixture.settle();
        EXPECT_EQ(fixture.shownTexts(), (std::vector<std::string>{"line 0", "line 2", "line 3"}));
        EXPECT_EQ(fixture.cache.entriesSnapshot().size(), complete ? 4u : 3u);

        // With the original pixels back, the hidden entry matches again and is shown without being
        // stored anew. The provisional one cannot return.
        fixture.cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
        fixture.settle();
        EXPECT_EQ(fixture.shownTexts().size(), complete ? 4u : 3u) << "the pixels came back";
    }
}

TEST(RealtimeScreenCacheTest, StoringAgainReplacesAndCarriesCompletenessOver) {
    Fixture fixture;
    Page shown = page();
    SharedPixelBuffer frame = shown.frame(0, 0, frameWidth, frameHeight);
    auto patches = fixture.patchesOf(shown, 0);
    fixture.cache.store({patches[0]}, frame, {"line 0"}, capture);
    auto again = fixture.patchesOf(shown, 0); // new patch objects, same translation
    // The same text at the same place with the same translation: the patch is replaced, and the
    // entry stays complete although this call does not list it.
    fixture.cache.store({again[0]}, frame, {}, capture);
    auto changed = fixture.patchesOf(shown, 0, "改");
    fixture.cache.store({changed[1]}, frame, {"line 1"}, capture);
    // Here the translation differs from the complete one stored just before, so the entry starts
    // again as provisional.
    fixture.cache.store({fixture.patchesOf(shown, 0, "新")[1]}, frame, {}, capture);
    auto entries = fixture.cache.entriesSnapshot();
    // Four calls leave two entries, because storing a line again replaces its entry and adds none.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        if (entry.block.sourceText == "line 0") {
            EXPECT_EQ(entry.patch, again[0].patch);
            EXPECT_TRUE(entry.complete);
        } else {
            EXPECT_EQ(entry.block.translatedText, "新line 1");
            EXPECT_FALSE(entry.complete) << "another translation does not inherit completeness";
        }
    }
}

TEST(RealtimeScreenCacheTest, TranslationsThatAreNotChineseAreNotCached) {
    Fixture fixture;
    Page shown = page();
    auto patches = fixture.patchesOf(shown, 0);
    patches[0].block.translatedText = patches[0].block.sourceText;
    patches[1].block.translatedText = "still English";
    fixture.cache.store(patches, shown.frame(0, 0, frameWidth, frameHeight), {}, capture);
    fixture.settle();
    EXPECT_EQ(fixture.shownTexts(), (std::vector<std::string>{"line 2", "line 3"}));
}

TEST(RealtimeScreenCacheTest, PausingDropsAPublicationStillQueued) {
    Fixture fixture;
    Page shown = page();
    fixture.cache.store(fixture.patchesOf(shown, 0), shown.frame(0, 0, frameWidth, frameHeight), {}, capture);
    // Only the wait, without running the queue: the publication is posted but has not reached the
    // model when the pause begins.
    ASSERT_TRUE(fixture.cache.waitUntilStopped(10s));
    fixture.cache.setPaused(true);
    fixture.settle();
    EXPECT_TRUE(fixture.model.renderedPatches.get().empty());

    fixture.cache.submitFrame(shown.frame(0, 0, frameWidth, frameHeight), capture, std::nullopt);
    fixture.settle();
    EXPECT_TRUE(fixture.model.renderedPatches.get().empty()) << "no frame is taken while paused";
    // Resuming publishes the entries again by itself. No new frame is submitted, so the four
    // patches come from what the cache kept during the pause.
    fixture.cache.setPaused(false);
    fixture.settle();
    EXPECT_EQ(fixture.model.renderedPatches.get().size(), 4u);
}

TEST(RealtimeScreenCacheTest, DiscardProvisionalDropsOnlyProvisionalEntriesOfTheTexts) {
    Fixture fixture;
    Page shown = page();
    fixture.cache.store(fixture.patchesOf(shown, 0), shown.frame(0, 0, frameWidth, frameHeight), {"line 1"}, capture);
    fixture.cache.discardProvisional({"line 0", "line 1"});
    fixture.settle();
    EXPECT_EQ(fixture.shownTexts(), (std::vector<std::string>{"line 1", "line 2", "line 3"}));
}

TEST(RealtimeScreenCacheTest, StoppedCacheTakesNothingAndKeepsTheModel) {
    Fixture fixture;
    Page shown = page();
    fixture.cache.store(fixture.patchesOf(shown, 0), shown.frame(0, 0, frameWidth, frameHeight), {}, capture);
    fixture.settle();
    // From here on frames and patches are ignored and the entries are gone, but what was already
    // published remains in the model.
    fixture.cache.stop();
    fixture.cache.submitFrame(shown.frame(0, 40, frameWidth, frameHeight), capture, std::nullopt);
    fixture.cache.store(fixture.patchesOf(shown, 0), shown.frame(0, 0, frameWidth, frameHeight), {}, capture);
    // The wait must still succeed after a stop, so a caller can use it when shutting down.
    EXPECT_TRUE(fixture.cache.waitUntilStopped(10s));
    fixture.main.run();
    EXPECT_TRUE(fixture.cache.entriesSnapshot().empty());
    EXPECT_EQ(fixture.model.renderedPatches.get().size(), 4u);
    EXPECT_TRUE(fixture.motions.empty());
}

} // namespace
} // namespace norvale
