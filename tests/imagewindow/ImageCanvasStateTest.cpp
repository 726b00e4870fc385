// The text drawer's content and the spinner's steps.
#include "backend/image/window/ImageCanvasState.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Runs = std::vector<DrawerTextRun>;
constexpr auto header = DrawerTextStyle::header;
constexpr auto body = DrawerTextStyle::body;
constexpr auto translation = DrawerTextStyle::translation;

TEST(ImageCanvasState, DrawerListsEachSourceAndItsTranslation) {
    // With no rows the drawer shows a single hint in body style instead of staying empty.
    EXPECT_EQ(textDrawerRuns({}), (Runs{{"识别后显示 OCR 原文和译文。", body}}));
    // The first source keeps its blanks and its own newline and gains one more, while its
    // translation is trimmed before its newline is added. The second translation trims to nothing,
    // so its header is left out too.
    EXPECT_EQ(textDrawerRuns({{" Hello \n", "  你好 \n"}, {"World", " \t\n"}}),
              (Runs{{"OCR\n", header},
                    {" Hello \n\n", body}, // the source stays as recognised
                    {"\n译文\n", header},
                    {"你好\n", translation},
                    {"\n", body},
                    {"OCR\n", header},
                    {"World\n", body}, // a blank translation adds nothing
                    {"\n", body}}));
}

TEST(ImageCanvasState, SpinnerTurnsEighteenDegreesATick) {
    EXPECT_EQ(nextSpinnerAngle(0), 18);
    // 350 + 18 = 368, which wraps to 8.
    EXPECT_EQ(nextSpinnerAngle(350), 8);
    double angle = 0;
    for (int tick = 0; tick < 20; ++tick)
        angle = nextSpinnerAngle(angle);
    // Twenty steps of 18 make 360, which must wrap to 0. Whole numbers this small are exact in a
    // double, so exact comparison works.
    EXPECT_EQ(angle, 0);
}

} // namespace
} // namespace norvale
