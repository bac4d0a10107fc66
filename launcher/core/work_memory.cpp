/*
 * Takes the largest DOS memory block there is and divides it by counting paragraphs of 16 bytes.
 * The lists of windows 0 and 1 fill the fixed part at the bottom; the rest is a buffer from which
 * the history block and window 2's list are borrowed at the top. The borrowers' segments are the
 * shared state: after each change recount() derives the free part from them. allocate() has to
 * succeed before anything is borrowed, shrunk or regrown.
 */
#include "launcher/core/work_memory.h"

#include <algorithm>

namespace vx {

// The index arrays live in this object and not in the DOS block, so shrinking leaves them alone,
// but the state's pointers are good only as long as this object exists.
WorkMemory::WorkMemory(LauncherState& state, Dos& dos) : state_(state), dos_(dos) {
    for (std::size_t w = 0; w < kWindowCount; ++w) state_.windows[w].index = index_[w].data();
}

std::uint8_t* WorkMemory::bytesAt(std::uint16_t segment, std::uint16_t paragraphs) {
    return dos_.memoryAt(segment, static_cast<std::size_t>(paragraphs) * 16);
}

bool WorkMemory::allocate() {
    std::uint16_t largest = 0;
    // 0xFFFF paragraphs are asked for so that DOS refuses and reports the largest free block in
    // largest.
    DosResult<MemoryBlock> probe = dos_.allocate(0xFFFF, largest);
    if (probe) {
        // A block of a megabyte cannot exist; give it back and treat the answer as unusable.
        dos_.freeBlock(probe.value().segment);
        return false;
    }
    if (largest < kMinimumBlockParagraphs) return false;
    DosResult<MemoryBlock> block = dos_.allocate(largest, largest);
    if (!block) return false;
    blockSegment_ = block.value().segment;
    layOut(largest);
    FileEntry* lists = reinterpret_cast<FileEntry*>(bytesAt(blockSegment_, kMinimumBlockParagraphs));
    if (lists == nullptr) {
        dos_.freeBlock(blockSegment_);
        blockSegment_ = 0;
        return false;
    }
    state_.windows[0].entries = lists;
    state_.windows[1].entries = lists + kMaxEntries;
    return true;
}

void WorkMemory::layOut(std::uint16_t paragraphs) {
    blockParagraphs_ = paragraphs;
    bufferBase_ = static_cast<std::uint16_t>(blockSegment_ + kMinimumBlockParagraphs);
    recount();
}

// The free part ends at the lowest borrower. A hole above it stays uncounted, so a block still in
// use is never handed out.
void WorkMemory::recount() {
    std::uint32_t top = static_cast<std::uint32_t>(blockSegment_) + blockParagraphs_;
    if (historySegment_ != 0) top = std::min<std::uint32_t>(top, historySegment_);
    if (thirdSegment_ != 0) top = std::min<std::uint32_t>(top, thirdSegment_);
    freeParagraphs_ = top > bufferBase_ ? static_cast<std::uint16_t>(top - bufferBase_) : 0;
}

std::uint8_t* WorkMemory::takeHistoryBlock() {
    // At most one history block is out at a time.
    if (historySegment_ != 0 || freeParagraphs_ < kHistoryNeedsFree) return nullptr;
    historySegment_ = static_cast<std::uint16_t>(bufferBase_ + freeParagraphs_ - kHistoryParagraphs);
    recount();
    return bytesAt(historySegment_, kHistoryParagraphs);
}

void WorkMemory::releaseHistoryBlock() {
    historySegment_ = 0;
    recount();
}

bool WorkMemory::openThirdWindow() {
    if (state_.windowMode & WM_SUB_MEMORY) return true;
    if (state_.systemFlags & (SF_VIEWER_MEMORY | SF_COPY_MEMORY)) return false;
    if (freeParagraphs_ < kListParagraphs) return false;
    thirdSegment_ = static_cast<std::uint16_t>(bufferBase_ + freeParagraphs_ - kListParagraphs);
    recount();
    // The list now covers the upper end of the buffer, so with too little left the cached sectors
    // no longer count.
    if (freeParagraphs_ < kSectorCacheNeedsFree) sectorCacheInvalid = true;
    state_.windows[2].entries = reinterpret_cast<FileEntry*>(bytesAt(thirdSegment_, kListParagraphs));
    state_.windowMode |= WM_SUB_MEMORY;
    return true;
}

void WorkMemory::closeThirdWindow() {
    if (!(state_.windowMode & WM_SUB_MEMORY)) return;
    thirdSegment_ = 0;
    recount();
    state_.windows[2].entries = nullptr;
    state_.windowMode &= static_cast<std::uint16_t>(~WM_SUB_MEMORY);
}

// The two lists lie within the minimum block and survive; pointers into the history block or
// window 2's list are dead from here on.
void WorkMemory::shrinkForResidentRun() {
    std::uint16_t largest = 0;
    dos_.resizeBlock(blockSegment_, kMinimumBlockParagraphs, largest);
    blockParagraphs_ = kMinimumBlockParagraphs;
    historySegment_ = 0;
    thirdSegment_ = 0;
    freeParagraphs_ = 0;
    state_.windowMode &= static_cast<std::uint16_t>(~WM_SUB_MEMORY);
    state_.windows[2].entries = nullptr;
    sectorCacheInvalid = true;
}

DosError WorkMemory::regrowAfterResidentRun() {
    std::uint16_t largest = 0;
    const DosStatus probe = dos_.resizeBlock(blockSegment_, 0xFFFF, largest);
    if (ok(probe)) {
        layOut(0xFFFF);
        return DosError::None;
    }
    // Not enough memory is the expected answer to the oversized request; another error means that
    // largest can't be relied on.
    if (probe != DosError::NotEnoughMemory) return probe;
    if (largest < kMinimumBlockParagraphs) return DosError::NotEnoughMemory;
    const std::uint16_t want = largest;
    const DosStatus grown = dos_.resizeBlock(blockSegment_, want, largest);
    if (!ok(grown)) return grown;
    layOut(want);
    return DosError::None;
}

}  // namespace vx
