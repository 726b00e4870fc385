// Entry points to the session's accessibility tree (AT-SPI2).
#pragma once

#include "platform/accessibility/AccessibleElement.h"

#include <cstdint>
#include <memory>

namespace norvale {

// Whether this process can use the accessibility tree: the session's accessibility bus can be
// found (AT_SPI_BUS_ADDRESS, the display's AT_SPI_BUS property, or org.a11y.Bus on the session
// bus) and answers, all within one second. Never prompts, never starts a session bus. The first
// answer is kept for the life of the process.
bool isAccessibilityTrusted();

// The application element of a process, or nullptr when the process exposes no accessibility
// tree (or the process is not trusted). Blocks for up to about a second per unresponsive
// application on the bus.
std::shared_ptr<AccessibleElement> applicationElement(std::int32_t processIdentifier);

} // namespace norvale
