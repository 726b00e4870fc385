// The realtime records: equality rules, raw values and block identities.
#include "realtime/services/RealtimeRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvale {
namespace {

// Checks the value rules of the realtime records: what counts as equal, how enum values map to
// their raw strings and how blocks get their ids. Equality covers each record as a whole,
// including the id of a block, but texts are compared by canonical equivalence and not byte by
// byte. The sample functions build complete records so that a test can alter one field and see the
// comparison fail. Ids are worked out from a whole list of paragraphs, since repeated texts are
// told apart by their order.
OCRParagraph sampleParagraph(std::string text = "Save changes",
                             TranslationBlockKind kind = TranslationBlockKind::paragraph) {
    // The values are matched to the fields by position. The two colours have the same form,
    // background first, so swapping them would still compile. The line count of 2 agrees with the
    // two line rectangles at the end.
    return {std::move(text),
            {0.1, 0.2, 0.5, 0.1},
            2,
            kind,
            0.9f,
            {1, 1, 1, 1},
            {0, 0, 0, 1},
            true,
            {{0.1, 0.25, 0.5, 0.05}, {0.1, 0.2, 0.4, 0.05}}};
}

TranslationBlock sampleBlock() {
    // The id has the form that translationBlockIDs produces: kind, normalised text and running
    // number.
    return {"paragraph|save changes#0",
            "Save changes",
            "保存更改",
            {0.1, 0.2, 0.5, 0.1},
            2,
            TranslationBlockKind::paragraph,
            {1, 1, 1, 1},
            {0, 0, 0, 1},
            true};
}

TEST(RealtimeRecords, BlocksThatDifferOnlyInIdAreNotEqual) {
    TranslationBlock first = sampleBlock();
    TranslationBlock second = first;
    EXPECT_EQ(first, second);
    second.id = "paragraph|save changes#1";
    EXPECT_NE(first, second);
}

TEST(RealtimeRecords, ParagraphEqualityCoversEveryFieldAndNaNNeverEqualsItself) {
    OCRParagraph base = sampleParagraph();
    EXPECT_EQ(base, sampleParagraph());

    OCRParagraph nan = base;
    // NaN compares unequal even to itself, so one such confidence makes a paragraph differ from
    // its own copy.
    nan.confidence = std::nanf("");
    EXPECT_NE(nan, nan);

    OCRParagraph fewerLines = base;
    // The line count stays at 2, so the difference can come only from the rectangles.
    fewerLines.lineRects.pop_back();
    EXPECT_NE(base, fewerLines);

    OCRParagraph otherColour = base;
    otherColour.foregroundColor.alpha = 0.5;
    EXPECT_NE(base, otherColour);

    OCRParagraph otherKind = base;
    otherKind.kind = TranslationBlockKind::compact;
    EXPECT_NE(base, otherKind);
}

TEST(RealtimeRecords, CanonicallyEquivalentTextsAreEqual) {
    // The same visible word in two encodings: one code point for the accented letter, or a plain
    // "e" followed by a combining accent. Comparing bytes would call them different.
    OCRText precomposed{"caf\u00E9", {0, 0, 1, 1}, 1};
    OCRText decomposed{"cafe\u0301", {0, 0, 1, 1}, 1};
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_NE(precomposed, (OCRText{"cafe", {0, 0, 1, 1}, 1}));
}

TEST(RealtimeRecords, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromRawValue<TranslationModelTier>("advanced"), TranslationModelTier::advanced);
    EXPECT_EQ(fromRawValue<TranslationModelTier>("Advanced"), std::nullopt);
    EXPECT_EQ(rawValue(ProductMode::realtimeWindow), "realtimeWindow");
    EXPECT_EQ(rawValue(TranslationBlockKind::compact), "compact");
    EXPECT_EQ(fromRawValue<QuickTranslationTrigger>("screenshot"), QuickTranslationTrigger::screenshot);
    // The order is part of the check, not only the set of modes.
    EXPECT_EQ(allCases<ProductMode>(),
              (std::vector{ProductMode::realtimeWindow, ProductMode::selection, ProductMode::clipboard,
                           ProductMode::screenshot, ProductMode::input, ProductMode::file}));
}

TEST(RealtimeRecords, ParagraphsWithTheSameKeyAreNumberedInListOrder) {
    // For the key, letters are lower-cased, runs of white space become one space and the ends are
    // trimmed, so three of these texts become "paragraph|save changes" and get 0, 1 and 2. The
    // compact paragraph has a different key and starts its own count at 0. Changing the order of
    // the list therefore changes which paragraph has which id.
    std::vector<OCRParagraph> paragraphs{sampleParagraph("Save  changes"), sampleParagraph(" save changes\n"),
                                         sampleParagraph("Save changes", TranslationBlockKind::compact),
                                         sampleParagraph("SAVE\tchanges")};
    EXPECT_EQ(translationBlockIDs(paragraphs),
              (std::vector<std::string>{"paragraph|save changes#0", "paragraph|save changes#1",
                                        "compact|save changes#0", "paragraph|save changes#2"}));
    EXPECT_TRUE(translationBlockIDs({}).empty());
}

TEST(RealtimeRecords, ParagraphFromTheImageCoreKeepsEveryField) {
    TextParagraph core;
    core.text = "Open file";
    core.boundingBox = {0.1, 0.2, 0.3, 0.04};
    core.lineRects = {{0.1, 0.2, 0.3, 0.04}};
    core.lineCount = 1;
    // The image core has its own enum for the kind, so this value is translated to the realtime
    // one and not merely copied.
    core.kind = ParagraphKind::compact;
    core.confidence = 0.75f;
    core.backgroundColor = {0.9, 0.9, 0.9, 1};
    core.foregroundColor = {0.1, 0.1, 0.1, 1};
    core.isLightBackgroundPage = true;
    // Comparing whole records means that a field dropped in the conversion makes the test fail.
    EXPECT_EQ(ocrParagraph(core), (OCRParagraph{"Open file", core.boundingBox, 1, TranslationBlockKind::compact, 0.75f,
                                                core.backgroundColor, core.foregroundColor, true, core.lineRects}));
}

} // namespace
} // namespace norvale
