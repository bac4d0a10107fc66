/*
 * Holds the screen as one run of cells, row after row with cols_ cells each, in a block allocated
 * once at the largest size. Text and cell writes treat the screen as linear and stop at its end,
 * while scrolls work on a clipped rectangle. resize() re-lays the rows inside the same block, so
 * cols_ and rows_ decide which part of it is live. Nothing is drawn here: readers take the cells
 * through row() or videoBuffer().
 */
#include "platform/host/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace vx::host {

namespace {

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

TextBuffer::TextBuffer(int columns, int rows)
    : cells_(std::make_unique<Cell[]>(kMaxCells)),
      cols_(clampInt(columns, 1, static_cast<int>(kMaxColumns))),
      rows_(clampInt(rows, 1, static_cast<int>(kMaxRows))) {}

// Text that passes the right edge runs on into the next row, and nothing scrolls at the end of the
// screen. On 80 columns, four bytes from column 78 of row 0 fill columns 78 and 79, then 0 and 1
// of row 1. The cursor is not moved.
void TextBuffer::writeString(CursorPos at, std::uint8_t attr, std::span<const std::uint8_t> text) {
    if (at.col >= cols_ || at.row >= rows_) return;
    std::size_t pos = index(at.col, at.row);
    const std::size_t end = static_cast<std::size_t>(cols_ * rows_);
    for (std::uint8_t ch : text) {
        if (pos >= end) break;
        cells_[pos++] = Cell{ch, attr};
    }
}

void TextBuffer::writeCells(CursorPos at, std::span<const Cell> cells) {
    if (at.col >= cols_ || at.row >= rows_) return;
    std::size_t pos = index(at.col, at.row);
    const std::size_t end = static_cast<std::size_t>(cols_ * rows_);
    // The check on at keeps pos below end, so this unsigned subtraction cannot wrap.
    const std::size_t n = std::min(cells.size(), end - pos);
    std::copy_n(cells.begin(), n, cells_.get() + pos);
}

// Fills from the cursor but leaves the cursor where it is. A count beyond the last cell is cut:
// from the last cell of the screen, a count of 5 writes one.
void TextBuffer::writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
    if (cursor_.col >= cols_ || cursor_.row >= rows_) return;
    const std::size_t pos = index(cursor_.col, cursor_.row);
    const std::size_t end = static_cast<std::size_t>(cols_ * rows_);
    const std::size_t n = std::min<std::size_t>(count, end - pos);
    std::fill_n(cells_.get() + pos, n, Cell{ch, attr});
}

// Both edges are inclusive and nothing is clipped here, so callers must pass a rectangle already
// on the screen.
void TextBuffer::blank(CellRect r, std::uint8_t attr) {
    for (int y = r.top; y <= r.bottom; ++y)
        std::fill_n(cells_.get() + index(r.left, y), r.right - r.left + 1, Cell{' ', attr});
}

namespace {

// Clips a rectangle to the screen; false when nothing of it is on the screen.
bool clip(CellRect& r, int cols, int rows) {
    // Left and top are tested before the other two edges are pulled in, so the clipped rectangle
    // still holds at least one cell.
    if (r.left > r.right || r.top > r.bottom || r.left >= cols || r.top >= rows) return false;
    r.right = static_cast<std::uint8_t>(std::min<int>(r.right, cols - 1));
    r.bottom = static_cast<std::uint8_t>(std::min<int>(r.bottom, rows - 1));
    return true;
}

}  // namespace

void TextBuffer::scrollUp(CellRect r, std::uint8_t lines, std::uint8_t attr) {
    if (!clip(r, cols_, rows_)) return;
    const int height = r.bottom - r.top + 1;
    // Zero lines clears the whole rectangle, as does a count that leaves no row to keep; height is
    // the one left after clipping.
    if (lines == 0 || lines >= height) return blank(r, attr);
    const int width = r.right - r.left + 1;
    // Going down from the top reads each source row before it is overwritten. With rows 0 to 4 and
    // 2 lines, rows 2, 3 and 4 move to 0, 1 and 2, then rows 3 and 4 are blanked.
    for (int y = r.top; y + lines <= r.bottom; ++y)
        std::copy_n(cells_.get() + index(r.left, y + lines), width, cells_.get() + index(r.left, y));
    blank(CellRect{r.left, static_cast<std::uint8_t>(r.bottom - lines + 1), r.right, r.bottom}, attr);
}

void TextBuffer::scrollDown(CellRect r, std::uint8_t lines, std::uint8_t attr) {
    if (!clip(r, cols_, rows_)) return;
    const int height = r.bottom - r.top + 1;
    if (lines == 0 || lines >= height) return blank(r, attr);
    const int width = r.right - r.left + 1;
    // The mirror of scrollUp, so it starts at the bottom: with rows 0 to 4 and 2 lines, rows 2, 1
    // and 0 move to 4, 3 and 2, then rows 0 and 1 are blanked.
    for (int y = r.bottom; y - lines >= r.top; --y)
        std::copy_n(cells_.get() + index(r.left, y - lines), width, cells_.get() + index(r.left, y));
    blank(CellRect{r.left, r.top, r.right, static_cast<std::uint8_t>(r.top + lines - 1)}, attr);
}

void TextBuffer::setPaletteRegister(std::uint8_t reg, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) {
    if (reg >= palette_.size()) return;
    // Each colour part keeps its low six bits, 0 to 63, so 0x45 becomes 0x05.
    palette_[reg] = PaletteEntry{true, static_cast<std::uint8_t>(red & 0x3F),
                                 static_cast<std::uint8_t>(green & 0x3F),
                                 static_cast<std::uint8_t>(blue & 0x3F)};
}

// A span taken before a resize keeps its old length and row width, so fetch it again afterwards.
std::span<Cell> TextBuffer::videoBuffer() {
    return {cells_.get(), static_cast<std::size_t>(cols_ * rows_)};
}

// The range is ignored because writes through videoBuffer() are already in the cells; only the
// call is counted.
void TextBuffer::updateVideoBuffer(std::size_t, std::size_t) { ++updateCalls_; }

std::span<const Cell> TextBuffer::row(int r) const {
    return {cells_.get() + index(0, r), static_cast<std::size_t>(cols_)};
}

void TextBuffer::resize(int columns, int rows) {
    columns = clampInt(columns, 1, static_cast<int>(kMaxColumns));
    rows = clampInt(rows, 1, static_cast<int>(kMaxRows));
    if (columns == cols_ && rows == rows_) return;
    // Re-lay the rows at the new stride in place: growing moves rows from the bottom up, shrinking
    // from the top down, so no row is overwritten before it has moved.
    const int keepCols = std::min(columns, cols_);
    const int keepRows = std::min(rows, rows_);
    // cols_ must keep the old width until all rows have moved. From 80 to 100 columns, row 1 goes
    // from cell 80 to cell 100, and the two places overlap, hence memmove. Were row 0 done first,
    // blanking its cells 80 to 99 would destroy the start of row 1.
    auto moveRow = [&](int y) {
        std::memmove(cells_.get() + static_cast<std::size_t>(y * columns),
                     cells_.get() + static_cast<std::size_t>(y * cols_),
                     static_cast<std::size_t>(keepCols) * sizeof(Cell));
        std::fill_n(cells_.get() + static_cast<std::size_t>(y * columns + keepCols), columns - keepCols,
                    Cell{});
    };
    if (columns > cols_) {
        for (int y = keepRows - 1; y >= 0; --y) moveRow(y);
    } else {
        for (int y = 0; y < keepRows; ++y) moveRow(y);
    }
    std::fill_n(cells_.get() + static_cast<std::size_t>(keepRows * columns),
                static_cast<std::size_t>((rows - keepRows) * columns), Cell{});
    cols_ = columns;
    rows_ = rows;
    // A cursor outside the new size is pulled to the last column or row: column 79 becomes 39 at a
    // width of 40.
    cursor_.col = static_cast<std::uint8_t>(std::min<int>(cursor_.col, cols_ - 1));
    cursor_.row = static_cast<std::uint8_t>(std::min<int>(cursor_.row, rows_ - 1));
}

}  // namespace vx::host
