// "validate_provider_credential": checks one outside service's key and answers whether it works.
#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/JSONLineWriter.h"
#include "backend/engines/ProviderCredentialValidation.h"

namespace norvale {

void validateProviderCredentialCommand(const BackendRequest& request) {
    SiliconFlowTranslationRuntime runtime;
    CredentialCheckOutcome outcome = validateProviderCredential(request, runtime);
    CredentialValidationResponse response;
    response.isValid = outcome.isValid;
    response.message = outcome.message;
    writeJSONLine(response);
}

} // namespace norvale
