// The developer debug log: its exact switch, its line form, whole lines under threads, quiet failure.
#include "backend/DebugLog.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvale {
namespace {

// Runs debugLog against a temporary home folder and reads back the file it wrote. The fixture
// points HOME at that folder and clears NORVALE_DEBUG; a test then sets the switch, calls debugLog
// and looks at the path from logFile. home_ must stay the first member, because homeVariable_
// takes its path, and members are built in order of declaration.
class DebugLogTest : public ::testing::Test {
protected:
    std::filesystem::path logFile() const {
        return std::filesystem::path(home_.path()) / ".local/state/Norvale-dev/debug.log";
    }
    // A file that doesn't exist gives an empty string, not an error.
    std::string logText() const {
        std::ifstream in(logFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing::TemporaryDirectory home_;
    testing::ScopedEnvironment homeVariable_{"HOME", home_.path()};
    testing::ScopedEnvironment debugSwitch_{"NORVALE_DEBUG", std::nullopt}; // each test sets it itself
};

TEST_F(DebugLogTest, OnlyTheExactValueOneSwitchesLoggingOn) {
    // "01" and the padded forms would pass as the number 1, so the switch has to be compared as
    // text.
    for (const char* value : {"", "0", "true", "1 ", " 1", "01"}) {
        setenv("NORVALE_DEBUG", value, 1);
        debugLog("hidden");
    }
    unsetenv("NORVALE_DEBUG");
    debugLog("hidden");
    // While logging is off not even the folders may appear; looking for .local covers the file and
    // every folder made for it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_.path()) / ".local"));
}

TEST_F(DebugLogTest, AppendsStampedLinesAfterExistingContent) {
    std::filesystem::create_directories(logFile().parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // debugLog appends to it.
    std::ofstream(logFile()) << "written by another program\n";
    setenv("NORVALE_DEBUG", "1", 1);
    debugLog("[translate] 中文 engine=a");
    debugLog("");
    std::string text = logText();
    // rfind from position 0 can match only at the start, so this checks the prefix that the next
    // line cuts off.
    ASSERT_EQ(text.rfind("written by another program\n", 0), 0u);
    std::istringstream lines(text.substr(std::string("written by another program\n").size()));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // 2026-12-14T06:00:00Z
    EXPECT_EQ(first.size(), 20u + 1 + std::string("[translate] 中文 engine=a").size());
    // The stamp takes 20 characters and a space follows, which puts the message at index 21.
    EXPECT_EQ(first[10], 'T');
    EXPECT_EQ(first[19], 'Z');
    EXPECT_EQ(first.substr(21), "[translate] 中文 engine=a");
    // An empty message still gets its line: 20 characters of stamp plus the space make 21.
    EXPECT_EQ(second.size(), 21u);
    EXPECT_EQ(second.back(), ' ');
}

TEST_F(DebugLogTest, ManyThreadsWriteWholeLines) {
    // Set before the threads start, because changing the environment while other threads may read
    // it is a data race.
    setenv("NORVALE_DEBUG", "1", 1);
    const std::string message(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                debugLog(message);
        });
    for (auto& thread : threads)
        thread.join();
    std::istringstream lines(logText());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Text from another thread inside a line would change what follows the 21 characters of
        // prefix, or the number of lines.
        EXPECT_EQ(line.substr(21), message);
    }
    // 8 threads with 50 messages each make 400 lines.
    EXPECT_EQ(count, 400);
}

TEST_F(DebugLogTest, AnUnwritableLocationIsIgnoredQuietly) {
    setenv("NORVALE_DEBUG", "1", 1);
    std::filesystem::create_directories(std::filesystem::path(home_.path()) / ".local/state");
    // A plain file takes the name of the log folder, so the folder can't be created. Unlike
    // permission bits, this also stops a test run as root.
    std::ofstream(std::filesystem::path(home_.path()) / ".local/state/Norvale-dev") << "a file, not a folder";
    debugLog("first");
    // The second call checks that a failure stays quiet when it repeats.
    debugLog("second");
    EXPECT_FALSE(std::filesystem::is_directory(std::filesystem::path(home_.path()) / ".local/state/Norvale-dev"));
}

} // namespace
} // namespace norvale
