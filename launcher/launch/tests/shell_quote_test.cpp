#include "launcher/launch/shell_quote.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace vx {
namespace {

// What /bin/sh makes of `printf %s WORD`.
std::string shellEcho(const std::string& word) {
    const std::string script = "printf %s " + word;
    int fds[2];
    if (::pipe(fds) != 0) return "<pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    std::array<char, 256> buf;
    for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) out.append(buf.data(), static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(ShellQuote, PlainWordsStandAsTheyAre) {
    for (const std::string word : {"README.TXT", "src/main.cpp", "a-b_c,d:e@f%g+h", "\x83\x65\x83\x4C.txt"}) {
        EXPECT_FALSE(needsShellQuote(word)) << word;
        EXPECT_EQ(shellQuote(word), word);
    }
}

// Every byte the shell would read as more than itself, alone and inside a name: quoted, and the
// shell gives back exactly the name; the launcher's own reading gives it back too.
TEST(ShellQuote, EveryShellMetacharacterReachesTheCommandAsItself) {
    const std::string specials = " \t\n;&|$`'\"\\*?[]()<>#~!{}=^\r\x1E\x1C\x19\x7F";
    for (const char c : specials) {
        for (const std::string& name : {std::string(1, c), "a" + std::string(1, c) + "b", std::string(1, c) + "x"}) {
            SCOPED_TRACE(::testing::PrintToString(name));
            const std::string quoted = shellQuote(name);
            EXPECT_TRUE(needsShellQuote(name));
            EXPECT_EQ(shellEcho(quoted), name);
            std::size_t pos = 0;
            const auto back = readShellWord(quoted, pos);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, name);
            EXPECT_EQ(pos, quoted.size());
            // No byte the loader or the operation scan takes for a separator.
            for (const char q : quoted) {
                const auto b = static_cast<unsigned char>(q);
                EXPECT_FALSE(b == 0x0D || (b >= 0x19 && b <= 0x1F)) << "raw byte " << int(b);
            }
        }
    }
}

TEST(ShellQuote, ReadingWordsOfALine) {
    struct Case {
        std::string line;
        std::size_t from;
        std::optional<std::string> word;
        std::size_t end;
    };
    const Case cases[] = {
        {"C:\\TMP\\SUB rest", 0, "C:\\TMP\\SUB", 10},            // a DOS path keeps its backslashes
        {"  '/tmp/a b/'x next", 0, "/tmp/a b/x", 14},             // blanks before, quoted and plain parts
        {"'it'\"'\"'s'", 0, "it's", 10},                          // a single quote between quoted parts
        {"\"$(printf '\\036')\"", 0, std::string("\x1E"), 18},    // a control byte in its printf form
        {"'open", 0, std::nullopt, 0},                            // a quote left open
        {"\"$HOME\"", 0, std::nullopt, 0},                        // an expansion is not a name
        {"   ", 0, std::nullopt, 0},                              // no word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::size_t pos = c.from;
        const auto word = readShellWord(c.line, pos);
        EXPECT_EQ(word, c.word);
        if (c.word) {
            EXPECT_EQ(pos, c.end);
        }
    }
}

}  // namespace
}  // namespace vx
