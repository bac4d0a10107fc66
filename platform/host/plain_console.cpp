/*
 * Shows a prompt outside the BIOS screen and blocks for one key, with line buffering and echo off
 * meanwhile; the terminal settings are put back before resume hands the screen over again.
 */
#include "platform/host/plain_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace vx::host {

void pressAnyKeyOnPlainScreen(TerminalBios& bios, std::string_view prompt) {
    bios.suspend();
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    std::fputs("\a", stdout);
    std::fflush(stdout);
    termios saved{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    }
    char buf[64];
    if (::read(STDIN_FILENO, buf, 1) == 1) {
        // The rest of a key's sequence belongs to the same key.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // An arrow key sent as ESC [ A counts once: the loop ends after 30 ms without input.
        while (::poll(&p, 1, 30) > 0 && ::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
    }
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    bios.resume();
}

}  // namespace vx::host
