// The character class table: one byte of class bits per byte value, for key input, the quick
// search, the line editor and the string helpers. Path and name scanners use the simpler lead-byte
// rule of isLeadByte.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

// Class bits. The low two bits are the byte length of the character that begins with the byte
// (0 for the terminator).
inline constexpr std::uint8_t CC_SINGLE = 0x01;   // single-byte character
inline constexpr std::uint8_t CC_LEAD = 0x02;     // Shift-JIS lead byte
inline constexpr std::uint8_t CC_DIGIT = 0x04;    // decimal digit
inline constexpr std::uint8_t CC_HEX = 0x08;      // hexadecimal digit
inline constexpr std::uint8_t CC_UPPER = 0x10;    // upper-case letter
inline constexpr std::uint8_t CC_LOWER = 0x20;    // lower-case letter
inline constexpr std::uint8_t CC_CONTROL = 0x40;  // control character
inline constexpr std::uint8_t CC_LENGTH = 0x03;

const std::array<std::uint8_t, 256>& charClassTable();

inline std::uint8_t charClass(std::uint8_t b) { return charClassTable()[b]; }
// Bytes of the character that begins with b: 0 for the terminator, 1 or 2.
inline int charLength(std::uint8_t b) { return charClass(b) & CC_LENGTH; }

// The lead-byte rule of path and name scanners: 80h-9Fh and E0h-FFh begin a double-byte
// character, whose trail byte is never taken for a separator.
constexpr bool isLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

}  // namespace vx
