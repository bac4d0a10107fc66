// What the loader learnt about the terminal once, handed to every launcher run in its private area
// so that a restart costs no round trip to the terminal.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vx {

struct TerminalCaps {
    std::uint8_t queried = 0;  // 1 once the terminal has been asked
    std::uint8_t kitty = 0;    // 1 when the terminal speaks the kitty keyboard protocol
    std::uint8_t reserved[14] = {};
};

static_assert(std::is_trivially_copyable_v<TerminalCaps>);

}  // namespace vx
