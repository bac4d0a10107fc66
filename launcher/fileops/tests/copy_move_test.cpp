// The copy and move engine over host directories as drives D: and E:.
#include "launcher/fileops/tests/copy_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vx::testing {
namespace {

// Works on the relative paths that tree() returns, so a marker in a directory name counts as much
// as one in a file name. An empty list passes.
bool noTemporaries(const std::vector<std::string>& files) {
    for (const auto& f : files)
        if (f.find("$$$") != std::string::npos || f.find("$$$") != std::string::npos) return false;
    return true;
}

// A table of done, size and expected percent. A size of 0 gives 0 whatever was done, and the
// result is cut, not rounded: 0x7FFFFFFF of 0xFFFFFFFF is 49.99... and must come out as 49.
TEST(CopyArithmetic, PercentOnTheSignificantBits) {
    const struct {
        std::uint32_t done, size;
        int percent;
    } cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {50, 100, 50},
        {65535, 65535, 100},
        {32768, 65536, 50},             // shifted by 8
        {0x00FFFFFF, 0x00FFFFFF, 100},
        {0x01000000, 0x02000000, 50},   // shifted by 16
        {0xFFFFFFFF, 0xFFFFFFFF, 100},  // no overflow near 4 GiB
        {0x7FFFFFFF, 0xFFFFFFFF, 49},
    };
    for (const auto& c : cases) EXPECT_EQ(copyPercent(c.done, c.size), c.percent) << c.done << "/" << c.size;
    // The expected sizes are 64 KB less one unit of the first argument: 65536 - 512 = 65024 and
    // 65536 - 2048 = 63488. Both are whole multiples of that unit (127 * 512 and 31 * 2048). With
    // true as the second argument the size is 32768.
    EXPECT_EQ(copyChunkSize(512, false), 65024u);
    EXPECT_EQ(copyChunkSize(2048, false), 63488u);
    EXPECT_EQ(copyChunkSize(512, true), 32768u);
}

TEST_F(CopyFixture, CopyKeepsBytesStampAttributesAndLongName) {
    // 195,849 bytes: three chunks of 65024 and a rest of 777, so the end of the file does not fall
    // on a chunk boundary.
    const std::string big = pattern(3 * 65024 + 777);  // more than the buffer holds at once
    file("d/src/BIG.DAT", big);
    file("d/src/long name.txt", "long");
    file("d/src/RO.TXT", "ro");
    ::chmod(path("d/src/RO.TXT").c_str(), 0444);
    // UTIME_OMIT leaves the access time alone. The modification time is an even second without a
    // fraction, which a DOS stamp with its two-second steps can hold exactly, so the two files can
    // be compared for equality below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {946728000, 0}};  // 2000-01-01 12:00:00 UTC
    ::utimensat(AT_FDCWD, path("d/src/BIG.DAT").c_str(), times, 0);

    // The second file is named by its short alias, but must arrive under its long name.
    const CopyOutcome out = copy("D:\\SRC", {"BIG.DAT", "LONGNA~1.TXT", "RO.TXT"}, "E:\\");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(read("e/BIG.DAT"), big);
    EXPECT_EQ(read("e/long name.txt"), "long");
    EXPECT_EQ(read("e/RO.TXT"), "ro");
    EXPECT_EQ(fs::last_write_time(path("e/BIG.DAT")), fs::last_write_time(path("d/src/BIG.DAT")));
    // The host's mode 0444 on the source is seen through DOS as the read-only attribute, and the
    // copy must show it too.
    auto ro = dos->getAttributes("E:\\RO.TXT", false);
    ASSERT_TRUE(ro);
    EXPECT_TRUE(*ro & DA_READONLY);
    // tree() sorts by byte value, so the lower-case name comes after the upper-case ones.
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"BIG.DAT", "RO.TXT", "long name.txt"}));
    EXPECT_TRUE(ui.sameNameTitles.empty());
}

TEST_F(CopyFixture, NamesArriveAsTheyStand) {
    // Lower case, mixed case, a double extension, a name outside code page 932: none changes.
    const std::vector<std::string> names = {"readme.txt", "Mixed.Txt", "file.tar.gz", "\xC3\xA9t\xC3\xA9.txt"};
    // Each file holds its own name as its contents, so a file that arrived under another's name
    // would be noticed.
    for (const auto& n : names) file("d/in/" + n, n);
    std::vector<std::string> aliases;
    DosFindRecord r{};
    // The search mask 0x37 takes in read-only, hidden, system, directory and archive entries. The
    // test on the first character drops "." and "..". The aliases are collected instead of written
    // out, so the test does not depend on how they are formed.
    for (DosStatus s = dos->findFirst("D:\\IN\\*.*", 0x37, r); ok(s); s = dos->findNext(r))
        if (r.name[0] != '.') aliases.emplace_back(r.name);
    // Stops here if the search lost a file, since the copy would then be given too short a list.
    ASSERT_EQ(aliases.size(), names.size());
    EXPECT_EQ(copy("D:\\IN", aliases, "E:\\").code, 0);
    for (const auto& n : names) EXPECT_EQ(read("e/" + n), n) << n;
    EXPECT_EQ(tree("e").size(), names.size());
}

TEST_F(CopyFixture, CopyOntoItselfAsksForANewNameUntilItDiffers) {
    file("d/A.TXT", "alpha");
    // The same name, then an empty one, are refused; the third is taken.
    ui.newNames = {"A.TXT", "", "B.TXT"};
    // Source and destination are both D:\, so every accepted name has to differ from A.TXT before
    // a byte is written.
    const CopyOutcome out = copy("D:\\", {"A.TXT"}, "D:\\");
    EXPECT_EQ(out.code, 0);
    // One preset is recorded for each prompt: two refused answers and the one that was taken.
    EXPECT_EQ(ui.newNamePresets.size(), 3u);
    EXPECT_EQ(ui.newNamePresets[0], "A.TXT");
    EXPECT_EQ(read("d/A.TXT"), "alpha");
    EXPECT_EQ(read("d/B.TXT"), "alpha");
    EXPECT_TRUE(ui.sameNameTitles.empty()) << "source = destination forces Rename at first";

    // Escape at the prompt ends everything, silently.
    ui.newNames = {"\x1b"};
    // The source is again its own destination, so the prompt comes up first and the Escape from
    // the script ends the run. The tree below shows that B.TXT from the first run is still the
    // only addition.
    EXPECT_EQ(copy("D:\\", {"A.TXT"}, "D:\\").code, kCancelled);
    EXPECT_EQ(tree("d"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(CopyFixture, TheDestinationNamedByItsLongNameIsStillTheSource) {
    // "MyDirectory" and its alias MYDIRE~1 are one directory: copying a file from one onto the
    // other must never overwrite (delete) the source; it asks for a new name instead.
    file("d/MyDirectory/A.TXT", "keep");
    // This mode replaces existing files without a question, so a prompt can only come from the
    // engine recognizing that both paths lead to one directory. If it compared the texts alone,
    // the source would be treated as a file to overwrite.
    cfg.set_X_copy(SM_OVERWRITE);
    ui.newNames = {"\x1b"};
    const CopyOutcome out = copy("D:\\MYDIRE~1", {"A.TXT"}, "D:\\MyDirectory");
    EXPECT_EQ(out.code, kCancelled);
    EXPECT_EQ(ui.newNamePresets.size(), 1u);
    EXPECT_EQ(read("d/MyDirectory/A.TXT"), "keep");
}

// Each case runs the same three-file copy, and the one-letter contents spell out the result: "sds"
// means A and C were replaced and B was left as it was.
TEST_F(CopyFixture, SameNameModesOfXCopy) {
    // Three files that all exist at the destination; what each X_copy value asks and does.
    const struct {
        std::uint16_t xcopy;
        std::vector<int> answers;
        std::size_t asked;
        const char* expect;  // the destination's contents of A, B, C: s = source, d = old
    } cases[] = {
        {SM_ASK_KEEP, {SM_OVERWRITE}, 1, "sss"},            // asked once, kept
        {SM_ASK_EACH, {SM_OVERWRITE, SM_SKIP, SM_OVERWRITE}, 3, "sds"},
        {SM_ASK_BEFORE, {SM_SKIP}, 1, "ddd"},
        {SM_OVERWRITE, {}, 0, "sss"},
        {SM_SKIP, {}, 0, "ddd"},
        {9, {}, 0, "ddd"},                                  // any other value skips
    };
    for (const auto& c : cases) {
        // Both sides are written again for each case, because the case before may have replaced
        // the old files at the destination.
        for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
            file(std::string("d/") + n, "s");
            file(std::string("e/") + n, "d");
        }
        cfg.set_X_copy(c.xcopy);
        // The answers are taken from the front, one for each question. If the engine asked more
        // often than planned, the empty script would answer -1, which is Escape, and the code
        // would no longer be 0.
        ui.sameName.assign(c.answers.begin(), c.answers.end());
        // The titles pile up over the runs, so they are cleared to count the questions of this
        // case alone.
        ui.sameNameTitles.clear();
        const CopyOutcome out = copy("D:\\", {"A.TXT", "B.TXT", "C.TXT"}, "E:\\");
        EXPECT_EQ(out.code, 0) << c.xcopy;
        EXPECT_EQ(ui.sameNameTitles.size(), c.asked) << c.xcopy;
        // The question asked beforehand concerns all files and carries a general title. The
        // questions asked at a conflict carry the name of the file, here the first one.
        if (c.xcopy == SM_ASK_BEFORE) {
            ASSERT_FALSE(ui.sameNameTitles.empty());
            EXPECT_EQ(ui.sameNameTitles[0], "same name");
        } else if (c.asked > 0) {
            EXPECT_EQ(ui.sameNameTitles[0], "A.TXT");
        }
        const std::string got = read("e/A.TXT") + read("e/B.TXT") + read("e/C.TXT");
        EXPECT_EQ(got, c.expect) << c.xcopy;
        EXPECT_TRUE(noTemporaries(tree("e")));
    }
    // Escape in the menu ends the operation with nothing shown.
    cfg.set_X_copy(SM_ASK_KEEP);
    // Both files exist at the destination after the last case, so the first one already brings up
    // the menu.
    ui.sameName = {-1};
    EXPECT_EQ(copy("D:\\", {"A.TXT", "B.TXT"}, "E:\\").code, kCancelled);
}

TEST_F(CopyFixture, AnOverwrittenFileComesBackWhenItsReplacementFails) {
    const std::string fresh = pattern(300000, 4);
    file("d/F.DAT", fresh);
    file("e/F.DAT", "the old contents");
    // The old file is read-only, so the engine has to get past the attribute to replace the file,
    // and has to put it back when the old file returns.
    ASSERT_EQ(dos->setAttributes("E:\\F.DAT", DA_READONLY, false), DosError::None);
    cfg.set_X_copy(SM_OVERWRITE);
    int reads = 0;
    // One read can report at most 65535 bytes, so 300,000 bytes take at least five reads. The
    // third fails with part of the new file already read and more still to come.
    dos->onRead = [&reads](std::uint16_t, std::size_t) { return ++reads == 3 ? DosError::ReadFault : DosError::None; };
    EXPECT_EQ(copy("D:\\", {"F.DAT"}, "E:\\").code, code(DosError::ReadFault));
    EXPECT_EQ(read("e/F.DAT"), "the old contents");
    // The mask 0x27 keeps read-only, hidden, system and archive. Comparing for equality also
    // proves that the way there and back left no archive bit behind.
    EXPECT_EQ(*dos->getAttributes("E:\\F.DAT", false) & 0x27, DA_READONLY);
    // Exactly one file: neither the set-aside old one nor the unfinished new one stays under
    // another name.
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"F.DAT"}));

    // The same copy without the fault goes through, which shows that the failed run left the
    // destination in a usable state.
    dos->onRead = nullptr;
    EXPECT_EQ(copy("D:\\", {"F.DAT"}, "E:\\").code, 0);
    EXPECT_EQ(read("e/F.DAT"), fresh);
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"F.DAT"}));
}

TEST_F(CopyFixture, AnOverwrittenFileGivesItsRoomOnAFullDisk) {
    // 600 KB of room: the old 400 KB file and the new 500 KB one do not fit side by side.
    dir("small");
    // The limit is 614,400 bytes. Old and new file together would need 900 KB, so the new one fits
    // only if the old one's space is given back during the copy.
    addDrive("F=" + path("small") + ",size=" + std::to_string(600 * 1024));
    file("d/F.DAT", pattern(500 * 1024, 6));
    cfg.set_X_copy(SM_OVERWRITE);
    file("d/OLD.DAT", pattern(400 * 1024, 8));
    // The old file is brought to F: by a copy through DOS and then renamed there, so its bytes are
    // counted against the limit of the drive.
    ASSERT_EQ(copy("D:\\", {"OLD.DAT"}, "F:\\").code, 0);
    ASSERT_EQ(dos->rename("F:\\OLD.DAT", "F:\\F.DAT", true), DosError::None);
    EXPECT_EQ(copy("D:\\", {"F.DAT"}, "F:\\").code, 0);
    // The engine has to make room by itself, without turning to the user. An empty script would
    // answer Break and fail the copy.
    EXPECT_EQ(ui.diskFullAsked, 0);
    // The two files have different seeds, so old contents left in place would not match.
    EXPECT_EQ(read("small/F.DAT"), pattern(500 * 1024, 6));
    EXPECT_EQ(tree("small"), (std::vector<std::string>{"F.DAT"}));
}

// Runs one copy for each pair of stamps and reads from the destination's contents whether it was
// replaced. In the last case the time of day is the same and only the date differs by 86,400
// seconds, so the date must decide.
TEST_F(CopyFixture, NewDateOnlyComparesDateThenTime) {
    const struct {
        long long sourceSeconds, destSeconds;
        const char* expect;
    } cases[] = {
        {1000000000, 1000000000, "old"},  // equal stamps: skipped
        {1000000000, 1000000002, "old"},  // destination newer
        {1000000002, 1000000000, "new"},  // two seconds later (one DOS step)
        {1000086400, 1000000000, "new"},  // a day later
    };
    cfg.set_X_copy(SM_NEWER);
    for (const auto& c : cases) {
        // Writing the files gives them the present time, so the chosen stamps have to be set after
        // this.
        file("d/F.TXT", "new");
        file("e/F.TXT", "old");
        struct timespec s[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.sourceSeconds), 0}};
        struct timespec d[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.destSeconds), 0}};
        ::utimensat(AT_FDCWD, path("d/F.TXT").c_str(), s, 0);
        ::utimensat(AT_FDCWD, path("e/F.TXT").c_str(), d, 0);
        EXPECT_EQ(copy("D:\\", {"F.TXT"}, "E:\\").code, 0);
        EXPECT_EQ(read("e/F.TXT"), c.expect) << c.sourceSeconds << " " << c.destSeconds;
    }
}

TEST_F(CopyFixture, ArchiveOnlyCopiesArchivedSourcesAndClearsTheirBit) {
    file("d/ARC.TXT", "new");
    file("d/PLAIN.TXT", "new");
    file("d/FRESH.TXT", "new");
    file("e/ARC.TXT", "old");
    file("e/PLAIN.TXT", "old");
    // The attributes are set through DOS for all three files, so the test does not rest on what a
    // file made on the host starts with.
    ASSERT_EQ(dos->setAttributes("D:\\ARC.TXT", DA_ARCHIVE, false), DosError::None);
    ASSERT_EQ(dos->setAttributes("D:\\PLAIN.TXT", 0, false), DosError::None);
    ASSERT_EQ(dos->setAttributes("D:\\FRESH.TXT", DA_ARCHIVE, false), DosError::None);
    cfg.set_X_copy(SM_ARCHIVE);
    const CopyOutcome out = copy("D:\\", {"ARC.TXT", "PLAIN.TXT", "FRESH.TXT"}, "E:\\");
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.rereadAll);
    EXPECT_EQ(read("e/ARC.TXT"), "new");
    EXPECT_EQ(read("e/PLAIN.TXT"), "old");
    EXPECT_EQ(read("e/FRESH.TXT"), "new");  // no destination: copied without the test
    // Only a source that passed the archive test loses its bit. FRESH.TXT had no counterpart, was
    // copied without the test and keeps its bit.
    EXPECT_EQ(*dos->getAttributes("D:\\ARC.TXT", false) & DA_ARCHIVE, 0);
    EXPECT_NE(*dos->getAttributes("D:\\FRESH.TXT", false) & DA_ARCHIVE, 0);
}

TEST_F(CopyFixture, MoveOnOneDriveRenamesAndRemovesTheEmptiedDirectories) {
    file("d/src/TREE/A.TXT", "a");
    file("d/src/TREE/SUB/B.TXT", "b");
    file("d/src/TOP.TXT", "t");
    dir("d/dst");
    // The hook runs when the delete question is asked, after the engine's work and before the
    // deletion, and so sees the state between the two steps.
    ui.onAskDelete = [&] {
        // The files went by renaming before the question.
        EXPECT_EQ(tree("d/dst"), (std::vector<std::string>{"TOP.TXT", "TREE/A.TXT", "TREE/SUB/B.TXT"}));
        // Renaming empties the source directories but does not remove them. That is left to the
        // deletion that follows the question.
        EXPECT_TRUE(exists("d/src/TREE/SUB"));
        return true;
    };
    const CopyOutcome out = copy("D:\\SRC", {"TREE", "TOP.TXT"}, "D:\\DST", true);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.deletionDue);
    // copy() hands this value to the delete request as deleteFiles. On one drive it is false,
    // since the renamed files are already gone and only directories are left to remove.
    EXPECT_FALSE(out.copiedToOtherDrive);
    EXPECT_EQ(ui.askDeleteAsked, 1);
    EXPECT_EQ(ui.confirmed, (std::vector<std::string>{"TREE"}));  // X_datr asks for the directory
    EXPECT_FALSE(exists("d/src/TREE"));
    EXPECT_FALSE(exists("d/src/TOP.TXT"));
    EXPECT_EQ(read("d/dst/TREE/SUB/B.TXT"), "b");
}

TEST_F(CopyFixture, MoveAcrossDrivesCopiesEverythingBeforeDeletingAnything) {
    file("d/src/TREE/A.TXT", pattern(100000, 2));
    file("d/src/TREE/SUB/B.TXT", "b");
    file("d/src/TOP.TXT", "t");
    // At the question both sides must hold all three files. If a source were deleted as soon as
    // its copy was done, it would already be missing here.
    ui.onAskDelete = [&] {
        EXPECT_EQ(tree("e"), (std::vector<std::string>{"TOP.TXT", "TREE/A.TXT", "TREE/SUB/B.TXT"}));
        EXPECT_EQ(tree("d/src"), (std::vector<std::string>{"TOP.TXT", "TREE/A.TXT", "TREE/SUB/B.TXT"}));
        return true;
    };
    const CopyOutcome out = copy("D:\\SRC", {"TREE", "TOP.TXT"}, "E:\\", true);
    EXPECT_EQ(out.code, 0);
    // Here the files themselves must be deleted at the source, so the value is true and copy()
    // passes it on.
    EXPECT_TRUE(out.copiedToOtherDrive);
    EXPECT_EQ(ui.askDeleteAsked, 1);
    EXPECT_TRUE(tree("d/src").empty());
    EXPECT_FALSE(exists("d/src/TREE"));
    EXPECT_EQ(read("e/TREE/A.TXT"), pattern(100000, 2));

    // Answering No keeps every source.
    file("d/src/X.TXT", "x");
    ui.onAskDelete = [] { return false; };
    // The code is still 0: the copying succeeded, and declining the deletion is not an error.
    EXPECT_EQ(copy("D:\\SRC", {"X.TXT"}, "E:\\", true).code, 0);
    EXPECT_EQ(read("d/src/X.TXT"), "x");
    EXPECT_EQ(read("e/X.TXT"), "x");
}

TEST_F(CopyFixture, AMoveNeverDeletesSkippedSources) {
    // Files skipped by "Skipped same file" stay where they are, with their directories, on one
    // drive and across drives; the rest is moved.
    for (const char* target : {"D:\\DST", "E:\\"}) {
        // The same place as target, written relative to the host's temporary directory.
        const std::string destRel = std::string(target) == "E:\\" ? "e" : "d/dst";
        // The pass before leaves skipped sources behind, so both sides start empty each time.
        fs::remove_all(path("d/src"));
        fs::remove_all(path(destRel));
        dir(destRel);
        file("d/src/TREE/KEEP.TXT", "source keep");
        file("d/src/TREE/GO.TXT", "go");
        file("d/src/TREE/SUB/DEEP.TXT", "source deep");
        file("d/src/TOP.TXT", "source top");
        // Conflicts at three depths: in a directory, in its subdirectory and among the marked
        // names. GO.TXT is the only file without one, so it alone may leave the source.
        file(destRel + "/TREE/KEEP.TXT", "dest keep");
        file(destRel + "/TREE/SUB/DEEP.TXT", "dest deep");
        file(destRel + "/TOP.TXT", "dest top");
        cfg.set_X_copy(SM_SKIP);
        ui.confirmed.clear();
        // copy() gives the engine's record of moved entries to the deletion. That record is what
        // keeps the skipped files out of it.
        const CopyOutcome out = copy("D:\\SRC", {"TREE", "TOP.TXT"}, target, true);
        EXPECT_EQ(out.code, 0) << target;
        EXPECT_EQ(tree("d/src"), (std::vector<std::string>{"TOP.TXT", "TREE/KEEP.TXT", "TREE/SUB/DEEP.TXT"}))
            << target;
        EXPECT_EQ(read("d/src/TREE/KEEP.TXT"), "source keep");
        EXPECT_EQ(read("d/src/TREE/SUB/DEEP.TXT"), "source deep");
        EXPECT_EQ(read("d/src/TOP.TXT"), "source top");
        EXPECT_EQ(read(destRel + "/TREE/GO.TXT"), "go") << target;
        EXPECT_EQ(read(destRel + "/TREE/KEEP.TXT"), "dest keep");
        EXPECT_FALSE(exists("d/src/TREE/GO.TXT")) << target;
        EXPECT_EQ(deleted.code, DosError::None) << "a kept directory stays quietly";
    }
}

TEST_F(CopyFixture, AWideTreeMovesWholeOnOneDriveAndAcross) {
    // More subdirectories than the searches DOS keeps open at once, while renames empty them.
    for (const char* target : {"D:\\DST", "E:\\"}) {
        const std::string destRel = std::string(target) == "E:\\" ? "e" : "d/dst";
        fs::remove_all(path(destRel));
        dir(destRel);
        // 50 subdirectories with one file each and 50 files beside them make the 100 files
        // expected below. On one drive the entries vanish from the directory while it is still
        // being searched, and none may be passed over for that.
        for (int i = 0; i < 50; ++i) {
            file("d/src/WIDE/SUB" + std::to_string(i) + "/F.TXT", std::to_string(i));
            file("d/src/WIDE/G" + std::to_string(i) + ".TXT", std::to_string(i));
        }
        EXPECT_EQ(copy("D:\\SRC", {"WIDE"}, target, true).code, 0) << target;
        EXPECT_EQ(tree(destRel).size(), 100u) << target;
        // The directory can only be gone if all 50 subdirectories were emptied and removed first.
        EXPECT_FALSE(exists("d/src/WIDE")) << target;
    }
}

TEST_F(CopyFixture, AMarkedDotCopiesTheContentsIntoTheDestinationItself) {
    file("d/My Source/A.TXT", "a");
    file("d/My Source/SUB/B.TXT", "b");
    dir("e/OUT");
    // "." stands for the directory the walk starts in. Its contents go straight into OUT, and no
    // directory named after the source is made there.
    const CopyOutcome out = copy("D:\\MYSOUR~1", {"."}, "E:\\OUT");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"OUT/A.TXT", "OUT/SUB/B.TXT"}));

    // Moved across drives, the contents leave and the directory itself stays.
    fs::remove_all(path("e/OUT"));
    // OUT is made afresh, because files left from the copy would be conflicts, and the empty
    // script answers those with Escape.
    dir("e/OUT");
    EXPECT_EQ(copy("D:\\MYSOUR~1", {"."}, "E:\\OUT", true).code, 0);
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"OUT/A.TXT", "OUT/SUB/B.TXT"}));
    EXPECT_TRUE(fs::is_directory(path("d/My Source")));
    EXPECT_TRUE(fs::is_empty(path("d/My Source")));
}

TEST_F(CopyFixture, ACopyIntoItselfIsRefused) {
    file("d/SRC/A.TXT", "a");
    file("d/SRCX/B.TXT", "b");
    file("d/LongDirectory/C.TXT", "c");
    const struct {
        const char* from;
        const char* name;
        const char* to;
    } cases[] = {
        {"D:\\", "SRC", "D:\\SRC"},              // onto itself
        {"D:\\", "SRC", "D:\\SRC\\INNER"},       // below itself
        {"D:\\", "LONGDI~1", "D:\\LongDirectory\\IN"}, // below itself through its long name
    };
    // The same where the places have no host path (inside a disk image): the long name is matched
    // to its alias through the long-name search.
    for (const bool noHostPaths : {false, true}) {
        // With this set, hostPathOf() answers PathNotFound, so the engine cannot compare host
        // paths and has to tell from the DOS names alone.
        dos->noHostPaths = noHostPaths;
        for (const auto& c : cases) {
            shownByWalk.clear();
            EXPECT_EQ(copy(c.from, {c.name}, c.to).code, code(DosError::FileExists)) << c.to << " " << noHostPaths;
            // 80 is the DOS code for an existing file. The walk records it once, as the refusal
            // came back from the operation and stopped the walk.
            EXPECT_EQ(shownByWalk, (std::vector<std::uint8_t>{80}));
        }
        EXPECT_EQ(tree("d/SRC"), (std::vector<std::string>{"A.TXT"}));
        EXPECT_FALSE(exists("d/LongDirectory/IN"));
    }
}

// A sibling whose name starts with the directory's name is not inside it: the copy goes ahead,
// by the text of the paths and where there are no host paths.
TEST_F(CopyFixture, ADirectoryIsCopiedIntoASiblingThatStartsAlike) {
    file("d/SRC/A.TXT", "a");
    dir("d/SRCX");
    // Both ways of comparing must find the end of a name: "D:\SRC" is a prefix of "D:\SRCX" as
    // text, but not as a path.
    for (const bool noHostPaths : {false, true}) {
        dos->noHostPaths = noHostPaths;
        shownByWalk.clear();
        EXPECT_EQ(copy("D:\\", {"SRC"}, "D:\\SRCX").code, 0) << noHostPaths;
        EXPECT_TRUE(shownByWalk.empty());
        EXPECT_EQ(tree("d/SRCX"), (std::vector<std::string>{"SRC/A.TXT"}));
        // Removed for the second pass, which would otherwise meet the file of the first as a
        // conflict.
        fs::remove_all(path("d/SRCX/SRC"));
    }
}

// A directory link inside a copied tree is not entered: a link back up ("..") would copy the
// tree into itself until the paths grow too long. The rest of the tree is copied.
TEST_F(CopyFixture, ADirectoryLinkInsideACopiedTreeIsNotEntered) {
    file("d/A/F.TXT", "f");
    file("d/A/SUB/G.TXT", "g");
    // One link leads to the parent of the copied directory and the other to the root of the host,
    // so both a loop and a way out of the tree are covered.
    ASSERT_EQ(::symlink("..", path("d/A/UP").c_str()), 0);
    ASSERT_EQ(::symlink("/", path("d/A/SUB/ROOT").c_str()), 0);
    dir("e");
    EXPECT_EQ(copy("D:\\", {"A"}, "E:\\").code, 0);
    // Leaving out a link is not an error, and nothing is shown for it.
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(tree("e"), (std::vector<std::string>{"A/F.TXT", "A/SUB/G.TXT"}));
}

TEST_F(CopyFixture, AMissingDestinationDriveIsNotReadyBeforeAnythingIsCopied) {
    file("d/A.TXT", "a");
    // SetUp only adds D: and E:, so Q: has no entry in the drive table.
    const CopyOutcome out = copy("D:\\", {"A.TXT"}, "Q:\\");
    EXPECT_EQ(out.code, code(DosError::NotReady));
    // 21 is NotReady. It is shown once through the dialog interface.
    EXPECT_EQ(ui.errors, (std::vector<std::uint8_t>{21}));
}

TEST_F(CopyFixture, ASecondStartWhileRunningReturnsAtOnce) {
    file("d/A.TXT", pattern(70000));
    bool nestedTried = false;
    ui.onProgress = [&](std::uint32_t) {
        // Progress may be reported again after the nested attempt. The mark is set before the
        // nested call, so there is only one attempt.
        if (nestedTried) return;
        nestedTried = true;
        CopyRequest r;
        r.sourceDirectory = "D:\\";
        r.destinationText = "E:\\";
        r.buffer = buffer;
        // Called from inside the running copy and with the same buffer. The nested call must
        // return before it touches the buffer, or it would spoil the data of the outer copy.
        const CopyOutcome nested = copier->copyMove(r, walk("D:\\", {"A.TXT"}), ui);
        EXPECT_TRUE(nested.running);
        EXPECT_EQ(nested.code, 4);
    };
    EXPECT_EQ(copy("D:\\", {"A.TXT"}, "E:\\").code, 0);
    EXPECT_TRUE(nestedTried);
    // The mark that a copy is running is taken back at the end, or no later copy could start.
    EXPECT_FALSE(copier->running());
}

// --- The destination fills up ---

class DiskFullTest : public CopyFixture {
protected:
    void SetUp() override {
        // The base comes first: it creates the loader that addDrive() works on and the directory d
        // for the source file.
        CopyFixture::SetUp();
        fs::create_directories(path("disk1"));
        fs::create_directories(path("disk2"));
        fs::create_directories(path("disk3"));
        addDrive("F=" + path("disk1") + ",removable,size=" + std::to_string(kDisk));
        source = pattern(1 << 20, 7);  // 1 MB
        file("d/BIG.DAT", source);
        struct timespec t[2] = {{0, UTIME_OMIT}, {1200000000, 0}};  // an even second: a DOS stamp
        ::utimensat(AT_FDCWD, path("d/BIG.DAT").c_str(), t, 0);
        // Each new disk is the next host directory, empty, with the same limit.
        ui.onInsertDisk = [this] {
            ++disk;
            // The drives are counted from A: as 0, so 5 is F:.
            DriveEntry& f = loader->dosState().drives[5];
            const std::string next = path("disk" + std::to_string(disk));
            std::snprintf(f.root, sizeof f.root, "%s", next.c_str());
            // Without this the new disk would count as full from the start, as the bytes of the
            // one before would still stand against the limit.
            f.bytesUsed = 0;
            // From disk3 on there is room for 4 MB, so the rest of a split file, or the whole
            // file, fits.
            if (disk > 2) f.sizeLimit = 4u << 20;
            dos->resetDisk();
        };
    }
    // 409,600 bytes. The source has 1,048,576, so a split fills two disks and leaves 229,376 bytes
    // for the third.
    static constexpr std::uint64_t kDisk = 400 * 1024;
    std::string source;
    // The number of the disk now in the drive. The hook counts it up before use, so the first
    // change brings disk2 unless a test sets another start.
    int disk = 1;
};

TEST_F(DiskFullTest, SplitContinuesOnTheNextDiskWithTheRest) {
    ui.diskAnswers = {DiskFullAnswer::Split, DiskFullAnswer::Split};
    const CopyOutcome out = copy("D:\\", {"BIG.DAT"}, "F:\\");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(ui.diskFullAsked, 2);
    EXPECT_EQ(ui.disksInserted, 2);
    // Every byte of the source is on the disks, in order, each piece under the same name.
    const std::string a = read("disk1/BIG.DAT"), b = read("disk2/BIG.DAT"), c = read("disk3/BIG.DAT");
    // The disk is filled to the last byte. With chunks of 65024 that is six whole ones and 19,456
    // bytes of the seventh, so the next disk has to go on from the middle of a chunk.
    EXPECT_EQ(a.size(), kDisk);
    EXPECT_EQ(b.size(), kDisk);
    EXPECT_EQ(a + b + c, source);
    for (const char* d : {"disk1", "disk2", "disk3"}) {
        EXPECT_EQ(tree(d), (std::vector<std::string>{"BIG.DAT"})) << d;
        // Each piece carries the stamp of the source.
        EXPECT_EQ(fs::last_write_time(path(std::string(d) + "/BIG.DAT")), fs::last_write_time(path("d/BIG.DAT")));
    }
    EXPECT_EQ(read("d/BIG.DAT"), source);
}

TEST_F(DiskFullTest, RetryStartsTheWholeFileAgainOnTheNextDisk) {
    // The hook counts up to 3 from here. On disk2, with its 400 KB, the whole file would run into
    // the limit again.
    disk = 2;  // the next disk is disk3, which holds 4 MB
    ui.diskAnswers = {DiskFullAnswer::Retry};
    const CopyOutcome out = copy("D:\\", {"BIG.DAT"}, "F:\\");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(ui.disksInserted, 1);
    EXPECT_TRUE(tree("disk1").empty()) << "the partial file is deleted from the full disk";
    // The file starts again from its first byte. Going on from where disk1 was full would leave
    // only the tail here.
    EXPECT_EQ(read("disk3/BIG.DAT"), source);
}

TEST_F(DiskFullTest, BreakDeletesThePartAndReportsWriteFault) {
    ui.diskAnswers = {DiskFullAnswer::Break};
    const CopyOutcome out = copy("D:\\", {"BIG.DAT"}, "F:\\");
    EXPECT_EQ(out.code, code(DosError::WriteFault));
    // 29 is WriteFault, recorded by the walk when the operation returned it.
    EXPECT_EQ(shownByWalk, (std::vector<std::uint8_t>{29}));
    EXPECT_TRUE(tree("disk1").empty());
    EXPECT_EQ(loader->dosState().drives[5].bytesUsed, 0u) << "the deleted part gave its space back";
    EXPECT_EQ(read("d/BIG.DAT"), source);
}

TEST_F(DiskFullTest, AMoveThatBreaksDeletesNothing) {
    ui.diskAnswers = {DiskFullAnswer::Break};
    const CopyOutcome out = copy("D:\\", {"BIG.DAT"}, "F:\\", true);
    EXPECT_EQ(out.code, code(DosError::WriteFault));
    // copy() starts the deletion only when this is set, so the source cannot be reached after a
    // failed move.
    EXPECT_FALSE(out.deletionDue);
    EXPECT_EQ(ui.askDeleteAsked, 0);
    EXPECT_EQ(read("d/BIG.DAT"), source);
}

// --- Faults: nothing is lost, nothing half-written looks complete ---

TEST_F(CopyFixture, FaultsInTheMiddleLeaveTheSourceAndNoPartialFile) {
    const std::string big = pattern(500000, 3);
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::uint8_t code;
    } cases[] = {
        {"ESC", [&] { ui.escAfterPolls = 4; }, kCancelled},
        {"read error", [&] {
             // The counter is copied into the hook, and arrange() installs a new hook for each
             // run. So the copy and the move both count from 0 and fail at the same read.
             int reads = 0;
             dos->onRead = [reads](std::uint16_t, std::size_t) mutable {
                 return ++reads == 3 ? DosError::ReadFault : DosError::None;
             };
         }, code(DosError::ReadFault)},
        {"write refused", [&] {
             int writes = 0;
             dos->onWrite = [writes](std::uint16_t, std::size_t) mutable {
                 return ++writes == 2 ? DosError::WriteProtect : DosError::None;
             };
         }, code(DosError::WriteProtect)},
    };
    for (const auto& c : cases) {
        for (bool move : {false, true}) {
            // The destination is emptied so that files from the run before cause no conflict.
            fs::remove_all(path("e"));
            dir("e");
            file("d/src/DIR/BIG.DAT", big);
            file("d/src/DIR/SMALL.TXT", "small");
            ui.escAfterPolls = -1;
            // escPressed() compares the running count with escAfterPolls. With 4 set, the fifth
            // poll is the first to report ESC, and a count left from an earlier run would bring it
            // too soon.
            ui.polls = 0;
            ui.askDeleteAsked = 0;
            dos->onRead = nullptr;
            dos->onWrite = nullptr;
            c.arrange();
            const CopyOutcome out = copy("D:\\SRC", {"DIR"}, "E:\\", move);
            EXPECT_EQ(out.code, c.code) << c.what;
            // A move that failed must end before the question, since a Yes would delete sources
            // that have no copy.
            EXPECT_EQ(ui.askDeleteAsked, 0) << c.what;
            EXPECT_EQ(read("d/src/DIR/BIG.DAT"), big) << c.what << " move " << move;
            EXPECT_EQ(read("d/src/DIR/SMALL.TXT"), "small");
            // SMALL.TXT may or may not have arrived, depending on the order of the search, so the
            // loop only rules out what must not be there.
            for (const auto& f : tree("e")) {
                EXPECT_NE(f, "DIR/BIG.DAT") << c.what << ": a partial copy under the final name";
                EXPECT_EQ(f.find("$$$"), std::string::npos) << c.what << ": a temporary left behind";
            }
        }
    }
    dos->onRead = nullptr;
    dos->onWrite = nullptr;
}

TEST_F(CopyFixture, TheLauncherKilledInTheMiddleOfACopyOrMove) {
    // The launcher dies after a chunk of the file was written. Afterwards the source is whole,
    // and the destination holds no file under the final name that looks complete.
    const std::string big = pattern(600000, 5);
    for (bool move : {false, true}) {
        fs::remove_all(path("e"));
        dir("e");
        file("d/src/DIR/BIG.DAT", big);
        file("d/src/DIR/A.TXT", "a");
        // The child gets its own copy of the fixture's memory but works on the same host
        // directories. Killing it leaves the files as a dead launcher would, while the parent can
        // go on and look at them.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ui.onProgress = [](std::uint32_t done) {
                // SIGKILL cannot be caught and runs no destructors, so nothing gets tidied up. The
                // count is for the current file, so A.TXT with its one byte never reaches the
                // limit and the kill falls within BIG.DAT.
                if (done > 100000) ::raise(SIGKILL);
            };
            copy("D:\\SRC", {"DIR"}, "E:\\", move);
            ::_exit(0);  // not reached: the kill comes first
        }
        int status = 0;
        // The parent must wait until the child is gone, or it would look at files that are still
        // changing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it was killed";
        EXPECT_EQ(read("d/src/DIR/BIG.DAT"), big) << "move " << move;
        EXPECT_EQ(read("d/src/DIR/A.TXT"), "a");
        EXPECT_FALSE(exists("e/DIR/BIG.DAT")) << "move " << move;
        // Whether A.TXT was copied before the kill depends on the order of the search, so a
        // finished A.TXT is allowed and not required. Everything else must be recognizable as a
        // temporary.
        for (const auto& f : tree("e")) {
            const bool complete = f == "DIR/A.TXT" && read("e/" + f) == "a";
            const bool temporary = f.find("$$$") != std::string::npos;
            EXPECT_TRUE(complete || temporary) << f;
        }
    }
}

TEST_F(CopyFixture, TheLauncherKilledInTheMiddleOfAMoveOnOneDrive) {
    // Killed between two renames: every file is whole in exactly one of the two places.
    file("d/src/DIR/A.TXT", "a");
    file("d/src/DIR/B.TXT", "b");
    file("d/src/DIR/C.TXT", "c");
    dir("d/dst");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int shown = 0;
        ui.onPath = [&shown](std::string_view) {
            // A path is shown before its file is renamed, so at the second one exactly one rename
            // is done.
            if (++shown == 2) ::raise(SIGKILL);
        };
        copy("D:\\SRC", {"DIR"}, "D:\\DST", true);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        const bool atSource = exists(std::string("d/src/DIR/") + name);
        const bool atDest = exists(std::string("d/dst/DIR/") + name);
        // Unequal means exactly one is true: the file is neither lost nor present twice.
        EXPECT_NE(atSource, atDest) << name;
        const std::string content = read(std::string(atSource ? "d/src/DIR/" : "d/dst/DIR/") + name);
        // The contents are the first letter of the name in lower case: "B.TXT" holds "b".
        EXPECT_EQ(content, std::string(1, static_cast<char>(name[0] - 'A' + 'a'))) << name;
    }
    EXPECT_EQ(tree("d/dst").size(), 1u);
}

TEST_F(CopyFixture, DeepTreesFailWithPathNotFoundInsteadOfOverrunning) {
    state.systemFlags = SF_WINDOWS;  // short names: 80-character paths
    std::string rel = "d/DEEP";
    // Below E:\COPY\DEEP (12 characters) the first ten levels add 7 each and the last two 8 each:
    // 12 + 70 + 16 = 98 before the file name. The limit of 80 is passed at LEVEL9, with 82.
    for (int i = 0; i < 12; ++i) rel += "/LEVEL" + std::to_string(i);
    file(rel + "/F.TXT", "f");
    const CopyOutcome out = copy("D:\\", {"DEEP"}, "E:\\COPY");
    EXPECT_EQ(out.code, code(DosError::PathNotFound));
    EXPECT_TRUE(exists(rel + "/F.TXT"));
}

TEST_F(CopyFixture, TheMoveCommandThroughTheLaunchersDialogs) {
    file("d/src/A.TXT", pattern(200000, 9));
    file("d/src/B.TXT", "b");
    std::vector<FileEntry> otherList(kMaxEntries);
    // The second window needs a list of its own, as its memory is what serves as the copy buffer
    // here.
    state.windows[1].entries = otherList.data();
    state.windows[1].path.assign("E:\\");
    state.currentWindow = 0;
    state.current.directory.assign("D:\\SRC");
    state.current.displayName.assign("A.TXT");
    state.active().markCount = 0;
    // No work buffer: window 1's list is borrowed, and that window is re-read.
    const CopyBufferChoice buffer = chooseCopyBuffer(state, *dos, 0, 0);
    ASSERT_EQ(buffer.buffer.size(), 32768u);
    EXPECT_EQ(buffer.borrowedWindow, 1);

    std::vector<std::string> titles, presets;
    FileCommandContext c{state, *dos, *files, screen, keys, walk("D:\\SRC", {"A.TXT"}), {}, {}};
    // Leaves the text as it was given and answers Enter, so the preset becomes the destination.
    c.editLine = [&](std::string_view title, std::span<char> text, std::size_t, std::uint16_t, std::uint8_t) {
        titles.emplace_back(title);
        presets.emplace_back(text.data());
        return KC_ENTER;  // the preset: the other window's path
    };
    // Only the Y is scripted. Later keys would be ENTER, the fixture's answer when the queue is
    // empty.
    keys.queue = {'Y'};  // "Delete entry ?"
    const CommandResult r = copyMoveCommand(c, *copier, true, buffer);
    EXPECT_EQ(titles, (std::vector<std::string>{" Move "}));
    EXPECT_EQ(presets, (std::vector<std::string>{"E:\\"}));
    EXPECT_EQ(read("e/A.TXT"), pattern(200000, 9));
    EXPECT_FALSE(exists("d/src/A.TXT"));
    EXPECT_EQ(read("d/src/B.TXT"), "b");
    // The borrowed window's entries were overwritten by file data, so the windows have to be read
    // again before they are shown.
    EXPECT_EQ(r.loopRequest & FR_REREAD_ALL, FR_REREAD_ALL);
    EXPECT_EQ(r.findNameRequest, FR_FIND_BOTH);
    EXPECT_EQ(r.findName.view(), "A.TXT");
    EXPECT_EQ(screen.savesOutstanding(), 0) << "the band and the question are gone";
}

TEST_F(CopyFixture, TheCopyBufferIsTheWorkBufferUnlessTheViewerHoldsIt) {
    std::uint16_t largest = 0;
    // A paragraph has 16 bytes, so 4096 of them are the 65,536 bytes of the first case.
    auto block = dos->allocate(4096, largest);
    ASSERT_TRUE(block);
    std::vector<FileEntry> list0(kMaxEntries), list1(kMaxEntries);
    state.windows[0].entries = list0.data();
    state.windows[1].entries = list1.data();
    // 2048 paragraphs are 32,768 bytes and just enough. 2047 are 32,752, which is 16 bytes short,
    // so the choice falls on the list of the window that is not active.
    const struct {
        std::uint16_t flags;
        std::uint16_t freeParagraphs;
        std::uint8_t active;
        std::size_t bytes;
        int borrowed;
    } cases[] = {
        {0, 4096, 0, 65536, -1},
        {0, 2048, 0, 32768, -1},               // 32 KB is enough
        {0, 2047, 0, 32768, 1},                // less: the other window's list
        {SF_VIEWER_MEMORY, 4096, 0, 32768, 1}, // the viewer holds the work buffer
        {SF_VIEWER_MEMORY, 4096, 1, 32768, 0}, // window 1 active: window 0's list
    };
    for (const auto& c : cases) {
        state.systemFlags = static_cast<std::uint16_t>(SF_WINDOWS | SF_LONG_NAMES | c.flags);
        state.currentWindow = c.active;
        const CopyBufferChoice b = chooseCopyBuffer(state, *dos, block->segment, c.freeParagraphs);
        EXPECT_EQ(b.buffer.size(), c.bytes) << c.freeParagraphs << " " << c.flags;
        EXPECT_EQ(b.borrowedWindow, c.borrowed) << c.freeParagraphs << " " << c.flags;
        // A borrowed buffer must start at the other window's entry list, and an unborrowed one at
        // the allocated block.
        if (c.borrowed >= 0)
            EXPECT_EQ(static_cast<void*>(b.buffer.data()), static_cast<void*>(state.windows[static_cast<std::size_t>(c.borrowed)].entries));
        else
            EXPECT_EQ(b.buffer.data(), dos->memoryAt(block->segment, c.bytes));
    }
    dos->freeBlock(block->segment);
}

TEST_F(CopyFixture, TheBandShowsThePathAndTheProgressBelow) {
    FileCommandContext c{state, *dos, *files, screen, keys, {}, {}, {}};
    ScreenCopyUi band(c);
    band.openBand();
    band.showPath("E:\\DIR\\A.TXT");
    band.showProgress(42, 1234567, 3, 10);
    // The band starts at a quarter of the screen height, row 6 of the fixture's 24.
    const int row = 24 / 4;
    // Collects the characters of one row and ignores their colours.
    auto rowText = [&](int r) {
        std::string t;
        for (int col = 0; col < 80; ++col) t += static_cast<char>(video.at(col, r).ch);
        return t;
    };
    const std::string path = rowText(row);
    // "%76s": the formatter pads a string on the right to exactly 76 bytes, so a shorter path
    // blanks out what a longer one left.
    EXPECT_EQ(path.substr(2, 76), "E:\\DIR\\A.TXT" + std::string(76 - 12, ' '));
    const std::string progress = rowText(row + 1);
    // The fields have fixed widths, so a new line covers the old one: 5 for the percentage, 14 for
    // the grouped byte count, 11 for the text and 10 for the counters make the 40 compared here.
    EXPECT_EQ(progress.substr(2, 40), "  42%     1,234,567bytes done(   3/  10)");
    band.closeBand();
    // Closing the band must give back the screen area that opening it saved.
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

}  // namespace
}  // namespace vx::testing
