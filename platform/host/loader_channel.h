// The resident-run channel between the launcher and the loader: a stream socket pair. The launcher
// sends one request byte and waits; the loader runs the command area and answers with one byte,
// the exit status of the command script.
#pragma once

#include <cstdint>

namespace vx::host {

inline constexpr std::uint8_t kResidentRunRequest = 'R';

// Launcher side: sends the request and waits for the answer. Returns the status (0-255), or -1
// when the channel is broken.
int requestResidentRun(int fd);

// Loader side: reads one request byte. Returns 1 for a run request, 0 when the other side closed
// the channel, -1 on an error or an unknown byte.
int readResidentRequest(int fd);

// Loader side: sends the answer; false when the launcher is gone.
bool answerResidentRun(int fd, std::uint8_t status);

}  // namespace vx::host
