// Asks the terminal once what it can do; the loader keeps the answer for every launcher run.
#pragma once

#include "platform/terminal_caps.h"

#include <termios.h>

namespace vx::host {

// Sends the kitty keyboard query followed by a primary device-attributes request on ttyFd and
// reads the answers (the terminal is put in raw mode for the exchange and given back its mode).
// The device-attributes reply ends the wait; without any reply the wait ends after timeoutMs.
// A fd that is not a terminal gives caps with queried = 1 and nothing supported.
TerminalCaps queryTerminalCaps(int ttyFd, int timeoutMs = 500);

// The same exchange in two steps, so that other work goes on while the terminal answers: the
// queries are sent (the terminal in raw mode) when it is made, finish() reads the answers (its
// timeout counted from the sending) and gives the terminal back its mode, as does the destructor
// when finish() was never called.
class TerminalQuery {
public:
    explicit TerminalQuery(int ttyFd);
    ~TerminalQuery();
    TerminalQuery(const TerminalQuery&) = delete;
    TerminalQuery& operator=(const TerminalQuery&) = delete;

    TerminalCaps finish(int timeoutMs = 500);

private:
    int fd_;
    termios saved_{};
    bool raw_ = false;   // the mode is to be given back
    bool sent_ = false;  // the whole query went out
    long sentAt_ = 0;
};

}  // namespace vx::host
