// The launcher's own config area: the block carried in the executable image, where the customizer
// writes it, and the writable copy that the launcher works on.
#pragma once

#include "config/config_area.h"

namespace vx {

// The block as the executable file holds it (read-only data).
const ConfigArea::Bytes& launcherConfigImage();

// A writable copy of the image: the launcher's live settings store.
ConfigArea loadLauncherConfig();

}  // namespace vx
