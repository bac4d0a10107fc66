#include "platform/host/terminal_reset.h"

#include <cerrno>
#include <unistd.h>

namespace vx::host {

namespace {

// The kitty flags live per screen, so they are popped while the alternate screen is still shown.
constexpr char kReset[] =
    "\x1b[<u"                               // pop the kitty keyboard flags
    "\x1b[?1006l\x1b[?1002l\x1b[?1000l"     // mouse reports off
    "\x1b[?2004l"                           // bracketed paste off
    "\x1b]104;0\x1b\\"                      // colour 0 back to the terminal's own
    "\x1b[0m\x1b[0 q\x1b[?25h"              // colours, cursor style, cursor shown
    "\x1b[?1049l";                          // main screen
constexpr std::size_t kMainScreenLength = 8;  // "\x1b[?1049l"

}  // namespace

std::string_view terminalResetSequence() { return {kReset, sizeof kReset - 1}; }

std::string_view terminalResetKeepingScreen() {
    return {kReset, sizeof kReset - 1 - kMainScreenLength};
}

void writeTerminalReset(int fd, bool keepScreen) {
    const char* p = kReset;
    std::size_t left = sizeof kReset - 1 - (keepScreen ? kMainScreenLength : 0);
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace vx::host
