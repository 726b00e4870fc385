// Routing of a request's languages.
#include "backend/prompting/LanguageRouting.h"

#include "backend/BackendRequest.h"
#include "backend/prompting/LanguageCodes.h"
#include "backend/prompting/LanguageDetection.h"
#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {

// Settles the languages of one request in steps that build on each other. The user's first and
// second languages come first, since the filter on common languages and the automatic target both
// depend on them. The source is then taken from the preference or detected from the text, and only
// after that can an "auto" target be resolved. Request codes pass through trimming and
// normalisation, so later comparisons work on known codes or "auto".
std::string resolveAutoTargetLanguage(std::string_view detected, std::string_view firstLanguage,
                                      std::string_view secondLanguage) {
    bool sameAsFirst =
        detected == firstLanguage || (isChineseLanguageCode(detected) && isChineseLanguageCode(firstLanguage));
    return std::string(sameAsFirst ? secondLanguage : firstLanguage);
}

LanguageRouting resolveLanguageRouting(const BackendRequest& request, std::string_view sourceText) {
    LanguageRouting routing;
    routing.firstLanguage = normalizeLanguageCode(trimmedNonEmpty(request.firstLanguage), "zh-Hans", false);
    routing.secondLanguage = normalizeLanguageCode(trimmedNonEmpty(request.secondLanguage), "en", false);
    // Keeps the pair distinct, as an automatic target needs a second choice. With first "en" and
    // no second given, both would be "en", so the second becomes "zh-Hans".
    if (routing.secondLanguage == routing.firstLanguage)
        routing.secondLanguage = routing.firstLanguage == "en" ? "zh-Hans" : "en";
    routing.sourceLanguagePreference = normalizeLanguageCode(trimmedNonEmpty(request.sourceLanguage), "auto", true);
    routing.targetLanguagePreference = normalizeLanguageCode(trimmedNonEmpty(request.targetLanguage), "auto", true);

    if (request.commonLanguages) {
        for (const std::string& entry : *request.commonLanguages) {
            // The empty fallback marks unusable entries, which are skipped rather than replaced by
            // a default.
            std::string code = normalizeLanguageCode(trimmedNonEmpty(entry), "", false);
            if (code.empty() || code == routing.firstLanguage || code == routing.secondLanguage)
                continue;
            // Compares normalised codes, so "zh-CHT" after "zh-Hant" adds nothing; the first
            // appearance sets the order.
            if (std::find(routing.commonLanguages.begin(), routing.commonLanguages.end(), code) ==
                routing.commonLanguages.end())
                routing.commonLanguages.push_back(std::move(code));
        }
    }

    routing.detectedSourceLanguage = routing.sourceLanguagePreference == autoLanguageMarker
                                         ? detectSourceLanguage(sourceText)
                                         : routing.sourceLanguagePreference;
    // Reads the detected source set just above. With first "zh-Hans" and second "en", detected
    // "zh-Hant" gives "en" and "fr" gives "zh-Hans"; an explicit target is kept even if it equals
    // the source.
    routing.resolvedTargetLanguage =
        routing.targetLanguagePreference == autoLanguageMarker
            ? resolveAutoTargetLanguage(routing.detectedSourceLanguage, routing.firstLanguage, routing.secondLanguage)
            : routing.targetLanguagePreference;
    return routing;
}

} // namespace norvale
