/*
 * Runs the built backend with the "translate" command as a separate process and checks what a
 * caller sees: the exit status, the JSON line on standard output and the debug log. The request
 * goes in as one line on standard input, in an environment with a private home folder and no
 * provider keys. Tests that ask how a request was understood switch the debug log on and read it
 * back from that home folder.
 */
#include "common/JsonRecord.h"
#include "tests/translate/TranslateTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvale {
namespace {

using testing::builtProgram;
using testing::ProcessOptions;
using testing::runProcess;

class TranslateCommandTest : public testing::TranslateTest {
protected:
    testing::ProcessResult run(const std::string& requestLine, bool debugLog = false) {
        ProcessOptions options;
        options.arguments = {"translate"};
        options.standardInput = requestLine + "\n";
        options.environment = processEnvironment();
        // processEnvironment marks NORVALE_DEBUG as unset, so the switch has to be put in after
        // that call.
        if (debugLog)
            options.environment["NORVALE_DEBUG"] = "1";
        options.timeout = std::chrono::seconds(30);
        return runProcess(builtProgram("NorvaleBackend"), options);
    }

    // A log that was not written reads as an empty string, so a search in it finds nothing.
    std::string debugLogText() const {
        std::ifstream file(std::filesystem::path(home.path()) / ".local/state/Norvale-dev/debug.log");
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }
};

TEST_F(TranslateCommandTest, AnswersOneLineWithTheSameListTwice) {
    auto result = run(R"({"sourceText":"Good morning","engineIds":["nothing-like-this","qwen3-8b"]})");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    ASSERT_EQ(result.outputLines().size(), 1u) << result.standardOutput;
    Json reply = Json::parse(result.outputLines().front());
    EXPECT_EQ(reply["statusText"], "翻译失败。");
    EXPECT_EQ(reply["results"], reply["engineResults"]);
    ASSERT_EQ(reply["results"].size(), 2u);
    EXPECT_EQ(reply["results"][0]["text"], "无法识别这个翻译模型，请检查服务配置。");
}

TEST_F(TranslateCommandTest, TrimsTheTextButPassesAModeUnchanged) {
    auto result = run(R"({"sourceText":"  \n bank \t","mode":"  selection ","engineIds":["nothing-like-this"]})", true);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The JSON escapes become a real newline and tab, and trimming leaves "bank", hence 4. The
    // mode keeps its two leading spaces and one trailing space; the other space after it is the
    // separator.
    EXPECT_NE(debugLogText().find("command=translate mode=  selection  source_chars=4 lookup=true engine_count=1"),
              std::string::npos)
        << debugLogText();
}

TEST_F(TranslateCommandTest, BlankOrMissingModeMeansInput) {
    // The first value brings its own trailing comma, so the empty one still leaves valid JSON.
    for (const std::string mode : {R"("mode":"   ",)", ""}) {
        auto result = run("{" + mode + R"("sourceText":"bank","engineIds":["nothing-like-this"]})", true);
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    }
    const std::string log = debugLogText();
    const std::string line = "command=translate mode=input source_chars=4 lookup=true engine_count=1";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Both runs share this test's home folder, so the log must hold the line twice; starting at
    // first + 1 skips the first hit.
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
}

TEST_F(TranslateCommandTest, MissingSourceTextAsksForText) {
    auto result = run(R"({"engineIds":["nothing-like-this"]})");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // Comparing the raw output also fixes the key order, the empty lists and the closing newline.
    EXPECT_EQ(
        result.standardOutput,
        "{\"translatedText\":\"\",\"statusText\":\"请输入要翻译的文本。\",\"results\":[],\"engineResults\":[]}\n");
}

} // namespace
} // namespace norvale
