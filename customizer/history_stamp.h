// Spoils the stamp of the launcher's history block in expanded memory, so that the launcher built
// with the new configuration starts from it instead of from settings saved under the old one.
#pragma once

#include "platform/ems.h"

namespace vx {

inline constexpr char kHistoryHandleName[] = "VX_HIST$";
inline constexpr std::size_t kHistoryStampOffset = 0x3FF8;  // in the handle's first page

// Writes the word 4800h over the first two bytes of the stamp. Without an expanded-memory
// manager, without the handle, or on any manager error nothing is changed. Prints nothing.
void spoilHistoryStamp(ExpandedMemory& ems);

}  // namespace vx
