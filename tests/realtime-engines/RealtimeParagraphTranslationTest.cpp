// Translating the pipeline's paragraphs one by one: the routes, the streamed provisional blocks,
// the final blocks handed over and returned, and cancellation.
#include "realtime/engines/TranslationService.h"

#include "tests/realtime-engines/TranslationServiceFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::ScopedEnvironment;
using Tier = TranslationModelTier;

class RealtimeParagraphTranslationTest : public testing::TranslationServiceFixture {
protected:
    struct Delivery {
        TranslationBlock block;
        std::uint64_t serial;
    };

    std::vector<TranslationBlock> run(TranslationService& service, const std::vector<OCRParagraph>& paragraphs,
                                      const std::optional<TranslationContext>& context = std::nullopt,
                                      std::stop_token cancellation = {}) {
        return service.translateRealtime(paragraphs, translationBlockIDs(paragraphs), context, deliver, 7,
                                         cancellation);
    }

    std::vector<std::string> deliveredTexts() const {
        std::vector<std::string> texts;
        for (const Delivery& delivery : deliveries)
            texts.push_back(delivery.block.translatedText);
        return texts;
    }

    std::vector<Delivery> deliveries;
    std::function<void(const TranslationBlock&)> onDelivery;
    TranslationBlockDelivery deliver = [this](std::vector<TranslationBlock> blocks, std::uint64_t serial) {
        ASSERT_EQ(blocks.size(), 1u);
        deliveries.push_back({blocks.front(), serial});
        if (onDelivery)
            onDelivery(blocks.front());
    };
};

TEST_F(RealtimeParagraphTranslationTest, MismatchedOrEmptyListsGiveNothing) {
    auto service = makeService();
    const std::vector<OCRParagraph> one = {paragraph("Settings")};
    EXPECT_TRUE(service->translateRealtime(one, {"a", "b"}, std::nullopt, deliver, 1).empty());
    EXPECT_TRUE(service->translateRealtime({}, {}, std::nullopt, deliver, 1).empty());
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(RealtimeParagraphTranslationTest, BlankAndDictionaryParagraphsNeedNoModel) {
    auto service = makeService();
    const std::vector<OCRParagraph> paragraphs = {paragraph("   "), paragraph(" Settings ")};
    const std::vector<TranslationBlock> blocks = run(*service, paragraphs, replacingContext("设置", "设定"));

    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], makeTranslationBlock(paragraphs[0], "paragraph|#0", "   "));
    EXPECT_EQ(blocks[1], makeTranslationBlock(paragraphs[1], "paragraph|settings#0", "设定"));
    ASSERT_EQ(deliveries.size(), 2u); // the final blocks only
    EXPECT_EQ(deliveries[1].block, blocks[1]);
    EXPECT_EQ(deliveries[1].serial, 7u);
    EXPECT_EQ(service->cachedTranslation("Settings", Tier::basic), "设置"); // cached before the local rules
    EXPECT_TRUE(sandbox.logRecords("start").empty());
}

TEST_F(RealtimeParagraphTranslationTest, StreamsProvisionalBlocksBeforeTheFinalOne) {
    auto service = makeService();
    const std::vector<OCRParagraph> paragraphs = {paragraph("Open the project folder")};
    const std::vector<TranslationBlock> blocks = run(*service, paragraphs);

    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].translatedText, "译Open the project folder");
    ASSERT_GE(deliveries.size(), 2u);
    for (const Delivery& delivery : deliveries) {
        EXPECT_EQ(delivery.block.id, "paragraph|open the project folder#0");
        EXPECT_EQ(delivery.serial, 7u);
    }
    EXPECT_EQ(deliveries.back().block, blocks[0]);
    EXPECT_EQ(service->cachedTranslation("Open the project folder", Tier::basic), "译Open the project folder");

    // A second run is answered from the cache: one final block, no model call.
    const std::size_t requests = chatRequestCount();
    deliveries.clear();
    EXPECT_EQ(run(*service, paragraphs), blocks);
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(chatRequestCount(), requests);
}

TEST_F(RealtimeParagraphTranslationTest, CachedAnswerWithoutChineseIsPassedOver) {
    auto service = makeService();
    service->storeTranslation("Options", "Settings", Tier::basic);
    service->storeTranslation("Open it", "Open", Tier::basic);
    const std::vector<TranslationBlock> blocks = run(*service, {paragraph("Settings"), paragraph("Open")});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].translatedText, "设置"); // the dictionary answers next
    EXPECT_EQ(blocks[1].translatedText, "打开"); // likewise
    EXPECT_EQ(chatRequestCount(), 0u);

    service->storeTranslation("Later", "Come back later", Tier::basic);
    EXPECT_EQ(run(*service, {paragraph("Come back later")}).at(0).translatedText, "译Come back later");
    EXPECT_EQ(chatRequestCount(), 1u);
}

TEST_F(RealtimeParagraphTranslationTest, UntranslatedModelAnswerShowsTheParagraphsOwnText) {
    ScopedEnvironment echo("STAND_IN_LLAMA_ECHO", "1");
    auto service = makeService();
    const std::vector<OCRParagraph> paragraphs = {paragraph(" Good morning ")};
    const std::vector<TranslationBlock> blocks = run(*service, paragraphs);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].translatedText, " Good morning ");
    EXPECT_EQ(service->cachedEntryCount(Tier::basic), 0u);
    EXPECT_NE(logText().find("[translate] realtime_unusable chars=12 unchanged=true containsCJK=false"),
              std::string::npos);
}

TEST_F(RealtimeParagraphTranslationTest, FailedStreamStillGivesAFinalBlock) {
    ScopedEnvironment overflow("STAND_IN_LLAMA_CONTEXT_ABOVE", "0");
    auto service = makeService();
    const std::vector<TranslationBlock> blocks = run(*service, {paragraph("Hi")});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].translatedText, "Hi");
    EXPECT_EQ(deliveries.back().block, blocks[0]);
    for (const Delivery& delivery : deliveries)
        EXPECT_EQ(delivery.block.translatedText, "Hi"); // a provisional block never shows unusable text
    EXPECT_NE(logText().find("[translate] realtime_stream_failed"), std::string::npos);
}

TEST_F(RealtimeParagraphTranslationTest, PromptLeakMidStreamShowsTheOwnTextThenTheFinalBlock) {
    ScopedEnvironment leak("STAND_IN_LLAMA_LEAK_FIRST", "1");
    auto service = makeService();
    const std::vector<TranslationBlock> blocks = run(*service, {paragraph("Hello there")});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].translatedText, "译Hello there");
    ASSERT_GE(deliveries.size(), 2u);
    EXPECT_EQ(deliveries.front().block.translatedText, "Hello there");
    EXPECT_EQ(deliveries.back().block, blocks[0]);
    for (const Delivery& delivery : deliveries)
        EXPECT_EQ(delivery.block.translatedText.find("Translate"), std::string::npos);
}

TEST_F(RealtimeParagraphTranslationTest, CancellationDuringTheStreamKeepsTheEarlierBlocks) {
    auto service = makeService();
    std::stop_source stop;
    onDelivery = [&](const TranslationBlock& block) {
        if (block.sourceText == "Open the project folder")
            stop.request_stop();
    };
    const std::vector<TranslationBlock> blocks =
        run(*service, {paragraph("Settings"), paragraph("Open the project folder"), paragraph("Cancel")}, std::nullopt,
            stop.get_token());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].translatedText, "设置");
    ASSERT_EQ(deliveries.size(), 2u); // the first final block and the provisional block that cancelled
    EXPECT_EQ(deliveries[1].block.sourceText, "Open the project folder");
    EXPECT_EQ(logText().find("realtime_stream_failed"), std::string::npos);
}

TEST_F(RealtimeParagraphTranslationTest, UsableProviderGivesFinalBlocksOnly) {
    TranslationContext context = replacingContext("润色", "修订");
    context.postProcessing.aiPromptEnabled = true;
    context.postProcessing.aiPrompt = "更自然";
    auto service = makeService(usableProviderSetup());
    const std::vector<OCRParagraph> paragraphs = {paragraph("Settings"), paragraph("Come back later")};
    const std::vector<TranslationBlock> blocks = run(*service, paragraphs, context);

    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].translatedText, "供应商：Settings（修订）");
    EXPECT_EQ(blocks[1].translatedText, "供应商：Come back later（修订）");
    EXPECT_EQ(deliveredTexts(), (std::vector<std::string>{blocks[0].translatedText, blocks[1].translatedText}));
    EXPECT_EQ(chatRequestCount(), 0u);
    EXPECT_TRUE(service->cachedBlocks(paragraphs, context).empty());
}

} // namespace
} // namespace norvale
