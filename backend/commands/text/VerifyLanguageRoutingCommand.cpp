// "verify_language_routing": runs the routing and local output self-tests and answers one line when it passes.
#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/JSONLineWriter.h"
#include "backend/engines/LanguageRoutingVerification.h"
#include "backend/local/LocalOutputValidation.h"

namespace norvale {

// A failing check throws; its message reaches standard error through the error exit.
void verifyLanguageRoutingCommand(const BackendRequest&) {
    verifyLanguageRouting();
    verifyLocalOutputValidation();
    SelectedTextResponse response;
    response.text = "Language routing verification passed.";
    writeJSONLine(response);
}

} // namespace norvale
