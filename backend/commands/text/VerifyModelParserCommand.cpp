// "verify_model_parser": runs the parser self-check and answers one line when it passes.
#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/JSONLineWriter.h"
#include "backend/prompting/ModelOutputParserVerification.h"

namespace norvale {

// A failing case throws; its message reaches standard error through the error exit.
void verifyModelParserCommand(const BackendRequest&) {
    verifyModelOutputParser();
    SelectedTextResponse response;
    response.text = "Model parser verification passed.";
    writeJSONLine(response);
}

} // namespace norvale
