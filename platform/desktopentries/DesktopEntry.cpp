// Desktop-entry parsing and the XDG application folders.
#include "platform/desktopentries/DesktopEntry.h"

#include "common/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace norvale {
namespace {

namespace fs = std::filesystem;

// Subfolder nesting deeper than this is not searched (it guards against link loops).
constexpr int maximumFolderDepth = 8;

// An unset variable and an empty one read the same, which lets the callers fall back to their next
// choice in both cases.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Also drops a trailing carriage return, so files with CRLF line ends parse alike. The result
// points into `text` and lives no longer than it does.
std::string_view trimmedASCII(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Undoes the escapes of string values: \s \n \t \r \\.
std::string unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // Unknown escapes keep both characters. Exec values are unescaped a second time, inside
        // quotes, by execCommand: "\\$x" in the file becomes "\$x" here and the word $x there.
        default:
            out += '\\';
            out += next;
        }
    }
    return out;
}

// The locale keys to try, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localeCandidates(std::string_view locale) {
    // The modifier comes off first because it follows the codeset. "de_AT.UTF-8@euro" loses
    // "@euro", then ".UTF-8", and splits into de and AT, which gives de_AT@euro, de_AT, de@euro,
    // de.
    std::string_view modifier, country;
    if (std::size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (std::size_t dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    std::string_view lang = locale;
    if (std::size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> candidates;
    // These locales have no translations, so the empty list sends `localised` straight to the
    // plain key.
    if (lang.empty() || lang == "C" || lang == "POSIX")
        return candidates;
    auto add = [&](std::string_view c, std::string_view m) {
        std::string key(lang);
        if (!c.empty())
            (key += '_') += c;
        if (!m.empty())
            (key += '@') += m;
        candidates.push_back(key);
    };
    if (!country.empty() && !modifier.empty())
        add(country, modifier);
    if (!country.empty())
        add(country, {});
    if (!modifier.empty())
        add({}, modifier);
    add({}, {});
    return candidates;
}

// Only the exact text "true" counts; an absent value, "True" or "1" reads as false.
bool isTrue(const std::optional<std::string>& value) {
    return value && *value == "true";
}

} // namespace

// Gives nothing only when the text has no [Desktop Entry] group; missing keys merely leave their
// fields empty. The id and path are not in the text, so readDesktopEntry fills them in.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view localeName) {
    std::vector<std::string> candidates = localeCandidates(localeName);
    // Values of the main group by key, the localised ones under "Key[locale]".
    std::vector<std::pair<std::string, std::string>> values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // On a last line without a newline `end` is npos: substr then takes the whole rest, and
        // the next statement empties `text`, which ends the loop.
        std::string_view line = trimmedASCII(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (inMainGroup)
                break; // the main group ended; other groups (actions) don't matter here
            // Groups ahead of the main one leave this false, so their keys are passed over.
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first '=' separates, so a value such as "env A=1 app" keeps its own equals
        // signs.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string key(trimmedASCII(line.substr(0, equals)));
        // The first occurrence of a key wins; later duplicates are dropped.
        if (std::none_of(values.begin(), values.end(), [&](const auto& kv) { return kv.first == key; }))
            values.emplace_back(std::move(key), unescapedValue(trimmedASCII(line.substr(equals + 1))));
    }
    if (!sawMainGroup)
        return std::nullopt;

    auto find = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto& [k, v] : values)
            if (k == key)
                return v;
        return std::nullopt;
    };
    // With the locale de_AT, "Name" is looked up as Name[de_AT], then Name[de], then plain Name.
    auto localised = [&](std::string_view key) -> std::optional<std::string> {
        for (const std::string& locale : candidates)
            if (auto value = find(std::string(key) + "[" + locale + "]"))
                return value;
        return find(key);
    };

    DesktopEntry entry;
    entry.type = find("Type").value_or("");
    entry.name = localised("Name");
    entry.exec = find("Exec");
    entry.tryExec = find("TryExec");
    entry.icon = localised("Icon");
    entry.startupWMClass = find("StartupWMClass");
    entry.hidden = isTrue(find("Hidden"));
    entry.noDisplay = isTrue(find("NoDisplay"));
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& file, std::string id) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream contents;
    // An empty file sets the fail bit on `contents`, not on `stream`. Its text is then "", which
    // parseDesktopEntry turns down for want of a group.
    contents << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    std::optional<DesktopEntry> entry = parseDesktopEntry(contents.str(), messageLocaleName());
    if (entry) {
        entry->id = std::move(id);
        entry->path = file;
    }
    return entry;
}

// The first variable that is not empty decides, in the POSIX order of precedence. With none set
// the empty result selects the unlocalised values.
std::string messageLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environmentValue(name);
        if (!value.empty())
            return value;
    }
    return {};
}

// The order is the precedence: the user's own folder comes first, and applicationEntries keeps the
// first file it meets for an id.
std::vector<fs::path> dataDirectories() {
    std::vector<fs::path> folders;
    folders.push_back(xdgBaseDirectory("XDG_DATA_HOME", ".local/share"));
    std::string dirs = environmentValue("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::stringstream list(dirs);
    // Empty and relative items are skipped: "/opt/share::data" adds only /opt/share.
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && fs::path(folder).is_absolute())
            folders.emplace_back(folder);
    return folders;
}

namespace {

// Walks the folder depth first and joins subfolder names into the id with dashes, so
// "tools/edit.desktop" below the applications folder gets the id "tools-edit.desktop".
void collectDesktopFiles(const fs::path& folder, const std::string& idPrefix, int depth,
                         std::vector<DesktopFileLocation>& out) {
    std::error_code error;
    std::vector<fs::directory_entry> children;
    // A folder that is missing or unreadable yields no children instead of throwing, and an error
    // midway keeps the children read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.push_back(*it);
    // Directory order is unspecified, and two files can share an id: "a/b.desktop" and
    // "a-b.desktop" both give "a-b.desktop". Sorting makes the winner the same each time, here the
    // one in folder "a", since "a" sorts before "a-b.desktop".
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& child : children) {
        std::string name = child.path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // Links are followed, so a linked folder is searched and a linked file counts. A dangling
        // link fails both tests and is left out.
        if (child.is_directory(error)) {
            if (depth < maximumFolderDepth)
                collectDesktopFiles(child.path(), idPrefix + name + "-", depth + 1, out);
        } else if (name.size() > 8 && name.ends_with(".desktop") && child.is_regular_file(error)) {
            out.push_back({idPrefix + name, child.path()});
        }
    }
}

} // namespace

// Repeated ids stay in this list, in precedence order; applicationEntries is what drops them.
std::vector<DesktopFileLocation> desktopFileLocations() {
    std::vector<DesktopFileLocation> locations;
    for (const fs::path& data : dataDirectories())
        collectDesktopFiles(data / "applications", "", 0, locations);
    return locations;
}

std::vector<DesktopEntry> applicationEntries() {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (DesktopFileLocation& location : desktopFileLocations()) {
        // The id is claimed before the file is read. A user's file with Hidden=true therefore
        // removes the system's entry of the same id, and so does one that fails to parse.
        if (!seen.insert(location.id).second)
            continue; // an entry of higher precedence already stands for this id
        std::optional<DesktopEntry> entry = readDesktopEntry(location.path, location.id);
        // Entries with NoDisplay stay in the list, so callers that show entries to the user have
        // to check noDisplay themselves.
        if (entry && entry->isApplication() && !entry->hidden)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Field codes such as %U remain as words of their own. For example, "my app" --new %U with the
// quotes as written gives three words: my app, --new and %U. A quote that is never closed runs to
// the end of the line.
std::vector<std::string> execCommand(const DesktopEntry& entry) {
    const std::optional<std::string>& line = entry.exec;
    if (!line)
        return {};
    // Split into words, honouring double quotes and backslash escapes inside them.
    std::vector<std::string> words;
    std::string word;
    bool inQuotes = false, inWord = false;
    for (std::size_t i = 0; i < line->size(); ++i) {
        char c = (*line)[i];
        if (inQuotes) {
            // Within quotes a backslash makes the next character literal, so \" does not close the
            // quote. Outside quotes it is an ordinary character.
            if (c == '\\' && i + 1 < line->size())
                word += (*line)[++i];
            else if (c == '"')
                inQuotes = false;
            else
                word += c;
        } else if (c == '"') {
            // Setting inWord here lets "" count as an empty word. Quoted text also joins what
            // touches it: a"b c"d is the single word ab cd.
            inQuotes = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // begins.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    std::size_t first = 0;
    // Skips an "env" launcher and its assignments to reach the real program: "/usr/bin/env LANG=C
    // app %f" leaves app and %f. If nothing follows the assignments, the result is empty.
    if (!words.empty() && fs::path(words[0]).filename() == "env") {
        first = 1;
        while (first < words.size() && words[first].find('=') != std::string::npos)
            ++first;
    }
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
    return words;
}

// The program is given as written, either a path or a bare name. An Exec of "" (a quoted empty
// word) counts as no program, like a missing one.
std::optional<std::string> execProgram(const DesktopEntry& entry) {
    std::vector<std::string> command = execCommand(entry);
    if (command.empty() || command.front().empty())
        return std::nullopt;
    return command.front();
}

} // namespace norvale
