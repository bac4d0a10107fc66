#include "platform/host/terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/terminal_reset.h"

namespace vx::host {

namespace {

std::int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

tm localNow() {
    const time_t t = time(nullptr);
    tm out{};
    localtime_r(&t, &out);
    return out;
}

// What the crash handler needs to give the terminal back. A signal handler can reach nothing but
// process-wide state, so this one record is it; it is armed only while a TerminalBios lives.
struct CrashRestore {
    volatile sig_atomic_t armed = 0;
    int inFd = -1;
    int outFd = -1;
    bool haveMode = false;
    termios mode{};
};

CrashRestore& crashRestore() {
    static CrashRestore r;
    return r;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP, SIGQUIT};

// Gives the terminal back, then lets the signal take its ordinary course (the parent sees it).
void onFatalSignal(int sig) {
    CrashRestore& r = crashRestore();
    if (r.armed) {
        r.armed = 0;
        writeTerminalReset(r.outFd);
        if (r.haveMode) tcsetattr(r.inFd, TCSAFLUSH, &r.mode);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The kitty flags asked for: disambiguate (1), event types (2), every key as a sequence (8, so
// that the modifier keys report themselves) and the text of each key (16).
constexpr std::string_view kKittyPush = "\x1b[>27u";

constexpr std::int64_t kFirstPictureMs = 50;

}  // namespace

TerminalBios::TerminalBios(Options options)
    : options_(options),
      buffer_(80, 25),
      renderer_(cp932_, options.userChars),
      decoder_(cp932_, KeyDecoder::Options{options.escTimeoutMs}, options.userChars),
      keyboard_(options.mouse),
      firstPictureDue_(monotonicMs() + kFirstPictureMs) {
    keyboard_.setWaiter([this] {
        flush();
        const auto deadline = decoder_.deadline();
        pump(deadline ? static_cast<int>(std::max<std::int64_t>(0, *deadline - monotonicMs())) : -1);
    });
    if (tcgetattr(options_.inFd, &savedMode_) == 0) {
        haveSavedMode_ = true;
        termios& raw = rawMode_;
        raw = savedMode_;
        // Every key reaches the keyboard services: no line editing, no echo, no signals from
        // Ctrl+C or Ctrl+Z, no flow control, ENTER as CR; output written exactly as given.
        raw.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF));
        raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(options_.inFd, TCSAFLUSH, &raw);
    }
    // Resizes and continuations after a stop are read through a descriptor; SIGCONT continues the
    // process all the same, only its notice waits there.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGWINCH);
    sigaddset(&watched, SIGCONT);
    if (sigprocmask(SIG_BLOCK, &watched, &savedSigmask_) == 0) {
        sigmaskChanged_ = true;
        signalFd_ = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    if (options_.crashGuard) {
        CrashRestore& r = crashRestore();
        r.inFd = options_.inFd;
        r.outFd = options_.outFd;
        r.haveMode = haveSavedMode_;
        r.mode = savedMode_;
        r.armed = 1;
        struct sigaction sa{};
        sa.sa_handler = onFatalSignal;
        sigemptyset(&sa.sa_mask);
        for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
    }
    enterScreen();
    readGeometry();
}

void TerminalBios::enterScreen() {
    std::string init = "\x1b[?1049h";
    if (options_.caps.kitty) init += kKittyPush;  // after 1049h: each screen has its own flags
    init += "\x1b[?2004h";
    if (mouseReporting_) init += "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
    writeAll(init);
}

void TerminalBios::suspend() {
    if (suspended_) return;
    flush();
    writeTerminalReset(options_.outFd, keepScreen_);
    if (haveSavedMode_) tcsetattr(options_.inFd, TCSAFLUSH, &savedMode_);
    suspended_ = true;
}

void TerminalBios::resume() {
    if (!suspended_) return;
    suspended_ = false;
    if (haveSavedMode_) tcsetattr(options_.inFd, TCSAFLUSH, &rawMode_);
    enterScreen();
    readGeometry();
    // The other program drew on the terminal and may have changed colours: show everything again.
    renderer_.invalidate();
    flush();
}

void TerminalBios::stopJob() {
    if (suspended_) return;
    suspend();
    // The whole job stops, the loader with it, so that the shell sees a stopped job. SIGTSTP has
    // its ordinary effect here; in a process group that no shell watches the kernel discards it.
    ::kill(0, SIGTSTP);
    resume();
}

void TerminalBios::retakeTerminal() {
    if (suspended_) return;
    if (haveSavedMode_) tcsetattr(options_.inFd, TCSAFLUSH, &rawMode_);
    enterScreen();
    readGeometry();
    renderer_.invalidate();
}

TerminalBios::~TerminalBios() {
    if (options_.crashGuard) {
        crashRestore().armed = 0;
        for (int sig : kFatalSignals) signal(sig, SIG_DFL);
    }
    if (!suspended_) {
        writeTerminalReset(options_.outFd, keepScreen_);
        if (haveSavedMode_) tcsetattr(options_.inFd, TCSAFLUSH, &savedMode_);
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (sigmaskChanged_) sigprocmask(SIG_SETMASK, &savedSigmask_, nullptr);
}

void TerminalBios::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(options_.outFd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // the terminal is gone; input will tell
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalBios::readGeometry() {
    winsize ws{};
    if (ioctl(options_.outFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    if (ws.ws_col == buffer_.width() && ws.ws_row == buffer_.height()) return false;
    buffer_.resize(ws.ws_col, ws.ws_row);
    renderer_.invalidate();
    return true;
}

void TerminalBios::flush() {
    out_.clear();
    renderer_.render(buffer_, out_);
    writeAll(out_);
    pictureShown_ = true;
}

bool TerminalBios::pump(int timeoutMs) {
    pollfd fds[2] = {{options_.inFd, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    const nfds_t n = signalFd_ >= 0 ? 2 : 1;
    int r = ::poll(fds, n, timeoutMs);
    if (r < 0 && errno != EINTR) throw TerminalGone();
    const std::int64_t now = monotonicMs();
    events_.clear();
    bool resized = false;
    if (r > 0 && n == 2 && (fds[1].revents & POLLIN)) {
        signalfd_siginfo info{};
        bool continued = false;
        while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGCONT) continued = true;
        }
        if (continued) retakeTerminal();
        resized = readGeometry();
        flush();
    }
    if (r > 0 && (fds[0].revents & POLLNVAL)) throw TerminalGone();
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        const ssize_t got = ::read(options_.inFd, buf, sizeof buf);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) throw TerminalGone();
        if (got > 0) decoder_.feed(std::string_view(buf, static_cast<std::size_t>(got)), now, events_);
    }
    decoder_.expire(now, events_);
    bool any = false;
    for (const InputEvent& e : events_) {
        // Ctrl+Z (and nothing but Ctrl) suspends the program, as in every terminal program.
        if (e.kind == InputEvent::Kind::Key && e.key.ch == 0x1A && (e.shift & kShiftCtrl) && !(e.shift & kShiftAlt)) {
            stopJob();
            continue;
        }
        keyboard_.push(e);
        any = true;
    }
    return any || resized;
}

void TerminalBios::updateVideoBuffer(std::size_t first, std::size_t count) {
    buffer_.updateVideoBuffer(first, count);
    flush();
}

bool TerminalBios::checkKey(bool extended, Keystroke* key) {
    if (pictureShown_ || monotonicMs() >= firstPictureDue_) flush();
    pump(0);
    return keyboard_.checkKey(extended, key);
}

Keystroke TerminalBios::readKey(bool extended) {
    flush();
    pump(0);
    return keyboard_.readKey(extended);
}

std::uint8_t TerminalBios::shiftState() {
    pump(0);
    return keyboard_.shiftState();
}

std::uint16_t TerminalBios::extendedShiftState() {
    pump(0);
    return keyboard_.extendedShiftState();
}

MouseStatus TerminalBios::readMouse() {
    pump(0);
    return keyboard_.readMouse();
}

RtcTime TerminalBios::rtcTime() {
    const tm t = localNow();
    return {bcd(t.tm_hour), bcd(t.tm_min), bcd(std::min(t.tm_sec, 59))};
}

RtcDate TerminalBios::rtcDate() {
    const tm t = localNow();
    const int year = t.tm_year + 1900;
    return {bcd(year / 100 % 100), bcd(year % 100), bcd(t.tm_mon + 1), bcd(t.tm_mday)};
}

void TerminalBios::idle() {
    flush();
    if (keyboard_.pending()) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Until the next second of the clock begins, or until input comes.
    const std::int64_t untilSecond = 1000 - ts.tv_nsec / 1000000;
    const std::int64_t end = monotonicMs() + untilSecond;
    for (;;) {
        const std::int64_t now = monotonicMs();
        if (now >= end) return;
        std::int64_t wait = end - now;
        if (const auto deadline = decoder_.deadline()) wait = std::min(wait, std::max<std::int64_t>(0, *deadline - now));
        if (pump(static_cast<int>(wait))) return;
    }
}

std::uint16_t TerminalBios::resetMouse() {
    // The terminal reports the mouse from the driver's reset on, so that a launcher without the
    // mouse leaves the terminal's own selection alone.
    if (options_.mouse && !mouseReporting_) {
        writeAll("\x1b[?1000h\x1b[?1002h\x1b[?1006h");
        mouseReporting_ = true;
    }
    return keyboard_.resetMouse();
}

void TerminalBios::beep() { writeAll("\a"); }

}  // namespace vx::host
