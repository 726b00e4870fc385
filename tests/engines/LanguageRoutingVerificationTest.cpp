// The routing self-test: it passes on the built-in data, and each kind of changed expectation fails
// with its own message.
#include "backend/engines/LanguageRoutingVerification.h"
#include "backend/engines/EngineRuntimeError.h"

#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvale {
namespace {

// Turns one run of verifyLanguageRouting into a string, so that success and failure can be
// compared in the same way: no exception gives "passed", and an EngineRuntimeError gives its
// message. The table test alters a copy of the built-in expectations and compares the whole
// message, which pins both the wording and the check that fired. The last test runs the built
// program instead and looks at its exit status and both output streams.
std::string failureMessage(const LanguageRoutingChecks& checks) {
    try {
        verifyLanguageRouting(checks);
    } catch (const EngineRuntimeError& error) {
        EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::invalidResponse);
        return error.message();
    }
    return "passed";
}

TEST(LanguageRoutingVerification, PassesOnTheBuiltInExpectations) {
    EXPECT_EQ(failureMessage(builtInLanguageRoutingChecks()), "passed");
}

TEST(LanguageRoutingVerification, AChangedExpectationFailsWithItsCheckMessage) {
    struct Case {
        std::function<void(LanguageRoutingChecks&)> alter;
        std::string message;
    };
    // Rows reach expectations by position, so reordering the built-in lists breaks them.
    // autoRouting[3] has to be the English sample that really routes en -> zh-Hans; with its
    // target set to ja, the check reports "expected ja, got en -> zh-Hans".
    const Case cases[] = {
        {[](auto& c) { c.imageModes.push_back("input"); }, "Image labels must use translation, not dictionary mode"},
        {[](auto& c) { c.dictionaryModes.push_back("ocr"); }, "Text dictionary lookup must remain available"},
        {[](auto& c) { c.autoRouting[3].targetLanguage = "ja"; },
         "auto routing expected [\"en\"] -> ja for Norvale supports offline translation, got en -> zh-Hans"},
        {[](auto& c) { c.autoRouting[2].targetLanguage = "fr"; },
         "auto routing expected [\"zh-Hans\", \"zh-Hant\"] -> fr for 澄帆譯支援離線翻譯, got zh-Hant -> en"},
        {[](auto& c) { c.internationalRouting[1].targetLanguage = "en"; },
         "international auto routing expected en for Save your changes before closing the window., got ja"},
        {[](auto& c) { c.promptTargets.push_back("xx"); }, "prompt contract is incomplete for target language xx"},
        {[](auto& c) { c.inputProfiles[1].kind = TranslationInputKind::prose; },
         "input profile expected prose for Save your changes, got short_ui"},
    };
    for (const auto& testCase : cases) {
        // A fresh set for each row keeps an earlier alteration from failing first and hiding the
        // one under test.
        LanguageRoutingChecks checks = builtInLanguageRoutingChecks();
        testCase.alter(checks);
        EXPECT_EQ(failureMessage(checks), testCase.message);
    }
}

TEST(LanguageRoutingVerification, TheCommandPrintsOnlyTheSuccessLine) {
    testing::ProcessOptions options;
    options.arguments = {"verify_language_routing"};
    options.standardInput = "{}\n";
    auto result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The comparison covers the whole stream, so an extra log line on standard output would fail
    // here.
    EXPECT_EQ(result.standardOutput, "{\"text\":\"Language routing verification passed.\"}\n");
    EXPECT_EQ(result.standardError, "");
}

} // namespace
} // namespace norvale
