// The realtime window over a real GTK text window, as a user sees it: openbox with no compositing
// manager and with xcompmgr, the stand-in model server as the local runtime. Screenshots of the
// whole screen are read back with the tesseract command to check what the panel shows.
#include "DesktopSession.h"

#include "platform/overlaywindow/CompositorWatch.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace norvale {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

// Three short paragraphs, each opened by a word found nowhere else, then enough lines to scroll.
const char* const markers[] = {"Harbor", "Meadow", "Lantern"};
const char* const paragraphs = "Harbor boats return before the evening storm arrives.\n"
                               "\n"
                               "Meadow flowers open slowly in the morning light.\n"
                               "\n"
                               "Lantern makers sell their work at the winter market.\n";

struct Word {
    std::string text;
    int left = 0;
    int middle = 0; // of the word's box: tesseract stretches the box's top or bottom over marks nearby
};

struct Pixels {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class Desktop { withoutCompositor, withCompositor };

// Against hangs only: a sanitizer build on a machine with every core busy takes tens of seconds to
// start a GTK window or the program.
constexpr auto startLimit = 90s;

class RealtimeOverlayOnDesktop : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_.ready()) << "the display or its window manager did not come up";
        for (const auto& [name, value] : sandbox_.environment())
            desktop_.environment[name] = value;
        if (GetParam() == Desktop::withCompositor) {
            desktop_.startCompositor();
            // xcompmgr owns the selection once it composites.
            ASSERT_TRUE(eventually([&] { return compositorOwnsScreen(); })) << "xcompmgr did not start";
        }
        // NORVALE_TEST_SCREENSHOTS names a folder that keeps the screenshots for a person to look at.
        const char* kept = std::getenv("NORVALE_TEST_SCREENSHOTS");
        shots_ = kept != nullptr && *kept != '\0' ? std::filesystem::path(kept) / testName()
                                                  : std::filesystem::path(sandbox_.home()) / "shots";
        std::filesystem::create_directories(shots_);
    }

    static std::string testName() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    bool compositorOwnsScreen() {
        testing::ScopedEnvironment display("DISPLAY", desktop_.displayName());
        return CompositorWatch().isRunning();
    }

    // Starts zenity on the paragraphs (and filler lines to scroll), placed at (80, 100), 1000 × 700.
    void showTextWindow() {
        std::filesystem::path text = std::filesystem::path(sandbox_.home()) / "paragraphs.txt";
        std::ofstream file(text);
        file << paragraphs;
        for (int line = 1; line <= 40; ++line)
            file << "\nQuiet filler line number " << line << " follows the story.\n";
        file.close();
        textWindowProcess_ = desktop_.start(
            "/usr/bin/zenity",
            {"--text-info", "--title=Paragraphs", "--width=1000", "--height=700", "--filename=" + text.string()},
            {{"GTK_THEME", "Adwaita"}, {"NO_AT_BRIDGE", "1"}});
        ASSERT_TRUE(eventually([&] { return !(textWindow_ = desktop_.window("^Paragraphs$")).empty(); }, startLimit))
            << "zenity did not show its window";
        desktop_.run("xdotool", {"windowmove", textWindow_, "80", "100"});
        ASSERT_TRUE(eventually([&] { return desktop_.geometry(textWindow_)["Y"] >= 100; }, startLimit));
    }

    // Starts the program and moves the panel over the paragraphs, below its badge and controls.
    void showPanelOverText() {
        program_ = desktop_.start(testing::builtProgram("NorvaleRealtimeWindow"), {});
        ASSERT_TRUE(eventually([&] { return !(panel_ = desktop_.panelWindow()).empty(); }, startLimit)) << "no panel";
        desktop_.run("xdotool", {"mousemove", "472", "181"});
        ASSERT_TRUE(program_->writeInput("{\"type\":\"show_at_cursor\"}\n"));
        ASSERT_TRUE(eventually([&] { return desktop_.geometry(panel_)["X"] == 472 - 794 / 2; }, startLimit))
            << "the panel did not come to the mouse; it is at x " << desktop_.geometry(panel_)["X"] << ", y "
            << desktop_.geometry(panel_)["Y"];
        // Out of the way, so no hover changes what is drawn.
        desktop_.run("xdotool", {"mousemove", "1200", "780"});
    }

    // Whether the pointer at (x, y) is over the panel's window, so a press there reaches the panel.
    // Without a compositing manager that holds inside the frame from the first captured frame under
    // the panel on; before it, the panel is shaped to its outline and controls.
    bool pointerOverPanelAt(int x, int y) {
        desktop_.run("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
        std::string location = desktop_.run("xdotool", {"getmouselocation", "--shell"});
        return location.find("WINDOW=" + std::to_string(panelTopLevel()) + "\n") != std::string::npos;
    }

    // The child of the root window that holds the panel: the window manager's frame, or the panel.
    unsigned long panelTopLevel() {
        std::string tree = desktop_.run("xwininfo", {"-id", panel_, "-tree"});
        auto idAfter = [&](const std::string& label) {
            std::size_t at = tree.find(label);
            return at == std::string::npos ? 0UL : std::stoul(tree.substr(at + label.size()), nullptr, 16);
        };
        unsigned long root = idAfter("Root window id: ");
        unsigned long parent = idAfter("Parent window id: ");
        return parent == 0 || parent == root ? std::stoul(panel_) : parent;
    }

    Pixels panelPixels() {
        std::map<std::string, int> g = desktop_.geometry(panel_);
        return {g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]};
    }

    QImage screenshot(const std::string& name) {
        std::string path = (shots_ / (name + ".png")).string();
        desktop_.run("import", {"-window", "root", path});
        QImage image(QString::fromStdString(path));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // What tesseract prints for `area` of `image` in page-segmentation mode `mode` ("tsv" or "txt").
    std::string recognised(const QImage& image, const Pixels& area, const std::string& name, const std::string& mode,
                           const std::string& segmentation, const std::string& languages = "chi_sim+eng") {
        std::string path = (shots_ / (name + "-area.png")).string();
        image.copy(area.x, area.y, area.width, area.height).save(QString::fromStdString(path));
        testing::ProcessOptions options;
        options.arguments = {path, "-", "-l", languages, "--psm", segmentation, mode};
        options.timeout = 60s;
        // One thread: tesseract's own threads only slow it down on a loaded machine.
        options.environment["OMP_THREAD_LIMIT"] = "1";
        testing::ProcessResult result = testing::runProcess("/usr/bin/tesseract", options);
        EXPECT_EQ(result.exitStatus, 0) << "tesseract could not read " << path << ": " << result.standardError;
        return result.standardOutput;
    }

    // The words tesseract reads in `area` of `image`, in screen pixels.
    std::vector<Word> wordsIn(const QImage& image, const Pixels& area, const std::string& name) {
        std::istringstream rows(recognised(image, area, name, "tsv", "6"));
        std::vector<Word> words;
        std::string row;
        std::getline(rows, row); // the header
        while (std::getline(rows, row)) {
            std::vector<std::string> cells;
            std::istringstream fields(row);
            for (std::string cell; std::getline(fields, cell, '\t');)
                cells.push_back(cell);
            if (cells.size() < 12 || cells[0] != "5" || cells[11].empty())
                continue;
            words.push_back(
                {cells[11], area.x + std::stoi(cells[6]), area.y + std::stoi(cells[7]) + std::stoi(cells[9]) / 2});
        }
        return words;
    }

    // Whether the line across the panel's interior whose middle is `middle` reads as the stand-in's
    // translation of the line with `marker`: "译" followed by the source text. The Chinese model alone
    // reads the "译" of every face the patches use; with English first the words read right.
    bool translatedLineAt(const QImage& image, int middle, const std::string& marker, const std::string& name) {
        Pixels interior = panelInterior();
        Pixels band{interior.x, middle - 15, interior.width, 30};
        return recognised(image, band, name, "txt", "7", "chi_sim").find("译") != std::string::npos &&
               recognised(image, band, name, "txt", "7").find(marker) != std::string::npos;
    }

    // The panel's captured area less a margin for the frame and its shadow.
    Pixels panelInterior() {
        Pixels panel = panelPixels();
        return {panel.x + 14, panel.y + 14, panel.width - 28, panel.height - 28};
    }

    // The part of the panel's interior below its row of controls (the progress pill and the close
    // button there are dark by design, and the pill stays while the pipeline is busy) that lies over
    // the text window's white page; the bare desktop around the window is black.
    Pixels panelOverThePage() {
        Pixels interior = panelInterior();
        const int controlsRow = 30;
        std::map<std::string, int> window = desktop_.geometry(textWindow_);
        // Below the window's title bar and inside its frame.
        const int left = std::max(interior.x, window["X"] + 20);
        const int top = std::max(interior.y + controlsRow, window["Y"] + 40);
        const int right = std::min(interior.x + interior.width, window["X"] + window["WIDTH"] - 20);
        const int bottom = std::min(interior.y + interior.height, window["Y"] + window["HEIGHT"] - 60);
        return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    }

    // The middle of the marker word, when it is read.
    static std::optional<int> markerMiddle(const std::vector<Word>& words, const std::string& marker) {
        for (const Word& word : words) {
            if (word.text.find(marker) != std::string::npos)
                return word.middle;
        }
        return std::nullopt;
    }

    static bool anyTranslated(const std::vector<Word>& words) {
        return std::any_of(words.begin(), words.end(),
                           [](const Word& word) { return word.text.find("译") != std::string::npos; });
    }

    // 6 × 6 blocks inside `area` whose pixels are all near black.
    static int nearBlackBlocks(const QImage& image, const Pixels& area) {
        int blocks = 0;
        for (int top = area.y; top + 6 <= area.y + area.height; top += 3) {
            for (int left = area.x; left + 6 <= area.x + area.width; left += 3) {
                bool dark = true;
                for (int y = top; dark && y < top + 6; ++y) {
                    for (int x = left; dark && x < left + 6; ++x)
                        dark = qGray(image.pixel(x, y)) < 48;
                }
                blocks += dark ? 1 : 0;
            }
        }
        return blocks;
    }

    // The source words under the panel, read while Shift hides the patches.
    std::vector<Word> peekedWords(const std::string& name, QImage* shot = nullptr) {
        desktop_.run("xdotool", {"keydown", "shift"});
        std::this_thread::sleep_for(400ms);
        QImage image = screenshot(name);
        desktop_.run("xdotool", {"keyup", "shift"});
        if (shot != nullptr)
            *shot = image;
        return wordsIn(image, panelInterior(), name);
    }

    // Waits until the line read at each marker's source place is its translation ("译" and the
    // marker: the stand-in echoes the text); gives how long that took, or nothing.
    std::optional<std::chrono::milliseconds> waitForPatchesAt(const std::map<std::string, int>& sourceMiddles,
                                                              const std::string& name, std::chrono::seconds limit) {
        auto begun = std::chrono::steady_clock::now();
        bool placed = eventually(
            [&] {
                QImage image = screenshot(name);
                for (const auto& [marker, middle] : sourceMiddles) {
                    if (!translatedLineAt(image, middle, marker, name + "-" + marker))
                        return false;
                }
                return true;
            },
            limit);
        if (!placed)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    }

    testing::LocalServerSandbox sandbox_;
    testing::DesktopSession desktop_{sandbox_.home().string()};
    std::filesystem::path shots_;
    std::unique_ptr<ChildProcess> textWindowProcess_;
    std::unique_ptr<ChildProcess> program_;
    std::string textWindow_;
    std::string panel_;
};

TEST_P(RealtimeOverlayOnDesktop, PaintsTranslationsOverTheParagraphsAndFollowsTheWindowBeneath) {
    ASSERT_NO_FATAL_FAILURE(showTextWindow());
    ASSERT_NO_FATAL_FAILURE(showPanelOverText());

    // Where the paragraphs lie under the panel.
    std::vector<Word> source = peekedWords("source");
    std::map<std::string, int> sourceMiddles;
    for (const char* marker : markers) {
        if (std::optional<int> middle = markerMiddle(source, marker))
            sourceMiddles[marker] = *middle;
    }
    ASSERT_EQ(sourceMiddles.size(), std::size(markers)) << "the paragraphs are not all under the panel";

    // The stand-in's translations, each where its paragraph is. The first one waits for the server.
    std::optional<std::chrono::milliseconds> shown = waitForPatchesAt(sourceMiddles, "translated", 90s);
    ASSERT_TRUE(shown) << "the translations never showed at the paragraphs' places";
    QImage translated = screenshot("translated");
    // Nothing over the text window's white page may come out black.
    EXPECT_EQ(nearBlackBlocks(translated, panelOverThePage()), 0);

    // Holding Shift shows the source again, without a trace of the translations.
    QImage peeked;
    std::vector<Word> again = peekedWords("peeked", &peeked);
    EXPECT_FALSE(anyTranslated(again));
    for (const char* marker : markers)
        EXPECT_TRUE(markerMiddle(again, marker)) << marker << " is not read while Shift is held";
    EXPECT_EQ(nearBlackBlocks(peeked, panelOverThePage()), 0);

    // Scrolling the text window by a few lines (the wheel over its part outside the panel) moves the
    // paragraphs up; the patches follow them.
    desktop_.run("xdotool", {"mousemove", "140", "600", "click", "5"});
    desktop_.run("xdotool", {"mousemove", "1200", "780"});
    std::this_thread::sleep_for(300ms);
    std::vector<Word> scrolled = peekedWords("scrolled-source");
    std::map<std::string, int> scrolledMiddles;
    for (const char* marker : markers) {
        if (std::optional<int> middle = markerMiddle(scrolled, marker))
            scrolledMiddles[marker] = *middle;
    }
    ASSERT_FALSE(scrolledMiddles.empty());
    ASSERT_LT(scrolledMiddles.begin()->second, sourceMiddles[scrolledMiddles.begin()->first] - 10)
        << "nothing scrolled";
    std::optional<std::chrono::milliseconds> followed = waitForPatchesAt(scrolledMiddles, "scrolled", 20s);
    ASSERT_TRUE(followed) << "the patches did not follow the scrolled paragraphs";
    std::cout << "patches at the scrolled paragraphs after " << followed->count()
              << " ms (screenshots and OCR included)" << std::endl;
    EXPECT_EQ(nearBlackBlocks(screenshot("scrolled"), panelOverThePage()), 0);
}

TEST_P(RealtimeOverlayOnDesktop, PressInThePanelInteriorMovesIt) {
    ASSERT_NO_FATAL_FAILURE(showTextWindow());
    ASSERT_NO_FATAL_FAILURE(showPanelOverText());
    // Capture starts once the model server answers.
    Pixels before = panelPixels();
    int x = before.x + before.width / 2 + 60;
    int y = before.y + before.height / 2 + 30;
    ASSERT_TRUE(eventually([&] { return pointerOverPanelAt(x, y); }, 60s)) << "no captured frame came";
    // Without a compositing manager the margin outside the frame stays the desktop's.
    if (GetParam() == Desktop::withoutCompositor) {
        EXPECT_FALSE(pointerOverPanelAt(before.x + 2, before.y + before.height / 2));
    }
    desktop_.run("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        desktop_.run("xdotool", {"mousemove", std::to_string(x + 20 * step), std::to_string(y + 10 * step)});
        std::this_thread::sleep_for(30ms);
    }
    desktop_.run("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return panelPixels().x == before.x + 120; }, 5s))
        << "the panel did not follow the drag; it is at x " << panelPixels().x;
    Pixels after = panelPixels();
    EXPECT_EQ(after.y, before.y + 60);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    // The text window got no click: its title stays and the panel was not closed either.
    EXPECT_FALSE(program_->waitForExit(100ms));
    EXPECT_EQ(nearBlackBlocks(screenshot("moved"), panelOverThePage()), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RealtimeOverlayOnDesktop,
                         ::testing::Values(Desktop::withoutCompositor, Desktop::withCompositor),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return info.param == Desktop::withCompositor ? "WithCompositor" : "WithoutCompositor";
                         });

} // namespace
} // namespace norvale
