// The command loop: the launcher's main program between start-up and shut-down. It keeps the
// cursor bar on the current window, reads one key at a time in main mode, runs the command bound
// to it through the command table and then works off the requests the command left in
// LoopRequest: rereading, redrawing, cursor movement, leaving.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "config/key_code.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/work_memory.h"
#include "launcher/fileops/copy_move.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/line_editor.h"
#include "launcher/screen/text_screen.h"
#include "launcher/viewer/viewer.h"
#include "platform/dos.h"

namespace vx {

class LauncherExec;
struct CommandSource;
class TreeWindow;
class DriveScreens;
class SectorCommands;

// LoopRequest bits and values.
inline constexpr std::uint16_t LR_MOVEMENT = 0x000F;
inline constexpr std::uint16_t LR_EXECUTE = 1;
inline constexpr std::uint16_t LR_PARENT = 2;
inline constexpr std::uint16_t LR_DRIVE = 3;
inline constexpr std::uint16_t LR_PAGE_DOWN = 4;
inline constexpr std::uint16_t LR_PAGE_UP = 5;
inline constexpr std::uint16_t LR_DOWN = 6;
inline constexpr std::uint16_t LR_UP = 7;
inline constexpr std::uint16_t LR_ROOT = 8;
inline constexpr std::uint16_t LR_REPAINT = 0x0010;
inline constexpr std::uint16_t LR_CHANGED = 0x0020;
inline constexpr std::uint16_t LR_HISTORY_CURRENT = 0x0040;
inline constexpr std::uint16_t LR_HISTORY_OTHER = 0x0080;
inline constexpr std::uint16_t LR_HISTORY_THIRD = 0x0100;
inline constexpr std::uint16_t LR_REREAD_CURRENT = 0x0200;
inline constexpr std::uint16_t LR_REREAD_OTHER = 0x0400;
inline constexpr std::uint16_t LR_REREAD_THIRD = 0x0800;
inline constexpr std::uint16_t LR_REDRAW_CURRENT = 0x1000;
inline constexpr std::uint16_t LR_REDRAW_OTHER = 0x2000;
inline constexpr std::uint16_t LR_REDRAW_THIRD = 0x4000;
inline constexpr std::uint16_t LR_START = 0x7E00;

inline constexpr std::int16_t LR_QUIT = -1;
inline constexpr std::int16_t LR_QUIT_TO_START = -3;
inline constexpr std::int16_t LR_NESTED_DIRECTORY = -7;
inline constexpr std::int16_t LR_NESTED_FILE = -8;

// FindNameRequest bits.
inline constexpr std::uint16_t FN_CURRENT = 0x1000;
inline constexpr std::uint16_t FN_OTHER = 0x2000;
inline constexpr std::uint16_t FN_THIRD = 0x4000;

// hitTest values for the frame and the outside of the current window.
inline constexpr int kHitOutside = 0x8044;
inline constexpr int kHitFarEdge = 0x8004;
inline constexpr int kHitNearEdge = 0x8005;

// Where a mouse position lies in the current window: a frame code above, or the page position of
// an entry cell, with markCell set when it is the first cell of its column.
struct HitResult {
    int value = 0;
    bool markCell = false;
};

class CommandLoop final : public EditorHost, public ViewerHost {
public:
    CommandLoop(LauncherState& state, TextScreen& screen, KeyInput& keys, PanelDisplay& display,
                DirectoryReader& reader, FileSystem& files, WorkMemory& memory, Dos& dos, SortMark& sort,
                HistoryStore& history);

    // Runs until LoopRequest is negative and returns it. The first call starts with every window
    // reread and redrawn; a nested call (the line editor's pick) starts with `start`.
    std::int16_t run(std::uint16_t start = LR_START);

    void switchWindow();
    bool crossEdge(int side, MacroCode macro);
    HitResult hitTest() const;

    // The execution driver that movement code 1 runs and that key commands, Alt keys and ENTER on a
    // file prepare for; without one those keys beep.
    void setExec(LauncherExec* exec) { exec_ = exec; }
    // The viewer of the help text, the file view and the viewer sub-window; without one those
    // commands beep. helpDirectory: the text the help file's name "JPN.HLP" is appended to.
    void setViewer(Viewer* viewer, std::string helpDirectory) {
        viewer_ = viewer;
        helpDirectory_ = std::move(helpDirectory);
    }
    // Start-up with a path argument naming a file: the file in the whole window area; the request
    // the run then ends with (a plain quit unless a command the viewer started asked for more).
    std::int16_t viewStartFile(std::string_view path);
    // The viewer for a command line's view operation: mode 1 the current file, 2 `file`. A key
    // command chosen in that viewer comes back for the driver to run in place of its line.
    std::optional<CommandSource> viewFromCommand(unsigned mode, std::string_view file);

    // ViewerHost.
    ViewerGeometry viewerGeometry() override;
    void layoutViewerWindow() override { display_.layoutWindows(2); }
    void layoutFileWindows() override;
    void redrawViewerScreen() override;
    void drawViewerWindow() override;
    std::string helpDirectory() override { return helpDirectory_; }
    std::string currentEntryDirectory() override { return std::string(state_.current.directory.view()); }
    std::string currentEntryName() override { return std::string(state_.current.displayName.view()); }
    void showDosError(DosError error) override { files_.showError(error); }
    KeyCode lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                     std::uint8_t kind) override;
    int runKeyCommand(KeyCode key) override;
    void requestFullRedraw() override { request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | 0x7010); }
    std::span<std::uint8_t> freeWorkBuffer() override;

    // The tree window commands and the drive screens (disk information, drive list, drive
    // choice); without them those keys beep.
    void setTreeScreens(TreeWindow* tree, DriveScreens* drives) {
        tree_ = tree;
        drives_ = drives;
    }

    // The directory entry editor of sector images (W, Shift+W, INS, DEL and "." in a file
    // window); without one those keys beep.
    void setSectorEditor(SectorCommands* sectors) { sectors_ = sectors; }

    // The line editor of the prompts (Find, Logdisk, ...); without one those commands beep.
    void setLineEditor(LineEditor* editor) { editor_ = editor; }

    // EditorHost: the line editor's nested browsing runs this loop again.
    void selectCurrentEntry() override { reader_.selectCurrentEntry(); }
    bool openThirdWindow() override { return memory_.openThirdWindow(); }
    void closeThirdWindow() override { memory_.closeThirdWindow(); }
    void layoutWindows(int window) override { display_.layoutWindows(window); }
    int commandLoop(std::uint16_t request) override { return run(request); }
    void setLoopRequest(std::uint16_t request) override { extraRequest_ |= request; }

    // The handler of one command code; the table maps codes to them.
    using Handler = void (CommandLoop::*)();
    struct Command {
        KeyCode code;
        Handler handler;
    };

private:
    bool nested() const { return (state_.windowMode & WM_NESTED) != 0; }
    Window& active() { return state_.windows[active_]; }
    Window& other() { return state_.windows[other_]; }
    void deriveWindows();
    void outerPass();
    void innerPass();
    void dispatch(KeyCode key);
    void fallBack(KeyCode key);
    void carryOutMovement();
    void reloadAfterMovement();
    void refreshOther(std::uint8_t window, std::uint16_t redrawBit, std::uint16_t rereadBit,
                      std::uint16_t historyBit, std::uint16_t findBit, bool always);
    int shown() const;
    int rows() const;
    int columns() const;
    int capacity() const;
    bool atRoot(const Window& w) const;
    // Top and cursor of the active window into the history record of its path.
    void recordPosition();
    // Top and cursor of window w from the history record of its path, when there is one.
    void restorePosition(Window& w);
    // The remembered name searched as a whole name from the first entry of the active window.
    int findRemembered(const std::array<char, 32>& name);
    void beep() { screen_.beep(); }

    // Commands.
    void cmdBackspace();
    void cmdToggleMark();
    void cmdEnter();
    void cmdEscape();
    void cmdQuitYes();
    void cmdOtherTakesPath();
    void cmdSwapWindows();
    void cmdToggleTwoWindows();
    void cmdToggleFunctionLine();
    void cmdFirstEntry();
    void cmdLastEntry();
    void cmdRoot();
    void cmdUp();
    void cmdDown();
    void cmdLeft();
    void cmdRight();
    void cmdScrollDown();
    void cmdScrollUp();
    void cmdPageUp();
    void cmdPageDown();
    void cmdNextBlock();
    void cmdPreviousBlock();
    void cmdShiftTab();
    void cmdRepaint();
    void cmdVolumeWritten();
    void cmdClick();
    void cmdShowDeleted();
    void cmdCutEntries();
    void cmdPasteEntries();
    void cmdUnlockVolumes();
    void cmdSectorReading();
    // Commands that run command lines or open menus through the execution driver.
    void cmdExecute();
    void cmdExecMenu();
    void cmdPathJump();
    void cmdWidth();
    void cmdRunAssociations();
    void cmdRunShiftAssociations();
    void cmdUnpack();
    // An association table for movement code 1 (beeps without the execution driver).
    void prepareAssociations(Keyword table, std::uint16_t options, std::string_view title);
    void quit(int first);
    void flipDriveMode(std::uint8_t bit);

    // Marking, finding and sorting.
    void cmdMarkDown();
    void cmdMarkUp();
    void cmdMarkAll();
    void cmdInvertMarks();
    void cmdMarkToCursor();
    void cmdFindmark();
    void cmdFindunmark();
    void cmdFind();
    void cmdWildcard();
    void cmdQuickSearch();
    void cmdLogdisk();
    void cmdCompare();
    void cmdSortOnce();
    void cmdSortMode();
    void cmdSelectionSize();
    void markByMask(std::string_view title, std::uint8_t value);
    void marksChanged();
    // The line editor on a zero-terminated preset in buffer; true when it ended with ENTER.
    bool edit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
              std::uint8_t kind);

    // Viewer commands.
    void cmdHelp();
    void cmdViewFile();
    void cmdSubViewer();
    void cmdSubViewerFollowing();
    void cmdSubWindow();
    void cmdViewerLineUp();
    void cmdViewerLineDown();
    void cmdViewerPageUp();
    void cmdViewerPageDown();
    void runViewerCommand(std::uint16_t mode);
    void openSubViewer();
    // The viewer sub-window made current for one step, then the active window again.
    template <class Step>
    void stepSubViewer(Step step);
    // The path the viewer shows for the current entry.
    std::string currentEntryPath();
    // Inner pass: the sub-window follows the cursor onto another file.
    void followCursor();
    bool onFile() const;

    // File commands.
    void cmdCopy();
    void cmdMove();
    void cmdDeleteFiles();
    void cmdDeleteEntries();
    void cmdRename();
    void cmdMakeDirectory();
    void cmdAttributes();
    void cmdImageAttributes();
    FileCommandContext fileContext();
    SelectionWalk selectionWalk();
    // The requests and the remembered name a file command left.
    void takeResult(const CommandResult& result);
    void copyOrMove(bool move);

    // Tree windows and drives.
    void cmdTreeToggle();
    void cmdLinkTree();
    void cmdRebuildTree();
    void cmdWriteTree();
    void cmdRefreshTree();
    void cmdDiskInfo();
    void cmdLogDrive();
    void cmdInputDrive();
    bool inTreeWindow() const;

    static const Command kCommands[];


    LauncherState& state_;
    ConfigArea& config_;
    TextScreen& screen_;
    KeyInput& keys_;
    PanelDisplay& display_;
    DirectoryReader& reader_;
    FileSystem& files_;
    WorkMemory& memory_;
    Dos& dos_;
    SortMark& sort_;
    HistoryStore& history_;

    std::uint16_t request_ = 0;
    std::uint16_t findName_ = 0;
    std::uint16_t edgeMode_ = 0;
    std::uint8_t drive_ = 0;  // movement code 3: 1 = A:
    std::uint8_t active_ = 0;
    std::uint8_t other_ = 1;
    std::uint8_t third_ = 2;
    int lastDrawnRow_ = 0;
    std::array<char, 32> rememberedName_{};
    std::array<char, 32> rememberedDirectory_{};
    LauncherExec* exec_ = nullptr;
    LineEditor* editor_ = nullptr;
    TreeWindow* tree_ = nullptr;
    DriveScreens* drives_ = nullptr;
    SectorCommands* sectors_ = nullptr;
    Viewer* viewer_ = nullptr;
    std::string helpDirectory_;
    bool keyCommandPending_ = false;  // the viewer prepared a key command for movement code 1
    CopyEngine copier_;  // one for the run: it keeps what it learnt of the drives
    std::uint16_t extraRequest_ = 0;  // asked for by the line editor during a command
    int depth_ = 0;                   // 1 while the loop runs, 2 while it runs nested in it
};

}  // namespace vx
