// The runtime, its run files and the debug log live in the XDG folders the environment names.
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LocalServerSandbox;

using Folders = std::map<std::string, std::optional<std::string>>;

json runBackend(const LocalServerSandbox& sandbox, const Folders& folders, const std::string& command,
                const std::string& request) {
    testing::ProcessOptions options;
    options.arguments = {command};
    options.standardInput = request + "\n";
    options.environment = sandbox.environment();
    // No NORVALE_NATIVE_TRANSLATOR_DIR: the runtime must be found where the folders say.
    options.environment["NORVALE_NATIVE_TRANSLATOR_DIR"] = std::nullopt;
    // Turns on the debug log, which both tests look for afterwards.
    options.environment["NORVALE_DEBUG"] = "1";
    // Applied last, so these values win over the ones the sandbox's environment brings.
    for (const auto& [name, value] : folders)
        options.environment[name] = value;
    auto result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded and the helper carries on.
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    auto lines = result.outputLines();
    // Anything but exactly one line gives a null value. Parsing without exceptions turns a
    // malformed line into a discarded value instead of throwing here.
    return lines.size() == 1 ? json::parse(lines[0], nullptr, false) : json();
}

// Copies the sandbox's stand-in runtime to `runtimeRoot`, then prewarms and translates once with it.
json prewarmFromDataFolder(const LocalServerSandbox& sandbox, const fs::path& runtimeRoot, const Folders& folders) {
    // The copy creates the runtime folder itself but not the folders above it.
    fs::create_directories(runtimeRoot.parent_path());
    fs::copy(sandbox.runtimeRoot(), runtimeRoot, fs::copy_options::recursive);
    // Prewarming comes first, so that its server is already running when the translation asks for
    // one.
    json prewarm = runBackend(sandbox, folders, "prewarm_local_models", "{}");
    json translation =
        runBackend(sandbox, folders, "translate", R"({"sourceText":"hello world","engineIds":["local-basic"]})");
    // Checked here for both tests; the prewarm reply is left to the caller.
    EXPECT_EQ(translation["statusText"], "已完成 1 个翻译结果。") << translation.dump();
    return prewarm;
}

TEST(UserFoldersLocation, RuntimeRunFilesAndDebugLogFollowTheXdgVariables) {
    LocalServerSandbox sandbox;
    // Separate from the sandbox's home, so a file written to a default place can be told from one
    // that followed the variables.
    testing::TemporaryDirectory folders;
    const fs::path data = fs::path(folders.path()) / "data";
    const fs::path state = fs::path(folders.path()) / "state";
    const fs::path config = fs::path(folders.path()) / "config";
    const fs::path runtime = data / "Norvale/NativeRuntime";

    json reply = prewarmFromDataFolder(
        sandbox, runtime,
        {{"XDG_DATA_HOME", data.string()}, {"XDG_STATE_HOME", state.string()}, {"XDG_CONFIG_HOME", config.string()}});
    EXPECT_EQ(reply["statusText"], "本地模型预热完成：1/1") << reply.dump();

    auto starts = sandbox.logRecords("start");
    // Two backend runs but one start: the translation reused the server that the prewarm had left
    // running.
    ASSERT_EQ(starts.size(), 1u);
    // The working folder shows that the server came from the copy in the data folder and not from
    // the sandbox's own runtime.
    EXPECT_EQ(starts[0]["cwd"], (runtime / "bin").string());
    EXPECT_TRUE(fs::is_regular_file(runtime / "run/local-basic.pid"));
    EXPECT_TRUE(fs::is_regular_file(runtime / "run/local-basic.lock"));
    std::ifstream log(state / "Norvale-dev/debug.log");
    std::string firstLine;
    // Reading a line asks for more than an existing file: something must have been logged.
    EXPECT_TRUE(std::getline(log, firstLine)) << "no debug log in the state folder";
    // Nothing went to the defaults under the home folder.
    EXPECT_FALSE(fs::exists(sandbox.home() / ".local"));
}

TEST(UserFoldersLocation, RelativeOrEmptyVariablesFallBackToTheHomeDefaults) {
    LocalServerSandbox sandbox;
    // The runtime is placed only under the home default, so it is found only if the relative data
    // folder is ignored.
    json reply = prewarmFromDataFolder(sandbox, sandbox.home() / ".local/share/Norvale/NativeRuntime",
                                       {{"XDG_DATA_HOME", "relative/data"}, {"XDG_STATE_HOME", ""}});
    EXPECT_EQ(reply["statusText"], "本地模型预热完成：1/1") << reply.dump();
    EXPECT_TRUE(fs::is_regular_file(sandbox.runDirectory() / "local-basic.pid"));
    // An empty state variable counts as unset, which puts the log under the home folder.
    EXPECT_TRUE(fs::is_regular_file(sandbox.home() / ".local/state/Norvale-dev/debug.log"));
}

} // namespace
} // namespace norvale
