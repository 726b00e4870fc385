// Handlers of the image command group.
#pragma once

#include "backend/BackendRequest.h"

namespace norvale {

void runOcrImageData(const BackendRequest& request);
void runOcrClipboardImage(const BackendRequest& request);
void runImagePreviewImageData(const BackendRequest& request);
void runVerifyImageLanguageEligibility(const BackendRequest& request);

} // namespace norvale
