#include "launcher/panels/panel_display.h"

#include <algorithm>
#include <cstring>

#include "launcher/panels/entry_line.h"
#include "launcher/screen/text_format.h"

namespace vx {
namespace {

constexpr std::uint16_t kOptionWord1 = 0x0080;
constexpr std::uint16_t kClockSuppressed = 0x0020;  // bit of option word 1, run time only

bool isLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

struct Rect {
    int left, top, right, bottom;
    bool empty() const { return right < left || bottom < top; }
};

}  // namespace

PanelDisplay::PanelDisplay(LauncherState& state, TextScreen& screen, DirectoryReader& reader, FileSystem& files)
    : state_(state), config_(state.config), screen_(screen), reader_(reader), files_(files) {
    messageRow_ = computeMessageRow();
}

int PanelDisplay::computeMessageRow() const {
    return static_cast<int>(config_.T_height()) - static_cast<int>(config_.X_sysl()) - (config_.X_func() ? 1 : 0);
}

int PanelDisplay::columnWidth() const {
    const auto widths = config_.X_swid();
    const std::size_t w = state_.currentWindow;
    return w < widths.size() ? std::max<int>(widths[w], 1) : 1;
}

int PanelDisplay::capacity() const {
    const WindowGeometry& g = currentGeometry();
    return std::max(g.rows, 1) * std::max(g.columns, 1);
}

void PanelDisplay::restoreFittedSettings() {
    auto widths = config_.X_swid();
    for (std::size_t i = 0; i < cutWidths_.size() && i < widths.size(); ++i) {
        CutWidth& cut = cutWidths_[i];
        if (cut.from != 0 && widths[i] == cut.to) widths[i] = cut.from;
        cut = CutWidth{};
    }
    if (swinDroppedToFit_) config_.set_X_swin(true);
    swinDroppedToFit_ = false;
}

void PanelDisplay::layoutWindows(int n) {
    ConfigArea& cfg = config_;
    // Step 1: the current window.
    int cur;
    if (n >= 0 && n < static_cast<int>(kWindowCount)) {
        cur = n;
    } else if (state_.windowMode != 0) {
        cur = 2;
    } else if (state_.currentWindow == 2) {
        cur = (loopOther_ ^ 1) & 1;
    } else {
        cur = state_.currentWindow;
    }
    state_.currentWindow = static_cast<std::uint8_t>(cur);

    const int width = std::max<int>(cfg.T_width(), 1);
    auto widths = cfg.X_swid();
    // The terminal can grow again: a column width cut to a screen too narrow for it comes back as
    // far as the screen allows. A width chosen since it was cut stays.
    for (std::size_t i = 0; i < cutWidths_.size() && i < widths.size(); ++i) {
        CutWidth& cut = cutWidths_[i];
        if (cut.from == 0) continue;
        if (widths[i] != cut.to) {
            cut = CutWidth{};
            continue;
        }
        widths[i] = static_cast<std::uint8_t>(std::min<int>(cut.from, width));
        cut.to = widths[i];
        if (widths[i] == cut.from) cut = CutWidth{};
    }
    // Step 2: two windows that do not fit side by side become one.
    // The terminal can grow again: two windows that gave way only because they did not fit come
    // back when they fit. One window chosen with '_' on a screen wide enough stays one window.
    const bool fit = cfg.X_site() || widths[0] + widths[1] <= width;
    if (cfg.X_swin()) {
        swinDroppedToFit_ = !fit;
        if (!fit) cfg.set_X_swin(false);
    } else if (swinDroppedToFit_ && fit) {
        cfg.set_X_swin(true);
        swinDroppedToFit_ = false;
    }
    // Step 3: the slot, and a column no wider than the screen.
    const int swap = state_.windowSwap & 1;
    slot_ = cur < 2 ? (cur ^ swap) : 2;
    if (widths[static_cast<std::size_t>(cur)] > width) {
        CutWidth& cut = cutWidths_[static_cast<std::size_t>(cur)];
        if (cut.from == 0) cut.from = widths[static_cast<std::size_t>(cur)];
        widths[static_cast<std::size_t>(cur)] = static_cast<std::uint8_t>(width);
        cut.to = static_cast<std::uint8_t>(width);
    }
    // A column width of 0 would divide by zero; such a width counts as 1.
    const auto widthOf = [&](int window) { return std::max<int>(widths[static_cast<std::size_t>(window)], 1); };

    // Step 4.
    const int a = widthOf(0 ^ swap);
    const int b = widthOf(1 ^ swap);
    const int unuse = cfg.X_unuse();
    WindowGeometry& g0 = geometry_[0];
    WindowGeometry& g1 = geometry_[1];
    WindowGeometry& g2 = geometry_[2];
    g0.columns = width / a;
    g0.rows = messageRow_ - unuse - 2;
    g0.left = 1;
    g0.top = unuse + 1;
    g2.left = 1;

    // Step 5: window 2.
    screen_.state().labelSet = LabelSet::Main;
    if (state_.windowMode != 0) {
        g2.columns = width / widthOf(2);
        if ((state_.windowMode & WM_SPLIT) && !(state_.windowMode & WM_NESTED)) {
            int h = cfg.X_siteL();
            if (h > g0.rows - 2) h = g0.rows - 2;
            g0.rows -= h;
            g2.rows = h - 2;
            g2.top = messageRow_ - h + 1;
        } else {
            g2.rows = g0.rows;
            g2.top = g0.top;
        }
        if (state_.windowMode & WM_SUB_VIEWER) {
            g2.columns = std::min<int>(width, cfg.X_viewid());
            g2.rows += 1;
            screen_.state().labelSet = LabelSet::View;
        }
    }

    // Step 6: the second file window.
    if (cfg.X_swin()) {
        if (cfg.X_site()) {
            g1.rows = g0.rows / 2 - 1;
            g0.rows -= g1.rows + 2;
            g1.columns = width / b;
            g1.left = 1;
            g1.top = unuse + g0.rows + 3;
        } else {
            if (g0.columns > 1) g0.columns /= 2;
            g1.columns = (width - a * g0.columns) / b;
            if (g1.columns == 0) {
                g1.columns = width / b;
                if (g1.columns > 1) g1.columns /= 2;
                g0.columns = (width - b * g1.columns) / a;
            }
            g1.rows = g0.rows;
            g1.left = a * g0.columns + 1;
            g1.top = g0.top;
        }
    }
    // A screen too small for the frames still leaves every slot one cell.
    for (WindowGeometry& g : geometry_) {
        g.rows = std::max(g.rows, 1);
        g.columns = std::max(g.columns, 1);
    }

    // Step 7: the current window's list position and records.
    Window& w = window();
    w.last = static_cast<std::int16_t>(std::max<int>(w.panel.visibleCount, 1) - 1);
    rootLength(w.path);
}

void PanelDisplay::paintScreen() {
    messageRow_ = computeMessageRow();
    screen_.clearScreen();
    for (SlotMemory& m : memory_) m = SlotMemory{};
    for (Window& w : state_.windows) w.frameWidth = 0;
    if (config_.X_unuse() != 0) {
        std::array<char, 260> line{};
        formatText(line, "%*s", static_cast<std::uint16_t>(config_.T_width()), kVersionBanner.data());
        screen_.putText(0, 0, static_cast<std::uint8_t>(config_.C_title()), line.data());
    }
}

void PanelDisplay::drawWindow() {
    ConfigArea& cfg = config_;
    Window& w = window();
    const WindowGeometry& g = currentGeometry();
    SlotMemory& mem = slotMemory();
    screen_.state().shiftShown = kShiftUnknown;

    if (state_.currentWindow == 2 && (state_.windowMode & WM_SUB_VIEWER)) {
        const int row = g.top - 1;
        screen_.clearRect(12, row, static_cast<int>(cfg.T_width()) - 1, row);
        // The viewer's header line; the viewer draws its text.
        std::array<char, 96> header{};
        // The title names the viewer's file, which need not be the entry under a file cursor.
        std::array<char, 81> name{};
        const std::string_view file = hooks_ ? hooks_->viewerFileName() : std::string_view();
        std::memcpy(name.data(), file.data(), std::min(file.size(), name.size() - 1));
        formatText(header, "File name: %s ", name.data());
        screen_.putText(0, row, static_cast<std::uint8_t>(cfg.C_vfile()), header.data());
        screen_.putText(static_cast<int>(cfg.T_width()) - 17, row, static_cast<std::uint8_t>(cfg.C_mes()), "Line:");
        if (hooks_) hooks_->drawViewer();
        return;
    }

    const int cap = capacity();
    const int last = std::max<int>(w.last, 0);
    // Steps 4-6: the page holds the cursor; a last page stays full with X_fwin.
    if (w.top + w.cursor > last) {
        w.top = 0;
        w.cursor = static_cast<std::int16_t>(last);
    }
    if (w.cursor >= cap) {
        const int p = w.top + w.cursor;
        w.cursor = static_cast<std::int16_t>(p % cap);
        w.top = static_cast<std::int16_t>(p - w.cursor);
    }
    int n = cap;
    if (w.top + cap > last) {
        if (cfg.X_fwin()) {
            const int newTop = last < cap ? 0 : last - cap + 1;
            w.cursor = static_cast<std::int16_t>(w.cursor + (w.top - newTop));
            w.top = static_cast<std::int16_t>(newTop);
        }
        n = last - w.top + 1;
    }

    // Step 7.
    const int colWidth = columnWidth();
    int rowsUsed = std::min(g.rows, n);
    int frameWidth = ((n - 1) / g.rows + 1) * colWidth;
    if (!cfg.X_fbox()) {
        rowsUsed = g.rows;
        frameWidth = g.columns * colWidth;
    }
    const Rect frame{g.left - 1, g.top - 1, g.left + frameWidth - 2, g.top + rowsUsed};

    // Step 8: blank what the last draw covered outside the new frame.
    if (mem.frameRight >= mem.frameLeft) {
        const Rect old{mem.frameLeft, mem.frameTop, mem.frameRight, mem.frameBottom};
        const Rect strips[4] = {
            {old.left, old.top, old.right, std::min(old.bottom, frame.top - 1)},
            {old.left, std::max(old.top, frame.bottom + 1), old.right, old.bottom},
            {old.left, std::max(old.top, frame.top), std::min(old.right, frame.left - 1), std::min(old.bottom, frame.bottom)},
            {std::max(old.left, frame.right + 1), std::max(old.top, frame.top), old.right, std::min(old.bottom, frame.bottom)},
        };
        for (const Rect& r : strips) {
            if (!r.empty()) screen_.clearRect(r.left, r.top, r.right, r.bottom);
        }
    }
    // Inside the frame every cell is drawn anew: entries the new page no longer has, and the
    // blank columns between entries, must not keep what an earlier draw left there.
    if (frame.right - 1 >= frame.left + 1 && frame.bottom - 1 >= frame.top + 1)
        screen_.clearRect(frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1);

    // Step 9.
    mem.shown = static_cast<std::uint16_t>(n);
    mem.rowsUsed = static_cast<std::uint16_t>(rowsUsed);
    mem.frameLeft = frame.left;
    mem.frameTop = frame.top;
    mem.frameRight = frame.right;
    mem.frameBottom = frame.bottom;
    w.frameWidth = static_cast<std::uint16_t>(frameWidth);
    screen_.drawBox(frame.left, frame.top, frame.right, frame.bottom, static_cast<std::uint8_t>(cfg.C_winbox()));

    // Step 10.
    drawStatusLine();
    drawPathLine();
    for (int p = 0; p < n; ++p) formatEntryLine(kNormalColours, w.top + p, p);
}

void PanelDisplay::drawStatusLine() {
    const Window& w = window();
    const WindowGeometry& g = currentGeometry();
    const SlotMemory& mem = memory_[static_cast<std::size_t>(slot_)];
    const int cap = capacity();
    const auto page = static_cast<std::uint16_t>((w.top + w.cursor) / cap + 1);
    const auto pages = static_cast<std::uint16_t>(std::max<int>(w.last, 0) / cap + 1);
    const auto count = static_cast<std::uint16_t>(std::max<int>(w.last, 0) + 1);
    std::array<char, 64> text{};
    std::size_t len;
    if (w.markCount != 0) {
        len = formatText(text, "%4d.MARKS%14lp USED[%02d/%02d]", w.markCount, Long{w.markedBytes}, page, pages);
    } else if (w.panel.pageNumber != 0 || (w.panel.more & 1)) {
        len = formatText(text, "%4d+%3d%c %14lp free[%02d/%02d]", count, w.panel.pageNumber,
                         (w.panel.more & 1) ? '+' : ' ', Long{w.panel.freeBytes}, page, pages);
    } else {
        len = formatText(text, "%4d files%14lp free[%02d/%02d]", count, Long{w.panel.freeBytes}, page, pages);
    }
    // The text starts at the third cell of the edge; it is cut so that it never covers the
    // frame's right corner.
    const int room = static_cast<int>(w.frameWidth) - 3;
    if (room <= 0) return;
    len = std::min<std::size_t>(len, static_cast<std::size_t>(room));
    text[len] = 0;
    screen_.putText(g.left + 1, g.top + mem.rowsUsed, static_cast<std::uint8_t>(config_.C_info()),
                    std::string_view(text.data(), len));
}

void PanelDisplay::drawPathLine() {
    const Window& w = window();
    const WindowGeometry& g = currentGeometry();
    const int frameWidth = w.frameWidth;
    const std::string_view path = w.path.view();
    const int length = static_cast<int>(path.size());
    std::array<char, 300> text{};
    std::size_t len;
    // Like the status line, the path line starts at the third cell of the top edge and ends before
    // the right corner: at most frame width - 3 characters.
    if (length < frameWidth - 4) {
        len = formatText(text, " %s ", w.path.c_str());
    } else {
        const int field = frameWidth - 7;
        if (field <= 0) return;
        // The tail begins at the last character boundary at or before this byte, so that it fills
        // the field or, when that byte is a trail byte, leaves one blank at its end.
        const int want = length - field + 1;
        std::size_t start = 0;
        for (std::size_t i = 0; i < path.size();) {
            if (static_cast<int>(i) > want) break;
            start = i;
            i += isLeadByte(static_cast<std::uint8_t>(path[i])) && i + 1 < path.size() ? 2 : 1;
        }
        std::array<char, kWindowPathLength + 1> tail{};
        std::memcpy(tail.data(), path.data() + start, path.size() - start);
        len = formatText(text, " %c:<%*s", path[0], static_cast<std::uint16_t>(field), tail.data());
    }
    const auto colours = config_.C_disk();
    const std::size_t mode = w.panel.flags & 0x03;
    const std::uint8_t colour = mode < colours.size() ? colours[mode] : 0x07;
    screen_.putText(g.left + 1, g.top - 1, colour, std::string_view(text.data(), len));
}

void PanelDisplay::blankPathLine() {
    const Window& w = window();
    const WindowGeometry& g = currentGeometry();
    // The edge runs from the cell after the top-left corner to the cell before the top-right one.
    const int cells = static_cast<int>(w.frameWidth) - 2;
    if (cells <= 0) return;
    std::array<char, 256> edge{};
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(cells), edge.size());
    std::fill_n(edge.begin(), n, static_cast<char>(kBoxHorizontal));
    screen_.putText(g.left, g.top - 1, static_cast<std::uint8_t>(config_.C_winbox()), std::string_view(edge.data(), n));
}

void PanelDisplay::formatEntryLine(std::uint8_t variant, int index, int slot) {
    Window& w = window();
    if (!w.entries || !w.index || index < 0 || index >= static_cast<int>(kMaxEntries) || slot < 0) return;
    const WindowGeometry& g = currentGeometry();
    const int col = slot / g.rows;
    const int row = slot % g.rows;
    const int x = g.left + col * columnWidth();
    const int y = g.top + row;
    EntryLineStyle style = entryLineStyle(config_, state_.currentWindow);
    if (state_.systemFlags & SF_UNICODE) style.unicode = &reader_.dos();
    const EntryLine line = buildEntryLine({w.entries, kMaxEntries}, static_cast<std::size_t>(index),
                                          w.index[index], variant, style);
    const auto v = line.view();
    screen_.putText(x, y, static_cast<std::uint8_t>(config_.C_mark()), std::string_view(v.data(), v.size()));
}

void PanelDisplay::scrollListUp() {
    Window& w = window();
    const WindowGeometry& g = currentGeometry();
    const SlotMemory& mem = slotMemory();
    w.top = static_cast<std::int16_t>(w.top + 1);
    screen_.scrollRectUp(g.left, g.top, g.left + w.frameWidth - 3, g.top + mem.rowsUsed - 1);
    for (int p = g.rows - 1; p < mem.shown; p += g.rows) formatEntryLine(kNormalColours, w.top + p, p);
    drawStatusLine();
}

void PanelDisplay::scrollListDown() {
    Window& w = window();
    const WindowGeometry& g = currentGeometry();
    const SlotMemory& mem = slotMemory();
    w.top = static_cast<std::int16_t>(w.top - 1);
    if (mem.shown != capacity()) {
        drawWindow();
        return;
    }
    screen_.scrollRectDown(g.left, g.top, g.left + w.frameWidth - 3, g.top + mem.rowsUsed - 1);
    for (int p = 0; p < mem.shown; p += g.rows) formatEntryLine(kNormalColours, w.top + p, p);
    drawStatusLine();
}

int PanelDisplay::reloadWindow() {
    Window& w = window();
    int result = reader_.readDirectory();
    if (result == 0 && hooks_) {
        // Orphaned long-name slots found in a sector image are written back as deleted slots
        // when X_Elong asks for it; the directory is then read again.
        w.cutCount = 0;
        if (hooks_->eraseOrphans()) result = reader_.readDirectory();
    }
    if (result == 0) {
        files_.changeDirectory(w.path.view());
        w.last = static_cast<std::int16_t>(std::max<int>(w.panel.visibleCount, 1) - 1);
        if (reader_.treeShown()) {
            w.top = 0;
        } else if (hooks_) {
            const auto modes = config_.Drvmode();
            const std::uint8_t driveMode = w.panel.drive < modes.size() ? modes[w.panel.drive] & 0x0F : 0;
            const std::uint8_t mode = w.sortMode != 0 ? w.sortMode : driveMode;
            if (mode != 0) hooks_->sortEntries(mode);
        }
    } else {
        w.last = 0;
        w.top = 0;
        w.cursor = 0;
    }
    w.markCount = 0;
    w.markedBytes = 0;
    w.cutCount = 0;
    if (hooks_) hooks_->recordPath(state_.currentWindow, w.path);
    return result;
}

void PanelDisplay::drawBottomLine() {
    ConfigArea& cfg = config_;
    const Window& w = window();
    const int width = cfg.T_width();
    const bool banner = !(messageRow_ != 0 && cfg.X_unuse() != 0);
    int fieldWidth = width - 1;
    std::uint16_t options = cfg.wordAt(kOptionWord1);
    if (!cfg.X_time() && banner) {
        if (w.cutCount * 13 > width - 17) {
            options |= kClockSuppressed;
        } else {
            options &= static_cast<std::uint16_t>(~kClockSuppressed);
            fieldWidth -= 17;
        }
        cfg.setWordAt(kOptionWord1, options);
    }
    std::array<char, 260> line{};
    formatText(line, "%*s", static_cast<std::uint16_t>(std::max(fieldWidth, 0)), banner ? kVersionBanner.data() : "");
    screen_.putText(0, messageRow_, static_cast<std::uint8_t>(cfg.C_title()), line.data());

    const int k = std::min<int>(w.cutCount, 34);
    if (k <= 0 || !w.entries) return;
    const int itemWidth = (k * 13 > width && k > 1) ? (width - 14) / (k - 1) : 13;
    // The set-aside slots sit at the end of the image, after the live and the deleted entries.
    const std::size_t first = std::size_t{w.panel.liveCount} + w.panel.deletedCount;
    const auto colours = cfg.Color();
    for (int j = 0; j < k; ++j) {
        const std::size_t i = first + static_cast<std::size_t>(j);
        if (i >= kMaxEntries) break;
        screen_.putText(j * itemWidth, messageRow_, static_cast<std::uint8_t>(cfg.C_space()), " ");
        const FileEntry& e = w.entries[i];
        const std::size_t slot = 12u + w.index[i].type;
        const std::uint8_t colour = slot < colours.size() ? colours[slot] : 0x07;
        if (e.attr == ATTR_LONGNAME) {
            // A long-name slot's name bytes are UTF-16 text (zero bytes and colour escapes among
            // them): it is listed by its kind.
            screen_.putText(j * itemWidth + 1, messageRow_, colour, "[LFN entry] ");
            continue;
        }
        std::array<char, 13> name{};
        std::size_t n = 0;
        std::size_t nameLen = 8;
        while (nameLen > 0 && e.name[nameLen - 1] == ' ') --nameLen;
        std::size_t extLen = 3;
        while (extLen > 0 && e.ext[extLen - 1] == ' ') --extLen;
        for (std::size_t c = 0; c < nameLen; ++c) name[n++] = static_cast<char>(e.name[c]);
        if (extLen > 0) name[n++] = '.';
        for (std::size_t c = 0; c < extLen; ++c) name[n++] = static_cast<char>(e.ext[c]);
        screen_.putText(j * itemWidth + 1, messageRow_, colour, std::string_view(name.data(), n));
    }
}

}  // namespace vx
