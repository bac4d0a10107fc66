// The BIOS over a real pseudo-terminal: set-up and give-back of the terminal, keys through the
// keyboard services, rendering at key waits, resize, idle, crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/host/terminal_host.h"
#include "platform/host/terminal_reset.h"

namespace vx::host {
namespace {

class Pty {
public:
    Pty(int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
        tcgetattr(slave, &original);
    }
    ~Pty() {
        close(master);
        close(slave);
    }
    void send(std::string_view s) const { (void)!::write(master, s.data(), s.size()); }
    // Everything the terminal side was sent so far.
    std::string drain(int waitMs = 50) const {
        std::string out;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    void resize(int cols, int rows) const {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &ws);
    }
    int master = -1;
    int slave = -1;
    termios original{};
};

TerminalBios::Options optionsFor(const Pty& pty) {
    TerminalBios::Options o;
    o.inFd = pty.slave;
    o.outFd = pty.slave;
    o.crashGuard = false;
    return o;
}

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

TEST(TerminalBios, TakesTheTerminalAndGivesItBack) {
    Pty pty(100, 30);
    {
        TerminalBios bios(optionsFor(pty));
        const std::string init = pty.drain();
        EXPECT_NE(init.find("\x1b[?1049h"), std::string::npos);
        EXPECT_EQ(init.find("\x1b[?1006h"), std::string::npos);  // no mouse before its reset
        EXPECT_NE(init.find("\x1b[?2004h"), std::string::npos);
        EXPECT_EQ(init.find("\x1b[>"), std::string::npos);  // no kitty flags without the caps
        EXPECT_EQ(bios.columns(), 100);
        EXPECT_EQ(bios.lastRow(), 29);
        EXPECT_EQ(bios.resetMouse(), 0xFFFF);
        EXPECT_NE(pty.drain().find("\x1b[?1006h"), std::string::npos);
        termios raw{};
        tcgetattr(pty.slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(sameMode(after, pty.original));
    const std::string bye = pty.drain();
    EXPECT_NE(bye.find(terminalResetSequence()), std::string::npos);
}

TEST(TerminalBios, SuspendGivesTheTerminalBackForAWhile) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    bios.resetMouse();
    const std::uint8_t text[] = {'A', 'B'};
    bios.writeString({0, 0}, 0x07, text);
    bios.flush();
    pty.drain();
    bios.suspend();
    termios during{};
    tcgetattr(pty.slave, &during);
    EXPECT_TRUE(sameMode(during, pty.original));
    EXPECT_NE(pty.drain().find(terminalResetSequence()), std::string::npos);
    pty.resize(90, 30);
    bios.resume();
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);
    const std::string again = pty.drain();
    EXPECT_NE(again.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(again.find("\x1b[?1006h"), std::string::npos);  // the mouse was on before
    EXPECT_NE(again.find("AB"), std::string::npos);            // everything shown again
    EXPECT_EQ(bios.columns(), 90);
}

TEST(TerminalBios, NoMouseNoReports) {
    Pty pty(80, 25);
    TerminalBios::Options o = optionsFor(pty);
    o.mouse = false;
    TerminalBios bios(o);
    EXPECT_EQ(bios.resetMouse(), 0);
    EXPECT_EQ(pty.drain().find("\x1b[?1000h"), std::string::npos);
    pty.send("\x1b[<0;5;3M");
    bios.idle();
    EXPECT_EQ(bios.readMouse(), MouseStatus{});
}

TEST(TerminalBios, KeepingTheScreenShownLeavesOutOnlyTheMainScreen) {
    Pty pty(80, 25);
    {
        TerminalBios bios(optionsFor(pty));
        bios.keepScreenShown(true);
        pty.drain();
    }
    const std::string bye = pty.drain();
    EXPECT_NE(bye.find(terminalResetKeepingScreen()), std::string::npos);
    EXPECT_EQ(bye.find("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(terminalResetSequence().starts_with(terminalResetKeepingScreen()));
    EXPECT_TRUE(terminalResetSequence().ends_with("\x1b[?1049l"));
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(sameMode(after, pty.original));
}

TEST(TerminalBios, KittyFlagsPushedWhenTheTerminalSpeaksIt) {
    Pty pty(80, 25);
    TerminalBios::Options o = optionsFor(pty);
    o.caps.queried = 1;
    o.caps.kitty = 1;
    TerminalBios bios(o);
    EXPECT_NE(pty.drain().find("\x1b[>27u"), std::string::npos);
    pty.send("\x1b[57441;2u");
    bios.idle();
    EXPECT_EQ(bios.extendedShiftState(), 0x0002);
}

TEST(TerminalBios, KeysAndRenderingAtKeyWaits) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    pty.drain();
    const std::uint8_t hello[] = {'H', 'E', 'L', 'L', 'O'};
    bios.writeString({3, 2}, 0x1F, hello);
    EXPECT_TRUE(pty.drain(20).empty());  // nothing goes out before a key wait
    Keystroke k{};
    pty.send("\x1b[1;5A" "a");
    bios.idle();
    EXPECT_NE(pty.drain().find("HELLO"), std::string::npos);
    ASSERT_TRUE(bios.checkKey(true, &k));
    EXPECT_EQ(k.word(), 0x8DE0);
    EXPECT_EQ(bios.extendedShiftState(), 0x0104);
    EXPECT_EQ(bios.readKey(true).word(), 0x8DE0);
    EXPECT_EQ(bios.readKey(false).word(), 0x1E61);
    // A lone ESC becomes the ESC key once its time is up, also inside readKey's wait.
    pty.send("\x1b");
    EXPECT_EQ(bios.readKey(true).word(), 0x011B);
    // Mouse: a click at column 4, row 2.
    EXPECT_EQ(bios.resetMouse(), 0xFFFF);
    pty.send("\x1b[<0;5;3M\x1b[<0;5;3m");
    bios.idle();
    EXPECT_EQ(bios.readMouse(), (MouseStatus{1, 32, 16}));
    EXPECT_EQ(bios.readMouse(), (MouseStatus{0, 32, 16}));
}

// A program that looks for ESC while it builds its first screen does not show the half-made
// screen: the first picture goes out at the first key wait (or update or idle call), and from
// then on every look for a key brings the terminal in step again.
TEST(TerminalBios, LooksForKeysBeforeTheFirstPictureShowNothing) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    pty.drain(0);
    const std::uint8_t half[] = {'H', 'A', 'L', 'F'};
    bios.writeString({0, 1}, 0x1F, half);
    Keystroke k{};
    EXPECT_FALSE(bios.checkKey(false, &k));
    EXPECT_EQ(pty.drain(5).find("HALF"), std::string::npos);
    const std::uint8_t done[] = {'D', 'O', 'N', 'E'};
    bios.writeString({0, 2}, 0x1F, done);
    pty.send("a");
    EXPECT_EQ(bios.readKey(false).word(), 0x1E61);
    const std::string first = pty.drain();
    EXPECT_NE(first.find("HALF"), std::string::npos);
    EXPECT_NE(first.find("DONE"), std::string::npos);
    const std::uint8_t later[] = {'L', 'A', 'T', 'E', 'R'};
    bios.writeString({0, 3}, 0x1F, later);
    EXPECT_FALSE(bios.checkKey(false, &k));
    EXPECT_NE(pty.drain().find("LATER"), std::string::npos);
}

// A start that takes long shows its screen at looks for keys after a short while all the same.
TEST(TerminalBios, LooksForKeysShowTheScreenOfALongStart) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    pty.drain(100);
    const std::uint8_t busy[] = {'B', 'U', 'S', 'Y'};
    bios.writeString({0, 1}, 0x1F, busy);
    Keystroke k{};
    EXPECT_FALSE(bios.checkKey(false, &k));
    EXPECT_NE(pty.drain().find("BUSY"), std::string::npos);
}

TEST(TerminalBios, UpdateCallRendersAndResizeFollowsTheTerminal) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    pty.drain();
    bios.videoBuffer()[0] = Cell{'Z', 0x07};
    bios.updateVideoBuffer(0, 1);
    EXPECT_NE(pty.drain().find('Z'), std::string::npos);

    pty.resize(120, 40);
    raise(SIGWINCH);  // blocked and read through the signal descriptor
    bios.idle();
    EXPECT_EQ(bios.columns(), 120);
    EXPECT_EQ(bios.lastRow(), 39);
    // The whole screen is written again for the new size.
    EXPECT_GT(pty.drain().size(), 120u * 40u);
}

TEST(TerminalBios, IdleReturnsWithinASecondAndAtOnceOnInput) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    const RtcTime before = bios.rtcTime();
    bios.idle();
    bios.idle();
    // Two idle calls without input span at least one change of the second.
    EXPECT_NE(bios.rtcTime().second, before.second);
    pty.send("x");
    bios.idle();
    Keystroke k{};
    EXPECT_TRUE(bios.checkKey(true, &k));
    const RtcDate d = bios.rtcDate();
    EXPECT_EQ(d.century, 0x20);
    EXPECT_GE(d.month, 0x01);
    EXPECT_LE(d.month, 0x12);
}

TEST(TerminalBios, CrashGivesTheTerminalBack) {
    Pty pty(80, 25);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TerminalBios::Options o = optionsFor(pty);
        o.crashGuard = true;
        TerminalBios bios(o);
        std::abort();
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(sameMode(after, pty.original));
    EXPECT_NE(pty.drain().find(terminalResetSequence()), std::string::npos);
}

TEST(TerminalBios, HangUpEndsTheWaitForKeys) {
    Pty pty(80, 25);
    TerminalBios bios(optionsFor(pty));
    close(pty.master);
    pty.master = open("/dev/null", O_RDONLY);  // keep the destructor's close harmless
    EXPECT_THROW(bios.readKey(true), TerminalGone);
}

}  // namespace
}  // namespace vx::host
