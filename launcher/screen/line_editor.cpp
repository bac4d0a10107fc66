#include "launcher/screen/line_editor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "launcher/fileops/char_class.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/screen/boxes.h"

namespace vx {

namespace {

constexpr KeyCode kModifiers = KC_EXTRA | KC_SHIFT | KC_CTRL | KC_ALT | KC_MACRO;

constexpr KeyCode kShiftBs = KC_SHIFT | KC_BS;
constexpr KeyCode kShiftDel = KC_SHIFT | KC_DEL;
constexpr KeyCode kCtrlDel = KC_CTRL | KC_DEL;
constexpr KeyCode kEditShiftLeft = KC_SHIFT | KC_LEFT;
constexpr KeyCode kEditShiftRight = KC_SHIFT | KC_RIGHT;
constexpr KeyCode kShiftEnter = KC_SHIFT | KC_ENTER;
constexpr KeyCode kShiftSpace = KC_SHIFT | 0x20;
constexpr KeyCode alt(char c) { return static_cast<KeyCode>(KC_ALT | static_cast<std::uint8_t>(c)); }

// The command separator of command templates, inserted by Alt+S.
constexpr char kCommandSeparator = '\x1E';

// The cursor shapes on the 0..15 scale: a low bar while inserting, a full block while overwriting.
constexpr int kInsertShapeStart = 12;
constexpr int kOverwriteShapeStart = 0;
constexpr int kShapeEnd = 15;

// The request with which the nested command loop opens the third window (reread it with its
// cursor from history, redraw it), and the one that repaints everything after the pick.
constexpr std::uint16_t kNestedStartRequest = 0x1250;
constexpr std::uint16_t kRepaintAllRequest = 0x7E10;
constexpr int kChoseDirectory = -7;
constexpr int kChoseFile = -8;
// layoutWindows for the window that should be current once the third window is gone.
constexpr int kLayoutRecomputed = -1;

std::uint8_t byteAt(const char* text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// Bytes of the character at i of a text of len bytes: a lead byte takes its trail byte with it,
// but never past the end of the text.
std::size_t charBytes(const char* text, std::size_t len, std::size_t i) {
    const std::size_t n = charLength(byteAt(text, i)) == 2 ? 2 : 1;
    return std::min(n, len - i);
}

// The longest prefix of text that is at most room bytes and ends on a whole character.
std::size_t wholePrefix(std::string_view text, std::size_t room) {
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t step = charLength(static_cast<std::uint8_t>(text[n])) == 2 ? 2 : 1;
        if (n + step > room || n + step > text.size()) break;
        n += step;
    }
    return n;
}

// The start of the character that holds byte pos (pos itself when it starts one).
std::size_t alignDown(const char* text, std::size_t len, std::size_t pos) {
    std::size_t i = 0;
    while (i < len) {
        const std::size_t next = i + charBytes(text, len, i);
        if (next > pos) break;
        i = next;
    }
    return std::min(i, pos);
}

// The first character start at or after pos.
std::size_t alignUp(const char* text, std::size_t len, std::size_t pos) {
    const std::size_t down = alignDown(text, len, pos);
    return down == pos || down >= len ? down : down + charBytes(text, len, down);
}

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

struct LineEditor::Session {
    std::span<char> buf;  // the caller's text; max + 1 bytes are ours to write
    std::size_t max = 0;
    std::size_t len = 0;
    std::size_t cursor = 0;
    std::size_t offset = 0;
    int width = 1;  // columns of the field
    int x = 0;
    int y = 0;
    bool changed = true;
    std::uint16_t flags = 0;
    std::uint8_t kind = 0;

    char* text() { return buf.data(); }
    std::string_view view() const { return {buf.data(), len}; }
    void terminate() { buf[len] = 0; }
    // Replaces the whole text, cut to the maximum at a whole character; the cursor goes to its end.
    void assign(std::string_view t) {
        len = wholePrefix(t, max);
        if (len != 0) std::memmove(buf.data(), t.data(), len);
        terminate();
        cursor = len;
        changed = true;
    }
    void erase(std::size_t from, std::size_t to) {
        std::memmove(buf.data() + from, buf.data() + to, len - to);
        len -= to - from;
        terminate();
        if (cursor > to) {
            cursor -= to - from;
        } else if (cursor > from) {
            cursor = from;
        }
        changed = true;
    }
};

LineEditor::LineEditor(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                       EditHistory& history, EditorHost* host)
    : state_(state), screen_(screen), keys_(keys), files_(files), history_(history), host_(host) {}

KeyCode LineEditor::askFileName(std::string_view title, std::span<char> buffer) {
    if (state_.longNames()) return lineEdit(title, buffer, 200, LE_ADD_HISTORY, HK_NAME);
    return lineEdit(title, buffer, 12, LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME);
}

bool LineEditor::isSeparator(std::uint8_t b) const {
    if (b == 0) return false;
    return state_.config.X_schr().find(static_cast<char>(b)) != std::string_view::npos;
}

std::uint8_t LineEditor::otherWindow() const {
    const std::uint8_t w = state_.currentWindow;
    return w < 2 ? static_cast<std::uint8_t>(w ^ 1) : 1;
}

KeyCode LineEditor::lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                             std::uint16_t flags, std::uint8_t kind) {
    if (buffer.empty()) return KC_ESC;
    ConfigArea& cfg = state_.config;
    Session s;
    s.buf = buffer;
    s.max = std::min({maxLength, buffer.size() - 1, kMaxEditLength});
    s.flags = flags;
    s.kind = kind;
    s.len = wholePrefix(textOf(buffer), s.max);
    s.terminate();

    // Opening: the field as wide as the maximum, or the screen less the frame and a margin.
    const int screenWidth = static_cast<int>(cfg.T_width());
    int vw = static_cast<int>(s.max);
    if (vw + 4 >= screenWidth) vw = screenWidth - 4;
    s.width = std::max(vw, 1);
    s.x = (screenWidth - s.width) / 2;
    s.y = messageRow(cfg) / 2;
    screen_.openBox(s.x - 2, s.y - 1, s.x + s.width + 1, s.y + 1, low(cfg.C_winbox()));
    // The title stays on the top edge, between the corners.
    const std::string_view shownTitle = textOf(std::span<const char>(title.data(), title.size()));
    screen_.putText(s.x, s.y - 1, low(cfg.C_winbmes()),
                    shownTitle.substr(0, wholePrefix(shownTitle, static_cast<std::size_t>(s.width) + 1)));

    {
        std::array<char, kMaxEditLength + 1> scratch{};
        strCopy(scratch, s.view());
        history_.historyRecall(scratch, kind, 0);
    }
    if (flags > 0xFF) {
        s.cursor = std::min<std::size_t>(flags >> 8, s.len);
    } else {
        s.cursor = (flags & LE_CURSOR_AT_END) ? s.len : 0;
    }
    s.cursor = alignDown(s.text(), s.len, s.cursor);

    std::size_t shownOffset = static_cast<std::size_t>(-1);
    std::array<char, kMaxEditLength + 1> line{};
    KeyCode previous = 0;
    KeyCode key = 0;
    for (;;) {
        if (s.len > s.max) {
            s.len = wholePrefix(s.view(), s.max);
            s.terminate();
        }
        if (s.cursor > s.len) s.cursor = s.len;

        // Sideways scroll: the cursor may stand just right of the last shown character. The
        // first shown byte is always the start of a character.
        const auto w = static_cast<std::size_t>(s.width);
        if (s.cursor < s.offset) s.offset = s.cursor;
        if (s.offset + w < s.cursor) s.offset = s.cursor - w;
        s.offset = alignUp(s.text(), s.len, s.offset);
        if (s.offset != shownOffset || s.changed) {
            const std::string_view rest = s.view().substr(s.offset);
            const std::size_t n = wholePrefix(rest, w);
            std::fill(line.begin(), line.end(), ' ');
            for (std::size_t i = 0; i < n; ++i) {
                // A colour escape in the text would swallow the byte after it; it shows as a blank.
                line[i] = rest[i] == kColourEscape ? ' ' : rest[i];
            }
            screen_.putText(s.x, s.y, low(cfg.C_input()), std::string_view(line.data(), w));
            shownOffset = s.offset;
            s.changed = false;
        }

        screen_.setCursorShape(cfg.X_ins() ? kInsertShapeStart : kOverwriteShapeStart, kShapeEnd);
        screen_.setCursorPos(s.x + static_cast<int>(s.cursor - s.offset), s.y);

        previous = key;
        key = keys_.readKey(KM_EDIT);

        if (key == KC_ENTER) {
            finish(s);
            break;
        }
        if (key == KC_ESC || key == KC_MOUSERU) break;

        switch (key) {
        case KC_BS:
            if (s.cursor > 0) s.erase(alignDown(s.text(), s.len, s.cursor - 1), s.cursor);
            break;
        case KC_DEL:
            if (s.cursor < s.len) s.erase(s.cursor, s.cursor + charBytes(s.text(), s.len, s.cursor));
            break;
        case kShiftBs:
            s.erase(0, s.cursor);
            break;
        case kShiftDel:
        case kCtrlDel:
            s.erase(s.cursor, s.len);
            break;
        case KC_HOME:
            s.erase(0, s.len);
            break;
        case KC_LEFT:
            if (s.cursor > 0) s.cursor = alignDown(s.text(), s.len, s.cursor - 1);
            break;
        case KC_RIGHT:
            if (s.cursor < s.len) s.cursor += charBytes(s.text(), s.len, s.cursor);
            break;
        case kEditShiftLeft:
            s.cursor = 0;
            break;
        case kEditShiftRight:
            s.cursor = s.len;
            break;
        case KC_UP:
            recall(s, 1);
            break;
        case KC_DOWN:
            recall(s, 2);
            break;
        case KC_INS:
            cfg.set_X_ins(!cfg.X_ins());
            break;
        case kShiftEnter:
            pickPath(s);
            break;
        case kShiftSpace:
            complete(s, previous == kShiftSpace);
            break;
        case alt('1'):
            insert(s, state_.active().path.view());
            break;
        case alt('2'):
            insert(s, state_.windows[otherWindow()].path.view());
            break;
        case alt('C'):
            insert(s, state_.current.displayName.view());
            break;
        case alt('X'):
            insert(s, state_.current.baseName.view());
            break;
        case alt('P'):
            if (const auto p = joinPath(state_.current.directory.view(), state_.current.displayName.view()))
                insert(s, p->view());
            break;
        case alt('R'):
            insertEntryUnderCursor(s);
            break;
        case alt('S'):
            insert(s, std::string_view(&kCommandSeparator, 1));
            break;
        case alt('A'):
            wordLeft(s);
            break;
        case alt('F'):
            wordRight(s);
            break;
        case alt('U'):
            changeWordCase(s);
            break;
        default: {
            const KeyCode code = key & static_cast<KeyCode>(~kModifiers);
            if (code < 0x20 || code > 0xFF) break;
            std::array<char, 2> ch{static_cast<char>(code), 0};
            std::size_t n = 1;
            if (charLength(static_cast<std::uint8_t>(code)) == 2) {
                // The trail byte arrives as the next raw key. A byte below 40h cannot be a trail
                // byte (a zero would end the text in its middle): the character is dropped.
                const auto trail = static_cast<std::uint8_t>(keys_.getKey() & 0xFF);
                if (trail < 0x40) break;
                ch[1] = static_cast<char>(trail);
                n = 2;
            }
            insert(s, std::string_view(ch.data(), n));
            break;
        }
        }
    }

    screen_.hideCursor();
    screen_.restoreRect();
    return key;
}

void LineEditor::insert(Session& s, std::string_view text) {
    if (text.empty()) return;
    const std::size_t replaced =
        (!state_.config.X_ins() && s.cursor < s.len) ? charBytes(s.text(), s.len, s.cursor) : 0;
    if (s.len - replaced + text.size() > s.max) return;
    char* at = s.text() + s.cursor;
    std::memmove(at + text.size(), at + replaced, s.len - s.cursor - replaced);
    std::memcpy(at, text.data(), text.size());
    s.len = s.len - replaced + text.size();
    s.cursor += text.size();
    s.terminate();
    s.changed = true;
}

void LineEditor::recall(Session& s, std::uint8_t direction) {
    // Records may be longer than the maximum: they are recalled whole and then cut.
    std::array<char, kMaxEditLength + 1> scratch{};
    strCopy(scratch, s.view());
    history_.historyRecall(scratch, s.kind, direction);
    s.assign(textOf(scratch));
}

void LineEditor::finish(Session& s) {
    if (s.kind == HK_PATH && s.len != 0) {
        // A full path that does not fit the caller's maximum is not cut (that would name another
        // directory); the text stays as it was typed.
        if (const auto full = files_.normalizePath(s.view()); full && full->size() <= s.max) s.assign(full->view());
    }
    if ((s.flags & LE_ADD_HISTORY) && s.len != 0) history_.historyAdd(s.view(), s.kind);
    if (s.flags & LE_UPPER_CASE) upperInPlace(s.buf.first(s.len + 1));
}

void LineEditor::complete(Session& s, bool next) {
    // The word starts after the nearest blank before the cursor.
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.cursor; i += charBytes(s.text(), s.len, i)) {
        if (s.text()[i] == ' ') start = i + 1;
    }
    s.cursor = start;
    files_.changeDirectory(state_.active().path.view());

    // The found name replaces the word's last component and everything after it: only the word
    // goes to the completion, and its result ends the text.
    std::size_t end = start;
    while (end < s.len && byteAt(s.text(), end) > ' ') end += charBytes(s.text(), s.len, end);
    std::array<char, kMaxEditLength + 1> word{};
    strCopy(word, s.view().substr(start, end - start));
    const std::size_t room = s.max - start + 1;
    if (files_.completeName(std::span<char>(word.data(), room), next)) {
        const std::string_view found = textOf(word);
        std::memcpy(s.text() + start, found.data(), found.size());
        s.len = start + found.size();
        s.terminate();
        s.changed = true;
    }
    s.cursor = s.len;
}

void LineEditor::insertEntryUnderCursor(Session& s) {
    if (host_ == nullptr) {
        insert(s, state_.current.displayName.view());
        return;
    }
    const CurrentEntry previous = state_.current;
    host_->selectCurrentEntry();
    const FixedText<12> name = state_.current.displayName;
    state_.current = previous;
    insert(s, name.view());
}

void LineEditor::pickPath(Session& s) {
    if (host_ == nullptr || (state_.windowMode & WM_NESTED) != 0 || !host_->openThirdWindow()) return;
    const ConfigArea& cfg = state_.config;
    screen_.hideCursor();
    state_.windows[2].path = state_.windows[otherWindow()].path;
    state_.windowMode |= WM_NESTED;
    host_->layoutWindows(2);

    screen_.saveRect(0, 0, static_cast<int>(cfg.T_width()) - 1, static_cast<int>(cfg.T_height()) - 1);
    const int result = host_->commandLoop(kNestedStartRequest);
    screen_.restoreRect();
    host_->closeThirdWindow();

    DosPath picked;
    if (result == kChoseDirectory) {
        picked.assign(state_.windows[2].path.view());
    } else if (result == kChoseFile) {
        if (const auto p = joinPath(state_.windows[2].path.view(), state_.current.displayName.view())) picked = *p;
    }

    state_.windowMode = static_cast<std::uint16_t>(state_.windowMode & ~WM_NESTED);
    host_->layoutWindows(kLayoutRecomputed);
    host_->selectCurrentEntry();
    host_->setLoopRequest(kRepaintAllRequest);
    s.changed = true;
    insert(s, picked.view());
}

void LineEditor::wordRight(Session& s) const {
    std::size_t i = s.cursor;
    while (i < s.len && !isSeparator(byteAt(s.text(), i))) i += charBytes(s.text(), s.len, i);
    while (i < s.len && isSeparator(byteAt(s.text(), i))) ++i;
    s.cursor = i;
}

void LineEditor::wordLeft(Session& s) const {
    // Walks whole characters: a double-byte character is never a separator, even when its trail
    // byte has a separator's value.
    auto before = [&](std::size_t pos) { return alignDown(s.text(), s.len, pos - 1); };
    auto separatorAt = [&](std::size_t pos) {
        return charBytes(s.text(), s.len, pos) == 1 && isSeparator(byteAt(s.text(), pos));
    };
    std::size_t i = s.cursor;
    while (i > 0 && separatorAt(before(i))) i = before(i);
    while (i > 0 && !separatorAt(before(i))) i = before(i);
    s.cursor = i;
}

void LineEditor::changeWordCase(Session& s) const {
    if (s.cursor >= s.len) return;
    const bool toUpper = (charClass(byteAt(s.text(), s.cursor)) & CC_LOWER) != 0;
    std::size_t i = s.cursor;
    while (i < s.len) {
        const std::size_t n = charBytes(s.text(), s.len, i);
        const std::uint8_t b = byteAt(s.text(), i);
        if (n == 1) {
            if (isSeparator(b)) break;
            const std::uint8_t cls = charClass(b);
            if (toUpper && (cls & CC_LOWER)) s.text()[i] = static_cast<char>(b - 0x20);
            if (!toUpper && (cls & CC_UPPER)) s.text()[i] = static_cast<char>(b + 0x20);
        }
        i += n;
    }
    s.changed = true;
}

}  // namespace vx
