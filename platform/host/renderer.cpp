#include "platform/host/renderer.h"

#include <algorithm>
#include <charconv>

namespace vx::host {

namespace {

// PC colour numbers (bit 0 blue, bit 1 green, bit 2 red) to ANSI ones (bit 0 red, bit 2 blue).
constexpr int ansiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void appendNumber(std::string& out, int n) {
    char buf[12];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    out.append(buf, p);
}

// Glyphs of the DOS/V font for the codes below 20h and 7Fh; 01h-06h are the line-drawing
// characters.
constexpr const char* kLowGlyphs[32] = {
    " ",  "┌", "┐", "└", "┘", "│", "─", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// Shown for a lone lead byte and for bytes that are no character of the code page.
constexpr char kPlaceholder = '?';

}  // namespace

Renderer::Renderer(const Cp932& cp932, const UserCharLookup* userChars)
    : cp932_(cp932), userChars_(userChars) {}

void Renderer::invalidate() {
    cols_ = 0;
    rows_ = 0;
    attr_ = -1;
    curRow_ = curCol_ = -1;
    cursorVisible_ = -1;
    cursorStyle_ = -1;
}

void Renderer::moveTo(int row, int col, std::string& out) {
    if (row == curRow_ && col == curCol_) return;
    if (row == curRow_ && curCol_ >= 0 && col > curCol_) {
        // Forward in the same row: "CSI n C" is shorter than a full position.
        out += "\x1b[";
        if (col - curCol_ > 1) appendNumber(out, col - curCol_);
        out += 'C';
        curCol_ = col;
        return;
    }
    out += "\x1b[";
    appendNumber(out, row + 1);
    if (col > 0) {
        out += ';';
        appendNumber(out, col + 1);
    }
    out += 'H';
    curRow_ = row;
    curCol_ = col;
}

void Renderer::setAttr(std::uint8_t attr, std::string& out) {
    if (attr_ == attr) return;
    const int fg = attr & 0x0F;
    const int bg = attr >> 4;
    // Both colours always explicit: the terminal's default background never shows, so that
    // colour 0 set through the palette reaches every black cell.
    // Once the terminal's colours are known, only the one that changes is sent.
    const bool sendFg = attr_ < 0 || (attr_ & 0x0F) != fg;
    const bool sendBg = attr_ < 0 || (attr_ >> 4) != bg;
    out += attr_ < 0 ? "\x1b[0;" : "\x1b[";
    if (sendFg) appendNumber(out, (fg & 8 ? 90 : 30) + ansiColour(fg & 7));
    if (sendFg && sendBg) out += ';';
    if (sendBg) appendNumber(out, (bg & 8 ? 100 : 40) + ansiColour(bg & 7));
    out += 'm';
    attr_ = attr;
}

bool Renderer::glyph(std::uint8_t ch, std::string& out) {
    if (ch < 0x20) {
        out += kLowGlyphs[ch];
        return ch <= 0x06;  // line drawing is one column everywhere; the other symbols may not be
    }
    if (ch < 0x7F) {
        out += static_cast<char>(ch);
        return true;
    }
    if (ch >= 0xA1 && ch <= 0xDF) {  // half-width katakana
        appendUtf8(out, static_cast<char32_t>(0xFF61 + (ch - 0xA1)));
        return true;
    }
    if (ch == 0x7F) {
        out += "⌂";
        return false;
    }
    out += kPlaceholder;
    return true;
}

bool Renderer::pairGlyph(std::uint8_t lead, std::uint8_t trail, std::string& out) {
    const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
    auto it = pairCache_.find(code);
    if (it == pairCache_.end()) {
        std::string text;
        if (isUserDefined(code)) {
            // Only the DOS state knows these; iconv would give private-use code points.
            if (userChars_ != nullptr) text = userChars_->glyph(code);
        } else {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            text = cp932_.toUtf8(std::string_view(bytes, 2));
        }
        it = pairCache_.emplace(code, std::move(text)).first;
    }
    const std::string& text = it->second;
    if (text.empty()) {
        out += kPlaceholder;
        out += kPlaceholder;
        return true;
    }
    out += text;
    const Utf8Char u = decodeUtf8(text);
    if (u.length != 0 && u.length == text.size() && terminalWidth(u.cp) == 2) return true;
    // Narrower than its two cells (or of a width terminals disagree on): pad, and place the next
    // cell explicitly.
    out += ' ';
    return false;
}

bool Renderer::bridgeable(std::span<const Cell> line, std::size_t base, int col, int cols) const {
    constexpr int kMaxBridge = 3;
    for (int c = col; c < cols && c < col + kMaxBridge + 1; ++c) {
        const std::size_t i = base + static_cast<std::size_t>(c);
        const bool same = shown_[i] == line[c] && roles_[i] == newRoles_[i];
        if (!same) return c > col;
        if (newRoles_[i] != kSingle || line[c].ch < 0x20 || line[c].ch >= 0x7F || line[c].attr != attr_) return false;
    }
    return false;
}

void Renderer::render(const TextBuffer& buf, std::string& out) {
    const int cols = buf.width();
    const int rows = buf.height();
    const std::size_t cells = static_cast<std::size_t>(cols * rows);
    if (cols != cols_ || rows != rows_) {
        cols_ = cols;
        rows_ = rows;
        shown_.assign(cells, Cell{});
        roles_.assign(cells, kUnknown);
        rowKnown_.assign(static_cast<std::size_t>(rows), 0);
        attr_ = -1;
        curRow_ = curCol_ = -1;
    }
    newRoles_.resize(cells);

    // Palette registers: DAC register n colours PC colour n.
    for (std::size_t reg = 0; reg < palette_.size(); ++reg) {
        const PaletteEntry& want = buf.palette()[reg];
        if (want == palette_[reg]) continue;
        const int index = ansiColour(static_cast<int>(reg & 7)) + static_cast<int>(reg & 8);
        if (want.set) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\x1b]4;";
            appendNumber(out, index);
            out += ";rgb:";
            for (std::uint8_t v : {want.red, want.green, want.blue}) {
                const int byte = v * 255 / 63;
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
                out += '/';
            }
            out.back() = '\x1b';
            out += '\\';
        } else {
            out += "\x1b]104;";
            appendNumber(out, index);
            out += "\x1b\\";
        }
        palette_[reg] = want;
    }

    for (int r = 0; r < rows; ++r) {
        const std::span<const Cell> line = buf.row(r);
        const std::size_t base = static_cast<std::size_t>(r * cols);
        // A row the terminal shows as it is: its cells, and so the pairs in it, are the same.
        if (rowKnown_[static_cast<std::size_t>(r)] &&
            std::equal(line.begin(), line.end(), shown_.begin() + static_cast<std::ptrdiff_t>(base)))
            continue;
        rowKnown_[static_cast<std::size_t>(r)] = 1;
        // Roles of this row: a lead byte with a trail byte after it in the same row is a pair.
        for (int c = 0; c < cols; ++c) {
            if (isSjisLead(line[c].ch) && c + 1 < cols && isSjisTrail(line[c + 1].ch)) {
                newRoles_[base + c] = kLead;
                newRoles_[base + c + 1] = kTrail;
                ++c;
            } else {
                newRoles_[base + c] = kSingle;
            }
        }
        for (int c = 0; c < cols;) {
            const std::size_t i = base + static_cast<std::size_t>(c);
            const int width = newRoles_[i] == kLead ? 2 : 1;
            bool same = true;
            for (int k = 0; k < width; ++k)
                same = same && shown_[i + k] == line[c + k] && roles_[i + k] == newRoles_[i + k];
            if (same) {
                // A short run of unchanged plain cells in the terminal's current colours, with the
                // cursor before it and a changed cell after it, costs less written again than
                // stepped over.
                if (curRow_ == r && curCol_ == c && bridgeable(line, base, c, cols)) {
                    out += static_cast<char>(line[c].ch);
                    ++c;
                    curCol_ = c;
                    continue;
                }
                c += width;
                continue;
            }
            moveTo(r, c, out);
            setAttr(line[c].attr, out);
            const bool exact = width == 2 ? pairGlyph(line[c].ch, line[c + 1].ch, out) : glyph(line[c].ch, out);
            for (int k = 0; k < width; ++k) {
                shown_[i + k] = line[c + k];
                roles_[i + k] = newRoles_[i + k];
            }
            c += width;
            // After the last column the terminal's cursor waits to wrap: place the next explicitly.
            if (exact && c < cols) {
                curCol_ = c;
            } else {
                curRow_ = curCol_ = -1;
            }
        }
    }

    // The cursor: shape, place and visibility as the BIOS has them.
    const bool visible = buf.cursorVisible();
    if (visible) {
        const int start = (buf.cursorShape() >> 8) & 0x1F;
        const int end = buf.cursorShape() & 0x1F;
        const int style = end - start >= 3 ? 1 : 3;  // blinking block or blinking underline
        if (style != cursorStyle_) {
            out += "\x1b[";
            appendNumber(out, style);
            out += " q";
            cursorStyle_ = style;
        }
        const CursorPos p = buf.cursorPos();
        moveTo(p.row, p.col, out);
    }
    if ((visible ? 1 : 0) != cursorVisible_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursorVisible_ = visible ? 1 : 0;
    }
}

}  // namespace vx::host
