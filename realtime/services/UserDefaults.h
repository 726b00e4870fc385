// The realtime window's user defaults: a small store of named JSON values kept in one file,
// $XDG_CONFIG_HOME/Norvale/NorvaleRealtimeWindow.json (~/.config when XDG_CONFIG_HOME is unset or
// not absolute). Keys are "Norvale." plus a camelCase name.
#pragma once

#include "common/JsonRecord.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

class UserDefaults {
public:
    // A store backed by `file`; nothing is read or written until a value is asked for or set.
    explicit UserDefaults(std::filesystem::path file);

    // The program's own store, at the standard file as the environment gives it on first use.
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_; }

    // The value stored under `key`, read from the file on every call; nullopt when there is none or
    // the file cannot be read or does not hold a JSON object.
    std::optional<Json> value(std::string_view key) const;

    // Stores (or, with nullopt, removes) the value under `key` and rewrites the file in one rename,
    // creating its folder when missing; the other keys keep their values. Returns false when the file
    // could not be written; the store is then unchanged.
    bool setValue(std::string_view key, const std::optional<Json>& value);

private:
    Json storedObject() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

} // namespace norvale
