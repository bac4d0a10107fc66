#include "platform/host/key_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vx::host {

namespace {

constexpr char kEsc = 0x1B;

// Keys that arrive as escape sequences or as their own control character.
enum Named : int {
    kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kTab, kEnter, kBackspace, kEscape, kNamedCount
};

// What the keyboard BIOS (services 10h/00h) returns for a named key: the scan code and character
// plain, with Shift, with Ctrl and with Alt (Alt wins over Ctrl, Ctrl over Shift).
struct NamedKey {
    Keystroke plain, shift, ctrl, alt;
};

constexpr Keystroke ks(std::uint8_t scan, std::uint8_t ch) { return Keystroke{scan, ch}; }

// Grey editing keys: E0h as the character, Alt variants with 00h.
constexpr NamedKey grey(std::uint8_t scan, std::uint8_t ctrl, std::uint8_t alt) {
    return {ks(scan, 0xE0), ks(scan, 0xE0), ks(ctrl, 0xE0), ks(alt, 0)};
}
constexpr NamedKey fkey(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl, std::uint8_t alt) {
    return {ks(plain, 0), ks(shift, 0), ks(ctrl, 0), ks(alt, 0)};
}

constexpr std::array<NamedKey, kNamedCount> kNamedKeys = {{
    grey(0x48, 0x8D, 0x98),  // Up
    grey(0x50, 0x91, 0xA0),  // Down
    grey(0x4B, 0x73, 0x9B),  // Left
    grey(0x4D, 0x74, 0x9D),  // Right
    grey(0x47, 0x77, 0x97),  // Home
    grey(0x4F, 0x75, 0x9F),  // End
    grey(0x49, 0x84, 0x99),  // PageUp
    grey(0x51, 0x76, 0xA1),  // PageDown
    grey(0x52, 0x92, 0xA2),  // Insert
    grey(0x53, 0x93, 0xA3),  // Delete
    fkey(0x3B, 0x54, 0x5E, 0x68), fkey(0x3C, 0x55, 0x5F, 0x69), fkey(0x3D, 0x56, 0x60, 0x6A),
    fkey(0x3E, 0x57, 0x61, 0x6B), fkey(0x3F, 0x58, 0x62, 0x6C), fkey(0x40, 0x59, 0x63, 0x6D),
    fkey(0x41, 0x5A, 0x64, 0x6E), fkey(0x42, 0x5B, 0x65, 0x6F), fkey(0x43, 0x5C, 0x66, 0x70),
    fkey(0x44, 0x5D, 0x67, 0x71), fkey(0x85, 0x87, 0x89, 0x8B), fkey(0x86, 0x88, 0x8A, 0x8C),
    {ks(0x0F, 0x09), ks(0x0F, 0x00), ks(0x94, 0x00), ks(0xA5, 0x00)},  // Tab
    {ks(0x1C, 0x0D), ks(0x1C, 0x0D), ks(0x1C, 0x0A), ks(0xA6, 0x00)},  // Enter
    {ks(0x0E, 0x08), ks(0x0E, 0x08), ks(0x0E, 0x7F), ks(0x0E, 0x00)},  // Backspace
    {ks(0x01, 0x1B), ks(0x01, 0x1B), ks(0x01, 0x1B), ks(0x01, 0x00)},  // Escape
}};

// Modifier bits as the decoder carries them before they become shift-state bits.
enum Mod : std::uint16_t { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// The US PC/AT layout (scan code set 1): scan code of each printable character, and whether
// Shift is needed for it.
struct LayoutKey {
    std::uint8_t scan = 0;
    bool shifted = false;
};

constexpr std::array<LayoutKey, 128> makeLayout() {
    std::array<LayoutKey, 128> t{};
    auto row = [&t](std::uint8_t first, const char* plain, const char* shifted) {
        for (std::uint8_t i = 0; plain[i] != 0; ++i) {
            t[static_cast<std::uint8_t>(plain[i])] = {static_cast<std::uint8_t>(first + i), false};
            t[static_cast<std::uint8_t>(shifted[i])] = {static_cast<std::uint8_t>(first + i), true};
        }
    };
    row(0x02, "1234567890-=", "!@#$%^&*()_+");
    row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
    row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    t[' '] = {0x39, false};
    return t;
}
constexpr std::array<LayoutKey, 128> kLayout = makeLayout();

// Scan codes of Ctrl with the punctuation keys that have a control character.
struct CtrlPunct {
    char key;
    Keystroke stroke;
};
constexpr CtrlPunct kCtrlPunct[] = {
    {'[', ks(0x1A, 0x1B)}, {']', ks(0x1B, 0x1D)}, {'\\', ks(0x2B, 0x1C)},
    {'6', ks(0x07, 0x1E)}, {'^', ks(0x07, 0x1E)}, {'-', ks(0x0C, 0x1F)}, {'_', ks(0x0C, 0x1F)},
    {'2', ks(0x03, 0x00)}, {'@', ks(0x03, 0x00)}, {' ', ks(0x39, 0x20)},
};

// Shift-state bits of the modifiers a keystroke came with; held tells left from right when the
// terminal reported the modifier keys themselves.
std::uint16_t shiftBits(std::uint16_t mods, std::uint16_t held) {
    unsigned s = held & (kShiftScrollLock | kShiftNumLock | kShiftCapsLock | kShiftInsert);
    auto side = [held](unsigned both, unsigned fallback) { return (held & both) ? (held & both) : fallback; };
    if (mods & kModShift) s |= side(kShiftLeft | kShiftRight, kShiftLeft);
    if (mods & kModCtrl) s |= kShiftCtrl | side(kShiftLeftCtrl | kShiftRightCtrl, kShiftLeftCtrl);
    if (mods & kModAlt) s |= kShiftAlt | side(kShiftLeftAlt | kShiftRightAlt, kShiftLeftAlt);
    return static_cast<std::uint16_t>(s);
}

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8); Meta counts as Alt.
std::uint16_t xtermMods(int param) {
    if (param < 2) return 0;
    const int bits = param - 1;
    std::uint16_t m = 0;
    if (bits & 1) m |= kModShift;
    if (bits & (2 | 8 | 32)) m |= kModAlt;
    if (bits & 4) m |= kModCtrl;
    return m;
}

// Parameters of a CSI sequence: numbers separated by ';', each with ':' sub-parameters.
struct CsiParams {
    static constexpr int kMax = 4;
    static constexpr int kSubMax = 3;
    int value[kMax][kSubMax] = {};
    bool present[kMax][kSubMax] = {};
    int count = 0;
    std::string_view text[kMax];  // raw text of each parameter

    int get(int i, int sub = 0, int fallback = 0) const {
        return i < count && present[i][sub] ? value[i][sub] : fallback;
    }
};

CsiParams parseParams(std::string_view s) {
    CsiParams p;
    int i = 0;
    std::size_t start = 0;
    while (i < CsiParams::kMax) {
        std::size_t end = s.find(';', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view field = s.substr(start, end - start);
        p.text[i] = field;
        int sub = 0;
        std::size_t fs = 0;
        while (sub < CsiParams::kSubMax) {
            std::size_t fe = field.find(':', fs);
            if (fe == std::string_view::npos) fe = field.size();
            int v = 0;
            auto [ptr, ec] = std::from_chars(field.data() + fs, field.data() + fe, v);
            if (ec == std::errc() && ptr == field.data() + fe && fe > fs) {
                p.value[i][sub] = v;
                p.present[i][sub] = true;
            }
            ++sub;
            if (fe >= field.size()) break;
            fs = fe + 1;
        }
        ++i;
        if (end >= s.size()) break;
        start = end + 1;
    }
    p.count = i;
    return p;
}

// Number of a "CSI n ~" key.
int tildeKey(int n) {
    switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return -1;
    }
}

// Final letter of "CSI 1;m X" and "SS3 X" keys.
int letterKey(char c) {
    switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    case 'M': return kEnter;   // keypad Enter (SS3 only)
    default: return -1;
    }
}

// Kitty protocol codes of the keypad and the modifier keys.
constexpr int kKittyKpFirst = 57399;  // KP_0
constexpr int kKittyKpEnter = 57414;
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyRightAlt = 57449;
constexpr int kKittyCapsLock = 57358;
constexpr int kKittyNumLock = 57360;

int kittyNamed(int code) {
    switch (code) {
    case 9: return kTab;
    case 13: return kEnter;
    case 27: return kEscape;
    case 127: case 8: return kBackspace;
    case kKittyKpEnter: return kEnter;
    case 57417: return kLeft;
    case 57418: return kRight;
    case 57419: return kUp;
    case 57420: return kDown;
    case 57421: return kPageUp;
    case 57422: return kPageDown;
    case 57423: return kHome;
    case 57424: return kEnd;
    case 57425: return kInsert;
    case 57426: return kDelete;
    default: return -1;
    }
}

// Shift-state bit of a modifier key reported alone (kitty codes 57441-57449).
std::uint16_t kittyModifierBit(int code) {
    switch (code) {
    case 57441: return kShiftLeft;
    case 57442: return kShiftCtrl | kShiftLeftCtrl;
    case 57443: return kShiftAlt | kShiftLeftAlt;
    case 57447: return kShiftRight;
    case 57448: return kShiftCtrl | kShiftRightCtrl;
    case 57449: return kShiftAlt | kShiftRightAlt;
    default: return 0;
    }
}

}  // namespace

KeyDecoder::KeyDecoder(const Cp932& cp932, Options options, const UserCharLookup* userChars)
    : cp932_(cp932), options_(options), userChars_(userChars) {}

// A paste whose end marker never comes (a lost byte, a terminal fault) ends after this long
// without input, so that the keys work again.
constexpr std::int64_t kPasteIdleMs = 1000;

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (!pending_.empty()) return pendingSince_ + options_.escTimeoutMs;
    if (inPaste_) return lastInput_ + kPasteIdleMs;
    return std::nullopt;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs, std::vector<InputEvent>& out) {
    if (pending_.empty()) pendingSince_ = nowMs;
    lastInput_ = nowMs;
    pending_.append(bytes);
    const std::size_t before = pending_.size();
    while (!pending_.empty() && decodeOne(false, out) == Step::Done) {
    }
    // What is left waits for its own time from now when anything before it was decoded.
    if (!pending_.empty() && pending_.size() != before) pendingSince_ = nowMs;
    // A runaway unfinished sequence is cut off rather than kept growing.
    if (pending_.size() > 4096) expire(pendingSince_ + options_.escTimeoutMs, out);
}

void KeyDecoder::expire(std::int64_t nowMs, std::vector<InputEvent>& out) {
    if (!pending_.empty() && nowMs >= pendingSince_ + options_.escTimeoutMs) {
        while (!pending_.empty()) decodeOne(true, out);
    }
    if (inPaste_ && pending_.empty() && nowMs >= lastInput_ + kPasteIdleMs) inPaste_ = false;
}

KeyDecoder::Step KeyDecoder::decodeOne(bool final, std::vector<InputEvent>& out) {
    std::string_view s = pending_;
    std::size_t used = 0;
    bool needMore = false;
    if (inPaste_) {
        static constexpr std::string_view kEnd = "\x1b[201~";
        const std::size_t end = s.find(kEnd);
        if (end == 0) {
            inPaste_ = false;
            used = kEnd.size();
        } else {
            // Text up to the end marker, or up to an ESC that may begin it.
            std::size_t stop = end != std::string_view::npos ? end : s.find(kEsc);
            if (stop == 0) {
                // ESC not followed by the whole end marker yet.
                if (!final && kEnd.starts_with(s.substr(0, kEnd.size()))) return Step::NeedMore;
                used = 1;  // a stray ESC inside pasted text is dropped
            } else {
                std::string_view text = s.substr(0, stop == std::string_view::npos ? s.size() : stop);
                // Pasted text is text only: control characters (line ends included) are dropped,
                // so that a paste can never act as ENTER or any other command key.
                while (used < text.size()) {
                    const auto c = static_cast<std::uint8_t>(text[used]);
                    if (c < 0x20 || c == 0x7F) { ++used; continue; }
                    const Utf8Char u = decodeUtf8(text.substr(used));
                    if (u.length == 0) {
                        if (!u.complete && !final) break;
                        ++used;
                        continue;
                    }
                    emitText(text.substr(used, u.length), 0, out);
                    used += u.length;
                }
                if (used == 0) return Step::NeedMore;
            }
        }
    } else if (s[0] == kEsc) {
        used = decodeEscape(s, final, needMore, out);
    } else {
        used = decodeText(s, false, final, needMore, out);
    }
    if (needMore) return Step::NeedMore;
    if (used == 0) used = 1;  // never stall on a byte nothing takes
    pending_.erase(0, used);
    return Step::Done;
}

std::size_t KeyDecoder::decodeEscape(std::string_view s, bool final, bool& needMore,
                                     std::vector<InputEvent>& out) {
    if (s.size() == 1) {
        if (!final) { needMore = true; return 0; }
        emitNamed(kEscape, 0, out);
        return 1;
    }
    const char kind = s[1];
    if (kind == '[') {
        // CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, one final byte 40h-7Eh. The
        // Linux console's F1-F5 are "CSI [ A".."CSI [ E".
        if (s.size() >= 3 && s[2] == '[') {
            if (s.size() < 4) {
                if (!final) { needMore = true; return 0; }
                emitAscii('[', kModAlt, out);
                return 2;
            }
            if (s[3] >= 'A' && s[3] <= 'E') emitNamed(kF1 + (s[3] - 'A'), 0, out);
            return 4;
        }
        std::size_t i = 2;
        while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
        const std::size_t paramEnd = i;
        while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
        if (i >= s.size()) {
            if (!final && i < 64) { needMore = true; return 0; }
            emitAscii('[', kModAlt, out);
            return 2;
        }
        const char fin = s[i];
        if (fin < 0x40 || fin > 0x7E) {
            // Not a sequence after all: Alt+'[' and the bytes read again as keys.
            emitAscii('[', kModAlt, out);
            return 2;
        }
        std::string_view params = s.substr(2, paramEnd - 2);
        const std::size_t length = i + 1;
        if (!params.empty() && params[0] == '<') {
            if (fin == 'M' || fin == 'm') mouseReport(params.substr(1), fin == 'm', out);
            return length;
        }
        if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) {
            return length;  // replies to queries: nothing the keyboard reports
        }
        const CsiParams p = parseParams(params);
        switch (fin) {
        case '~': case '$': case '^': case '@': {
            const int n = p.get(0);
            if (n == 200 && fin == '~') { inPaste_ = true; return length; }
            if (n == 27 && fin == '~') {  // xterm modifyOtherKeys: CSI 27;m;code~
                const std::uint16_t mods = xtermMods(p.get(1, 0, 1));
                const int code = p.get(2);
                const int named = kittyNamed(code);
                if (named >= 0) emitNamed(named, mods, out);
                else if (code > 0 && code < 0x80) emitAscii(static_cast<std::uint8_t>(code), mods, out);
                return length;
            }
            const int key = tildeKey(n);
            if (key < 0) return length;
            std::uint16_t mods = xtermMods(p.get(1, 0, 1));
            if (fin == '$') mods |= kModShift;       // rxvt
            if (fin == '^') mods |= kModCtrl;
            if (fin == '@') mods |= kModShift | kModCtrl;
            const int event = p.get(1, 1, 1);
            if (event == 3) return length;  // kitty release
            emitNamed(key, mods, out);
            return length;
        }
        case 'Z':
            emitNamed(kTab, static_cast<std::uint16_t>(kModShift | xtermMods(p.get(1, 0, 1))), out);
            return length;
        case 'u':
            kittyKey(params, out);
            return length;
        case 'A': case 'B': case 'C': case 'D': case 'H': case 'F': case 'P': case 'Q': case 'R':
        case 'S': {
            if (p.get(1, 1, 1) == 3) return length;  // kitty release
            emitNamed(letterKey(fin), xtermMods(p.get(1, 0, 1)), out);
            return length;
        }
        case 'a': case 'b': case 'c': case 'd':  // rxvt Shift+arrows
            emitNamed(letterKey(static_cast<char>(fin - 'a' + 'A')), kModShift, out);
            return length;
        default:
            return length;  // focus reports and others: nothing for the keyboard
        }
    }
    if (kind == 'O') {
        // SS3 keys, optionally with a modifier digit: "ESC O P", "ESC O 5 P".
        if (s.size() < 3) {
            if (!final) { needMore = true; return 0; }
            emitAscii('O', kModAlt, out);
            return 2;
        }
        std::size_t i = 2;
        std::uint16_t mods = 0;
        if (s[i] >= '1' && s[i] <= '9') {
            if (s.size() < 4) {
                if (!final) { needMore = true; return 0; }
                emitAscii('O', kModAlt, out);
                return 2;
            }
            mods = xtermMods(s[i] - '0');
            ++i;
        }
        const int key = letterKey(s[i]);
        if (key >= 0) {
            emitNamed(key, mods, out);
            return i + 1;
        }
        emitAscii('O', kModAlt, out);
        return 2;
    }
    if (kind == kEsc) {
        // ESC ESC: Alt with an escape sequence (old xterm and rxvt send Alt+arrow so), or Alt+ESC.
        if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
            const std::size_t before = out.size();
            const std::size_t used = decodeEscape(s.substr(1), final, needMore, out);
            if (needMore) return 0;
            for (std::size_t k = before; k < out.size(); ++k) {
                if (out[k].kind != InputEvent::Kind::Key) continue;
                // Redo the keystroke with Alt added: find which named key it was.
                const Keystroke old = out[k].key;
                for (int n = 0; n < kNamedCount; ++n) {
                    const NamedKey& nk = kNamedKeys[static_cast<std::size_t>(n)];
                    if (old == nk.plain || old == nk.shift || old == nk.ctrl) {
                        out[k].key = nk.alt;
                        out[k].shift = static_cast<std::uint16_t>(out[k].shift | shiftBits(kModAlt, held_));
                        break;
                    }
                }
            }
            return used + 1;
        }
        if (s.size() == 2 && !final) { needMore = true; return 0; }
        emitNamed(kEscape, kModAlt, out);
        return 2;
    }
    // ESC and anything else: Alt with that key.
    const std::size_t used = decodeText(s.substr(1), true, final, needMore, out);
    return needMore ? 0 : used + 1;
}

std::size_t KeyDecoder::decodeText(std::string_view s, bool alt, bool final, bool& needMore,
                                   std::vector<InputEvent>& out) {
    const auto c = static_cast<std::uint8_t>(s[0]);
    const std::uint16_t altMod = alt ? kModAlt : 0;
    if (c < 0x20 || c == 0x7F) {
        switch (c) {
        case 0x09: emitNamed(kTab, altMod, out); break;
        case 0x0D: emitNamed(kEnter, altMod, out); break;
        case 0x08: case 0x7F: emitNamed(kBackspace, altMod, out); break;
        case 0x1B: emitNamed(kEscape, altMod, out); break;
        case 0x00: emitAscii(' ', static_cast<std::uint16_t>(kModCtrl | altMod), out); break;
        case 0x1C: emitAscii('\\', static_cast<std::uint16_t>(kModCtrl | altMod), out); break;
        case 0x1D: emitAscii(']', static_cast<std::uint16_t>(kModCtrl | altMod), out); break;
        case 0x1E: emitAscii('6', static_cast<std::uint16_t>(kModCtrl | altMod), out); break;
        case 0x1F: emitAscii('-', static_cast<std::uint16_t>(kModCtrl | altMod), out); break;
        default:  // Ctrl with a letter
            emitAscii(static_cast<std::uint8_t>(c + 0x60), static_cast<std::uint16_t>(kModCtrl | altMod), out);
        }
        return 1;
    }
    if (c < 0x80) {
        emitAscii(c, altMod, out);
        return 1;
    }
    const Utf8Char u = decodeUtf8(s);
    if (u.length == 0) {
        if (!u.complete && !final) { needMore = true; return 0; }
        return 1;  // not UTF-8: dropped
    }
    emitText(s.substr(0, u.length), altMod, out);
    return u.length;
}

void KeyDecoder::emitText(std::string_view utf8, std::uint16_t mods, std::vector<InputEvent>& out) {
    if (utf8.size() == 1) return emitAscii(static_cast<std::uint8_t>(utf8[0]), mods, out);
    std::string bytes = cp932_.fromUtf8(utf8);
    if (bytes.empty() && userChars_ != nullptr) {
        const std::uint16_t code = userChars_->codeFor(utf8);
        if (isUserDefined(code)) {
            bytes += static_cast<char>(code >> 8);
            bytes += static_cast<char>(code & 0xFF);
        }
    }
    // A character of the code page arrives as its bytes with scan code 0; a double-byte character
    // is thus two keystrokes, lead byte first.
    const std::uint16_t shift = shiftBits(mods, held_);
    for (char b : bytes)
        out.push_back({InputEvent::Kind::Key, ks(0, static_cast<std::uint8_t>(b)), shift, {}});
}

void KeyDecoder::emitAscii(std::uint8_t c, std::uint16_t mods, std::vector<InputEvent>& out) {
    if (c >= 0x80) return;
    const LayoutKey k = kLayout[c];
    if (k.scan == 0) return;
    if (k.shifted) mods |= kModShift;
    Keystroke stroke = ks(k.scan, c);
    if (mods & kModAlt) {
        // Alt with the digit row has its own scan codes 78h-83h; Alt+space keeps the space.
        const std::uint8_t scan = (k.scan >= 0x02 && k.scan <= 0x0D) ? static_cast<std::uint8_t>(k.scan + 0x76) : k.scan;
        stroke = ks(scan, c == ' ' ? 0x20 : 0x00);
    } else if (mods & kModCtrl) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            stroke = ks(k.scan, static_cast<std::uint8_t>(c & 0x1F));
        } else {
            for (const CtrlPunct& cp : kCtrlPunct)
                if (cp.key == static_cast<char>(c)) stroke = cp.stroke;
        }
    }
    out.push_back({InputEvent::Kind::Key, stroke, shiftBits(mods, held_), {}});
}

void KeyDecoder::emitNamed(int key, std::uint16_t mods, std::vector<InputEvent>& out) {
    if (key < 0 || key >= kNamedCount) return;
    const NamedKey& k = kNamedKeys[static_cast<std::size_t>(key)];
    const Keystroke stroke = (mods & kModAlt) ? k.alt : (mods & kModCtrl) ? k.ctrl : (mods & kModShift) ? k.shift : k.plain;
    out.push_back({InputEvent::Kind::Key, stroke, shiftBits(mods, held_), {}});
}

bool KeyDecoder::kittyKey(std::string_view params, std::vector<InputEvent>& out) {
    // CSI code[:shifted[:base]] ; mods[:event] ; text u
    const CsiParams p = parseParams(params);
    const int code = p.get(0);
    const int modsParam = p.get(1, 0, 1);
    const int event = p.get(1, 1, 1);
    const int bits = modsParam > 0 ? modsParam - 1 : 0;
    // Lock keys' states come with every event.
    std::uint16_t locks = 0;
    if (bits & 64) locks |= kShiftCapsLock;
    if (bits & 128) locks |= kShiftNumLock;
    held_ = static_cast<std::uint16_t>((held_ & ~(kShiftCapsLock | kShiftNumLock)) | locks);

    if (code >= kKittyLeftShift && code <= kKittyRightAlt) {
        const std::uint16_t bit = kittyModifierBit(code);
        if (bit != 0) {
            if (event == 3) {
                // Ctrl and Alt stay set while the key of the other side is still held.
                held_ = static_cast<std::uint16_t>(held_ & ~bit);
                if (held_ & (kShiftLeftCtrl | kShiftRightCtrl)) held_ |= kShiftCtrl;
                if (held_ & (kShiftLeftAlt | kShiftRightAlt)) held_ |= kShiftAlt;
            } else {
                held_ |= bit;
            }
            out.push_back({InputEvent::Kind::Shift, {}, held_, {}});
        }
        return true;
    }
    if (code == kKittyCapsLock || code == kKittyNumLock || (code >= 57359 && code <= 57363)) {
        out.push_back({InputEvent::Kind::Shift, {}, held_, {}});
        return true;
    }
    if (event == 3) return true;  // releases of ordinary keys mean nothing to the BIOS
    const std::uint16_t mods = xtermMods(modsParam);
    const int named = kittyNamed(code);
    if (named >= 0) {
        emitNamed(named, mods, out);
        return true;
    }
    if (code >= kKittyKpFirst && code < kKittyKpFirst + 10) {
        emitAscii(static_cast<std::uint8_t>('0' + code - kKittyKpFirst), mods, out);
        return true;
    }
    // The text the key produced, when the terminal sends it (code points separated by ':').
    std::string text;
    if (p.count >= 3) {
        std::string_view t = p.text[2];
        std::size_t start = 0;
        while (start < t.size()) {
            std::size_t end = t.find(':', start);
            if (end == std::string_view::npos) end = t.size();
            unsigned v = 0;
            auto [ptr, ec] = std::from_chars(t.data() + start, t.data() + end, v);
            if (ec == std::errc() && v > 0 && v <= 0x10FFFF) appendUtf8(text, static_cast<char32_t>(v));
            start = end + 1;
        }
    }
    const bool ctrlOrAlt = (mods & (kModCtrl | kModAlt)) != 0;
    if (!ctrlOrAlt && !text.empty()) {
        // Typed text: the characters as they are, Shift as it was held.
        std::size_t i = 0;
        while (i < text.size()) {
            const Utf8Char u = decodeUtf8(std::string_view(text).substr(i));
            if (u.length == 0) break;
            if (u.length == 1) {
                const auto c = static_cast<std::uint8_t>(text[i]);
                if (c >= 0x20 && c < 0x7F) emitAscii(c, mods & kModShift, out);
            } else {
                emitText(std::string_view(text).substr(i, u.length), mods & kModShift, out);
            }
            i += u.length;
        }
        return true;
    }
    if (code >= 0x20 && code < 0x7F) {
        int c = code;
        if (mods & kModShift) {
            const int shifted = p.get(0, 1);
            if (shifted >= 0x20 && shifted < 0x7F) c = shifted;
            else if (c >= 'a' && c <= 'z') c -= 0x20;
        }
        emitAscii(static_cast<std::uint8_t>(c), mods, out);
        return true;
    }
    if (code > 0x7F && code <= 0x10FFFF && (code < 0xE000 || code > 0xF8FF)) {
        std::string utf8;
        appendUtf8(utf8, static_cast<char32_t>(code));
        emitText(utf8, mods, out);
    }
    return true;
}

void KeyDecoder::mouseReport(std::string_view params, bool release, std::vector<InputEvent>& out) {
    const CsiParams p = parseParams(params);
    if (p.count < 3) return;
    const int b = p.get(0);
    const int x = p.get(1, 0, 1) - 1;
    const int y = p.get(2, 0, 1) - 1;
    mouse_.x = static_cast<std::uint16_t>(std::max(0, std::min(x, 4095)) * 8);
    mouse_.y = static_cast<std::uint16_t>(std::max(0, std::min(y, 4095)) * 8);
    if ((b & 64) == 0 && (b & 32) == 0) {
        // Buttons: SGR 0 left, 1 middle, 2 right; BIOS bits 0 left, 1 right, 2 centre.
        static constexpr std::uint16_t kBit[4] = {0x0001, 0x0004, 0x0002, 0x0000};
        const std::uint16_t bit = kBit[b & 3];
        if (release) mouse_.buttons = static_cast<std::uint16_t>(mouse_.buttons & ~bit);
        else mouse_.buttons |= bit;
    }
    out.push_back({InputEvent::Kind::Mouse, {}, 0, mouse_});
}

}  // namespace vx::host
