// The channel between the launcher and the loader: a stream socket pair. The loader's first byte
// says that the segment is filled in (a launcher starts while the loader still prepares it). Then
// resident runs: the launcher sends one request byte and waits; the loader runs the command area
// and answers with one byte, the exit status of the command script.
#pragma once

#include <cstdint>

namespace vx::host {

inline constexpr std::uint8_t kResidentRunRequest = 'R';
inline constexpr std::uint8_t kSegmentReady = 'G';

// Loader side: tells the launcher that it may use the segment; false when the launcher is gone.
bool announceSegmentReady(int fd);

// Launcher side: waits for that word. False when the loader closed the channel instead (it could
// not prepare the session and has said why) or spoke nonsense.
bool waitSegmentReady(int fd);

// Launcher side: sends the request and waits for the answer. Returns the status (0-255), or -1
// when the channel is broken.
int requestResidentRun(int fd);

// Loader side: reads one request byte. Returns 1 for a run request, 0 when the other side closed
// the channel, -1 on an error or an unknown byte.
int readResidentRequest(int fd);

// Loader side: sends the answer; false when the launcher is gone.
bool answerResidentRun(int fd, std::uint8_t status);

}  // namespace vx::host
