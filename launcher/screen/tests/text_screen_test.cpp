/*
 * Drives the screen layer against an in-memory text buffer and a fake machine, then reads back
 * cells, cursor, palette and counters. The fixture shares one configuration, arena and flag word
 * with the screen, and runs screenInit before clearScreen so that each test starts on a blank
 * screen. Boxes save what they cover in the arena and must be restored last opened first. Cases
 * that need a small arena or another geometry build their own screen, and the arena and the colour
 * sequence translation are also checked without one.
 */
#include "launcher/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/text_buffer.h"
#include "config/tests/pool_text.h"
#include "launcher/screen/tests/quiet_screen.h"

namespace vx {
namespace {

using namespace std::string_view_literals;

// Differs from the 07h that many tests write with, so the attribute alone tells a blanked cell
// from a written one.
constexpr std::uint8_t kSpace = 0x1F;  // C_space in these tests

// Keyboard shift state and mouse as the screen layer sees them; beeps are counted.
struct FakeMachine : QuietBios {
    std::uint16_t shift = 0;  // extended word; service 02h gives its low byte
    bool mousePresent = true;
    MouseStatus mouse{};
    int resets = 0;
    int mouseReads = 0;
    bool pointerShown = false;

    std::uint8_t shiftState() override { return static_cast<std::uint8_t>(shift & 0xFF); }
    std::uint16_t extendedShiftState() override { return shift; }

    // Answers like the mouse driver's reset service: FFFFh when a mouse is there, 0 when not. The
    // count shows whether the layer asked at all.
    std::uint16_t resetMouse() override {
        ++resets;
        return mousePresent ? 0xFFFF : 0;
    }
    // A plain flag, so it holds just the effect of the last call and not how often the pointer was
    // shown or hidden.
    void showPointer() override { pointerShown = true; }
    void hidePointer() override { pointerShown = false; }
    MouseStatus readMouse() override {
        ++mouseReads;
        return mouse;
    }
};

class TextScreenTest : public ::testing::Test {
protected:
    // The settings come before screenInit, which looks at X_mouse to decide whether to reset the
    // mouse, and before clearScreen, which fills with C_space.
    TextScreenTest() : video(80, 25), arena(0x6000, 0xC000) {
        cfg.set_C_space(kSpace);
        cfg.set_X_mouse(true);
        screen.screenInit();
        screen.clearScreen();
    }

    std::string chars(int row, int from, int to) const { return framedText(video, row, from, to); }
    // Both corners are part of the region. Each string is one row, top row first.
    std::vector<std::string> region(int left, int top, int right, int bottom) const {
        std::vector<std::string> rows;
        for (int r = top; r <= bottom; ++r) rows.push_back(chars(r, left, right));
        return rows;
    }
    std::vector<Cell> snapshot() const { return screenCells(video); }
    // Every cell different: letters by position, attributes by row and column.
    void fillPattern() {
        for (int r = 0; r < video.height(); ++r) {
            for (int c = 0; c < video.width(); ++c) {
                // Each row starts seven letters further on, so text restored one row or column off
                // cannot match. Column 5 of row 2 gets 'A' + 19 = 'T' with attribute 25h.
                const std::uint8_t ch = static_cast<std::uint8_t>('A' + (r * 7 + c) % 26);
                video.writeString(CursorPos{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r)},
                                  static_cast<std::uint8_t>(r << 4 | (c & 0x0F)), {&ch, 1});
            }
        }
    }

    host::TextBuffer video;
    FakeMachine machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena;
    std::uint16_t systemFlags = 0;
    // Declared last because members are built in order of declaration and the screen is handed the
    // ones above. It keeps using them, so a test can change cfg or machine afterwards and the next
    // call sees it.
    TextScreen screen{video, machine, machine, machine, cfg, arena, systemFlags};
};

// A colour escape is 01h and an attribute byte, and takes up no column. The byte after 01h is
// always the attribute, even when it is 00h or 01h; a 00h elsewhere ends the text, and an 01h with
// nothing after it is dropped.
TEST_F(TextScreenTest, PutTextSwitchesAttributesAtColourEscapes) {
    const struct {
        std::string_view text;
        std::string shown;          // columns 4..10 of row 3 afterwards
        std::vector<std::uint8_t> attrs;  // the same cells' attributes
    } cases[] = {
        // The edge case of the layer: 41h 42h 01h 1Eh 43h 44h 00h at column 5.
        {"AB\x01\x1E" "CD\0"sv, " ABCD  ", {kSpace, 0x07, 0x07, 0x1E, 0x1E, kSpace, kSpace}},
        // Attribute 00h does not end the text: black on black.
        {"AB\x01\x00" "CD"sv, " ABCD  ", {kSpace, 0x07, 0x07, 0x00, 0x00, kSpace, kSpace}},
        {"\x01\x01X\x01\x4E" "Y"sv, " XY    ", {kSpace, 0x01, 0x4E, kSpace, kSpace, kSpace, kSpace}},
        {"AB\0CD"sv, " AB    ", {kSpace, 0x07, 0x07, kSpace, kSpace, kSpace, kSpace}},
        {"AB\x01"sv, " AB    ", {kSpace, 0x07, 0x07, kSpace, kSpace, kSpace, kSpace}},
        {"\x82\xa0\x01\x70\x82\xa2"sv, " \x82\xa0\x82\xa2  ", {kSpace, 0x07, 0x07, 0x70, 0x70, kSpace, kSpace}},
        {""sv, "       ", {kSpace, kSpace, kSpace, kSpace, kSpace, kSpace, kSpace}},
    };
    for (const auto& c : cases) {
        screen.clearScreen();
        // Parks the cursor far from the text, so that the last check shows putText writes cells
        // without moving it.
        screen.setCursorPos(40, 20);
        screen.putText(5, 3, 0x07, c.text);
        EXPECT_EQ(chars(3, 4, 10), c.shown);
        std::vector<std::uint8_t> attrs;
        for (int col = 4; col <= 10; ++col) attrs.push_back(video.at(col, 3).attr);
        EXPECT_EQ(attrs, c.attrs) << c.shown;
        EXPECT_EQ(video.cursorPos(), (CursorPos{40, 20})) << "putText moved the cursor";
    }
}

// Cells are filled in buffer order: "A" and "B" take columns 78 and 79 of row 0, "C" and "D"
// columns 0 and 1 of row 1. The colour set by an escape carries over the row end too.
TEST_F(TextScreenTest, PutTextPastTheRowEndContinuesOnTheNextRow) {
    screen.putText(78, 0, 0x07, "AB\x01\x1E" "CD");
    screen.putText(79, 5, 0x07, "X\x01\x2E" "Y");
    EXPECT_EQ(chars(0, 78, 79), "AB");
    EXPECT_EQ(chars(1, 0, 1), "CD");
    EXPECT_EQ(video.at(1, 1).attr, 0x1E);
    EXPECT_EQ(chars(5, 79, 79), "X");
    EXPECT_EQ(chars(6, 0, 0), "Y");
    EXPECT_EQ(video.at(0, 6).attr, 0x2E);
}

// The inside of the frame keeps its text, and a box less than two columns wide or two rows high
// draws nothing, as its corners would fall on each other.
TEST_F(TextScreenTest, DrawBoxFramesTheBorderOnly) {
    const struct {
        int left, top, right, bottom;
        std::vector<std::string> shown;  // the region (left-1, top-1)..(right+1, bottom+1)
    } cases[] = {
        {10, 5, 11, 6, {"xxxx", "xr7x", "xLJx", "xxxx"}},  // two wide, two high: corners only
        {10, 5, 11, 8, {"xxxx", "xr7x", "x||x", "x||x", "xLJx", "xxxx"}},
        {10, 5, 14, 6, {"xxxxxxx", "xr---7x", "xL---Jx", "xxxxxxx"}},
        {10, 5, 13, 7, {"xxxxxx", "xr--7x", "x|xx|x", "xL--Jx", "xxxxxx"}},
        {10, 5, 10, 8, {"xxx", "xxx", "xxx", "xxx", "xxx", "xxx"}},  // one column: nothing
        {10, 5, 13, 5, {"xxxxxx", "xxxxxx", "xxxxxx"}},               // one row: nothing
    };
    for (const auto& c : cases) {
        // Every row is filled with "x" first, and the region compared is one cell larger on each
        // side, so a frame cell drawn in the wrong place shows up.
        for (int r = 0; r <= 24; ++r) screen.putText(0, r, 0x07, std::string(80, 'x'));
        screen.drawBox(c.left, c.top, c.right, c.bottom, 0x3B);
        EXPECT_EQ(region(c.left - 1, c.top - 1, c.right + 1, c.bottom + 1), c.shown)
            << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
        // The one-column and one-row boxes leave attribute 07h in place, so the frame colour is
        // checked just for boxes that are drawn.
        if (c.right > c.left && c.bottom > c.top) {
            EXPECT_EQ(video.at(c.left, c.top).attr, 0x3B);
            EXPECT_EQ(video.at(c.right, c.bottom).attr, 0x3B);
            EXPECT_EQ(video.at(c.left - 1, c.top).attr, 0x07);
        }
    }
}

TEST_F(TextScreenTest, NestedBoxesRestoreInReverseOrder) {
    fillPattern();
    const auto before = snapshot();
    const std::uint16_t base = arena.top();

    screen.openBox(10, 5, 29, 12, 0x0B);
    // Rows 5 to 12 and columns 10 to 29 are 8 x 20 cells of two bytes, and each save adds 6 bytes
    // of its own: 326 in all.
    EXPECT_EQ(arena.top() - base, 8 * 20 * 2 + 6);
    EXPECT_EQ(region(10, 5, 29, 7), (std::vector<std::string>{"r------------------7",
                                                               "|                  |",
                                                               "|                  |"}));
    // The inside is blanked with C_space; 0Bh colours the frame alone.
    EXPECT_EQ(video.at(11, 6).attr, kSpace);
    const auto withOuter = snapshot();

    // Overlaps the outer box in columns 20 to 29 and rows 8 to 12. Its save therefore holds part
    // of the outer box, and restoring the outer one first would leave that part on the screen.
    screen.openBox(20, 8, 40, 15, 0x0C);
    EXPECT_EQ(chars(8, 20, 40), "r-------------------7");
    EXPECT_EQ(screen.savesOutstanding(), 2);

    EXPECT_EQ(screen.restoreRect(), RestoreResult::Restored);
    EXPECT_EQ(snapshot(), withOuter);
    EXPECT_EQ(screen.restoreRect(), RestoreResult::Restored);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(arena.top(), base);
    EXPECT_FALSE(screen.state().repaintWanted);
    // One restore too many is reported and changes nothing on the screen.
    EXPECT_EQ(screen.restoreRect(), RestoreResult::NothingSaved);
    EXPECT_EQ(snapshot(), before);
}

TEST(TextScreenSaves, FailedSaveMakesItsOwnRestoreAskForARepaint) {
    // The arena holds 1500 bytes: a 20 x 40 box (1606 bytes) does not fit, a 5 x 10 box does.
    host::TextBuffer video(80, 25);
    FakeMachine machine;
    ConfigArea cfg = ConfigArea::start();
    cfg.set_C_space(kSpace);
    // The arena keeps its top below the limit less the stack reserve, so the reserve is added here
    // to leave the wanted space for saves. The sizes follow from 20 x 40 x 2 + 6 = 1606 and 5 x 10
    // x 2 + 6 = 106.
    ScratchArena arena(0x6000, static_cast<std::uint16_t>(0x6000 + 1500 + ScratchArena::kStackReserve));
    std::uint16_t flags = 0;
    TextScreen screen(video, machine, machine, machine, cfg, arena, flags);
    screen.screenInit();
    const std::uint8_t ch = 'Q';
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            video.writeString(CursorPos{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r)}, 0x07, {&ch, 1});

    screen.openBox(0, 0, 39, 19, 0x0B);  // not kept, but blanked and framed all the same
    // The failed save is counted, so that the restore belonging to it can be told from those of
    // boxes that were kept.
    EXPECT_EQ(screen.state().failedSaves, 1);
    EXPECT_EQ(video.at(0, 0).ch, kBoxTopLeft);
    EXPECT_EQ(video.at(5, 5), (Cell{' ', kSpace}));
    EXPECT_EQ(video.at(40, 5).ch, 'Q');
    std::vector<Cell> withOuter;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) withOuter.push_back(video.at(c, r));

    screen.openBox(5, 5, 14, 9, 0x0C);  // kept
    EXPECT_EQ(screen.state().failedSaves, 1);

    // The inner box was opened last, so the first restore is its own and succeeds in spite of the
    // failed save beneath it.
    EXPECT_EQ(screen.restoreRect(), RestoreResult::Restored);
    EXPECT_FALSE(screen.state().repaintWanted);
    std::vector<Cell> now;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) now.push_back(video.at(c, r));
    EXPECT_EQ(now, withOuter);

    // Now it is the outer box's turn. There are no cells to put back, so the caller is asked to
    // repaint and the failed save is taken off the count.
    EXPECT_EQ(screen.restoreRect(), RestoreResult::RepaintNeeded);
    EXPECT_TRUE(screen.state().repaintWanted);
    EXPECT_EQ(screen.state().failedSaves, 0);
    // The failed save took no arena space, so releasing the inner one brings the top back to the
    // base.
    EXPECT_EQ(arena.top(), arena.base());
    EXPECT_EQ(video.at(5, 5), (Cell{' ', kSpace})) << "a failed save restores nothing";
}

TEST_F(TextScreenTest, OverwrittenSaveBlockIsNotWrittenBack) {
    fillPattern();
    screen.openBox(10, 5, 20, 10, 0x0B);
    const auto withBox = snapshot();
    // Someone took arena space above the saved region, against the rule.
    std::uint8_t* extra = arena.arenaAlloc(10);
    ASSERT_NE(extra, nullptr);
    std::fill(extra, extra + 10, 0xFF);
    // The box stays on the screen and a repaint is asked for, instead of arena bytes that are no
    // longer the save being copied over the cells.
    EXPECT_EQ(screen.restoreRect(), RestoreResult::RepaintNeeded);
    EXPECT_TRUE(screen.state().repaintWanted);
    EXPECT_EQ(snapshot(), withBox);
}

TEST(ScratchArenaTest, AllocatesBelowTheStackReserveAndReleasesToAMark) {
    // The reserve is 400h bytes: 7000h - 400h = 6C00h, and 6BFFh is the highest top allowed.
    ScratchArena arena(0x6000, 0x7000);  // the top must stay below 6C00h
    std::uint8_t* a = arena.arenaAlloc(0x400);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(arena.address(a), 0x6000);
    // The first block ends at 6400h, and 7FFh more brings the top to 6BFFh, so not even one
    // further byte fits.
    std::uint8_t* b = arena.arenaAlloc(0x7FF);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(arena.top(), 0x6BFF);
    EXPECT_EQ(arena.arenaAlloc(1), nullptr) << "top would reach the stack reserve";
    EXPECT_EQ(arena.top(), 0x6BFF);
    // A release moves the top back to the given address and so frees everything from there up, not
    // just one block.
    arena.arenaRelease(b);
    EXPECT_EQ(arena.top(), 0x6400);
    // a + 500h is 6500h, above the top at 6400h. Following it would raise the top and hand out
    // space that was never allocated.
    arena.arenaRelease(a + 0x500);  // above the top: ignored
    EXPECT_EQ(arena.top(), 0x6400);
    arena.arenaRelease(a);
    EXPECT_EQ(arena.top(), 0x6000);

    ScratchArena high(0xF000, 0xFFFF);
    // F000h + 20000h cut to 16 bits is F000h again, so a sum kept in 16 bits would seem to fit.
    EXPECT_EQ(high.arenaAlloc(0x20000), nullptr) << "wraps past 64 KiB";
    // The top may reach FBFEh, one below FFFFh - 400h, so BFEh bytes fit and the next byte does
    // not.
    EXPECT_NE(high.arenaAlloc(0xBFE), nullptr);
    EXPECT_EQ(high.arenaAlloc(1), nullptr);
}

// The attribute starts at 0Fh and the codes act on it from left to right: "[0;5;7m" goes from 0Fh
// to 8Fh with blinking, then the swap gives F8h and clearing bit 7 leaves 78h. The count covers
// the "[" and the "m" but not the ESC before them.
TEST(AnsiToAttr, TranslatesColourSequences) {
    const struct {
        std::string_view text;  // after the ESC
        std::size_t consumed;   // 0: not a colour sequence
        std::uint8_t attr;
    } cases[] = {
        {"[44;37mrest", 7, 0x0F},  // the later 37 replaces the whole attribute
        {"[7m", 3, 0x70},          // nibbles of 0Fh swapped, bit 7 cleared
        {"[5m", 3, 0x8F},
        {"[m", 2, 0x0F},
        {"[31m", 4, 0x0C},
        {"[34m", 4, 0x09},
        {"[30m", 4, 0x00},
        {"[41m", 4, 0xC0},
        {"[30;47m", 7, 0xF0},
        {"[1;2;8;33m", 10, 0x0E},
        {"[36;0m", 6, 0x0F},
        {"[0;5;7m", 7, 0x78},
        {"[31;5m", 6, 0x8C},
        {"[3m", 3, 0x0F},  // no colour digit: nothing changes
        {"[1;m", 4, 0x0F},
        {"[x", 0, 0},
        {"[38m", 0, 0},  // 8 is not a colour and not a separator
        {"[6m", 0, 0},
        {"[9m", 0, 0},
        {"[31", 0, 0},
        {"[31;", 0, 0},
        {"[", 0, 0},
        {"", 0, 0},
        {"m", 0, 0},
        {"[;m", 0, 0},
        {"[31x", 0, 0},
    };
    for (const auto& c : cases) {
        char out[4] = {'#', '#', '#', '#'};
        TextCursor cur(out);
        EXPECT_EQ(ansiToAttr(c.text, cur), c.consumed) << c.text;
        // A sequence that is accepted becomes the two bytes that putText reads as a colour escape.
        // One that is refused leaves the cursor and the buffer untouched.
        if (c.consumed != 0) {
            EXPECT_EQ(cur.pos(), out + 2) << c.text;
            EXPECT_EQ(out[0], kColourEscape) << c.text;
            EXPECT_EQ(static_cast<std::uint8_t>(out[1]), c.attr) << c.text;
        } else {
            EXPECT_EQ(cur.pos(), out) << c.text;
            EXPECT_EQ(out[0], '#') << c.text;
        }
    }
    // The escape needs two bytes. With room for one the result is 0, the same as for text that is
    // no colour sequence.
    char small[1];
    TextCursor full(small);
    EXPECT_EQ(ansiToAttr("[31m", full), 0u) << "no room for the escape";
}

TEST_F(TextScreenTest, FrameColoursCycleOverLineDrawingCells) {
    screen.drawBox(2, 2, 3, 3, 0x70);   // four frame cells, in buffer order (2,2) (3,2) (2,3) (3,3)
    screen.putText(10, 2, 0x75, "Z");   // not a frame character
    // Counted after drawing, so the last check sees just the updates made by the cycling: one for
    // each call, not one for each cell.
    const std::size_t updates = video.updateCalls();

    auto frameAttrs = [&] {
        return std::vector<std::uint8_t>{video.at(2, 2).attr, video.at(3, 2).attr,
                                         video.at(2, 3).attr, video.at(3, 3).attr};
    };
    screen.cycleFrameColours();
    // The foreground runs through Ch, Eh and Ah along the frame cells in buffer order, while
    // background 7 stays. The next call starts one colour earlier, so each cell takes the colour
    // its predecessor had and the pattern moves on by one cell.
    EXPECT_EQ(frameAttrs(), (std::vector<std::uint8_t>{0x7C, 0x7E, 0x7A, 0x7C}));
    screen.cycleFrameColours();
    EXPECT_EQ(frameAttrs(), (std::vector<std::uint8_t>{0x7A, 0x7C, 0x7E, 0x7A}));
    EXPECT_EQ(video.at(10, 2).attr, 0x75);
    EXPECT_EQ(video.updateCalls(), updates + 2);
}

// Either Shift key gives kModShift. Independently of that, a status bit that is also set in
// X_eshift adds kModExtraShift, so status 0011h with mask 0010h gives both. A mask in the high
// byte can match just with the extended keyboard service.
TEST_F(TextScreenTest, ReadModifiersMapsTheShiftStatus) {
    const struct {
        bool extendedKeyboard;
        std::uint16_t eshift;
        std::uint16_t status;
        std::uint16_t bits;
    } cases[] = {
        {true, 0, 0x0000, 0x0000},
        {true, 0, 0x0001, kModShift},
        {true, 0, 0x0002, kModShift},
        {true, 0, 0x0004, kModCtrl},
        {true, 0, 0x0008, kModAlt},
        {true, 0, 0x00FF, kModShift | kModCtrl | kModAlt},
        {true, 0x0010, 0x0010, kModExtraShift},  // Scroll Lock active
        {true, 0x0010, 0x0011, kModExtraShift | kModShift},
        {true, 0x0100, 0x0104, kModExtraShift | kModCtrl},  // left Ctrl in the extended byte
        {false, 0x0100, 0x0104, kModCtrl},  // the standard service has no high byte
    };
    // With the function key line off, readModifiers maps the status and draws nothing.
    cfg.set_X_func(false);
    for (const auto& c : cases) {
        cfg.set_X_ekey(c.extendedKeyboard);
        cfg.set_X_eshift(c.eshift);
        machine.shift = c.status;
        EXPECT_EQ(screen.readModifiers(), c.bits) << std::hex << c.status;
    }
}

// The unshifted and shifted labels of each set come from separate strings, and readModifiers draws
// the line again when the Shift state differs from the one last shown.
TEST_F(TextScreenTest, FunctionKeyLineFollowsShift) {
    setPoolString(cfg, Keyword::F_main, 0x4000, "\x01\xB0 Help \x01\x0B main");
    setPoolString(cfg, Keyword::F_Main, 0x4040, "SHIFTED");
    setPoolString(cfg, Keyword::F_view, 0x4080, "viewer");
    setPoolString(cfg, Keyword::F_View, 0x40C0, "VIEWER");
    cfg.set_X_func(true);
    // X_sysl is the number of rows below the function key line: 0 puts it on row 24, 3 on row 21.
    cfg.set_X_sysl(0);

    screen.readModifiers();  // Shift shown is unknown at first: the line is drawn
    EXPECT_EQ(chars(24, 0, 12), " Help  main  ");
    EXPECT_EQ(video.at(1, 24).attr, 0xB0);
    EXPECT_EQ(video.at(8, 24).attr, 0x0B);
    // The text ends at column 10; the rest of the line is blanked in C_space and not in the
    // label's last colour.
    EXPECT_EQ(video.at(12, 24).attr, kSpace);

    // Writes over the line behind the layer's back, so that any redraw would wipe out the dashes.
    screen.putText(0, 24, 0x07, "-------------");
    screen.readModifiers();  // no change of Shift: nothing is drawn
    EXPECT_EQ(chars(24, 0, 6), "-------");
    // A cleared screen has lost the line: the next read draws it again, Shift unchanged.
    screen.clearScreen();
    screen.readModifiers();
    EXPECT_EQ(chars(24, 0, 12), " Help  main  ");

    machine.shift = 0x0002;
    EXPECT_EQ(screen.readModifiers(), kModShift);
    EXPECT_EQ(chars(24, 0, 6), "SHIFTED");
    EXPECT_EQ(video.at(0, 24).attr, kSpace);

    screen.state().labelSet = LabelSet::View;
    // Shift is still held from the step before. Without the unknown state the next read would find
    // no change and leave the new label set undrawn.
    screen.state().shiftShown = kShiftUnknown;
    cfg.set_X_sysl(3);
    screen.readModifiers();
    EXPECT_EQ(chars(21, 0, 5), "VIEWER");
    machine.shift = 0;
    screen.readModifiers();
    EXPECT_EQ(chars(21, 0, 5), "viewer");

    // With the line switched off, Shift never draws.
    cfg.set_X_func(false);
    for (int r = 0; r <= 24; ++r) screen.putText(0, r, 0x07, "..........");
    machine.shift = 0x0001;
    screen.readModifiers();
    machine.shift = 0;
    screen.readModifiers();
    for (int r = 0; r <= 24; ++r) EXPECT_EQ(chars(r, 0, 9), "..........") << "row " << r;
}

// The mouse counts as in use just when the setting asks for it and the reset finds one. With the
// setting off the driver is not even reset, and without a mouse it is never read.
TEST(TextScreenInit, TakesGeometryCursorAndMouse) {
    const struct {
        bool useMouse;
        bool mousePresent;
        int resets;
        bool flag;
    } cases[] = {
        {true, true, 1, true},
        {true, false, 1, false},
        {false, true, 0, false},
    };
    for (const auto& c : cases) {
        host::TextBuffer video(100, 30);
        video.setCursorShape(0x0E0F);
        FakeMachine machine;
        machine.mousePresent = c.mousePresent;
        machine.mouse.buttons = 0x0002;
        ConfigArea cfg = ConfigArea::start();
        cfg.set_X_mouse(c.useMouse);
        cfg.set_T_width(0x0150);
        cfg.set_T_height(24);
        ScratchArena arena(0x6000, 0xC000);
        // A bit that has nothing to do with the mouse is set beforehand, to show that screenInit
        // changes SF_MOUSE alone and keeps it.
        std::uint16_t flags = 0x0001;
        TextScreen screen(video, machine, machine, machine, cfg, arena, flags);

        screen.screenInit();
        // The 100 columns are 64h, which replaces the 50h in the low byte of 0150h.
        EXPECT_EQ(cfg.T_width(), 0x0164) << "low byte from the BIOS, high byte kept";
        // T_height holds the number of the last row, so 30 rows give 29.
        EXPECT_EQ(cfg.T_height(), 29);
        // The shape found at entry is noted before the cursor is hidden; screenLeave needs it to
        // put the cursor back.
        EXPECT_EQ(screen.state().entryCursorShape, 0x0E0F);
        EXPECT_EQ(video.cursorShape(), kCursorHidden);
        EXPECT_EQ(screen.state().textBuffer, video.videoBuffer().data());
        EXPECT_EQ(machine.resets, c.resets);
        EXPECT_EQ((flags & SF_MOUSE) != 0, c.flag);
        EXPECT_EQ(flags & 0x0001, 0x0001);
        EXPECT_EQ(screen.state().lastMouseButtons, c.flag ? 2 : 0);
        EXPECT_EQ(machine.mouseReads, c.flag ? 1 : 0);

        screen.clearScreen();
        EXPECT_EQ(machine.pointerShown, c.flag);
    }
}

TEST_F(TextScreenTest, ClearScreenBlanksEverythingAndHomesTheCursor) {
    fillPattern();
    screen.setCursorPos(33, 7);
    screen.state().clockSecond = 0x42;
    // The fixture has already cleared the screen once and so shown the pointer. Without this reset
    // the last check would pass even if clearScreen did nothing to it.
    machine.pointerShown = false;
    screen.clearScreen();
    for (const Cell& cell : snapshot()) ASSERT_EQ(cell, (Cell{' ', kSpace}));
    EXPECT_EQ(video.cursorPos(), (CursorPos{0, 0}));
    // What the clock last showed has been wiped with the screen, so the old second must not count
    // as still displayed.
    EXPECT_EQ(screen.state().clockSecond, kClockUnknown);
    EXPECT_TRUE(machine.pointerShown);
}

// Just the cell under the cursor is blanked. Its right neighbour must still hold the pattern's
// letter, 'T' at column 5 of row 2.
TEST_F(TextScreenTest, LeaveWritesOneBlankAndRestoresTheEntryShape) {
    fillPattern();
    screen.setCursorPos(4, 2);
    screen.screenLeave();
    EXPECT_EQ(video.at(4, 2), (Cell{' ', kSpace}));
    EXPECT_EQ(video.at(5, 2).ch, 'A' + (2 * 7 + 5) % 26);
    EXPECT_EQ(video.cursorShape(), 0x0607);  // the text buffer's power-on shape
}

// Start and end lines are halved and rounded down, the start going into the high byte: 6 and 7
// both become 3, giving 0303h. Showing the cursor after hiding it brings back the shape last set,
// not a default one.
TEST_F(TextScreenTest, CursorShapesUseHalfScale) {
    const struct {
        int start, end;
        std::uint16_t shape;
    } cases[] = {{6, 7, 0x0303}, {0, 15, 0x0007}, {14, 15, 0x0707}, {1, 1, 0x0000}};
    for (const auto& c : cases) {
        screen.setCursorShape(c.start, c.end);
        EXPECT_EQ(video.cursorShape(), c.shape);
        screen.hideCursor();
        EXPECT_EQ(video.cursorShape(), kCursorHidden);
        screen.showCursor();
        EXPECT_EQ(video.cursorShape(), c.shape);
    }
}

TEST_F(TextScreenTest, ScrollsMoveOneLineAndBlankTheOther) {
    for (int r = 0; r < 5; ++r) screen.putText(0, r, 0x07, std::string(6, static_cast<char>('a' + r)));
    // In columns 1 to 3 the rows move up from 2 to 1 and from 3 to 2, and row 3 is blanked in
    // C_space. Cells outside the rectangle stay where they are.
    screen.scrollRectUp(1, 1, 3, 3);
    EXPECT_EQ(region(0, 0, 5, 4), (std::vector<std::string>{"aaaaaa", "bcccbb", "cdddcc", "d   dd", "eeeeee"}));
    EXPECT_EQ(video.at(1, 3).attr, kSpace);
    // Downwards the top row is blanked and what stood in the bottom row is lost, here the first
    // three letters "e".
    screen.scrollRectDown(0, 0, 2, 4);
    EXPECT_EQ(region(0, 0, 5, 4), (std::vector<std::string>{"   aaa", "aaacbb", "bccdcc", "cdd dd", "d  eee"}));
    // Both corners are included, so columns 4 and 5 of rows 1 and 2 are blanked.
    screen.clearRect(4, 1, 5, 2);
    EXPECT_EQ(region(0, 0, 5, 4), (std::vector<std::string>{"   aaa", "aaac  ", "bccd  ", "cdd dd", "d  eee"}));
}

// The backdrop is palette entry 0, with its red, green and blue levels taken from the settings; 63
// is the highest level of a six-bit colour register.
TEST_F(TextScreenTest, BackdropAndBeepFollowTheirSettings) {
    cfg.set_C_backR(1);
    cfg.set_C_backG(2);
    cfg.set_C_backB(63);
    screen.setBackdrop();
    EXPECT_EQ(video.palette()[0], (host::PaletteEntry{true, 1, 2, 63}));

    cfg.set_X_beep(true);
    screen.beep();
    cfg.set_X_beep(false);
    screen.beep();
    // beep was called twice, but the call made with X_beep off must not reach the machine.
    EXPECT_EQ(machine.beeps, 1);
}

}  // namespace
}  // namespace vx
