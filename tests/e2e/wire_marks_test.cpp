// Marking, finding and sorting as a user sees them through the real loader and the delivered
// configuration: space marks and moves on with the totals on the status line, mark-all and invert,
// the Findmark prompt, the quick search, Find's one-time mask and the Sort menu.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {


std::string nameAt(const Session& s, int row) { return s.screen().text(row, kLeft, 12); }
bool marked(const Session& s, int row) { return s.screen().text(row, kLeft - 1, 1) == "*"; }

// The status line under the windows: "n.MARKS size" while anything is marked.
std::string statusLine(const Session& s) {
    for (int row = 1; row < 24; ++row) {
        const std::string t = s.screen().text(row, 0, 80);
        if (t.find("MARKS") != std::string::npos || t.find("USED[") != std::string::npos) return t;
    }
    return {};
}

class WireMarks : public testing::Test {
protected:
    void SetUp() override {
        box.file("ALPHA.TXT", 100);
        box.file("BETA.TXT", 2000);
        box.file("GAMMA.DOC", 30);
        box.file("DELTA.DOC", 4);
        box.stampAll();
    }
    LauncherSandbox box;
};

TEST_F(WireMarks, SpaceMarksAndMovesOnWithTheTotalsOnTheStatusLine) {
    SessionOptions o = box.options();
    o.kitty = true;  // a terminal that tells Shift+space from space
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    const int first = barRow(s.screen(), kLeft);
    ASSERT_GE(first, 1) << s.dump();
    const std::string name = nameAt(s, first);
    EXPECT_EQ(statusLine(s).find("MARKS"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, " "));
    EXPECT_TRUE(marked(s, first)) << s.dump();
    EXPECT_EQ(barRow(s.screen(), kLeft), first + 1) << "space moves the bar down";
    EXPECT_NE(statusLine(s).find("1.MARKS"), std::string::npos) << s.dump();
    // Shift+space marks the second and goes back up; space on a marked entry unmarks it.
    s.sendChar(U' ', Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    EXPECT_TRUE(marked(s, first + 1)) << s.dump();
    EXPECT_EQ(barRow(s.screen(), kLeft), first);
    EXPECT_NE(statusLine(s).find("2.MARKS"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, " "));
    EXPECT_FALSE(marked(s, first)) << s.dump();
    EXPECT_NE(statusLine(s).find("1.MARKS"), std::string::npos) << s.dump();
    EXPECT_EQ(nameAt(s, first), name);
}

TEST_F(WireMarks, MarkAllInvertAndFindmark) {
    SessionOptions o = box.options();
    o.kitty = true;  // Shift+HOME reaches the launcher as itself
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "*"));
    EXPECT_NE(statusLine(s).find("4.MARKS"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, "*"));
    EXPECT_EQ(statusLine(s).find("MARKS"), std::string::npos) << "a second * clears every mark\n" << s.dump();
    // Findmark with *.DOC marks the two documents; Shift+HOME inverts that to the two texts.
    ASSERT_TRUE(type(s, "+"));
    ASSERT_TRUE(s.waitForText(" Findmark ")) << s.dump();
    for (int i = 0; i < 4; ++i) s.sendKey(Key::Backspace);
    ASSERT_TRUE(type(s, "*.DOC\r"));
    EXPECT_NE(statusLine(s).find("2.MARKS"), std::string::npos) << s.dump();
    for (int row = 1; row <= 4; ++row) {
        const std::string n = nameAt(s, row);
        EXPECT_EQ(marked(s, row), n.find("DOC") != std::string::npos) << n << "\n" << s.dump();
    }
    s.sendKey(Key::Home, Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    for (int row = 1; row <= 4; ++row) {
        const std::string n = nameAt(s, row);
        EXPECT_EQ(marked(s, row), n.find("TXT") != std::string::npos) << n << "\n" << s.dump();
    }
}

TEST_F(WireMarks, QuickSearchAndFindMask) {
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "j"));
    ASSERT_TRUE(type(s, "GA"));
    const int row = barRow(s.screen(), kLeft);
    EXPECT_EQ(nameAt(s, row).substr(0, 5), "GAMMA") << s.dump();
    // A character no name goes on with is taken off again: the bar stays.
    ASSERT_TRUE(type(s, "X"));
    EXPECT_EQ(nameAt(s, barRow(s.screen(), kLeft)).substr(0, 5), "GAMMA") << s.dump();
    ASSERT_TRUE(type(s, "\r"));
    // Find lists the window once through its mask.
    ASSERT_TRUE(type(s, "f"));
    ASSERT_TRUE(s.waitForText(" Find ")) << s.dump();
    for (int i = 0; i < 4; ++i) s.sendKey(Key::Backspace);
    ASSERT_TRUE(type(s, "B*.*\r"));
    std::string shown;
    for (int r = 1; r <= 5; ++r) shown += nameAt(s, r) + "|";
    EXPECT_NE(shown.find("BETA"), std::string::npos) << s.dump();
    EXPECT_EQ(shown.find("ALPHA"), std::string::npos) << s.dump();
    EXPECT_EQ(shown.find("GAMMA"), std::string::npos) << s.dump();
}

TEST_F(WireMarks, SortOnceByTheMenuAndLogdisk) {
    box.dir("SUB");
    box.file("SUB/INSIDE.TXT", 1);
    box.stampAll();
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    // Sort once by size: "3" in the " Sort " menu; the largest file goes last.
    ASSERT_TRUE(type(s, "s"));
    ASSERT_TRUE(s.waitForText(" Sort ")) << s.dump();
    EXPECT_FALSE(s.waitForText("Cancel", -1, 300)) << "Sort once leaves the Cancel item out\n" << s.dump();
    ASSERT_TRUE(type(s, "3"));
    std::string order;
    for (int row = 1; row <= 5; ++row) order += nameAt(s, row).substr(0, 5) + "|";
    EXPECT_EQ(order, "SUB  |DELTA|GAMMA|ALPHA|BETA |") << s.dump();
    // Logdisk: the typed path becomes the window's path.
    ASSERT_TRUE(type(s, "l"));
    ASSERT_TRUE(s.waitForText(" Logdisk ")) << s.dump();
    ASSERT_TRUE(type(s, "D:\\SUB\r"));
    EXPECT_NE(s.screen().text(0, 0, 40).find("D:\\SUB"), std::string::npos) << s.dump();
    EXPECT_NE(s.screen().text(3, 0, 40).find("INSIDE"), std::string::npos) << s.dump();
}

TEST_F(WireMarks, ShiftEnterShowsTheSizeOfADirectory) {
    box.file("SUB/X.BIN", 70000);
    box.file("SUB/DEEP/Y.BIN", 5);
    box.stampAll();
    box.customize({{"X_markS", "2"}});  // exact sizes, no rounding to clusters
    SessionOptions o = box.options();
    o.kitty = true;  // Shift+ENTER reaches the launcher as itself
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    for (int i = 0; i < 8 && nameAt(s, barRow(s.screen(), kLeft)).rfind("SUB", 0) != 0; ++i) {
        s.sendKey(Key::Down);
        ASSERT_TRUE(s.waitStable());
    }
    ASSERT_EQ(nameAt(s, barRow(s.screen(), kLeft)).substr(0, 3), "SUB") << s.dump();
    s.sendKey(Key::Enter, Mod::Shift);
    ASSERT_TRUE(s.waitForText("Size:")) << s.dump();
    std::string box;
    for (int row = 0; row < 25; ++row)
        if (s.screen().text(row, 0, 80).find("Size:") != std::string::npos) box = s.screen().text(row, 0, 80);
    EXPECT_NE(box.find("70,005"), std::string::npos) << box;
}

}  // namespace
}  // namespace vx::e2e
