/*
 * Hands out blocks from one byte buffer by raising a 16-bit top and takes them back by lowering
 * it, converting between pointers and data-segment addresses by their offset from the base.
 */
#include "launcher/screen/scratch_arena.h"

namespace vx {

ScratchArena::ScratchArena(std::uint16_t base, std::uint16_t stackPointer)
    : base_(base),
      top_(base),
      limit_(stackPointer > base + kStackReserve ? stackPointer - kStackReserve : base),
      bytes_(std::make_unique<std::uint8_t[]>(limit_ - base_ + 1)) {}

std::uint8_t* ScratchArena::arenaAlloc(std::size_t n) {
    const std::uint64_t newTop = std::uint64_t{top_} + n;
    // For base 0x6000 and stack pointer 0xC000 the limit is 0xBC00, so a first block may take at
    // most 0x5BFF bytes.
    if (newTop > 0xFFFF || newTop >= limit_) return nullptr;
    std::uint8_t* block = bytes_.get() + (top_ - base_);
    top_ = static_cast<std::uint16_t>(newTop);
    return block;
}

void ScratchArena::arenaRelease(std::uint8_t* p) {
    const std::uint8_t* first = bytes_.get();
    if (p < first || p > first + (top_ - base_)) return;
    top_ = static_cast<std::uint16_t>(base_ + (p - first));
}

std::uint16_t ScratchArena::address(const std::uint8_t* p) const {
    return static_cast<std::uint16_t>(base_ + (p - bytes_.get()));
}

std::uint8_t* ScratchArena::at(std::uint16_t address) {
    if (address < base_ || address > top_) return nullptr;
    return bytes_.get() + (address - base_);
}

}  // namespace vx
