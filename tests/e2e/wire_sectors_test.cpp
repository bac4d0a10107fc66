// The directory entry editor through the real loader, on a drive whose medium is a FAT image: the
// directory is read from its sectors, edited in the window (cut and paste, purge, sector rename,
// attributes and times, erased long-name runs) and written back; mtools and fsck.fat judge the
// image afterwards. A write by another program turns the image stale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLongName = "Long File Name Of Thirty Chars.txt";  // three long-name slots

constexpr const char* kSbinPath = "PATH=$PATH:/usr/sbin:/sbin ";

bool haveTools() {
    return std::system((std::string(kSbinPath) + "; command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && "
                                                 "command -v fsck.fat >/dev/null")
                           .c_str()) == 0;
}

// The first row of the windows and boxes (above the bottom and function-key lines) with text.
int windowRowWith(const Session& s, const std::string& text, int from = 0) {
    for (int row = from; row < 23; ++row)
        if (s.screen().text(row, 0, 80).find(text) != std::string::npos) return row;
    return -1;
}

// An image made by mkfs.fat (a 1440 KB floppy unless told) and filled by mtools, shown as drive
// X: by the launcher.
class ImageDrive {
public:
    explicit ImageDrive(LauncherSandbox& box, const std::string& format = "-F 12", const std::string& kilobytes = "1440")
        : image_(box.home().parent_path() / "disk.img"), source_(box.home().parent_path() / "src.txt") {
        std::ofstream(source_) << "some bytes\r\n";
        ok_ = run(std::string(kSbinPath) + "mkfs.fat " + format + " -C '" + image_.string() + "' " + kilobytes);
    }
    bool ok() const { return ok_; }
    const fs::path& path() const { return image_; }

    // Files with a few bytes (empty: no cluster) and directories, in this order in the root.
    bool file(const std::string& name, bool empty = false) {
        const fs::path from = empty ? fs::path("/dev/null") : source_;
        return mtools("mcopy", "'" + from.string() + "' '::" + name + "'");
    }
    bool dir(const std::string& name) { return mtools("mmd", "'::" + name + "'"); }
    bool remove(const std::string& name) { return mtools("mdel", "'::" + name + "'"); }

    // mdir's lines of a directory (the root unless told), and the short names in directory order.
    std::string listing(const std::string& dir = "") const {
        int status = 0;
        return runShell(tool("mdir") + "-a '::" + dir + "'", &status);
    }
    std::vector<std::string> shortNames(const std::string& dir = "") const {
        std::vector<std::string> names;
        const std::string text = listing(dir);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.size() < 12 || line[0] == ' ' || line.starts_with("Directory")) continue;
            const auto trim = [](std::string t) {
                while (!t.empty() && t.back() == ' ') t.pop_back();
                return t;
            };
            const std::string base = trim(line.substr(0, 8));
            const std::string ext = trim(line.substr(9, 3));
            names.push_back(ext.empty() ? base : base + "." + ext);
        }
        return names;
    }
    // mattrib's letters for one entry of the root ("AR", "H", ...), without spaces.
    std::string attributes(const std::string& name) const {
        int status = 0;
        const std::string text = runShell(tool("mattrib") + "'::" + name + "'", &status);
        std::string letters;
        for (const char c : text.substr(0, text.find("::/"))) {
            if (c != ' ' && c != '\n') letters += c;
        }
        return letters;
    }
    // fsck.fat -n: empty when it finds nothing to mend, else what it said.
    std::string fsckFindings() const {
        int status = 0;
        const std::string out = runShell(std::string(kSbinPath) + "fsck.fat -n '" + image_.string() + "'", &status);
        return status == 0 ? std::string() : out;
    }
    // Writes byte at the start of root slot `slot`, as a program that knows no long names would.
    void pokeRootSlot(int slot, int byte) const {
        std::fstream io(image_, std::ios::binary | std::ios::in | std::ios::out);
        io.seekg(rootOffset());
        io.seekp(rootOffset() + 32L * slot);
        io.put(static_cast<char>(byte));
    }
    // The first byte of each of the first n slots of the root directory, read from the image.
    std::vector<int> rootFirstBytes(int n) const {
        std::ifstream in(image_, std::ios::binary);
        const long root = rootOffset();
        std::vector<int> bytes;
        for (int i = 0; i < n; ++i) {
            in.seekg(root + 32L * i);
            bytes.push_back(in.get());
        }
        return bytes;
    }
    // Where the FAT12/16 root directory begins, from the boot sector.
    long rootOffset() const {
        std::ifstream in(image_, std::ios::binary);
        unsigned char boot[32] = {};
        in.read(reinterpret_cast<char*>(boot), sizeof boot);
        const long bytesPerSector = boot[11] | boot[12] << 8;
        const long reserved = boot[14] | boot[15] << 8;
        const long fatSectors = boot[22] | boot[23] << 8;
        return (reserved + boot[16] * fatSectors) * bytesPerSector;
    }

    SessionOptions options(const LauncherSandbox& box, const std::string& path = "X:\\") const {
        return box.options("", {"--drive", "X=" + image_.string(), path});
    }

private:
    std::string tool(const std::string& name) const {
        return "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 " + name + " -i '" + image_.string() + "' ";
    }
    bool mtools(const std::string& name, const std::string& args) const {
        int status = 0;
        runShell(tool(name) + args, &status);
        return status == 0;
    }
    static bool run(const std::string& command) {
        int status = 0;
        runShell(command, &status);
        return status == 0;
    }

    fs::path image_;
    fs::path source_;
    bool ok_ = false;
};

// Puts the cursor bar on the row that shows text (the list starts at the first entry).
testing::AssertionResult cursorTo(Session& s, const std::string& text) {
    const int target = windowRowWith(s, text, 1);
    if (target < 0) return testing::AssertionFailure() << "no row with " << text << "\n" << s.dump();
    if (!type(s, "<")) return testing::AssertionFailure() << "no first entry";
    for (int i = 0; i < 22 && barRow(s.screen(), kLeft) != target; ++i) {
        if (!press(s, Key::Down)) return testing::AssertionFailure() << "no answer to DOWN";
    }
    if (barRow(s.screen(), kLeft) == target) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the bar never reached row " << target << "\n" << s.dump(true);
}

// Answers a Yes/No question that must be on the screen with Yes (preselected).
testing::AssertionResult answerYes(Session& s, const std::string& question) {
    if (windowRowWith(s, question) < 0) return testing::AssertionFailure() << "no \"" << question << "\"\n" << s.dump();
    s.sendKey(Key::Enter);
    // The box stays while the sectors are written, which takes a while on a busy machine: the
    // answer is complete once the box is gone and the screen redrawn.
    if (!s.waitFor([&](const VtScreen&) { return windowRowWith(s, question) < 0; }, "the question to go"))
        return testing::AssertionFailure() << "the question stays\n" << s.dump();
    if (!s.waitStable()) return testing::AssertionFailure() << "no answer to ENTER";
    return testing::AssertionSuccess();
}

#define REQUIRE_TOOLS() \
    if (!haveTools()) GTEST_SKIP() << "dosfstools or mtools missing"

TEST(WireSectors, ImageDriveShowsAndHidesDeletedSlots) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file("KEEP.TXT") && img.file("GONE.TXT") && img.remove("GONE.TXT"));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_NE(windowRowWith(s, "KEEP"), -1) << s.dump();
    EXPECT_EQ(windowRowWith(s, "ONE"), -1) << s.dump();
    // Sector mode and the deleted slots: the erased entry appears with its first byte shown as '?'.
    ASSERT_TRUE(type(s, "@"));
    ASSERT_NE(windowRowWith(s, "?ONE"), -1) << s.dump();
    // "@" again hides them; the live entry stays.
    ASSERT_TRUE(type(s, "@"));
    EXPECT_EQ(windowRowWith(s, "?ONE"), -1) << s.dump();
    EXPECT_NE(windowRowWith(s, "KEEP"), -1) << s.dump();
}

// DEL on a long-name slot sets the whole entry aside (three long-name slots and the short one),
// the bottom line lists the four, W is refused while they are out; INS puts them back in front
// of the cursor entry and W writes the new order.
TEST(WireSectors, CutAndPasteThenWriteReordersTheDirectory) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file("A.TXT") && img.file("B.TXT") && img.file(kLongName) && img.file("C.TXT"));
    ASSERT_EQ(img.shortNames(), (std::vector<std::string>{"A.TXT", "B.TXT", "LONGFI~1.TXT", "C.TXT"}));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    const int shortRow = windowRowWith(s, "LONGFI~1");
    ASSERT_GT(shortRow, 3) << s.dump();
    // The first of the three long-name slots is the row three above the short slot.
    ASSERT_TRUE(cursorTo(s, s.screen().text(shortRow - 3, 1, 20)));
    ASSERT_TRUE(press(s, Key::Del));
    EXPECT_EQ(windowRowWith(s, "LONGFI~1", 1), -1) << "the entry left the list\n" << s.dump();
    const std::string bottom = s.screen().text(23, 0, 80);
    EXPECT_EQ(bottom.find("Vexa"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find(" [LFN entry]"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find(" LONGFI~1.TXT"), std::string::npos) << bottom;

    const int bells = s.screen().bells();
    ASSERT_TRUE(type(s, "w"));
    EXPECT_EQ(windowRowWith(s, "Write directory entry ?"), -1) << s.dump();
    EXPECT_GT(s.screen().bells(), bells) << "W with entries set aside beeps";

    ASSERT_TRUE(cursorTo(s, "A       .TXT"));
    ASSERT_TRUE(press(s, Key::Ins));
    EXPECT_NE(s.screen().text(23, 0, 80).find("Vexa"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, "w"));
    ASSERT_TRUE(answerYes(s, "Write directory entry ?"));
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"LONGFI~1.TXT", "A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_NE(img.listing().find(kLongName), std::string::npos) << img.listing();
    EXPECT_EQ(img.fsckFindings(), "");
}

// The same cut, paste and write in a subdirectory, whose sectors are found along its cluster
// chain, on each kind of FAT, and without Windows (no volume locks, no long names).
struct FatKind {
    const char* name;
    const char* format;  // mkfs.fat's options
    const char* kilobytes;
    const char* profile = "noems";
};

class WireSectorsKinds : public testing::TestWithParam<FatKind> {};

TEST_P(WireSectorsKinds, CutPasteAndWriteInASubdirectory) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.profile = GetParam().profile;
    box.stampAll();
    ImageDrive img(box, GetParam().format, GetParam().kilobytes);
    ASSERT_TRUE(img.ok() && img.dir("SUB") && img.file("SUB/A.TXT") && img.file("SUB/B.TXT") && img.file("SUB/C.TXT"));

    Session s(img.options(box, "X:\\SUB"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(cursorTo(s, "A       .TXT"));
    ASSERT_TRUE(press(s, Key::Del));
    ASSERT_TRUE(cursorTo(s, "C       .TXT"));
    ASSERT_TRUE(press(s, Key::Ins));
    ASSERT_TRUE(type(s, "w"));
    ASSERT_TRUE(answerYes(s, "Write directory entry ?"));
    EXPECT_EQ(img.shortNames("SUB"), (std::vector<std::string>{".", "..", "B.TXT", "A.TXT", "C.TXT"}));
    EXPECT_EQ(img.fsckFindings(), "");
}

INSTANTIATE_TEST_SUITE_P(Fat, WireSectorsKinds,
                         testing::Values(FatKind{"FAT12", "-F 12", "1440"}, FatKind{"FAT16", "-F 16", "32768"},
                                         FatKind{"FAT32", "-F 32 -s 1", "40000"},
                                         FatKind{"FAT16WithoutWindows", "-F 16", "32768", "dos622,noems"}),
                         [](const testing::TestParamInfo<FatKind>& info) { return std::string(info.param.name); });

// Shift+W: the deleted slot between the live ones is purged; the live slots come first and an
// end-of-directory slot follows them on the disk.
TEST(WireSectors, RefreshPurgesDeletedSlots) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file("A.TXT") && img.file("GONE.TXT") && img.file("C.TXT") && img.remove("GONE.TXT"));
    ASSERT_EQ(img.rootFirstBytes(3), (std::vector<int>{'A', 0xE5, 'C'}));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(type(s, "W"));
    ASSERT_TRUE(answerYes(s, "Refresh directory entry ?"));
    EXPECT_EQ(img.rootFirstBytes(3), (std::vector<int>{'A', 'C', 0x00}));
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_EQ(img.fsckFindings(), "");
}

// Shift+R starts on the slot's name and writes the new one into the image; a deleted slot given a
// name is live again.
TEST(WireSectors, SectorRenameWritesTheSlotAndRevivesADeletedOne) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file("A.TXT") && img.file("B.TXT") && img.file("GONE.TXT", true) &&
                img.remove("GONE.TXT"));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    struct Case {
        const char* row;      // the row the cursor goes to
        const char* preset;   // what the editor starts with
        const char* newName;  // typed after clearing it
    };
    const Case cases[] = {
        {"B       .TXT", "B.TXT", "NEWNAME.DAT"},
        {"?ONE    .TXT", "?ONE.TXT", "GONE.TXT"},
    };
    ASSERT_TRUE(type(s, "@"));  // the deleted slot is shown
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newName);
        ASSERT_TRUE(cursorTo(s, c.row));
        ASSERT_TRUE(type(s, "R"));
        const int box = windowRowWith(s, " Rename ");
        ASSERT_GE(box, 0) << s.dump();
        EXPECT_NE(s.screen().text(box + 1, 0, 80).find(c.preset), std::string::npos) << s.dump();
        ASSERT_TRUE(press(s, Key::Del, 12));
        ASSERT_TRUE(type(s, c.newName));
        ASSERT_TRUE(press(s, Key::Enter));
        EXPECT_EQ(windowRowWith(s, " Rename "), -1) << s.dump();
    }
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"A.TXT", "NEWNAME.DAT", "GONE.TXT"}));
    EXPECT_EQ(img.fsckFindings(), "");
}

// Shift+A changes attributes and time stamps in the image: for a directory under the cursor
// (which A refuses), and for marked files, one of them with a long name that stays intact.
TEST(WireSectors, ImageAttributesAreWrittenBack) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.dir("SUB") && img.file("B.TXT") && img.file(kLongName));
    ASSERT_EQ(img.attributes("SUB"), "");
    ASSERT_EQ(img.attributes("B.TXT"), "A");

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(cursorTo(s, "SUB"));
    int bells = s.screen().bells();
    ASSERT_TRUE(type(s, "a"));
    EXPECT_EQ(windowRowWith(s, " Attribute "), -1) << "A takes files only\n" << s.dump();
    EXPECT_GT(s.screen().bells(), bells);
    // Hidden on, the date 99-01-02.
    ASSERT_TRUE(type(s, "A"));
    ASSERT_NE(windowRowWith(s, " Attribute "), -1) << s.dump();
    ASSERT_TRUE(type(s, "hd990102"));
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(windowRowWith(s, " Attribute "), -1) << s.dump();
    EXPECT_EQ(img.attributes("SUB"), "H");
    EXPECT_NE(img.listing().find("SUB          <DIR>     1999-01-02"), std::string::npos) << img.listing();

    // B.TXT and the long-named file marked: read-only for both.
    ASSERT_TRUE(cursorTo(s, "B       .TXT"));
    ASSERT_TRUE(press(s, Key::Tab));
    ASSERT_TRUE(cursorTo(s, "LONGFI~1"));
    ASSERT_TRUE(press(s, Key::Tab));
    ASSERT_TRUE(type(s, "A"));
    ASSERT_TRUE(answerYes(s, "Which do change ?"));  // the first choice: Attributes
    ASSERT_NE(windowRowWith(s, " Attribute "), -1) << s.dump();
    ASSERT_TRUE(type(s, "r"));
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(img.attributes("B.TXT"), "AR");
    EXPECT_EQ(img.attributes(kLongName), "AR");
    EXPECT_EQ(img.attributes("SUB"), "H");
    EXPECT_NE(img.listing().find(kLongName), std::string::npos) << img.listing();
    EXPECT_EQ(img.fsckFindings(), "");
}

// A marked long-name slot: its whole run becomes deleted slots in the image, which is written
// back; the file keeps its short name, and a file marked after it is not deleted.
TEST(WireSectors, DeletingALongNameSlotErasesItsRun) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file(kLongName) && img.file("KEEP.TXT"));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    const int shortRow = windowRowWith(s, "LONGFI~1");
    ASSERT_GT(shortRow, 2) << s.dump();
    ASSERT_TRUE(cursorTo(s, s.screen().text(shortRow - 2, 1, 20)));  // the middle slot of the run
    ASSERT_TRUE(press(s, Key::Tab));
    ASSERT_TRUE(cursorTo(s, "KEEP"));
    ASSERT_TRUE(press(s, Key::Tab));
    ASSERT_TRUE(type(s, "d"));
    ASSERT_TRUE(answerYes(s, "Delete entry ?"));
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"LONGFI~1.TXT", "KEEP.TXT"}));
    EXPECT_EQ(img.listing().find(kLongName), std::string::npos) << img.listing();
    EXPECT_EQ(img.rootFirstBytes(4), (std::vector<int>{0xE5, 0xE5, 0xE5, 'L'}));
    EXPECT_EQ(img.fsckFindings(), "");
    // The window shows the directory as it is now: no long-name slots before the short one.
    EXPECT_EQ(windowRowWith(s, "LONGFI~1"), 1) << s.dump();
}

// The launcher's own copy into the image is no write by others, and the FAT the editor keeps is
// read afresh after it: the copy grows a full one-cluster subdirectory by a second cluster, and
// the window reads both from the sectors; W still asks and writes both back.
TEST(WireSectors, OwnCopyIntoTheImageIsReadAlongTheNewChain) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.file("SRC/NEW.TXT", 1500);
    box.stampAll();
    ImageDrive img(box);
    // A floppy's cluster holds 16 slots: ".", ".." and 14 files fill the first one.
    std::vector<std::string> names = {".", ".."};
    ASSERT_TRUE(img.ok() && img.dir("SUB"));
    for (char c = 'A'; c < 'A' + 14; ++c) {
        names.push_back(std::string(1, c) + ".TXT");
        ASSERT_TRUE(img.file("SUB/" + names.back()));
    }

    Session s(box.options("", {"--drive", "X=" + img.path().string(), "D:\\SRC", "X:\\SUB"}));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(cursorTo(s, "NEW"));
    ASSERT_TRUE(type(s, "c"));
    ASSERT_TRUE(s.waitForText(" Copy ")) << s.dump();
    ASSERT_TRUE(press(s, Key::Enter));
    names.push_back("NEW.TXT");
    ASSERT_EQ(img.shortNames("SUB"), names);

    const int bells = s.screen().bells();
    s.sendKey(Key::Tab, Mod::Shift);
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(s.screen().bells(), bells) << "no write by others\n" << s.dump();
    ASSERT_TRUE(type(s, ">"));  // the last entry: the one in the second cluster
    EXPECT_EQ(s.screen().text(barRow(s.screen(), 42), 42, 12), "NEW     .TXT") << s.dump(true);
    ASSERT_TRUE(type(s, "w"));
    ASSERT_TRUE(answerYes(s, "Write directory entry ?"));
    EXPECT_EQ(img.shortNames("SUB"), names);
    EXPECT_EQ(img.fsckFindings(), "");
}

// A file whose short slot was deleted by a program that knows no long names leaves its three
// long-name slots orphaned: with X_Elong the first read from the sectors writes them as deleted
// slots (the image as the window holds it: the live entry first, the deleted slots behind it);
// without it the disk stays as it was.
TEST(WireSectors, OrphanedLongNameSlotsAreErasedWithXElong) {
    REQUIRE_TOOLS();
    struct Case {
        const char* elong;
        std::vector<int> firstBytes;  // of root slots 0-4 after the start
        bool clean;                   // fsck.fat finds nothing to mend
    };
    const Case cases[] = {
        {"1", {'K', 0xE5, 0xE5, 0xE5, 0xE5}, true},
        {"0", {0x43, 0x02, 0x01, 0xE5, 'K'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("X_Elong ") + c.elong);
        LauncherSandbox box;
        box.stampAll();
        box.customize({{"X_Elong", c.elong}});
        ImageDrive img(box);
        ASSERT_TRUE(img.ok() && img.file(kLongName, true) && img.file("KEEP.TXT"));
        // The run's slots hold ordinals 43h (the last, third part), 02h and 01h before the short slot.
        ASSERT_EQ(img.rootFirstBytes(4), (std::vector<int>{0x43, 0x02, 0x01, 'L'}));
        img.pokeRootSlot(3, 0xE5);
        ASSERT_NE(img.fsckFindings(), "");

        Session s(img.options(box));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        EXPECT_NE(windowRowWith(s, "KEEP"), -1) << s.dump();
        EXPECT_EQ(img.rootFirstBytes(5), c.firstBytes);
        EXPECT_EQ(img.fsckFindings().empty(), c.clean) << img.fsckFindings();
        EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"KEEP.TXT"}));
    }
}

// Another program writes the image while the window shows it from its sectors: the volume watch
// beeps, the list is an ordinary list (W and DEL are refused, the disk stays as it was); reading
// the directory from its sectors again takes a fresh lock, and W asks again.
TEST(WireSectors, AWriteByAnotherProgramMakesTheImageStale) {
    REQUIRE_TOOLS();
    LauncherSandbox box;
    box.stampAll();
    ImageDrive img(box);
    ASSERT_TRUE(img.ok() && img.file("A.TXT") && img.file("B.TXT"));

    Session s(img.options(box));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    int bells = s.screen().bells();
    ASSERT_TRUE(img.file("NEW.TXT"));
    ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.bells() > bells; }, "the volume watch's beep"));
    ASSERT_TRUE(s.waitStable());
    bells = s.screen().bells();
    ASSERT_TRUE(cursorTo(s, "B       .TXT"));
    ASSERT_TRUE(press(s, Key::Del));
    EXPECT_GT(s.screen().bells(), bells) << "DEL beeps";
    EXPECT_NE(windowRowWith(s, "B       .TXT"), -1) << "nothing was set aside\n" << s.dump();
    bells = s.screen().bells();
    ASSERT_TRUE(type(s, "w"));
    EXPECT_EQ(windowRowWith(s, "Write directory entry ?"), -1) << s.dump();
    EXPECT_GT(s.screen().bells(), bells);
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"A.TXT", "B.TXT", "NEW.TXT"}));

    // "~" twice: the directory is read through DOS, then from its sectors again.
    ASSERT_TRUE(type(s, "~~"));
    ASSERT_NE(windowRowWith(s, "NEW     .TXT"), -1) << s.dump();
    ASSERT_TRUE(type(s, "w"));
    ASSERT_TRUE(answerYes(s, "Write directory entry ?"));
    EXPECT_EQ(img.shortNames(), (std::vector<std::string>{"A.TXT", "B.TXT", "NEW.TXT"}));
    EXPECT_EQ(img.fsckFindings(), "");
}

// A Japanese long name's slot shows its kanji through the resident Unicode converter; on a machine
// without the converter each of its characters outside the single-byte range shows as "??".
TEST(WireSectors, LongNameSlotShowsKanjiThroughTheUnicodeConverter) {
    REQUIRE_TOOLS();
    struct Case {
        const char* profile;
        const char* slotText;  // the slot's row, after its '>'
    };
    const Case cases[] = {
        {"noems", "\u6f22\u5b57\u306e\u540d\u524d.txt"},
        {"noems,nounicode", "??????????.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        LauncherSandbox box;
        box.profile = c.profile;
        box.stampAll();
        ImageDrive img(box);
        ASSERT_TRUE(img.ok() && img.file("\u6f22\u5b57\u306e\u540d\u524d.txt"));
        Session s(img.options(box));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_NE(windowRowWith(s, std::string(">") + c.slotText), -1) << s.dump();
    }
}

}  // namespace
}  // namespace vx::e2e
