/*
 * Turns key, character, modifier and mouse events into the byte strings a terminal would send.
 * Named keys are looked up in one constant table, then encoded in the kitty form if any kitty flag
 * is set and in the legacy form otherwise; characters make the same split inside their own
 * encoder. The kitty CSI u paths share helpers for the modifier field and the final sequence. An
 * empty result means that the event sends nothing. Nothing is remembered between calls, so modes
 * and modifiers must be passed in each time.
 */
#include "tests/e2e/keys.h"

#include <array>

namespace vx::e2e {
namespace {

constexpr char kEsc = '\x1b';
const std::string kCsi = "\x1b[";
const std::string kSs3 = "\x1bO";

// How a named key is written: CSI <number> ~ keys, or keys with a final letter (CSI 1;m X).
struct KeyForm {
    Key key;
    std::string_view name;
    int tilde;     // number of a CSI n ~ key, 0 if the key ends in a letter
    char letter;   // final letter (arrows, Home, End, F1-F4)
    bool ss3;      // unmodified form is SS3 <letter> (F1-F4 always; arrows/Home/End in DECCKM)
    int kittyCode; // code of the key in kitty's CSI u forms where it has one (Tab, Enter, ...)
};

// Each row describes its key through exactly one of tilde, letter or kittyCode, and the encoders
// branch on which is nonzero. The size must match the row count: a missing row would be
// zero-filled and read as a second, nameless Key::Up.
constexpr std::array<KeyForm, 26> kForms{{
    {Key::Up, "Up", 0, 'A', false, 0},
    {Key::Down, "Down", 0, 'B', false, 0},
    {Key::Left, "Left", 0, 'D', false, 0},
    {Key::Right, "Right", 0, 'C', false, 0},
    {Key::Home, "Home", 0, 'H', false, 0},
    {Key::End, "End", 0, 'F', false, 0},
    {Key::PgUp, "PgUp", 5, 0, false, 0},
    {Key::PgDn, "PgDn", 6, 0, false, 0},
    {Key::Ins, "Ins", 2, 0, false, 0},
    {Key::Del, "Del", 3, 0, false, 0},
    {Key::F1, "F1", 0, 'P', true, 0},
    {Key::F2, "F2", 0, 'Q', true, 0},
    {Key::F3, "F3", 0, 'R', true, 0},
    {Key::F4, "F4", 0, 'S', true, 0},
    {Key::F5, "F5", 15, 0, false, 0},
    {Key::F6, "F6", 17, 0, false, 0},
    {Key::F7, "F7", 18, 0, false, 0},
    {Key::F8, "F8", 19, 0, false, 0},
    {Key::F9, "F9", 20, 0, false, 0},
    {Key::F10, "F10", 21, 0, false, 0},
    {Key::F11, "F11", 23, 0, false, 0},
    {Key::F12, "F12", 24, 0, false, 0},
    {Key::Tab, "Tab", 0, 0, false, 9},
    {Key::Enter, "Enter", 0, 0, false, 13},
    {Key::Backspace, "Backspace", 0, 0, false, 127},
    {Key::Esc, "Esc", 0, 0, false, 27},
}};

// The reference points into the constant table, so it and the name view taken from it stay valid
// after the call.
const KeyForm& formOf(Key key) {
    for (const KeyForm& f : kForms) {
        if (f.key == key) return f;
    }
    return kForms[0];  // every enumerator is in the table
}

std::string num(unsigned n) { return std::to_string(n); }

// "m" or "m:e" for kitty's modifier field; "" when nothing needs saying.
std::string kittyModField(unsigned mods, KeyEvent event, bool eventTypes) {
    std::string s;
    const bool withEvent = eventTypes && event != KeyEvent::Press;
    // An event type can only follow a modifier number, so a plain repeat still writes the 1:
    // "1:2". A Ctrl press gives "5" and a Ctrl release "5:3".
    if (mods != 0 || withEvent) s = num(1 + mods);
    if (withEvent) s += event == KeyEvent::Repeat ? ":2" : ":3";
    return s;
}

std::string kittyCsiU(const std::string& code, unsigned mods, KeyEvent event, unsigned flags,
                      const std::string& text = {}) {
    std::string s = kCsi + code;
    std::string m = kittyModField(mods, event, (flags & 2) != 0);
    // Text is the third field, so its presence forces the second semicolon even when the modifier
    // field is empty, as in CSI 97;;97u.
    if (!m.empty() || !text.empty()) s += ";" + m;
    if (!text.empty()) s += ";" + text;
    return s + "u";
}

std::string legacyKey(const KeyForm& f, unsigned mods, KeyStyle style, const KeyModes& modes) {
    const unsigned m = mods & 7;
    // These four keys have neither a tilde number nor a letter, so each must return inside the
    // switch; the code below would append a zero byte for them.
    switch (f.key) {
        case Key::Tab:
            if (m == 0) return "\t";
            if (m == Mod::Shift) return kCsi + "Z";
            if (m == Mod::Alt) return std::string{kEsc, '\t'};
            if (m == (Mod::Alt | Mod::Shift)) return std::string{kEsc} + kCsi + "Z";
            // Ctrl+Tab has m = 4, giving CSI 9;5u for Tmux and CSI 27;5;9~ for Xterm.
            return style == KeyStyle::Tmux ? kCsi + "9;" + num(1 + m) + "u"
                                           : kCsi + "27;" + num(1 + m) + ";9~";
        case Key::Enter:
            if (m == 0) return "\r";
            if (m == Mod::Alt) return std::string{kEsc, '\r'};
            return style == KeyStyle::Tmux ? kCsi + "13;" + num(1 + m) + "u"
                                           : kCsi + "27;" + num(1 + m) + ";13~";
        case Key::Backspace: {
            // Ctrl swaps DEL for BS and Alt adds the ESC prefix; Shift has no effect here.
            std::string s = (m & Mod::Ctrl) ? "\x08" : "\x7f";
            return (m & Mod::Alt) ? std::string{kEsc} + s : s;
        }
        case Key::Esc:
            return (m & Mod::Alt) ? std::string{kEsc, kEsc} : std::string{kEsc};
        default:
            break;
    }
    if (f.tilde != 0) {
        return m == 0 ? kCsi + num(f.tilde) + "~" : kCsi + num(f.tilde) + ";" + num(1 + m) + "~";
    }
    // A modified key uses CSI even in application cursor mode and for F1-F4, because SS3 has no
    // place for the parameter: Shift+F1 is CSI 1;2P.
    if (m != 0) return kCsi + "1;" + num(1 + m) + f.letter;
    // Tested before the SS3 choice, so Tmux Home and End ignore applicationCursor.
    if (style == KeyStyle::Tmux && f.key == Key::Home) return kCsi + "1~";
    if (style == KeyStyle::Tmux && f.key == Key::End) return kCsi + "4~";
    const bool ss3 = f.ss3 || modes.applicationCursor;  // only cursor keys and F1-F4 get here
    return (ss3 ? kSs3 : kCsi) + f.letter;
}

std::string kittyKey(const KeyForm& f, unsigned mods, const KeyModes& modes, KeyEvent event) {
    const unsigned flags = modes.kittyFlags;
    const unsigned m = mods & 7;
    const bool allKeys = (flags & 8) != 0;
    // Without flag 2 a release could not be told from a press, so it sends nothing.
    if (event == KeyEvent::Release && (flags & 2) == 0) return {};
    if (f.kittyCode != 0) {
        // Esc is always disambiguated; Enter, Tab and Backspace keep their legacy bytes unless
        // modified or every key is reported.
        const bool csiU = allKeys || f.key == Key::Esc || m != 0;
        if (!csiU) {
            // The legacy byte cannot carry an event type, so the release is dropped even with flag
            // 2; a repeat sends the same byte as a press.
            if (event == KeyEvent::Release) return {};
            return legacyKey(f, 0, KeyStyle::Xterm, {});
        }
        return kittyCsiU(num(static_cast<unsigned>(f.kittyCode)), m, event, flags);
    }
    const std::string field = kittyModField(m, event, (flags & 2) != 0);
    // F3 leaves its table letter here because CSI R is also the form of a cursor position report.
    if (f.key == Key::F3) return kCsi + "13" + (field.empty() ? "" : ";" + field) + "~";
    if (f.tilde != 0) return kCsi + num(f.tilde) + (field.empty() ? "" : ";" + field) + "~";
    // The leading 1 appears only to hold the place before the modifier field. SS3 is not used
    // here, whatever applicationCursor or the ss3 column says.
    return kCsi + (field.empty() ? "" : "1;" + field) + f.letter;
}

}  // namespace

std::string_view keyName(Key key) { return formOf(key).name; }

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three-byte example: U+20AC becomes E2 82 AC, from its top 4, middle 6 and low 6 bits.
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string encodeKey(Key key, unsigned mods, KeyStyle style, const KeyModes& modes,
                      KeyEvent event) {
    const KeyForm& f = formOf(key);
    if (modes.kittyFlags != 0) return kittyKey(f, mods, modes, event);
    if (event == KeyEvent::Release) return {};
    return legacyKey(f, mods, style, modes);
}

std::string encodeChar(char32_t ch, unsigned mods, const KeyModes& modes, KeyEvent event) {
    const unsigned m = mods & 7;
    const bool letter = ch >= 'a' && ch <= 'z';
    const char32_t shifted = (letter && (m & Mod::Shift)) ? ch - 0x20 : ch;
    const unsigned flags = modes.kittyFlags;
    if (flags != 0) {
        if (event == KeyEvent::Release && (flags & 2) == 0) return {};
        // Shift alone does not force CSI u, since the shifted character already shows it.
        const bool csiU = (flags & 8) != 0 || (m & (Mod::Ctrl | Mod::Alt)) != 0;
        if (!csiU) return event == KeyEvent::Release ? std::string{} : utf8(shifted);
        std::string code = num(static_cast<unsigned>(ch));
        // The code stays that of the unshifted key and the shifted one is appended: Shift+A with
        // flags 12 gives CSI 97:65;2u.
        if ((flags & 4) != 0 && shifted != ch) code += ":" + num(static_cast<unsigned>(shifted));
        std::string text;
        // Text is sent only for events that would type something, so Ctrl, Alt and releases leave
        // it out. Shift+A with flags 24 gives CSI 97;2;65u.
        if ((flags & 16) != 0 && (flags & 8) != 0 && (m & (Mod::Ctrl | Mod::Alt)) == 0 &&
            event != KeyEvent::Release) {
            text = num(static_cast<unsigned>(shifted));
        }
        return kittyCsiU(code, m, event, flags, text);
    }
    if (event == KeyEvent::Release) return {};
    std::string body;
    if (m & Mod::Ctrl) {
        if (letter) {
            // Uses ch rather than shifted, so Ctrl+Shift+C and Ctrl+C both give 0x03.
            body = std::string(1, static_cast<char>(ch - 'a' + 1));
        } else if (ch == ' ' || ch == '@' || ch == '2') {
            // The length is explicit because a string built from the literal "\0" would be empty.
            body = std::string(1, '\0');
        } else if (ch >= '[' && ch <= '_') {
            body = std::string(1, static_cast<char>(ch - 0x40));
        } else if (ch == '?') {
            body = "\x7f";
        } else {
            // xterm's modifyOtherKeys form for keys without a control character.
            return kCsi + "27;" + num(1 + m) + ";" + num(static_cast<unsigned>(shifted)) + "~";
        }
    } else {
        body = utf8(shifted);
    }
    return (m & Mod::Alt) ? std::string{kEsc} + body : body;
}

std::string encodeModifierKey(Mod which, KeyEvent event, const KeyModes& modes) {
    const unsigned flags = modes.kittyFlags;
    if ((flags & 8) == 0) return {};
    if (event == KeyEvent::Release && (flags & 2) == 0) return {};
    unsigned code = 0;
    switch (which) {
        case Mod::Shift: code = 57441; break;
        case Mod::Ctrl: code = 57442; break;
        case Mod::Alt: code = 57443; break;
        // None and combined values such as Ctrl|Shift name no single key and yield "".
        default: return {};
    }
    // The modifier field holds the state after the event: set on press, clear on release.
    const unsigned mods = event == KeyEvent::Release ? 0 : unsigned(which);
    // With flags 10, pressing Ctrl gives CSI 57442;5u and releasing it CSI 57442;1:3u.
    return kittyCsiU(num(code), mods, event, flags);
}

std::string encodeMouse(int button, bool pressed, int row, int col, unsigned mods) {
    unsigned b = static_cast<unsigned>(button);
    // Mouse reports weigh modifiers differently from key parameters, so mods cannot be added
    // directly.
    if (mods & Mod::Shift) b += 4;
    if (mods & Mod::Alt) b += 8;
    if (mods & Mod::Ctrl) b += 16;
    // Column goes before row. Ctrl with the left button at row 0, column 4 gives CSI <16;5;1M; the
    // release keeps the button number and changes only the final letter.
    return kCsi + "<" + num(b) + ";" + num(static_cast<unsigned>(col + 1)) + ";" +
           num(static_cast<unsigned>(row + 1)) + (pressed ? "M" : "m");
}

}  // namespace vx::e2e
