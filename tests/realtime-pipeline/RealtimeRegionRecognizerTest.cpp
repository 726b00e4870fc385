/*
 * Drives a region recogniser with synthetic frames and a fake text reader, so each expected
 * region, reused line and full-pass reason can be worked out by hand. A test draws a page window
 * into a frame and processes it; the recogniser compares its pixels with the last good frame and
 * calls the fake only for what it must read. The committed paragraphs then decide how far the next
 * change spreads. The last tests call the pixel comparison functions directly: rectangle matching
 * under a shift, changed tiles and region merging.
 */
#include "realtime/pipeline/RealtimeRegionRecognizer.h"

#include "FrameFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace norvale {
namespace {

using testing::Page;
using testing::PageLine;

// The frame is exactly ten by five tiles of 96 pixels, so no tile is cut off at its edges and the
// expected regions come out in whole tiles plus the margin.
constexpr int frameWidth = 960;
constexpr int frameHeight = 480;
const Rect capture{100, 100, 960, 480};
// The whole frame in unit coordinates. A result whose only region is this one came from a full
// pass.
const Rect unit{0, 0, 1, 1};

// A recogniser that knows which page window each frame shows and reads the lines whose centre lies in
// the region. Each call stamps its lines with its own confidence, so a test can tell a line it read now
// from one carried over.
struct FakeRecognition {
    struct Shown {
        // Held by value, so a test can edit its page afterwards without changing what an earlier
        // frame reads as.
        Page page;
        int left = 0, top = 0;
    };
    // Keyed by buffer address without keeping the buffer alive. If a freed address is used again,
    // show overwrites the old entry, so the lookup still finds the page of the newest frame.
    std::map<const PixelBuffer*, Shown> frames;
    std::vector<Rect> regions;
    int calls = 0;
    bool fail = false;

    SharedPixelBuffer show(const Page& page, int left = 0, int top = 0, int width = frameWidth) {
        SharedPixelBuffer frame = page.frame(left, top, width, frameHeight);
        frames[frame.get()] = {page, left, top};
        return frame;
    }

    std::vector<OCRLine> operator()(const SharedPixelBuffer& frame, const Rect& region) {
        // Throwing comes before the counting, so a failed call leaves calls and regions as they
        // were.
        if (fail)
            throw std::runtime_error("recognition failed");
        ++calls;
        regions.push_back(region);
        // A buffer that did not come from show makes at throw, which fails the test instead of
        // reading an empty page.
        const Shown& shown = frames.at(frame.get());
        const double width = frame->width, height = frame->height;
        Rect pixels = pixelRectFromUnit(region, width, height);
        std::vector<OCRLine> lines;
        for (const PageLine& line : shown.page.lines) {
            // From page pixels to frame pixels: with the window at top 40, a line at page row 180
            // lies at frame row 140.
            Rect box{line.box.x - shown.left, line.box.y - shown.top, line.box.width, line.box.height};
            // The upper bounds are exclusive, so a line whose centre lies exactly on the border of
            // two adjoining regions is read in just one of them.
            if (box.midX() < pixels.minX() || box.midX() >= pixels.maxX() || box.midY() < pixels.minY() ||
                box.midY() >= pixels.maxY())
                continue;
            OCRLine recognised;
            recognised.text = line.text;
            recognised.boundingBox = unitRectFromPixels(box, width, height);
            // The first call stamps 1 and the second 2. A line with confidence 1 after two calls
            // was therefore carried over.
            recognised.confidence = static_cast<float>(calls);
            lines.push_back(recognised);
        }
        return lines;
    }
};

// Both callbacks capture this, so a fixture must stay where it was built. The recogniser is
// declared last because its callbacks use recognition and now, which must exist before it and
// outlive it.
struct Fixture {
    FakeRecognition recognition;
    double now = 1000;
    RealtimeRegionRecognizer recognizer{[this](const SharedPixelBuffer& f, const Rect& r) { return recognition(f, r); },
                                        [this] { return now; }};

    // Processes the frame and commits its paragraphs as the pipeline would: the lines whose texts start
    // with the same word ("p3 l0", "p3 l1") form one paragraph.
    RegionRecognitionResult run(const SharedPixelBuffer& frame, int generation = 1, Rect at = capture) {
        RegionRecognitionResult result = recognizer.process(frame, generation, at);
        std::map<std::string, TextParagraph> byWord;
        for (const OCRLine& line : result.lines) {
            TextParagraph& paragraph = byWord[line.text.substr(0, line.text.find(' '))];
            paragraph.boundingBox = paragraph.boundingBox.united(line.boundingBox);
        }
        std::vector<TextParagraph> paragraphs;
        for (auto& [word, paragraph] : byWord)
            paragraphs.push_back(paragraph);
        // The boxes committed here are what the next frame's changed tiles are widened to, so a
        // commit belongs between one process call and the next.
        recognizer.commit(paragraphs);
        return result;
    }
};

// Paragraphs of two lines, 160 pixels apart: the margins of two paragraphs do not meet.
constexpr double paragraphPitch = 160;

Rect linePlace(int paragraph, int line) {
    return {60, 20 + paragraphPitch * paragraph + 28 * line, 400, 20};
}

// A frame at top 0 shows paragraphs 0 to 2, six lines, since paragraph 3 starts at row 500. The
// rows below give the scrolling test something to bring into view.
Page textPage() {
    Page page{frameWidth, 2000, {}};
    for (int p = 0; p < 12; ++p)
        for (int l = 0; l < 2; ++l)
            page.lines.push_back({"p" + std::to_string(p) + " l" + std::to_string(l), linePlace(p, l)});
    return page;
}

std::vector<std::string> texts(const std::vector<OCRLine>& lines) {
    std::vector<std::string> result;
    for (const OCRLine& line : lines)
        result.push_back(line.text);
    return result;
}

TEST(RealtimeRegionRecognizerTest, FirstFrameAndUnchangedFrame) {
    Fixture fixture;
    Page page = textPage();
    RegionRecognitionResult first = fixture.run(fixture.recognition.show(page));
    EXPECT_EQ(first.regions, std::vector<Rect>{unit});
    EXPECT_EQ(first.reusedLines, 0);
    EXPECT_FALSE(first.moved);
    EXPECT_EQ(first.fullPassReason, "first");
    ASSERT_EQ(first.lines.size(), 6u);

    // Five seconds stay below the interval that forces a full pass; thirty do not, as the next
    // test shows.
    fixture.now += 5;
    RegionRecognitionResult again = fixture.run(fixture.recognition.show(page));
    EXPECT_TRUE(again.regions.empty());
    EXPECT_EQ(again.fullPassReason, "");
    EXPECT_EQ(again.lines, first.lines);
    EXPECT_EQ(again.reusedLines, 6);
    // Still the one call of the first frame: an unchanged frame costs no recognition at all.
    EXPECT_EQ(fixture.recognition.calls, 1);
}

TEST(RealtimeRegionRecognizerTest, FullPassWhenTheComparisonDoesNotApply) {
    struct Case {
        const char* name;
        int generation;
        Rect capture;
        double later;
        bool afterReset;
        const char* reason;
    };
    // The pixels are the same in every case, so only the generation, the capture rectangle, the
    // elapsed time or the reset can cause the full pass. A reset reports "first" because there is
    // no longer a frame to compare with.
    for (Case c :
         {Case{"generation", 2, capture, 1, false, "capture"},
          Case{"capture", 1, {101, 100, 960, 480}, 1, false, "capture"},
          Case{"thirty seconds", 1, capture, 30, false, "interval"}, Case{"reset", 1, capture, 1, true, "first"}}) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        Page page = textPage();
        fixture.run(fixture.recognition.show(page));
        if (c.afterReset)
            fixture.recognizer.reset();
        fixture.now += c.later;
        RegionRecognitionResult result = fixture.run(fixture.recognition.show(page), c.generation, c.capture);
        EXPECT_EQ(result.regions, std::vector<Rect>{unit});
        EXPECT_EQ(result.reusedLines, 0);
        EXPECT_EQ(result.fullPassReason, c.reason);
    }
}

TEST(RealtimeRegionRecognizerTest, FullPassForAnotherPixelSize) {
    Fixture fixture;
    Page page = textPage();
    fixture.run(fixture.recognition.show(page));
    // One column fewer with the same generation and capture rectangle: frames of different size
    // cannot be compared pixel by pixel, so everything is read again.
    RegionRecognitionResult result = fixture.run(fixture.recognition.show(page, 0, 0, frameWidth - 1));
    EXPECT_EQ(result.regions, std::vector<Rect>{unit});
}

TEST(RealtimeRegionRecognizerTest, ChangedLineIsReadAgainWithItsParagraph) {
    Fixture fixture;
    Page page = textPage();
    fixture.run(fixture.recognition.show(page));
    // Index 3 is the second line of paragraph 1, rows 208 to 228, which lies wholly in the tile
    // row from 192 to 288.
    page.lines[3].text = "p1 changed";
    RegionRecognitionResult next = fixture.run(fixture.recognition.show(page));

    ASSERT_EQ(next.regions.size(), 1u);
    Rect region = pixelRectFromUnit(next.regions[0], frameWidth, frameHeight);
    // The changed tiles (columns 0 to 480, rows 192 to 288) and the whole paragraph (rows 180 to 228), each
    // grown by the 48-pixel margin.
    EXPECT_EQ(region, (Rect{0, 132, 528, 204}));
    // Four, not five: the line "p1 l0" lies in the region and was read again, so it does not count
    // as reused even though its earlier version is kept.
    EXPECT_EQ(next.reusedLines, 4);
    ASSERT_EQ(next.lines.size(), 6u);
    // Kept lines come first and the lines of the read region after them, so paragraph 1 stands at
    // the end and not in page order.
    EXPECT_EQ(next.lines[4].text, "p1 l0");
    EXPECT_EQ(next.lines[4].confidence, 1.0f) << "unchanged text, place and pixels: the previous line";
    EXPECT_EQ(next.lines[5].text, "p1 changed");
    EXPECT_EQ(next.lines[5].confidence, 2.0f) << "read now";
}

TEST(RealtimeRegionRecognizerTest, ScrolledContentShiftsTheKeptLinesAndReadsTheExposedStrip) {
    Fixture fixture;
    Page page = textPage();
    fixture.run(fixture.recognition.show(page, 0, 0));
    // Moving the window from top 0 to 40 moves the content 40 pixels up and exposes 40 new rows at
    // the bottom.
    RegionRecognitionResult scrolled = fixture.run(fixture.recognition.show(page, 0, 40));

    EXPECT_TRUE(scrolled.moved);
    ASSERT_FALSE(scrolled.regions.empty());
    double covered = 0;
    for (const Rect& region : scrolled.regions)
        covered += region.width * region.height;
    // Regions are in unit coordinates, so their areas add up to a share of the frame; a full pass
    // would give 1.
    EXPECT_LT(covered, 0.65);
    EXPECT_GT(scrolled.reusedLines, 0);
    // Every line is where the page now shows it, whether carried over or read again, and every line the
    // frame shows is there.
    std::vector<std::string> expected;
    for (const PageLine& line : page.lines)
        if (line.box.midY() - 40 >= 0 && line.box.midY() - 40 < frameHeight)
            expected.push_back(line.text);
    std::vector<std::string> got = texts(scrolled.lines);
    // Carried lines and newly read ones are not in page order, so both lists are sorted before
    // comparing.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const OCRLine& line : scrolled.lines) {
        int p = std::stoi(line.text.substr(1)), l = std::stoi(line.text.substr(line.text.find('l') + 1));
        Rect place = linePlace(p, l);
        Rect expectedBox =
            unitRectFromPixels({place.x, place.y - 40, place.width, place.height}, frameWidth, frameHeight);
        EXPECT_NEAR(line.boundingBox.y, expectedBox.y, 1e-9) << line.text;
    }
}

TEST(RealtimeRegionRecognizerTest, LineAtAnInnerRegionEdgeForcesAFullPass) {
    Fixture fixture;
    Page page{frameWidth, frameHeight, {{"wide", {40, 200, 880, 24}}}};
    fixture.recognizer.process(fixture.recognition.show(page), 1, capture);
    fixture.recognizer.commit({}); // no paragraphs: the region stays around the changed tile
    Page changed = page;
    // The dot lies in the tile with columns 384 to 480. With the margin the region spans columns
    // 336 to 528, and the centre of "wide" at 480 falls inside while its ends at 40 and 920 do
    // not. Such a line would be read cut off, hence the full pass.
    changed.lines.push_back({"dot", {470, 204, 10, 10}});
    RegionRecognitionResult result = fixture.recognizer.process(fixture.recognition.show(changed), 1, capture);
    EXPECT_EQ(result.regions, std::vector<Rect>{unit});
    EXPECT_EQ(result.fullPassReason, "edge \"wide\"");
}

TEST(RealtimeRegionRecognizerTest, TooManyOrTooLargeRegionsForceAFullPass) {
    struct Case {
        const char* name;
        std::vector<Rect> changes; // page pixels that change
        const char* reason;
    };
    std::vector<Rect> scattered; // tiles far enough apart that their margins do not meet
    // Marks are three tiles apart. A changed tile grows by 48 pixels on each side, so neighbours
    // such as columns 0 to 144 and 240 to 432 keep a gap of 96 and stay seven separate regions.
    for (int i = 0; i < 7; ++i)
        scattered.push_back({10.0 + (i % 4) * 288, 10.0 + (i / 4) * 288, 8, 8});
    // In the second case 330 rows touch the tiles down to row 384, and the margin takes the single
    // region to row 432, which is 90% of the frame.
    for (Case c :
         {Case{"seven regions", scattered, "regions"}, Case{"two thirds of the frame", {{0, 0, 960, 330}}, "area"}}) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        Page page{frameWidth, frameHeight, {}};
        fixture.run(fixture.recognition.show(page));
        for (std::size_t i = 0; i < c.changes.size(); ++i)
            page.lines.push_back({"mark " + std::to_string(i), c.changes[i]});
        RegionRecognitionResult result = fixture.run(fixture.recognition.show(page));
        EXPECT_EQ(result.regions, std::vector<Rect>{unit});
        EXPECT_EQ(result.fullPassReason, c.reason);
    }
}

TEST(RealtimeRegionRecognizerTest, FailedRecognitionKeepsTheLastGoodFrame) {
    Fixture fixture;
    Page page = textPage();
    fixture.run(fixture.recognition.show(page));
    Page changed = page;
    changed.lines[2].text = "p1 other";
    fixture.recognition.fail = true;
    // The exception passes through process to the caller, and nothing is committed for this frame.
    EXPECT_THROW(fixture.recognizer.process(fixture.recognition.show(changed), 1, capture), std::runtime_error);
    fixture.recognition.fail = false;
    // Had the failed frame become the reference, its changed line would differ from this one and
    // give a region.
    RegionRecognitionResult result = fixture.run(fixture.recognition.show(page));
    EXPECT_TRUE(result.regions.empty()) << "compared with the first frame, which it equals";
}

TEST(PixelComparisonTest, PixelRectMatchesOnlyInsideBothFrames) {
    SharedPixelBuffer before = testing::noiseFrame(200, 100, 0, 0);
    SharedPixelBuffer after = testing::noiseFrame(200, 100, 0, 10); // content moved 10 rows up
    FramePixels pixels = *framePixels(*before, *after);
    struct Case {
        int dx, dy;
        Rect rect;
        bool matches;
    };
    // The rectangle lies in the earlier frame and the shift takes it to the later one: rows 10 to
    // 100 land on 0 to 90 and match, while rows 0 to 90 would start at -10. Rectangles that leave
    // either frame or have no width never match. The 1e300 case needs the range check before any
    // conversion to an integer, which would be undefined for such a value.
    for (Case c : {Case{0, -10, {0, 10, 200, 90}, true}, Case{0, -10, {0, 0, 200, 90}, false},
                   Case{0, 0, {0, 10, 50, 20}, false}, Case{0, -10, {-1, 20, 10, 10}, false},
                   Case{0, -10, {190, 20, 11, 10}, false}, Case{0, -10, {10.5, 20.2, 9, 9}, true},
                   Case{0, -10, {10, 20, 0, 10}, false}, Case{0, -10, {1e300, 0, 10, 10}, false}}) {
        SCOPED_TRACE(::testing::Message() << c.rect.x << "," << c.rect.y << " " << c.dx << "," << c.dy);
        EXPECT_EQ(pixelRectMatches(c.dx, c.dy, c.rect, pixels), c.matches);
    }
    EXPECT_FALSE(framePixels(*before, *testing::noiseFrame(199, 100, 0, 0)));
}

TEST(PixelComparisonTest, ChangedTilesJoinRunsWithinARow) {
    SharedPixelBuffer before = testing::noiseFrame(300, 200, 0, 0);
    PixelBuffer changed = *before;
    for (int x : {5, 100, 250}) // tiles 0, 1 and 2 of the first row
        changed.row(3)[x * 4] ^= 0xFF;
    changed.row(150)[4 * 150] ^= 0xFF; // tile 1 of the second row
    FramePixels pixels = *framePixels(*before, changed);
    // The three changed tiles of the first row join into one run of 288 pixels, but the tile below
    // stays separate because runs do not continue across rows.
    EXPECT_EQ(changedTiles(0, 0, pixels), (std::vector<Rect>{{0, 0, 288, 96}, {96, 96, 96, 96}}));
    // Flipping the same byte a second time restores it, so tile 1 is unchanged again and the run
    // splits. The comparison sees this without being rebuilt because it refers to the buffer and
    // holds no copy.
    changed.row(3)[100 * 4] ^= 0xFF;
    changed.row(199)[299 * 4] ^= 0xFF; // the narrow last tile of the last row
    EXPECT_EQ(changedTiles(0, 0, pixels),
              (std::vector<Rect>{{0, 0, 96, 96}, {192, 0, 96, 96}, {96, 96, 96, 96}, {288, 192, 12, 8}}));
    FramePixels empty{};
    EXPECT_TRUE(changedTiles(0, 0, empty).empty());
}

TEST(PixelComparisonTest, MergeRegionsUnitesOverlapsAndSortsTopDown) {
    // The first and fourth rectangles overlap and become 0.5 to 0.9 by 0.5 to 0.7; the third and
    // fifth become 0.1 to 0.35 by 0.1 to 0.25. The one without width is dropped. Regions with the
    // same top are ordered from left to right.
    std::vector<Rect> merged = mergeRegions({{0.5, 0.5, 0.2, 0.2},
                                             {0, 0, 0, 0.3},
                                             {0.1, 0.1, 0.2, 0.1},
                                             {0.6, 0.6, 0.3, 0.1},
                                             {0.25, 0.15, 0.1, 0.1},
                                             {0.8, 0.1, 0.1, 0.1}});
    std::vector<Rect> expected{{0.1, 0.1, 0.25, 0.15}, {0.8, 0.1, 0.1, 0.1}, {0.5, 0.5, 0.4, 0.2}};
    ASSERT_EQ(merged.size(), expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        EXPECT_NEAR(merged[i].x, expected[i].x, 1e-12);
        EXPECT_NEAR(merged[i].y, expected[i].y, 1e-12);
        EXPECT_NEAR(merged[i].width, expected[i].width, 1e-12);
        EXPECT_NEAR(merged[i].height, expected[i].height, 1e-12);
    }
}

} // namespace
} // namespace norvale
