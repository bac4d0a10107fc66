// The menu box: the items of a menu (M_exec, M_pjump, M_sub, M_wid) or of a choice list (S_sort,
// S_comp, S_copy) in a framed box, laid out in columns when they do not fit one, chosen by the
// cursor keys, by an item's key or by the mouse. An item whose template is "%M" and a number opens
// that menu of M_sub in its place; an item without a title shows its template, or the history
// record that a template of "%H" or "%h" and a number names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_area.h"
#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/screen/boxes.h"
#include "launcher/screen/text_screen.h"

namespace vx {

// One item as the box shows it.
struct MenuItem {
    KeyCode key = 0;           // KC_SEPARATOR: a separator line
    std::string_view title;
    std::uint16_t flags = 0;   // CommandFlags, or the item's number in a choice list
    std::string_view command;  // the template
};

// The items of a menu of a menu table (up to its key-0 entry) and of a choice array.
std::vector<MenuItem> menuItems(const ConfigArea& cfg, const Menu& menu);
std::vector<MenuItem> menuItems(const ConfigArea& cfg, const ChoiceArray& choices);

// The history records an item may show: record n (from 0) of type 0 or 1; empty when absent.
class MenuHistory {
public:
    virtual ~MenuHistory() = default;
    virtual std::string historyGetNth(std::uint8_t type, unsigned n) = 0;
};

// What a menu gives back: the chosen item's template (or the history text it names) and its
// flags word.
struct MenuChoice {
    std::string text;
    std::uint16_t flags = 0;
};

// Where the box of a menu lies: its left column, top row, width of a column, columns and rows.
struct MenuLayout {
    int x = 0;
    int y = 0;
    int width = 0;
    int columns = 1;
    int rows = 0;
};

class MenuBox final : public ChoiceMenu {
public:
    MenuBox(const ConfigArea& cfg, TextScreen& screen, KeySource& keys, MenuHistory& history);

    // The box for items at (x, y) titled title; nothing when left without a choice or when there
    // are no items.
    std::optional<MenuChoice> showMenu(int x, int y, std::string_view title, std::span<const MenuItem> items);
    // Menu n of M_sub (the %M escape and "%M" items); a menu that does not exist gives nothing.
    std::optional<MenuChoice> showSubMenu(unsigned n, int x, int y, std::string_view title);

    // The layout showMenu uses for items at (x, y) (computed, nothing drawn); rows 0: no items.
    MenuLayout layout(int x, int y, std::string_view title, std::span<const MenuItem> items);

    // ChoiceMenu: S_copy through askChoiceList, at row 1 in the middle of the screen.
    int chooseFromList(std::string_view title, const ChoiceArray& list) override;

private:
    // The text an item shows: its title, else its template or the history record it names.
    std::string shownText(const MenuItem& item);
    void drawItem(const MenuLayout& l, std::span<const MenuItem> items, std::size_t i, bool selected);
    // The history type and record number of a template "%H n" / "%h n", if it is one.
    static std::optional<std::pair<std::uint8_t, unsigned>> historyReference(std::string_view command);

    const ConfigArea& cfg_;
    TextScreen& screen_;
    KeySource& keys_;
    MenuHistory& history_;
    int depth_ = 0;  // sub-menus open inside this box
};

}  // namespace vx
