// The text command group: translation, streaming, prewarm, credentials, analytics and self-tests.
#include "backend/analytics/AnalyticsEventCommand.h"
#include "backend/commands/GroupDispatch.h"
#include "backend/commands/text/PrewarmLocalModelsCommand.h"
#include "backend/commands/text/TranslateCommand.h"

namespace norvale {

void verifyModelParserCommand(const BackendRequest& request);
void verifyLanguageRoutingCommand(const BackendRequest& request);
void validateProviderCredentialCommand(const BackendRequest& request);

namespace {

constexpr GroupCommand textCommands[] = {
    {"translate", runTranslateCommand},
    {"translate_stream", runTranslateStreamCommand},
    {"prewarm_local_models", runPrewarmLocalModelsCommand},
    {"validate_provider_credential", validateProviderCredentialCommand},
    {"track_analytics_event", runTrackAnalyticsEvent},
    {"verify_model_parser", verifyModelParserCommand},
    {"verify_language_routing", verifyLanguageRoutingCommand},
};

} // namespace
} // namespace norvale

NORVALE_COMMAND_GROUP_EXPORT void norvaleRunGroupCommand(const std::string& command,
                                                         const norvale::BackendRequest& request) {
    norvale::dispatchGroupCommand(norvale::textCommands, command, request);
}
