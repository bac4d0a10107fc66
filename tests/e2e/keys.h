// The bytes a terminal sends for a key press: xterm's encodings (as xterm and tmux send them) and
// the kitty keyboard protocol's, plus SGR mouse reports. Pure functions, so that the encodings can
// be checked on their own and reused as test vectors for input decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::e2e {

enum class Key {
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Tab, Enter, Backspace, Esc,
};

// Modifier bits as xterm counts them in its modifier parameter (parameter = 1 + bits).
enum Mod : unsigned {
    None = 0,
    Shift = 1,
    Alt = 2,
    Ctrl = 4,
};
constexpr Mod operator|(Mod a, Mod b) { return static_cast<Mod>(unsigned(a) | unsigned(b)); }

// Which terminal's conventions to follow for keys that terminals encode differently.
enum class KeyStyle {
    Xterm,  // Home/End as CSI H/F; Ctrl/Alt+Tab as modifyOtherKeys (CSI 27;m;9~)
    Tmux,   // as tmux re-encodes for a pane: Home CSI 1~, End CSI 4~
};

// Terminal modes that change what a key sends.
struct KeyModes {
    bool applicationCursor = false;  // DECCKM: unmodified arrows and Home/End as SS3
    unsigned kittyFlags = 0;         // kitty keyboard protocol flags in force; 0 = legacy keys
};

enum class KeyEvent { Press, Repeat, Release };

std::string_view keyName(Key key);

// The bytes for one press (or repeat, or release) of a named key with modifiers. Legacy
// encodings have no release: encodeKey returns "" for Release unless kitty flag 2 is in force.
std::string encodeKey(Key key, unsigned mods, KeyStyle style = KeyStyle::Xterm,
                      const KeyModes& modes = {}, KeyEvent event = KeyEvent::Press);

// The bytes for a character key typed with modifiers (Ctrl+letter as a control character, Alt as
// an ESC prefix, in legacy mode; CSI u forms under the kitty protocol). `ch` is a Unicode code
// point of the unshifted key ('a' for Shift+A); Shift changes only letters, so other shifted
// characters are given as they are typed ('!', not Shift+'1').
std::string encodeChar(char32_t ch, unsigned mods, const KeyModes& modes = {},
                       KeyEvent event = KeyEvent::Press);

// A modifier key pressed or released on its own. Terminals report this only under the kitty
// protocol with flag 8 (and the release only with flag 2 as well); otherwise "".
std::string encodeModifierKey(Mod which, KeyEvent event, const KeyModes& modes);

// An SGR mouse report (CSI < b;x;y M or m) for button 0 left, 1 middle, 2 right at a cell
// (row and column counted from 0; the report counts from 1).
std::string encodeMouse(int button, bool pressed, int row, int col, unsigned mods = 0);

// UTF-8 of one code point.
std::string utf8(char32_t cp);

}  // namespace vx::e2e
