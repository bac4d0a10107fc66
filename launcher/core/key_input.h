// Key input of the launcher: getKey takes the next code from the running macro or, when none runs,
// waits for the mouse or the keyboard while keeping the clock, the screen saver and the volume
// watch going; readKey folds case, drops Shift where it means nothing and translates the code
// through the keymaps of the calling mode.
//
// The macro position is the K_load field of the config area itself: it holds the address of the
// next MacroCode word to play, so every launcher start begins by playing K_load. Setting it starts
// a macro and abandons the rest of any macro that was running; macros do not nest.
#pragma once

#include <array>
#include <cstdint>

#include "config/config_area.h"
#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/screen/text_screen.h"
#include "platform/bios.h"
#include "platform/loader.h"

namespace vx {

// Option word 1 bit that no keyword names: the bottom line needs the clock's place for the moment,
// so neither the clock nor the screen saver runs.
inline constexpr std::uint16_t kClockSuppressed = 0x0020;

// What the screen saver needs from the rest of the launcher to run a command while the launcher
// stays in memory.
class ResidentRunHooks {
public:
    virtual ~ResidentRunHooks() = default;
    // Give the work memory back before the command runs (windows 0 and 1 stay) ...
    virtual void shrinkForResidentRun() = 0;
    // ... and take it again afterwards.
    virtual void regrowAfterResidentRun() = 0;
    // The CommandFlags word of the command being run; zero during the screen saver's call.
    virtual std::uint16_t& currentCommandFlags() = 0;
};

// Watches the volume shown by the current window as a sector image for writes by other programs.
class VolumeWatch {
public:
    virtual ~VolumeWatch() = default;
    // Asks DOS for the lock flag state of the drive (0 = A:). True when the query failed or the
    // volume was written since the last query; the watch then also clears the drive's write lock.
    virtual bool volumeWritten(std::uint8_t drive) = 0;
};

// The watch used until sector mode exists: no volume is ever reported written.
class NoVolumeWatch final : public VolumeWatch {
public:
    bool volumeWritten(std::uint8_t) override { return false; }
};

// The value of the scan-code table for scan code 01h-C0h (0 for others): a byte with bit 7 set
// names the key 0100h + low 7 bits, any other byte is the character to report.
std::uint8_t scanCodeValue(std::uint8_t scan);

class KeyInput final : public KeySource {
public:
    // Addresses outside the config area at which the one-key macros of playKeyMacro live.
    static constexpr std::uint16_t kKeyMacroAddress = 0x0002;

    KeyInput(LauncherState& state, BiosVideo& video, BiosKeyboard& keyboard, BiosMouse& mouse,
             BiosSystem& system, TextScreen& screen, Loader& loader, ResidentRunHooks& resident);
    KeyInput(LauncherState& state, Bios& bios, TextScreen& screen, Loader& loader,
             ResidentRunHooks& resident)
        : KeyInput(state, bios, bios, bios, bios, screen, loader, resident) {}

    KeyCode getKey() override;
    KeyCode readKey(std::uint8_t mode) override;
    KeyCode lastKey() const override { return lastKey_; }
    bool escPressed() override;
    void flushKeyboard() override;
    MouseCell mouseCell() const override { return mouseCell_; }

    // The macro position: the address of the next MacroCode word (the K_load field).
    std::uint16_t macroPosition() const;
    // Starts the macro at `address` (0 = none), abandoning the rest of the running one.
    void startMacro(std::uint16_t address);
    void startMacro(MacroCode macro) { startMacro(macro.address()); }
    // Starts a macro of the one key `code` (the command loop's mouse clicks play ENTER and TAB).
    void playKeyMacro(KeyCode code);
    // True while the word at the macro position is not 0000h.
    bool macroRunning() const { return wordAt(macroPosition()) != 0; }

    // Replaces the volume watch (the default reports no change); the watch must outlive this.
    void setVolumeWatch(VolumeWatch& watch) { volumeWatch_ = &watch; }

    // Seconds left before the screen saver runs.
    std::uint16_t saverCountdown() const { return saverCountdown_; }

private:
    std::uint16_t wordAt(std::uint16_t address) const;
    KeyCode playMacroStep();
    // One translation through a keymap: the value of the first pair whose key is `code`; a macro
    // value starts that macro and gives NULL.
    KeyCode translate(const Keymap& map, KeyCode code);
    bool volumeWatchFires();
    // getKey; with repaintOnResize, a change of the screen's size seen by an idle tick (now or
    // since the last such read) is delivered first as a literal Ctrl+L, the command loop's repaint.
    KeyCode waitKey(bool repaintOnResize);
    void idleTick();
    void clockTick();
    void saverTick();
    void runScreenSaver();
    // The mouse event code since the last poll, or 0 when there is none.
    KeyCode pollMouse();
    KeyCode readKeyboard(std::uint16_t modifiers);

    LauncherState& state_;
    ConfigArea& config_;
    BiosVideo& video_;
    BiosKeyboard& keyboard_;
    BiosMouse& mouse_;
    BiosSystem& system_;
    TextScreen& screen_;
    Loader& loader_;
    ResidentRunHooks& resident_;
    NoVolumeWatch noVolumeWatch_;
    // The terminal changed its size since the last repaint request went out.
    bool resized_ = false;
    VolumeWatch* volumeWatch_ = &noVolumeWatch_;

    KeyCode lastKey_ = 0;
    std::uint16_t saverCountdown_ = 0;
    MouseCell mouseCell_{};
    // The one-key macro of playKeyMacro: the key and its 0 word, at kKeyMacroAddress.
    std::array<std::uint16_t, 2> keyMacro_{};
};

}  // namespace vx
