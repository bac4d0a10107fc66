/*
 * Runs the box that edits attribute bits and a date and time, and hands the result to the disk or
 * to a sector image. runAttributeBox takes the old values from one entry, then alternates between
 * drawing the New column and passing a key to AttributeEdit::key until that returns Ok or Cancel.
 * On Ok the texts have been parsed into DOS words, and the caller's apply function receives the
 * whole edit. The two public dialogs differ in which entries they accept and in what their apply
 * function does. The scope set before the first key decides which fields can be reached and which
 * half of the change is applied.
 */
#include "launcher/fileops/attributes.h"

#include <algorithm>
#include <string_view>

#include "launcher/screen/boxes.h"

namespace vx {

namespace {

// The order is that of fields 0 to 3, of the box's rows and of the R, H, S and A keys, so one
// index serves all of them.
constexpr std::array<std::uint8_t, 4> kBits = {DA_READONLY, DA_HIDDEN, DA_SYSTEM, DA_ARCHIVE};
constexpr std::array<int, 6> kDigitColumns = {20, 21, 23, 24, 26, 27};
// Positions of the six digits in an eight-character text; 2 and 5 are the separators. Each entry
// of kDigitColumns is the same position plus 20, the column where the new stamp is drawn.
constexpr std::array<int, 6> kDigitChars = {0, 1, 3, 4, 6, 7};

unsigned digit(char c) { return static_cast<unsigned>(static_cast<std::uint8_t>(c) & 0x0F); }
// A blank tens digit works as zero: " 7" gives 0 * 10 + 7 = 7.
unsigned pair(const std::array<char, 9>& t, int at) { return digit(t[at]) * 10 + digit(t[at + 1]); }

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

// Packs the texts into DOS words. "95-03-17" gives 15 * 512 + 3 * 32 + 17 = 7793 (1E71h). With a
// faulty part, ok stays false and both words stay 0.
ParsedStamp parseDateTime(const std::array<char, 9>& date, const std::array<char, 9>& time) {
    ParsedStamp p;
    // DOS counts years from 1980: 95 gives 15, while 05 gives -75 and, after adding 100, 25 for
    // 2005.
    int year = static_cast<int>(pair(date, 0)) - 80;
    if (year < 0) year += 100;
    const unsigned month = pair(date, 3);
    const unsigned day = pair(date, 6);
    const unsigned hours = pair(time, 0);
    const unsigned minutes = pair(time, 3);
    const unsigned seconds = pair(time, 6);
    // The first part over its limit wins, so the cursor goes to the leftmost fault in date, then
    // time order.
    if (month > 12) p.faultField = 6;
    else if (day > 31) p.faultField = 8;
    else if (hours > 23) p.faultField = 10;
    else if (minutes > 59) p.faultField = 12;
    else if (seconds > 59) p.faultField = 14;
    if (p.faultField != 0) return p;
    p.ok = true;
    p.date = static_cast<std::uint16_t>(year * 512 + month * 32 + day);
    // DOS stores seconds in units of two, so an odd second is rounded down: 59 is stored as 29.
    p.time = static_cast<std::uint16_t>(hours * 2048 + minutes * 32 + seconds / 2);
    return p;
}

std::uint8_t attributeFieldBit(int field) { return field >= 0 && field < 4 ? kBits[field] : 0; }

// Attribute fields sit in column 22 on rows 2 to 5, date digits on row 7 and time digits on row 8.
// Field 12, the first minute digit, gives column 23 on row 8.
std::array<int, 2> attributeFieldCell(int field) {
    if (field < 4) return {22, 2 + field};
    if (field < 10) return {kDigitColumns[field - 4], 7};
    return {kDigitColumns[field - 10], 8};
}

// Must run before the first key: attributesAllowed and stampAllowed are worked out from the two
// limits set here. Scope 1 leaves fields 0 to 3, scope 2 fields 4 to 15.
void AttributeEdit::setScope(int s) {
    scope = s;
    lowest = s == 2 ? 4 : 0;
    highest = s == 1 ? 3 : 15;
    field = lowest;
}

AttributeEdit::Step AttributeEdit::key(KeyCode k, bool& beep) {
    beep = false;
    if (k == KC_ENTER) {
        parsed = parseDateTime(date, time);
        if (parsed.ok) return Step::Ok;
        beep = true;
        // With attributes alone in scope the stamp digits are out of reach, so the cursor stays
        // where it is.
        if (stampAllowed()) field = parsed.faultField;
        return Step::Continue;
    }
    if (k == KC_ESC || k == KC_MOUSERU) return Step::Cancel;
    const KeyCode upper = (k >= 'a' && k <= 'z') ? static_cast<KeyCode>(k - 0x20) : k;
    if (attributesAllowed()) {
        // Letters work from any field, also from a digit: they flip the bit and take the cursor to
        // its row.
        const int toggle = upper == 'R' ? 0 : upper == 'H' ? 1 : upper == 'S' ? 2 : upper == 'A' ? 3 : -1;
        if (toggle >= 0) {
            attr = static_cast<std::uint8_t>(attr ^ kBits[toggle]);
            field = toggle;
            return Step::Continue;
        }
    }
    if (stampAllowed() && (upper == 'D' || upper == 'T')) {
        field = upper == 'D' ? 4 : 10;
        return Step::Continue;
    }
    if (field < 4) {
        // Up from the first row wraps to the last field in scope: 15 when the stamp can be edited
        // too, otherwise 3.
        if (k == KC_UP) field = field == lowest ? highest : field - 1;
        else if (k == KC_DOWN) field = field == highest ? 0 : field + 1;
        else if (k == KC_LEFT || k == KC_RIGHT) attr = static_cast<std::uint8_t>(attr ^ kBits[field]);
        return Step::Continue;
    }
    if (k == KC_LEFT) field = std::max(4, field - 1);
    else if (k == KC_RIGHT) field = std::min(15, field + 1);
    else if (k == KC_UP) {
        // A time digit lies six fields after the date digit above it, so 12 goes to 6 and the
        // column is kept.
        if (field >= 10) field -= 6;
        else field = attributesAllowed() ? 3 : 15;
    } else if (k == KC_DOWN) {
        if (field < 10) field += 6;
        else field = lowest;
    } else if (k >= '0' && k <= '9') {
        std::array<char, 9>& text = field < 10 ? date : time;
        // Field 12 gives (12 - 4) % 6 = 2 and so character 3, the first minute digit. Separators
        // are stepped over and cannot be overwritten.
        text[kDigitChars[(field - 4) % 6]] = static_cast<char>(k);
        field = std::min(15, field + 1);
    }
    return Step::Continue;
}

namespace {

// The box itself. An edit that ends with OK goes to apply while the box is still shown (an error
// box of the change appears over it); the request apply returns, or 0.
std::uint16_t runAttributeBox(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                              bool onDisk, const std::function<std::uint16_t(const AttributeEdit&)>& apply) {
    AttributeEdit edit;
    const ConfigArea& cfg = state.config;
    Window& w = state.active();
    std::size_t shownIndex = state.current.index;
    // With marks, one scope is chosen for all of them, and the first marked entry supplies the old
    // values. Without an index the current entry supplies them.
    if (w.markCount > 0) {
        static constexpr std::array<std::string_view, 2> kScopes = {"Attributes", "Time stamp"};
        const int chosen = files.boxes().chooseBox("Which do change ?", kScopes, 0);
        if (chosen < 0) return 0;
        edit.setScope(chosen == 0 ? 1 : 2);
        if (w.index != nullptr) {
            for (int i = 0; i <= w.last && i < static_cast<int>(kMaxEntries); ++i) {
                if (w.index[i].marked()) {
                    shownIndex = static_cast<std::size_t>(i);
                    break;
                }
            }
        }
    } else {
        // On disk only files; in the image every entry but a message line.
        const std::uint8_t type = state.current.word.type;
        if (onDisk ? (type < ET_SYSTEM || type > ET_FILE) : type == ET_MESSAGE) {
            screen.beep();
            return 0;
        }
        edit.setScope(0);
    }
    std::array<char, 9> oldDate{};
    std::array<char, 9> oldTime{};
    const std::uint8_t oldAttr = files.entryDateTimeText(shownIndex, oldDate, oldTime);
    edit.attr = oldAttr;
    edit.date = oldDate;
    edit.time = oldTime;

    // The box is 30 columns wide, both edges included: on an 80-column screen x is 25 and the
    // right edge 54.
    const int x = (static_cast<int>(cfg.T_width()) - 29) / 2;
    const int y = (messageRow(cfg) - 10) / 2;
    screen.openBox(x, y, x + 29, y + 9, low(cfg.C_winbox()));
    screen.putText(x + 2, y, low(cfg.C_winbmes()), " Attribute ");
    const std::uint8_t mes = low(cfg.C_mes());
    const std::uint8_t info = low(cfg.C_info());
    screen.putText(x + 13, y + 1, mes, "Old       New");
    static constexpr std::array<std::string_view, 4> kLabels = {"Read only", "Hidden", "System", "Archive"};
    for (int i = 0; i < 4; ++i) screen.putText(x + 2, y + 2 + i, mes, kLabels[static_cast<std::size_t>(i)]);
    screen.putText(x + 2, y + 7, mes, "Date");
    screen.putText(x + 2, y + 8, mes, "Time");
    auto drawColumn = [&](int attrCol, int stampCol, std::uint8_t a, const std::array<char, 9>& d,
                          const std::array<char, 9>& t) {
        for (int i = 0; i < 4; ++i)
            screen.putText(x + attrCol, y + 2 + i, info, (a & kBits[static_cast<std::size_t>(i)]) ? "ON " : "OFF");
        screen.putText(x + stampCol, y + 7, info, std::string_view(d.data(), 8));
        screen.putText(x + stampCol, y + 8, info, std::string_view(t.data(), 8));
    };
    drawColumn(13, 10, oldAttr, oldDate, oldTime);
    screen.setCursorShape(0, 15);
    screen.showCursor();

    AttributeEdit::Step step = AttributeEdit::Step::Continue;
    while (step == AttributeEdit::Step::Continue) {
        // The whole New column is drawn again before each key, since one key can change a bit, a
        // digit or the field.
        drawColumn(23, 20, edit.attr, edit.date, edit.time);
        const auto cell = attributeFieldCell(edit.field);
        screen.setCursorPos(x + cell[0], y + cell[1]);
        bool beep = false;
        step = edit.key(keys.readKey(KM_GENERAL), beep);
        if (beep) screen.beep();
    }
    screen.hideCursor();
    const std::uint16_t request = step == AttributeEdit::Step::Ok ? apply(edit) : 0;
    screen.restoreRect();
    return request;
}

}  // namespace

std::uint16_t attributeDialog(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                              const SelectionWalk& forEachSelected) {
    return runAttributeBox(state, screen, keys, files, true, [&](const AttributeEdit& edit) {
        // The time stamp first: setting it keeps each file's attributes, which the attribute
        // step then changes.
        if (edit.scope != 1) files.setSelectionTime(edit.parsed.time, edit.parsed.date, true, forEachSelected);
        // Scope 0 runs both steps; scopes 1 and 2 leave out the step for the part that could not
        // be edited.
        if (edit.scope != 2) files.setSelectionAttributes(edit.attr, true, forEachSelected);
        return kAttributesChangedRequest;
    });
}

std::uint16_t imageAttributeDialog(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                                   const ImageAttributeApply& apply) {
    return runAttributeBox(state, screen, keys, files, false, [&](const AttributeEdit& edit) -> std::uint16_t {
        // An empty function object would throw when called, so it counts as nothing applied.
        if (!apply) return 0;
        AttributeChange change;
        change.setStamp = edit.scope != 1;
        change.time = edit.parsed.time;
        change.date = edit.parsed.date;
        change.setAttributes = edit.scope != 2;
        change.attr = edit.attr;
        return apply(change);
    });
}

}  // namespace vx
