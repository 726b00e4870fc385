// JSON forms of the translation context records whose missing keys take fresh or empty values.
#include "realtime/services/TranslationContext.h"

#include "common/text/TextUtilities.h"

namespace norvale {

namespace {

// The JSON form as read: keys that may be missing are optional here and filled in afterwards.
struct GlossaryEntryJson {
    // Stays empty when the key is missing, which lets the decoder tell that case from an id that
    // was read.
    std::optional<Uuid> id;
    std::string source;
    std::string target;
    std::optional<std::string> note;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"id", &GlossaryEntryJson::id}, Field{"source", &GlossaryEntryJson::source},
                          Field{"target", &GlossaryEntryJson::target}, Field{"note", &GlossaryEntryJson::note}};
    }
};

struct SceneProfileJson {
    // Plain text, unlike the Uuid of a glossary entry, because generated profile ids carry a
    // prefix.
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> summary;
    std::optional<std::string> systemPrompt;
    std::optional<std::vector<GlossaryEntry>> glossary;
    std::optional<std::vector<std::string>> matchingHints;

    static constexpr auto jsonFields() {
        using S = SceneProfileJson;
        return std::tuple{Field{"id", &S::id},
                          Field{"name", &S::name},
                          Field{"summary", &S::summary},
                          Field{"systemPrompt", &S::systemPrompt},
                          Field{"glossary", &S::glossary},
                          Field{"matchingHints", &S::matchingHints}};
    }
};

} // namespace

bool decodeJsonValue(const Json& json, GlossaryEntry& out, std::string& error) {
    // Reading goes into a local record first, so a failure returns false and leaves out as it was.
    GlossaryEntryJson read;
    if (!decodeJsonValue(json, read, error))
        return false;
    // An entry without an id gets a new random one on each decoding, so reading the same JSON
    // twice gives two different ids until the entry is saved with one. A missing note becomes
    // empty text.
    out = {read.id ? *read.id : Uuid::random(), std::move(read.source), std::move(read.target), read.note.value_or("")};
    return true;
}

// Writes every field, also an empty note, so a generated id is kept once the entry has been
// encoded.
Json encodeJsonValue(const GlossaryEntry& entry) {
    return Json{
        {"id", encodeJsonValue(entry.id)}, {"source", entry.source}, {"target", entry.target}, {"note", entry.note}};
}

bool decodeJsonValue(const Json& json, TranslationSceneProfile& out, std::string& error) {
    SceneProfileJson read;
    if (!decodeJsonValue(json, read, error))
        return false;
    // Only a missing id is replaced, by "custom-" and a random UUID; an id present but empty is
    // kept. The other optional keys fall back to empty text or empty lists. The values are given
    // by position and must follow the field order of TranslationSceneProfile.
    out = {read.id ? std::move(*read.id) : "custom-" + randomUUIDString(),
           std::move(read.name),
           read.summary.value_or(""),
           read.systemPrompt.value_or(""),
           read.glossary.value_or(std::vector<GlossaryEntry>{}),
           read.matchingHints.value_or(std::vector<std::string>{})};
    return true;
}

Json encodeJsonValue(const TranslationSceneProfile& profile) {
    return Json{{"id", profile.id},
                {"name", profile.name},
                {"summary", profile.summary},
                {"systemPrompt", profile.systemPrompt},
                {"glossary", encodeJsonValue(profile.glossary)},
                {"matchingHints", encodeJsonValue(profile.matchingHints)}};
}

// The switch alone is not enough: a prompt of nothing but white space counts as none.
bool PostProcessingConfiguration::hasActiveAIPrompt() const {
    return aiPromptEnabled && !trimWhitespace(aiPrompt).empty();
}

} // namespace norvale
