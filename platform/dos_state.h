// DOS state that outlives one launcher run: it lives in the loader's private area, so that the
// current drive and each drive's current directory survive a restart as they would on real DOS.
// Fixed size and trivially copyable: it is placed in shared memory by the loader.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vx {

struct DosState {
    // Filled in by the DOS services' owner; see platform/host for the drive table.
    std::uint8_t currentDrive = 2;  // 0 = A:, 2 = C:
    std::uint8_t reserved[3] = {};
};

static_assert(std::is_trivially_copyable_v<DosState>);

}  // namespace vx
