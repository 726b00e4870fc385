// "installed_applications" over a temporary tree of desktop entries and icon themes.
#include "common/JsonRecord.h"
#include "tests/support/ProcessRunner.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvale {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// ASSERT_TRUE leaves just this helper when saving fails; the calling test is marked as failed but
// goes on.
void writeIcon(const fs::path& path, int size, Qt::GlobalColor color) {
    fs::create_directories(path.parent_path());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// extra is appended as it is, so each line in it needs its own line feed.
std::string entry(const std::string& name, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// The user's folder comes first in precedence, then sys, then more. Its long name makes the user's
// paths longer than those under sys, so choosing by precedence and choosing by path length give
// different answers.
Json runInstalledApplications(const fs::path& root, const std::string& language = "en_US.UTF-8") {
    ProcessOptions options;
    options.arguments = {"installed_applications"};
    options.standardInput = "{}\n";
    // LC_ALL and LC_MESSAGES outrank LANG, so a value inherited from the machine would hide the
    // language under test.
    options.environment = {{"XDG_DATA_HOME", (root / "home-with-a-long-name").string()},
                           {"XDG_DATA_DIRS", (root / "sys").string() + ":" + (root / "more").string()},
                           {"HOME", root.string()},
                           {"LANG", language},
                           {"LC_ALL", std::nullopt},
                           {"LC_MESSAGES", std::nullopt}};
    ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.outputLines().size(), 1u) << result.standardOutput;
    return Json::parse(result.standardOutput);
}

TEST(InstalledApplications, ListsOneSortedRecordPerIdentifierWithFortyPixelIcons) {
    testing::TemporaryDirectory directory;
    fs::path root = directory.path();
    // Names beta, Alpha and alpha: equal names are ordered by identifier.
    writeFile(root / "sys/applications/com.b.desktop", entry("beta", "Icon=beta\n"));
    writeFile(root / "sys/applications/com.z.desktop", entry("Alpha"));
    // com.z above names no icon and this entry names a file that does not exist; both must end up
    // with the generic icon.
    writeFile(root / "sys/applications/com.a.desktop", entry("alpha", "Icon=/nowhere/missing.png\n"));
    // Identifiers differing only in case count as one application: the shorter path stays, even
    // when the longer one was found first; at equal length, the copy found first stays.
    writeFile(root / "home-with-a-long-name/applications/org.example.Dup.desktop", entry("Far copy"));
    // "Dup" and "dup" are different desktop-file ids, so precedence does not settle it. The path
    // under sys is shorter than the one in the user's folder and wins, although the user's folder
    // comes first.
    writeFile(root / "sys/applications/org.example.dup.desktop", entry("Near copy"));
    // This has the same id as the entry in sys, which comes earlier in XDG_DATA_DIRS and so hides
    // this one.
    writeFile(root / "more/applications/com.z.desktop", entry("Alpha in a later folder"));
    writeFile(root / "sys/applications/org.example.Tie.desktop", entry("Tie in sys"));
    // Both paths have the same length, so length cannot choose between them; the entry with the
    // capital letter is the one expected below.
    writeFile(root / "sys/applications/org.example.tie.desktop", entry("Tie second"));
    // A blank name falls back to the file name without its extension.
    writeFile(root / "sys/applications/org.example.Blank.desktop", entry("   "));
    // Not applications, or not to be listed.
    writeFile(root / "sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
    writeFile(root / "sys/applications/hidden.desktop", entry("Hidden", "Hidden=true\n"));
    writeFile(root / "sys/applications/helper.desktop", entry("Helper", "NoDisplay=true\n"));
    writeFile(root / "sys/applications/broken.desktop", "no group here\n");
    writeFile(root / "sys/applications/.dot.desktop", entry("Dot"));
    // The user withdrew this one with a hidden copy of higher precedence.
    writeFile(root / "home-with-a-long-name/applications/org.example.Removed.desktop",
              entry("Removed", "Hidden=true\n"));
    // On its own this copy would be listed. The hidden one with the same id has to suppress it,
    // not merely be left out itself.
    writeFile(root / "sys/applications/org.example.Removed.desktop", entry("Removed"));
    // The icon theme: a 48-pixel red icon fits 40 better than a 16-pixel blue one; entries
    // without a usable icon get the generic one (green).
    writeIcon(root / "sys/icons/hicolor/16x16/apps/beta.png", 16, Qt::blue);
    // The distance from 40 is 8 for this icon and 24 for the 16-pixel one. The chosen image is
    // then scaled down to 40.
    writeIcon(root / "sys/icons/hicolor/48x48/apps/beta.png", 48, Qt::red);
    writeIcon(root / "sys/icons/hicolor/32x32/apps/application-x-executable.png", 32, Qt::green);

    Json list = runInstalledApplications(root);
    ASSERT_TRUE(list.is_array());
    std::vector<std::string> names, identifiers, paths;
    for (const Json& item : list) {
        names.push_back(item.at("name"));
        identifiers.push_back(item.at("bundleIdentifier"));
        paths.push_back(item.at("path"));
    }
    // Ordering ignores case, so alpha (com.a) and Alpha (com.z) tie by name and the identifier
    // decides.
    EXPECT_EQ(names,
              (std::vector<std::string>{"alpha", "Alpha", "beta", "Near copy", "org.example.Blank", "Tie in sys"}));
    EXPECT_EQ(identifiers, (std::vector<std::string>{"com.a", "com.z", "com.b", "org.example.dup", "org.example.Blank",
                                                     "org.example.Tie"}));
    EXPECT_EQ(paths[3], (root / "sys/applications/org.example.dup.desktop").string());
    EXPECT_EQ(paths[1], (root / "sys/applications/com.z.desktop").string());

    for (const Json& item : list) {
        ASSERT_TRUE(item.contains("iconDataUrl")) << item.dump();
        std::string url = item.at("iconDataUrl");
        const std::string prefix = "data:image/png;base64,";
        // rfind with position 0 can match just at the start, so this tests for the prefix without
        // searching the whole string.
        ASSERT_EQ(url.rfind(prefix, 0), 0u);
        QImage icon =
            QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size()))), "PNG");
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.width(), 40);
        EXPECT_EQ(icon.height(), 40);
        QColor expected = item.at("name") == "beta" ? QColor(Qt::red) : QColor(Qt::green);
        // The middle pixel is far from the edges, where scaling could blend colours.
        EXPECT_EQ(icon.pixelColor(20, 20), expected) << item.at("name");
    }
}

std::vector<std::string> namesOf(const Json& list) {
    std::vector<std::string> names;
    for (const Json& item : list)
        names.push_back(item.at("name"));
    return names;
}

TEST(InstalledApplications, SortsIgnoringCaseWhenNoLocaleIsSet) {
    // C.UTF-8 is what a system without a configured locale runs under.
    testing::TemporaryDirectory directory;
    fs::path root = directory.path();
    writeFile(root / "sys/applications/com.s.desktop", entry("System Name"));
    writeFile(root / "sys/applications/com.b.desktop", entry("beta"));
    writeFile(root / "sys/applications/com.z.desktop", entry("Alpha"));
    // In UTF-8 "É" starts with the byte 0xC3, above every ASCII letter. A bytewise order, as the C
    // locale gives, would put this name after "System Name" instead of before it.
    writeFile(root / "sys/applications/com.e.desktop", entry("Éclair"));
    writeFile(root / "sys/applications/com.a.desktop", entry("alpha"));
    for (const char* language : {"C.UTF-8", "C", "en_US.UTF-8"}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(namesOf(runInstalledApplications(root, language)),
                  (std::vector<std::string>{"alpha", "Alpha", "beta", "Éclair", "System Name"}));
    }
}

TEST(InstalledApplications, UsersEntryReplacesTheSystemOneWithTheSameId) {
    testing::TemporaryDirectory directory;
    fs::path root = directory.path();
    // The user's copy has the longer path; its desktop-file id still makes it the one that counts.
    writeFile(root / "home-with-a-long-name/applications/org.example.Editor.desktop", entry("My Editor"));
    // The ids match exactly here, so precedence decides. In the first test "Dup" and "dup" differ
    // in case, and there the shorter path wins.
    writeFile(root / "sys/applications/org.example.Editor.desktop", entry("Editor"));
    Json list = runInstalledApplications(root);
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0].at("name"), "My Editor");
    EXPECT_EQ(list[0].at("bundleIdentifier"), "org.example.Editor");
    EXPECT_EQ(list[0].at("path"), (root / "home-with-a-long-name/applications/org.example.Editor.desktop").string());
}

TEST(InstalledApplications, MissingFoldersGiveAnEmptyArray) {
    testing::TemporaryDirectory directory;
    // The temporary directory is empty, so none of the three data folders exists. The runner also
    // expects exit status 0: missing folders are not an error.
    Json list = runInstalledApplications(directory.path());
    EXPECT_EQ(list, Json::array());
}

} // namespace
} // namespace norvale
