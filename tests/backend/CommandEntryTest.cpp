// The backend's command entry, run as the host runs it: argument, one request line, JSON lines out.
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace norvale {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;

// Starts the built NorvaleBackend program as a child process and checks its exit status, standard
// output and standard error. Tests that need only arguments and input go through runBackend. The
// display test fills its own options to remove DISPLAY, and the restart test drives a ChildProcess
// step by step, because it must look at the process before the request is sent. stateLine is the
// whole answer to the state command without its line break, so the tests add "\n" when they
// compare.
const std::string stateLine =
    R"({"appVersion":"1.0.2","isDev":false,"context":{"scene":"自动场景","model":"离线基础模型","provider":"本地模型","postProcessing":"基础清理"},"history":[],"statusText":"后端服务已连接，主应用已移除 AppKit 窗口界面。"})";

// Both parameters are taken by value and moved into the options, so callers can pass braced lists
// and temporaries. No environment or timeout is set here, so those keep the defaults of
// ProcessOptions.
ProcessResult runBackend(std::vector<std::string> arguments, std::optional<std::string> input) {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    return testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
}

TEST(CommandEntry, StateAnswersTheConstantLineWithOrWithoutInput) {
    // The second round passes an empty optional, so state has to answer even when it is given no
    // request.
    for (std::optional<std::string> input : {std::optional<std::string>("{}\n"), std::optional<std::string>()}) {
        ProcessResult result = runBackend({"state"}, input);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, stateLine + "\n");
        EXPECT_EQ(result.standardError, "");
    }
}

TEST(CommandEntry, MissingCommandFailsWithoutReadingInput) {
    ProcessResult result = runBackend({}, std::string("{}\n"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "Missing backend command.\n");
    // The input "{}\n" was on offer, so zero bytes read shows that the missing argument is
    // reported before standard input is touched.
    EXPECT_EQ(result.standardInputBytesRead, 0);
}

TEST(CommandEntry, UnknownCommandsAreReportedUnchangedAfterTheRequestDecodes) {
    // Names are compared exactly: a capital letter or a leading space makes a command unknown. An
    // empty argument counts as an unsupported command, unlike the absent argument above. The
    // request has no line break here, so the end of input must also end the line.
    for (std::string command : {"State", " state", "", "nonsense"}) {
        ProcessResult result = runBackend({command}, std::string("{}"));
        EXPECT_EQ(result.exitStatus, 1) << command;
        EXPECT_EQ(result.standardOutput, "") << command;
        EXPECT_EQ(result.standardError, "Unsupported backend command: " + command + "\n");
    }
}

TEST(CommandEntry, BadRequestLinesFailBeforeTheCommandIsCompared) {
    // The inputs fail for different reasons: an empty line, text that is not JSON, JSON that is
    // not an object, and an object whose field has the wrong type. An empty line is therefore not
    // the same as no input, which state accepts.
    for (std::string input : {"\n", "not json\n", "[1]\n", R"({"sourceText":5})"}) {
        for (std::string command : {"state", "nonsense"}) {
            ProcessResult result = runBackend({command}, input);
            EXPECT_EQ(result.exitStatus, 1) << input;
            EXPECT_EQ(result.standardOutput, "");
            // For "nonsense" the unsupported-command message must not appear, which proves that
            // decoding comes first. The wording of the decoding error is left open; it only has to
            // be there.
            EXPECT_EQ(result.standardError.find("Unsupported"), std::string::npos) << result.standardError;
            EXPECT_FALSE(result.standardError.empty());
        }
    }
}

TEST(CommandEntry, OnlyTheFirstLineIsTheRequest) {
    // The second line would fail to decode, so success shows that nothing after the first line
    // break is taken as part of the request.
    ProcessResult result = runBackend({"state"}, std::string("{}\nthis is not json\n"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, stateLine + "\n");
}

// Each request is decoded by the real binary; "state" ignores the fields, so success means the
// request decoded.
TEST(CommandEntry, RequestDecodingFollowsTheStrictRules) {
    struct Case {
        const char* line;
        bool decodes;
    };
    // Neighbouring cases mark the edges. 2147483648 is one more than a signed 32-bit integer
    // holds, so it is refused, not wrapped. Temperature must be a string while originProcessId
    // must be a number. Null is fine for sourceText and engineIds but not for a value inside
    // analyticsProperties. An unknown providerId decodes, a missing one does not.
    const Case cases[] = {
        {R"({})", true},
        {R"({"sourceText":null,"engineIds":null})", true},
        {R"({"originProcessId":4242})", true},
        {R"({"originProcessId":"4242"})", false},
        {R"({"originProcessId":2147483648})", false},
        {R"({"originProcessId":12.5})", false},
        {R"({"enableReasoning":1})", false},
        {R"({"enableReasoning":true})", true},
        {R"({"sourceText":12})", false},
        {R"({"sourceText":"   "})", true},
        {R"({"providerConfigs":[{"id":"a","providerId":"openapi","temperature":"0.3"}]})", true},
        {R"({"providerConfigs":[{"id":"a","providerId":"openapi","temperature":0.3}]})", false},
        {R"({"providerConfigs":[{"id":"a"}]})", false},
        {R"({"providerConfigs":[{"id":"a","providerId":"unknown-provider"}]})", true},
        {R"({"engineIds":[]})", true},
        {R"({"engineIds":[1]})", false},
        {R"({"undeclared":{"nested":[1,{"x":null}]}})", true},
        {R"({"keywordReplacements":{"a":"b"}})", false},
        {R"({"analyticsProperties":{"a":true,"b":3,"c":2.5,"d":"3"}})", true},
        {R"({"analyticsProperties":{"a":null}})", false},
        {R"({"analyticsProperties":{"a":[1]}})", false},
        {R"({"analyticsProperties":{"a":{}}})", false},
        {R"({"imageInput":"clipboard"})", true},
    };
    for (const Case& c : cases) {
        ProcessResult result = runBackend({"state"}, std::string(c.line) + "\n");
        EXPECT_EQ(result.exitStatus, c.decodes ? 0 : 1) << c.line << "\n" << result.standardError;
    }
}

TEST(CommandEntry, WindowCommandWithoutADisplayFailsClearly) {
    ProcessOptions options;
    options.arguments = {"image_translate_window"};
    options.standardInput = "{}\n";
    // The empty optional stands for an unset variable, so the outcome does not depend on a display
    // the test session may have.
    options.environment["DISPLAY"] = std::nullopt;
    ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "无法打开原图翻译窗口：没有可用的图形显示。\n");
}

// Linux keeps the environment a process got at its last exec in this file, as NAME=value entries
// that each end in a zero byte, so a new value shows only after a restart. If the file can't be
// opened the result is an empty string, which the polling caller takes as "not yet".
std::string environmentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(CommandEntry, ImageCommandsRestartOnceWithHugePagesAndStillReadTheirRequest) {
    // The first round leaves GLIBC_TUNABLES unset, the second starts with a setting of the
    // caller's. Both must reach the same answer, so the restart may neither repeat without end nor
    // lose the request.
    for (std::optional<std::string> given :
         {std::optional<std::string>(), std::optional<std::string>("glibc.malloc.perturb=0")}) {
        testing::ChildProcessOptions options;
        options.arguments = {"ocr_image_data"};
        options.environment["GLIBC_TUNABLES"] = given;
        testing::ChildProcess backend(testing::builtProgram("NorvaleBackend"), options);
        // The same process, started again, waits for its request. (With settings of the caller's,
        // glibc cuts the variable's original text as it reads it: only the answer can be checked.)
        if (!given) {
            // The restart happens some time after the child starts, hence the polling. The zero
            // byte is appended as a char, since a literal would end at it; it closes the entry, so
            // the variable must hold exactly this one setting.
            EXPECT_TRUE(testing::eventually([&] {
                return environmentOf(backend.pid()).find(std::string("GLIBC_TUNABLES=glibc.malloc.hugetlb=1") + '\0') !=
                       std::string::npos;
            }));
        }
        // In the first round the request is sent only once the restart has been seen, so it is the
        // restarted program that reads it.
        backend.writeInput("{}\n");
        std::optional<std::string> answer = backend.readLine(std::chrono::seconds(30));
        // Stops the test when no line came in time, because the next check dereferences the
        // answer.
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find("没有读取到可识别的图片。"), std::string::npos) << *answer;
        EXPECT_TRUE(backend.waitForExit(std::chrono::seconds(30)));
        // A request without an image is an answered outcome: the message arrives as an answer line
        // and the exit status is still 0.
        EXPECT_EQ(backend.exitStatus(), 0);
    }
}

} // namespace
} // namespace norvale
