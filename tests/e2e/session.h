// One program run in a pseudo-terminal, seen through a test terminal (VtScreen): start it with a
// size, environment, arguments and working directory; type keys, text and mouse clicks at it;
// wait for its screen; read the screen back; and after it ends, check how it left the terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/keys.h"
#include "tests/e2e/vt_screen.h"

namespace vx::e2e {

struct SessionOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no '/'
    // Changes to the environment the program gets, applied in order over PATH, HOME and TERM
    // taken from this process: "NAME=value" sets, a bare "NAME" removes.
    std::vector<std::string> env;
    std::string cwd;  // empty: this process's working directory
    int rows = 25;
    int cols = 80;
    std::string term = "xterm-256color";
    bool kitty = false;  // the terminal answers the kitty protocol's query and honours its flags
    KeyStyle keyStyle = KeyStyle::Xterm;
    // After a lone ESC, the next input waits this long, so that the program does not take the two
    // as one Alt key.
    int escGapMs = 150;
};

struct ExitStatus {
    bool exited = false;  // ended with exit()
    int code = -1;
    bool signaled = false;
    int signal = 0;
    std::string describe() const;
};

class Session {
public:
    explicit Session(SessionOptions options);  // throws std::runtime_error if it cannot start
    ~Session();                                // kills the program's process group if it still runs
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return pid_; }
    const VtScreen& screen() const { return screen_; }
    const std::string& output() const { return output_; }  // every byte the program wrote

    // Input. Keys follow the key style and the terminal modes the program has set (cursor-key mode,
    // kitty flags) as far as its output has been read: wait for its screen before typing. Under
    // kitty flag 2 a key is sent as press and release.
    void sendKey(Key key, unsigned mods = 0);
    void sendChar(char32_t ch, unsigned mods = 0);  // a character key with modifiers
    void sendText(std::string_view utf8Text);       // typed text, as a terminal sends it
    void sendBytes(std::string_view raw);
    // Pasted text: inside bracketed-paste markers when the program asked for them.
    void sendPaste(std::string_view utf8Text);
    // A modifier key pressed or released alone; fails unless the program asked for kitty flag 8.
    testing::AssertionResult pressModifier(Mod which);
    testing::AssertionResult releaseModifier(Mod which);
    // Mouse at a cell (0-based); fails unless the program has enabled mouse reporting.
    testing::AssertionResult mouseButton(int row, int col, int button, bool pressed, unsigned mods = 0);
    testing::AssertionResult click(int row, int col, int button = 0, unsigned mods = 0);
    void resize(int rows, int cols);

    // Output. pump() reads what arrives within the timeout; true if anything came.
    bool pump(int timeoutMs);
    // No output for quietMs after the program has read all input sent to it, within deadlineMs.
    testing::AssertionResult waitStable(int quietMs = 150, int deadlineMs = 5000);
    testing::AssertionResult waitFor(const std::function<bool(const VtScreen&)>& pred,
                                     std::string_view what, int deadlineMs = 5000);
    // Text anywhere on the row (row -1: on any row).
    testing::AssertionResult waitForText(std::string_view text, int row = -1, int deadlineMs = 5000);

    // End of the program.
    bool running();
    testing::AssertionResult waitExit(int deadlineMs = 5000);
    const ExitStatus& exitStatus() const { return status_; }
    // The terminal's mode now against the mode before the program started.
    testing::AssertionResult terminalModeRestored() const;
    // Ends the program with a signal (for crash tests).
    void kill(int signal);

    std::string dump(bool withAttributes = false) const { return screen_.dump(withAttributes); }

private:
    void start();
    void closeFds();
    void writeAll(std::string_view bytes);
    void sendReplies();
    bool reap(bool block);
    void drain();
    int unreadInput() const;  // bytes sent that the program has not read yet

    SessionOptions options_;
    VtScreen screen_;
    int master_ = -1;
    int slave_ = -1;  // kept open so that the mode can be read after the program ends
    pid_t pid_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
    termios before_{};
    std::string output_;
    std::chrono::steady_clock::time_point loneEscAt_{};
    bool loneEscPending_ = false;
};

}  // namespace vx::e2e
