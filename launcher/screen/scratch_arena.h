// The scratch arena: a mark/release area of the launcher's data segment, shared by the saved
// screen regions and the viewer. Its only state is the current top; blocks are freed by setting
// the top back, so they are released in the reverse order of their allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

class ScratchArena {
public:
    // Room that stays free below the stack pointer.
    static constexpr std::uint32_t kStackReserve = 1024;

    // The arena begins at data-segment address `base` (the end of the static data) and may grow
    // until it comes within kStackReserve bytes of `stackPointer`.
    ScratchArena(std::uint16_t base, std::uint16_t stackPointer);

    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    // Returns the current top and raises it by n bytes; null with the top unchanged if the new top
    // would wrap past 64 KiB or would not stay below the stack pointer minus kStackReserve.
    std::uint8_t* arenaAlloc(std::size_t n);
    // Sets the top back to p, freeing the block at p and everything above it. A p that is not
    // between the arena's base and its top leaves the arena unchanged.
    void arenaRelease(std::uint8_t* p);

    std::uint16_t base() const { return base_; }
    std::uint16_t top() const { return top_; }
    // Translation between data-segment addresses and the bytes that hold them. address() takes a
    // pointer into the arena; at() gives null for an address outside [base, top].
    std::uint16_t address(const std::uint8_t* p) const;
    std::uint8_t* at(std::uint16_t address);

private:
    std::uint16_t base_;
    std::uint16_t top_;
    std::uint32_t limit_;  // first address the top may not reach
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace vx
