// Directory reading and file entries: the window's list read through the DOS directory search
// (the sector image of a directory comes with the sector editor; its place is kept), the drive's
// parameters and free space, the mask filter, the entry types with the deleted block at the end,
// the entry under the cursor, the walk over the marked entries, and the list file of marked names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/file_entry.h"
#include "launcher/panels/panel_hooks.h"
#include "platform/dos.h"

namespace vx {

// Command flag bit of the run being prepared: a listed directory is written with its contents.
inline constexpr std::uint16_t kListDirectoryContents = 0x0020;

// What writeSelectionList produced.
struct SelectionList {
    bool written = false;           // listFilePath names the finished file
    bool directoryListed = false;   // a directory was among the names
};

// Length of the root part of a window path ("C:\" or "\\server\share\"). A network path that ends
// before its root is complete gets its closing backslash here; so does a bare drive ("C:").
std::size_t rootLength(WindowPath& path);

class DirectoryReader {
public:
    DirectoryReader(LauncherState& state, Dos& dos, FileSystem& files, KeySource& keys);

    // The tree list and the sector image come from later subsystems; without hooks the DOS
    // search reads every window.
    void setHooks(PanelHooks* hooks) { hooks_ = hooks; }

    // Reads the active window's directory (its path and mask) into its list. 0, or -1 with the
    // error text as entry 0 (ET_MESSAGE) and visibleCount 0. The path may be cut to its root when
    // the directory has vanished.
    int readDirectory();
    // The drive parameters and free space of the panel's drive; error 15 for an invalid drive.
    DosStatus readDriveInfo(Panel& panel);
    // Drops entries by X_mask and the window mask (count = the panel's visibleCount).
    void filterEntries(std::string_view mask);
    void classifyEntries();
    void selectCurrentEntry();
    // Runs op over the marked entries of the active window, or over the current entry when none is
    // marked. 0, or the DOS error code that stopped it (already shown).
    DosError forEachSelected(const EntryOperation& op);
    std::size_t processedCount() const { return processed_; }
    Dos& dos() const { return dos_; }
    // True when the last readDirectory built a tree list instead of reading the directory.
    bool treeShown() const { return treeShown_; }
    // Writes the list file of the marked names (host names, one per line ended by a line feed).
    SelectionList writeSelectionList(std::uint16_t commandFlags);

private:
    Window& window() { return state_.active(); }
    int windowNumber() const { return state_.currentWindow; }
    int failRead(DosError error);
    void storeFound(FileEntry& e, const DosFindRecord& record);
    bool anyMarked() const;
    // The display name of an entry: name without padding, a dot and the extension when it has one.
    FixedText<12> displayNameOf(const FileEntry& e) const;

    LauncherState& state_;
    ConfigArea& config_;
    Dos& dos_;
    FileSystem& files_;
    KeySource& keys_;
    PanelHooks* hooks_ = nullptr;
    std::size_t processed_ = 0;
    bool treeShown_ = false;
};

}  // namespace vx
