// Panel display and status lines: where each of the three windows goes on the screen, the fixed
// lines (title line, bottom line), and a window's frame with its path line on the top edge, its
// status line on the bottom edge and its entries in a column-major grid; one-line scrolling and
// the window reload.
#pragma once

#include <array>
#include <cstdint>

#include "config/config_area.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_hooks.h"
#include "launcher/screen/text_screen.h"

namespace vx {

// The version banner of the title line and the bottom line.
inline constexpr std::string_view kVersionBanner = "[ Vexa ] Version 1.15(Dec 12 1998)";

// layoutWindows with this argument recomputes the layout for the window that should be current.
inline constexpr int kRecomputeLayout = -1;

// The geometry of one screen slot: left column and top row of the first entry cell (inside the
// frame), entry columns and entry rows.
struct WindowGeometry {
    int left = 1;
    int top = 1;
    int columns = 1;
    int rows = 1;
};

// What a slot showed at its last draw: entries, entry rows, and the frame's corners (for blanking
// what the next draw no longer covers).
struct SlotMemory {
    std::uint16_t shown = 0;
    std::uint16_t rowsUsed = 0;
    int frameLeft = 0;
    int frameTop = 0;
    int frameRight = -1;
    int frameBottom = -1;
};

class PanelDisplay {
public:
    PanelDisplay(LauncherState& state, TextScreen& screen, DirectoryReader& reader, FileSystem& files);

    void setHooks(PanelHooks* hooks) { hooks_ = hooks; }
    // The command loop's other window, which becomes current when the recomputed layout leaves
    // window 2 (other XOR 1).
    void setLoopOtherWindow(std::uint8_t other) { loopOther_ = other; }

    void layoutWindows(int window);
    // Puts back the column widths and the two side-by-side windows that a screen too narrow for
    // them took away, so that the settings kept for the next run are the ones the user chose.
    void restoreFittedSettings();
    void paintScreen();
    void drawWindow();
    void drawStatusLine();
    void drawPathLine();
    // Draws the top edge of the current window's frame between its corners again, so that a
    // shorter path drawn next leaves nothing of a longer one.
    void blankPathLine();
    void scrollListUp();
    void scrollListDown();
    // 0 when the directory was read, -1 when its message line is shown instead.
    int reloadWindow();
    void drawBottomLine();
    // Draws entry `index` of the current window at page position `slot` (variant 0 normal, 12 the
    // cursor colours).
    void formatEntryLine(std::uint8_t variant, int index, int slot);

    int messageRow() const { return messageRow_; }
    int currentSlot() const { return slot_; }
    const WindowGeometry& geometry(int slot) const { return geometry_[static_cast<std::size_t>(slot)]; }
    const WindowGeometry& currentGeometry() const { return geometry(slot_); }
    const SlotMemory& memory(int slot) const { return memory_[static_cast<std::size_t>(slot)]; }
    // Entries one page of the current window holds (rows x columns).
    int capacity() const;
    int columnWidth() const;

private:
    Window& window() { return state_.active(); }
    SlotMemory& slotMemory() { return memory_[static_cast<std::size_t>(slot_)]; }
    int computeMessageRow() const;

    LauncherState& state_;
    ConfigArea& config_;
    TextScreen& screen_;
    DirectoryReader& reader_;
    FileSystem& files_;
    PanelHooks* hooks_ = nullptr;
    std::array<WindowGeometry, kWindowCount> geometry_{};
    std::array<SlotMemory, kWindowCount> memory_{};
    int messageRow_ = 0;
    int slot_ = 0;
    std::uint8_t loopOther_ = 1;
    // X_swin was cleared because the two windows did not fit side by side on the screen.
    bool swinDroppedToFit_ = false;
    // A window's column width that was cut to a screen narrower than it: the width it had (0:
    // not cut) and the width it was cut to.
    struct CutWidth {
        std::uint8_t from = 0;
        std::uint8_t to = 0;
    };
    std::array<CutWidth, kWindowCount> cutWidths_{};
};

}  // namespace vx
