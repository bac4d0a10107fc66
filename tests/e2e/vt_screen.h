// A terminal for tests: libvterm holds the cells; this class adds what a real xterm-like terminal
// does and libvterm 0.1.4 does not (OSC 4/104 palette set, query and reset; DEC private modes given
// several at once; the kitty keyboard protocol's flag stacks and query), collects what the terminal
// answers, and reads the screen back as characters, colours, cursor and modes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/keys.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace vx::e2e {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::string toString(const Rgb& c);  // "#rrggbb"

// The VGA text-mode colours in the terminal's (ANSI) index order: 1 is red, 4 is blue.
extern const std::array<Rgb, 16> kVgaPalette;
// The VGA colour of a PC text-attribute colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red ...).
Rgb pcColour(int pcIndex);

enum class CursorShape { Block, Underline, Bar };

struct Cursor {
    int row = 0, col = 0;
    bool visible = true;
    bool blink = true;
    CursorShape shape = CursorShape::Block;
};

struct TermCell {
    std::u32string chars;        // empty for a blank cell and for the right half of a wide one
    int width = 1;               // 2 for a wide character, 0 for its right half
    int fg = -1, bg = -1;        // palette index, -1 for the default colour or a direct RGB one
    bool fgDefault = false, bgDefault = false;
    Rgb fgRgb, bgRgb;            // through the current palette
    bool bold = false, underline = false, blink = false, reverse = false;
    std::string text() const;    // chars as UTF-8; " " for a blank, "" for a right half
};

class VtScreen {
public:
    VtScreen(int rows, int cols, bool kittyCapable = false);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    // Bytes the program wrote to the terminal.
    void feed(std::string_view bytes);
    // What the terminal has answered since the last call (DA1, cursor reports, OSC 4 queries ...).
    std::string takeReplies();
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    TermCell cell(int row, int col) const;
    // The row's cells as UTF-8, a wide character once, blanks as spaces, full width.
    std::string rowText(int row) const;
    // `count` cells from (row, col) the same way.
    std::string text(int row, int col, int count) const;
    // Position of the first occurrence of `needle` in the row, in cells; -1 if none.
    int find(int row, std::string_view needle) const;
    Cursor cursor() const;
    bool altScreen() const { return altScreen_; }
    int mouseMode() const { return mouseMode_; }  // 0 none, 1 click, 2 drag, 3 move
    bool mouseSgr() const { return mouseSgr_; }
    bool bracketedPaste() const { return bracketedPaste_; }
    KeyModes keyModes() const;
    unsigned kittyFlags() const;                 // of the screen shown now
    unsigned kittyFlags(bool alternate) const;   // of the main or the alternate screen
    Rgb palette(int index) const;
    bool paletteSet(int index) const;  // changed by OSC 4 and not reset since
    int bells() const { return bells_; }
    const std::string& title() const { return title_; }
    // The cell's colours as a PC text attribute (background high nibble, bit 7 bright), or -1
    // when either colour is none of the sixteen (a default or direct colour).
    int pcAttribute(int row, int col) const;
    // The screen as text with row numbers, the cursor and the modes, for failure messages; with
    // attributes, each row is followed by its cells' PC attributes in hex ("--" for none).
    std::string dump(bool withAttributes = false) const;

private:
    struct KittyStack {
        unsigned current = 0;
        std::vector<unsigned> saved;
    };

    void write(std::string_view bytes);
    void filterByte(char c);
    void flushPassed();
    void handleCsi(const std::string& seq);
    void finishOsc(std::size_t bodyEnd);
    void handleOsc(std::string_view body);
    void setPalette(int index, const Rgb& c);
    KittyStack& kitty() { return kitty_[altScreen_ ? 1 : 0]; }
    const KittyStack& kitty() const { return kitty_[altScreen_ ? 1 : 0]; }

    friend struct VtCallbacks;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int rows_, cols_;
    bool kittyCapable_;
    std::string replies_;

    // Stream filter state: pass-through until ESC [ or ESC ], then collect the sequence whole.
    enum class Filter { Ground, Escape, Csi, Osc, OscEscape } filter_ = Filter::Ground;
    std::string pending_;  // bytes held back by the filter
    std::string passed_;   // bytes to hand to libvterm

    bool altScreen_ = false;
    bool cursorVisible_ = true, cursorBlink_ = true;
    int cursorShape_ = 1;
    int mouseMode_ = 0;
    bool mouseSgr_ = false;
    bool applicationCursor_ = false;
    bool bracketedPaste_ = false;
    int bells_ = 0;
    std::string title_;
    std::array<KittyStack, 2> kitty_{};
    std::array<Rgb, 256> initialPalette_{};
    std::array<bool, 256> paletteSet_{};
};

}  // namespace vx::e2e
