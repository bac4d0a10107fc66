// The bytes that give a terminal back its ordinary state after the launcher used it: kitty
// keyboard flags popped, mouse reports and bracketed paste off, colour 0 reset, default cursor
// shown, colours reset, main screen. Constant, so that a parent process can send it after its
// child died without any state of the child.
#pragma once

#include <string_view>

namespace vx::host {

std::string_view terminalResetSequence();
// The same without the final switch to the main screen: the launcher's screen stays shown (a
// command run with the screen kept).
std::string_view terminalResetKeepingScreen();

// Sends one of the two to fd (all of it, retrying short writes). Async-signal-safe.
void writeTerminalReset(int fd, bool keepScreen = false);

}  // namespace vx::host
