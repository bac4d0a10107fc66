/*
 * Checks how macros stored as words in the configuration block are decoded and executed. Each test
 * writes words into a ConfigArea, lets readMacroStep decode a step and advance the position, and
 * passes operation steps to applyMacroOperation to see their effect on the block. The cases cover
 * keys, word and byte operations, refused targets and macros that reach the end of the block.
 */
#include "config/macro_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// Hands back the start address so that a caller can write the words and initialise its read
// position in one expression.
std::uint16_t putWords(ConfigArea& a, std::uint16_t at, const std::vector<std::uint16_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) a.setWordAt(static_cast<std::uint16_t>(at + 2 * i), words[i]);
    return at;
}

std::uint16_t addressOf(Keyword k) { return keywordInfo(k).address; }

TEST(MacroCode, StepsKeysAndOperations) {
    ConfigArea a = ConfigArea::start();
    std::uint16_t pos = putWords(a, 0x5000, {0x1117, 0x7F00, 0x0050, addressOf(Keyword::T_width), 0x0205, 0});
    MacroStep s = readMacroStep(a, pos);
    EXPECT_EQ(s.kind, MacroStep::Kind::Key);
    EXPECT_EQ(s.key, 0x1117);
    s = readMacroStep(a, pos);
    ASSERT_EQ(s.kind, MacroStep::Kind::Operation);
    EXPECT_EQ(s.operation, MO_SET_WORD);
    EXPECT_EQ(s.operand, 0x0050);
    EXPECT_EQ(s.target, addressOf(Keyword::T_width));
    // A command code (high byte 02h) is a key, not an operation.
    s = readMacroStep(a, pos);
    EXPECT_EQ(s.kind, MacroStep::Kind::Key);
    EXPECT_EQ(s.key, 0x0205);
    EXPECT_EQ(readMacroStep(a, pos).kind, MacroStep::Kind::End);
    EXPECT_EQ(readMacroStep(a, pos).kind, MacroStep::Kind::End);  // stays on the 0 word
    // Six words: one for the first key, three for the word operation, one for 0205h and one for
    // the closing 0, which the length includes.
    EXPECT_EQ(macroLength(a, 0x5000), 6u);
}

TEST(MacroCode, OperationsChangeTheirTarget) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> words;
        Keyword field;
        std::uint16_t before;
        std::uint16_t after;  // the field's word afterwards
    };
    const std::uint16_t w2 = addressOf(Keyword::X_func);  // option word 2
    const std::uint16_t swid = addressOf(Keyword::X_swid);
    // Word operations take three words: code, operand and target. Byte operations take two,
    // because the operand sits in the low byte of the code: 72BFh ANDs with BFh, which on the high
    // byte at w2 + 1 turns C001h into 8001h.
    const Case cases[] = {
        {"word set", {0x7F00, 0x0050, addressOf(Keyword::T_width)}, Keyword::T_width, 132, 80},
        {"word or", {0x6F00, 0x00F0, addressOf(Keyword::X_sort)}, Keyword::X_sort, 0x000F, 0x00FF},
        {"word and", {0x7300, 0x000F, addressOf(Keyword::X_sort)}, Keyword::X_sort, 0x00FF, 0x000F},
        {"word xor", {0x6B00, 0x0101, addressOf(Keyword::X_sort)}, Keyword::X_sort, 0x0001, 0x0100},
        {"flag on, low byte", {0x6E01, w2}, Keyword::X_func, 0x0000, 0x0001},
        {"flag off, high byte", {0x72BF, static_cast<std::uint16_t>(w2 + 1)}, Keyword::X_func, 0xC001, 0x8001},
        {"flag toggle, high byte", {0x6A80, static_cast<std::uint16_t>(w2 + 1)}, Keyword::X_func, 0x8000, 0x0000},
        {"byte element set", {0x7E50, static_cast<std::uint16_t>(swid + 1)}, Keyword::X_swid, 0x2828, 0x5028},
    };
    for (const Case& c : cases) {
        ConfigArea a = ConfigArea::start();
        a.setNumber(c.field, c.before);
        std::uint16_t pos = putWords(a, 0x5000, c.words);
        const MacroStep s = readMacroStep(a, pos);
        ASSERT_EQ(s.kind, MacroStep::Kind::Operation) << c.what;
        EXPECT_TRUE(applyMacroOperation(a, s)) << c.what;
        EXPECT_EQ(a.number(c.field), c.after) << c.what;
        // The position must have moved past the whole step: 6 bytes for a word operation, 4 for a
        // byte one.
        EXPECT_EQ(pos, 0x5000 + 2 * c.words.size()) << c.what;
    }
}

TEST(MacroCode, BadStepsChangeNothing) {
    ConfigArea a = ConfigArea::start();
    const ConfigArea before = a;
    // Unknown operation code, targets outside the block and a word target on the last byte.
    const std::vector<std::vector<std::uint16_t>> steps = {
        {0x7000, 0x0084}, {0x7E01, 0x0010}, {0x7F00, 0x1234, 0x50EB}, {0x6E01, 0xFFFF}};
    for (const auto& words : steps) {
        std::uint16_t pos = putWords(a, 0x5000, words);
        const MacroStep s = readMacroStep(a, pos);
        EXPECT_FALSE(applyMacroOperation(a, s));
        // Clears the step's own words again, so that the final comparison with the snapshot shows
        // only what applyMacroOperation changed.
        putWords(a, 0x5000, std::vector<std::uint16_t>(words.size(), 0));
    }
    EXPECT_EQ(a.bytes(), before.bytes());
}

TEST(MacroCode, AMacroRunningOffTheBlockEnds) {
    ConfigArea a;
    a.setWordAt(0x50EA, 0x0041);  // the last word, no 0 word after it
    std::uint16_t pos = 0x50EA;
    EXPECT_EQ(readMacroStep(a, pos).kind, MacroStep::Kind::Key);
    EXPECT_EQ(readMacroStep(a, pos).kind, MacroStep::Kind::End);
    // An operation cut off by the end of the block reads its missing words as 0.
    a.setWordAt(0x50EA, 0x7F00);
    pos = 0x50EA;
    const MacroStep s = readMacroStep(a, pos);
    // Target 0 lies outside the block, so the cut-off operation is refused.
    EXPECT_EQ(s.target, 0);
    EXPECT_FALSE(applyMacroOperation(a, s));
}

}  // namespace
}  // namespace vx
