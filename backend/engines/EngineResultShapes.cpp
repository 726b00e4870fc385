// The shapes of one engine's result.
#include "backend/engines/EngineResultShapes.h"

namespace norvale {

namespace {

// Builds the result for the three outcomes of an engine: success, failure and refusal. namedResult
// sets the identity, with the name doubling as title, and each public function adds its texts.
// Only translationResult sets isAvailable; the others leave it at the struct's default.
TranslationEngineResponse namedResult(const std::string& id, const std::string& name) {
    TranslationEngineResponse result;
    result.id = id;
    result.name = name;
    result.title = name;
    return result;
}

} // namespace

TranslationEngineResponse translationResult(const std::string& id, const std::string& name, std::string text,
                                            std::optional<std::string> reasoning) {
    TranslationEngineResponse result = namedResult(id, name);
    result.text = text;
    // The copy into text has to come first, since this move gives the string away.
    result.translatedText = std::move(text);
    result.statusText = "已完成";
    result.isAvailable = true;
    result.reasoningContent = std::move(reasoning);
    return result;
}

TranslationEngineResponse failureResult(const std::string& id, const std::string& name,
                                        const std::string& description) {
    TranslationEngineResponse result = namedResult(id, name);
    // A failure fills translatedText too, whereas a refusal leaves that field untouched.
    result.text = result.translatedText = result.statusText = description;
    return result;
}

TranslationEngineResponse refusalResult(const std::string& id, const std::string& name, const std::string& message) {
    TranslationEngineResponse result = namedResult(id, name);
    result.text = result.statusText = message;
    return result;
}

} // namespace norvale
