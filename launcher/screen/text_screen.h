// The text screen layer: every character the launcher shows goes through here. Ordinary output is
// written with the BIOS write-string service; the text buffer is read directly only to save the
// regions that boxes cover and written directly only for the colour cycle of frame lines.
//
// Texts are byte strings (Shift-JIS) in which the byte 01h followed by one attribute byte switches
// the attribute of the following characters; the attribute byte is taken as it is, 00h and 01h
// included. A text ends at a 00h that is not an attribute byte, or at the end of its view.
//
// Codes 01h-06h of the display font are the line-drawing characters (corners top-left, top-right,
// bottom-left, bottom-right, vertical, horizontal). Since 01h is also the colour escape they are
// written only by drawBox.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_area.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_format.h"
#include "platform/bios.h"

namespace vx {

// SystemFlags bit: a mouse driver answered at screenInit.
inline constexpr std::uint16_t SF_MOUSE = 0x4000;

// The line-drawing characters.
inline constexpr std::uint8_t kBoxTopLeft = 0x01;
inline constexpr std::uint8_t kBoxTopRight = 0x02;
inline constexpr std::uint8_t kBoxBottomLeft = 0x03;
inline constexpr std::uint8_t kBoxBottomRight = 0x04;
inline constexpr std::uint8_t kBoxVertical = 0x05;
inline constexpr std::uint8_t kBoxHorizontal = 0x06;
inline constexpr char kColourEscape = '\x01';

// Modifier bits of a KeyCode as readModifiers returns them.
inline constexpr std::uint16_t kModShift = 0x1000;
inline constexpr std::uint16_t kModCtrl = 0x2000;
inline constexpr std::uint16_t kModAlt = 0x4000;
inline constexpr std::uint16_t kModExtraShift = 0x0800;  // status bits chosen by X_eshift

// Which pair of label lines the function-key line shows: (F_main, F_Main) or (F_view, F_View).
enum class LabelSet : std::uint8_t { Main, View };

inline constexpr std::uint8_t kShiftUnknown = 0xFF;
inline constexpr std::uint8_t kClockUnknown = 0xFF;

struct ScreenState {
    Cell* textBuffer = nullptr;              // row 0, column 0 of the visible text buffer
    std::uint16_t entryCursorShape = 0;      // found at screenInit, restored by screenLeave
    std::uint16_t currentCursorShape = 0;    // last set by setCursorShape; used by showCursor
    std::uint8_t clockSecond = kClockUnknown;  // BCD second of the last clock update
    std::array<std::uint8_t, 256> scratchLine{};  // box lines and the clock text are built here
    std::uint8_t lastMouseButtons = 0;
    std::uint8_t failedSaves = 0;  // saves that could not keep their region, not yet restored
    std::uint8_t frameColour = 0;  // value of the frame colour cycle
    std::uint8_t shiftShown = kShiftUnknown;  // Shift state last drawn on the function-key line
    LabelSet labelSet = LabelSet::Main;
    // Set when a restoreRect could not put its region back: the command loop repaints the whole
    // screen (all windows, path, status and bottom lines) and clears it.
    bool repaintWanted = false;
};

// A saved region is a block of the scratch arena: the region's cells row by row (character and
// attribute of each), then this trailer. The trailer ends exactly at the arena top while the
// region is the most recent one, which is how restoreRect finds it.
struct SavedRect {
    static constexpr std::size_t kTrailerSize = 6;

    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t rows = 0;
    std::uint8_t cols = 0;
    std::uint16_t start = 0;  // arena address of the block's first byte

    std::size_t blockSize() const { return std::size_t{rows} * cols * 2 + kTrailerSize; }
    // The trailer's bytes in their stored order: left, top, rows, cols, start (low byte first).
    void store(std::uint8_t* trailer) const;
    static SavedRect load(const std::uint8_t* trailer);
};

// What restoreRect did.
enum class RestoreResult : std::uint8_t {
    Restored,       // the region is back and its block released
    RepaintNeeded,  // the region was not kept; repaintWanted is set
    NothingSaved,   // no save was outstanding; nothing changed
};

class TextScreen {
public:
    // The video, keyboard shift state, mouse and speaker services come from the BIOS; settings are
    // read from (and T_width/T_height written to) `config`; `systemFlags` is the launcher's
    // SystemFlags word, of which this layer sets SF_MOUSE.
    TextScreen(BiosVideo& video, BiosKeyboard& keyboard, BiosMouse& mouse, BiosSystem& system,
               ConfigArea& config, ScratchArena& arena, std::uint16_t& systemFlags);
    TextScreen(Bios& bios, ConfigArea& config, ScratchArena& arena, std::uint16_t& systemFlags)
        : TextScreen(bios, bios, bios, bios, config, arena, systemFlags) {}

    ScreenState& state() { return state_; }
    const ScreenState& state() const { return state_; }

    void screenInit();
    void screenLeave();
    void clearScreen();

    void hideCursor();
    void showCursor();
    void setCursorPos(int column, int row);
    // Shape on a 0..15 scale: the start and end scan lines are the halves of the arguments.
    void setCursorShape(int start, int end);

    void clearRect(int left, int top, int right, int bottom);
    void scrollRectUp(int left, int top, int right, int bottom);
    void scrollRectDown(int left, int top, int right, int bottom);

    // Writes the text from (column, row) with its colour escapes, starting in `attr`. No clipping:
    // text that reaches the end of a row continues on the next.
    void putText(int column, int row, std::uint8_t attr, std::string_view text);

    // A single-line frame on the rectangle's border; the interior is not touched. The rectangle
    // must be at least two columns wide and two rows high, else nothing is drawn.
    void drawBox(int left, int top, int right, int bottom, std::uint8_t attr);
    // Saves the rectangle on the save stack (when the arena has room), then blanks it.
    void saveRect(int left, int top, int right, int bottom);
    void openBox(int left, int top, int right, int bottom, std::uint8_t attr);
    // Puts back the most recently saved rectangle and releases it, or asks for a repaint when that
    // save could not keep its region. Saves and restores pair up in last-in first-out order.
    RestoreResult restoreRect();

    void setBackdrop();
    void cycleFrameColours();
    std::uint16_t readModifiers();
    void beep();

    // Number of saves not yet matched by restoreRect.
    int savesOutstanding() const { return saveDepth_; }

private:
    int columns() const;  // T_width, as far as the text buffer can hold it
    int lastRow() const;  // T_height, likewise
    void writeRun(int& column, int row, std::uint8_t attr, const std::uint8_t* run, std::size_t n);

    BiosVideo& video_;
    BiosKeyboard& keyboard_;
    BiosMouse& mouse_;
    BiosSystem& system_;
    ConfigArea& config_;
    ScratchArena& arena_;
    std::uint16_t& systemFlags_;
    ScreenState state_;
    // One bit per outstanding save, innermost in bit 0: set when that save kept nothing. Saves
    // nested deeper than the bits reach are not kept at all.
    std::uint64_t saveFailed_ = 0;
    int saveDepth_ = 0;
};

// Translates one ANSI colour sequence ("[" parameters "m") that follows an ESC byte into a colour
// escape appended to `out`. Returns the bytes consumed after the ESC, or 0 when the text is no
// such sequence (or `out` has no room for the two bytes): then nothing is consumed or written.
std::size_t ansiToAttr(std::string_view text, TextCursor& out);

}  // namespace vx
