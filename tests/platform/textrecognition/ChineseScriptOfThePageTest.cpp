// Chinese lines written in the script of their page.
#include "platform/textrecognition/ChineseScriptOfThePage.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale {
namespace {

// A reading with a box for each character, ten pixels apart.
LineReading readingOf(const std::string& text) {
    LineReading reading;
    reading.text = text;
    // Offsets count UTF-8 bytes while `left` counts pixels: "编辑" gives the bytes [0, 3) at x = 0
    // and [3, 6) at x = 10.
    std::size_t offset = 0;
    double left = 0;
    for (char32_t scalar : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, scalar);
        reading.characters.push_back({offset, offset + character.size(), Rect{left, 0, 10, 20}});
        offset += character.size();
        left += 10;
    }
    return reading;
}

TEST(ChineseScriptOfThePage, WritesLabelsAndMixedLinesOfATraditionalPageInTraditionalForms) {
    const std::vector<std::string> traditionalPage = {"檔案太大，無法透過電子郵件傳送。", "請檢查網路連線"};
    struct Case {
        const char* name;
        std::vector<std::string> page;
        std::string label;
        std::string expected;
    };
    // Length and the share of Simplified forms both matter. Four Simplified characters are
    // converted as a label, but five are not. In longer lines with Simplified forms alone, 丢 is
    // one of five Han characters and 侦, 测, 来 are three of ten, and both lines are converted; 开 and
    // 夹 are two of five, and that line stays. A line that already holds a Traditional form such as
    // 機 is converted though 楼, 没 and 纸 are Simplified.
    const std::vector<Case> cases = {
        {"label on a Traditional page", traditionalPage, "编辑", "編輯"},
        {"label of four characters", traditionalPage, "储存变更", "儲存變更"},
        {"label already Traditional", traditionalPage, "設定", "設定"},
        {"label of five characters", traditionalPage, "开启资料夹", "开启资料夹"},
        {"label with a Latin word", traditionalPage, "编辑 PDF", "编辑 PDF"},
        {"label with a character both scripts write alike", traditionalPage, "台北设定", "台北設定"},
        {"line mixing both scripts' forms", traditionalPage, "二楼的印表機没有纸了。", "二樓的印表機沒有紙了。"},
        {"line with one Simplified form alone", traditionalPage, "丢到垃圾桶", "丟到垃圾桶"},
        {"line with two Simplified forms alone", traditionalPage, "打开文件夹", "打开文件夹"},
        {"line with Simplified forms alone, a third of its Han characters", traditionalPage,
         "侦测到来自 Linux 上 Firefox 的新登入。", "偵測到來自 Linux 上 Firefox 的新登入。"},
        {"line mixing forms on a Simplified page",
         {"文件太大，无法通过电子邮件发送。", "请检查网络连接"},
         "二楼的印表機没有纸了。",
         "二楼的印表機没有纸了。"},
        {"label on a Simplified page", {"文件太大，无法通过电子邮件发送。", "请检查网络连接"}, "编辑", "编辑"},
        {"one Traditional line is too little", {"請檢查網路連線", "Settings"}, "编辑", "编辑"},
        {"Japanese page", {"ファイルを開く", "設定を保存しました", "檔案太大"}, "学校", "学校"},
        // A title bar's buttons read as long-vowel marks are no Japanese text.
        {"page with marks read for buttons",
         {"檔案太大，無法透過電子郵件傳送。", "請檢查網路連線", "ーー"},
         "编辑",
         "編輯"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LineReading> lines;
        for (const std::string& text : c.page)
            lines.push_back(readingOf(text));
        lines.push_back(readingOf(c.label));
        // The pointers are taken only once `lines` is complete, because a later push_back could
        // move the readings and leave them dangling. The call writes through them, so lines.back()
        // below is the label as converted.
        std::vector<LineReading*> readings;
        for (LineReading& line : lines)
            readings.push_back(&line);
        writeChineseLinesInThePagesScript(readings);
        const LineReading& label = lines.back();
        EXPECT_EQ(label.text, c.expected);
        // Each box still covers one character of the text, in order, at its place.
        ASSERT_EQ(label.characters.size(), unicodeScalars(c.label).size());
        // Forms are swapped one for one, so the boxes must follow each other without gap or
        // overlap in the new text's bytes, and the last must end where the text ends.
        std::size_t offset = 0;
        for (std::size_t i = 0; i < label.characters.size(); ++i) {
            const RecognizedCharacterBox& box = label.characters[i];
            EXPECT_EQ(box.begin, offset);
            EXPECT_EQ(unicodeScalars(label.text.substr(box.begin, box.end - box.begin)).size(), 1u);
            EXPECT_EQ(box.box.x, 10.0 * static_cast<double>(i));
            offset = box.end;
        }
        EXPECT_EQ(offset, label.text.size());
        // The page's own lines only serve as evidence for its script and must come out unchanged,
        // on the Simplified and Japanese pages too.
        for (std::size_t i = 0; i < c.page.size(); ++i)
            EXPECT_EQ(lines[i].text, c.page[i]);
    }
}

} // namespace
} // namespace norvale
