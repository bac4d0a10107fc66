// The BIOS services of the emulated PC: video (interrupt 10h with the DOS/V text-buffer calls),
// keyboard (interrupt 16h), mouse driver (interrupt 33h), real-time clock (interrupt 1Ah), the DOS
// idle call (interrupt 28h) and the speaker. The launcher talks to the screen and the keyboard only
// through these interfaces; platform/host implements them over a terminal, and tests use the same
// implementations without one (host::TextBuffer, host::KeyboardState).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

// One cell of the text buffer: character byte and PC text attribute (bits 0-3 foreground, bit 3
// bright; bits 4-7 background, bit 7 bright background on this display).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

// A rectangle by inclusive corners, as the scroll services take it (CL,CH)-(DL,DH).
struct CellRect {
    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t right = 0;
    std::uint8_t bottom = 0;
};

struct CursorPos {
    std::uint8_t col = 0;
    std::uint8_t row = 0;
    friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

// Cursor shape as service 01h takes it: start scan line in the high byte, end scan line in the low
// byte. Bit 5 of the start line (2000h) switches the cursor off.
constexpr std::uint16_t kCursorHidden = 0x2000;

class BiosVideo {
public:
    virtual ~BiosVideo() = default;

    // Service 03h: cursor position and shape of page 0.
    virtual CursorPos cursorPos() const = 0;
    virtual std::uint16_t cursorShape() const = 0;
    // Service 02h (page 0) and service 01h.
    virtual void setCursorPos(CursorPos pos) = 0;
    virtual void setCursorShape(std::uint16_t shape) = 0;

    // Service 13h mode 0: the bytes of text in one attribute from (col, row); the cursor is not
    // moved. Every byte is a glyph (no teletype controls), so a string of n bytes covers n cells.
    // Text reaching the end of a row continues on the next; text beyond the last cell is dropped.
    virtual void writeString(CursorPos at, std::uint8_t attr, std::span<const std::uint8_t> text) = 0;
    // Service 13h mode 2: character and attribute pairs; same placement rules.
    virtual void writeCells(CursorPos at, std::span<const Cell> cells) = 0;
    // Service 09h: count copies of the character in the attribute from the cursor, cursor not moved.
    virtual void writeCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) = 0;
    // Services 06h and 07h: scroll the rectangle up or down by lines (0 = blank it all), filling
    // with blanks in attr. The rectangle is clipped to the screen.
    virtual void scrollUp(CellRect rect, std::uint8_t lines, std::uint8_t attr) = 0;
    virtual void scrollDown(CellRect rect, std::uint8_t lines, std::uint8_t attr) = 0;

    // Service 1010h: one colour register, 6-bit intensities (0-63). Registers 0-15 are the
    // sixteen text colours.
    virtual void setPaletteRegister(std::uint8_t reg, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) = 0;

    // DOS/V get-video-buffer (AH=FEh): direct access to the cells, row by row, columns() cells a
    // row, (lastRow() + 1) rows. The storage never moves for the life of the object, also when the
    // geometry changes, so the address may be kept; it holds kMaxCells cells.
    virtual std::span<Cell> videoBuffer() = 0;
    // DOS/V update-video-buffer (AH=FFh): count cells from cell index first were written directly;
    // bring the display in step.
    virtual void updateVideoBuffer(std::size_t first, std::size_t count) = 0;

    // The BIOS data area: columns (0040h:004Ah) and the index of the last row (0040h:0084h).
    // Both follow the terminal's size.
    virtual std::uint8_t columns() const = 0;
    virtual std::uint8_t lastRow() const = 0;

    static constexpr std::size_t kMaxColumns = 255;
    static constexpr std::size_t kMaxRows = 256;
    static constexpr std::size_t kMaxCells = kMaxColumns * kMaxRows;
};

// Shift-state bits: the standard byte (service 02h) and the extended word (service 12h: standard
// byte low, extended byte high).
enum ShiftBits : std::uint16_t {
    kShiftRight = 0x0001,
    kShiftLeft = 0x0002,
    kShiftCtrl = 0x0004,
    kShiftAlt = 0x0008,
    kShiftScrollLock = 0x0010,
    kShiftNumLock = 0x0020,
    kShiftCapsLock = 0x0040,
    kShiftInsert = 0x0080,
    kShiftLeftCtrl = 0x0100,
    kShiftLeftAlt = 0x0200,
    kShiftRightCtrl = 0x0400,
    kShiftRightAlt = 0x0800,
    kShiftScrollDown = 0x1000,
    kShiftNumDown = 0x2000,
    kShiftCapsDown = 0x4000,
    kShiftSysReqDown = 0x8000,
};

// A keystroke as services 00h/10h return it: AH scan code, AL character.
struct Keystroke {
    std::uint8_t scan = 0;
    std::uint8_t ch = 0;
    std::uint16_t word() const { return static_cast<std::uint16_t>(scan << 8 | ch); }
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

class BiosKeyboard {
public:
    virtual ~BiosKeyboard() = default;

    // Services 01h (extended = false) and 11h (true): is a keystroke waiting? Fills *key with it
    // without removing it. Never blocks.
    virtual bool checkKey(bool extended, Keystroke* key) = 0;
    // Services 00h and 10h: remove and return the next keystroke, waiting for one. Service 00h
    // returns grey-key characters E0h as 00h and skips keystrokes only the extended keyboard has.
    virtual Keystroke readKey(bool extended) = 0;
    // Service 02h (standard byte) and 12h (extended word). The state reported is the one that came
    // with the keystroke waiting next, as it was when that key was pressed; with no keystroke
    // waiting it is the keys held now, as far as the terminal tells.
    virtual std::uint8_t shiftState() = 0;
    virtual std::uint16_t extendedShiftState() = 0;
};

// Mouse function 3: button bits (0 left, 1 right, 2 centre) and the position in pixels (a cell is
// 8 x 8 pixels).
struct MouseStatus {
    std::uint16_t buttons = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const MouseStatus&, const MouseStatus&) = default;
};

class BiosMouse {
public:
    virtual ~BiosMouse() = default;
    // Function 0: FFFFh when a mouse driver is present, 0 otherwise. Also hides the pointer.
    virtual std::uint16_t resetMouse() = 0;
    // Functions 1 and 2.
    virtual void showPointer() = 0;
    virtual void hidePointer() = 0;
    // Function 3. Button changes are kept in order, so a press and its release that came between
    // two calls are seen by two successive calls.
    virtual MouseStatus readMouse() = 0;
};

// Real-time clock, BCD as interrupt 1Ah services 02h and 04h return it.
struct RtcTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};
struct RtcDate {
    std::uint8_t century = 0x20;
    std::uint8_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};

class BiosSystem {
public:
    virtual ~BiosSystem() = default;
    virtual RtcTime rtcTime() = 0;
    virtual RtcDate rtcDate() = 0;
    // Interrupt 28h: returns when input is waiting, or else when the next second of the clock
    // begins. Never blocks longer than a second.
    virtual void idle() = 0;
    // The speaker's short tick.
    virtual void beep() = 0;
};

// Everything the launcher's screen and key input use, as one object.
class Bios : public BiosVideo, public BiosKeyboard, public BiosMouse, public BiosSystem {};

}  // namespace vx
