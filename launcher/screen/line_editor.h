// The line editor: every text the user types (destinations, masks, command lines, names, search
// texts, line numbers) is edited here, in a one-line box over the middle of the screen with the
// title on its top edge. The text is a zero-terminated Shift-JIS byte string edited in place in
// the caller's buffer; a lead byte and its trail byte are always kept together. The text scrolls
// sideways when it is longer than the box, earlier entries are recalled from the history store,
// file names are completed from the current window's directory, the current paths and names are
// inserted on Alt keys, and a temporary file window lets the user pick a path to insert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/screen/text_screen.h"

namespace vx {

// Flags of lineEdit. A value above FFh gives the starting cursor position in its high byte
// instead of LE_CURSOR_AT_END; the other two bits still count.
inline constexpr std::uint16_t LE_CURSOR_AT_END = 0x0001;  // start with the cursor at the end
inline constexpr std::uint16_t LE_ADD_HISTORY = 0x0002;    // add the text to the history on ENTER
inline constexpr std::uint16_t LE_UPPER_CASE = 0x0004;     // upper-case the text on ENTER

// History kinds (record types of the history store) the launcher's prompts use.
inline constexpr std::uint8_t HK_COMMAND = 0;  // command lines, new directory names
inline constexpr std::uint8_t HK_PATH = 1;     // paths: made full paths on ENTER
inline constexpr std::uint8_t HK_LINE = 3;     // viewer line numbers
inline constexpr std::uint8_t HK_NAME = 4;     // file names and masks
inline constexpr std::uint8_t HK_SEARCH = 5;   // viewer search texts

// The longest text the editor keeps, whatever maximum a caller asks for.
inline constexpr std::size_t kMaxEditLength = 255;

// The history store as the editor uses it.
class EditHistory {
public:
    virtual ~EditHistory() = default;
    // historyRecall: direction 0 resets the recall position, 1 goes to an older record of the
    // type, 2 to a newer one. The recalled text is written with a zero into buffer (cut to it);
    // past the newest record the buffer is emptied; with no older record the store beeps and
    // leaves the buffer as it is. Returns the length of the buffer's text.
    virtual std::size_t historyRecall(std::span<char> buffer, std::uint8_t type, std::uint8_t direction) = 0;
    // historyAdd: puts the text at the front of the records of its type.
    virtual void historyAdd(std::string_view text, std::uint8_t type) = 0;
};

// EditHistory over a store with the same two operations (the launcher's HistoryStore), without
// making the screen subsystem depend on the core's library.
template <class Store>
class EditHistoryOf final : public EditHistory {
public:
    explicit EditHistoryOf(Store& store) : store_(store) {}
    std::size_t historyRecall(std::span<char> buffer, std::uint8_t type, std::uint8_t direction) override {
        return store_.historyRecall(buffer, type, direction);
    }
    void historyAdd(std::string_view text, std::uint8_t type) override { store_.historyAdd(text, type); }

private:
    Store& store_;
};

// What the command loop and the windows supply: the entry under the cursor, and the temporary
// third window in which a path is picked by browsing nested.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // selectCurrentEntry for the entry under the current window's cursor (CurrentEntry).
    virtual void selectCurrentEntry() = 0;
    // openThirdWindow / closeThirdWindow: window 2's list memory for the nested browsing.
    virtual bool openThirdWindow() = 0;
    virtual void closeThirdWindow() = 0;
    // layoutWindows for a window (kRecomputeLayout: the window that should be current now).
    virtual void layoutWindows(int window) = 0;
    // Runs the command loop with LoopRequest set to `request` first, until the request becomes
    // negative; returns that value (-7 the directory was chosen, -8 the file under the cursor).
    virtual int commandLoop(std::uint16_t request) = 0;
    // A request for the loop the editor was called from (7E10h after a pick: repaint and redraw
    // everything), to be worked off after the command together with what the command asks for.
    virtual void setLoopRequest(std::uint16_t request) = 0;
};

class LineEditor {
public:
    // host may be null: then Alt+R inserts the current entry's name as it stands and Shift+ENTER
    // does nothing.
    LineEditor(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
               EditHistory& history, EditorHost* host = nullptr);

    // Edits the zero-terminated text in buffer, at most maxLength bytes (the buffer's size less
    // one, and kMaxEditLength, bound it further). Returns the key that ended the edit: ENTER,
    // ESC or the right mouse button's release. After ENTER the buffer holds the result (made a
    // full path for HK_PATH, added to the history, upper-cased as the flags ask); after the other
    // keys it holds whatever was typed so far.
    KeyCode lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                     std::uint16_t flags, std::uint8_t kind);

    // A file name or mask: history kind HK_NAME; with long names 200 bytes and flags 2, else 12
    // bytes and flags 6 (upper case).
    KeyCode askFileName(std::string_view title, std::span<char> buffer);

private:
    struct Session;

    void insert(Session& s, std::string_view text);
    void recall(Session& s, std::uint8_t direction);
    void complete(Session& s, bool next);
    void pickPath(Session& s);
    void finish(Session& s);
    void insertEntryUnderCursor(Session& s);
    void wordLeft(Session& s) const;
    void wordRight(Session& s) const;
    void changeWordCase(Session& s) const;
    bool isSeparator(std::uint8_t b) const;
    std::uint8_t otherWindow() const;

    LauncherState& state_;
    TextScreen& screen_;
    KeySource& keys_;
    FileSystem& files_;
    EditHistory& history_;
    EditorHost* host_;
};

}  // namespace vx
