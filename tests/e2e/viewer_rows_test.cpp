// The viewer's rows, moves and searches as a user sees them through the real loader and launcher
// with the delivered configuration: how each kind of byte and line end is shown, paging and line
// steps at both ends of a file, the remembered position, searches, line numbers past 65535, the
// sub-window keys of the file windows, files that are binary, huge, empty or change while they
// are shown, and a terminal that changes its size while the viewer or a box is shown.
//
// The full-window viewer of an 80 x 25 screen: the title row 0 with "Line:" and the figures
// "%5d%5d%%" at column 69, text rows 1-22.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kTop = 1;
constexpr int kRows = 22;
constexpr int kWidth = 80;
constexpr int kVtext = 0x0F;  // C_vtext _WHI
constexpr int kVlf = 0x0E;    // C_vlf _BRO
constexpr int kVcur = 0xE0;   // C_vcur R_BRO
const std::string kMark = "▼";  // X_viewc 31

void write(LauncherSandbox& box, const std::string& name, const std::string& bytes) {
    box.file(name);
    std::ofstream(box.root() / name, std::ios::binary) << bytes;
}

// "line 1\r\n" ... "line n\r\n".
std::string numbered(int n) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += "line " + std::to_string(i) + "\r\n";
    return t;
}

// A row as text without its trailing blanks.
std::string row(const Session& s, int r) {
    std::string t = s.screen().rowText(r);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The line figure of the title row.
std::string lineFigure(const Session& s, int title = 0) {
    std::string t = s.screen().text(title, 69, 5);
    t.erase(0, t.find_first_not_of(' '));
    return t;
}

// A key of a step: a named key, or a character, with modifiers.
struct Press {
    std::optional<Key> key;
    char32_t ch = 0;
    unsigned mods = 0;
};
Press k(Key key, unsigned mods = 0) { return Press{key, 0, mods}; }
Press c(char32_t ch, unsigned mods = 0) { return Press{std::nullopt, ch, mods}; }

void press(Session& s, const Press& p) {
    if (p.key) {
        s.sendKey(*p.key, p.mods);
    } else {
        s.sendChar(p.ch, p.mods);
    }
}

// The launcher's file window with the viewer opened on its first file.
testing::AssertionResult openViewer(Session& s, const std::string& firstRow) {
    testing::AssertionResult r = launcherReady(s);
    if (!r) return r;
    s.sendChar(U'v');
    return s.waitForText(firstRow, kTop);
}

TEST(ViewerRows, EveryKindOfByteAndLineEndShowsAsTheRowsOfTheFile) {
    LauncherSandbox box;
    write(box, "ROWS.TXT",
          std::string(kWidth, 'a') + "\r\n"                        // exactly the row width
              + "b\tx\x1b[31mred\x1b[m\tq\r\n"                      // tabs around colour sequences
              + "nul\0 del\x7f end\r\n"s                             // caret pairs
              + std::string(kWidth - 1, 'c') + "\x88\x9f" + "z\r\n"  // a double-byte character at the edge
              + std::string(kWidth - 1, 'd') + "\x01" + "e\r\n"      // a caret pair at the edge
              + "lead\x88 alone\r\n"                                 // a lead byte without its trail byte
              + "crlf\r\nlfcr\n\rcrcr\r\rcr\rlf\nlflf\n\nend");
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, std::string(kWidth, 'a')));

    const std::vector<std::string> want = {
        std::string(kWidth, 'a'),
        kMark,
        "b       xred        q" + kMark,
        "nul^@ del^ｿ end" + kMark,
        std::string(kWidth - 1, 'c'),
        "亜z" + kMark,
        std::string(kWidth - 1, 'd'),
        "^Ae" + kMark,
        "lead? alone" + kMark,
        "crlf" + kMark,
        "lfcr" + kMark,
        "crcr" + kMark,
        "cr" + kMark,
        "lf" + kMark,
        "lflf" + kMark,
        kMark,
        "end",
    };
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(row(s, kTop + static_cast<int>(i)), want[i]) << "row " << kTop + i << "\n" << s.dump();
    for (int r = kTop + static_cast<int>(want.size()); r < kTop + kRows; ++r) EXPECT_EQ(row(s, r), "") << s.dump();

    // The full row is all text; the row after it holds only the mark, in C_vlf.
    EXPECT_EQ(s.screen().pcAttribute(kTop, kWidth - 1), kVtext);
    EXPECT_EQ(s.screen().pcAttribute(kTop + 1, 0), kVlf);
    // The colour sequence colours "red" and takes no column; the text after ESC[m is plain again.
    const int tabs = kTop + 2;
    for (int col = 9; col < 12; ++col) EXPECT_EQ(s.screen().pcAttribute(tabs, col) & 0x07, 4) << col;
    EXPECT_EQ(s.screen().pcAttribute(tabs, 20), kVtext);
    EXPECT_EQ(s.screen().pcAttribute(tabs, 21), kVlf);
    // The last column before a character that does not fit is a blank.
    EXPECT_EQ(s.screen().text(kTop + 4, kWidth - 1, 1), " ");
    EXPECT_EQ(s.screen().text(kTop + 6, kWidth - 1, 1), " ");
    EXPECT_EQ(lineFigure(s), "1");
}

// Tab stops every 4 columns for the names of X_view4 (c, h, cpp, hpp), every 8 for others; TAB
// switches between the two.
TEST(ViewerRows, TabStopsFollowTheNamePatternsAndTabSwitchesThem) {
    struct Case {
        const char* name;
        int column;       // of "x" after "ab\t"
        int afterToggle;  // after TAB
    };
    const Case cases[] = {{"M.C", 4, 8}, {"M.HPP", 4, 8}, {"M.TXT", 8, 4}, {"C.X", 8, 4}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        LauncherSandbox box;
        write(box, tc.name, "ab\tx\r\n");
        box.stampAll();
        Session s(box.options());
        ASSERT_TRUE(openViewer(s, "ab"));
        EXPECT_EQ(s.screen().find(kTop, "x"), tc.column) << s.dump();
        s.sendKey(Key::Tab);
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(s.screen().find(kTop, "x"), tc.afterToggle) << s.dump();
    }
}

TEST(ViewerRows, PagesAndLineStepsStopAtBothEndsOfTheFile) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    SessionOptions o = box.options();
    o.kitty = true;  // Shift+PDOWN and Shift+PUP reach the viewer as themselves
    Session s(o);
    ASSERT_TRUE(openViewer(s, "line 1"));

    struct Step {
        const char* what;
        std::vector<Press> keys;
        int top;  // the line shown on the top row
    };
    const Step steps[] = {
        {"PDOWN", {k(Key::PgDn)}, 23},
        {"blank", {c(U' ')}, 45},
        {"3", {c(U'3')}, 67},
        {"PDOWN near the end shows the last full page", {k(Key::PgDn)}, 79},
        {"PDOWN at the end", {k(Key::PgDn)}, 79},
        {"DOWN at the end", {k(Key::Down)}, 79},
        {"PUP", {k(Key::PgUp)}, 57},
        {"9", {c(U'9')}, 35},
        {"Ctrl+R (PUP)", {c(U'r', Mod::Ctrl)}, 13},
        {"PUP near the start shows the first page", {k(Key::PgUp)}, 1},
        {"PUP at the start", {k(Key::PgUp)}, 1},
        {"UP at the start", {k(Key::Up)}, 1},
        {"DOWN", {k(Key::Down)}, 2},
        {"2", {c(U'2')}, 3},
        {"UP", {k(Key::Up)}, 2},
        {"8", {c(U'8')}, 1},
        {"Shift+DOWN, Shift released at once: one row", {k(Key::Down, Mod::Shift)}, 2},
        {"Shift+UP, Shift released at once: one row", {k(Key::Up, Mod::Shift)}, 1},
        {"Ctrl+C (PDOWN)", {c(U'c', Mod::Ctrl)}, 23},
        {">", {c(U'>')}, 79},
        {"<", {c(U'<')}, 1},
        {"END", {k(Key::End)}, 79},
        {"HOME", {k(Key::Home)}, 1},
        {"F4", {k(Key::F4)}, 79},
        {"F3", {k(Key::F3)}, 1},
        {"F5", {k(Key::F5)}, 23},
        {"F6", {k(Key::F6)}, 1},
        {"Shift+PDOWN", {k(Key::PgDn, Mod::Shift)}, 79},
        {"Shift+PUP", {k(Key::PgUp, Mod::Shift)}, 1},
        {"jump to 50", {c(U'j'), c(U'5'), c(U'0'), k(Key::Enter)}, 50},
        {"jump to 95 shows the last full page", {c(U'j'), c(U'9'), c(U'5'), k(Key::Enter)}, 79},
        {"jump to 0 does nothing", {c(U'j'), c(U'0'), k(Key::Enter)}, 79},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const Press& p : step.keys) {
            press(s, p);
            ASSERT_TRUE(s.waitStable());
        }
        const std::string top = "line " + std::to_string(step.top);
        EXPECT_EQ(row(s, kTop), top + kMark) << s.dump();
        EXPECT_EQ(row(s, kTop + kRows - 1), "line " + std::to_string(std::min(step.top + kRows - 1, 100)) + kMark)
            << s.dump();
        EXPECT_EQ(lineFigure(s), std::to_string(step.top)) << s.dump();
    }
}

// '-' shows the line cursor: DOWN and UP move it within the window, and on the bottom row DOWN
// scrolls the text under it.
TEST(ViewerRows, LineCursorMovesWithinTheWindowAndScrollsAtItsBottom) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    auto cursorRows = [&s] {
        std::vector<int> rows;
        for (int r = kTop; r < kTop + kRows; ++r)
            if (s.screen().pcAttribute(r, 40) == kVcur) rows.push_back(r);
        return rows;
    };
    EXPECT_EQ(cursorRows(), std::vector<int>{}) << s.dump(true);
    ASSERT_TRUE(type(s, "-"));
    EXPECT_EQ(cursorRows(), std::vector<int>{kTop}) << s.dump(true);
    s.sendKey(Key::Down);
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(cursorRows(), std::vector<int>{kTop + 2}) << s.dump(true);
    EXPECT_EQ(row(s, kTop), "line 1" + kMark);
    EXPECT_EQ(lineFigure(s), "3") << "the figure names the cursor row's line";
    s.sendKey(Key::Up);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(cursorRows(), std::vector<int>{kTop + 1}) << s.dump(true);
    for (int i = 0; i < kRows; ++i) {
        s.sendKey(Key::Down);
        if (i % 10 == 9) {
            ASSERT_TRUE(s.waitStable());
        }
    }
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(cursorRows(), std::vector<int>{kTop + kRows - 1}) << s.dump(true);
    EXPECT_EQ(row(s, kTop + kRows - 1), "line 24" + kMark) << s.dump();
    EXPECT_EQ(row(s, kTop), "line 3" + kMark) << s.dump();
    ASSERT_TRUE(type(s, "-"));
    EXPECT_EQ(cursorRows(), std::vector<int>{}) << s.dump(true);
    EXPECT_EQ(row(s, kTop + kRows - 1), "line 24" + kMark) << s.dump();
}

// A page step keeps X_viewp rows in view: with the window's rows less one, a page is one row.
TEST(ViewerRows, PageStepKeepsXviewpRowsInView) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    box.customize({{"X_viewp", std::to_string(kRows - 1)}});
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    const std::pair<Key, int> steps[] = {{Key::PgDn, 2}, {Key::PgDn, 3}, {Key::PgUp, 2}, {Key::PgUp, 1}, {Key::PgUp, 1}};
    for (const auto& [key, top] : steps) {
        s.sendKey(key);
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(row(s, kTop), "line " + std::to_string(top) + kMark) << s.dump();
    }
}

// Leaving the viewer remembers the top line for the next opening of the file, except with Q.
TEST(ViewerRows, LeavingRemembersThePositionUnlessLeftWithQ) {
    struct Case {
        const char* what;
        Press leave;
        bool kept;
    };
    const Case cases[] = {
        {"ESC", k(Key::Esc), true},
        {"ENTER", k(Key::Enter), true},
        {"the opening key", c(U'v'), true},
        {"Q", c(U'q'), false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        LauncherSandbox box;
        write(box, "NUM.TXT", numbered(100));
        box.stampAll();
        Session s(box.options());
        ASSERT_TRUE(openViewer(s, "line 1"));
        s.sendKey(Key::PgDn);
        ASSERT_TRUE(s.waitForText("line 23", kTop));
        s.sendKey(Key::Down);
        ASSERT_TRUE(s.waitForText("line 24", kTop));
        press(s, tc.leave);
        ASSERT_TRUE(s.waitForText("NUM     .TXT", 1)) << s.dump();
        ASSERT_TRUE(s.waitStable());
        s.sendChar(U'v');
        ASSERT_TRUE(s.waitForText("File name:", 0));
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(row(s, kTop), (tc.kept ? "line 24" : "line 1") + kMark) << s.dump();
    }
}

// With the mouse: a left click in the lower half of the window pages down, in the upper half up;
// the right button leaves as ESC does, remembering the position.
TEST(ViewerRows, MouseClicksPageAndTheRightButtonLeaves) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    box.customize({{"X_mouse", "1"}});
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    auto click = [&s](int r, int button) {
        testing::AssertionResult a = s.mouseButton(r, 10, button, true);
        if (!a) return a;
        a = s.waitStable(100);
        if (!a) return a;
        a = s.mouseButton(r, 10, button, false);
        if (!a) return a;
        return s.waitStable();
    };
    const std::pair<int, int> clicks[] = {
        {kTop + kRows / 2, 23},      // the first row of the lower half
        {kTop + kRows - 1, 45},      // the bottom row
        {kTop + kRows / 2 - 1, 23},  // the last row of the upper half
        {kTop, 1},
    };
    for (const auto& [r, top] : clicks) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(click(r, 0));
        EXPECT_EQ(row(s, kTop), "line " + std::to_string(top) + kMark) << s.dump();
    }
    s.sendKey(Key::PgDn);
    ASSERT_TRUE(s.waitForText("line 23", kTop));
    ASSERT_TRUE(click(kTop + 3, 2));
    ASSERT_TRUE(s.waitForText("NUM     .TXT", 1)) << s.dump();
    s.sendChar(U'v');
    ASSERT_TRUE(s.waitForText("File name:", 0));
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(row(s, kTop), "line 23" + kMark) << s.dump();
}

// ':' in the full-window viewer puts it into the sub-window below the file windows and back,
// keeping the top line; left there, it stays in the sub-window. Re-entered from the sub-window
// (Y) its ':' does nothing.
TEST(ViewerRows, LayoutToggleMovesTheViewerIntoTheSubWindowAndBack) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    auto titleRow = [&s] {
        for (int r = 0; r < 25; ++r)
            if (s.screen().find(r, "File name:") >= 0) return r;
        return -1;
    };
    s.sendKey(Key::PgDn);
    ASSERT_TRUE(s.waitForText("line 23", kTop));
    ASSERT_TRUE(type(s, ":"));
    const int title = titleRow();
    ASSERT_GT(title, 2) << s.dump();
    const int rows = 23 - (title + 1);  // text rows down to the bottom line
    EXPECT_EQ(s.screen().text(1, 2, 3), "NUM") << "the file windows above it\n" << s.dump();
    EXPECT_EQ(row(s, title + 1), "line 23" + kMark) << s.dump();
    EXPECT_EQ(lineFigure(s, title), "23") << s.dump();
    // The viewer still has the keys: a page is the sub-window's rows.
    s.sendKey(Key::PgDn);
    ASSERT_TRUE(s.waitStable());
    const int top = 23 + rows;
    EXPECT_EQ(row(s, title + 1), "line " + std::to_string(top) + kMark) << s.dump();
    // Back in the whole window area, from the same line.
    ASSERT_TRUE(type(s, ":"));
    EXPECT_EQ(titleRow(), 0) << s.dump();
    EXPECT_EQ(row(s, kTop), "line " + std::to_string(top) + kMark) << s.dump();
    EXPECT_EQ(lineFigure(s), std::to_string(top)) << s.dump();
    // Left in the sub-window, it stays there while the file windows have the keys again.
    ASSERT_TRUE(type(s, ":"));
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(titleRow(), title) << s.dump();
    EXPECT_EQ(row(s, title + 1), "line " + std::to_string(top) + kMark) << s.dump();
    EXPECT_EQ(barRow(s.screen(), 2), 1) << s.dump();
    ASSERT_TRUE(type(s, "]"));
    EXPECT_EQ(row(s, title + 1), "line " + std::to_string(top + 1) + kMark) << s.dump();
    // Y enters the viewer there, where ':' is ignored.
    ASSERT_TRUE(type(s, "y"));
    ASSERT_TRUE(type(s, ":"));
    EXPECT_EQ(titleRow(), title) << s.dump();
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(row(s, title + 1), "line " + std::to_string(top + 2) + kMark) << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(type(s, ":"));
    EXPECT_EQ(titleRow(), -1) << "':' of the file windows closes the sub-window\n" << s.dump();
}

TEST(ViewerRows, SearchesFindTheTextOrEndWhereTheScanStoppedAndBeep) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    auto highlighted = [&s] {
        std::vector<int> rows;
        for (int r = kTop; r < kTop + kRows; ++r)
            if (s.screen().pcAttribute(r, 0) == kVcur) rows.push_back(r);
        return rows;
    };

    // Without a search text, ']' only beeps.
    int bells = s.screen().bells();
    ASSERT_TRUE(type(s, "]"));
    EXPECT_EQ(s.screen().bells(), bells + 1);
    EXPECT_EQ(row(s, kTop), "line 1" + kMark);

    struct Step {
        const char* what;
        char key;          // F, B, ] or [
        std::string text;  // for F and B: typed over the last search text, then ENTER
        int top;           // line on the top row
        int found;         // screen row of the highlighted row, 0 for none
    };
    const Step steps[] = {
        // The delivered X_viewm has bit 10h: case is ignored.
        {"F finds the text and shows its row at the top", 'f', "LINE 50", 50, kTop},
        {"] finds nothing more: the last page", ']', "", 79, 0},
        {"[ finds it again backwards", '[', "", 50, kTop},
        {"B looks backwards for another text", 'b', "line 7", 7, kTop},
        {"F on the last page highlights the row where it lies", 'f', "line 90", 79, kTop + 90 - 79},
        {"B finds nothing before: the first page", 'b', "none", 1, 0},
        {"F that finds nothing: the last page", 'f', "none", 79, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        bells = s.screen().bells();
        s.sendChar(static_cast<char32_t>(step.key));
        ASSERT_TRUE(s.waitStable());
        if (step.key == 'f' || step.key == 'b') {
            // The box holds the last search text: Ctrl+Y clears it.
            EXPECT_NE(s.screen().find(10, step.key == 'f' ? " Search(F) " : " Search(B) "), -1) << s.dump();
            s.sendChar(U'y', Mod::Ctrl);
            ASSERT_TRUE(type(s, step.text + "\r"));
        }
        EXPECT_EQ(row(s, kTop), "line " + std::to_string(step.top) + kMark) << s.dump();
        EXPECT_EQ(highlighted(), step.found ? std::vector<int>{step.found} : std::vector<int>{}) << s.dump(true);
        EXPECT_EQ(s.screen().bells(), bells + 1) << "a search always ends with a beep";
    }
}

// Case: with X_viewm bit 10h letters match in either case but a match must lie within one row;
// without it the file's bytes are compared, so a match may run on from a row into the next.
TEST(ViewerRows, SearchCaseAndMatchesRunningIntoTheNextRow) {
    struct Search {
        const char* text;
        int found;  // screen row of the highlighted row, 0 for none
    };
    struct Case {
        const char* viewm;
        std::vector<Search> searches;
    };
    // Lines 1-30, then line 31 wrapped: "a" x 78 + "xy" on one row, "z" on the next (rows 31, 32).
    // The last page starts at row 11; row 31 is screen row 21 there.
    const Case cases[] = {
        {"16", {{"LINE 5", kTop}, {"axyz", 0}, {"aaxy", 21}}},
        {"0", {{"LINE 5", 0}, {"line 5", kTop}, {"axyz", 21}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string("X_viewm ") + tc.viewm);
        LauncherSandbox box;
        write(box, "NUM.TXT", numbered(30) + std::string(78, 'a') + "xyz\r\n");
        box.stampAll();
        box.customize({{"X_viewm", tc.viewm}});
        Session s(box.options());
        ASSERT_TRUE(openViewer(s, "line 1"));
        for (const Search& search : tc.searches) {
            SCOPED_TRACE(search.text);
            ASSERT_TRUE(type(s, "<"));
            ASSERT_TRUE(type(s, "f"));
            s.sendChar(U'y', Mod::Ctrl);
            ASSERT_TRUE(type(s, std::string(search.text) + "\r"));
            std::vector<int> highlighted;
            for (int r = kTop; r < kTop + kRows; ++r)
                if (s.screen().pcAttribute(r, 0) == kVcur) highlighted.push_back(r);
            EXPECT_EQ(highlighted, search.found ? std::vector<int>{search.found} : std::vector<int>{}) << s.dump(true);
        }
    }
}

// A match that would run past the end of the file is no match, even where the viewer's memory
// still holds the bytes of a longer file viewed before at the same place.
TEST(ViewerRows, SearchDoesNotMatchPastTheEndOfTheFile) {
    LauncherSandbox box;
    const std::string body = numbered(150);  // more than a block, so the end lies in a later one
    write(box, "A.TXT", body + "last abcd");
    write(box, "B.TXT", body + "last abc");
    box.stampAll();
    box.customize({{"X_viewm", "0"}});
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    ASSERT_TRUE(type(s, ">"));
    EXPECT_EQ(row(s, kTop + kRows - 1), "last abcd") << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitForText("A       .TXT", 1));
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(type(s, "v"));
    ASSERT_TRUE(s.waitForText("B.TXT", 0)) << s.dump();
    const std::pair<const char*, bool> searches[] = {{"abcd", false}, {"abc", true}};
    for (const auto& [text, found] : searches) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(type(s, "<"));
        ASSERT_TRUE(type(s, "f"));
        s.sendChar(U'y', Mod::Ctrl);
        ASSERT_TRUE(type(s, std::string(text) + "\r"));
        EXPECT_EQ(row(s, kTop + kRows - 1), "last abc") << s.dump();
        EXPECT_EQ(s.screen().pcAttribute(kTop + kRows - 1, 0) == kVcur, found) << s.dump(true);
    }
}

// Line numbers are 16 bits: past 65535 they wrap round, the rows shown are still the file's.
TEST(ViewerRows, LineNumbersPast65535WrapRound) {
    LauncherSandbox box;
    std::string text;
    char buf[16];
    for (int i = 1; i <= 70000; ++i) {
        std::snprintf(buf, sizeof buf, "%06d\n", i);
        text += buf;
    }
    write(box, "MANY.TXT", text);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "000001"));
    ASSERT_TRUE(type(s, ">"));
    EXPECT_EQ(row(s, kTop), "069979" + kMark) << s.dump();
    EXPECT_EQ(row(s, kTop + kRows - 1), "070000" + kMark) << s.dump();
    EXPECT_EQ(lineFigure(s), std::to_string(69979 - 65536)) << s.dump();
    s.sendKey(Key::PgUp);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(row(s, kTop), "069957" + kMark) << s.dump();
    EXPECT_EQ(lineFigure(s), std::to_string(69957 - 65536)) << s.dump();
    ASSERT_TRUE(type(s, "<"));
    EXPECT_EQ(row(s, kTop), "000001" + kMark) << s.dump();
}

// The sub-window keys of the file windows: Alt+PDOWN and Alt+PUP page it, '[', ']', Alt+UP and
// Alt+DOWN step it; with the sub-window closed they do nothing.
TEST(ViewerRows, SubWindowKeysOfTheFileWindowsScrollIt) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "y"));
    int title = -1;
    for (int r = 0; r < 25; ++r)
        if (s.screen().find(r, "File name:") >= 0) title = r;
    ASSERT_GT(title, 1) << s.dump();
    const int rows = 23 - (title + 1);  // text rows down to the bottom line
    ASSERT_GT(rows, 2) << s.dump();

    struct Step {
        const char* what;
        Press key;
        int top;
    };
    const Step steps[] = {
        {"Alt+PDOWN", k(Key::PgDn, Mod::Alt), 1 + rows},
        {"Alt+PDOWN", k(Key::PgDn, Mod::Alt), 1 + 2 * rows},
        {"Alt+DOWN", k(Key::Down, Mod::Alt), 2 + 2 * rows},
        {"]", c(U']'), 3 + 2 * rows},
        {"[", c(U'['), 2 + 2 * rows},
        {"Alt+UP", k(Key::Up, Mod::Alt), 1 + 2 * rows},
        {"Alt+PUP", k(Key::PgUp, Mod::Alt), 1 + rows},
        {"Alt+PUP", k(Key::PgUp, Mod::Alt), 1},
        {"Alt+PUP at the start", k(Key::PgUp, Mod::Alt), 1},
        {"[ at the start", c(U'['), 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        press(s, step.key);
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(row(s, title + 1), "line " + std::to_string(step.top) + kMark) << s.dump();
        EXPECT_EQ(barRow(s.screen(), 2), 1) << "the file cursor stays\n" << s.dump();
    }

    ASSERT_TRUE(type(s, ":"));
    auto windows = [&s] {
        std::string t;
        for (int r = 0; r < 23; ++r) t += s.screen().rowText(r) + "\n";
        return t;
    };
    const std::string before = windows();
    for (const Press& p : {k(Key::Down, Mod::Alt), k(Key::PgDn, Mod::Alt), c(U']')}) {
        press(s, p);
        ASSERT_TRUE(s.waitStable());
    }
    EXPECT_EQ(windows(), before) << "without the sub-window nothing happens";
}

// Shift+V views the file under the cursor; on a directory it only beeps.
TEST(ViewerRows, ShiftVViewsAFileAndBeepsOnADirectory) {
    LauncherSandbox box;
    box.dir("DIR");
    write(box, "NUM.TXT", numbered(3));
    box.stampAll();
    SessionOptions o = box.options();
    o.kitty = true;
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    ASSERT_EQ(s.screen().text(1, 2, 3), "DIR") << s.dump();
    const int bells = s.screen().bells();
    s.sendChar(U'v', Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(s.screen().bells(), bells + 1);
    EXPECT_EQ(s.screen().find(0, "File name:"), -1) << s.dump();
    s.sendKey(Key::Down);
    s.sendChar(U'v', Mod::Shift);
    ASSERT_TRUE(s.waitForText("line 3", kTop + 2)) << s.dump();
    EXPECT_NE(s.screen().find(0, "NUM.TXT"), -1) << s.dump();
}

// Every row on the screen is the file's: rows 1-22 are a run of the lines the checker accepts,
// blank rows only after the last.
void expectRows(const Session& s, const std::function<bool(int r, const std::string&)>& fits) {
    bool ended = false;
    for (int r = kTop; r < kTop + kRows; ++r) {
        const std::string t = row(s, r);
        if (t.empty()) {
            ended = true;
            continue;
        }
        EXPECT_FALSE(ended) << "a row after a blank one: " << r << "\n" << s.dump();
        EXPECT_TRUE(fits(r, t)) << "row " << r << ": " << t << "\n" << s.dump();
    }
}

TEST(ViewerRows, BinaryHugeAndEmptyFilesShowOnlyTheirOwnBytes) {
    LauncherSandbox box;
    std::string big;
    big.reserve(10u << 20);
    while (big.size() < (10u << 20)) big += "0123456789";
    big += "END";
    write(box, "BIG.TXT", big);  // one line of 10 MB
    std::string bin;
    for (int n = 0; n < 40; ++n)
        for (int b = 0; b < 256; ++b) bin += static_cast<char>(b);
    bin += "\r\nTAIL";
    write(box, "BIN.DAT", bin);
    write(box, "EMPTY.TXT", "");
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const std::string digits = "01234567890123456789012345678901234567890123456789012345678901234567890123456789";

    // The 10 MB line: 80 digits on every row; its end "END" is reached and left again.
    ASSERT_TRUE(type(s, "v"));
    expectRows(s, [&](int, const std::string& t) { return t == digits; });
    s.sendChar(U'>');
    ASSERT_TRUE(s.waitForText("END", kTop + kRows - 1, 30000)) << s.dump();
    ASSERT_TRUE(s.waitStable());
    expectRows(s, [&](int r, const std::string& t) { return r == kTop + kRows - 1 ? t == "END" : t == digits; });
    // 10 MB / 80 columns: 131073 rows, the top one of the last page wraps round to 65516.
    EXPECT_EQ(lineFigure(s), std::to_string((131073 - kRows + 1) % 65536)) << s.dump();
    s.sendKey(Key::PgUp);
    s.sendKey(Key::Up);
    ASSERT_TRUE(s.waitStable(150, 30000));
    expectRows(s, [&](int, const std::string& t) { return t == digits; });
    s.sendChar(U'<');
    ASSERT_TRUE(s.waitStable(150, 30000));
    expectRows(s, [&](int, const std::string& t) { return t == digits; });
    EXPECT_EQ(lineFigure(s), "1");
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitForText("BIG", 1));

    // The binary file: caret pairs for the control bytes, and the tail at its end.
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(type(s, "v"));
    EXPECT_EQ(s.screen().text(kTop, 0, 18), "^@^A^B^C^D^E^F^G^H") << s.dump();
    EXPECT_EQ(row(s, kTop + 1), "^K^L" + kMark) << s.dump();
    ASSERT_TRUE(type(s, ">"));
    EXPECT_EQ(row(s, kTop + kRows - 1), "TAIL") << s.dump();
    ASSERT_TRUE(type(s, "<"));
    EXPECT_EQ(s.screen().text(kTop, 0, 18), "^@^A^B^C^D^E^F^G^H") << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitForText("BIN", 2));

    // The empty file: an empty window at line 1 and 0 percent, whatever the keys.
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(type(s, "v"));
    for (const std::string keys : {"", ">", "<", "\x1b[6~", "\x1b[B", "\x1b[A", "-", "]", "fx\r"}) {
        SCOPED_TRACE(keys);
        s.sendBytes(keys);
        ASSERT_TRUE(s.waitStable());
        EXPECT_NE(s.screen().find(0, "EMPTY.TXT"), -1) << s.dump();
        EXPECT_EQ(s.screen().text(0, 69, 11), "    1    0%") << s.dump();
        for (int r = kTop; r < kTop + kRows; ++r) EXPECT_EQ(row(s, r), "") << s.dump();
    }
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitForText("EMPTY", 3)) << s.dump();
}

// A file that grows or shrinks while it is shown: the viewer goes on with what the file holds,
// and every row it shows is a line of the file, in order.
TEST(ViewerRows, FileThatGrowsOrShrinksWhileShownShowsOnlyItsLines) {
    // Lines "L0000001 xxx...x" of 70 bytes and a CR LF: one row each.
    auto lines = [](int from, int to) {
        std::string t;
        char buf[16];
        for (int i = from; i <= to; ++i) {
            std::snprintf(buf, sizeof buf, "L%07d ", i);
            t += buf + std::string(61, 'x') + "\r\n";
        }
        return t;
    };
    constexpr std::size_t kLine = 72;
    auto numberOf = [](const std::string& t) -> int {
        if (t.size() < 9 || t[0] != 'L') return -1;
        if (t != t.substr(0, 9) + std::string(61, 'x') + kMark) return -1;
        return std::stoi(t.substr(1, 7));
    };
    // The number of the last line shown, or -1.
    auto lastShown = [&](const Session& s) {
        int last = -1;
        for (int r = kTop; r < kTop + kRows; ++r) {
            const std::string t = row(s, r);
            if (!t.empty()) last = numberOf(t);
        }
        return last;
    };
    // The screen is drawn whole: a percentage, then consecutive lines up to `last` and blank rows
    // only after them (what consecutive() checks, without reporting).
    auto drawnWhole = [&](const Session& s, int last) {
        const std::string percentText = s.screen().text(0, 74, 5);
        if (percentText.find_first_of("0123456789") == std::string::npos) return false;
        int prev = 0;
        bool ended = false;
        for (int r = kTop; r < kTop + kRows; ++r) {
            const std::string t = row(s, r);
            if (t.empty()) {
                ended = true;
                continue;
            }
            const int n = numberOf(t);
            if (ended || n < 1 || n > last || (r != kTop && n != prev + 1)) return false;
            prev = n;
        }
        return true;
    };
    auto consecutive = [&](const Session& s, int last) {
        const int percent = std::stoi(s.screen().text(0, 74, 5));
        EXPECT_TRUE(percent >= 0 && percent <= 100) << s.dump();
        int prev = 0;
        expectRows(s, [&](int r, const std::string& t) {
            const int n = numberOf(t);
            const bool ok = n >= 1 && n <= last && (r == kTop || n == prev + 1);
            prev = n;
            return ok;
        });
        return prev;
    };

    struct Case {
        const char* what;
        int lines;                          // at the start
        std::vector<std::string> before;    // keys typed before the change
        std::function<void(const fs::path&)> change;
        int last;                           // last line of the file after the change
    };
    const Case cases[] = {
        {"grows while the top is shown", 20000, {}, [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::app) << lines(20001, 21000);
         }, 21000},
        {"shrinks while the top is shown", 20000, {}, [&](const fs::path& p) { fs::resize_file(p, 5000 * kLine); }, 5000},
        {"shrinks to nothing while the end is shown", 20000, {">"}, [&](const fs::path& p) { fs::resize_file(p, 0); }, 20000},
        {"shrinks below the part shown", 20000, {">"}, [&](const fs::path& p) { fs::resize_file(p, 1000 * kLine); }, 20000},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        LauncherSandbox box;
        write(box, "LOG.TXT", lines(1, tc.lines));
        box.stampAll();
        Session s(box.options());
        ASSERT_TRUE(openViewer(s, "L0000001"));
        for (const std::string& keys : tc.before) {
            ASSERT_TRUE(type(s, keys));
            if (keys == ">") {
                ASSERT_TRUE(s.waitFor([&](const VtScreen&) { return lastShown(s) == tc.lines; }, "the end shown", 20000));
            }
        }
        tc.change(box.root() / "LOG.TXT");
        for (const char* keys : {">", "\x1b[5~", "\x1b[A", "<", "\x1b[6~", ">", "\x1b[5~"}) {
            SCOPED_TRACE(keys);
            s.sendBytes(keys);
            ASSERT_TRUE(s.waitStable(150, 20000));
            // A screen caught while it is drawn (a process that waited for the processor half way
            // through) is not what the key left: the rows are checked once they are drawn whole.
            (void)s.waitFor([&](const VtScreen&) { return drawnWhole(s, tc.last); }, "a whole screen", 5000);
            consecutive(s, tc.last);
        }
        s.sendBytes(">");
        if (tc.last != 20000) {
            // The end is found by reading the file through: the screen is complete once its last
            // line is shown.
            ASSERT_TRUE(s.waitFor([&](const VtScreen&) { return lastShown(s) == tc.last; },
                                  "line " + std::to_string(tc.last) + " at the bottom", 20000));
        }
        ASSERT_TRUE(s.waitStable(150, 20000));
        (void)s.waitFor([&](const VtScreen&) { return drawnWhole(s, tc.last); }, "a whole screen", 5000);
        const int bottom = consecutive(s, tc.last);
        if (tc.last != 20000) {
            EXPECT_EQ(bottom, tc.last) << "the end of the file as it is now\n" << s.dump();
        }
        s.sendKey(Key::Esc);
        ASSERT_TRUE(s.waitForText("LOG", 1)) << s.dump();
    }
}

// A key command of A_view leaves the viewer and runs, whether the viewer was opened by a command
// of the file windows or by a command line's view operation (ENTER through E_ret's "%v").
TEST(ViewerRows, KeyCommandChosenInTheViewerRuns) {
    struct Case {
        const char* what;
        Press open;
    };
    for (const Case& tc : {Case{"V", c(U'v')}, Case{"ENTER", k(Key::Enter)}}) {
        SCOPED_TRACE(tc.what);
        LauncherSandbox box;
        write(box, "A.TXT", "hello\r\n");
        box.stampAll();
        box.customize({{"A_view", "{\n  F9,,touch keycmd.ran"}});
        Session s(box.options());
        ASSERT_TRUE(launcherReady(s));
        press(s, tc.open);
        ASSERT_TRUE(s.waitForText("hello", kTop)) << s.dump();
        s.sendKey(Key::F9);
        ASSERT_TRUE(s.waitFor([](const VtScreen& v) {
            for (int r = 0; r < v.rows(); ++r)
                if (v.find(r, "Press any key") >= 0 || v.find(r, "KEYCMD") >= 0) return true;
            return false;
        }, "the launcher back after the command")) << s.dump();
        EXPECT_TRUE(fs::exists(box.root() / "keycmd.ran"));
    }
}

// The rows of the screen that hold `text`.
std::vector<int> rowsWith(const Session& s, const std::string& text) {
    std::vector<int> found;
    for (int r = 0; r < s.screen().rows(); ++r)
        if (s.screen().find(r, text) >= 0) found.push_back(r);
    return found;
}

// The fixed lines of a screen of `rows` rows: one bottom line, on the row above the last, and the
// function-key line on the last row.
testing::AssertionResult fixedLinesAtTheBottom(const Session& s, int rows, const std::string& label) {
    const std::vector<int> bottom = rowsWith(s, "[ Vexa ]");
    if (bottom != std::vector<int>{rows - 2})
        return testing::AssertionFailure() << "the bottom line is not only on row " << rows - 2 << "\n" << s.dump();
    if (s.screen().find(rows - 1, label) < 0)
        return testing::AssertionFailure() << "no \"" << label << "\" on the last row\n" << s.dump();
    return testing::AssertionSuccess();
}

// The rows from `first` down to the row above the bottom line are blank: the file windows of a
// directory with one file end above them.
testing::AssertionResult nothingBelowTheWindows(const Session& s, int first, int rows) {
    for (int r = first; r < rows - 2; ++r)
        if (!row(s, r).empty()) return testing::AssertionFailure() << "row " << r << " is not blank\n" << s.dump();
    return testing::AssertionSuccess();
}

// A terminal that changes its size while the viewer has the whole window area: the title row
// with "Line:" and the figures at the new right edge, the rows formatted for the new width from
// the same top line down to the row above the bottom line, the line cursor on the same row with
// the same figure, the fixed lines on the new last rows; left, the file windows fit the last size.
TEST(ViewerRows, FullWindowViewerIsLaidOutAgainWhenTheTerminalChangesItsSize) {
    LauncherSandbox box;
    const std::string longLine = "line 23 " + std::string(52, 'x');  // 60 columns
    std::string text;
    for (int i = 1; i <= 100; ++i) text += (i == 23 ? longLine : "line " + std::to_string(i)) + "\r\n";
    write(box, "NUM.TXT", text);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(openViewer(s, "line 1"));
    s.sendKey(Key::PgDn);
    ASSERT_TRUE(s.waitForText("line 23 x", kTop)) << s.dump();
    ASSERT_TRUE(type(s, "-"));
    for (int i = 0; i < 3; ++i) s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    const int cursor = kTop + 3;
    ASSERT_EQ(s.screen().pcAttribute(cursor, 0), kVcur) << s.dump();
    ASSERT_EQ(lineFigure(s), "26") << s.dump();

    struct Case {
        int rows;
        int cols;
        std::vector<std::string> first;  // the first text rows
    };
    const Case cases[] = {
        {30, 100, {longLine + kMark, "line 24" + kMark}},
        {12, 40, {longLine.substr(0, 40), longLine.substr(40) + kMark, "line 24" + kMark}},
        {20, 90, {longLine + kMark, "line 24" + kMark}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.cols) + "x" + std::to_string(tc.rows));
        s.resize(tc.rows, tc.cols);
        ASSERT_TRUE(s.waitForText("Line:", 0)) << s.dump();
        ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.find(0, "Line:") == tc.cols - 17; },
                              "\"Line:\" at the new right edge")) << s.dump();
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(s.screen().find(0, "File name: D:\\NUM.TXT"), 0) << s.dump();
        EXPECT_EQ(s.screen().text(0, tc.cols - 11, 5), "   26") << s.dump();
        for (std::size_t i = 0; i < tc.first.size(); ++i)
            EXPECT_EQ(row(s, kTop + static_cast<int>(i)), tc.first[i]) << s.dump();
        // The last text row is the one above the bottom line; the lines run on without a gap.
        const int last = tc.rows - 3;
        const int lastLine = 24 + (last - kTop - static_cast<int>(tc.first.size()) + 1);
        EXPECT_EQ(row(s, last), "line " + std::to_string(lastLine) + kMark) << s.dump();
        for (int r = kTop; r <= last; ++r)
            EXPECT_EQ(s.screen().pcAttribute(r, 0) == kVcur, r == cursor) << "row " << r << "\n" << s.dump();
        EXPECT_TRUE(fixedLinesAtTheBottom(s, tc.rows, "Next P"));
    }

    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.find(0, "File name:") < 0; }, "the file windows")) << s.dump();
    ASSERT_TRUE(s.waitStable());
    EXPECT_TRUE(fixedLinesAtTheBottom(s, 20, " Help "));
    EXPECT_TRUE(nothingBelowTheWindows(s, 3, 20));
    EXPECT_EQ(s.screen().find(1, "NUM"), 2) << s.dump();
}

// The help text (F1) is the viewer too: after a size change its title names the help file at the
// new width and its first row is the one shown before.
TEST(ViewerRows, HelpTextIsLaidOutAgainWhenTheTerminalChangesItsSize) {
    LauncherSandbox box;
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendKey(Key::F1);
    ASSERT_TRUE(s.waitForText("JPN.HLP", 0)) << s.dump();
    ASSERT_TRUE(s.waitStable());
    const std::string first = row(s, kTop);
    ASSERT_FALSE(first.empty()) << s.dump();
    s.resize(30, 100);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.find(0, "Line:") == 100 - 17; },
                          "\"Line:\" at the new right edge")) << s.dump();
    ASSERT_TRUE(s.waitStable());
    EXPECT_NE(s.screen().find(0, "JPN.HLP"), -1) << s.dump();
    EXPECT_EQ(row(s, kTop), first) << s.dump();
    EXPECT_TRUE(fixedLinesAtTheBottom(s, 30, "Next P"));
}

// The viewer sub-window below the file windows follows a size change both while the file windows
// have the keys and while the viewer has them (entered with Y): its title row moves with the
// bottom line, its rows keep the top line and reach down to the row above the bottom line. The
// file windows above it fit each size: one window cut to a screen narrower than its 40 columns,
// two windows of 40 columns again once the screen is wide enough.
TEST(ViewerRows, SubWindowViewerIsLaidOutAgainWhenTheTerminalChangesItsSize) {
    LauncherSandbox box;
    write(box, "NUM.TXT", numbered(100));
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "y"));
    ASSERT_TRUE(type(s, "]"));
    ASSERT_EQ(rowsWith(s, "File name:"), std::vector<int>{16}) << s.dump();
    ASSERT_EQ(row(s, 17), "line 2" + kMark) << s.dump();

    struct Step {
        const char* what;
        const char* keys;  // typed before the resize
        int rows;
        int cols;
        int title;   // X_siteL rows above the bottom line, as far as the file windows leave room
        int corner;  // column of the first file window's upper right corner
        bool two;    // two file windows side by side
    };
    const Step steps[] = {
        {"file windows have the keys", "", 30, 100, 21, 39, true},
        {"file windows have the keys", "", 12, 36, 4, 35, false},
        {"the viewer has the keys", "y", 25, 90, 16, 39, true},
        {"the viewer has the keys", "", 12, 40, 4, 39, false},
        {"the viewer has the keys", "", 28, 80, 19, 39, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.what) + " " + std::to_string(st.cols) + "x" + std::to_string(st.rows));
        ASSERT_TRUE(type(s, st.keys));
        s.resize(st.rows, st.cols);
        ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.find(st.title, "File name:") == 0; },
                              "the title row moved")) << s.dump();
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(rowsWith(s, "File name:"), std::vector<int>{st.title}) << s.dump();
        EXPECT_EQ(s.screen().find(st.title, "Line:"), st.cols - 17) << s.dump();
        for (int r = st.title + 1; r <= st.rows - 3; ++r)
            EXPECT_EQ(row(s, r), "line " + std::to_string(r - st.title + 1) + kMark) << s.dump();
        EXPECT_TRUE(fixedLinesAtTheBottom(s, st.rows, "Bottom"));
        EXPECT_EQ(s.screen().find(1, "NUM"), 2) << "the file window above it\n" << s.dump();
        EXPECT_EQ(s.screen().find(0, "┐"), st.corner) << s.dump();
        EXPECT_EQ(s.screen().find(0, "┐┌") == st.corner, st.two) << s.dump();
    }
    // Left, the viewer stays in the sub-window laid out for the last size.
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(rowsWith(s, "File name:"), std::vector<int>{19}) << s.dump();
    EXPECT_EQ(row(s, 20), "line 2" + kMark) << s.dump();
    EXPECT_TRUE(fixedLinesAtTheBottom(s, 28, "Next P"));
}

// A box or the line editor open while the terminal changes its size stays where it was drawn;
// once it is closed the screen beneath is laid out for the new size, with nothing of the box
// left over. ESC closes only the box: the viewer is still shown after it.
TEST(ViewerRows, ScreenIsLaidOutForTheNewSizeWhenABoxOpenDuringTheResizeCloses) {
    struct Case {
        const char* what;
        bool inViewer;
        char key;
        const char* title;
        int rows;
        int cols;
    };
    const Case cases[] = {
        {"Jump in the viewer, the terminal grows", true, 'j', " Jump ", 30, 100},
        {"Jump in the viewer, the terminal shrinks", true, 'j', " Jump ", 12, 40},
        {"Make dir in the file windows, the terminal grows", false, 'k', " Make dir ", 30, 100},
        {"Make dir in the file windows, the terminal shrinks", false, 'k', " Make dir ", 12, 40},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        LauncherSandbox box;
        write(box, "NUM.TXT", numbered(100));
        box.stampAll();
        Session s(box.options());
        if (tc.inViewer) {
            ASSERT_TRUE(openViewer(s, "line 1"));
        } else {
            ASSERT_TRUE(launcherReady(s));
        }
        s.sendChar(static_cast<char32_t>(tc.key));
        ASSERT_TRUE(s.waitForText(tc.title)) << s.dump();
        ASSERT_TRUE(s.waitStable());
        s.resize(tc.rows, tc.cols);
        ASSERT_TRUE(s.waitStable());
        // The box stays open where it was drawn; a smaller screen may cut off its title.
        if (tc.rows > 25) {
            EXPECT_FALSE(rowsWith(s, tc.title).empty()) << "the box stays open\n" << s.dump();
        }
        s.sendKey(Key::Esc);
        const std::string label = tc.inViewer ? "Bottom" : " Help ";
        ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.find(tc.rows - 1, label) >= 0; },
                              "the function-key line on the new last row")) << s.dump();
        ASSERT_TRUE(s.waitStable());
        EXPECT_TRUE(rowsWith(s, tc.title).empty()) << s.dump();
        EXPECT_TRUE(fixedLinesAtTheBottom(s, tc.rows, label));
        if (tc.inViewer) {
            EXPECT_EQ(s.screen().find(0, "Line:"), tc.cols - 17) << s.dump();
            for (int r = kTop; r <= tc.rows - 3; ++r) EXPECT_EQ(row(s, r), "line " + std::to_string(r) + kMark) << s.dump();
        } else {
            EXPECT_TRUE(nothingBelowTheWindows(s, 3, tc.rows));
        }
    }
}

}  // namespace
}  // namespace vx::e2e
