/*
 * Orders a window's entry list, searches it, sets and counts marks in it, and adds up the sizes of
 * a selection. An entry is a slot in the window's entries array plus the record at the same
 * position in its index array; sorting moves both together, so marks and types stay with their
 * entry. A sort goes from sortEntries through sortWindow, which picks the range, to sortRange,
 * which moves units ranked by UnitOrder. The marking methods change index records but not
 * markCount or markedBytes, so updateMarkTotals has to run after them before the status line can
 * show the new figures. Sums for marks and for directory trees share roundingUnit and addRounded.
 */
#include "launcher/panels/sort_mark.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "launcher/panels/directory_reader.h"
#include "launcher/screen/text_format.h"

namespace vx {

namespace {

constexpr std::uint8_t kNameBytes = 11;
constexpr std::uint8_t kBaseBytes = 8;

bool isLongNameSlot(const FileEntry& e) { return e.attr == ATTR_LONGNAME; }

// Mode comparison of two key slots without the group: negative, zero or positive.
int compareByMode(const FileEntry& a, EntryIndex ia, const FileEntry& b, EntryIndex ib, std::uint8_t mode) {
    // A reversed mode shares the case of its forward mode and gets the same result here;
    // UnitOrder::before turns the order round by swapping the arguments. An unknown mode makes all
    // slots equal, which leaves the list as it is because the sort is stable.
    switch (mode) {
        case SORT_NAME:
        case SORT_NAME_R:
            // Name, extension, attribute and case byte: the first 13 bytes of the slot.
            return std::memcmp(a.name, b.name, 13);
        case SORT_EXT:
        case SORT_EXT_R: {
            const int c = std::memcmp(a.ext, b.ext, 3);
            return c != 0 ? c : std::memcmp(a.name, b.name, kBaseBytes);
        }
        case SORT_SIZE:
        case SORT_SIZE_R: {
            const std::uint32_t x = a.sizeValue(), y = b.sizeValue();
            // Compared rather than subtracted: the values are unsigned 32-bit, and a difference
            // could wrap or not fit the int result.
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case SORT_TIME:
        case SORT_TIME_R: {
            // With the date in the high half, one unsigned comparison orders by date first and by
            // time within a date: date 2, time 1 gives 0x20001, which is above date 1, time 9 with
            // 0x10009.
            const std::uint32_t x = std::uint32_t{a.dateWord()} << 16 | a.timeWord();
            const std::uint32_t y = std::uint32_t{b.dateWord()} << 16 | b.timeWord();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case SORT_MARK:  // marked first
            // With a marked and b unmarked this is 0 - 1 = -1, so a comes first.
            return int{ib.marked()} - int{ia.marked()};
        case SORT_MARK_R:  // unmarked first
            return int{ia.marked()} - int{ib.marked()};
        default:
            return 0;
    }
}

// Ranks units by their key slots. It points at the live arrays, so a slot number is valid only
// until the next rotation moves the slots.
struct UnitOrder {
    const FileEntry* entries;
    const EntryIndex* index;
    std::uint8_t mode;
    std::uint16_t xSort;

    // True when the unit keyed by slot u sorts before the unit keyed by slot v.
    bool before(std::size_t u, std::size_t v) const {
        const std::uint8_t gu = groupKey(entries[u].attr, xSort);
        const std::uint8_t gv = groupKey(entries[v].attr, xSort);
        // The group decides before the mode does, and the higher key comes first. Because this
        // test precedes the reversal below, a descending sort keeps the groups in the same order.
        if (gu != gv) return gu > gv;
        if (mode >= SORT_NAME_R && mode <= SORT_TIME_R) {
            // Swapping the arguments, rather than negating the result of before, keeps equal units
            // equal: neither sorts before the other, so they stay in their present order in
            // descending modes too.
            return compareByMode(entries[v], index[v], entries[u], index[u], mode) < 0;
        }
        return compareByMode(entries[u], index[u], entries[v], index[v], mode) < 0;
    }
};

}  // namespace

// An insertion sort over units instead of slots, so that long-name slots travel in front of the
// entry they precede. The slots from begin to pos are in order at the top of the main loop. A mode
// outside the known ones, an end beyond kMaxEntries or a range of fewer than two slots leaves the
// arrays untouched.
void sortRange(FileEntry* entries, EntryIndex* index, std::size_t begin, std::size_t end,
               std::uint8_t mode, std::uint16_t xSort) {
    if (mode < SORT_NAME || mode > kSortModeCount || end > kMaxEntries || begin + 1 >= end) return;
    // Units already in order: where each begins and how far its key slot lies from its start.
    std::array<std::uint16_t, kMaxEntries> starts{};
    // Stored relative to the unit's start, so the value still holds after the unit has been
    // shifted.
    std::array<std::uint16_t, kMaxEntries> keyOffsets{};
    std::size_t units = 0;
    const UnitOrder order{entries, index, mode, xSort};

    std::size_t pos = begin;
    while (pos < end) {
        // The unit: a run of long-name slots and the slot after it (a run at the very end of the
        // range has no such slot; its last slot stands in as the key).
        std::size_t key = pos;
        while (key + 1 < end && isLongNameSlot(entries[key])) ++key;
        const std::size_t length = key + 1 - pos;

        // Insertion point: the first unit before this one that it sorts below; equal units are
        // passed, so the order stays stable. The units before it are sorted, so a binary search
        // finds the same unit a forward scan would.
        std::size_t lo = 0, hi = units;
        // A unit not below the last one stays where it is: the common case of a sorted list.
        if (units == 0 || !order.before(key, starts[units - 1] + keyOffsets[units - 1])) lo = hi;
        // Units before lo do not sort after the new one, and units from hi on do. The loop is
        // skipped when the test above has already set lo to hi, which means the unit stays at the
        // end.
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (order.before(key, starts[mid] + keyOffsets[mid])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        const auto keyOffset = static_cast<std::uint16_t>(key - pos);
        if (lo < units) {
            const std::size_t to = starts[lo];
            // The new unit lies directly behind the sorted ones, so rotating the stretch from its
            // insertion point to its end puts it in place and shifts the units between by its
            // length. The index array needs the identical rotation, or marks and types would end
            // up on other entries.
            std::rotate(entries + to, entries + pos, entries + pos + length);
            std::rotate(index + to, index + pos, index + pos + length);
            // Runs downwards so that no start is overwritten before it is copied. For example,
            // with starts 0, 1, 2 and a unit of two slots from position 4 going in at lo = 1,
            // starts[3] becomes 2 + 2 = 4, starts[2] becomes 1 + 2 = 3 and starts[1] stays 1.
            for (std::size_t k = units; k > lo; --k) {
                starts[k] = static_cast<std::uint16_t>(starts[k - 1] + length);
                keyOffsets[k] = keyOffsets[k - 1];
            }
            starts[lo] = static_cast<std::uint16_t>(to);
            keyOffsets[lo] = keyOffset;
        } else {
            starts[units] = static_cast<std::uint16_t>(pos);
            keyOffsets[units] = keyOffset;
        }
        ++units;
        pos += length;
    }
}

void sortWindow(Window& w, std::uint8_t mode, std::uint16_t xSort) {
    if (w.entries == nullptr || w.index == nullptr) return;
    std::size_t n = w.panel.visibleCount;
    // Shown deleted entries are counted in visibleCount but lie behind the live ones, so they are
    // cut off the sorted range: 10 visible with 3 deleted leaves 7 to sort. The min keeps the
    // unsigned subtraction from wrapping.
    if (w.panel.flags & PF_SHOW_DELETED) n -= std::min<std::size_t>(n, w.panel.deletedCount);
    n = std::min(n, kMaxEntries);
    std::size_t begin = 0;
    if (n > 0) {
        const FileEntry& first = w.entries[0];
        // A long-name slot carries the system bit in its 0Fh attribute but is no system file.
        const bool systemFile = (first.attr & ATTR_SYSTEM) && first.attr != ATTR_LONGNAME;
        // The first two slots keep their place when the list opens with a system file or with a
        // dot entry such as "." and "..".
        if (systemFile || first.name[0] == '.') begin = 2;
    }
    if (begin + 1 >= n) return;
    sortRange(w.entries, w.index, begin, n, mode, xSort);
}

// The window's own mode goes before the drive's default, which is the low four bits of its Drvmode
// byte: 0x23 gives mode 3. A result of 0 means no sort, and a drive beyond the table gives 0 as
// well.
std::uint8_t reloadSortMode(const Window& w, const ConfigArea& cfg) {
    if (w.sortMode != 0) return w.sortMode;
    const auto modes = cfg.Drvmode();
    const std::size_t drive = w.panel.drive;
    return drive < modes.size() ? static_cast<std::uint8_t>(modes[drive] & 0x0F) : 0;
}

// Compares a pattern with an 11-byte name field: eight base bytes and three extension bytes,
// padded with blanks and without a stored dot. Bytes must be equal, case included, except that '?'
// accepts whatever byte is there, a blank too. With prefix set the pattern may end early;
// otherwise the rest of the name must be blank.
bool nameMatches(const std::uint8_t* name, std::string_view pattern, bool prefix) {
    std::size_t pos = 0;
    for (const char c : pattern) {
        const auto ch = static_cast<std::uint8_t>(c);
        if (ch == '.') {
            if (prefix) {
                if (pos > kBaseBytes) return false;
                // In a prefix search the dot jumps to the extension without checking the skipped
                // base bytes, so "A.T" finds ABC.TXT.
                pos = kBaseBytes;
                continue;
            }
            if (pos < kNameBytes && name[pos] == '.') {
                // The "." and ".." slots carry their dots as name bytes.
                ++pos;
                continue;
            }
            if (pos > kBaseBytes) return false;
            // In an exact match the base must end where the dot stands, so "A.TXT" does not match
            // AB.TXT.
            if (pos < kBaseBytes && name[pos] != ' ') return false;
            pos = kBaseBytes;
            continue;
        }
        if (pos >= kNameBytes) return false;
        if (ch != '?' && ch != name[pos]) return false;
        ++pos;
    }
    if (prefix || pos >= kNameBytes) return true;
    if (name[pos] != ' ') return false;
    // A pattern that ends inside the base has named no extension, so the entry must have none:
    // "README" does not match README.TXT.
    if (pos < kBaseBytes) return name[8] == ' ' && name[9] == ' ' && name[10] == ' ';
    return true;
}

SortMark::SortMark(LauncherState& state, Dos& dos, std::function<void()> beep)
    : state_(state), cfg_(state.config), dos_(dos), beep_(std::move(beep)) {}

void SortMark::sortEntries(std::uint8_t mode) { sortWindow(state_.active(), mode, cfg_.X_sort()); }

// A start of 0 or more searches forward from the entry after it; a negative start encodes position
// -start - 1 and searches backward. So 4 looks at 5 first, and -5 stands for position 4 and looks
// at 3 first. The search wraps round and tests the starting entry last. The result is -1 when
// nothing matches or the list is empty, and just the prefix search beeps then.
int SortMark::findEntry(int start, std::string_view pattern, bool prefix) {
    const Window& w = state_.active();
    const int n = std::min<int>(w.panel.visibleCount, static_cast<int>(kMaxEntries));
    if (n > 0 && w.entries != nullptr) {
        const bool forward = start >= 0;
        int from = forward ? start : -start - 1;
        from = std::clamp(from, 0, n - 1);
        int i = from;
        for (int step = 0; step < n; ++step) {
            i = forward ? (i + 1) % n : (i + n - 1) % n;
            if (nameMatches(w.entries[i].raw(), pattern, prefix)) return i;
        }
    }
    if (prefix && beep_) beep_();
    return -1;
}

bool SortMark::toggleMark(std::size_t i) {
    Window& w = state_.active();
    if (i >= std::min<std::size_t>(w.panel.visibleCount, kMaxEntries)) return false;
    // A single toggle is governed by X_mark, while the marking methods that work through the whole
    // list use X_markA.
    if (!typeIn(cfg_.X_mark(), w.index[i].type)) return false;
    w.index[i].mark = w.index[i].marked() ? 0 : 1;
    return true;
}

void SortMark::markAll() {
    Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    const bool any = std::any_of(w.index, w.index + n, [](EntryIndex x) { return x.marked(); });
    const std::uint16_t set = cfg_.X_markA();
    for (std::size_t i = 0; i < n; ++i) {
        // One existing mark is enough to turn the call into a clear, which ignores the type set.
        // Calling it twice on an unmarked list therefore marks and then unmarks.
        if (any) {
            w.index[i].mark = 0;
        } else if (typeIn(set, w.index[i].type)) {
            w.index[i].mark = 1;
        }
    }
}

void SortMark::invertMarks() {
    Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    const std::uint16_t set = cfg_.X_markA();
    for (std::size_t i = 0; i < n; ++i) {
        // An entry whose type is outside the set loses its mark instead of keeping it.
        w.index[i].mark = typeIn(set, w.index[i].type) && !w.index[i].marked() ? 1 : 0;
    }
}

void SortMark::markToCursor() {
    Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    const int cur = w.currentIndex();
    if (cur < 0 || static_cast<std::size_t>(cur) >= n) return;
    std::uint8_t v = w.index[cur].marked() ? 1 : 0;
    const std::uint16_t set = cfg_.X_markA();
    for (std::size_t i = 0; i < n; ++i) {
        // v begins as the cursor entry's old state and flips on reaching it. With the cursor on
        // unmarked entry 3, entries 0 to 2 are cleared and those from 3 on are marked; if entry 3
        // was marked, the two parts come out the other way round. Types outside the set are
        // cleared in both.
        if (static_cast<int>(i) == cur) v ^= 1;
        w.index[i].mark = typeIn(set, w.index[i].type) ? v : 0;
    }
}

void SortMark::markByMask(std::string_view mask, std::uint8_t value) {
    FcbName fcb;
    // The loop below lets '?' match every byte, so a part of the name that the parse leaves alone
    // puts no limit on the match.
    std::memset(fcb.name, '?', sizeof fcb.name);
    dos_.parseFileName(mask, PARSE_KEEP_DRIVE | PARSE_KEEP_NAME | PARSE_KEEP_EXTENSION, fcb);
    Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    const std::uint16_t set = cfg_.X_markA();
    for (std::size_t i = 0; i < n; ++i) {
        if (!typeIn(set, w.index[i].type)) continue;
        const std::uint8_t* name = w.entries[i].raw();
        bool fits = true;
        for (std::size_t k = 0; k < kNameBytes && fits; ++k) {
            const auto p = static_cast<std::uint8_t>(fcb.name[k]);
            fits = p == '?' || p == name[k];
        }
        // The value is stored as given, so the same method can set or clear marks. Entries that do
        // not fit keep theirs.
        if (fits) w.index[i].mark = value;
    }
}

// Pairs the active window's live entries with entries of the same 11-byte name in the other window
// and marks both sides when the rule holds. Marks that are already set stay. Time and size rules
// are strict: equal stamps or sizes do not count.
void SortMark::compareMark(std::uint8_t rule, std::uint8_t other) {
    if (rule < COMPARE_NEW_FILE || rule > COMPARE_SIZE || other >= kWindowCount) return;
    Window& a = state_.active();
    Window& o = state_.windows[other];
    if (&a == &o || a.entries == nullptr || o.entries == nullptr) return;
    const std::size_t na = std::min<std::size_t>(a.panel.liveCount, kMaxEntries);
    const std::size_t no = std::min<std::size_t>(o.panel.visibleCount, kMaxEntries);
    const std::uint16_t set = cfg_.X_markA();
    for (std::size_t i = 0; i < na; ++i) {
        const FileEntry& e = a.entries[i];
        std::size_t j = 0;
        while (j < no && std::memcmp(o.entries[j].raw(), e.raw(), kNameBytes) != 0) ++j;
        if (j == no) {
            // An entry with no partner is marked under this one rule, and its own type decides;
            // for a pair, the type of the other window's entry decides.
            if (rule == COMPARE_NEW_FILE && typeIn(set, a.index[i].type)) a.index[i].mark = 1;
            continue;
        }
        const FileEntry& f = o.entries[j];
        const std::uint32_t stampE = std::uint32_t{e.dateWord()} << 16 | e.timeWord();
        const std::uint32_t stampF = std::uint32_t{f.dateWord()} << 16 | f.timeWord();
        bool holds = false;
        switch (rule) {
            case COMPARE_NEW_FILE:
            case COMPARE_TIME: holds = stampF < stampE; break;
            case COMPARE_EXIST: holds = true; break;
            case COMPARE_SIZE: holds = f.sizeValue() < e.sizeValue(); break;
            default: break;
        }
        if (holds && typeIn(set, o.index[j].type)) {
            o.index[j].mark = 1;
            a.index[i].mark = 1;
        }
    }
}

// Picks whose cluster size file sizes are rounded to: rule 0 takes window w, rule 1 the other
// window, as when asking what the files would occupy there. A result of 0 means no rounding.
std::uint32_t SortMark::roundingUnit(std::uint8_t w, std::uint8_t other) const {
    const std::uint16_t rule = cfg_.X_markS();
    if (rule >= 2) return 0;
    const std::uint8_t from = rule == 0 ? w : other;
    if (from >= kWindowCount) return 0;
    return state_.windows[from].panel.bytesPerCluster;
}

// Rounds up to whole units, so 5000 bytes with a unit of 4096 count as 8192, while an empty file
// adds nothing. The 64-bit arithmetic keeps the steps from wrapping, and the total stops at the
// 32-bit maximum.
void addRounded(std::uint32_t& total, std::uint32_t size, std::uint32_t unit) {
    std::uint64_t s = size;
    if (unit > 1) s = (s + unit - 1) / unit * unit;
    const std::uint64_t sum = std::uint64_t{total} + s;
    total = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

MarkTotals SortMark::markTotals(std::uint8_t w, std::uint8_t other) const {
    MarkTotals t;
    if (w >= kWindowCount) return t;
    const Window& win = state_.windows[w];
    if (win.entries == nullptr || win.index == nullptr) return t;
    const std::uint32_t unit = roundingUnit(w, other);
    const std::size_t n = std::min<std::size_t>(win.panel.visibleCount, kMaxEntries);
    for (std::size_t i = 0; i < n; ++i) {
        if (!win.index[i].marked()) continue;
        ++t.count;
        // Marked entries of lower types are counted but add no bytes.
        if (win.index[i].type >= ET_SYSTEM) addRounded(t.bytes, win.entries[i].sizeValue(), unit);
    }
    return t;
}

void SortMark::updateMarkTotals(std::uint8_t w, std::uint8_t other) {
    const MarkTotals t = markTotals(w, other);
    if (w >= kWindowCount) return;
    state_.windows[w].markCount = t.count;
    state_.windows[w].markedBytes = t.bytes;
}

// Adds the files of a directory and of those below it. All levels share one path object, so each
// call must hand it back with the length it had on entry. A search that fails ends the loop just
// as a finished one does, and that directory then adds nothing more.
void SortMark::addDirectory(DosPath& path, std::uint32_t unit, std::uint32_t& total) {
    const std::size_t keep = path.size();
    auto pattern = joinPath(path.view(), "*.*");
    if (!pattern) return;
    DosFindRecord rec{};
    DosStatus st = dos_.findFirst(pattern->view(), 0x37, rec);
    while (ok(st)) {
        const std::string_view name(rec.name, ::strnlen(rec.name, sizeof rec.name));
        // Without the dot test the walk would enter "." and ".." and go round in circles.
        if (!name.empty() && name[0] != '.') {
            if (rec.attr & DA_DIRECTORY) {
                // One component more for the level below; a path that would not fit is skipped.
                if (auto sub = joinPath(path.view(), name)) {
                    path = *sub;
                    addDirectory(path, unit, total);
                    path.assign(path.view().substr(0, keep));
                }
            } else if (!(rec.attr & DA_VOLUME)) {
                addRounded(total, rec.size, unit);
            }
        }
        st = dos_.findNext(rec);
    }
}

// Totals a selection together with the contents of its directories. When no directory was walked
// the result is empty, even if files were added up. A directory whose path cannot be built is
// passed over and the walk goes on.
std::optional<std::uint32_t> SortMark::selectionSize(const SelectionWalk& forEachSelected, std::uint8_t other) {
    Window& w = state_.active();
    const std::uint32_t unit = roundingUnit(state_.currentWindow, other);
    std::uint32_t total = 0;
    bool sawDirectory = false;
    forEachSelected([&](const SelectedEntry& s) -> DosError {
        if (s.type == ET_TREENODE || ((s.attr & ATTR_DIRECTORY) && s.type < ET_SYSTEM && s.attr != ATTR_LONGNAME)) {
            DosPath path;
            if (s.type == ET_TREENODE) {
                // The node's directory: the root part and its ancestors' names down to the node.
                const std::size_t idx = s.entry != nullptr && w.entries != nullptr
                                            ? static_cast<std::size_t>(s.entry - w.entries)
                                            : kMaxEntries;
                if (idx >= kMaxEntries) return DosError::None;
                std::array<std::size_t, 128> chain{};
                std::size_t links = 0;
                std::uint8_t depth = w.entries[idx].disk[0];
                if (depth > 0) chain[links++] = idx;
                // Goes back through the list for the nearest earlier node of smaller depth, which
                // is the parent, until depth 1 is reached. With depths 0, 1, 2, 2 and the node at
                // 3, entry 2 is a sibling and is passed, and entry 1 joins the chain, giving 3, 1.
                // This relies on parents standing before their children.
                for (std::size_t k = idx; k-- > 0 && depth > 1 && links < chain.size();) {
                    if (w.entries[k].disk[0] < depth) {
                        depth = w.entries[k].disk[0];
                        if (depth > 0) chain[links++] = k;
                    }
                }
                WindowPath root = w.path;
                path.assign(root.view().substr(0, rootLength(root)));
                // The chain runs from the node up to its topmost ancestor, so it is read from the
                // end to build the path downwards. A node of depth 0 has an empty chain and stands
                // for the root itself.
                for (std::size_t c = links; c-- > 0;) {
                    const FileEntry& node = w.entries[chain[c]];
                    const std::string_view name(reinterpret_cast<const char*>(node.name),
                                                ::strnlen(reinterpret_cast<const char*>(node.name), 13));
                    auto next = joinPath(path.view(), name);
                    if (!next) return DosError::None;
                    path = *next;
                }
            } else {
                auto p = joinPath(w.path.view(), s.displayName);
                if (!p) return DosError::None;
                path = *p;
            }
            sawDirectory = true;
            addDirectory(path, unit, total);
        } else if (s.type >= ET_SYSTEM && s.type != ET_LONGNAME) {
            addRounded(total, s.size, unit);
        }
        return DosError::None;
    });
    if (!sawDirectory) return std::nullopt;
    return total;
}

// A total of 4294967295 may stand for more, because addRounded stops there.
void showSelectionSize(Boxes& boxes, std::uint32_t total) {
    std::array<char, 32> text{};
    formatText(std::span<char>(text), "Size:%14lp", Long{total});
    boxes.messageBox(text.data(), false);
}

}  // namespace vx
