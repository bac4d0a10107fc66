// The tree of a host directory drive: the scan and its bounds, the line masks and the lines they
// draw, the cache file with its fall-backs and its two locations, and the tree window's commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/panels/entry_line.h"
#include "launcher/panels/tests/panels_fixture.h"
#include "launcher/tree/tree_cache.h"
#include "launcher/tree/tree_window.h"

namespace vx::testing {
namespace {

namespace fs = std::filesystem;

// Connects the panel code to the tree: when a reload asks its hooks for a tree, the request ends
// in TreeWindow::showTree().
struct TreeHooks : PanelHooks {
    explicit TreeHooks(TreeWindow& t) : tree(t) {}
    TreeWindow& tree;
    bool buildTree(int window) override { return tree.showTree(window); }
};

// What the tests compare of a tree node. Line masks are left out, since line() and the mask test
// cover them.
struct Node {
    std::string name;
    int depth;
    friend bool operator==(const Node&, const Node&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Node's namespace;
// failures then show {A,1} instead of raw bytes.
void PrintTo(const Node& n, std::ostream* os) { *os << "{" << n.name << "," << n.depth << "}"; }

// Works on drive D:, whose root is the temporary host directory, with window 0 set to show a tree.
// Tests make host directories, call readTreeAt() and compare nodes(), the drawn line() and the
// source that the cache reports.
class TreeTest : public PanelsTest {
protected:
    TreeTest() {
        // The constructor body runs after hooks is built, and reader and display belong to the
        // base class, so both sides exist here.
        reader->setHooks(&hooks);
        display->setHooks(&hooks);
        cfg.X_tree()[0] = TREE_SHOWN;
    }

    // Reads window 0 at the path as a tree window.
    void readTreeAt(std::string_view path) {
        useWindow(0, path);
        ASSERT_EQ(display->reloadWindow(), 0);
        ASSERT_TRUE(reader->treeShown());
    }
    std::vector<Node> nodes() const {
        const Window& w = state.windows[0];
        std::vector<Node> out;
        for (std::size_t i = 0; i < w.panel.visibleCount; ++i)
            out.push_back({std::string(nodeName(w.entries[i])), nodeDepth(w.entries[i])});
        return out;
    }
    // The text part of a node's line (after the mark column and colour escape).
    std::string line(std::size_t i) {
        const Window& w = state.windows[0];
        const EntryLine l = buildEntryLine(std::span<const FileEntry>(w.entries, kMaxEntries), i, w.index[i],
                                           kNormalColours, entryLineStyle(cfg, 0));
        std::string s(l.view().data(), l.length);
        s = s.substr(3);  // mark, colour escape and its attribute
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string host(const std::string& rel) const { return temp.path() + "/" + rel; }
    std::vector<char> fileBytes(const std::string& rel) const {
        std::ifstream in(host(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Builds one 16-byte cache record: the name padded with zeros, the depth at byte 13 and the
    // line mask at bytes 14 and 15, low byte first. A mask of 0x0102 is stored as 02 01. A name
    // may have up to 12 characters if a zero is to remain before the depth.
    static std::string record(std::string_view name, std::uint8_t depth, std::uint16_t mask) {
        std::string r(16, '\0');
        r.replace(0, name.size(), name);
        r[13] = static_cast<char>(depth);
        r[14] = static_cast<char>(mask & 0xFF);
        r[15] = static_cast<char>(mask >> 8);
        return r;
    }
    void writeHostFile(const std::string& rel, const std::string& bytes) const {
        std::ofstream out(host(rel), std::ios::binary);
        out << bytes;
    }

    // The order of these three members matters: tree takes a reference to cache, and hooks one to
    // tree.
    TreeCache cache{state, *dos, *files, "D:\\SAVE\\"};
    TreeWindow tree{state, cache};
    TreeHooks hooks{tree};
};

TEST_F(TreeTest, ARootAloneIsOneNode) {
    readTreeAt("D:\\");
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}}));
    EXPECT_EQ(line(0), "D:\\");
    EXPECT_EQ(cache.lastSource(), TreeSource::Scan);
    EXPECT_EQ(state.windows[0].index[0].type, ET_TREENODE);
}

TEST_F(TreeTest, ThreeSubdirectoriesDrawTeesAVerticalLineAndCorners) {
    temp.dir("first");
    temp.dir("second/child");
    temp.dir("third");
    // A plain file, which must not turn up among the nodes.
    temp.file("second/note.txt");
    readTreeAt("D:\\SECOND\\CHILD");
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"FIRST", 1}, {"SECOND", 1}, {"CHILD", 2}, {"THIRD", 1}}));
    // The literals are split because a hex escape takes in all hex digits that follow it, and the
    // F of FIRST is one. 84 A5 is drawn before a node with a later sibling, 84 A4 before the last
    // one, and 84 A0 in the column of an ancestor that still has siblings to come, as SECOND has
    // above CHILD.
    EXPECT_EQ(line(1), "\x84\xA5" "FIRST");
    EXPECT_EQ(line(2), "\x84\xA5" "SECOND");
    EXPECT_EQ(line(3), "\x84\xA0\x84\xA4" "CHILD");
    EXPECT_EQ(line(4), "\x84\xA4" "THIRD");
    // The reload puts the top at node 0 and the cursor on the node of the window's path.
    EXPECT_EQ(state.windows[0].top, 0);
    EXPECT_EQ(state.windows[0].cursor, 3);
    // Selecting a node makes its path the window's path.
    state.windows[0].cursor = 2;
    reader->selectCurrentEntry();
    EXPECT_EQ(state.windows[0].path.view(), "D:\\SECOND");
}

// Bit d - 1 of a mask is set when another node of depth d follows before any shallower one, for
// each d up to the node's own depth. In depths 0 1 2 3 2 1, node 3 gets 0x3: node 4 continues
// level 2 and node 5 level 1, but nothing continues level 3. In the third case, node 3 gets 0x1
// because node 4, at depth 1, ends level 2 before node 5 opens it again.
TEST(TreeMasks, LaterNodesOfEachLevelSetTheBitsOfEarlierOnes) {
    struct Case {
        std::vector<int> depths;          // node 0 first
        std::vector<std::uint16_t> masks;  // of nodes 1 ..
    } cases[] = {
        {{0, 1, 1, 1}, {0x1, 0x1, 0x0}},
        {{0, 1, 2, 3, 2, 1}, {0x1, 0x3, 0x3, 0x1, 0x0}},
        {{0, 1, 2, 2, 1, 2}, {0x1, 0x3, 0x1, 0x0, 0x0}},
        {{0, 1, 2, 3, 1}, {0x1, 0x1, 0x1, 0x0}},
    };
    for (const Case& c : cases) {
        std::vector<FileEntry> list(c.depths.size());
        // The same name everywhere, as the masks follow from the depths alone.
        for (std::size_t i = 0; i < list.size(); ++i) setNode(list[i], "X", static_cast<std::uint8_t>(c.depths[i]));
        computeLineMasks(list);
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(nodeMask(list[i]), c.masks[i - 1]) << "node " << i;
    }
}

TEST_F(TreeTest, ACacheFileOf1000BytesGives62NodesUnderThisDrivesRoot) {
    // Written on drive C: and copied to D:; the last 8 bytes are no whole record.
    std::string bytes = record("C:\\", 0, 0);
    // DIR61 is the last sibling and gets mask 0, the others bit 0. The drawn lines below come from
    // these stored masks: a tee for DIR60, a corner for DIR61.
    for (int i = 1; i < 62; ++i) bytes += record("DIR" + std::to_string(i), 1, i < 61 ? 1 : 0);
    bytes += std::string(8, 'x');
    // 62 records of 16 bytes make 992, and the 8 stray bytes bring the file to 1000.
    ASSERT_EQ(bytes.size(), 1000u);
    writeHostFile("VXTREE.DAT", bytes);
    readTreeAt("D:\\");
    const std::vector<Node> n = nodes();
    ASSERT_EQ(n.size(), 62u);
    EXPECT_EQ(cache.lastSource(), TreeSource::RootFile);
    EXPECT_EQ(n[0], (Node{"D:\\", 0}));
    EXPECT_EQ(n[1], (Node{"DIR1", 1}));
    EXPECT_EQ(n[61], (Node{"DIR61", 1}));
    EXPECT_EQ(line(60), "\x84\xA5" "DIR60");
    EXPECT_EQ(line(61), "\x84\xA4" "DIR61");
    for (std::size_t i = 0; i < 62; ++i) EXPECT_EQ(state.windows[0].index[i].type, ET_TREENODE);
}

TEST_F(TreeTest, ACacheFileWithoutAWholeRecordFallsBackToAScan) {
    temp.dir("only");
    // One byte short of a record, so the file exists but yields no node.
    writeHostFile("VXTREE.DAT", std::string(15, 'x'));
    readTreeAt("D:\\");
    EXPECT_EQ(cache.lastSource(), TreeSource::Scan);
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"ONLY", 1}}));
}

TEST_F(TreeTest, ADamagedCacheFileIsShownWithinItsBounds) {
    // Names without their zero, deep and shallow depths, every mask bit: each node still draws
    // and selects into a path of this drive that fits the window path.
    std::string bytes;
    std::uint32_t seed = 12345;
    // The file is 100 bytes longer than a full one, so the reader also has to stop at
    // kMaxTreeNodes.
    for (std::size_t i = 0; i < kTreeFileBytes + 100; ++i) {
        // A fixed generator in unsigned arithmetic, which wraps by definition, so the same damaged
        // file is made on every run.
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>('A' + (seed >> 16) % 26);
        // Byte 13 of each record is the depth; it may take any value from 0 to 255, while the
        // other bytes stay letters.
        if (i % 16 == 13) bytes.back() = static_cast<char>((seed >> 8) & 0xFF);
    }
    writeHostFile("VXTREE.DAT", bytes);
    readTreeAt("D:\\");
    ASSERT_EQ(nodes().size(), kMaxTreeNodes);
    for (std::size_t i = 0; i < kMaxTreeNodes; i += 7) {
        EXPECT_LE(line(i).size(), 40u);
        // Selecting a node rewrites the window's path, so each round starts again from the root.
        state.windows[0].path.assign("D:\\");
        state.windows[0].top = 0;
        state.windows[0].cursor = static_cast<std::int16_t>(i);
        reader->selectCurrentEntry();
        EXPECT_TRUE(state.windows[0].path.view().starts_with("D:\\")) << i;
    }
}

// Follows one cache file through its life: written from a scan, read back although the drive has
// changed, passed over once for a rebuild, then read again.
TEST_F(TreeTest, AStaleCacheIsShownUntilARebuild) {
    temp.dir("old");
    readTreeAt("D:\\");
    EXPECT_EQ(tree.writeTree(), kRequestDiskChanged);
    const std::vector<char> written = fileBytes("VXTREE.DAT");
    // One record for the root and one for OLD.
    ASSERT_EQ(written.size(), 2 * kTreeRecordSize);

    temp.dir("new");
    readTreeAt("D:\\");
    EXPECT_EQ(cache.lastSource(), TreeSource::RootFile);
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"OLD", 1}}));

    EXPECT_EQ(tree.rebuildTree(), kRequestTreeRescan);
    // rebuildTree() sets a flag and returns a request; the scan itself happens in the next reload,
    // which clears the flag, as the checks below show.
    EXPECT_EQ(cfg.X_tree()[0], TREE_SHOWN | TREE_REBUILD);
    readTreeAt("D:\\");
    EXPECT_EQ(cache.lastSource(), TreeSource::Scan);
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"NEW", 1}, {"OLD", 1}}));
    EXPECT_EQ(cfg.X_tree()[0], TREE_SHOWN);
    // A rebuild does not write the file: the next read is stale again.
    EXPECT_EQ(fileBytes("VXTREE.DAT"), written);
    readTreeAt("D:\\");
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"OLD", 1}}));
}

TEST_F(TreeTest, ThePerVolumeFileIsWrittenAndFoundAgain) {
    temp.dir("SAVE");
    temp.dir("cd/disc/sub");
    std::string error;
    // Adds drive R: as a CD-ROM over the host directory cd, which is also an ordinary directory of
    // D:.
    ASSERT_TRUE(addDriveSpec(*dosState, "R=" + host("cd") + ",cdrom", error)) << error;
    struct Case {
        const char* what;
        const char* path;
        std::uint8_t dosMajor;
        bool tdir;
        // The last letter of the per-volume name is the drive, so R: and D: can share the SAVE
        // directory.
        const char* file;  // host path below the temporary directory
    } cases[] = {
        {"CD-ROM drive", "R:\\", 7, false, "SAVE/VXTREER._VT"},
        {"X_tdir", "D:\\", 7, true, "SAVE/VXTREED._VT"},
        {"DOS 2", "D:\\", 2, false, "SAVE/VXTREED._VT"},
        {"root file", "D:\\", 7, false, "VXTREE.DAT"},
    };
    // Each round scans, writes, then reads again and must get the same nodes from the file just
    // written. The first three cases each have their own reason to use SAVE: the CD-ROM drive, the
    // X_tdir setting and DOS 2. The last has none and uses the root file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.dosMajor = c.dosMajor;
        cfg.set_X_tdir(c.tdir);
        readTreeAt(c.path);
        const std::vector<Node> scanned = nodes();
        EXPECT_EQ(tree.writeTree(), kRequestDiskChanged);
        EXPECT_EQ(fileBytes(c.file).size(), scanned.size() * kTreeRecordSize);
        readTreeAt(c.path);
        EXPECT_EQ(nodes(), scanned);
        EXPECT_EQ(cache.lastSource(), std::string_view(c.file).starts_with("SAVE") ? TreeSource::VolumeFile
                                                                                    : TreeSource::RootFile);
        // Removed so that the next case starts from a scan instead of this file.
        fs::remove(host(c.file));
    }
    EXPECT_FALSE(fs::exists(host("cd/VXTREE.DAT")));
}

TEST_F(TreeTest, AWriteThatCannotCreateItsFileIsShown) {
    cfg.set_X_tdir(true);  // into D:\SAVE\, which does not exist
    readTreeAt("D:\\");
    // One key is queued to answer the error box.
    keys.queue = {KeyCode{'x'}};
    // Calls the cache directly to see the DOS error; TreeWindow::writeTree() returns a request
    // code instead.
    EXPECT_EQ(cache.writeTree(state.windows[0]), DosError::PathNotFound);
    // The error box beeped and took its key.
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_TRUE(keys.queue.empty());
    // The failed write did not fall back to the root of the drive.
    EXPECT_FALSE(fs::exists(host("VXTREE.DAT")));
}

TEST_F(TreeTest, LinksAreListedButNeverEnteredAndTheScanStaysOnTheDrive) {
    temp.dir("a/b");
    // This link points back to its own ancestor, so a scan that entered it would go round in
    // circles; the next one leads out of the drive to the host root. Both must appear as nodes
    // without children.
    ASSERT_EQ(::symlink(host("a").c_str(), host("a/b/loop").c_str()), 0);
    ASSERT_EQ(::symlink("/", host("a/up").c_str()), 0);
    ASSERT_EQ(::symlink("a", host("z").c_str()), 0);
    readTreeAt("D:\\");
    EXPECT_EQ(nodes(), (std::vector<Node>{{"D:\\", 0}, {"A", 1}, {"B", 2}, {"LOOP", 3}, {"UP", 2}, {"Z", 1}}));
}

TEST_F(TreeTest, MoreThan1023DirectoriesKeepTheFirst1023) {
    // 1030 directories and the root are 1031 nodes, 7 more than the list holds.
    for (int i = 0; i < 1030; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%04d", i);
        ASSERT_EQ(::mkdir(host(name).c_str(), 0755), 0);
    }
    readTreeAt("D:\\");
    const std::vector<Node> n = nodes();
    ASSERT_EQ(n.size(), 1024u);
    EXPECT_EQ(n[1].name, "D0000");
    EXPECT_EQ(n[1023].name, "D1022");
    // D1022 is drawn as the last sibling although more directories exist on the drive, since the
    // lines describe the kept list.
    EXPECT_EQ(line(1023), "\x84\xA4" "D1022");
    // The cache file holds all 1024 records and reads back whole.
    tree.writeTree();
    EXPECT_EQ(fileBytes("VXTREE.DAT").size(), kTreeFileBytes);
    readTreeAt("D:\\");
    EXPECT_EQ(nodes(), n);
}

// A drive with more directories than the list, most of them in its first directory (a host root
// with /dev and /proc): the list still holds every directory of the first level, the window's
// directory with its ancestors and subdirectories, in depth-first order, and the cursor finds it.
TEST_F(TreeTest, AFullDriveStillHoldsTheWindowsDirectoryAndTheFirstLevel) {
    // AAA alone has more subdirectories than the list has room for, so a plain depth-first scan
    // would be full before it reached BBB or ZZZ.
    for (int i = 0; i < 1100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "aaa/d%04d", i);
        temp.dir(name);
    }
    temp.dir("bbb/inner");
    temp.dir("zzz/work/proj/src");
    temp.dir("zzz/work/proj/docs");
    temp.dir("zzz/other");
    readTreeAt("D:\\ZZZ\\WORK\\PROJ");
    const std::vector<Node> n = nodes();
    ASSERT_EQ(n.size(), 1024u);
    // Matches the depth as well as the name, and gives -1 when the node was dropped from the list.
    auto indexOf = [&](const std::string& name, int depth) {
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i].name == name && n[i].depth == depth) return static_cast<int>(i);
        return -1;
    };
    for (const char* top : {"AAA", "BBB", "ZZZ"}) EXPECT_NE(indexOf(top, 1), -1) << top;
    const int zzz = indexOf("ZZZ", 1);
    // ZZZ's subtree follows it at once, depth first, with the window's directory and its own.
    ASSERT_GT(zzz, 0);
    std::vector<Node> subtree;
    // In a depth-first list the subtree of ZZZ is the run of deeper nodes right after it, up to
    // the next node of depth 1.
    for (std::size_t i = static_cast<std::size_t>(zzz) + 1; i < n.size() && n[i].depth > 1; ++i) subtree.push_back(n[i]);
    // Compared in sorted order because the check is about which nodes are present; their places
    // are tested separately below.
    std::vector<Node> sorted = subtree;
    std::sort(sorted.begin(), sorted.end(), [](const Node& x, const Node& y) { return x.name < y.name; });
    EXPECT_EQ(sorted, (std::vector<Node>{{"DOCS", 4}, {"OTHER", 2}, {"PROJ", 3}, {"SRC", 4}, {"WORK", 2}}));
    const int work = indexOf("WORK", 2);
    const int proj = indexOf("PROJ", 3);
    // PROJ is the sole child of WORK, so nothing may stand between them.
    EXPECT_EQ(proj, work + 1) << "PROJ right after its parent";
    for (const char* inner : {"SRC", "DOCS"}) {
        const int i = indexOf(inner, 4);
        // SRC and DOCS are siblings and may come in either order, but both directly after PROJ.
        EXPECT_TRUE(i == proj + 1 || i == proj + 2) << inner;
    }
    // Every node is one level below the last shallower node before it.
    for (std::size_t i = 1; i < n.size(); ++i) EXPECT_LE(n[i].depth, n[i - 1].depth + 1) << i;
    EXPECT_EQ(state.windows[0].cursor, proj) << "the cursor on PROJ";
}

// The list repeats X and Y under different parents, so a match by name alone would stop at the
// wrong node: D:\B\X must give node 4 and not the X under A at node 2, and D:\Y must give 6 and
// not 5. A path that breaks off yields the last node that matched, so D:\B\NONE gives 3 and
// D:\NONE\X gives 0, without looking for X any further. Case counts: D:\a does not match A.
TEST(TreeFind, TheDeepestMatchingNodeOfThePath) {
    const std::vector<Node> list = {{"D:\\", 0}, {"A", 1}, {"X", 2}, {"B", 1}, {"X", 2}, {"Y", 3}, {"Y", 1}};
    std::vector<FileEntry> nodes(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) setNode(nodes[i], list[i].name, static_cast<std::uint8_t>(list[i].depth));
    struct Case {
        const char* path;
        int node;
    } cases[] = {
        {"D:\\", 0}, {"D:\\A", 1}, {"D:\\A\\X", 2}, {"D:\\B\\X", 4}, {"D:\\B\\X\\Y", 5},
        {"D:\\Y", 6}, {"D:\\B\\NONE", 3}, {"D:\\NONE\\X", 0}, {"D:\\a", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(findTreeNode(nodes, c.path, 3), c.node) << c.path;
}

// T flips bit 0x01 and keeps the rest, so 0x83 becomes 0x82. Shift+T sets both low bits, except
// where 0x02 is already set: then it clears that bit and leaves the tree shown, so both 0x03 and
// 0x02 become 0x01. It returns a request when the window showed files before, and 0 when the tree
// was already there.
TEST_F(TreeTest, TreeCommandsSetTheTreeByteAndAskForTheirRequests) {
    struct Case {
        const char* what;
        std::uint8_t before;
        std::uint16_t (TreeWindow::*command)();
        std::uint8_t after;
        std::uint16_t request;
    } cases[] = {
        {"T on a file window", 0x00, &TreeWindow::toggleTree, 0x01, 0x1240},
        {"T on a tree window", 0x83, &TreeWindow::toggleTree, 0x82, 0x1240},
        {"Shift+T on a file window", 0x00, &TreeWindow::linkTree, 0x03, 0x1200},
        {"Shift+T on a tree", 0x01, &TreeWindow::linkTree, 0x03, 0x0000},
        {"Shift+T on a linked tree", 0x03, &TreeWindow::linkTree, 0x01, 0x0000},
        {"Shift+T on a linked file window", 0x02, &TreeWindow::linkTree, 0x01, 0x1200},
        {"Shift+R", 0x01, &TreeWindow::rebuildTree, 0x81, 0x1260},
    };
    // The commands work on the current window. Window 1 is used so that the byte of window 0, set
    // by the constructor, can show that other windows are left alone.
    state.currentWindow = 1;
    for (const Case& c : cases) {
        cfg.X_tree()[1] = c.before;
        EXPECT_EQ((tree.*c.command)(), c.request) << c.what;
        EXPECT_EQ(cfg.X_tree()[1], c.after) << c.what;
        EXPECT_EQ(cfg.X_tree()[0], TREE_SHOWN) << c.what;
    }
}

TEST_F(TreeTest, AWindowWithoutListMemoryIsNoTree) {
    // A window may lack its entry list; showTree() must then return false instead of filling it.
    state.windows[2].entries = nullptr;
    EXPECT_FALSE(tree.showTree(2));
}

}  // namespace
}  // namespace vx::testing
