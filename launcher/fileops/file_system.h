// The file-system layer every file operation goes through: the long-name switch of the DOS calls,
// path building and normalisation, directory creation with parents, change of directory, renaming,
// the long-name lookup, name completion, drive lists, the attribute and time-stamp primitives over
// the selection, and the mapping of DOS error codes to the message list S_error with the way
// errors are shown.
//
// Paths are DOS paths (drive letter, colon, backslash; Shift-JIS names) of at most kDosPathLength
// bytes. A path that would be longer is refused with "Path not found", never cut.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/panels/file_entry.h"
#include "launcher/screen/boxes.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_error.h"
#include "platform/loader.h"

namespace vx {

inline constexpr std::size_t kDosPathLength = 259;  // bytes; a zero follows (260 in all)
using DosPath = FixedText<kDosPathLength>;

// The code of an operation the user cancelled (or whose message was already shown).
inline constexpr std::uint8_t kCancelled = 0xFF;
inline constexpr std::size_t kErrorMessages = 91;  // S_error 0-90

// dir, a backslash unless dir already ends in one, name. "Path not found" when it would not fit.
DosResult<DosPath> joinPath(std::string_view dir, std::string_view name);

// normalizePath over a window path and a source of each drive's current directory (47h; drive
// 1 = A:). See FileSystem::normalizePath. blanksInNames (long names in use): a blank inside the
// text is part of a name instead of the end of the path.
using CurrentDirectoryFn = std::function<DosResult<std::string>(std::uint8_t drive)>;
DosResult<DosPath> normalizePath(std::string_view text, std::string_view windowPath,
                                 const CurrentDirectoryFn& currentDirectory, bool blanksInNames = false);

// What forEachSelected hands an operation for each entry it visits.
struct SelectedEntry {
    std::uint8_t type = 0;
    std::uint8_t attr = 0;
    std::string_view displayName;
    FileEntry* entry = nullptr;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t size = 0;
};
// The operation: success (DosError::None) or the code that stops the walk.
using EntryOperation = std::function<DosError(const SelectedEntry&)>;
// forEachSelected of the file windows: applies the operation to the marked entries, or to the
// current one; shows the error that stopped it and returns its code, else 0.
using SelectionWalk = std::function<DosError(const EntryOperation&)>;

// The drive list of the drive choice: one-letter texts of the drives that exist, and pointers to
// them ending with a pointer to an empty text.
struct DriveList {
    DriveList() = default;
    DriveList(const DriveList&) = delete;  // items point into letters
    DriveList& operator=(const DriveList&) = delete;
    std::array<std::array<char, 2>, kDriveCount + 1> letters{};  // "A", "C", ...; then ""
    std::array<const char*, kDriveCount + 1> items{};
    std::uint8_t count = 0;
};

// Function 4408h and 36h as the disk information shows them.
struct DriveFreeInfo {
    std::array<char, 10> type{};  // "Removable", "Fixed", "Unknown" or "Unlinked"
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;  // FFFFh for a drive 36h calls invalid
    std::uint16_t freeClusters = 0;
    std::uint16_t totalClusters = 0;
};

class FileSystem {
public:
    FileSystem(LauncherState& state, Dos& dos, Loader& loader, TextScreen& screen, KeySource& keys);

    Boxes& boxes() { return boxes_; }

    // --- Errors ---
    // Critical-error byte := FFh; every operation that may hit the disk calls it first.
    void clearCriticalError();
    // The S_error index of a code: -1 for kCancelled (nothing to show); 19 + the critical error
    // when the loader's handler recorded one; an index above 90 becomes 0.
    int errorIndex(std::uint8_t code) const;
    int errorIndex(DosError code) const { return errorIndex(vx::code(code)); }
    // The message of the code in the " Error " box, unless the code is kCancelled. Always -1.
    int showError(std::uint8_t code);
    int showError(DosError code) { return showError(vx::code(code)); }
    // The text errorIndex picks (empty for kCancelled).
    std::string_view errorText(std::uint8_t code) const;

    // --- Paths and names ---
    // The absolute form of text: drive (letter and colon, a lone letter, a digit 1-9 for A:-I:),
    // root or the drive's current directory, components upper-cased with ".", ".." and longer dot
    // runs resolved, no trailing backslash except at the root; "\\" starts a network path. An empty
    // text gives the window path. With long names in use a blank inside the text belongs to a
    // name; without them the path ends at the first blank.
    DosResult<DosPath> normalizePath(std::string_view text);
    // Makes the directory and any missing parents. 0 or the error code.
    DosError makePath(std::string_view path);
    // Changes DOS's current drive and directory to the path. 0, or -1 after the error was shown.
    int changeDirectory(std::string_view path);
    // The window path for a directory just changed to (changeDirectory) by its full path: the
    // path itself, or, when a long name in it holds a blank, DOS's current directory in 8.3
    // names (function 47h), the form of every other window path: a blank in a window path
    // would not survive a restart.
    std::string windowPathAfterChange(std::string_view fullPath);
    // Renames the current entry (CurrentEntry) in its directory. Error shown; returns its code.
    DosError renameEntry(std::string_view newName);
    // The long name of a file when it has one of its own (long names in use): stored in out,
    // true. Otherwise out is untouched and the result false.
    bool longNameOf(std::string_view shortPath, DosPath& out);
    // The value of NAME in the loader's environment block, empty when absent.
    std::string loaderEnv(std::string_view name) const;
    // Completes the word at the start of the zero-terminated text in buf with the first (next =
    // false) or following match of a directory search. On failure beeps and leaves buf unchanged;
    // returns whether it completed.
    bool completeName(std::span<char> buf, bool next);

    // --- Drives ---
    // Fills the list; returns the index of the last listed drive not above the window's drive.
    int driveList(DriveList& out);
    // drive 0 = A:. Returns the number of logical drives (at most 26).
    int driveFree(std::uint8_t drive, DriveFreeInfo& out);

    // --- Selection primitives ---
    // The entry's date "yy-mm-dd" and time "hh:mm:ss" (hour's leading zero a blank) of the active
    // window's entry; returns its attribute.
    std::uint8_t entryDateTimeText(std::size_t index, std::array<char, 9>& date, std::array<char, 9>& time) const;
    // On disk: 4301h with attr on each selected file. In a sector image: each entry's attribute :=
    // (attr AND 27h) OR (old AND D8h).
    DosError setSelectionAttributes(std::uint8_t attr, bool onDisk, const SelectionWalk& forEachSelected);
    // On disk: each file's date and time set through a handle, its attribute set back to the
    // entry's. In a sector image: the entries' fields (long-name slots left alone).
    DosError setSelectionTime(std::uint16_t time, std::uint16_t date, bool onDisk,
                              const SelectionWalk& forEachSelected);

    // --- The long-name switch ---
    // 39h, 3Bh and 56h in their long-name forms when Windows 4 or later runs.
    DosStatus makeDirectoryCall(std::string_view path);
    DosStatus changeDirectoryCall(std::string_view path);
    DosStatus renameCall(std::string_view from, std::string_view to);

private:
    DosError makePathFrom(std::string_view path);

    LauncherState& state_;
    Dos& dos_;
    Loader& loader_;
    TextScreen& screen_;
    Boxes boxes_;
    DosFindRecord completeRecord_{};  // the search of completeName, continued by next
};

}  // namespace vx
