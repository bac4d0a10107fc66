/*
 * Draws the text screen through BIOS video calls and keeps the cursor shapes, frame colour and
 * saved rectangles that go with it. screenInit has to run first: it puts the real geometry into
 * the configuration, which columns() and lastRow() read, and fetches the shadow buffer that
 * saveRect and cycleFrameColours use directly. Text passes from putText, which splits it at colour
 * escapes, through writeRun to the BIOS. Saved rectangles form a stack in the arena, so
 * restoreRect undoes the newest save first; where it cannot, it asks for a repaint. ansiToAttr
 * turns ANSI colour sequences into the escapes putText reads.
 */
#include "launcher/screen/text_screen.h"

#include <algorithm>
#include <optional>
#include <span>

namespace vx {

namespace {

// The largest column or row that fits the 8-bit coordinates of CellRect and CursorPos.
constexpr int kMaxCoord = 255;
constexpr std::size_t kTrailerSize = SavedRect::kTrailerSize;
// saveFailed_ holds one bit per nesting level; deeper saves are counted but their contents are not
// kept.
constexpr int kSaveBits = 64;

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// A rectangle of the operations' int coordinates as the BIOS takes it; nothing when it is empty
// or has negative corners.
std::optional<CellRect> toRect(int left, int top, int right, int bottom) {
    if (left < 0 || top < 0 || left > right || top > bottom) return std::nullopt;
    // A start beyond 255 leaves nothing to address, while a far edge beyond it is pulled in:
    // columns 250 to 300 become 250 to 255.
    if (left > kMaxCoord || top > kMaxCoord) return std::nullopt;
    return CellRect{static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top),
                    static_cast<std::uint8_t>(std::min(right, kMaxCoord)),
                    static_cast<std::uint8_t>(std::min(bottom, kMaxCoord))};
}

// The frame colour cycle: bright green, bright red, bright yellow, again and again.
std::uint8_t nextFrameColour(std::uint8_t v) {
    // Traced: 10 gives 12, 12 gives 14, and 14 gives 16 & 6 = 0, which is replaced by 2 and so
    // returns to 10. The mask drops the other bits, so any start value lands in the cycle.
    std::uint8_t w = static_cast<std::uint8_t>((v + 2) & 6);
    if (w == 0) w = 2;
    return static_cast<std::uint8_t>(w | 8);
}

// Relies on the frame characters being one unbroken code range from kBoxTopLeft to kBoxHorizontal.
bool isLineDrawing(std::uint8_t ch) { return ch >= kBoxTopLeft && ch <= kBoxHorizontal; }

}  // namespace

// The trailer goes behind the cells, so restoreRect can find it from the arena top without knowing
// the size of the block. The start address is stored low byte first.
void SavedRect::store(std::uint8_t* trailer) const {
    trailer[0] = left;
    trailer[1] = top;
    trailer[2] = rows;
    trailer[3] = cols;
    trailer[4] = low(start);
    trailer[5] = static_cast<std::uint8_t>(start >> 8);
}

// Must mirror the byte order of store: 34h, 12h in the last two bytes read as 1234h.
SavedRect SavedRect::load(const std::uint8_t* trailer) {
    return SavedRect{trailer[0], trailer[1], trailer[2], trailer[3],
                     static_cast<std::uint16_t>(trailer[4] | trailer[5] << 8)};
}

TextScreen::TextScreen(BiosVideo& video, BiosKeyboard& keyboard, BiosMouse& mouse,
                       BiosSystem& system, ConfigArea& config, ScratchArena& arena,
                       std::uint16_t& systemFlags)
    : video_(video),
      keyboard_(keyboard),
      mouse_(mouse),
      system_(system),
      config_(config),
      arena_(arena),
      systemFlags_(systemFlags) {}

int TextScreen::columns() const { return std::min<int>(config_.T_width(), kMaxCoord); }
// The index of the last row, not a count: the screen has lastRow() + 1 rows.
int TextScreen::lastRow() const { return std::min<int>(config_.T_height(), kMaxCoord); }

void TextScreen::screenInit() {
    // Read before hideCursor changes the shape; screenLeave puts this value back.
    state_.entryCursorShape = video_.cursorShape();
    hideCursor();

    // The BIOS data area's geometry replaces the configured values; their high bytes are kept.
    config_.set_T_width(static_cast<std::uint16_t>((config_.T_width() & 0xFF00) | video_.columns()));
    config_.set_T_height(static_cast<std::uint16_t>((config_.T_height() & 0xFF00) | video_.lastRow()));

    // The DOS/V get-video-buffer service gives the shadow buffer; its storage never moves.
    state_.textBuffer = video_.videoBuffer().data();

    // The reset reports FFFFh when a mouse driver answers. SF_MOUSE records that, and clearScreen
    // shows the pointer only when it is set.
    if (config_.X_mouse() && mouse_.resetMouse() == 0xFFFF) {
        systemFlags_ |= SF_MOUSE;
        state_.lastMouseButtons = low(mouse_.readMouse().buttons);
    }
}

void TextScreen::screenLeave() {
    video_.writeCharAttr(' ', low(config_.C_space()), 1);
    // The shape found by screenInit, not currentCursorShape, which belongs to the launcher's own
    // input.
    video_.setCursorShape(state_.entryCursorShape);
}

void TextScreen::clearScreen() {
    // The clock and the function-key line are gone with the rest: both are drawn again at the
    // next chance (the function-key line at the next readModifiers, not only at a Shift change).
    state_.clockSecond = kClockUnknown;
    state_.shiftShown = kShiftUnknown;
    // With 0 columns the right edge would be -1, which turns into 255 as a byte. A line count of 0
    // blanks the whole window instead of scrolling it.
    if (columns() > 0) {
        video_.scrollUp(CellRect{0, 0, static_cast<std::uint8_t>(columns() - 1),
                                 static_cast<std::uint8_t>(lastRow())},
                        0, low(config_.C_space()));
    }
    video_.setCursorPos(CursorPos{0, 0});
    if (systemFlags_ & SF_MOUSE) mouse_.showPointer();
}

void TextScreen::hideCursor() { video_.setCursorShape(kCursorHidden); }

// hideCursor leaves currentCursorShape alone, so this brings back the shape last given to
// setCursorShape.
void TextScreen::showCursor() { video_.setCursorShape(state_.currentCursorShape); }

// A position outside 0 to 255 is ignored, not clipped, and the cursor stays where it was.
void TextScreen::setCursorPos(int column, int row) {
    if (column < 0 || row < 0 || column > kMaxCoord || row > kMaxCoord) return;
    video_.setCursorPos(CursorPos{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)});
}

// Halves both scan lines and packs them with the start in the high byte: 12 and 15 become 6 and 7,
// so 0607h. The shape is applied at once, which also ends an earlier hideCursor.
void TextScreen::setCursorShape(int start, int end) {
    const unsigned first = (static_cast<unsigned>(start) / 2) & 0xFF;
    const unsigned last = (static_cast<unsigned>(end) / 2) & 0xFF;
    state_.currentCursorShape = static_cast<std::uint16_t>(first << 8 | last);
    video_.setCursorShape(state_.currentCursorShape);
}

void TextScreen::clearRect(int left, int top, int right, int bottom) {
    if (auto r = toRect(left, top, right, bottom)) video_.scrollUp(*r, 0, low(config_.C_space()));
}

void TextScreen::scrollRectUp(int left, int top, int right, int bottom) {
    if (auto r = toRect(left, top, right, bottom)) video_.scrollUp(*r, 1, low(config_.C_space()));
}

void TextScreen::scrollRectDown(int left, int top, int right, int bottom) {
    if (auto r = toRect(left, top, right, bottom)) video_.scrollDown(*r, 1, low(config_.C_space()));
}

void TextScreen::writeRun(int& column, int row, std::uint8_t attr, const std::uint8_t* run,
                          std::size_t n) {
    if (n == 0) return;
    // A column past the end of the row is the same place on a following row, as the text of a
    // longer run would have continued there.
    int col = column;
    // With 80 columns, column 85 of row 3 becomes column 5 of row 4. The test for columns() also
    // prevents a division by zero.
    int r = row;
    if (columns() > 0) {
        r += col / columns();
        col %= columns();
    }
    if (col >= 0 && r >= 0 && r <= kMaxCoord) {
        video_.writeString(CursorPos{static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(r)},
                           attr, std::span<const std::uint8_t>(run, n));
    }
    // Advances even when the run was not drawn, so the next run of putText keeps its place. The
    // caller's column stays unwrapped; each call divides it afresh.
    column += static_cast<int>(n);
}

// The text ends at its length or at the first 00h, whichever comes first. Escapes take up no
// column: "AB", 01h, 0Ch, "CD" at column 10 puts AB at 10 in the given attribute and CD at 12 in
// 0Ch.
void TextScreen::putText(int column, int row, std::uint8_t attr, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n && bytes[i] != 0x00) {
        if (bytes[i] != static_cast<std::uint8_t>(kColourEscape)) {
            ++i;
            continue;
        }
        // The run before the escape still belongs to the old attribute, so it is written before
        // attr changes. Two escapes in a row give an empty run, which writeRun drops.
        writeRun(column, row, attr, bytes + runStart, i - runStart);
        if (i + 1 >= n) return;  // an escape without its attribute byte ends the text
        attr = bytes[i + 1];
        // Skips the attribute byte together with the escape, so an attribute of 00h does not end
        // the text and one of 01h does not start another escape.
        i += 2;
        runStart = i;
    }
    writeRun(column, row, attr, bytes + runStart, i - runStart);
}

void TextScreen::drawBox(int left, int top, int right, int bottom, std::uint8_t attr) {
    if (left < 0 || top < 0 || right <= left || bottom <= top) return;
    if (left > kMaxCoord || top > kMaxCoord || bottom > kMaxCoord) return;
    // The horizontal edges are built in scratchLine, so a box wider than that is narrowed by
    // moving its right edge in.
    right = std::min(right, left + static_cast<int>(state_.scratchLine.size()) - 1);
    const std::size_t width = static_cast<std::size_t>(right - left + 1);

    std::uint8_t* line = state_.scratchLine.data();
    line[0] = kBoxTopLeft;
    std::fill(line + 1, line + width - 1, kBoxHorizontal);
    line[width - 1] = kBoxTopRight;
    const auto l = static_cast<std::uint8_t>(left);
    video_.writeString(CursorPos{l, static_cast<std::uint8_t>(top)}, attr, {line, width});

    // The horizontal characters between the corners are still there from the top edge.
    line[0] = kBoxBottomLeft;
    line[width - 1] = kBoxBottomRight;
    video_.writeString(CursorPos{l, static_cast<std::uint8_t>(bottom)}, attr, {line, width});

    const std::uint8_t vertical[1] = {kBoxVertical};
    for (int row = top + 1; row < bottom; ++row) {
        const auto r = static_cast<std::uint8_t>(row);
        video_.writeString(CursorPos{l, r}, attr, vertical);
        // right can still exceed 255 here, and as a byte 260 would become column 4, so that side
        // is left out.
        if (right <= kMaxCoord) video_.writeString(CursorPos{static_cast<std::uint8_t>(right), r}, attr, vertical);
    }
}

// Pushes one level and clears the area. The level counts even when the contents could not be kept,
// so every call needs its own restoreRect.
void TextScreen::saveRect(int left, int top, int right, int bottom) {
    // Only the part of the rectangle that lies on the screen is kept; the counts are 8-bit.
    int rows = 0;
    // If the corner lies off the screen both counts stay 0, and the block is just a trailer that
    // restores nothing.
    int cols = 0;
    if (left >= 0 && top >= 0 && left < columns() && top <= lastRow()) {
        // On 80 columns, 70 to 90 keeps 79 - 70 + 1 = 10 columns.
        cols = std::max(0, std::min(right, columns() - 1) - left + 1);
        rows = std::clamp(std::min(bottom, lastRow()) - top + 1, 0, kMaxCoord);
    }

    bool kept = false;
    if (saveDepth_ < kSaveBits && state_.textBuffer != nullptr) {
        const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
        if (std::uint8_t* block = arena_.arenaAlloc(cells * 2 + kTrailerSize)) {
            std::uint8_t* p = block;
            for (int r = 0; r < rows; ++r) {
                const Cell* src = state_.textBuffer +
                                  static_cast<std::size_t>((top + r) * columns() + left);
                for (int c = 0; c < cols; ++c) {
                    *p++ = src[c].ch;
                    *p++ = src[c].attr;
                }
            }
            SavedRect{static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top),
                      static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(cols),
                      arena_.address(block)}
                .store(p);
            kept = true;
        }
    }

    if (saveDepth_ < kSaveBits) {
        // Writes the bit both ways, because an earlier save at the same depth may have left it
        // set. The depth test keeps the shift below 64.
        const std::uint64_t bit = std::uint64_t{1} << saveDepth_;
        saveFailed_ = kept ? (saveFailed_ & ~bit) : (saveFailed_ | bit);
    }
    ++saveDepth_;
    if (!kept && state_.failedSaves < 0xFF) ++state_.failedSaves;

    // Has to follow the copy, which would otherwise pick up the blanks. It also runs when the save
    // failed, so the caller gets a cleared area either way.
    clearRect(left, top, right, bottom);
}

void TextScreen::openBox(int left, int top, int right, int bottom, std::uint8_t attr) {
    saveRect(left, top, right, bottom);
    drawBox(left, top, right, bottom, attr);
}

RestoreResult TextScreen::restoreRect() {
    if (saveDepth_ == 0) return RestoreResult::NothingSaved;
    --saveDepth_;
    // Levels from 64 up have no bit and count as failed; testing them first also avoids shifting
    // too far.
    const bool failed = saveDepth_ >= kSaveBits || (saveFailed_ >> saveDepth_ & 1) != 0;
    // A failed save put nothing in the arena, so the arena is left alone here: its top still
    // belongs to an older level.
    if (failed) {
        if (state_.failedSaves > 0) --state_.failedSaves;
        state_.repaintWanted = true;
        return RestoreResult::RepaintNeeded;
    }

    // The trailer ends at the arena top. A block that does not describe itself consistently was
    // overwritten: the screen is then repainted instead.
    const std::uint16_t topAddr = arena_.top();
    const std::uint8_t* trailer =
        topAddr - arena_.base() >= static_cast<int>(kTrailerSize)
            ? arena_.at(static_cast<std::uint16_t>(topAddr - kTrailerSize))
            : nullptr;
    if (trailer == nullptr) {
        state_.repaintWanted = true;
        return RestoreResult::RepaintNeeded;
    }
    const SavedRect saved = SavedRect::load(trailer);
    const int left = saved.left;
    const int top = saved.top;
    const int rows = saved.rows;
    const int cols = saved.cols;
    std::uint8_t* block = arena_.at(saved.start);
    // The block must end exactly at the arena top, so anything allocated after saveRect has to be
    // released before this call. The sum is made in size_t so that it cannot wrap at 16 bits.
    if (block == nullptr || std::size_t{saved.start} + saved.blockSize() != topAddr) {
        state_.repaintWanted = true;
        return RestoreResult::RepaintNeeded;
    }

    // cols comes from one byte, at most 255, so a row fits.
    std::array<Cell, 256> line;
    const std::uint8_t* p = block;
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < cols; ++c) {
            line[static_cast<std::size_t>(c)] = Cell{p[0], p[1]};
            p += 2;
        }
        if (top + i <= kMaxCoord) {
            video_.writeCells(CursorPos{static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top + i)},
                              std::span<const Cell>(line.data(), static_cast<std::size_t>(cols)));
        }
    }
    // Only after the cells are on the screen; the release is what brings the trailer of the next
    // older save to the arena top.
    arena_.arenaRelease(block);
    return RestoreResult::Restored;
}

void TextScreen::setBackdrop() {
    video_.setPaletteRegister(0, low(config_.C_backR()), low(config_.C_backG()),
                              low(config_.C_backB()));
}

// Gives successive frame characters successive colours, in buffer order. From a stored 14, v
// starts at 10, the first three cells get 12, 14 and 10, and 10 is stored. Only the low nibble
// changes, so the background stays.
void TextScreen::cycleFrameColours() {
    std::uint8_t v = nextFrameColour(state_.frameColour);
    if (state_.textBuffer == nullptr) {
        state_.frameColour = v;
        return;
    }
    const std::size_t count =
        static_cast<std::size_t>(lastRow() + 1) * static_cast<std::size_t>(columns());
    for (std::size_t i = 0; i < count; ++i) {
        Cell& cell = state_.textBuffer[i];
        if (!isLineDrawing(cell.ch)) continue;
        v = nextFrameColour(v);
        cell.attr = static_cast<std::uint8_t>((cell.attr & 0xF0) | v);
    }
    state_.frameColour = v;
    // The loop changed only the shadow buffer; this call brings the changes to the display, once
    // for the whole screen.
    video_.updateVideoBuffer(0, count);
}

// Also redraws the function-key line when the Shift state differs from the one last drawn, so the
// line follows the key only while this is called regularly.
std::uint16_t TextScreen::readModifiers() {
    const std::uint16_t status = config_.X_ekey() ? keyboard_.extendedShiftState()
                                                  : std::uint16_t{keyboard_.shiftState()};
    std::uint16_t bits = 0;
    if (status & (kShiftLeft | kShiftRight)) bits |= kModShift;
    if (status & kShiftCtrl) bits |= kModCtrl;
    if (status & kShiftAlt) bits |= kModAlt;
    // X_eshift is a mask of status bits: any one of them is enough, and 0 turns this modifier off.
    if (status & config_.X_eshift()) bits |= kModExtraShift;

    if (config_.X_func()) {
        const std::uint8_t shift = (bits & kModShift) ? 1 : 0;
        if (shift != state_.shiftShown) {
            state_.shiftShown = shift;
            // The row below the bottom line: T_height - X_sysl - 1 is the bottom line while the
            // function-key line is shown.
            const int row = static_cast<int>(config_.T_height()) - static_cast<int>(config_.X_sysl());
            // An X_sysl above T_height makes the row negative and nothing is drawn. shiftShown is
            // already updated, so the next try waits for another change.
            if (row >= 0 && row <= static_cast<int>(config_.T_height())) {
                const bool view = state_.labelSet == LabelSet::View;
                const std::string_view label = shift ? (view ? config_.F_View() : config_.F_Main())
                                                     : (view ? config_.F_view() : config_.F_main());
                putText(0, row, low(config_.C_space()), label);
            }
        }
    }
    return bits;
}

void TextScreen::beep() {
    if (config_.X_beep()) system_.beep();
}

// `text` begins after the ESC byte. Returns the number of bytes used, or 0 with nothing written
// when this is not a colour sequence: "[31m" appends 01h, 0Ch and returns 4.
std::size_t ansiToAttr(std::string_view text, TextCursor& out) {
    static constexpr std::uint8_t kAnsiColour[8] = {0x00, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};
    // Checked before parsing so that the escape and its attribute go out together; a lone escape
    // would swallow the next byte as its attribute.
    if (out.room() < 2) return 0;
    std::size_t i = 0;
    // Past the end it gives -1, which matches no case or separator, so a cut-off sequence returns
    // 0.
    auto at = [&](std::size_t k) -> int {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : -1;
    };
    if (at(i++) != '[') return 0;

    std::uint8_t attr = 0x0F;
    // A colour digit after "3" or "4"; anything else is left for the separator.
    auto colourDigit = [&]() -> int {
        const int d = at(i);
        if (d >= '0' && d <= '7') {
            ++i;
            return d - '0';
        }
        return -1;
    };
    // Each round takes one parameter and its separator; later parameters act on the attribute left
    // by earlier ones.
    for (;;) {
        const int p = at(i++);
        switch (p) {
            case 'm':  // no (further) parameter: "ESC [m" and "ESC [1;m"
                out.put(kColourEscape);
                out.put(static_cast<char>(attr));
                return i;
            case '0': attr = 0x0F; break;
            // Accepted without effect, so "[1;31m" gives the same 0Ch as "[31m".
            case '1':
            case '2':
            case '8': break;
            case '3':
                // Without a colour digit the attribute stays: "[3m" is accepted, but in "[39m" the
                // 9 is then read as the separator and the result is 0.
                if (const int n = colourDigit(); n >= 0) attr = kAnsiColour[n];
                break;
            case '4':
                if (const int n = colourDigit(); n >= 0) attr = static_cast<std::uint8_t>(kAnsiColour[n] << 4);
                break;
            case '5': attr = static_cast<std::uint8_t>(attr | 0x80); break;
            // Swaps foreground and background and clears bit 7, the one that parameter 5 sets: 0Ch
            // becomes C0h, then 40h.
            case '7': attr = static_cast<std::uint8_t>(((attr << 4) | (attr >> 4)) & 0x7F); break;
            default: return 0;
        }
        const int sep = at(i++);
        if (sep == 'm') {
            out.put(kColourEscape);
            out.put(static_cast<char>(attr));
            return i;
        }
        if (sep != ';') return 0;
    }
}

}  // namespace vx
