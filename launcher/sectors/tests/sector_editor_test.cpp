/*
 * Drives the sector editor against FAT images that are filled with mtools commands, then checks
 * the outcome from two sides: the window's list in memory, and the directory as mdir, the raw
 * slots and fsck see it on disk. The usual path is to make a drive, put files on it, mount it,
 * read a directory into the window, run an editor command and compare. The order matters, because
 * the read takes the lock, loads the FAT and fills the entries that the commands change. The
 * fixture's settings, window, beep count and log of sector calls carry over between steps of one
 * test, so several expected values depend on what ran before them.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "launcher/sectors/screen_sector_ui.h"
#include "launcher/sectors/tests/sector_fixture.h"

namespace vx::sectors_testing {
namespace {

// Builds names that fit 8.3 when the prefix is short, so a file takes one directory slot and slot
// numbers can be worked out from the count. With prefix "F", number 1022 gives F1022.TXT.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char name[16];
        // With four digits, a prefix of up to seven characters fits: 7 + 4 + 4 for ".TXT" is 15,
        // plus the terminator. A longer result is cut short by snprintf, not written past the
        // array.
        std::snprintf(name, sizeof name, "%s%04d.TXT", prefix.c_str(), i);
        out.emplace_back(name);
    }
    return out;
}

// The root area of this floppy holds 224 slots of 32 bytes, 7168 bytes or 14 sectors of 512. A
// FAT12 root has a fixed place and no cluster chain, so one call can fetch it whole.
TEST_F(SectorTest, FloppyRootOf224SlotsComesInOneReadOf14Sectors) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"A.TXT", "B.TXT"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_TRUE(win().panel.flags & PF_SECTORS);
    std::vector<SectorCall> directoryReads;
    for (const auto& c : dos->calls)
        if (c.start == win().panel.rootSector) directoryReads.push_back(c);
    // A read split in two would still show one call that begins at the root sector, so the sector
    // count is checked along with the number of calls.
    ASSERT_EQ(directoryReads.size(), 1u);
    EXPECT_EQ(directoryReads[0].count, 14);
    std::size_t slots = 0;
    ASSERT_EQ(editor->transferDirectory(win(), false, &slots), DosError::None);
    // The count covers the slots transferred, used or not, so it is 224 although two files exist.
    EXPECT_EQ(slots, 224u);
    EXPECT_EQ(slotNames(0, 2), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// 1278 files plus "." and ".." make 1280 slots, 40960 bytes. Page 0 takes 32 KB or 1024 slots, and
// page 1 the remaining 256. Because of the two dot entries, slot 1024 holds file 1022, which is
// why page 1 begins with F1022.TXT.
TEST_F(SectorTest, FortyKilobyteDirectoryComesInTwoPagesAndOnlyThePartialPageIsWritten) {
    makeDrive(ImageKind::Fat16);
    mtool("mmd", "::/BIG");
    mcopy(numbered("F", 1278), "BIG");
    mount();
    ASSERT_EQ(read("X:\\BIG", 0), 0);
    ASSERT_TRUE(win().panel.flags & PF_SECTORS);
    EXPECT_EQ(win().panel.liveCount, 1024);
    EXPECT_EQ(win().panel.more & 1, 1);
    EXPECT_EQ(slotNames(0, 3), (std::vector<std::string>{".", "..", "F0000.TXT"}));
    // The directory goes on beyond this page, as the more bit shows, and the image is refused for
    // writing with one beep.
    EXPECT_FALSE(editor->canWriteBack());
    EXPECT_EQ(ui.beeps, 1);

    ASSERT_EQ(read("X:\\BIG", 1), 0);
    ASSERT_TRUE(win().panel.flags & PF_SECTORS);
    EXPECT_EQ(win().panel.liveCount, 256);
    EXPECT_EQ(win().panel.more & 1, 0);
    EXPECT_EQ(slotNames(0, 1), (std::vector<std::string>{"F1022.TXT"}));
    EXPECT_EQ(slotNames(255, 256), (std::vector<std::string>{"F1277.TXT"}));
    // Reverse the page and write it back: the second page of the directory is reversed on disk.
    std::reverse(win().entries, win().entries + 256);
    ASSERT_TRUE(editor->canWriteBack());
    ASSERT_EQ(editor->writeBack(), DosError::None);
    // This listing leaves out the dot entries, so its index equals the file number. Index 1021 is
    // the last file of page 0 and must stay untouched; 1022 to 1277 are the reversed page. A write
    // that landed on the wrong page would disturb the first of these checks.
    const auto names = mdirNames("BIG");
    ASSERT_EQ(names.size(), 1278u);
    EXPECT_EQ(names[1021], "F1021.TXT");
    EXPECT_EQ(names[1022], "F1277.TXT");
    EXPECT_EQ(names[1277], "F1022.TXT");
    EXPECT_EQ(fsck(), "");
}

// Files with an even number are deleted, which leaves live and deleted slots alternating. The
// refresh has to close the gaps, keep the order of the live entries and clear what is left behind
// them.
TEST_F(SectorTest, RefreshPurgesDeletedSlotsBetweenLiveOnes) {
    makeDrive(ImageKind::Floppy12);
    const auto all = numbered("N", 20);
    mcopy(all, "");
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i % 2 == 0) {
            mtool("mdel", "::/" + all[i]);
        } else {
            kept.push_back(all[i]);
        }
    }
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_EQ(win().panel.liveCount, 10);
    EXPECT_EQ(win().panel.deletedCount, 10);
    EXPECT_EQ(editor->writeCommand(true), kSectorRequestRereadChanged);
    EXPECT_EQ(ui.questions, (std::vector<std::string>{"Refresh directory entry ?"}));
    // One slot more than the 20 that were used is read. Slots 0 to 9 hold the kept files, and 10
    // to 20 must be zero in all 32 bytes; a first byte of zero ends a FAT directory, so old names
    // there cannot show up again.
    const auto disk = diskSlots(0, 21);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(slotName(disk[i]), kept[i]) << i;
    for (std::size_t i = 10; i < 21; ++i) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&disk[i]);
        EXPECT_TRUE(std::all_of(raw, raw + 32, [](std::uint8_t b) { return b == 0; })) << "slot " << i;
    }
    EXPECT_EQ(mdirNames(""), kept);
    EXPECT_EQ(fsck(), "");
}

// A file with a long name whose short slot was deleted by a program that knows no long names.
class OrphanTest : public SectorTest, public ::testing::WithParamInterface<bool> {};

// Runs once with X_Elong off and once with it on. Marking just the short slot as deleted leaves
// two long-name slots without an owner, and the read itself is expected to erase them on disk when
// the option is set.
TEST_P(OrphanTest, OrphanedLongNameSlotsAreErasedOnTheNextReadOnlyWithElong) {
    const bool elong = GetParam();
    makeDrive(ImageKind::Floppy12);
    // Empty files own no clusters, so patching the short slot leaves a sound volume.
    mcopy({"KEEP.TXT", "a rather long name.txt"}, "", "");
    // Slots: KEEP.TXT, two long-name slots, the short slot.
    const auto before = diskSlots(0, 4);
    ASSERT_EQ(before[1].attr, ATTR_LONGNAME);
    ASSERT_EQ(before[2].attr, ATTR_LONGNAME);
    patchImage(slotOffset(0, 3), 0xE5);
    // The option has to be set before the read, since the erasure happens as part of reading the
    // directory.
    cfg.set_X_Elong(elong);
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    const auto after = diskSlots(0, 4);
    EXPECT_EQ(after[1].name[0], elong ? 0xE5 : before[1].name[0]);
    EXPECT_EQ(after[2].name[0], elong ? 0xE5 : before[2].name[0]);
    // In the list the run is shown as deleted either way; the image is consistent once erased.
    EXPECT_EQ(win().panel.liveCount, 1);
    // The two orphaned long-name slots count as deleted together with the short slot, which leaves
    // KEEP.TXT as the one live entry.
    EXPECT_EQ(win().panel.deletedCount, 3);
    EXPECT_EQ(static_cast<bool>(win().panel.flags & PF_CONSISTENT), elong);
    EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"KEEP.TXT"}));
    // With the option off the orphans are still on the disk, so a clean fsck result is expected
    // just for the other case.
    if (elong) {
        EXPECT_EQ(fsck(), "");
    }
}
INSTANTIATE_TEST_SUITE_P(Elong, OrphanTest, ::testing::Bool());

// Disk bytes the reader meets in a sector image.
TEST_F(SectorTest, SectorImageReadsDiskFirstBytesAndLongNameRunsAtTheEnd) {
    // One patched byte and the list it must lead to. Slots 1 and 2 are the long-name run, and slot
    // 3 is its short slot. E5h there gives three deleted slots. 00h ends the directory, so
    // KEEP.TXT behind it vanishes and the two long-name slots count as deleted. 05h in slot 0
    // stands for a name that really begins with E5h, so that entry stays live.
    struct Case {
        const char* what;
        std::size_t patchSlot;    // slot of the four below whose first byte changes
        std::uint8_t value;
        std::vector<std::string> live;
        std::uint16_t deleted;
        bool consistent;
    };
    // Slots on disk: B.TXT, two long-name slots, the short slot of the long name, and KEEP.TXT
    // (the long-name file is copied second).
    const std::vector<Case> cases = {
        {"long-name run before a deleted slot", 3, 0xE5, {"B.TXT", "KEEP.TXT"}, 3, false},
        {"long-name slot as the last slot", 3, 0x00, {"B.TXT"}, 2, false},
        {"first byte 05h", 0, 0x05, {"\xE5.TXT", ">", ">", "ALONGN~1.TXT", "KEEP.TXT"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new drive for each case, because the patch of the previous one would otherwise still
        // be in the directory.
        makeDrive(ImageKind::Floppy12);
        mcopy({"B.TXT"}, "");
        mcopy({"a long name here.txt"}, "");
        mcopy({"KEEP.TXT"}, "");
        patchImage(slotOffset(0, c.patchSlot), c.value);
        mount();
        ASSERT_EQ(read("X:\\"), 0);
        std::vector<std::string> live = slotNames(0, win().panel.liveCount);
        // mtools numbers its alias; the stem is compared.
        for (auto& n : live) {
            if (n.rfind("ALONGN", 0) == 0) n = "ALONGN~1.TXT";
        }
        EXPECT_EQ(live, c.live);
        EXPECT_EQ(win().panel.deletedCount, c.deleted);
        EXPECT_EQ(static_cast<bool>(win().panel.flags & PF_CONSISTENT), c.consistent);
        // The list holds E5h where the disk has 05h. The write must turn it back, or the file
        // would become a deleted slot on disk.
        if (c.value == 0x05) {
            // Written back unchanged, the name keeps its 05h on disk.
            ASSERT_TRUE(editor->canWriteBack());
            ASSERT_EQ(editor->writeBack(), DosError::None);
            EXPECT_EQ(diskSlots(0, 1)[0].name[0], 0x05);
        }
    }
}

// Cutting the entry with three long-name slots and pasting it back, with and without X_emov.
class CutPasteTest : public SectorTest, public ::testing::WithParamInterface<ImageKind> {};

// The long name has 35 characters, and at 13 per slot that makes three long-name slots plus the
// short one. The four must travel as a block: separated or reordered, the long name would no
// longer belong to its file.
TEST_P(CutPasteTest, CutMovesTheEntryWithItsThreeLongNameSlotsAndPasteBringsThemBackInOrder) {
    makeDrive(GetParam());
    mtool("mmd", "::/D");
    mcopy({"FIRST.TXT"}, "D");
    mcopy({"a name of thirty-one characters.txt"}, "D");
    mcopy({"LAST.TXT"}, "D");
    mcopy({"GONE.TXT"}, "D");
    mtool("mdel", "::/D/GONE.TXT");
    mount();
    ASSERT_EQ(read("X:\\D"), 0);
    ASSERT_TRUE(win().panel.flags & PF_SECTORS);
    // ., .., FIRST.TXT, three long-name slots, the short slot, LAST.TXT, then the deleted GONE.TXT
    ASSERT_EQ(win().panel.liveCount, 8);
    ASSERT_EQ(win().panel.deletedCount, 1);
    // A copy of the four slots as first read. The later comparisons are made byte by byte against
    // it, for both rounds of the loop.
    const std::vector<FileEntry> block(win().entries + 3, win().entries + 7);
    const std::string alias = slotName(block[3]);
    for (const bool emov : {false, true}) {
        SCOPED_TRACE(emov ? "X_emov" : "cut out");
        cfg.set_X_emov(emov);
        ASSERT_EQ(read("X:\\D"), 0);
        win().cursor = 4;  // a long-name slot: the cut takes the file it belongs to
        EXPECT_EQ(editor->cutCommand(), kSectorRequestRedraw);
        // The block began at slot 3, so once it is gone the cursor stands on LAST.TXT, which has
        // moved up to that place.
        EXPECT_EQ(win().currentIndex(), 3);
        if (!emov) {
            // Set aside behind the deleted slot, where the bottom line finds them.
            EXPECT_EQ(win().cutCount, 4);
            EXPECT_EQ(win().panel.visibleCount, 4);
            EXPECT_EQ(win().panel.liveCount, 4);
            EXPECT_EQ(slotNames(0, 9),
                      (std::vector<std::string>{".", "..", "FIRST.TXT", "LAST.TXT", "?ONE.TXT", ">", ">", ">", alias}));
            // The cut slots begin after the live and deleted ones, here at 4 + 1 = 5. While they
            // are set aside, the image lacks a file, and writing it back is refused.
            EXPECT_EQ(std::memcmp(&win().entries[win().panel.liveCount + win().panel.deletedCount], &block[0], 32), 0);
            EXPECT_FALSE(editor->canWriteBack());
        } else {
            // With X_emov the block stays in the live part, moved behind LAST.TXT but in front of
            // the deleted slot. Nothing counts as cut, and the number of visible entries stays 8.
            EXPECT_EQ(win().cutCount, 0);
            EXPECT_EQ(win().panel.visibleCount, 8);
            EXPECT_EQ(slotNames(0, 9),
                      (std::vector<std::string>{".", "..", "FIRST.TXT", "LAST.TXT", ">", ">", ">", alias, "?ONE.TXT"}));
        }
        cursorOn("FIRST.TXT");
        EXPECT_EQ(editor->pasteCommand(), kSectorRequestRedraw);
        EXPECT_EQ(win().cutCount, 0);
        EXPECT_EQ(win().panel.visibleCount, 8);
        EXPECT_EQ(win().panel.liveCount, 8);
        // The paste goes in front of the cursor entry, so the block takes slots 2 to 5 and
        // FIRST.TXT moves to 6.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(&win().entries[2 + i], &block[i], 32), 0) << "slot " << 2 + i;
        EXPECT_EQ(slotNames(6, 8), (std::vector<std::string>{"FIRST.TXT", "LAST.TXT"}));
        // Written back: the directory lists the long name first, and the volume is sound.
        win().top = 0;
        win().cursor = 2;
        ASSERT_EQ(editor->writeCommand(false), kSectorRequestRereadChanged);
        EXPECT_EQ(mdirNames("D"), (std::vector<std::string>{"a name of thirty-one characters.txt", "FIRST.TXT", "LAST.TXT"}));
        EXPECT_EQ(fsck(), "");
        // Put the directory back in its first order for the next round.
        ASSERT_EQ(read("X:\\D"), 0);
        // Slot 6, FIRST.TXT, comes to slot 2, and the block shifts back to 3 to 6. Without this
        // the second round would start from the pasted order and its expected slot numbers would
        // be wrong.
        std::rotate(win().entries + 2, win().entries + 6, win().entries + 7);
        ASSERT_EQ(editor->writeBack(), DosError::None);
    }
}
INSTANTIATE_TEST_SUITE_P(Kinds, CutPasteTest,
                         ::testing::Values(ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32));

// The cursor is on the short slot at index 2, but the pasted entry must land at 0. Put directly in
// front of the short slot, it would split the long-name run from its file.
TEST_F(SectorTest, PasteOnAFileWithALongNameGoesInFrontOfItsRun) {
    for (const bool emov : {false, true}) {
        SCOPED_TRACE(emov ? "X_emov" : "cut out");
        cfg.set_X_emov(emov);
        makeDrive(ImageKind::Floppy12);
        mcopy({"a long name.txt", "SHORT.TXT"}, "");
        mount();
        ASSERT_EQ(read("X:\\"), 0);
        // two long-name slots, their short slot, SHORT.TXT
        ASSERT_EQ(win().panel.liveCount, 4);
        const std::string alias = slotName(win().entries[2]);
        cursorOn("SHORT.TXT");
        ASSERT_EQ(editor->cutCommand(), kSectorRequestRedraw);
        cursorOn(alias);
        ASSERT_EQ(editor->pasteCommand(), kSectorRequestRedraw);
        EXPECT_EQ(win().currentIndex(), 0);
        EXPECT_EQ(slotNames(0, 4), (std::vector<std::string>{"SHORT.TXT", ">", ">", alias}));
        ASSERT_EQ(editor->writeCommand(false), kSectorRequestRereadChanged);
        EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"SHORT.TXT", "a long name.txt"}));
        EXPECT_EQ(fsck(), "");
    }
}

// Covers the cases where the list must not change: cutting a dot entry, pasting with nothing cut,
// going past the limit of kMaxCutSlots, and pasting in front of a dot entry.
TEST_F(SectorTest, CutRefusals) {
    makeDrive(ImageKind::Floppy12);
    mtool("mmd", "::/D");
    mcopy({"ONE.TXT"}, "D");
    mount();
    ASSERT_EQ(read("X:\\D"), 0);
    for (const int at : {0, 1}) {  // "." and ".."
        win().cursor = static_cast<std::int16_t>(at);
        EXPECT_EQ(editor->cutCommand(), 0);
    }
    EXPECT_EQ(editor->pasteCommand(), 0);  // nothing cut
    // Two refused cuts and one refused paste, with a beep for each.
    EXPECT_EQ(ui.beeps, 3);
    // 35 one-slot entries: the 35th cut is not taken.
    mcopy(numbered("C", 35), "D");
    mount();
    ASSERT_EQ(read("X:\\D"), 0);
    // Slots 0 to 2 hold ".", ".." and ONE.TXT. After a cut the next file moves up to slot 3, so
    // the same cursor position takes C0000.TXT to C0033.TXT in turn.
    for (int i = 0; i < 34; ++i) {
        win().cursor = 3;
        ASSERT_EQ(editor->cutCommand(), kSectorRequestRedraw);
    }
    EXPECT_EQ(win().cutCount, 34);
    const std::uint16_t visible = win().panel.visibleCount;
    win().cursor = 3;
    // What counts here is the state: both the cut count and the number of visible entries must be
    // as they were before the 35th try.
    editor->cutCommand();
    EXPECT_EQ(win().cutCount, 34);
    EXPECT_EQ(win().panel.visibleCount, visible);
    // Nothing is pasted in front of "." or "..".
    for (const int at : {0, 1}) {
        win().cursor = static_cast<std::int16_t>(at);
        EXPECT_EQ(editor->pasteCommand(), 0);
        EXPECT_EQ(win().cutCount, 34);
    }
    EXPECT_EQ(slotNames(0, 2), (std::vector<std::string>{".", ".."}));
}

// The sorted or edited image in memory is stale once someone else has written the volume. Writing
// it would drop OTHER.TXT from the directory, so the editor has to notice the change before it
// writes.
TEST_F(SectorTest, WriteByAnotherProgramRefusesTheNextWriteAndEndsSectorMode) {
    makeDrive(ImageKind::Fat16);
    mcopy({"A.TXT", "B.TXT"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    ASSERT_TRUE(win().panel.flags & PF_SECTORS);
    // Lock states are indexed from A = 0, so X is 23. A held and still fresh lock has both bits of
    // kLockHeld set.
    EXPECT_EQ(editor->lockState(23), kLockHeld);
    mcopy({"OTHER.TXT"}, "");  // another process writes the image
    EXPECT_EQ(editor->writeCommand(false), 0);
    EXPECT_EQ(ui.beeps, 1);
    // The refusal comes before the question, so the user is not asked about a write that cannot
    // take place.
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(win().panel.flags & PF_SECTORS);
    EXPECT_EQ(editor->lockState(23) & LS_FRESH, 0);
    EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"A.TXT", "B.TXT", "OTHER.TXT"}));
    // The next read takes a fresh lock and shows the image again, with the new file.
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_TRUE(win().panel.flags & PF_SECTORS);
    EXPECT_EQ(slotNames(0, 3), (std::vector<std::string>{"A.TXT", "B.TXT", "OTHER.TXT"}));
}

// With no foreign write since the lock was taken, the watch reports false. After one it reports
// true and clears the fresh bit, which tells later code that the image no longer matches the disk.
TEST_F(SectorTest, VolumeWatchFiresOnceForAWriteByOthers) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"A.TXT"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_FALSE(editor->volumeWritten(23));
    mcopy({"B.TXT"}, "");
    EXPECT_TRUE(editor->volumeWritten(23));
    EXPECT_EQ(editor->lockState(23) & LS_FRESH, 0);
}

TEST_F(SectorTest, LocksRefusedMakeTheImageReadOnly) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"A.TXT"}, "");
    mount();
    // Set before the read, as that is where the lock is requested. Without a lock the directory
    // can still be shown from its sectors, but PF_NO_WRITE keeps the image from being written.
    dos->refuseLocks = true;
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_TRUE(win().panel.flags & PF_SECTORS);
    EXPECT_TRUE(win().panel.flags & PF_NO_WRITE);
    EXPECT_FALSE(editor->canWriteBack());
}

// Sorting changes nothing but the order of the slots, so the long-name run must keep its place
// directly before its short slot. The three kinds cover the three FAT entry widths used to follow
// the subdirectory's cluster chain.
TEST_F(SectorTest, SortedImageWrittenBackPutsTheDirectoryInTheNewOrder) {
    for (const auto kind : {ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32}) {
        SCOPED_TRACE(host::fat::testing::kindName(kind));
        makeDrive(kind);
        mtool("mmd", "::/S");
        mcopy({"C.TXT", "a long name.txt", "B.TXT"}, "S");
        mount();
        ASSERT_EQ(read("X:\\S"), 0);
        // ., .., C.TXT, two long-name slots, their short slot, B.TXT: B.TXT goes in front of C.TXT.
        ASSERT_EQ(win().panel.liveCount, 7);
        ASSERT_EQ(slotName(win().entries[6]), "B.TXT");
        std::rotate(win().entries + 2, win().entries + 6, win().entries + 7);
        // The index gets the same rotation as the entries, so that a record stays at the position
        // of the slot it describes.
        std::rotate(win().index + 2, win().index + 6, win().index + 7);
        ASSERT_EQ(editor->writeCommand(false), kSectorRequestRereadChanged);
        EXPECT_EQ(ui.errors, 0);
        EXPECT_EQ(mdirNames("S"), (std::vector<std::string>{"B.TXT", "C.TXT", "a long name.txt"}));
        EXPECT_EQ(fsck(), "");
    }
}

TEST_F(SectorTest, SectorRenameRenamesAnySlotAndDeletedOnesComeBack) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"OLD.TXT", "GONE.TXT"}, "");
    mtool("mdel", "::/GONE.TXT");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    cursorOn("OLD.TXT");
    EXPECT_EQ(editor->sectorRenamePreset().view(), "OLD.TXT");
    // The name goes into the 8.3 fields as typed: the extension is cut to three characters,
    // "longext" to "lon", and lower case is kept. The return value asks for a new read because the
    // disk has changed.
    ASSERT_EQ(editor->sectorRename("new.longext"), kSectorRequestRereadChanged);
    EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"new.lon"}));
    EXPECT_EQ(slotName(diskSlots(0, 1)[0]), "new.lon");
}

TEST_F(SectorTest, ImageAttributesAndTimesAreWrittenBack) {
    makeDrive(ImageKind::Fat16);
    mcopy({"A.TXT", "B.TXT"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    // A marked entry makes the command work on the marks, so B.TXT must keep its attribute 20h.
    win().index[0].mark = 1;
    // DOS packs the hour times 2048 and the minute times 32, here 10:30. The date below packs
    // years since 1980 times 512, month times 32 and day, here 3 February 2001.
    const std::uint16_t time = 10 * 2048 + 30 * 32;
    const std::uint16_t date = (2001 - 1980) * 512 + 2 * 32 + 3;
    ASSERT_EQ(editor->applyImageAttributes(0x03 | 0x10, true, time, date, true), kSectorRequestRereadChanged);
    const auto disk = diskSlots(0, 2);
    EXPECT_EQ(disk[0].attr, 0x03);  // the directory bit is not taken from the dialog
    EXPECT_EQ(disk[0].timeWord(), time);
    EXPECT_EQ(disk[0].dateWord(), date);
    EXPECT_EQ(disk[1].attr, 0x20);
    EXPECT_EQ(fsck(), "");
}

// Erasing the run changes the image in memory; the disk follows with finishImageErasure.
// Afterwards the file is still there under its short name.
TEST_F(SectorTest, DeletingALongNameSlotErasesItsRunAndKeepsTheShortName) {
    makeDrive(ImageKind::Fat32);
    mcopy({"a fairly long file name.txt"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    std::size_t firstLong = 0;
    while (win().index[firstLong].type != ET_LONGNAME) ++firstLong;
    // The name has 27 characters and takes three slots, so this index is the middle one. The whole
    // run must go whichever of its slots is given.
    editor->eraseLongNameRun(win(), firstLong + 1);
    win().cursor = static_cast<std::int16_t>(firstLong);
    ASSERT_EQ(editor->finishImageErasure(), DosError::None);
    const auto names = mdirNames("");
    ASSERT_EQ(names.size(), 1u);
    // The start of the alias is compared and its numeric tail left open, since mtools chooses
    // that.
    EXPECT_EQ(names[0].substr(0, 6), "AFAIRL");
    EXPECT_EQ(fsck(), "");
}

// Without PF_DOS_FREE the editor counts free clusters in the FAT itself, and the sum must agree
// with what DOS reports. FAT12 and FAT16 are both tried because their entries are packed
// differently, 12 bits against 16.
TEST_F(SectorTest, FreeSpaceIsCountedFromTheFatWithoutDosFree) {
    for (const auto kind : {ImageKind::Floppy12, ImageKind::Fat16}) {
        SCOPED_TRACE(host::fat::testing::kindName(kind));
        makeDrive(kind, "dos622");
        mcopy({"A.TXT"}, "", std::string(5000, 'a'));
        mount();
        ASSERT_EQ(read("X:\\"), 0);
        ASSERT_TRUE(win().panel.flags & PF_SECTORS);
        ASSERT_FALSE(win().panel.flags & PF_DOS_FREE);
        EXPECT_EQ(static_cast<bool>(win().panel.flags & PF_FAT16), kind == ImageKind::Fat16);
        // This DOS call numbers drives from A = 1, so X is 24 here, but 23 in the editor's lock
        // table.
        const auto free = dos->diskFree(24);
        ASSERT_TRUE(free.ok());
        EXPECT_EQ(win().panel.freeBytes, std::uint32_t{free->freeClusters} * free->sectorsPerCluster * free->bytesPerSector);
        EXPECT_EQ(editor->lockState(23), 0);  // no locks without Windows
    }
}

TEST_F(SectorTest, FatIsReadOnceAndAgainOnlyAfterTheCacheWasDropped) {
    makeDrive(ImageKind::Fat16);
    mcopy({"A.TXT"}, "");
    mount();
    bool invalid = false;
    editor->setCacheInvalidFlag(&invalid);
    // Counts the reads that begin between the first FAT sector and the root area, then empties the
    // log. A result therefore covers just the calls since the previous count.
    const auto fatReads = [&] {
        std::size_t n = 0;
        for (const auto& c : dos->calls)
            if (!c.write && c.start >= win().panel.firstFatSector && c.start < win().panel.rootSector) ++n;
        dos->calls.clear();
        return n;
    };
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_GT(fatReads(), 0u);
    EXPECT_EQ(editor->cachedDrive(), 23);
    ASSERT_EQ(read("X:\\"), 0);
    // The cache still belongs to drive 23, so a second read of the directory needs no FAT sector.
    EXPECT_EQ(fatReads(), 0u);
    invalid = true;  // someone took the work buffer
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_GT(fatReads(), 0u);
    // The editor clears the flag itself when it drops the cache; left set, it would force the FAT
    // to be loaded again at the next use.
    EXPECT_FALSE(invalid);
}

// A toggle changes the drive's mode and asks for a new read; the window's flags follow with that
// read. The second flip of sector mode and the one for deleted slots are therefore both seen after
// a single read.
TEST_F(SectorTest, TogglesAndUnlock) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"A.TXT"}, "");
    mount();
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_EQ(editor->toggleSectorMode(), kSectorRequestReread);
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_FALSE(win().panel.flags & PF_SECTORS);
    EXPECT_EQ(editor->toggleSectorMode(), kSectorRequestReread);
    EXPECT_EQ(editor->toggleShowDeleted(), kSectorRequestReread);
    ASSERT_EQ(read("X:\\"), 0);
    EXPECT_TRUE(win().panel.flags & PF_SECTORS);
    EXPECT_TRUE(win().panel.flags & PF_SHOW_DELETED);
    EXPECT_EQ(editor->lockState(23), kLockHeld);
    EXPECT_EQ(editor->unlockCommand(), kSectorRequestRereadAll);
    // Giving up the locks clears the whole state of the drive, the fresh bit included, and the
    // windows must be read again to take new ones.
    EXPECT_EQ(editor->lockState(23), 0);
}

// Uses the real dialog, with keys from a queue, in place of the fixture's recording one.
TEST_F(SectorTest, ScreenQuestionNoLeavesTheDiskAlone) {
    makeDrive(ImageKind::Floppy12);
    mcopy({"A.TXT", "B.TXT"}, "");
    mount();
    ScreenSectorUi screenUi(*files, screen);
    SectorEditor onScreen(state, *dos, screenUi);
    onScreen.setWorkBuffer(work);
    SectorPanelHooks screenHooks(plainHooks, onScreen);
    // The reader has to go through the second editor. Otherwise the lock and the FAT cache would
    // belong to the fixture's editor, and this one would hold no lock for the write.
    reader->setHooks(&screenHooks);
    ASSERT_EQ(read("X:\\"), 0);
    std::swap(win().entries[0], win().entries[1]);
    keys.queue = {KeyCode{0x1B}};  // Escape: not Yes
    // After Escape the disk keeps its order while the swapped entries remain in the window, so the
    // second command can write them without another swap.
    EXPECT_EQ(onScreen.writeCommand(false), 0);
    EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    keys.queue = {KeyCode{0x0D}};  // ENTER on the first choice, Yes
    EXPECT_EQ(onScreen.writeCommand(false), kSectorRequestRereadChanged);
    EXPECT_EQ(mdirNames(""), (std::vector<std::string>{"B.TXT", "A.TXT"}));
    EXPECT_EQ(fsck(), "");
}

}  // namespace
}  // namespace vx::sectors_testing
