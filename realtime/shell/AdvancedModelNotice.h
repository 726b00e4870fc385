// The one-time notice that the advanced local model may be slower on this computer.
#pragma once

class QWidget;

#include "realtime/services/UserDefaults.h"

#include <string>
#include <string_view>

namespace norvale {

// Set (by the tier choice) once the notice was due; from then on it never shows again.
inline constexpr std::string_view advancedModelNoticeShownKey = "Norvale.realtimeAdvancedModelNoticeShown";

// The processor's brand text (the "model name" the kernel reports for the first processor), empty when
// it cannot be read or the processor reports none.
std::string cpuBrandString();

// Whether the notice is due: never on an "apple" processor of the "pro", "max" or "ultra" class (whole
// words of the brand, any case), otherwise unless `defaults` hold true under the shown key.
bool shouldShowAdvancedModelNotice(std::string_view brand, const UserDefaults& defaults);

// Shows the notice in a message box of its own and returns at once: the box blocks no other window,
// so the panel can be moved and used while it is open, and it deletes itself when closed. While one is
// open, another call only raises it. Needs the process's QApplication; main thread only. Gives the box
// (for tests).
QWidget* showAdvancedModelNotice();

} // namespace norvale
