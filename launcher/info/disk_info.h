// The disk information box (command I): the figures of the current window's drive as its Panel
// holds them from the last read: total, used and available space, sector and cluster size, and for
// a drive read from its sectors the directory's cluster and the root's entry count.
#pragma once

#include <array>
#include <cstddef>

#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/panels/file_entry.h"
#include "launcher/screen/text_screen.h"

namespace vx {

inline constexpr int kDiskInfoWidth = 35;   // columns of the box
inline constexpr int kDiskInfoHeight = 9;   // rows of the box
inline constexpr std::size_t kDiskInfoLineWidth = 31;
inline constexpr std::size_t kDiskInfoMaxLines = 7;

struct DiskInfoLines {
    std::array<std::array<char, kDiskInfoLineWidth + 1>, kDiskInfoMaxLines> text{};
    std::size_t count = 0;
};

// The box's lines for a Panel: seven with PF_CONSISTENT, else five.
DiskInfoLines diskInfoLines(const Panel& panel);

// Shows the box for the current window with its left edge at `left` (the window's left column,
// moved in when the box would not fit on the screen) and its top at X_unuse + 1, waits for one
// key (consumed) and removes the box. Makes no DOS call.
void diskInfoBox(LauncherState& state, TextScreen& screen, KeySource& keys, int left);

}  // namespace vx
