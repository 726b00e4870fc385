// Desktop-entry parsing, the window-to-entry mapping and icon lookup, over temporary XDG folders.
#include "platform/desktopentries/DesktopEntry.h"
#include "platform/desktopentries/BundleIdentifier.h"
#include "platform/desktopentries/IconTheme.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace norvale {
namespace {

namespace fs = std::filesystem;

// Builds small trees of desktop files and icons in a temporary folder and checks what the
// desktop-entry code finds there. A lookup test first creates TemporaryDataFolders, which aims
// HOME and the XDG data variables at the tree, then adds files with writeFile, and only then calls
// the lookup. The two parsing tests work on strings and need no files. writeFile makes missing
// parent folders and has closed the file when it returns, so a lookup sees its full text.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Points the XDG data folders and the home folder at a temporary tree for the life of the object.
class TemporaryDataFolders {
public:
    fs::path root() const { return directory_.path(); }

private:
    // Has to stay the first member: the initialisers below call root(), which reads it, and
    // members are built in order of declaration.
    testing::TemporaryDirectory directory_;
    testing::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (root() / "home").string()};
    // The order in this list is the order of precedence after the home folder. No test creates
    // "vendor", so the lookups must also pass over a listed folder that doesn't exist.
    testing::ScopedEnvironment dataDirectories_{"XDG_DATA_DIRS",
                                                (root() / "system").string() + ":" + (root() / "vendor").string()};
    testing::ScopedEnvironment home_{"HOME", root().string()};
};

TEST(DesktopEntryParsing, ReadsTheMainGroupWithLocalisedNamesAndEscapes) {
    const char* text = "# comment\n"
                       "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Editor\n"
                       "Name[de]=Bearbeiter\n"
                       "Name[de_CH]=Chuchichäschtli\n"
                       "Name[sr@latin]=Urednik\n"
                       "Exec=editor\\s--new %U\n"
                       "NoDisplay=true\n"
                       "[Desktop Action New]\n"
                       "Name=Ignored\n"
                       "Hidden=true\n";
    struct Case {
        const char* locale;
        const char* name;
    };
    // The exact locale wins, as for de_CH. de_DE has no name of its own and falls back to de,
    // sr_RS@latin drops the country and finds sr@latin, and fr_FR ends at the plain Name. The
    // encoding after the dot plays no part.
    for (Case c : {Case{"", "Editor"}, Case{"C", "Editor"}, Case{"de_DE.UTF-8", "Bearbeiter"},
                   Case{"de_CH.UTF-8", "Chuchichäschtli"}, Case{"sr_RS@latin", "Urednik"}, Case{"fr_FR", "Editor"}}) {
        std::optional<DesktopEntry> entry = parseDesktopEntry(text, c.locale);
        ASSERT_TRUE(entry) << c.locale;
        EXPECT_EQ(entry->name, c.name) << c.locale;
        // The escape \s in a desktop file stands for a space, so the two words come out apart.
        EXPECT_EQ(entry->exec, "editor --new %U");
        EXPECT_TRUE(entry->isApplication());
        EXPECT_TRUE(entry->noDisplay);
        EXPECT_FALSE(entry->hidden); // from the action group, which doesn't count
    }
    // Without a [Desktop Entry] group there is no entry at all, even if a Type line exists
    // elsewhere.
    EXPECT_FALSE(parseDesktopEntry("[Other]\nType=Application\n", ""));
    EXPECT_FALSE(parseDesktopEntry("", ""));
}

TEST(DesktopEntryParsing, FindsTheProgramOfAnExecLine) {
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    };
    // Quotes keep the spaces of a path together. A leading env and its assignments are skipped to
    // reach the real program, so a line that holds nothing else, like a blank one, names no
    // program.
    for (Case c : {Case{"gedit %U", "gedit"}, Case{"\"/opt/My App/run\" --flag", "/opt/My App/run"},
                   Case{"env LANG=C FOO=1 /usr/bin/tool -x", "/usr/bin/tool"}, Case{"   ", std::nullopt},
                   Case{"env A=1", std::nullopt}}) {
        DesktopEntry entry;
        entry.exec = c.exec;
        EXPECT_EQ(execProgram(entry), c.program) << c.exec;
    }
}

TEST(DesktopEntryFolders, ListsEntriesInPrecedenceOrderWithSubfolderIds) {
    TemporaryDataFolders folders;
    const char* app = "[Desktop Entry]\nType=Application\nName=X\n";
    writeFile(folders.root() / "home/applications/b.desktop", app);
    // This file and the next must not be listed: one starts with a dot, the other has the wrong
    // extension.
    writeFile(folders.root() / "home/applications/.secret.desktop", app);
    writeFile(folders.root() / "home/applications/notes.txt", app);
    writeFile(folders.root() / "system/applications/kde/viewer.desktop", app);
    writeFile(folders.root() / "system/applications/a.desktop", app);
    // Shares its id with the file in the home folder but is hidden, so the two lists below treat
    // it differently.
    writeFile(folders.root() / "system/applications/b.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    std::vector<std::string> ids;
    for (const DesktopFileLocation& location : desktopFileLocations())
        ids.push_back(location.id);
    // The home folder comes first, then the system folder ordered by id. A subfolder joins the id
    // with a hyphen, so kde/viewer.desktop becomes kde-viewer.desktop. Locations are not merged,
    // hence b.desktop twice.
    EXPECT_EQ(ids, (std::vector<std::string>{"b.desktop", "a.desktop", "b.desktop", "kde-viewer.desktop"}));

    std::vector<std::string> applications;
    for (const DesktopEntry& entry : applicationEntries())
        applications.push_back(entry.id);
    // Here each id counts once. The copy in the home folder decides, so the hidden one in the
    // system folder does not remove the application.
    EXPECT_EQ(applications, (std::vector<std::string>{"b.desktop", "a.desktop", "kde-viewer.desktop"}));
}

TEST(BundleIdentifierMapping, MatchesWindowClassThenIdThenExecutable) {
    TemporaryDataFolders folders;
    writeFile(folders.root() / "system/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/editor %F\nStartupWMClass=EditorMain\n");
    writeFile(folders.root() / "system/applications/org.example.Viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n");
    writeFile(folders.root() / "system/applications/gone.desktop",
              "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
    struct Case {
        WindowIdentity window;
        std::optional<std::string> identifier;
    };
    // EditorMain is found as a StartupWMClass. org.example.viewer matches an id despite the
    // different case. /opt/viewer/viewer matches only by its file name, which is the program of
    // the Exec line. The entry for gone is hidden, so its program leads to nothing.
    for (const Case& c : {
             Case{{"editor", "EditorMain", ""}, "org.example.Editor"},
             Case{{"org.example.viewer", "Whatever", ""}, "org.example.Viewer"},
             Case{{"x", "y", "/opt/viewer/viewer"}, "org.example.Viewer"},
             Case{{"x", "y", "/usr/local/bin/gone"}, std::nullopt},
             Case{{"x", "y", ""}, std::nullopt},
         })
        EXPECT_EQ(bundleIdentifierForWindow(c.window), c.identifier) << c.window.wmClassInstance;
}

TEST(BundleIdentifierMapping, PrefersTheEntryThatRunsTheBareProgramOverItsHelpers) {
    TemporaryDataFolders folders;
    const fs::path applications = folders.root() / "system/applications";
    // The helper's id sorts first, and both run the same program.
    writeFile(applications / "org.example.pad-settings.desktop",
              "[Desktop Entry]\nType=Application\nName=Pad Settings\nExec=pad --preferences\n");
    // A hyphen sorts before a dot, so taking the first id in order would pick the settings helper.
    writeFile(applications / "org.example.pad.desktop", "[Desktop Entry]\nType=Application\nName=Pad\nExec=pad %U\n");
    // Both name the window class; the bare program wins again.
    writeFile(applications / "com.example.Draw-wizard.desktop",
              "[Desktop Entry]\nType=Application\nName=Wizard\nExec=draw --wizard\nStartupWMClass=Draw\n");
    // This still counts as the bare program: env, its assignment and the field code %F are no
    // arguments of draw, while --wizard is one.
    writeFile(applications / "com.example.Draw.desktop",
              "[Desktop Entry]\nType=Application\nName=Draw\nExec=env LANG=C draw %F\nStartupWMClass=Draw\n");
    // Two bare entries: the shorter id.
    writeFile(applications / "net.example.Term.Extra.desktop",
              "[Desktop Entry]\nType=Application\nName=Term Extra\nExec=term\n");
    // In byte order "Term.Extra" comes before "Term.desktop", so order alone would pick the longer
    // id here as well.
    writeFile(applications / "net.example.Term.desktop", "[Desktop Entry]\nType=Application\nName=Term\nExec=term\n");
    struct Case {
        WindowIdentity window;
        std::string identifier;
    };
    // The executable of each window fits two entries, so these cases test the choice between
    // candidates, not the matching.
    for (const Case& c : {
             Case{{"pad", "Pad", "/usr/bin/pad"}, "org.example.pad"},
             Case{{"draw", "Draw", "/usr/bin/draw"}, "com.example.Draw"},
             Case{{"term", "Term", "/usr/bin/term"}, "net.example.Term"},
         })
        EXPECT_EQ(bundleIdentifierForWindow(c.window), c.identifier) << c.window.wmClassInstance;
}

TEST(IconLookup, PrefersTheSmallestRasterAtLeastTheWantedSize) {
    TemporaryDataFolders folders;
    fs::path hicolor = folders.root() / "system/icons/hicolor";
    // The contents are no real images: the lookup has to choose by folder and file name alone.
    writeFile(hicolor / "16x16/apps/tool.png", "x");
    writeFile(hicolor / "32x32/apps/tool.png", "x");
    writeFile(hicolor / "64x64/apps/tool.png", "x");
    writeFile(hicolor / "24x24@2/apps/tool.png", "x");
    writeFile(hicolor / "scalable/apps/tool.svg", "x");
    writeFile(hicolor / "16x16/apps/small.xpm", "x");
    writeFile(hicolor / "scalable/apps/vector.svg", "x");
    // The folder 24x24@2 holds images of 24 × 2 = 48 pixels, the smallest size that reaches 40; 32
    // is too small and 64 larger than needed.
    EXPECT_EQ(findIconFile("tool", 40), hicolor / "24x24@2/apps/tool.png");
    // An icon name that carries its extension finds the same file as the bare name.
    EXPECT_EQ(findIconFile("tool.png", 40), hicolor / "24x24@2/apps/tool.png");
    // No raster reaches 100, so the largest one is taken, ahead of the scalable file.
    EXPECT_EQ(findIconFile("tool", 100), hicolor / "64x64/apps/tool.png");
    // The only file of this name is far below the wanted size and is still better than none.
    EXPECT_EQ(findIconFile("small", 40), hicolor / "16x16/apps/small.xpm");
    // A full path to an existing file is returned as it is, whatever the wanted size.
    EXPECT_EQ(findIconFile((hicolor / "64x64/apps/tool.png").string(), 40), hicolor / "64x64/apps/tool.png");
    EXPECT_FALSE(findIconFile("vector-that-does-not-exist-anywhere", 40));
    // A name that would climb out of the icon folder finds nothing, and neither does an empty one.
    EXPECT_FALSE(findIconFile("../tool", 40));
    EXPECT_FALSE(findIconFile("", 40));
}

} // namespace
} // namespace norvale
