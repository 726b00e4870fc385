// The credential check: offline answers, one small request per service, and the command's reply line.
#include "tests/support/ProviderKeyVariables.h"
#include "backend/engines/ProviderCredentialValidation.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

// Runs the command the way the host app does, with no key in the environment and an empty home.
json runCommand(const json& request) {
    // The command runs in a child process, so nothing a test sets on an object in this process
    // reaches it; the request line has to carry the address and the key.
    testing::TemporaryDirectory home;
    testing::ProcessOptions options;
    options.arguments = {"validate_provider_credential"};
    options.standardInput = request.dump() + "\n";
    options.environment["HOME"] = home.path();
    // An empty optional marks the variable for removal from the child's environment. A key left
    // over from the developer's shell could otherwise stand in for the one a request leaves out,
    // and the cases that expect "please enter a key" would fail.
    for (const char* name : testing::providerKeyVariables)
        options.environment[name] = std::nullopt;
    auto result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    // A refused key is a normal answer: the exit status is still 0, and the verdict is in the JSON
    // line.
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    auto lines = result.outputLines();
    EXPECT_EQ(lines.size(), 1u);
    // ASSERT cannot be used in a function that returns a value, so missing output is handled here:
    // the null JSON then fails the caller's comparison instead of crashing on lines[0].
    return lines.empty() ? json() : json::parse(lines[0]);
}

json answer(bool isValid, const std::string& message) {
    return {{"isValid", isValid}, {"message", message}};
}

TEST(ValidateProviderCredentialCommand, AnswersOfflineCasesWithoutSending) {
    // This server is there to receive nothing. The rows that name it would reach it if the command
    // sent a request before checking its input.
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {{{"body", "{}"}}}));
    std::string base = server.url("/v1");
    // The rows also fix how input is read. " deepl " is trimmed and accepted, but "DeepL" is an
    // unknown service because case counts. A missing key is reported before a missing model:
    // OpenRouter without either asks for the key, and only with a key asks for the model. A model
    // ID of spaces counts as missing.
    const std::pair<json, json> cases[] = {
        {{{"providerId", "DeepL"}, {"apiKey", "k"}}, answer(false, "暂不支持检查这个翻译服务。")},
        {{{"providerId", "official-google"}}, answer(false, "暂不支持检查这个翻译服务。")},
        {json::object(), answer(false, "暂不支持检查这个翻译服务。")},
        {{{"providerId", " deepl "}}, answer(false, "请输入 DeepL API Key。")},
        {{{"providerId", "siliconflow"}}, answer(false, "请输入 SiliconFlow API Key。")},
        {{{"providerId", "openapi"}, {"baseUrl", base}}, answer(false, "请输入 API Key。")},
        {{{"providerId", "openrouter"}, {"baseUrl", base}}, answer(false, "请输入 OpenRouter API Key。")},
        {{{"providerId", "claude"}, {"baseUrl", base}}, answer(false, "请输入 Claude API Key。")},
        {{{"providerId", "youdao"}, {"appId", "id"}}, answer(false, "请输入有道应用 ID 和应用密钥。")},
        {{{"providerId", "openrouter"}, {"baseUrl", base}, {"apiKey", "k"}}, answer(false, "请输入模型 ID。")},
        {{{"providerId", "claude"}, {"baseUrl", base}, {"apiKey", "k"}, {"modelId", "  "}},
         answer(false, "请输入模型 ID。")},
        {{{"providerId", "openapi"}, {"baseUrl", "ftp://127.0.0.1/v1"}, {"apiKey", "k"}},
         answer(false, "API 地址无效。")},
    };
    for (const auto& [request, expected] : cases)
        EXPECT_EQ(runCommand(request), expected) << request.dump();
    // This covers the whole table at once, so a request from any row fails here.
    EXPECT_TRUE(server.requests().empty());
}

TEST(ValidateProviderCredentialCommand, ChecksConfigurableServicesThroughTheirBaseAddress) {
    // The two paths have separate lists of answers, used in order, so the calls below must keep
    // their order within each path.
    json routes = json::parse(R"({"routes": [
        {"method": "POST", "path": "/v1/chat/completions", "answers": [
            {"body": "{\"choices\":[{\"message\":{\"content\":\"OK\"}}]}"},
            {"status": 401, "body": "{\"error\":\"invalid api key\"}"},
            {"body": "{\"choices\":[]}"}]},
        {"method": "POST", "path": "/v1/messages", "answers": [
            {"body": "{\"content\":[{\"type\":\"text\",\"text\":\"OK\"}]}"},
            {"status": 401, "body": "{\"error\":\"invalid x-api-key\"}"}]}
    ]})");
    LoopbackServer server(routes);
    std::string base = server.url("/v1/");
    // The key may come in a field named after the service, as here, or in the general apiKey used
    // below. Without a model ID this service falls back to a default model, whereas OpenRouter
    // insists on one.
    EXPECT_EQ(runCommand({{"providerId", "openapi"}, {"baseUrl", base}, {"openapiApiKey", "good"}}),
              answer(true, "Key 可用。"));
    auto sent = json::parse(server.requests().back()["body"].get<std::string>());
    EXPECT_EQ(sent["model"], "gpt-4o-mini");
    EXPECT_EQ(sent["messages"],
              json::parse(R"([{"role":"system","content":"Reply with OK only."},{"role":"user","content":"OK"}])"));
    EXPECT_EQ(sent["temperature"], 0.0);
    EXPECT_FALSE(sent.contains("enable_thinking"));
    EXPECT_EQ(server.requests().back()["headers"]["authorization"], "Bearer good");

    // The service's status and body are passed on in the message, so the user sees why the key was
    // refused.
    EXPECT_EQ(runCommand({{"providerId", "openrouter"}, {"baseUrl", base}, {"apiKey", "bad"}, {"modelId", "m/x"}}),
              answer(false, R"(OpenRouter 返回异常：HTTP 401 {"error":"invalid api key"})"));
    sent = json::parse(server.requests().back()["body"].get<std::string>());
    EXPECT_EQ(sent["model"], "m/x");
    EXPECT_FALSE(sent.contains("reasoning") || sent.contains("enable_thinking"));

    EXPECT_EQ(runCommand({{"providerId", "openapi"}, {"baseUrl", base}, {"apiKey", "k"}, {"modelId", "m"}}),
              answer(true, "Key 可用。"))
        << "an empty answer still proves the key";

    // The base address has no path here and ends in "/v1" in the next Claude call; both must reach
    // the same route.
    EXPECT_EQ(
        runCommand(
            {{"providerId", "claude"}, {"baseUrl", server.url("")}, {"claudeApiKey", "good"}, {"modelId", "claude-x"}}),
        answer(true, "Key 可用。"));
    auto claudeRequest = server.requests().back();
    EXPECT_EQ(claudeRequest["path"], "/v1/messages");
    EXPECT_EQ(claudeRequest["headers"]["x-api-key"], "good");
    // The check leaves thinking out, so the request stays small.
    EXPECT_FALSE(json::parse(claudeRequest["body"].get<std::string>()).contains("thinking"));
    EXPECT_EQ(
        runCommand(
            {{"providerId", "claude"}, {"baseUrl", server.url("/v1")}, {"apiKey", "bad"}, {"modelId", "claude-x"}}),
        answer(false, R"(Claude API 兼容 返回异常：HTTP 401 {"error":"invalid x-api-key"})"));
}

// The endpoints are replaced on the runtime object, which a child process would not share, so the
// validation is called directly. Each path accepts the first request and refuses the second, which
// lets the same input show both outcomes.
TEST(ProviderCredentialValidation, ChecksFixedEndpointServicesInProcess) {
    json routes = json::parse(R"({"routes": [
        {"method": "POST", "path": "/siliconflow", "answers": [
            {"body": "{\"choices\":[{\"message\":{\"content\":\"OK\"}}]}"}, {"status": 401, "body": "unauthorized"}]},
        {"method": "POST", "path": "/deepl", "answers": [
            {"body": "{\"translations\":[{\"text\":\"你好\"}]}"}, {"status": 403, "body": "Forbidden"}]},
        {"method": "POST", "path": "/youdao", "answers": [
            {"body": "{\"errorCode\":\"0\",\"translation\":[\"你好\"]}"}, {"body": "{\"errorCode\":\"108\"}"}]}
    ]})");
    LoopbackServer server(routes);
    SiliconFlowTranslationRuntime runtime;
    runtime.baseURL = server.url("/siliconflow");
    runtime.deeplProURL = server.url("/deepl");
    runtime.youdaoURL = server.url("/youdao");
    // The runtime is captured by reference, so each check uses the loopback addresses set above.
    auto check = [&](BackendRequest request) { return validateProviderCredential(request, runtime); };

    BackendRequest siliconflow;
    siliconflow.providerId = "siliconflow";
    siliconflow.siliconflowApiKey = "sk";
    // This service has a fixed endpoint. If the request's address were used, the loopback server
    // would log nothing and the checks below would fail.
    siliconflow.baseUrl = "https://ignored.example.com/v1";
    auto valid = check(siliconflow);
    EXPECT_TRUE(valid.isValid);
    EXPECT_EQ(valid.message, "Key 可用。");
    EXPECT_EQ(json::parse(server.requests().back()["body"].get<std::string>())["model"],
              "deepseek-ai/DeepSeek-V4-Flash");
    EXPECT_EQ(check(siliconflow).message, "SiliconFlow 返回异常：HTTP 401 unauthorized");

    BackendRequest deepl;
    deepl.providerId = "deepl";
    // The key lacks the ":fx" suffix, so the check goes to the pro address, the only DeepL address
    // redirected above.
    deepl.deeplApiKey = "dk";
    EXPECT_TRUE(check(deepl).isValid);
    EXPECT_EQ(check(deepl).message, "DeepL 返回异常：HTTP 403 Forbidden");

    BackendRequest youdao;
    youdao.providerId = "youdao";
    youdao.appId = "app";
    youdao.appSecret = "secret";
    EXPECT_TRUE(check(youdao).isValid);
    // The refusal arrives with HTTP 200, so the verdict has to come from the error code in the
    // body and not from the status.
    auto refused = check(youdao);
    EXPECT_FALSE(refused.isValid);
    EXPECT_EQ(refused.message, "有道翻译返回异常：错误码 108");
}

} // namespace
} // namespace norvale
