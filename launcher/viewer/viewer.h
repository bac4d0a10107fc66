// The file viewer: shows a file as text in window 2, over the whole window area or in the
// sub-window below the file windows. The file is read in 1 KB blocks into a ring that holds only a
// bounded stretch of it; rows are formatted on the fly (long lines wrap at the row width, tabs
// expand, control characters show as caret pairs, ANSI colour sequences become colours, every
// line end shows the X_viewc mark). Moving forward formats rows without drawing them; moving back
// steps over the recorded byte lengths of the rows already formatted, and when those are gone the
// rows are counted again from the start of the file. Line numbers count screen rows from 1.
//
// Everything the viewer needs from the rest of the launcher (the window layout and the screen
// redraw, the entry under the cursor, the line editor, the error box, the command runner and the
// shared work buffer) comes through ViewerHost; the history lists through ViewerHistory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_error.h"

namespace vx {

inline constexpr std::size_t kViewerPathSize = 80;       // including the terminating zero
inline constexpr std::size_t kViewerKeptLineSize = 254;  // raw bytes, a zero follows
inline constexpr std::string_view kHelpFileName = "JPN.HLP";
inline constexpr std::size_t kViewerBlockSize = 1024;
inline constexpr std::size_t kViewerSearchMax = 32;

// Low byte of the viewer's mode word.
inline constexpr std::uint16_t VMODE_HELP = 0;     // the help file from the loader's home
inline constexpr std::uint16_t VMODE_CURRENT = 1;  // the file under the cursor
inline constexpr std::uint16_t VMODE_PATH = 2;     // the path already put into the viewer's path
// The whole mode word: re-enter the file already open in the sub-window.
inline constexpr std::uint16_t VMODE_REENTER = 0xFFFE;
// High-byte bits of the mode word.
inline constexpr std::uint16_t VMODE_LINE_CURSOR = 0x0100;  // start with the line cursor
inline constexpr std::uint16_t VMODE_NO_TOGGLE = 0x1000;    // ':' does nothing
// The mode word of start-up with a file argument.
inline constexpr std::uint16_t VMODE_START_FILE = 0x1802;

// X_viewm bits.
inline constexpr std::uint16_t VIEWM_CURSOR = 0x01;   // start with the line cursor
inline constexpr std::uint16_t VIEWM_SUB = 0x02;      // the viewer sub-window is in use
inline constexpr std::uint16_t VIEWM_FOLLOW = 0x04;   // the sub-window follows the file cursor
inline constexpr std::uint16_t VIEWM_FULL = 0x08;     // entering always uses the whole window area
inline constexpr std::uint16_t VIEWM_NOCASE = 0x10;   // searches ignore ASCII case

// History record types the viewer uses.
inline constexpr std::uint8_t VH_VIEWED = 2;  // viewed files: A = rows to move forward on opening
inline constexpr std::uint8_t VH_LINE = 3;    // " Jump " line numbers
inline constexpr std::uint8_t VH_SEARCH = 5;  // search texts

// Window 2's place as the layout left it: the first text row, the number of rows and the row
// width (the smaller of T_width and X_viewid). The row above `top` is the title row.
struct ViewerGeometry {
    int top = 1;
    int rows = 1;
    int width = 80;
};

// The history lists as the viewer uses them.
class ViewerHistory {
public:
    virtual ~ViewerHistory() = default;
    virtual void historyAdd(std::string_view text, std::uint8_t type) = 0;
    virtual void historySetValues(std::string_view text, std::uint8_t type, std::uint16_t a, std::uint16_t b) = 0;
    // A of the record, if there is one.
    virtual std::optional<std::uint16_t> historyFirstValue(std::string_view text, std::uint8_t type) = 0;
    virtual std::string historyGetNth(std::uint8_t type, std::size_t n) = 0;
};

// ViewerHistory over the launcher's HistoryStore (or any store with the same operations).
template <class Store>
class ViewerHistoryOf final : public ViewerHistory {
public:
    explicit ViewerHistoryOf(Store& store) : store_(store) {}
    void historyAdd(std::string_view text, std::uint8_t type) override { store_.historyAdd(text, type); }
    void historySetValues(std::string_view text, std::uint8_t type, std::uint16_t a, std::uint16_t b) override {
        store_.historySetValues(text, type, a, b);
    }
    std::optional<std::uint16_t> historyFirstValue(std::string_view text, std::uint8_t type) override {
        const auto v = store_.historyGetValues(text, type);
        if (!v) return std::nullopt;
        return v->a;
    }
    std::string historyGetNth(std::uint8_t type, std::size_t n) override { return store_.historyGetNth(type, n); }

private:
    Store& store_;
};

// What the command loop and the windows supply.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    // Window 2's geometry after the most recent layout.
    virtual ViewerGeometry viewerGeometry() = 0;
    // layoutWindows(2): window 2 as the viewer (WindowMode bit 0008h is already set).
    virtual void layoutViewerWindow() = 0;
    // layoutWindows for the current file window again, after the viewer is left.
    virtual void layoutFileWindows() = 0;
    // The whole screen with the viewer in window 2: the layout; windows 0 and 1 (or the one of the
    // first screen slot) when WindowMode bit 0080h is set; window 2 (its title row, then
    // Viewer::redrawViewer); the fixed lines.
    virtual void redrawViewerScreen() = 0;
    // Window 2 alone: its title row, then Viewer::redrawViewer.
    virtual void drawViewerWindow() = 0;
    // The loader's directory for the help file, with its trailing backslash.
    virtual std::string helpDirectory() = 0;
    // The current entry's directory and name (mode 1); selectCurrentEntry afterwards.
    virtual std::string currentEntryDirectory() = 0;
    virtual std::string currentEntryName() = 0;
    virtual void selectCurrentEntry() = 0;
    // The " Error " box with S_error[code].
    virtual void showDosError(DosError error) = 0;
    // The line editor (title, buffer, maximum, flags, history kind); the key that ended it.
    virtual KeyCode lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                             std::uint16_t flags, std::uint8_t kind) = 0;
    // A key-command value (0200h + n): hands entry n's CommandFlags and template to the command
    // runner with the title " Execute ". Returns the runner's request (0 = nothing to run).
    virtual int runKeyCommand(KeyCode key) = 0;
    // LoopRequest: movement code cleared, 7010h set (a full redraw when the viewer returns).
    virtual void requestFullRedraw() = 0;
    // The free part of the shared work buffer, from its bottom (empty when there is none).
    virtual std::span<std::uint8_t> freeWorkBuffer() = 0;
};

class Viewer {
public:
    Viewer(LauncherState& state, Dos& dos, TextScreen& screen, KeySource& keys, ScratchArena& arena,
           ViewerHistory& history, ViewerHost& host);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // The viewer command: opens (unless VMODE_REENTER) and runs the key loop until it is left.
    // Returns 0, or the command runner's request when a key command was run from the viewer, or
    // -1 when the file could not be opened.
    int runViewer(std::uint16_t mode);
    // Opens a file without entering the key loop: 0, -1 when a file is already open, or the DOS
    // error code (which has been shown). With X_viewm bit 02h a failure is silent and reports 0.
    int openViewerFile(std::uint16_t mode);
    void closeViewerFile();
    bool fileOpen() const { return handleOpen_; }

    void redrawViewer();
    // One row; with repeat the step goes on while Shift is held.
    void viewerLineDown(bool repeat = false);
    void viewerLineUp(bool repeat = false);
    void viewerPageDown();
    void viewerPageUp();
    void viewerTop();
    void viewerBottom();
    void jumpToLine(std::uint16_t n);
    // The searches with the current search text (']' and '['): false when there is none.
    bool searchForward();
    bool searchBackward();
    // Sets the search text (cut to 32 bytes; upper-cased with X_viewm bit 10h).
    void setSearchText(std::string_view text);
    void toggleTabWidth();
    void toggleLineCursor();

    // With the line cursor shown, the cursor row's line; otherwise which 0 the top row's, 1 the
    // middle row's, 2 or more the line after the bottom row. 16 bits: numbers wrap.
    std::uint16_t viewerLineNumber(int which) const;
    void keepViewerLine();

    std::string_view viewerPath() const { return std::string_view(path_.data()); }
    // Puts a path into the viewer's path for mode 2; false (nothing changed) when it does not fit.
    bool setViewerPath(std::string_view path);
    // The raw text kept from the top of the view when the viewer was left, up to its first zero.
    std::string_view keptLine() const { return std::string_view(kept_.data()); }

    // Inspection for the command loop and tests.
    std::uint32_t fileSize() const { return fileSize_; }
    std::uint32_t textOffset() const { return blockOffset_ + pos_; }
    std::uint8_t tabMask() const { return tabMask_; }
    std::uint8_t modeByte() const { return modeByte_; }
    int cursorRow() const { return cursorRow_; }
    std::size_t ringBlocks() const { return blockCount_; }
    std::size_t lengthSlots() const { return lengthCount_; }

private:
    // Memory.
    bool takeMemory();
    void giveMemoryBack();
    // The ring.
    std::uint8_t* blockAt(std::size_t b) const { return blocks_ + b * kViewerBlockSize; }
    std::size_t nextBlock(std::size_t b) const { return b + 1 == blockCount_ ? 0 : b + 1; }
    std::size_t prevBlock(std::size_t b) const { return b == 0 ? blockCount_ - 1 : b - 1; }
    std::size_t aheadOf(std::size_t from, std::size_t to) const {
        return to >= from ? to - from : to + blockCount_ - from;
    }
    std::uint16_t lengthAt(std::uint32_t index) const;
    void setLengthAt(std::uint32_t index, std::uint16_t len);
    bool readBlock(std::size_t b, std::uint32_t offset, std::uint16_t& count);
    void readAhead();
    void recomputeLimit();
    void enterNextBlocks();
    bool atEnd() const { return pos_ >= limit_; }
    bool atStart() const { return blockOffset_ == 0 && pos_ == 0; }
    void resetToStart();
    void rescanTo(std::uint32_t line);
    void checkEscape();

    // Rows.
    void formatRow();
    void drawRow();
    void formatAndDraw() {
        formatRow();
        drawRow();
    }
    std::uint32_t moveForward(std::uint32_t n);
    std::uint32_t moveBack(std::uint32_t n);
    bool stepBack(std::uint16_t* length);
    void placeRows(const ViewerGeometry& g);
    void synchronise(int row);
    void drawFigures();

    // Search.
    bool matchAt(const std::uint8_t* row, std::size_t rowLength, std::uint32_t rowFileOffset,
                 std::size_t rowOffsetInMemory);
    KeyCode askSearchText(std::string_view title);
    void askJump();
    void leave(bool keepPosition);
    void layoutToggle();
    bool x_view4Matches() const;
    ViewerGeometry geometry() { return host_.viewerGeometry(); }

    LauncherState& state_;
    ConfigArea& cfg_;
    Dos& dos_;
    TextScreen& screen_;
    KeySource& keys_;
    ScratchArena& arena_;
    ViewerHistory& history_;
    ViewerHost& host_;

    std::array<char, kViewerPathSize> path_{};
    std::array<char, kViewerKeptLineSize + 1> kept_{};

    // File.
    bool handleOpen_ = false;
    std::uint16_t handle_ = 0;
    std::uint32_t fileSize_ = 0;
    std::uint32_t filePointer_ = 0;  // where the next read begins without a seek

    // Memory.
    std::uint8_t* arenaMark_ = nullptr;  // the small layout's first arena block, or null
    bool workMemory_ = false;
    std::uint8_t* blocks_ = nullptr;     // blockCount_ ring blocks, then the shadow block
    std::size_t blockCount_ = 0;
    std::uint8_t* lengths_ = nullptr;    // two bytes per row (rows may exceed 255 bytes)
    std::uint32_t lengthCount_ = 0;      // a power of two

    // Ring and position.
    std::size_t oldest_ = 1, current_ = 1, fill_ = 2;
    std::uint32_t fillOffset_ = 0;       // file offset of the fill block's data
    std::uint16_t lastRead_ = 0;
    std::uint32_t limit_ = 0;
    std::uint32_t pos_ = 0;
    std::uint32_t blockOffset_ = 0;
    std::uint32_t line_ = 1;             // rows counted from 1 without wrapping
    std::uint32_t lengthIndex_ = 0;
    std::uint32_t lengthsValid_ = 0;     // recorded rows behind the position
    bool aborted_ = false;
    bool readFailed_ = false;
    bool matching_ = false;              // formatRow looks for the search text
    bool rowMatched_ = false;

    int drawRow_ = 0;
    int drawnTop_ = 0;                   // the window top drawRow_ and cursorRow_ were placed for
    int cursorRow_ = 0;
    std::uint8_t modeByte_ = 0;
    std::uint8_t tabMask_ = 7;

    static constexpr std::size_t kRowBufferSize = 2048;
    std::array<char, kRowBufferSize + 2> row_{};
    std::size_t rowLength_ = 0;
    int rowEmpty_ = 0;

    std::array<std::uint8_t, kViewerSearchMax> search_{};
    std::size_t searchLength_ = 0;
    std::uint32_t foundLine_ = 0;
};

}  // namespace vx
