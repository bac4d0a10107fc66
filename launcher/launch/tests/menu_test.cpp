// The menu box over a text buffer: layout in columns, keys, separators, the mouse, history items,
// sub-menus and the choice list of askChoiceList.
#include "launcher/launch/menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "launcher/core/launcher_state.h"
#include "launcher/screen/boxes.h"
#include "platform/host/text_buffer.h"
#include "launcher/screen/tests/quiet_screen.h"
#include "launcher/core/tests/scripted_keys.h"

namespace vx {
namespace {

// Drives a real MenuBox with queued keys and checks both what it returns and what it paints. The
// fixture joins an in-memory 80 by 25 screen, a configuration area, a key source and a history,
// all of which the box uses by reference. Keys are queued before showMenu runs, and the beforeKey
// hook looks at the screen while the box waits, because the box is removed again by the time the
// call returns. Menus that must come from the configuration are first written into its memory as
// zero-terminated strings and four-word entries.
constexpr std::uint8_t kFrame = 0x0B;
constexpr std::uint8_t kKey = 0x0E;
constexpr std::uint8_t kText = 0x0F;
constexpr std::uint8_t kKeySel = 0xE0;
constexpr std::uint8_t kTextSel = 0xE1;

// Records are kept per type and numbered from 0. A number past the end, or a type with no records,
// gives an empty string instead of failing; operator[] adds an empty list for an unknown type.
struct FakeHistory : MenuHistory {
    std::map<std::uint8_t, std::vector<std::string>> records;
    std::string historyGetNth(std::uint8_t type, unsigned n) override {
        const auto& r = records[type];
        return n < r.size() ? r[n] : std::string();
    }
};

class MenuTest : public ::testing::Test {
protected:
    // The settings go in before screenInit and clearScreen, so every test starts from an
    // initialised, blank screen with these sizes and colours. The expected positions in the tests
    // depend on the 80 columns and on the message row set here.
    MenuTest() : video(80, 25), arena(0x6000, 0xC000) {
        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_sysl(1);
        cfg.set_X_func(false);  // message row 23
        cfg.set_C_winbox(kFrame);
        cfg.set_C_winbmes(kText);
        // The order of the slots matters: key letter, title text, then the same two for the
        // selected item. The four values differ, so a test can tell from an attribute alone which
        // part was drawn and in which state.
        auto colours = cfg.C_menu();
        colours[0] = kKey;
        colours[1] = kText;
        colours[2] = kKeySel;
        colours[3] = kTextSel;
        screen.screenInit();
        screen.clearScreen();
    }

    // Both column bounds are included, so chars(3, 1, 11) gives 11 characters. Codes 0 to 6 become
    // '#', which lets the expected strings show frame cells without naming the exact frame
    // character.
    std::string chars(int row, int from, int to) const {
        std::string s;
        for (int c = from; c <= to; ++c) {
            const std::uint8_t ch = video.at(c, row).ch;
            s += ch <= 6 ? '#' : static_cast<char>(ch);
        }
        return s;
    }
    std::vector<Cell> snapshot() const { return screenCells(video); }
    // Replaces what is left in the queue, so keys a previous case did not use cannot leak into the
    // next one. It leaves keys.last alone; a test that cares about the opening key sets that
    // itself.
    void press(std::initializer_list<ScriptedKeys::Key> codes) {
        keys.queue.clear();
        for (const auto& k : codes) keys.queue.push_back(k);
    }
    // A menu written into the pool as a menu table of one or more menus.
    std::uint16_t writeMenus(const std::vector<std::vector<std::tuple<KeyCode, std::string, std::uint16_t, std::string>>>& menus) {
        // Stores a zero-terminated string at next and returns its address, leaving next just
        // behind the terminator.
        const auto text = [&](const std::string& s) {
            const std::uint16_t at = next;
            for (char c : s) cfg.setByteAt(next++, static_cast<std::uint8_t>(c));
            cfg.setByteAt(next++, 0);
            return at;
        };
        // The entries are collected first because building them writes their strings to the pool.
        // Only then is the address of the table known: it begins behind the last string, and that
        // address is returned. Each entry is key, title address, flags, command address, and an
        // entry of four zero words ends each menu, so an item with key 0 would cut its menu short.
        std::vector<std::array<std::uint16_t, 4>> words;
        for (const auto& m : menus) {
            for (const auto& [key, title, flags, command] : m) words.push_back({key, text(title), flags, text(command)});
            words.push_back({0, 0, 0, 0});
        }
        const std::uint16_t at = next;
        for (const auto& w : words)
            for (std::uint16_t v : w) {
                cfg.setWordAt(next, v);
                next = static_cast<std::uint16_t>(next + 2);
            }
        return at;
    }

    host::TextBuffer video;
    QuietBios machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena;
    std::uint16_t systemFlags = 0;
    TextScreen screen{video, machine, machine, machine, cfg, arena, systemFlags};
    ScriptedKeys keys{KC_ESC};  // a menu must never wait beyond its keys
    FakeHistory history;
    MenuBox menu{cfg, screen, keys, history};
    // The next free address for strings and tables. It only moves forward, so a test can write
    // several tables, or add strings later, without overwriting what the configuration already
    // points to.
    std::uint16_t next = 0x4400;
};

TEST_F(MenuTest, LayoutInColumns) {
    std::vector<std::string> titles;
    std::vector<MenuItem> items;
    const auto make = [&](int n, int titleLength) {
        titles.assign(static_cast<std::size_t>(n), std::string(static_cast<std::size_t>(titleLength), 'x'));
        items.clear();
        for (int i = 0; i < n; ++i) items.push_back({static_cast<KeyCode>('A' + i % 26), titles[static_cast<std::size_t>(i)], 0, "cmd"});
    };
    // A column is the widest title plus 3, and the right frame stands at x + columns * width. Five
    // items of width 9 asked for at x 75 move to 69, since 69 + 9 = 78. Two columns of
    // 60-character titles shrink from 63 to 39 each, since 2 * 39 = 78 as well. The 11-character
    // box title gives 11 + 3 = 14 although its item needs only 5. With 21 items the box takes 23
    // rows including its frame, so y 10 becomes 2.
    const struct {
        int items;
        int titleLength;
        const char* title;
        int x;
        int y;
        MenuLayout expected;
    } cases[] = {
        {30, 6, " M ", 0, 2, {0, 2, 9, 2, 15}},          // 30 items with message row 23: two columns of 15
        {21, 6, " M ", 0, 2, {0, 2, 9, 1, 21}},          // 21 items still fit one column
        {22, 6, " M ", 0, 2, {0, 2, 9, 2, 11}},
        {5, 6, " M ", 75, 2, {69, 2, 9, 1, 5}},          // moved left to stay on the screen
        {30, 60, " M ", 0, 2, {0, 2, 39, 2, 15}},        // too wide for two columns: the width is shared
        {1, 2, " Exec menu ", 0, 2, {0, 2, 14, 1, 1}},   // the box title is the widest text
        {21, 6, " M ", 0, 10, {0, 2, 9, 1, 21}},         // moved up to stay above the last row
    };
    for (const auto& c : cases) {
        make(c.items, c.titleLength);
        const MenuLayout l = menu.layout(c.x, c.y, c.title, items);
        EXPECT_EQ(l.x, c.expected.x) << c.items;
        EXPECT_EQ(l.y, c.expected.y) << c.items;
        EXPECT_EQ(l.width, c.expected.width) << c.items;
        EXPECT_EQ(l.columns, c.expected.columns) << c.items;
        EXPECT_EQ(l.rows, c.expected.rows) << c.items;
    }
}

TEST_F(MenuTest, ThirtyItemsAreDrawnInTwoColumnsOfFifteen) {
    std::vector<std::string> titles;
    std::vector<MenuItem> items;
    for (int i = 0; i < 30; ++i) titles.push_back("item" + std::to_string(i));
    for (int i = 0; i < 30; ++i) items.push_back({static_cast<KeyCode>(i < 26 ? 'A' + i : '0' + i - 26), titles[static_cast<std::size_t>(i)], 0, ""});
    std::vector<std::string> rows;
    // Only the first wait is recorded, while the box is still on the screen. Rows 2 to 18 are the
    // top frame, 15 item rows and the bottom frame.
    keys.beforeKey = [&] {
        if (rows.empty())
            for (int r = 2; r <= 18; ++r) rows.push_back(chars(r, 0, 20));
    };
    press({{KC_ESC}});
    EXPECT_FALSE(menu.showMenu(0, 2, " M ", items));
    ASSERT_EQ(rows.size(), 17u);
    // width 6 + 3 = 9 per column; the box spans columns 0-18 and rows 2-18.
    EXPECT_EQ(rows[0].substr(0, 20), "## M ############## ");
    // Items run down the first column before the second starts, so item 15 stands beside item 0.
    // The last one, item 29, has the key '0' + 29 - 26 = '3' and ends the second column beside
    // item 14.
    EXPECT_EQ(rows[1].substr(0, 20), "#A item0  P item15# ");
    EXPECT_EQ(rows[15].substr(0, 20), "#O item14 3 item29# ");
    EXPECT_EQ(rows[16].substr(0, 20), "################### ");
}

// The box opens at row 2, so item 0 is on row 3 and the pointer at row 5 means item 2, "beta",
// with the separator counted as an item. Pressing there selects it; releasing on row 6 chooses
// nothing but leaves "beta" selected, which is why Enter then gives "b-cmd".
TEST_F(MenuTest, KeysChooseAndLeave) {
    const std::vector<MenuItem> items = {
        {'A', "alpha", 1, "a-cmd"},  {KC_SEPARATOR, "", 0, ""},    {'B', "beta", 2, "b-cmd"},
        {0x106E, "shift n", 3, "n-cmd"}, {'N', "plain n", 4, "N-cmd"}, {'C', "gamma", 5, "c-cmd"},
    };
    const struct {
        std::vector<ScriptedKeys::Key> keys;
        KeyCode opener;
        std::optional<std::string> chosen;
    } cases[] = {
        {{{KC_ENTER}}, 0, "a-cmd"},
        {{{KC_DOWN}, {KC_ENTER}}, 0, "b-cmd"},               // over the separator
        {{{KC_DOWN}, {KC_UP}, {KC_ENTER}}, 0, "a-cmd"},      // back over it
        {{{KC_UP}, {KC_ENTER}}, 0, "c-cmd"},                 // from the first item to the last
        {{{KC_PDOWN}, {KC_DOWN}, {KC_ENTER}}, 0, "a-cmd"},   // from the last to the first
        {{{KC_SHIFT | KC_DOWN}, {KC_SHIFT | KC_UP}, {KC_ENTER}}, 0, "a-cmd"},
        {{{'B'}}, 0, "b-cmd"},
        {{{KC_SHIFT | 'N'}}, 0, "n-cmd"},                     // Shift+N is 106Eh
        {{{'N'}}, 0, "N-cmd"},
        {{{KC_ESC}}, 0, std::nullopt},
        {{{'Q'}, {KC_ENTER}}, 0, "a-cmd"},                    // an unknown key does nothing
        {{{KC_F1 + 1}}, KC_F1 + 1, std::nullopt},            // the key that opened the menu closes it
        {{{KC_MOUSERU}}, 0, std::nullopt},
        // The pointer: item (mx / w) * rows + my, chosen when the button goes up on the same item.
        {{{KC_MOUSELD, {3, 5}}, {KC_MOUSELU, {3, 5}}}, 0, "b-cmd"},
        {{{KC_MOUSELD, {3, 5}}, {KC_MOUSELU, {3, 6}}, {KC_ENTER}}, 0, "b-cmd"},
        {{{KC_MOUSELD, {40, 5}}, {KC_ENTER}}, 0, "a-cmd"},  // outside: nothing
    };
    for (const auto& c : cases) {
        const auto before = snapshot();
        keys.queue.assign(c.keys.begin(), c.keys.end());
        // The box compares its keys with the one that opened it, so the opener has to be in place
        // before showMenu. With 0 none of the keys in the table matches it.
        keys.last = c.opener;
        const auto got = menu.showMenu(0, 2, " T ", items);
        ASSERT_EQ(got.has_value(), c.chosen.has_value());
        if (got) {
            EXPECT_EQ(got->text, *c.chosen);
        }
        // However the menu is left, by a choice, ESC, the opening key or the mouse, the screen
        // must be as it was and no saved screen area may remain outstanding.
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(screen.savesOutstanding(), 0);
    }
    EXPECT_EQ(keys.modes.front(), KM_MENU);
}

TEST_F(MenuTest, ChoosingGivesTheFlagsWord) {
    const std::vector<MenuItem> items = {{'A', "alpha", 0x0208, "a"}, {'B', "beta", 0x4001, "b"}};
    press({{'B'}});
    const auto got = menu.showMenu(0, 2, " T ", items);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->flags, 0x4001);
}

TEST_F(MenuTest, SelectionIsDrawnInTheSelectedColours) {
    const std::vector<MenuItem> items = {{'A', "alpha", 0, "a"}, {'B', "beta", 0, "b"}};
    std::vector<std::pair<std::uint8_t, std::uint8_t>> seen;
    // Row 4 holds item 1: its key letter is in column 1 and its title starts in column 3. The hook
    // runs once before Down and once before ESC, which gives one sample with the item unselected
    // and one with it selected.
    keys.beforeKey = [&] { seen.emplace_back(video.at(1, 4).attr, video.at(3, 4).attr); };
    press({{KC_DOWN}, {KC_ESC}});
    menu.showMenu(0, 2, " T ", items);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(kKey, kText));        // row of item 1 while item 0 is selected
    EXPECT_EQ(seen[1], std::make_pair(kKeySel, kTextSel));  // and when it is
}

// %H reads history type 0 and %h type 1, with the record number after it, blanks allowed: "%H1"
// gives "ls -l" and "%h 0" gives "D:\SRC". The whole command must be such a reference; "%h1 more"
// is returned unchanged. With an empty title the item shows the same text it would give.
TEST_F(MenuTest, HistoryItemsShowAndGiveTheRecord) {
    history.records[0] = {"make all", "ls -l"};
    history.records[1] = {"D:\\SRC", "D:\\DOC"};
    const std::vector<MenuItem> items = {{'1', "", 0, "%H1"}, {'2', "", 0, "%h 0"}, {'3', "", 0, "plain %C"},
                                         {'4', "", 0, "%h1 more"}};
    std::string shown;
    keys.beforeKey = [&] {
        if (shown.empty()) shown = chars(3, 1, 11) + "|" + chars(4, 1, 11) + "|" + chars(5, 1, 11);
    };
    const struct {
        KeyCode key;
        const char* text;
    } cases[] = {{'1', "ls -l"}, {'2', "D:\\SRC"}, {'3', "plain %C"}, {'4', "%h1 more"}};
    for (const auto& c : cases) {
        shown.clear();
        press({{c.key}});
        const auto got = menu.showMenu(0, 2, " T ", items);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, c.text);
    }
    EXPECT_EQ(shown, "1 ls -l   #|2 D:\\SRC  #|3 plain %C#");
}

// %M1 opens the second menu of the table, as menus count from 0. The result comes from the item
// finally chosen, so S then Y gives flags 11 and not the 1 of the item that led there. A sub-menu
// takes the title of its item and appears at the same corner, so one screen position is enough to
// read each title. After ESC the parent waits for a key again, which adds a third title to that
// case.
TEST_F(MenuTest, SubMenusByTheirNumber) {
    cfg.setPointer(Keyword::M_sub, writeMenus({
                                       {{'X', "x0", 10, "zero"}},
                                       {{'Y', "y1", 11, "one"}, {'Z', "z1", 12, "%M0"}},
                                   }));
    const std::vector<MenuItem> items = {{'S', "Sub", 1, "%M1"}, {'T', "", 2, "%M0"}, {'P', "plain", 3, "p"}};
    std::vector<std::string> titles;
    keys.beforeKey = [&] { titles.push_back(chars(2, 2, 6)); };
    const struct {
        std::vector<ScriptedKeys::Key> keys;
        std::optional<std::string> text;
        std::uint16_t flags;
        std::vector<std::string> titles;
    } cases[] = {
        {{{'S'}, {'Y'}}, "one", 11, {" T ##", "Sub##"}},
        {{{'S'}, {'Z'}, {'X'}}, "zero", 10, {" T ##", "Sub##", "z1###"}},  // nested twice
        {{{'S'}, {KC_ESC}, {'P'}}, "p", 3, {" T ##", "Sub##", " T ##"}},  // left: back in this menu
        {{{'T'}, {'X'}}, "zero", 10, {" T ##", " T ##"}},                 // no title: the box title
    };
    for (const auto& c : cases) {
        titles.clear();
        keys.queue.assign(c.keys.begin(), c.keys.end());
        const auto before = snapshot();
        const auto got = menu.showMenu(0, 2, " T ", items);
        ASSERT_EQ(got.has_value(), c.text.has_value());
        EXPECT_EQ(got->text, *c.text);
        EXPECT_EQ(got->flags, c.flags);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(MenuTest, MenusOfATableAndChoiceListThroughBoxes) {
    const std::uint16_t at = writeMenus({{{'A', "first", 7, "one"}}, {{'B', "second", 8, "two"}, {'C', "third", 9, "three"}}});
    cfg.setPointer(Keyword::M_exec, at);
    // Reading menu 1 must skip the entries of menu 0 and stop at its own zero entry, which leaves
    // exactly two items.
    const auto items = menuItems(cfg, cfg.M_exec().menu(1));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].title, "third");
    EXPECT_EQ(items[1].command, "three");

    // S_copy in the menu box: the item's value is the answer.
    const auto slot = [&](std::size_t i, KeyCode key, const char* title, std::uint16_t value) {
        const auto a = static_cast<std::uint16_t>(keywordInfo(Keyword::S_copy).address + i * kMenuEntrySize);
        const std::uint16_t t = next;
        for (const char* p = title; *p; ++p) cfg.setByteAt(next++, static_cast<std::uint8_t>(*p));
        cfg.setByteAt(next++, 0);
        cfg.setWordAt(a, key);
        cfg.setWordAt(static_cast<std::uint16_t>(a + 2), t);
        cfg.setWordAt(static_cast<std::uint16_t>(a + 4), value);
        cfg.setWordAt(static_cast<std::uint16_t>(a + 6), 0);
    };
    slot(0, 'N', "New date only", 1);
    slot(1, 'O', "Overwrite", 3);
    // Key 0 ends the list after the two real choices.
    slot(2, 0, "", 0);
    LauncherState state{cfg};
    Boxes boxes{state, screen, keys};
    boxes.setChoiceMenu(&menu);
    std::string titleRow;
    // The choice box is centred: its title row is (23 - 5) / 2 = 9, and the title starts two
    // columns inside the left edge, at (80 - 23) / 2 + 2 = 30. The row is read while the box waits
    // for its key.
    keys.beforeKey = [&] { titleRow = chars((23 - 5) / 2, 0, 79); };
    const struct {
        KeyCode key;
        int value;
    } cases[] = {{'O', 3}, {'N', 1}, {KC_ESC, -1}};
    // The answer is the value stored with the item, not its position: 'O' is the second item but
    // gives 3. Leaving with ESC gives -1, which no stored value here uses.
    for (const auto& c : cases) {
        press({{c.key}});
        EXPECT_EQ(boxes.askChoiceList("README.TXT"), c.value);
        EXPECT_NE(titleRow.find(" <README.TXT> "), std::string::npos) << titleRow;
        EXPECT_EQ(titleRow.find(" <README.TXT> "), static_cast<std::size_t>((80 - 23) / 2 + 2)) << titleRow;
    }
}

}  // namespace
}  // namespace vx
