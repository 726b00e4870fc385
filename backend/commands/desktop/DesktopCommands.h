// Handlers of the desktop commands: selected text, its replacement, permission, frontmost, activation.
#pragma once

#include "backend/BackendRequest.h"

namespace norvale {

void runSelectedText(const BackendRequest& request);
void runPermissionStatus(const BackendRequest& request);
void runFrontmostApplication(const BackendRequest& request);
void runActivateApplication(const BackendRequest& request);
void runReplaceSelectedText(const BackendRequest& request);

} // namespace norvale
