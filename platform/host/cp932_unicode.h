// The resident Unicode converter's conversion (software interrupt DBh, function 0): UTF-16
// characters to code page 932 bytes, from the code page tables built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::host {

class Utf16ToCp932 {
public:
    // Converts text up to its first 0000h into out and returns the number of bytes written. A
    // character without a code page 932 form becomes one '?' for each of its UTF-16 units (a
    // surrogate pair, a wide character, gives "??"), as does a lone surrogate. The conversion
    // stops before the first character that no longer fits whole in out.
    std::size_t convert(std::span<const std::uint16_t> text, std::span<std::uint8_t> out) const;
};

}  // namespace vx::host
