/*
 * Runs a program as the child of a test on a pseudo-terminal and plays the terminal's part for it.
 * Construction opens the pty, saves its mode and forks. After that nothing works in the
 * background: output reaches the raw log and the screen model only inside pump(), which the waits
 * call in a loop and which also sends the screen's replies back. Input is encoded from modes the
 * screen model has learned from that output, so a test waits before it types. The child's end is
 * noted once, by reap(), and the other methods rely on that flag before they signal or write to
 * it.
 */
#include "tests/e2e/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vx::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The list starts empty, not from this process's environment, so a variable set on the test
// machine reaches the program only if it is named here or in the options.
std::vector<std::string> buildEnvironment(const SessionOptions& o) {
    std::vector<std::string> env;
    auto set = [&env](const std::string& entry) {
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        // The comparison includes the "=", so setting TERM drops "TERM=..." but keeps
        // "TERMINFO=...". Removing the old entry first means a later entry for the same name wins.
        std::erase_if(env, [&name](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (eq != std::string::npos) env.push_back(entry);
    };
    const char* path = std::getenv("PATH");
    set(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    if (const char* home = std::getenv("HOME")) set(std::string("HOME=") + home);
    set("TERM=" + o.term);
    for (const std::string& e : o.env) set(e);
    return env;
}

// execve does no PATH search, so it is done here, with the PATH the child will get and not the one
// of this process. A name found nowhere comes back unchanged, and the exec then reports the
// failure.
std::string resolveProgram(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/bin:/bin";
    for (const std::string& e : env) {
        if (e.compare(0, 5, "PATH=") == 0) path = e.substr(5);
    }
    std::size_t start = 0;
    for (;;) {
        const auto colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH element stands for the current directory: in "/bin::/usr/bin" the second
        // search starts at 5 and finds a colon at 5, which gives an empty dir.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return name;
}

// Feeds the failure message of terminalModeRestored(). That check also compares speeds and the
// other control characters, so two equal descriptions can still belong to different modes.
std::string describeTermios(const termios& t) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "iflag %#o oflag %#o cflag %#o lflag %#o VMIN %d VTIME %d",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_lflag), t.c_cc[VMIN],
                  t.c_cc[VTIME]);
    return buf;
}

}  // namespace

// Neither flag is set until reap() has collected the child, so the last text means "no end noted
// yet".
std::string ExitStatus::describe() const {
    if (exited) return "exited with status " + std::to_string(code);
    if (signaled) return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "still running";
}

Session::Session(SessionOptions options)
    : options_(std::move(options)), screen_(options_.rows, options_.cols, options_.kitty) {
    try {
        start();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the descriptors opened so far must
        // be closed here.
        closeFds();
        throw;
    }
}

void Session::closeFds() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

void Session::start() {
    if (options_.argv.empty()) throw std::runtime_error("Session: no program given");
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal;
    // O_CLOEXEC keeps the master out of the started program.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error(std::string("Session: no pseudo-terminal: ") + std::strerror(errno));
    }
    const char* slaveName = ::ptsname(master_);
    if (!slaveName) throw std::runtime_error("Session: ptsname failed");
    // ptsname returns a pointer to storage that a later call may overwrite, hence the copy.
    const std::string slavePath = slaveName;
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("Session: cannot open " + slavePath);
    // The size is set before the fork, so the program finds the right one at its first query.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options_.rows);
    ws.ws_col = static_cast<unsigned short>(options_.cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
    ::tcgetattr(slave_, &before_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    const std::vector<std::string> env = buildEnvironment(options_);
    const std::string program = resolveProgram(options_.argv[0], env);
    // These arrays hold pointers into options_.argv and env, not copies. Neither may change before
    // execve, and both arrays must end with a null pointer.
    std::vector<char*> argv, envp;
    for (const std::string& a : options_.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* cwd = options_.cwd.empty() ? nullptr : options_.cwd.c_str();
    // The child writes this to its descriptor 2, which is the pty, so a failed start shows up on
    // the test's screen and in output().
    const std::string execFailed = "vxe2e: cannot start " + program + "\r\n";

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("Session: fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::setsid();
        // The new session has to exist first: only a session leader without a terminal can take
        // this one as its controlling terminal. setsid also makes the child's pid its process
        // group id, which the destructor uses.
        const int tty = ::open(slavePath.c_str(), O_RDWR);
        if (tty < 0) ::_exit(126);
        ::ioctl(tty, TIOCSCTTY, 0);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(tty, 2);
        // If the open itself returned 0, 1 or 2, closing it would take away a standard stream.
        if (tty > 2) ::close(tty);
        // Blocked and ignored signals survive execve, so the test runner's settings would
        // otherwise carry over into the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGWINCH}) ::signal(s, SIG_DFL);
        if (cwd && ::chdir(cwd) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ssize_t ignored = ::write(2, execFailed.data(), execFailed.size());
        (void)ignored;
        ::_exit(127);
    }
}

Session::~Session() {
    // The group kill reaches the program's own children too. The second kill covers a child that
    // has not got to setsid yet, when no such group exists. The blocking reap then leaves no
    // zombie.
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    closeFds();
}

void Session::writeAll(std::string_view bytes) {
    const auto start = Clock::now();
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            // The master is non-blocking, so a write may take just part of the bytes; the loop
            // goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The program is not reading; keep taking its output so neither side blocks.
            pump(10);
            // The 5 seconds run from the start of the call, not from the last byte accepted.
            if (msSince(start) > 5000) throw std::runtime_error("Session: program does not read its input");
        } else {
            throw std::runtime_error(std::string("Session: write failed: ") + std::strerror(errno));
        }
    }
}

// The public senders all end up here, so the gap after a lone ESC applies to whichever comes next.
// Replies from the screen go straight to writeAll() and do not wait.
void Session::sendBytes(std::string_view raw) {
    if (raw.empty()) return;
    if (loneEscPending_) {
        // With a gap of 150 ms and an ESC sent 40 ms ago, 110 ms are left. They are spent in
        // pump(), so output is still read meanwhile.
        const int left = options_.escGapMs - msSince(loneEscAt_);
        if (left > 0) {
            const auto until = Clock::now() + std::chrono::milliseconds(left);
            while (Clock::now() < until) {
                const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                // The remainder is cut to whole milliseconds and can be 0 just before the end; at
                // least 1 keeps the loop from spinning.
                pump(std::max(1, static_cast<int>(rest.count())));
            }
        }
        loneEscPending_ = false;
    }
    writeAll(raw);
    // Just a single ESC byte counts. A sequence such as ESC [ A arrives whole and needs no gap.
    if (raw == "\x1b") {
        loneEscPending_ = true;
        loneEscAt_ = Clock::now();
    }
}

void Session::sendPaste(std::string_view utf8Text) {
    if (screen_.bracketedPaste()) {
        sendBytes("\x1b[200~" + std::string(utf8Text) + "\x1b[201~");
    } else {
        sendBytes(utf8Text);
    }
}

void Session::sendKey(Key key, unsigned mods) {
    // The modes are copied once, so press and release are encoded alike even if sendBytes() reads
    // output in between that changes them.
    const KeyModes modes = screen_.keyModes();
    sendBytes(encodeKey(key, mods, options_.keyStyle, modes, KeyEvent::Press));
    if (modes.kittyFlags & 2) sendBytes(encodeKey(key, mods, options_.keyStyle, modes, KeyEvent::Release));
}

void Session::sendChar(char32_t ch, unsigned mods) {
    const KeyModes modes = screen_.keyModes();
    sendBytes(encodeChar(ch, mods, modes, KeyEvent::Press));
    if (modes.kittyFlags & 2) sendBytes(encodeChar(ch, mods, modes, KeyEvent::Release));
}

void Session::sendText(std::string_view utf8Text) {
    const KeyModes modes = screen_.keyModes();
    if ((modes.kittyFlags & 8) == 0) {
        sendBytes(utf8Text);
        return;
    }
    // Under "all keys as escapes" every typed character is a key event of its own.
    for (std::size_t i = 0; i < utf8Text.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8Text[i]);
        // The lead byte gives the length. For E3 81 82 it is 3 and cp starts as 3, then becomes
        // C1h and finally 3042h. The bound on k stops at the end of the text if a sequence is cut
        // short.
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len && i + k < utf8Text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8Text[i + k]) & 0x3F);
        }
        i += len;
        const bool upper = cp >= 'A' && cp <= 'Z';
        // A capital is sent as its base key with Shift: 'A' (41h) becomes 61h plus Shift. This
        // covers ASCII letters alone; other characters go without a modifier.
        sendChar(upper ? cp + 0x20 : cp, upper ? Mod::Shift : Mod::None);
    }
}

testing::AssertionResult Session::pressModifier(Mod which) {
    const std::string bytes = encodeModifierKey(which, KeyEvent::Press, screen_.keyModes());
    // An empty encoding means the current modes have no report for this key, so the test gets a
    // failure instead of a silent no-op.
    if (bytes.empty()) {
        return testing::AssertionFailure() << "a modifier key alone is reported only under kitty flag 8; flags are "
                                           << screen_.kittyFlags();
    }
    sendBytes(bytes);
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::releaseModifier(Mod which) {
    const std::string bytes = encodeModifierKey(which, KeyEvent::Release, screen_.keyModes());
    if (bytes.empty()) {
        return testing::AssertionFailure() << "a modifier release is reported only under kitty flags 8 and 2; flags are "
                                           << screen_.kittyFlags();
    }
    sendBytes(bytes);
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::mouseButton(int row, int col, int button, bool pressed, unsigned mods) {
    // Both conditions come from output already read; a click sent before the program's start-up
    // output was pumped fails here.
    if (screen_.mouseMode() == 0) {
        return testing::AssertionFailure() << "the program has not enabled mouse reporting\n" << dump();
    }
    if (!screen_.mouseSgr()) {
        return testing::AssertionFailure() << "the program has not asked for SGR mouse reports (CSI ?1006h)\n" << dump();
    }
    sendBytes(encodeMouse(button, pressed, row, col, mods));
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::click(int row, int col, int button, unsigned mods) {
    testing::AssertionResult r = mouseButton(row, col, button, true, mods);
    // If the press is refused, no release is sent.
    if (!r) return r;
    return mouseButton(row, col, button, false, mods);
}

void Session::resize(int rows, int cols) {
    // Model and pty both change before output is read again, so the redraw that follows SIGWINCH
    // is drawn into a screen of the new size.
    screen_.resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
}

void Session::sendReplies() {
    const std::string r = screen_.takeReplies();
    // Once the child has been reaped nobody is left to read an answer.
    if (!r.empty() && (pid_ > 0 && !reaped_)) writeAll(r);
}

// The timeout limits just the wait for the first bytes; after that, reading goes on until the
// master has no more.
bool Session::pump(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    // Timeout, a failed or interrupted poll, and a hang-up without data all count as "nothing
    // came".
    if (ready <= 0 || (p.revents & POLLIN) == 0) return false;
    bool got = false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got = true;
            // Replies go out after each chunk, because a program that has asked the terminal
            // something may write no more until it is answered.
            output_.append(buf, static_cast<std::size_t>(n));
            screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            sendReplies();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: nothing more for now; EIO: no one has the slave open
    }
    return got;
}

int Session::unreadInput() const {
    int n = 0;
    // FIONREAD on the slave side counts input still waiting for the program. A failed query counts
    // as nothing waiting.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0) return 0;
    return n;
}

testing::AssertionResult Session::waitStable(int quietMs, int deadlineMs) {
    const auto start = Clock::now();
    auto lastOutput = Clock::now();
    // Quiet counts only from the moment the program has read what was sent: a program that did
    // not get the processor for a while has not answered yet. (Bytes reach the program's side a
    // little after they were written, hence the look in short steps.) One that never reads
    // (stopped, or ended) is taken as settled when the deadline comes and its output is quiet.
    bool inputPending = false;
    for (;;) {
        // running() also collects a child that has ended, and input it left unread no longer
        // counts as pending.
        const bool pendingNow = unreadInput() > 0 && running();
        // The program has just taken its input, so it gets a full quiet period in which to answer.
        if (inputPending && !pendingNow) lastOutput = Clock::now();
        inputPending = pendingNow;
        const bool quiet = msSince(lastOutput) >= quietMs;
        if (quiet && !inputPending) break;
        if (msSince(start) > deadlineMs) {
            if (quiet) break;
            return testing::AssertionFailure() << "the screen did not settle within " << deadlineMs << " ms\n" << dump();
        }
        // With quietMs 150 and 145 ms of silence the step is 5 ms. With 200 ms of silence and
        // input still pending the difference is negative and is raised to 1.
        if (pump(std::clamp(quietMs - msSince(lastOutput), 1, 10))) lastOutput = Clock::now();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::waitFor(const std::function<bool(const VtScreen&)>& pred, std::string_view what,
                                          int deadlineMs) {
    const auto start = Clock::now();
    for (;;) {
        // Testing before the deadline means a screen that already fits passes without waiting,
        // even with a deadline of 0.
        if (pred(screen_)) return testing::AssertionSuccess();
        if (msSince(start) > deadlineMs) {
            return testing::AssertionFailure() << "timed out after " << deadlineMs << " ms waiting for " << what
                                               << " (program " << status_.describe() << ")\n" << dump();
        }
        // The end is looked for only when no output came. The last output may be what the test
        // waits for, so it is drained and the predicate is tried once more.
        if (!pump(20) && !running()) {
            drain();
            if (pred(screen_)) return testing::AssertionSuccess();
            return testing::AssertionFailure() << "the program ended (" << status_.describe() << ") before " << what
                                               << "\n" << dump();
        }
    }
}

testing::AssertionResult Session::waitForText(std::string_view text, int row, int deadlineMs) {
    const std::string t(text);
    std::string what = "\"" + t + "\"" + (row >= 0 ? " on row " + std::to_string(row) : " on the screen");
    return waitFor(
        [t, row](const VtScreen& s) {
            // find() gives a column, so 0 is a match at the left edge and a negative value means
            // not found.
            if (row >= 0) return s.find(row, t) >= 0;
            for (int r = 0; r < s.rows(); ++r) {
                if (s.find(r, t) >= 0) return true;
            }
            return false;
        },
        what, deadlineMs);
}

bool Session::reap(bool block) {
    // A pid may be given to another process once it has been collected, so it must not be waited
    // for or signalled again.
    if (reaped_) return true;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the child still runs. An error also returns false and
    // leaves the status untouched.
    if (r != pid_) return false;
    reaped_ = true;
    if (WIFEXITED(st)) {
        status_.exited = true;
        status_.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        status_.signaled = true;
        status_.signal = WTERMSIG(st);
    }
    return true;
}

// More than a query: the call that first sees the end also fills status_.
bool Session::running() { return !reap(false); }

void Session::drain() {
    // The pty hands over what the program wrote last a little after it ends.
    while (pump(50)) {
    }
}

testing::AssertionResult Session::waitExit(int deadlineMs) {
    const auto start = Clock::now();
    while (running()) {
        if (msSince(start) > deadlineMs) {
            return testing::AssertionFailure() << "the program did not end within " << deadlineMs << " ms\n" << dump();
        }
        // Reading goes on while waiting, since a program blocked on a full terminal buffer would
        // never get to its end.
        pump(20);
    }
    drain();
    return testing::AssertionSuccess();
}

void Session::kill(int signal) {
    // Signals the program alone, not its group as the destructor does, and does not wait;
    // waitExit() collects the result.
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

testing::AssertionResult Session::terminalModeRestored() const {
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) {
        return testing::AssertionFailure() << "cannot read the terminal mode: " << std::strerror(errno);
    }
    // Compared field by field, because padding bytes in the structure could differ between two
    // equal modes.
    const bool same = now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
                      now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
                      std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0 &&
                      cfgetispeed(&now) == cfgetispeed(&before_) && cfgetospeed(&now) == cfgetospeed(&before_);
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "terminal mode changed\n  before: " << describeTermios(before_)
                                       << "\n  after:  " << describeTermios(now);
}

}  // namespace vx::e2e
