/*
 * Turns commands into flag changes in a window's X_tree byte and hands back a request word; no
 * command rereads the list itself. The read happens in showTree, which lets TreeCache fill the
 * window's entries and then places the cursor. Both sides share only the byte and the window
 * state.
 */
#include "launcher/tree/tree_window.h"

#include <algorithm>

#include "launcher/panels/directory_reader.h"

namespace vx {

TreeWindow::TreeWindow(LauncherState& state, TreeCache& cache) : state_(state), cache_(cache) {}

std::uint8_t* TreeWindow::treeByte(int window) {
    auto bytes = state_.config.X_tree();
    if (window < 0 || static_cast<std::size_t>(window) >= bytes.size()) return nullptr;
    return &bytes[static_cast<std::size_t>(window)];
}

bool TreeWindow::isTreeWindow(int window) const {
    const auto bytes = static_cast<const ConfigArea&>(state_.config).X_tree();
    return window >= 0 && static_cast<std::size_t>(window) < bytes.size() &&
           (bytes[static_cast<std::size_t>(window)] & TREE_SHOWN) != 0;
}

bool TreeWindow::showTree(int window) {
    if (window < 0 || window >= static_cast<int>(kWindowCount)) return false;
    Window& w = state_.windows[static_cast<std::size_t>(window)];
    std::uint8_t* byte = treeByte(window);
    if (w.entries == nullptr || w.index == nullptr || byte == nullptr) return false;
    // Passed by reference because readTree clears TREE_REBUILD in it, so one request causes one
    // scan.
    cache_.readTree(w, *byte);
    const std::size_t root = rootLength(w.path);
    const std::size_t count = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    w.top = 0;
    // If D:\A\B has only A listed, the cursor lands on A; with no match it is node 0.
    w.cursor = static_cast<std::int16_t>(findTreeNode(std::span<const FileEntry>(w.entries, count), w.path.view(), root));
    return true;
}

std::uint16_t TreeWindow::toggleTree() {
    if (std::uint8_t* b = treeByte(state_.currentWindow)) *b ^= TREE_SHOWN;
    return kRequestHistoryReread;
}

std::uint16_t TreeWindow::linkTree() {
    std::uint8_t* b = treeByte(state_.currentWindow);
    if (b == nullptr) return 0;
    // Taken before the assignment below, which always sets TREE_SHOWN and drops a pending
    // TREE_REBUILD.
    const bool wasTree = (*b & TREE_SHOWN) != 0;
    *b = (*b & TREE_LINKED) ? TREE_SHOWN : static_cast<std::uint8_t>(TREE_SHOWN | TREE_LINKED);
    return wasTree ? 0 : kRequestReread;
}

std::uint16_t TreeWindow::rebuildTree() {
    if (std::uint8_t* b = treeByte(state_.currentWindow)) *b |= TREE_REBUILD;
    return kRequestTreeRescan;
}

std::uint16_t TreeWindow::writeTree() {
    // The result can be dropped because the cache has already shown any error.
    cache_.writeTree(state_.active());
    return kRequestDiskChanged;
}

}  // namespace vx
