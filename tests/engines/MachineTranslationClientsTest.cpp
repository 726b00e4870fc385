// The DeepL and Youdao clients against a loopback stand-in, the Youdao signature and the form bodies.
#include "backend/engines/FormBody.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/YoudaoSignature.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "common/Uuid.h"

#include "common/http/HttpClient.h"
#include "tests/engines/EngineTestHelpers.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace norvale {
namespace {

using nlohmann::json;
using testing::errorText;
using testing::LoopbackServer;

// Drives the machine translation clients with scripted HTTP answers and checks both sides of the
// exchange: the text or error the caller gets, and the form the server logged. Each test points
// the runtime's URL members at a LoopbackServer, passes a context that carries just a source and a
// resolved target language, and reads the last logged request. Scripted answers are used up in
// order, so the order of calls within a test matters. The form encoder and the signature are also
// tested directly, because the client tests compare against them.
TranslationPromptContext contextFor(const std::string& source, const std::string& target) {
    TranslationPromptContext context;
    context.sourceLanguage = source;
    context.resolvedTargetLanguage = target;
    return context;
}

std::map<std::string, std::string> formFields(const json& logged) {
    return LoopbackServer::formFields(logged);
}

TEST(FormBody, EncodesEveryReservedByteSoUserTextCannotAddFields) {
    // A space becomes %20 and a plus sign %2B, so neither can be mistaken for the other. The & and
    // = inside the value are escaped too, which leaves the one literal & as the separator between
    // the two fields.
    EXPECT_EQ(encodeFormBody({{"q", "C++ & a=b"}, {"to", "zh-CHS"}}), "q=C%2B%2B%20%26%20a%3Db&to=zh-CHS");
    // Non-ASCII text is escaped byte by byte from its UTF-8 form, three bytes for each of these
    // characters, while ~ . _ - stay as they are.
    EXPECT_EQ(encodeFormBody({{"text", "你好~._-"}}), "text=%E4%BD%A0%E5%A5%BD~._-");
}

TEST(YoudaoSignature, SignsTheShortenedInputWithSaltAndTime) {
    // This input has 12 characters, below the limit of 20, so it is signed whole. Salt and time
    // are fixed, which makes the digest repeatable.
    EXPECT_EQ(
        youdaoSignature("app-key", "你好 C++ & a=b", "0E1D2C3B-4A59-4867-8776-655443322110", "1700000000", "s3cret"),
        "179536254da1a7b0f35dde14816097f90a6b362d1bbbc5de1fd08aaec2a39ef9");
    // Ten Chinese characters and eleven letters make 21, one over the limit, so this digest covers
    // the shortened form.
    EXPECT_EQ(youdaoSignature("app-key", "一二三四五六七八九十abcdefghijk", "SALT", "1700000000", "s3cret"),
              "f304b5f459b12525102d7db729f16b5a5ef0f4b715bc744af10cf0523a525696");
    std::string twenty = "一二三四五六七八九十abcdefghij";
    EXPECT_EQ(youdaoSignatureInput(twenty), twenty);
    // The shortened form is the first ten characters, the total count, then the last ten. With 21
    // characters the count reads "21" and only the "a" in the middle drops out.
    EXPECT_EQ(youdaoSignatureInput("一二三四五六七八九十abcdefghijk"), "一二三四五六七八九十21bcdefghijk");
    std::string emoji;
    // Each round adds two code points, a thumb and a skin tone. Counting code points would give 40
    // and shorten the text; counting visible characters gives exactly 20 and leaves it whole.
    for (int index = 0; index < 20; ++index)
        emoji += "👍🏽";
    EXPECT_EQ(youdaoSignatureInput(emoji), emoji) << "a modified emoji is one character";
}

TEST(YoudaoSignature, SaltsAreFreshUpperCaseUUIDs) {
    std::string first = randomUUIDString();
    EXPECT_EQ(first.size(), 36u);
    // Index 14 follows the groups of eight and four digits and their two hyphens; it holds the
    // UUID version, 4 for a random one.
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(first, randomUUIDString());
}

TEST(DeepLClient, ChoosesTheEndpointByKeyAndSendsTheForm) {
    // Each path has its own list of answers, so the two later calls to the pro path get the 403
    // first and the empty list second.
    LoopbackServer server(json::parse(R"({"routes": [
        {"method": "POST", "path": "/free/v2/translate",
         "answers": [{"body": "{\"translations\":[{\"text\":\" 你好 \"},{\"text\":\"later\"}]}"}]},
        {"method": "POST", "path": "/pro/v2/translate",
         "answers": [{"status": 403, "body": "Forbidden"}, {"body": "{\"translations\":[]}"}]}
    ]})"));
    SiliconFlowTranslationRuntime runtime;
    runtime.deeplFreeURL = server.url("/free/v2/translate");
    runtime.deeplProURL = server.url("/pro/v2/translate");
    // The key suffix ":fx" selects the free endpoint. Only the first translation is used, with its
    // surrounding spaces removed.
    EXPECT_EQ(runtime.requestDeepLTranslation("Hello & = +", contextFor("auto", "zh-Hans"), "key:fx"), "你好");
    auto logged = server.requests().back();
    EXPECT_EQ(logged["headers"]["authorization"], "DeepL-Auth-Key key:fx");
    EXPECT_EQ(logged["headers"]["content-type"], "application/x-www-form-urlencoded; charset=utf-8");
    // Comparing the whole map also shows that an "auto" source sends no source language field. The
    // target code is sent in upper case.
    EXPECT_EQ(formFields(logged),
              (std::map<std::string, std::string>{{"text", "Hello & = +"}, {"target_lang", "ZH-HANS"}}));

    // The suffix is case-sensitive: "key:FX" goes to the pro endpoint, as the path check below
    // confirms.
    EXPECT_EQ(errorText([&] { runtime.requestDeepLTranslation("x", contextFor("auto", "ja"), "key:FX"); }),
              "DeepL 返回异常：HTTP 403 Forbidden");
    EXPECT_EQ(server.requests().back()["path"], "/pro/v2/translate");
    // A 200 answer with no translations is an error, not an empty result.
    EXPECT_EQ(errorText([&] { runtime.requestDeepLTranslation("x", contextFor("auto", "ja"), "key"); }),
              "翻译响应格式异常：empty DeepL response");
    EXPECT_EQ(formFields(server.requests().back())["target_lang"], "JA");
}

TEST(YoudaoClient, SendsASignedFormAndJoinsTranslations) {
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/api",
        {{{"body", R"({"errorCode":"0","translation":["  ","你好 ","世界"],"l":"en2zh-CHS"})"}},
         {{"body", R"({"errorCode":"411"})"}},
         {{"body", R"({"errorCode":"202"})"}},
         {{"body", R"({"errorCode":"0"})"}},
         {{"status", 500}, {"body", "down"}}}));
    SiliconFlowTranslationRuntime runtime;
    runtime.youdaoURL = server.url("/api");
    std::string text = "C++ & a=b 你好";
    // Each part is trimmed and blank parts are dropped before joining with a newline, so the three
    // parts give two lines. Trimming only the joined text would leave a space after the first
    // line.
    EXPECT_EQ(runtime.requestYoudaoTranslation(text, contextFor("en", "zh-Hans"), "app", "secret"), "你好\n世界");
    auto fields = formFields(server.requests().back());
    EXPECT_EQ(fields["q"], text);
    EXPECT_EQ(fields["from"], "en");
    EXPECT_EQ(fields["to"], "zh-CHS");
    EXPECT_EQ(fields["appKey"], "app");
    EXPECT_EQ(fields["signType"], "v3");
    EXPECT_EQ(fields["strict"], "false");
    // Salt and time differ on each call, so the expected signature is computed again from the
    // values that were actually sent.
    EXPECT_EQ(fields["sign"], youdaoSignature("app", text, fields["salt"], fields["curtime"], "secret"));
    // Nine fields are the seven checked above plus salt and curtime; a new field in the form has
    // to be counted here.
    EXPECT_EQ(fields.size(), 9u);
    EXPECT_EQ(server.requests().back()["body"].get<std::string>().find("secret"), std::string::npos)
        << "the application secret only enters the signature";

    // Error code 411 arrives with HTTP 200 and gets its own wording, while 202 below falls into
    // the general message with the code. A target of "auto" is sent as zh-CHS.
    EXPECT_EQ(errorText([&] { runtime.requestYoudaoTranslation("x", contextFor("auto", "auto"), "a", "s"); }),
              "有道请求频率受限，请稍后重试。");
    auto autoFields = formFields(server.requests().back());
    EXPECT_EQ(autoFields["from"], "auto");
    EXPECT_EQ(autoFields["to"], "zh-CHS");
    EXPECT_EQ(errorText([&] { runtime.requestYoudaoTranslation("x", contextFor("auto", "en"), "a", "s"); }),
              "有道翻译返回异常：错误码 202");
    EXPECT_EQ(errorText([&] { runtime.requestYoudaoTranslation("x", contextFor("auto", "en"), "a", "s"); }),
              "翻译响应格式异常：empty Youdao response");
    // Unlike the DeepL message, this one leaves out the response body "down".
    EXPECT_EQ(errorText([&] { runtime.requestYoudaoTranslation("x", contextFor("auto", "en"), "a", "s"); }),
              "有道翻译返回异常：HTTP 500");
}

TEST(MachineTranslationClients, StalledServersEndWithinTheirTimeouts) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/stall", {{{"stall", true}}}));
    SiliconFlowTranslationRuntime runtime;
    // Only the pro address needs redirecting, because the key used below has no ":fx" suffix.
    runtime.deeplProURL = server.url("/stall");
    runtime.youdaoURL = server.url("/stall");
    // Returns the elapsed seconds and uses the monotonic clock, so a change of the system time
    // cannot disturb the limits.
    auto timed = [](const std::function<void()>& call) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(call(), HttpError);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The last argument is the time-out in seconds; the added 2 is slack for a slow machine.
    EXPECT_LT(timed([&] { runtime.requestYoudaoTranslation("x", contextFor("auto", "en"), "a", "s", 2); }), 2 + 2);
    // DeepL at its own default time-out of 25 seconds.
    double deepL = timed([&] { runtime.requestDeepLTranslation("x", contextFor("auto", "en"), "key"); });
    // The lower bound catches a client that gives up early. This call really waits out the
    // default, so the test takes about 25 seconds.
    EXPECT_GE(deepL, 24);
    EXPECT_LT(deepL, 25 + 2);
}

} // namespace
} // namespace norvale
