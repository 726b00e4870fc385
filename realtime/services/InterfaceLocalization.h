// The realtime window's interface language: every shown text is written in Simplified Chinese and
// looked up, with that text as the key, in the string table of the current interface language.
//
// The tables live in the resource folder's "NorvaleNative_NorvaleRealtimeWindow.bundle", one folder
// "<code>.lproj" per language holding "Localizable.strings" ("key" = "value"; lines, UTF-8). A key
// that no table holds comes back unchanged, so the Chinese text is the fallback of every lookup.
//
// Thread-safe: texts may be looked up on any thread. The current bundle is swapped under one lock and
// a bundle never changes once made, so a caller may keep an old one as long as it likes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

using LocalizationTable = std::map<std::string, std::string, std::less<>>;

// One language's texts: a language folder of the resource bundle, or the resource bundle itself when
// that folder is missing (which holds no table of its own, so its lookups give the keys back).
class UIBundle {
public:
    UIBundle(std::string languageCode, std::optional<LocalizationTable> table)
        : languageCode_(std::move(languageCode)), table_(std::move(table)) {}

    // The folder's language code ("en", "zh-Hans"...); empty for the resource bundle itself.
    const std::string& languageCode() const { return languageCode_; }

    // The parsed table; nullopt when the folder has none or it does not parse.
    const std::optional<LocalizationTable>& table() const { return table_; }

    // The table's text for `key`, or `fallback` when the table lacks it.
    std::string localizedString(std::string_view key, std::string_view fallback) const;

private:
    std::string languageCode_;
    std::optional<LocalizationTable> table_;
};

// The folder of the program's string tables, searched once: the resource folder's bundle, then one
// beside the executable. Nullopt when neither exists; lookups then give every key back.
const std::optional<std::filesystem::path>& realtimeResourceBundle();

// The language folder's code for a locale identifier ("zh_HK" -> "zh-Hant", "pt-PT" -> "pt-BR",
// "de-at" -> "de", anything unknown -> "en").
std::string uiLanguageCode(std::string_view localeIdentifier);

// The bundle of the language chosen for the identifier inside `resourceBundle` (the program's when
// not given): its "<code>.lproj" folder, else the lower-cased code's, else the resource bundle itself.
std::shared_ptr<const UIBundle> uiLocalizationBundle(std::string_view localeIdentifier);
std::shared_ptr<const UIBundle> uiLocalizationBundle(std::string_view localeIdentifier,
                                                     const std::optional<std::filesystem::path>& resourceBundle);

// The identifier the interface starts with: NORVALE_UI_LOCALE when the variable exists (even empty),
// else the user's first preferred language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else "en".
std::string initialUILocaleIdentifier();

// The bundle every lookup uses, made from initialUILocaleIdentifier() on first use.
std::shared_ptr<const UIBundle> currentUIBundle();

// Makes `bundle` the current one. Only the language switch of the window calls this.
void setCurrentUIBundle(std::shared_ptr<const UIBundle> bundle);

// The current language's text for a Chinese key; the key itself when the table lacks it. The
// comment tells translators where the text shows; the lookup does not use it.
std::string localizedString(std::string_view key, std::string_view comment = {});

// `text` in the current language when `oldBundle`'s table holds it as a value: the key of that entry
// looked up again now. Otherwise the text unchanged.
std::string relocalizedStatusText(const std::string& text, const UIBundle& oldBundle);

// Parses a string table: `"key" = "value";` entries (quoted with \", \\, \n, \t, \r and \uXXXX
// escapes, or bare words), /* */ and // comments. Nullopt when the text is not such a table or is not
// valid UTF-8. A later entry for the same key wins.
std::optional<LocalizationTable> parseStringsTable(std::string_view text);

} // namespace norvale
