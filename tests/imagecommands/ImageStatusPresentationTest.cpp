// Status texts of the image commands and window into label, tone and progress.
#include "backend/image/ImageStatusPresentation.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Tone = ImageStatusTone;

struct StatusCase {
    std::string text;
    ImageStatusPresentation expected;
};

TEST(ImageStatusPresentation, EveryStatusTextOfTheCommandsAndWindowHasItsPresentation) {
    const StatusCase cases[] = {
        {"粘贴、拖拽或选择截图。", {"等待图片", Tone::waiting, 0}},
        {"剪贴板里没有可识别的图片。", {"等待图片", Tone::waiting, 0}},
        {"没有读取到可识别的图片。", {"等待图片", Tone::waiting, 0}},
        {"无法读取这张图片。", {"出错", Tone::failure, 0}},
        {"无法启动系统截图工具。", {"出错", Tone::failure, 0}},
        {"截图已取消。", {"等待图片", Tone::waiting, 0}},
        {"选择截图区域...", {"处理中", Tone::working, 0.34}},
        {"正在识别文字...", {"处理中", Tone::working, 0.34}},
        {"图片中未识别到可翻译文字。", {"未识别文字", Tone::notice, 0}},
        {"识别 7 处，未发现需要翻译的内容。", {"无可翻译内容", Tone::notice, 0}},
        {"识别 7 处，正在翻译 5 处...", {"翻译中", Tone::working, 0.56}},
        {"正在翻译 3/4", {"翻译中", Tone::working, 0.75}},
        {"识别 7 处，贴回 4 处译文", {"完成 4", Tone::done, 1}},
        {"识别 7 处，未得到可贴回译文", {"无可翻译内容", Tone::notice, 0}},
        {"原图翻译失败：网络错误 502", {"出错", Tone::failure, 0}},
        {"  \n 已完成\t", {"完成", Tone::done, 1}},
        {"", {"等待", Tone::waiting, 0}},
        {"Ready", {"等待", Tone::waiting, 0}},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(interpretImageStatus(c.text), c.expected) << c.text;
}

TEST(ImageStatusPresentation, ProgressNeedsASlashAndAPositiveSecondNumber) {
    EXPECT_EQ(imageStatusProgressFraction("正在翻译 3/4"), 0.75);
    EXPECT_EQ(imageStatusProgressFraction("正在翻译 3 4"), std::nullopt);
    EXPECT_EQ(imageStatusProgressFraction("正在翻译 5/0"), std::nullopt);
    EXPECT_EQ(imageStatusProgressFraction("正在翻译 /4"), std::nullopt);
    EXPECT_EQ(imageStatusProgressFraction("正在翻译 9/4"), 1.0);
    // Digits of other scripts are numeric but do not read as decimal numbers, so they are skipped.
    EXPECT_EQ(imageStatusProgressFraction("٣ 1/2"), 0.5);
    // A run too long for a finite number is skipped rather than turned into infinity.
    EXPECT_EQ(imageStatusProgressFraction(std::string(400, '9') + " 1/4"), 0.25);

    EXPECT_EQ(interpretImageStatus("正在翻译 5/0").progress, 0.56);
}

TEST(ImageStatusPresentation, DoneLabelTakesTheLastNumberThatFitsAnInteger) {
    EXPECT_EQ(interpretImageStatus("识别 12 处，贴回 007 处译文").label, "完成 7");
    EXPECT_EQ(interpretImageStatus("贴回 3 处，" + std::string(30, '9')).label, "完成 3");
}

} // namespace
} // namespace norvale
