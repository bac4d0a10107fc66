// Picking a directory for a prompt through the nested window: Shift+ENTER in the Copy prompt
// opens the temporary window (window 2, the drive's tree by default) with the other window's
// directory, the user moves to a subdirectory's node, and ENTER on the node hands that directory
// back to the prompt, which then copies into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;


// Puts the bar of the window whose lines start at column `col` on the row showing `name`.
testing::AssertionResult barTo(Session& s, int col, const std::string& name) {
    for (int i = 0; i < 20; ++i) {
        const int row = barRow(s.screen(), col);
        if (row >= 1 && s.screen().text(row, col, 36).find(name) != std::string::npos)
            return testing::AssertionSuccess();
        s.sendKey(Key::Down);
        testing::AssertionResult r = s.waitStable();
        if (!r) return r;
    }
    return testing::AssertionFailure() << name << " not found\n" << s.dump();
}

TEST(WirePick, ShiftEnterPicksADirectoryForTheCopyPrompt) {
    LauncherSandbox box;
    box.file("SRC/ONE.TXT", 321);
    box.dir("DST/SUB");
    box.stampAll();
    SessionOptions o = box.options("", {"D:\\SRC", "D:\\DST"});
    o.kitty = true;  // Shift+ENTER is a key of its own only under the kitty protocol
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(barTo(s, kLeft, "ONE"));
    s.sendChar('c');
    ASSERT_TRUE(s.waitForText(" Copy ")) << s.dump();
    ASSERT_TRUE(s.waitStable());
    for (int i = 0; i < 8; ++i) s.sendKey(Key::Backspace);  // clear the preset path
    ASSERT_TRUE(s.waitStable());
    s.sendKey(Key::Enter, Mod::Shift);
    // The nested window shows the drive's tree with the bar on the other window's directory.
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.find(0, "D:\\DST") >= 0 && v.find(3, "SUB") >= 0; },
                          "the nested tree on D:\\DST")) << s.dump();
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(barTo(s, kLeft, "SUB"));
    s.sendKey(Key::Enter);  // ENTER on a node: this directory is the answer
    ASSERT_TRUE(s.waitForText(" Copy ")) << s.dump();
    ASSERT_TRUE(s.waitForText("D:\\DST\\SUB")) << s.dump();
    ASSERT_TRUE(s.waitStable());
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(fs::file_size(box.root() / "DST/SUB/ONE.TXT"), 321u) << s.dump();
    EXPECT_TRUE(fs::exists(box.root() / "SRC/ONE.TXT"));
}

}  // namespace
}  // namespace vx::e2e
