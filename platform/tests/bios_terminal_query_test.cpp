// The one question to the terminal: does it speak the kitty keyboard protocol?
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/terminal_query.h"

namespace vx::host {
namespace {

// Plays the terminal: waits for the queries, then sends reply (or nothing).
TerminalCaps askWithReply(const std::string& reply, int timeoutMs = 2000) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    termios before{};
    tcgetattr(slave, &before);
    std::string asked;
    // The query waits for its answer, so the terminal's side has to run in a thread of its own. It
    // writes to asked, which the test may read only after the join.
    std::thread terminal([&] {
        char buf[64];
        pollfd p{master, POLLIN, 0};
        // The queries may arrive in pieces, so the loop reads on until the second one is complete.
        // The poll limit ends it if nothing comes.
        while (asked.find("\x1b[c") == std::string::npos && ::poll(&p, 1, 2000) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            asked.append(buf, static_cast<std::size_t>(n));
        }
        if (!reply.empty()) (void)!::write(master, reply.data(), reply.size());
    });
    const TerminalCaps caps = queryTerminalCaps(slave, timeoutMs);
    terminal.join();
    // The order matters: device attributes are asked last, so a terminal that knows nothing of the
    // kitty protocol still answers something, and that answer shows that no kitty reply is coming.
    EXPECT_EQ(asked, "\x1b[?u\x1b[c");
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // the mode is given back
    close(master);
    close(slave);
    return caps;
}

TEST(TerminalQuery, KittyAnswerAndDeviceAttributes) {
    struct Case {
        const char* what;
        std::string reply;
        int timeoutMs;
        int kitty;
    };
    // A kitty reply counts even when its flags are 0. queried is 1 in each case, the timeout
    // included, so it does not mean that the terminal answered.
    const Case cases[] = {
        {"kitty flags then device attributes", "\x1b[?0u\x1b[?62;22c", 2000, 1},
        {"device attributes only", "\x1b[?1;2c", 2000, 0},
        {"no answer at all", "", 100, 0},
    };
    for (const Case& c : cases) {
        const TerminalCaps caps = askWithReply(c.reply, c.timeoutMs);
        EXPECT_EQ(caps.queried, 1) << c.what;
        EXPECT_EQ(caps.kitty, c.kitty) << c.what;
    }
}

// A pipe has no terminal mode to change, and the result must be the same as for a terminal without
// the protocol.
TEST(TerminalQuery, NotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const TerminalCaps caps = queryTerminalCaps(fds[0], 100);
    EXPECT_EQ(caps.queried, 1);
    EXPECT_EQ(caps.kitty, 0);
    close(fds[0]);
    close(fds[1]);
}

// In two steps: the answer that came while other work went on is read by finish(); a query
// dropped without finish() gives the terminal its mode back too.
TEST(TerminalQuery, AnswerReadAfterOtherWorkAndModeGivenBackWhenDropped) {
    for (const bool finished : {true, false}) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{};
        tcgetattr(slave, &before);
        // The optional lets the test choose the moment of destruction with reset(), before the
        // mode is compared.
        std::optional<TerminalQuery> query(std::in_place, slave);
        termios during{};
        tcgetattr(slave, &during);
        // The constructor has already left line mode; otherwise the reply, which has no line end,
        // would not become readable, and echo would send it back to the terminal.
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        std::string asked(16, '\0');
        // The two queries are 4 and 3 bytes long and fit in the 16. A failed read returns -1,
        // which is raised to 0 before the cast to an unsigned size.
        asked.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(master, asked.data(), asked.size()))));
        EXPECT_EQ(asked, "\x1b[?u\x1b[c");
        const std::string reply = "\x1b[?0u\x1b[?62c";
        ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        // In the second round the reply stays unread and only the destructor is left to restore
        // the mode.
        if (finished) {
            EXPECT_EQ(query->finish(2000).kitty, 1);
        }
        query.reset();
        termios after{};
        tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << finished;
        close(master);
        close(slave);
    }
}

}  // namespace
}  // namespace vx::host
