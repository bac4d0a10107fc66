// Delete, rename and make directory. deleteSelection removes the selected entries with one
// overall question ("Delete entry ?"), per-entry questions steered by X_datr (top level) and
// X_dsatr (inside removed directories), recursive removal of directory trees within a 260-byte
// path, read-only files cleared before deletion and volume labels through the FCB form. It is
// also the deletion step of a move, where it removes only the files the move has copied
// completely and leaves every directory that still holds anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/core/launcher_state.h"
#include "launcher/fileops/copy_move.h"
#include "launcher/fileops/file_system.h"
#include "platform/dos.h"

namespace vx {

enum class DeleteAnswer : std::uint8_t { Yes = 0, No = 1, All = 2 };

class DeleteUi {
public:
    virtual ~DeleteUi() = default;
    // "Delete entry ?" with "Yes" and "No": true for Yes.
    virtual bool askDeleteEntry() = 0;
    // confirmDelete: '<', the name in the colour of its kind, "> delete ?"; Escape counts as No.
    virtual DeleteAnswer confirmDelete(std::string_view name, std::uint8_t attr) = 0;
    // Polled between files inside a directory tree.
    virtual bool escPressed() = 0;
};

// The colour of a name in confirmDelete's question: Color entry 11 for a long-name slot, 7 system,
// 8 hidden, 9 read-only, 6 directory, else 10.
std::size_t deleteNameColourIndex(std::uint8_t attr);

// Long-name slots of a directory shown as a sector image: a marked slot's run becomes deleted
// slots in the active window's image, and the image is written back once the walk is over.
class LongNameEraser {
public:
    virtual ~LongNameEraser() = default;
    // The run that holds the slot at index of the active window's list.
    virtual void eraseRun(std::size_t index) = 0;
    // After the walk, when a run was erased: written back if the image may be written (else a
    // beep, and the erasure stays in memory only).
    virtual void finish() = 0;
};

struct DeleteRequest {
    std::string_view directory;        // the current entry's directory
    bool deleteFiles = true;           // files are deleted (the Delete commands)
    const MovedFiles* moved = nullptr; // the deletion step of a move: only these files go
    LongNameEraser* image = nullptr;   // the sector image's long-name slots (none: they are skipped)
};

struct DeleteOutcome {
    DosError code = DosError::None;    // shown by the walk
    bool asked = false;                // "Delete entry ?" was answered Yes
    bool changed = false;              // something was removed
    bool imageErased = false;          // long-name runs were erased in the sector image
};

class DeleteEngine {
public:
    DeleteEngine(LauncherState& state, Dos& dos, FileSystem& files);

    DeleteOutcome deleteSelection(const DeleteRequest& request, const SelectionWalk& forEachSelected, DeleteUi& ui);

private:
    struct Operation;
    DosError topLevel(Operation& op, const SelectedEntry& sel);
    // Removes what the directory in op.path holds, and the directory itself when removeSelf;
    // kept is set when anything stays inside.
    DosError removeTree(Operation& op, bool& kept, bool removeSelf);
    bool append(Operation& op, std::string_view name);

    LauncherState& state_;
    Dos& dos_;
    FileSystem& files_;
};

// Make directory: makePath on joinPath(window path, text), so the text may hold several levels.
// Shows its error; returns it. remembered receives the text in upper case when it has at most 12
// bytes (else it is emptied), for the cursor to land on after the re-read.
DosError makeDirectory(FileSystem& files, std::string_view windowPath, std::string_view text,
                       FixedText<12>& remembered);

// The launcher's deletion dialogs: "Delete entry ?" and confirmDelete's coloured question.
class ScreenDeleteUi final : public DeleteUi {
public:
    explicit ScreenDeleteUi(FileCommandContext& context) : c_(context) {}
    bool askDeleteEntry() override;
    DeleteAnswer confirmDelete(std::string_view name, std::uint8_t attr) override;
    bool escPressed() override { return c_.keys.escPressed(); }

private:
    FileCommandContext& c_;
};

// Delete files (D, entries = false) and Delete entries (Shift+D, entries = true). With nothing
// marked, D needs a file under the cursor and Shift+D an entry of type 4 or above; otherwise a
// beep and nothing else. Marked long-name slots of a sector image go to image.
CommandResult deleteCommand(FileCommandContext& context, bool entries, LongNameEraser* image = nullptr);

// Rename (R): the long name (or the display name, or a volume label's 11 bytes) in " Rename "
// with K_ren; renameEntry on ENTER; a new name of at most 12 bytes is remembered in upper case.
CommandResult renameCommand(FileCommandContext& context);

// Make directory (K): " Make dir ", 64 characters; the directory and its missing parents.
CommandResult makeDirectoryCommand(FileCommandContext& context);

}  // namespace vx
