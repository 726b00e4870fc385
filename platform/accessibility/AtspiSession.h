// The process's AT-SPI2 session, shared by the files of this layer (not part of its interface).
#pragma once

#include <atspi/atspi.h>

#include <cstdint>

namespace norvale {

// Initialises libatspi once, on the bus that isAccessibilityTrusted found; false when there is none.
bool ensureAtspi();

// The application object of the process on the accessibility bus (a new reference), or nullptr.
AtspiAccessible* atspiApplicationOfProcess(std::int32_t processIdentifier);

} // namespace norvale
