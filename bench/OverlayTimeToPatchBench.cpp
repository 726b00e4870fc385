// Prints how soon the realtime window's patches follow a real GTK window under Xvfb and openbox, with
// the stand-in model server as the local runtime: the time from a change on screen (a new paragraph
// shown, the window scrolled) to the changed text drawn over (nine in ten of the rows with text that
// changed beneath the panel differ on screen from the text window's own pixels), median and worst of
// several rounds, without a compositing manager and with xcompmgr; then, on the still screen, the
// program's processor time per second (from /proc) and the panel's draws per second (X Damage reports).
// A round ends once the screen has been still for two seconds with its text drawn over, so a slow
// recognition is waited for rather than taken for a settled screen.
//
// What the user sees is read from the root window; what lies beneath the panel from the text window's
// own pixels (the program's capture and xcompmgr both keep every top-level window in a pixmap of its
// own). Only the left part of the panel below its row of controls is compared: the progress pill and
// the first-use tip live outside it.
//
// With NORVALE_BENCH_LOG set to a path prefix, the program runs with its developer log on, each round's
// moments (change shown, text drawn over) are printed in wall-clock time, and the log of each mode is
// copied to <prefix>-plain.log and <prefix>-xcompmgr.log, to see where a round's time went.
#include "tests/realtime-shell/DesktopSession.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ProcessRunner.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using norvale::testing::ChildProcess;
using norvale::testing::DesktopSession;
using norvale::testing::eventually;
using Clock = std::chrono::steady_clock;

const char* const newParagraphs[] = {
    "Harbor boats return before the evening storm arrives.", "Meadow flowers open slowly in the morning light.",
    "Lantern makers sell their work at the winter market.",  "Copper kettles hang above the old kitchen stove.",
    "River stones warm quickly under the summer sun.",
};
constexpr int scrollRounds = 6;

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An area's pixels: per row, a hash of where its ink lies (pixels whose brightness differs from the row's
// median by more than a faint tint such as the pending marks could make) and whether it has any; and one
// hash of all colour bytes (the padding byte left out), which changes with any change; empty when unread.
struct Rows {
    std::vector<std::uint64_t> hashes;
    std::vector<bool> ink;
    std::uint64_t all = 0;
};

constexpr int inkContrast = 48; // brightness steps of 255

struct Sample {
    Clock::time_point time;
    Rows seen;    // what the user sees
    Rows beneath; // what the text window shows
};

// The share of the rows that hold ink beneath and changed since `before` (all rows with ink when there
// is no `before`) that the user sees covered: drawn over, unlike the text window's pixels and, since a
// screen is composed a moment after the window draws, unlike what the user saw before. Nothing when no
// such row exists.
std::optional<double> coveredShare(const Sample& now, const Sample* before) {
    const std::size_t count = std::min(now.seen.hashes.size(), now.beneath.hashes.size());
    std::size_t rows = 0, covered = 0;
    for (std::size_t row = 0; row < count; ++row) {
        bool changed = before == nullptr ||
                       (row < before->beneath.hashes.size() && before->beneath.hashes[row] != now.beneath.hashes[row]);
        if (!changed || !now.beneath.ink[row])
            continue;
        ++rows;
        if (now.seen.hashes[row] != now.beneath.hashes[row] &&
            (before == nullptr || row >= before->seen.hashes.size() ||
             now.seen.hashes[row] != before->seen.hashes[row]))
            ++covered;
    }
    if (rows == 0)
        return std::nullopt;
    return static_cast<double>(covered) / static_cast<double>(rows);
}

// Rows of a changed text under a patch: most, not all, since a line cut by the panel's edge may be left.
constexpr double patchedShare = 0.9;

// One connection to the private display for reading pixels and damage.
class Screen {
public:
    explicit Screen(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Screen() { xcb_disconnect(connection_); }

    bool usable() const { return root_ != XCB_WINDOW_NONE; }
    xcb_window_t root() const { return root_; }

    // The child of the root that holds `window` (its window-manager frame).
    xcb_window_t topLevelOf(xcb_window_t window) {
        for (int level = 0; level < 16; ++level) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
            if (tree == nullptr)
                return XCB_WINDOW_NONE;
            xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_)
                return window;
            window = parent;
        }
        return XCB_WINDOW_NONE;
    }

    std::optional<Area> geometry(xcb_window_t window) {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (reply == nullptr)
            return std::nullopt;
        Area area{reply->x, reply->y, reply->width, reply->height};
        std::free(reply);
        return area;
    }

    // The rows of `area` of the drawable.
    Rows rows(xcb_drawable_t drawable, const Area& area) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u),
            nullptr);
        Rows result;
        if (reply == nullptr)
            return result;
        const std::uint8_t* bytes = xcb_get_image_data(reply);
        const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
        const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 4;
        std::uint64_t all = 1469598103934665603ull;
        std::vector<int> brightness(static_cast<std::size_t>(area.width));
        std::vector<int> sorted;
        for (int y = 0; y < area.height && static_cast<std::size_t>(y + 1) * rowBytes <= length; ++y) {
            const std::uint8_t* row = bytes + y * rowBytes;
            for (std::size_t i = 0; i + 3 < rowBytes; i += 4) {
                for (std::size_t channel = 0; channel < 3; ++channel)
                    all = (all ^ row[i + channel]) * 1099511628211ull;
                brightness[i / 4] = (row[i] + 2 * row[i + 1] + row[i + 2]) / 4;
            }
            sorted = brightness;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                             sorted.end());
            const int median = sorted[sorted.size() / 2];
            std::uint64_t h = 1469598103934665603ull;
            int inked = 0;
            for (std::size_t x = 0; x < brightness.size(); ++x) {
                if (std::abs(brightness[x] - median) > inkContrast) {
                    h = (h ^ x) * 1099511628211ull;
                    ++inked;
                }
            }
            result.hashes.push_back(h);
            result.ink.push_back(inked >= 3);
        }
        result.all = all;
        std::free(reply);
        return result;
    }

    // Whether a compositing manager owns the screen's selection.
    bool compositorRuns() {
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (atom == nullptr)
            return false;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
        bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        std::free(atom);
        return owned;
    }

    // Counts the panel's draws from now on (one report per burst of drawing, re-armed on each).
    bool watchDamage(xcb_window_t window) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (extension == nullptr || !extension->present)
            return false;
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        damageEvent_ = extension->first_event + XCB_DAMAGE_NOTIFY;
        damage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection_);
        return true;
    }

    // Draw reports received since the last call.
    int takeDamage() {
        int reports = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == damageEvent_) {
                ++reports;
                xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
            }
            std::free(event);
        }
        xcb_flush(connection_);
        return reports;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
};

double processorSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 13)
        return 0;
    return (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The path prefix of the developer logs to keep, or empty when the program runs without its log.
std::string traceLogPrefix() {
    const char* prefix = std::getenv("NORVALE_BENCH_LOG");
    return prefix != nullptr ? prefix : "";
}

// A steady-clock moment as wall-clock time of day, "HH:MM:SS.mmm" UTC, as the developer log writes it.
std::string wallTimeOf(Clock::time_point moment) {
    auto wall = std::chrono::system_clock::now() +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(moment - Clock::now());
    std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03lld", parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

class Desktop {
public:
    Desktop(bool compositor) : compositor_(compositor), desktop_(sandbox_.home().string()) {
        for (const auto& [name, value] : sandbox_.environment())
            desktop_.environment[name] = value;
    }

    // Starts everything; false (with a line saying why) when something did not come up.
    bool start() {
        if (!desktop_.ready())
            return fail("the display or openbox did not come up");
        screen_ = std::make_unique<Screen>(desktop_.displayName());
        if (!screen_->usable())
            return fail("no connection to the display");
        if (compositor_) {
            desktop_.startCompositor();
            if (!eventually([&] { return screen_->compositorRuns(); }))
                return fail("xcompmgr did not start");
        }
        // zenity shows what arrives on its standard input as it arrives.
        textWindow_ =
            desktop_.start("/usr/bin/zenity", {"--text-info", "--title=Paragraphs", "--width=1000", "--height=700"},
                           {{"GTK_THEME", "Adwaita"}, {"NO_AT_BRIDGE", "1"}});
        textWindow_->writeInput(std::string(newParagraphs[0]) + "\n\n");
        std::string window;
        if (!eventually([&] { return !(window = desktop_.window("^Paragraphs$")).empty(); }, 20s))
            return fail("zenity did not show its window");
        desktop_.run("xdotool", {"windowmove", window, "80", "60"});
        if (!eventually([&] { return desktop_.geometry(window)["Y"] >= 60; }))
            return fail("zenity did not move");
        std::map<std::string, std::optional<std::string>> programEnvironment;
        if (!traceLogPrefix().empty())
            programEnvironment["NORVALE_DEBUG"] = "1";
        program_ = desktop_.start(norvale::testing::builtProgram("NorvaleRealtimeWindow"), {}, programEnvironment);
        std::string panel;
        if (!eventually([&] { return !(panel = desktop_.panelWindow()).empty(); }, 30s))
            return fail("no panel");
        desktop_.run("xdotool", {"mousemove", "472", "181"});
        program_->writeInput("{\"type\":\"show_at_cursor\"}\n");
        if (!eventually([&] { return desktop_.geometry(panel)["X"] == 472 - 794 / 2; }, 30s))
            return fail("the panel did not move over the text");
        desktop_.run("xdotool", {"mousemove", "1200", "780"});
        std::map<std::string, int> g = desktop_.geometry(panel);
        // Inside the frame and its shadow, below the controls, left of the tip.
        const int controlsRow = 30;
        compared_ = Area{g["X"] + 14, g["Y"] + 14 + controlsRow, std::min(560, g["WIDTH"] - 28),
                         g["HEIGHT"] - 28 - controlsRow};
        xcb_window_t textFrame = screen_->topLevelOf(static_cast<xcb_window_t>(std::stoul(window)));
        std::optional<Area> frame = screen_->geometry(textFrame);
        if (!frame)
            return fail("the text window's frame was not found");
        textFrame_ = textFrame;
        beneath_ = Area{compared_.x - frame->x, compared_.y - frame->y, compared_.width, compared_.height};
        panel_ = static_cast<xcb_window_t>(std::stoul(panel));
        // The first patch waits for the model server to start.
        if (!settle(120s, [](const Sample& s) { return coveredShare(s, nullptr).value_or(0) >= patchedShare; }))
            return fail("the first patch never settled");
        return true;
    }

    Sample sample() {
        return {Clock::now(), screen_->rows(screen_->root(), compared_), screen_->rows(textFrame_, beneath_)};
    }

    // Samples the screen until it has not changed for `quiet` and `done` holds for the last sample (true),
    // or `limit` passed (false).
    bool settle(std::chrono::seconds limit, const std::function<bool(const Sample&)>& done,
                std::vector<Sample>* samples = nullptr, Clock::duration quiet = 2s) {
        const Clock::time_point end = Clock::now() + limit;
        Sample last = sample();
        Clock::time_point stillSince = last.time;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            Sample next = sample();
            if (next.seen.all != last.seen.all || next.beneath.all != last.beneath.all)
                stillSince = next.time;
            if (samples != nullptr)
                samples->push_back(std::move(next));
            last = samples != nullptr ? samples->back() : next;
            if (last.time - stillSince >= quiet && done(last))
                return true;
        }
        return false;
    }

    // Makes `change` on another thread and gives the time from the text window showing it to the
    // screen first showing the changed text's rows drawn over; nothing when that never came or no change
    // showed.
    std::optional<double> timeToPatch(const std::function<void()>& change) {
        const Sample before = sample();
        std::vector<Sample> samples;
        std::thread changing(change);
        auto patched = [&](const Sample& s) { return coveredShare(s, &before).value_or(0) >= patchedShare; };
        bool settled = settle(30s, patched, &samples);
        changing.join();
        if (!settled || samples.empty())
            return std::nullopt;
        auto shown = std::find_if(samples.begin(), samples.end(),
                                  [&](const Sample& s) { return s.beneath.all != before.beneath.all; });
        if (shown == samples.end())
            return std::nullopt;
        // The rows to cover are those of the settled text, so judge each sample against its final beneath.
        const Sample& last = samples.back();
        auto drawn = std::find_if(shown, samples.end(),
                                  [&](const Sample& s) { return s.beneath.all == last.beneath.all && patched(s); });
        if (drawn == samples.end())
            return std::nullopt;
        if (!traceLogPrefix().empty())
            std::printf("    round: shown %s, patched %s (%.0f ms)\n", wallTimeOf(shown->time).c_str(),
                        wallTimeOf(drawn->time).c_str(), milliseconds(drawn->time - shown->time));
        return milliseconds(drawn->time - shown->time);
    }

    void appendParagraph(const std::string& text) { textWindow_->writeInput(text + "\n\n"); }

    void appendFillerLines() {
        std::string filler;
        for (int line = 1; line <= 40; ++line)
            filler += "Quiet filler line number " + std::to_string(line) + " follows the story.\n\n";
        textWindow_->writeInput(filler);
    }

    // Three wheel steps over the text window's part outside the panel.
    void scroll(bool down) { desktop_.run("xdotool", {"mousemove", "600", "600", "click", down ? "5" : "4"}); }

    struct StillCost {
        double processorSeconds = 0; // the program's, user and system
        double wallSeconds = 0;
        int draws = 0; // of the panel
    };

    // The program's processor time and the panel's draws over `span` of a still screen: measured once
    // nothing on the whole screen changed for two seconds (a scroll bar fades out a second after a
    // scroll, outside the compared area).
    StillCost stillCost(std::chrono::seconds span) {
        const Area whole = screen_->geometry(screen_->root()).value_or(compared_);
        std::uint64_t last = screen_->rows(screen_->root(), whole).all;
        for (Clock::time_point stillSince = Clock::now(), end = stillSince + 30s;
             Clock::now() < end && Clock::now() - stillSince < 2s;) {
            std::this_thread::sleep_for(100ms);
            const std::uint64_t next = screen_->rows(screen_->root(), whole).all;
            if (next != last)
                stillSince = Clock::now();
            last = next;
        }
        screen_->watchDamage(panel_);
        screen_->takeDamage();
        const double startCpu = processorSeconds(program_->pid());
        const Clock::time_point start = Clock::now();
        int draws = 0;
        while (Clock::now() - start < span) {
            std::this_thread::sleep_for(10ms);
            draws += screen_->takeDamage();
        }
        return {processorSeconds(program_->pid()) - startCpu,
                std::chrono::duration<double>(Clock::now() - start).count(), draws};
    }

    // Copies the program's developer log to `path` (when it runs with one).
    void keepLog(const std::string& path) {
        std::error_code error;
        std::filesystem::copy_file(sandbox_.home() / ".local/state/Norvale-dev/debug.log", path,
                                   std::filesystem::copy_options::overwrite_existing, error);
    }

private:
    bool fail(const std::string& why) {
        std::printf("  %s\n", why.c_str());
        return false;
    }

    bool compositor_;
    norvale::testing::LocalServerSandbox sandbox_;
    DesktopSession desktop_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<ChildProcess> textWindow_;
    std::unique_ptr<ChildProcess> program_;
    Area compared_;
    Area beneath_;
    xcb_window_t textFrame_ = XCB_WINDOW_NONE;
    xcb_window_t panel_ = XCB_WINDOW_NONE;
};

void printTimes(const char* what, std::vector<double> times, int rounds) {
    if (times.empty()) {
        std::printf("  %-34s no round settled (of %d)\n", what, rounds);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-34s median %6.0f ms, worst %6.0f ms (%zu of %d rounds)\n", what, times[times.size() / 2],
                times.back(), times.size(), rounds);
    std::fflush(stdout);
}

void run(bool compositor) {
    std::printf("%s\n", compositor ? "with xcompmgr:" : "without a compositing manager:");
    std::fflush(stdout);
    Desktop desktop(compositor);
    if (!desktop.start())
        return;
    std::vector<double> newText;
    for (std::size_t i = 1; i < std::size(newParagraphs); ++i) {
        if (std::optional<double> t = desktop.timeToPatch([&] { desktop.appendParagraph(newParagraphs[i]); }))
            newText.push_back(*t);
    }
    printTimes("new paragraph shown -> patched:", newText, int(std::size(newParagraphs)) - 1);
    desktop.appendFillerLines();
    desktop.settle(60s, [](const Sample& s) { return coveredShare(s, nullptr).value_or(0) >= patchedShare; });
    std::vector<double> scrolled;
    for (int round = 0; round < scrollRounds; ++round) {
        if (std::optional<double> t = desktop.timeToPatch([&] { desktop.scroll(round % 2 == 0); }))
            scrolled.push_back(*t);
    }
    printTimes("window scrolled -> patches follow:", scrolled, scrollRounds);
    auto [processor, wall, draws] = desktop.stillCost(10s);
    std::printf("  still screen: %.1f %% of one core (%.0f ms of processor time in %.1f s), %.1f panel draws per "
                "second\n",
                processor / wall * 100, processor * 1000, wall, draws / wall);
    std::fflush(stdout);
    if (!traceLogPrefix().empty())
        desktop.keepLog(traceLogPrefix() + (compositor ? "-xcompmgr.log" : "-plain.log"));
}

} // namespace

int main() {
    run(false);
    run(true);
    return 0;
}
