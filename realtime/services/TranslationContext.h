// The translation context the realtime engines accept: a scene profile with its glossary, the user's
// own knowledge and the post-processing settings, with their JSON forms; and the definitions the
// dictionary fallback keeps.
#pragma once

#include "common/JsonRecord.h"
#include "common/Uuid.h"

#include <string>
#include <vector>

namespace norvale {

// One term pair of a scene glossary. In JSON "source" and "target" are required; a missing "id" is a
// fresh UUID and a missing "note" is empty.
struct GlossaryEntry {
    Uuid id = Uuid::random();
    std::string source;
    std::string target; // the required translation of source
    std::string note;

    bool operator==(const GlossaryEntry&) const = default;
};

bool decodeJsonValue(const Json& json, GlossaryEntry& out, std::string& error);
Json encodeJsonValue(const GlossaryEntry& entry);

// A named scene with its rules, glossary and hints. In JSON only "name" is required: a missing "id"
// is "custom-" and a fresh UUID (different on every decoding), the other keys are empty.
struct TranslationSceneProfile {
    std::string id;
    std::string name;
    std::string summary;
    std::string systemPrompt;
    std::vector<GlossaryEntry> glossary;
    std::vector<std::string> matchingHints; // words that suggest the scene

    bool operator==(const TranslationSceneProfile&) const = default;
};

bool decodeJsonValue(const Json& json, TranslationSceneProfile& out, std::string& error);
Json encodeJsonValue(const TranslationSceneProfile& profile);

// One literal replacement rule for finished translations; all three keys are required in JSON.
struct KeywordReplacement {
    Uuid id = Uuid::random();
    std::string source; // text to find in the translation
    std::string target; // text to put in its place

    bool operator==(const KeywordReplacement&) const = default;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"id", &KeywordReplacement::id}, Field{"source", &KeywordReplacement::source},
                          Field{"target", &KeywordReplacement::target}};
    }
};

// What to do with a finished translation. The defaults are those of a new configuration only: in JSON
// all seven keys are required.
struct PostProcessingConfiguration {
    bool grammarCheckEnabled = true; // the Chinese punctuation fixes
    bool keywordReplacementEnabled = true;
    bool aiPromptEnabled = false; // the provider's revision pass with aiPrompt
    bool scriptEnabled = false;
    std::vector<KeywordReplacement> replacements{KeywordReplacement{Uuid::random(), "澄帆翻译", "澄帆译"}};
    std::string aiPrompt = "检查译文是否符合中文阅读习惯；在不改变事实和专有名词的前提下，让表达更自然。";
    std::string scriptSource =
        "# 安全后处理脚本，每行一个命令\ntrim\nchinese_punctuation\n# replace 澄帆翻译 => 澄帆译";

    bool operator==(const PostProcessingConfiguration&) const = default;

    // The revision pass is on and its prompt is not blank.
    bool hasActiveAIPrompt() const;

    static constexpr auto jsonFields() {
        using P = PostProcessingConfiguration;
        return std::tuple{Field{"grammarCheckEnabled", &P::grammarCheckEnabled},
                          Field{"keywordReplacementEnabled", &P::keywordReplacementEnabled},
                          Field{"aiPromptEnabled", &P::aiPromptEnabled},
                          Field{"scriptEnabled", &P::scriptEnabled},
                          Field{"replacements", &P::replacements},
                          Field{"aiPrompt", &P::aiPrompt},
                          Field{"scriptSource", &P::scriptSource}};
    }
};

// The optional context of one translation request; not coded in JSON.
struct TranslationContext {
    TranslationSceneProfile scene;
    std::string customKnowledge; // the user's own domain knowledge, added to provider prompts
    PostProcessingConfiguration postProcessing;

    bool operator==(const TranslationContext&) const = default;
};

// One definition of a looked-up word, as the definition cache keeps it; not coded in JSON.
struct DictionaryDefinition {
    Uuid id = Uuid::random();
    std::string chineseMeaning;
    std::string englishDefinition;
    std::string chineseExplanation;

    bool operator==(const DictionaryDefinition&) const = default;
};

} // namespace norvale
