#include "launcher/viewer/viewer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/viewer/tests/viewer_fixture.h"

namespace vx::testing {
namespace {

using namespace std::string_literals;

// Rows of a 20-column window for texts that exercise each formatting rule.
TEST_F(ViewerTest, RowsFollowTheFormattingRules) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;  // the first rows shown, trailing blanks dropped
    } cases[] = {
        {"a line of exactly the row width, then a row with only the mark",
         "ABCDEFGHIJKLMNOPQRST\nx", {"ABCDEFGHIJKLMNOPQRST", "$", "x", ""}},
        {"a double-byte character that would start in the last column moves on",
         std::string(19, 'A') + "\x82\xA0\n", {std::string(19, 'A'), "\x82\xA0$", ""}},
        {"CR LF, LF CR, CR CR, lone CR and LF end one line each; LF LF ends two",
         "a\r\nb\n\rc\r\rd\re\nf\n\ng", {"a$", "b$", "c$", "d$", "e$", "f$", "$", "g", ""}},
        {"NUL and DEL as caret pairs", "x\0y\x7Fz"s, {"x^@y^\xBFz", ""}},
        {"a caret pair does not start in the last column",
         std::string(19, 'A') + "\x01" "B", {std::string(19, 'A'), "^AB", ""}},
        {"a lead byte without a trail byte is shown alone", "\x82\n" "b", {"\x82$", "b", ""}},
        {"tabs every 8 columns", "\tX\nab\tY", {"        X$", "ab      Y", ""}},
        {"a tab after a colour sequence counts the sequence's bytes as columns", "\x1B[31mA\tB",
         {"A     B", ""}},
        {"an ESC that is no colour sequence is a caret pair", "\x1B" "Z", {"^[Z", ""}},
        {"a long line wraps at the row width", std::string(45, 'w'),
         {std::string(20, 'w'), std::string(20, 'w'), std::string(5, 'w'), ""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->closeViewerFile();
        screen.clearScreen();
        show(writeFile("F" + std::to_string(n++) + ".TXT", c.bytes));
        for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(rowText(static_cast<int>(r)), c.rows[r]) << "row " << r;
    }
}

TEST_F(ViewerTest, ColoursOfTextMarksAndSequences) {
    show(writeFile("C.TXT", "a\x1B[32mb\nc"));
    EXPECT_EQ(rowText(0), "ab$");
    EXPECT_EQ(attrAt(0, 0), 0x0F);  // C_vtext
    EXPECT_EQ(attrAt(1, 0), 0x0A);  // green from the sequence
    EXPECT_EQ(attrAt(2, 0), 0x0E);  // C_vlf for the line-end mark
    EXPECT_EQ(attrAt(0, 1), 0x0F);  // the next row starts in C_vtext again
}

TEST_F(ViewerTest, TabKeyAlternatesEightAndFourColumnStops) {
    show(writeFile("T.TXT", "\tX"));
    EXPECT_EQ(rowText(0), "        X");
    view->toggleTabWidth();
    EXPECT_EQ(rowText(0), "    X");
    view->toggleTabWidth();
    EXPECT_EQ(rowText(0), "        X");
}

TEST_F(ViewerTest, PagesKeepTheFirstAndTheLastPageFull) {
    show(writeFile("P.TXT", numberedLines(100)));
    EXPECT_EQ(rowText(0), "L0001$");
    view->viewerPageUp();
    EXPECT_EQ(rowText(0), "L0001$");
    view->viewerPageDown();
    EXPECT_EQ(rowText(0), "L0011$");
    for (int i = 0; i < 12; ++i) view->viewerPageDown();
    EXPECT_EQ(rowText(0), "L0091$");
    EXPECT_EQ(rowText(9), "L0100$");
    view->viewerPageUp();
    EXPECT_EQ(rowText(0), "L0081$");
    for (int i = 0; i < 12; ++i) view->viewerPageUp();
    EXPECT_EQ(rowText(0), "L0001$");
}

TEST_F(ViewerTest, APageKeepingAllButOneRowMovesOneRow) {
    cfg.set_X_viewp(9);  // window rows - 1
    show(writeFile("P.TXT", numberedLines(30)));
    view->viewerPageDown();
    EXPECT_EQ(rowText(0), "L0002$");
    view->viewerPageUp();
    EXPECT_EQ(rowText(0), "L0001$");
}

TEST_F(ViewerTest, LineStepsScrollAndStopAtBothEnds) {
    show(writeFile("S.TXT", numberedLines(12)));
    view->viewerLineUp();
    EXPECT_EQ(rowText(0), "L0001$");
    view->viewerLineDown();
    EXPECT_EQ(rowText(0), "L0002$");
    EXPECT_EQ(rowText(9), "L0011$");
    view->viewerLineDown();
    view->viewerLineDown();  // the last row is already shown
    EXPECT_EQ(rowText(0), "L0003$");
    EXPECT_EQ(rowText(9), "L0012$");
    view->viewerLineUp();
    EXPECT_EQ(rowText(0), "L0002$");
    EXPECT_EQ(rowText(9), "L0011$");
}

TEST_F(ViewerTest, LineCursorMovesThenScrollsAndIsHighlighted) {
    cfg.set_X_viewm(VIEWM_CURSOR);
    show(writeFile("K.TXT", numberedLines(15)));
    EXPECT_EQ(attrAt(0, 0), 0x70);
    for (int i = 0; i < 9; ++i) view->viewerLineDown();
    EXPECT_EQ(view->cursorRow(), host.geo.top + 9);
    EXPECT_EQ(attrAt(0, 9), 0x70);
    EXPECT_EQ(attrAt(0, 8), 0x0F);
    EXPECT_EQ(view->viewerLineNumber(0), 10);
    view->viewerLineDown();  // on the bottom row: the window scrolls
    EXPECT_EQ(rowText(0), "L0002$");
    EXPECT_EQ(rowText(9), "L0011$");
    EXPECT_EQ(attrAt(0, 9), 0x70);
    EXPECT_EQ(view->viewerLineNumber(0), 11);
    for (int i = 0; i < 10; ++i) view->viewerLineDown();  // runs into the end: the cursor stays on the last row
    EXPECT_EQ(rowText(9), "L0015$");
    EXPECT_EQ(attrAt(0, 9), 0x70);
    EXPECT_EQ(view->viewerLineNumber(0), 15);
    for (int i = 0; i < 9; ++i) view->viewerLineUp();
    EXPECT_EQ(view->cursorRow(), host.geo.top);
    view->viewerLineUp();  // on the top row: the window scrolls down, the old cursor row is plain
    EXPECT_EQ(rowText(0), "L0005$");
    EXPECT_EQ(attrAt(0, 0), 0x70);
    EXPECT_EQ(attrAt(0, 1), 0x0F);
}

TEST_F(ViewerTest, PositionFiguresOfAnEmptyFileAndOfTheEnd) {
    show(writeFile("E.TXT", ""));
    EXPECT_EQ(figures(), "    1    0%");
    for (const auto& r : page()) EXPECT_EQ(r, "");
    view->viewerBottom();
    view->viewerLineDown();
    view->viewerLineUp();
    view->viewerPageDown();
    view->setSearchText("x");
    EXPECT_FALSE(view->searchForward());
    EXPECT_FALSE(view->searchBackward());
    EXPECT_EQ(figures(), "    1    0%");
    for (const auto& r : page()) EXPECT_EQ(r, "");
}

TEST_F(ViewerTest, LineNumbersPastSixtyFiveThousandWrapAndMovesBackRecount) {
    // 70000 rows: more than 16-bit line numbers and far more than the small layout's 1024 lengths.
    show(writeFile("N.TXT", numberedLines(70000, 5, "")));
    view->viewerBottom();
    EXPECT_EQ(rowText(0), "69991$");
    EXPECT_EQ(rowText(9), "70000$");
    EXPECT_EQ(figures(), " 4455  100%");  // 69991 - 65536
    EXPECT_EQ(view->viewerLineNumber(0), static_cast<std::uint16_t>(69991));
    // A jump to line 100 steps back by the 16-bit difference: far past the recorded lengths.
    view->jumpToLine(100);
    EXPECT_EQ(rowText(0), "65636$");
    EXPECT_EQ(rowText(1), "65637$");
    for (int i = 0; i < 1500; ++i) view->viewerLineUp();
    EXPECT_EQ(rowText(0), "64136$");
    EXPECT_EQ(rowText(9), "64145$");
    view->viewerTop();
    EXPECT_EQ(rowText(0), "00001$");
    EXPECT_EQ(figures(), "    1    0%");
}

TEST_F(ViewerTest, QuitWithQDoesNotRememberThePositionButEscapeAndOthersDo) {
    const std::string path = writeFile("R.TXT", numberedLines(100));
    const struct {
        const char* what;
        std::vector<KeyCode> keys;
        bool remembered;
    } cases[] = {
        {"Q", {KC_PDOWN, 'Q'}, false},
        {"q", {KC_PDOWN, 'q'}, false},
        {"ESC", {KC_PDOWN, KC_ESC}, true},
        {"ENTER", {KC_PDOWN, KC_ENTER}, true},
        {"right mouse button", {KC_PDOWN, KC_MOUSERU}, true},
        {"the key that opened the viewer", {KC_PDOWN, 'V'}, true},
        {"a key command", {KC_PDOWN, KC_COMMAND | 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        history.viewed.clear();
        keys.last = 'V';
        keys.queue.assign(c.keys.begin(), c.keys.end());
        ASSERT_TRUE(view->setViewerPath(path));
        EXPECT_EQ(view->runViewer(VMODE_PATH), 0);
        EXPECT_FALSE(view->fileOpen());
        EXPECT_EQ(history.viewed.count(path), c.remembered ? 1u : 0u);
        if (c.remembered) {
            EXPECT_EQ(history.viewed[path], 10);
        }
        EXPECT_EQ(view->keptLine().substr(0, 6), "L0011\n");
    }
    EXPECT_EQ(host.commands, std::vector<KeyCode>{KC_COMMAND | 3});
    // A key command sees the line it was given on (%l), not the one kept at the last leaving.
    history.viewed.clear();
    keys.queue = {KC_PDOWN, KC_PDOWN, KC_COMMAND | 4};
    host.commandResult = 0x81;
    ASSERT_TRUE(view->setViewerPath(path));
    EXPECT_EQ(view->runViewer(VMODE_PATH), 0x81);
    EXPECT_EQ(host.keptAtCommand.substr(0, 6), "L0021\n");
    // The remembered position is where the next opening starts.
    keys.queue = {KC_ESC};
    ASSERT_TRUE(view->setViewerPath(path));
    view->runViewer(VMODE_PATH);
    EXPECT_EQ(rowText(0), "L0021$");
}

TEST_F(ViewerTest, ForwardSearchHighlightsTheFoundRowOrShowsTheLastPage) {
    std::string text = numberedLines(100);
    const auto insertAfter = [&](const std::string& line, const std::string& word) {
        const auto at = text.find(line) + line.size();
        text.insert(at, word);
    };
    insertAfter("L0050", " needle");
    insertAfter("L0095", " pin");
    show(writeFile("Q.TXT", text));
    const struct {
        const char* what;
        std::string search;
        bool found;
        std::string top;
        int highlighted;  // window row in C_vcur, -1 none
    } cases[] = {
        {"found: the row at the top", "needle", true, "L0050 needle$", 0},
        {"found on the last page: the row lower down", "pin", true, "L0091$", 4},
        {"not found: the last page", "absent", false, "L0091$", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->viewerTop();
        const int beeps = machine.beeps;
        view->setSearchText(c.search);
        EXPECT_EQ(view->searchForward(), c.found);
        EXPECT_EQ(machine.beeps, beeps + 1);
        EXPECT_EQ(rowText(0), c.top);
        for (int r = 0; r < host.geo.rows; ++r)
            EXPECT_EQ(attrAt(0, r), r == c.highlighted ? 0x70 : 0x0F) << "row " << r;
        // The next redraw no longer highlights it.
        view->redrawViewer();
        EXPECT_EQ(attrAt(0, std::max(c.highlighted, 0)), 0x0F);
    }
}

TEST_F(ViewerTest, SearchWithoutTextOnlyBeeps) {
    show(writeFile("Q.TXT", numberedLines(30)));
    const auto before = page();
    EXPECT_FALSE(view->searchForward());
    EXPECT_FALSE(view->searchBackward());
    EXPECT_EQ(machine.beeps, 2);
    EXPECT_EQ(page(), before);
}

TEST_F(ViewerTest, BackwardSearchFindsTheRowAboveAndStopsAtTheStart) {
    std::string text = numberedLines(100);
    text.insert(text.find("L0040") + 5, " mark");
    show(writeFile("B.TXT", text));
    view->viewerBottom();
    view->setSearchText("mark");
    EXPECT_TRUE(view->searchBackward());
    EXPECT_EQ(rowText(0), "L0040 mark$");
    EXPECT_EQ(attrAt(0, 0), 0x70);
    EXPECT_FALSE(view->searchBackward());  // only rows above the top are searched
    EXPECT_EQ(rowText(0), "L0001$");
}

// Case-sensitive matches may run on into the next row but never past the file's bytes; with
// X_viewm bit 10h the match must lie within one row. The forward search begins below the top row,
// so every text starts with a row of its own.
TEST_F(ViewerTest, MatchesAcrossRowsAndAtTheEndOfTheFile) {
    const std::string wrapped = "-\n" + std::string(18, 'x') + "ab" + "cd\n";  // "ab" ends a row, "cd" starts the next
    const struct {
        const char* what;
        std::string bytes;
        std::uint16_t viewm;
        std::string search;
        bool found;
    } cases[] = {
        {"runs on into the next row", wrapped, 0, "abc", true},
        {"ignoring case: within the row only", wrapped, VIEWM_NOCASE, "abc", false},
        {"ignoring case within the row", wrapped, VIEWM_NOCASE, "Xab", true},
        {"the file ends before the text does", "-\nzzab", 0, "abc", false},
        {"the file ends with the text", "-\nzzabc", 0, "abc", true},
        {"the file ends before the text does, ignoring case", "-\nzzab", VIEWM_NOCASE, "ABC", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->closeViewerFile();
        cfg.set_X_viewm(c.viewm);
        show(writeFile("M" + std::to_string(n++) + ".TXT", c.bytes));
        view->setSearchText(c.search);
        EXPECT_EQ(view->searchForward(), c.found);
    }
}

// A match whose tail lies beyond the two blocks in memory is compared with the file's own bytes.
TEST_F(ViewerTest, MatchReachingPastTheBytesInMemoryReadsTheFile) {
    // 50 rows of 20 bytes, then one row of colour sequences that runs to the end of the second
    // block and ends with the first three bytes of the text; the rest of it follows in the file.
    std::string text;
    for (int i = 0; i < 50; ++i) text += std::string(19, 'y') + "\n";
    while (text.size() + 5 <= 2045) text += "\x1B[31m";
    ASSERT_EQ(text.size(), 2045u);
    const struct {
        std::string tail;
        bool found;
    } cases[] = {{"needle" + std::string(3000, 'z'), true}, {"neeDle" + std::string(3000, 'z'), false}};
    int n = 0;
    for (const auto& c : cases) {
        view->closeViewerFile();
        show(writeFile("L" + std::to_string(n++) + ".TXT", text + c.tail));
        view->setSearchText("needle");
        EXPECT_EQ(view->searchForward(), c.found) << c.tail.substr(0, 6);
    }
}

TEST_F(ViewerTest, JumpToLineAndTheLastFullPage) {
    show(writeFile("J.TXT", numberedLines(100)));
    const struct {
        std::uint16_t line;
        std::string top;
    } cases[] = {{50, "L0050$"}, {7, "L0007$"}, {97, "L0091$"}, {1, "L0001$"}};
    for (const auto& c : cases) {
        view->jumpToLine(c.line);
        EXPECT_EQ(rowText(0), c.top) << c.line;
    }
    host.edits = {{"42", KC_ENTER}, {"9", KC_ESC}};
    keys.queue = {'J', 'J', KC_ESC};
    view->closeViewerFile();
    ASSERT_TRUE(view->setViewerPath(writeFile("J.TXT", numberedLines(100))));
    view->runViewer(VMODE_PATH);
    EXPECT_EQ(history.viewed[view->viewerPath().data()], 41);  // ESC left it at line 42
    EXPECT_EQ(host.editTitles, (std::vector<std::string>{" Jump ", " Jump "}));
}

TEST_F(ViewerTest, SearchTextIsAskedForAndRepeated) {
    std::string text = numberedLines(60);
    for (const char* l : {"L0020", "L0030"}) text.insert(text.find(l) + 5, " key");
    const std::string path = writeFile("A.TXT", text);
    history.lastSearch = "key";
    host.edits = {{"key", KC_ENTER}, {"nothing", KC_ESC}};
    keys.queue = {'F', ']', 'F', KC_ESC};
    ASSERT_TRUE(view->setViewerPath(path));
    view->runViewer(VMODE_PATH);
    EXPECT_EQ(host.editTitles, (std::vector<std::string>{" Search(F) ", " Search(F) "}));
    // The cancelled prompt kept the text; ESC left the second match at the top.
    EXPECT_EQ(history.viewed[path], 29);
}

TEST_F(ViewerTest, BinaryFileMovesBackBeyondTheRecordedRowsAsForward) {
    std::mt19937 rng(9);
    std::string bytes(65536, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
    const std::string path = writeFile("BIN.DAT", bytes);
    show(path);
    const auto first = page();
    view->viewerBottom();
    for (int i = 0; i < 1300; ++i) view->viewerLineUp();  // more than the 1024 recorded lengths
    const std::uint16_t line = view->viewerLineNumber(0);
    const auto back = page();
    view->viewerTop();
    EXPECT_EQ(page(), first);
    // The same rows reached forward from the start.
    view->closeViewerFile();
    show(path);
    view->jumpToLine(line);
    EXPECT_EQ(page(), back);
}

TEST_F(ViewerTest, RowsOfMoreThan255BytesStepBackExactly) {
    std::string colours;
    for (int i = 0; i < 60; ++i) colours += "\x1B[3" + std::to_string(i % 8) + "m";
    std::string text;
    for (int i = 0; i < 40; ++i) text += "R" + std::to_string(i) + colours + "!\n";  // about 310 bytes a row
    show(writeFile("W.TXT", text));
    EXPECT_EQ(rowText(0), "R0!$");
    for (int i = 0; i < 25; ++i) view->viewerLineDown();
    EXPECT_EQ(rowText(0), "R25!$");
    for (int i = 0; i < 20; ++i) view->viewerLineUp();
    EXPECT_EQ(rowText(0), "R5!$");
    EXPECT_EQ(rowText(1), "R6!$");
}

TEST_F(ViewerTest, OneTenMegabyteLine) {
    std::string bytes(10 * 1024 * 1024, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    show(writeFile("BIG.TXT", bytes));
    EXPECT_EQ(rowText(0), "abcdefghijklmnopqrst");
    view->viewerBottom();
    // 10485760 bytes in rows of 20: the last page ends with the file's last 20 bytes.
    EXPECT_EQ(rowText(9), bytes.substr(bytes.size() - 20));
    EXPECT_EQ(rowText(0), bytes.substr(bytes.size() - 200, 20));
    EXPECT_EQ(figures().substr(5), "  100%");
    view->viewerTop();
    EXPECT_EQ(rowText(0), "abcdefghijklmnopqrst");
}

TEST_F(ViewerTest, FileThatShrinksOrGrowsWhileShown) {
    const std::string line(19, 'A');
    std::string text;
    for (int i = 0; i < 5000; ++i) text += line + "\n";  // 100000 bytes
    const std::string path = writeFile("G.TXT", text);
    const auto onlyFileBytes = [&](char extra) {
        for (const auto& r : page())
            for (char c : r) EXPECT_TRUE(c == 'A' || c == '$' || c == extra) << "shown: " << int(static_cast<unsigned char>(c));
    };

    show(path);
    view->viewerPageDown();
    std::filesystem::resize_file(hostPath("G.TXT"), 3000);
    view->viewerBottom();
    onlyFileBytes(' ');
    view->viewerTop();
    onlyFileBytes(' ');
    view->viewerBottom();
    for (int i = 0; i < 200; ++i) view->viewerLineUp();
    onlyFileBytes(' ');
    view->closeViewerFile();

    std::ofstream(hostPath("G.TXT"), std::ios::binary) << text;
    show(path);
    view->viewerPageDown();
    {
        std::ofstream more(hostPath("G.TXT"), std::ios::binary | std::ios::app);
        for (int i = 0; i < 3000; ++i) more << std::string(19, 'B') << "\n";
    }
    view->viewerBottom();
    EXPECT_EQ(rowText(9), std::string(19, 'B') + "$");
    view->viewerTop();
    EXPECT_EQ(rowText(0), line + "$");
}

TEST_F(ViewerTest, MemoryLayouts) {
    const std::string path = writeFile("Y.TXT", numberedLines(10));
    const struct {
        const char* what;
        std::size_t freeParagraphs;
        std::uint16_t flags;
        std::size_t blocks;
        std::size_t lengths;
        bool workMemory;
    } cases[] = {
        // 12800 paragraphs: 4608 above the first 8192, 4096 of them for lengths, 8 KB for blocks.
        {"large", 12800, 0, 7, 32768, true},
        // 912 above: 512 for lengths, 400 paragraphs (6 KB) for five blocks and the shadow.
        {"large with a small length ring", 8192 + 912, 0, 5, 4096, true},
        {"fewer than 6 KB left for blocks", 8192 + 600, 0, 5, 1024, false},
        {"too little above 128 KB", 8192 + 63, 0, 5, 1024, false},
        {"the copy holds work memory", 12800, SF_COPY_MEMORY, 5, 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.work.assign(c.freeParagraphs * 16, 0);
        state.systemFlags = c.flags;
        const std::uint16_t arenaTop = arena.top();
        show(path);
        EXPECT_EQ(view->ringBlocks(), c.blocks);
        EXPECT_EQ(view->lengthSlots(), c.lengths);
        EXPECT_EQ((state.systemFlags & SF_VIEWER_MEMORY) != 0, c.workMemory);
        EXPECT_EQ(arena.top() != arenaTop, !c.workMemory);
        view->viewerBottom();
        EXPECT_EQ(rowText(9), "L0010$");
        view->closeViewerFile();
        EXPECT_EQ(state.systemFlags & SF_VIEWER_MEMORY, 0);
        EXPECT_EQ(arena.top(), arenaTop);
        EXPECT_EQ(state.windowMode & WM_SUB_VIEWER, 0);
    }
}

TEST_F(ViewerTest, FailedOpeningShowsTheErrorUnlessTheSubWindowIsInUse) {
    host.helpDir = root.empty() ? "" : *dos->dosPathOf(root, false) + "\\";
    EXPECT_EQ(view->openViewerFile(VMODE_HELP), code(DosError::FileNotFound));
    EXPECT_EQ(host.errors, std::vector<DosError>{DosError::FileNotFound});
    EXPECT_EQ(view->viewerPath(), host.helpDir + "JPN.HLP");
    EXPECT_EQ(state.windowMode & WM_SUB_VIEWER, 0);

    cfg.set_X_viewm(VIEWM_SUB);
    EXPECT_EQ(view->openViewerFile(VMODE_HELP), 0);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_NE(state.windowMode & WM_SUB_VIEWER, 0);
    EXPECT_FALSE(view->fileOpen());
    view->redrawViewer();  // the empty sub-window
    view->viewerLineDown();
    for (const auto& r : page()) EXPECT_EQ(r, "");
    // A second opening while the sub-window holds the viewer is refused.
    EXPECT_EQ(view->openViewerFile(VMODE_HELP), -1);
}

TEST_F(ViewerTest, HelpFileAndTheFileUnderTheCursor) {
    const std::string dir = *dos->dosPathOf(root, false);
    writeFile("JPN.HLP", "help\n");
    writeFile("CUR.TXT", "cursor\n");
    host.helpDir = dir + "\\";
    ASSERT_EQ(view->openViewerFile(VMODE_HELP), 0);
    view->redrawViewer();
    EXPECT_EQ(rowText(0), "help$");
    view->closeViewerFile();
    host.entryDir = dir;  // no backslash at its end: one is put between
    host.entryName = "CUR.TXT";
    ASSERT_EQ(view->openViewerFile(VMODE_CURRENT), 0);
    view->redrawViewer();
    EXPECT_EQ(rowText(0), "cursor$");
    EXPECT_EQ(view->viewerPath(), dir + "\\CUR.TXT");
    view->closeViewerFile();
    // A path that does not fit the viewer's 80 bytes is not cut into another file's name.
    host.entryName = std::string(90, 'N');
    EXPECT_EQ(view->openViewerFile(VMODE_CURRENT), code(DosError::PathNotFound));
}

TEST_F(ViewerTest, LayoutToggleKeepsTheSubWindowAfterLeaving) {
    const std::string path = writeFile("D.TXT", numberedLines(30));
    keys.queue = {':', KC_ESC};
    ASSERT_TRUE(view->setViewerPath(path));
    view->runViewer(VMODE_PATH);
    EXPECT_NE(cfg.X_viewm() & VIEWM_SUB, 0);
    EXPECT_NE(state.windowMode & WM_SUB_SHOWN, 0);
    EXPECT_NE(state.windowMode & WM_SPLIT, 0);
    EXPECT_TRUE(view->fileOpen());  // kept open for the sub-window
    EXPECT_NE(state.windowMode & WM_SUB_VIEWER, 0);
    // The sub-window is scrolled from outside and re-entered on the same file.
    view->viewerPageDown();
    keys.queue = {':', KC_ESC};
    view->runViewer(VMODE_REENTER);  // ':' is ignored under bit 1000h of the whole word
    EXPECT_NE(state.windowMode & WM_SPLIT, 0);
    EXPECT_EQ(history.viewed[path], 10);
    // A mode word with bit 1000h ignores the toggle.
    view->closeViewerFile();
    cfg.set_X_viewm(0);
    state.windowMode = 0;
    keys.queue = {':', KC_ESC};
    ASSERT_TRUE(view->setViewerPath(path));
    view->runViewer(VMODE_START_FILE);
    EXPECT_EQ(state.windowMode & WM_SPLIT, 0);
    EXPECT_EQ(cfg.X_viewm() & VIEWM_SUB, 0);
    EXPECT_FALSE(view->fileOpen());
}

TEST_F(ViewerTest, KeyLoopKeys) {
    const std::string path = writeFile("K.TXT", numberedLines(100));
    const struct {
        const char* what;
        std::vector<KeyCode> keys;
        std::uint16_t kept;  // rows to the top when left
    } cases[] = {
        {"blank, '3' and PDOWN page down", {' ', '3', KC_PDOWN}, 30},
        {"'9' and PUP page up", {KC_PDOWN, KC_PDOWN, KC_PDOWN, '9', KC_PUP}, 10},
        {"'2' and DOWN", {'2', KC_DOWN}, 2},
        {"'8' and UP", {'2', '2', '2', '8', KC_UP}, 1},
        {"Shift+'2' and Shift+DOWN", {KC_SHIFT | '2', KC_SHIFT | KC_DOWN}, 2},
        {"Shift+'8' and Shift+UP", {'2', '2', '2', KC_SHIFT | '8', KC_SHIFT | KC_UP}, 1},
        {"'>' and Shift+PDOWN", {'>'}, 90},
        {"'<' and Shift+PUP", {'>', '<', KC_SHIFT | KC_PDOWN, KC_SHIFT | KC_PUP}, 0},
        {"'-' shows the line cursor", {'-', '2', '2'}, 2},
        {"unknown keys are ignored", {'Z', KC_F10, '2'}, 1},
        {"mouse in the lower half pages down", {KC_MOUSELD}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        history.viewed.clear();
        keys.queue.assign(c.keys.begin(), c.keys.end());
        keys.queue.push_back(KC_ESC);
        keys.cell.row = static_cast<std::int16_t>(host.geo.top + 7);
        ASSERT_TRUE(view->setViewerPath(path));
        view->runViewer(VMODE_PATH);
        EXPECT_EQ(history.viewed[path], c.kept);
    }
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

// The shipped help text reads cleanly in an 80-column viewer: no control bytes but its CR LF line
// ends (which would show as caret pairs or colours), and no line wraps.
TEST_F(ViewerTest, HelpTextFitsTheViewer) {
    std::ifstream in(VX_HELP_SOURCE, std::ios::binary);
    ASSERT_TRUE(in) << VX_HELP_SOURCE;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 1000u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "at " << i;
        } else if (b != '\n') {
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " at " << i;
        }
    }
    host.geo = {1, 23, 80};
    show(writeFile("JPN.HLP", text));
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    for (std::size_t shown = 0; shown < lines; shown += 23) {
        for (int r = 0; r < 23 && shown + static_cast<std::size_t>(r) < lines; ++r) {
            const std::string row = rowText(r);
            ASSERT_FALSE(row.empty());
            EXPECT_EQ(row.back(), '$') << "row " << shown + r << ": " << row;
        }
        view->viewerPageDown();
        if (shown + 23 + 23 > lines) break;
    }
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

TEST_F(ViewerTest, ShiftedLineStepsRepeatWhileShiftIsHeld) {
    show(writeFile("H.TXT", numberedLines(100)));
    const struct {
        int heldPolls;
        bool down;
        std::string top;
    } cases[] = {{0, true, "L0002$"}, {4, true, "L0007$"}, {2, false, "L0004$"}, {0, false, "L0003$"}};
    for (const auto& c : cases) {
        machine.shiftPolls = c.heldPolls;
        const int flushes = keys.flushes;
        if (c.down) {
            view->viewerLineDown(true);
        } else {
            view->viewerLineUp(true);
        }
        EXPECT_EQ(rowText(0), c.top) << c.heldPolls;
        EXPECT_EQ(keys.flushes - flushes, c.heldPolls + 1);  // the buffer is emptied after each step
    }
}

TEST_F(ViewerTest, EscapeStopsAMoveAtABlockChangeAndTheWindowShowsWhereItStopped) {
    show(writeFile("X.TXT", numberedLines(20000)));  // 120000 bytes
    keys.escapes.assign(10, false);  // ESC is seen at the eleventh poll
    keys.escapes.push_back(true);
    view->viewerBottom();
    const std::string top = rowText(0);
    EXPECT_NE(top, "L19991$");
    EXPECT_LT(view->textOffset(), 20u * 1024u);  // stopped within the first blocks
    // The window is drawn from where it stopped, and the next move goes on normally.
    EXPECT_EQ(top.substr(0, 1), "L");
    keys.escapes.clear();
    view->viewerBottom();
    EXPECT_EQ(rowText(0), "L19991$");
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

// Two-column characters in a window one column wide: each row still takes its bytes, so the
// viewer reaches the end instead of standing still.
TEST_F(ViewerTest, OneColumnWindowStillMovesOverWideCharacters) {
    host.geo = {2, 4, 1};
    show(writeFile("O.TXT", "\x01\x82\xA0zy"));
    EXPECT_EQ(page(), (std::vector<std::string>{"", "", "z", "y"}));
    view->viewerBottom();
    EXPECT_EQ(rowText(3), "y");
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

// X_view4 chooses tab stops every 4 columns by the association pattern rule on the file's name.
TEST_F(ViewerTest, TabStopsOfFourForNamesMatchingXView4) {
    const std::string list("c\0?PP\0.MAKE*\0\0", 14);
    for (std::size_t i = 0; i < list.size(); ++i)
        cfg.setByteAt(static_cast<std::uint16_t>(0x4000 + i), static_cast<std::uint8_t>(list[i]));
    cfg.setPointer(Keyword::X_view4, 0x4000);
    const struct {
        const char* name;
        bool four;
    } cases[] = {
        {"MAIN.C", true},     {"MAIN.CPP", true},  {"MAIN.HPP", true}, {"MAIN.CC", false},
        {"MAKEFILE", true},   {"MAKE.TXT", true},  {"MAK.TXT", false},  {"C", false},
        {"MAIN.PP", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->closeViewerFile();
        show(writeFile(c.name, "\tX"));
        EXPECT_EQ(view->tabMask(), c.four ? 3 : 7);
        EXPECT_EQ(rowText(0), c.four ? "    X" : "        X");
    }
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

// The command loop scrolls the sub-window and templates read the kept line, possibly before the
// window was ever drawn; a smaller layout keeps the line cursor inside the window.
TEST_F(ViewerTest, SubWindowOperationsBeforeTheFirstDrawAndAfterALayoutChange) {
    const std::string path = writeFile("U.TXT", numberedLines(100));
    ASSERT_TRUE(view->setViewerPath(path));
    ASSERT_EQ(view->openViewerFile(VMODE_PATH), 0);
    view->keepViewerLine();
    EXPECT_EQ(view->keptLine().substr(0, 6), "L0001\n");
    view->viewerPageDown();
    EXPECT_EQ(rowText(0), "L0011$");
    view->closeViewerFile();

    cfg.set_X_viewm(VIEWM_CURSOR);
    show(path);
    for (int i = 0; i < 9; ++i) view->viewerLineDown();
    host.geo.rows = 5;  // the sub-window of a split layout
    screen.clearScreen();
    view->viewerLineDown();
    EXPECT_EQ(view->cursorRow(), host.geo.top + 4);
    for (int r = 5; r < 10; ++r) EXPECT_EQ(rowText(r), "") << "row " << r << " lies below the window";
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

// A new layout moves and resizes the window (the sub-window, the whole window area): the line at
// its top stays at the top, and the line cursor keeps its distance from the top while it fits.
TEST_F(ViewerTest, NewLayoutKeepsTheTopLineAndTheCursorsPlace) {
    struct Case {
        const char* what;
        bool lineCursor;
        ViewerGeometry to;
        int cursorBelowTop;  // expected after the change
    };
    const Case cases[] = {
        {"down into a smaller sub-window", false, {15, 5, 20}, 0},
        {"up into a larger window", false, {1, 14, 20}, 0},
        {"the cursor keeps its row", true, {15, 5, 20}, 3},
        {"the cursor of a lower row goes to the bottom", true, {15, 2, 20}, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        host.geo = {2, 10, 20};
        cfg.set_X_viewm(tc.lineCursor ? VIEWM_CURSOR : 0);
        show(writeFile("G.TXT", numberedLines(100)));
        view->viewerPageDown();
        for (int i = 0; i < 3 && tc.lineCursor; ++i) view->viewerLineDown();
        ASSERT_EQ(rowText(0), "L0011$");
        host.geo = tc.to;
        // Before the window is drawn again its figures already count from the kept top.
        EXPECT_EQ(view->viewerLineNumber(0), tc.lineCursor ? 11 + tc.cursorBelowTop : 11);
        view->redrawViewer();
        EXPECT_EQ(rowText(0), "L0011$");
        char bottom[16];
        std::snprintf(bottom, sizeof bottom, "L%04d$", 10 + tc.to.rows);
        EXPECT_EQ(rowText(tc.to.rows - 1), bottom);
        if (tc.lineCursor) {
            EXPECT_EQ(view->cursorRow(), tc.to.top + tc.cursorBelowTop);
            EXPECT_EQ(attrAt(0, tc.cursorBelowTop), 0x70);
        }
        view->viewerPageDown();
        char next[16];
        std::snprintf(next, sizeof next, "L%04d$", 11 + tc.to.rows);
        EXPECT_EQ(rowText(0), next);
        view->closeViewerFile();
    }
}

}  // namespace
}  // namespace vx::testing

namespace vx::testing {
namespace {

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether `name` occurs in `text` as a key name of its own (not inside a longer word or name).
bool namesKey(std::string_view text, std::string_view name) {
    auto partOfName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+'; };
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const bool before = at == 0 || !partOfName(text[at - 1]);
        const std::size_t end = at + name.size();
        const bool after = end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
        if (before && after) return true;
    }
    return false;
}

// Every key that the shipped configuration binds in the keymaps of the file windows, the line
// editor and the viewer is named in the help text's section for that mode (written as the help
// writes keys: Shift+X, Alt+X, ^X).
TEST(HelpText, NamesEveryKeyTheShippedKeymapsBind) {
    const std::string help = readAll(VX_HELP_SOURCE);
    const std::string cfgText = readAll(VX_CFG_SOURCE);
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(cfgText.empty());
    const std::size_t files = help.find("File windows");
    const std::size_t editor = help.find("Line editor");
    const std::size_t viewer = help.find("Viewer (this screen)");
    ASSERT_TRUE(files != std::string::npos && editor != std::string::npos && viewer != std::string::npos);
    ASSERT_TRUE(files < editor && editor < viewer);
    struct Map {
        const char* keyword;
        std::string_view section;
    };
    const std::string_view h(help);
    const Map maps[] = {
        {"A_genr", h.substr(0, files)},
        {"A_main", h.substr(files, editor - files)},
        {"A_edit", h.substr(editor, viewer - editor)},
        {"A_view", h.substr(viewer)},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.keyword);
        const std::size_t open = cfgText.find(std::string("\n") + m.keyword + " = {");
        ASSERT_NE(open, std::string::npos);
        const std::size_t close = cfgText.find("\n}", open);
        std::istringstream rows(cfgText.substr(open + 1, close - open));
        std::string line;
        std::getline(rows, line);  // the keyword's own line
        int keys = 0;
        while (std::getline(rows, line)) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == ';' || line[start] == '}') continue;
            std::string key = line.substr(start, line.find_first_of(" \t=,", start) - start);
            std::string name;
            if (key[0] == '\\') name = "Shift+" + key.substr(1);
            else if (key[0] == '&') name = "Alt+" + key.substr(1);
            else name = key;
            ++keys;
            EXPECT_TRUE(namesKey(m.section, name)) << name << " (" << key << ") is not in the help";
        }
        EXPECT_GT(keys, 0);
    }
}

}  // namespace
}  // namespace vx::testing
