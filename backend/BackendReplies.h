// The reply records the backend writes on standard output, one JSON object per line.
#pragma once

#include "common/JsonRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// One sense of a dictionary lookup; all three texts are always written and required when read.
struct DictionaryEntry {
    std::string chineseMeaning;
    std::string englishDefinition;
    std::string chineseExplanation;

    // Defaulted, so it compares the three texts in declaration order and a member added later
    // joins the comparison by itself. It also makes lists of entries comparable, such as the one
    // in TranslationEngineResponse.
    bool operator==(const DictionaryEntry&) const = default;

    // Pairs each JSON key with a pointer to its member, which is how the generic codec reaches the
    // members without code of its own for this record. Being static and constexpr, it needs no
    // instance. The tuple's order is the order of the keys in the written line. A member left out
    // here still compiles but plays no part in the JSON, so a new member needs a Field as well.
    static constexpr auto jsonFields() {
        using R = DictionaryEntry;
        return std::tuple{Field{"chineseMeaning", &R::chineseMeaning}, Field{"englishDefinition", &R::englishDefinition},
                          Field{"chineseExplanation", &R::chineseExplanation}};
    }
};

// Embedded in AppState under "context". All four members are plain strings, so this record cannot
// tell an unset value from an empty one.
struct TranslationContextSummary {
    std::string scene;
    std::string model;
    std::string provider;
    std::string postProcessing;

    static constexpr auto jsonFields() {
        using R = TranslationContextSummary;
        return std::tuple{Field{"scene", &R::scene}, Field{"model", &R::model}, Field{"provider", &R::provider},
                          Field{"postProcessing", &R::postProcessing}};
    }
};

struct HistoryItem {
    std::string id;
    std::string createdAt;
    std::string mode;
    std::string scene;
    std::string model;
    std::string sourceText;
    std::string translatedText;
    bool isFavorite = false;

    static constexpr auto jsonFields() {
        using R = HistoryItem;
        return std::tuple{Field{"id", &R::id},
                          Field{"createdAt", &R::createdAt},
                          Field{"mode", &R::mode},
                          Field{"scene", &R::scene},
                          Field{"model", &R::model},
                          Field{"sourceText", &R::sourceText},
                          Field{"translatedText", &R::translatedText},
                          Field{"isFavorite", &R::isFavorite}};
    }
};

// Nests another record and a list of records; each of those brings its own jsonFields, so a key
// added to HistoryItem reaches this reply without a change here.
struct AppState {
    std::string appVersion;
    bool isDev = false;
    TranslationContextSummary context;
    // Not optional: no history is an empty vector, never an absent one.
    std::vector<HistoryItem> history;
    std::string statusText;

    static constexpr auto jsonFields() {
        using R = AppState;
        return std::tuple{Field{"appVersion", &R::appVersion}, Field{"isDev", &R::isDev}, Field{"context", &R::context},
                          Field{"history", &R::history}, Field{"statusText", &R::statusText}};
    }
};

// One engine's answer.
struct TranslationEngineResponse {
    std::string id;
    std::string name;
    std::optional<std::string> title;
    std::string text;
    std::string translatedText;
    std::string statusText;
    bool isAvailable = false;
    std::optional<std::string> reasoningContent;
    std::optional<std::string> resultKind;
    // Three states are possible: no value, an empty list and a filled list. Test for a value
    // before looking at the size.
    std::optional<std::vector<DictionaryEntry>> dictionaryEntries;

    static constexpr auto jsonFields() {
        using R = TranslationEngineResponse;
        return std::tuple{Field{"id", &R::id},
                          Field{"name", &R::name},
                          Field{"title", &R::title},
                          Field{"text", &R::text},
                          Field{"translatedText", &R::translatedText},
                          Field{"statusText", &R::statusText},
                          Field{"isAvailable", &R::isAvailable},
                          Field{"reasoningContent", &R::reasoningContent},
                          Field{"resultKind", &R::resultKind},
                          Field{"dictionaryEntries", &R::dictionaryEntries}};
    }
};

// The reply of "translate" and the response of the final stream event. Builders set `results` and
// `engineResults` both, to the same list.
struct TranslationResponse {
    std::string translatedText;
    std::string statusText;
    // This list and the next are held by value, so they are separate copies: an engine answer
    // changed in one after both were set leaves the other as it was.
    std::optional<std::vector<TranslationEngineResponse>> results;
    std::optional<std::vector<TranslationEngineResponse>> engineResults;

    static constexpr auto jsonFields() {
        using R = TranslationResponse;
        return std::tuple{Field{"translatedText", &R::translatedText}, Field{"statusText", &R::statusText},
                          Field{"results", &R::results}, Field{"engineResults", &R::engineResults}};
    }
};

// One line of "translate_stream": "start", "delta", "result" or "done".
struct TranslationStreamEvent {
    // The only member that is not optional, since one record serves all four kinds of line and
    // each kind fills what it needs. It is a plain string, so the compiler does not catch a
    // misspelt kind.
    std::string type;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> delta;
    std::optional<TranslationEngineResponse> result;
    std::optional<TranslationResponse> response;
    std::optional<std::string> statusText;
    std::optional<std::string> reasoningDelta;

    static constexpr auto jsonFields() {
        using R = TranslationStreamEvent;
        return std::tuple{Field{"type", &R::type},           Field{"id", &R::id},
                          Field{"name", &R::name},           Field{"delta", &R::delta},
                          Field{"result", &R::result},       Field{"response", &R::response},
                          Field{"statusText", &R::statusText}, Field{"reasoningDelta", &R::reasoningDelta}};
    }
};

struct LocalModelPrewarmResult {
    std::string id;
    std::string name;
    bool isAvailable = false;
    std::string statusText;
    // Absent is distinct from 0. The type is wider than a port number needs, and no range is
    // checked here.
    std::optional<std::int64_t> port;

    static constexpr auto jsonFields() {
        using R = LocalModelPrewarmResult;
        return std::tuple{Field{"id", &R::id}, Field{"name", &R::name}, Field{"isAvailable", &R::isAvailable},
                          Field{"statusText", &R::statusText}, Field{"port", &R::port}};
    }
};

struct LocalModelPrewarmResponse {
    std::string statusText;
    std::vector<LocalModelPrewarmResult> results;

    static constexpr auto jsonFields() {
        using R = LocalModelPrewarmResponse;
        return std::tuple{Field{"statusText", &R::statusText}, Field{"results", &R::results}};
    }
};

struct CredentialValidationResponse {
    // False until set, so a reply that a builder leaves unfinished reads as a rejection.
    bool isValid = false;
    std::string message;

    static constexpr auto jsonFields() {
        using R = CredentialValidationResponse;
        return std::tuple{Field{"isValid", &R::isValid}, Field{"message", &R::message}};
    }
};

struct OCRResponse {
    std::string text;
    std::string statusText;

    static constexpr auto jsonFields() {
        using R = OCRResponse;
        return std::tuple{Field{"text", &R::text}, Field{"statusText", &R::statusText}};
    }
};

// All four numbers must be finite: encoding throws on a non-finite number before anything is
// written, so one bad coordinate costs the entire reply it sits in.
struct SelectionRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static constexpr auto jsonFields() {
        using R = SelectionRect;
        return std::tuple{Field{"x", &R::x}, Field{"y", &R::y}, Field{"width", &R::width},
                          Field{"height", &R::height}};
    }
};

struct SelectedTextDebug {
    bool trusted = false;
    std::optional<std::string> frontmostBundleId;
    std::optional<std::int32_t> frontmostProcessId;
    std::optional<std::string> focusedRole;
    std::string reason;
    std::optional<std::string> source;

    static constexpr auto jsonFields() {
        using R = SelectedTextDebug;
        return std::tuple{Field{"trusted", &R::trusted},         Field{"frontmostBundleId", &R::frontmostBundleId},
                          Field{"frontmostProcessId", &R::frontmostProcessId}, Field{"focusedRole", &R::focusedRole},
                          Field{"reason", &R::reason},           Field{"source", &R::source}};
    }
};

// The reply of "selected_text", and of the self-test commands, which fill only `text`.
struct SelectedTextResponse {
    std::string text;
    // Absent means that no rectangle is given, which differs from a present one left at its
    // defaults of 0, 0, 0, 0.
    std::optional<SelectionRect> selectionRect;
    std::optional<SelectedTextDebug> debug;

    static constexpr auto jsonFields() {
        using R = SelectedTextResponse;
        return std::tuple{Field{"text", &R::text}, Field{"selectionRect", &R::selectionRect},
                          Field{"debug", &R::debug}};
    }
};

struct SelectedTextReplacementResponse {
    bool replaced = false;
    std::string reason;

    static constexpr auto jsonFields() {
        using R = SelectedTextReplacementResponse;
        return std::tuple{Field{"replaced", &R::replaced}, Field{"reason", &R::reason}};
    }
};

struct FrontmostApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processIdentifier;

    static constexpr auto jsonFields() {
        using R = FrontmostApplication;
        return std::tuple{Field{"bundleIdentifier", &R::bundleIdentifier},
                          Field{"processIdentifier", &R::processIdentifier}};
    }
};

// installedApplications fills this record by position, as name, bundle identifier, path and icon.
// The first three are all strings, so swapping them here would still compile and put values under
// the wrong keys.
struct InstalledApplication {
    std::string name;
    std::string bundleIdentifier;
    // The path of the desktop entry file, not of the program it starts. Of two entries whose
    // identifiers differ at most in case, the one with the shorter path is kept.
    std::string path;
    // Left empty during the scan and drawn once duplicates are gone, so icons are rendered only
    // for listed applications. Stays absent when no icon file is found or the image cannot be read
    // or encoded.
    std::optional<std::string> iconDataUrl;

    static constexpr auto jsonFields() {
        using R = InstalledApplication;
        return std::tuple{Field{"name", &R::name}, Field{"bundleIdentifier", &R::bundleIdentifier},
                          Field{"path", &R::path}, Field{"iconDataUrl", &R::iconDataUrl}};
    }
};

// The reply of "track_analytics_event".
struct AnalyticsTrackResponse {
    bool tracked = false;

    // Braces around a single Field still make a one-element tuple, so the codec gets the same
    // shape as from the larger records.
    static constexpr auto jsonFields() { return std::tuple{Field{"tracked", &AnalyticsTrackResponse::tracked}}; }
};

} // namespace norvale
