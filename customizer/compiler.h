// The configuration language compiler: turns a configuration text into the config area for one
// machine. One pass over the lines, no look-ahead; each statement is stored into the block as soon
// as it is read. Messages (errors and warnings) go to the stream given at construction.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_area.h"

namespace vx {

inline constexpr int kMachineCount = 17;

struct Machine {
    std::string_view executable;  // name in the executable directory
    std::string_view section;     // section header that selects this machine
};

// The machine table; the index is the machine index.
extern const std::array<Machine, kMachineCount> kMachines;

// The sixteen colour names, in the order of a colour row.
extern const std::array<std::string_view, 16> kColourNames;

// The colour values of the machine's colour row (machine index / 2).
std::array<std::uint8_t, 16> colourRow(int machine);

// Limits of the compiler's fixed buffers.
inline constexpr std::size_t kLineBufferSize = 1024;  // a line holds at most 1023 characters
inline constexpr std::size_t kMacroBufferWords = 768;
inline constexpr std::size_t kMaxKeyCommands = 256;

class ConfigCompiler {
public:
    // `area` is the block being built; it is carried from machine to machine.
    ConfigCompiler(ConfigArea& area, std::ostream& messages);

    // Compiles the text for one machine and finishes the pool. Returns the error count, or
    // nothing when the text cannot be opened ("CFG file open error" has then been printed).
    std::optional<int> compileConfiguration(const std::string& path, int machine);
    // The same on a text already in memory (the text as the file holds it).
    int compileText(std::string_view text, int machine);

    // String front minus table front after the last compilation.
    std::uint16_t freeSpace() const { return static_cast<std::uint16_t>(stringFront_ - tableFront_); }
    std::uint16_t tableFront() const { return tableFront_; }
    std::uint16_t stringFront() const { return stringFront_; }

private:
    // Lines and sections.
    int readConfigLine();
    bool testSectionLine(std::size_t at);

    // Values.
    std::uint16_t parseNumber();
    std::int32_t parseFlags();
    std::int32_t parseKey();
    std::size_t compileMacro();
    std::vector<std::uint8_t> macroBytes(std::size_t words) const;  // little-endian

    // Pool.
    std::uint16_t allocTable(std::size_t n);
    std::uint16_t allocString(const std::uint8_t* bytes, std::size_t n);
    std::uint16_t internString(std::string_view text);

    // Statements.
    void compileStatement(Keyword k);
    void compileLabelLine(Keyword k);
    void compileExtensionList(Keyword k);
    void compileBlock(Keyword k);
    // One row of a block; false when the row ended the block with an error.
    bool compileAssocRow();
    bool compileMenuRow(Keyword k, std::size_t& slot, bool choice);
    bool compileKeymapRow();
    bool compileByteRow(Keyword k, std::size_t& next);
    void finishPool();
    void resetState(int machine);

    // Cursor helpers on the line buffer (a position at or beyond the end reads as NUL).
    char at(std::size_t i) const { return i < line_.size() ? line_[i] : '\0'; }
    char cur() const { return at(pos_); }
    void skipBlanks();
    std::string_view rest() const;

    void error(std::string_view text);
    void warning(std::string_view what);

    ConfigArea& area_;
    std::ostream& out_;

    // Compilation state, set up afresh for every machine.
    int machine_ = 0;
    std::array<std::uint8_t, 16> colours_{};
    std::uint16_t tableFront_ = kPoolStart;
    std::uint16_t stringFront_ = kAreaEnd;
    std::uint16_t keyCommandCounter_ = 0x0200;
    std::vector<KeyCommand> keyCommands_;
    int lineNumber_ = 0;
    int errors_ = 0;
    bool active_ = true;
    std::string line_;  // the current line (at most 1023 characters)
    std::size_t pos_ = 0;
    std::array<std::uint16_t, kMacroBufferWords> macro_{};

    // The text being read.
    std::string_view text_;
    std::size_t textPos_ = 0;
};

}  // namespace vx
