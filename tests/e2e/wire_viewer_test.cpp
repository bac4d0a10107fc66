// The viewer as a user sees it through the real loader: F1 shows the help text and ESC brings the
// windows back, Y opens the viewer sub-window on the file under the cursor with its name on the
// title row and "]" scrolls it, ":" closes it, and a path argument naming a file shows that file
// and ends the run when the viewer is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;


// A text file of numbered lines "line 1" ... "line n".
void numberedLines(LauncherSandbox& box, const std::string& name, int n) {
    box.file(name);
    std::ofstream out(box.root() / name, std::ios::binary);
    for (int i = 1; i <= n; ++i) out << "line " << i << "\r\n";
}

TEST(WireViewer, HelpKeyShowsTheHelpTextAndEscapeReturns) {
    LauncherSandbox box;
    box.file("A.TXT", 3);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendKey(Key::F1);
    ASSERT_TRUE(s.waitForText("Vexa help")) << s.dump();
    EXPECT_NE(rowWith(s, "File name:"), -1) << s.dump();
    EXPECT_NE(s.screen().text(rowWith(s, "File name:"), 0, 80).find("JPN.HLP"), std::string::npos) << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(rowWith(s, "Vexa help"), -1) << s.dump();
    EXPECT_EQ(s.screen().text(1, kLeft, 5), "A    ") << s.dump();
}

TEST(WireViewer, SubWindowShowsTheFileUnderTheCursorAndScrolls) {
    LauncherSandbox box;
    numberedLines(box, "NOTES.TXT", 60);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_EQ(s.screen().text(1, kLeft, 5), "NOTES") << s.dump();
    ASSERT_TRUE(type(s, "y"));
    const int title = rowWith(s, "File name:");
    ASSERT_GT(title, 1) << "the sub-window lies below the file windows\n" << s.dump();
    EXPECT_NE(s.screen().text(title, 0, 80).find("NOTES.TXT"), std::string::npos) << s.dump();
    EXPECT_NE(s.screen().text(title + 1, 0, 80).find("line 1"), std::string::npos) << s.dump();
    // The file windows stay usable above it.
    EXPECT_EQ(s.screen().text(1, kLeft, 5), "NOTES") << s.dump();
    // "]" moves the sub-window's text one line on.
    ASSERT_TRUE(type(s, "]"));
    EXPECT_NE(s.screen().text(title + 1, 0, 80).find("line 2"), std::string::npos) << s.dump();
    // ":" closes the sub-window.
    ASSERT_TRUE(type(s, ":"));
    EXPECT_EQ(rowWith(s, "File name:"), -1) << s.dump();
    EXPECT_EQ(rowWith(s, "line 2"), -1) << s.dump();
}

TEST(WireViewer, PathArgumentNamingAFileIsViewedAndLeavingEndsTheRun) {
    LauncherSandbox box;
    box.dir("SRC");
    numberedLines(box, "SRC/MAIN.C", 5);
    box.stampAll();
    Session s(box.options("SRC", {"MAIN.C"}));
    ASSERT_TRUE(s.waitForText("line 5")) << s.dump();
    const int title = rowWith(s, "File name:");
    ASSERT_GE(title, 0) << s.dump();
    EXPECT_NE(s.screen().text(title, 0, 80).find("MAIN.C"), std::string::npos) << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitExit()) << s.dump();
    EXPECT_TRUE(s.terminalModeRestored());
}

TEST(WireViewer, ShiftYSubWindowFollowsTheCursorOntoTheNextFile) {
    LauncherSandbox box;
    numberedLines(box, "FIRST.TXT", 3);
    box.file("SECOND.TXT");
    std::ofstream(box.root() / "SECOND.TXT", std::ios::binary) << "second file\r\n";
    box.stampAll();
    SessionOptions o = box.options();
    o.kitty = true;  // Shift+Y reaches the launcher as itself
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    ASSERT_EQ(s.screen().text(1, kLeft, 5), "FIRST") << s.dump();
    s.sendChar(U'y', Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    const int title = rowWith(s, "File name:");
    ASSERT_GT(title, 1) << s.dump();
    EXPECT_NE(s.screen().text(title, 0, 80).find("FIRST.TXT"), std::string::npos) << s.dump();
    s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    EXPECT_NE(s.screen().text(title, 0, 80).find("SECOND.TXT"), std::string::npos) << s.dump();
    EXPECT_NE(s.screen().text(title + 1, 0, 80).find("second file"), std::string::npos) << s.dump();
    // Y stops the following: the sub-window keeps its file when the cursor moves.
    ASSERT_TRUE(type(s, "y"));
    ASSERT_TRUE(type(s, "\x1b"));  // the viewer entered by Y is left again
    EXPECT_EQ(rowWith(s, "Quit Vexa?"), -1) << s.dump();
    s.sendKey(Key::Up);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(barRow(s.screen(), kLeft), 1) << "the bar is back on FIRST.TXT\n" << s.dump();
    EXPECT_NE(s.screen().text(rowWith(s, "File name:"), 0, 80).find("SECOND.TXT"), std::string::npos) << s.dump();
}

// The viewer sub-window open when a command hands the run to the loader comes back when the
// launcher starts again, on the same file.
TEST(WireViewer, SubWindowIsOpenAgainAfterARunRequest) {
    LauncherSandbox box;
    numberedLines(box, "NOTES.TXT", 60);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "y"));
    ASSERT_GT(rowWith(s, "File name:"), 1) << s.dump();
    ASSERT_TRUE(type(s, "h"));
    ASSERT_TRUE(s.waitForText(" Execute ")) << s.dump();
    ASSERT_TRUE(type(s, "touch ran.txt\r"));
    // The loader runs the line and starts the launcher again, which lists the new file.
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) {
        for (int r = 0; r < v.rows(); ++r)
            if (v.find(r, "Press any key") >= 0 || v.find(r, "RAN") >= 0) return true;
        return false;
    }, "the launcher back after the command")) << s.dump();
    if (rowWith(s, "Press any key") >= 0) {
        s.sendChar(U' ');
        ASSERT_TRUE(s.waitForText("RAN")) << s.dump();
    }
    EXPECT_TRUE(fs::exists(box.root() / "ran.txt"));
    ASSERT_TRUE(s.waitStable());
    const int title = rowWith(s, "File name:");
    ASSERT_GT(title, 1) << s.dump();
    EXPECT_NE(s.screen().text(title, 0, 80).find("NOTES.TXT"), std::string::npos) << s.dump();
    EXPECT_NE(s.screen().text(title + 1, 0, 80).find("line 1"), std::string::npos) << s.dump();
}

}  // namespace
}  // namespace vx::e2e
