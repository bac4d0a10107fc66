// The state of one launcher run that several subsystems share: the environment flags found at
// start-up, the sub-window mode, the three windows with their lists and positions, the current
// window and the entry under the cursor. One LauncherState is made by the program entry and passed
// by reference; each subsystem keeps what only it uses in an object of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/config_area.h"
#include "launcher/panels/file_entry.h"

namespace vx {

// SystemFlags bits.
inline constexpr std::uint16_t SF_WINDOWS = 0x0001;       // Windows in enhanced mode (also NT)
inline constexpr std::uint16_t SF_LONG_NAMES = 0x0002;    // Windows 4 or later: 71xxh, volume locks
inline constexpr std::uint16_t SF_WINDOWS_NT = 0x0004;    // no absolute sector access
inline constexpr std::uint16_t SF_VIEWER_MEMORY = 0x0100; // the viewer holds work memory
inline constexpr std::uint16_t SF_COPY_MEMORY = 0x0200;   // the copy holds work memory
inline constexpr std::uint16_t SF_MOUSE_PRESENT = 0x4000; // a mouse driver answered
inline constexpr std::uint16_t SF_UNICODE = 0x8000;       // the Unicode converter is resident

// WindowMode bits.
inline constexpr std::uint16_t WM_NESTED = 0x0001;        // the command loop runs inside the line editor
inline constexpr std::uint16_t WM_SUB_SHOWN = 0x0002;     // the sub-window (window 2) is shown
inline constexpr std::uint16_t WM_SUB_FILES = 0x0004;     // the sub-window is a file window
inline constexpr std::uint16_t WM_SUB_VIEWER = 0x0008;    // a file is open in the viewer sub-window
inline constexpr std::uint16_t WM_SUB_MEMORY = 0x0010;    // window 2's list memory is taken
inline constexpr std::uint16_t WM_SPLIT = 0x0080;         // the sub-window shares the screen

// One window: its directory, mask, drive record, list and position.
struct Window {
    WindowPath path;
    WindowMask mask;
    Panel panel;
    // The list and its index: windows 0 and 1 point into the big memory block, window 2 into the
    // shared work buffer while it is open (nullptr otherwise). Each holds kMaxEntries records.
    FileEntry* entries = nullptr;
    EntryIndex* index = nullptr;
    std::int16_t top = 0;         // index of the entry in the first cell
    std::int16_t cursor = 0;      // offset of the cursor from top
    std::int16_t last = 0;        // index of the last entry
    std::uint16_t markCount = 0;
    std::uint32_t markedBytes = 0;
    std::uint8_t cutCount = 0;    // entries set aside by a cut in sector mode (0-34)
    std::uint8_t sortMode = 0;    // windowSortMode; 0 = the drive's default
    std::uint16_t frameWidth = 0; // frame width of the last draw

    std::int16_t currentIndex() const { return static_cast<std::int16_t>(top + cursor); }
};

struct LauncherState {
    explicit LauncherState(ConfigArea& cfg) : config(cfg) {}

    ConfigArea& config;              // the live settings: commands and macros change fields
    std::uint16_t systemFlags = 0;   // SF_*
    std::uint16_t windowMode = 0;    // WM_*
    std::uint8_t dosMajor = 0;
    std::uint8_t dosMinor = 0;
    std::array<Window, kWindowCount> windows{};
    std::uint8_t currentWindow = 0;  // 0-2: the window commands act on
    std::uint16_t windowSwap = 0;    // window v < 2 sits in screen slot v XOR windowSwap
    CurrentEntry current;            // the entry under the cursor of the active window
    std::array<char, 64> listFilePath{};  // '@', the list file's path (up to 62 bytes), a zero

    bool longNames() const { return (systemFlags & SF_LONG_NAMES) != 0; }
    Window& active() { return windows[currentWindow]; }
    const Window& active() const { return windows[currentWindow]; }
};

}  // namespace vx
