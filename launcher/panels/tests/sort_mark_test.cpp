// Sorting, name search, marking, totals and selection size over hand-built lists and over a host
// directory drive.
#include "launcher/panels/sort_mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/panels/tests/panels_fixture.h"

namespace vx::testing {
namespace {

// The defaults describe an ordinary file, so a case spells out only the fields that matter to it.
struct Slot {
    const char* name;         // "NAME.EXT", "." or ".."; a long-name slot's name is only a label
    std::uint8_t attr = 0x20;
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

constexpr std::uint8_t LFN = ATTR_LONGNAME;
constexpr std::uint8_t DIR = ATTR_DIRECTORY;

// Runs the sort and mark commands over lists that need no directory on disk. A test calls load,
// may set marks, runs a command on sm and compares the outcome through order or marked.
class SortMarkTest : public PanelsTest {
protected:
    // Fills window w with the slots, classifies them as a read does and makes w current.
    void load(int w, const std::vector<Slot>& slots, std::uint8_t flags = 0) {
        state.currentWindow = static_cast<std::uint8_t>(w);
        Window& win = state.windows[static_cast<std::size_t>(w)];
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Starting from an empty entry drops whatever an earlier load left in this slot. Slots
            // past the new list keep their old content, which order and marked never reach because
            // they stop at visibleCount.
            FileEntry e{};
            char fcb[11];
            toFcbForm(slots[i].name, fcb);
            std::memcpy(e.name, fcb, 11);
            e.attr = slots[i].attr;
            e.setSize(slots[i].size);
            e.setDate(slots[i].date);
            e.setTime(slots[i].time);
            e.setCluster(static_cast<std::uint16_t>(i));  // the slot's original position
            win.entries[i] = e;
        }
        win.panel.flags = flags;
        win.panel.visibleCount = static_cast<std::uint16_t>(slots.size());
        // The call takes no window, so currentWindow has to be set first. Tests that load before
        // each case also count on starting without marks.
        reader->classifyEntries();
    }
    std::vector<std::string> order(int w) const {
        return names(w, state.windows[static_cast<std::size_t>(w)].panel.visibleCount);
    }
    // Takes list positions, not names, and writes the marks directly, so even types that the mark
    // commands refuse can be marked.
    void markNames(int w, std::initializer_list<int> which) {
        for (int i : which) state.windows[static_cast<std::size_t>(w)].index[i].mark = 1;
    }
    std::vector<int> marked(int w) const {
        std::vector<int> out;
        const Window& win = state.windows[static_cast<std::size_t>(w)];
        for (int i = 0; i < win.panel.visibleCount; ++i) {
            if (win.index[i].marked()) out.push_back(i);
        }
        return out;
    }

    int beeps = 0;
    // The callback counts beeps instead of sounding them, which lets a test check when a command
    // complains.
    SortMark sm{state, *dos, [this] { ++beeps; }};
};

using Names = std::vector<std::string>;

TEST_F(SortMarkTest, LeadingPairsStayInPlace) {
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        std::uint8_t flags;
        Names expected;
    };
    // The pairs "." and "..", and MSDOS.SYS before IO.SYS, keep their places even where the names
    // alone would order them otherwise. The "?" entries stay last although "?" sorts before "A" by
    // character code, and C.SYS precedes A and B because of its system attribute.
    const std::vector<Case> cases = {
        {"subdirectory", {{"."  , DIR}, {"..", DIR}, {"ZETA"}, {"ALPHA"}, {"MID", DIR}}, 0,
         {".", "..", "MID", "ALPHA", "ZETA"}},
        {"boot root", {{"MSDOS.SYS", 0x27}, {"IO.SYS", 0x27}, {"B"}, {"A"}, {"C.SYS", 0x27}}, 0,
         {"MSDOS.SYS", "IO.SYS", "C.SYS", "A", "B"}},
        {"deleted block shown", {{"Z"}, {"?ELETED"}, {"A"}, {"?ONE"}}, PF_SHOW_DELETED,
         {"A", "Z", "?ELETED", "?ONE"}},
        {"no pair", {{"Z"}, {"Y"}, {"X"}}, 0, {"X", "Y", "Z"}},
    };
    for (const auto& c : cases) {
        load(0, c.slots, c.flags);
        sm.sortEntries(SORT_NAME);
        EXPECT_EQ(order(0), c.expected) << c.what;
    }
}

TEST_F(SortMarkTest, LongNameSlotsMoveWithTheirFile) {
    // ZFILE has two long-name slots, MFILE one; AFILE none. The marks travel with the slots.
    load(0, {{"L1B", LFN}, {"L1A", LFN}, {"ZFILE"}, {"AFILE"}, {"L2A", LFN}, {"MFILE"}, {"BDIR", DIR}});
    // Marks one long-name slot (L1A) and one file (MFILE). After the sort L1A stands at 5 and
    // MFILE at 3, which is what the marked list checks.
    markNames(0, {1, 5});
    sm.sortEntries(SORT_NAME);
    EXPECT_EQ(order(0), (Names{"BDIR", "AFILE", "L2A", "MFILE", "L1B", "L1A", "ZFILE"}));
    EXPECT_EQ(marked(0), (std::vector<int>{3, 5}));
    const Window& w = state.windows[0];
    // The entry type lives in the index array, apart from the entry, so it must move along too:
    // L2A is now at 2 and ZFILE at 6.
    EXPECT_EQ(w.index[2].type, ET_LONGNAME);
    EXPECT_EQ(w.index[6].type, ET_FILE);

    // A list that begins with a long-name slot is not a system file at its head.
    load(0, {{"L1A", LFN}, {"ZFILE"}, {"AFILE"}});
    sm.sortEntries(SORT_NAME);
    EXPECT_EQ(order(0), (Names{"AFILE", "L1A", "ZFILE"}));
}

TEST_F(SortMarkTest, EqualEntriesKeepDirectoryOrderInEveryMode) {
    // A and C are equal in size and time, and so are B and D; ext pairs likewise.
    const std::vector<Slot> slots = {{"A.X", 0x20, 10, 0x2000, 5}, {"B.Y", 0x20, 5, 0x1000, 5},
                                     {"C.X", 0x20, 10, 0x2000, 5}, {"D.Y", 0x20, 5, 0x1000, 5}};
    // Reversed size and time still put A.X before C.X. SORT_EXT_R differs: it gives D.Y before
    // B.Y, so files that share an extension are reversed as well. The two mark modes agree here
    // because one marks B and D and lists marked entries first, while the other marks A and C and
    // lists them last.
    const std::vector<std::tuple<std::uint8_t, std::vector<int>, Names>> cases = {
        {SORT_SIZE, {}, {"B.Y", "D.Y", "A.X", "C.X"}},
        {SORT_SIZE_R, {}, {"A.X", "C.X", "B.Y", "D.Y"}},
        {SORT_TIME, {}, {"B.Y", "D.Y", "A.X", "C.X"}},
        {SORT_TIME_R, {}, {"A.X", "C.X", "B.Y", "D.Y"}},
        {SORT_EXT, {}, {"A.X", "C.X", "B.Y", "D.Y"}},
        {SORT_EXT_R, {}, {"D.Y", "B.Y", "C.X", "A.X"}},
        {SORT_MARK, {1, 3}, {"B.Y", "D.Y", "A.X", "C.X"}},
        {SORT_MARK_R, {0, 2}, {"B.Y", "D.Y", "A.X", "C.X"}},
        {SORT_ATTRIBUTE, {}, {"A.X", "B.Y", "C.X", "D.Y"}},
    };
    for (const auto& [mode, marks, expected] : cases) {
        load(0, slots);
        for (int i : marks) state.windows[0].index[i].mark = 1;
        sm.sortEntries(mode);
        EXPECT_EQ(order(0), expected) << "mode " << int{mode};
    }
}

TEST_F(SortMarkTest, GroupingFollowsXSort) {
    // The order is mixed on purpose, so that no expected result equals the starting list.
    const std::vector<Slot> slots = {{"FILE1"},           {"ADIR", DIR},      {"HIDDEN", 0x22},
                                     {"SYSTEM", 0x24},    {"RONLY", 0x21},    {"LABEL", 0x08},
                                     {"FILE2"},           {"HDIR", DIR | 0x02}, {"BDIR", DIR}};
    struct Case {
        std::uint16_t xSort;
        std::uint8_t mode;
        Names expected;
    };
    const std::vector<Case> cases = {
        // System, volume, hidden directory (06h) before plain directories, hidden, read-only,
        // others; each group in directory order.
        {0x1F, SORT_ATTRIBUTE,
         {"SYSTEM", "LABEL", "HDIR", "ADIR", "BDIR", "HIDDEN", "RONLY", "FILE1", "FILE2"}},
        // No grouping: the names alone.
        {0x00, SORT_NAME,
         {"ADIR", "BDIR", "FILE1", "FILE2", "HDIR", "HIDDEN", "LABEL", "RONLY", "SYSTEM"}},
        // Directories only.
        {0x10, SORT_NAME,
         {"ADIR", "BDIR", "HDIR", "FILE1", "FILE2", "HIDDEN", "LABEL", "RONLY", "SYSTEM"}},
    };
    for (const auto& c : cases) {
        // The grouping setting must be in place before the sort runs. It does not leak into other
        // tests, since each test gets a new fixture with its own settings.
        cfg.set_X_sort(c.xSort);
        load(0, slots);
        sm.sortEntries(c.mode);
        EXPECT_EQ(order(0), c.expected) << "X_sort " << c.xSort;
    }
}

TEST_F(SortMarkTest, LargeListWithLongNameRunsSortsStably) {
    // A fixed seed yields the same list on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<Slot> slots;
    std::vector<std::string> labels;
    // Slots keep pointers into these strings, so the vector must not reallocate. There is at most
    // one label per slot and fewer than 1000 slots before each round, hence 1024 is enough.
    labels.reserve(1024);
    // The last round may overshoot: from 999 slots, a run of three and its file give 1003. The
    // list always ends with a file, so no run is left without one.
    while (slots.size() < 1000) {
        const int run = static_cast<int>(rng() % 4 == 0 ? rng() % 4 : 0);
        for (int r = 0; r < run; ++r) slots.push_back({"LFN", LFN});
        labels.push_back("F" + std::to_string(slots.size()));
        const std::uint8_t attr = rng() % 7 == 0 ? DIR : (rng() % 9 == 0 ? 0x21 : 0x20);
        // Only six different sizes occur, so most files tie with others and the order among equals
        // is really put to the test.
        slots.push_back({labels.back().c_str(), attr, static_cast<std::uint32_t>(rng() % 6)});
    }
    for (const std::uint8_t mode : {SORT_SIZE, SORT_SIZE_R}) {
        load(0, slots);
        // Each file's long-name run, recorded by original position.
        const Window& w = state.windows[0];
        auto runOf = [&](std::size_t key) {
            std::vector<std::uint16_t> run;
            // Walks upward from the file to the nearest entry that is not a long-name slot. The
            // index is tested before it is decremented, so a file at position 0 reads nothing and
            // gets an empty run.
            for (std::size_t k = key; k-- > 0 && w.entries[k].attr == LFN;) run.push_back(w.entries[k].clusterWord());
            return run;
        };
        // Indexed by original position, which every entry carries in its cluster field, so a
        // file's run can be looked up again wherever the sort has put it.
        std::vector<std::vector<std::uint16_t>> runs(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (w.entries[i].attr != LFN) runs[w.entries[i].clusterWord()] = runOf(i);
        }
        sm.sortEntries(mode);
        // Keys: directories first, then read-only, then others; size in the mode's direction;
        // original position among equals.
        auto rank = [&](const FileEntry& e) {
            const int group = (e.attr & DIR) ? 0 : ((e.attr & 0x01) ? 1 : 2);
            // Sizes are unsigned 32-bit values, so they are widened before negation; otherwise the
            // reversed keys would wrap.
            const std::int64_t size = mode == SORT_SIZE ? e.sizeValue() : -std::int64_t{e.sizeValue()};
            return std::make_tuple(group, size, e.clusterWord());
        };
        const FileEntry* previous = nullptr;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const FileEntry& e = w.entries[i];
            if (e.attr == LFN) continue;
            // Compares the slots and their sequence, so a run that is split, reordered or attached
            // to another file fails.
            EXPECT_EQ(runOf(i), runs[e.clusterWord()]) << "slot " << i;
            if (previous != nullptr) {
                // Original positions are unique, so no two keys are equal and a strict comparison
                // also proves stability.
                EXPECT_LT(rank(*previous), rank(e)) << "slot " << i;
            }
            previous = &e;
        }
    }
}

TEST_F(SortMarkTest, ReloadModeComesFromWindowOrDrive) {
    Window& w = state.windows[0];
    w.panel.drive = 3;
    // A window's own mode wins, and 0 falls back to the drive's value. The bit 0x10 is not part of
    // the result: 0x10 with SORT_TIME yields SORT_TIME, and 0x10 alone yields 0.
    cfg.Drvmode()[3] = 0x10 | SORT_TIME;
    w.sortMode = 0;
    EXPECT_EQ(reloadSortMode(w, cfg), SORT_TIME);
    w.sortMode = SORT_EXT_R;
    EXPECT_EQ(reloadSortMode(w, cfg), SORT_EXT_R);
    w.sortMode = 0;
    cfg.Drvmode()[3] = 0x10;
    EXPECT_EQ(reloadSortMode(w, cfg), 0);
}

TEST_F(SortMarkTest, FindEntry) {
    load(0, {{".."}, {"README.TXT"}, {"READ.ME"}, {"MAKEFILE"}, {"READ"}});
    struct Case {
        int start;
        const char* pattern;
        bool prefix;
        int expected;
    };
    // An exact search finds entries on either side of the start. A prefix search begins after the
    // start and wraps: from 1 "REA" finds 2, from 4 it finds 1. Negative starts behave as an
    // upward search from entry -start - 1: -3 goes up from 2 and finds 1, while -2 goes up from 1,
    // wraps and finds 4. An empty name part, as in ".T", matches on the extension alone.
    const Case cases[] = {
        {0, "READ.ME", false, 2},   {0, "README.TXT", false, 1}, {0, "README.T", false, -1},
        {0, "READ", false, 4},      {0, "R?AD.ME", false, 2},    {2, "..", false, 0},
        {3, "MAKEFILE.", false, 3}, {0, "REA", true, 1},         {1, "REA", true, 2},
        {3, "REA", true, 4},        {4, "REA", true, 1},         {-3, "REA", true, 1},
        {-2, "REA", true, 4},       {0, "README.", true, 1},     {0, ".T", true, 1},
        {0, "XYZ", true, -1},       {1, "README.TXT", false, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sm.findEntry(c.start, c.pattern, c.prefix), c.expected)
            << c.start << " " << c.pattern << " " << c.prefix;
    }
    // The failed "XYZ" prefix search in the table has already beeped, so the count starts afresh.
    beeps = 0;
    EXPECT_EQ(sm.findEntry(0, "QQ", true), -1);
    EXPECT_EQ(sm.findEntry(0, "QQ", false), -1);
    EXPECT_EQ(beeps, 1);  // only the prefix search beeps
}

TEST_F(SortMarkTest, MarkCommands) {
    // Types: .. (3), dir (6), hidden (8), read-only (9), file (10), file (10), system (7).
    const std::vector<Slot> slots = {{".."}, {"SUB", DIR}, {"H", 0x22}, {"R", 0x21}, {"F1"}, {"F2"}, {"S", 0x24}};
    load(0, slots);
    Window& w = state.windows[0];

    // Toggle: only types in X_mark (default 0FD0h: not "..").
    EXPECT_FALSE(sm.toggleMark(0));
    // Read as one bit per type, 0FD0h has bit 3 clear and bit 6 set, which agrees with ".." being
    // refused and the directory accepted.
    EXPECT_TRUE(sm.toggleMark(1));
    EXPECT_EQ(marked(0), (std::vector<int>{1}));

    // Mark-all with something marked clears everything; again marks the X_markA types.
    sm.markAll();
    EXPECT_TRUE(marked(0).empty());
    sm.markAll();
    // The directory at 1 and the system file at 6 stay unmarked: they can be toggled or marked by
    // hand, but are not among the X_markA types.
    EXPECT_EQ(marked(0), (std::vector<int>{2, 3, 4, 5}));
    w.index[4].mark = 0;
    w.index[1].mark = 1;
    // A single mark is enough to make the command clear, and it clears the directory's mark too,
    // although it would never set that one.
    sm.markAll();
    EXPECT_TRUE(marked(0).empty());

    // Invert: X_markA types flip, all others are unmarked.
    w.index[1].mark = 1;
    w.index[2].mark = 1;
    // Entry 2 is hidden, an X_markA type, and flips off; 3, 4 and 5 flip on. The directory at 1 is
    // not such a type and simply loses its mark.
    sm.invertMarks();
    EXPECT_EQ(marked(0), (std::vector<int>{3, 4, 5}));

    // Up to the cursor: cursor entry unmarked marks from it to the end; pressed again, before it.
    load(0, slots);
    w.top = 0;
    w.cursor = 3;
    sm.markToCursor();
    EXPECT_EQ(marked(0), (std::vector<int>{3, 4, 5}));
    // Entry 3 (top 0 plus cursor 3) is now marked, so the range turns to the entries before it and
    // the earlier marks go. Of 0, 1 and 2 only the hidden file has an X_markA type.
    sm.markToCursor();
    EXPECT_EQ(marked(0), (std::vector<int>{2}));
}

TEST_F(SortMarkTest, MarkByMask) {
    const std::vector<Slot> slots = {{"A.TXT"}, {"B.TXT", 0x21}, {"C.DOC"}, {"DIR.TXT", DIR}, {"ABC"}, {"AB.TXT", 0x24}};
    struct Case {
        const char* mask;
        std::vector<int> expected;
    };
    // "*." takes only names without an extension, while "*.*" takes those as well. "?.*" needs a
    // name of exactly one character, so ABC stays out.
    const Case cases[] = {
        {"*.TXT", {0, 1}},  // directories and system files are not of the X_markA types
        {"A*", {0, 4}},
        {"*.", {4}},
        {"?.*", {0, 1, 2}},
        {"*.*", {0, 1, 2, 4}},
    };
    for (const auto& c : cases) {
        load(0, slots);
        sm.markByMask(c.mask, 1);
        EXPECT_EQ(marked(0), c.expected) << c.mask;
    }
    load(0, slots);
    sm.markAll();
    // A mark value of 0 removes marks: markAll sets 0, 1, 2 and 4, and the mask then takes away 0
    // and 1.
    sm.markByMask("*.TXT", 0);
    EXPECT_EQ(marked(0), (std::vector<int>{2, 4}));
}

TEST_F(SortMarkTest, CompareMarkRules) {
    const std::uint16_t older = 0x2000, newer = 0x2100;
    // Active window 0 and other window 1.
    const std::vector<Slot> mine = {{"SAME", 0x20, 10, older}, {"NEWER", 0x20, 10, newer}, {"BIGGER", 0x20, 20, older},
                                    {"ONLYHERE", 0x20, 1, older}, {"BLOCKED", 0x20, 1, newer}};
    const std::vector<Slot> theirs = {{"SAME", 0x20, 10, older}, {"NEWER", 0x20, 10, older},
                                      {"BIGGER", 0x20, 10, older}, {"BLOCKED", DIR, 0, older}};
    struct Case {
        std::uint8_t rule;
        std::vector<int> active, other;
    };
    // COMPARE_NEW_FILE marks the newer file on both sides and ONLYHERE on the active one. BLOCKED
    // is marked by no rule: in the other window its name belongs to a directory, so it counts
    // neither as a matching file nor as missing.
    const Case cases[] = {
        {COMPARE_NEW_FILE, {1, 3}, {1}},
        {COMPARE_TIME, {1}, {1}},
        {COMPARE_EXIST, {0, 1, 2}, {0, 1, 2}},
        {COMPARE_SIZE, {2}, {2}},
    };
    for (const auto& c : cases) {
        // Window 0 is loaded last because load makes its window current, and the comparison starts
        // from the current one.
        load(1, theirs);
        load(0, mine);
        sm.compareMark(c.rule, 1);
        EXPECT_EQ(marked(0), c.active) << int{c.rule};
        EXPECT_EQ(marked(1), c.other) << int{c.rule};
    }
    // Marks are only set, never cleared.
    load(1, theirs);
    load(0, mine);
    markNames(0, {0});
    sm.compareMark(COMPARE_SIZE, 1);
    EXPECT_EQ(marked(0), (std::vector<int>{0, 2}));
}

TEST_F(SortMarkTest, MarkTotalsRounding) {
    load(1, {{"X"}});
    load(0, {{"A", 0x20, 1}, {"B", 0x20, 1}, {"SUB", DIR, 5000}, {"C", 0x20, 1}, {"D", 0x20, 20000}});
    state.windows[0].panel.bytesPerCluster = 512;
    state.windows[1].panel.bytesPerCluster = 16384;
    markNames(0, {0, 1, 2, 3});
    struct Case {
        std::uint16_t markS;
        std::uint32_t bytes;
    };
    // Mode 1 rounds each file up to the other window's cluster, so three files of 1 byte take 3 *
    // 16384 = 49152 bytes. Mode 0 uses the window's own cluster, giving 1536, and mode 2 adds the
    // plain sizes, giving 3. The unmarked D must not appear in any sum.
    const Case cases[] = {{1, 3 * 16384}, {0, 3 * 512}, {2, 3}};
    for (const auto& c : cases) {
        cfg.set_X_markS(c.markS);
        const MarkTotals t = sm.markTotals(0, 1);
        EXPECT_EQ(t.count, 4);  // the directory counts but adds no size
        EXPECT_EQ(t.bytes, c.bytes) << c.markS;
    }
    cfg.set_X_markS(1);
    sm.updateMarkTotals(0, 1);
    EXPECT_EQ(state.windows[0].markCount, 4);
    EXPECT_EQ(state.windows[0].markedBytes, 3u * 16384);

    // A sum beyond 32 bits stays at its largest value instead of wrapping to a small one.
    load(0, {{"A", 0x20, 0xF0000000u}, {"B", 0x20, 0xF0000000u}});
    // The true sum is 0x1E0000000, which would wrap to 0xE0000000 in 32 bits.
    markNames(0, {0, 1});
    cfg.set_X_markS(2);
    EXPECT_EQ(sm.markTotals(0, 1).bytes, 0xFFFFFFFFu);
}

TEST_F(SortMarkTest, SelectionSizeWalksDirectories) {
    temp.file("TOP.BIN", 100);
    temp.file("SUB/ONE.BIN", 1000);
    temp.file("SUB/DEEP/TWO.BIN", 2000);
    temp.file("SUB/DEEP/THREE.BIN", 3);
    temp.dir("EMPTY");
    useWindow(0, "D:\\");
    ASSERT_EQ(reader->readDirectory(), 0);
    // SortMark gets the directory walk as a callable, so it needs no reader of its own.
    auto walk = [this](const EntryOperation& op) { return reader->forEachSelected(op); };
    // Looks entries up by display name, so the test does not depend on the order in which the
    // directory was read.
    auto indexOf = [this](const char* name) {
        for (int i = 0; i < state.windows[0].panel.visibleCount; ++i) {
            if (names(0, i + 1).back() == name) return i;
        }
        return -1;
    };
    state.windows[1].panel.bytesPerCluster = 4096;
    struct Case {
        std::uint16_t markS;
        std::vector<const char*> marks;
        std::optional<std::uint32_t> expected;
    };
    // The sizes 100 + 1000 + 2000 + 3 give 3103 across both directory levels; rounded, each of the
    // four files takes one cluster of 4096. An empty directory yields 0, which is distinct from no
    // value at all.
    const std::vector<Case> cases = {
        {2, {"SUB", "TOP.BIN"}, 3103u},
        {1, {"SUB", "TOP.BIN"}, 4u * 4096},
        {2, {"EMPTY"}, 0u},
        {2, {"TOP.BIN"}, std::nullopt},  // no directory: the status line already has the total
    };
    for (const auto& c : cases) {
        cfg.set_X_markS(c.markS);
        // The list is read only once, so marks from the previous case must be removed by hand.
        for (int i = 0; i < state.windows[0].panel.visibleCount; ++i) state.windows[0].index[i].mark = 0;
        for (const char* m : c.marks) {
            const int i = indexOf(m);
            // Stops the test here, since -1 would write in front of the index array.
            ASSERT_GE(i, 0) << m;
            state.windows[0].index[i].mark = 1;
        }
        EXPECT_EQ(sm.selectionSize(walk, 1), c.expected) << c.marks.front() << " " << c.markS;
    }
    // Nothing marked: the current entry alone.
    for (int i = 0; i < state.windows[0].panel.visibleCount; ++i) state.windows[0].index[i].mark = 0;
    state.windows[0].top = 0;
    state.windows[0].cursor = static_cast<std::int16_t>(indexOf("SUB"));
    // Must follow the cursor change, as it picks the entry from the window's current position. The
    // expected 3003 is SUB alone: 1000 + 2000 + 3.
    reader->selectCurrentEntry();
    cfg.set_X_markS(2);
    EXPECT_EQ(sm.selectionSize(walk, 1), std::optional<std::uint32_t>(3003u));
}

}  // namespace
}  // namespace vx::testing
