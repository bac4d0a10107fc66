// The history store: one 16 KB block that outlives a launcher run. It holds the lists of recently
// used texts (directories, command lines, file names, viewed files, search strings), the paths of
// the three windows and the user's run-time settings. The block is one expanded-memory page under
// the handle name "VX_HIST$", found again by name at the next start; without expanded memory it is
// 16 KB at the top of the shared work buffer and is kept between runs in the file "VX_HIST.DAT"
// (whose content is the same 16384 bytes).
//
// Block layout:
//   0000h  records, most recent first: length L (1-255), type, value A, value B (16 bits each),
//          then the L text bytes; a length byte of 0 ends the list, which stays below 3E00h
//   3E00h  window paths 0, 1 and 2, 64 bytes each, zero-terminated
//   3EC0h  settings (Drvmode, option word 2, WindowSwap, X_swid, X_fdt, X_tree, the windows' sort
//          modes and masks, X_viewm, the viewer's file path), valid only under the stamp
//   3FF8h  stamp: the first 8 bytes of the config area's signature
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/launcher_state.h"
#include "platform/dos.h"
#include "platform/ems.h"

namespace vx {

inline constexpr std::size_t kHistoryBlockSize = 16384;
inline constexpr std::size_t kHistoryListEnd = 0x3E00;      // records stay below this offset
inline constexpr std::size_t kHistoryWindowPaths = 0x3E00;  // three 64-byte paths
inline constexpr std::size_t kHistoryPathSlot = 64;
inline constexpr std::size_t kHistorySettings = 0x3EC0;
inline constexpr std::size_t kHistoryStamp = 0x3FF8;
inline constexpr std::size_t kHistoryStampSize = 8;
inline constexpr std::size_t kHistoryViewerPath = 0x3F3A;
inline constexpr std::size_t kHistoryViewerPathSize = 80;
inline constexpr std::size_t kHistoryMaxText = 255;
inline constexpr std::string_view kHistoryHandleName = "VX_HIST$";
inline constexpr std::string_view kHistoryFileName = "VX_HIST.DAT";
// The file is written whole under this name first and then renamed over VX_HIST.DAT.
inline constexpr std::string_view kHistoryNewFileName = "VX_HIST.NEW";

// Record types.
enum HistoryType : std::uint8_t {
    HT_COMMAND = 0,   // command lines, expanded commands, Make dir names
    HT_DIRECTORY = 1, // directories (A, B: top index and cursor row of the window)
    HT_VIEWED = 2,    // files left in the viewer (A: the viewer's position value)
    HT_LINE = 3,      // line numbers of the viewer's Jump prompt
    HT_NAME = 4,      // names and masks of Find, Wildcard, Findmark, Rename
    HT_SEARCH = 5,    // viewer search strings
};

// Directions of historyRecall.
enum RecallDirection : std::uint8_t { RECALL_RESET = 0, RECALL_OLDER = 1, RECALL_NEWER = 2 };

struct HistoryValues {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    friend bool operator==(const HistoryValues&, const HistoryValues&) = default;
};

// Where a block in conventional memory comes from: 16 KB at the top of the shared work buffer,
// taken only while at least 9216 paragraphs (144 KB) are free.
class HistoryMemory {
public:
    virtual ~HistoryMemory() = default;
    // The 16 KB block, or nullptr when the work buffer has too little free.
    virtual std::uint8_t* takeHistoryBlock() = 0;
    // The block is no longer used (the launcher leaves or shrinks for a resident run).
    virtual void releaseHistoryBlock() = 0;
};

class HistoryStore {
public:
    enum class Location : std::uint8_t { None, Expanded, Conventional };

    // ems may be null (no expanded-memory manager). homeDirectory is the loader's home directory
    // with its backslash, where the file lives when X_save is empty. beep sounds when a recall
    // finds no record.
    HistoryStore(LauncherState& state, Dos& dos, ExpandedMemory* ems, HistoryMemory& memory,
                 std::string homeDirectory, std::function<void()> beep = {});

    // Finds or creates the block; restores the settings when the stamp matches. Does nothing when
    // a block is already known.
    void historyInit();
    // Puts text at the front of the list of its type (an equal record keeps its A and B).
    void historyAdd(std::string_view text, std::uint8_t type);
    // Changes A and B of an existing record; no record, no change.
    void historySetValues(std::string_view text, std::uint8_t type, std::uint16_t a, std::uint16_t b);
    std::optional<HistoryValues> historyGetValues(std::string_view text, std::uint8_t type);
    // The n-th record (from 1, most recent first) of a type; empty when there is none.
    std::string historyGetNth(std::uint8_t type, std::size_t n);
    // The line editor's recall: direction 0 resets, 1 goes older, 2 newer. Copies the text with a
    // terminating zero into buffer (cut to fit) and returns the length of the buffer's text.
    std::size_t historyRecall(std::span<char> buffer, std::uint8_t type, std::uint8_t direction);
    // The three window paths into the block (a path too long for its 64-byte slot is stored empty,
    // so the next start falls back to the start directory rather than to a cut path).
    void historySaveWindows();
    // Saves the settings; a conventional block is also written to the file (X_hist) and given up.
    void historySuspend();
    // Saves the settings, writes the file when X_hist is set and forgets the block.
    void historyClose();

    // The window path saved for window w (empty without a block).
    std::string savedWindowPath(std::size_t w);
    // The viewer's file path kept with the settings.
    std::string_view viewerPath() const { return std::string_view(viewerPath_.data()); }
    void setViewerPath(std::string_view path);

    Location location() const { return location_; }
    std::uint16_t recallIndex() const { return recall_; }
    // The file's DOS path: X_save followed by VX_HIST.DAT, or the home directory followed by it.
    std::string filePath() const;

private:
    class Access;  // maps the block for one operation
    struct Found {
        bool found = false;
        std::size_t offset = 0;  // the record, or the cut point (end marker or overflow record)
    };

    std::uint8_t* mapBlock();
    void unmapBlock();
    Found search(const std::uint8_t* b, std::string_view text, std::uint8_t type) const;
    void loadFile(std::uint8_t* b);
    void writeFile(const std::uint8_t* b);
    void saveSettings(std::uint8_t* b);
    void loadSettings(const std::uint8_t* b);
    bool stampMatches(const std::uint8_t* b) const;
    void forget();
    std::string siblingPath(std::string_view name) const;

    LauncherState& state_;
    ConfigArea& cfg_;
    Dos& dos_;
    ExpandedMemory* ems_;
    HistoryMemory& memory_;
    std::string home_;
    std::function<void()> beep_;

    Location location_ = Location::None;
    std::uint16_t handle_ = 0;
    std::uint16_t frameSegment_ = 0;
    std::uint8_t* conventional_ = nullptr;
    std::uint16_t recall_ = 0;
    std::array<char, kHistoryViewerPathSize + 1> viewerPath_{};
};

}  // namespace vx
