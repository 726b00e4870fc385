// The host app's command lines: decoding and the reader loop over a pipe.
#include "realtime/shell/RealtimeUICommand.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace norvale {
namespace {

// The table covers three outcomes: a line that decodes with a locale, one that decodes without,
// and one that yields nothing. A missing locale and a null one decode alike, and unknown types
// pass with their letter case kept. A locale of the wrong JSON type rejects the whole line.
TEST(RealtimeUICommand, DecodesObjectsWithAStringTypeAndIgnoresEverythingElse) {
    using Expected = std::optional<std::pair<std::string, std::optional<std::string>>>;
    const std::pair<std::string, Expected> cases[] = {
        {R"({"type":"set_ui_locale","locale":"zh_HK"})", {{"set_ui_locale", "zh_HK"}}},
        {R"({"type":"set_ui_locale"})", {{"set_ui_locale", std::nullopt}}},
        {R"({"type":"set_ui_locale","locale":null})", {{"set_ui_locale", std::nullopt}}},
        {R"({"type":"show_at_cursor","extra":[1,2]})", {{"show_at_cursor", std::nullopt}}},
        {"{\"type\":\"show_at_cursor\"}\r", {{"show_at_cursor", std::nullopt}}},
        {R"({"type":"Show_At_Cursor"})", {{"Show_At_Cursor", std::nullopt}}},
        {"", std::nullopt},
        {"show_at_cursor", std::nullopt},
        {R"(["show_at_cursor"])", std::nullopt},
        {R"({"locale":"en"})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"({"type":"set_ui_locale","locale":7})", std::nullopt},
        {"{\"type\":\"set_ui_locale\",\"locale\":\"\xff\"}", std::nullopt},
        {R"({"type":"show_at_cursor"} trailing)", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        std::optional<RealtimeUICommand> command = decodeRealtimeUICommand(line);
        // Stops the test on a mismatch, so reading expected below is valid whenever command holds
        // a value.
        ASSERT_EQ(command.has_value(), expected.has_value()) << line;
        if (command) {
            EXPECT_EQ(command->type, expected->first) << line;
            EXPECT_EQ(command->locale, expected->second) << line;
        }
    }
}

TEST(RealtimeUICommand, ReaderPostsEachDecodedLineInOrderUntilTheInputEnds) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::vector<RealtimeUICommand> posted;
    // The reader blocks until input ends, so it needs its own thread. The vector has no lock and
    // is read only after the join.
    std::thread reader([&] { readRealtimeUICommands(pipeEnds[0], [&](RealtimeUICommand c) { posted.push_back(c); }); });

    // A line split across writes, lines the reader skips, and a last line without its newline.
    for (std::string_view piece : {"{\"type\":\"set_ui_", "locale\",\"locale\":\"ja-JP\"}\r\n", "not json\n\n[1]\n",
                                   "{\"type\":\"other\"}\n{\"type\":\"show_at_cursor\"}"}) {
        ASSERT_EQ(::write(pipeEnds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        // Gives the reader time to see the first half of a split line by itself. The expected
        // result does not depend on this timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);

    // The pieces form six lines. "not json", the empty line and "[1]" are dropped, leaving three
    // commands.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].type, "set_ui_locale");
    EXPECT_EQ(posted[0].locale, "ja-JP");
    EXPECT_EQ(posted[1].type, "other");
    EXPECT_EQ(posted[2].type, "show_at_cursor");
}

} // namespace
} // namespace norvale
