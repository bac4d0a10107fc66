#include "platform/host/loader_channel.h"

#include <cerrno>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace vx::host {

namespace {

constexpr long kReadySpinNs = 3'000'000;  // how long the launcher asks before it sleeps

bool sendByte(int fd, std::uint8_t b) {
    for (;;) {
        const ssize_t n = ::send(fd, &b, 1, MSG_NOSIGNAL);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// 1 = got a byte, 0 = end of stream, -1 = error.
int recvByte(int fd, std::uint8_t& b) {
    for (;;) {
        const ssize_t n = ::recv(fd, &b, 1, 0);
        if (n == 1) return 1;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        return -1;
    }
}

}  // namespace

int requestResidentRun(int fd) {
    if (!sendByte(fd, kResidentRunRequest)) return -1;
    std::uint8_t status = 0;
    return recvByte(fd, status) == 1 ? status : -1;
}

int readResidentRequest(int fd) {
    std::uint8_t b = 0;
    const int r = recvByte(fd, b);
    if (r <= 0) return r;
    return b == kResidentRunRequest ? 1 : -1;
}

bool answerResidentRun(int fd, std::uint8_t status) { return sendByte(fd, status); }

bool announceSegmentReady(int fd) { return sendByte(fd, kSegmentReady); }

bool waitSegmentReady(int fd) {
    std::uint8_t b = 0;
    // The word usually comes within a millisecond of the launcher's start: when this process may
    // run on more than one processor (so the loader has one of its own), it is asked for without
    // sleeping for that long, because a process that sleeps wakes up late; then the wait sleeps.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1) {
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
            if (n == 1) return b == kSegmentReady;
            if (n == 0) return false;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) > kReadySpinNs) break;
        }
    }
    return recvByte(fd, b) == 1 && b == kSegmentReady;
}

}  // namespace vx::host
