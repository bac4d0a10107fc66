// The screen layer over an in-memory 80 x 25 text buffer and a quiet machine, with the
// configuration area and the launcher state that it and the dialogs over it read; and what tests
// read back from the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_area.h"
#include "launcher/core/launcher_state.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/host/text_buffer.h"
#include "platform/tests/quiet_bios.h"

namespace vx {

struct QuietScreen {
    host::TextBuffer video{80, 25};
    QuietBios machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena{0x6000, 0xC000};
    LauncherState state{cfg};
    TextScreen screen{video, machine, machine, machine, cfg, arena, state.systemFlags};
};

// The cells of one row from `from` to `to` as text; the corners, vertical and horizontal line
// characters (1 to 6) shown as r 7 L J | -.
inline std::string framedText(const host::TextBuffer& video, int row, int from, int to) {
    static constexpr char kShown[] = {'?', 'r', '7', 'L', 'J', '|', '-'};
    std::string s;
    for (int c = from; c <= to; ++c) {
        const std::uint8_t ch = video.at(c, row).ch;
        s += ch <= 6 ? kShown[ch] : static_cast<char>(ch);
    }
    return s;
}

// Every cell of the buffer, row by row: to see that a box left the screen as it found it.
inline std::vector<Cell> screenCells(const host::TextBuffer& video) {
    std::vector<Cell> cells;
    for (int r = 0; r < video.height(); ++r)
        for (int c = 0; c < video.width(); ++c) cells.push_back(video.at(c, r));
    return cells;
}

}  // namespace vx
