// Standard-output line writing for the reply records.
#include "JSONLineWriter.h"

#include "common/StandardOutput.h"

#include <stdexcept>
#include <unistd.h>

namespace norvale {

void writeEncodedJSONLine(std::string_view encoded) {
    if (!writeLineToDescriptor(STDOUT_FILENO, encoded))
        throw std::runtime_error("Unable to write the reply to standard output.");
}

} // namespace norvale
