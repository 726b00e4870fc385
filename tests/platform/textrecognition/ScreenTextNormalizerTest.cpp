// Pages made dark-on-light before recognition: light, dark and mixed areas, flat areas and edges.
#include "platform/textrecognition/ScreenTextNormalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace norvale {
namespace {

// A grey page of `background`, with a block of "text" (thin vertical strokes) of level `ink` in
// the rectangle [left, right) × [top, bottom).
struct Area {
    int left, top, right, bottom;
    std::uint8_t background, ink;
};

PixelImage pageOf(int width, int height, std::initializer_list<Area> areas) {
    PixelImage page = PixelImage::blank(width, height, PixelImage::Format::grey8);
    for (const Area& area : areas)
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                bool stroke = y >= area.top + 20 && y < area.top + 32 && x >= area.left + 20 && x < area.right - 20 &&
                              (x % 5 < 2);
                page.row(y)[x] = stroke ? area.ink : area.background;
            }
    return page;
}

std::uint8_t at(const PixelImage& page, int x, int y) {
    return page.row(y)[x];
}

struct PolarityCase {
    const char* what;
    std::uint8_t background, ink;
};

TEST(ScreenTextNormalizer, TextBecomesDarkOnWhiteWhateverItsColours) {
    const PolarityCase cases[] = {
        {"black on white", 255, 0},       {"white on black", 0, 255},           {"small grey on white", 250, 150},
        {"grey on a dark pane", 34, 150}, {"light grey on mid grey", 120, 200},
    };
    for (const PolarityCase& c : cases) {
        PixelImage page = normalizedForRecognition(pageOf(120, 60, {{0, 0, 120, 60, c.background, c.ink}}));
        EXPECT_LT(at(page, 60, 25), 60) << c.what << ": a stroke is dark";
        EXPECT_GT(at(page, 62, 25), 200) << c.what << ": between strokes is light";
        EXPECT_GT(at(page, 5, 5), 200) << c.what << ": the background is light";
    }
}

TEST(ScreenTextNormalizer, ADarkPaneBesideALightPageIsTurnedOnItsOwnWithoutABandAtTheEdge) {
    PixelImage page =
        normalizedForRecognition(pageOf(400, 100, {{0, 0, 200, 100, 32, 170}, {200, 0, 400, 100, 255, 30}}));
    EXPECT_LT(at(page, 100, 25), 60); // light text of the dark pane
    EXPECT_LT(at(page, 300, 25), 60); // dark text of the light page
    for (int x = 170; x < 230; ++x)   // the edge between them holds no ink
        for (int y = 40; y < 100; ++y)
            ASSERT_GT(at(page, x, y), 200) << x << "," << y;
}

TEST(ScreenTextNormalizer, DarkTextRightBelowADarkBarStaysText) {
    // A dark toolbar above a white page whose first line starts a few pixels below it, in the same
    // cells as the bar's edge: the text's level is near the bar's, yet it is the page's text.
    PixelImage page = pageOf(300, 120, {{0, 0, 300, 40, 36, 36}, {0, 40, 300, 120, 255, 36}});
    for (int y = 44; y < 52; ++y)
        for (int x = 0; x < 300; ++x)
            page.row(y)[x] = (x % 5 < 2 && x >= 20 && x < 280) ? 40 : 255;
    PixelImage normalized = normalizedForRecognition(page);
    for (int y = 44; y < 52; ++y)
        for (int x = 20; x < 280; x += 5)
            ASSERT_LT(at(normalized, x, y), 60) << x << "," << y;
    for (int x = 0; x < 300; ++x) // the bar and its edge hold no ink
        for (int y = 0; y < 42; ++y)
            ASSERT_GT(at(normalized, x, y), 200) << x << "," << y;
}

TEST(ScreenTextNormalizer, FlatAreasAndGentleGradientsBecomeWhite) {
    PixelImage page = PixelImage::blank(200, 50, PixelImage::Format::grey8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            page.row(y)[x] = static_cast<std::uint8_t>(60 + x / 10);
    PixelImage normalized = normalizedForRecognition(page);
    for (std::uint8_t value : normalized.bytes)
        ASSERT_EQ(value, 255);
}

TEST(ScreenTextNormalizer, GreyPixelsOfAPartOfAColourImageCountTransparencyAsWhite) {
    PixelImage image = PixelImage::blank(4, 2, PixelImage::Format::rgba8Premultiplied);
    std::uint8_t* pixel = image.row(1) + 2 * 4;
    pixel[0] = 0, pixel[1] = 0, pixel[2] = 0, pixel[3] = 255; // opaque black at (2, 1)
    PixelImage grey = greyPixels(image, 1, 0, 4, 2);
    ASSERT_EQ(grey.width, 3);
    ASSERT_EQ(grey.height, 2);
    EXPECT_EQ(at(grey, 0, 0), 255); // transparent
    EXPECT_EQ(at(grey, 1, 1), 0);
}

// Text in a strong colour on a neutral background stands as far from it in grey as it does in colour;
// a tinted bar and what lies on it keep their luma.
TEST(ScreenTextNormalizer, ColouredTextOnANeutralBackgroundKeepsItsDistanceFromIt) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 3> background, text;
        bool darker; // the text's grey is its darkest channel (else its brightest, or its luma when `kept`)
        bool kept;
    };
    const Case cases[] = {
        {"bright green on white", {255, 255, 255}, {0, 255, 0}, true, false},
        {"blue on white", {255, 255, 255}, {0, 0, 238}, true, false},
        {"red on black", {0, 0, 0}, {205, 0, 0}, false, false},
        {"blue on black", {0, 0, 0}, {0, 0, 238}, false, false},
        {"grey on white", {255, 255, 255}, {120, 120, 120}, false, true},
        {"white on a blue bar", {40, 90, 200}, {255, 255, 255}, false, true},
    };
    for (const Case& c : cases) {
        // A 48 × 48 square of the background with a 2-pixel stroke down its middle.
        PixelImage image = PixelImage::blank(48, 48, PixelImage::Format::rgba8Premultiplied);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const std::array<std::uint8_t, 3>& colour = x == 23 || x == 24 ? c.text : c.background;
                std::uint8_t* pixel = image.row(y) + 4 * x;
                pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2], pixel[3] = 255;
            }
        const int luma = (c.text[0] * 77 + c.text[1] * 150 + c.text[2] * 29) >> 8;
        const int grey = at(greyPixels(image, 0, 0, 48, 48), 23, 20);
        const auto [darkest, brightest] = std::minmax({c.text[0], c.text[1], c.text[2]});
        EXPECT_EQ(grey, c.kept ? luma : c.darker ? darkest : brightest) << c.what;
    }
}

// A line of strokes (rows 20..32 of a 60-row crop whose line is rows 16..36) in its own colours.
PixelImage lineCropOf(std::uint8_t background, std::uint8_t ink) {
    return pageOf(120, 60, {{0, 0, 120, 60, background, ink}});
}

TEST(ScreenTextNormalizer, ALineIsMadeDarkOnWhiteFromItsOwnBackground) {
    // Title bars and small grey headers: the line's own box, not the area around it, sets the levels.
    const PolarityCase cases[] = {
        {"white on a blue title bar", 110, 250},
        {"light grey header on white", 255, 160},
        {"white on black", 0, 255},
        {"grey on a dark terminal", 20, 140},
    };
    for (const PolarityCase& c : cases) {
        PixelImage line = normalizedLineForRecognition(lineCropOf(c.background, c.ink), 16, 36);
        ASSERT_EQ(line.height, 20) << c.what << ": only the line's rows come back";
        EXPECT_LT(at(line, 60, 9), 60) << c.what << ": a stroke is dark";
        EXPECT_GT(at(line, 62, 9), 200) << c.what << ": between strokes is light";
        EXPECT_GT(at(line, 5, 1), 200) << c.what << ": the background is light";
    }
}

// A window manager's title: white letters with a dark drop shadow on a tinted bar, the line's box
// taking in the bar's dark top edge. The edge is no text: the letters, not their shadow, are the ink.
TEST(ScreenTextNormalizer, ALightTitleKeepsItsLettersAboveTheDarkEdgeOfItsBar) {
    PixelImage crop = lineCropOf(175, 255);
    for (int y = 20; y < 33; ++y)
        for (int x = 22; x < 100; x += 5)
            crop.row(y)[x] = 115; // the shadow right of each stroke
    std::fill(crop.row(17), crop.row(17) + crop.width, std::uint8_t(89));
    std::fill(crop.row(18), crop.row(18) + crop.width, std::uint8_t(206));
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    EXPECT_LT(at(line, 60, 9), 60) << "a letter's stroke is dark";
    EXPECT_GT(at(line, 62, 9), 200) << "its shadow is background";
    EXPECT_GT(at(line, 5, 9), 200) << "the bar is background";
}

// A narrow window's title runs up to the bar's buttons, whose dark glyphs differ more from a light
// tinted bar than the white letters do. Found on a bar of light text, the letters are the text.
TEST(ScreenTextNormalizer, ATitleOnABarOfLightTextStaysLightBesideTheBarsDarkButtons) {
    PixelImage crop = lineCropOf(165, 255);
    for (int y = 20; y < 33; ++y) {
        for (int x = 22; x < 100; x += 5)
            crop.row(y)[x] = 115; // the shadow right of each stroke
        if (y >= 22 && y < 31)
            std::fill(crop.row(y) + 104, crop.row(y) + 112, std::uint8_t(40)); // a button's glyph
    }
    EXPECT_GT(at(normalizedLineForRecognition(crop, 16, 36), 60, 9), 200) << "anywhere else, the glyph is the ink";
    PixelImage line = normalizedLineForRecognition(crop, 16, 36, true);
    EXPECT_LT(at(line, 60, 9), 60) << "a letter's stroke is dark";
    EXPECT_GT(at(line, 62, 9), 200) << "its shadow is background";
}

// A table's light grey header at a window's edge, the line's box reaching past it into a black
// desktop: the desktop is an area, not the text's ink, and the letters are made as dark as any.
TEST(ScreenTextNormalizer, AGreyLineKeepsItsContrastBesideADarkAreaItsBoxTakesIn) {
    PixelImage crop = lineCropOf(255, 160);
    for (int y = 0; y < crop.height; ++y)
        std::fill(crop.row(y) + 106, crop.row(y) + crop.width, std::uint8_t(0));
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    EXPECT_LT(at(line, 60, 9), 60) << "a stroke is dark";
    EXPECT_GT(at(line, 62, 9), 200) << "between strokes is light";
}

// An entry's selected text: light letters, smoothed over many levels, on a flat blue highlight
// narrower than the line's box, the dialog's grey and the entry's white beside it. The highlight is
// the background, not the median level among the letters', and a half-covered stroke stays ink.
TEST(ScreenTextNormalizer, SelectedTextKeepsItsHighlightAsBackground) {
    PixelImage crop = lineCropOf(255, 255);
    for (int y = 16; y < 36; ++y)
        for (int x = 0; x < crop.width; ++x) {
            const bool letter = y > 16 && x >= 20 && x < 100 && x % 5 < 2;
            crop.row(y)[x] = x < 20     ? 245
                             : x >= 100 ? 255
                             : letter   ? static_cast<std::uint8_t>(140 + (x * 7 + y * 13) % 116)
                                        : 119;
        }
    for (int y = 20; y < 32; ++y)
        crop.row(y)[55] = 190;
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    EXPECT_LT(at(line, 55, 9), 160) << "a half-covered stroke is ink";
    EXPECT_GT(at(line, 63, 9), 200) << "the highlight is background";
}

TEST(ScreenTextNormalizer, ALineLosesTheBordersBesideAndBelowIt) {
    PixelImage crop = lineCropOf(250, 30);
    for (int y = 0; y < crop.height; ++y)
        crop.row(y)[3] = 90; // a frame's side, through the rows above and below the line
    for (int x = 0; x < crop.width; ++x)
        crop.row(34)[x] = 90; // a table's rule under the line
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    for (int y = 0; y < line.height; ++y)
        EXPECT_GT(at(line, 3, y), 200) << "the frame's side at row " << y;
    for (int x = 0; x < line.width; ++x)
        EXPECT_GT(at(line, x, 18), 200) << "the rule at column " << x;
    EXPECT_LT(at(line, 60, 9), 60) << "the text stays";
}

// A table's header cell: the rules either side start at the table's top edge, inside the rows
// above the line, and the line's box reaches past the right one into the next cell's first letter.
TEST(ScreenTextNormalizer, ALineLosesTheRulesOfItsTableCellAndWhatLiesBeyondThem) {
    PixelImage crop = lineCropOf(250, 30);
    for (int y = 10; y < crop.height; ++y)
        crop.row(y)[12] = crop.row(y)[108] = 40; // the cell's sides, from the table's top edge down
    std::fill(crop.row(10) + 12, crop.row(10) + 109, std::uint8_t(40)); // the table's top edge
    for (int y = 20; y < 32; ++y)
        crop.row(y)[112] = crop.row(y)[113] = 30; // the next cell's first letter
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    for (int y = 0; y < line.height; ++y)
        for (int x : {12, 108, 112, 113})
            EXPECT_GT(at(line, x, y), 200) << x << "," << y;
    EXPECT_LT(at(line, 60, 9), 60) << "the cell's text stays";
}

// The box of a terminal's word reaches into the next column's word: the part of its letter at the box's
// end, a cell's gap away, is not the line's; a letter of the line's own word cut by a tight box,
// close to the next letter, stays.
TEST(ScreenTextNormalizer, ALineLosesTheCutLetterOfTheNextWordAtAnEndOfItsBox) {
    struct Case {
        const char* what;
        int gap; // blank columns between the cut letter and the line's first stroke
        bool cleared;
    };
    const Case cases[] = {
        {"the next word's letter, an empty cell away", 10, true},
        {"the line's own letter, a letter's gap away", 2, false},
    };
    for (const Case& c : cases) {
        PixelImage crop = lineCropOf(250, 30);
        for (int y = 20; y < 32; ++y)
            for (int x = 0; x < 4; ++x)
                crop.row(y)[20 - c.gap - 4 + x] = 30; // the cut letter, from the box's first column on
        PixelImage cut = PixelImage::blank(crop.width - (20 - c.gap - 4), crop.height, PixelImage::Format::grey8);
        for (int y = 0; y < crop.height; ++y)
            std::copy(crop.row(y) + (20 - c.gap - 4), crop.row(y) + crop.width, cut.row(y));
        PixelImage line = normalizedLineForRecognition(cut, 16, 36);
        EXPECT_EQ(at(line, 1, 9) > 200, c.cleared) << c.what;
        EXPECT_LT(at(line, c.gap + 4, 9), 60) << c.what << ": the line's first stroke stays";
    }
}

// A small rounded badge of white text on a white page (a switch's "On"), its line's box reaching a row
// past the badge's rounded ends. Made dark on white, the page at the badge's corners would be ink
// beside the letters; it is background, and so is the page beyond the badge's sides.
TEST(ScreenTextNormalizer, ALightLabelOnARoundedBadgeLosesThePageAtTheBadgesCorners) {
    PixelImage crop = lineCropOf(255, 0);
    const int badgeTop = 17, badgeBottom = 35, badgeLeft = 8, badgeRight = 112, radius = 8;
    for (int y = badgeTop; y < badgeBottom; ++y)
        for (int x = badgeLeft; x < badgeRight; ++x) {
            // Cut off the corners on a circle.
            const int dx = std::max({0, badgeLeft + radius - x, x - (badgeRight - 1 - radius)});
            const int dy = std::max({0, badgeTop + radius - y, y - (badgeBottom - 1 - radius)});
            if (dx * dx + dy * dy > radius * radius)
                continue;
            const bool stroke = y >= 20 && y < 32 && x >= 20 && x < 100 && x % 5 < 2;
            crop.row(y)[x] = stroke ? 255 : 110;
        }
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    EXPECT_LT(at(line, 60, 9), 60) << "a letter's stroke is dark";
    for (const auto& [x, y] : {std::pair{9, 1}, {110, 1}, {9, 18}, {110, 18}, {3, 9}, {116, 9}})
        EXPECT_GT(at(line, x, y), 200) << "the page at " << x << "," << y;
}

// An entry field's rounded outline round the line: its sides, joined by the corners' arcs to its top
// and bottom edges beyond the line's rows, read as "(" or "【" beside the text.
TEST(ScreenTextNormalizer, ALineLosesTheOutlineOfTheFieldRoundIt) {
    PixelImage crop = lineCropOf(250, 30);
    const int left = 4, right = 115, topEdge = 12, bottomEdge = 40;
    for (int x = left + 2; x <= right - 2; ++x)
        crop.row(topEdge)[x] = crop.row(bottomEdge)[x] = 90;
    for (int y = topEdge + 2; y <= bottomEdge - 2; ++y)
        crop.row(y)[left] = crop.row(y)[right] = 90;
    for (const auto& [x, y] : {std::pair{left + 1, topEdge + 1},
                               {right - 1, topEdge + 1},
                               {left + 1, bottomEdge - 1},
                               {right - 1, bottomEdge - 1}})
        crop.row(y)[x] = 90; // the rounded corners
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    for (int y = 0; y < line.height; ++y)
        EXPECT_GT(at(line, left, y), 200) << "the field's left side at row " << y;
    EXPECT_LT(at(line, 60, 9), 60) << "the text stays";
}

// What is left of a badge's smoothed corner beside its letters: faint marks with no ink in them,
// which read as quotes or colons. A letter's own smoothed edge stays with it.
TEST(ScreenTextNormalizer, FaintMarksWithoutInkAreCleared) {
    PixelImage line = PixelImage::blank(40, 20, PixelImage::Format::grey8);
    std::fill(line.bytes.begin(), line.bytes.end(), std::uint8_t(255));
    for (int y = 5; y < 15; ++y) {
        line.row(y)[20] = 0;   // a letter's stroke
        line.row(y)[21] = 200; // and its smoothed edge
    }
    line.row(3)[3] = line.row(4)[4] = 230; // a corner's remnant
    clearFaintMarks(line);
    EXPECT_EQ(at(line, 3, 3), 255);
    EXPECT_EQ(at(line, 4, 4), 255);
    EXPECT_EQ(at(line, 20, 9), 0);
    EXPECT_EQ(at(line, 21, 9), 200);
}

TEST(ScreenTextNormalizer, ALineLosesTheNextLinesLettersReachingIntoItsBox) {
    PixelImage crop = lineCropOf(250, 30);
    for (int y = 34; y < 44; ++y) // the tops of the next line's letters, below a blank row
        for (int x = 30; x < 90; x += 6)
            crop.row(y)[x] = 30;
    PixelImage line = normalizedLineForRecognition(crop, 16, 36);
    for (int x = 0; x < line.width; ++x)
        for (int y = 18; y < 20; ++y)
            EXPECT_GT(at(line, x, y), 200) << x << "," << y;
    EXPECT_LT(at(line, 60, 9), 60) << "the line's own text stays";
}

} // namespace
} // namespace norvale
