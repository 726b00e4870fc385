// The realtime debug log: its switch, truncation at start, rotation above 6 MiB, entries of several
// lines, and the recognition dump formats.
#include "realtime/services/DebugLogger.h"

#include "common/text/Regex.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the log file through a temporary folder, and the dump formats as plain functions on
// values. A logger test prepares files, creates a DebugLogger, logs, and calls waitUntilWritten()
// before it looks at the disk, since an entry need not be written when the log call returns. An
// enabled logger writes a launch line at its start, so that line comes first in a fresh file and
// shifts the expected indices by one. Stamped lines are compared through messageOf(), as their
// time varies.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line breaks are removed, a last line without one still counts, and a missing or empty file
// gives an empty list.
std::vector<std::string> fileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(fileText(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The message of one stamped line: "2026-03-05T14:07:09.123Z [app] ..." -> "[app] ...".
std::string messageOf(const std::string& line) {
    // Group 1 is what follows the time stamp and one space. A line that does not match comes back
    // with a marker in front, so a comparison with the plain message fails and shows the line.
    static const Regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
    auto match = stamped.firstMatch(line);
    return match ? match->group(line, 1).value_or("") : "<unstamped> " + line;
}

class DebugLoggerTest : public ::testing::Test {
protected:
    // The same path that settingsFromEnvironment() derives when HOME is the temporary directory,
    // so tests with explicit settings and tests with environment settings use the same files.
    fs::path folder() const { return fs::path(directory_.path()) / ".local/state/Norvale-dev"; }
    fs::path logFile() const { return folder() / "debug.log"; }
    fs::path previousFile() const { return folder() / "debug.previous.log"; }

    void writeFile(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a logger opens the file. Earlier content is replaced.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    testing::TemporaryDirectory directory_;
};

TEST_F(DebugLoggerTest, OnlyTheExactValueOneSwitchesLoggingOnAndOffTouchesNothing) {
    testing::ScopedEnvironment home("HOME", directory_.path());
    // Values with a space around the 1 are refused too: the variable is compared as it is, without
    // trimming.
    for (const char* value : {"true", "yes", " 1", "1 ", ""}) {
        testing::ScopedEnvironment debug("NORVALE_DEBUG", value);
        DebugLogger::Settings settings = DebugLogger::settingsFromEnvironment();
        EXPECT_FALSE(settings.enabled) << '"' << value << '"';
        EXPECT_EQ(settings.folder, folder());
        DebugLogger logger(settings);
        logger.logLines("[scan] lines", {"a"});
        EXPECT_TRUE(logger.waitUntilWritten(5s));
    }
    // Checks the topmost folder of the path, so it also proves that no parent folder was created.
    EXPECT_FALSE(fs::exists(fs::path(directory_.path()) / ".local"));

    // Even with the folder in place (the backend made it), a disabled log writes nothing.
    fs::create_directories(folder());
    // The settings are the folder, the switch, and whether earlier content is kept.
    DebugLogger disabled({folder(), false, false});
    disabled.log("[capture] hidden");
    EXPECT_TRUE(disabled.waitUntilWritten(5s));
    EXPECT_FALSE(fs::exists(logFile()));

    testing::ScopedEnvironment debug("NORVALE_DEBUG", "1");
    testing::ScopedEnvironment append("NORVALE_DEBUG_APPEND", "1");
    EXPECT_TRUE(DebugLogger::settingsFromEnvironment().enabled);
    EXPECT_TRUE(DebugLogger::settingsFromEnvironment().keepEarlierContent);
}

TEST_F(DebugLoggerTest, StartEmptiesTheLogUnlessAskedToKeepIt) {
    writeFile(logFile(), "written by an earlier run\n");
    {
        // The block ends this logger before the file is written again for the second case.
        DebugLogger logger({folder(), true, false});
        ASSERT_TRUE(logger.waitUntilWritten(5s));
        std::vector<std::string> lines = fileLines(logFile());
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // process identifier after it differs from run to run.
        EXPECT_EQ(messageOf(lines[0]).rfind("[app] launch pid=", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" log=" + logFile().string()), std::string::npos);
    }
    writeFile(logFile(), "written by an earlier run\n");
    DebugLogger logger({folder(), true, true});
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    std::vector<std::string> lines = fileLines(logFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "written by an earlier run");
    EXPECT_EQ(messageOf(lines[1]).rfind("[app] launch pid=", 0), 0u);
}

TEST_F(DebugLoggerTest, RotatesOnlyAboveSixMebibytesAndKeepsOneEarlierGeneration) {
    writeFile(previousFile(), "an older generation\n");
    // The filler has exactly the permitted size. The logger below must be told to keep earlier
    // content, or it would empty the file before the limit mattered.
    writeFile(logFile(), std::string(DebugLogger::maxBytes, 'x'));
    DebugLogger logger({folder(), true, true});
    // Exactly 6 MiB does not rotate: the launch line goes after the filler.
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    EXPECT_EQ(fileText(previousFile()), "an older generation\n");
    // The size is compared before an entry is added, so the launch line may push the file over the
    // limit. The next entry then finds it too large and rotates first.
    std::uintmax_t grown = fs::file_size(logFile());
    EXPECT_GT(grown, DebugLogger::maxBytes);

    logger.log("[translate] modelTier=advanced");
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    // The whole file became the previous one, launch line included, and replaced the older
    // generation. The new file holds just the entry that caused the rotation.
    EXPECT_EQ(fs::file_size(previousFile()), grown);
    std::vector<std::string> lines = fileLines(logFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0]), "[translate] modelTier=advanced");
}

TEST_F(DebugLoggerTest, EntryOfSeveralLinesIndentsEachLineAndKeepsCallOrder) {
    DebugLogger logger({folder(), true, false});
    logger.logLines("[texts] lines count=2", {"#1 first", "#2 second"});
    logger.logLines("[texts] lines count=0", {});
    logger.log("[pipeline] done");
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    std::vector<std::string> lines = fileLines(logFile());
    // The launch line, a heading with two lines, a heading with none, and the last entry make six.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(messageOf(lines[1]), "[texts] lines count=2");
    // Following lines carry two spaces and no time stamp, so they are compared directly and not
    // through messageOf().
    EXPECT_EQ(lines[2], "  #1 first");
    EXPECT_EQ(lines[3], "  #2 second");
    EXPECT_EQ(messageOf(lines[4]), "[texts] lines count=0");
    EXPECT_EQ(messageOf(lines[5]), "[pipeline] done");
}

TEST_F(DebugLoggerTest, EntriesAreDroppedWhileTheFolderIsGoneAndTheFileIsRecreated) {
    DebugLogger logger({folder(), true, false});
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    fs::remove(logFile());
    logger.log("[capture] recreated");
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    // The new file starts with the entry itself; the launch line is not repeated.
    ASSERT_EQ(fileLines(logFile()).size(), 1u);
    EXPECT_EQ(messageOf(fileLines(logFile())[0]), "[capture] recreated");

    fs::remove_all(folder());
    logger.log("[capture] dropped");
    ASSERT_TRUE(logger.waitUntilWritten(5s));
    // A missing file is created again but a missing folder is not, and the wait above still
    // succeeds for the dropped entry.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST(DebugDumpFormat, TextPreviewCollapsesWhiteSpaceAndCutsAtTheLimit) {
    EXPECT_EQ(debugTextPreview("a \n\t b", 120), "a b");
    EXPECT_EQ(debugTextPreview("  padded  ", 120), "padded");
    std::string long130(130, 'x');
    // The dots come on top of the limit here: 120 letters and three dots.
    EXPECT_EQ(debugTextPreview(long130, 120), std::string(120, 'x') + "...");
    EXPECT_EQ(debugTextPreview(std::string(120, 'x'), 120), std::string(120, 'x'));
    // Characters are user-perceived: a flag is one.
    EXPECT_EQ(debugTextPreview("\U0001F1E8\U0001F1F3\U0001F1E8\U0001F1F3", 1), "\U0001F1E8\U0001F1F3...");
}

TEST(DebugDumpFormat, LineAndParagraphDescriptions) {
    OCRText line{"Hello   world", {0.12, 0.455, 0.3, 0.031}, 0.87f};
    // The index counts from 0 and the printed number from 1, so index 2 prints as #3.
    EXPECT_EQ(debugLineDescription(2, line), "#3 conf=0.87 rect=x=0.120 y=0.455 w=0.300 h=0.031 text=\"Hello world\"");

    OCRParagraph paragraph{"Open file",
                           {0.5, 0.25, 0.125, 0.0625},
                           1,
                           TranslationBlockKind::compact,
                           0.5f,
                           {1, 1, 1, 1},
                           {0, 0, 0, 0.5},
                           true,
                           {}};
    // The height 0.0625 lies exactly between two values of three decimals and prints as 0.062. The
    // luminance of the black text stays 0.000 even though its alpha is 0.5.
    EXPECT_EQ(debugParagraphDescription(0, paragraph),
              "#1 kind=compact lines=1 conf=0.50 rect=x=0.500 y=0.250 w=0.125 h=0.062 "
              "bg=rgba=1.000,1.000,1.000,1.000 lum=1.000 fg=rgba=0.000,0.000,0.000,0.500 lum=0.000 "
              "pageLight=true text=\"Open file\"");
}

TEST(DebugDumpFormat, ListsSayHowManyWereLeftOut) {
    std::vector<OCRText> lines(20, OCRText{"line", {0, 0, 1, 1}, 1});
    std::vector<std::string> listed = debugLineList(lines, 18);
    // Of 20 lines, 18 are listed and one closing entry reports the other 2, hence 19. With exactly
    // 18 lines there is no closing entry.
    ASSERT_EQ(listed.size(), 19u);
    EXPECT_EQ(listed[0].rfind("#1 ", 0), 0u);
    EXPECT_EQ(listed[17].rfind("#18 ", 0), 0u);
    EXPECT_EQ(listed[18], "... +2 more");
    EXPECT_EQ(debugLineList(std::vector<OCRText>(18, lines[0]), 18).size(), 18u);
    EXPECT_TRUE(debugParagraphList({}, 16).empty());
}

} // namespace
} // namespace norvale
