// Start-up and shut-down of the launcher under the real loader: the window paths from the
// loader's arguments, a fault at run time, and an idle launcher's processor time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

// The launcher: the loader's only child.
pid_t launcherPid(pid_t loader) {
    std::ifstream in("/proc/" + std::to_string(loader) + "/task/" + std::to_string(loader) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

// User and system time of a process in clock ticks.
long processorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

int barRowAt(const VtScreen& v, int col) { return barRow(v, col); }

std::string pathOf(const Session& s, int col) {
    const std::string top = s.screen().text(0, col, 40);
    const std::string open = "┌─ ";
    if (top.rfind(open, 0) != 0) return top;
    const std::size_t end = top.find(' ', open.size());
    return top.substr(open.size(), end - open.size());
}

TEST(LauncherStartupE2E, WindowPathsFromTheLoadersArguments) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string left, right;
    } cases[] = {
        {"no argument: both windows in the start directory", {}, "D:\\SRC", "D:\\SRC"},
        {"a relative path is below the start directory's drive's current directory", {"LIB"}, "D:\\SRC\\LIB",
         "D:\\SRC"},
        {"a path from the root of the start drive, then a second window", {"\\DOC", "LIB"}, "D:\\DOC",
         "D:\\SRC\\LIB"},
        {"a drive letter alone", {"d"}, "D:\\SRC", "D:\\SRC"},
        {"a missing directory leaves the window in the start directory", {"D:\\NOWHERE", "\\DOC"}, "D:\\SRC",
         "D:\\DOC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherSandbox box;
        box.dir("SRC/LIB");
        box.dir("DOC");
        box.file("SRC/MAIN.C", 5);
        box.stampAll();
        // The loader hands DOS paths over as they are and turns host paths into DOS paths.
        Session s(box.options("SRC", c.args));
        ASSERT_TRUE(launcherReady(s));
        EXPECT_EQ(pathOf(s, 0), c.left) << s.dump();
        EXPECT_EQ(pathOf(s, 40), c.right);
    }
}

TEST(LauncherStartupE2E, RunRequestRestartRestoresBothWindowsCursors) {
    LauncherSandbox box;
    for (int i = 0; i < 9; ++i) box.file("F" + std::to_string(i), 1);
    box.stampAll();
    SessionOptions o = box.options();
    // The delivered key command of E edits the file under the cursor with $EDITOR: here a command
    // that leaves a mark of its run.
    const std::string marker = (box.home() / "edited").string();
    const std::string editor = (box.home() / "editor.sh").string();
    {
        std::ofstream script(editor);
        script << "#!/bin/sh\necho \"$@\" >> " << marker << "\n";
    }
    fs::permissions(editor, fs::perms::owner_all);
    o.env.push_back("EDITOR=" + editor);
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    const VtScreen& v = s.screen();
    auto press = [&s](Key key, int n) {
        for (int i = 0; i < n; ++i) s.sendKey(key);
        return s.waitStable();
    };
    ASSERT_TRUE(press(Key::Right, 1));  // the right window
    ASSERT_TRUE(press(Key::Down, 2));
    ASSERT_TRUE(press(Key::Left, 1));   // back to the left window
    ASSERT_TRUE(press(Key::Down, 4));
    ASSERT_EQ(barRowAt(v, 2), 5) << s.dump(true);
    s.sendChar('e');
    // The loader runs the command and starts the launcher again.
    ASSERT_TRUE(s.waitFor([&](const VtScreen&) { return fs::exists(marker); }, "the command ran"));
    ASSERT_TRUE(launcherReady(s));
    EXPECT_TRUE(s.running());
    std::ifstream ran(marker);
    std::string line;
    std::getline(ran, line);
    EXPECT_EQ(line, "F4");
    EXPECT_EQ(barRowAt(v, 2), 5) << s.dump(true);
    EXPECT_EQ(barRowAt(v, 42), -1);
    ASSERT_TRUE(press(Key::Right, 1));
    EXPECT_EQ(barRowAt(v, 42), 3) << s.dump(true);
}

// The home directory is named in DOS by aliases, and an alias shifts when a name beside it goes
// (VX-HOM~2 becomes VX-HOM~1): the launcher started after a command must still find the home it
// keeps its history in, and not a directory that took over the alias or none at all.
TEST(LauncherStartupE2E, HomeIsFoundAgainWhenANameBesideItWentAway) {
    LauncherSandbox box;
    box.dir("AAA");
    box.dir("BBB");
    const fs::path homes = box.root().parent_path();
    fs::create_directories(homes / "vx-home-one");
    const fs::path home = homes / "vx-home-two";
    SessionOptions o = box.options();
    o.env.push_back("VX_HOME=" + home.string());
    Session s(o);
    ASSERT_TRUE(launcherReady(s));
    auto windowIn = [&s](const std::string& path) {
        return s.waitFor([path](const VtScreen& v) { return v.text(0, 0, 40).find(" " + path + " ") != std::string::npos; },
                         "the window in " + path);
    };
    // Two directories typed into the path box go into the history of directories.
    for (const std::string path : {"D:\\AAA", "D:\\BBB"}) {
        ASSERT_TRUE(type(s, "l"));
        ASSERT_TRUE(type(s, path + "\r"));
        ASSERT_TRUE(windowIn(path));
    }
    ASSERT_TRUE(type(s, "h"));
    ASSERT_TRUE(type(s, "rmdir " + (homes / "vx-home-one").string() + "\r"));
    ASSERT_TRUE(s.waitForText("Press any key to continue.")) << s.dump();
    ASSERT_FALSE(fs::exists(homes / "vx-home-one"));
    s.sendChar(U'x');
    ASSERT_TRUE(launcherReady(s));
    ASSERT_TRUE(windowIn("D:\\BBB"));
    // The path jump menu lists the history the first launcher left: D:\AAA is in it.
    s.sendChar(U'0');
    ASSERT_TRUE(s.waitForText(" Path jump ", 0)) << s.dump();
    EXPECT_TRUE(s.waitForText("D:\\AAA"));
}

TEST(LauncherStartupE2E, FaultEndsWithCodeThreeAndTheTerminalRestored) {
    LauncherSandbox box;
    box.file("A.TXT", 1);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const pid_t launcher = launcherPid(s.pid());
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(::kill(launcher, SIGSEGV), 0);
    ASSERT_TRUE(s.waitExit());
    EXPECT_TRUE(s.exitStatus().exited) << s.exitStatus().describe();
    EXPECT_EQ(s.exitStatus().code, 3);
    EXPECT_NE(s.output().find("Abnormal program termination\r\n"), std::string::npos);
    EXPECT_TRUE(s.terminalModeRestored());
    EXPECT_FALSE(s.screen().altScreen());
}

TEST(LauncherStartupE2E, IdleLauncherUsesNoProcessorTime) {
    LauncherSandbox box;
    for (int i = 0; i < 40; ++i) box.file("F" + std::to_string(i), 1);
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    const pid_t launcher = launcherPid(s.pid());
    ASSERT_GT(launcher, 0);
    const long before = processorTicks(launcher);
    ASSERT_GE(before, 0);
    // The clock on the bottom line is redrawn every second meanwhile; the harness reads it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) s.pump(200);
    const long used = processorTicks(launcher) - before;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    // Ten seconds of waiting, with ten clock updates, cost at most two hundredths of a second of
    // processor time (0.2 %); a launcher that polls costs the whole ten seconds.
    EXPECT_LE(used * 50, perSecond) << used << " ticks in 10 s";
    EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace vx::e2e
