// Command lines built from hostile file names and file contents, run with /bin/sh in the window's
// directory: each name reaches the command as that one name, and nothing else runs.
#include "launcher/launch/tests/launch_fixture.h"
#include "launcher/launch/shell_quote.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vx::testing {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ShellSafety : public LaunchTest {
protected:
    // Names with each character the shell would interpret, and some that try to run commands.
    const std::vector<std::string> names = {
        "a;b", "a&b", "a|b", "a$b", "a`b", "a'b", "a\"b", "a\\b", "a*b", "a?b", "a[b]", "a(b)",
        "a<b>", "a#b", "~a", "a!b", "a{b}", "a=b", "a b", "a\nb", "a\tb", "a\rb", "a\x1E" "b",
        "$(touch pwned)", "`touch pwned`", "x;touch pwned", "x'; touch pwned; '", "x\"$(touch pwned)\"",
    };

    void SetUp() override {
        for (const auto& n : names) file("w/" + n, "data of " + n);
        loadWindow(0, "D:\\W");
        state.currentWindow = 0;
    }

    std::set<std::string> listing(const std::string& relative) const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(root + "/" + relative))
            out.insert(e.path().filename().string());
        return out;
    }

    // Runs the line and checks that only the output files appeared.
    void runAndCheckNothingElse(const std::string& line, const std::set<std::string>& outputs) {
        const auto before = listing("w");
        auto rootBefore = listing("");
        for (const auto& o : outputs) rootBefore.erase(o);
        // No byte that the loader or the operation scan would split the line at.
        for (const char c : line) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_FALSE(b == 0x0D || b == 0x19 || (b >= 0x1C && b <= 0x1F)) << "raw byte " << int(b);
        }
        EXPECT_EQ(runShell(line), 0) << line;
        EXPECT_EQ(listing("w"), before);
        auto rootAfter = listing("");
        for (const auto& o : outputs) rootAfter.erase(o);
        EXPECT_EQ(rootAfter, rootBefore);
        EXPECT_FALSE(std::filesystem::exists(root + "/w/pwned"));
    }
};

TEST_F(ShellSafety, CurrentFileNameThroughC) {
    for (const auto& n : names) {
        SCOPED_TRACE(::testing::PrintToString(n));
        cursorOn(0, n);
        const auto lines = runAll("printf '[%%s]' %C >../out; cat %C >../content", 0);
        ASSERT_EQ(lines.size(), 1u);
        runAndCheckNothingElse(lines[0], {"out", "content"});
        EXPECT_EQ(readFile(root + "/out"), "[" + n + "]");
        EXPECT_EQ(readFile(root + "/content"), "data of " + n);
    }
}

TEST_F(ShellSafety, MarkedNamesThroughHash) {
    // Three at a time, so that the quoted names fit into one line.
    for (std::size_t first = 0; first < names.size(); first += 3) {
        loadWindow(0, "D:\\W");
        std::vector<std::string> group(names.begin() + static_cast<long>(first),
                                       names.begin() + static_cast<long>(std::min(first + 3, names.size())));
        mark(0, group);
        std::vector<std::pair<int, std::string>> ordered;
        for (const auto& n : group) ordered.emplace_back(indexOf(0, n), n);
        std::sort(ordered.begin(), ordered.end());
        std::string expected;
        for (const auto& o : ordered) expected += "[" + o.second + "]";
        SCOPED_TRACE(::testing::PrintToString(expected));
        const auto lines = runAll("printf '[%%s]' %# >../out", 0);
        ASSERT_EQ(lines.size(), 1u);
        runAndCheckNothingElse(lines[0], {"out"});
        EXPECT_EQ(readFile(root + "/out"), expected);
    }
}

TEST_F(ShellSafety, ListFileThroughAt) {
    // The list file's own name holds "$$$"; the names in it are read back one per line.
    std::vector<std::string> group;
    for (const auto& n : names)
        if (n.find('\n') == std::string::npos && n.find('\r') == std::string::npos) group.push_back(n);
    mark(0, group);
    const auto at = runAll("printf %%s %@ >../at", 0);
    ASSERT_EQ(at.size(), 1u);
    runAndCheckNothingElse(at[0], {"at", "FILES.$$$"});
    EXPECT_EQ(readFile(root + "/at"), "@" + root + "/FILES.$$$");
    const auto lines = runAll("while IFS= read -r n;do cat \"$n\";echo;done<%a>../all", 0);
    ASSERT_EQ(lines.size(), 1u);
    runAndCheckNothingElse(lines[0], {"all", "FILES.$$$"});
    std::string expected;
    for (std::size_t i = 0; i < state.windows[0].panel.visibleCount; ++i)
        for (const auto& n : group)
            if (indexOf(0, n) == static_cast<int>(i)) expected += "data of " + n + "\n";
    EXPECT_EQ(readFile(root + "/all"), expected);
}

TEST_F(ShellSafety, WordOfTheViewerLineThroughL) {
    const std::vector<std::string> words = {"`touch${IFS}pwned`", "$(touch${IFS}pwned)", "a;touch${IFS}pwned",
                                            "'\"';touch${IFS}pwned;'\"'", "x|touch${IFS}pwned&", "*"};
    cursorOn(0, "a b");
    for (const auto& w : words) {
        SCOPED_TRACE(w);
        host.viewer = "12 " + w + " rest";
        const auto lines = runAll("printf '[%%s]' %l2 >../out", 0);
        ASSERT_EQ(lines.size(), 1u);
        runAndCheckNothingElse(lines[0], {"out"});
        EXPECT_EQ(readFile(root + "/out"), "[" + w + "]");
    }
}

TEST_F(ShellSafety, PathsOfWindowsWithShellCharacters) {
    dir("d $x;y");
    file("d $x;y/in.txt", "inside");
    loadWindow(0, "D:\\W");
    const auto dosDir = dos->dosPathOf(root + "/d $x;y", false);  // by its 8.3 alias
    ASSERT_TRUE(dosDir.ok());
    loadWindow(1, *dosDir);
    cursorOn(0, "a b");
    const auto lines = runAll("cat %2in.txt >../out; cd %2 && printf '%%s' \"$PWD\" >../pwd", 0);
    ASSERT_EQ(lines.size(), 1u);
    runAndCheckNothingElse(lines[0], {"out", "pwd"});
    EXPECT_EQ(readFile(root + "/out"), "inside");
    EXPECT_EQ(readFile(root + "/pwd"), root + "/d $x;y");

    // After a change-directory byte the path is one word that the launcher reads back and the
    // DOS layer takes as it stands.
    const auto jump = runAll("%j%2", 0);
    ASSERT_EQ(jump.size(), 1u);
    ASSERT_EQ(jump[0][0], OP_CHANGE_DIRECTORY);
    std::size_t pos = 1;
    const auto word = readShellWord(jump[0], pos);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word, root + "/d $x;y/");
    EXPECT_EQ(pos, jump[0].size());
    EXPECT_TRUE(ok(dos->changeDirectory(*word, true)));
}

}  // namespace
}  // namespace vx::testing
