// The BIOS text screen as a buffer of character and attribute bytes with the video services'
// semantics. It knows nothing of terminals: the renderer reads it, tests use it directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/bios.h"

namespace vx::host {

// A colour register as service 1010h left it; set is false while it has its power-on value.
struct PaletteEntry {
    bool set = false;
    std::uint8_t red = 0;    // 6-bit intensities
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

class TextBuffer final : public BiosVideo {
public:
    // Geometry is clamped to 1..kMaxColumns and 1..kMaxRows. Cells start as blanks in 07h.
    explicit TextBuffer(int columns = 80, int rows = 25);

    CursorPos cursorPos() const override { return cursor_; }
    std::uint16_t cursorShape() const override { return shape_; }
    void setCursorPos(CursorPos pos) override { cursor_ = pos; }
    void setCursorShape(std::uint16_t shape) override { shape_ = shape; }

    void writeString(CursorPos at, std::uint8_t attr, std::span<const std::uint8_t> text) override;
    void writeCells(CursorPos at, std::span<const Cell> cells) override;
    void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) override;
    void scrollUp(CellRect rect, std::uint8_t lines, std::uint8_t attr) override;
    void scrollDown(CellRect rect, std::uint8_t lines, std::uint8_t attr) override;
    void setPaletteRegister(std::uint8_t reg, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) override;

    std::span<Cell> videoBuffer() override;
    // Nothing to bring in step here; counts the calls so that callers can be checked.
    void updateVideoBuffer(std::size_t first, std::size_t count) override;

    std::uint8_t columns() const override { return static_cast<std::uint8_t>(cols_); }
    std::uint8_t lastRow() const override { return static_cast<std::uint8_t>(rows_ - 1); }

    // Number of rows and columns as ints, for callers that loop over them.
    int width() const { return cols_; }
    int height() const { return rows_; }
    // New geometry from the terminal. Cells keep their row and column where both still exist; new
    // cells are blanks in 07h; the cursor is clamped into the screen.
    void resize(int columns, int rows);

    const Cell& at(int col, int row) const { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
    std::span<const Cell> row(int r) const;
    bool cursorVisible() const { return (shape_ & kCursorHidden) == 0; }
    const std::array<PaletteEntry, 16>& palette() const { return palette_; }
    std::size_t updateCalls() const { return updateCalls_; }

private:
    std::size_t index(int col, int row) const { return static_cast<std::size_t>(row * cols_ + col); }
    void blank(CellRect rect, std::uint8_t attr);

    std::unique_ptr<Cell[]> cells_;  // kMaxCells, never reallocated
    int cols_ = 80;
    int rows_ = 25;
    CursorPos cursor_{};
    std::uint16_t shape_ = 0x0607;
    std::array<PaletteEntry, 16> palette_{};
    std::size_t updateCalls_ = 0;
};

}  // namespace vx::host
