/*
 * Plays the part of the terminal: bytes written by the program under test go in, and cells,
 * cursor, modes and terminal answers come out. feed() runs each byte through filterByte(), which
 * queues ordinary output in passed_ for libvterm and holds back CSI and OSC sequences in pending_
 * until they are complete. handleCsi() and finishOsc() then answer a sequence here, note its mode,
 * or queue it onwards; work done here is preceded by flushPassed(), so effects follow the order of
 * the stream. libvterm reports back through VtCallbacks, which update members such as altScreen_
 * and append to replies_. On the reading side cell() is the base for text(), find(), pcAttribute()
 * and dump().
 */
#include "tests/e2e/vt_screen.h"

#include <vterm.h>

#include <cstdio>
#include <stdexcept>

namespace vx::e2e {

const std::array<Rgb, 16> kVgaPalette{{
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

Rgb pcColour(int pcIndex) {
    // PC colour bits are blue 1, green 2, red 4; ANSI order has red 1, green 2, blue 4.
    const int i = pcIndex & 15;
    // Bit 3 (bright) and bit 1 (green) stay while bits 0 and 2 change places. PC 6 gives 2 | 1 =
    // 3, the brown AA5500; PC 12 gives 8 | 1 = 9, bright red.
    const int ansi = (i & 8) | ((i & 1) << 2) | (i & 2) | ((i & 4) >> 2);
    return kVgaPalette[static_cast<std::size_t>(ansi)];
}

std::string toString(const Rgb& c) {
    // An exact fit: '#', six hex digits and the terminating zero.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::string TermCell::text() const {
    // The width test must come first. The right half of a wide character also has no chars, and
    // returning a space for it would make the row one column too long.
    if (width == 0) return {};
    if (chars.empty()) return " ";
    std::string s;
    for (char32_t c : chars) s += utf8(c);
    return s;
}

namespace {

VTermColor toVterm(const Rgb& c) {
    VTermColor v;
    vterm_color_rgb(&v, c.r, c.g, c.b);
    return v;
}

// Takes the colour by value because libvterm converts it in place; the caller's copy keeps its
// indexed and default flags.
Rgb fromVterm(const VTermScreen* screen, VTermColor c) {
    vterm_screen_convert_color_to_rgb(screen, &c);
    return {c.rgb.red, c.rgb.green, c.rgb.blue};
}

// One colour component of an X11 colour value: 1 to 4 hex digits scaled to 0..255.
bool parseComponent(std::string_view s, std::uint8_t& out) {
    // Four digits at most also keeps v * 255 below well within unsigned. On failure out is left
    // alone.
    if (s.empty() || s.size() > 4) return false;
    unsigned v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // The largest value for this many digits, so that full scale is 255 at any length. "8" gives
    // (8 * 255 + 7) / 15 = 136, and "8000" gives (32768 * 255 + 32767) / 65535 = 128; adding max /
    // 2 rounds to nearest.
    const unsigned max = (1u << (4 * s.size())) - 1;
    out = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    return true;
}

// "rgb:r/g/b" or "#rrggbb".
bool parseColourValue(std::string_view text, Rgb& out) {
    // On failure out may already hold some of the components, so callers use it only after a true
    // result.
    if (text.size() == 7 && text[0] == '#') {
        return parseComponent(text.substr(1, 2), out.r) && parseComponent(text.substr(3, 2), out.g) &&
               parseComponent(text.substr(5, 2), out.b);
    }
    if (text.substr(0, 4) != "rgb:") return false;
    text.remove_prefix(4);
    const auto s1 = text.find('/');
    if (s1 == std::string_view::npos) return false;
    const auto s2 = text.find('/', s1 + 1);
    if (s2 == std::string_view::npos) return false;
    // A surplus slash ends up in the third component and is rejected there as a non-hex character.
    return parseComponent(text.substr(0, s1), out.r) &&
           parseComponent(text.substr(s1 + 1, s2 - s1 - 1), out.g) &&
           parseComponent(text.substr(s2 + 1), out.b);
}

std::string colourReply(const Rgb& c) {
    char buf[32];
    // Writing each byte twice widens 8 bits to 16: AA becomes aaaa, which parseComponent scales
    // back to exactly AA.
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    return buf;
}

// The parts are views into s, so its buffer must outlive them. Empty fields are kept ("1;;3" gives
// "1", "", "3") and an empty input gives one empty part, so the result has at least one element.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return parts;
}

bool parseNumber(std::string_view s, int& out) {
    // Six digits cannot overflow an int. On failure out is untouched, which lets callers preset a
    // value such as -1 to stand for a missing or malformed number.
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

struct VtCallbacks {
    // The user pointer is the VtScreen registered in the constructor. These calls arrive while
    // vterm_input_write runs, so the members are up to date once flushPassed() returns.
    static int setTermProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = val->boolean != 0; break;
            case VTERM_PROP_CURSORBLINK: self->cursorBlink_ = val->boolean != 0; break;
            case VTERM_PROP_CURSORSHAPE: self->cursorShape_ = val->number; break;
            case VTERM_PROP_ALTSCREEN: self->altScreen_ = val->boolean != 0; break;
            case VTERM_PROP_MOUSE: self->mouseMode_ = val->number; break;
            case VTERM_PROP_TITLE: self->title_ = val->string ? val->string : ""; break;
            default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<VtScreen*>(user)->bells_;
        return 1;
    }
    // The bytes come with a length and no promise of a terminating zero. libvterm's own answers
    // share replies_ with those made in handleCsi and handleOsc, so a test reads them in the order
    // the requests were processed.
    static void output(const char* s, std::size_t len, void* user) {
        static_cast<VtScreen*>(user)->replies_.append(s, len);
    }
};

namespace {
// The slots go by position: the fourth takes property changes, the fifth the bell. Cells and
// cursor position are read on demand, so the damage and move slots stay null.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &VtCallbacks::setTermProp, &VtCallbacks::bell, nullptr, nullptr, nullptr,
};
}  // namespace

VtScreen::VtScreen(int rows, int cols, bool kittyCapable)
    : rows_(rows), cols_(cols), kittyCapable_(kittyCapable) {
    vt_ = vterm_new(rows, cols);
    // The destructor does not run when the constructor throws, and there is nothing to free at
    // this point.
    if (!vt_) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    // Callbacks are attached before the reset so that properties reported during it already reach
    // this object.
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    // Without this libvterm keeps no second buffer and does not switch to an alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = toVterm(kVgaPalette[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(state_, i, &c);
    }
    const VTermColor fg = toVterm(kVgaPalette[7]);
    const VTermColor bg = toVterm(kVgaPalette[0]);
    vterm_state_set_default_colors(state_, &fg, &bg);
    // Taken after the sixteen VGA colours are in place, so an OSC 104 reset returns to those and
    // not to libvterm's built-in ones.
    for (int i = 0; i < 256; ++i) initialPalette_[static_cast<std::size_t>(i)] = palette(i);
}

// The screen and state objects belong to vt_ and are released with it.
VtScreen::~VtScreen() { vterm_free(vt_); }

// A sequence cut off at the end of bytes stays in pending_ with the filter state, so "ESC [ 3"
// followed by "1m" in the next call works like a single write.
void VtScreen::feed(std::string_view bytes) {
    for (char c : bytes) filterByte(c);
    flushPassed();
}

// Has to run before anything here reads or changes terminal state on behalf of a sequence;
// otherwise text and mode changes that came earlier in the stream would take effect after it.
void VtScreen::flushPassed() {
    if (!passed_.empty()) {
        vterm_input_write(vt_, passed_.data(), passed_.size());
        passed_.clear();
    }
    vterm_screen_flush_damage(screen_);
}

std::string VtScreen::takeReplies() {
    std::string r;
    // Swapping leaves replies_ empty, so each answer is handed out once.
    r.swap(replies_);
    return r;
}

void VtScreen::resize(int rows, int cols) {
    // Output already queued is laid out at the old size.
    flushPassed();
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
}

// Everything passes straight to libvterm except CSI sequences, which are collected whole so that
// the ones libvterm gets wrong or does not know can be handled here.
void VtScreen::filterByte(char c) {
    // These limits bound what an unterminated sequence can hold back. Beyond them the bytes go to
    // libvterm as they came.
    constexpr std::size_t kMaxCsi = 128;
    constexpr std::size_t kMaxOsc = 4096;
    switch (filter_) {
        case Filter::Ground:
            if (c == '\x1b') {
                filter_ = Filter::Escape;
                pending_.assign(1, c);
            } else {
                passed_ += c;
            }
            return;
        case Filter::Escape:
            if (c == '[' || c == ']') {
                filter_ = c == '[' ? Filter::Csi : Filter::Osc;
                pending_ += c;
            } else {
                // ESC plus some other byte is not collected. The ESC is released and c is looked
                // at again from Ground, so in ESC ESC [ the second ESC can still open a CSI
                // sequence.
                passed_ += pending_;
                pending_.clear();
                filter_ = Filter::Ground;
                filterByte(c);
            }
            return;
        case Filter::Csi:
            if (c == '\x1b') {  // an unfinished sequence; let libvterm make of it what it does
                passed_ += pending_;
                pending_.clear();
                filter_ = Filter::Ground;
                filterByte(c);
                return;
            }
            pending_ += c;
            // 0x40 to 0x7E is the range of CSI final bytes. The casts matter where char is signed,
            // since bytes from 0x80 up would compare as negative.
            if (static_cast<unsigned char>(c) >= 0x40 && static_cast<unsigned char>(c) <= 0x7E) {
                std::string seq;
                seq.swap(pending_);
                filter_ = Filter::Ground;
                handleCsi(seq);
            } else if (pending_.size() > kMaxCsi) {
                passed_ += pending_;
                pending_.clear();
                filter_ = Filter::Ground;
            }
            return;
        case Filter::Osc:
            if (c == '\x07') {
                pending_ += c;
                // finishOsc takes the index of the first terminator byte. Here that is the BEL
                // just appended; in OscEscape it is the ESC, because the backslash is not added to
                // pending_.
                finishOsc(pending_.size() - 1);
            } else if (c == '\x1b') {
                filter_ = Filter::OscEscape;
                pending_ += c;
            } else if (pending_.size() > kMaxOsc) {
                passed_ += pending_;
                pending_.clear();
                filter_ = Filter::Ground;
                filterByte(c);
            } else {
                pending_ += c;
            }
            return;
        case Filter::OscEscape:
            if (c == '\\') {
                finishOsc(pending_.size() - 1);
            } else {  // not a string terminator: drop the string as a terminal would and go on
                pending_.clear();
                // The ESC that broke the string off may itself open a sequence, so it becomes the
                // new pending_ and c is judged as the byte after it.
                filter_ = Filter::Escape;
                pending_.assign(1, '\x1b');
                filterByte(c);
            }
            return;
    }
}

// libvterm 0.1.4 hands an OSC string that arrives in several writes to its callback in pieces, so
// strings are collected here and given to libvterm in one piece, or answered here.
void VtScreen::finishOsc(std::size_t bodyEnd) {
    // Skips ESC ] and stops before the terminator. It is a copy because pending_ is emptied on the
    // next lines; the shortest string, ESC ] BEL, gives an empty body.
    const std::string body = pending_.substr(2, bodyEnd - 2);
    std::string whole;
    whole.swap(pending_);
    filter_ = Filter::Ground;
    int cmd = -1;
    // Without a ';' find returns npos and the whole body is tried. A command that is not a number
    // leaves cmd at -1 and the string goes on to libvterm.
    parseNumber(std::string_view(body).substr(0, body.find(';')), cmd);
    if (cmd == 4 || cmd == 104 || cmd == 10 || cmd == 11) {
        flushPassed();
        handleOsc(body);
        return;
    }
    passed_ += whole;
    // With BEL the string is already complete. Otherwise whole ends in ESC and still needs the
    // backslash that filterByte did not store.
    if (whole.back() == '\x07') return;
    passed_ += '\\';
}

void VtScreen::handleCsi(const std::string& seq) {
    // seq = ESC [ [leader] params [intermediates] final
    std::string_view body(seq);
    body.remove_prefix(2);
    const char final = body.back();
    body.remove_suffix(1);
    char leader = 0;
    if (!body.empty() && (body[0] == '?' || body[0] == '<' || body[0] == '=' || body[0] == '>')) {
        leader = body[0];
        body.remove_prefix(1);
    }
    // True for empty parameters too. Intermediate bytes such as '$' make it false, which sends the
    // sequence to libvterm unchanged.
    const bool plainParams = body.find_first_not_of("0123456789;:") == std::string_view::npos;

    if (leader == '?' && (final == 'h' || final == 'l') && plainParams) {
        const bool on = final == 'h';
        // libvterm 0.1.4 applies only the first mode of "CSI ? a;b h": hand them over one by one.
        for (std::string_view p : split(body, ';')) {
            int mode;
            if (!parseNumber(p, mode)) continue;
            // These three modes are noted here as well as forwarded, since setTermProp does not
            // report them. The alternate screen and mouse mode come back through that callback
            // instead.
            if (mode == 1) applicationCursor_ = on;
            if (mode == 1006) mouseSgr_ = on;
            if (mode == 2004) bracketedPaste_ = on;
            passed_ += "\x1b[?" + std::string(p) + final;
            flushPassed();  // alternate screen and mode changes take effect in order
        }
        return;
    }
    // The leader is required because a plain CSI u is a different request, and goes to libvterm.
    if (final == 'u' && leader != 0 && plainParams) {
        // The kitty keyboard protocol. A terminal without it ignores all of these.
        flushPassed();
        if (!kittyCapable_) return;
        const auto params = split(body, ';');
        // -1 means the parameter is absent or not a plain number; each operation below picks its
        // own default for it.
        int a = -1, b = -1;
        if (!params.empty()) parseNumber(params[0], a);
        if (params.size() > 1) parseNumber(params[1], b);
        // Picked only after the flush above, because kitty() depends on altScreen_ and the main
        // and alternate screens have separate stacks.
        KittyStack& k = kitty();
        switch (leader) {
            case '?':
                replies_ += "\x1b[?" + std::to_string(k.current) + "u";
                break;
            case '>':
                // At most sixteen saved entries: the oldest gives way to the new one. With current
                // 1, "CSI > 5 u" saves 1 and makes 5 current; the next pop brings 1 back. The mask
                // keeps the five low flag bits.
                if (k.saved.size() >= 16) k.saved.erase(k.saved.begin());
                k.saved.push_back(k.current);
                k.current = a < 0 ? 0u : static_cast<unsigned>(a) & 31u;
                break;
            case '<':
                // A missing or zero count pops one. Popping past the bottom ends with flags 0:
                // from saved {0, 1} a count of 3 gives 1, then 0, then finds the stack empty.
                // Stopping there also cuts huge counts short.
                for (int n = a < 1 ? 1 : a; n > 0; --n) {
                    if (k.saved.empty()) {
                        k.current = 0;
                        break;
                    }
                    k.current = k.saved.back();
                    k.saved.pop_back();
                }
                break;
            case '=': {
                const unsigned f = a < 0 ? 0u : static_cast<unsigned>(a) & 31u;
                // Mode 1, the default, replaces, 2 adds and 3 removes. With current 5 and f 6 they
                // give 6, 7 and 1; other modes change nothing.
                const int mode = b < 1 ? 1 : b;
                if (mode == 1) k.current = f;
                else if (mode == 2) k.current |= f;
                else if (mode == 3) k.current &= ~f;
                break;
            }
            default: break;
        }
        return;
    }
    passed_ += seq;
}

void VtScreen::setPalette(int index, const Rgb& c) {
    if (index < 0 || index > 255) return;
    // Only the first sixteen entries are written to libvterm. For higher ones just the flag below
    // is kept, and palette() goes on reporting libvterm's colour.
    if (index < 16) {
        const VTermColor v = toVterm(c);
        vterm_state_set_palette_color(state_, index, &v);
    }
    // The flag compares with the starting colour, so setting an entry back to that colour clears
    // it. OSC 104 relies on this to reset through the same method.
    paletteSet_[static_cast<std::size_t>(index)] = !(c == initialPalette_[static_cast<std::size_t>(index)]);
}

void VtScreen::handleOsc(std::string_view body) {
    const auto parts = split(body, ';');
    int cmd;
    if (parts.empty() || !parseNumber(parts[0], cmd)) return;
    if (cmd == 4) {
        // Index and value come in pairs, and one string may mix queries and settings:
        // "4;1;?;2;#00ff00" asks for entry 1, then sets entry 2. A last index without a value is
        // skipped, as is a pair with a bad index.
        for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
            int index;
            if (!parseNumber(parts[i], index) || index > 255) continue;
            if (parts[i + 1] == "?") {
                replies_ += "\x1b]4;" + std::to_string(index) + ";" + colourReply(palette(index)) + "\x1b\\";
            } else {
                Rgb c;
                if (parseColourValue(parts[i + 1], c)) setPalette(index, c);
            }
        }
    } else if (cmd == 104) {
        // "104" and "104;" both mean the whole palette, since split() gives the second an empty
        // part.
        if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty())) {
            for (int i = 0; i < 256; ++i) {
                if (paletteSet_[static_cast<std::size_t>(i)]) setPalette(i, initialPalette_[static_cast<std::size_t>(i)]);
            }
        } else {
            for (std::size_t i = 1; i < parts.size(); ++i) {
                int index;
                if (parseNumber(parts[i], index) && index < 256) setPalette(index, initialPalette_[static_cast<std::size_t>(index)]);
            }
        }
    } else if ((cmd == 10 || cmd == 11) && parts.size() == 2 && parts[1] == "?") {
        VTermColor fg, bg;
        vterm_state_get_default_colors(state_, &fg, &bg);
        replies_ += "\x1b]" + std::to_string(cmd) + ";" +
                    colourReply(fromVterm(screen_, cmd == 10 ? fg : bg)) + "\x1b\\";
    }
}

TermCell VtScreen::cell(int row, int col) const {
    TermCell out;
    VTermScreenCell c{};
    // Outside the screen the result is a default cell, which reads as one space. The limits are
    // tested first so that libvterm is not asked about such positions.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) {
        return out;
    }
    // libvterm marks the right half of a wide character with all bits set in chars[0].
    if (c.chars[0] == 0xFFFFFFFFu) {
        // libvterm keeps the old pen in the right half of a wide character; a terminal paints
        // both halves in the character's colours, so report those.
        if (col > 0) {
            out = cell(row, col - 1);
            out.chars.clear();
        }
        out.width = 0;
        return out;
    } else {
        out.width = c.width;
        // The list ends at a zero unless all VTERM_MAX_CHARS_PER_CELL places are filled, hence
        // both conditions.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) out.chars += static_cast<char32_t>(c.chars[i]);
    }
    out.fgDefault = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.bgDefault = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    // An index is given only for a colour that was chosen by index and is not the default; in the
    // other cases it stays -1. fgRgb and bgRgb are filled in regardless.
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !out.fgDefault) out.fg = c.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !out.bgDefault) out.bg = c.bg.indexed.idx;
    out.fgRgb = fromVterm(screen_, c.fg);
    out.bgRgb = fromVterm(screen_, c.bg);
    out.bold = c.attrs.bold != 0;
    out.underline = c.attrs.underline != 0;
    out.blink = c.attrs.blink != 0;
    out.reverse = c.attrs.reverse != 0;
    return out;
}

std::string VtScreen::text(int row, int col, int count) const {
    std::string s;
    // count is in cells, not characters or bytes, and is cut at the right edge. A wide character
    // uses up two cells but adds its text once.
    for (int c = col; c < col + count && c < cols_; ++c) s += cell(row, c).text();
    return s;
}

std::string VtScreen::rowText(int row) const { return text(row, 0, cols_); }

int VtScreen::find(int row, std::string_view needle) const {
    if (needle.empty()) return -1;
    for (int col = 0; col < cols_; ++col) {
        std::string s;
        // Needle and row text are both compared as UTF-8 bytes, so cells are gathered until there
        // are enough bytes rather than a given number of cells.
        for (int c = col; c < cols_ && s.size() < needle.size(); ++c) s += cell(row, c).text();
        // A right half adds no text, so a match starting there really belongs to the next cell.
        // With a wide character in columns 4 and 5 and "A" in 6, column 5 also matches; the width
        // test makes the answer 6.
        if (s.compare(0, needle.size(), needle) == 0 && cell(row, col).width != 0) return col;
    }
    return -1;
}

Cursor VtScreen::cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(state_, &p);
    Cursor c;
    c.row = p.row;
    c.col = p.col;
    c.visible = cursorVisible_;
    c.blink = cursorBlink_;
    // Any shape other than underline or bar counts as a block.
    c.shape = cursorShape_ == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
              : cursorShape_ == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                 : CursorShape::Block;
    return c;
}

unsigned VtScreen::kittyFlags() const { return kittyCapable_ ? kitty().current : 0; }

unsigned VtScreen::kittyFlags(bool alternate) const {
    return kittyCapable_ ? kitty_[alternate ? 1 : 0].current : 0;
}

KeyModes VtScreen::keyModes() const {
    KeyModes m;
    m.applicationCursor = applicationCursor_;
    m.kittyFlags = kittyFlags();
    return m;
}

// There is no range check here; the calls in this class pass 0 to 255.
Rgb VtScreen::palette(int index) const {
    VTermColor c;
    vterm_state_get_palette_color(state_, index, &c);
    return fromVterm(screen_, c);
}

bool VtScreen::paletteSet(int index) const {
    return index >= 0 && index < 256 && paletteSet_[static_cast<std::size_t>(index)];
}

int VtScreen::pcAttribute(int row, int col) const {
    const TermCell c = cell(row, col);
    // ANSI order back to PC order: swap the red and blue bits.
    const auto pc = [](int ansi) { return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); };
    const auto colour = [&](int index, bool isDefault, const Rgb& rgb) {
        if (isDefault) return -1;
        if (index >= 0) return index < 16 ? pc(index) : -1;
        // Direct colours count when they equal one of the fixed VGA values. The comparison does
        // not follow palette changes.
        for (int i = 0; i < 16; ++i) {
            if (pcColour(i) == rgb) return i;
        }
        return -1;
    };
    const int fg = colour(c.fg, c.fgDefault, c.fgRgb);
    const int bg = colour(c.bg, c.bgDefault, c.bgRgb);
    if (fg < 0 || bg < 0) return -1;
    // ANSI 15 on 4 becomes PC 15 on 1, which is 1F; reversed, the nibbles change places to F1.
    return c.reverse ? (fg << 4 | bg) : (bg << 4 | fg);
}

std::string VtScreen::dump(bool withAttributes) const {
    std::string s;
    char buf[96];
    const Cursor c = cursor();
    std::snprintf(buf, sizeof buf, "screen %dx%d%s, cursor row %d col %d %s\n", cols_, rows_,
                  altScreen_ ? " (alternate)" : " (main)", c.row, c.col, c.visible ? "shown" : "hidden");
    s += buf;
    for (int r = 0; r < rows_; ++r) {
        std::snprintf(buf, sizeof buf, "%3d|", r);
        s += buf;
        // Added straight to s because a row can be longer than buf.
        s += rowText(r);
        s += "|\n";
        if (!withAttributes) continue;
        s += "   |";
        for (int c = 0; c < cols_; ++c) {
            const int a = pcAttribute(r, c);
            if (a < 0) {
                // As wide as a hex pair, so the attribute of column n stands at offset 4 + 2 * n
                // of its line.
                s += "--";
            } else {
                std::snprintf(buf, sizeof buf, "%02X", a);
                s += buf;
            }
        }
        s += "|\n";
    }
    return s;
}

}  // namespace vx::e2e
