// The file commands as a user sees them through the real loader: C copies into the other
// window's directory and both windows show the copy, M moves, D deletes after its question, K
// makes a directory, R renames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRight = 42;

// The rows of a window's names, joined with '|'.
std::string names(const Session& s, int col) {
    std::string all;
    for (int row = 1; row < 23; ++row) all += s.screen().text(row, col, 12) + "|";
    return all;
}

// Puts the bar of the left window on the row showing `name`.
testing::AssertionResult barTo(Session& s, const std::string& name) {
    for (int i = 0; i < 20; ++i) {
        const int row = barRow(s.screen(), kLeft);
        if (row >= 1 && s.screen().text(row, kLeft, 12).rfind(name, 0) == 0) return testing::AssertionSuccess();
        s.sendKey(Key::Down);
        testing::AssertionResult r = s.waitStable();
        if (!r) return r;
    }
    return testing::AssertionFailure() << name << " not found\n" << s.dump();
}

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
}

class WireFileops : public testing::Test {
protected:
    void SetUp() override {
        box.file("SRC/ONE.TXT", 1234);
        box.file("SRC/TWO.TXT", 55);
        box.dir("DST");
        box.stampAll();
    }
    LauncherSandbox box;
};

TEST_F(WireFileops, CopyGoesToTheOtherWindowAndBothShowIt) {
    Session s(box.options("", {"D:\\SRC", "D:\\DST"}));
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(barTo(s, "ONE"));
    ASSERT_TRUE(type(s, "c"));
    ASSERT_TRUE(s.waitForText(" Copy ")) << s.dump();
    EXPECT_TRUE(s.waitForText("D:\\DST")) << "preset with the other window's path\n" << s.dump();
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(content(box.root() / "DST/ONE.TXT"), content(box.root() / "SRC/ONE.TXT"));
    EXPECT_EQ(fs::file_size(box.root() / "DST/ONE.TXT"), 1234u);
    EXPECT_FALSE(fs::exists(box.root() / "DST/TWO.TXT"));
    EXPECT_NE(names(s, kRight).find("ONE     .TXT"), std::string::npos) << s.dump();
    EXPECT_NE(names(s, kLeft).find("ONE     .TXT"), std::string::npos) << s.dump();
    // Move of the entry under the cursor: the source window loses it, the other shows it.
    ASSERT_TRUE(barTo(s, "TWO"));
    ASSERT_TRUE(type(s, "m"));
    ASSERT_TRUE(s.waitForText(" Move ")) << s.dump();
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitStable());
    EXPECT_TRUE(fs::exists(box.root() / "SRC/ONE.TXT"));
    EXPECT_FALSE(fs::exists(box.root() / "SRC/TWO.TXT")) << s.dump();
    EXPECT_EQ(fs::file_size(box.root() / "DST/TWO.TXT"), 55u);
    EXPECT_EQ(names(s, kLeft).find("TWO"), std::string::npos) << s.dump();
    EXPECT_NE(names(s, kRight).find("TWO     .TXT"), std::string::npos) << s.dump();
}

TEST_F(WireFileops, MakeDirectoryRenameAndDelete) {
    Session s(box.options("", {"D:\\SRC", "D:\\DST"}));
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "k"));
    ASSERT_TRUE(s.waitForText(" Make dir ")) << s.dump();
    ASSERT_TRUE(type(s, "NEWDIR\r"));
    EXPECT_TRUE(fs::is_directory(box.root() / "SRC/NEWDIR"));
    EXPECT_NE(names(s, kLeft).find("NEWDIR"), std::string::npos) << s.dump();
    // The cursor lands on the new directory.
    EXPECT_EQ(s.screen().text(barRow(s.screen(), kLeft), kLeft, 6), "NEWDIR") << s.dump();

    ASSERT_TRUE(barTo(s, "TWO"));
    ASSERT_TRUE(type(s, "r"));
    ASSERT_TRUE(s.waitForText(" Rename ")) << s.dump();
    for (int i = 0; i < 12; ++i) s.sendKey(Key::Del);  // the editor starts at the name's first character
    ASSERT_TRUE(type(s, "THREE.TXT"));
    const std::string typed = s.dump();
    ASSERT_TRUE(type(s, "\r"));
    ASSERT_FALSE(fs::exists(box.root() / "SRC/TWO.TXT")) << typed << s.dump();
    EXPECT_EQ(fs::file_size(box.root() / "SRC/THREE.TXT"), 55u);
    EXPECT_EQ(s.screen().text(barRow(s.screen(), kLeft), kLeft, 12), "THREE   .TXT") << s.dump();

    ASSERT_TRUE(type(s, "d"));
    ASSERT_TRUE(s.waitStable());
    const std::string question = s.dump();
    ASSERT_TRUE(type(s, "y"));
    for (int i = 0; i < 2 && fs::exists(box.root() / "SRC/THREE.TXT"); ++i) {
        s.sendKey(Key::Enter);
        ASSERT_TRUE(s.waitStable());
    }
    EXPECT_FALSE(fs::exists(box.root() / "SRC/THREE.TXT")) << question << s.dump();
    EXPECT_TRUE(fs::exists(box.root() / "SRC/ONE.TXT"));
    EXPECT_EQ(names(s, kLeft).find("THREE"), std::string::npos) << s.dump();
}

}  // namespace
}  // namespace vx::e2e
