// What a new user does with files, through the real loader and the delivered configuration, each
// result checked on the host: copies and moves into the places typed, and the commands the help
// text promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

std::string rowText(const Session& s, int row) { return s.screen().text(row, 0, s.screen().cols()); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the cursor on the first entry whose name starts with `prefix` (quick search).
testing::AssertionResult cursorTo(Session& s, const std::string& prefix) {
    testing::AssertionResult r = type(s, "j" + prefix);
    if (!r) return r;
    return press(s, Key::Esc);
}

// Opens the copy or move box (key), replaces its text by `destination` and starts.
testing::AssertionResult copyTo(Session& s, char key, const std::string& destination) {
    testing::AssertionResult r = type(s, std::string(1, key));
    if (!r) return r;
    s.sendChar(U'y', Mod::Ctrl);
    r = type(s, destination + "\r");
    if (!r) return r;
    return launcherReady(s);
}

// A directory copied next to a sibling whose name starts with its own (SRC and SRCX) lands in the
// sibling; only a copy into the directory itself is refused.
TEST(NewUserOps, DirectoryCopyIntoASiblingThatStartsAlikeIsNotRefused) {
    LauncherSandbox box;
    box.file("SRC/MAIN.C", 5);
    box.file("SRC/SUB/UTIL.C", 7);
    box.dir("SRCX");
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(cursorTo(s, "SRC"));
    ASSERT_TRUE(copyTo(s, 'c', "D:\\SRCX"));
    EXPECT_EQ(rowWith(s, "File exists"), -1) << s.dump();
    EXPECT_EQ(fs::file_size(box.root() / "SRCX/SRC/MAIN.C"), 5u);
    EXPECT_EQ(fs::file_size(box.root() / "SRCX/SRC/SUB/UTIL.C"), 7u);
    // Into itself: refused, nothing made.
    ASSERT_TRUE(copyTo(s, 'c', "D:\\SRC\\INNER"));
    EXPECT_NE(rowWith(s, "File exists"), -1) << s.dump();
    EXPECT_FALSE(fs::exists(box.root() / "SRC/INNER"));
}

// A destination typed with a blank in a long name is that directory: the files go into
// "New Folder", not into a new directory named after the first word.
TEST(NewUserOps, DestinationWithABlankIsTheDirectoryTyped) {
    LauncherSandbox box;
    box.file("notes.txt", 0);
    std::ofstream(box.root() / "notes.txt") << "my notes\n";
    box.file("report.txt", 4);
    box.dir("New Folder");
    box.dir("Old Stuff/deep");
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(cursorTo(s, "NOTES"));
    ASSERT_TRUE(copyTo(s, 'm', "D:\\New Folder"));
    EXPECT_EQ(slurp(box.root() / "New Folder/notes.txt"), "my notes\n");
    EXPECT_FALSE(fs::exists(box.root() / "notes.txt"));
    EXPECT_FALSE(fs::exists(box.root() / "NEW")) << "no directory made of the first word";
    // A relative destination below a long name with a blank, as typed.
    ASSERT_TRUE(cursorTo(s, "REPORT"));
    ASSERT_TRUE(copyTo(s, 'c', "Old Stuff\\deep"));
    EXPECT_EQ(fs::file_size(box.root() / "Old Stuff/deep/report.txt"), 4u);
    EXPECT_FALSE(fs::exists(box.root() / "OLD"));
    // The path box of L takes such a path too, and the window keeps it across a command run.
    ASSERT_TRUE(type(s, "l"));
    ASSERT_TRUE(type(s, "D:\\Old Stuff\\deep\r"));
    ASSERT_TRUE(s.waitForText(" D:\\OLDSTU~1\\DEEP ", 0)) << s.dump();
    ASSERT_TRUE(type(s, "h"));
    ASSERT_TRUE(type(s, "pwd\r"));
    ASSERT_TRUE(s.waitForText("Old Stuff/deep", -1)) << s.dump();
    ASSERT_TRUE(s.waitForText("Press any key to continue.")) << s.dump();
    s.sendChar(U'x');
    ASSERT_TRUE(launcherReady(s));
    EXPECT_NE(s.screen().text(0, 0, 40).find(" D:\\OLDSTU~1\\DEEP "), std::string::npos) << s.dump();
    // The path typed is in the path history: the path jump menu goes back to it from the root,
    // in the same form.
    ASSERT_TRUE(type(s, "\\"));
    ASSERT_TRUE(s.waitForText(" D:\\ ", 0)) << s.dump();
    s.sendChar(U'0');
    ASSERT_TRUE(s.waitForText("D:\\OLD STUFF\\DEEP")) << s.dump();
    const int item = rowWith(s, "D:\\OLD STUFF\\DEEP");
    ASSERT_GT(item, 0) << s.dump();
    const std::string key = s.screen().text(item, 1, 1);
    ASSERT_TRUE(type(s, key));
    ASSERT_TRUE(s.waitForText(" D:\\OLDSTU~1\\DEEP ", 0)) << s.dump();
}

// T on a drive with more directories than a tree holds, most of them in its first directory (as
// a host root's /dev and /proc): the tree still shows the window's directory, with the cursor on
// it, and T again lists the directory of the node under the cursor.
TEST(NewUserOps, TreeOnAFullDriveReachesTheWindowsDirectory) {
    LauncherSandbox box;
    for (int i = 0; i < 1100; ++i) box.dir("AAA/D" + std::to_string(i));
    box.file("ZZZ/PROJ/SRC/MAIN.C", 1);
    box.dir("ZZZ/PROJ/DOCS");
    Session s(box.options("ZZZ/PROJ"));
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "t"));
    // The path line shows the same path before the tree comes: wait for the tree's own line.
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) {
        for (int row = 1; row < v.rows(); ++row)
            if (v.text(row, 0, v.cols()).find("PROJ") != std::string::npos) return true;
        return false;
    }, "the tree's line of PROJ", 20000)) << s.dump();
    const int proj = rowWith(s, "PROJ", 1);
    ASSERT_GT(proj, 0) << s.dump();
    EXPECT_EQ(barRow(s.screen(), kLeft), proj) << s.dump(true);
    // SRC and DOCS follow PROJ one level deeper; the cursor goes down to the one below it.
    const std::string next = rowText(s, proj + 1);
    ASSERT_TRUE(next.find("SRC") != std::string::npos || next.find("DOCS") != std::string::npos) << s.dump();
    ASSERT_TRUE(press(s, Key::Down));
    ASSERT_TRUE(type(s, "t"));
    ASSERT_TRUE(launcherReady(s));
    EXPECT_TRUE(s.screen().text(0, 0, 40).find(" D:\\ZZZ\\PROJ\\SRC ") != std::string::npos ||
                s.screen().text(0, 0, 40).find(" D:\\ZZZ\\PROJ\\DOCS ") != std::string::npos)
        << s.dump();
}

}  // namespace
}  // namespace vx::e2e
