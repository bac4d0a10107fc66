// Running programs through the real loader: associations run at once or through a run request,
// marked files with their own entries, two commands joined, a change of directory that runs
// nothing, and the Exec and Path jump menus. Each test compiles its own tables into a copy of the
// delivered launcher.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as an empty string, the same as an empty file, so callers can
// poll for a file that has yet to be made.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A sandbox whose launcher carries the delivered configuration with some tables replaced.
class ExecBox : public LauncherSandbox {
public:
    // blocks: keyword -> the rows of its block.
    void tables(const std::map<std::string, std::vector<std::string>>& blocks) {
        const fs::path dir = home().parent_path() / "exec-launcher";
        fs::create_directories(dir);
        // An existing copy is overwritten, so tables() can be called again on the same box; each
        // call starts from the delivered configuration.
        fs::copy_file(VX_LAUNCHER, dir / "vxwv", fs::copy_options::overwrite_existing);
        std::ifstream in(VXCFG_PATH);
        std::ostringstream out;
        // While this is set, the rows of a replaced block are dropped, up to and including the
        // line whose first character other than a space is '}'.
        bool skipping = false;
        for (std::string line; std::getline(in, line);) {
            if (skipping) {
                if (line.find_first_not_of(' ') != std::string::npos && line[line.find_first_not_of(' ')] == '}')
                    skipping = false;
                continue;
            }
            bool replaced = false;
            for (const auto& [key, rows] : blocks) {
                // The name must start in column 0 with a space after it, so E_ret does not match a
                // longer name such as E_ret2. A name with no block in the delivered file is passed
                // over without an error, and its rows go nowhere.
                if (line.rfind(key + " ", 0) == 0 && line.find('{') != std::string::npos) {
                    out << key << " = {\n";
                    for (const auto& r : rows) out << "  " << r << "\n";
                    out << "}\n";
                    skipping = replaced = true;
                }
            }
            if (!replaced) out << line << '\n';
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // vx.cfg before vxcust reads it.
        std::ofstream(dir / "vx.cfg") << out.str();
        const std::string command = std::string(VXCUST_PATH) + " " + (dir / "vx.cfg").string() + " " + dir.string() +
                                    " >" + (dir / "vxcust.out").string() + " 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("vxcust failed: " + command);
        // Set after vxcust has succeeded; a failure throws first and leaves the path as it was.
        launcherPath = (dir / "vxwv").string();
    }

    // Call tables() first: the launcher path is put into the environment here, and options made
    // earlier keep the old one. Without tables() launcherPath is empty and the entry from the base
    // class stands.
    SessionOptions options(const std::string& cwd = "") const {
        SessionOptions o = LauncherSandbox::options(cwd);
        for (auto& e : o.env)
            if (e.rfind("VX_LAUNCHER=", 0) == 0 && !launcherPath.empty()) e = "VX_LAUNCHER=" + launcherPath;
        return o;
    }

    std::string launcherPath;
};

// Waits until a file exists and holds text (the commands run in other processes).
testing::AssertionResult fileHolds(const fs::path& p, const std::string& text, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string got;
    while (std::chrono::steady_clock::now() < end) {
        // The writer may be halfway through, so a partial text is no failure yet; the file is read
        // again every 20 ms until it matches or the time is up. Text that arrives after a match
        // goes unnoticed.
        got = readText(p);
        if (got == text) return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testing::AssertionFailure() << p << " holds \"" << got << "\", not \"" << text << "\"";
}

std::string leftPath(const Session& s) {
    const std::string top = s.screen().text(0, 0, 40);
    const std::string open = "┌─ ";
    if (top.rfind(open, 0) != 0) return top;
    const std::size_t end = top.find(' ', open.size());
    return top.substr(open.size(), end == std::string::npos ? std::string::npos : end - open.size());
}

constexpr std::string_view kPressAnyKey = "Press any key to continue.";

TEST(ExecE2E, AssociationWithWaitRunsAtOnceWaitsAndContinues) {
    ExecBox box;
    box.file("t.sh");
    // The script leaves two traces: ran.txt shows that it ran in the box's root, and the echoed
    // line that its output reached the terminal.
    std::ofstream(box.root() / "t.sh") << "echo ran > ran.txt\necho script-output\n";
    box.tables({{"E_ret", {"WS,SH,sh %C", ",,true"}}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitForText(kPressAnyKey)) << s.dump();
    EXPECT_TRUE(s.waitForText("script-output"));
    EXPECT_TRUE(fileHolds(box.root() / "ran.txt", "ran\n"));
    s.sendChar('x');
    // The launcher stayed: its screen comes back without a restart.
    ASSERT_TRUE(launcherReady(s));
    EXPECT_EQ(leftPath(s), "D:\\");
    EXPECT_TRUE(s.running());
}

TEST(ExecE2E, FileThatMatchesNoPatternRunsTheClosingEntry) {
    ExecBox box;
    box.file("notes");
    box.tables({{"E_ret", {"S,TXT,echo txt > which.txt", "S,??Z,echo z > which.txt", "S,,echo closing %C > which.txt"}}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendKey(Key::Enter);
    EXPECT_TRUE(fileHolds(box.root() / "which.txt", "closing notes\n"));
    ASSERT_TRUE(launcherReady(s));
}

TEST(ExecE2E, MarkedFilesRunEachWithItsOwnEntry) {
    ExecBox box;
    box.file("a.lzh");
    box.file("b.zip");
    box.file("c.lzh");
    // The rows append with >>, so the three runs add up in one log whose lines also show their
    // order; with > just the last run would remain.
    box.tables({{"E_ret", {"r,LZH,echo L %C >> log.txt", "r,ZIP,echo Z %C >> log.txt", ",,true"}}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    for (int i = 0; i < 3; ++i) {  // TAB marks the file under the cursor
        s.sendKey(Key::Tab);
        s.sendKey(Key::Down);
    }
    ASSERT_TRUE(s.waitStable());
    s.sendChar('z');  // E_ret once per marked file (letters go as typed, without Shift)
    EXPECT_TRUE(fileHolds(box.root() / "log.txt", "L a.lzh\nZ b.zip\nL c.lzh\n"));
    ASSERT_TRUE(launcherReady(s));
}

TEST(ExecE2E, RunRequestRunsTwoCommandsAndComesBackWithTheWait) {
    ExecBox box;
    box.dir("sub");
    box.file("sub/x");
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    // H: the command runs through the loader after the launcher has ended (W: wait afterwards).
    s.sendChar('h');
    ASSERT_TRUE(s.waitForText(" Execute "));
    // "%:" separates the two commands. The second is a shell list of its own, and its pwd records
    // the directory in which it ran.
    s.sendText("echo one > one.txt%:echo two > two.txt; pwd > where.txt");
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitForText(kPressAnyKey)) << s.dump();
    EXPECT_TRUE(fileHolds(box.root() / "one.txt", "one\n"));
    EXPECT_TRUE(fileHolds(box.root() / "two.txt", "two\n"));
    EXPECT_TRUE(fileHolds(box.root() / "where.txt", fs::canonical(box.root()).string() + "\n"));
    s.sendChar('x');
    ASSERT_TRUE(launcherReady(s));
    EXPECT_EQ(leftPath(s), "D:\\");
}

TEST(ExecE2E, ChangeOfDirectoryHandsNothingToTheLoader) {
    ExecBox box;
    box.dir("sub");
    box.file("sub/inside");
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendChar('h');
    ASSERT_TRUE(s.waitForText(" Execute "));
    s.sendText("%jD:\\SUB");
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(0, 0, 40).find("D:\\SUB") != std::string::npos; },
                          "the window in D:\\SUB"))
        << s.dump();
    // The absence of the message proves something only after time in which it could have come,
    // hence 300 ms of quiet before the check.
    ASSERT_TRUE(s.waitStable(300));
    EXPECT_EQ(s.output().find(kPressAnyKey), std::string::npos);
    EXPECT_TRUE(s.running());
}

TEST(ExecE2E, ExecMenuOfThirtyItemsInTwoColumns) {
    ExecBox box;
    box.file("f");
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i) {
        // Items 0 to 25 get the keys A to Z and 26 to 29 the keys 1 to 4: for i = 26 the sum is
        // '1' + 0, for i = 29 it is '1' + 3.
        const char key = static_cast<char>(i < 26 ? 'A' + i : '1' + (i - 26));
        std::string row = std::string(1, key) + ",item " + key + ",S,echo " + key + " > chosen.txt";
        rows.push_back(row);
    }
    rows.emplace_back(",,,");
    box.tables({{"M_exec", rows}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendChar(',');
    ASSERT_TRUE(s.waitForText(" Exec menu ", 0)) << s.dump();
    const VtScreen& v = s.screen();
    // 30 items with the message row at 22: two columns of 15, each 14 wide (the title's 11 + 3).
    EXPECT_EQ(v.text(1, 1, 8), "A item A") << s.dump();
    // Items run down the first column before the second: item 14, O, ends column one at row 15,
    // item 15, P, starts the next at 1 + 14 = 15, and item 29, key 4, ends it.
    EXPECT_EQ(v.text(15, 1, 8), "O item O");
    EXPECT_EQ(v.text(1, 15, 8), "P item P");
    EXPECT_EQ(v.text(15, 15, 8), "4 item 4");
    // The key that opened the menu closes it.
    s.sendChar(',');
    ASSERT_TRUE(s.waitFor([](const VtScreen& sc) { return sc.text(0, 0, 80).find(" Exec menu ") == std::string::npos; },
                          "the menu closed"));
    EXPECT_FALSE(fs::exists(box.root() / "chosen.txt"));
    // An item's key chooses it at once.
    s.sendChar(',');
    ASSERT_TRUE(s.waitForText(" Exec menu ", 0));
    // The lower-case letter chooses the item whose key is the capital Q.
    s.sendChar('q');
    EXPECT_TRUE(fileHolds(box.root() / "chosen.txt", "Q\n"));
    ASSERT_TRUE(launcherReady(s));
}

TEST(ExecE2E, PathJumpToAFixedPlaceAndBackThroughTheHistory) {
    ExecBox box;
    box.dir("sub");
    box.file("sub/inside");
    box.file("top");
    box.tables({{"M_pjump", {"1,,,%h2", "--,,,", "S,sub,,D:\\SUB", ",,,"}}});
    Session s(box.options());
    ASSERT_TRUE(launcherReady(s));
    s.sendChar('0');
    ASSERT_TRUE(s.waitForText(" Path jump ", 0)) << s.dump();
    s.sendChar('s');
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(0, 0, 40).find("D:\\SUB") != std::string::npos; },
                          "the window in D:\\SUB"))
        << s.dump();
    s.sendChar('\\');
    // The space after the backslash tells the root from D:\SUB, where an S follows.
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(0, 0, 40).find("D:\\ ") != std::string::npos; },
                          "the window at the root"));
    // The item without a title shows the directory of the history that it jumps to.
    s.sendChar('0');
    ASSERT_TRUE(s.waitForText(" Path jump ", 0));
    // The eight cells are the key, a space and the six characters of D:\SUB. The window is at the
    // root now, so %h2 stands for the directory it was in before.
    EXPECT_EQ(s.screen().text(1, 1, 8), "1 D:\\SUB") << s.dump();
    s.sendChar('1');
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(0, 0, 40).find("D:\\SUB") != std::string::npos; },
                          "the window back in D:\\SUB"))
        << s.dump();
}

// The delivered tables: ENTER on a script runs it, "U" extracts an archive, each through the
// loader's restart with the wait afterwards.
TEST(ExecE2E, DeliveredTablesRunAScriptAndUnpackAnArchive) {
    const struct {
        const char* what;
        const char* file;
        char key;  // 0: ENTER
        const char* made;
        const char* content;
    } cases[] = {
        {"ENTER on a script", "run.sh", 0, "marker.txt", "from the script\n"},
        {"U on an archive", "pack.tar", 'u', "inner.txt", "packed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExecBox box;
        if (std::string(c.file) == "run.sh") {
            std::ofstream(box.root() / c.file) << "echo from the script > marker.txt\n";
        } else {
            // The packed file is made outside the box's root, so inner.txt can appear in the root
            // just by being unpacked.
            const fs::path src = box.home().parent_path() / "src";
            fs::create_directories(src);
            std::ofstream(src / "inner.txt") << "packed\n";
            // With -C the archive holds the bare name inner.txt, which unpacks straight into the
            // current directory.
            const std::string tar = "tar cf '" + (box.root() / c.file).string() + "' -C '" + src.string() + "' inner.txt";
            ASSERT_EQ(std::system(tar.c_str()), 0);
        }
        Session s(box.options());
        ASSERT_TRUE(launcherReady(s));
        if (c.key == 0) {
            s.sendKey(Key::Enter);
        } else {
            s.sendChar(static_cast<char32_t>(c.key));
        }
        ASSERT_TRUE(s.waitForText(kPressAnyKey)) << s.dump();
        EXPECT_TRUE(fileHolds(box.root() / c.made, c.content));
        s.sendChar('x');
        ASSERT_TRUE(launcherReady(s));
    }
}

}  // namespace
}  // namespace vx::e2e
