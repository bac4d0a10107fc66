/*
 * Lays out, draws and runs a box of choices and returns a copy of the chosen text with its flags.
 * menuItems turns configuration entries into views, layout works out the position and columns, and
 * showMenu draws through drawItem and loops on keys until something is chosen or the box is left.
 * A chosen history reference is replaced by its record, and a sub-menu reference leads through
 * showSubMenu back into showMenu, with depth_ counting the nesting. Each opened box is paired with
 * one restoreRect, so nested boxes are closed in reverse order.
 */
#include "launcher/launch/menu.h"

#include <algorithm>
#include <cctype>

namespace vx {

namespace {

// Tells whether a byte begins a two-byte character; 0xA0 to 0xDF count as single characters.
bool isLead(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// The longest prefix of text of at most room bytes that ends on a whole character.
std::string_view cutWhole(std::string_view text, int room) {
    if (room <= 0) return {};
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = isLead(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
        // Stops before a character that does not fit, and before a lead byte whose second byte is
        // missing. Two two-byte characters with room 3 give 2 bytes.
        if (n + len > static_cast<std::size_t>(room) || n + len > text.size()) break;
        n += len;
    }
    return text.substr(0, n);
}

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

bool isSeparator(const MenuItem& item) { return item.key == KC_SEPARATOR; }

// The character that stands for an item's key: a plain character, or the letter of Shift+letter.
char keyCharacter(KeyCode key) {
    const auto c = static_cast<std::uint8_t>(key & 0xFF);
    if (key < KC_NAMED && c >= 0x20) return static_cast<char>(c);
    if ((key & ~KC_SHIFT) < KC_NAMED && std::isalpha(c)) return static_cast<char>(c);
    // Keys without a printable character get a blank, which keeps the item texts aligned.
    return ' ';
}

// "%M" and a number at the start of a template: the number.
std::optional<unsigned> subMenuNumber(std::string_view text) {
    if (text.size() < 3 || text[0] != '%' || text[1] != 'M') return std::nullopt;
    std::size_t i = 2;
    unsigned n = 0;
    bool digits = false;
    // The bound on n stops the reading after four significant digits, so the number cannot
    // overflow. Text after the digits is ignored: "%M3 x" gives 3.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 1000) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        digits = true;
        ++i;
    }
    if (!digits) return std::nullopt;
    return n;
}

}  // namespace

// The items point into the configuration's strings and copy nothing, so the vector must not be
// used after those strings change or go away.
std::vector<MenuItem> menuItems(const ConfigArea& cfg, const Menu& menu) {
    std::vector<MenuItem> items;
    items.reserve(menu.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const MenuEntry e = menu[i];
        items.push_back({e.key, cfg.stringAt(e.title), e.flags, cfg.stringAt(e.command)});
    }
    return items;
}

std::vector<MenuItem> menuItems(const ConfigArea& cfg, const ChoiceArray& choices) {
    std::vector<MenuItem> items;
    items.reserve(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const MenuEntry e = choices[i];
        items.push_back({e.key, cfg.stringAt(e.title), e.flags, cfg.stringAt(e.command)});
    }
    return items;
}

MenuBox::MenuBox(const ConfigArea& cfg, TextScreen& screen, KeySource& keys, MenuHistory& history)
    : cfg_(cfg), screen_(screen), keys_(keys), history_(history) {}

std::optional<std::pair<std::uint8_t, unsigned>> MenuBox::historyReference(std::string_view command) {
    if (command.size() < 3 || command[0] != '%' || (command[1] != 'H' && command[1] != 'h')) return std::nullopt;
    unsigned n = 0;
    std::size_t i = 2;
    while (i < command.size() && command[i] == ' ') ++i;
    bool digits = false;
    // Digits stop being read once n reaches 10000. "%H123456" therefore stops before the 6, and
    // the check for leftover text rejects it instead of naming a wrong record.
    while (i < command.size() && command[i] >= '0' && command[i] <= '9' && n < 10000) {
        n = n * 10 + static_cast<unsigned>(command[i] - '0');
        digits = true;
        ++i;
    }
    while (i < command.size() && command[i] == ' ') ++i;
    // Only a template that is the reference alone names a record.
    if (!digits || i != command.size()) return std::nullopt;
    // "%H 12" gives type 0 and record 12, "%h 12" type 1 and the same record.
    return std::make_pair(static_cast<std::uint8_t>(command[1] == 'H' ? 0 : 1), n);
}

std::string MenuBox::shownText(const MenuItem& item) {
    if (!item.title.empty()) return std::string(item.title);
    if (const auto ref = historyReference(item.command)) return history_.historyGetNth(ref->first, ref->second);
    return std::string(item.command);
}

MenuLayout MenuBox::layout(int x, int y, std::string_view title, std::span<const MenuItem> items) {
    MenuLayout l;
    if (items.empty()) return l;
    // The title counts towards the width as an item does; separators do not, since they are drawn
    // to fit the column.
    int longest = static_cast<int>(title.size());
    for (const MenuItem& item : items) {
        if (isSeparator(item)) continue;
        longest = std::max(longest, static_cast<int>(shownText(item).size()));
    }
    const int screenWidth = static_cast<int>(cfg_.T_width());
    const int last = static_cast<int>(items.size()) - 1;
    // A screen too small for even one row of items still gets one row per column.
    const int perColumn = std::max(1, messageRow(cfg_) - 2);
    // The three additional cells are the key character, the blank after it and one cell between
    // this column and the next or the frame.
    l.width = longest + 3;
    l.columns = last / perColumn + 1;
    // Both divisions round up, which spreads the items evenly: 25 items with 20 per column give 24
    // / 20 + 1 = 2 columns and (24 + 2) / 2 = 13 rows, not 20 and 5.
    l.rows = (last + l.columns) / l.columns;
    // Columns that do not fit together are narrowed and drawItem cuts their texts: three columns
    // of 30 on an 80-column screen become 78 / 3 = 26 wide. At least 4 cells remain, enough for
    // one character of text.
    if (l.width * l.columns >= screenWidth - 1) l.width = std::max(4, (screenWidth - 2) / l.columns);
    // Moves the box left until its right border is in column screenWidth - 2: width 30 at x 60 on
    // 80 columns moves to 48.
    if (l.width * l.columns + x >= screenWidth - 1) x = screenWidth - 2 - l.width * l.columns;
    // The box stays on the screen: it is moved up rather than drawn past the last row.
    const int lastRow = static_cast<int>(cfg_.T_height());
    if (y + l.rows + 1 > lastRow) y = lastRow - l.rows - 1;
    l.x = std::max(0, x);
    l.y = std::max(0, y);
    return l;
}

void MenuBox::drawItem(const MenuLayout& l, std::span<const MenuItem> items, std::size_t i, bool selected) {
    // Items run down a column before the next one starts. With 13 rows and width 20, item 15 is in
    // column 1, row 2, drawn at x + 21, y + 3. The mouse test in showMenu inverts this formula, so
    // the two must change together.
    const int column = l.x + 1 + static_cast<int>(i) / l.rows * l.width;
    const int row = l.y + 1 + static_cast<int>(i) % l.rows;
    const MenuItem& item = items[i];
    if (isSeparator(item)) {
        screen_.putText(column, row, low(cfg_.C_winbox()), std::string(static_cast<std::size_t>(l.width - 1), '-'));
        return;
    }
    const auto colours = cfg_.C_menu();
    // The four colours are key and text of a plain item, then key and text of the selected one.
    const std::uint8_t keyColour = colours[selected ? 2 : 0];
    const std::uint8_t textColour = colours[selected ? 3 : 1];
    const char key[1] = {keyCharacter(item.key)};
    screen_.putText(column, row, keyColour, std::string_view(key, 1));
    std::string text = " ";
    text += cutWhole(shownText(item), l.width - 3);
    // Padding to the full cell lets the selection colour cover the whole width, not just the text.
    text.resize(static_cast<std::size_t>(std::max(1, l.width - 2)), ' ');
    screen_.putText(column + 1, row, textColour, text);
}

std::optional<MenuChoice> MenuBox::showMenu(int x, int y, std::string_view title, std::span<const MenuItem> items) {
    if (items.empty()) return std::nullopt;
    const MenuLayout l = layout(x, y, title, items);
    const std::size_t last = items.size() - 1;
    // Taken before the loop reads any key: pressing the key that opened the menu again closes it,
    // unless an item uses that key.
    const KeyCode opener = keys_.lastKey();

    screen_.openBox(l.x, l.y, l.x + l.width * l.columns, l.y + l.rows + 1, low(cfg_.C_winbox()));
    screen_.putText(l.x + 2, l.y, low(cfg_.C_winbmes()), cutWhole(title, l.width * l.columns - 3));
    for (std::size_t i = 0; i < items.size(); ++i) drawItem(l, items, i, false);

    std::optional<MenuChoice> result;
    std::size_t sel = 0;
    const auto rows = static_cast<std::size_t>(l.rows);
    for (;;) {
        // A menu of separators alone has nothing to choose: it is left at once.
        if (std::all_of(items.begin(), items.end(), isSeparator)) break;
        while (isSeparator(items[sel])) sel = sel == last ? 0 : sel + 1;
        // By now sel is on a real item, since separators have been skipped forwards.
        drawItem(l, items, sel, true);
        KeyCode key = keys_.readKey(KM_MENU);
        // The highlight is removed before the key is handled, so no branch below has to do it,
        // whatever it does to sel.
        drawItem(l, items, sel, false);

        const MouseCell cell = keys_.mouseCell();
        const int mx = cell.col - l.x - 1;
        const int my = cell.row - l.y - 1;
        std::optional<std::size_t> pointed;
        if (mx >= 0 && mx < l.width * l.columns - 1 && my >= 0 && my < l.rows) {
            // Inverse of the placement in drawItem: with 13 rows and width 20, mx 25 and my 2 give
            // 1 * 13 + 2 = 15. The check against last rules out the unused rows of the final
            // column.
            const auto p = static_cast<std::size_t>(mx / l.width * l.rows + my);
            if (p <= last) pointed = p;
        }

        bool choose = false;
        bool leave = false;
        switch (key) {
        case KC_ENTER: choose = true; break;
        case KC_ESC:
        case KC_MOUSERU: leave = true; break;
        case KC_UP:
            sel = sel == 0 ? last : sel - 1;
            // Going up must step over a separator here; the forward skip at the top of the loop
            // would otherwise return to the item just left.
            if (isSeparator(items[sel])) sel = sel == 0 ? last : sel - 1;
            break;
        case KC_DOWN: sel = sel == last ? 0 : sel + 1; break;
        // Moves one column left on the same row; from the first column it goes to the first item.
        // With 13 rows, 15 goes to 2 and 5 to 0.
        case KC_LEFT: sel = sel <= rows ? 0 : sel - rows; break;
        // A shorter last column is handled by stopping at the last item: of 25 items, 15 goes to
        // 24.
        case KC_RIGHT: sel = std::min(last, sel + rows); break;
        case KC_PUP:
        case KC_SHIFT | KC_UP: sel = 0; break;
        case KC_PDOWN:
        case KC_SHIFT | KC_DOWN: sel = last; break;
        case KC_MOUSELD:
            if (pointed) sel = *pointed;
            break;
        // Releasing the button chooses only over the selected item, so pressing on one item and
        // releasing on another chooses nothing.
        case KC_MOUSELU: choose = pointed && *pointed == sel; break;
        default: {
            const auto c = static_cast<std::uint8_t>(key & 0xFF);
            if ((key & KC_SHIFT) != 0 && (key & ~KC_SHIFT) < KC_NAMED && std::isalpha(c))
                key = static_cast<KeyCode>(KC_SHIFT | std::tolower(c));
            const auto hit = std::find_if(items.begin(), items.end(), [key](const MenuItem& m) {
                return !isSeparator(m) && m.key == key;
            });
            if (hit != items.end()) {
                sel = static_cast<std::size_t>(hit - items.begin());
                choose = true;
            } else if (key == opener && opener != 0) {
                leave = true;
            }
            break;
        }
        }
        if (leave) break;
        if (!choose) continue;

        const MenuItem& item = items[sel];
        MenuChoice choice{std::string(item.command), item.flags};
        if (const auto ref = historyReference(item.command)) choice.text = history_.historyGetNth(ref->first, ref->second);
        // Tested after the history lookup, so a record that starts with "%M" and a number opens a
        // menu too. The depth limit ends menus that refer to each other in a circle: at depth 8
        // the text is returned as an ordinary choice.
        if (const auto n = subMenuNumber(choice.text); n && depth_ < 8) {
            const std::string_view subTitle = item.title.empty() ? title : item.title;
            ++depth_;
            auto sub = showSubMenu(*n, x, y, subTitle);
            --depth_;
            // Leaving the sub-menu without a choice, or naming one that has no items, returns to
            // this menu with the same item selected.
            if (!sub) continue;
            result = std::move(sub);
            break;
        }
        result = std::move(choice);
        break;
    }
    // All ways out of the loop arrive here, so the box is removed whether or not something was
    // chosen.
    screen_.restoreRect();
    return result;
}

std::optional<MenuChoice> MenuBox::showSubMenu(unsigned n, int x, int y, std::string_view title) {
    const MenuTable table = cfg_.M_sub();
    if (table.empty()) return std::nullopt;
    const std::vector<MenuItem> items = menuItems(cfg_, table.menu(n));
    return showMenu(x, y, title, items);
}

int MenuBox::chooseFromList(std::string_view title, const ChoiceArray& list) {
    const std::vector<MenuItem> items = menuItems(cfg_, list);
    // Centres a box assumed to be 23 cells wide: column 28 on an 80-column screen. layout still
    // moves it if the real box does not fit there.
    const int x = (static_cast<int>(cfg_.T_width()) - 23) / 2;
    const int y = (messageRow(cfg_) - 5) / 2;
    const auto choice = showMenu(x, y, title, items);
    // The flags word is unsigned, so -1 cannot be mistaken for a chosen value, and 0 remains a
    // valid choice.
    return choice ? static_cast<int>(choice->flags) : -1;
}

}  // namespace vx
