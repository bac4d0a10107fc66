/*
 * Checks the panel display by drawing directories and made-up file lists onto a text screen, then
 * reading back the characters and colours of its cells. A test sets configuration values and
 * window state, then calls layoutWindows, reloadWindow if a directory is to be read, and
 * drawWindow, in that order. The frame edges appear in the expected text as r, 7, L, J, - and |.
 * Rows and columns count from 0; on the usual 80 by 25 screen the windows take rows 0 to 22 and
 * the bottom line is row 23. Tables of cases run over one display, so settings a layout may
 * change, such as X_swin, are set again for each case unless the carry-over is what is tested.
 */
#include "launcher/panels/panel_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/panels/tests/panels_fixture.h"

namespace vx::testing {
namespace {

class DisplayTest : public PanelsTest {
protected:
    // Lays window w out, reads its directory and draws it.
    void show(int w, std::string_view path) {
        // The order matters: layoutWindows(w) makes w the current window, and reloadWindow and
        // drawWindow take no window number, so they act on whichever one was laid out last.
        useWindow(w, path);
        display->layoutWindows(w);
        display->reloadWindow();
        display->drawWindow();
    }
    // A window that holds `count` made-up files, laid out and drawn.
    void showMadeUp(int w, int count) {
        // The entries are written straight into the window and reloadWindow is not called, since
        // reading the directory would replace them. The count must fit the window's entry and
        // index arrays.
        useWindow(w, "D:\\");
        Window& win = state.windows[static_cast<std::size_t>(w)];
        for (int i = 0; i < count; ++i) {
            FileEntry e{};
            char name[16];
            // Gives exactly the 11 bytes of a name field, 8 for the name and 3 for the extension:
            // 2 becomes "N0002   TXT" and is shown as "N0002   .TXT". The modulo keeps the number
            // to four digits, so the extension cannot shift.
            std::snprintf(name, sizeof name, "N%04d   TXT", i % 10000);
            std::memcpy(e.name, name, 11);
            e.setSize(static_cast<std::uint32_t>(i));
            win.entries[i] = e;
            win.index[i] = EntryIndex{ET_FILE, 0};
        }
        // The count has to be in place before the layout and the drawing, because with X_fbox the
        // size of the frame depends on it.
        win.panel.visibleCount = static_cast<std::uint16_t>(count);
        win.panel.freeBytes = 1048576;
        display->layoutWindows(w);
        display->drawWindow();
    }
    // Both ends are included, so 0 to 24 gives the 25 rows of the whole screen.
    std::vector<std::string> screenRows(int from, int to) const {
        std::vector<std::string> rows;
        for (int r = from; r <= to; ++r) rows.push_back(rowText(r));
        return rows;
    }
};

// Cuts as well as fills: a string longer than n loses its end, so the result is n characters long
// in either case.
std::string pad(std::string s, std::size_t n, char c = ' ') {
    s.resize(n, c);
    return s;
}

TEST_F(DisplayTest, SideBySideScreenCellForCell) {
    // Without this the frames would shrink to their few entries and the blank framed rows down to
    // row 21 would not be there.
    cfg.set_X_fbox(false);
    temp.file("W/ONE.TXT", 1);
    temp.file("W/TWO.TXT", 2222);
    // The expected rows carry the fixed time 98-12-12 9:05, so the files and directories must not
    // keep the time at which the test made them.
    temp.stampAll();
    display->paintScreen();
    // Window 1 goes first so that window 0 is the current one when the bottom line is drawn.
    show(1, "D:\\");
    show(0, "D:\\W");
    display->drawBottomLine();

    const std::string blank = "|" + std::string(38, ' ') + "|";
    // A window of 40 cells holds 36 characters of entry text: the frame edge, the mark column and
    // the text, then a blank and the other edge.
    const auto line = [](const std::string& text) { return "| " + pad(text, 36) + " |"; };
    std::vector<std::string> want;
    want.push_back("r- D:\\W " + std::string(31, '-') + "7" + "r- D:\\ " + std::string(32, '-') + "7");
    want.push_back(line(".               <DIR> 98-12-12  9:05") + line("W               <DIR> 98-12-12  9:05"));
    want.push_back(line("..              <DIR> 98-12-12  9:05") + blank);
    want.push_back(line("ONE     .TXT        1 98-12-12  9:05") + blank);
    want.push_back(line("TWO     .TXT     2222 98-12-12  9:05") + blank);
    // Rows 1 to 4 are listed above; the rest of the 21 entry rows hold only the frame.
    for (int r = 5; r <= 21; ++r) want.push_back(blank + blank);
    // The count includes "." and "..", so two files in W make 4. The root shows no such entries
    // and counts just the directory W.
    want.push_back("L-   4 files     1,048,576 free[01/01]-J" "L-   1 files     1,048,576 free[01/01]-J");
    want.push_back(pad("[ Vexa ] Version 1.15(Dec 12 1998)", 80));
    want.push_back(std::string(80, ' '));
    EXPECT_EQ(screenRows(0, 24), want);

    // Colours: frame, path line, entries by type, mark column, status line, bottom line.
    EXPECT_EQ(attrAt(0, 0), 11);
    // attrAt takes the column first and then the row, the reverse of chars, which starts with the
    // row.
    EXPECT_EQ(attrAt(3, 0), 0x0E);   // C_disk[0]: DOS search
    EXPECT_EQ(attrAt(1, 1), 15);     // mark column in C_mark
    EXPECT_EQ(attrAt(2, 1), 0x0F);   // "."
    EXPECT_EQ(attrAt(2, 2), 0x0B);   // ".."
    EXPECT_EQ(attrAt(2, 3), 0x0E);   // a file
    EXPECT_EQ(attrAt(42, 1), 0x0B);  // a directory
    EXPECT_EQ(attrAt(5, 22), 15);    // C_info
    EXPECT_EQ(attrAt(0, 23), 9);     // C_title
    EXPECT_EQ(attrAt(61, 23), 9);
    EXPECT_NE(attrAt(62, 23), 9);  // the clock's place is left alone
}

TEST_F(DisplayTest, LayoutsOf80By25) {
    // With full-size frames the corners depend on the layout alone, not on how many entries a
    // window holds.
    cfg.set_X_fbox(false);
    // Used by the split cases: the third window takes 7 rows, 16 to 22, which leaves 5 for entries
    // between its two edges. The file window above keeps rows 0 to 15, with 14 for entries.
    cfg.set_X_siteL(7);
    struct Case {
        const char* what;
        bool twoWindows;
        bool above;
        std::uint16_t windowMode;
        int window;
        // Given as left, top, columns and rows. Left and top are the first cell inside the frame,
        // so the frame starts one cell before them and its bottom edge is at top + rows. For the
        // window below, top 13 and 9 rows put the edges at rows 12 and 22.
        WindowGeometry g;
        int frameTop, frameBottom, frameLeft, frameRight;
    };
    const Case cases[] = {
        {"one window", false, false, 0, 0, {1, 1, 2, 21}, 0, 22, 0, 79},
        {"side by side, left", true, false, 0, 0, {1, 1, 1, 21}, 0, 22, 0, 39},
        {"side by side, right", true, false, 0, 1, {41, 1, 1, 21}, 0, 22, 40, 79},
        {"above", true, true, 0, 0, {1, 1, 2, 10}, 0, 11, 0, 79},
        {"below", true, true, 0, 1, {1, 13, 2, 9}, 12, 22, 0, 79},
        {"split: file window", true, false, WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT, 0, {1, 1, 1, 14}, 0, 15, 0, 39},
        {"split: third window", true, false, WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT, 2, {1, 17, 2, 5}, 16, 22, 0, 79},
        {"split while nested: whole area", true, false, WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT | WM_NESTED, 2,
         {1, 1, 2, 21}, 0, 22, 0, 79},
        {"third window over the area", true, false, WM_SUB_SHOWN | WM_SUB_FILES, 2, {1, 1, 2, 21}, 0, 22, 0, 79},
    };
    for (const Case& c : cases) {
        cfg.set_X_swin(c.twoWindows);
        cfg.set_X_site(c.above);
        // The mode bits decide whether the area is split or the third window covers it; WM_NESTED
        // turns a split back into the whole area.
        state.windowMode = c.windowMode;
        state.windowSwap = 0;
        display->paintScreen();
        showMadeUp(c.window, 60);
        const WindowGeometry& g = display->currentGeometry();
        EXPECT_EQ(display->currentSlot(), c.window) << c.what;
        EXPECT_EQ(g.left, c.g.left) << c.what;
        EXPECT_EQ(g.top, c.g.top) << c.what;
        EXPECT_EQ(g.columns, c.g.columns) << c.what;
        EXPECT_EQ(g.rows, c.g.rows) << c.what;
        EXPECT_EQ(chars(c.frameTop, c.frameLeft, c.frameLeft), "r") << c.what;
        EXPECT_EQ(chars(c.frameTop, c.frameRight, c.frameRight), "7") << c.what;
        EXPECT_EQ(chars(c.frameBottom, c.frameLeft, c.frameLeft), "L") << c.what;
        EXPECT_EQ(chars(c.frameBottom, c.frameRight, c.frameRight), "J") << c.what;
    }
}

TEST_F(DisplayTest, ViewerInTheThirdWindow) {
    struct Recorder : PanelHooks {
        int viewerDraws = 0;
        void drawViewer() override { ++viewerDraws; }
        std::string_view viewerFileName() override { return "D:\\README.TXT"; }
    } hooks;
    // The display calls back into this local object, so it must be taken out again before the test
    // returns.
    display->setHooks(&hooks);
    cfg.set_X_viewid(76);
    cfg.set_C_vfile(0x1E);
    cfg.set_C_mes(0x1F);
    display->paintScreen();
    state.current.displayName.assign("OTHER.TXT");  // the title names the viewer's file, not this
    for (const bool viewer : {false, true}) {
        state.windowMode = WM_SUB_SHOWN | WM_SUB_MEMORY | (viewer ? WM_SUB_VIEWER : WM_SUB_FILES);
        // kRecomputeLayout names no window: the layout picks the current one from windowMode, here
        // the third because WM_SUB_SHOWN is set.
        display->layoutWindows(kRecomputeLayout);
        EXPECT_EQ(state.currentWindow, 2);
        // For the viewer this field holds the text width from X_viewid, 76, instead of a number of
        // entry columns, and the viewer gets one row more than a file list.
        EXPECT_EQ(display->currentGeometry().columns, viewer ? 76 : 2);
        EXPECT_EQ(display->currentGeometry().rows, viewer ? 22 : 21);
        EXPECT_EQ(screen.state().labelSet, viewer ? LabelSet::View : LabelSet::Main);
    }
    screen.state().shiftShown = 0;
    // The last pass of the loop left the viewer mode on, so this draw goes to the viewer hook. It
    // also has to drop the remembered shift state, which was set to 0 just above so that the
    // change shows.
    display->drawWindow();
    EXPECT_EQ(hooks.viewerDraws, 1);
    EXPECT_EQ(screen.state().shiftShown, kShiftUnknown);
    EXPECT_EQ(chars(0, 0, 24), "File name: D:\\README.TXT ");
    EXPECT_EQ(attrAt(0, 0), 0x1E);
    EXPECT_EQ(chars(0, 63, 67), "Line:");
    EXPECT_EQ(attrAt(63, 0), 0x1F);

    // Leaving the sub-window: the window beside the loop's other one becomes current again.
    state.windowMode = 0;
    // The two file windows are 0 and 1, so naming 0 as the other one makes 1 current.
    display->setLoopOtherWindow(0);
    display->layoutWindows(kRecomputeLayout);
    EXPECT_EQ(state.currentWindow, 1);
    display->setHooks(nullptr);
}

TEST_F(DisplayTest, ColumnWidthsAndFallbacks) {
    struct Case {
        const char* what;
        std::uint8_t width0, width1;
        int columns0, columns1, left1;
        bool swinAfter;
    };
    // The second window starts after the first one's column and divides what is left: widths 26
    // and 26 leave 54 cells, which hold two columns starting at 27. Widths 50 and 40 need 90
    // cells, so the layout gives up the second window and clears X_swin.
    const Case cases[] = {
        {"26 and 26 side by side", 26, 26, 1, 2, 27, true},
        {"40 and 20", 40, 20, 1, 2, 41, true},
        {"too wide for two windows", 50, 40, 1, 1, 41, false},
    };
    for (const Case& c : cases) {
        // Set for each case because a layout that does not fit two windows clears it in the
        // configuration itself.
        cfg.set_X_swin(true);
        cfg.set_X_site(false);
        cfg.X_swid()[0] = c.width0;
        cfg.X_swid()[1] = c.width1;
        display->layoutWindows(0);
        EXPECT_EQ(cfg.X_swin(), c.swinAfter) << c.what;
        EXPECT_EQ(display->geometry(0).columns, c.columns0) << c.what;
        if (c.swinAfter) {
            EXPECT_EQ(display->geometry(1).columns, c.columns1) << c.what;
            EXPECT_EQ(display->geometry(1).left, c.left1) << c.what;
        }
    }
    // A column wider than the screen is cut to the screen.
    cfg.set_X_swin(false);
    cfg.X_swid()[0] = 120;
    display->layoutWindows(0);
    EXPECT_EQ(cfg.X_swid()[0], 80);
    EXPECT_EQ(display->geometry(0).columns, 1);
}

// A terminal narrower than a window's column cuts the column to the screen; when the terminal is
// wide enough again the column comes back, unless another width was chosen for it meanwhile.
TEST_F(DisplayTest, ColumnCutToANarrowScreenComesBackWhenTheScreenGrows) {
    struct Step {
        const char* what;
        std::uint16_t screen;
        std::uint8_t chosen;  // a width set before the layout, 0: none
        std::uint8_t width;   // X_swid of the window after it
    };
    // The steps build on each other and must keep their order. Going from 20 to 35 columns gives
    // 35, not 30, because the width remembered is the original 40 and not the last cut. Once 16
    // replaces the 30 left by a cut, the 40 is forgotten.
    const Step steps[] = {
        {"80 columns", 80, 0, 40},
        {"30 columns cut it", 30, 0, 30},
        {"20 columns cut it further", 20, 0, 20},
        {"35 columns: as wide as the screen", 35, 0, 35},
        {"80 columns: the width it had", 80, 0, 40},
        {"30 columns cut it again", 30, 0, 30},
        {"a width chosen on the narrow screen", 30, 16, 16},
        {"80 columns: the chosen width stays", 80, 0, 16},
    };
    cfg.set_X_swin(false);
    cfg.X_swid()[0] = 40;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        cfg.set_T_width(st.screen);
        if (st.chosen != 0) cfg.X_swid()[0] = st.chosen;
        display->layoutWindows(0);
        EXPECT_EQ(cfg.X_swid()[0], st.width);
        // Whole columns only: 80 / 16 gives 5, while 30 / 16 gives 1.
        EXPECT_EQ(display->geometry(0).columns, st.screen / st.width);
    }
}

TEST_F(DisplayTest, SettingsKeptForTheNextRunAreTheChosenOnesNotTheNarrowScreensCut) {
    cfg.set_X_swin(true);
    cfg.set_X_site(false);
    cfg.X_swid()[0] = 40;
    cfg.X_swid()[1] = 40;
    cfg.set_T_width(30);
    display->layoutWindows(0);
    // Confirms that the layout really cut the width and dropped the second window; otherwise the
    // checks after the restore would pass without anything having been restored.
    ASSERT_EQ(cfg.X_swid()[0], 30);
    ASSERT_FALSE(cfg.X_swin());

    display->restoreFittedSettings();
    EXPECT_EQ(cfg.X_swid()[0], 40);
    EXPECT_TRUE(cfg.X_swin());

    // A width chosen on the narrow screen is the user's and stays.
    display->layoutWindows(0);
    // The layout has just cut the width to 30 again, as T_width is unchanged. Since 16 differs
    // from that cut, the restore leaves it alone.
    cfg.X_swid()[0] = 16;
    display->restoreFittedSettings();
    EXPECT_EQ(cfg.X_swid()[0], 16);
}

TEST_F(DisplayTest, FrameFitsTheEntriesWithFbox) {
    cfg.set_X_swin(false);
    struct Case {
        bool fbox;
        int bottomRow;
        int rightCol;
    };
    // The fitted frame comes first and the full one last, so a full frame is still on the screen
    // for the checks after the loop. Three entries need one column of 40 cells, with the bottom
    // edge in row 4.
    for (const Case& c : {Case{true, 4, 39}, Case{false, 22, 79}}) {
        cfg.set_X_fbox(c.fbox);
        display->paintScreen();
        showMadeUp(0, 3);
        EXPECT_EQ(display->memory(0).rowsUsed, c.fbox ? 3 : 21);
        EXPECT_EQ(chars(c.bottomRow, 0, 0), "L") << c.fbox;
        EXPECT_EQ(chars(c.bottomRow, c.rightCol, c.rightCol), "J") << c.fbox;
    }
    // The full frame of the last draw is blanked where the fitted frame does not reach.
    cfg.set_X_fbox(true);
    // There is no paintScreen before this draw, so the cells outside the smaller frame must be
    // blanked by the layout and drawing themselves.
    showMadeUp(0, 3);
    EXPECT_EQ(rowText(22), std::string(80, ' '));
    EXPECT_EQ(chars(0, 40, 79), std::string(40, ' '));
    // The made-up entries have a date and time of zero, which prints as 80-00-00 because the years
    // count from 1980.
    EXPECT_EQ(chars(3, 0, 39), "| N0002   .TXT        2 80-00-00  0:00 |");
}

TEST_F(DisplayTest, LastPageStaysFullAndStaleEntriesGo) {
    cfg.set_X_swin(false);
    cfg.set_X_fbox(false);
    // 50 entries in 2 columns of 21: the second page starts at 42 and would show 8 entries.
    showMadeUp(0, 50);
    Window& w = state.windows[0];
    w.top = 42;
    w.cursor = 3;  // entry 45
    cfg.set_X_fwin(true);
    display->drawWindow();
    // With X_fwin the top moves back to 50 - 42 = 8 so that the page is full, and the cursor,
    // which counts from the top, grows to 37 to stay on entry 45.
    EXPECT_EQ(w.top, 8);
    EXPECT_EQ(w.top + w.cursor, 45);
    EXPECT_EQ(chars(1, 2, 6), "N0008");
    cfg.set_X_fwin(false);
    w.top = 42;
    w.cursor = 3;
    display->drawWindow();
    EXPECT_EQ(display->memory(0).shown, 8);
    // Entries 42 to 49 fill rows 1 to 8 of the first column, so entry 49 is in row 8 and
    // everything after it is unused.
    EXPECT_EQ(chars(8, 2, 6), "N0049");
    // Positions the short page does not use are blank, not left from the full page before.
    EXPECT_EQ(chars(9, 1, 78), std::string(78, ' '));
    EXPECT_EQ(chars(1, 41, 78), std::string(38, ' '));
}

TEST_F(DisplayTest, StatusLineForms) {
    cfg.set_X_swin(true);
    temp.numberedFiles("BIG", 1500);
    std::string error;
    // The size given for the drive fixes the free space, so the status line can be compared as a
    // whole.
    ASSERT_TRUE(addDriveSpec(*dosState, "E=" + temp.path() + "/BIG,size=1048576", error)) << error;
    display->paintScreen();
    show(0, "E:\\");
    // One part of a long directory holds 1024 entries. At 21 to a page that makes 49 pages, the
    // last one not full.
    EXPECT_EQ(chars(22, 2, 37), "1024+  0+      1,048,576 free[01/49]");
    state.windows[0].panel.pageNumber = 1;
    display->reloadWindow();
    display->drawWindow();
    // The second part has the remaining 1500 - 1024 = 476 entries, or 23 pages. The plus after the
    // part number is gone, as no further part follows.
    EXPECT_EQ(chars(22, 2, 37), " 476+  1       1,048,576 free[01/23]");

    Window& w = state.windows[0];
    w.markCount = 2;
    w.markedBytes = 1234567;
    w.cursor = 30;
    display->drawStatusLine();
    // Marks replace the file count, and the marked bytes replace the free space. Cursor 30 counts
    // from 0, and 30 / 21 = 1 puts it on the second page.
    EXPECT_EQ(chars(22, 2, 37), "   2.MARKS     1,234,567 USED[02/23]");

    // A narrow frame cuts the text before the frame's corner.
    cfg.X_swid()[0] = 30;
    state.windows[0].panel.pageNumber = 0;  // a change of directory starts at the first part
    display->paintScreen();
    show(0, "D:\\");
    // The frame fits its entries here, so the bottom edge is in the row after the last entry. It
    // is 30 cells wide, and the text stops before its last cell, cutting "free" to "fr".
    EXPECT_EQ(chars(state.windows[0].panel.visibleCount + 1, 0, 29).substr(0, 30), "L-   1 files     1,048,576 frJ");
}

TEST_F(DisplayTest, PathLineShortenedFromTheLeft) {
    cfg.set_X_swin(true);
    struct Case {
        const char* what;
        std::string path;
        std::string shown;  // the top edge from column 0 to 39
    };
    const std::string kanji = "\x88\x9F";
    std::string dbcs;
    for (int i = 0; i < 20; ++i) dbcs += kanji;
    // A path of up to 35 bytes fits between "r- " and " 7" in the 40 cells. A longer one keeps its
    // drive, shows "<" in place of the backslash and then its last 32 bytes. If those would start
    // on a trail byte, 33 are shown and the blank before the corner is given up.
    const Case cases[] = {
        {"fits", "D:\\SHORT", "r- D:\\SHORT " + std::string(27, '-') + "7"},
        {"longest that fits", "D:\\" + std::string(32, 'A'), "r- D:\\" + std::string(32, 'A') + " 7"},
        {"one more byte", "D:\\" + std::string(33, 'A'), "r- D:<" + std::string(32, 'A') + " 7"},
        {"long", "D:\\ABCDEFGHIJ\\KLMNOPQRST\\UVWXYZ0123\\456789",
         "r- D:<HIJ\\KLMNOPQRST\\UVWXYZ0123\\456789 7"},
        // The byte where the tail should start is a trail byte: the tail starts one byte earlier.
        {"cut on a trail byte", "D:\\X" + dbcs + "Z", "r- D:<" + dbcs.substr(0, 32) + "Z7"},
        {"cut on a lead byte", "D:\\X" + dbcs + "ZZ", "r- D:<" + dbcs.substr(0, 30) + "ZZ 7"},
    };
    for (const Case& c : cases) {
        display->paintScreen();
        useWindow(0, c.path);
        Window& w = state.windows[0];
        // One made-up entry stands in for reading the directory, so the paths in the table need
        // not exist.
        w.panel.visibleCount = 1;
        w.index[0] = EntryIndex{ET_FILE, 0};
        w.entries[0] = FileEntry{};
        display->layoutWindows(0);
        display->drawWindow();
        EXPECT_EQ(chars(0, 0, 39), c.shown.substr(0, 40)) << c.what;
    }
}

TEST_F(DisplayTest, OneLineScrollsMatchAFullRedraw) {
    cfg.set_X_swin(false);
    cfg.set_X_fbox(true);
    showMadeUp(0, 60);
    Window& w = state.windows[0];
    for (int step = 0; step < 3; ++step) display->scrollListUp();
    // Entries run down the first column and on into the second, so a scroll by one also moves an
    // entry across: with top 3, entry 23 ends the first column and entry 24 starts the second.
    EXPECT_EQ(w.top, 3);
    const auto scrolled = screenRows(0, 23);
    // The screen is painted anew before the comparison, so that the full redraw cannot borrow
    // cells from the scrolled picture.
    display->paintScreen();
    display->drawWindow();
    EXPECT_EQ(screenRows(0, 23), scrolled);
    EXPECT_EQ(chars(21, 2, 6), "N0023");
    EXPECT_EQ(chars(1, 42, 46), "N0024");

    display->scrollListDown();
    EXPECT_EQ(w.top, 2);
    const auto back = screenRows(0, 23);
    display->paintScreen();
    display->drawWindow();
    EXPECT_EQ(screenRows(0, 23), back);
    EXPECT_EQ(chars(1, 2, 6), "N0002");
}

TEST_F(DisplayTest, ReloadShowsTheMessageLineAsOneEntry) {
    temp.file("W/A.TXT");
    display->paintScreen();
    show(0, "D:\\W");
    // Drive 4 is D, counting A as 1. Showing the window has also made W the current directory of
    // that drive.
    EXPECT_EQ(dos->currentDirectory(4, false).value(), "W");
    Window& w = state.windows[0];
    // Marks, top and cursor are given values other than 0 so that the reset by the failed read can
    // be seen.
    w.markCount = 3;
    w.top = 1;
    w.cursor = 1;
    show(0, "Q:\\NOWHERE");
    // last is the position of the last entry, not a count: 0 means the single entry that holds the
    // message.
    EXPECT_EQ(w.last, 0);
    EXPECT_EQ(w.top, 0);
    EXPECT_EQ(w.cursor, 0);
    EXPECT_EQ(w.markCount, 0);
    EXPECT_EQ(chars(1, 0, 39), "| Invalid drive                        |");
    EXPECT_EQ(attrAt(2, 1), 0x0F);  // Color[0]
    EXPECT_EQ(chars(2, 2, 37), "   1 files             0 free[01/01]");
}

TEST_F(DisplayTest, TitleAndBottomLines) {
    struct Case {
        const char* what;
        std::uint16_t unuse;
        bool noClock;
        std::uint8_t cut;
        int bannerWidth;      // cells of row 23 written in C_title
        bool bannerOnBottom;
        bool suppressed;
    };
    // With the clock's place kept, the bottom line fills cells 0 to 61; without it, cells 0 to 78,
    // so the last cell of the row is left alone even then. With X_unuse set to 1 the banner moves
    // to row 0 and fills all 80 cells there.
    const Case cases[] = {
        {"banner and the clock's place", 0, false, 0, 62, true, false},
        {"no clock: the whole line", 0, true, 0, 79, true, false},
        {"title line carries the banner", 1, false, 0, 79, false, false},
        {"names set aside take the clock's place", 0, false, 5, 79, true, true},
    };
    for (const Case& c : cases) {
        cfg.set_X_unuse(c.unuse);
        cfg.set_X_time(c.noClock);
        display->paintScreen();
        useWindow(0, "D:\\");
        // The line is first drawn with no names set aside, so the last case tests the change from
        // 0 to 5.
        state.windows[0].cutCount = 0;
        display->drawBottomLine();
        if (c.cut) {
            state.windows[0].cutCount = c.cut;
            display->drawBottomLine();
        }
        // This bit of the configuration word tells whether the clock is held back while the count
        // of names set aside is shown in its place.
        const bool suppressed = (cfg.wordAt(0x0080) & 0x0020) != 0;
        EXPECT_EQ(suppressed, c.suppressed) << c.what;
        if (!c.cut) {
            EXPECT_EQ(rowText(23).substr(0, 34), c.bannerOnBottom ? "[ Vexa ] Version 1.15(Dec 12 1998)" : std::string(34, ' '))
                << c.what;
            EXPECT_EQ(attrAt(c.bannerWidth - 1, 23), 9) << c.what;
            EXPECT_NE(attrAt(c.bannerWidth, 23), 9) << c.what;
        }
        if (c.unuse) {
            EXPECT_EQ(rowText(0), pad("[ Vexa ] Version 1.15(Dec 12 1998)", 80)) << c.what;
            EXPECT_EQ(attrAt(79, 0), 9) << c.what;
        }
    }
}

}  // namespace
}  // namespace vx::testing
