/*
 * Sends two queries to a terminal with line editing and echo off, then gathers whatever comes back
 * in one string and searches it for each answer. The constructor changes the mode, writes the
 * queries and notes the time; finish() polls and reads until the second answer is complete or the
 * time is up. The raw_ flag ties the steps together: while it is set the saved mode is still owed,
 * and finish() or else the destructor pays it back.
 */
#include "platform/host/terminal_query.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace vx::host {

namespace {

long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// True when the replies hold a kitty flags answer "CSI ? digits u".
bool hasKittyReply(std::string_view s) {
    for (std::size_t i = 0; (i = s.find("\x1b[?", i)) != std::string_view::npos; ++i) {
        std::size_t j = i + 3;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        // At least one digit is required: "\x1b[?1u" counts, while the query's own form "\x1b[?u"
        // does not.
        if (j > i + 3 && j < s.size() && s[j] == 'u') return true;
    }
    return false;
}

// True when a primary device-attributes reply "CSI ? ... c" is complete.
bool hasDeviceAttributes(std::string_view s) {
    for (std::size_t i = 0; (i = s.find("\x1b[?", i)) != std::string_view::npos; ++i) {
        std::size_t j = i + 3;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
        // A reply cut off before its final c gives false, so finish() reads on and searches the
        // longer string again.
        if (j < s.size() && s[j] == 'c') return true;
    }
    return false;
}

}  // namespace

TerminalQuery::TerminalQuery(int ttyFd) : fd_(ttyFd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once even when nothing waits; the waiting is left to poll()
    // in finish().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return;
    raw_ = true;

    // The order matters: a terminal answers in sequence, so once the reply to the second query is
    // in, a kitty answer would already have come before it.
    static constexpr char kQuery[] = "\x1b[?u\x1b[c";
    std::size_t sent = 0;
    while (sent < sizeof kQuery - 1) {
        const ssize_t n = ::write(fd_, kQuery + sent, sizeof kQuery - 1 - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    sent_ = sent == sizeof kQuery - 1;
    sentAt_ = nowMs();
}

TerminalQuery::~TerminalQuery() {
    if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
}

TerminalCaps TerminalQuery::finish(int timeoutMs) {
    TerminalCaps caps;
    caps.queried = 1;
    if (!raw_) return caps;
    std::string replies;
    const long deadline = sentAt_ + timeoutMs;
    while (sent_ && !hasDeviceAttributes(replies) && replies.size() < 4096) {
        // Time spent elsewhere since the sending counts: with a timeout of 500 and finish() called
        // 400 ms after the sending, 100 ms remain.
        const long left = deadline - nowMs();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        replies.append(buf, static_cast<std::size_t>(n));
    }
    caps.kitty = hasKittyReply(replies) ? 1 : 0;
    tcsetattr(fd_, TCSANOW, &saved_);
    raw_ = false;
    return caps;
}

TerminalCaps queryTerminalCaps(int ttyFd, int timeoutMs) { return TerminalQuery(ttyFd).finish(timeoutMs); }

}  // namespace vx::host
