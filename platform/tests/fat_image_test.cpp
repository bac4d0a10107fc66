// Image drives against the Linux FAT tools: images made by mkfs.fat and filled by mtools list the
// same through the DOS services as mdir lists them; whatever the services write, mtools reads back
// and fsck.fat finds nothing to mend.
#include "fat_fixture.h"

#include "platform/host/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace vx::host::fat::testing {
namespace {

constexpr const char* kJapanese = "日本語ファイル.txt";

class ImageDriveTest : public ::testing::TestWithParam<ImageKind> {
protected:
    void SetUp() override {
        if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
        image = box.makeImage(GetParam(), "disk.img", "TESTVOL");
    }
    // Fills the image with mtools: long names, a Japanese name, nested directories, attributes,
    // and a deleted file between live ones.
    void fillWithMtools() {
        box.hostFile("readme.txt", "hello\n");
        box.hostFile("Long File Name.text", std::string(3000, 'L'));
        box.hostFile(kJapanese, "nihongo");
        box.hostFile("gone.dat", "deleted");
        box.hostFile("UPPER.TXT", "u");
        const std::string d = box.dir() + "/";
        box.mtool("mcopy", image,
                  quote(d + "readme.txt") + " " + quote(d + "gone.dat") + " " + quote(d + "Long File Name.text") + " " +
                      quote(d + kJapanese) + " " + quote(d + "UPPER.TXT") + " ::/");
        box.mtool("mmd", image, "::/SUBDIR ::/'Second Directory' ::/SUBDIR/inner");
        box.mtool("mcopy", image, quote(d + "readme.txt") + " " + quote(d + kJapanese) + " ::/SUBDIR/inner/");
        box.mtool("mattrib", image, "+h ::/readme.txt");
        box.mtool("mattrib", image, "+r +s ::/UPPER.TXT");
        box.mtool("mdel", image, "::/gone.dat");
    }
    ImageSandbox box;
    std::string image;
};

TEST_P(ImageDriveTest, ListsWhatMtoolsWroteAsMdirListsIt) {
    fillWithMtools();
    Machine m(image);
    const auto ours = ourListing(*m.dos, 'X');
    const auto theirs = box.mdirListing(image);
    EXPECT_EQ(ours, theirs);
    ASSERT_TRUE(theirs.count("SUBDIR/inner"));
    EXPECT_EQ(theirs.at("SUBDIR/inner").size(), 2u);

    // The short-name search sees the 8.3 names and attributes mtools gave.
    DosFindRecord r{};
    std::map<std::string, int> attrs;
    ASSERT_EQ(m.dos->findFirst("X:\\*.*", 0x17, r), DosError::None);
    do {
        attrs[r.name] = r.attr;
    } while (ok(m.dos->findNext(r)));
    EXPECT_EQ(attrs["README.TXT"], DA_HIDDEN | DA_ARCHIVE);
    EXPECT_EQ(attrs["UPPER.TXT"], DA_READONLY | DA_SYSTEM | DA_ARCHIVE);
    EXPECT_EQ(attrs["LONGFI~1.TEX"], DA_ARCHIVE);
    EXPECT_EQ(attrs["SUBDIR"], DA_DIRECTORY);
    EXPECT_FALSE(attrs.count("GONE.DAT"));

    // The volume label alone, as mlabel shows it.
    ASSERT_EQ(m.dos->findFirst("X:\\*.*", DA_VOLUME, r), DosError::None);
    EXPECT_EQ(r.attr & DA_VOLUME, DA_VOLUME);
    EXPECT_STREQ(r.name, "TESTVOL");
    EXPECT_EQ(m.dos->findNext(r), DosError::NoMoreFiles);

    EXPECT_EQ(readFile(*m.dos, "X:\\Long File Name.text"), std::string(3000, 'L'));
    EXPECT_EQ(readFile(*m.dos, "X:\\SUBDIR\\INNER\\" + toCp932(kJapanese)), "nihongo");
    EXPECT_EQ(readFile(*m.dos, "x:\\subdir\\inner\\README.TXT", false), "hello\n");
}

TEST_P(ImageDriveTest, WhatTheServicesWriteMtoolsReadsBackAndFsckFindsClean) {
    Machine m(image);
    Dos& dos = *m.dos;
    const std::string jdir = toCp932("資料フォルダ");
    const std::string big(70000, 'B');
    ASSERT_EQ(dos.makeDirectory("X:\\" + jdir, true), DosError::None);
    ASSERT_EQ(dos.makeDirectory("X:\\" + jdir + "\\Deeper Level", true), DosError::None);
    ASSERT_EQ(dos.makeDirectory("X:\\PLAIN", false), DosError::None);
    writeFile(dos, "X:\\" + jdir + "\\Deeper Level\\big file.bin", big);
    writeFile(dos, "X:\\readme.txt", "lower case alone\n");
    writeFile(dos, "X:\\MixedCase.Txt", "mixed\n");
    writeFile(dos, "X:\\" + toCp932(kJapanese), "jp");
    writeFile(dos, "X:\\PLAIN\\SHORT.DAT", "short", false);
    writeFile(dos, "X:\\to be renamed.txt", "r");
    writeFile(dos, "X:\\to be deleted.txt", "d");
    ASSERT_EQ(dos.rename("X:\\to be renamed.txt", "X:\\PLAIN\\Renamed Into Plain.txt", true), DosError::None);
    ASSERT_EQ(dos.deleteFile("X:\\to be deleted.txt", true), DosError::None);
    ASSERT_EQ(dos.setAttributes("X:\\readme.txt", DA_READONLY | DA_HIDDEN, true), DosError::None);
    // A directory moved below another keeps its contents and gets the right "..".
    ASSERT_EQ(dos.rename("X:\\PLAIN", "X:\\" + jdir + "\\Moved Plain", true), DosError::None);

    auto h = dos.extendedOpen("X:\\MixedCase.Txt", OPEN_READ_WRITE, 0, ACTION_OPEN, true);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(dos.setFileTime(h->handle, DosDateTime{(13 << 11) | (45 << 5) | 10, ((2001 - 1980) << 9) | (2 << 5) | 3}),
              DosError::None);
    ASSERT_EQ(dos.close(h->handle), DosError::None);

    EXPECT_EQ(box.fsckComplaints(image), "");
    EXPECT_EQ(box.mdirListing(image), ourListing(dos, 'X'));

    const std::string jdirUtf = "資料フォルダ";
    EXPECT_EQ(box.mtool("mtype", image, quote("::/" + jdirUtf + "/Deeper Level/big file.bin")), big);
    EXPECT_EQ(box.mtool("mtype", image, quote("::/" + jdirUtf + "/Moved Plain/Renamed Into Plain.txt")), "r");
    EXPECT_EQ(box.mtool("mtype", image, quote("::/" + jdirUtf + "/Moved Plain/SHORT.DAT")), "short");
    EXPECT_EQ(box.mtool("mtype", image, quote(std::string("::/") + kJapanese)), "jp");
    const std::string attrs = box.mtool("mattrib", image, "::/readme.txt");
    EXPECT_NE(attrs.find("R"), std::string::npos) << attrs;
    EXPECT_NE(attrs.find("H"), std::string::npos) << attrs;
    const std::string dir = box.mtool("mdir", image, "-a ::/");
    EXPECT_NE(dir.find("2001-02-03  13:45"), std::string::npos) << dir;
    // "readme.txt" needs no long name: the case byte keeps its spelling, as mtools shows it.
    EXPECT_NE(dir.find("readme   txt"), std::string::npos) << dir;
    EXPECT_NE(dir.find("MIXEDC~1 TXT"), std::string::npos) << dir;

    // The free space DOS reports is what mdir counts.
    auto free = dos.diskFree('X' - 'A' + 1);
    ASSERT_TRUE(free.ok());
    // mdir's "1 455 104 bytes free": the digits of that line.
    const auto freeAt = dir.find(" bytes free");
    ASSERT_NE(freeAt, std::string::npos) << dir;
    std::string digits;
    for (std::size_t i = dir.rfind('\n', freeAt) + 1; i < freeAt; ++i)
        if (dir[i] >= '0' && dir[i] <= '9') digits += dir[i];
    ASSERT_FALSE(digits.empty());
    const std::uint64_t cluster = std::uint64_t{free->sectorsPerCluster} * free->bytesPerSector;
    const std::uint64_t ours = free->freeClusters * cluster, theirs = std::stoull(digits);
    if (GetParam() != ImageKind::Fat32) {
        EXPECT_EQ(ours, theirs);
    } else {
        // FAT32 counts are given in larger clusters so that they fit in 16 bits.
        EXPECT_GT(free->sectorsPerCluster, 1);
        EXPECT_LE(ours, theirs);
        EXPECT_LT(theirs - ours, cluster);
    }
}

TEST_P(ImageDriveTest, ErrorsAsDosGivesThem) {
    fillWithMtools();
    Machine m(image);
    Dos& dos = *m.dos;
    struct Row {
        const char* what;
        DosError got;
        DosError want;
    };
    const Row rows[] = {
        {"delete read-only", dos.deleteFile("X:\\UPPER.TXT", true), DosError::AccessDenied},
        {"delete missing", dos.deleteFile("X:\\nothing.txt", true), DosError::FileNotFound},
        {"delete in missing dir", dos.deleteFile("X:\\NODIR\\x.txt", true), DosError::PathNotFound},
        {"rmdir not empty", dos.removeDirectory("X:\\SUBDIR", true), DosError::AccessDenied},
        {"mkdir existing", dos.makeDirectory("X:\\subdir", true), DosError::AccessDenied},
        {"rename onto existing", dos.rename("X:\\readme.txt", "X:\\UPPER.TXT", true), DosError::AccessDenied},
        {"rename to host drive", dos.rename("X:\\readme.txt", "C:\\tmp\\x", true), DosError::NotSameDevice},
        {"create new over existing", dos.createNew("X:\\UPPER.TXT", 0).error(), DosError::FileExists},
        {"open read-only for write", dos.open("X:\\UPPER.TXT", OPEN_WRITE).error(), DosError::AccessDenied},
        {"name with a colon", dos.makeDirectory("X:\\a:b", true), DosError::PathNotFound},
        {"cd to a file", dos.changeDirectory("X:\\UPPER.TXT", true), DosError::PathNotFound},
        {"search without a match", [&] {
             DosFindRecord r{};
             return dos.findFirst("X:\\*.NONE", 0x16, r);
         }(), DosError::NoMoreFiles},
        {"search in a missing directory", [&] {
             DosFindRecord r{};
             return dos.findFirst("X:\\NODIR\\*.*", 0x16, r);
         }(), DosError::PathNotFound},
        {"long search without a match", [&] {
             DosLongFindRecord r{};
             return dos.longFindFirst("X:\\*.none", 0x16, 0, true, r).error();
         }(), DosError::FileNotFound},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;

    // The current directory is kept per drive and cannot be removed.
    ASSERT_EQ(dos.changeDirectory("X:\\SUBDIR\\inner", true), DosError::None);
    EXPECT_EQ(dos.currentDirectory('X' - 'A' + 1, false).value(), "SUBDIR\\INNER");
    EXPECT_EQ(dos.currentDirectory('X' - 'A' + 1, true).value(), "SUBDIR\\inner");
    EXPECT_EQ(readFile(dos, "X:README.TXT", false), "hello\n");
    EXPECT_EQ(dos.removeDirectory("X:\\SUBDIR\\INNER", false), DosError::CurrentDirectory);
    EXPECT_EQ(box.fsckComplaints(image), "");
}

TEST_P(ImageDriveTest, DirectoriesGrowAndTheFixedRootFillsUp) {
    Machine m(image);
    Dos& dos = *m.dos;
    ASSERT_EQ(dos.makeDirectory("X:\\many", true), DosError::None);
    // 150 long names of three slots each: 600 slots, several clusters on every kind.
    for (int i = 0; i < 150; ++i) writeFile(dos, "X:\\many\\a rather long file name " + std::to_string(i) + ".txt", "");
    if (GetParam() != ImageKind::Fat32) {
        // The fixed root takes 224 or 512 slots: long names run out of room with "Access denied".
        DosError last = DosError::None;
        for (int i = 0; i < 600 && ok(last); ++i) {
            auto h = dos.extendedOpen("X:\\root entry with long name " + std::to_string(i), OPEN_READ_WRITE, 0,
                                      ACTION_CREATE, true);
            last = h.error();
            if (h) dos.close(h->handle);
        }
        EXPECT_EQ(last, DosError::AccessDenied);
    } else {
        // The FAT32 root is a chain like any directory and grows.
        for (int i = 0; i < 60; ++i) writeFile(dos, "X:\\root entry with long name " + std::to_string(i), "");
    }
    EXPECT_EQ(box.fsckComplaints(image), "");
    const auto theirs = box.mdirListing(image);
    ASSERT_TRUE(theirs.count("many"));
    EXPECT_EQ(theirs.at("many").size(), 150u);
    EXPECT_EQ(theirs, ourListing(dos, 'X'));
    // Numeric tails go on counting past 9 and shorten the basis.
    DosFindRecord r{};
    std::vector<std::string> shortNames;
    ASSERT_EQ(dos.findFirst("X:\\many\\*.*", 0x16, r), DosError::None);
    do {
        shortNames.push_back(r.name);
    } while (ok(dos.findNext(r)));
    EXPECT_NE(std::find(shortNames.begin(), shortNames.end(), "ARATHE~1.TXT"), shortNames.end());
    EXPECT_NE(std::find(shortNames.begin(), shortNames.end(), "ARATH~10.TXT"), shortNames.end());
    EXPECT_NE(std::find(shortNames.begin(), shortNames.end(), "ARAT~100.TXT"), shortNames.end());
}

TEST_P(ImageDriveTest, SearchRecordAndParameterBlockLeadToTheDirectorySectors) {
    fillWithMtools();
    Machine m(image);
    Dos& dos = *m.dos;
    const std::uint8_t x = 'X' - 'A' + 1;
    auto ext = dos.extendedDriveParameters(x);
    ASSERT_TRUE(ext.ok());
    const std::uint8_t* b = ext->bytes + 2;
    const std::uint32_t bps = get16(b + 2), spc = b[4] + 1u;
    const std::uint32_t firstData = get32(b + 0x29);

    // The geometry mkfs.fat wrote, as minfo reads it.
    const std::string info = box.mtool("minfo", image, "::");
    EXPECT_NE(info.find("sector size: " + std::to_string(bps) + " bytes"), std::string::npos);
    EXPECT_NE(info.find("cluster size: " + std::to_string(spc) + " sectors"), std::string::npos);
    EXPECT_NE(info.find("reserved (boot) sectors: " + std::to_string(get16(b + 6))), std::string::npos);
    EXPECT_NE(info.find("max available root directory slots: " + std::to_string(get16(b + 9))), std::string::npos);
    if (GetParam() == ImageKind::Fat32) {
        EXPECT_NE(info.find("Big fatlen=" + std::to_string(get32(b + 0x31))), std::string::npos);
        EXPECT_NE(info.find("rootCluster=" + std::to_string(get32(b + 0x35))), std::string::npos);
        EXPECT_NE(info.find("infoSector location=" + std::to_string(get16(b + 0x25))), std::string::npos);
        EXPECT_NE(info.find("backup boot sector=" + std::to_string(get16(b + 0x27))), std::string::npos);
    } else {
        EXPECT_NE(info.find("sectors per fat: " + std::to_string(get16(b + 0x0F))), std::string::npos);
    }
    // The highest cluster number and the free count, as fsck.fat counts the clusters.
    const std::string fsck = run("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(image) + " 2>&1");
    const auto slash = fsck.rfind('/');
    const auto comma = fsck.rfind(", ");
    ASSERT_TRUE(slash != std::string::npos && comma != std::string::npos) << fsck;
    const std::uint32_t used = std::stoul(fsck.substr(comma + 2)), total = std::stoul(fsck.substr(slash + 1));
    EXPECT_EQ(get32(b + 0x2D), total + 1);
    EXPECT_EQ(get16(b + 0x1F) | (std::uint32_t{get16(b + 0x21)} << 16), total - used);

    auto dpb = dos.driveParameters(x);
    if (GetParam() == ImageKind::Fat32) {
        EXPECT_FALSE(dpb.ok());
    } else {
        ASSERT_TRUE(dpb.ok());
        EXPECT_EQ(0, std::memcmp(dpb->bytes, b, 24));
        EXPECT_EQ(get16(dpb->bytes + 11), firstData);
    }

    // findFirst in a subdirectory: the usual layout, the directory's first cluster at 15 and 17.
    DosFindRecord r{};
    ASSERT_EQ(dos.findFirst("X:\\SUBDIR\\INNER\\*.*", 0x17, r), DosError::None);
    EXPECT_EQ(r.reserved[0] & 0x3F, x);
    EXPECT_GE(static_cast<std::uint8_t>(r.reserved[1]), '?');
    const std::uint32_t cluster = get16(r.reserved + 15) | (std::uint32_t{get16(r.reserved + 17)} << 16);
    ASSERT_GE(cluster, 2u);
    std::vector<std::uint8_t> sectors(std::size_t{spc} * bps);
    const std::uint32_t sector = (cluster - 2) * spc + firstData;
    if (GetParam() == ImageKind::Fat32) {
        ASSERT_EQ(dos.extendedDiskIo(x, 0x4000, sector, static_cast<std::uint16_t>(spc), sectors), DosError::None);
        // The old interrupts do not reach a FAT32 volume.
        EXPECT_TRUE(dos.absoluteDiskIo(false, x - 1, true, sector, 1, sectors).failed);
    } else {
        const bool big = GetParam() == ImageKind::Fat16;
        // A volume of 65536 sectors or more needs the packet form.
        EXPECT_EQ(dos.absoluteDiskIo(false, x - 1, false, sector, 1, sectors).failed, big);
        const auto s = dos.absoluteDiskIo(false, x - 1, true, sector, static_cast<std::uint16_t>(spc), sectors);
        ASSERT_FALSE(s.failed) << int(s.error);
        // Past the end of the volume: sector not found.
        EXPECT_EQ(dos.absoluteDiskIo(false, x - 1, true, 0xFFFFFF, 1, sectors).error, 0x08);
    }
    EXPECT_EQ(0, std::memcmp(sectors.data(), ".          ", 11));
    EXPECT_EQ(0, std::memcmp(sectors.data() + 32, "..         ", 11));
    EXPECT_EQ(0, std::memcmp(sectors.data() + 64, "README  TXT", 11));

    // The root: cluster 0 on FAT12/16, the root cluster on FAT32.
    ASSERT_EQ(dos.findFirst("X:\\*.*", 0x17, r), DosError::None);
    const std::uint32_t rootCluster = get16(r.reserved + 15) | (std::uint32_t{get16(r.reserved + 17)} << 16);
    EXPECT_EQ(rootCluster, GetParam() == ImageKind::Fat32 ? get32(b + 0x35) : 0u);

    // The free count of the parameter block is the count of zero FAT entries, as mdir has it.
    auto free = dos.diskFree(x);
    ASSERT_TRUE(free.ok());
    if (GetParam() != ImageKind::Fat32) {
        EXPECT_EQ(get16(dpb->bytes + 31), free->freeClusters);
    }
}

TEST_P(ImageDriveTest, SectorWritesReachTheFilesystem) {
    fillWithMtools();
    Machine m(image);
    Dos& dos = *m.dos;
    const std::uint8_t x = 'X' - 'A' + 1;
    auto ext = dos.extendedDriveParameters(x);
    ASSERT_TRUE(ext.ok());
    const std::uint8_t* b = ext->bytes + 2;
    const std::uint32_t bps = get16(b + 2), spc = b[4] + 1u;
    DosFindRecord r{};
    ASSERT_EQ(dos.findFirst("X:\\SUBDIR\\INNER\\*.*", 0x17, r), DosError::None);
    const std::uint32_t cluster = get16(r.reserved + 15) | (std::uint32_t{get16(r.reserved + 17)} << 16);
    const std::uint32_t sector = (cluster - 2) * spc + get32(b + 0x29);
    std::vector<std::uint8_t> buf(bps);
    auto io = [&](bool write) {
        if (GetParam() == ImageKind::Fat32) return ok(dos.extendedDiskIo(x, write ? 0x4001 : 0x4000, sector, 1, buf));
        return !dos.absoluteDiskIo(write, x - 1, true, sector, 1, buf).failed;
    };
    ASSERT_TRUE(io(false));
    // The short entry of README.TXT renamed in the image; DOS and mtools both see it at once.
    std::memcpy(buf.data() + 64, "EDITED  TXT", 11);
    ASSERT_TRUE(io(true));
    EXPECT_EQ(readFile(dos, "X:\\SUBDIR\\INNER\\EDITED.TXT"), "hello\n");
    EXPECT_EQ(box.mtool("mtype", image, "::/SUBDIR/inner/EDITED.TXT"), "hello\n");
    EXPECT_EQ(box.fsckComplaints(image), "");
}

TEST_P(ImageDriveTest, LongNameSlotsWithoutTheirShortEntryNameNothing) {
    Machine m(image);
    Dos& dos = *m.dos;
    writeFile(dos, "X:\\first long name.txt", "1");
    writeFile(dos, "X:\\second long name.txt", "2");
    writeFile(dos, "X:\\third long name.txt", "3");
    const std::uint8_t x = 'X' - 'A' + 1;
    auto ext = dos.extendedDriveParameters(x);
    ASSERT_TRUE(ext.ok());
    const std::uint8_t* b = ext->bytes + 2;
    const std::uint32_t bps = get16(b + 2), spc = b[4] + 1u;
    DosFindRecord r{};
    ASSERT_EQ(dos.findFirst("X:\\*.*", 0x17, r), DosError::None);
    const std::uint32_t cluster = get16(r.reserved + 15) | (std::uint32_t{get16(r.reserved + 17)} << 16);
    const std::uint32_t sector = cluster == 0 ? get16(b + 0x11) : (cluster - 2) * spc + get32(b + 0x29);
    std::vector<std::uint8_t> buf(bps);
    auto io = [&](bool write) {
        if (GetParam() == ImageKind::Fat32) return ok(dos.extendedDiskIo(x, write ? 0x4001 : 0x4000, sector, 1, buf));
        return !dos.absoluteDiskIo(write, x - 1, true, sector, 1, buf).failed;
    };
    ASSERT_TRUE(io(false));
    // Slots: the label, then two long-name slots and the short entry of each file. A program that
    // knows no long names deletes the first file's short entry and leaves its long-name slots.
    std::size_t shortSlot = 0;
    for (std::size_t i = 0; i < bps / 32; ++i)
        if (std::memcmp(buf.data() + i * 32, "FIRSTL~1TXT", 11) == 0) shortSlot = i;
    ASSERT_GT(shortSlot, 0u);
    ASSERT_EQ(buf[(shortSlot - 1) * 32 + 11], 0x0F);
    buf[shortSlot * 32] = 0xE5;
    // The second file's long-name run loses its first slot: its short entry stands alone.
    ASSERT_EQ(std::memcmp(buf.data() + (shortSlot + 3) * 32, "SECOND~1TXT", 11), 0);
    buf[(shortSlot + 1) * 32] = 0xE5;
    ASSERT_TRUE(io(true));

    const auto theirs = box.mdirListing(image);
    EXPECT_EQ(ourListing(dos, 'X'), theirs);
    ASSERT_TRUE(theirs.count(""));
    const std::vector<std::string> want = {"SECOND~1.TXT", "third long name.txt"};
    EXPECT_EQ(theirs.at(""), want);
}

TEST_P(ImageDriveTest, LockFlagReportsWritesByOtherPrograms) {
    fillWithMtools();
    Machine m(image);
    Dos& dos = *m.dos;
    const std::uint8_t x = 'X' - 'A' + 1;
    ASSERT_EQ(dos.lockVolume(x, 1, 1), DosError::None);
    EXPECT_EQ(dos.lockFlagState(x).value(), 0);
    // Our own writes through DOS are not someone else's.
    writeFile(dos, "X:\\ours.txt", "ours");
    EXPECT_EQ(dos.lockFlagState(x).value(), 0);
    // Another program writes the image: reported once.
    box.hostFile("theirs.txt", "theirs");
    box.mtool("mcopy", image, quote(box.dir() + "/theirs.txt") + " ::/");
    EXPECT_EQ(dos.lockFlagState(x).value(), 1);
    EXPECT_EQ(dos.lockFlagState(x).value(), 0);
    // And the driver sees the other program's file.
    EXPECT_EQ(readFile(dos, "X:\\theirs.txt"), "theirs");

    // A second machine on the same image (another process) cannot take the level-2 lock while
    // this one holds level 1; once released, it can.
    Machine other(image);
    EXPECT_EQ(other.dos->lockVolume(x, 2, 0), DosError::AccessDenied);
    EXPECT_EQ(dos.unlockVolume(x), DosError::None);
    EXPECT_EQ(other.dos->lockVolume(x, 2, 0), DosError::None);
    EXPECT_EQ(dos.lockVolume(x, 1, 1), DosError::AccessDenied);
    EXPECT_EQ(other.dos->unlockVolume(x), DosError::None);
    EXPECT_EQ(other.dos->unlockVolume(x), DosError::None);

    // Another program puts a new image in the file's place (written elsewhere, then renamed).
    run("cp " + quote(image) + " " + quote(image + ".new"));
    box.hostFile("replaced.txt", "replaced");
    box.mtool("mcopy", image + ".new", quote(box.dir() + "/replaced.txt") + " ::/");
    run("mv " + quote(image + ".new") + " " + quote(image));
    EXPECT_EQ(dos.lockFlagState(x).value(), 1);
    EXPECT_EQ(dos.lockFlagState(x).value(), 0);
    EXPECT_EQ(readFile(dos, "X:\\replaced.txt"), "replaced");

    // Plain DOS 6.22 knows no volume locks; host directory drives have none either.
    MachineProfile dos622;
    dos622.dosMajor = 6;
    dos622.dosMinor = 22;
    dos622.windows = false;
    Machine old(image, "", dos622);
    EXPECT_EQ(old.dos->lockVolume(x, 1, 1), DosError::InvalidFunction);
    EXPECT_EQ(dos.lockFlagState(3).error(), DosError::InvalidFunction);
}

TEST_P(ImageDriveTest, VolumeLabelsThroughExtendedFcbs) {
    Machine m(image);
    Dos& dos = *m.dos;
    const std::uint8_t x = 'X' - 'A' + 1;
    const char label[11] = {'T', 'E', 'S', 'T', 'V', 'O', 'L', ' ', ' ', ' ', ' '};
    const char next[11] = {'N', 'E', 'W', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' '};
    const char any[11] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
    EXPECT_EQ(dos.fcbCreateVolume(x, next), 0xFF);  // there is one already
    EXPECT_EQ(dos.fcbRenameVolume(x, label, next), 0);
    EXPECT_NE(box.mtool("mlabel", image, "-s ::").find("NEW NAME"), std::string::npos);
    EXPECT_EQ(box.fsckComplaints(image), "");
    EXPECT_EQ(dos.fcbDeleteVolume(x, any), 0);
    EXPECT_NE(box.mtool("mlabel", image, "-s ::").find("has no label"), std::string::npos);
    EXPECT_EQ(dos.fcbCreateVolume(x, label), 0);
    EXPECT_NE(box.mtool("mlabel", image, "-s ::").find("TESTVOL"), std::string::npos);
    EXPECT_EQ(box.fsckComplaints(image), "");
}

TEST_P(ImageDriveTest, SeekWriteAndTruncate) {
    Machine m(image);
    Dos& dos = *m.dos;
    auto h = dos.create("X:\\DATA.BIN", 0);
    ASSERT_TRUE(h.ok());
    const std::string head = "head";
    ASSERT_EQ(dos.write(*h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(head.data()), 4)).value(), 4);
    // Writing past the end leaves zero bytes in the gap.
    ASSERT_EQ(dos.seek(*h, 10000, SeekOrigin::Start).value(), 10000u);
    ASSERT_EQ(dos.write(*h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(head.data()), 4)).value(), 4);
    EXPECT_EQ(dos.seek(*h, 0, SeekOrigin::End).value(), 10004u);
    EXPECT_EQ(dos.seek(*h, static_cast<std::uint32_t>(-4), SeekOrigin::Current).value(), 10000u);
    ASSERT_EQ(dos.close(*h), DosError::None);
    std::string want = head + std::string(9996, '\0') + head;
    EXPECT_EQ(box.mtool("mtype", image, "::/DATA.BIN"), want);
    // A write of zero bytes cuts the file at the position.
    h = dos.open("X:\\DATA.BIN", OPEN_READ_WRITE);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(dos.seek(*h, 2, SeekOrigin::Start).value(), 2u);
    ASSERT_EQ(dos.write(*h, {}).value(), 0);
    ASSERT_EQ(dos.close(*h), DosError::None);
    EXPECT_EQ(box.mtool("mtype", image, "::/DATA.BIN"), "he");
    // A write of zero bytes beyond the end grows the file with zero bytes, whatever a deleted
    // file left in the clusters it takes.
    box.hostFile("old.bin", std::string(65536, 'O'));
    box.mtool("mcopy", image, quote(box.dir() + "/old.bin") + " ::/");
    box.mtool("mdel", image, "::/old.bin");
    Machine fresh(image);  // takes the first free clusters, the ones old.bin had
    h = fresh.dos->open("X:\\DATA.BIN", OPEN_READ_WRITE);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(fresh.dos->seek(*h, 6000, SeekOrigin::Start).value(), 6000u);
    ASSERT_EQ(fresh.dos->write(*h, {}).value(), 0);
    ASSERT_EQ(fresh.dos->close(*h), DosError::None);
    EXPECT_EQ(box.mtool("mtype", image, "::/DATA.BIN"), "he" + std::string(5998, '\0'));
    // So does the gap left by a write past the end.
    h = fresh.dos->create("X:\\GAP.BIN", 0);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(fresh.dos->seek(*h, 9000, SeekOrigin::Start).value(), 9000u);
    ASSERT_EQ(fresh.dos->write(*h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("z"), 1)).value(), 1);
    ASSERT_EQ(fresh.dos->close(*h), DosError::None);
    EXPECT_EQ(box.mtool("mtype", image, "::/GAP.BIN"), std::string(9000, '\0') + "z");
    EXPECT_EQ(box.fsckComplaints(image), "");
}

TEST_P(ImageDriveTest, RemovableFlagComesFromTheDriveTable) {
    Machine fixed(image);
    Machine removable(image, ",removable");
    EXPECT_FALSE(fixed.dos->isRemovable('X' - 'A' + 1).value());
    EXPECT_TRUE(removable.dos->isRemovable('X' - 'A' + 1).value());
}

TEST(ImageDriveFile, AFileWithoutAVolumeServesNothingUntilItHoldsOne) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.hostFile("blank.img", std::string(1474560, '\0'));
    Machine m(image);
    DosFindRecord r{};
    EXPECT_EQ(m.dos->findFirst("X:\\*.*", 0x16, r), DosError::NotReady);
    EXPECT_EQ(m.dos->makeDirectory("X:\\NEW", false), DosError::NotReady);
    EXPECT_FALSE(m.dos->driveParameters('X' - 'A' + 1).ok());
    // Formatted by another program while the drive stays in the table.
    run("PATH=$PATH:/usr/sbin:/sbin mkfs.fat " + quote(image) + " >/dev/null 2>&1");
    EXPECT_EQ(m.dos->makeDirectory("X:\\NEW", false), DosError::None);
    EXPECT_EQ(box.mdirListing(image).at(""), std::vector<std::string>{"NEW/"});
}

TEST(ImageDriveFile, AFullDiskGivesShortWritesAndStaysSound) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.makeImage(ImageKind::Floppy12, "full.img");
    Machine m(image);
    Dos& dos = *m.dos;
    auto h = dos.create("X:\\FILL.BIN", 0);
    ASSERT_TRUE(h.ok());
    std::vector<std::uint8_t> chunk(60000, 0xA5);
    std::uint64_t total = 0;
    for (int i = 0; i < 40; ++i) {
        const auto w = dos.write(*h, chunk);
        ASSERT_TRUE(w.ok());
        total += *w;
        if (*w < chunk.size()) break;
    }
    ASSERT_EQ(dos.close(*h), DosError::None);
    // Every cluster of the floppy holds the file; nothing more fits.
    auto free = dos.diskFree('X' - 'A' + 1);
    ASSERT_TRUE(free.ok());
    EXPECT_EQ(free->freeClusters, 0);
    EXPECT_EQ(total, std::uint64_t{free->totalClusters} * free->sectorsPerCluster * free->bytesPerSector);
    EXPECT_EQ(dos.makeDirectory("X:\\NOROOM", false), DosError::AccessDenied);
    EXPECT_EQ(box.fsckComplaints(image), "");
    EXPECT_EQ(box.mtool("mtype", image, "::/FILL.BIN").size(), total);
    // Deleting it gives every cluster back.
    ASSERT_EQ(dos.deleteFile("X:\\FILL.BIN", false), DosError::None);
    EXPECT_EQ(dos.diskFree('X' - 'A' + 1)->freeClusters, free->totalClusters);
    EXPECT_EQ(box.fsckComplaints(image), "");
}

// Function 36h keeps its counts to 16 bits: a FAT32 volume with more than FFFFh clusters is
// reported in larger clusters of at most 32 KB, and one too large even for those is capped just
// under 2 GB, as Windows 98 reports it (and as host drives are reported).
TEST(ImageDriveFile, FreeSpaceOfLargeVolumesAsWindows98GivesIt) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    struct Case {
        const char* kilobytes;
        const char* mkfs;
    };
    const Case cases[] = {{"40000", "-F 32 -s 1"}, {"3145728", "-F 32 -s 8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        ImageSandbox box;
        const std::string image = box.dir() + "/big.img";
        int status = 0;
        run("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " + std::string(c.mkfs) + " " + quote(image) + " " + c.kilobytes +
                " >/dev/null 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        const std::string fsck = box.fsckComplaints(image);
        ASSERT_EQ(fsck, "");
        Machine m(image);
        const auto free = m.dos->diskFree('X' - 'A' + 1);
        ASSERT_TRUE(free.ok());
        const std::uint64_t cluster = std::uint64_t{free->sectorsPerCluster} * free->bytesPerSector;
        const std::uint64_t volume = std::stoull(c.kilobytes) * 1024;
        EXPECT_LE(cluster, 0x8000u);
        EXPECT_LE(free->freeClusters, free->totalClusters);
        EXPECT_LE(cluster * free->totalClusters, volume);
        if (volume < 0x7FFF8000ull) {
            // Everything but the reserved sectors and the FATs is counted.
            EXPECT_GT(cluster * free->totalClusters, volume * 9 / 10);
        } else {
            EXPECT_EQ(cluster, 0x8000u);
            EXPECT_EQ(free->totalClusters, 0xFFFF);
            EXPECT_EQ(free->freeClusters, 0xFFFF);
        }
    }
}

TEST(ImageDriveFile, HostDrivesPassThroughBesideImageDrives) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.makeImage(ImageKind::Floppy12, "side.img");
    run("mkdir -p " + quote(box.dir() + "/host/real") + " && ln -s real " + quote(box.dir() + "/host/link"));
    box.hostFile("host/host.txt", "from the host");
    box.hostFile("image.txt", "from the image");
    box.mtool("mcopy", image, quote(box.dir() + "/image.txt") + " ::/");
    Machine m(image, "");
    std::string error;
    ASSERT_TRUE(addDriveSpec(m.state, "D=" + box.dir() + "/host,cdrom", error)) << error;
    Dos& dos = *m.dos;
    // Files open on both drives at once, each read from its own medium.
    auto onHost = dos.open("D:\\HOST.TXT", OPEN_READ);
    auto onImage = dos.open("X:\\IMAGE.TXT", OPEN_READ);
    ASSERT_TRUE(onHost.ok());
    ASSERT_TRUE(onImage.ok());
    EXPECT_NE(*onHost, *onImage);
    std::uint8_t buf[64];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dos.read(*onImage, buf).value()), "from the image");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), dos.read(*onHost, buf).value()), "from the host");
    EXPECT_EQ(dos.close(*onHost), DosError::None);
    EXPECT_EQ(dos.close(*onImage), DosError::None);
    EXPECT_EQ(dos.close(*onImage), DosError::InvalidHandle);
    // Searches on both drives run side by side.
    DosFindRecord a{}, b{};
    ASSERT_EQ(dos.findFirst("D:\\*.TXT", 0x16, a), DosError::None);
    ASSERT_EQ(dos.findFirst("X:\\*.TXT", 0x16, b), DosError::None);
    EXPECT_STREQ(a.name, "HOST.TXT");
    EXPECT_STREQ(b.name, "IMAGE.TXT");
    EXPECT_EQ(dos.findNext(a), DosError::NoMoreFiles);
    EXPECT_EQ(dos.findNext(b), DosError::NoMoreFiles);
    EXPECT_TRUE(dos.isDirectoryLink("D:\\LINK"));
    EXPECT_FALSE(dos.isDirectoryLink("X:\\IMAGE.TXT"));
    EXPECT_EQ(dos.cdromDrives().count, m.host->cdromDrives().count);
    EXPECT_EQ(dos.driveParameters(4).error(), DosError::InvalidDrive);
    EXPECT_TRUE(dos.driveParameters('X' - 'A' + 1).ok());
    // The current drive can be an image drive; relative paths then name the image.
    dos.selectDrive('X' - 'A');
    EXPECT_EQ(dos.currentDrive(), 'X' - 'A');
    EXPECT_EQ(readFile(dos, "IMAGE.TXT", false), "from the image");
    dos.selectDrive(3);
    EXPECT_EQ(readFile(dos, "HOST.TXT", false), "from the host");
}

TEST(ImageDriveFile, ShortNamesForLongNamesAsMtoolsGivesThem) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string theirs = box.makeImage(ImageKind::Floppy12, "theirs.img");
    const std::string ours = box.makeImage(ImageKind::Floppy12, "ours.img");
    std::vector<std::string> names = {"Long File Name.text", "file.tar.gz", ".profile", "x.y.z", "ver +1.2.text",
                                      "hot+cold", "ReadMe.Txt", "readme.txt.bak", "a"};
    for (int i = 0; i < 12; ++i) names.push_back("longfilename" + std::to_string(i) + ".txt");
    Machine m(ours);
    for (const auto& n : names) {
        box.hostFile("src", n);
        box.mtool("mcopy", theirs, quote(box.dir() + "/src") + " " + quote("::/" + n));
        writeFile(*m.dos, "X:\\" + n, n);
    }
    auto shortNames = [](Dos& dos) {
        std::vector<std::string> out;
        DosFindRecord r{};
        if (ok(dos.findFirst("X:\\*.*", 0x16, r))) {
            do {
                out.push_back(r.name);
            } while (ok(dos.findNext(r)));
        }
        return out;
    };
    Machine reader(theirs);
    const auto expected = shortNames(*reader.dos);
    ASSERT_EQ(expected.size(), names.size());
    EXPECT_EQ(shortNames(*m.dos), expected);
    EXPECT_EQ(box.mdirListing(ours), box.mdirListing(theirs));
}

TEST(ImageDriveFile, DamagedVolumesGiveErrorsOrShortDataNeverMore) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    // Damage done to a floppy holding A.TXT (2000 bytes, clusters 2-5) and a file with a long
    // name: the directory entry, the FAT chain, the boot sector.
    struct Row {
        const char* what;
        std::size_t offset;  // byte offset in the image
        std::vector<std::uint8_t> bytes;
        bool mounts;
    };
    const std::size_t root = 19 * 512, fat = 512;
    const std::vector<Row> rows = {
        {"cluster beyond the volume", root + 32 + 26, {0xF0, 0x0F}, true},
        {"cluster 1", root + 32 + 26, {0x01, 0x00}, true},
        {"chain that loops back to its start", fat + 4, {0x02, 0x30, 0x00}, true},
        {"chain into a free cluster", fat + 4, {0x00, 0x00, 0x00}, true},
        {"size far beyond the chain", root + 32 + 28, {0xFF, 0xFF, 0xFF, 0x7F}, true},
        {"long-name slot with an ordinal of 31", root + 64, {0x5F}, true},
        {"bytes per sector not a power of two", 11, {0x00, 0x03}, false},
        {"no FAT copies", 16, {0x00}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ImageSandbox box;
        const std::string image = box.makeImage(ImageKind::Floppy12, "damaged.img", "DAMAGED");
        {
            Machine m(image);
            writeFile(*m.dos, "X:\\A.TXT", std::string(2000, 'a'), false);
            writeFile(*m.dos, "X:\\B with long name.TXT", "b");
        }
        {
            std::FILE* f = std::fopen(image.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, static_cast<long>(r.offset), SEEK_SET);
            std::fwrite(r.bytes.data(), 1, r.bytes.size(), f);
            std::fclose(f);
        }
        Machine m(image);
        Dos& dos = *m.dos;
        if (!r.mounts) {
            DosFindRecord rec{};
            EXPECT_EQ(dos.findFirst("X:\\*.*", 0x16, rec), DosError::NotReady);
            EXPECT_FALSE(dos.diskFree('X' - 'A' + 1).ok());
            continue;
        }
        ourListing(dos, 'X');
        // Reads stop at the end of the chain, whatever size the entry claims.
        EXPECT_LE(readFile(dos, "X:\\A.TXT", false).size(), 4 * 512u);
        // Writing and deleting go on without touching clusters outside the volume.
        auto h = dos.extendedOpen("X:\\A.TXT", OPEN_READ_WRITE, 0, ACTION_OPEN, false);
        if (h) {
            const std::string more(3000, 'm');
            dos.seek(h->handle, 0, SeekOrigin::End);
            dos.write(h->handle, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(more.data()), more.size()));
            dos.close(h->handle);
        }
        dos.deleteFile("X:\\A.TXT", false);
        writeFile(dos, "X:\\C.TXT", "c", false);
        EXPECT_EQ(readFile(dos, "X:\\C.TXT", false), "c");
    }
}

TEST(ImageDriveFile, ServicesFollowTheMachineProfile) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.makeImage(ImageKind::Floppy12, "old.img");
    MachineProfile dos622;
    dos622.dosMajor = 6;
    dos622.dosMinor = 22;
    dos622.windows = false;
    Machine m(image, "", dos622);
    const std::uint8_t x = 'X' - 'A' + 1;
    EXPECT_TRUE(m.dos->driveParameters(x).ok());
    EXPECT_EQ(m.dos->extendedDriveParameters(x).error(), DosError::InvalidFunction);
    std::vector<std::uint8_t> sector(512);
    EXPECT_EQ(m.dos->extendedDiskIo(x, 0x4000, 0, 1, sector), DosError::InvalidFunction);
    EXPECT_FALSE(m.dos->absoluteDiskIo(false, x - 1, false, 0, 1, sector).failed);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(m.dos->makeDirectory("X:\\long directory name", true), DosError::InvalidFunction);
    // Without long names a name is cut to 8.3, as DOS cuts it.
    writeFile(*m.dos, "X:\\longfilename.text", "cut", false);
    EXPECT_EQ(box.mdirListing(image).at(""), std::vector<std::string>{"LONGFILE.TEX"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveTest,
                         ::testing::Values(ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace vx::host::fat::testing
