// Copy and move: the engine copyMove copies the selected entries of the active window into a
// destination directory, with the same-name modes of X_copy and S_copy, whole-directory copies,
// long names, dates, times and attributes, the progress band, the disk-full choice (Break, Retry,
// Split) and the move (a rename on one drive, a copy followed by the deletion step across drives).
//
// The engine never opens a dialog itself: it asks a CopyUi for every answer and every display, so
// the launcher's boxes drive it and tests answer it directly. It talks to the machine only through
// Dos and the file-system layer.
//
// A file is copied under a temporary name in the destination directory ("VX$nnnnn.$$$") and given
// its final name only when it is complete, with its date and time set; a copy that is cancelled,
// fails or is cut short by the end of the launcher never leaves a file under the final name. A
// file that "Overwrite" replaces likewise steps aside under a temporary name and is deleted only
// once its replacement is complete, or when a full disk needs its room; a failed copy puts it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"
#include "platform/dos_error.h"

namespace vx {

// Same-name modes (the values of the S_copy items and of X_copy 1-5).
inline constexpr std::uint16_t SM_ASK_KEEP = 0;      // ask at the first existing destination, keep it
inline constexpr std::uint16_t SM_NEWER = 1;         // "New date only"
inline constexpr std::uint16_t SM_RENAME = 2;        // "Rename at first"
inline constexpr std::uint16_t SM_OVERWRITE = 3;     // "Overwrite"
inline constexpr std::uint16_t SM_SKIP = 4;          // "Skipped same file"
inline constexpr std::uint16_t SM_ARCHIVE = 5;       // "Archive only"
inline constexpr std::uint16_t SM_ASK_BEFORE = 6;    // ask once before the operation
inline constexpr std::uint16_t SM_ASK_EACH = 7;      // ask at every existing destination

// Answers of the disk-full choice.
enum class DiskFullAnswer : std::uint8_t { Break = 0, Retry = 1, Split = 2 };

// The dialogs and displays the engine needs. The launcher's implementation is ScreenCopyUi.
class CopyUi {
public:
    virtual ~CopyUi() = default;
    // The S_copy menu titled " <title> "; the chosen item's value, or -1 for Escape.
    virtual int chooseSameName(std::string_view title) = 0;
    // " New name " on the zero-terminated text in name (K_ren started first), at most maxLength
    // bytes. False for Escape.
    virtual bool askNewName(std::span<char> name, std::size_t maxLength) = 0;
    // The choice titled "Write fault" with "Break", "Retry", "Split"; cancelling counts as Break.
    virtual DiskFullAnswer diskFull() = 0;
    // "Insert new disk", waiting for a key.
    virtual void insertNewDisk() = 0;
    // Polled between chunks: true when ESC is waiting.
    virtual bool escPressed() = 0;
    // The progress band: opened before the walk, closed after it.
    virtual void openBand() = 0;
    virtual void closeBand() = 0;
    // The destination path ("%76s") and the progress line of the current file.
    virtual void showPath(std::string_view path) = 0;
    virtual void showProgress(int percent, std::uint32_t done, int finished, int total) = 0;
    // An error the engine shows itself (the destination drive check); the walk shows the others.
    virtual void showError(std::uint8_t code) = 0;
};

// The percentage of the progress line: 100 * done / size on the 16 most significant bits that
// matter (sizes below 64 KB as they are, below 16 MB shifted by 8, larger by 16); 0 for size 0.
int copyPercent(std::uint32_t done, std::uint32_t size);

// Chunk size of one DOS call: 65536 less the destination's sector size, 32768 on a network path.
std::size_t copyChunkSize(std::uint16_t bytesPerSector, bool network);

// One item of a directory search.
struct FoundItem {
    std::string name;
    std::uint8_t attr = 0;
    std::uint32_t size = 0;
};
// The whole result of a search (find first, then find next to the end), taken before anything in
// the directory changes: removing or renaming entries while a search is open may move the
// search's place and skip entries. The error of find first when it finds nothing.
DosError searchDirectory(Dos& dos, std::string_view pattern, std::uint8_t attrMask, std::vector<FoundItem>& out);

// Source paths (upper case) of the files a move has copied completely to their destination: the
// deletion step of the move removes these and nothing else.
using MovedFiles = std::unordered_set<std::string>;
std::string movedKey(std::string_view path);

struct CopyRequest {
    std::string_view sourceDirectory;   // the current entry's directory
    std::string_view destinationText;   // what the user typed
    bool move = false;
    std::span<std::uint8_t> buffer;     // the borrowed copy buffer (at least one sector)
    std::uint16_t markCount = 0;        // entries marked in the window (0: the current entry)
};

struct CopyOutcome {
    std::uint8_t code = 0;              // 0, the error that stopped it (shown), or kCancelled
    bool running = false;               // refused: an operation was already running (code 4)
    bool directoryInvolved = false;
    bool copiedToOtherDrive = false;
    bool sameDrive = false;             // source and destination on one drive
    bool changed = false;               // something was written, renamed or deleted
    bool rereadAll = false;             // "Archive only" changed a source attribute
    bool deletionDue = false;           // a move that needs its deletion step
    MovedFiles moved;                   // see MovedFiles
};

class CopyEngine {
public:
    CopyEngine(LauncherState& state, Dos& dos, FileSystem& files);

    // copyMove over the selection. The deletion step of a move is not run here: when
    // outcome.deletionDue is set the caller runs DeleteEngine::deleteSelection with outcome.moved.
    CopyOutcome copyMove(const CopyRequest& request, const SelectionWalk& forEachSelected, CopyUi& ui);
    bool running() const { return running_; }

private:
    struct Operation;
    DosError entryStep(Operation& op, const SelectedEntry& sel);
    DosError copyDirectory(Operation& op, std::string& src, std::string& dst, bool takeLongName);
    DosError copyFile(Operation& op, std::string& src, std::string& dst, std::uint32_t size);
    DosError transfer(Operation& op, const std::string& src, const std::string& dst, std::uint32_t size,
                      std::uint8_t clearAttr);
    // A file under its final name: stamp set, closed, renamed from the temporary name, attributes.
    DosError finishFile(std::uint16_t handle, const std::string& temp, const std::string& dst, DosDateTime stamp,
                        std::uint8_t attr);
    DosResult<std::uint16_t> createTemporary(const std::string& dst, std::string& temp);
    void discard(std::uint16_t handle, const std::string& path);
    // "Overwrite": the existing destination under a temporary name until the new copy is whole.
    DosError stepAside(Operation& op, const std::string& dst);
    void dropAside(Operation& op);
    void restoreAside(Operation& op, const std::string& dst);
    std::string aliasForm(std::string_view path);
    bool sameFile(std::string_view a, std::string_view b);
    bool inside(std::string_view dir, std::string_view candidate);

    LauncherState& state_;
    Dos& dos_;
    FileSystem& files_;
    bool running_ = false;
    std::uint32_t tempCounter_ = 0;
};

// --- The commands ---

// Request bits the file commands leave for the command loop.
inline constexpr std::uint16_t FR_CHANGED = 0x0020;
inline constexpr std::uint16_t FR_REREAD_CURRENT = 0x0200;
inline constexpr std::uint16_t FR_REREAD_OTHER = 0x0400;
inline constexpr std::uint16_t FR_REREAD_THIRD = 0x0800;
inline constexpr std::uint16_t FR_REDRAW_CURRENT = 0x1000;
inline constexpr std::uint16_t FR_REDRAW_OTHER = 0x2000;
inline constexpr std::uint16_t FR_REDRAW_THIRD = 0x4000;
inline constexpr std::uint16_t FR_REREAD_ALL = FR_CHANGED | FR_REREAD_CURRENT | FR_REREAD_OTHER | FR_REREAD_THIRD |
                                               FR_REDRAW_CURRENT | FR_REDRAW_OTHER | FR_REDRAW_THIRD;
// FindNameRequest bits: the windows whose cursor lands on the remembered name.
inline constexpr std::uint16_t FR_FIND_CURRENT = 0x1000;
inline constexpr std::uint16_t FR_FIND_BOTH = 0x3000;

// The line editor as the commands call it: lineEdit(title, buffer, maxLength, flags, kind) and
// the key that ended it.
using EditLineFn = std::function<KeyCode(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                                         std::uint16_t flags, std::uint8_t kind)>;

// What the file commands need from the launcher, by reference.
struct FileCommandContext {
    LauncherState& state;
    Dos& dos;
    FileSystem& files;
    TextScreen& screen;
    KeySource& keys;
    SelectionWalk forEachSelected;      // the active window's forEachSelected
    EditLineFn editLine;                // the line editor
    std::function<void(MacroCode)> startMacro;  // sets the current macro (K_ren)
};

// What a command leaves for the command loop.
struct CommandResult {
    std::uint16_t loopRequest = 0;      // FR_* bits
    std::uint16_t findNameRequest = 0;  // FR_FIND_*: put the cursor on findName after the re-read
    FixedText<12> findName;
};

// The copy buffer: the shared work buffer when at least 32 KB of it is free and the viewer does
// not hold it, else the list of window 0 (window 1 when window 0 is active) as 32 KB, and that
// window must be re-read.
struct CopyBufferChoice {
    std::span<std::uint8_t> buffer;
    int borrowedWindow = -1;            // the window whose list was borrowed, or -1
};
CopyBufferChoice chooseCopyBuffer(LauncherState& state, Dos& dos, std::uint16_t bufferSegment,
                                  std::uint16_t freeParagraphs);

// The launcher's copy dialogs: the band across the screen around row T_height / 4, the S_copy
// menu, " New name " with K_ren, the "Write fault" choice and "Insert new disk".
class ScreenCopyUi final : public CopyUi {
public:
    explicit ScreenCopyUi(FileCommandContext& context) : c_(context) {}
    int chooseSameName(std::string_view title) override;
    bool askNewName(std::span<char> name, std::size_t maxLength) override;
    DiskFullAnswer diskFull() override;
    void insertNewDisk() override;
    bool escPressed() override { return c_.keys.escPressed(); }
    void openBand() override;
    void closeBand() override;
    void showPath(std::string_view path) override;
    void showProgress(int percent, std::uint32_t done, int finished, int total) override;
    void showError(std::uint8_t code) override { c_.files.showError(code); }

private:
    int bandRow() const;
    FileCommandContext& c_;
    bool bandOpen_ = false;
};

// Copy (C) and Move (M): the editor " Copy " or " Move " (64 characters, preset with the other
// window's path); on ENTER copyMove from the current entry's directory, then the deletion step of
// a move. The buffer comes from chooseCopyBuffer.
CommandResult copyMoveCommand(FileCommandContext& context, CopyEngine& engine, bool move,
                              const CopyBufferChoice& buffer);

}  // namespace vx
