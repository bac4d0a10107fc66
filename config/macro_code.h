// MacroCode: a run of 16-bit words in the pool, ended by a 0 word. A step is either a key press or
// an operation that writes a field of the block by address.
//
// Operation word: bit 15 clear, bit 9 set, high byte above 04h. The high byte is the operation and
// the low byte its 8-bit operand; an odd operation is followed by a 16-bit operand word; then comes
// the address of the target field.
#pragma once

#include <cstdint>

#include "config/config_area.h"
#include "config/key_code.h"

namespace vx {

// Operation codes (the high byte of an operation word).
inline constexpr std::uint8_t MO_XOR_BYTE = 0x6A;
inline constexpr std::uint8_t MO_XOR_WORD = 0x6B;
inline constexpr std::uint8_t MO_OR_BYTE = 0x6E;
inline constexpr std::uint8_t MO_OR_WORD = 0x6F;
inline constexpr std::uint8_t MO_AND_BYTE = 0x72;
inline constexpr std::uint8_t MO_AND_WORD = 0x73;
inline constexpr std::uint8_t MO_SET_BYTE = 0x7E;
inline constexpr std::uint8_t MO_SET_WORD = 0x7F;

constexpr bool isMacroOperation(std::uint16_t word) {
    return (word & 0x8000) == 0 && (word & 0x0200) != 0 && (word >> 8) > 0x04;
}
constexpr std::uint16_t macroOperationWord(std::uint8_t op, std::uint8_t low = 0) {
    return static_cast<std::uint16_t>((op << 8) | low);
}

struct MacroStep {
    enum class Kind : std::uint8_t { End, Key, Operation } kind = Kind::End;
    KeyCode key = 0;             // Key
    std::uint8_t operation = 0;  // Operation: the high byte
    std::uint16_t operand = 0;   // the low byte, or the operand word of an odd operation
    std::uint16_t target = 0;    // the address of the target field
};

// Reads the step at `position` and moves `position` past it. A word outside the block reads as
// 0, so a macro that runs off the block ends there; after End the position stays on the 0 word.
MacroStep readMacroStep(const ConfigArea& area, std::uint16_t& position);

// Carries out an operation step on the block. Returns false (and changes nothing) for a target
// outside the block or an operation code that is none of the eight.
bool applyMacroOperation(ConfigArea& area, const MacroStep& step);

// The number of words of a macro up to and including its 0 word, bounded by the block.
std::size_t macroLength(const ConfigArea& area, std::uint16_t address);

}  // namespace vx
