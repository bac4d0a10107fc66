// What a new user meets first, through the real loader and the delivered configuration: the
// width menu's columns, a tree cursor walking to shorter paths, window paths across a restart,
// a terminal that changes its size while the launcher runs, the mouse, and Ctrl+Z under a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {


std::string rowText(const Session& s, int row) { return s.screen().text(row, 0, s.screen().cols()); }

// Every entry of the width menu shows what its title promises: the whole 8.3 name, and the
// fields named after it.
TEST(NewUser, EveryWidthMenuEntryShowsWhatItsTitleNames) {
    LauncherSandbox box;
    box.file("LONGNAME.TXT", 999);
    box.dir("SUBDIR");
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    struct Case {
        char key;
        const char* title;
        std::vector<std::string> fileShows;  // on the row of LONGNAME.TXT
        std::vector<std::string> dirShows;   // on the row of SUBDIR
    } cases[] = {
        {'1', "names only", {"LONGNAME.TXT"}, {"SUBDIR"}},
        {'2', "short sizes", {"LONGNAME.TXT  999"}, {"SUBDIR       <DIR>"}},
        {'3', "short sizes and dates", {"LONGNAME.TXT  999  98-12-12"}, {"<DIR> 98-12-12"}},
        {'4', "sizes and dates", {"LONGNAME.TXT      999 98-12-12"}, {"<DIR> 98-12-12"}},
        {'5', "full lines", {"LONGNAME.TXT      999 98-12-12 10:20"}, {"<DIR> 98-12-12 10:20"}},
        {'6', "with seconds and attributes", {"999 98-12-12 10:20:30 "}, {"<DIR> 98-12-12 10:20:30 "}},
        {'8', "one column", {"999 98-12-12 10:20:30 "}, {"<DIR> 98-12-12 10:20:30 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("width menu entry ") + c.key);
        ASSERT_TRUE(type(s, ";"));
        ASSERT_NE(rowWith(s, c.title), -1) << "the menu lists the entry\n" << s.dump();
        ASSERT_TRUE(type(s, std::string(1, c.key)));
        const int file = rowWith(s, "LONGNAME", 1);
        const int dir = rowWith(s, "SUBDIR", 1);
        ASSERT_NE(file, -1) << s.dump();
        ASSERT_NE(dir, -1) << s.dump();
        for (const std::string& t : c.fileShows) EXPECT_NE(rowText(s, file).find(t), std::string::npos) << t << '\n' << s.dump();
        for (const std::string& t : c.dirShows) EXPECT_NE(rowText(s, dir).find(t), std::string::npos) << t << '\n' << s.dump();
    }
}

// The path line of a tree window follows its cursor; a shorter path leaves nothing of a longer
// one on the frame's top edge.
TEST(NewUser, TreeCursorOnAShorterPathLeavesNoTraceOfTheLongerOne) {
    LauncherSandbox box;
    box.dir("DEEPNAME/INNERDIR");
    box.dir("OTHER");
    box.stampAll();
    Session s(box.options("DEEPNAME/INNERDIR"));
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "t"));
    ASSERT_TRUE(s.waitForText(" D:\\DEEPNAME\\INNERDIR ", 0)) << "the tree starts on the window's directory";
    ASSERT_TRUE(type(s, "<"));  // node 0, the root
    const std::string top = s.screen().text(0, 0, 40);
    EXPECT_EQ(top.rfind("┌─ D:\\ ──────", 0), 0u) << top << '\n' << s.dump();
    EXPECT_EQ(top.find("INNERDIR"), std::string::npos) << s.dump();
    EXPECT_EQ(top.find("EEPNAME"), std::string::npos) << s.dump();
    // One step down: the path grows again and is whole.
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_EQ(s.screen().text(0, 0, 40).rfind("┌─ D:\\DEEPNAME ───", 0), 0u) << s.dump();
}

// A command run through the loader restarts the launcher; the windows come back with the paths
// they had, in the same short-name form, also below a directory with a long name.
TEST(NewUser, WindowPathsComeBackInTheSameFormAfterACommandRan) {
    LauncherSandbox box;
    box.dir("Long Directory/inner dir");
    box.file("Long Directory/inner dir/x.txt", 3);
    box.stampAll();
    Session s(box.options("Long Directory/inner dir"));
    ASSERT_TRUE(launcherReady(s));
    const std::string before = s.screen().text(0, 0, 40);
    ASSERT_NE(before.find("D:\\LONGDI~1\\INNERD~1"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, "h"));
    ASSERT_TRUE(type(s, "true\r"));
    ASSERT_TRUE(s.waitForText("Press any key to continue.")) << s.dump();
    s.sendChar(U'x');
    ASSERT_TRUE(launcherReady(s));
    EXPECT_EQ(s.screen().text(0, 0, 40), before) << s.dump();
    EXPECT_EQ(rowWith(s, "Long Directory"), -1) << s.dump();
    EXPECT_EQ(rowWith(s, "D:\\Long"), -1) << s.dump();
}

// The screen follows the terminal's size at once: bottom line, clock and function-key line on
// the new last rows, the clock at the new right edge; a screen too narrow for two windows shows
// one, and both come back when it is wide enough again.
TEST(NewUser, ScreenIsLaidOutAgainWhenTheTerminalChangesItsSize) {
    LauncherSandbox box;
    box.file("A.TXT", 1);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    struct Case {
        int rows;
        int cols;
        int windows;  // frames on the top row: two windows fit side by side from 80 columns on
    } cases[] = {{30, 100, 2}, {12, 40, 1}, {24, 80, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        s.resize(c.rows, c.cols);
        ASSERT_TRUE(s.waitForText("[ Vexa ] Version 1.15(", c.rows - 2)) << s.dump();
        ASSERT_TRUE(s.waitForText(" Help ", c.rows - 1)) << s.dump();
        // The clock: "YY-MM-DD HH:MM:SS" 18 columns from the right edge.
        ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.text(c.rows - 2, c.cols - 18, 17)[2] == '-'; },
                              "the clock at the right edge"));
        const std::string clock = s.screen().text(c.rows - 2, c.cols - 18, 17);
        EXPECT_EQ(clock[5], '-') << clock;
        EXPECT_EQ(clock[11], ':') << clock;
        EXPECT_EQ(rowWith(s, "[ Vexa ]"), c.rows - 2) << "one bottom line only\n" << s.dump();
        const std::string top = rowText(s, 0);
        int frames = 0;
        for (std::size_t at = top.find("┌─ D:\\"); at != std::string::npos; at = top.find("┌─ D:\\", at + 1)) ++frames;
        EXPECT_EQ(frames, c.windows) << s.dump();
    }
}

// The delivered configuration takes the mouse: a click on an entry puts the cursor there, a
// click on the cursor opens the entry, the right button asks the quit question.
TEST(NewUser, MouseWorksWithTheDeliveredConfiguration) {
    LauncherSandbox box;
    box.dir("DIR");
    box.file("DIR/INSIDE.TXT", 1);
    box.file("B.TXT", 1);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const int dir = rowWith(s, "DIR   ");
    ASSERT_GT(dir, 0) << s.dump();
    auto slowClick = [&](int row, int col, int button) {
        testing::AssertionResult r = s.mouseButton(row, col, button, true);
        if (!r) return r;
        r = s.waitStable(100);
        if (!r) return r;
        r = s.mouseButton(row, col, button, false);
        if (!r) return r;
        return s.waitStable();
    };
    ASSERT_TRUE(slowClick(dir, kLeft + 2, 0));
    EXPECT_EQ(barRow(s.screen(), kLeft), dir) << s.dump(true);
    ASSERT_TRUE(slowClick(dir, kLeft + 2, 0));
    ASSERT_TRUE(s.waitForText(" D:\\DIR ", 0)) << s.dump();
    ASSERT_TRUE(slowClick(5, 10, 2));
    EXPECT_NE(rowWith(s, "Quit Vexa?"), -1) << s.dump();
}

// ENTER on a compressed file: an archive is listed, a plain compressed text is shown, in the
// pager; leaving the pager brings the launcher back.
TEST(NewUser, EnterOnACompressedFileShowsItsListingOrItsText) {
    LauncherSandbox box;
    box.file("inner.txt", 0);
    std::ofstream(box.root() / "inner.txt") << "archived member\n";
    std::ofstream(box.root() / "notes.txt") << "plain compressed text\n";
    const std::string root = box.root().string();
    ASSERT_EQ(std::system(("cd '" + root + "' && tar czf pack.tgz inner.txt && tar czf pack2.tar.gz inner.txt && gzip notes.txt").c_str()), 0);
    box.stampAll();
    struct Case {
        const char* search;  // quick-search text that finds the file
        const char* shows;
    } cases[] = {
        {"note", "plain compressed text"},
        {"pack2", "inner.txt"},
        {"pack.", "inner.txt"},
    };
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        ASSERT_TRUE(type(s, std::string("j") + c.search));
        ASSERT_TRUE(press(s, Key::Esc));
        s.sendKey(Key::Enter);
        ASSERT_TRUE(s.waitForText(c.shows)) << s.dump();
        EXPECT_EQ(rowWith(s, "[ Vexa ]"), -1) << "the pager, not the launcher\n" << s.dump();
        s.sendChar(U'q');
        ASSERT_TRUE(launcherReady(s));
    }
}

// Under an interactive shell with job control, Ctrl+Z stops the job with the terminal given back
// (main screen, the shell's modes), and fg brings the launcher back whole, reading keys again.
TEST(NewUser, CtrlZStopsTheJobAndFgBringsTheLauncherBack) {
    LauncherSandbox box;
    box.dir("DIR");
    box.file("A.TXT", 1);
    box.stampAll();
    SessionOptions o = box.options();
    std::string command;
    for (const std::string& a : o.argv) command += "'" + a + "' ";
    o.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    o.env.push_back("PS1=shell> ");
    Session s(o);
    ASSERT_TRUE(s.waitForText("shell>"));
    s.sendText(command + "\r");
    ASSERT_TRUE(launcherReady(s));
    s.sendChar(U'z', Mod::Ctrl);
    ASSERT_TRUE(s.waitForText("Stopped")) << s.dump();
    EXPECT_FALSE(s.screen().altScreen()) << s.dump();
    ASSERT_TRUE(s.waitForText("shell>", -1));
    s.sendText("fg\r");
    ASSERT_TRUE(launcherReady(s));
    EXPECT_TRUE(s.screen().altScreen());
    EXPECT_NE(rowWith(s, "DIR"), -1) << s.dump();
    // Keys reach the launcher again, not the shell's line editing: quick search moves the bar.
    ASSERT_TRUE(type(s, "ja"));
    EXPECT_EQ(barRow(s.screen(), kLeft), rowWith(s, "A       .TXT")) << s.dump(true);
    EXPECT_EQ(rowWith(s, "ja"), -1) << "no echo\n" << s.dump();
    ASSERT_TRUE(press(s, Key::Esc));
    ASSERT_TRUE(type(s, "q"));
    ASSERT_TRUE(type(s, "y"));
    ASSERT_TRUE(s.waitForText("shell>")) << s.dump();
    EXPECT_FALSE(s.screen().altScreen());
}

}  // namespace
}  // namespace vx::e2e
