#include "launcher/tree/tree_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/fileops/char_class.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/panels/directory_reader.h"

namespace vx {

namespace {

// Bytes of the scan path: a DOS path, its "*.*" and a zero.
constexpr std::size_t kScanPathBytes = kDosPathLength + 1;
constexpr std::string_view kAllFiles = "*.*";
constexpr std::uint8_t kVolumeNameLength = 8;

}  // namespace

std::string_view nodeName(const FileEntry& e) {
    const auto* p = reinterpret_cast<const char*>(&e);  // the name takes bytes 0-12
    return std::string_view(p, ::strnlen(p, kTreeNameBytes));
}

void setNode(FileEntry& e, std::string_view name, std::uint8_t depth) {
    e = FileEntry{};
    std::size_t n = 0;
    while (n < name.size()) {
        const std::size_t len = isLeadByte(static_cast<std::uint8_t>(name[n])) ? 2 : 1;
        if (n + len > kTreeNameBytes - 1 || n + len > name.size()) break;
        n += len;
    }
    if (n != 0) std::memcpy(&e, name.data(), n);  // the rest of the 13 name bytes stays zero
    e.disk[0] = depth;
}

void computeLineMasks(std::span<FileEntry> nodes) {
    std::uint32_t s = 0;
    for (std::size_t i = nodes.size(); i-- > 1;) {
        const unsigned d = nodeDepth(nodes[i]);
        // Levels deeper than this node are forgotten; beyond 16 levels there are no bits.
        if (d < 32) s &= (1u << d) - 1u;
        setNodeMask(nodes[i], static_cast<std::uint16_t>(s));
        if (d >= 1 && d <= 16) s |= 1u << (d - 1);
    }
}

void spreadTreeRecords(FileEntry* list, std::size_t count) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(list);
    for (std::size_t i = count; i-- > 0;) {
        std::uint8_t* to = bytes + i * sizeof(FileEntry);
        std::memmove(to, bytes + i * kTreeRecordSize, kTreeRecordSize);
        std::memset(to + kTreeRecordSize, 0, sizeof(FileEntry) - kTreeRecordSize);
    }
}

int findTreeNode(std::span<const FileEntry> nodes, std::string_view path, std::size_t rootLen) {
    if (rootLen >= path.size()) return 0;
    std::string_view rest = path.substr(rootLen);
    int found = 0;
    std::size_t at = 1;
    unsigned depth = 1;
    while (!rest.empty()) {
        // The next component: up to a backslash that is not a trail byte.
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '\\')
            end += isLeadByte(static_cast<std::uint8_t>(rest[end])) ? 2 : 1;
        end = std::min(end, rest.size());
        const std::string_view component = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view{};
        if (component.empty()) continue;
        bool matched = false;
        for (; at < nodes.size(); ++at) {
            if (nodeDepth(nodes[at]) == depth && nodeName(nodes[at]) == component) {
                found = static_cast<int>(at);
                matched = true;
                ++at;
                break;
            }
        }
        if (!matched) break;
        ++depth;
    }
    return found;
}

TreeCache::TreeCache(LauncherState& state, Dos& dos, FileSystem& files, std::string homeDirectory)
    : state_(state), dos_(dos), files_(files), home_(std::move(homeDirectory)) {}

std::string TreeCache::rootOf(const WindowPath& path) {
    WindowPath copy = path;
    const std::size_t root = rootLength(copy);
    return std::string(copy.view().substr(0, root));
}

std::string TreeCache::treeFilePath(const WindowPath& path) const {
    return rootOf(path) + std::string(kTreeFileName);
}

std::string TreeCache::altTreeFilePath(const WindowPath& path) {
    const std::string_view save = state_.config.X_save();
    std::string out(save.empty() ? std::string_view(home_) : save);
    // The save directory is meant to end with a backslash; one is added when it does not, so the
    // file never lands beside the directory under a glued-on name.
    if (!out.empty() && lastChar(out, '\\') != out.size() - 1) out += '\\';

    const std::string root = rootOf(path);
    std::string name;
    DosFindRecord record{};
    DosStatus st = dos_.findFirst(root + std::string(kAllFiles), DA_VOLUME, record);
    while (ok(st) && (record.attr == ATTR_LONGNAME || !(record.attr & DA_VOLUME))) st = dos_.findNext(record);
    if (ok(st)) {
        const std::string_view label(record.name, ::strnlen(record.name, sizeof record.name));
        for (std::size_t i = 0; i < label.size();) {
            const std::size_t len = isLeadByte(static_cast<std::uint8_t>(label[i])) ? 2 : 1;
            if (len == 1 && (label[i] == '.' || label[i] == ' ')) {
                ++i;
                continue;
            }
            if (i + len > label.size() || name.size() + len > kVolumeNameLength) break;
            name.append(label.substr(i, len));
            i += len;
        }
    }
    if (name.empty()) {
        name = "VXTREE";
        name += root.empty() || root[0] == '\\' ? '#' : root[0];
    }
    return out + name + std::string(kTreeFileExtension);
}

bool TreeCache::usesVolumeFile(const WindowPath& path) const {
    if (state_.dosMajor < 3 || state_.config.X_tdir()) return true;
    const std::string root = rootOf(path);
    if (root.empty() || root[0] == '\\') return false;
    const int drive = upperChar(static_cast<std::uint8_t>(root[0])) - 'A';
    if (drive < 0 || drive >= static_cast<int>(kDriveCount)) return false;
    const Dos::CdromDrives cd = dos_.cdromDrives();
    return cd.count != 0 && drive >= cd.first && drive < cd.first + cd.count;
}

int TreeCache::readFile(const std::string& path, Window& w) {
    auto handle = dos_.open(path, OPEN_READ);
    if (!handle) return -1;
    std::span<std::uint8_t> buffer(reinterpret_cast<std::uint8_t*>(w.entries), kTreeFileBytes);
    std::size_t got = 0;
    bool failed = false;
    while (got < buffer.size()) {
        auto n = dos_.read(*handle, buffer.subspan(got));
        if (!n) {
            failed = true;
            break;
        }
        if (*n == 0) break;
        got += *n;
    }
    dos_.close(*handle);
    if (failed || got < kTreeRecordSize) return 0;
    return static_cast<int>(got / kTreeRecordSize);
}

void TreeCache::finishList(Window& w, std::size_t count) {
    count = std::clamp<std::size_t>(count, 1, kMaxTreeNodes);
    w.panel.visibleCount = static_cast<std::uint16_t>(count);
    setNode(w.entries[0], rootOf(w.path), 0);
    for (std::size_t i = 0; i < count; ++i) w.index[i] = EntryIndex{ET_TREENODE, 0};
}

void TreeCache::readTree(Window& w, std::uint8_t& treeByte) {
    if (w.entries == nullptr || w.index == nullptr) return;
    if (treeByte & TREE_REBUILD) {
        treeByte = static_cast<std::uint8_t>(treeByte & ~TREE_REBUILD);
        buildTree(w);
        return;
    }
    int records = readFile(treeFilePath(w.path), w);
    source_ = TreeSource::RootFile;
    if (records < 0) {
        records = readFile(altTreeFilePath(w.path), w);
        source_ = TreeSource::VolumeFile;
    }
    if (records <= 0) {  // no file, a read error, or not one whole record
        buildTree(w);
        return;
    }
    spreadTreeRecords(w.entries, static_cast<std::size_t>(records));
    finishList(w, static_cast<std::size_t>(records));
}

void TreeCache::buildTree(Window& w) {
    source_ = TreeSource::Scan;
    if (w.entries == nullptr || w.index == nullptr) return;
    const std::string root = rootOf(w.path);
    std::array<char, kScanPathBytes> scanPath{};
    const std::size_t rootLen = std::min(root.size(), scanPath.size() - kAllFiles.size() - 1);
    std::memcpy(scanPath.data(), root.data(), rootLen);
    nextNode_ = 1;
    room_ = kMaxTreeNodes - 1;
    scan(w, scanPath.data(), rootLen, 0);
    std::size_t count = nextNode_;
    // The drive holds more directories than the list: the depth-first scan would spend the whole
    // list on the first directories (a host root's /dev and /proc) and never reach the window's
    // own directory. Scan again so that the list holds the window's directory and its ancestors
    // with their subdirectories, then the other directories level by level.
    if (room_ == 0) count = scanWithinRoom(w, std::string(scanPath.data(), rootLen));
    computeLineMasks(std::span<FileEntry>(w.entries, count));
    finishList(w, count);
}

namespace {

// A directory of a scan within the list's room, kept until the nodes are laid out.
struct ScanNode {
    std::array<char, kTreeNameBytes> name{};
    std::uint8_t depth = 0;
    std::string path;                 // its DOS path with a final backslash; empty: not entered
    std::vector<std::size_t> children;
    bool listed = false;
};

}  // namespace

// Lists directories breadth first with the room as the limit: first the root, then each ancestor
// of the window's directory and that directory itself, then the other directories level by level
// in DOS order. Every listed directory brings all its subdirectories while room is left. The
// nodes then go into the list depth first, as a scan of the whole drive orders them. Returns the
// number of nodes (node 0 included).
std::size_t TreeCache::scanWithinRoom(Window& w, const std::string& root) {
    std::vector<ScanNode> nodes(1);
    nodes[0].path = root;
    std::size_t room = kMaxTreeNodes - 1;
    auto list = [&](std::size_t at) {
        if (nodes[at].listed || nodes[at].path.empty()) return;
        nodes[at].listed = true;
        const std::string pattern = nodes[at].path + std::string(kAllFiles);
        DosFindRecord record{};
        for (DosStatus st = dos_.findFirst(pattern, DA_DIRECTORY, record); ok(st) && room > 0; st = dos_.findNext(record)) {
            if (!(record.attr & DA_DIRECTORY) || (record.attr & DA_VOLUME) || record.name[0] == '.') continue;
            ScanNode child;
            std::memcpy(child.name.data(), record.name, kTreeNameBytes - 1);
            child.depth = static_cast<std::uint8_t>(nodes[at].depth + 1);
            const std::string_view name(child.name.data(), ::strnlen(child.name.data(), kTreeNameBytes - 1));
            const std::string sub = nodes[at].path + std::string(name);
            // Entered later only when its own search path fits and it is no symbolic link.
            if (sub.size() + 1 + kAllFiles.size() + 1 <= kScanPathBytes && !dos_.isDirectoryLink(sub))
                child.path = sub + '\\';
            nodes.push_back(std::move(child));
            nodes[at].children.push_back(nodes.size() - 1);
            --room;
        }
    };
    // The window's directory and its ancestors, component by component.
    list(0);
    std::string_view rest = w.path.view().substr(std::min(root.size(), w.path.view().size()));
    std::size_t at = 0;
    while (!rest.empty() && room > 0) {
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '\\') end += isLeadByte(static_cast<std::uint8_t>(rest[end])) ? 2 : 1;
        end = std::min(end, rest.size());
        const std::string_view component = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view{};
        if (component.empty()) continue;
        std::size_t next = 0;
        for (std::size_t c : nodes[at].children) {
            const std::string_view name(nodes[c].name.data(), ::strnlen(nodes[c].name.data(), kTreeNameBytes - 1));
            if (name == component) next = c;
            if (next != 0) break;
        }
        if (next == 0) break;
        at = next;
        list(at);
    }
    // The rest, level by level.
    for (std::size_t i = 0; i < nodes.size() && room > 0; ++i) list(i);

    // Depth first into the list: each node followed at once by its subtree.
    std::size_t out = 1;
    std::vector<std::size_t> stack;
    for (std::size_t k = nodes[0].children.size(); k-- > 0;) stack.push_back(nodes[0].children[k]);
    while (!stack.empty() && out < kMaxTreeNodes) {
        const ScanNode& n = nodes[stack.back()];
        stack.pop_back();
        FileEntry& node = w.entries[out++];
        setNode(node, {}, n.depth);
        std::memcpy(&node, n.name.data(), kTreeNameBytes - 1);
        for (std::size_t k = n.children.size(); k-- > 0;) stack.push_back(n.children[k]);
    }
    return out;
}

// Lists the directories of scanPath[0, scanLen) (which ends with a backslash) as nodes one level
// deeper than `depth`, each followed at once by its own subtree. A directory that is a symbolic
// link is listed but not entered, nor is one whose path would not fit.
void TreeCache::scan(Window& w, char* scanPath, std::size_t scanLen, std::uint8_t depth) {
    ++depth;
    std::memcpy(scanPath + scanLen, kAllFiles.data(), kAllFiles.size());
    scanPath[scanLen + kAllFiles.size()] = 0;
    DosFindRecord record{};
    DosStatus st = dos_.findFirst(std::string_view(scanPath, scanLen + kAllFiles.size()), DA_DIRECTORY, record);
    for (; ok(st) && room_ > 0; st = dos_.findNext(record)) {
        if (!(record.attr & DA_DIRECTORY) || (record.attr & DA_VOLUME) || record.name[0] == '.') continue;
        const std::string_view name(record.name, ::strnlen(record.name, kTreeNameBytes - 1));
        FileEntry& node = w.entries[nextNode_];
        setNode(node, {}, depth);
        // The search record's name bytes; the 13th stays zero.
        std::memcpy(&node, record.name, kTreeNameBytes - 1);
        ++nextNode_;
        if (--room_ == 0) return;
        // The subdirectory's path, its backslash and the "*.*" of its own search must fit.
        const std::size_t subLen = scanLen + name.size() + 1;
        if (subLen + kAllFiles.size() + 1 > kScanPathBytes) continue;
        std::memcpy(scanPath + scanLen, name.data(), name.size());
        scanPath[scanLen + name.size()] = 0;
        const bool link = dos_.isDirectoryLink(std::string_view(scanPath, scanLen + name.size()));
        if (!link) {
            scanPath[subLen - 1] = '\\';
            const DosFindRecord saved = record;
            scan(w, scanPath, subLen, depth);
            record = saved;
            if (room_ == 0) return;
        }
        std::memcpy(scanPath + scanLen, kAllFiles.data(), kAllFiles.size());
        scanPath[scanLen + kAllFiles.size()] = 0;
    }
}

DosError TreeCache::writeTree(Window& w) {
    files_.clearCriticalError();
    const std::string path = usesVolumeFile(w.path) ? altTreeFilePath(w.path) : treeFilePath(w.path);
    auto handle = dos_.create(path, 0);
    if (!handle) {
        files_.showError(handle.error());
        return handle.error();
    }
    const std::size_t count = std::min<std::size_t>(w.panel.visibleCount, kMaxTreeNodes);
    DosError error = DosError::None;
    for (std::size_t i = 0; i < count && w.entries != nullptr; ++i) {
        const auto* record = reinterpret_cast<const std::uint8_t*>(&w.entries[i]);
        auto n = dos_.write(*handle, std::span<const std::uint8_t>(record, kTreeRecordSize));
        if (!n) {
            error = n.error();
            break;
        }
        if (*n != kTreeRecordSize) {
            error = DosError::HandleDiskFull;
            break;
        }
    }
    dos_.close(*handle);
    if (error != DosError::None) files_.showError(error);
    return error;
}

}  // namespace vx
