// The launcher's one large memory block: the lists of windows 0 and 1 at its bottom and, above
// them, the shared work buffer. Long-lived users (the history block, window 2's list) take their
// memory from the top of the buffer down; short-lived ones (copy and viewer buffers, the directory
// sector cache) use the bottom, within the count of free paragraphs.
#pragma once

#include <array>
#include <cstdint>

#include "launcher/core/history_store.h"
#include "launcher/core/launcher_state.h"
#include "platform/dos.h"
#include "platform/dos_error.h"

namespace vx {

inline constexpr std::uint16_t kListParagraphs = 2048;        // 32 KB: one window's list
inline constexpr std::uint16_t kMinimumBlockParagraphs = 4096;  // 64 KB: windows 0 and 1
inline constexpr std::uint16_t kHistoryParagraphs = 1024;     // 16 KB
inline constexpr std::uint16_t kHistoryNeedsFree = 9216;      // 144 KB
inline constexpr std::uint16_t kSectorCacheNeedsFree = 8192;  // 128 KB

class WorkMemory final : public HistoryMemory {
public:
    WorkMemory(LauncherState& state, Dos& dos);

    // Takes the largest free block. False (nothing taken) when it is below 64 KB or cannot be had.
    bool allocate();
    bool allocated() const { return blockSegment_ != 0; }

    // The history block in conventional memory: 16 KB from the top, only with 144 KB free. The
    // block's bytes, or nullptr when there is no room for a history.
    std::uint8_t* takeHistoryBlock() override;
    void releaseHistoryBlock() override;

    // Window 2's list from the top of the buffer (below the history block). False when the viewer
    // or the copy hold work memory or fewer than 2048 paragraphs are free.
    bool openThirdWindow();
    void closeThirdWindow();

    // Shrinks the block to windows 0 and 1 around a command the loader runs while the launcher
    // stays, and takes the rest again afterwards. regrow gives the DOS error when the block could
    // not grow (the caller shows it); the buffer then stays empty.
    void shrinkForResidentRun();
    DosError regrowAfterResidentRun();

    std::uint16_t bufferBase() const { return bufferBase_; }
    std::uint16_t freeParagraphs() const { return freeParagraphs_; }
    std::uint16_t blockParagraphs() const { return blockParagraphs_; }

    // Set when the directory sector cache must be dropped (its memory was taken); the reader of
    // sector images clears it when it has done so.
    bool sectorCacheInvalid = false;

private:
    void layOut(std::uint16_t paragraphs);
    // The free count: from the base up to the lowest block a long-lived user holds (or the end).
    void recount();
    std::uint8_t* bytesAt(std::uint16_t segment, std::uint16_t paragraphs);

    LauncherState& state_;
    Dos& dos_;
    std::uint16_t blockSegment_ = 0;
    std::uint16_t blockParagraphs_ = 0;
    std::uint16_t bufferBase_ = 0;
    std::uint16_t freeParagraphs_ = 0;
    std::uint16_t historySegment_ = 0;  // 0: not taken
    std::uint16_t thirdSegment_ = 0;
    // The type and mark words of each window's list.
    std::array<std::array<EntryIndex, kMaxEntries>, kWindowCount> index_{};
};

}  // namespace vx
