// The history store over the host DOS (drive D: is a fresh temporary directory, the loader's home
// directory is D:\) and the shared-memory expanded memory under a prefix of each test's own.
#include "launcher/core/history_store.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_state.h"
#include "platform/host/ems_shm.h"
#include "platform/host/host_dos.h"
#include "platform/tests/scratch_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The top of the work buffer: 16 KB of memory that starts out as leftovers of earlier use.
struct TestMemory : HistoryMemory {
    // When false, takeHistoryBlock() returns null, which stands for a work buffer with no room;
    // FirstStartGivesEmptyLists then expects the store to end up at Location::None.
    bool enough = true;
    // Follows the loan of the block: set when it is handed out, cleared on release.
    // BlockOutlivesTheRun uses it to check that leaving a run gives the memory back.
    bool taken = false;
    std::array<std::uint8_t, kHistoryBlockSize> block{};
    std::uint8_t* takeHistoryBlock() override {
        if (!enough) return nullptr;
        // The fill makes leftovers visible: a store that read the block without clearing or
        // loading it would see a first record of length CCh, 204, instead of an empty list.
        block.fill(0xCC);
        taken = true;
        return block.data();
    }
    void releaseHistoryBlock() override { taken = false; }
};

using Image = std::vector<std::uint8_t>;

// One launcher run: its own config area, state, DOS, expanded memory and store.
struct LauncherRun {
    // Builds everything a run needs but does not call historyInit(), so a test can still change
    // the configuration or the memory before the store looks for its block.
    LauncherRun(const std::string& root, const std::string& emsPrefix, bool withEms, TestMemory& memory,
        const std::string& driveOptions = "")
        : cfg(ConfigArea::start()), state(cfg), dosState(std::make_unique<DosState>()) {
        initDosState(*dosState, root);
        std::string error;
        // The options follow the root directly in the drive specification, so they bring their own
        // comma, as in ",size=4096". A constructor cannot use the ASSERT macros, which return from
        // the function, so a bad specification is recorded with ADD_FAILURE.
        if (!addDriveSpec(*dosState, "D=" + root + driveOptions, error)) ADD_FAILURE() << error;
        dos = std::make_unique<host::HostDos>(*dosState, MachineProfile{});
        // Without expanded memory the pointer stays null, and the store is given that null
        // pointer.
        if (withEms) ems = std::make_unique<host::ShmExpandedMemory>(MachineProfile{}, emsPrefix);
        for (auto& w : state.windows) w.mask.assign("*.*");
        // The beep callback captures this, so a run must stay at its address; the tests hold it
        // through a unique_ptr.
        store = std::make_unique<HistoryStore>(state, *dos, ems.get(), memory, "D:\\", [this] { ++beeps; });
    }
    // The order of the members matters: state is built from cfg and dos from dosState, and the
    // store, declared after all of them, is destroyed before the objects it was given.
    ConfigArea cfg;
    LauncherState state;
    std::unique_ptr<DosState> dosState;
    std::unique_ptr<host::HostDos> dos;
    std::unique_ptr<host::ShmExpandedMemory> ems;
    std::unique_ptr<HistoryStore> store;
    int beeps = 0;
};

// Holds what outlives a single run: the directory behind D:, the shared-memory prefix and the work
// buffer. Two calls of start() therefore act like two launcher starts on one machine.
class HistoryStoreTest : public ::testing::Test {
protected:
    // A shared-memory object stays in the system after the process ends, so it is unlinked here.
    // The second ShmExpandedMemory serves to work out the object's name; the result is ignored
    // because a test may have removed the object already or never created one.
    ~HistoryStoreTest() override {
        host::ShmExpandedMemory ems(MachineProfile{}, prefix);
        ::shm_unlink(ems.objectName(makeEmsName("VX_HIST$")).c_str());
    }
    std::unique_ptr<LauncherRun> start(bool withEms, const std::string& driveOptions = "") {
        auto r = std::make_unique<LauncherRun>(root, prefix, withEms, memory, driveOptions);
        return r;
    }
    // A file that cannot be opened gives an empty image, which is why callers compare the size
    // with kHistoryBlockSize before they index into it.
    Image readHost(const std::string& name) const {
        std::ifstream in(fs::path(root) / name, std::ios::binary);
        return Image(std::istreambuf_iterator<char>(in), {});
    }
    void writeHost(const std::string& name, const Image& bytes) const {
        std::ofstream out(fs::path(root) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool hostExists(const std::string& name) const { return fs::exists(fs::path(root) / name); }
    // Offset of the end marker of the record list in a block image (walked without trust).
    static std::size_t listEnd(const Image& b) {
        // A record is a length byte, five more header bytes and the text, so a text of 100 bytes
        // takes 106. A zero length byte ends the list. If the last record claims more than the
        // image holds, the result lies beyond the image and the callers' bound check fails.
        std::size_t off = 0;
        while (off < b.size() && b[off] != 0) off += 6 + b[off];
        return off;
    }

    ScratchDir scratch{"vxhist"};
    // Initialised from scratch, so scratch has to be declared before it.
    const std::string root = scratch.path();
    // The process id and the test name keep test programs that run at the same time, and tests
    // within one program, from sharing a history page.
    std::string prefix = "/vxtest-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    TestMemory memory;
};

TEST_F(HistoryStoreTest, FirstStartGivesEmptyLists) {
    struct Case {
        bool ems;
        bool enoughMemory;
        HistoryStore::Location location;
    };
    const Case cases[] = {
        {true, true, HistoryStore::Location::Expanded},
        {false, true, HistoryStore::Location::Conventional},
        {false, false, HistoryStore::Location::None},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // The error_code overload keeps a missing file from throwing, which is the normal state in
        // the first case.
        fs::remove(fs::path(root) / "VX_HIST.DAT", ec);  // the first start ever: no file either
        memory.enough = c.enoughMemory;
        auto r = start(c.ems);
        r->store->historyInit();
        EXPECT_EQ(r->store->location(), c.location);
        for (std::size_t w = 0; w < kWindowCount; ++w) EXPECT_EQ(r->store->savedWindowPath(w), "");
        // Positions count from 1, the newest record of the type; a position beyond the last record
        // gives an empty text.
        for (std::uint8_t t = 0; t <= HT_SEARCH; ++t) EXPECT_EQ(r->store->historyGetNth(t, 1), "");

        r->store->historyAdd("C:\\DOS", HT_DIRECTORY);
        const bool usable = c.location != HistoryStore::Location::None;
        // Without a block, adding is silently ignored and the lookups find nothing, so callers
        // need no check of their own.
        EXPECT_EQ(r->store->historyGetNth(HT_DIRECTORY, 1), usable ? "C:\\DOS" : "");
        EXPECT_EQ(r->store->historyGetValues("C:\\DOS", HT_DIRECTORY).has_value(), usable);
        r->store->historyClose();
        EXPECT_EQ(r->store->location(), HistoryStore::Location::None);
    }
    // The page was created under its name and is found again.
    host::ShmExpandedMemory ems(MachineProfile{}, prefix);
    std::uint16_t handle = 0;
    EXPECT_EQ(ems.searchHandleName(makeEmsName("VX_HIST$"), handle), EmsStatus::Ok);
}

TEST_F(HistoryStoreTest, AddingMovesToFrontAndKeepsValues) {
    auto r = start(true);
    HistoryStore& h = *r->store;
    h.historyInit();
    h.historyAdd("C:\\A", HT_DIRECTORY);
    h.historyAdd("C:\\B", HT_DIRECTORY);
    // Values are given to the older record on purpose: adding C:\A again below must carry 5 and 7
    // along to the front.
    h.historySetValues("C:\\A", HT_DIRECTORY, 5, 7);
    // Setting values for a text that is not in the list must not create a record; the lookup of
    // C:\MISSING further down checks this.
    h.historySetValues("C:\\MISSING", HT_DIRECTORY, 1, 1);
    h.historyAdd("EDIT X", HT_COMMAND);
    h.historyAdd("C:\\A", HT_DIRECTORY);
    EXPECT_EQ(h.historyGetNth(HT_DIRECTORY, 1), "C:\\A");
    EXPECT_EQ(h.historyGetNth(HT_DIRECTORY, 2), "C:\\B");
    // No third directory record exists, so the repeated C:\A was moved and not stored twice.
    EXPECT_EQ(h.historyGetNth(HT_DIRECTORY, 3), "");
    EXPECT_EQ(h.historyGetNth(HT_COMMAND, 1), "EDIT X");
    EXPECT_EQ(h.historyGetValues("C:\\A", HT_DIRECTORY), (HistoryValues{5, 7}));
    EXPECT_EQ(h.historyGetValues("C:\\B", HT_DIRECTORY), (HistoryValues{0, 0}));
    EXPECT_FALSE(h.historyGetValues("C:\\MISSING", HT_DIRECTORY).has_value());
    // Case and type both matter.
    EXPECT_FALSE(h.historyGetValues("c:\\a", HT_DIRECTORY).has_value());
    // The same text under another type is a record of its own: it starts with values 0 and 0 and
    // leaves the directory record in front of its type.
    h.historyAdd("C:\\A", HT_NAME);
    EXPECT_EQ(h.historyGetValues("C:\\A", HT_NAME), (HistoryValues{0, 0}));
    EXPECT_EQ(h.historyGetNth(HT_DIRECTORY, 1), "C:\\A");
    // Empty texts are never stored.
    h.historyAdd("", HT_COMMAND);
    EXPECT_EQ(h.historyGetNth(HT_COMMAND, 1), "EDIT X");
}

TEST_F(HistoryStoreTest, LongTextIntoNearlyFullListDropsOldest) {
    auto r = start(false);
    // With X_hist set, historyClose() writes the block to VX_HIST.DAT, where the test can examine
    // the raw bytes.
    r->cfg.set_X_hist(true);
    HistoryStore& h = *r->store;
    h.historyInit();
    auto text = [](int i, std::size_t len) {
        std::string s = "T" + std::to_string(i);
        s.resize(len, '.');
        return s;
    };
    // 200 records of 106 bytes would need 21200 bytes, more than the 16384 of the block, so the
    // oldest are already being dropped before the big text arrives.
    for (int i = 0; i < 200; ++i) h.historyAdd(text(i, 100), HT_COMMAND);
    const std::string big(200, 'B');
    h.historyAdd(big, HT_COMMAND);
    h.historyClose();

    const Image b = readHost("VX_HIST.DAT");
    ASSERT_EQ(b.size(), kHistoryBlockSize);
    const std::size_t end = listEnd(b);
    EXPECT_LT(end, kHistoryListEnd);
    ASSERT_EQ(b[0], 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[6]), 200), big);
    // The older records follow newest first, without gaps, as long as they ended before the
    // bound of the new text; the first one that did not was dropped with all after it.
    std::size_t off = 206;
    // The number of the newest short text; it goes down by one per record, so a gap or a wrong
    // order shows up at once.
    int next = 199;
    while (off < end) {
        ASSERT_EQ(b[off], 100);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[off + 6]), 100), text(next, 100));
        --next;
        off += 106;
    }
    // 3DF9h is 15865, so the bound for a text of 200 bytes is 15665. Of the 106-byte records 147
    // end before it, at 15582; a 148th would end at 15688 and is dropped.
    const std::size_t bound = 0x3DF9 - 200;
    const std::size_t keptEnd = end - 206;
    // The two checks enclose the cut: what was kept ends before the bound, and one more record
    // would have reached it, so nothing was dropped without need.
    EXPECT_LT(keptEnd, bound);
    EXPECT_GE(keptEnd + 106, bound);
    // The value left in next is the newest text that was dropped. With 147 records kept it is 199
    // - 147 = 52, well under the limit of 99.
    EXPECT_LT(next, 199 - 100);  // most of the old list survived
}

// Both passes save the same settings, and the second then damages the stamp in the page. Records
// and window paths must come back either way, the settings and the viewer path only in the first
// pass.
TEST_F(HistoryStoreTest, SettingsComeBackOnlyUnderTheStamp) {
    for (const bool spoil : {false, true}) {
        {
            auto r = start(true);
            r->store->historyInit();
            // Inverted rather than set, so the saved value differs from the start value whichever
            // that is.
            r->cfg.set_X_func(!r->cfg.X_func());
            r->cfg.Drvmode()[2] = 0x13;
            r->cfg.X_swid()[1] = 30;
            r->cfg.X_fdt()[0] = 0x05;
            r->cfg.X_tree()[2] = 3;
            r->cfg.set_X_viewm(0x16);
            r->state.windows[1].sortMode = 4;
            r->state.windows[2].mask.assign("*.C");
            r->state.windowSwap = 1;
            r->state.windows[0].path.assign("D:\\WORK");
            r->store->setViewerPath("D:\\README.TXT");
            r->store->historyAdd("KEPT", HT_COMMAND);
            r->store->historySaveWindows();
            r->store->historyClose();
        }
        if (spoil) {
            // What the customizer does to the page of a running configuration.
            host::ShmExpandedMemory ems(MachineProfile{}, prefix);
            std::uint16_t handle = 0;
            ASSERT_EQ(ems.searchHandleName(makeEmsName("VX_HIST$"), handle), EmsStatus::Ok);
            // The page has to be mapped into the frame before the frame pointer shows its bytes.
            // Changing two bytes near its top, at 3FF8h, is enough for the settings to be refused,
            // while the lists below stay as they were.
            ASSERT_EQ(ems.mapPage(handle, 0, 0), EmsStatus::Ok);
            std::uint8_t* page = ems.frame(host::ShmExpandedMemory::kFrameSegment);
            page[0x3FF8] = 0x00;
            page[0x3FF9] = 0x48;
        }
        auto r = start(true);
        // An untouched start configuration gives the expected values, so the test does not depend
        // on what the defaults are.
        const ConfigArea fresh = ConfigArea::start();
        r->store->historyInit();
        EXPECT_EQ(r->store->historyGetNth(HT_COMMAND, 1), "KEPT") << spoil;
        EXPECT_EQ(r->store->savedWindowPath(0), "D:\\WORK") << spoil;
        if (spoil) {
            EXPECT_EQ(r->cfg.X_func(), fresh.X_func());
            EXPECT_EQ(r->cfg.Drvmode()[2], fresh.Drvmode()[2]);
            EXPECT_EQ(r->cfg.X_swid()[1], fresh.X_swid()[1]);
            EXPECT_EQ(r->cfg.X_viewm(), fresh.X_viewm());
            // The values expected here are those the run had before historyInit(); the mask *.*
            // comes from the LauncherRun constructor.
            EXPECT_EQ(r->state.windows[1].sortMode, 0);
            EXPECT_EQ(r->state.windows[2].mask.view(), "*.*");
            EXPECT_EQ(r->state.windowSwap, 0);
            EXPECT_EQ(r->store->viewerPath(), "");
        } else {
            EXPECT_EQ(r->cfg.X_func(), !fresh.X_func());
            EXPECT_EQ(r->cfg.Drvmode()[2], 0x13);
            EXPECT_EQ(r->cfg.X_swid()[1], 30);
            EXPECT_EQ(r->cfg.X_fdt()[0], 0x05);
            EXPECT_EQ(r->cfg.X_tree()[2], 3);
            EXPECT_EQ(r->cfg.X_viewm(), 0x16);
            EXPECT_EQ(r->state.windows[1].sortMode, 4);
            EXPECT_EQ(r->state.windows[2].mask.view(), "*.C");
            EXPECT_EQ(r->state.windowSwap, 1);
            EXPECT_EQ(r->store->viewerPath(), "D:\\README.TXT");
        }
        // The page is removed after each pass. If it stayed, the next first run would load the
        // inverted X_func, invert it back to the default and save a value that proves nothing.
        r->store->historyClose();
        ::shm_unlink(r->ems->objectName(makeEmsName("VX_HIST$")).c_str());
    }
}

TEST_F(HistoryStoreTest, RecallWalksOneType) {
    auto r = start(true);
    HistoryStore& h = *r->store;
    h.historyInit();
    for (const char* t : {"one", "two", "three"}) h.historyAdd(t, HT_COMMAND);
    // The newest record of the whole list has another type, so each recall step has to skip it.
    h.historyAdd("other", HT_SEARCH);
    std::array<char, 16> buf{};
    std::strcpy(buf.data(), "typed");
    struct Step {
        std::uint8_t direction;
        const char* text;
        std::size_t length;
        std::uint16_t index;
        int beeps;
    };
    // Index 0 is the empty input line and 1 the newest text. Going older at the last record stays
    // on "one" and beeps; going newer from index 1 empties the buffer, and again at 0 changes
    // nothing, without a beep. A reset sets the index to 0 but leaves the text alone.
    const Step steps[] = {
        {RECALL_OLDER, "three", 5, 1, 0}, {RECALL_OLDER, "two", 3, 2, 0},   {RECALL_OLDER, "one", 3, 3, 0},
        {RECALL_OLDER, "one", 3, 3, 1},   {RECALL_NEWER, "two", 3, 2, 1},   {RECALL_NEWER, "three", 5, 1, 1},
        {RECALL_NEWER, "", 0, 0, 1},      {RECALL_NEWER, "", 0, 0, 1},      {RECALL_OLDER, "three", 5, 1, 1},
        {RECALL_RESET, "three", 5, 0, 1}, {RECALL_OLDER, "three", 5, 1, 1},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(h.historyRecall(buf, HT_COMMAND, s.direction), s.length);
        EXPECT_STREQ(buf.data(), s.text);
        EXPECT_EQ(h.recallIndex(), s.index);
        EXPECT_EQ(r->beeps, s.beeps);
    }
    // A buffer shorter than the text gets what fits and its zero.
    std::array<char, 3> small{};
    // The steps above ended at index 1, so without this reset the next older step would bring
    // "two" instead of "three".
    h.historyRecall(small, HT_COMMAND, RECALL_RESET);
    EXPECT_EQ(h.historyRecall(small, HT_COMMAND, RECALL_OLDER), 2u);
    EXPECT_STREQ(small.data(), "th");
}

TEST_F(HistoryStoreTest, BlockOutlivesTheRun) {
    enum Leave { Suspend, Close };
    struct Case {
        bool ems;
        bool xHist;
        Leave leave;
        bool survives;
        bool fileWritten;
    };
    // With expanded memory the page itself survives, and the file is written only by a close with
    // X_hist set. Without it the file is the only carrier, so a suspend must write it too, and
    // with X_hist off the history is lost.
    const Case cases[] = {
        {true, false, Suspend, true, false},  {true, false, Close, true, false},
        {true, true, Suspend, true, false},   {true, true, Close, true, true},
        {false, true, Suspend, true, true},   {false, true, Close, true, true},
        {false, false, Suspend, false, false}, {false, false, Close, false, false},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(fs::path(root) / "VX_HIST.DAT", ec);
        {
            auto r = start(c.ems);
            r->cfg.set_X_hist(c.xHist);
            r->store->historyInit();
            r->store->historyAdd("C:\\KEEP", HT_DIRECTORY);
            r->store->historySetValues("C:\\KEEP", HT_DIRECTORY, 3, 4);
            if (c.leave == Suspend) {
                r->store->historySuspend();
            } else {
                r->store->historyClose();
            }
            EXPECT_FALSE(memory.taken);
        }
        // Checked before the second run starts, since closing that run could write the file
        // itself.
        EXPECT_EQ(hostExists("VX_HIST.DAT"), c.fileWritten) << c.ems << c.xHist << c.leave;
        auto r = start(c.ems);
        r->store->historyInit();
        EXPECT_EQ(r->store->historyGetNth(HT_DIRECTORY, 1), c.survives ? "C:\\KEEP" : "")
            << c.ems << c.xHist << c.leave;
        if (c.survives) {
            EXPECT_EQ(r->store->historyGetValues("C:\\KEEP", HT_DIRECTORY), (HistoryValues{3, 4}));
        }
        r->store->historyClose();
        // The next case must not find this page, or its history could seem to survive through the
        // wrong run.
        if (c.ems) ::shm_unlink(r->ems->objectName(makeEmsName("VX_HIST$")).c_str());
    }
}

TEST_F(HistoryStoreTest, DamagedFileGivesUsableHistory) {
    // A sound image: three records and a window path.
    Image good(kHistoryBlockSize, 0);
    std::size_t off = 0;
    // Header bytes 1 to 5 stay zero, which the store reads as a command record with zero values.
    // The first record in the block is the newest, hence FIRST is expected.
    for (const std::string t : {"FIRST", "SECOND", "THIRD"}) {
        good[off] = static_cast<std::uint8_t>(t.size());
        std::memcpy(&good[off + 6], t.data(), t.size());
        off += 6 + t.size();
    }
    std::memcpy(&good[0x3E00], "D:\\SRC", 6);

    Image noise(kHistoryBlockSize);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (auto& x : noise) x = static_cast<std::uint8_t>(rng());
    Image runaway(kHistoryBlockSize, 0);
    // Each record has the longest possible text, 6 + 255 = 261 bytes. The 62 that fit form an
    // unbroken chain up to 16182, past the list end at 15872 (3E00h).
    for (std::size_t o = 0; o + 261 < kHistoryBlockSize; o += 261) runaway[o] = 255;  // runs past 3E00h
    Image longer = good;
    longer.resize(20000, 0x41);

    struct Case {
        const char* what;
        Image bytes;
        const char* first;  // the newest command record expected before adding
    };
    // FIRST takes 6 + 5 = 11 bytes, so a cut at 15 leaves only four header bytes of SECOND, and
    // FIRST must still be found. A null expectation means that just the bounds and later use are
    // checked.
    const std::vector<Case> cases = {
        {"empty file", {}, ""},
        {"cut inside the second record", Image(good.begin(), good.begin() + 15), "FIRST"},
        {"noise", noise, nullptr},
        {"records past the list end", runaway, nullptr},
        {"longer than the block", longer, "FIRST"},
    };
    for (const auto& c : cases) {
        writeHost("VX_HIST.DAT", c.bytes);
        auto r = start(false);
        r->cfg.set_X_hist(true);
        HistoryStore& h = *r->store;
        h.historyInit();
        ASSERT_EQ(h.location(), HistoryStore::Location::Conventional) << c.what;
        if (c.first != nullptr) {
            EXPECT_EQ(h.historyGetNth(HT_COMMAND, 1), c.first) << c.what;
        }
        // Damaged records can carry type bytes the store never writes, so types and positions are
        // probed widely; every lookup must come back with a text of legal length.
        for (std::uint8_t t = 0; t < 8; ++t) {
            for (std::size_t n = 1; n < 40; ++n) EXPECT_LE(h.historyGetNth(t, n).size(), kHistoryMaxText);
        }
        for (std::size_t w = 0; w < kWindowCount; ++w) EXPECT_LT(h.savedWindowPath(w).size(), kHistoryPathSlot);
        // 255 is the largest length one byte can hold. Adding it and then a short text shows that
        // the damaged list was brought into a state that accepts new records.
        const std::string big(255, 'N');
        h.historyAdd(big, HT_COMMAND);
        h.historyAdd("NEW", HT_COMMAND);
        EXPECT_EQ(h.historyGetNth(HT_COMMAND, 1), "NEW") << c.what;
        EXPECT_EQ(h.historyGetNth(HT_COMMAND, 2), big) << c.what;
        h.historyClose();
        const Image after = readHost("VX_HIST.DAT");
        ASSERT_EQ(after.size(), kHistoryBlockSize) << c.what;
        EXPECT_LT(listEnd(after), kHistoryListEnd) << c.what;
    }
}

TEST_F(HistoryStoreTest, FileIsReplacedWhole) {
    // A normal plain quit: the new file under its name, nothing left under the other name.
    {
        auto r = start(false);
        r->cfg.set_X_hist(true);
        r->store->historyInit();
        r->store->historyAdd("OLD", HT_COMMAND);
        r->store->historyClose();
    }
    EXPECT_EQ(readHost("VX_HIST.DAT").size(), kHistoryBlockSize);
    EXPECT_FALSE(hostExists("VX_HIST.NEW"));
    const Image old = readHost("VX_HIST.DAT");

    // A drive that cannot take another 16 KB: the write fails and the old file stays whole.
    {
        // The small drive size applies to this run only; the host directory and the file already
        // in it stay the same, so the old history can still be read.
        auto r = start(false, ",size=4096");
        r->cfg.set_X_hist(true);
        r->store->historyInit();
        EXPECT_EQ(r->store->historyGetNth(HT_COMMAND, 1), "OLD");
        r->store->historyAdd("NEWER", HT_COMMAND);
        r->store->historyClose();
    }
    // Compared byte for byte: a failed write must not have touched the old file, and the next
    // check makes sure that no partial new one is left.
    EXPECT_EQ(readHost("VX_HIST.DAT"), old);
    EXPECT_FALSE(hostExists("VX_HIST.NEW"));

    // Stopped between removing the old file and renaming the new one: the new one is read.
    fs::rename(fs::path(root) / "VX_HIST.DAT", fs::path(root) / "VX_HIST.NEW");
    auto r = start(false);
    r->store->historyInit();
    // VX_HIST.DAT no longer exists at this point, so OLD can only have come from VX_HIST.NEW.
    EXPECT_EQ(r->store->historyGetNth(HT_COMMAND, 1), "OLD");
}

TEST_F(HistoryStoreTest, WindowPathsAndFileLocation) {
    auto r = start(true);
    HistoryStore& h = *r->store;
    h.historyInit();
    r->state.windows[0].path.assign("D:\\SRC\\LAUNCHER");
    r->state.windows[1].path.assign("D:\\" + std::string(62, 'L'));  // 65 bytes: no room
    r->state.windows[2].path.assign("D:\\" + std::string(60, 'F'));  // 63 bytes: fits
    h.historySaveWindows();
    EXPECT_EQ(h.savedWindowPath(0), "D:\\SRC\\LAUNCHER");
    // A path that does not fit is saved as empty rather than cut, since a shortened path would
    // name a different directory.
    EXPECT_EQ(h.savedWindowPath(1), "");
    EXPECT_EQ(h.savedWindowPath(2), "D:\\" + std::string(60, 'F'));

    // As long as X_save is empty, the file lies in the home directory given to the constructor.
    EXPECT_EQ(h.filePath(), "D:\\VX_HIST.DAT");
    // X_save names the directory, with its backslash.
    const std::uint16_t at = 0x4F00;
    const std::string save = "D:\\SAVE\\";
    r->cfg.setWordAt(0x00B6, at);
    // Runs one step past the text to write its closing zero.
    for (std::size_t i = 0; i <= save.size(); ++i) {
        r->cfg.setByteAt(static_cast<std::uint16_t>(at + i), i < save.size() ? save[i] : 0);
    }
    // The store was initialised before X_save changed, so the path is worked out from the
    // configuration at each call and not remembered from the start.
    EXPECT_EQ(h.filePath(), "D:\\SAVE\\VX_HIST.DAT");
    fs::create_directory(fs::path(root) / "SAVE");
    r->cfg.set_X_hist(true);
    h.historyClose();
    EXPECT_EQ(readHost("SAVE/VX_HIST.DAT").size(), kHistoryBlockSize);
}

}  // namespace
}  // namespace vx
