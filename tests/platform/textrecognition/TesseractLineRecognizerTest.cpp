#include "platform/textrecognition/TesseractLineRecognizer.h"

#include <vector>

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(ReadingAgreement, AgreesWhenTheSecondReadingHoldsMostOfTheFirstOnesCharactersInOrder) {
    struct Case {
        const char* first;
        const char* second;
        bool agree;
    };
    const std::vector<Case> cases = {
        {"储存更", "儲存變更", true},   // two of three, the Simplified form aside
        {"储存姜更", "儲存統更", true}, // two of four
        {"储存更", "샘슈브로", false},  // another script
        {"储存更", "ar2e", false},
        {"Save changes", "Savechanges", true}, // spaces do not count
        {"更存", "儲存變更", false},           // out of order: one in common
        {"開<", "フォルダを開く", false},      // one character in common is chance
        {"是", "是是", false},
        {"", "儲存變更", false},
        {"自動更新", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readingsAgree(c.first, c.second), c.agree) << c.first << " / " << c.second;
}

} // namespace
} // namespace norvale
