// The directory tree of a drive: tree nodes in a window's entry list, the depth-first scan that
// builds them, the line masks that say which levels continue below a node, and the tree cache file
// that holds the list between runs ("VXTREE.DAT" in the drive's root, or a per-volume "._VT" file
// in the save directory).
//
// A tree node is an ET_TREENODE entry of which only the first 16 bytes count, the same 16 bytes as
// a record of the cache file: the name (zero-terminated, at most 12 characters; node 0 holds the
// drive's root path instead), the depth (0 for the root) and the 16-bit line mask, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/file_entry.h"
#include "platform/dos.h"

namespace vx {

inline constexpr std::size_t kTreeRecordSize = 16;
inline constexpr std::size_t kTreeNameBytes = 13;
inline constexpr std::size_t kMaxTreeNodes = kMaxEntries;               // records of a cache file
inline constexpr std::size_t kTreeFileBytes = kMaxTreeNodes * kTreeRecordSize;  // 16384
inline constexpr std::string_view kTreeFileName = "VXTREE.DAT";
inline constexpr std::string_view kTreeFileExtension = "._VT";

// Bits of a window's X_tree byte.
inline constexpr std::uint8_t TREE_SHOWN = 0x01;    // the window is a tree window
inline constexpr std::uint8_t TREE_LINKED = 0x02;   // the other window follows the tree cursor
inline constexpr std::uint8_t TREE_REBUILD = 0x80;  // the next read scans the drive

// The node fields of an entry.
inline std::uint8_t nodeDepth(const FileEntry& e) { return e.disk[0]; }
inline std::uint16_t nodeMask(const FileEntry& e) {
    return static_cast<std::uint16_t>(e.disk[1] | e.disk[2] << 8);
}
inline void setNodeMask(FileEntry& e, std::uint16_t mask) {
    e.disk[1] = static_cast<std::uint8_t>(mask & 0xFF);
    e.disk[2] = static_cast<std::uint8_t>(mask >> 8);
}
// The node's name up to its zero (at most 13 bytes).
std::string_view nodeName(const FileEntry& e);
// Clears the entry and stores a node: the name cut to 12 bytes (a double-byte character kept
// whole), its zero, and the depth.
void setNode(FileEntry& e, std::string_view name, std::uint8_t depth);

// The line masks of nodes 1 .. n-1, worked out from the last node back: bit k-1 of a node's mask
// is set when a later node of depth k follows before any node shallower than k.
void computeLineMasks(std::span<FileEntry> nodes);

// Turns `count` 16-byte records packed at the start of the list into 32-byte entries in place,
// moving the last record first so that no record is overwritten before it has moved. The second
// half of each entry is cleared.
void spreadTreeRecords(FileEntry* list, std::size_t count);

// The node of a path: node 0 for the root, else the deepest node reached by matching the path's
// components after the root part (rootLen bytes) in turn, each at the next depth, walking forward.
int findTreeNode(std::span<const FileEntry> nodes, std::string_view path, std::size_t rootLen);

// Where the last readTree took its list from.
enum class TreeSource : std::uint8_t { None, RootFile, VolumeFile, Scan };

class TreeCache {
public:
    // homeDirectory: the loader's directory with its backslash, the save directory when X_save
    // is empty.
    TreeCache(LauncherState& state, Dos& dos, FileSystem& files, std::string homeDirectory);

    // Fills the window's list from its cache file, or by a scan when the rebuild bit is set or no
    // cache file can be read; the window's list must exist. Never fails.
    void readTree(Window& w, std::uint8_t& treeByte);
    // Scans the window's drive into its list.
    void buildTree(Window& w);
    // Writes the window's list as a cache file. The error (already shown), or None.
    DosError writeTree(Window& w);

    // "D:\VXTREE.DAT" for a window on D:.
    std::string treeFilePath(const WindowPath& path) const;
    // The per-volume file in the save directory: "<save>\<label or VXTREE+letter>._VT".
    std::string altTreeFilePath(const WindowPath& path);
    // Whether writeTree goes to the per-volume file: DOS before 3, X_tdir, or a CD-ROM drive.
    bool usesVolumeFile(const WindowPath& path) const;

    TreeSource lastSource() const { return source_; }

private:
    // The first one-letter root part of the path ("D:\"), or the network root.
    static std::string rootOf(const WindowPath& path);
    // Reads at most kTreeFileBytes of the file into the start of the list: the number of whole
    // records, 0 after a read error or for a file without one whole record, -1 when it cannot be
    // opened.
    int readFile(const std::string& path, Window& w);
    void scan(Window& w, char* scanPath, std::size_t scanLen, std::uint8_t depth);
    // The scan of a drive with more directories than a list holds: see buildTree.
    std::size_t scanWithinRoom(Window& w, const std::string& root);
    void finishList(Window& w, std::size_t count);

    LauncherState& state_;
    Dos& dos_;
    FileSystem& files_;
    std::string home_;
    TreeSource source_ = TreeSource::None;
    // The scan's progress: next free node and room left.
    std::size_t nextNode_ = 0;
    std::size_t room_ = 0;
};

}  // namespace vx
