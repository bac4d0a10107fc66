// Texts written into the configuration area's pool for tests that need a string keyword set.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config_area.h"

namespace vx {

// Writes text and its terminating NUL into the pool at address.
inline void writePoolText(ConfigArea& cfg, std::uint16_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        cfg.setByteAt(static_cast<std::uint16_t>(address + i), static_cast<std::uint8_t>(text[i]));
    cfg.setByteAt(static_cast<std::uint16_t>(address + text.size()), 0);
}

// Writes text into the pool at address and points the string keyword k at it.
inline void setPoolString(ConfigArea& cfg, Keyword k, std::uint16_t address, std::string_view text) {
    writePoolText(cfg, address, text);
    cfg.setPointer(k, address);
}

}  // namespace vx
