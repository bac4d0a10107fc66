// The file-system layer over a temporary host directory mounted as drive D:.
#include "config/tests/pool_text.h"
#include "launcher/screen/tests/quiet_screen.h"
#include "launcher/core/tests/scripted_keys.h"
#include "launcher/fileops/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "launcher/fileops/string_helpers.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"
#include "platform/tests/scratch_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kD = 3;  // D: counted from A: = 0

// Points S_error[i] at a text written into the pool.
void setErrorText(ConfigArea& cfg, std::size_t i, std::string_view text) {
    // Each text has its own slot of 40 bytes: index 3 lies at 0x4800 + 120 = 0x4878, index 80 at
    // 0x5480. A longer text would run into the slot of the next index.
    const auto address = static_cast<std::uint16_t>(0x4800 + i * 40);
    writePoolText(cfg, address, text);
    // S_error is a table of two-byte pool addresses, so entry i lies 2 * i bytes after its start.
    cfg.setWordAt(static_cast<std::uint16_t>(keywordInfo(Keyword::S_error).address + 2 * i), address);
}

// Runs FileSystem against a HostDos whose drive D: is a scratch directory, so results can be
// checked on the host with file(), dir() and exists(). The loader holds the DOS state and the
// critical-error number, and both the layer and the tests reach them there. Boxes are answered by
// scripted keys, and the text on screen at each key read is kept for shownMessage().
class FileSystemTest : public ::testing::Test, protected QuietScreen {
protected:
    void SetUp() override {
        loader = std::make_unique<MemoryLoader>();
        DosState& ds = loader->dosState();
        initDosState(ds, root);
        std::string error;
        // A failed ASSERT in SetUp also keeps the test body from running, so no test starts
        // without its drive D:.
        ASSERT_TRUE(addDriveSpec(ds, "D=" + root, error)) << error;
        ASSERT_TRUE(setCurrentHostDirectory(ds, root));
        dos = std::make_unique<host::HostDos>(ds, profile);

        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_sysl(2);
        cfg.set_X_func(true);
        cfg.set_X_beep(true);
        // Clears the mode byte of each drive, so no drive is left out of the list until a test
        // sets one.
        for (auto& m : cfg.Drvmode()) m = 0;
        // Index 0 is the text shown for codes the list does not cover.
        setErrorText(cfg, 0, "RESERVED");
        setErrorText(cfg, 3, "Path not found");
        setErrorText(cfg, 5, "Access denied");
        setErrorText(cfg, 15, "Invalid drive");
        setErrorText(cfg, 21, "Drive not ready");
        setErrorText(cfg, 80, "File exists");
        // Long names are on for the tests here; LongNameOf turns them off to check the other side.
        state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;
        state.dosMajor = 7;
        state.dosMinor = 10;
        state.windows[0].path.assign("D:\\");
        // Each key read records the text row of a centred box (row 10 here).
        keys.beforeKey = [this] {
            shownRow.clear();
            for (int c = 0; c < video.width(); ++c) shownRow += static_cast<char>(video.at(c, 10).ch);
        };
        screen.screenInit();
        // Built last, since it is given the DOS, the loader and the screen prepared above.
        fsys = std::make_unique<FileSystem>(state, *dos, *loader, screen, keys);
    }
    // Takes the objects down in the reverse of the order they were made: the layer was given *dos,
    // and the DOS was given the state held by the loader, which lives on until the fixture is
    // destroyed.
    void TearDown() override {
        fsys.reset();
        dos.reset();
    }
    // Does not make parent directories; call dir() first for a file below one. A failed write is
    // not reported here and shows up only in later checks.
    void file(const std::string& rel, const std::string& content = "x") {
        std::ofstream(root + "/" + rel, std::ios::binary) << content;
    }
    void dir(const std::string& rel) { fs::create_directories(root + "/" + rel); }
    bool exists(const std::string& rel) const { return fs::exists(root + "/" + rel); }
    // The message shown by the last box, without the frame and blanks around it.
    std::string shownMessage() const {
        const auto& row = shownRow;
        const auto first = row.find_first_not_of(" \x05");
        const auto last = row.find_last_not_of(" \x05");
        // A row with nothing but blanks and frame characters gives an empty text, as does a row
        // that was never recorded.
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }

    ScratchDir scratch{"vxfsl"};
    // Initialised from `scratch`, so it must be declared after it.
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<MemoryLoader> loader;
    std::unique_ptr<host::HostDos> dos;
    ScriptedKeys keys{KC_ENTER};  // ENTER for every box
    std::string shownRow;
    std::unique_ptr<FileSystem> fsys;
};

TEST_F(FileSystemTest, ErrorIndex) {
    // A critical error takes precedence and is found at 19 plus its number: 2 gives 21, and 12
    // gives 31 whatever the code. 80 would give 99, past the last index of 90, and falls back to
    // 0, as code 91 does. Cancelling is tested before both and gives -1.
    const struct {
        std::uint8_t code, critical;
        int index;
    } cases[] = {
        {2, kNoCriticalError, 2},
        {5, 2, 21},              // drive not ready overrides what DOS returned
        {31, 0, 19},             // write protect
        {83, 12, 31},
        {90, kNoCriticalError, 90},
        {91, kNoCriticalError, 0},  // beyond the list
        {0xFE, kNoCriticalError, 0},
        {5, 80, 0},              // a critical number beyond the list
        {kCancelled, kNoCriticalError, -1},
        {kCancelled, 2, -1},     // cancelled shows nothing, critical error or not
    };
    for (const auto& c : cases) {
        loader->segment().setCriticalError(c.critical);
        EXPECT_EQ(fsys->errorIndex(c.code), c.index) << int(c.code) << " " << int(c.critical);
    }
    // The number stays in the loader's segment until it is cleared. If it were left there, it
    // would replace the text of the next, unrelated error.
    loader->segment().setCriticalError(2);
    fsys->clearCriticalError();
    EXPECT_EQ(loader->segment().criticalError(), kNoCriticalError);
}

TEST_F(FileSystemTest, ShowErrorPicksTheMessageAndWaitsForAKey) {
    const struct {
        std::uint8_t code, critical;
        const char* shown;  // nullptr: no box at all
    } cases[] = {
        {5, kNoCriticalError, "Access denied"},
        {5, 2, "Drive not ready"},  // critical number 2 whatever DOS returned
        {99, kNoCriticalError, "RESERVED"},
        {kCancelled, 2, nullptr},
    };
    for (const auto& c : cases) {
        loader->segment().setCriticalError(c.critical);
        keys.reads = 0;
        shownRow.clear();
        const int beeps = machine.beeps;
        // The result is -1 whether or not a box was shown, so callers can return it directly as
        // their own failure.
        EXPECT_EQ(fsys->showError(c.code), -1);
        if (c.shown == nullptr) {
            EXPECT_EQ(keys.reads, 0);
            EXPECT_EQ(machine.beeps, beeps);
        } else {
            EXPECT_EQ(keys.reads, 1);
            EXPECT_EQ(machine.beeps, beeps + 1);
            EXPECT_EQ(shownMessage(), c.shown);
        }
    }
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

TEST_F(FileSystemTest, MakePathCreatesMissingParents) {
    dir("base");
    EXPECT_EQ(fsys->makePath("D:\\BASE\\ONE\\TWO\\THREE"), DosError::None);
    // The existing directory is "base" on the host and BASE in the path. Either spelling of the
    // result is accepted.
    EXPECT_TRUE(fs::is_directory(root + "/BASE/ONE/TWO/THREE") || fs::is_directory(root + "/base/ONE/TWO/THREE"));
    EXPECT_EQ(fsys->makePath("D:\\NEW"), DosError::None);
    EXPECT_TRUE(exists("NEW"));
    // An existing directory is an error of its own, not a reason to make parents.
    EXPECT_NE(fsys->makePath("D:\\NEW"), DosError::None);
    // A file in the way fails; the parents made before the failure stay.
    file("plain");
    EXPECT_NE(fsys->makePath("D:\\PLAIN\\X\\Y"), DosError::None);
    EXPECT_TRUE(fs::is_regular_file(root + "/plain"));
    // The parents are made from the top down again: MADE succeeds, BAD*NAME is no valid DOS name
    // and stops the work, and X is not reached.
    EXPECT_NE(fsys->makePath("D:\\MADE\\BAD*NAME\\X"), DosError::None);
    EXPECT_TRUE(exists("MADE"));
    EXPECT_FALSE(exists("MADE/BAD*NAME"));
}

TEST_F(FileSystemTest, ChangeDirectory) {
    dir("sub/deeper");
    // The rows depend on their order, as each starts from the directory the one before left. ".."
    // goes from SUB\DEEPER to SUB, and "sub" works only because the row before went back to the
    // root. The failing rows must leave SUB in place.
    const struct {
        std::string path;
        int result;
        const char* shown;      // the message, nullptr when none
        std::string directory;  // D:'s current directory afterwards
    } cases[] = {
        {"D:\\SUB\\DEEPER", 0, nullptr, "SUB\\DEEPER"},
        {"..", 0, nullptr, "SUB"},  // relative to the drive's current directory
        {"D:\\", 0, nullptr, ""},
        {"sub", 0, nullptr, "SUB"},
        {"Q:\\", -1, "Invalid drive", "SUB"},
        {"D:\\MISSING", -1, "Path not found", "SUB"},
        {"\\\\SERVER\\SHARE", 0, nullptr, "SUB"},  // nothing to do for a network path
    };
    for (const auto& c : cases) {
        keys.reads = 0;
        EXPECT_EQ(fsys->changeDirectory(c.path), c.result) << c.path;
        if (c.shown) {
            EXPECT_EQ(keys.reads, 1) << c.path;
            EXPECT_EQ(shownMessage(), c.shown) << c.path;
        } else {
            EXPECT_EQ(keys.reads, 0) << c.path;
        }
        // A failed change to Q: must not leave another drive selected.
        EXPECT_EQ(dos->currentDrive(), kD) << c.path;
        // currentDirectory counts drives from A: = 1, while currentDrive counts from 0, hence the
        // + 1.
        EXPECT_EQ(*dos->currentDirectory(kD + 1, false), c.directory) << c.path;
    }
    // Selects C: first, so that the return to D: can be seen.
    dos->selectDrive(2);
    EXPECT_EQ(fsys->changeDirectory("D:"), 0);  // a drive alone: its current directory
    EXPECT_EQ(dos->currentDrive(), kD);
}

TEST_F(FileSystemTest, RenameEntry) {
    file("OLD.TXT", "old");
    file("TAKEN.TXT", "taken");
    state.current.word.type = ET_FILE;
    state.current.directory.assign("D:\\");
    state.current.displayName.assign("OLD.TXT");
    EXPECT_EQ(fsys->renameEntry("NEW.TXT"), DosError::None);
    EXPECT_EQ(keys.reads, 0);
    EXPECT_TRUE(exists("NEW.TXT"));
    EXPECT_FALSE(exists("OLD.TXT"));

    // The rename does not update the current entry, so the test sets the new name itself before
    // going on.
    state.current.displayName.assign("NEW.TXT");
    const DosError refused = fsys->renameEntry("TAKEN.TXT");
    EXPECT_NE(refused, DosError::None);
    EXPECT_EQ(keys.reads, 1) << "the error was shown";
    // The expected text is looked up from the code that came back, so the test does not depend on
    // which error DOS picks for a taken name.
    EXPECT_EQ(shownMessage(), cfg.S_error(code(refused)));
    EXPECT_TRUE(exists("NEW.TXT"));
    // The refusal must come before anything is written: the target still holds its own content.
    std::ifstream taken(root + "/TAKEN.TXT");
    std::string content;
    taken >> content;
    EXPECT_EQ(content, "taken");
}

TEST_F(FileSystemTest, LongNameOf) {
    file("Long File Name.txt");
    file("SHORT.TXT");
    // The alias is asked from the DOS under test instead of being written out, so the test does
    // not rely on how aliases are numbered.
    auto alias = dos->dosPathOf(root + "/Long File Name.txt", false);
    ASSERT_TRUE(alias.ok());
    DosPath out;
    out.assign("untouched");
    EXPECT_TRUE(fsys->longNameOf(*alias, out));
    EXPECT_EQ(out.view(), "Long File Name.txt");

    out.assign("untouched");
    EXPECT_FALSE(fsys->longNameOf("D:\\SHORT.TXT", out));  // its long name is its 8.3 name
    EXPECT_FALSE(fsys->longNameOf("D:\\MISSING.TXT", out));
    state.systemFlags = 0;  // no long-name functions
    EXPECT_FALSE(fsys->longNameOf(*alias, out));
    // None of the three failures above may write to the caller's buffer, so the marker text is
    // still there.
    EXPECT_EQ(out.view(), "untouched");
}

TEST_F(FileSystemTest, LoaderEnv) {
    // TMPDIR stands before TMP on purpose: a search that compared only the first letters would
    // return /wrong for TMP. Asking for TM checks the other direction.
    const std::pair<std::string, std::string> vars[] = {{"TMPDIR", "/wrong"}, {"TMP", "C:\\TEMP"}, {"PATH", "C:\\BIN"}};
    ASSERT_TRUE(loader->segment().setEnvironment(vars));
    EXPECT_EQ(fsys->loaderEnv("TMP"), "C:\\TEMP");
    EXPECT_EQ(fsys->loaderEnv("PATH"), "C:\\BIN");
    EXPECT_EQ(fsys->loaderEnv("TM"), "");
    // A variable that is not set gives an empty text, so callers cannot tell it from one set to
    // nothing.
    EXPECT_EQ(fsys->loaderEnv("HOME"), "");
}

TEST_F(FileSystemTest, CompleteName) {
    file("alpha.txt");
    file("alpine");
    file("beta.doc");
    file("beta.d");
    dir("sub");
    file("sub/inner.c");
    struct Step {
        bool next;
        std::string after;  // the text afterwards; unchanged and a beep on failure
        bool completed;
    };
    // The steps of a row share one buffer and one search. `next` false starts a search from the
    // typed word; true goes on from the last match. D:\AL becomes ALPHA.TXT, then ALPINE, and the
    // third step finds nothing and leaves ALPINE. The word ends at the first blank, so " and more"
    // is kept behind each match.
    const struct {
        std::string text;
        std::vector<Step> steps;
    } cases[] = {
        // No dot in the last component: the word followed by any name and extension.
        {"D:\\AL", {{false, "D:\\ALPHA.TXT", true}, {true, "D:\\ALPINE", true}, {true, "D:\\ALPINE", false}}},
        // A dot: the word followed by any ending.
        {"D:\\BETA.D and more", {{false, "D:\\BETA.D and more", true}, {true, "D:\\BETA.DOC and more", true}}},
        {"D:/sub/in", {{false, "D:\\sub\\INNER.C", true}}},  // '/' becomes '\\', the rest as typed
        {"D:\\S", {{false, "D:\\SUB", true}}},  // directories are found too
        {"al", {{false, "ALPHA.TXT", true}}},   // relative to the current directory
        {"D:\\ZZ", {{false, "D:\\ZZ", false}}},
        {" D:\\AL", {{false, " D:\\AL", false}}},  // no word at the start
    };
    for (const auto& c : cases) {
        std::array<char, 64> buf{};
        strCopy(buf, c.text);
        for (const auto& step : c.steps) {
            const int beeps = machine.beeps;
            EXPECT_EQ(fsys->completeName(buf, step.next), step.completed) << c.text;
            EXPECT_EQ(textOf(buf), step.after) << c.text;
            // Failure is reported with a beep and the return value, without an error box.
            EXPECT_EQ(machine.beeps, beeps + (step.completed ? 0 : 1)) << c.text;
        }
    }
    // A result that does not fit the caller's buffer leaves the text as it was.
    std::array<char, 8> small{};
    // D:\ALPHA.TXT needs 12 characters and the buffer has 8 bytes, so the match has to be dropped
    // whole and not cut.
    strCopy(small, "D:\\AL");
    EXPECT_FALSE(fsys->completeName(small, false));
    EXPECT_EQ(textOf(small), "D:\\AL");
}

TEST_F(FileSystemTest, DriveList) {
    std::string error;
    dir("e");
    dir("f");
    ASSERT_TRUE(addDriveSpec(loader->dosState(), "E=" + root + "/e", error));
    ASSERT_TRUE(addDriveSpec(loader->dosState(), "F=" + root + "/f", error));
    // The mode bytes are counted from A: = 0, so index 4 is E:. The value 0x80 takes the drive off
    // the list although it exists.
    cfg.Drvmode()[4] = 0x80;  // E: is left out
    const struct {
        std::string window;
        int index;
    } cases[] = {{"C:\\", 0}, {"D:\\X", 1}, {"E:\\", 1}, {"F:\\", 2}, {"Z:\\", 2}, {"A:\\", 0}};
    // The index is that of the last listed drive at or before the window's own. With C, D and F
    // listed, E: gives 1 for D, and Z: gives 2 for F. A: has nothing before it and gives 0.
    for (const auto& c : cases) {
        state.windows[0].path.assign(c.window);
        DriveList list;
        EXPECT_EQ(fsys->driveList(list), c.index) << c.window;
        ASSERT_EQ(list.count, 3);
        std::vector<std::string> items;
        // Reads the list as a menu would, up to the empty text, and not by `count`; the two must
        // agree.
        for (std::size_t i = 0; list.items[i] != nullptr && list.items[i][0] != 0; ++i) items.emplace_back(list.items[i]);
        EXPECT_EQ(items, (std::vector<std::string>{"C", "D", "F"}));
        ASSERT_NE(list.items[3], nullptr);
        EXPECT_STREQ(list.items[3], "") << "the list ends with an empty text";
    }
}

TEST_F(FileSystemTest, DriveFree) {
    std::string error;
    // The same host directory serves as a second, removable drive, so only the type differs from
    // D:.
    ASSERT_TRUE(addDriveSpec(loader->dosState(), "F=" + root + ",removable", error));
    DriveFreeInfo info;
    EXPECT_EQ(fsys->driveFree(kD, info), 26);
    EXPECT_STREQ(info.type.data(), "Fixed");
    EXPECT_GT(info.bytesPerSector, 0);
    EXPECT_GT(info.sectorsPerCluster, 0);
    EXPECT_LE(info.freeClusters, info.totalClusters);

    EXPECT_EQ(fsys->driveFree(5, info), 26);
    EXPECT_STREQ(info.type.data(), "Removable");

    // The return value is the same for a missing drive. Callers have to look at the type text or
    // at the sectors per cluster, which then read 0xFFFF.
    EXPECT_EQ(fsys->driveFree(16, info), 26);  // Q: does not exist
    EXPECT_STREQ(info.type.data(), "Unlinked");
    EXPECT_EQ(info.sectorsPerCluster, 0xFFFF);
}

TEST_F(FileSystemTest, EntryDateTimeText) {
    std::array<FileEntry, 4> list{};
    std::array<EntryIndex, 4> index{};
    state.windows[0].entries = list.data();
    state.windows[0].index = index.data();
    const struct {
        int year, month, day, hour, minute, second;
        const char* date;
        const char* time;
    } cases[] = {
        {2001, 2, 3, 9, 5, 6, "01-02-03", " 9:05:06"},
        {1999, 12, 31, 23, 59, 58, "99-12-31", "23:59:58"},
        {1980, 1, 1, 0, 0, 0, "80-01-01", " 0:00:00"},
        {2107, 12, 31, 10, 0, 2, "07-12-31", "10:00:02"},
    };
    for (const auto& c : cases) {
        // DOS packs a date as years since 1980, month and day in 7, 4 and 5 bits: 2001-02-03 is
        // 21, 2, 3, or 0x2A43. 2107 is the last year that fits, and its text shows only "07".
        list[2].setDate(static_cast<std::uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day));
        // Seconds are stored halved, so only even ones survive: 9:05:06 is packed as 9, 5, 3, or
        // 0x48A3, and read back as 6. The hour is padded with a blank, not a zero.
        list[2].setTime(static_cast<std::uint16_t>(c.hour << 11 | c.minute << 5 | c.second / 2));
        list[2].attr = 0x21;
        std::array<char, 9> date, time;
        EXPECT_EQ(fsys->entryDateTimeText(2, date, time), 0x21);
        EXPECT_STREQ(date.data(), c.date);
        EXPECT_STREQ(time.data(), c.time);
    }
    state.windows[0].entries = nullptr;  // the lists are this test's own
    state.windows[0].index = nullptr;
}

// A walk over given entries, as forEachSelected would do it: stops at the first failure.
SelectionWalk walkOver(std::vector<SelectedEntry>& entries, int& visited) {
    // Both arguments are captured by reference, so they must outlive the walk. `visited` counts
    // only entries whose operation succeeded; the one that fails is not included.
    return [&entries, &visited](const EntryOperation& op) -> DosError {
        for (const auto& e : entries) {
            const DosError r = op(e);
            if (!ok(r)) return r;
            ++visited;
        }
        return DosError::None;
    };
}

TEST_F(FileSystemTest, SelectionPrimitivesInASectorImage) {
    // The new value is (old & 0xD8) | (attr & 0x27). For old 0xD0 and attr 0xFF that is 0xD0 |
    // 0x27 = 0xF7. The caller can therefore neither set nor clear the volume and directory bits.
    const struct {
        std::uint8_t old, attr, result;
    } cases[] = {
        {0x20, 0x01, 0x01},   // archive off, read-only on
        {0x10, 0x27, 0x37},   // the directory bit stays
        {0x08, 0x00, 0x08},   // the volume bit stays
        {0xD0, 0xFF, 0xF7},   // the two top bits stay; 08h and 10h are not given by attr
        {0x07, 0x20, 0x20},
    };
    for (const auto& c : cases) {
        FileEntry e{};
        e.attr = c.old;
        std::vector<SelectedEntry> sel{{ET_FILE, e.attr, "X", &e, 0, 0, 0}};
        int visited = 0;
        // With false nothing goes to DOS: the change is made in the FileEntry the selection points
        // to, so that pointer must be valid.
        EXPECT_EQ(fsys->setSelectionAttributes(c.attr, false, walkOver(sel, visited)), DosError::None);
        EXPECT_EQ(e.attr, c.result) << std::hex << int(c.old) << " " << int(c.attr);
    }

    FileEntry file{}, slot{};
    file.attr = 0x20;
    slot.attr = ATTR_LONGNAME;
    slot.setTime(0x1111);
    std::vector<SelectedEntry> sel{{ET_FILE, file.attr, "A", &file, 0, 0, 0}, {ET_LONGNAME, slot.attr, "", &slot, 0, 0, 0}};
    int visited = 0;
    EXPECT_EQ(fsys->setSelectionTime(0x6000, 0x2A21, false, walkOver(sel, visited)), DosError::None);
    EXPECT_EQ(file.timeWord(), 0x6000);
    EXPECT_EQ(file.dateWord(), 0x2A21);
    EXPECT_EQ(slot.timeWord(), 0x1111) << "long-name slots are left alone";
}

TEST_F(FileSystemTest, SelectionPrimitivesOnDisk) {
    file("A.TXT");
    file("B.TXT");
    state.current.directory.assign("D:\\");
    FileEntry a{}, b{};
    // The names are relative to the current directory set above. The attribute in each entry
    // matters later, when the time stamps are set.
    std::vector<SelectedEntry> sel{{ET_FILE, 0x20, "A.TXT", &a, 0, 0, 0}, {ET_READONLY, 0x21, "B.TXT", &b, 0, 0, 0}};
    int visited = 0;
    // With true the attributes are written through DOS. Both files are read-only on disk from here
    // on, which the time-stamp step below depends on.
    EXPECT_EQ(fsys->setSelectionAttributes(0x01, true, walkOver(sel, visited)), DosError::None);
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(*dos->getAttributes("D:\\A.TXT", false) & 0x01, 0x01);
    EXPECT_EQ(*dos->getAttributes("D:\\B.TXT", false) & 0x01, 0x01);

    // Time stamps of read-only files too; afterwards each file has its entry's attribute again.
    const DosDateTime stamp{static_cast<std::uint16_t>(10 << 11 | 30 << 5 | 4), static_cast<std::uint16_t>(20 << 9 | 6 << 5 | 15)};
    visited = 0;
    EXPECT_EQ(fsys->setSelectionTime(stamp.time, stamp.date, true, walkOver(sel, visited)), DosError::None);
    EXPECT_EQ(visited, 2);
    // A.TXT was read-only on disk just before, yet it must end with 0x20. That shows the attribute
    // is put back from the selected entry and not from what the disk held.
    for (const auto& [name, attr] : {std::pair{"D:\\A.TXT", 0x20}, std::pair{"D:\\B.TXT", 0x21}}) {
        auto h = dos->open(name, OPEN_READ);
        ASSERT_TRUE(h.ok()) << name;
        EXPECT_EQ(*dos->getFileTime(*h), stamp) << name;
        // The handle is closed before the attributes are read and the next file is opened.
        dos->close(*h);
        // 0x27 keeps read-only, hidden, system and archive, the bits a caller can set, and drops
        // the rest from the comparison.
        EXPECT_EQ(*dos->getAttributes(name, false) & 0x27, attr) << name;
    }

    // A missing file stops the walk with its error.
    std::vector<SelectedEntry> missing{{ET_FILE, 0x20, "GONE.TXT", &a, 0, 0, 0}, {ET_FILE, 0x20, "A.TXT", &a, 0, 0, 0}};
    visited = 0;
    EXPECT_EQ(fsys->setSelectionTime(stamp.time, stamp.date, true, walkOver(missing, visited)), DosError::FileNotFound);
    // GONE.TXT fails first, so A.TXT behind it is not reached and nothing is counted.
    EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace vx
