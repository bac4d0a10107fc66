// The resident Unicode converter's conversion (software interrupt DBh, function 0): UTF-16
// characters to code page 932 bytes. One object per machine; it owns its conversion descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::host {

class Utf16ToCp932 {
public:
    Utf16ToCp932();
    ~Utf16ToCp932();
    Utf16ToCp932(const Utf16ToCp932&) = delete;
    Utf16ToCp932& operator=(const Utf16ToCp932&) = delete;

    // Converts text up to its first 0000h into out and returns the number of bytes written. A
    // character without a code page 932 form becomes one '?' for each of its UTF-16 units (a
    // surrogate pair, a wide character, gives "??"), as does a lone surrogate. The conversion
    // stops before the first character that no longer fits whole in out.
    std::size_t convert(std::span<const std::uint16_t> text, std::span<std::uint8_t> out) const;

private:
    void* cd_;  // iconv_t, UTF-16LE to CP932
};

}  // namespace vx::host
