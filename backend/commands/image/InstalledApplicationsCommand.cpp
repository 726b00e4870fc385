// "installed_applications": one line holding the JSON array of the installed applications.
#include "backend/BackendRequest.h"
#include "backend/JSONLineWriter.h"
#include "backend/applications/InstalledApplications.h"

namespace norvale {

void runInstalledApplications(const BackendRequest&) {
    writeJSONLine(installedApplications());
}

} // namespace norvale
