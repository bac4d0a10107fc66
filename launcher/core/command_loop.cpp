/*
 * Drives the launcher's windows from the keyboard and mouse: a key is looked up in a table, its
 * handler changes window state or sets bits in request_, and the loop then carries these bits out.
 * innerPass() draws the bar, refreshes the other windows and runs one key; carryOutMovement()
 * turns the movement code into a new path or position; outerPass() rereads and redraws the current
 * window. A negative request_ is a leave code and ends run(). Helpers such as exec_, editor_,
 * viewer_, tree_ and sectors_ may be null, so handlers test them before use.
 */
#include "launcher/core/command_loop.h"
#include "launcher/core/sector_commands.h"

#include "launcher/fileops/attributes.h"
#include "launcher/fileops/delete_entries.h"
#include "launcher/info/disk_info.h"
#include "launcher/info/drive_list.h"
#include "launcher/launch/launcher_exec.h"
#include "launcher/tree/tree_window.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr KeyCode kShiftTab = KC_SHIFT | KC_TAB;

// Folds a to z by value, so the result does not depend on the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// With prefix set, a must begin with b, so "README" matches "r"; otherwise the lengths must be
// equal. The length test comes first because the loop indexes a up to the size of b.
bool sameText(std::string_view a, std::string_view b, bool prefix) {
    if (prefix ? a.size() < b.size() : a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Keeps at most 31 characters and then a zero byte, because findRemembered() reads the array as a
// terminated string. An empty name stores just the zero, which means that nothing is remembered.
void storeName(std::array<char, 32>& to, std::string_view from) {
    const std::size_t n = std::min(from.size(), to.size() - 1);
    std::memcpy(to.data(), from.data(), n);
    to[n] = 0;
}

}  // namespace

// The main command table: key code -> command. Later subsystems add their rows here.
const CommandLoop::Command CommandLoop::kCommands[] = {
    {KC_BS, &CommandLoop::cmdBackspace},
    {KC_TAB, &CommandLoop::cmdToggleMark},
    {KC_ENTER, &CommandLoop::cmdEnter},
    {KC_ESC, &CommandLoop::cmdEscape},
    {'<', &CommandLoop::cmdFirstEntry},
    {'=', &CommandLoop::cmdOtherTakesPath},
    {'>', &CommandLoop::cmdLastEntry},
    {'@', &CommandLoop::cmdShowDeleted},
    {'G', &CommandLoop::cmdSwapWindows},
    {'Q', &CommandLoop::cmdQuitYes},
    {'\\', &CommandLoop::cmdRoot},
    {'_', &CommandLoop::cmdToggleTwoWindows},
    {'`', &CommandLoop::cmdToggleFunctionLine},
    {'~', &CommandLoop::cmdSectorReading},
    {KC_PDOWN, &CommandLoop::cmdScrollDown},
    {KC_PUP, &CommandLoop::cmdScrollUp},
    {KC_UP, &CommandLoop::cmdUp},
    {KC_LEFT, &CommandLoop::cmdLeft},
    {KC_RIGHT, &CommandLoop::cmdRight},
    {KC_DOWN, &CommandLoop::cmdDown},
    {KC_MOUSELD, &CommandLoop::cmdClick},
    {KC_MOUSERU, &CommandLoop::cmdEscape},
    {KC_VOLUME_CHANGED, &CommandLoop::cmdVolumeWritten},
    {kShiftTab, &CommandLoop::cmdShiftTab},
    {KC_SHIFT | KC_PDOWN, &CommandLoop::cmdLastEntry},
    {KC_SHIFT | KC_PUP, &CommandLoop::cmdFirstEntry},
    {KC_SHIFT | KC_INS, &CommandLoop::cmdNextBlock},
    {KC_SHIFT | KC_DEL, &CommandLoop::cmdPreviousBlock},
    {KC_SHIFT | KC_UP, &CommandLoop::cmdPageUp},
    {KC_SHIFT | KC_DOWN, &CommandLoop::cmdPageDown},
    {KC_CTRL | 0x0C, &CommandLoop::cmdRepaint},
    {' ', &CommandLoop::cmdMarkDown},
    {KC_SHIFT | ' ', &CommandLoop::cmdMarkUp},
    {'*', &CommandLoop::cmdMarkAll},
    {KC_HOME, &CommandLoop::cmdMarkAll},
    {KC_END, &CommandLoop::cmdInvertMarks},
    {KC_SHIFT | KC_HOME, &CommandLoop::cmdInvertMarks},
    {'/', &CommandLoop::cmdMarkToCursor},
    {KC_SHIFT | KC_HELP, &CommandLoop::cmdMarkToCursor},
    {'+', &CommandLoop::cmdFindmark},
    {'-', &CommandLoop::cmdFindunmark},
    {'F', &CommandLoop::cmdFind},
    {KC_SHIFT | 'F', &CommandLoop::cmdWildcard},
    {'J', &CommandLoop::cmdQuickSearch},
    {'L', &CommandLoop::cmdLogdisk},
    {'O', &CommandLoop::cmdCompare},
    {'S', &CommandLoop::cmdSortOnce},
    {KC_SHIFT | 'S', &CommandLoop::cmdSortMode},
    {KC_SHIFT | KC_ENTER, &CommandLoop::cmdSelectionSize},
    {'A', &CommandLoop::cmdAttributes},
    {KC_SHIFT | 'A', &CommandLoop::cmdImageAttributes},
    {'C', &CommandLoop::cmdCopy},
    {'D', &CommandLoop::cmdDeleteFiles},
    {'K', &CommandLoop::cmdMakeDirectory},
    {'M', &CommandLoop::cmdMove},
    {'R', &CommandLoop::cmdRename},
    {KC_SHIFT | 'D', &CommandLoop::cmdDeleteEntries},
    {'T', &CommandLoop::cmdTreeToggle},
    {KC_SHIFT | 'T', &CommandLoop::cmdLinkTree},
    {KC_SHIFT | 'R', &CommandLoop::cmdRebuildTree},
    {'W', &CommandLoop::cmdWriteTree},
    {KC_SHIFT | 'W', &CommandLoop::cmdRefreshTree},
    {'I', &CommandLoop::cmdDiskInfo},
    {KC_SHIFT | 'I', &CommandLoop::cmdLogDrive},
    {KC_SHIFT | 'L', &CommandLoop::cmdInputDrive},
    {KC_F1, &CommandLoop::cmdHelp},
    {KC_HELP, &CommandLoop::cmdHelp},
    {KC_SHIFT | 'V', &CommandLoop::cmdViewFile},
    {'Y', &CommandLoop::cmdSubViewer},
    {KC_SHIFT | 'Y', &CommandLoop::cmdSubViewerFollowing},
    {':', &CommandLoop::cmdSubWindow},
    {'[', &CommandLoop::cmdViewerLineUp},
    {']', &CommandLoop::cmdViewerLineDown},
    {KC_ALT | KC_PDOWN, &CommandLoop::cmdViewerPageDown},
    {KC_ALT | KC_PUP, &CommandLoop::cmdViewerPageUp},
    {KC_ALT | KC_UP, &CommandLoop::cmdViewerLineUp},
    {KC_ALT | KC_SHIFT | KC_UP, &CommandLoop::cmdViewerLineUp},
    {KC_ALT | KC_DOWN, &CommandLoop::cmdViewerLineDown},
    {KC_ALT | KC_SHIFT | KC_DOWN, &CommandLoop::cmdViewerLineDown},
    {'H', &CommandLoop::cmdExecute},
    {',', &CommandLoop::cmdExecMenu},
    {'0', &CommandLoop::cmdPathJump},
    {';', &CommandLoop::cmdWidth},
    {'Z', &CommandLoop::cmdRunAssociations},
    {KC_SHIFT | 'Z', &CommandLoop::cmdRunShiftAssociations},
    {'U', &CommandLoop::cmdUnpack},
    {KC_INS, &CommandLoop::cmdPasteEntries},
    {KC_DEL, &CommandLoop::cmdCutEntries},
    {'.', &CommandLoop::cmdUnlockVolumes},
};

// config_ refers to the configuration inside state, so a switch flipped by a command is at once
// seen by whatever else reads state.config. The objects passed in are held by reference and must
// outlive the loop.
CommandLoop::CommandLoop(LauncherState& state, TextScreen& screen, KeyInput& keys, PanelDisplay& display,
                         DirectoryReader& reader, FileSystem& files, WorkMemory& memory, Dos& dos, SortMark& sort,
                         HistoryStore& history)
    : state_(state), config_(state.config), screen_(screen), keys_(keys), display_(display), reader_(reader),
      files_(files), memory_(memory), dos_(dos), sort_(sort), history_(history), copier_(state, dos, files) {}

// This and the three functions below follow the slot the display has laid out at the moment, not
// active_. Their values therefore change after a call of layoutWindows().
int CommandLoop::shown() const { return display_.memory(display_.currentSlot()).shown; }
// At least 1, because cmdRight() divides by the row count to find the cursor's row.
int CommandLoop::rows() const { return std::max(display_.currentGeometry().rows, 1); }
int CommandLoop::columns() const { return std::max(display_.currentGeometry().columns, 1); }
int CommandLoop::capacity() const { return rows() * columns(); }

// A path no longer than its root part is at the root. The copy is there because w is const here
// and rootLength() works on the path object.
bool CommandLoop::atRoot(const Window& w) const {
    WindowPath copy = w.path;
    return rootLength(copy) >= copy.size();
}

void CommandLoop::deriveWindows() {
    active_ = state_.currentWindow;
    // Nested browsing keeps the other and third windows of the command that opened it.
    if (nested()) return;
    // Windows 0 and 1 are each other's partner, and 2 is the third. From window 2 the partner is 1
    // and the third is 0.
    if (active_ < 2) {
        other_ = static_cast<std::uint8_t>(active_ ^ 1);
        third_ = 2;
    } else {
        other_ = 1;
        third_ = 0;
    }
    display_.setLoopOtherWindow(other_);
}

// The path is the key of the stored position, so this has to run before a command changes the
// path; called later, it would file the old cursor under the new directory.
void CommandLoop::recordPosition() {
    const Window& a = state_.windows[active_];
    history_.historySetValues(a.path.view(), HT_DIRECTORY, static_cast<std::uint16_t>(a.top),
                              static_cast<std::uint16_t>(a.cursor));
}

// Leaves the window alone when the history has no entry for its path, which is why callers set top
// and cursor to 0 first.
void CommandLoop::restorePosition(Window& w) {
    if (const auto v = history_.historyGetValues(w.path.view(), HT_DIRECTORY)) {
        w.top = static_cast<std::int16_t>(v->a);
        w.cursor = static_cast<std::int16_t>(v->b);
    }
}

// Searches the window that state_ calls active, not the loop's own active(), so refreshOther() can
// use it after laying out another window. Returns -1 when no name is stored.
int CommandLoop::findRemembered(const std::array<char, 32>& name) {
    if (name[0] == 0) return -1;
    return sort_.findEntry(state_.active().last, std::string_view(name.data()), false);
}

// Carries out start as if a command had requested it, so the first screen is drawn before a key is
// read, and returns the negative request that ended the loop.
std::int16_t CommandLoop::run(std::uint16_t start) {
    // A nested run (the line editor's pick) leaves the state of the command that called it as it
    // was; that command's loop goes on with it afterwards.
    struct Saved {
        std::uint16_t request, findName, edgeMode, extra;
        std::uint8_t drive, active, other, third;
        int lastDrawnRow;
    } const saved{request_, findName_, edgeMode_, extraRequest_, drive_, active_, other_, third_, lastDrawnRow_};
    ++depth_;
    request_ = start;
    findName_ = 0;
    extraRequest_ = 0;
    // The window numbers must be right before outerPass() runs, since it reaches the windows
    // through them.
    deriveWindows();
    outerPass();
    std::int16_t result = 0;
    for (;;) {
        innerPass();
        // Zero means that the handler did its own drawing or just moved the cursor; the next
        // innerPass() redraws the two rows concerned, so no reload is needed.
        if (request_ == 0) continue;
        // Leave codes have the top bit set. Repaint requests such as 0x7010 leave it clear and
        // stay positive as a signed value.
        if (static_cast<std::int16_t>(request_) < 0) break;
        carryOutMovement();
        // Tested again because a command run by carryOutMovement() can replace the request with a
        // leave code.
        if (static_cast<std::int16_t>(request_) < 0) break;
        outerPass();
    }
    result = static_cast<std::int16_t>(request_);
    --depth_;
    // The depth was lowered just before, so this is true for a nested run and false for the
    // outermost one, whose members are left as they are.
    if (depth_ > 0) {
        request_ = saved.request;
        findName_ = saved.findName;
        edgeMode_ = saved.edgeMode;
        extraRequest_ = saved.extra;
        drive_ = saved.drive;
        active_ = saved.active;
        other_ = saved.other;
        third_ = saved.third;
        lastDrawnRow_ = saved.lastDrawnRow;
    }
    return result;
}

// The order matters: layout first, then the window numbers, then the bits for windows on a changed
// drive, then rereading, and drawing last. Rereading sets the cursor that drawing uses.
void CommandLoop::outerPass() {
    const std::uint8_t w = state_.currentWindow;
    if (request_ & LR_REPAINT) {
        display_.paintScreen();
        // The function-key line belongs to the painted screen, not to the next clock tick.
        screen_.readModifiers();
        display_.layoutWindows(w);
    }
    if (!config_.X_swin()) {
        // In one-window mode the swap flag has to match the current window, so that this window
        // takes the visible slot. Making window 1 current sets the flag to 1 and lays the windows
        // out again; window 2 counts as 0.
        const std::uint16_t s = w < 2 ? w : 0;
        if (state_.windowSwap != s) {
            state_.windowSwap = s;
            if (w < 2) display_.layoutWindows(w);
        }
    }
    deriveWindows();
    // A negative top marks a window whose place is to come from the history: it is made valid here
    // and the matching history bit is set for the reread.
    if (active().top < 0) {
        active().top = 0;
        request_ |= LR_HISTORY_CURRENT;
    }
    if (other().top < 0) {
        other().top = 0;
        request_ |= LR_HISTORY_OTHER;
    }
    if (request_ & LR_CHANGED) {
        // The disk was written, so directory sectors kept from before may be out of date.
        memory_.sectorCacheInvalid = true;
        // Windows are matched by drive letter, not by directory, because a change in one directory
        // can alter what another window on that drive shows.
        const char drive = upper(active().path.text[0]);
        if (upper(other().path.text[0]) == drive) request_ |= LR_REDRAW_OTHER | LR_REREAD_OTHER;
        if (upper(state_.windows[third_].path.text[0]) == drive) request_ |= LR_REDRAW_THIRD | LR_REREAD_THIRD;
    }
    Window& a = active();
    if (request_ & LR_REREAD_CURRENT) {
        // Another directory is read from its first block. Zeroing the number after the reload
        // would show the wrong part of a long directory.
        if (request_ & LR_HISTORY_CURRENT) a.panel.pageNumber = 0;
        display_.reloadWindow();
        if (!reader_.treeShown()) {
            // After going up, the cursor is put on the directory just left, whose name
            // carryOutMovement() stored before it cut the path. If that name is not in the list,
            // the cursor goes to the first entry.
            if ((request_ & LR_MOVEMENT) == LR_PARENT) {
                a.top = 0;
                const int i = findRemembered(rememberedDirectory_);
                a.cursor = static_cast<std::int16_t>(i < 0 ? 0 : i);
            } else if (request_ & LR_HISTORY_CURRENT) {
                a.top = 0;
                a.cursor = 0;
                restorePosition(a);
                // Steps past a "." entry at the start of the list. The cursor is compared with
                // last first, so the index is not read beyond the entries.
                if (a.top == 0 && a.cursor <= a.last && a.index[a.cursor].type == ET_DOT) a.cursor = 1;
            }
        }
    }
    // The second test forces a redraw when the position lies past the last entry, as after the
    // list got shorter or after a command set top to 9999.
    if ((request_ & LR_REDRAW_CURRENT) || a.top + a.cursor > a.last) {
        if (findName_ & FN_CURRENT) {
            const int i = findRemembered(rememberedName_);
            if (i >= 0) {
                // An entry already on the visible page keeps the page still: with top 20 and room
                // for 40, index 35 gives cursor 15. Otherwise top becomes 0 and the cursor holds
                // the whole index until the window is drawn just below.
                if (i >= a.top && i < a.top + capacity()) {
                    a.cursor = static_cast<std::int16_t>(i - a.top);
                } else {
                    a.top = 0;
                    a.cursor = static_cast<std::int16_t>(i);
                }
            }
        }
        display_.drawWindow();
        display_.drawBottomLine();
        // The bar now stands on this row; a stale value would make innerPass() redraw a row that
        // no longer held it.
        lastDrawnRow_ = a.cursor;
    }
}

// Lays out, rereads and draws another window than the current one, then lays the current one out
// again.
void CommandLoop::refreshOther(std::uint8_t window, std::uint16_t redrawBit, std::uint16_t rereadBit,
                               std::uint16_t historyBit, std::uint16_t findBit, bool always) {
    // The display works on the window laid out last, so this must come before the reload and the
    // drawing.
    display_.layoutWindows(window);
    Window& w = state_.windows[window];
    // Window 2 holds a file list only while WM_SUB_FILES is set. Otherwise there is no directory
    // to read for it, and it is just drawn.
    const bool fileWindow = window < 2 || (state_.windowMode & WM_SUB_FILES);
    if ((request_ & rereadBit) && fileWindow) {
        if (request_ & historyBit) w.panel.pageNumber = 0;
        display_.reloadWindow();
        if (!reader_.treeShown()) {
            if (request_ & historyBit) {
                w.top = 0;
                w.cursor = 0;
                restorePosition(w);
            }
            if (findName_ & findBit) {
                const int i = findRemembered(rememberedName_);
                if (i >= 0) {
                    w.top = 0;
                    w.cursor = static_cast<std::int16_t>(i);
                }
            }
        }
    }
    (void)redrawBit;
    // In one-window mode the partner window is reread but not drawn, since it is not on the
    // screen. The caller passes always for the third window.
    if (always || config_.X_swin()) display_.drawWindow();
    // Without this the next key would act on the geometry of the window just refreshed.
    display_.layoutWindows(active_);
}

void CommandLoop::innerPass() {
    deriveWindows();
    Window& a = active();
    // The row the bar left; a row outside the page (the window changed meanwhile) has no entry.
    if (a.cursor != lastDrawnRow_ && lastDrawnRow_ >= 0 && lastDrawnRow_ < shown() && a.top + lastDrawnRow_ <= a.last)
        display_.formatEntryLine(0, a.top + lastDrawnRow_, lastDrawnRow_);
    // Fills state_.current from the cursor's entry. The test for a tree node below and the
    // handlers called later read it, so it has to follow every cursor move.
    reader_.selectCurrentEntry();
    display_.formatEntryLine(12, a.currentIndex(), a.cursor);
    lastDrawnRow_ = a.cursor;
    // In a tree the path depends on the node under the bar, so the line is redrawn as the bar
    // moves.
    if (state_.current.word.type == ET_TREENODE) {
        display_.blankPathLine();
        display_.drawPathLine();
    }
    if (!nested()) {
        const auto trees = config_.X_tree();
        // With this tree setting the partner window takes over the path of the active one.
        // Comparing first avoids reading the directory again on keys that leave the path
        // unchanged.
        if (active_ < trees.size() && trees[active_] == 3 && !(other().path == a.path)) {
            other().path = a.path;
            request_ |= LR_REDRAW_OTHER | LR_REREAD_OTHER;
        }
        followCursor();
        // These bits come from the command before and are served just ahead of the next key, after
        // the active window has been drawn.
        if (request_ & LR_REDRAW_OTHER)
            refreshOther(other_, LR_REDRAW_OTHER, LR_REREAD_OTHER, LR_HISTORY_OTHER, FN_OTHER, false);
        if ((state_.windowMode & WM_SUB_SHOWN) && (request_ & LR_REDRAW_THIRD))
            refreshOther(third_, LR_REDRAW_THIRD, LR_REREAD_THIRD, LR_HISTORY_THIRD, FN_THIRD, true);
    }

    const KeyCode key = keys_.readKey(KM_MAIN);
    screen_.hideCursor();
    // Cleared here and not earlier, because the refreshes above still needed the bits of the
    // previous command.
    request_ = 0;
    findName_ = 0;
    edgeMode_ = 0;
    extraRequest_ = 0;
    dispatch(key);
    // Merged into ordinary requests only. Adding bits to a leave code would turn it into another:
    // -3 with bit 1 set becomes -1.
    if (extraRequest_ != 0 && static_cast<std::int16_t>(request_) >= 0) request_ |= extraRequest_;

    // The height in use is the message row plus the system lines and one more for a visible
    // function line: 23 + 1 + 1 gives 25. If it differs from T_height and X_line is set, a full
    // repaint is requested.
    const int height = display_.messageRow() + config_.X_sysl() + (config_.X_func() ? 1 : 0);
    if (height != config_.T_height() && config_.X_line()) request_ = 0x7010;
}

// The whole key code must match, shift bits included, and the first matching row wins. Because the
// table goes first, a key listed there does not reach the rules of fallBack().
void CommandLoop::dispatch(KeyCode key) {
    for (const Command& c : kCommands) {
        if (c.code == key) {
            (this->*c.handler)();
            return;
        }
    }
    fallBack(key);
}

void CommandLoop::fallBack(KeyCode key) {
    // Rule 1: a key command of the config area's table.
    if (key & KC_COMMAND) {
        // The command is merely prepared here; carryOutMovement() runs it. Clearing the old
        // movement code before setting the new one keeps the two from blending into a third.
        if (exec_ != nullptr && exec_->prepareKeyCommand(key & 0xFF)) request_ = (request_ & ~LR_MOVEMENT) | LR_EXECUTE;
        else beep();
        return;
    }
    const std::uint16_t mods = key & 0xF000;
    const char ch = static_cast<char>(key & 0xFF);
    // Alt and Shift with a character jump to an entry that begins with it. If none does, control
    // falls through to the Alt rule below.
    if (mods == (KC_ALT | KC_SHIFT) && !(key & KC_NAMED)) {
        const char prefix[2] = {ch, 0};
        Window& a = active();
        // If the current entry already begins with the character, the search sets out from it, so
        // pressing the key again can reach further matches. Otherwise it sets out from the last
        // entry.
        const bool onIt = sameText(state_.current.displayName.view(), std::string_view(prefix, 1), true);
        const int i = sort_.findEntry(onIt ? a.currentIndex() : a.last, std::string_view(prefix, 1), true);
        if (i >= 0) {
            a.top = 0;
            a.cursor = static_cast<std::int16_t>(i);
            request_ |= LR_REDRAW_CURRENT;
            return;
        }
    }
    // Rule 3: an item of the execute menu with the key.
    if (mods & KC_ALT) {
        if (exec_ != nullptr && exec_->prepareAltKey(static_cast<KeyCode>(key & ~KC_ALT)))
            request_ = (request_ & ~LR_MOVEMENT) | LR_EXECUTE;
        // An Alt key without a menu item is ignored silently, unlike an unknown key of another
        // kind.
        return;
    }
    if (!(key & KC_NAMED) && (mods == 0 || mods == KC_SHIFT) && ch >= '0' && ch <= '9') {
        // Shift adds 9, so Shift with 1 gives drive 10 and Shift with 0 gives drive 9. A plain 0
        // does not get here, as the command table has a row for it.
        drive_ = static_cast<std::uint8_t>(ch - '0' + (mods == KC_SHIFT ? 9 : 0));
        request_ = (request_ & ~LR_MOVEMENT) | LR_DRIVE;
        return;
    }
    beep();
}

// Turns the single movement code in request_ into a change of path, top or cursor. It runs between
// the key and outerPass(), which then rereads or redraws from the values left here.
void CommandLoop::carryOutMovement() {
    Window& a = active();
    const int e = edgeMode_;
    switch (request_ & LR_MOVEMENT) {
        case LR_EXECUTE:
            if (!nested() && exec_ != nullptr) {
                const DriverResult r = exec_->executePrepared();
                // A leave code replaces the whole request so that run() ends; ordinary bits are
                // added to those already set.
                if (r.leave < 0) {
                    request_ = static_cast<std::uint16_t>(r.leave);
                } else {
                    request_ |= r.request;
                }
            }
            break;
        case LR_PARENT: {
            // Done while the path still names the directory being left.
            recordPosition();
            const std::size_t root = rootLength(a.path);
            const std::string_view path = a.path.view();
            const std::size_t slash = path.rfind('\\');
            if (slash != std::string_view::npos && slash >= root) {
                storeName(rememberedDirectory_, path.substr(slash + 1));
                a.path.text[slash] = 0;
            } else {
                storeName(rememberedDirectory_, path.substr(std::min(root, path.size())));
                a.path.text[std::min(root, kWindowPathLength)] = 0;
            }
            break;
        }
        case LR_DRIVE: {
            const auto modes = config_.Drvmode();
            const std::size_t index = static_cast<std::size_t>(drive_ - 1);
            // Drives count from 1 for A to 26 for Z. Bit 0x80 in a drive's mode bars it. Zero is
            // tested first, because index has wrapped to a huge number then.
            if (drive_ == 0 || drive_ > 26 || (index < modes.size() && (modes[index] & 0x80))) {
                beep();
                break;
            }
            // Comes after the refusals above but before assign(), which replaces the path that
            // serves as the key.
            recordPosition();
            // Function 47h: the short names that window paths are made of.
            DosResult<std::string> dir = dos_.currentDirectory(drive_, false);
            if (!dir) {
                beep();
                break;
            }
            std::string path;
            // Drive 3 gives C, and a current directory of WORK then makes C:\WORK.
            path += static_cast<char>('A' + drive_ - 1);
            path += ":\\";
            path += dir.value();
            if (!a.path.assign(path)) {
                beep();
                break;
            }
            // Adds the same request that entering a directory uses, so the new path is read and
            // drawn.
            request_ |= 0x1240;
            break;
        }
        case LR_PAGE_DOWN: {
            const int page = capacity();
            // On the last entry the key wraps to the start of the list if X_page is set, and
            // otherwise stays there.
            if (a.currentIndex() >= a.last) {
                if (config_.X_page()) a.top = a.cursor = 0;
            } else if (config_.X_hpage()) {
                // The entry under the bar becomes the top row and the bar goes to the middle: top
                // 0 and cursor 10 with a page of 40 become top 10 and cursor 20.
                a.top = static_cast<std::int16_t>(a.top + a.cursor);
                a.cursor = static_cast<std::int16_t>(page / 2);
            } else {
                a.top = static_cast<std::int16_t>(a.top + page);
            }
            break;
        }
        case LR_PAGE_UP: {
            const int page = capacity();
            if (a.currentIndex() <= 0) {
                // A top beyond the end stands for the end of the list. As it lies past the last
                // entry, outerPass() redraws the window even without a redraw bit.
                if (config_.X_page()) a.top = 9999;
                break;
            }
            if (config_.X_hpage()) {
                // The mirror of paging down by half: top 50 and cursor 10 with a page of 40 become
                // top 20 and cursor 20, so the entry that was under the bar would be the first one
                // below the page.
                a.top = static_cast<std::int16_t>(a.top + a.cursor - page);
                a.cursor = static_cast<std::int16_t>(page / 2);
            } else {
                a.top = static_cast<std::int16_t>(a.top - page);
            }
            // A top before the start is moved into the cursor so that the same entry stays
            // current: top -10 and cursor 20 become top 0 and cursor 10. If the cursor turns
            // negative by this, it is set to the first entry.
            if (a.top < 0) {
                a.cursor = static_cast<std::int16_t>(a.cursor + a.top);
                a.top = 0;
            }
            if (a.cursor < 0) a.cursor = 0;
            break;
        }
        case LR_DOWN:
            // Below the last shown row the edge mode decides: 0 wraps within the page, 1 turns to
            // the next page, and other values scroll by one line.
            if (a.cursor < shown() - 1) {
                ++a.cursor;
            } else if (e == 0) {
                a.cursor = 0;
            } else if (a.currentIndex() < a.last) {
                if (e == 1) {
                    a.top = static_cast<std::int16_t>(a.top + shown());
                    a.cursor = 0;
                    request_ |= LR_REDRAW_CURRENT;
                } else {
                    display_.scrollListUp();
                    // The row that carried the bar has moved up with the text, so the remembered
                    // row follows it; innerPass() would otherwise take the bar off the wrong line.
                    // A value of -1 means it left the window, and innerPass() skips it.
                    --lastDrawnRow_;
                }
            } else if (config_.X_curlim()) {
                // On the last entry the bar goes back to the start only if X_curlim allows it.
                a.top = a.cursor = 0;
                request_ |= LR_REDRAW_CURRENT;
            }
            break;
        case LR_UP:
            if (a.cursor > 0) {
                --a.cursor;
            } else if (e == 0) {
                a.cursor = static_cast<std::int16_t>(std::max(shown() - 1, 0));
            } else if (a.top == 0) {
                if (config_.X_curlim()) a.top = 9999;
            } else if (e == 1) {
                const int page = capacity();
                // Turns back a page with the bar on the entry before the old top. With top 30 and
                // a page of 40, top becomes -10 and cursor 39; the correction below gives top 0
                // and cursor 29.
                a.top = static_cast<std::int16_t>(a.top - page);
                a.cursor = static_cast<std::int16_t>(page - 1);
                if (a.top < 0) {
                    a.cursor = static_cast<std::int16_t>(a.cursor + a.top);
                    a.top = 0;
                }
                request_ |= LR_REDRAW_CURRENT;
            } else {
                display_.scrollListDown();
                // Scrolling down moves the old bar row one line lower, so the remembered row grows
                // by one.
                ++lastDrawnRow_;
            }
            break;
        case LR_ROOT:
            if (!atRoot(a)) {
                // From the "." entry the position is not stored, so whatever the history held for
                // this directory stays.
                if (state_.current.word.type != ET_DOT) recordPosition();
                const std::size_t root = rootLength(a.path);
                a.path.text[std::min(root, kWindowPathLength)] = 0;
                // Replaces the whole request, movement code included. At the root already, nothing
                // is changed and the request stays as it was.
                request_ = 0x1240;
            }
            break;
        default:
            break;
    }
}

void CommandLoop::switchWindow() {
    Window& a = active();
    // Takes the bar off the old window while that window is still laid out; afterwards the row
    // would be drawn in the new one.
    display_.formatEntryLine(0, a.currentIndex(), a.cursor);
    std::uint8_t next;
    if (state_.windowMode & WM_SUB_MEMORY) {
        // With two windows shown, the third joins the cycle 0, 1, 2, 0. In one-window mode the
        // step goes to third_ instead.
        next = config_.X_swin() ? static_cast<std::uint8_t>((state_.currentWindow + 1) % 3) : third_;
    } else {
        next = other_;
    }
    display_.layoutWindows(next);
    // Reads the new current window back from state_, so the lines below work on the window
    // switched to.
    deriveWindows();
    display_.drawBottomLine();
    lastDrawnRow_ = active().cursor;
}

// Side 0 is left and 1 is right. Returns true if the key was used up by a macro or a window
// switch; on false the caller wraps the cursor inside the window.
bool CommandLoop::crossEdge(int side, MacroCode macro) {
    // With X_curh set, a macro takes precedence over changing windows. Without it, the macro
    // further down serves as the second choice.
    if (config_.X_curh() && !macro.absent()) {
        keys_.startMacro(macro);
        return true;
    }
    if ((config_.X_swin() || (state_.windowMode & WM_SUB_FILES)) && !nested()) {
        const int w = state_.currentWindow;
        // Converts the window number into its place on the screen: window 0 stands on the right
        // when the windows are swapped. A switch happens only if the window is not already on the
        // side being left towards.
        const int slot = w ^ (state_.windowSwap & 1);
        if (w < 2 && slot != side && !config_.X_site()) {
            switchWindow();
            lastDrawnRow_ = active().cursor;
            return true;
        }
        if (!macro.absent()) {
            keys_.startMacro(macro);
            return true;
        }
    }
    return false;
}

HitResult CommandLoop::hitTest() const {
    const MouseCell m = keys_.mouseCell();
    const WindowGeometry& g = display_.currentGeometry();
    const int frameWidth = state_.windows[state_.currentWindow].frameWidth;
    const int rowsUsed = display_.memory(display_.currentSlot()).rowsUsed;
    // Coordinates count from the first cell inside the frame, so -1 is the left or top frame line.
    const int x = m.col - g.left;
    const int y = m.row - g.top;
    if (x < -1 || x > frameWidth - 2 || y < -1 || y > rowsUsed) return {kHitOutside, false};
    // The far edges are tested before the near ones, so the top right and bottom left corners
    // count as far.
    if (x == frameWidth - 2 || y == rowsUsed) return {kHitFarEdge, false};
    if (x == -1 || y == -1) return {kHitNearEdge, false};
    const int colWidth = std::max(display_.columnWidth(), 1);
    // Entries run down a column and then on to the next: with 20 rows, the second column and y = 3
    // give 23. The result may lie past the last shown entry, which the caller has to test.
    const int p = (x / colWidth) * rowsUsed + y;
    return {p, x % colWidth == 0};
}

// --- Commands ---

void CommandLoop::cmdBackspace() {
    // At the root there is no parent to go to, and the key plays the K_BS macro if one is set.
    if (!atRoot(active())) {
        request_ = 0x1242;
    } else if (!config_.K_BS().absent()) {
        keys_.startMacro(config_.K_BS());
    }
}

void CommandLoop::cmdToggleMark() {
    const Window& a = active();
    // If the entry cannot be marked, the totals and the status line stay untouched. No redraw is
    // requested for a mark, since innerPass() formats the cursor's row again anyway.
    if (!sort_.toggleMark(static_cast<std::size_t>(a.currentIndex()))) return;
    sort_.updateMarkTotals(active_, other_);
    display_.drawStatusLine();
}

void CommandLoop::cmdEnter() {
    Window& a = active();
    switch (state_.current.word.type) {
        case ET_DOT:
            request_ = (request_ & ~LR_MOVEMENT) | LR_ROOT;
            break;
        case ET_DOTDOT:
            request_ = 0x1242;
            break;
        case ET_TREENODE:
            if (nested()) {
                // A nested loop ends here and hands the choice to its caller through a leave code,
                // without opening the directory.
                request_ = static_cast<std::uint16_t>(LR_NESTED_DIRECTORY);
            } else {
                auto trees = config_.X_tree();
                // Changes two bits of this window's tree setting before the reread that the
                // request brings. The bounds test keeps window numbers beyond the setting's
                // entries out.
                if (active_ < trees.size()) trees[active_] &= static_cast<std::uint8_t>(~0x81);
                request_ = 0x1240;
            }
            break;
        case ET_DIR: {
            DosResult<DosPath> joined = joinPath(a.path.view(), state_.current.displayName.view());
            // A path too long for a window is refused before the history or the window has
            // changed.
            if (!joined || joined->size() > kWindowPathLength) {
                beep();
                break;
            }
            recordPosition();
            a.path.assign(joined->view());
            request_ = 0x1240;
            break;
        }
        case ET_SYSTEM:
        case ET_HIDDEN:
        case ET_READONLY:
        case ET_FILE:
            if (nested()) {
                request_ = static_cast<std::uint16_t>(LR_NESTED_FILE);
            } else if (exec_ != nullptr) {
                // A file is run through the E_ret table. The choice is prepared now and run once
                // this handler has returned.
                exec_->prepareTable(Keyword::E_ret, config_.X_Eret() ? 0x44 : 0x40);
                request_ = (request_ & ~LR_MOVEMENT) | LR_EXECUTE;
            } else {
                beep();
            }
            break;
        default:
            beep();
            break;
    }
}

// Choices are 0 for yes, 1 for no and 2 for changing directory. X_qdir swaps 0 and 2 and leaves 1
// alone.
void CommandLoop::quit(int first) {
    int k = first;
    if (config_.X_qdir()) k = 2 - k;
    // A nested loop leaves without asking. In the box, N or a negative answer cancels and leaves
    // the request as it was.
    if (config_.X_qsure() && !nested()) {
        static constexpr std::array<std::string_view, 3> kChoices = {"Y:Yes ", "N:No  ", "Q:Chdir"};
        k = files_.boxes().chooseBox("Quit Vexa?", kChoices, k);
        if (k == 1 || k < 0) return;
    }
    // Maps the choice to a leave code: 0 gives -3 and 2 gives -1, both negative, so run() ends.
    request_ = static_cast<std::uint16_t>(k - 3);
}

// Prepares a table of associations and requests its execution, which follows in
// carryOutMovement(). The callers differ in the table and the title.
void CommandLoop::prepareAssociations(Keyword table, std::uint16_t options, std::string_view title) {
    if (exec_ == nullptr) {
        beep();
        return;
    }
    exec_->prepareTable(table, options, title);
    request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | LR_EXECUTE);
}

void CommandLoop::cmdExecute() {
    if (nested() || exec_ == nullptr) return;
    // If nothing was prepared, for instance after a cancel, no movement is requested and the loop
    // reads the next key.
    if (exec_->prepareExecute()) request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | LR_EXECUTE);
}

void CommandLoop::cmdExecMenu() {
    if (nested() || exec_ == nullptr) return;
    if (exec_->prepareExecMenu()) request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | LR_EXECUTE);
}

void CommandLoop::cmdPathJump() {
    if (exec_ == nullptr) return;
    const DriverResult r = exec_->pathJump();
    // A negative leave ends the loop; otherwise the bits are added to the request.
    if (r.leave < 0) {
        request_ = static_cast<std::uint16_t>(r.leave);
    } else {
        request_ |= r.request;
    }
}

void CommandLoop::cmdWidth() {
    if (exec_ != nullptr && exec_->chooseWidth()) request_ = 0x7010;
}

void CommandLoop::cmdRunAssociations() { prepareAssociations(Keyword::E_ret, 0x48, " Execute "); }

void CommandLoop::cmdRunShiftAssociations() { prepareAssociations(Keyword::E_Ret, 0x48, " Execute "); }

void CommandLoop::cmdUnpack() { prepareAssociations(Keyword::E_unpack, 0x48, " Unpack "); }

// Escape offers changing directory first and Q offers yes first; X_qdir exchanges the two.
void CommandLoop::cmdEscape() { quit(2); }
void CommandLoop::cmdQuitYes() { quit(0); }

void CommandLoop::cmdOtherTakesPath() {
    if (nested()) return;
    other().path = active().path;
    request_ |= 0x2400;
}

void CommandLoop::cmdSwapWindows() {
    if (nested()) return;
    state_.windowSwap ^= 1;
    // In one-window mode the current window must change along with the flag. Otherwise outerPass()
    // would set the flag back to match the current window and undo the swap.
    if (!config_.X_swin() && state_.currentWindow < 2)
        state_.currentWindow = static_cast<std::uint8_t>(state_.windowSwap & 1);
    request_ = 0x7010;
}

void CommandLoop::cmdToggleTwoWindows() {
    if (nested()) return;
    config_.set_X_swin(!config_.X_swin());
    request_ = 0x7010;
}

void CommandLoop::cmdToggleFunctionLine() {
    config_.set_X_func(!config_.X_func());
    request_ = 0x7010;
}

void CommandLoop::cmdFirstEntry() {
    active().top = active().cursor = 0;
    request_ |= LR_REDRAW_CURRENT;
}

void CommandLoop::cmdLastEntry() {
    // Stands for the end of the list: the redraw requested here has to bring top back into range.
    active().top = 9999;
    request_ |= LR_REDRAW_CURRENT;
}

void CommandLoop::cmdRoot() { request_ = (request_ & ~LR_MOVEMENT) | LR_ROOT; }

void CommandLoop::cmdUp() {
    // innerPass() cleared the edge mode before calling the handler, so the handler must set it;
    // left at 0, the bar would wrap within the page.
    edgeMode_ = config_.X_updown();
    request_ = (request_ & ~LR_MOVEMENT) | LR_UP;
}

void CommandLoop::cmdDown() {
    edgeMode_ = config_.X_updown();
    request_ = (request_ & ~LR_MOVEMENT) | LR_DOWN;
}

void CommandLoop::cmdLeft() {
    Window& a = active();
    const int r = rows();
    // One column to the left is one column height less in the index, since entries run downwards.
    if (a.cursor >= r) {
        a.cursor = static_cast<std::int16_t>(a.cursor - r);
    } else if (!crossEdge(0, config_.K_Lwin())) {
        // Wraps to the same row of the last column, but not past the last entry: with 20 rows, 3
        // columns and cursor 5 the target is 45, and with 42 entries shown it becomes 41. The
        // inner limit keeps an empty window at 0.
        a.cursor = static_cast<std::int16_t>(std::min(a.cursor + (columns() - 1) * r, std::max(shown() - 1, 0)));
    }
}

void CommandLoop::cmdRight() {
    Window& a = active();
    const int r = rows();
    if (a.cursor + r < shown()) {
        a.cursor = static_cast<std::int16_t>(a.cursor + r);
    } else if (!crossEdge(1, config_.K_Rwin())) {
        // Back to the same row of the first column: with 20 rows, 45 becomes 5.
        a.cursor = static_cast<std::int16_t>(a.cursor % r);
    }
}

void CommandLoop::cmdScrollDown() {
    Window& a = active();
    const int n = shown();
    // Scrolls while entries remain below the page and the bar is at or under the middle; in other
    // places the key acts like Down.
    if (a.top + n <= a.last && a.cursor >= n / 2) {
        display_.scrollListUp();
        --lastDrawnRow_;
        // A bar below the middle is drawn one row closer to it with each scroll, until it rests
        // there.
        if (a.cursor > n / 2) --a.cursor;
    } else {
        cmdDown();
    }
}

void CommandLoop::cmdScrollUp() {
    Window& a = active();
    const int n = shown();
    // The mirror of cmdScrollDown(): it needs hidden entries above and a bar at or over the
    // middle.
    if (a.top > 0 && a.cursor <= n / 2) {
        display_.scrollListDown();
        ++lastDrawnRow_;
        if (a.cursor < n / 2) ++a.cursor;
    } else {
        cmdUp();
    }
}

void CommandLoop::cmdPageUp() { request_ = 0x1005; }
void CommandLoop::cmdPageDown() { request_ = 0x1004; }

void CommandLoop::cmdNextBlock() {
    Window& a = active();
    // A long directory is shown block by block, and bit 0 of more says that a further block
    // follows. The request must not contain LR_HISTORY_CURRENT, since outerPass() would then set
    // the block number back to 0.
    if (a.panel.more & 1) {
        ++a.panel.pageNumber;
        a.top = a.cursor = 0;
        request_ = 0x1200;
    }
}

void CommandLoop::cmdPreviousBlock() {
    Window& a = active();
    if (a.panel.pageNumber > 0) {
        --a.panel.pageNumber;
        a.top = a.cursor = 0;
        request_ = 0x1200;
    }
}

void CommandLoop::cmdShiftTab() {
    if (nested()) return;
    switchWindow();
    // With one window on the screen, switching alone would make a hidden window current. The swap
    // brings it into the visible slot.
    if (!config_.X_swin() && !(state_.windowMode & WM_SUB_FILES)) cmdSwapWindows();
}

void CommandLoop::cmdRepaint() { request_ = 0x7010; }

void CommandLoop::cmdVolumeWritten() {
    request_ |= LR_REDRAW_CURRENT;
    beep();
}

void CommandLoop::cmdClick() {
    const HitResult hit = hitTest();
    Window& a = active();
    if (hit.value == kHitOutside) {
        // A click outside moves on to the next window in turn; which window was clicked is not
        // looked at.
        cmdShiftTab();
        return;
    }
    if (hit.value == kHitFarEdge) {
        cmdPageDown();
        return;
    }
    if (hit.value == kHitNearEdge) {
        cmdPageUp();
        return;
    }
    // The cell lies inside the frame but holds no entry, so the click is dropped.
    if (hit.value >= shown()) return;
    if (hit.markCell) {
        // The Tab is played back when the loop next reads a key. By then the cursor stands on the
        // clicked entry, so that one gets the mark.
        keys_.playKeyMacro(KC_TAB);
        a.cursor = static_cast<std::int16_t>(hit.value);
        return;
    }
    // A click on the entry under the bar works as Enter; on another entry it just moves the bar
    // there.
    if (hit.value == a.cursor) {
        keys_.playKeyMacro(KC_ENTER);
        return;
    }
    a.cursor = static_cast<std::int16_t>(hit.value);
}

void CommandLoop::flipDriveMode(std::uint8_t bit) {
    auto modes = config_.Drvmode();
    const std::size_t d = active().panel.drive;
    // XOR flips the one setting and keeps the drive's other bits. A drive number beyond the table
    // changes nothing, though the window is still reread.
    if (d < modes.size()) modes[d] ^= bit;
    request_ = 0x1200;
}

void CommandLoop::cmdShowDeleted() { flipDriveMode(0x20); }
void CommandLoop::cmdSectorReading() { flipDriveMode(0x10); }

// --- Marking, finding and sorting ---

bool CommandLoop::edit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                       std::uint8_t kind) {
    if (editor_ == nullptr) {
        beep();
        return false;
    }
    // True for Enter alone. After other keys the callers return without using the buffer.
    return editor_->lineEdit(title, buffer, maxLength, flags, kind) == KC_ENTER;
}

void CommandLoop::marksChanged() {
    // Totals are brought up to date first; the request then redraws the window, since marks may
    // have changed on many rows.
    sort_.updateMarkTotals(active_, other_);
    request_ |= LR_REDRAW_CURRENT;
}

void CommandLoop::cmdMarkDown() {
    cmdToggleMark();
    // Uses the edge mode for marking, X_markP, which can differ from the one of the plain arrow
    // keys. The mark is set before the bar moves, so it falls on the entry being left.
    edgeMode_ = config_.X_markP();
    request_ = (request_ & ~LR_MOVEMENT) | LR_DOWN;
}

void CommandLoop::cmdMarkUp() {
    cmdToggleMark();
    edgeMode_ = config_.X_markP();
    request_ = (request_ & ~LR_MOVEMENT) | LR_UP;
}

void CommandLoop::cmdMarkAll() {
    sort_.markAll();
    marksChanged();
}

void CommandLoop::cmdInvertMarks() {
    sort_.invertMarks();
    marksChanged();
}

void CommandLoop::cmdMarkToCursor() {
    sort_.markToCursor();
    marksChanged();
}

void CommandLoop::markByMask(std::string_view title, std::uint8_t value) {
    // The field starts as "*." with the cursor at the end, ready for an extension. Twelve
    // characters fit a name with its dot and extension, and the thirteenth byte stays zero.
    std::array<char, 13> text{'*', '.'};
    if (!edit(title, text, 12, LE_CURSOR_AT_END | LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME)) return;
    if (text[0] == 0) return;
    sort_.markByMask(std::string_view(text.data()), value);
    marksChanged();
}

void CommandLoop::cmdFindmark() { markByMask(" Findmark ", 1); }
void CommandLoop::cmdFindunmark() { markByMask(" Findunmark ", 0); }

void CommandLoop::cmdFind() {
    std::array<char, 13> text{'*', '.'};
    if (!edit(" Find ", text, 12, LE_CURSOR_AT_END | LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME)) return;
    // An emptied field counts as a cancel, and the list is not read again.
    if (text[0] == 0) return;
    // The window is read once through the typed mask; its own mask is kept for the next read.
    Window& a = active();
    const WindowMask kept = a.mask;
    a.mask.assign(std::string_view(text.data()));
    display_.reloadWindow();
    a.mask = kept;
    a.top = a.cursor = 0;
    request_ |= LR_REDRAW_CURRENT;
}

void CommandLoop::cmdWildcard() {
    Window& a = active();
    std::array<char, 13> text{};
    const std::string_view mask = a.mask.view();
    // Offers the mask in use for editing, cut to 12 characters; the zero-filled array ends the
    // text.
    std::memcpy(text.data(), mask.data(), std::min(mask.size(), text.size() - 1));
    if (!edit(" Wildcard ", text, 12, LE_CURSOR_AT_END | LE_ADD_HISTORY | LE_UPPER_CASE, HK_NAME)) return;
    a.mask.assign(std::string_view(text.data()));
    request_ = 0x1200;
}

void CommandLoop::cmdLogdisk() {
    std::array<char, 65> text{};
    if (!edit(" Logdisk ", text, 64, LE_ADD_HISTORY | LE_UPPER_CASE, HK_PATH)) return;
    const std::string_view path(text.data());
    if (path.empty()) {
        // Enter on an empty field plays the K_nlog macro if there is one.
        if (!config_.K_nlog().absent()) keys_.startMacro(config_.K_nlog());
        return;
    }
    // The length is tested first, so a path that a window cannot hold does not change the
    // directory. If the change fails, the window and its history stay as they were.
    if (path.size() > kWindowPathLength || files_.changeDirectory(path) != 0) return;
    recordPosition();
    active().path.assign(files_.windowPathAfterChange(path));
    request_ = 0x1240;
}

void CommandLoop::cmdCompare() {
    if (nested() || exec_ == nullptr) return;
    const auto rule = exec_->compareChoice();
    if (!rule) return;
    sort_.compareMark(static_cast<std::uint8_t>(*rule), other_);
    sort_.updateMarkTotals(active_, other_);
    // Comparing marks entries in both windows, so the totals are worked out once for each side.
    sort_.updateMarkTotals(other_, active_);
    request_ = 0x3000;
}

void CommandLoop::cmdSortOnce() {
    if (reader_.treeShown() || exec_ == nullptr) return;
    const auto mode = exec_->sortChoice(false);
    if (!mode) return;
    // Reorders the list in memory and leaves the window's sortMode alone, so the next reread
    // brings the old order back.
    sort_.sortEntries(static_cast<std::uint8_t>(*mode));
    request_ |= LR_REDRAW_CURRENT;
}

void CommandLoop::cmdSortMode() {
    if (reader_.treeShown() || exec_ == nullptr) return;
    const auto mode = exec_->sortChoice(true);
    if (!mode) return;
    // Kept in the window, so this and later rereads use the new order. The list itself is sorted
    // by the reread requested below.
    active().sortMode = static_cast<std::uint8_t>(*mode);
    request_ = 0x1240;
}

void CommandLoop::cmdSelectionSize() {
    if (nested()) {
        request_ = static_cast<std::uint16_t>(LR_NESTED_DIRECTORY);
        return;
    }
    const auto total =
        sort_.selectionSize([this](const EntryOperation& op) { return reader_.forEachSelected(op); }, other_);
    // Without a total to show, the key runs the E_Ret table on the entry instead.
    if (total) {
        showSelectionSize(files_.boxes(), *total);
    } else if (exec_ != nullptr) {
        exec_->prepareTable(Keyword::E_Ret, 0x40);
        request_ = (request_ & ~LR_MOVEMENT) | LR_EXECUTE;
    } else {
        beep();
    }
}

// Runs a key loop of its own that narrows to the first entry matching the typed text. It draws for
// itself, because innerPass() does not get a turn until the search ends.
void CommandLoop::cmdQuickSearch() {
    Window& a = active();
    const int column = display_.currentGeometry().left + 1;
    const int row = config_.X_unuse();
    const auto attr = static_cast<std::uint8_t>(config_.C_mes());
    std::array<char, 13> text{};
    std::array<std::uint8_t, 12> widths{};  // bytes of each typed character
    std::size_t bytes = 0;
    std::size_t chars = 0;
    auto moveTo = [&](int i) {
        if (i < 0) return;
        a.top = 0;
        a.cursor = static_cast<std::int16_t>(i);
        display_.drawWindow();
        // Needed here too: Enter looks at the type in state_.current, which would otherwise still
        // describe the entry from before the jump.
        reader_.selectCurrentEntry();
        display_.formatEntryLine(12, a.currentIndex(), a.cursor);
        lastDrawnRow_ = a.cursor;
    };
    KeyCode carry = 0;
    for (;;) {
        std::string shown = " ";
        shown.append(text.data(), bytes);
        // Pads the field to 36 cells, so characters removed by Backspace are wiped. bytes stays at
        // 12 or less, so the count cannot go below zero.
        shown.append(35 - bytes, ' ');
        screen_.putText(column, row, attr, shown);
        const KeyCode key = keys_.readKey(0);
        const std::uint16_t low = key & 0x0FFF;
        if (key == KC_BS) {
            if (chars > 0) {
                // Removes one whole character, which can be two bytes.
                bytes -= widths[--chars];
                text[bytes] = 0;
            }
        } else if (key == KC_ENTER) {
            const std::uint8_t type = state_.current.word.type;
            // Enter on a directory is handed on and opens it; on a file it just ends the search,
            // with the bar left there.
            if (type == ET_DIR || type == ET_TREENODE) carry = KC_ENTER;
            break;
        } else if (key == KC_ESC) {
            break;
        } else if (key == KC_UP || key == KC_DOWN) {
            if (bytes > 0) {
                const int from = a.currentIndex();
                // A negative start asks for the search upwards. Subtracting 1 gives entry 0 a
                // negative form as well: 0 becomes -1 and 5 becomes -6.
                moveTo(sort_.findEntry(key == KC_DOWN ? from : -from - 1, std::string_view(text.data(), bytes), true));
            }
        } else if (low >= KC_PDOWN && low <= KC_END) {
            display_.drawWindow();
            // Navigation keys end the search and are then carried out as usual, with their shift
            // bits, by the dispatch at the end.
            carry = key;
            break;
        } else if (!(key & (KC_NAMED | KC_COMMAND | KC_CTRL | KC_ALT | KC_MACRO)) && (key & 0xFF) >= 0x20 &&
                   chars < widths.size()) {
            const auto b = static_cast<std::uint8_t>(key & 0xFF);
            // These ranges are the lead bytes of Shift-JIS, where a character takes two bytes.
            const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            const std::size_t width = lead ? 2 : 1;
            // The text is limited to 12 bytes, so a two-byte character is refused when one byte is
            // left.
            if (bytes + width > 12) continue;
            text[bytes] = static_cast<char>(b);
            if (lead) text[bytes + 1] = static_cast<char>(keys_.getKey() & 0xFF);
            const int i = sort_.findEntry(a.last, std::string_view(text.data(), bytes + width), true);
            // A character that leaves no match is taken back, so the text in the field fits at
            // least one entry of the list.
            if (i < 0) {
                text[bytes] = text[bytes + 1] = 0;
                continue;
            }
            bytes += width;
            widths[chars++] = static_cast<std::uint8_t>(width);
            moveTo(i);
        }
    }
    // Set before the carried key is dispatched, so handlers that add to the request or exchange
    // just its movement code keep the redraw.
    request_ |= LR_REDRAW_CURRENT;
    if (carry != 0) dispatch(carry);
}

// --- File commands ---

SelectionWalk CommandLoop::selectionWalk() {
    // The walk keeps a pointer to this loop and must not be used after the loop is gone.
    return [this](const EntryOperation& op) { return reader_.forEachSelected(op); };
}

// Built anew for a command. The callbacks reach the loop's own helpers, so the file commands need
// not know about the editor or macros being absent.
FileCommandContext CommandLoop::fileContext() {
    return FileCommandContext{
        .state = state_,
        .dos = dos_,
        .files = files_,
        .screen = screen_,
        .keys = keys_,
        .forEachSelected = selectionWalk(),
        .editLine =
            [this](std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                   std::uint8_t kind) {
                // Without an editor the answer is Escape, which a caller sees as a cancelled
                // input.
                if (editor_ == nullptr) return KeyCode{KC_ESC};
                return editor_->lineEdit(title, buffer, maxLength, flags, kind);
            },
        .startMacro = [this](MacroCode macro) {
            if (!macro.absent()) keys_.startMacro(macro);
        },
    };
}

void CommandLoop::takeResult(const CommandResult& result) {
    request_ |= result.loopRequest;
    // The name is replaced only when the command wants an entry found again. outerPass() and
    // refreshOther() look it up after rereading, each testing its own bit of findName_.
    if (result.findNameRequest != 0) {
        findName_ |= result.findNameRequest;
        storeName(rememberedName_, result.findName.view());
    }
}

void CommandLoop::copyOrMove(bool move) {
    FileCommandContext context = fileContext();
    // The copy may take the work buffer, where the directory sector cache lives.
    memory_.sectorCacheInvalid = true;
    // Chosen before the command runs, because it may borrow the memory of a window's list; in that
    // case borrowedWindow names the window and is not negative.
    const CopyBufferChoice buffer = chooseCopyBuffer(state_, dos_, memory_.bufferBase(), memory_.freeParagraphs());
    takeResult(copyMoveCommand(context, copier_, move, buffer));
    // A window whose list lent its memory to the copy is read again.
    if (buffer.borrowedWindow >= 0) {
        const auto w = static_cast<std::uint8_t>(buffer.borrowedWindow);
        if (w == active_) request_ |= LR_REREAD_CURRENT | LR_REDRAW_CURRENT;
        else if (w == other_) request_ |= LR_REREAD_OTHER | LR_REDRAW_OTHER;
        else request_ |= LR_REREAD_THIRD | LR_REDRAW_THIRD;
    }
}

void CommandLoop::cmdCopy() { copyOrMove(false); }
void CommandLoop::cmdMove() { copyOrMove(true); }

// Marked long-name slots of a sector image are erased in the image, which is then written back.
void CommandLoop::cmdDeleteFiles() {
    FileCommandContext context = fileContext();
    // Without a sector image a null eraser is passed, and the command works on files alone.
    takeResult(deleteCommand(context, false, sectors_ ? &sectors_->longNameEraser() : nullptr));
}

void CommandLoop::cmdDeleteEntries() {
    FileCommandContext context = fileContext();
    takeResult(deleteCommand(context, true, sectors_ ? &sectors_->longNameEraser() : nullptr));
}

void CommandLoop::cmdRename() {
    FileCommandContext context = fileContext();
    takeResult(renameCommand(context));
}

void CommandLoop::cmdMakeDirectory() {
    FileCommandContext context = fileContext();
    takeResult(makeDirectoryCommand(context));
}

void CommandLoop::cmdAttributes() { request_ |= attributeDialog(state_, screen_, keys_, files_, selectionWalk()); }

// Shift+A: attributes and times of the entries of a sector image, written back.
void CommandLoop::cmdImageAttributes() {
    if (sectors_ == nullptr) return beep();
    request_ |= sectors_->attributesCommand();
}

// --- Tree windows and drives ---

bool CommandLoop::inTreeWindow() const { return tree_ != nullptr && tree_->isTreeWindow(state_.currentWindow); }

void CommandLoop::cmdTreeToggle() {
    if (tree_ == nullptr) return beep();
    request_ |= tree_->toggleTree();
}

void CommandLoop::cmdLinkTree() {
    if (tree_ == nullptr || nested()) return;
    request_ |= tree_->linkTree();
}

// Shift+R rescans a tree window's drive; in a file window it renames the entry in the sector
// image.
void CommandLoop::cmdRebuildTree() {
    // The key has two meanings and the window type decides, so the tree case must return before
    // the sector image is looked at.
    if (inTreeWindow()) {
        request_ |= tree_->rebuildTree();
        return;
    }
    if (sectors_ == nullptr) return beep();
    FileCommandContext context = fileContext();
    request_ |= sectors_->renameCommand(context);
}

// W and Shift+W write a tree window's cache file; in a file window they write the sector image
// back (Shift+W also reads it again afterwards).
void CommandLoop::cmdWriteTree() {
    if (inTreeWindow()) {
        request_ |= tree_->writeTree();
        return;
    }
    if (sectors_ == nullptr) return beep();
    // The argument is what sets W apart from Shift+W in a file window; in a tree window both keys
    // do the same.
    request_ |= sectors_->writeCommand(false);
}

void CommandLoop::cmdRefreshTree() {
    if (inTreeWindow()) {
        request_ |= tree_->writeTree();
        return;
    }
    if (sectors_ == nullptr) return beep();
    request_ |= sectors_->writeCommand(true);
}

void CommandLoop::cmdDiskInfo() {
    if (drives_ == nullptr) return beep();
    diskInfoBox(state_, screen_, keys_, display_.currentGeometry().left - 1);
}

void CommandLoop::cmdLogDrive() {
    if (drives_ == nullptr) return beep();
    const int chosen = drives_->driveListBox(" Log Drive ");
    if (chosen < 0) return;
    // The list counts drives from 0 and drive_ counts from 1. A negative answer is a cancel and
    // leaves drive_ alone.
    drive_ = static_cast<std::uint8_t>(chosen + 1);
    request_ = (request_ & ~LR_MOVEMENT) | LR_DRIVE;
}

void CommandLoop::cmdInputDrive() {
    if (drives_ == nullptr) return beep();
    std::uint16_t request = 0;
    const int chosen = drives_->inputDriveChoice(request);
    // This choice already counts from 1, so 0 means none. It also supplies the movement code,
    // which takes the place of the present one.
    if (chosen <= 0) return;
    drive_ = static_cast<std::uint8_t>(chosen);
    request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | request);
}

// --- The viewer ---

ViewerGeometry CommandLoop::viewerGeometry() {
    const WindowGeometry& g = display_.geometry(2);
    return ViewerGeometry{g.top, g.rows, g.columns};
}

void CommandLoop::layoutFileWindows() {
    // A current window 2 without a file list has no file layout to return to, so the layout is
    // worked out afresh.
    const bool fileWindow = active_ < 2 || (state_.windowMode & WM_SUB_FILES);
    display_.layoutWindows(fileWindow ? active_ : kRecomputeLayout);
}

void CommandLoop::redrawViewerScreen() {
    display_.paintScreen();
    screen_.readModifiers();
    if (state_.windowMode & WM_SPLIT) {
        for (std::uint8_t w = 0; w < 2; ++w) {
            // One-window mode shows only the window of the first screen slot.
            if (!config_.X_swin() && (w ^ (state_.windowSwap & 1)) != 0) continue;
            display_.layoutWindows(w);
            display_.drawWindow();
        }
    }
    // Drawn after the file windows; it leaves window 2 laid out, so a caller that goes on with a
    // file window must lay that out again.
    drawViewerWindow();
    display_.drawBottomLine();
}

void CommandLoop::drawViewerWindow() {
    display_.layoutWindows(2);
    display_.drawWindow();
}

KeyCode CommandLoop::lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                              std::uint16_t flags, std::uint8_t kind) {
    if (editor_ == nullptr) return KC_ESC;
    return editor_->lineEdit(title, buffer, maxLength, flags, kind);
}

// Prepares a key command but does not run it. The pending flag tells the function that started the
// viewer to take it up after the viewer returns; 0 means that the key has no command.
int CommandLoop::runKeyCommand(KeyCode key) {
    if (exec_ == nullptr || !exec_->prepareKeyCommand(key & 0xFF)) return 0;
    keyCommandPending_ = true;
    return LR_EXECUTE;
}

// DEL sets the marked slots of a sector image aside, INS puts them back at the cursor.
void CommandLoop::cmdCutEntries() {
    if (sectors_ == nullptr) return beep();
    request_ |= sectors_->cutCommand();
}

void CommandLoop::cmdPasteEntries() {
    if (sectors_ == nullptr) return beep();
    request_ |= sectors_->pasteCommand();
}

// "." gives up the volume locks of every drive; every window is read again.
void CommandLoop::cmdUnlockVolumes() {
    if (sectors_ == nullptr) return beep();
    request_ |= sectors_->unlockCommand();
}

std::span<std::uint8_t> CommandLoop::freeWorkBuffer() {
    // A paragraph is 16 bytes, so 4096 free paragraphs make 65536 bytes. An empty span is returned
    // if there is no buffer, no room or no address for it.
    const std::size_t bytes = std::size_t{memory_.freeParagraphs()} * 16;
    if (memory_.bufferBase() == 0 || bytes == 0) return {};
    std::uint8_t* p = dos_.memoryAt(memory_.bufferBase(), bytes);
    return p != nullptr ? std::span<std::uint8_t>(p, bytes) : std::span<std::uint8_t>();
}

bool CommandLoop::onFile() const {
    const std::uint8_t t = state_.current.word.type;
    return t == ET_SYSTEM || t == ET_HIDDEN || t == ET_READONLY || t == ET_FILE;
}

std::string CommandLoop::currentEntryPath() {
    std::string path = currentEntryDirectory();
    if (path.empty() || path.back() != '\\') path += '\\';
    path += currentEntryName();
    return path;
}

void CommandLoop::runViewerCommand(std::uint16_t mode) {
    if (viewer_ == nullptr) {
        beep();
        return;
    }
    // Cleared before the viewer starts, so a command left over from earlier cannot run, and again
    // at the end for the next user.
    keyCommandPending_ = false;
    viewer_->runViewer(mode);
    // The viewer may have changed the current window, and the movement below must act on the right
    // one.
    deriveWindows();
    // A key command chosen in the viewer runs as the loop's movement code 1.
    if (keyCommandPending_) request_ = static_cast<std::uint16_t>((request_ & ~LR_MOVEMENT) | LR_EXECUTE);
    keyCommandPending_ = false;
}

void CommandLoop::cmdHelp() { runViewerCommand(VMODE_HELP); }

void CommandLoop::cmdViewFile() {
    if (!onFile()) {
        beep();
        return;
    }
    runViewerCommand(VMODE_CURRENT);
}

void CommandLoop::openSubViewer() {
    if (nested() || viewer_ == nullptr) return;
    // The sub-window shows a file already: enter the viewer there.
    if ((config_.X_viewm() & VIEWM_SUB) && (state_.windowMode & WM_SUB_VIEWER)) {
        runViewerCommand(VMODE_REENTER);
        return;
    }
    config_.set_X_viewm(static_cast<std::uint16_t>(config_.X_viewm() | VIEWM_SUB));
    if (state_.windowMode & WM_SUB_FILES) {
        // Window 2 cannot hold a file list and the viewer together, so the list gives up its
        // memory and its mode bits first.
        memory_.closeThirdWindow();
        config_.set_X_subw(false);
        state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_FILES | WM_SUB_SHOWN | WM_SPLIT));
        // The list that was active is gone, so the layout below falls back to window 0.
        if (active_ == 2) active_ = 0;
    }
    state_.windowMode |= WM_SUB_SHOWN | WM_SPLIT;
    // The old file is closed before another is opened, as the viewer is shared and reports one
    // open file.
    if (viewer_->fileOpen()) viewer_->closeViewerFile();
    viewer_->openViewerFile(VMODE_CURRENT);
    display_.layoutWindows(active_);
    request_ = 0x7010;
}

void CommandLoop::cmdSubViewer() {
    config_.set_X_viewm(static_cast<std::uint16_t>(config_.X_viewm() & ~VIEWM_FOLLOW));
    openSubViewer();
}

void CommandLoop::cmdSubViewerFollowing() {
    config_.set_X_viewm(static_cast<std::uint16_t>(config_.X_viewm() | VIEWM_FOLLOW));
    // If the sub-viewer is already there, setting the flag is enough: followCursor() picks up the
    // entry before the next key.
    if (!(state_.windowMode & WM_SUB_VIEWER)) openSubViewer();
}

void CommandLoop::cmdSubWindow() {
    // The key acts as a switch with three cases: a viewer in the sub-window is closed, a file list
    // there is closed, and with neither a file list is opened.
    if (nested()) return;
    if ((state_.windowMode & WM_SUB_VIEWER) || (config_.X_viewm() & VIEWM_SUB)) {
        // The viewer sub-window goes, with its file.
        config_.set_X_viewm(static_cast<std::uint16_t>(config_.X_viewm() & ~VIEWM_SUB));
        if (viewer_ != nullptr && viewer_->fileOpen()) viewer_->closeViewerFile();
        state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_VIEWER | WM_SUB_SHOWN | WM_SPLIT));
    } else if (state_.windowMode & WM_SUB_FILES) {
        memory_.closeThirdWindow();
        config_.set_X_subw(false);
        state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_FILES | WM_SUB_SHOWN | WM_SPLIT));
    } else {
        // The memory is obtained before a mode bit is set, so a failure leaves the windows as they
        // were.
        if (!memory_.openThirdWindow()) {
            beep();
            return;
        }
        state_.windowMode |= WM_SUB_FILES | WM_SUB_SHOWN | WM_SPLIT;
        config_.set_X_subw(true);
        Window& third = state_.windows[2];
        // Opened for the first time, the window starts in the active directory; later it comes
        // back with the path it had.
        if (third.path.empty()) third.path = active().path;
        display_.layoutWindows(2);
        request_ = 0x7250;
        return;
    }
    display_.layoutWindows(kRecomputeLayout);
    request_ = 0x7010;
}

// Runs one step of the viewer with window 2 laid out and then returns to the active window, so the
// file list keeps the cursor. Without an open file in the sub-window it does nothing.
template <class Step>
void CommandLoop::stepSubViewer(Step step) {
    if (viewer_ == nullptr || !(state_.windowMode & WM_SUB_VIEWER) || !viewer_->fileOpen()) return;
    display_.layoutWindows(2);
    step(*viewer_);
    display_.layoutWindows(active_);
}

void CommandLoop::cmdViewerLineUp() {
    stepSubViewer([](Viewer& v) { v.viewerLineUp(true); });
}
void CommandLoop::cmdViewerLineDown() {
    stepSubViewer([](Viewer& v) { v.viewerLineDown(true); });
}
void CommandLoop::cmdViewerPageUp() {
    stepSubViewer([](Viewer& v) { v.viewerPageUp(); });
}
void CommandLoop::cmdViewerPageDown() {
    stepSubViewer([](Viewer& v) { v.viewerPageDown(); });
}

void CommandLoop::followCursor() {
    if (viewer_ == nullptr || !(state_.windowMode & WM_SUB_VIEWER) || !(config_.X_viewm() & VIEWM_FOLLOW)) return;
    // On a directory or a tree node the last file stays in view.
    if (!onFile()) return;
    const std::string path = currentEntryPath();
    // This runs before each key read in the outer loop, so an unchanged path must end it here or
    // the file would be opened again and again.
    if (path == viewer_->viewerPath()) return;
    if (viewer_->fileOpen()) viewer_->closeViewerFile();
    viewer_->openViewerFile(VMODE_CURRENT);
    display_.drawWindow();
    display_.layoutWindows(active_);
}

std::int16_t CommandLoop::viewStartFile(std::string_view path) {
    // With no viewer, or a path it does not accept, the start ends as a plain quit.
    if (viewer_ == nullptr || !viewer_->setViewerPath(path)) return LR_QUIT;
    const std::uint8_t start = state_.currentWindow;
    // The view takes the screen without the sub-window and the split, so their bits go before the
    // viewer starts.
    state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_SHOWN | WM_SPLIT));
    deriveWindows();
    keyCommandPending_ = false;
    viewer_->runViewer(VMODE_START_FILE);
    std::int16_t result = LR_QUIT;
    if (keyCommandPending_ && exec_ != nullptr) {
        const DriverResult r = exec_->executePrepared();
        // Only a run request (the loader runs the command and starts the launcher again) keeps
        // the run going; everything else ends it as a plain quit.
        if (r.leave < LR_QUIT_TO_START) result = static_cast<std::int16_t>(r.leave);
    }
    keyCommandPending_ = false;
    // Puts back the current window from before the view, whichever one the viewer left.
    state_.currentWindow = start;
    return result;
}

std::optional<CommandSource> CommandLoop::viewFromCommand(unsigned mode, std::string_view file) {
    // An empty file name keeps the viewer's own path. A failure gives the same empty result as a
    // view in which no command was chosen, apart from the beep.
    if (viewer_ == nullptr || (!file.empty() && !viewer_->setViewerPath(file))) {
        beep();
        return std::nullopt;
    }
    keyCommandPending_ = false;
    viewer_->runViewer(static_cast<std::uint16_t>(mode));
    deriveWindows();
    // A key command chosen there goes to the driver that opened the viewer, which runs it next.
    std::optional<CommandSource> chosen;
    // Taken over, not executed: running it here would start a command inside the driver that is
    // still busy with the one that opened the viewer.
    if (keyCommandPending_ && exec_ != nullptr) chosen = exec_->takePrepared();
    keyCommandPending_ = false;
    return chosen;
}

}  // namespace vx
