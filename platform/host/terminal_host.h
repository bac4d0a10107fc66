// The BIOS of the emulated PC over a terminal: the text buffer shown through the renderer, the
// keyboard and mouse fed by the decoder, the clock from the host's local time.
//
// Construction puts the terminal in raw mode on the alternate screen with bracketed paste and (when
// the terminal speaks it) the kitty keyboard protocol; the mouse reset (function 0) turns on SGR
// mouse reports when the machine has a mouse. Destruction gives the terminal back as
// it was, and so does a fatal signal while the object lives (Options::crashGuard). A process
// killed outright (SIGKILL) leaves that to its parent: the loader sends terminalResetSequence()
// and restores its own terminal mode after every launcher run.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/host/cp932.h"
#include "platform/host/key_decoder.h"
#include "platform/host/keyboard_state.h"
#include "platform/host/renderer.h"
#include "platform/host/text_buffer.h"
#include "platform/terminal_caps.h"

namespace vx::host {

// Thrown by the keyboard services when the terminal is gone (hang-up, end of input): no key will
// ever come.
class TerminalGone : public std::runtime_error {
public:
    TerminalGone() : std::runtime_error("terminal closed") {}
};

class TerminalBios final : public Bios {
public:
    struct Options {
        int inFd = 0;
        int outFd = 1;
        TerminalCaps caps{};             // what the loader learnt from queryTerminalCaps
        bool mouse = true;               // a mouse driver is present (machine profile)
        const UserCharLookup* userChars = nullptr;
        int escTimeoutMs = 50;
        // Give the terminal back also when the process dies of a signal (segmentation fault,
        // abort, termination, hang-up): the handler restores and re-raises the signal.
        bool crashGuard = true;
    };

    explicit TerminalBios(Options options);
    ~TerminalBios() override;
    TerminalBios(const TerminalBios&) = delete;
    TerminalBios& operator=(const TerminalBios&) = delete;

    // Video: the text buffer's services; the terminal follows at every key wait and update call.
    CursorPos cursorPos() const override { return buffer_.cursorPos(); }
    std::uint16_t cursorShape() const override { return buffer_.cursorShape(); }
    void setCursorPos(CursorPos pos) override { buffer_.setCursorPos(pos); }
    void setCursorShape(std::uint16_t shape) override { buffer_.setCursorShape(shape); }
    void writeString(CursorPos at, std::uint8_t attr, std::span<const std::uint8_t> text) override {
        buffer_.writeString(at, attr, text);
    }
    void writeCells(CursorPos at, std::span<const Cell> cells) override { buffer_.writeCells(at, cells); }
    void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) override {
        buffer_.writeCharAttr(ch, attr, count);
    }
    void scrollUp(CellRect rect, std::uint8_t lines, std::uint8_t attr) override { buffer_.scrollUp(rect, lines, attr); }
    void scrollDown(CellRect rect, std::uint8_t lines, std::uint8_t attr) override {
        buffer_.scrollDown(rect, lines, attr);
    }
    void setPaletteRegister(std::uint8_t reg, std::uint8_t r, std::uint8_t g, std::uint8_t b) override {
        buffer_.setPaletteRegister(reg, r, g, b);
    }
    std::span<Cell> videoBuffer() override { return buffer_.videoBuffer(); }
    void updateVideoBuffer(std::size_t first, std::size_t count) override;
    std::uint8_t columns() const override { return buffer_.columns(); }
    std::uint8_t lastRow() const override { return buffer_.lastRow(); }

    bool checkKey(bool extended, Keystroke* key) override;
    Keystroke readKey(bool extended) override;
    std::uint8_t shiftState() override;
    std::uint16_t extendedShiftState() override;

    std::uint16_t resetMouse() override;
    void showPointer() override { keyboard_.showPointer(); }
    void hidePointer() override { keyboard_.hidePointer(); }
    MouseStatus readMouse() override;

    RtcTime rtcTime() override;
    RtcDate rtcDate() override;
    void idle() override;
    void beep() override;

    // Renders what changed and writes it out.
    void flush();
    // Gives the terminal to another program for a while (a resident run through the loader) in
    // its original state, and takes it back afterwards, showing the whole screen again.
    void suspend();
    void resume();
    // When the terminal is given back (suspend, destruction), the launcher's screen stays shown
    // instead of the main screen: for a command that keeps the screen.
    void keepScreenShown(bool keep) { keepScreen_ = keep; }
    TextBuffer& buffer() { return buffer_; }

private:
    // Waits up to timeoutMs (-1: no limit, 0: not at all) for input or a resize and handles what
    // came. Returns whether any input event resulted or the screen changed its size (an idle
    // wait ends for both, so that the program sees the new size at once).
    bool pump(int timeoutMs);
    // Takes the terminal's size into the text buffer; true when it changed.
    bool readGeometry();
    void enterScreen();
    // Ctrl+Z: the terminal is given back and the job stops as a terminal program's does; when the
    // shell continues it, the screen is taken again and shown whole. Where nobody can continue
    // the job (no job-control shell), the stop does not happen and the screen comes back at once.
    void stopJob();
    // After the job was continued (also after a stop that did not come from Ctrl+Z): the modes and
    // the screen are set again, since the shell has used the terminal meanwhile.
    void retakeTerminal();
    void writeAll(std::string_view bytes);

    Options options_;
    Cp932 cp932_;
    TextBuffer buffer_;
    Renderer renderer_;
    KeyDecoder decoder_;
    KeyboardState keyboard_;
    std::vector<InputEvent> events_;
    std::string out_;
    termios savedMode_{};
    termios rawMode_{};
    bool suspended_ = false;
    bool keepScreen_ = false;
    bool haveSavedMode_ = false;
    bool mouseReporting_ = false;
    int signalFd_ = -1;
    // A look for a key during start-up (a program checking for ESC while it reads and draws)
    // does not show the half-made first picture: the first picture waits for the first key
    // wait, video update or idle call, or at most kFirstPictureMs after start.
    bool pictureShown_ = false;
    std::int64_t firstPictureDue_ = 0;
    bool sigmaskChanged_ = false;
    sigset_t savedSigmask_{};  // the signal mask before SIGWINCH and SIGCONT were blocked
};

}  // namespace vx::host
