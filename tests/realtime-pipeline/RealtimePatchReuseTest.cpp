/*
 * Checks which rendered patches may be carried from one frame to the next. The tests draw a page
 * of text lines, record a patch for each paragraph against one frame, then revalidate with another
 * frame and its paragraphs and look at the entries that are left. An entry has to move with
 * scrolled content and go when its pixels, its paragraph's size or the frame's geometry no longer
 * match. The order matters: patches are recorded after a revalidation has made their frame the
 * current one. The last tests cover replacing entries and the limits on their number and bytes.
 */
#include "realtime/pipeline/RealtimePatchReuse.h"

#include "FrameFixtures.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::Page;

constexpr int frameWidth = 400;
constexpr int frameHeight = 300;
// As large as the frame, but with an origin other than zero, so a mix-up of screen and frame
// coordinates would show.
const Rect capture{50, 50, 400, 300};

// `rect` is in frame pixels. The image is blank because the tests compare positions and identity,
// never the drawn content.
std::shared_ptr<const ImagePatch> patchAt(const Rect& rect, Size imageSize = {frameWidth, frameHeight}) {
    PixelImage image = PixelImage::blank(static_cast<int>(rect.width), static_cast<int>(rect.height),
                                         PixelImage::Format::rgba8Premultiplied);
    return std::make_shared<const ImagePatch>(std::move(image), rect, imageSize, 14);
}

// Three paragraphs on a page; the frames show it from `top`.
Page page() {
    // The page is taller than the 300 rows of a frame, so frames can start further down and still
    // be filled. At top 0 all three paragraphs fit: the last one ends at row 284.
    return {
        frameWidth, 1000, {{"alpha", {20, 40, 200, 30}}, {"beta", {20, 150, 260, 30}}, {"gamma", {40, 260, 200, 24}}}};
}

Rect unitOf(const Rect& pagePixels, int top) {
    // Moves from page rows to frame rows before scaling. With top 30, "beta" at page row 150 lies
    // at frame row 120.
    return unitRectFromPixels({pagePixels.x, pagePixels.y - top, pagePixels.width, pagePixels.height}, frameWidth,
                              frameHeight);
}

// Does not leave out lines that have scrolled away: with top 50, "alpha" is still returned,
// starting at row -10.
std::vector<OCRParagraph> paragraphsOf(const Page& shown, int top) {
    std::vector<OCRParagraph> paragraphs;
    for (const auto& line : shown.lines) {
        OCRParagraph paragraph;
        paragraph.text = line.text;
        paragraph.boundingBox = unitOf(line.box, top);
        paragraphs.push_back(paragraph);
    }
    return paragraphs;
}

TranslationBlock blockOf(const OCRParagraph& paragraph, const std::string& translation) {
    TranslationBlock block;
    block.sourceText = paragraph.text;
    block.translatedText = translation;
    block.normalizedRect = paragraph.boundingBox;
    return block;
}

// Records one patch per paragraph (the paragraph's own pixel rectangle) against the frame at `top`.
void recordPatches(RealtimePatchReuse& reuse, const Page& shown, SharedPixelBuffer frame, int top) {
    // Makes `frame` the one that the following records are checked against later. Without it there
    // would be no pixels to compare with the next frame.
    reuse.revalidate(frame, paragraphsOf(shown, top), capture);
    for (const OCRParagraph& paragraph : paragraphsOf(shown, top))
        reuse.record(patchAt(pixelRectFromUnit(paragraph.boundingBox, frameWidth, frameHeight).integral()),
                     blockOf(paragraph, "译文" + paragraph.text));
}

TEST(RealtimePatchReuseTest, ScrolledContentMovesThePatchesThatStayInTheFrame) {
    Page shown = page();
    RealtimePatchReuse reuse;
    recordPatches(reuse, shown, shown.frame(0, 0, frameWidth, frameHeight), 0);
    auto before = reuse.entries();
    ASSERT_EQ(before.size(), 3u);

    // The same page 30 rows further down, so each paragraph's pixels reappear 30 rows higher in
    // the frame.
    reuse.revalidate(shown.frame(0, 30, frameWidth, frameHeight), paragraphsOf(shown, 30), capture);
    // "alpha"'s proof (rows 38 to 72) moved 30 rows up stays inside; "gamma" near the bottom too;
    // both follow the content.
    ASSERT_EQ(reuse.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& entry = reuse.entries()[i];
        EXPECT_EQ(entry.proof,
                  (Rect{before[i].proof.x, before[i].proof.y - 30, before[i].proof.width, before[i].proof.height}));
        EXPECT_EQ(entry.patch->rect().y, before[i].patch->rect().y - 30);
        EXPECT_NE(entry.patch, before[i].patch) << "a moved patch is a new object";
        EXPECT_EQ(&entry.patch->image(), &before[i].patch->image()) << "sharing the same image";
    }
    OCRParagraph moved = paragraphsOf(shown, 30)[1];
    // The block carries the paragraph's new rectangle, which finds the patch only because the
    // entry was moved along with the content.
    EXPECT_EQ(reuse.reusablePatch(blockOf(moved, "译文beta")), reuse.entries()[1].patch);
    // Same source and place but another translation: the patch shows the old wording and must not
    // be returned.
    EXPECT_EQ(reuse.reusablePatch(blockOf(moved, "另一个译文")), nullptr);

    // Another 20 rows: "alpha"'s proof (now from row 8) would leave the frame.
    reuse.revalidate(shown.frame(0, 50, frameWidth, frameHeight), paragraphsOf(shown, 50), capture);
    ASSERT_EQ(reuse.entries().size(), 2u);
    EXPECT_EQ(reuse.entries()[0].source, "beta");
}

TEST(RealtimePatchReuseTest, ParagraphThatChangedSizeIsRenderedAgain) {
    struct Case {
        double widerBy;
        bool kept;
    };
    // One pixel more is taken as recognition jitter and three pixels as a real change. The limit
    // lies somewhere between them and is not pinned down here.
    for (Case c : {Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(c.widerBy);
        Page shown = page();
        SharedPixelBuffer frame = shown.frame(0, 0, frameWidth, frameHeight);
        RealtimePatchReuse reuse;
        recordPatches(reuse, shown, frame, 0);
        std::vector<OCRParagraph> paragraphs = paragraphsOf(shown, 0);
        // Widths are fractions of the frame, so 3 pixels are 3 / 400 = 0.0075. Only "alpha" is
        // changed, which is why two entries remain in the second case.
        paragraphs[0].boundingBox.width += c.widerBy / frameWidth;
        // Needs a new frame object with equal pixels. Passing the same object again would skip the
        // check, as SameFrameObjectKeepsTheListUntouched shows.
        reuse.revalidate(shown.frame(0, 0, frameWidth, frameHeight), paragraphs, capture);
        EXPECT_EQ(reuse.entries().size(), c.kept ? 3u : 2u);
    }
}

TEST(RealtimePatchReuseTest, ChangedPixelInsideAProofDropsOnlyThatEntry) {
    Page shown = page();
    SharedPixelBuffer frame = shown.frame(0, 0, frameWidth, frameHeight);
    RealtimePatchReuse reuse;
    recordPatches(reuse, shown, frame, 0);
    // The recorded frame is still the reference for the comparison, so the change is made on a
    // copy.
    PixelBuffer changed = *frame;
    // Flips the lowest bit of one byte, at row 160 and column 100. The smallest possible
    // difference has to be enough, so the comparison must be exact.
    changed.row(160)[100 * 4 + 1] ^= 1; // inside "beta"
    reuse.revalidate(std::make_shared<const PixelBuffer>(changed), paragraphsOf(shown, 0), capture);
    ASSERT_EQ(reuse.entries().size(), 2u);
    EXPECT_EQ(reuse.entries()[0].source, "alpha");
    EXPECT_EQ(reuse.entries()[1].source, "gamma");
}

TEST(RealtimePatchReuseTest, EntriesFollowTheNearestParagraphOfTheirText) {
    // Text alone cannot tell these two apart. After scrolling by 10 they lie at rows 30 and 190.
    // The entry from row 40 is 10 rows from the first and 150 from the second, so distance
    // decides.
    Page shown{frameWidth, 1000, {{"same", {20, 40, 100, 30}}, {"same", {20, 200, 100, 30}}}};
    SharedPixelBuffer frame = shown.frame(0, 0, frameWidth, frameHeight);
    RealtimePatchReuse reuse;
    recordPatches(reuse, shown, frame, 0);
    ASSERT_EQ(reuse.entries().size(), 2u);
    reuse.revalidate(shown.frame(0, 10, frameWidth, frameHeight), paragraphsOf(shown, 10), capture);
    ASSERT_EQ(reuse.entries().size(), 2u);
    // Each entry takes over its own paragraph's new rectangle, and the two keep their order.
    EXPECT_EQ(reuse.entries()[0].sourceRect, unitOf({20, 40, 100, 30}, 10));
    EXPECT_EQ(reuse.entries()[1].sourceRect, unitOf({20, 200, 100, 30}, 10));
}

TEST(RealtimePatchReuseTest, DoubtAboutTheFrameEmptiesTheList) {
    struct Case {
        const char* name;
        Rect capture;
        int width;
        bool hasPixels;
        size_t kept;
    };
    // The first three cases change one thing each, by as little as one unit where it is a size or
    // a position. The last one changes nothing but the frame object, which shows that the others
    // lose their entries for the stated reason.
    for (Case c :
         {Case{"moved capture", {51, 50, 400, 300}, frameWidth, true, 0},
          Case{"other size", capture, frameWidth - 1, true, 0}, Case{"no pixels", capture, frameWidth, false, 0},
          Case{"equal pixels", capture, frameWidth, true, 3}}) {
        SCOPED_TRACE(c.name);
        Page shown = page();
        RealtimePatchReuse reuse;
        recordPatches(reuse, shown, shown.frame(0, 0, frameWidth, frameHeight), 0);
        PixelBuffer next = *shown.frame(0, 0, c.width, frameHeight);
        if (!c.hasPixels)
            next.bytes.clear();
        reuse.revalidate(std::make_shared<const PixelBuffer>(next), paragraphsOf(shown, 0), c.capture);
        EXPECT_EQ(reuse.entries().size(), c.kept);
    }
}

// An identical frame object cannot hold other pixels than before, so the entries are kept without
// looking at the paragraphs.
TEST(RealtimePatchReuseTest, SameFrameObjectKeepsTheListUntouched) {
    Page shown = page();
    SharedPixelBuffer frame = shown.frame(0, 0, frameWidth, frameHeight);
    RealtimePatchReuse reuse;
    recordPatches(reuse, shown, frame, 0);
    reuse.revalidate(frame, {}, capture); // no paragraphs: a check would drop every entry
    EXPECT_EQ(reuse.entries().size(), 3u);
}

TEST(RealtimePatchReuseTest, RecordReplacesTheSameSourceAtTheSamePlaceOnly) {
    RealtimePatchReuse reuse;
    OCRParagraph paragraph;
    paragraph.text = "hello";
    // Unit y counts from the bottom. In a frame of 400 by 300 the box's top edge is at 0.5 + 0.1 =
    // 0.6, so it starts at row (1 - 0.6) × 300 = 120, where the patch lies.
    paragraph.boundingBox = {0.1, 0.5, 0.3, 0.1};
    reuse.record(patchAt({40, 120, 120, 30}), blockOf(paragraph, "你好"));
    auto replacement = patchAt({40, 120, 120, 30});
    reuse.record(replacement, blockOf(paragraph, "您好"));
    // The translation is not part of what makes an entry the same: a new translation of this
    // source at this place takes over the old entry.
    ASSERT_EQ(reuse.entries().size(), 1u);
    EXPECT_EQ(reuse.reusablePatch(blockOf(paragraph, "您好")), replacement);
    EXPECT_EQ(reuse.reusablePatch(blockOf(paragraph, "你好")), nullptr);
    // The proof: the paragraph (40, 120, 120, 30) and the patch, grown by 2 pixels.
    EXPECT_EQ(reuse.entries()[0].proof, (Rect{38, 118, 124, 34}));

    // Moves the box down to row (1 - 0.3) × 300 = 210. Equal text at another place is a separate
    // entry, so both stay.
    paragraph.boundingBox.y = 0.2;
    reuse.record(patchAt({40, 210, 120, 30}), blockOf(paragraph, "你好"));
    EXPECT_EQ(reuse.entries().size(), 2u);
}

TEST(RealtimePatchReuseTest, OldestEntriesGoFirstBeyondTheCountOrTheBudget) {
    RealtimePatchReuse reuse;
    auto record = [&](int i, const Rect& rect) {
        OCRParagraph paragraph;
        // The number makes each source different. With equal texts at one place, each record would
        // replace the one before and the list would never grow.
        paragraph.text = "text " + std::to_string(i);
        paragraph.boundingBox = unitRectFromPixels(rect, frameWidth, frameHeight);
        reuse.record(patchAt(rect), blockOf(paragraph, "译文"));
    };
    // One more than the limit of 512. The patches take only 2 × 2 × 4 = 16 bytes each, about 8 KiB
    // together, so the count and not the budget drops "text 0".
    for (int i = 0; i < 513; ++i)
        record(i, {0, 0, 2, 2});
    ASSERT_EQ(reuse.entries().size(), 512u);
    EXPECT_EQ(reuse.entries().front().source, "text 1");

    // 2600 × 2600 × 4 bytes is more than the whole budget of 24 MiB: even the new entry goes.
    record(1000, {0, 0, 2600, 2600});
    // 27,040,000 bytes stand against a budget of 25,165,824. Dropping the 512 small entries first
    // does not help, so the dropping goes on until the list is empty.
    EXPECT_TRUE(reuse.entries().empty());
}

} // namespace
} // namespace norvale
