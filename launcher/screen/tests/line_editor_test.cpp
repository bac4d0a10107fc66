// The line editor over the in-memory text buffer, a queue of keys and a temporary host directory
// mounted as drive D:.
#include "config/tests/pool_text.h"
#include "platform/tests/quiet_bios.h"
#include "launcher/core/tests/scripted_keys.h"
#include "launcher/screen/line_editor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/history_store.h"
#include "launcher/fileops/string_helpers.h"
#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"
#include "platform/tests/scratch_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kFrame = 0x0B;
constexpr std::uint8_t kTitle = 0x0E;
constexpr std::uint8_t kInput = 0x70;
constexpr KeyCode kShiftSpace = KC_SHIFT | 0x20;
constexpr KeyCode alt(char c) { return static_cast<KeyCode>(KC_ALT | static_cast<std::uint8_t>(c)); }

using FakeMachine = QuietBios;

// The history store's conventional block: 16 KB that the store takes from the work buffer.
struct BlockMemory : HistoryMemory {
    std::array<std::uint8_t, kHistoryBlockSize> block{};
    std::uint8_t* takeHistoryBlock() override { return block.data(); }
    void releaseHistoryBlock() override {}
};

// Builds the editor on a file system over a scratch directory, with the screen, keys and history
// in memory. A test queues keys, calls edit() and looks at buf, the history or the screen; what is
// visible only while editing is captured in keys.beforeKey, which runs before each read, the
// fallback ESC included.
class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        loader = std::make_unique<MemoryLoader>();
        DosState& ds = loader->dosState();
        // The drive state is complete before HostDos is made from it: first the initial state,
        // then drive D: on the scratch directory, then the current directory. The ASSERTs end the
        // set-up at once if the host cannot provide one of them.
        initDosState(ds, root);
        std::string error;
        ASSERT_TRUE(addDriveSpec(ds, "D=" + root, error)) << error;
        ASSERT_TRUE(setCurrentHostDirectory(ds, root));
        dos = std::make_unique<host::HostDos>(ds, profile);

        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_sysl(2);
        cfg.set_X_func(true);  // message row 21: the box centres on row 10
        cfg.set_X_beep(true);
        cfg.set_C_winbox(kFrame);
        cfg.set_C_winbmes(kTitle);
        cfg.set_C_input(kInput);
        cfg.set_X_ins(true);
        for (auto& m : cfg.Drvmode()) m = 0;
        // The separators /, \, blank and dot decide where words end for Alt+F, Alt+A and Alt+U, so
        // the expected texts of EditingKeys depend on this string.
        setPoolString(cfg, Keyword::X_schr, 0x4800, "/\\ .");
        state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;
        state.dosMajor = 7;
        state.windows[0].path.assign("D:\\");
        state.windows[1].path.assign("D:\\OTHER");
        screen.screenInit();
        screen.clearScreen();
        files = std::make_unique<FileSystem>(state, *dos, *loader, screen, keys);
        freshHistory();
    }
    // An empty history (no file in the home directory D:\\).
    void freshHistory() {
        // The store, its adapter and the editor are replaced together, since the adapter is made
        // from the store and the editor from the adapter; an editor kept from before would still
        // be tied to the old history.
        memory.block.fill(0);
        store = std::make_unique<HistoryStore>(state, *dos, nullptr, memory, "D:\\", [this] { screen.beep(); });
        store->historyInit();
        ASSERT_EQ(store->location(), HistoryStore::Location::Conventional);
        history = std::make_unique<EditHistoryOf<HistoryStore>>(*store);
        editor = std::make_unique<LineEditor>(state, screen, keys, *files, *history, nullptr);
    }
    // The records of a type, most recent first.
    std::vector<std::string> records(std::uint8_t type) {
        std::vector<std::string> out;
        for (std::size_t n = 1;; ++n) {
            std::string t = store->historyGetNth(type, n);
            if (t.empty()) return out;
            out.push_back(std::move(t));
        }
    }
    void TearDown() override {
        editor.reset();
        files.reset();
        dos.reset();
    }
    void file(const std::string& rel) { std::ofstream(root + "/" + rel, std::ios::binary) << "x"; }

    // Runs one edit of `initial` with the keys; returns the ending key, the text is in buf.
    KeyCode edit(std::string_view initial, std::vector<KeyCode> codes, std::size_t max = 64,
                 std::uint16_t flags = 0, std::uint8_t kind = HK_COMMAND) {
        // Clears what a longer text of an earlier edit left behind. The queue needs no ending key:
        // once it is empty the keys answer ESC, which leaves the editor with the text kept in buf.
        buf.fill(0);
        strCopy(buf, initial);
        keys.queue.assign(codes.begin(), codes.end());
        return editor->lineEdit(" Test ", buf, max, flags, kind);
    }
    std::string text() const { return std::string(textOf(buf)); }
    std::string row(int r, int from, int to) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(video.at(c, r).ch);
        return s;
    }

    ScratchDir scratch{"vxedit"};
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<MemoryLoader> loader;
    std::unique_ptr<host::HostDos> dos;
    host::TextBuffer video{80, 25};
    FakeMachine machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena{0x6000, 0xC000};
    std::uint16_t systemFlags = 0;
    TextScreen screen{video, machine, machine, machine, cfg, arena, systemFlags};
    LauncherState state{cfg};
    ScriptedKeys keys{KC_ESC};  // an edit never waits beyond its keys
    BlockMemory memory;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<EditHistoryOf<HistoryStore>> history;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<LineEditor> editor;
    std::array<char, 256> buf{};
};

// Keys that type a text: double-byte characters as their lead byte and then the trail byte.
std::vector<KeyCode> typed(std::string_view s) {
    std::vector<KeyCode> out;
    // Without the cast a byte such as 0x88 would turn negative where char is signed and become a
    // different key code.
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kKanji = "\x88\x9F";   // one double-byte character
const std::string kTrail5C = "\x95\x5C";  // a double-byte character whose trail byte is '\'

// The cursor position cannot be read from the text, so cases that move the cursor type a mark such
// as X or | afterwards: LEFT from the end of "a" and a double-byte character must step two bytes
// for the X to land after the "a". With "one two.three" Alt+F stops at byte 4, after the blank,
// and a second time at byte 8, after the dot.
TEST_F(LineEditorTest, EditingKeys) {
    const struct {
        const char* name;
        std::string initial;
        // The high byte places the cursor: 0x0502 means byte 5, and 0x0902 on the two bytes of
        // "ab" stops at the end. The low byte 2 asks for a history record on ENTER, as EndingKeys
        // shows, which has no effect in this table because ESC ends its edits.
        std::uint16_t flags;
        std::vector<KeyCode> keys;
        std::string result;
    } cases[] = {
        {"typing at the start", "abc", 0, typed("xY"), "xYabc"},
        {"typing at the end", "abc", LE_CURSOR_AT_END, typed("d"), "abcd"},
        {"cursor from the high byte", "abcdefg", 0x0502, typed("X"), "abcdeXfg"},
        {"cursor position past the end", "ab", 0x0902, typed("X"), "abX"},
        {"BS after a double-byte character", "a" + kKanji, LE_CURSOR_AT_END, {KC_BS}, "a"},
        {"BS at the start", "ab", 0, {KC_BS}, "ab"},
        {"DEL on a double-byte character", kKanji + "b", 0, {KC_DEL}, "b"},
        {"DEL at the end", "ab", LE_CURSOR_AT_END, {KC_DEL}, "ab"},
        {"LEFT steps over a double-byte character", "a" + kKanji, LE_CURSOR_AT_END,
         std::vector<KeyCode>{KC_LEFT} + typed("X"), "aX" + kKanji},
        {"RIGHT steps over a double-byte character", kKanji + "b", 0,
         std::vector<KeyCode>{KC_RIGHT} + typed("X"), kKanji + "Xb"},
        {"LEFT and RIGHT stop at the ends", "ab", 0,
         std::vector<KeyCode>{KC_LEFT, KC_RIGHT, KC_RIGHT, KC_RIGHT} + typed("X"), "abX"},
        {"Shift+BS", "abcd", 0x0202, {KC_SHIFT | KC_BS}, "cd"},
        {"Shift+DEL", "abcd", 0x0202, {KC_SHIFT | KC_DEL}, "ab"},
        {"Ctrl+DEL", "abcd", 0x0102, {KC_CTRL | KC_DEL}, "a"},
        {"Shift+LEFT and Shift+RIGHT", "abc", 0x0102,
         std::vector<KeyCode>{KC_SHIFT | KC_LEFT} + typed("<") +
             std::vector<KeyCode>{KC_SHIFT | KC_RIGHT} + typed(">"),
         "<abc>"},
        {"a double-byte character typed", "ab", LE_CURSOR_AT_END, typed(kKanji), "ab" + kKanji},
        {"modifiers are dropped from other keys", "", 0, {KC_SHIFT | 'Q', KC_ALT | 'B'}, "QB"},
        {"named keys and control characters insert nothing", "a", 0,
         {KC_NULL, functionKey(3), KC_CTRL | 0x01, KC_TAB, KC_MOUSELD}, "a"},
        {"Alt+S", "a", LE_CURSOR_AT_END, {alt('S')}, "a\x1E"},
        {"Alt+F to the next word", "one two.three", 0, std::vector<KeyCode>{alt('F')} + typed("|"),
         "one |two.three"},
        {"Alt+F twice", "one two.three", 0, std::vector<KeyCode>{alt('F'), alt('F')} + typed("|"),
         "one two.|three"},
        {"Alt+F at the last word", "one two", 0x0402, std::vector<KeyCode>{alt('F')} + typed("|"),
         "one two|"},
        {"Alt+A to the word's start", "one two", LE_CURSOR_AT_END,
         std::vector<KeyCode>{alt('A')} + typed("|"), "one |two"},
        {"Alt+A over separators", "C:\\dir\\sub\\", LE_CURSOR_AT_END,
         std::vector<KeyCode>{alt('A')} + typed("|"), "C:\\dir\\|sub\\"},
        {"Alt+A to the start", "word", LE_CURSOR_AT_END, std::vector<KeyCode>{alt('A')} + typed("|"), "|word"},
        {"Alt+A treats a trail byte as part of its character", "a\\b" + kTrail5C + "c", LE_CURSOR_AT_END,
         std::vector<KeyCode>{alt('A')} + typed("|"), "a\\|b" + kTrail5C + "c"},
        {"Alt+U to upper case up to the separator", "abc" + kKanji + "dE.fg", 0, {alt('U')},
         "ABC" + kKanji + "DE.fg"},
        {"Alt+U to lower case", "x Ab" + kKanji + "CD ef", 0x0202, {alt('U')}, "x ab" + kKanji + "cd ef"},
        {"Alt+U does not move the cursor", "abc", 0x0102, std::vector<KeyCode>{alt('U')} + typed("|"),
         "a|BC"},
        {"HOME clears the text", "abc", 0x0102, {KC_HOME}, ""},
    };
    for (const auto& c : cases) {
        cfg.set_X_ins(true);
        EXPECT_EQ(edit(c.initial, c.keys + std::vector<KeyCode>{KC_ESC}, 64, c.flags), KC_ESC) << c.name;
        EXPECT_EQ(text(), c.result) << c.name;
        EXPECT_TRUE(records(HK_COMMAND).empty()) << c.name;
    }
}

TEST_F(LineEditorTest, MaximumLengthInInsertAndOverwriteMode) {
    // The maximum of 12 counts bytes, not characters. Putting a double-byte character over one of
    // 12 single bytes would give 13, so it is refused; over another double-byte character the
    // length stays 12. Cutting "abcdefghijk" plus a double-byte character at 12 would halve that
    // character, so 11 bytes remain.
    const struct {
        const char* name;
        bool insert;
        std::string initial;
        std::uint16_t flags;
        // In the table "\x88\xA0" is a literal of its own because the c that follows is a
        // hexadecimal digit and would otherwise be taken into the escape.
        std::vector<KeyCode> keys;
        std::string result;
    } cases[] = {
        {"overwrite: a double-byte character over a single one is refused", false, "abcdefghijkl", 0,
         typed(kKanji), "abcdefghijkl"},
        {"overwrite: a single-byte character replaces the first", false, "abcdefghijkl", 0, typed("Z"),
         "Zbcdefghijkl"},
        {"overwrite: a double-byte character over a double-byte one", false, kKanji + "cdefghijkl", 0,
         typed("\x88\xA0"), "\x88\xA0" "cdefghijkl"},
        {"overwrite: a single-byte character over a double-byte one", false, kKanji + "cdefghijkl", 0,
         typed("Z"), "Zcdefghijkl"},
        {"overwrite at the end appends", false, "abc", LE_CURSOR_AT_END, typed("d"), "abcd"},
        {"insert into a full text is refused", true, "abcdefghijkl", 0, typed("Z"), "abcdefghijkl"},
        {"insert up to the maximum", true, "abcdefghij", LE_CURSOR_AT_END, typed("XYZ"), "abcdefghijXY"},
        {"a double-byte character that would end one past the maximum", true, "abcdefghijk",
         LE_CURSOR_AT_END, typed(kKanji), "abcdefghijk"},
        {"a longer text is cut to the maximum at a whole character", true, "abcdefghijk" + kKanji, 0, {},
         "abcdefghijk"},
    };
    for (const auto& c : cases) {
        cfg.set_X_ins(c.insert);
        edit(c.initial, c.keys, 12, c.flags);
        EXPECT_EQ(text(), c.result) << c.name;
    }
    EXPECT_EQ(machine.beeps, 0) << "refused text gives no message and no beep";
}

TEST_F(LineEditorTest, TrailByteComesFromGetKeyWithoutKeymaps) {
    edit("", typed(kKanji) + typed("a"));
    EXPECT_EQ(text(), kKanji + "a");
    // The two bytes of the character come as r and g, then 'a' as r; the last r is the fallback
    // ESC that ended the edit.
    EXPECT_EQ(keys.served, "rgrr") << "lead through readKey, trail through getKey";
    for (std::uint8_t m : keys.modes) EXPECT_EQ(m, KM_EDIT);
    // A zero can never become a trail byte: the character is dropped whole.
    edit("ab", {0x88, 0x0000, 'c'}, 64, LE_CURSOR_AT_END);
    EXPECT_EQ(text(), "abc");
}

TEST_F(LineEditorTest, EndingKeys) {
    const struct {
        const char* name;
        std::uint16_t flags;
        std::uint8_t kind;
        KeyCode end;
        std::string result;
        bool added;
    } cases[] = {
        {"ENTER without flags", 0, HK_COMMAND, KC_ENTER, "ab" + kKanji + "c", false},
        {"ENTER adds to the history", LE_ADD_HISTORY, HK_NAME, KC_ENTER, "ab" + kKanji + "c", true},
        {"ENTER upper-cases, double-byte characters kept", LE_UPPER_CASE, HK_NAME, KC_ENTER,
         "AB" + kKanji + "C", false},
        {"cursor from the high byte and added", 0x0502, HK_NAME, KC_ENTER, "ab" + kKanji + "c", true},
        {"ESC skips the steps", LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME, KC_ESC, "ab" + kKanji + "c", false},
        {"right button released skips them too", LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME, KC_MOUSERU,
         "ab" + kKanji + "c", false},
    };
    for (const auto& c : cases) {
        freshHistory();
        EXPECT_EQ(edit("ab" + kKanji + "c", {c.end}, 64, c.flags, c.kind), c.end) << c.name;
        EXPECT_EQ(text(), c.result) << c.name;
        EXPECT_EQ(records(c.kind), c.added ? std::vector<std::string>{"ab" + kKanji + "c"} : std::vector<std::string>{})
            << c.name;
    }
    // Upper case and history together: the history gets the text as typed.
    freshHistory();
    edit("mask*.c", {KC_ENTER}, 12, LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME);
    EXPECT_EQ(text(), "MASK*.C");
    // The record is written before the text is changed, so recalling it brings back the user's own
    // spelling.
    EXPECT_EQ(records(HK_NAME), std::vector<std::string>{"mask*.c"});
}

TEST_F(LineEditorTest, PathsBecomeFullPathsOnEnter) {
    const struct {
        std::string typed;
        std::size_t max;
        KeyCode end;
        std::string result;
        std::string added;  // empty: nothing added
    } cases[] = {
        {"sub\\..\\dir", 64, KC_ENTER, "D:\\DIR", "D:\\DIR"},
        {"c:/x/y/", 64, KC_ENTER, "C:\\X\\Y", "C:\\X\\Y"},
        {"", 64, KC_ENTER, "", ""},
        {"sub", 64, KC_ESC, "sub", ""},
        // The full path does not fit: the text stays as typed rather than naming a cut path.
        {"abcdefgh", 8, KC_ENTER, "abcdefgh", "abcdefgh"},
    };
    for (const auto& c : cases) {
        freshHistory();
        // A path is recorded in its converted form, unlike a name that is upper-cased, so the
        // conversion must come before the history step. An empty text is not recorded even on
        // ENTER.
        edit(c.typed, {c.end}, c.max, LE_ADD_HISTORY, HK_PATH);
        EXPECT_EQ(text(), c.result) << c.typed;
        EXPECT_EQ(records(HK_PATH), c.added.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.added})
            << c.typed;
    }
}

TEST_F(LineEditorTest, HistoryRecall) {
    for (const char* t : {"oldest-and-longer-than-twelve", "middle", "newest"}) store->historyAdd(t, HK_NAME);
    // Newer records of other kinds; recall by HK_NAME has to pass over them, or the first UP would
    // bring up the command.
    store->historyAdd("D:\\PATH", HK_PATH);
    store->historyAdd("a command", HK_COMMAND);
    const struct {
        const char* name;
        std::vector<KeyCode> keys;
        std::string result;
        int beeps;
    } cases[] = {
        {"UP recalls the newest", {KC_UP}, "newest", 0},
        {"UP twice", {KC_UP, KC_UP}, "middle", 0},
        {"a record longer than the maximum is cut", {KC_UP, KC_UP, KC_UP}, "oldest-and-l", 0},
        {"UP past the oldest beeps and keeps the text", {KC_UP, KC_UP, KC_UP, KC_UP}, "oldest-and-l", 1},
        {"DOWN after UP UP", {KC_UP, KC_UP, KC_DOWN}, "newest", 0},
        {"DOWN past the newest empties the text", {KC_UP, KC_DOWN}, "", 0},
        {"DOWN without a recall empties the text", {KC_DOWN}, "", 0},
        {"the cursor goes to the end of the record", std::vector<KeyCode>{KC_UP} + typed("!"), "newest!", 0},
    };
    for (const auto& c : cases) {
        // A recall position left over from an earlier edit: the opening resets it.
        std::array<char, 64> scratch{};
        // Had this position carried over, the first UP would not give "newest". The beep count is
        // taken after these calls so that it covers the edit alone.
        store->historyRecall(scratch, HK_NAME, 1);
        store->historyRecall(scratch, HK_NAME, 1);
        const int beeps = machine.beeps;
        // Records are cut at 12 bytes, which makes "oldest-and-l" of the longest. The fourth UP
        // finds nothing older, beeps and leaves the text standing; DOWN beyond the newest gives an
        // empty text, not the "typed" that was there at first.
        edit("typed", c.keys, 12, 0, HK_NAME);
        EXPECT_EQ(text(), c.result) << c.name;
        EXPECT_EQ(machine.beeps - beeps, c.beeps) << c.name;
    }
}

TEST_F(LineEditorTest, BoxPlacementTitleAndRestore) {
    // The field is as wide as the maximum but leaves two columns free on both sides for blank and
    // frame: vw = min(max, width - 4) and x = (width - vw) / 2. For 80 and 64 that is (80 - 64) /
    // 2 = 8; a maximum of 120 gets 76 columns from column 2.
    const struct {
        int width;
        std::size_t max;
        int x;   // first column of the field
        int vw;  // its width
    } cases[] = {{80, 12, 34, 12}, {80, 64, 8, 64}, {80, 76, 2, 76}, {80, 120, 2, 76}, {40, 36, 2, 36}};
    for (const auto& c : cases) {
        cfg.set_T_width(static_cast<std::uint16_t>(c.width));
        video.resize(c.width, 25);
        screen.clearScreen();
        std::vector<Cell> before(video.row(10).begin(), video.row(10).end());
        keys.beforeKey = [&] {
            const int y = 10;
            EXPECT_EQ(video.at(c.x - 2, y - 1).ch, kBoxTopLeft) << c.width << " " << c.max;
            EXPECT_EQ(video.at(c.x + c.vw + 1, y + 1).ch, kBoxBottomRight) << c.max;
            EXPECT_EQ(row(y - 1, c.x, c.x + 5), " Test ") << c.max;
            EXPECT_EQ(video.at(c.x, y - 1).attr, kTitle);
            EXPECT_EQ(video.at(c.x - 2, y - 1).attr, kFrame);
            EXPECT_EQ(row(y, c.x, c.x + 4), "hello") << c.max;
            EXPECT_EQ(row(y, c.x + 5, c.x + c.vw - 1), std::string(static_cast<std::size_t>(c.vw - 5), ' '));
            EXPECT_EQ(video.at(c.x + c.vw - 1, y).attr, kInput) << "the field is vw cells of C_input";
            EXPECT_EQ(video.at(c.x + c.vw, y).attr, video.at(c.x - 1, y).attr) << "and no more";
            EXPECT_EQ(video.cursorPos().col, c.x) << c.max;
            EXPECT_EQ(video.cursorPos().row, y);
        };
        edit("hello", {KC_ESC}, c.max);
        // The hook holds references to this case's variables, which end with the loop step, so it
        // must not stay installed.
        keys.beforeKey = nullptr;
        EXPECT_FALSE(video.cursorVisible()) << "the cursor is hidden on leaving";
        EXPECT_EQ(screen.savesOutstanding(), 0);
        const auto after = video.row(10);
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i].ch, before[i].ch) << i;
    }
}

TEST_F(LineEditorTest, TextLongerThanTheBoxScrollsSideways) {
    cfg.set_T_width(40);
    video.resize(40, 25);
    screen.clearScreen();
    // max 64 on a 40-column screen: the field is 36 wide from column 2.
    std::string initial;
    for (int i = 0; i < 50; ++i) initial += static_cast<char>('A' + i % 26);
    struct Seen {
        std::string field;
        int col;
    };
    std::vector<Seen> seen;
    keys.beforeKey = [&] { seen.push_back({row(10, 2, 37), video.cursorPos().col}); };
    // seen[k] is the screen after k keys, the last one before the fallback ESC. Shift+RIGHT puts
    // the cursor at byte 50, so the shown part starts at 50 - 36 = 14 and the cursor stands at 2 +
    // 36 = 38, one past the field's last column 37.
    edit(initial, {KC_SHIFT | KC_RIGHT, KC_SHIFT | KC_LEFT, KC_LEFT});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].field, initial.substr(0, 36));
    EXPECT_EQ(seen[0].col, 2);
    // At the end the cursor sits just right of the last shown character.
    EXPECT_EQ(seen[1].field, initial.substr(14, 36));
    EXPECT_EQ(seen[1].col, 38);
    EXPECT_EQ(seen[2].field, initial.substr(0, 36));
    EXPECT_EQ(seen[3].col, 2) << "LEFT at the start stays";

    // A double-byte character at the left edge of the shown part is never cut in half: on 41
    // columns the field is 37 wide, and the cursor at byte 41 would put byte 4, a trail byte,
    // first; the shown part starts at byte 5 instead.
    cfg.set_T_width(41);
    video.resize(41, 25);
    screen.clearScreen();
    std::string dbcs = "a";
    for (int i = 0; i < 20; ++i) dbcs += kKanji;  // 41 bytes
    keys.beforeKey = [&] { seen.push_back({row(10, 2, 38), video.cursorPos().col}); };
    seen.clear();
    edit(dbcs, {}, 64, LE_CURSOR_AT_END);
    keys.beforeKey = nullptr;
    ASSERT_EQ(seen.size(), 1u);
    // From byte 5 there are 41 - 5 = 36 bytes left for 37 cells, so the last cell is blank and the
    // cursor stands on it, at column 38.
    EXPECT_EQ(seen[0].field, dbcs.substr(5) + " ");
    EXPECT_EQ(seen[0].col, 2 + 41 - 5);
}

TEST_F(LineEditorTest, CursorShapeFollowsInsertModeAndINSLasts) {
    std::vector<std::uint16_t> shapes;
    keys.beforeKey = [&] { shapes.push_back(video.cursorShape()); };
    cfg.set_X_ins(true);
    // Five keys give six looks, the last before the fallback ESC, so shapes[k] is the shape after
    // k keys. The high byte of a shape is its first scan line and the low byte its last.
    edit("ab", {KC_INS, 'x', KC_INS, 'y', KC_INS});
    keys.beforeKey = nullptr;
    // Insert: scan lines 6-7 (12/2, 15/2); overwrite: the full block 0-7.
    EXPECT_EQ(shapes, (std::vector<std::uint16_t>{0x0607, 0x0007, 0x0007, 0x0607, 0x0607, 0x0007}));
    EXPECT_EQ(text(), "xyb") << "x overwrote a, y was inserted";
    EXPECT_FALSE(cfg.X_ins()) << "the last INS stays in force";
}

TEST_F(LineEditorTest, FileNameCompletionStepsThroughMatches) {
    file("README.TXT");
    file("READ.ME");
    file("OTHER.DOC");
    // Either name may come first, as a host directory has no promised order; the test therefore
    // asks for two different members of this set rather than for a fixed sequence.
    const std::set<std::string> both = {"README.TXT", "READ.ME"};

    // First, second and third Shift+SPACE on "rea".
    std::vector<std::string> texts;
    // Reading buf here works because the editor keeps its text there while it waits. texts[0] is
    // the initial "rea", and texts[1] to texts[3] follow the three presses.
    keys.beforeKey = [&] { texts.push_back(text()); };
    const int beeps = machine.beeps;
    edit("rea", {kShiftSpace, kShiftSpace, kShiftSpace}, 64, LE_CURSOR_AT_END);
    keys.beforeKey = nullptr;
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_TRUE(both.count(texts[1])) << texts[1];
    EXPECT_TRUE(both.count(texts[2])) << texts[2];
    EXPECT_NE(texts[1], texts[2]);
    EXPECT_EQ(texts[3], texts[2]) << "the third finds nothing more";
    EXPECT_EQ(machine.beeps, beeps + 1);

    // Another key in between starts the search again.
    edit("rea", {kShiftSpace, KC_RIGHT, kShiftSpace}, 64, LE_CURSOR_AT_END);
    // RIGHT at the end of the text moves nothing but ends the run of matches. The word is now the
    // completed name, which matches itself, so the new search gives the first match again instead
    // of the second.
    EXPECT_EQ(text(), texts[1]);

    // Byte 6 lies inside "oth", which covers bytes 5 to 7, yet the replacement begins at the
    // word's start, byte 5. The found name replaces the rest of the text from there, so " rest"
    // goes too, while "d:\" before the last component keeps its lower case.
    const struct {
        std::string initial;
        std::uint16_t flags;
        std::string result;
    } cases[] = {
        {"copy oth", LE_CURSOR_AT_END, "copy OTHER.DOC"},      // the word after the blank
        {"copy oth", 0x0602, "copy OTHER.DOC"},                // cursor inside the word
        {"copy oth rest", 0x0602, "copy OTHER.DOC"},           // what followed the word is replaced
        {"type d:\\oth", LE_CURSOR_AT_END, "type d:\\OTHER.DOC"},  // the last component only
        {"zz", LE_CURSOR_AT_END, "zz"},                        // no match: beep, text stays
    };
    for (const auto& c : cases) {
        edit(c.initial, std::vector<KeyCode>{kShiftSpace} + typed("|"), 64, c.flags);
        EXPECT_EQ(text(), c.result + "|") << c.initial << ": the cursor ends at the text's end";
    }
    // A completed name that would pass the maximum is refused with a beep.
    const int before = machine.beeps;
    // READ.ME has 7 bytes and README.TXT 10, so neither fits into 6, whichever the search finds
    // first.
    edit("rea", {kShiftSpace}, 6, LE_CURSOR_AT_END);
    EXPECT_EQ(text(), "rea");
    EXPECT_EQ(machine.beeps, before + 1);
}

TEST_F(LineEditorTest, CompletionSearchesTheCurrentWindowsDirectory) {
    fs::create_directories(root + "/sub");
    file("sub/INNER.C");
    file("INNOCENT");
    state.windows[0].path.assign("D:\\SUB");
    edit("inn", {kShiftSpace}, 64, LE_CURSOR_AT_END);
    // INNOCENT in the root begins with the same letters, so this result shows that the search was
    // made in D:\SUB, the path of window 0, and not in the drive's current directory.
    EXPECT_EQ(text(), "INNER.C");
}

TEST_F(LineEditorTest, AltKeysInsertPathsAndNames) {
    // With window 1 current, Alt+1 gives its path and Alt+2 that of window 0. This editor has no
    // EditorHost, so Alt+R falls back on the current entry's name, the same as Alt+C.
    state.currentWindow = 1;
    state.windows[0].path.assign("D:\\LEFT");
    state.windows[1].path.assign("D:\\RIGHT");
    state.current.displayName.assign("FILE.TXT");
    state.current.baseName.assign("FILE");
    state.current.directory.assign("D:\\RIGHT");
    const struct {
        KeyCode key;
        std::string result;
    } cases[] = {
        {alt('1'), "<D:\\RIGHT>"},
        {alt('2'), "<D:\\LEFT>"},
        {alt('C'), "<FILE.TXT>"},
        {alt('X'), "<FILE>"},
        {alt('P'), "<D:\\RIGHT\\FILE.TXT>"},
        {alt('R'), "<FILE.TXT>"},
    };
    for (const auto& c : cases) {
        edit("<>", {KC_RIGHT, c.key}, 64);
        EXPECT_EQ(text(), c.result) << std::hex << c.key;
    }
    // Window 2 current: the other window is window 1.
    state.currentWindow = 2;
    state.windows[2].path.assign("D:\\THIRD");
    edit("", {alt('1'), ' ', alt('2')});
    EXPECT_EQ(text(), "D:\\THIRD D:\\RIGHT");
    // An insertion that does not fit is refused whole.
    edit("abc", {alt('P')}, 12, LE_CURSOR_AT_END);
    // The path D:\RIGHT\FILE.TXT has 17 bytes, and 3 + 17 is over the maximum of 12. Unlike a
    // recalled record, it is not cut, for a shortened path would name something else.
    EXPECT_EQ(text(), "abc");
}

// The command loop's side for Alt+R and Shift+ENTER.
struct FakeHost : EditorHost {
    LauncherState* state = nullptr;
    TextScreen* screen = nullptr;
    bool canOpen = true;
    // What the nested loop answers. The picking test shows the meaning: -7 takes the directory, -8
    // the full path of the entry, and -1 or -3 leaves the text alone.
    int loopResult = -7;
    std::string pickedDirectory;  // window 2's path when the nested loop returns
    std::string entryName;        // the entry under window 2's cursor
    std::vector<std::string> calls;
    std::uint16_t modeInLoop = 0;
    std::string window2AtLoop;
    int savesInLoop = 0;

    void selectCurrentEntry() override {
        calls.push_back("select");
        state->current.displayName.assign(entryName);
    }
    bool openThirdWindow() override {
        calls.push_back("open");
        return canOpen;
    }
    void closeThirdWindow() override { calls.push_back("close"); }
    void layoutWindows(int window) override { calls.push_back("layout " + std::to_string(window)); }
    int commandLoop(std::uint16_t request) override {
        calls.push_back("loop " + std::to_string(request));
        modeInLoop = state->windowMode;
        window2AtLoop = std::string(state->windows[2].path.view());
        savesInLoop = screen->savesOutstanding();
        state->windows[2].path.assign(pickedDirectory);
        state->current.displayName.assign(entryName);
        return loopResult;
    }
    void setLoopRequest(std::uint16_t request) override { calls.push_back("request " + std::to_string(request)); }
};

TEST_F(LineEditorTest, AltRTakesTheEntryUnderTheCursorAndKeepsTheCurrentEntry) {
    FakeHost host;
    host.state = &state;
    host.screen = &screen;
    host.entryName = "CURSOR.DAT";
    LineEditor withHost(state, screen, keys, *files, *history, &host);
    state.current.displayName.assign("MARKED.TXT");
    // Alt+R makes the host select CURSOR.DAT over MARKED.TXT. Alt+C afterwards must still insert
    // MARKED.TXT, which proves that the editor restored the current entry within the edit and not
    // just at its end.
    keys.queue = {alt('R'), ' ', alt('C'), KC_ENTER};
    buf.fill(0);
    EXPECT_EQ(withHost.lineEdit(" Execute ", buf, 120, 0, HK_COMMAND), KC_ENTER);
    EXPECT_EQ(text(), "CURSOR.DAT MARKED.TXT");
    EXPECT_EQ(state.current.displayName.view(), "MARKED.TXT");
}

TEST_F(LineEditorTest, PickingAPathInATemporaryWindow) {
    FakeHost host;
    host.state = &state;
    host.screen = &screen;
    LineEditor withHost(state, screen, keys, *files, *history, &host);
    state.currentWindow = 0;
    state.windows[1].path.assign("D:\\OTHER");
    const struct {
        const char* name;
        bool canOpen;
        std::uint16_t modeBefore;
        int loopResult;
        std::string result;
        bool loopRan;
    } cases[] = {
        {"ENTER on a tree node or Shift+ENTER: the directory", true, 0, -7, "x D:\\PICKED\\DIR", true},
        {"ENTER on a file: its full path", true, 0, -8, "x D:\\PICKED\\DIR\\NAME.EXT", true},
        {"ESC: nothing", true, 0, -1, "x ", true},
        {"Q: nothing", true, 0, -3, "x ", true},
        {"the third window cannot open", false, 0, -7, "x ", false},
        {"already browsing nested", true, WM_NESTED, -7, "x ", false},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.canOpen = c.canOpen;
        host.loopResult = c.loopResult;
        host.pickedDirectory = "D:\\PICKED\\DIR";
        host.entryName = "NAME.EXT";
        state.windowMode = c.modeBefore;
        // A path different from both the other window's and the picked one, so window2AtLoop can
        // be right only if the editor set it.
        state.windows[2].path.assign("D:\\OLD");
        keys.queue = {KC_SHIFT | KC_ENTER, KC_ESC};
        buf.fill(0);
        strCopy(buf, "x ");
        std::string shownAfter;
        int shownCursor = -1;
        int reads = 0;
        keys.beforeKey = [&] {
            // The second read is the first moment after the picking, when the field must have been
            // drawn again over what the nested loop left on the screen. The field starts at (80 -
            // 64) / 2 = 8.
            if (++reads == 2) {
                shownAfter = row(10, 8, 8 + 63);
                shownCursor = video.cursorPos().col;
            }
        };
        EXPECT_EQ(withHost.lineEdit(" Copy ", buf, 64, LE_CURSOR_AT_END, HK_PATH), KC_ESC) << c.name;
        keys.beforeKey = nullptr;
        EXPECT_EQ(text(), c.result) << c.name;
        EXPECT_EQ(shownAfter.substr(0, c.result.size()), c.result) << c.name << ": the field is drawn again";
        EXPECT_EQ(shownCursor, 8 + static_cast<int>(c.result.size())) << c.name;
        // WM_NESTED is set for the loop alone; left behind, it would make the next Shift+ENTER do
        // nothing, as the last case shows.
        EXPECT_EQ(state.windowMode, c.modeBefore) << c.name;
        EXPECT_EQ(screen.savesOutstanding(), 0) << c.name;
        if (!c.loopRan) {
            // An editor that is already nested does not even try to open the window, while a
            // failed opening is followed by no close and no layout.
            EXPECT_EQ(host.calls, c.canOpen ? std::vector<std::string>{} : std::vector<std::string>{"open"}) << c.name;
            continue;
        }
        // The request words are recorded in decimal: 4688 is 0x1250 and 32272 is 0x7E10. The
        // window has to be closed before the host is asked to lay out and select again.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"open", "layout 2", "loop 4688", "close", "layout -1",
                                                        "select", "request 32272"}))
            << c.name;
        EXPECT_EQ(host.modeInLoop & WM_NESTED, WM_NESTED) << c.name;
        EXPECT_EQ(host.window2AtLoop, "D:\\OTHER") << c.name << ": window 2 starts in the other window's directory";
        EXPECT_EQ(host.savesInLoop, 2) << c.name << ": the box and the whole screen are saved";
    }
}

TEST_F(LineEditorTest, AskFileName) {
    const struct {
        bool longNames;
        std::string typed;
        std::string result;
        std::string added;  // added as typed, before the upper case
    } cases[] = {
        {true, "Long File Name.text", "Long File Name.text", "Long File Name.text"},
        {false, "verylongname.c", "VERYLONGNAME", "verylongname"},
    };
    for (const auto& c : cases) {
        // Without long names the maximum is 12 bytes, eight, a dot and three, so typing stops
        // after "verylongname" and ".c" is refused; the result is then upper-cased. With long
        // names the 19 bytes stay as typed.
        state.systemFlags = c.longNames ? (SF_WINDOWS | SF_LONG_NAMES) : 0;
        freshHistory();
        buf.fill(0);
        const std::vector<KeyCode> codes = typed(c.typed) + std::vector<KeyCode>{KC_ENTER};
        keys.queue.assign(codes.begin(), codes.end());
        EXPECT_EQ(editor->askFileName(" Rename ", buf), KC_ENTER);
        EXPECT_EQ(text(), c.result);
        EXPECT_EQ(records(HK_NAME), std::vector<std::string>{c.added});
    }
}

}  // namespace
}  // namespace vx
