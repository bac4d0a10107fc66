// The tree window: a file window whose X_tree byte has bit 0 lists the drive's directories as tree
// nodes. These are its commands (tree toggle, linked tree, rebuild, write) and the read that the
// window reload hands over to for a tree window. Each command returns the LoopRequest word that
// the command loop sets afterwards (0: none).
#pragma once

#include <cstdint>

#include "launcher/core/launcher_state.h"
#include "launcher/tree/tree_cache.h"

namespace vx {

inline constexpr std::uint16_t kRequestHistoryReread = 0x1240;  // reread, cursor from history
inline constexpr std::uint16_t kRequestReread = 0x1200;         // reread and redraw
inline constexpr std::uint16_t kRequestDiskChanged = 0x1220;    // the same after a change on disk
inline constexpr std::uint16_t kRequestTreeRescan = 0x1260;     // tree rescan

class TreeWindow {
public:
    TreeWindow(LauncherState& state, TreeCache& cache);

    bool isTreeWindow(int window) const;
    // The window's X_tree byte, or nullptr for a window number the field does not hold.
    std::uint8_t* treeByte(int window);

    // For the window reload: reads the tree list of `window`, then puts the top at node 0 and the
    // cursor on the node of the window's path. False when the window has no list memory.
    bool showTree(int window);

    // T: flips the current window between file list and tree. 1240h.
    std::uint16_t toggleTree();
    // Shift+T: the current window becomes a tree that the other window follows (X_tree 3), or a
    // plain tree again when it was linked (X_tree 1). 1200h when it was no tree window, else 0.
    std::uint16_t linkTree();
    // Shift+R in a tree window: the next read scans the drive. 1260h.
    std::uint16_t rebuildTree();
    // W and Shift+W in a tree window: writes the tree cache file (an error is shown). 1220h.
    std::uint16_t writeTree();

private:
    LauncherState& state_;
    TreeCache& cache_;
};

}  // namespace vx
