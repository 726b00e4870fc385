// "verify_image_language_eligibility": runs the image eligibility self-test and answers one line when it passes.
#include "backend/BackendReplies.h"
#include "backend/JSONLineWriter.h"
#include "backend/commands/image/ImageCommands.h"
#include "backend/image/ImageTextEligibility.h"

namespace norvale {

// A failing check throws; its message reaches standard error through the error exit.
void runVerifyImageLanguageEligibility(const BackendRequest&) {
    verifyImageLanguageEligibility();
    SelectedTextResponse response;
    response.text = "Multilingual image eligibility passed.";
    writeJSONLine(response);
}

} // namespace norvale
