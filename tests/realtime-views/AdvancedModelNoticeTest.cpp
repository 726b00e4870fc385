// Advanced-model notice: skipped on the high-end Apple processors and once it was shown.
#include "realtime/shell/AdvancedModelNotice.h"
#include "ViewTestApplication.h"
#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/ModelTierTitles.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace norvale {
namespace {

// Checks when the notice is due, given a processor brand and a defaults store, then how the notice
// window behaves, and last the tier titles. The tests that decide whether it is due keep their
// store in a fresh temporary folder, so a flag set by one cannot change the answer in another. The
// tests that show a widget or read a title first set up the view application.
TEST(AdvancedModelNoticeTest, IsSkippedOnlyForAppleProMaxAndUltraProcessors) {
    testing::TemporaryDirectory folder;
    UserDefaults defaults(std::filesystem::path(folder.path()) / "defaults.json");
    // Both an Apple brand and a whole-word match are needed to skip the notice. "APPLE m1-pro"
    // shows that case is ignored and a hyphen separates words, while the Ryzen "Pro" stays due
    // because it is not Apple.
    struct Case {
        const char* brand;
        bool due;
    } cases[] = {
        {"Apple M2 Pro", false},
        {"Apple M3 Max", false},
        {"Apple M2 Ultra", false},
        {"APPLE m1-pro", false},
        {"Apple M1", true},
        {"Apple Processor", true}, // "pro" only inside a word
        {"Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz", true},
        {"AMD Ryzen 9 7950X Pro 16-Core Processor", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shouldShowAdvancedModelNotice(c.brand, defaults), c.due) << c.brand;
}

TEST(AdvancedModelNoticeTest, IsNeverDueAgainOnceShown) {
    testing::TemporaryDirectory folder;
    UserDefaults defaults(std::filesystem::path(folder.path()) / "defaults.json");
    // A stored false counts like no value at all, so the key's mere presence must not suppress the
    // notice.
    ASSERT_TRUE(defaults.setValue(advancedModelNoticeShownKey, Json(false)));
    EXPECT_TRUE(shouldShowAdvancedModelNotice("Intel", defaults));
    ASSERT_TRUE(defaults.setValue(advancedModelNoticeShownKey, Json(true)));
    EXPECT_FALSE(shouldShowAdvancedModelNotice("Intel", defaults));
    // An empty brand is due in the first test, so here the stored flag alone decides.
    EXPECT_FALSE(shouldShowAdvancedModelNotice("", defaults));
}

TEST(AdvancedModelNoticeTest, ReadsTheProcessorBrandAsOneLine) {
    // The brand depends on the machine running the test, so only its shape is checked, and empty
    // is accepted.
    std::string brand = cpuBrandString();
    EXPECT_EQ(brand.find('\n'), std::string::npos);
    EXPECT_TRUE(brand.empty() || brand.front() != ' ');
}

TEST(AdvancedModelNoticeTest, ShowsWithoutBlockingOtherWindowsAndOnlyOnceAtATime) {
    testing::ensureViewTestApplication();
    // QPointer turns null when the widget is destroyed, which is how the release is observed
    // below.
    QPointer<QWidget> notice = showAdvancedModelNotice();
    ASSERT_FALSE(notice.isNull());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A second request while it is open shows no second box.
    EXPECT_EQ(showAdvancedModelNotice(), notice.data());

    // Closing it releases it; the next request makes a new one.
    notice->close();
    // No event loop runs here to carry out a deferred deletion, so the event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());
    QPointer<QWidget> next = showAdvancedModelNotice();
    ASSERT_FALSE(next.isNull());
    next->close();
    // Leaves no open box behind, which a later request would be handed instead of a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ModelTierTitlesTest, NamesBothTiers) {
    testing::ensureViewTestApplication();
    EXPECT_EQ(modelTierTitle(TranslationModelTier::basic).toStdString(), localizedString("基础模型"));
    EXPECT_EQ(modelTierTitle(TranslationModelTier::advanced).toStdString(), localizedString("高级模型"));
}

} // namespace
} // namespace norvale
