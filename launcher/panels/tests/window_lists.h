// Each window's own entry and index arrays of one page, for fixtures that read directories into
// the windows of a launcher state.
#pragma once

#include <cstddef>
#include <vector>

#include "launcher/core/launcher_state.h"
#include "launcher/panels/file_entry.h"

namespace vx {

struct WindowLists {
    std::vector<FileEntry> lists[kWindowCount];
    std::vector<EntryIndex> indexes[kWindowCount];

    // Gives every window of state fresh arrays of kMaxEntries.
    void attachWindowLists(LauncherState& state) {
        for (std::size_t w = 0; w < kWindowCount; ++w) {
            lists[w].assign(kMaxEntries, FileEntry{});
            indexes[w].assign(kMaxEntries, EntryIndex{});
            state.windows[w].entries = lists[w].data();
            state.windows[w].index = indexes[w].data();
        }
    }
};

}  // namespace vx
