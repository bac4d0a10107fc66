// What the benchmark programs share: a steady clock with its figures in microseconds and seconds,
// the median of a set of rounds, and a machine that has no keys to give, no mouse and a silent
// speaker (every key asked for reads as ESC).
#pragma once

#include "launcher/core/key_source.h"
#include "config/key_code.h"
#include "platform/tests/quiet_bios.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace vx::bench {

using Clock = std::chrono::steady_clock;

inline double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct NoKeys : KeySource {
    KeyCode getKey() override { return KC_ESC; }
    KeyCode readKey(std::uint8_t) override { return KC_ESC; }
    KeyCode lastKey() const override { return 0; }
    bool escPressed() override { return false; }
    void flushKeyboard() override {}
    MouseCell mouseCell() const override { return {}; }
};

// The BIOS and the key source in one object, for the benchmarks that hand both to one screen.
struct Quiet : QuietBios, NoKeys {};

}  // namespace vx::bench
