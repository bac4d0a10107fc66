// Asks the terminal once what it can do; the loader keeps the answer for every launcher run.
#pragma once

#include "platform/terminal_caps.h"

namespace vx::host {

// Sends the kitty keyboard query followed by a primary device-attributes request on ttyFd and
// reads the answers (the terminal is put in raw mode for the exchange and given back its mode).
// The device-attributes reply ends the wait; without any reply the wait ends after timeoutMs.
// A fd that is not a terminal gives caps with queried = 1 and nothing supported.
TerminalCaps queryTerminalCaps(int ttyFd, int timeoutMs = 500);

}  // namespace vx::host
