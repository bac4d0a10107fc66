// Brings a terminal in step with the text buffer by difference: it remembers what the terminal
// shows and writes only the cells, colours, palette entries and cursor state that changed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/cp932.h"
#include "platform/host/text_buffer.h"

namespace vx::host {

class Renderer {
public:
    explicit Renderer(const Cp932& cp932, const UserCharLookup* userChars = nullptr);

    // Appends to out the bytes that turn the terminal's picture into buf's. The first call, and
    // the first after invalidate(), writes every cell.
    void render(const TextBuffer& buf, std::string& out);
    // The terminal's picture is unknown (resized, or given to another program meanwhile).
    void invalidate();

private:
    enum Role : std::uint8_t { kSingle, kLead, kTrail, kUnknown };
    void moveTo(int row, int col, std::string& out);
    void setAttr(std::uint8_t attr, std::string& out);
    // Whether the unchanged cells of line from col on, up to a changed one within a few cells,
    // can simply be written again (plain characters in the current colours).
    bool bridgeable(std::span<const Cell> line, std::size_t base, int col, int cols) const;
    // Writes the glyph of one cell or one double-byte pair; returns whether the terminal's
    // cursor is certainly just after it.
    bool glyph(std::uint8_t ch, std::string& out);
    bool pairGlyph(std::uint8_t lead, std::uint8_t trail, std::string& out);

    const Cp932& cp932_;
    const UserCharLookup* userChars_;
    int cols_ = 0;
    int rows_ = 0;
    std::vector<Cell> shown_;
    std::vector<std::uint8_t> roles_;
    std::vector<std::uint8_t> newRoles_;
    std::vector<std::uint8_t> rowKnown_;  // 1 once the row was written since the last reset
    int attr_ = -1;           // attribute the terminal draws in, -1 unknown
    int curRow_ = -1;         // terminal cursor, -1 unknown
    int curCol_ = -1;
    int cursorVisible_ = -1;  // -1 unknown
    int cursorStyle_ = -1;
    std::array<PaletteEntry, 16> palette_{};
    std::unordered_map<std::uint16_t, std::string> pairCache_;
};

}  // namespace vx::host
