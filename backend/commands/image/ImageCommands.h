// Handlers of the image command group.
#pragma once

#include "backend/BackendRequest.h"

namespace norvale {

void runOcrImageData(const BackendRequest& request);
void runOcrClipboardImage(const BackendRequest& request);
void runImagePreviewClipboardData(const BackendRequest& request);
void runImagePreviewImageData(const BackendRequest& request);
void runImageTranslateClipboardData(const BackendRequest& request);
void runImageTranslateImageData(const BackendRequest& request);
void runImageTranslateClipboardStreamData(const BackendRequest& request);
void runImageTranslateImageStreamData(const BackendRequest& request);
void runVerifyImageLanguageEligibility(const BackendRequest& request);

} // namespace norvale
