// The routing self-test: the routing, prompt and dictionary decisions that must stay stable, checked on
// fixed data without any network or model.
#pragma once

#include "backend/prompting/TranslationInputKind.h"

#include <set>
#include <string>
#include <vector>

namespace norvale {

// One automatic-routing case: the detections accepted for the sample and the target "auto" must choose.
struct RoutingExpectation {
    std::string source;
    std::set<std::string> detectedLanguages;
    std::string targetLanguage;
};

struct InternationalRoutingExpectation {
    std::string firstLanguage;
    std::string secondLanguage;
    std::string source;
    std::string targetLanguage;
};

struct InputProfileExpectation {
    std::string text;
    std::string mode;
    TranslationInputKind kind;
};

// The data the self-test checks against. The command always uses builtInLanguageRoutingChecks(); other
// tables exist only so tests can show that a changed expectation fails.
struct LanguageRoutingChecks {
    std::vector<std::string> imageModes;
    std::vector<std::string> imageLabels;
    std::vector<std::string> dictionaryModes; // modes in which "apple" must be looked up
    std::vector<RoutingExpectation> autoRouting;
    std::vector<InternationalRoutingExpectation> internationalRouting;
    std::vector<std::string> promptTargets;
    std::vector<InputProfileExpectation> inputProfiles;
};

const LanguageRoutingChecks& builtInLanguageRoutingChecks();

// Runs the checks in order; the first that fails throws EngineRuntimeError::invalidResponse with its
// message. A fixed request that fails to decode throws the decoder's error.
void verifyLanguageRouting(const LanguageRoutingChecks& checks = builtInLanguageRoutingChecks());

} // namespace norvale
