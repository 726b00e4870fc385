// Reading and atomically rewriting the user-defaults file.
#include "realtime/services/UserDefaults.h"

#include "common/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace norvale {

// Keeps named JSON values in one file that is read again on every call, with no copy held in
// memory. Both value and setValue take the mutex and then call storedObject, which takes no lock
// itself because the mutex is not recursive. setValue holds the lock from the read to the rename,
// so two threads setting different keys through one store cannot drop each other's change.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(standardFile());
    return defaults;
}

std::filesystem::path UserDefaults::standardFile() {
    return settingsDirectory() / "NorvaleRealtimeWindow.json";
}

Json UserDefaults::storedObject() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which fails the
    // is_object test below just as an array or a number does.
    Json stored = Json::parse(text.str(), nullptr, false);
    return stored.is_object() ? stored : Json::object();
}

std::optional<Json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    Json stored = storedObject();
    auto found = stored.find(std::string(key));
    if (found == stored.end())
        return std::nullopt;
    return *found;
}

bool UserDefaults::setValue(std::string_view key, const std::optional<Json>& value) {
    std::lock_guard lock(mutex_);
    Json stored = storedObject();
    if (value)
        stored[std::string(key)] = *value;
    else
        stored.erase(std::string(key));

    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::filesystem::path temporary = file_;
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system; the process id keeps two processes from writing the same temporary file.
    temporary += ".saving-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << dumpJson(stored) << '\n';
        // Flushing brings out a write error, such as a full disk, while the old file is still in
        // place. The enclosing block then closes the stream before the rename.
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, file_, error);
    if (error) {
        // This call resets error, so the failure is returned outright and not read from error
        // afterwards.
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace norvale
