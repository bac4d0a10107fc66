// The tree window and the drive screens as a user sees them through the real loader: ":" opens
// window 2, a tree window, ENTER on a node lists that directory, T and Shift+T turn a file window
// into a tree (the linked tree moves the other window along), I shows the disk information and
// Shift+I the drive list with skipped, missing and more drives than the screen has rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;


std::string rowText(const Session& s, int row) { return s.screen().text(row, 0, 80); }

// ALPHA (with INNER) and BETA below the root, one file beside them.
void smallTree(LauncherSandbox& box) {
    box.dir("ALPHA/INNER");
    box.dir("BETA");
    box.file("ROOT.TXT", 4);
    box.stampAll();
}

TEST(WireTree, SubWindowIsATreeAndEnterListsTheNode) {
    LauncherSandbox box;
    smallTree(box);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, ":"));
    // The lower window lists the root, then the directories with their subtrees.
    const int root = rowWith(s, "D:\\", 3);
    ASSERT_GT(root, 2) << s.dump();
    const int alpha = rowWith(s, "ALPHA", root);
    const int inner = rowWith(s, "INNER", root);
    const int beta = rowWith(s, "BETA", root);
    ASSERT_GT(alpha, root) << s.dump();
    EXPECT_GT(inner, alpha) << s.dump();
    EXPECT_GT(beta, alpha) << s.dump();
    EXPECT_EQ(rowWith(s, "ROOT.TXT", root), -1) << "files are not tree nodes\n" << s.dump();
    // The cursor moves down the nodes; ENTER on ALPHA lists that directory in the window.
    int bar = barRow(s.screen(), kLeft);
    for (int i = 0; i < 3 && bar != alpha; ++i) {
        ASSERT_TRUE(press(s, Key::Down));
        bar = barRow(s.screen(), kLeft);
    }
    ASSERT_EQ(bar, alpha) << s.dump(true);
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_NE(rowWith(s, "D:\\ALPHA"), -1) << s.dump();
    const int listed = rowWith(s, "INNER", root);
    ASSERT_NE(listed, -1) << s.dump();
    EXPECT_NE(rowText(s, listed).find("<DIR>"), std::string::npos) << s.dump();
}

TEST(WireTree, TTurnsTheWindowIntoATreeAndShiftTLinksTheOtherWindow) {
    LauncherSandbox box;
    smallTree(box);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "t"));
    EXPECT_EQ(s.screen().text(1, kLeft, 3), "D:\\") << s.dump();
    ASSERT_NE(rowWith(s, "ALPHA"), -1) << s.dump();
    // Only window 1 still lists the file.
    const int file = rowWith(s, "ROOT ");
    ASSERT_NE(file, -1) << s.dump();
    EXPECT_EQ(s.screen().text(file, 0, 40).find("ROOT "), std::string::npos) << s.dump();
    // T again: the files are back in window 0.
    ASSERT_TRUE(type(s, "t"));
    EXPECT_EQ(s.screen().text(3, kLeft, 5), "ROOT ") << s.dump();
    // Shift+T: a tree that the other window follows.
    ASSERT_TRUE(type(s, "T"));
    ASSERT_EQ(s.screen().text(1, kLeft, 3), "D:\\") << s.dump();
    ASSERT_TRUE(press(s, Key::Down));
    EXPECT_NE(s.screen().text(0, 40, 40).find("D:\\ALPHA "), std::string::npos) << s.dump();
    const int inner = rowWith(s, "INNER");
    ASSERT_NE(inner, -1) << s.dump();
    EXPECT_NE(s.screen().text(inner, 40, 40).find("<DIR>"), std::string::npos) << s.dump();
}

TEST(WireTree, DiskInformationShowsFiveLinesForAHostDrive) {
    LauncherSandbox box;
    smallTree(box);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "i"));
    const int title = rowWith(s, "Disk information");
    ASSERT_NE(title, -1) << s.dump();
    const char* lines[] = {"Total disk space", "Used disk space", "Available on disk", "Bytes / Sector",
                           "Bytes / Cluster"};
    for (int i = 0; i < 5; ++i) EXPECT_NE(rowText(s, title + 1 + i).find(lines[i]), std::string::npos) << s.dump();
    EXPECT_EQ(rowWith(s, "Current Cluster"), -1) << s.dump();
    EXPECT_EQ(rowWith(s, "Root entries"), -1) << s.dump();
    // Any key removes the box.
    ASSERT_TRUE(press(s, Key::Esc));
    EXPECT_EQ(rowWith(s, "Disk information"), -1) << s.dump();
    EXPECT_EQ(s.screen().text(3, kLeft, 5), "ROOT ") << s.dump();
}

// W writes the tree of the window into its cache file (X_tdir: in the save directory, named after
// the drive without a volume label), which later reads take; Shift+R scans the drive again.
TEST(WireTree, WriteKeepsTheTreeAndShiftRScansAgain) {
    LauncherSandbox box;
    smallTree(box);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "t"));
    ASSERT_TRUE(type(s, "w"));
    const fs::path cache = box.home() / "VXTREED._VT";
    ASSERT_TRUE(fs::exists(cache)) << s.dump();
    EXPECT_EQ(fs::file_size(cache), 4u * 16u) << "one 16-byte record per node: the root, ALPHA, INNER, BETA";
    // A directory made later is not in the cache: the tree read again does not show it.
    fs::create_directories(box.root() / "GAMMA");
    ASSERT_TRUE(type(s, "tt"));
    EXPECT_EQ(s.screen().text(1, kLeft, 3), "D:\\") << s.dump();
    EXPECT_EQ(rowWith(s, "GAMMA"), -1) << s.dump();
    ASSERT_TRUE(type(s, "R"));
    EXPECT_NE(rowWith(s, "GAMMA"), -1) << s.dump();
}

// The sessions' environment with one entry replaced (the entry that starts with `name`).
void setEnv(SessionOptions& o, const std::string& name, const std::string& value) {
    for (auto& e : o.env)
        if (e.rfind(name + "=", 0) == 0) e = name + "=" + value;
}

// A launcher whose Drvmode byte of drive E: is 80h (skipped), compiled by the customizer into a
// copy of its own.
std::string launcherSkippingE(const LauncherSandbox& box) {
    const fs::path dir = box.home().parent_path() / "skip-e";
    fs::create_directories(dir);
    fs::copy_file(VX_LAUNCHER, dir / "vxwv", fs::copy_options::overwrite_existing);
    std::ifstream in(VXCFG_PATH);
    std::ostringstream cfg;
    bool inDrvmode = false;
    bool done = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Drvmode", 0) == 0) inDrvmode = true;
        const std::size_t first = line.find("h10");
        if (inDrvmode && !done && first != std::string::npos) {
            // A:, B:, C:, D: stay; E: becomes h80.
            std::size_t at = first;
            for (int i = 0; i < 4; ++i) at = line.find("h10", at + 1);
            line.replace(at, 3, "h80");
            done = true;
        }
        cfg << line << '\n';
    }
    std::ofstream(dir / "vx.cfg") << cfg.str();
    const std::string command = std::string(VXCUST_PATH) + " " + (dir / "vx.cfg").string() + " " + dir.string() +
                                " >" + (dir / "vxcust.out").string() + " 2>&1";
    if (!done || std::system(command.c_str()) != 0) return {};
    return (dir / "vxwv").string();
}

TEST(WireTree, DriveListShowsSkippedAndMissingDrivesAndScrollsPastTheScreen) {
    LauncherSandbox box;
    smallTree(box);
    // Drives D: to Z: (more than the 21 rows the list has room for); F:'s directory is missing.
    std::string drives = "D=" + box.root().string();
    for (char d = 'E'; d <= 'Z'; ++d) {
        const fs::path p = box.home().parent_path() / std::string(1, d);
        if (d != 'F') fs::create_directories(p);
        drives += std::string(";") + d + "=" + p.string();
    }
    const std::string launcher = launcherSkippingE(box);
    ASSERT_FALSE(launcher.empty());
    SessionOptions o = box.options();
    setEnv(o, "VX_DRIVES", drives);
    setEnv(o, "VX_LAUNCHER", launcher);
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(type(s, "I"));
    ASSERT_NE(rowText(s, 0).find("Log Drive"), std::string::npos) << s.dump();
    EXPECT_NE(rowText(s, 1).find("--- Drive --- --- Total ---"), std::string::npos) << s.dump();
    const int e = rowWith(s, "E: Skip");
    ASSERT_GT(e, 1) << s.dump();
    EXPECT_NE(rowText(s, e + 1).find("F:"), std::string::npos) << s.dump();
    EXPECT_NE(rowText(s, e + 1).find("Not ready"), std::string::npos) << s.dump();
    EXPECT_NE(rowText(s, e + 2).find("G:"), std::string::npos) << s.dump();
    EXPECT_NE(rowText(s, e + 2).find("Fixed"), std::string::npos) << s.dump();
    EXPECT_EQ(rowWith(s, "Z: "), -1) << "the last drives lie below the box\n" << s.dump();
    // The selection starts on D:; moving down to Z: scrolls the list.
    for (int i = 0; i < 22; ++i) s.sendKey(Key::Down);
    ASSERT_TRUE(s.waitStable());
    const int z = rowWith(s, "Z: ");
    ASSERT_GT(z, 1) << s.dump();
    EXPECT_EQ(rowWith(s, "A: ", 2), -1) << s.dump();
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(rowWith(s, "Log Drive"), -1) << s.dump();
    EXPECT_NE(s.screen().text(0, 0, 40).find("Z:\\ "), std::string::npos) << s.dump();
}

}  // namespace
}  // namespace vx::e2e
