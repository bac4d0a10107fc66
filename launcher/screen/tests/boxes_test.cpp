/*
 * Runs the message, choice and question boxes on an in-memory 80 by 25 screen and checks their
 * answers, characters, colours and the restored background. Keys come from a scripted queue that
 * falls back to ESC when empty, so a box that reads too much ends instead of hanging. A box is
 * gone once its call returns; its look is therefore captured in the beforeKey hook, which runs
 * while the box waits for a key. Screen snapshots from before and after, with the count of
 * outstanding saves, show that the covered region came back.
 */
#include "launcher/screen/tests/quiet_screen.h"
#include "launcher/core/tests/scripted_keys.h"
#include "launcher/screen/boxes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/text_buffer.h"

namespace vx {
namespace {

// Colours compared within one test differ from one another, so a swapped attribute is noticed.
// kMes and kItem can share 0x0E because message box and choice box colours are checked in separate
// tests.
constexpr std::uint8_t kSpace = 0x1F;
constexpr std::uint8_t kFrame = 0x0B;
constexpr std::uint8_t kMes = 0x0E;
constexpr std::uint8_t kErr = 0x4F;
constexpr std::uint8_t kItem = 0x0E;
constexpr std::uint8_t kPrompt = 0x0F;
constexpr std::uint8_t kSelected = 0xE0;

using FakeMachine = QuietBios;

// Members are built in declaration order: the screen is made from the buffer, machine,
// configuration and arena, and the boxes from the state, screen and keys, so these must stay
// declared before their users.
class BoxesTest : public ::testing::Test {
protected:
    BoxesTest() : video(80, 25), arena(0x6000, 0xC000) {
        cfg.set_T_width(80);
        // T_height is the number of the last row, not the row count: the 25-row buffer goes with
        // 24.
        cfg.set_T_height(24);
        cfg.set_X_sysl(2);
        cfg.set_X_func(true);  // message row 24 - 2 - 1 = 21: boxes centre on row 10
        cfg.set_X_beep(true);
        cfg.set_C_space(kSpace);
        cfg.set_C_winbox(kFrame);
        cfg.set_C_mes(kMes);
        cfg.set_C_err(kErr);
        auto menu = cfg.C_menu();
        menu[0] = kItem;
        menu[1] = kPrompt;
        menu[2] = kSelected;
        screen.screenInit();
        screen.clearScreen();
        fillPattern();
    }

    void fillPattern() {
        for (int r = 0; r < video.height(); ++r) {
            for (int c = 0; c < video.width(); ++c) {
                // Neighbouring cells differ and a row starts three letters after the one above, so
                // a region put back one row or column off shows up. Row 10, column 30 gives (30 +
                // 30) % 26 = 8, the letter 'i'.
                const auto ch = static_cast<std::uint8_t>('a' + (r * 3 + c) % 26);
                video.writeString(CursorPos{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r)}, 0x07, {&ch, 1});
            }
        }
    }
    std::vector<Cell> snapshot() const { return screenCells(video); }
    // Row text with the frame characters shown as r 7 L J | -.
    std::string chars(int row, int from, int to) const { return framedText(video, row, from, to); }
    void press(std::initializer_list<KeyCode> codes) {
        for (KeyCode k : codes) keys.queue.push_back({k, {}});
    }

    host::TextBuffer video;
    FakeMachine machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena;
    std::uint16_t systemFlags = 0;
    TextScreen screen{video, machine, machine, machine, cfg, arena, systemFlags};
    LauncherState state{cfg};
    ScriptedKeys keys{KC_ESC};  // a box must never wait beyond its keys
    Boxes boxes{state, screen, keys};
};

TEST(MessageRow, FollowsHeightStatusLinesAndFunctionKeyLine) {
    const struct {
        int height, sysl;
        bool func;
        int row;
    } cases[] = {{24, 2, true, 21}, {24, 2, false, 22}, {24, 0, false, 24}, {49, 1, true, 47}};
    // The expected row is T_height less X_sysl, less one more while X_func is on: 49 - 1 - 1 = 47,
    // and 24 - 2 = 22 without the function key line.
    for (const auto& c : cases) {
        ConfigArea cfg;
        cfg.set_T_height(static_cast<std::uint16_t>(c.height));
        cfg.set_X_sysl(static_cast<std::uint16_t>(c.sysl));
        cfg.set_X_func(c.func);
        EXPECT_EQ(messageRow(cfg), c.row) << c.height << " " << c.sysl << " " << c.func;
    }
}

TEST_F(BoxesTest, MessageBoxIsCentredTitledAndRestored) {
    // The frame is the text plus a blank and an edge on both sides: 15 characters make 19 columns,
    // starting at (80 - 19) / 2 = 30 and ending at 48. For "Ab" the seven-character title sets the
    // size instead: 10 columns, from (80 - 10) / 2 = 35 to 44.
    const struct {
        std::string text;
        bool error;
        int left, right, textCol;  // frame columns, first column of the text
        std::string top;           // top edge as shown
    } cases[] = {
        {"Drive not ready", true, 30, 48, 32, "r- Error ---------7"},
        {"Insert new disk", false, 30, 48, 32, "r-----------------7"},
        // Exactly T_width - 4 bytes: the frame spans the whole row.
        {std::string(76, 'x'), false, 0, 79, 2, "r" + std::string(78, '-') + "7"},
        // Longer than the screen allows: cut to T_width - 4.
        {std::string(90, 'y'), false, 0, 79, 2, "r" + std::string(78, '-') + "7"},
        // A text shorter than the title: the box widens so that the title stays between corners.
        {"Ab", true, 35, 44, 37, "r- Error 7"},
    };
    for (const auto& c : cases) {
        fillPattern();
        const auto before = snapshot();
        const int depth = screen.savesOutstanding();
        const int beeps = machine.beeps;
        std::vector<std::string> rows;
        ScriptedKeys peek{KC_ESC};
        peek.beforeKey = [&] {
            // Message row 21 halves to row 10 for the text, so the edges are on rows 9 and 11.
            // They have to be read here, because messageBox has put the old cells back by the time
            // it returns.
            for (int r = 9; r <= 11; ++r) rows.push_back(chars(r, c.left, c.right));
        };
        peek.queue.push_back({KC_MOUSELD, {}});  // any key closes it, a mouse button too
        Boxes b{state, screen, peek};
        b.messageBox(c.text, c.error);

        // Three rows mean the hook ran once, so exactly one key was read; the ASSERT also guards
        // the indexing below.
        ASSERT_EQ(rows.size(), 3u) << c.text;
        EXPECT_EQ(rows[0], c.top) << c.text;
        const std::string shown = c.text.substr(0, 76);
        const int width = c.right - c.left - 1;
        std::string middle = "|" + std::string(static_cast<std::size_t>(width), ' ') + "|";
        middle.replace(static_cast<std::size_t>(c.textCol - c.left), shown.size(), shown);
        EXPECT_EQ(rows[1], middle) << c.text;
        EXPECT_EQ(rows[2], "L" + std::string(static_cast<std::size_t>(width), '-') + "J");
        EXPECT_EQ(machine.beeps, beeps + 1);
        EXPECT_EQ(snapshot(), before) << "the region under the box is back: " << c.text;
        EXPECT_EQ(screen.savesOutstanding(), depth);
    }
}

TEST_F(BoxesTest, MessageBoxColours) {
    std::vector<std::uint8_t> attrs;
    ScriptedKeys peek{KC_ESC};
    // Frame corner, title, text.
    peek.beforeKey = [&] { attrs = {video.at(30, 9).attr, video.at(32, 9).attr, video.at(32, 10).attr}; };
    peek.queue.push_back({'x', {}});
    Boxes b{state, screen, peek};
    b.messageBox("Drive not ready", true);
    // C_err colours just the title, here its leading blank at column 32; the text of the error
    // message is in C_mes.
    EXPECT_EQ(attrs, (std::vector<std::uint8_t>{kFrame, kErr, kMes}));
}

TEST_F(BoxesTest, MessageBoxWaitsForOneRawKey) {
    press({'q', 'z'});
    boxes.messageBox("Insert new disk", false);
    // One 'g' is a single getKey call, as opposed to 'r' for readKey. The second key has to stay
    // queued, since it belongs to whatever reads next.
    EXPECT_EQ(keys.served, "g");
    ASSERT_EQ(keys.queue.size(), 1u);
    EXPECT_EQ(keys.queue.front().code, KeyCode{'z'});
}


constexpr std::array<std::string_view, 3> kThree = {"Yes", "No ", "All"};

TEST_F(BoxesTest, ChooseBoxKeys) {
    constexpr KeyCode S = KC_SHIFT;
    const struct {
        const char* name;
        int initial;
        std::vector<KeyCode> keys;
        int result;
    } cases[] = {
        {"enter confirms the initial choice", 1, {KC_ENTER}, 1},
        {"left from the first wraps to the last", 0, {KC_LEFT, KC_ENTER}, 2},
        {"up from the first wraps to the last", 0, {KC_UP, KC_ENTER}, 2},
        {"right from the last wraps to the first", 2, {KC_RIGHT, KC_ENTER}, 0},
        {"down steps on", 0, {KC_DOWN, KC_DOWN, KC_ENTER}, 2},
        {"shift+right selects the last", 0, {S | KC_RIGHT, KC_ENTER}, 2},
        {"shift+down selects the last", 1, {S | KC_DOWN, KC_ENTER}, 2},
        {"shift+left selects the first", 2, {S | KC_LEFT, KC_ENTER}, 0},
        {"shift+up selects the first", 2, {S | KC_UP, KC_ENTER}, 0},
        {"a first letter confirms at once", 0, {'A'}, 2},
        {"a letter without a choice does nothing", 1, {'Q', KC_ENTER}, 1},
        {"escape cancels", 1, {KC_RIGHT, KC_ESC}, -1},
        {"backspace cancels", 0, {KC_BS}, -1},
        {"right button released cancels", 0, {KC_MOUSERU}, -1},
        {"a keymap code that is no key of the box is ignored", 0, {KC_F1, KC_ENTER}, 0},
    };
    for (const auto& c : cases) {
        fillPattern();
        const auto before = snapshot();
        keys.queue.clear();
        keys.modes.clear();
        for (KeyCode k : c.keys) keys.queue.push_back({k, {}});
        EXPECT_EQ(boxes.chooseBox("Copy?", kThree, c.initial), c.result) << c.name;
        EXPECT_TRUE(keys.queue.empty()) << c.name << ": keys left unread";
        // This also counts the reads. A box that went on past its keys would take the fallback
        // ESC, giving one KM_CHOICE too many, and one that closed early would leave keys in the
        // queue.
        EXPECT_EQ(keys.modes, std::vector<std::uint8_t>(c.keys.size(), KM_CHOICE)) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
        EXPECT_EQ(screen.savesOutstanding(), 0) << c.name;
    }
}

TEST_F(BoxesTest, ChooseBoxLayoutAndSelectionColours) {
    // The quit question: item width 7, so "Q:Chdir" fills its item and touches the frame.
    constexpr std::array<std::string_view, 4> quit = {"Y:Yes ", "N:No  ", "Q:Chdir", ""};
    // P = 10, W = 10 + 3 * 7 = 31, x = (80 - 31) / 2 = 24, y = 10: frame 22..56, rows 8..11.
    std::vector<std::string> rows;
    std::vector<std::uint8_t> attrs;
    ScriptedKeys peek{KC_ESC};
    peek.beforeKey = [&] {
        // The hook runs before both keys and keeps the later view, the one after KC_RIGHT has
        // moved the selection from the first to the second choice.
        rows.clear();
        for (int r = 8; r <= 11; ++r) rows.push_back(chars(r, 22, 56));
        // Items start one column after the prompt's width: 24 + 10 + 1 = 35, then 42 and 49 in
        // steps of 7. Column 24 on row 9 is the first cell of the prompt.
        attrs = {video.at(24, 9).attr, video.at(35, 10).attr, video.at(42, 10).attr, video.at(49, 10).attr};
    };
    peek.queue.push_back({KC_RIGHT, {}});
    peek.queue.push_back({KC_ENTER, {}});
    Boxes b{state, screen, peek};
    EXPECT_EQ(b.chooseBox("Quit Vexa?", quit, 0), 1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "r" + std::string(33, '-') + "7");
    EXPECT_EQ(rows[1], "| Quit Vexa?                      |");
    EXPECT_EQ(rows[2], "|            Y:Yes  N:No   Q:Chdir|");
    EXPECT_EQ(rows[3], "L" + std::string(33, '-') + "J");
    // Seen at the second key: prompt, the unselected first, the selected second, the third.
    EXPECT_EQ(attrs, (std::vector<std::uint8_t>{kPrompt, kItem, kSelected, kItem}));
}

TEST_F(BoxesTest, ChooseBoxMouse) {
    // Prompt "Copy?" (5), items of 4: W = 17, x = 31, y = 10; choice i spans columns 37 + 4i ..
    // 40 + 4i (its trailing blank included); column 36 is the blank before the first.
    auto on = [](int col, int row = 10) { return MouseCell{static_cast<std::int16_t>(col), static_cast<std::int16_t>(row)}; };
    // The choice under a column is (column - 37) / 4: 45 gives 2, 42 gives 1. Where a mouse event
    // should not close the box, a following ENTER turns the choice that is still selected into the
    // result, which tells a press that selected (2) from one that was ignored (0).
    const struct {
        const char* name;
        std::vector<ScriptedKeys::Key> keys;
        int result;
    } cases[] = {
        {"press and release on one choice confirm it", {{KC_MOUSELD, on(45)}, {KC_MOUSELU, on(46)}}, 2},
        {"the last column of the box belongs to the last choice", {{KC_MOUSELD, on(48)}, {KC_MOUSELU, on(48)}}, 2},
        {"pressed on one, released on another: selected, not confirmed",
         {{KC_MOUSELD, on(45)}, {KC_MOUSELU, on(37)}, {KC_ENTER, {}}}, 2},
        {"release without a press confirms the selected choice under the pointer", {{KC_MOUSELU, on(38)}}, 0},
        {"release beside the selected choice does nothing", {{KC_MOUSELU, on(42)}, {KC_ENTER, {}}}, 0},
        {"press on the prompt row selects nothing", {{KC_MOUSELD, on(45, 9)}, {KC_ENTER, {}}}, 0},
        {"press left of the choices selects nothing", {{KC_MOUSELD, on(36)}, {KC_ENTER, {}}}, 0},
        {"press right of the box selects nothing", {{KC_MOUSELD, on(49)}, {KC_ENTER, {}}}, 0},
    };
    for (const auto& c : cases) {
        keys.queue.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(boxes.chooseBox("Copy?", kThree, 0), c.result) << c.name;
        EXPECT_TRUE(keys.queue.empty()) << c.name;
    }
}

TEST_F(BoxesTest, AskYesNoAndAskYesNoAll) {
    // Answers are positions in the choice list, so 0 is Yes and cancelling is -1; a caller must
    // not test the result as a truth value. ENTER answering 0 shows that Yes is selected at the
    // start.
    const struct {
        bool all;
        KeyCode key;
        int result;
    } cases[] = {
        {false, 'Y', 0}, {false, 'N', 1}, {false, KC_ESC, -1}, {false, KC_ENTER, 0},
        {true, 'A', 2}, {true, 'N', 1}, {true, KC_BS, -1},
    };
    for (const auto& c : cases) {
        keys.queue.assign({{c.key, {}}});
        EXPECT_EQ(c.all ? boxes.askYesNoAll("Delete?") : boxes.askYesNo("Delete?"), c.result) << c.key;
    }
}

TEST_F(BoxesTest, ChooseBoxTooWideForTheScreenStaysOnIt) {
    const std::string prompt(70, 'p');
    constexpr std::array<std::string_view, 2> wide = {"0123456789012345678901234567890123456789", "Second choice"};
    std::vector<std::string> rows;
    ScriptedKeys peek{KC_ESC};
    peek.beforeKey = [&] {
        rows.clear();
        for (int r = 8; r <= 11; ++r) rows.push_back(chars(r, 0, 79));
    };
    peek.queue.push_back({'S', {}});
    Boxes b{state, screen, peek};
    fillPattern();
    const auto before = snapshot();
    EXPECT_EQ(b.chooseBox(prompt, wide, 0), 1);
    ASSERT_EQ(rows.size(), 4u);
    // Items of 41 do not fit twice into 76 columns: each gets 38, the prompt none.
    EXPECT_EQ(rows[0], "r" + std::string(78, '-') + "7");
    // x = 2: the items start at column 3, each cut to 37 characters.
    std::string expected = "|" + std::string(78, ' ') + "|";
    expected.replace(3, 37, "0123456789012345678901234567890123456");
    // The second item follows 38 columns after the first, at 3 + 38 = 41, and its 13 characters
    // fit uncut.
    expected.replace(41, 13, "Second choice");
    EXPECT_EQ(rows[2], expected);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BoxesTest, NestedBoxesRestoreInOrder) {
    fillPattern();
    const auto before = snapshot();
    ScriptedKeys peek{KC_ESC};
    Boxes b{state, screen, peek};
    bool nested = false;
    peek.beforeKey = [&] {
        // The message box reads from the same keys and so calls this hook again; without the flag,
        // set before the call, it would open boxes without end.
        if (nested) return;
        nested = true;
        b.messageBox("Access denied", true);  // a message over the open choice box
    };
    // The hook runs before a key is taken from the queue, so the message box opened inside it gets
    // the first key and the choice box the second.
    peek.queue.push_back({'k', {}});  // closes the message box
    peek.queue.push_back({'N', {}});  // answers the choice box
    EXPECT_EQ(b.askYesNo("Overwrite?"), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

// Writes one S_copy item: key, title text in the pool at address, value.
void setCopyItem(ConfigArea& cfg, std::size_t slot, KeyCode key, std::string_view title, std::uint16_t address,
                 std::uint16_t value) {
    for (std::size_t i = 0; i < title.size(); ++i)
        cfg.setByteAt(static_cast<std::uint16_t>(address + i), static_cast<std::uint8_t>(title[i]));
    cfg.setByteAt(static_cast<std::uint16_t>(address + title.size()), 0);
    // An entry is four words: the key, the title's address, the value and a zero. The title itself
    // lies elsewhere and ends with a zero byte.
    const auto at = static_cast<std::uint16_t>(keywordInfo(Keyword::S_copy).address + slot * kMenuEntrySize);
    cfg.setWordAt(at, key);
    cfg.setWordAt(static_cast<std::uint16_t>(at + 2), address);
    cfg.setWordAt(static_cast<std::uint16_t>(at + 4), value);
    cfg.setWordAt(static_cast<std::uint16_t>(at + 6), 0);
}

TEST_F(BoxesTest, AskChoiceListAnswersTheItemValue) {
    // Titles lie 16 bytes apart, which "Rename at first" fills exactly with its zero byte.
    // "Skipped same file" needs 18 bytes from 0x4030, so the next address used is 0x4050.
    setCopyItem(cfg, 0, 'N', "New date only", 0x4000, 1);
    setCopyItem(cfg, 1, 'R', "Rename at first", 0x4010, 2);
    setCopyItem(cfg, 2, 'O', "Overwrite", 0x4020, 3);
    setCopyItem(cfg, 3, 'S', "Skipped same file", 0x4030, 4);
    setCopyItem(cfg, 4, 0, "", 0x4050, 0);
    // The answer is the value word of the chosen item, not its position: 'O' picks position 2 and
    // returns 3, and KC_RIGHT with ENTER picks position 1 and returns 2.
    const struct {
        std::vector<KeyCode> keys;
        int result;
    } cases[] = {
        {{'O'}, 3},
        {{'S'}, 4},
        {{KC_RIGHT, KC_ENTER}, 2},
        {{KC_ESC}, -1},
    };
    std::string promptRow;
    ScriptedKeys peek{KC_ESC};
    peek.beforeKey = [&] { promptRow = chars(9, 0, 79); };
    Boxes b{state, screen, peek};
    for (const auto& c : cases) {
        fillPattern();
        const auto before = snapshot();
        peek.queue.clear();
        for (KeyCode k : c.keys) peek.queue.push_back({k, {}});
        EXPECT_EQ(b.askChoiceList("README.TXT"), c.result);
        EXPECT_NE(promptRow.find(" <README.TXT> "), std::string::npos) << promptRow;
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(BoxesTest, BoxWithoutRoomToSaveItsRegionAsksForARepaint) {
    // An arena with no room at all: the box is still shown, and closing it asks for a repaint.
    ScratchArena full(0x6000, static_cast<std::uint16_t>(0x6000 + ScratchArena::kStackReserve));
    // With the stack pointer exactly kStackReserve above the base, the arena's limit equals its
    // base and arenaAlloc refuses even the smallest block. The second screen draws into the same
    // buffer, so chars() can read its box.
    TextScreen tight{video, machine, machine, machine, cfg, full, systemFlags};
    std::string shown;
    ScriptedKeys peek{KC_ESC};
    peek.beforeKey = [&] { shown = chars(10, 30, 48); };
    peek.queue.push_back({'x', {}});
    Boxes b{state, tight, peek};
    b.messageBox("Drive not ready", true);
    EXPECT_EQ(shown, "| Drive not ready |");
    EXPECT_TRUE(tight.state().repaintWanted);
    EXPECT_EQ(tight.savesOutstanding(), 0);
}

}  // namespace
}  // namespace vx
