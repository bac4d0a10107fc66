// The terminal's ordinary screen, the one the BIOS screen is put aside from: a prompt written
// there and a wait for any key.
#pragma once

#include <string_view>

#include "platform/host/terminal_host.h"

namespace vx::host {

// Puts the BIOS screen aside, writes prompt and a bell on the ordinary screen, waits for one key
// (with the rest of its sequence, so that it counts as one key; the keys typed before the prompt
// are dropped) and gives the BIOS its screen back. Standard input and output are the terminal.
void pressAnyKeyOnPlainScreen(TerminalBios& bios, std::string_view prompt);

}  // namespace vx::host
