#include "platform/textrecognition/TesseractLineRecognizer.h"

#include <chrono>
#include <future>
#include <optional>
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
        {"储存更", "儲存變更", true},    // two of three, the Simplified form aside
        {"储存姜更", "儲存統更", true},  // two of four
        {"编辑", "編輯", true},          // each model in its own forms
        {"会×.txt", "會議x世bt", false}, // three of six in one form: chance
        {"储存更", "샘슈브로", false},   // another script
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

// A reading by a set agrees only through characters the set can write: the Korean model writes no Han
// character, the Chinese ones no kana or Hangul.
TEST(ReadingAgreement, TellsWhichModelSetsCouldReadALineAlike) {
    struct Case {
        const char* models;
        const char* first;
        bool may;
    };
    const std::vector<Case> cases = {
        {"kor", "開啟資料夾", false},
        {"kor", "12号10 07:30", true}, // the digits alone agree
        {"kor", "248,400", true},
        {"kor", "蓝牙 Bluetooth 已连接", true},
        {"kor", "設定中 OK", false}, // two of five
        {"jpn", "開啟資料夾", true},
        {"jpn", "설정", false},
        {"chi_tra", "ファイルを開く", false},
        {"eng+chi_sim", "開く", false}, // one character in common is chance
        {"eng+chi_sim", "储存更", true},
        {"kor", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayReadAlike(c.models, c.first), c.may) << c.models << " / " << c.first;
}

using namespace std::chrono_literals;
using LeaseFuture = std::future<TesseractInstances::Lease>;

LeaseFuture acquireAside(TesseractInstances& instances, const char* models) {
    return std::async(std::launch::async, [&instances, models] { return instances.acquire(models); });
}

// Of two requests made side by side, the one that ends first; the other is moved to the front.
TesseractInstances::Lease firstToEnd(std::vector<LeaseFuture>& requests) {
    for (;;)
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (requests[i].wait_for(10ms) == std::future_status::ready) {
                TesseractInstances::Lease lease = requests[i].get();
                requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
                return lease;
            }
}

bool stillWaits(LeaseFuture& request) {
    return request.wait_for(200ms) == std::future_status::timeout;
}

// With one extra instance for all sets: a set that two lines wait for gets it; an idle extra that
// only earlier images used makes way for another set's, one that the current image used does not.
TEST(TesseractInstances, StartsAnExtraForASetThatLinesQueueForAndLetsOnlyAnEarlierImagesMakeWay) {
    TesseractInstances instances(1, 0, 1e9);
    instances.startImage();
    std::optional<TesseractInstances::Lease> korean(instances.acquire("kor"));
    EXPECT_FALSE(korean->extra);
    {
        // One line waits rather than start an extra; the next one starts it.
        std::vector<LeaseFuture> queued;
        queued.push_back(acquireAside(instances, "kor"));
        EXPECT_TRUE(stillWaits(queued.front()));
        queued.push_back(acquireAside(instances, "kor"));
        std::optional<TesseractInstances::Lease> extra(firstToEnd(queued));
        EXPECT_TRUE(extra->extra);
        EXPECT_TRUE(stillWaits(queued.front()));
        extra.reset();
        EXPECT_TRUE(queued.front().get().extra);
    }

    instances.startImage();
    std::optional<TesseractInstances::Lease> english(instances.acquire("eng"));
    {
        std::vector<LeaseFuture> queued;
        queued.push_back(acquireAside(instances, "eng"));
        queued.push_back(acquireAside(instances, "eng"));
        // The Korean extra makes way.
        std::optional<TesseractInstances::Lease> extra(firstToEnd(queued));
        EXPECT_TRUE(extra->extra);
        extra.reset();
        EXPECT_TRUE(queued.front().get().extra);
    }

    // The only extra is English and this image used it: Korean lines wait for their set's instance.
    std::vector<LeaseFuture> queued;
    queued.push_back(acquireAside(instances, "kor"));
    queued.push_back(acquireAside(instances, "kor"));
    EXPECT_TRUE(stillWaits(queued[0]));
    EXPECT_TRUE(stillWaits(queued[1]));
    korean.reset();
    std::optional<TesseractInstances::Lease> next(firstToEnd(queued));
    EXPECT_FALSE(next->extra);
    next.reset();
    EXPECT_FALSE(queued.front().get().extra);
    EXPECT_EQ(instances.loadedModels(), (std::vector<std::string>{"eng", "kor"}));
}

} // namespace
} // namespace norvale
