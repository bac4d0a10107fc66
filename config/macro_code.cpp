/*
 * Steps through a macro's words, decodes each step and applies operation steps to fields of the
 * block. A caller loops on readMacroStep with one position variable, which the function advances,
 * and passes operation steps to applyMacroOperation.
 */
#include "config/macro_code.h"

namespace vx {

MacroStep readMacroStep(const ConfigArea& area, std::uint16_t& position) {
    MacroStep step;
    const std::uint16_t word = area.wordAt(position);
    if (word == 0) return step;
    position = static_cast<std::uint16_t>(position + 2);
    if (!isMacroOperation(word)) {
        step.kind = MacroStep::Kind::Key;
        step.key = word;
        return step;
    }
    step.kind = MacroStep::Kind::Operation;
    step.operation = static_cast<std::uint8_t>(word >> 8);
    step.operand = word & 0x00FF;
    // Example: 7E05h is even, so the operand is 05h and the step takes two words; 7F00h is odd, so
    // the next word is the operand and the step takes three.
    if (step.operation & 1) {
        step.operand = area.wordAt(position);
        position = static_cast<std::uint16_t>(position + 2);
    }
    step.target = area.wordAt(position);
    position = static_cast<std::uint16_t>(position + 2);
    return step;
}

bool applyMacroOperation(ConfigArea& area, const MacroStep& step) {
    if (step.kind != MacroStep::Kind::Operation) return false;
    const bool word = (step.operation & 1) != 0;
    if (!addressInBlock(step.target, word ? 2 : 1)) return false;
    const std::uint16_t old = word ? area.wordAt(step.target) : area.byteAt(step.target);
    std::uint16_t value = 0;
    switch (step.operation) {
        case MO_XOR_BYTE:
        case MO_XOR_WORD: value = old ^ step.operand; break;
        case MO_OR_BYTE:
        case MO_OR_WORD: value = old | step.operand; break;
        case MO_AND_BYTE:
        case MO_AND_WORD: value = old & step.operand; break;
        case MO_SET_BYTE:
        case MO_SET_WORD: value = step.operand; break;
        // Leaves before the write below, so an unknown code changes nothing.
        default: return false;
    }
    return word ? area.setWordAt(step.target, value)
                : area.setByteAt(step.target, static_cast<std::uint8_t>(value));
}

std::size_t macroLength(const ConfigArea& area, std::uint16_t address) {
    std::size_t n = 0;
    // The counter is wider than 16 bits and cannot wrap to 0. Starting at 50E8h with no 0 word, it
    // counts 50E8h and 50EAh and returns 2.
    for (std::size_t at = address; addressInBlock(static_cast<std::uint16_t>(at), 2) && at < kAreaEnd; at += 2) {
        ++n;
        if (area.wordAt(static_cast<std::uint16_t>(at)) == 0) return n;
    }
    return n;
}

}  // namespace vx
