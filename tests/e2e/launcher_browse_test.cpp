// The launcher as a user sees it through the real loader and the delivered configuration: the
// two windows of the start directory, the cursor bar and its movements, the quit question.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRight = 42;  // ... of the right window

// A directory of `n` files F000 ... (n - 1), each of a size that shows its number.
void numberedFiles(LauncherSandbox& box, const std::string& dir, int n) {
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d", i);
        box.file(dir.empty() ? name : dir + "/" + name, static_cast<std::size_t>(i));
    }
}

// The path on the top edge of the window whose frame begins at column col.
std::string leftPath(const Session& s, int col = 0) {
    const std::string top = s.screen().text(0, col, 40);
    const std::string open = "┌─ ";
    if (top.rfind(open, 0) != 0) return top;
    const std::size_t end = top.find(' ', open.size());
    return top.substr(open.size(), end == std::string::npos ? std::string::npos : end - open.size());
}

std::string nameAt(const Session& s, int row, int col = kLeft) { return s.screen().text(row, col, 5); }

// A click that the launcher's mouse poll sees: the button stays down until the screen settles.
testing::AssertionResult slowClick(Session& s, int row, int col) {
    testing::AssertionResult r = s.mouseButton(row, col, 0, true);
    if (!r) return r;
    r = s.waitStable(100);
    if (!r) return r;
    r = s.mouseButton(row, col, 0, false);
    if (!r) return r;
    return s.waitStable();
}

TEST(LauncherBrowseE2E, TwoWindowsOfTheStartDirectoryCellForCell) {
    LauncherSandbox box;
    box.dir("DIR");
    box.file("README.TXT", 1234);
    box.file("PROG.C", 99);
    box.file("BIG.DAT", 123456789);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    // Both windows show the start directory in host order; the frame ends below the last entry.
    const std::vector<std::string> window = {
        "┌─ D:\\ ────────────────────────────────┐",
        "│ BIG     .DAT123456789 98-12-12 10:20 │",
        "│ DIR             <DIR> 98-12-12 10:20 │",
        "│ PROG    .C         99 98-12-12 10:20 │",
        "│ README  .TXT     1234 98-12-12 10:20 │",
    };
    for (int row = 0; row < static_cast<int>(window.size()); ++row) {
        EXPECT_EQ(v.text(row, 0, 40), window[static_cast<std::size_t>(row)]) << "row " << row << "\n" << s.dump();
        EXPECT_EQ(v.text(row, 40, 40), window[static_cast<std::size_t>(row)]) << "row " << row;
    }
    EXPECT_EQ(v.text(5, 0, 12), "└─   4 files");
    EXPECT_EQ(v.text(5, 31, 9), "[01/01]─┘");
    EXPECT_EQ(v.text(6, 0, 80), std::string(80, ' '));
    EXPECT_EQ(v.text(23, 0, 34), "[ Vexa ] Version 1.15(Dec 12 1998)");
    // The function-key line is part of the first screen, not of the first clock tick.
    EXPECT_EQ(v.text(24, 0, 10), "     Help ") << s.dump();

    // Colours by entry type, and the cursor bar on the first entry of the current window only.
    EXPECT_EQ(v.pcAttribute(2, kRight), 0x0B) << s.dump(true);  // directory
    EXPECT_EQ(v.pcAttribute(3, kLeft), 0x0E);                   // file
    EXPECT_EQ(v.pcAttribute(3, kRight), 0x0E);
    EXPECT_EQ(barRow(v, kLeft), 1);
    EXPECT_EQ(barRow(v, kRight), -1);
    const int bar = v.pcAttribute(1, kLeft);
    EXPECT_NE(bar, v.pcAttribute(1, kRight));
    // The bar moves by one entry and keeps the colours of its kind of entry.
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_EQ(barRow(v, kLeft), 2);
    EXPECT_EQ(v.pcAttribute(1, kLeft), v.pcAttribute(1, kRight));
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_EQ(barRow(v, kLeft), 3);
    EXPECT_EQ(v.pcAttribute(3, kLeft), bar) << "a file under the bar";

    // "_" leaves one window; its frame holds the one column its four entries fill.
    ASSERT_TRUE(type(s, "_"));
    EXPECT_EQ(v.text(0, 0, 40), window[0]) << s.dump();
    EXPECT_EQ(v.text(1, 40, 40), std::string(40, ' '));
    EXPECT_EQ(barRow(v, kLeft), 3) << "the cursor stays on PROG";
}

// The window layouts of an 80 x 25 screen with full frames: the corners of each window's frame.
TEST(LauncherBrowseE2E, LayoutsWithFullFrames) {
    struct Corner {
        int row, col;
        const char* ch;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<Corner> corners;
        std::vector<std::pair<std::pair<int, int>, const char*>> names;  // (row, col) -> name
    } cases[] = {
        {"side by side: two windows of one column",
         {{"X_fbox", "0"}},
         {{0, 0, "┌"}, {0, 39, "┐"}, {22, 0, "└"}, {22, 39, "┘"}, {0, 40, "┌"}, {22, 79, "┘"}},
         {{{1, 2}, "F0000"}, {{21, 2}, "F0020"}, {{1, 42}, "F0000"}}},
        {"one window: two columns of 40",
         {{"X_fbox", "0"}, {"X_swin", "0"}},
         {{0, 0, "┌"}, {0, 79, "┐"}, {22, 0, "└"}, {22, 79, "┘"}},
         {{{1, 2}, "F0000"}, {{1, 42}, "F0021"}}},
        {"one above the other",
         {{"X_fbox", "0"}, {"X_site", "1"}},
         {{0, 0, "┌"}, {11, 0, "└"}, {12, 0, "┌"}, {22, 0, "└"}},
         {{{1, 2}, "F0000"}, {{13, 2}, "F0000"}}},
        {"the split third window of X_siteL 7 rows",
         {{"X_fbox", "0"}, {"X_subw", "1"}},
         {{0, 0, "┌"}, {15, 0, "└"}, {16, 0, "┌"}, {22, 0, "└"}},
         // Window 2 is a tree window: its first line is the drive's root.
         {{{1, 2}, "F0000"}, {{17, 2}, "D:\\  "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherSandbox box;
        numberedFiles(box, "", 50);
        box.stampAll();
        box.customize(c.settings);
        Session s(box.options());
        ASSERT_TRUE(launcherReady(s));
        const VtScreen& v = s.screen();
        for (const Corner& k : c.corners)
            EXPECT_EQ(v.text(k.row, k.col, 1), k.ch) << "row " << k.row << " col " << k.col << "\n" << s.dump();
        for (const auto& [at, name] : c.names) EXPECT_EQ(v.text(at.first, at.second, 5), name) << s.dump();
        EXPECT_EQ(v.text(23, 0, 34), "[ Vexa ] Version 1.15(Dec 12 1998)");
    }
}

// The movement codes at the edges of a page, for each edge mode and option: 63 files, three full
// pages of 21 rows.
TEST(LauncherBrowseE2E, MovementAtThePageEdges) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<std::pair<Key, int>> keys;
        const char* firstRow;  // the name in row 1 afterwards
        int bar;               // the row of the bar afterwards
    } cases[] = {
        {"X_updown 0: down on the last row wraps to the first", {{"X_updown", "0"}}, {{Key::Down, 21}}, "F0000", 1},
        {"X_updown 1: down on the last row turns the page", {{"X_updown", "1"}}, {{Key::Down, 21}}, "F0021", 1},
        {"X_updown 2: down on the last row scrolls one line", {{"X_updown", "2"}}, {{Key::Down, 21}}, "F0001", 21},
        {"X_updown 0: up on the first row goes to the last row", {{"X_updown", "0"}}, {{Key::Up, 1}}, "F0000", 21},
        {"X_updown 1: up on the first entry stays", {{"X_updown", "1"}}, {{Key::Up, 1}}, "F0000", 1},
        {"X_updown 1: up on the first row of a later page turns back",
         {{"X_updown", "1"}}, {{Key::Down, 21}, {Key::Up, 1}}, "F0000", 21},
        {"X_curlim: up on the first entry goes to the last", {{"X_updown", "1"}, {"X_curlim", "1"}}, {{Key::Up, 1}},
         "F0042", 21},
        {"X_curlim: down on the last entry goes to the first",
         {{"X_updown", "1"}, {"X_curlim", "1"}}, {{Key::End, 1}, {Key::Down, 1}}, "F0000", 1},
        {"page down", {}, {{Key::Down, 5}, {Key::PgDn, 1}}, "F0021", 6},
        {"page up", {}, {{Key::Down, 5}, {Key::PgDn, 2}, {Key::PgUp, 1}}, "F0021", 6},
        {"X_hpage: page down puts the entry under the cursor first, the cursor half a page below",
         {{"X_hpage", "1"}}, {{Key::Down, 5}, {Key::PgDn, 1}}, "F0005", 11},
        {"X_page: page down on the last entry goes to the first", {{"X_page", "1"}},
         {{Key::End, 1}, {Key::PgDn, 1}}, "F0000", 1},
        {"X_page: page up on the first entry goes to the last page", {{"X_page", "1"}}, {{Key::PgUp, 1}}, "F0042",
         21},
        {"without X_page: page down on the last entry stays", {}, {{Key::End, 1}, {Key::PgDn, 1}}, "F0042", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherSandbox box;
        numberedFiles(box, "", 63);
        box.stampAll();
        if (!c.settings.empty()) box.customize(c.settings);
        Session s(box.options());
        ASSERT_TRUE(launcherReady(s));
        for (const auto& [key, n] : c.keys) ASSERT_TRUE(press(s, key, n));
        EXPECT_EQ(nameAt(s, 1), c.firstRow) << s.dump();
        EXPECT_EQ(barRow(s.screen(), kLeft), c.bar) << s.dump(true);
    }
}

TEST(LauncherBrowseE2E, LeftAndRightCrossBetweenTheWindows) {
    LauncherSandbox box;
    numberedFiles(box, "", 5);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    ASSERT_TRUE(press(s, Key::Down, 2));
    ASSERT_TRUE(press(s, Key::Right));
    EXPECT_EQ(barRow(v, kLeft), -1) << s.dump(true);
    EXPECT_EQ(barRow(v, kRight), 1) << "the right window keeps its own cursor";
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_EQ(barRow(v, kRight), 2);
    // LEFT from the right window goes back to the left one, whose cursor stayed.
    ASSERT_TRUE(press(s, Key::Left));
    EXPECT_EQ(barRow(v, kRight), -1);
    EXPECT_EQ(barRow(v, kLeft), 3);
    // LEFT on the left window's outer edge plays K_Lwin (delivered: Shift+TAB, the other window),
    // and RIGHT on the right window's outer edge plays K_Rwin (the same).
    ASSERT_TRUE(press(s, Key::Left));
    EXPECT_EQ(barRow(v, kLeft), -1);
    EXPECT_EQ(barRow(v, kRight), 2);
    ASSERT_TRUE(press(s, Key::Right));
    EXPECT_EQ(barRow(v, kRight), -1);
    EXPECT_EQ(barRow(v, kLeft), 3);
}

TEST(LauncherBrowseE2E, BackspaceRereadsTheParentWithTheCursorOnTheDirectoryLeft) {
    LauncherSandbox box;
    box.dir("DIR/AAA");
    box.dir("DIR/SUB/DEEP");
    box.file("DIR/ZZZ");
    box.stampAll();
    Session s(box.options("DIR/SUB"));
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    ASSERT_EQ(leftPath(s), "D:\\DIR\\SUB") << s.dump();
    ASSERT_TRUE(press(s, Key::Backspace));
    EXPECT_EQ(leftPath(s), "D:\\DIR") << s.dump();
    const int bar = barRow(v, kLeft);
    ASSERT_GT(bar, 0);
    EXPECT_EQ(v.text(bar, kLeft, 4), "SUB ");
    // BS at the root does not leave it; ENTER on ".." goes up as BS does.
    ASSERT_TRUE(press(s, Key::Backspace));
    EXPECT_EQ(leftPath(s), "D:\\") << s.dump();
    EXPECT_EQ(v.text(barRow(v, kLeft), kLeft, 4), "DIR ");
    // BS at the root plays K_BS, the drive list; ESC leaves it on the same directory.
    ASSERT_TRUE(press(s, Key::Backspace));
    EXPECT_NE(v.text(0, 0, 80).find("Log Drive"), std::string::npos) << s.dump();
    ASSERT_TRUE(press(s, Key::Esc));
    EXPECT_EQ(leftPath(s), "D:\\");
    // ENTER on a directory goes in, with the cursor where it was when the directory was left
    // (the history record of its path); "\" goes to the root from any depth.
    ASSERT_TRUE(press(s, Key::Enter));
    ASSERT_EQ(leftPath(s), "D:\\DIR") << s.dump();
    ASSERT_EQ(barRow(v, kLeft), 4) << s.dump(true);
    ASSERT_EQ(v.text(4, kLeft, 4), "SUB ");
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(leftPath(s), "D:\\DIR\\SUB") << s.dump();
    ASSERT_TRUE(type(s, "\\"));
    EXPECT_EQ(leftPath(s), "D:\\") << s.dump();
}

TEST(LauncherBrowseE2E, ClickOnTheMarkCellMarksAndASecondClickOpens) {
    LauncherSandbox box;
    box.file("A.TXT", 10);
    box.dir("DIR");
    box.file("DIR/INSIDE", 1);
    box.stampAll();
    box.customize({{"X_mouse", "1"}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    ASSERT_EQ(nameAt(s, 2), "DIR  ") << s.dump();
    // The mark cell of A.TXT (the cell before the name): the cursor goes there, the entry is marked.
    ASSERT_TRUE(press(s, Key::Down));
    ASSERT_TRUE(slowClick(s, 1, kLeft - 1));
    EXPECT_EQ(barRow(v, kLeft), 1) << s.dump(true);
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_EQ(v.text(1, kLeft - 1, 1), "*") << s.dump();
    EXPECT_EQ(v.text(1, kRight - 1, 1), " ") << "the other window's entry stays unmarked";
    // A click on another entry's name moves the cursor; a second click there opens it.
    ASSERT_TRUE(press(s, Key::Up));
    ASSERT_TRUE(slowClick(s, 2, kLeft + 1));
    EXPECT_EQ(barRow(v, kLeft), 2);
    EXPECT_EQ(leftPath(s), "D:\\");
    ASSERT_TRUE(slowClick(s, 2, kLeft + 1));
    EXPECT_EQ(leftPath(s), "D:\\DIR") << s.dump();
}

TEST(LauncherBrowseE2E, QuitQuestionWithEachAnswer) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        char quitKey;      // 0: ESC
        std::string answer;  // keys typed in the question ("" for none)
        bool ends;
        const char* endsIn;  // relative to the root
    } cases[] = {
        {"ESC preselects Q:Chdir: the loader ends in the window's directory", {}, 0, "\r", true, "DIR"},
        {"Q preselects Y:Yes: back to the start directory", {}, 'q', "\r", true, ""},
        {"Y typed after ESC", {}, 0, "y", true, ""},
        {"N continues", {}, 0, "n", false, nullptr},
        {"ESC in the question continues", {}, 0, "\x1b", false, nullptr},
        {"X_qdir exchanges the preselections", {{"X_qdir", "1"}}, 0, "\r", true, ""},
        {"X_qsure clear: ESC ends at once in the window's directory", {{"X_qsure", "0"}}, 0, "", true, "DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherSandbox box;
        box.dir("DIR/SUB");
        box.stampAll();
        if (!c.settings.empty()) box.customize(c.settings);
        Session s(box.options());
        ASSERT_TRUE(launcherReady(s));
        ASSERT_TRUE(press(s, Key::Enter));  // into DIR
        ASSERT_EQ(leftPath(s), "D:\\DIR") << s.dump();
        if (c.quitKey == 0) s.sendKey(Key::Esc);
        else s.sendChar(static_cast<char32_t>(c.quitKey));
        if (!c.settings.empty() && c.settings[0].first == "X_qsure") {
            ASSERT_TRUE(s.waitExit());
        } else {
            ASSERT_TRUE(s.waitForText("Quit Vexa?")) << s.dump();
            ASSERT_TRUE(s.waitStable());
            for (char k : c.answer) {
                if (k == '\x1b') s.sendKey(Key::Esc);
                else if (k == '\r') s.sendKey(Key::Enter);
                else s.sendChar(static_cast<char32_t>(k));
            }
        }
        if (c.ends) {
            ASSERT_TRUE(s.waitExit()) << s.dump();
            EXPECT_TRUE(s.exitStatus().exited);
            EXPECT_EQ(s.exitStatus().code, 0);
            const fs::path expected = *c.endsIn ? box.root() / c.endsIn : box.root();
            EXPECT_EQ(fs::path(box.endDirectory()), expected);
            EXPECT_TRUE(s.terminalModeRestored());
            EXPECT_FALSE(s.screen().altScreen());
        } else {
            ASSERT_TRUE(s.waitStable());
            EXPECT_TRUE(s.running());
            EXPECT_EQ(s.screen().rowText(11).find("Quit Vexa?"), std::string::npos) << s.dump();
            EXPECT_EQ(leftPath(s), "D:\\DIR");
        }
    }
}

TEST(LauncherBrowseE2E, LargeDirectoryIsReadInParts) {
    LauncherSandbox box;
    numberedFiles(box, "", 1500);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    EXPECT_EQ(nameAt(s, 1), "F0000");
    // The status line: the part's entries, "+", the part number and "+" while more parts follow.
    EXPECT_EQ(v.text(22, 0, 11), "└─1024+  0+") << s.dump();
    // The next part begins with the 1025th entry.
    ASSERT_TRUE(press(s, Key::Ins, 1, Mod::Shift));
    EXPECT_EQ(nameAt(s, 1), "F1024") << s.dump();
    EXPECT_EQ(v.text(22, 0, 11), "└─ 476+  1 ") << s.dump();
    EXPECT_EQ(barRow(v, kLeft), 1);
    // No part after the last: nothing happens. Shift+DEL goes back.
    ASSERT_TRUE(press(s, Key::Ins, 1, Mod::Shift));
    EXPECT_EQ(nameAt(s, 1), "F1024");
    ASSERT_TRUE(press(s, Key::Del, 1, Mod::Shift));
    EXPECT_EQ(nameAt(s, 1), "F0000");
    EXPECT_EQ(v.text(22, 0, 11), "└─1024+  0+");
}

// The commands of the file windows that need nothing more than the windows themselves.
TEST(LauncherBrowseE2E, WindowCommands) {
    LauncherSandbox box;
    numberedFiles(box, "", 45);
    box.dir("SUB");
    box.stampAll();
    Session s(box.options("", {"D:\\SUB", "D:\\"}));
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    ASSERT_EQ(leftPath(s), "D:\\SUB") << s.dump();
    const auto rightPath = [&] { return leftPath(s, 40); };
    ASSERT_EQ(rightPath(), "D:\\");

    // "=": the other window takes the current path.
    ASSERT_TRUE(type(s, "="));
    EXPECT_EQ(rightPath(), "D:\\SUB") << s.dump();
    // Shift+TAB goes to the other window; "\\" to its root; ">" and "<" to its last and first entry.
    ASSERT_TRUE(press(s, Key::Tab, 1, Mod::Shift));
    ASSERT_TRUE(type(s, "\\"));
    EXPECT_EQ(rightPath(), "D:\\") << s.dump();
    ASSERT_TRUE(type(s, ">"));
    EXPECT_EQ(v.text(barRow(v, kRight), kRight, 5), "SUB  ") << s.dump();
    ASSERT_TRUE(type(s, "<"));
    EXPECT_EQ(barRow(v, kRight), 1);
    EXPECT_EQ(v.text(1, kRight, 5), "F0000");
    // Shift+DOWN and Shift+UP turn the page.
    ASSERT_TRUE(press(s, Key::Down, 1, Mod::Shift));
    EXPECT_EQ(v.text(1, kRight, 5), "F0021") << s.dump();
    ASSERT_TRUE(press(s, Key::Up, 1, Mod::Shift));
    EXPECT_EQ(v.text(1, kRight, 5), "F0000") << s.dump();
    // "G" (typed g: G with Shift is another code) swaps the screen places of the two windows; the current one stays current.
    ASSERT_TRUE(type(s, "g"));
    EXPECT_EQ(leftPath(s), "D:\\") << s.dump();
    EXPECT_EQ(rightPath(), "D:\\SUB");
    EXPECT_EQ(barRow(v, kLeft), 1);
    EXPECT_EQ(barRow(v, kRight), -1);
    ASSERT_TRUE(type(s, "g"));
    EXPECT_EQ(leftPath(s), "D:\\SUB");
    // "`" hides and shows the function-key line; the windows get its row.
    ASSERT_TRUE(s.waitForText("Help", 24));
    ASSERT_TRUE(s.waitStable());
    const std::string labels = v.rowText(24);
    ASSERT_TRUE(type(s, "`"));
    EXPECT_EQ(v.rowText(24).find("Help"), std::string::npos) << s.dump();
    EXPECT_EQ(v.text(22, kRight, 5), "F0021") << "the window holds one more row";
    ASSERT_TRUE(type(s, "`"));
    ASSERT_TRUE(s.waitForText("Help", 24));
    EXPECT_EQ(v.text(22, 40, 5), "└─  4") << "the frame ends one row higher again";
    // Ctrl+L paints everything again: the same screen.
    const auto rows = [&v] {
        std::string all;
        for (int r = 0; r < 23; ++r) all += v.rowText(r) + "\n";
        return all;
    };
    const std::string before = rows();
    s.sendChar('l', Mod::Ctrl);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(s.running());
}

TEST(LauncherBrowseE2E, AltShiftLetterFindsTheNextNameAndDigitsChangeTheDrive) {
    LauncherSandbox box;
    for (const char* name : {"APPLE", "BANANA", "BERRY", "CHERRY"}) box.file(name, 1);
    box.dir("SUB");
    box.stampAll();
    Session s(box.options("SUB"));
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    // A digit goes to that drive in its current directory: 3 is C:, the host's root, whose current
    // directory is where the loader started; 4 is D:, still in SUB.
    ASSERT_TRUE(type(s, "3"));
    const std::string onC = leftPath(s);
    EXPECT_EQ(onC.substr(0, 3), "C:\\") << s.dump();
    EXPECT_EQ(onC.substr(onC.size() - 4), "\\SUB");
    ASSERT_TRUE(type(s, "4"));
    EXPECT_EQ(leftPath(s), "D:\\SUB") << s.dump();
    ASSERT_TRUE(type(s, "\\"));
    ASSERT_EQ(leftPath(s), "D:\\") << s.dump();
    // From an entry that does not begin with the letter: the first that does; from one that does:
    // the next, round to the first again.
    for (const char* expected : {"BANAN", "BERRY", "BANAN"}) {
        s.sendChar('b', Mod::Alt | Mod::Shift);
        ASSERT_TRUE(s.waitStable());
        EXPECT_EQ(v.text(barRow(v, kLeft), kLeft, 5), expected) << s.dump();
    }
    s.sendChar('c', Mod::Alt | Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(v.text(barRow(v, kLeft), kLeft, 5), "CHERR");
}

TEST(LauncherBrowseE2E, VanishedDirectoryIsShownAsItsDrivesRoot) {
    LauncherSandbox box;
    box.dir("GONE");
    box.file("KEPT.TXT", 3);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_EQ(nameAt(s, 1), "GONE ") << s.dump();
    fs::remove_all(box.root() / "GONE");
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(leftPath(s), "D:\\") << s.dump();
    EXPECT_EQ(nameAt(s, 1), "KEPT ") << s.dump();
}

TEST(LauncherBrowseE2E, UnreadableDirectoryShowsItsMessageLine) {
    if (::geteuid() == 0) GTEST_SKIP() << "the super-user reads every directory";
    LauncherSandbox box;
    box.dir("LOCKED");
    box.file("LOCKED/X", 1);
    box.stampAll();
    fs::permissions(box.root() / "LOCKED", fs::perms::none);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(press(s, Key::Enter));
    const VtScreen& v = s.screen();
    EXPECT_EQ(leftPath(s), "D:\\LOCKED") << s.dump();
    EXPECT_NE(v.rowText(1).find("Access denied"), std::string::npos) << s.dump();
}

}  // namespace
}  // namespace vx::e2e
