/*
 * Checks a DirectoryReader against a temporary host tree seen as DOS drives: a test lays out
 * files, points a window at a DOS path, calls the reader and inspects the window it filled. Other
 * cases put slots straight into a window's entries and run only the classifying or the
 * current-entry step. State passes through the shared LauncherState: readDirectory fills entries,
 * index and panel counts, and selectCurrentEntry copies the cursor's entry into state.current.
 * forEachSelected and writeSelectionList then work from the marks, or from that current entry when
 * nothing is marked. A test therefore sets the cursor and calls selectCurrentEntry after the read
 * and before such a walk.
 */
#include "launcher/panels/directory_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "launcher/panels/tests/panels_fixture.h"

namespace vx::testing {
namespace {

using ReaderTest = PanelsTest;

// Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string, which shows up as a mismatch against the expected text.
std::string hostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failed read puts its message as zero-terminated text over the start of the entry list, so this
// is meaningful only after readDirectory has returned -1.
std::string messageOf(const Window& w) {
    return std::string(reinterpret_cast<const char*>(w.entries));
}

// The expected order follows the bytes of the host names, not the DOS names: '.' (2Eh) of
// ".hidden" comes first, then 'A', then 'I' of INNER, and the lower-case 'b' (62h) last, although
// it is shown as B.TXT.
TEST_F(ReaderTest, SubdirectoryInHostOrderWithTypes) {
    temp.file("SUB/b.txt", 3);
    temp.file("SUB/A.DAT", 1500);
    temp.dir("SUB/INNER");
    temp.file("SUB/.hidden", 1);
    useWindow(0, "D:\\SUB");
    ASSERT_EQ(reader->readDirectory(), 0);
    const Window& w = state.windows[0];
    EXPECT_EQ(w.path.view(), "D:\\SUB");
    EXPECT_EQ(w.panel.drive, 3);
    EXPECT_TRUE(w.panel.flags & PF_DOS_FREE);
    // Stops the test here on a wrong count, because the checks below index six entries.
    ASSERT_EQ(w.panel.visibleCount, 6);
    EXPECT_EQ(w.panel.liveCount, 6);
    EXPECT_EQ(w.panel.deletedCount, 0);
    EXPECT_EQ(names(0, 6), (std::vector<std::string>{".", "..", "HIDDEN~1", "A.DAT", "INNER", "B.TXT"}));
    const std::uint8_t types[] = {ET_DOT, ET_DOTDOT, ET_HIDDEN, ET_FILE, ET_DIR, ET_FILE};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(w.index[i].type, types[i]) << i;
        EXPECT_FALSE(w.index[i].marked());
        EXPECT_EQ(w.entries[i].caseFlags, 0);
    }
    EXPECT_EQ(w.entries[3].sizeValue(), 1500u);
    EXPECT_EQ(w.entries[5].sizeValue(), 3u);
    // The name field of "." and ".." is the name padded to 11 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.entries[1].name), 11), "..         ");
}

TEST_F(ReaderTest, AttributeMaskAndWindowMask) {
    temp.file("M/a.txt");
    temp.file("M/b.doc");
    temp.file("M/.hf");
    temp.dir("M/sub.doc");
    temp.dir("M/.hd");
    struct Case {
        std::uint16_t xmask;
        const char* mask;
        std::vector<std::string> names;
    };
    // The two X_mask values differ only in bit 02h, the hidden attribute. HF~1 is a hidden file
    // and is still tested against the mask, so "*.TXT" drops it while the hidden directory HD~1
    // stays. The mask "A" has no extension and accepts A.TXT, so a missing extension matches any.
    const Case cases[] = {
        {0x1F, "*.*", {".", "..", "HD~1", "HF~1", "A.TXT", "B.DOC", "SUB.DOC"}},
        // Directories are never tested against the window mask.
        {0x1F, "*.TXT", {".", "..", "HD~1", "A.TXT", "SUB.DOC"}},
        {0x1F, "A", {".", "..", "HD~1", "A.TXT", "SUB.DOC"}},
        // Without the hidden bit hidden files and hidden directories are dropped.
        {0x1D, "*.*", {".", "..", "A.TXT", "B.DOC", "SUB.DOC"}},
        {0x1D, "*.DOC", {".", "..", "B.DOC", "SUB.DOC"}},
    };
    for (const Case& c : cases) {
        cfg.set_X_mask(c.xmask);
        useWindow(1, "D:\\M");
        // Both filters, X_mask and the window's own mask, have to be in place before the read,
        // since entries are dropped while the list is built.
        state.windows[1].mask.assign(c.mask);
        ASSERT_EQ(reader->readDirectory(), 0) << c.mask;
        const Window& w = state.windows[1];
        EXPECT_EQ(names(1, w.panel.visibleCount), c.names) << c.mask << " X_mask " << c.xmask;
    }
}

TEST_F(ReaderTest, LargeDirectoryInPartsOf1024) {
    temp.numberedFiles("BIG", 1500);
    std::string error;
    // Mapping the directory to a drive of its own makes it a root, which has no "." and ".."
    // entries; the first part then starts exactly at F0000.TXT.
    ASSERT_TRUE(addDriveSpec(*dosState, "E=" + temp.path() + "/BIG", error)) << error;
    struct Case {
        std::uint16_t page;
        std::uint16_t count;
        std::uint8_t more;
        const char* first;
        const char* last;
    };
    // Page n starts at file n * 1024: page 0 takes 0 to 1023 and reports more, page 1 takes the
    // remaining 1500 - 1024 = 476 and does not.
    const Case cases[] = {{0, 1024, 1, "F0000.TXT", "F1023.TXT"}, {1, 476, 0, "F1024.TXT", "F1499.TXT"}};
    for (const Case& c : cases) {
        useWindow(0, "E:\\");
        state.windows[0].panel.pageNumber = c.page;
        ASSERT_EQ(reader->readDirectory(), 0);
        const Window& w = state.windows[0];
        EXPECT_EQ(w.panel.visibleCount, c.count) << c.page;
        EXPECT_EQ(w.panel.more, c.more) << c.page;
        const auto all = names(0, w.panel.visibleCount);
        EXPECT_EQ(all.front(), c.first);
        EXPECT_EQ(all.back(), c.last);
    }
    // A part beyond the end is an empty result.
    state.windows[0].panel.pageNumber = 2;
    // Page 2 would start at file 2048 of 1500. This is reported as a failure with a message, not
    // as a successful read of zero entries.
    EXPECT_EQ(reader->readDirectory(), -1);
    EXPECT_EQ(messageOf(state.windows[0]), "No more files");
}

TEST_F(ReaderTest, VanishedDirectoryShowsTheDriveRoot) {
    temp.file("ROOTFILE.TXT");
    temp.dir("KEEP");
    useWindow(0, "D:\\GONE\\DEEPER");
    // Falling back to the root counts as success, so a caller that needs to know where it ended up
    // has to look at the window's path, which is rewritten.
    ASSERT_EQ(reader->readDirectory(), 0);
    const Window& w = state.windows[0];
    EXPECT_EQ(w.path.view(), "D:\\");
    EXPECT_EQ(names(0, w.panel.visibleCount), (std::vector<std::string>{"KEEP", "ROOTFILE.TXT"}));
}

TEST_F(ReaderTest, FailuresBecomeTheMessageLine) {
    temp.file("FILES/ONLY.TXT");
    temp.dir("LOCKED");
    temp.dir("EMPTY");
    std::string error;
    ASSERT_TRUE(addDriveSpec(*dosState, "F=" + temp.path() + "/EMPTY", error)) << error;
    // The two "No more files" cases need roots: in a subdirectory "." and ".." would survive the
    // mask and the list would not be empty.
    ASSERT_TRUE(addDriveSpec(*dosState, "G=" + temp.path() + "/FILES", error)) << error;
    // The wrapper passes through to the real test DOS apart from the path set to fail, so the
    // other three cases run normally through the same reader.
    FaultyDos faulty(*dos);
    faulty.failPattern = "D:\\LOCKED\\";
    DirectoryReader faultyReader(state, faulty, *files, keys);
    struct Case {
        const char* path;
        const char* mask;
        const char* message;
    };
    const Case cases[] = {
        {"Q:\\", "*.*", "Invalid drive"},
        {"G:\\", "*.ZZZ", "No more files"},    // everything filtered out
        {"F:\\", "*.*", "No more files"},      // an empty root
        {"D:\\LOCKED", "*.*", "Access denied"},  // the search may not read it
    };
    for (const Case& c : cases) {
        useWindow(0, c.path);
        state.windows[0].mask.assign(c.mask);
        Window& w = state.windows[0];
        // Plants a marked file entry so that the checks below prove the failure path overwrites
        // both the type and the mark, instead of finding them right by chance.
        w.index[0] = EntryIndex{ET_FILE, 1};
        EXPECT_EQ(faultyReader.readDirectory(), -1) << c.path;
        EXPECT_EQ(messageOf(w), c.message) << c.path;
        EXPECT_EQ(w.index[0].type, ET_MESSAGE);
        EXPECT_FALSE(w.index[0].marked());
        // The message occupies slot 0 but is not counted as an entry.
        EXPECT_EQ(w.panel.visibleCount, 0);
    }
}

TEST_F(ReaderTest, DriveInformationFromAParameterBlock) {
    // A FAT16 block: 512-byte sectors, 4 per cluster, highest cluster 5000h, media F8h.
    DosDriveParameters block;
    const std::uint8_t bytes[24] = {3, 0, 0x00, 0x02, 3, 2, 1, 0, 2, 0x00, 0x02, 0x41, 0x00,
                                    0x00, 0x50, 0x50, 0x00, 0x21, 0x00, 0, 0, 0, 0, 0xF8};
    std::memcpy(block.bytes, bytes, sizeof bytes);
    FaultyDos withBlock(*dos);
    withBlock.parameters = &block;
    DirectoryReader blockReader(state, withBlock, *files, keys);
    struct Case {
        std::uint8_t driveMode;
        std::uint8_t flags;
        std::uint16_t sectorsPerCluster;
        std::uint16_t bytesPerCluster;
    };
    // Sector reading wanted but not available: sizes as DOS function 36h gives them.
    const Case cases[] = {{0x00, PF_DOS_FREE | PF_CONSISTENT | PF_FAT16 | PF_BIG_SECTORS, 4, 2048},
                          {0x10, PF_SECTORS_WANTED | PF_DOS_FREE | PF_FAT16 | PF_BIG_SECTORS, 1, 512}};
    for (const Case& c : cases) {
        Panel p;
        p.drive = 3;
        // Bits 4-6 of the drive mode become bits 2-4 of the panel flags, so 10h turns into 04h and
        // 00h leaves no flag set. The flags are an input here: readDriveInfo reads the wish for
        // sector access from them and adds what it finds out.
        p.flags = static_cast<std::uint8_t>((c.driveMode & 0x70) >> 2);
        ASSERT_EQ(blockReader.readDriveInfo(p), DosError::None);
        EXPECT_EQ(p.flags, c.flags) << int(c.driveMode);
        EXPECT_EQ(p.media, 0xF8);
        EXPECT_EQ(p.rootEntries, 512);
        EXPECT_EQ(p.firstDataSector, 0x41);
        EXPECT_EQ(p.rootSector, 0x21);
        // With the block in use a cluster is 4 * 512 = 2048 bytes; the second case expects 1 * 512
        // although the same block is supplied.
        EXPECT_EQ(p.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(p.bytesPerCluster, c.bytesPerCluster);
        EXPECT_EQ(p.freeBytes, 1048576u);  // the size-limited drive D:
    }
    Panel p;
    p.drive = 3;
    ASSERT_EQ(blockReader.readDriveInfo(p), DosError::None);
    // Cluster numbers start at 2, so a highest number of 5000h means 5000h - 1 = 4FFFh clusters.
    // Below, 32768 / 512 gives the 64 sectors per 32K.
    EXPECT_EQ(p.clusterCount, 0x4FFF);
    EXPECT_EQ(p.totalClusters, 0x4FFFu);
    EXPECT_EQ(p.sectorsPer32K, 64);

    // Without a block (a host directory drive) the sizes come from function 36h; a drive that
    // does not exist fails with "Invalid drive" and unit sizes.
    Panel host;
    host.drive = 3;
    ASSERT_EQ(reader->readDriveInfo(host), DosError::None);
    EXPECT_EQ(host.media, 0);
    EXPECT_EQ(host.bytesPerSector, 512);
    EXPECT_EQ(host.freeBytes, 1048576u);
    Panel missing;
    // Drive numbers count from A = 1, so 3 is D and 16 is P, which has no drive behind it. The
    // panel is still filled in on failure.
    missing.drive = 16;
    EXPECT_EQ(reader->readDriveInfo(missing), DosError::InvalidDrive);
    EXPECT_EQ(missing.bytesPerCluster, 1);
    EXPECT_EQ(missing.freeBytes, 0u);
}

// A directory slot for the sector-image cases, name given as 11 bytes.
FileEntry slot(const char* name11, std::uint8_t attr) {
    FileEntry e{};
    std::memset(&e, 0, sizeof e);
    // Copies exactly 11 bytes with no terminator, so the literal must supply them all; a zero byte
    // inside it is copied like any other.
    std::memcpy(e.name, name11, 11);
    e.attr = attr;
    return e;
}

TEST_F(ReaderTest, ClassifyMovesDeletedSlotsAndOrphansToTheEnd) {
    // Showing deleted entries changes only visibleCount (9 or 4). The reordering and the two other
    // counts are the same both ways.
    for (const bool showDeleted : {false, true}) {
        useWindow(0, "D:\\");
        Window& w = state.windows[0];
        const FileEntry image[] = {
            slot("A       TXT", ATTR_ARCHIVE),
            slot("?OLD    TXT", ATTR_ARCHIVE),
            slot("\x41LONG1     ", ATTR_LONGNAME),  // belongs to B
            slot("B       TXT", ATTR_READONLY),
            slot("\x42LONG2     ", ATTR_LONGNAME),  // orphan: a deleted slot follows
            slot("\x01LONG3     ", ATTR_LONGNAME),
            slot("?GONE   TXT", 0),
            slot("C          ", ATTR_DIRECTORY | ATTR_SYSTEM),
            slot("\x43LONG4     ", ATTR_LONGNAME),  // orphan: the very last slot
        };
        const std::size_t n = std::size(image);
        // Copied afresh for each pass, because classifyEntries reorders the slots in place.
        std::copy(std::begin(image), std::end(image), w.entries);
        w.panel.visibleCount = static_cast<std::uint16_t>(n);
        w.panel.flags = PF_SECTORS | PF_CONSISTENT | (showDeleted ? PF_SHOW_DELETED : 0);
        reader->classifyEntries();
        EXPECT_EQ(w.panel.liveCount, 4);
        EXPECT_EQ(w.panel.deletedCount, 5);
        EXPECT_EQ(w.panel.visibleCount, showDeleted ? 9 : 4);
        EXPECT_FALSE(w.panel.flags & PF_CONSISTENT);
        // Both groups keep their original order. Live are A, LONG1 with its owner B, and C; the
        // other five go to the end. An orphaned long-name slot gets '?' as its first byte, the
        // same sign that the deleted slots carry.
        const char* const after[] = {"A       TXT", "\x41LONG1     ", "B       TXT", "C          ",
                                     "?OLD    TXT", "?LONG2     ", "?LONG3     ", "?GONE   TXT", "?LONG4     "};
        // C has both the directory and the system bit and is typed as a directory, so the
        // directory bit takes precedence.
        const std::uint8_t types[] = {ET_FILE, ET_LONGNAME, ET_READONLY, ET_DIR, ET_DELETED,
                                      ET_DELETED, ET_DELETED, ET_DELETED, ET_DELETED};
        // Runs over all nine slots, not visibleCount, so the deleted block is checked even when it
        // is not shown.
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.entries[i].name), 11), after[i]) << i;
            EXPECT_EQ(w.index[i].type, types[i]) << i;
        }
    }
}

TEST_F(ReaderTest, ClassifyStopsAtTheFirstUnusedSlot) {
    useWindow(0, "D:\\");
    Window& w = state.windows[0];
    w.entries[0] = slot("A       TXT", 0);
    w.entries[1] = slot("?X      TXT", 0);
    // A first byte of zero ends the list. Z behind it is an ordinary name but is not counted,
    // which leaves 1 live and 1 deleted out of 4 slots.
    w.entries[2] = slot("\0          ", 0);
    w.entries[3] = slot("Z       TXT", 0);
    w.panel.visibleCount = 4;
    w.panel.flags = PF_SECTORS | PF_SHOW_DELETED;
    reader->classifyEntries();
    EXPECT_EQ(w.panel.liveCount, 1);
    EXPECT_EQ(w.panel.deletedCount, 1);
    EXPECT_EQ(w.panel.visibleCount, 2);
}

TEST_F(ReaderTest, CurrentEntryNamesAndTreePaths) {
    useWindow(0, "D:\\WORK");
    Window& w = state.windows[0];
    w.entries[0] = slot("README  TXT", 0);
    w.index[0] = EntryIndex{ET_FILE, 1};
    w.entries[1] = slot("MAKEFILE   ", 0);
    w.index[1] = EntryIndex{ET_FILE, 0};
    w.top = 0;
    w.cursor = 0;
    reader->selectCurrentEntry();
    EXPECT_EQ(state.current.index, 0);
    EXPECT_TRUE(state.current.word.marked());
    EXPECT_STREQ(state.current.rawName.data(), "README  TXT");
    EXPECT_EQ(state.current.displayName.view(), "README.TXT");
    EXPECT_EQ(state.current.baseName.view(), "README");
    EXPECT_EQ(state.current.directory.view(), "D:\\WORK");
    w.cursor = 1;
    reader->selectCurrentEntry();
    // The blank extension field adds no trailing dot, unlike README.TXT above, where the dot is
    // inserted.
    EXPECT_EQ(state.current.displayName.view(), "MAKEFILE");

    // A tree: the root, DOCS (API below it), SRC (LIB below it).
    const struct {
        const char* name;
        std::uint8_t depth;
    } nodes[] = {{"D:\\", 0}, {"DOCS", 1}, {"API", 2}, {"SRC", 1}, {"LIB", 2}};
    for (std::size_t i = 0; i < std::size(nodes); ++i) {
        FileEntry e{};
        std::memset(&e, 0, sizeof e);
        std::memcpy(e.name, nodes[i].name, std::strlen(nodes[i].name));
        // A tree node stores only its own name and depth. Its parent is the nearest earlier node
        // one level up: for LIB (index 4, depth 2) that is SRC at index 3, not DOCS at index 1.
        e.disk[0] = nodes[i].depth;
        w.entries[i] = e;
        w.index[i] = EntryIndex{ET_TREENODE, 0};
    }
    const struct {
        int cursor;
        const char* path;
        const char* directory;
    } picks[] = {{4, "D:\\SRC\\LIB", "D:\\SRC"}, {2, "D:\\DOCS\\API", "D:\\DOCS"}, {3, "D:\\SRC", "D:\\"}, {0, "D:\\", "D:\\"}};
    for (const auto& p : picks) {
        // A wrong path is planted first, so the check shows that selecting a tree node rewrites
        // the window's path.
        w.path.assign("D:\\ELSEWHERE");
        w.cursor = static_cast<std::int16_t>(p.cursor);
        reader->selectCurrentEntry();
        EXPECT_EQ(w.path.view(), p.path) << p.cursor;
        // The directory is the parent of the node, and the root is its own parent; a parent that
        // is the root keeps its backslash.
        EXPECT_EQ(state.current.directory.view(), p.directory) << p.cursor;
    }
}

TEST_F(ReaderTest, ForEachSelectedVisitsMarksInOrderOrTheCurrentEntry) {
    temp.file("W/ONE.TXT", 1);
    temp.file("W/TWO.TXT", 2);
    temp.file("W/THREE.TXT", 3);
    useWindow(0, "D:\\W");
    ASSERT_EQ(reader->readDirectory(), 0);
    Window& w = state.windows[0];
    w.top = 0;
    w.cursor = 3;  // "THREE.TXT"
    reader->selectCurrentEntry();

    std::vector<std::string> seen;
    const auto record = [&](const SelectedEntry& e) {
        seen.push_back(std::string(e.displayName) + ":" + std::to_string(e.size));
        return DosError::None;
    };
    EXPECT_EQ(reader->forEachSelected(record), DosError::None);
    EXPECT_EQ(seen, (std::vector<std::string>{"THREE.TXT:3"}));
    EXPECT_EQ(reader->processedCount(), 1u);

    // The cursor still stands on THREE.TXT, yet it is not visited once marks exist: the current
    // entry counts only when nothing is marked.
    seen.clear();
    w.index[2].mark = 1;  // ONE.TXT
    w.index[4].mark = 1;  // TWO.TXT
    EXPECT_EQ(reader->forEachSelected(record), DosError::None);
    EXPECT_EQ(seen, (std::vector<std::string>{"ONE.TXT:1", "TWO.TXT:2"}));
    EXPECT_EQ(reader->processedCount(), 2u);

    // A failure stops the walk with its code (the message box takes one key).
    seen.clear();
    int calls = 0;
    // The entry whose callback fails is not counted, so processedCount is 1 after a failure on the
    // second.
    const auto failSecond = [&](const SelectedEntry&) { return ++calls == 2 ? DosError::AccessDenied : DosError::None; };
    EXPECT_EQ(reader->forEachSelected(failSecond), DosError::AccessDenied);
    EXPECT_EQ(reader->processedCount(), 1u);

    // Escape before an entry ends the walk quietly.
    keys.escapes = {false, false, false, true};
    // An interrupted walk returns the same code as a complete one; the difference shows only in
    // what was visited. The failing walk above recorded nothing, so seen holds entries of this
    // walk alone.
    EXPECT_EQ(reader->forEachSelected(record), DosError::None);
    EXPECT_EQ(seen, (std::vector<std::string>{"ONE.TXT:1"}));
    // Marks are left as they were.
    EXPECT_TRUE(w.index[2].marked());
    EXPECT_TRUE(w.index[4].marked());
}

TEST_F(ReaderTest, SelectionListHoldsHostNamesOnePerLine) {
    temp.file("L/long file name.txt");
    temp.file("L/b.txt");
    temp.dir("L/sub dir");
    temp.dir("T");
    // The leading '@' is not part of the file name: the list is read back below from T/FILES.$$$.
    std::snprintf(state.listFilePath.data(), state.listFilePath.size(), "@D:\\T\\FILES.$$$");
    useWindow(0, "D:\\L");
    ASSERT_EQ(reader->readDirectory(), 0);
    Window& w = state.windows[0];
    // ".", "..", "B.TXT", "LONGFI~1.TXT", "SUBDIR~1"
    ASSERT_EQ(w.panel.visibleCount, 5);
    w.top = 0;
    w.cursor = 2;
    reader->selectCurrentEntry();
    const std::string listFile = temp.path() + "/T/FILES.$$$";

    SelectionList one = reader->writeSelectionList(0);
    EXPECT_TRUE(one.written);
    EXPECT_FALSE(one.directoryListed);
    // With no marks the list holds the entry under the cursor, written under its host name in
    // lower case rather than as B.TXT.
    EXPECT_EQ(hostFile(listFile), "b.txt\n");

    w.index[3].mark = 1;
    w.index[4].mark = 1;
    struct Case {
        std::uint16_t flags;
        const char* text;
    };
    // The flag changes only the directory's line, from its name to a wildcard for its contents;
    // directoryListed is true either way. The cursor's b.txt drops out because two entries are now
    // marked.
    for (const Case& c : {Case{0, "long file name.txt\nsub dir\n"}, Case{kListDirectoryContents, "long file name.txt\nsub dir/*\n"}}) {
        const SelectionList list = reader->writeSelectionList(c.flags);
        EXPECT_TRUE(list.written);
        EXPECT_TRUE(list.directoryListed);
        EXPECT_EQ(hostFile(listFile), c.text);
    }

    // A list file that cannot be created gives no list.
    std::snprintf(state.listFilePath.data(), state.listFilePath.size(), "@D:\\NOWHERE\\FILES.$$$");
    EXPECT_FALSE(reader->writeSelectionList(0).written);
}

// The list has one name per line, so a name containing a line feed would read back as two files.
// Such a selection gives no list.
TEST_F(ReaderTest, SelectionListRefusesNamesWithALineFeed) {
    temp.file("N/two\nlines");
    std::snprintf(state.listFilePath.data(), state.listFilePath.size(), "@D:\\FILES.$$$");
    useWindow(0, "D:\\N");
    ASSERT_EQ(reader->readDirectory(), 0);
    state.windows[0].top = 0;
    state.windows[0].cursor = 2;
    reader->selectCurrentEntry();
    EXPECT_FALSE(reader->writeSelectionList(0).written);
}

TEST(RootLength, DrivesAndNetworkPaths) {
    struct Case {
        const char* path;
        std::size_t length;
        const char* after;
    };
    // The length includes the backslash after the share: 2 + 6 + 1 + 5 + 1 = 15 for SERVER and
    // SHARE. In the last case the share is the two bytes 95 5C, giving 2 + 3 + 1 + 2 + 1 = 9;
    // taking 5C for a separator would give 8.
    const Case cases[] = {
        {"C:\\", 3, "C:\\"},
        {"C:\\DIR\\SUB", 3, "C:\\DIR\\SUB"},
        {"C:", 3, "C:\\"},
        {"\\\\SERVER\\SHARE\\DIR", 15, "\\\\SERVER\\SHARE\\DIR"},
        {"\\\\SERVER\\SHARE", 15, "\\\\SERVER\\SHARE\\"},
        // 5C after a lead byte is a trail byte, not a separator.
        {"\\\\SRV\\\x95\\\\X", 9, "\\\\SRV\\\x95\\\\X"},
    };
    for (const Case& c : cases) {
        WindowPath p;
        p.assign(c.path);
        // rootLength may change its argument: it appends the backslash that a bare "C:" or share
        // lacks, and the length counts it. The path is therefore compared after the call.
        EXPECT_EQ(rootLength(p), c.length) << c.path;
        EXPECT_EQ(p.view(), c.after) << c.path;
    }
}

}  // namespace
}  // namespace vx::testing
