// The translation service with the engine it makes for the user's own provider, against a loopback
// OpenAI-compatible service: translation, the revise pass, the fallback to the embedded model and
// the usage record.
#include "tests/realtime-engines/TranslationServiceFixture.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

// Each test points the service at a local server with canned replies, makes a call or two, and
// then looks at both ends. The server's recorded requests show what was sent, chatRequestCount()
// shows whether the embedded model was asked, and the usage snapshot is compared with the copy
// loaded from the user defaults. The server has to exist before the service, because its URL goes
// into the configuration.
constexpr const char* chatPath = "/v1/chat/completions";

// The reply's body is JSON dumped to a string, so chatAnswer("设置") sends
// {"choices":[{"message":{"content":"设置"}}]}.
json chatAnswer(const std::string& content) {
    return {{"body", json{{"choices", json::array({{{"message", {{"content", content}}}}})}}.dump()}};
}

class TranslationServiceProviderTest : public testing::TranslationServiceFixture {
protected:
    // A service whose provider is the user's service at `server`, through the engine the service
    // makes itself.
    std::unique_ptr<TranslationService> serviceFor(const LoopbackServer& server) {
        // providerEngine stays unset here, which leaves the service to build its own engine from
        // the base URL, model name and key below.
        TranslationService::Setup setup;
        setup.providerConfiguration.accessMode = AIProviderAccessMode::byok;
        // The base URL stops at /v1 and the engine adds the rest, which is why the recorded path
        // must equal chatPath.
        setup.providerConfiguration.baseURLString = server.url("/v1");
        setup.providerConfiguration.modelName = "house-model";
        setup.providerAPIKey = "sk-loopback";
        // The service gets the addresses of fixture members, so it must be gone before the fixture
        // is; a unique_ptr local to the test body sees to that.
        setup.userDefaults = &defaults;
        setup.logger = &logger;
        return std::make_unique<TranslationService>(std::move(setup));
    }

    static json requestBody(const LoopbackServer& server, std::size_t index) {
        // at() and json::parse both throw, so a missing request or a malformed body ends the test
        // instead of giving an empty value.
        return json::parse(server.requests().at(index)["body"].get<std::string>());
    }
};

TEST_F(TranslationServiceProviderTest, ACompleteProviderConfigurationTranslatesThroughTheUsersService) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("设置")}));
    auto service = serviceFor(server);
    ASSERT_TRUE(service->isProviderUsable());

    // The phrase dictionary also gives 设置 for "Settings", so this answer alone does not prove the
    // route; the request counts below do.
    EXPECT_EQ(service->translate(" Settings ", std::nullopt), "设置");
    // ASSERT rather than EXPECT, because the next lines index the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0]["path"], chatPath);
    EXPECT_EQ(server.requests()[0]["headers"]["authorization"], "Bearer sk-loopback");
    const json body = requestBody(server, 0);
    EXPECT_EQ(body["model"], "house-model");
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("Settings"), std::string::npos);
    EXPECT_EQ(chatRequestCount(), 0u) << "the embedded model is not asked";

    const AIProviderUsageSnapshot usage = service->providerUsage();
    EXPECT_EQ(usage.translationRequests, 1);
    EXPECT_EQ(usage.failures, 0);
    EXPECT_EQ(usage.embeddedFallbackAttempts, 0);
    EXPECT_GT(usage.approximateCharactersSent, 0);
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), usage) << "the usage record is kept";
}

TEST_F(TranslationServiceProviderTest, TheRevisePassAsksTheUsersServiceWithThePrompt) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", chatPath, {chatAnswer("您好")}));
    auto service = serviceFor(server);
    // The replacement pair 甲 to 乙 occurs in neither the text nor the answer, so it cannot affect
    // the result.
    TranslationContext context = replacingContext("甲", "乙");
    context.postProcessing.aiPromptEnabled = true;
    context.postProcessing.aiPrompt = "语气更礼貌";

    EXPECT_EQ(service->postProcessWithProvider("你好", context), "您好");
    ASSERT_EQ(server.requests().size(), 1u);
    const json body = requestBody(server, 0);
    // The user's prompt travels in the first message and the text to revise in the second.
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("语气更礼貌"), std::string::npos);
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("你好"), std::string::npos);
    EXPECT_EQ(service->providerUsage().postProcessingRequests, 1);
}

TEST_F(TranslationServiceProviderTest, AFailingServiceFallsBackToTheEmbeddedModelAndIsCounted) {
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", chatPath, {{{"status", 500}, {"body", "upstream down"}}}));
    auto service = serviceFor(server);

    EXPECT_EQ(service->translate("Good morning", std::nullopt), "译Good morning");
    // A single request shows that a 500 answer is not tried again before the fallback.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(chatRequestCount(), 1u) << "the embedded model answers instead";

    const AIProviderUsageSnapshot usage = service->providerUsage();
    // A failed attempt still counts as a request, so one call gives one request, one failure and
    // one fallback.
    EXPECT_EQ(usage.translationRequests, 1);
    EXPECT_EQ(usage.failures, 1);
    EXPECT_EQ(usage.embeddedFallbackAttempts, 1);
    EXPECT_EQ(AIProviderUsageSnapshot::load(defaults), usage);
    const std::string log = logText();
    EXPECT_NE(log.find("[translate] external_failed mode=byok"), std::string::npos);
    EXPECT_EQ(log.find("sk-loopback"), std::string::npos);
}

TEST_F(TranslationServiceProviderTest, TheProgramsServiceHasItsProviderEngineButStaysLocalByDefault) {
    // Access mode, URL, model and key all keep their defaults, and with those the provider must
    // not be usable.
    TranslationService::Setup setup;
    setup.userDefaults = &defaults;
    setup.logger = &logger;
    EXPECT_FALSE(TranslationService(std::move(setup)).isProviderUsable());
}

} // namespace
} // namespace norvale
