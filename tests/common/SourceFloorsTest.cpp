// The source tree keeps its floors: a folder includes only its own floor and those below it, so the
// shared ground floor builds and links without anything that sits on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace norvale {
namespace {

// The floor of each top-level source folder, lowest first; the two programs share the top floor and
// never include each other.
const std::map<std::string, int> floors{
    {"common", 0}, {"platform", 1}, {"imagecore", 2}, {"backend", 3}, {"realtime", 3}};

std::vector<std::string> upwardIncludes() {
    const std::filesystem::path root = NORVALE_SOURCE_DIR;
    const std::regex include(R"(^\s*#\s*include\s+"([a-z]+)/)");
    std::vector<std::string> found;
    for (const auto& [folder, floor] : floors) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream file(entry.path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include))
                    continue;
                const auto target = floors.find(match[1].str());
                if (target == floors.end() || target->first == folder)
                    continue;
                if (target->second >= floor)
                    found.push_back(std::filesystem::relative(entry.path(), root).string() + ":" +
                                    std::to_string(number) + ": " + line);
            }
        }
    }
    return found;
}

TEST(SourceFloorsTest, NoFolderIncludesAFloorAboveItOrBesideIt) {
    const std::vector<std::string> found = upwardIncludes();
    std::string listed;
    for (const std::string& line : found)
        listed += line + "\n";
    EXPECT_TRUE(found.empty()) << listed;
}

} // namespace
} // namespace norvale
