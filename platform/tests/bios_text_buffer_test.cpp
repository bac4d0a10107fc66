// The text buffer's video services, without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/text_buffer.h"

namespace vx::host {
namespace {

// The characters of one row as text, for compact expectations.
std::string rowText(const TextBuffer& b, int row) {
    std::string s;
    for (const Cell& c : b.row(row)) s += static_cast<char>(c.ch);
    return s;
}

// Marks each row twice, by letter and by attribute: row 2 is all c with attribute 12h. After a
// scroll, a cell's letter tells which row it came from and so which attribute it must carry.
void fillRows(TextBuffer& b) {
    for (int r = 0; r < b.height(); ++r) {
        std::string line(static_cast<std::size_t>(b.width()), static_cast<char>('a' + r));
        b.writeString({0, static_cast<std::uint8_t>(r)}, static_cast<std::uint8_t>(0x10 + r),
                      std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    }
}

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TextBuffer, WriteStringPlacesEveryByteAndWrapsWithoutScrolling) {
    TextBuffer b(8, 3);
    EXPECT_EQ(b.columns(), 8);
    EXPECT_EQ(b.lastRow(), 2);
    b.setCursorPos({1, 1});
    // Control bytes are glyphs here: 01h-06h are the line-drawing characters.
    b.writeString({6, 0}, 0x1E, bytes("\x01\x06" "AB\r\n"));
    // Six bytes start at column 6 of an 8-column row: two fit there and the other four go on at
    // the start of row 1.
    EXPECT_EQ(b.at(6, 0), (Cell{0x01, 0x1E}));
    EXPECT_EQ(b.at(7, 0), (Cell{0x06, 0x1E}));
    EXPECT_EQ(rowText(b, 1).substr(0, 4), "AB\r\n");
    EXPECT_EQ(b.cursorPos(), (CursorPos{1, 1}));  // not moved
    // Past the last cell nothing is written and nothing scrolls.
    b.writeString({6, 2}, 0x07, bytes("xyz"));
    // Only x and y fit in the last two cells; z is dropped.
    EXPECT_EQ(rowText(b, 2), "      xy");
    EXPECT_EQ(rowText(b, 0), "      \x01\x06");
    // A start outside the screen writes nothing.
    b.writeString({8, 0}, 0x07, bytes("q"));
    b.writeString({0, 3}, 0x07, bytes("q"));
    EXPECT_EQ(rowText(b, 1).substr(4), "    ");
}

// writeCells takes an attribute with each character and goes on in the next row, while
// writeCharAttr repeats one cell from the cursor position onwards.
TEST(TextBuffer, WriteCellsAndWriteCharAttr) {
    TextBuffer b(4, 2);
    const Cell pairs[] = {{'x', 0x01}, {'y', 0x02}, {'z', 0x03}};
    b.writeCells({3, 0}, pairs);
    EXPECT_EQ(b.at(3, 0), (Cell{'x', 0x01}));
    EXPECT_EQ(b.at(0, 1), (Cell{'y', 0x02}));
    EXPECT_EQ(b.at(1, 1), (Cell{'z', 0x03}));
    b.setCursorPos({2, 1});
    // The cursor is at column 2 of the last row, so two of the 100 copies are written.
    b.writeCharAttr('#', 0x4F, 100);  // bounded by the end of the screen
    EXPECT_EQ(b.at(2, 1), (Cell{'#', 0x4F}));
    EXPECT_EQ(b.at(3, 1), (Cell{'#', 0x4F}));
    EXPECT_EQ(b.at(1, 1), (Cell{'z', 0x03}));
    b.setCursorPos({0, 0});
    b.writeCharAttr(' ', 0x30, 1);
    EXPECT_EQ(b.at(0, 0), (Cell{' ', 0x30}));
    // A count of 1 leaves the neighbour as it was built, equal to a default Cell.
    EXPECT_EQ(b.at(1, 0), Cell{});
}

// Rectangles are left, top, right, bottom, with both ends included: {1, 0, 3, 3} covers columns 1
// to 3 of all four rows and leaves columns 0 and 4 alone. In the expected rows an underscore
// stands for a cell blanked by the scroll.
TEST(TextBuffer, ScrollRectangles) {
    struct Case {
        const char* what;
        bool up;
        CellRect rect;
        std::uint8_t lines;
        std::vector<std::string> want;  // rows after the scroll
    };
    // In the clipped case {3, 2, 200, 200} shrinks to columns 3 and 4 of rows 2 and 3, so the two
    // d cells move up and the last row's pair is blanked.
    const Case cases[] = {
        {"up by one inside", true, {1, 0, 3, 3}, 1, {"abbba", "bcccb", "cdddc", "d___d"}},
        {"down by one inside", false, {1, 0, 3, 3}, 1, {"a___a", "baaab", "cbbbc", "dcccd"}},
        {"up, whole screen", true, {0, 0, 4, 3}, 1, {"bbbbb", "ccccc", "ddddd", "_____"}},
        {"zero lines blanks it all", true, {2, 1, 2, 2}, 0, {"aaaaa", "bb_bb", "cc_cc", "ddddd"}},
        {"more lines than rows blanks it all", false, {0, 2, 4, 3}, 9, {"aaaaa", "bbbbb", "_____", "_____"}},
        {"clipped to the screen", true, {3, 2, 200, 200}, 1, {"aaaaa", "bbbbb", "cccdd", "ddd__"}},
        {"one row high", false, {0, 1, 4, 1}, 1, {"aaaaa", "_____", "ccccc", "ddddd"}},
        {"inverted rectangle ignored", true, {3, 0, 1, 3}, 1, {"aaaaa", "bbbbb", "ccccc", "ddddd"}},
    };
    for (const Case& c : cases) {
        TextBuffer b(5, 4);
        fillRows(b);
        if (c.up) b.scrollUp(c.rect, c.lines, 0x5F);
        else b.scrollDown(c.rect, c.lines, 0x5F);
        for (int r = 0; r < 4; ++r) {
            std::string got = rowText(b, r);
            for (int col = 0; col < 5; ++col) {
                const Cell& cell = b.at(col, r);
                // fillRows writes no spaces, so a space here is a cell the scroll blanked, and it
                // must have the fill attribute given to the call.
                if (cell.ch == ' ') {
                    EXPECT_EQ(cell.attr, 0x5F) << c.what;
                    got[static_cast<std::size_t>(col)] = '_';
                } else {
                    // Moved cells keep the attribute of the row they came from.
                    EXPECT_EQ(cell.attr, 0x10 + (cell.ch - 'a')) << c.what;
                }
            }
            EXPECT_EQ(got, c.want[static_cast<std::size_t>(r)]) << c.what << " row " << r;
        }
    }
}

TEST(TextBuffer, ResizeKeepsCellsAndTheBufferAddress) {
    TextBuffer b(4, 3);
    fillRows(b);
    b.setCursorPos({3, 2});
    // Callers may keep the span they got from videoBuffer(), so a resize has to rearrange the
    // cells in place and not move the storage.
    Cell* const address = b.videoBuffer().data();
    // Row 1 began at cell 4 and now begins at cell 6, so its cells have to move for the b's to
    // stay in their row. The cursor's row 2 no longer exists and is pulled up to 1.
    b.resize(6, 2);
    EXPECT_EQ(b.videoBuffer().data(), address);
    EXPECT_EQ(b.videoBuffer().size(), 12u);
    EXPECT_EQ(b.columns(), 6);
    EXPECT_EQ(b.lastRow(), 1);
    EXPECT_EQ(rowText(b, 0), "aaaa  ");
    EXPECT_EQ(rowText(b, 1), "bbbb  ");
    EXPECT_EQ(b.cursorPos(), (CursorPos{3, 1}));
    // Now narrower and taller at once: each row loses its right end and the added last row comes
    // up blank.
    b.resize(3, 4);
    EXPECT_EQ(rowText(b, 0), "aaa");
    EXPECT_EQ(rowText(b, 1), "bbb");
    EXPECT_EQ(rowText(b, 3), "   ");
    EXPECT_EQ(b.at(0, 1).attr, 0x11);
    // Clamped to what the data area can hold.
    b.resize(1000, 1000);
    EXPECT_EQ(b.columns(), 255);
    // The last row is counted from 0, so this is 256 rows, and with 255 columns 65280 cells.
    EXPECT_EQ(b.lastRow(), 255);
    EXPECT_EQ(b.videoBuffer().size(), BiosVideo::kMaxCells);
    EXPECT_EQ(b.videoBuffer().data(), address);
}

TEST(TextBuffer, DirectAccessAndPalette) {
    TextBuffer b(3, 2);
    std::span<Cell> cells = b.videoBuffer();
    // Cells lie row by row: index 4 with three columns is row 1, column 1. The write shows in at()
    // at once, before any update call.
    cells[4] = Cell{0x05, 0x0A};
    EXPECT_EQ(b.at(1, 1), (Cell{0x05, 0x0A}));
    b.updateVideoBuffer(0, cells.size());
    EXPECT_EQ(b.updateCalls(), 1u);

    // Only the low six bits of a component are kept: 50h becomes 10h and FFh becomes 3Fh.
    b.setPaletteRegister(0, 0x3F, 0x40 | 0x10, 0xFF);
    EXPECT_EQ(b.palette()[0], (PaletteEntry{true, 0x3F, 0x10, 0x3F}));
    b.setPaletteRegister(200, 1, 2, 3);  // beyond the text colours: ignored
    EXPECT_FALSE(b.palette()[1].set);

    b.setCursorShape(kCursorHidden);
    EXPECT_FALSE(b.cursorVisible());
    b.setCursorShape(0x0607);
    EXPECT_TRUE(b.cursorVisible());
    EXPECT_EQ(b.cursorShape(), 0x0607);
}

}  // namespace
}  // namespace vx::host
