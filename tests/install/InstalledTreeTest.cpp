// An installed tree works on its own: the programs find their libraries, modules and resources
// relative to themselves.
#include "tests/support/ProcessRunner.h"
#include "tests/support/images/RenderedText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;

// The command is the program's argument and the request is one line on its standard input.
// LD_LIBRARY_PATH is cleared because a value inherited from the calling shell could let the loader
// find libraries that the installed tree fails to locate by itself. Clearing DISPLAY keeps these
// commands from relying on a display.
ProcessResult runInstalled(const fs::path& prefix, const std::string& command, const std::string& request) {
    ProcessOptions options;
    options.arguments = {command};
    options.standardInput = request + "\n";
    options.environment = {{"DISPLAY", std::nullopt}, {"LD_LIBRARY_PATH", std::nullopt}};
    return testing::runProcess((prefix / "bin/NorvaleBackend").string(), options);
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. With no
// output the result is null, and unparsable text gives a discarded value instead of an exception,
// so the caller's own check fails too.
nlohmann::json onlyLine(const ProcessResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::vector<std::string> lines = result.outputLines();
    EXPECT_EQ(lines.size(), 1u) << result.standardOutput;
    return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines[0], nullptr, false);
}

TEST(InstalledTree, InstalledBackendAnswersTextAndImageCommands) {
    testing::TemporaryDirectory prefix;
    ProcessOptions install;
    install.arguments = {"--install", NORVALE_BUILD_DIR, "--prefix", prefix.path()};
    ProcessResult installed = testing::runProcess(NORVALE_CMAKE_COMMAND, install);
    // Nothing below can work without the installed files, so the test stops here and prints what
    // the install step wrote.
    ASSERT_EQ(installed.exitStatus, 0) << installed.standardOutput << installed.standardError;

    const fs::path root(prefix.path());
    // Missing files are reported without stopping, so one run lists them all.
    for (const char* file : {"bin/NorvaleBackend", "bin/NorvaleRealtimeWindow", "lib/norvale/libNorvaleTextCommands.so",
                             "lib/norvale/libNorvaleDesktopCommands.so", "lib/norvale/libNorvaleImageCommands.so"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    EXPECT_TRUE(fs::is_directory(root / "share/norvale/NorvaleNative_NorvaleRealtimeWindow.bundle"));

    nlohmann::json state = onlyLine(runInstalled(root, "state", "{}"));
    EXPECT_TRUE(state.is_object()) << state;

    nlohmann::json parser = onlyLine(runInstalled(root, "verify_model_parser", "{}"));
    // The whole answer is searched as text, so the check does not depend on which field holds the
    // sentence.
    EXPECT_NE(parser.dump().find("Model parser verification passed."), std::string::npos) << parser;

    // Reading a freshly drawn picture takes the installed image command through decoding and
    // recognition, which goes further than checking that its library exists.
    testing::DrawnScene scene;
    scene.texts = {{"Installed programs read text", 30, 30, 30}};
    nlohmann::json request{{"imageBase64", testing::pngBase64(testing::renderScene(scene))}};
    nlohmann::json recognised = onlyLine(runInstalled(root, "ocr_image_data", request.dump()));
    EXPECT_EQ(recognised["text"], "Installed programs read text") << recognised;
}

} // namespace
} // namespace norvale
