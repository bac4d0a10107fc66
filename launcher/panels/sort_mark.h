// Ordering and selection of a window's entries: the sort engine with its eleven modes and the
// attribute grouping, the name search of the incremental find and of the cursor restore, the
// marking operations (toggle, all, invert, up to the cursor, by wildcard, by comparison with the
// other window), the totals of marked entries and the recursive size of a selection.
//
// Everything works on a Window's FileEntry list and its EntryIndex, which are always reordered
// together. Marks live in the EntryIndex words; a sort never changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/file_entry.h"
#include "launcher/screen/boxes.h"
#include "platform/dos.h"

namespace vx {

// Sort modes (the values of the S_sort items; 0 is "Cancel" / unsorted).
enum SortMode : std::uint8_t {
    SORT_NONE = 0,
    SORT_NAME = 1,
    SORT_EXT = 2,
    SORT_SIZE = 3,
    SORT_TIME = 4,
    SORT_NAME_R = 5,
    SORT_EXT_R = 6,
    SORT_SIZE_R = 7,
    SORT_TIME_R = 8,
    SORT_MARK = 9,
    SORT_MARK_R = 10,
    SORT_ATTRIBUTE = 11,
};
inline constexpr std::uint8_t kSortModeCount = 11;

// Comparison rules (the values of the S_comp items).
enum CompareRule : std::uint8_t {
    COMPARE_NEW_FILE = 1,
    COMPARE_TIME = 2,
    COMPARE_EXIST = 3,
    COMPARE_SIZE = 4,
};

// The group of an attribute under X_sort: larger keys sort first. The directory and system bits
// exchange places, so system files come before volume labels, then directories, hidden,
// read-only and other files.
constexpr std::uint8_t groupKey(std::uint8_t attr, std::uint16_t xSort) {
    const std::uint8_t g = static_cast<std::uint8_t>(attr & xSort);
    return static_cast<std::uint8_t>((g & 0x2B) | ((g & 0x10) ? 0x04 : 0) | ((g & 0x04) ? 0x10 : 0));
}

// Sorts entries [begin, end) of a list with its index, in place and stably. Long-name slots are
// never compared on their own: a run of them moves as one unit with the slot that follows it.
// Modes outside 1-11 leave the list alone.
void sortRange(FileEntry* entries, EntryIndex* index, std::size_t begin, std::size_t end,
               std::uint8_t mode, std::uint16_t xSort);

// Sorts a window's live list: the deleted block at the end stays where it is, and a leading "."
// and ".." pair (or the two system files at the start of a boot disk's root) keeps its place.
void sortWindow(Window& w, std::uint8_t mode, std::uint16_t xSort);

// The sort mode a reload applies: the window's own mode, else the drive's default (the low four
// bits of its Drvmode byte); 0 means directory order.
std::uint8_t reloadSortMode(const Window& w, const ConfigArea& cfg);

// True when the 11 name bytes fit the pattern under the find rules ('?' any byte, '.' to the
// extension field; prefix: the pattern need only match the beginning).
bool nameMatches(const std::uint8_t* name11, std::string_view pattern, bool prefix);

// The other window of the command loop: w XOR 1 for windows 0 and 1, window 1 for window 2.
constexpr std::uint8_t otherWindowOf(std::uint8_t w) { return w < 2 ? static_cast<std::uint8_t>(w ^ 1) : 1; }

struct MarkTotals {
    std::uint16_t count = 0;
    std::uint32_t bytes = 0;  // rounded sizes; held at FFFFFFFFh rather than wrapping
};

class SortMark {
public:
    // beep is called when a prefix search finds nothing (may be empty).
    SortMark(LauncherState& state, Dos& dos, std::function<void()> beep = {});

    // Sorts the active window's list.
    void sortEntries(std::uint8_t mode);

    // start >= 0: forward from start + 1; start < 0: backward from -start - 1 (that is, the first
    // candidate is the entry before -start - 1). Both wrap around; the start entry itself is the
    // last candidate. Returns the index or -1 (and beeps when prefix is set).
    int findEntry(int start, std::string_view pattern, bool prefix);

    // Flips the mark of entry i of the active window when its type is in X_mark; true when it did.
    bool toggleMark(std::size_t i);
    // Nothing marked: marks every entry of a type in X_markA (others keep theirs); else clears all.
    void markAll();
    // Every entry of a type in X_markA flips, every other one is unmarked.
    void invertMarks();
    // Marks from the cursor to the end (cursor entry unmarked) or before the cursor (marked).
    void markToCursor();
    // value 1 marks, 0 unmarks the entries of a type in X_markA whose names fit the mask.
    void markByMask(std::string_view mask, std::uint8_t value);
    // Marks entries of the active window (and their namesakes in `other`) by a rule 1-4.
    void compareMark(std::uint8_t rule, std::uint8_t other);

    // Count and rounded size sum of the marked entries of window w; `other` is the window whose
    // drive X_markS 1 rounds to.
    MarkTotals markTotals(std::uint8_t w, std::uint8_t other) const;
    // markTotals stored into the window's markCount and markedBytes.
    void updateMarkTotals(std::uint8_t w, std::uint8_t other);

    // The cluster size sizes are rounded to (0 = exact), as X_markS chooses it.
    std::uint32_t roundingUnit(std::uint8_t w, std::uint8_t other) const;

    // Total size of the selection walked by forEachSelected, with the contents of its directories
    // (and of a tree node's directory) counted recursively; no result when the selection held no
    // directory. Sizes are rounded as in markTotals.
    std::optional<std::uint32_t> selectionSize(const SelectionWalk& forEachSelected, std::uint8_t other);

private:
    bool typeIn(std::uint16_t set, std::uint8_t type) const { return type < 16 && (set >> type) & 1; }
    void addDirectory(DosPath& path, std::uint32_t unit, std::uint32_t& total);

    LauncherState& state_;
    ConfigArea& cfg_;
    Dos& dos_;
    std::function<void()> beep_;
};

// The total of selectionSize as the message "Size:%14lp" in a message box.
void showSelectionSize(Boxes& boxes, std::uint32_t total);

// Adds size rounded up to a multiple of unit (0 = exact) to total, held at FFFFFFFFh.
void addRounded(std::uint32_t& total, std::uint32_t size, std::uint32_t unit);

}  // namespace vx
