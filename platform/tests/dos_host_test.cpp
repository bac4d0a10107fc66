// The DOS services over a temporary host directory mounted as drive D:.
#include "platform/host/host_dos.h"
#include "platform/host/drive_table.h"
#include "platform/tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx::host {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t D = 4;  // drive number of D: for the services that count from A: = 1

class DosHost : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<DosState>();
        initDosState(*state, root);
        std::string error;
        ASSERT_TRUE(addDriveSpec(*state, "D=" + root, error)) << error;
        ASSERT_TRUE(setCurrentHostDirectory(*state, root));
        dos = std::make_unique<HostDos>(*state, profile);
    }
    void TearDown() override {
        dos.reset();
    }
    void file(const std::string& rel, const std::string& content = "x") {
        std::ofstream(root + "/" + rel, std::ios::binary) << content;
    }
    void dir(const std::string& rel) { fs::create_directories(root + "/" + rel); }
    // Names found by a search, in order.
    std::vector<std::string> find(const std::string& pattern, std::uint8_t mask, DosError* end = nullptr) {
        std::vector<std::string> out;
        DosFindRecord r{};
        DosStatus s = dos->findFirst(pattern, mask, r);
        while (ok(s)) {
            out.emplace_back(r.name);
            s = dos->findNext(r);
        }
        if (end) *end = s;
        return out;
    }
    bool xattrsWork() {
        const std::string p = root + "/.xattr-probe";
        file(".xattr-probe");
        const bool works = ::setxattr(p.c_str(), "user.probe", "1", 1, 0) == 0;
        ::unlink(p.c_str());
        return works;
    }
    using Names = std::vector<std::string>;

    ScratchDir scratch{"vxdos"};
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<DosState> state;
    std::unique_ptr<HostDos> dos;
};

TEST_F(DosHost, DirectoryOrderDotsFirstThenHostByteOrder) {
    dir("sub/zdir");
    file("sub/b");
    file("sub/a");
    file("sub/C.TXT");
    file("sub/.hid");
    EXPECT_EQ(find("D:\\SUB\\*.*", 0x1F), (Names{".", "..", "HID~1", "C.TXT", "A", "B", "ZDIR"}));
    // The root of a drive has no "." and "..".
    EXPECT_EQ(find("D:\\*.*", 0x1F), (Names{"SUB"}));
    // Names that agree in their first eight bytes or more, a shorter one that begins another, and
    // bytes above 7Fh (after every ASCII byte), in host byte order.
    dir("order");
    for (const char* n : {"abcdefgh2", "abcdefgh10", "abcdefgh", "abcdefg", "abcdefghij\xe6\x97\xa5", "abcdefghij", "\xe6\x97\xa5", "Z"})
        file(std::string("order/") + n);
    std::vector<std::string> longNames;
    DosLongFindRecord r{};
    HostDos& windows = *dos;  // the long-name search shows the names themselves
    auto h = windows.longFindFirst("D:\\ORDER\\*", 0x16, 0, false, r);
    ASSERT_TRUE(h);
    for (DosStatus st = DosError::None; ok(st); st = windows.longFindNext(*h, false, r)) longNames.emplace_back(r.longName);
    windows.longFindClose(*h);
    EXPECT_EQ(longNames, (Names{".", "..", "Z", "abcdefg", "abcdefgh", "abcdefgh10", "abcdefgh2", "abcdefghij",
                                "abcdefghij\x93\xfa" /* 日 in code page 932 */, "\x93\xfa"}));
}

TEST_F(DosHost, AttributeMasks) {
    dir("d/sub");
    file("d/plain");
    file("d/.hidden");
    ASSERT_EQ(::mkfifo((root + "/d/pipe").c_str(), 0600), 0);
    struct Case {
        std::uint8_t mask;
        Names names;
        DosError end;
    } cases[] = {
        {0x00, {"PLAIN"}, DosError::NoMoreFiles},
        {0x02, {"HIDDEN~1", "PLAIN"}, DosError::NoMoreFiles},
        {0x04, {"PIPE", "PLAIN"}, DosError::NoMoreFiles},
        {0x10, {".", "..", "PLAIN", "SUB"}, DosError::NoMoreFiles},
        {0x16, {".", "..", "HIDDEN~1", "PIPE", "PLAIN", "SUB"}, DosError::NoMoreFiles},
        {0x08, {}, DosError::NoMoreFiles},  // the volume label alone: a host drive has none
    };
    for (const auto& c : cases) {
        DosError end = DosError::None;
        EXPECT_EQ(find("D:\\D\\*.*", c.mask, &end), c.names) << int(c.mask);
        EXPECT_EQ(end, c.end);
    }
    DosFindRecord r{};
    ASSERT_TRUE(ok(dos->findFirst("D:\\D\\PIPE", 0x04, r)));
    EXPECT_EQ(r.attr & DA_SYSTEM, DA_SYSTEM);
}

TEST_F(DosHost, Wildcards) {
    for (const char* n : {"a", "ab", "x.q", "x.qq", "noext", "long name.q"}) file(n);
    struct Case {
        const char* pattern;
        Names names;
    } cases[] = {
        {"*.*", {"A", "AB", "LONGNA~1.Q", "NOEXT", "X.Q", "X.QQ"}},
        {"*", {"A", "AB", "NOEXT"}},
        {"?", {"A"}},
        {"??", {"A", "AB"}},
        {"A", {"A"}},
        {"*.Q", {"LONGNA~1.Q", "X.Q"}},
        {"x.*", {"X.Q", "X.QQ"}},
        {"LONG*.*", {"LONGNA~1.Q"}},
    };
    for (const auto& c : cases) EXPECT_EQ(find(std::string("D:\\") + c.pattern, 0x16), c.names) << c.pattern;
}

TEST_F(DosHost, SearchRecordFields) {
    file("data.bin", std::string(1234, 'z'));
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct tm tm{};
    tm.tm_year = 2001 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 13;
    tm.tm_min = 14;
    tm.tm_sec = 15;
    tm.tm_isdst = -1;
    times[1].tv_sec = mktime(&tm);
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/data.bin").c_str(), times, 0), 0);
    DosFindRecord r{};
    ASSERT_TRUE(ok(dos->findFirst("D:\\DATA.BIN", 0, r)));
    EXPECT_STREQ(r.name, "DATA.BIN");
    EXPECT_EQ(std::uint32_t{r.size}, 1234u);  // copies: the record is packed
    EXPECT_EQ(std::uint16_t{r.date}, (21 << 9) | (3 << 5) | 4);
    EXPECT_EQ(std::uint16_t{r.time}, (13 << 11) | (14 << 5) | 7);  // two-second steps
    EXPECT_EQ(r.attr, DA_ARCHIVE);
    EXPECT_EQ(r.reserved[0] & 0x3F, 4);  // drive D: (3) plus one

    // Above 4 GiB the short record shows FFFFFFFFh, the long one the whole size.
    ASSERT_EQ(::truncate((root + "/data.bin").c_str(), (5LL << 30) + 7), 0);
    ASSERT_TRUE(ok(dos->findFirst("D:\\DATA.BIN", 0, r)));
    EXPECT_EQ(std::uint32_t{r.size}, 0xFFFFFFFFu);
    DosLongFindRecord lr{};
    auto h = dos->longFindFirst("D:\\data.bin", 0, 0, true, lr);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::uint32_t{lr.sizeHigh}, 1u);
    EXPECT_EQ(std::uint32_t{lr.sizeLow}, 0x40000007u);
    dos->longFindClose(*h);
}

TEST_F(DosHost, LookupsByAliasOrLongNameExactMatchFirst) {
    file("Foo", "upper");
    file("foo", "lower");
    file("file.tar.gz", "archive");
    auto contentOf = [&](const std::string& path) {
        auto h = dos->open(path, OPEN_READ);
        if (!h) return std::string("error ") + std::to_string(code(h.error()));
        std::uint8_t buf[32];
        auto n = dos->read(*h, buf);
        dos->close(*h);
        return std::string(reinterpret_cast<char*>(buf), *n);
    };
    EXPECT_EQ(contentOf("D:\\foo"), "lower");
    EXPECT_EQ(contentOf("D:\\Foo"), "upper");
    EXPECT_EQ(contentOf("D:\\FOO"), "upper");   // the alias of the first in byte order
    EXPECT_EQ(contentOf("D:\\FOO~1"), "lower");
    EXPECT_EQ(contentOf("D:\\FILETA~1.GZ"), "archive");
    EXPECT_EQ(contentOf("D:\\FILE.TAR.GZ"), "archive");
    EXPECT_EQ(contentOf("D:/file.tar.gz"), "archive");
    EXPECT_EQ(contentOf(root + "/file.tar.gz"), "archive");  // a host absolute path
}

TEST_F(DosHost, ErrorCodes) {
    dir("sub/full");
    file("sub/full/x");
    file("exists.txt");
    file("ro.txt");
    ::chmod((root + "/ro.txt").c_str(), 0444);
    std::string error;
    ASSERT_TRUE(addDriveSpec(*state, "E=" + root + "/sub", error));
    DosFindRecord r{};
    const struct Case {
        const char* what;
        std::function<DosError()> call;
        DosError expected;
    } cases[] = {
        {"open missing", [&] { return dos->open("D:\\missing.txt", OPEN_READ).error(); }, DosError::FileNotFound},
        {"open in missing dir", [&] { return dos->open("D:\\nodir\\x.txt", OPEN_READ).error(); }, DosError::PathNotFound},
        {"open on no drive", [&] { return dos->open("Q:\\x.txt", OPEN_READ).error(); }, DosError::InvalidDrive},
        {"open a directory", [&] { return dos->open("D:\\sub", OPEN_READ).error(); }, DosError::AccessDenied},
        {"write a read-only file", [&] { return dos->open("D:\\ro.txt", OPEN_WRITE).error(); }, DosError::AccessDenied},
        {"find nothing", [&] { return dos->findFirst("D:\\nothing.*", 0x16, r); }, DosError::NoMoreFiles},
        {"find in missing dir", [&] { return dos->findFirst("D:\\nodir\\*.*", 0x16, r); }, DosError::PathNotFound},
        {"create new over a file", [&] { return dos->createNew("D:\\exists.txt", 0).error(); }, DosError::FileExists},
        {"716Ch create only", [&] { return dos->extendedOpen("D:\\exists.txt", OPEN_WRITE, 0, ACTION_CREATE, true).error(); }, DosError::FileExists},
        {"716Ch open only", [&] { return dos->extendedOpen("D:\\new.txt", OPEN_READ, 0, ACTION_OPEN, true).error(); }, DosError::FileNotFound},
        {"make existing dir", [&] { return dos->makeDirectory("D:\\SUB", false); }, DosError::AccessDenied},
        {"remove non-empty dir", [&] { return dos->removeDirectory("D:\\sub\\full", false); }, DosError::AccessDenied},
        {"remove missing dir", [&] { return dos->removeDirectory("D:\\nodir", false); }, DosError::PathNotFound},
        {"rename to another drive", [&] { return dos->rename("D:\\exists.txt", "E:\\moved.txt", false); }, DosError::NotSameDevice},
        {"rename onto a file", [&] { return dos->rename("D:\\exists.txt", "D:\\ro.txt", false); }, DosError::AccessDenied},
        {"rename missing", [&] { return dos->rename("D:\\missing.txt", "D:\\other.txt", false); }, DosError::FileNotFound},
        {"delete read-only", [&] { return dos->deleteFile("D:\\ro.txt", false); }, DosError::AccessDenied},
        {"delete a directory", [&] { return dos->deleteFile("D:\\sub", false); }, DosError::AccessDenied},
        {"delete with wildcards", [&] { return dos->deleteFile("D:\\*.txt", false); }, DosError::FileNotFound},
        {"chdir to a file", [&] { return dos->changeDirectory("D:\\exists.txt", false); }, DosError::PathNotFound},
        {"chdir on no drive", [&] { return dos->changeDirectory("Q:\\", false); }, DosError::InvalidDrive},
        {"read bad handle", [&] { return dos->read(77, {}).error(); }, DosError::InvalidHandle},
        {"close bad handle", [&] { return dos->close(77); }, DosError::InvalidHandle},
        {"cwd of no drive", [&] { return dos->currentDirectory(17, false).error(); }, DosError::InvalidDrive},
        {"free space of no drive", [&] { return dos->diskFree(17).error(); }, DosError::InvalidDrive},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    ASSERT_TRUE(ok(dos->changeDirectory("D:\\sub\\full", false)));
    ::unlink((root + "/sub/full/x").c_str());
    EXPECT_EQ(dos->removeDirectory("D:\\sub\\full", false), DosError::CurrentDirectory);
}

TEST_F(DosHost, FileServicesMainPath) {
    auto h = dos->create("D:\\notes.txt", 0);
    ASSERT_TRUE(h);
    const std::string text = "hello, world";
    auto n = dos->write(*h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, text.size());
    EXPECT_EQ(*dos->seek(*h, 7, SeekOrigin::Start), 7u);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(*dos->read(*h, std::span(buf, 5)), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
    EXPECT_EQ(*dos->seek(*h, static_cast<std::uint32_t>(-5), SeekOrigin::End), 7u);
    EXPECT_EQ(*dos->seek(*h, 5, SeekOrigin::Start), 5u);
    EXPECT_EQ(*dos->write(*h, {}), 0u);  // zero bytes: the file ends here
    const DosDateTime stamp{static_cast<std::uint16_t>(10 << 11 | 20 << 5 | 15), static_cast<std::uint16_t>(30 << 9 | 6 << 5 | 15)};
    EXPECT_TRUE(ok(dos->setFileTime(*h, stamp)));
    EXPECT_TRUE(ok(dos->close(*h)));
    EXPECT_EQ(fs::file_size(root + "/NOTES.TXT"), 5u);  // the short-name create writes the 8.3 form

    h = dos->open("D:\\notes.txt", OPEN_READ);
    ASSERT_TRUE(h);
    EXPECT_EQ(*dos->getFileTime(*h), stamp);
    EXPECT_EQ(dos->write(*h, std::span(buf, 1)).error(), DosError::AccessDenied);
    dos->close(*h);

    EXPECT_TRUE(ok(dos->rename("D:\\NOTES.TXT", "D:\\Long Notes.text", true)));
    EXPECT_TRUE(fs::exists(root + "/Long Notes.text"));
    EXPECT_EQ(find("D:\\*.*", 0x16), (Names{"LONGNO~1.TEX"}));
    EXPECT_TRUE(ok(dos->rename("D:\\LONGNO~1.TEX", "D:\\long notes.text", true)));  // a change of case
    EXPECT_TRUE(fs::exists(root + "/long notes.text"));
    EXPECT_TRUE(ok(dos->makeDirectory("D:\\New Folder", true)));
    EXPECT_TRUE(ok(dos->rename("D:\\long notes.text", "D:\\NEWFOL~1\\moved.txt", true)));
    EXPECT_TRUE(fs::exists(root + "/New Folder/moved.txt"));
    EXPECT_TRUE(ok(dos->deleteFile("D:\\New Folder\\MOVED.TXT", false)));
    EXPECT_TRUE(ok(dos->removeDirectory("D:\\NEWFOL~1", false)));
    EXPECT_TRUE(fs::is_empty(root));

    auto ext = dos->extendedOpen("D:\\fresh.txt", OPEN_WRITE, 0, ACTION_OPEN | ACTION_CREATE, true);
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->actionTaken, 2);
    dos->close(ext->handle);
    ext = dos->extendedOpen("D:\\fresh.txt", OPEN_WRITE, 0, ACTION_TRUNCATE | ACTION_CREATE, true);
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->actionTaken, 3);
    dos->close(ext->handle);
}

TEST_F(DosHost, AttributesKeptAcrossRuns) {
    if (!xattrsWork()) GTEST_SKIP() << "this file system keeps no user extended attributes";
    file("plain.txt");
    file(".dotfile");
    dir("folder");
    EXPECT_EQ(*dos->getAttributes("D:\\plain.txt", false), DA_ARCHIVE);
    EXPECT_EQ(*dos->getAttributes("D:\\.dotfile", true), DA_HIDDEN | DA_ARCHIVE);
    EXPECT_EQ(*dos->getAttributes("D:\\folder", false), DA_DIRECTORY);
    EXPECT_TRUE(ok(dos->setAttributes("D:\\plain.txt", DA_HIDDEN | DA_SYSTEM | DA_READONLY, false)));
    EXPECT_TRUE(ok(dos->setAttributes("D:\\folder", DA_DIRECTORY | DA_HIDDEN, true)));
    EXPECT_EQ(dos->setAttributes("D:\\plain.txt", DA_VOLUME, false), DosError::AccessDenied);
    EXPECT_EQ(dos->setAttributes("D:\\plain.txt", DA_DIRECTORY, false), DosError::AccessDenied);

    dos = std::make_unique<HostDos>(*state, profile);  // the next launcher run
    EXPECT_EQ(*dos->getAttributes("D:\\plain.txt", false), DA_HIDDEN | DA_SYSTEM | DA_READONLY);
    EXPECT_EQ(*dos->getAttributes("D:\\folder", false), DA_DIRECTORY | DA_HIDDEN);
    EXPECT_TRUE(ok(dos->setAttributes("D:\\folder", 0, false)));  // a directory stays one
    EXPECT_EQ(*dos->getAttributes("D:\\folder", false), DA_DIRECTORY);
    EXPECT_EQ(find("D:\\*.*", 0x00), Names{});
    EXPECT_EQ(dos->open("D:\\plain.txt", OPEN_READ_WRITE).error(), DosError::AccessDenied);
    char value[32] = {};
    const ssize_t n = ::getxattr((root + "/plain.txt").c_str(), "user.DOSATTRIB", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), std::string("0x6\0", 4));

    EXPECT_TRUE(ok(dos->setAttributes("D:\\plain.txt", 0, false)));
    EXPECT_EQ(*dos->getAttributes("D:\\plain.txt", false), 0);  // archive cleared as asked
    auto h = dos->open("D:\\plain.txt", OPEN_WRITE);
    ASSERT_TRUE(h);
    const std::uint8_t byte = 'y';
    dos->write(*h, std::span(&byte, 1));
    dos->close(*h);
    EXPECT_EQ(*dos->getAttributes("D:\\plain.txt", false), DA_ARCHIVE);  // a written file is archived again
}

TEST_F(DosHost, NonRegularFilesRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    ::alarm(10);  // a blocking open would hang the test; the alarm ends it as a failure
    EXPECT_EQ(dos->open("D:\\pipe", OPEN_READ).error(), DosError::AccessDenied);
    EXPECT_EQ(dos->open("D:\\pipe", OPEN_WRITE).error(), DosError::AccessDenied);
    EXPECT_EQ(dos->create("D:\\pipe", 0).error(), DosError::AccessDenied);
    EXPECT_EQ(dos->extendedOpen("D:\\pipe", OPEN_READ, 0, ACTION_OPEN, true).error(), DosError::AccessDenied);
    EXPECT_EQ(dos->open("/dev/null", OPEN_READ).error(), DosError::AccessDenied);
    EXPECT_EQ(dos->deleteFile("D:\\pipe", false), DosError::AccessDenied);
    EXPECT_EQ(*dos->getAttributes("D:\\pipe", false) & DA_SYSTEM, DA_SYSTEM);
    ::alarm(0);
    EXPECT_TRUE(fs::exists(root + "/pipe"));
}

TEST_F(DosHost, LongPathsRefusedWithoutOverrun) {
    const std::string deep = "D:\\" + std::string(300, 'a');
    DosFindRecord r{};
    EXPECT_EQ(dos->open(deep, OPEN_READ).error(), DosError::PathNotFound);
    EXPECT_EQ(dos->create(deep, 0).error(), DosError::PathNotFound);
    EXPECT_EQ(dos->findFirst(deep + "\\*.*", 0x16, r), DosError::PathNotFound);
    EXPECT_EQ(dos->makeDirectory("D:\\" + std::string(256, 'b'), true), DosError::PathNotFound);
    EXPECT_EQ(dos->changeDirectory(deep, true), DosError::PathNotFound);
    // A host name whose long name does not fit the long search record is shown by its alias.
    const std::string many(200, ':');
    file(many);
    DosLongFindRecord lr{};
    auto h = dos->longFindFirst("D:\\*", 0x16, 0, true, lr);
    ASSERT_TRUE(h);
    EXPECT_LT(std::strlen(lr.longName), sizeof lr.longName);
    EXPECT_EQ(std::string(lr.longName), "______~1");
    dos->longFindClose(*h);
}

TEST_F(DosHost, LongNameSearch) {
    file("file.tar.gz");
    file("README.TXT");
    file("\xe6\x97\xa5\xe6\x9c\xac.txt");  // 日本.txt
    dir("Some Dir");
    DosLongFindRecord r{};
    struct Seen {
        std::string longName, shortName;
        std::uint32_t attr;
    };
    std::vector<Seen> seen;
    auto h = dos->longFindFirst("D:\\*.*", 0x16, 0, false, r);
    ASSERT_TRUE(h);
    do seen.push_back({r.longName, r.shortName, r.attr});
    while (ok(dos->longFindNext(*h, false, r)));
    EXPECT_EQ(dos->longFindNext(*h, false, r), DosError::NoMoreFiles);
    EXPECT_TRUE(ok(dos->longFindClose(*h)));
    EXPECT_EQ(dos->longFindClose(*h), DosError::InvalidHandle);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].longName, "README.TXT");
    EXPECT_EQ(seen[0].shortName, "");  // the long name is its own 8.3 name
    EXPECT_EQ(seen[1].longName, "Some Dir");
    EXPECT_EQ(seen[1].shortName, "SOMEDI~1");
    EXPECT_EQ(seen[1].attr, DA_DIRECTORY);
    EXPECT_EQ(seen[2].longName, "file.tar.gz");
    EXPECT_EQ(seen[2].shortName, "FILETA~1.GZ");
    EXPECT_EQ(seen[3].longName, "\x93\xfa\x96\x7b.txt");
    // Required attributes: directories only.
    h = dos->longFindFirst("D:\\*", 0x16, DA_DIRECTORY, true, r);
    ASSERT_TRUE(h);
    EXPECT_STREQ(r.longName, "Some Dir");
    EXPECT_EQ(dos->longFindNext(*h, true, r), DosError::NoMoreFiles);
    dos->longFindClose(*h);
    // By the alias, and no match at all.
    h = dos->longFindFirst("D:\\fileta~1.gz", 0x16, 0, true, r);
    ASSERT_TRUE(h);
    EXPECT_STREQ(r.longName, "file.tar.gz");
    dos->longFindClose(*h);
    EXPECT_EQ(dos->longFindFirst("D:\\*.zip", 0x16, 0, true, r).error(), DosError::FileNotFound);
}

TEST_F(DosHost, CurrentDirectoriesOutliveARun) {
    dir("Project Files/src");
    EXPECT_TRUE(ok(dos->changeDirectory("D:\\PROJEC~1\\SRC", false)));
    dos->selectDrive(3);
    EXPECT_EQ(dos->currentDrive(), 3);
    EXPECT_EQ(dos->selectDrive(25), 26);  // Z: does not exist: the drive stays
    EXPECT_EQ(dos->currentDrive(), 3);
    dos = std::make_unique<HostDos>(*state, profile);
    EXPECT_EQ(dos->currentDrive(), 3);
    EXPECT_EQ(*dos->currentDirectory(0, false), "PROJEC~1\\SRC");
    EXPECT_EQ(*dos->currentDirectory(D, true), "Project Files\\src");
    EXPECT_TRUE(ok(dos->changeDirectory("..", false)));
    EXPECT_EQ(*dos->currentDirectory(0, true), "Project Files");
    file("Project Files/here.txt");
    EXPECT_TRUE(dos->open("here.txt", OPEN_READ));  // relative to the current directory
    EXPECT_TRUE(ok(dos->changeDirectory("\\", false)));
    EXPECT_EQ(*dos->currentDirectory(0, false), "");
}

// The loader hands the directories it resolved to the next run through the DOS state; that run
// takes one only while its host directory is still there as it was.
TEST_F(DosHost, PublishedDirectoriesServeTheNextRunWhileTheyStillHold) {
    dir("Project Files/src");
    file("Project Files/src/a.txt", "a");
    EXPECT_TRUE(dos->publishDirectory("D:\\PROJEC~1\\SRC"));
    EXPECT_TRUE(dos->publishDirectory("D:\\PROJEC~1\\SRC\\"));  // the same one: no second slot
    EXPECT_FALSE(dos->publishDirectory("D:\\"));                  // a root needs no resolving
    EXPECT_FALSE(dos->publishDirectory("D:\\NOWHERE"));
    EXPECT_FALSE(dos->publishDirectory("D:\\PROJEC~1\\SRC\\A.TXT"));  // a file
    int used = 0;
    for (const KnownDirectory& k : state->known) used += k.used;
    ASSERT_EQ(used, 1);
    EXPECT_EQ(std::string(state->known[0].dos), "PROJEC~1\\SRC\\");
    EXPECT_EQ(std::string(state->known[0].host), "Project Files/src");

    HostDos next(*state, profile);
    EXPECT_EQ(*next.hostPathOf("D:\\PROJEC~1\\SRC\\A.TXT"), root + "/Project Files/src/a.txt");

    // Gone from where it was: the path is resolved afresh and leads where its names lead now.
    fs::rename(root + "/Project Files", root + "/Project Files Old");
    HostDos after(*state, profile);
    EXPECT_EQ(*after.hostPathOf("D:\\PROJEC~1\\SRC\\A.TXT"), root + "/Project Files Old/src/a.txt");

    for (int i = 0; i < static_cast<int>(kKnownDirectoryCount); ++i) dir("d" + std::to_string(i));
    for (int i = 0; i + 1 < static_cast<int>(kKnownDirectoryCount); ++i)
        EXPECT_TRUE(dos->publishDirectory("D:\\D" + std::to_string(i)));
    EXPECT_FALSE(dos->publishDirectory("D:\\D" + std::to_string(kKnownDirectoryCount - 1)));  // all slots taken
}

// The start directory is read ahead while the launcher builds its objects; a search there then
// finds what a search finds in a directory read when searched, and a name added after the read
// ahead is found all the same. A directory of more names than are read ahead is read when searched.
TEST_F(DosHost, DirectoryReadAheadListsAsADirectoryReadWhenSearched) {
    dir("work/sub");
    file("work/a.txt", "abc");
    file("work/.hidden");
    file("work/Long Name.text", "12345");
    file("work/ro.txt");
    fs::permissions(root + "/work/ro.txt", fs::perms::owner_read);
    fs::create_symlink("nowhere", root + "/work/dangling");
    if (xattrsWork()) ::setxattr((root + "/work/a.txt").c_str(), "user.DOSATTRIB", "0x4", 4, 0);
    for (int i = 0; i < 500; ++i) file("work/f" + std::to_string(i));  // looked at in parts
    auto records = [](HostDos& d, const std::string& pattern) {
        std::vector<std::string> out;
        DosFindRecord r{};
        for (DosStatus s = d.findFirst(pattern, 0x37, r); ok(s); s = d.findNext(r)) {
            out.push_back(std::string(r.name) + " " + std::to_string(r.attr) + " " + std::to_string(r.size) + " " +
                          std::to_string(r.time) + " " + std::to_string(r.date));
        }
        return out;
    };
    // The thread reads when the processor lets it: the listing is asked for once its names are
    // there (on a busy machine a fixed wait ran out before the thread had started).
    auto namesReadAhead = [](const HostDos& d) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!d.readAheadNamed()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    const std::vector<std::string> plain = records(*dos, "D:\\WORK\\*.*");
    ASSERT_EQ(plain.size(), 508u);
    ASSERT_TRUE(dos->publishDirectory("D:\\WORK", true));
    {
        HostDos ahead(*state, profile);
        ASSERT_TRUE(namesReadAhead(ahead));
        EXPECT_EQ(records(ahead, "D:\\WORK\\*.*"), plain);
        EXPECT_TRUE(ahead.readAheadServed());
    }
    {
        HostDos ahead(*state, profile);
        ASSERT_TRUE(namesReadAhead(ahead));  // read before the change
        file("work/new.txt");
        const std::vector<std::string> now = records(ahead, "D:\\WORK\\*.*");
        EXPECT_EQ(now.size(), plain.size() + 1);
        EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const std::string& l) { return l.rfind("NEW.TXT ", 0) == 0; }), 1);
        EXPECT_FALSE(ahead.readAheadServed());
    }
    dir("many");
    for (int i = 0; i < 4100; ++i) file("many/m" + std::to_string(i));
    ASSERT_TRUE(dos->publishDirectory("D:\\MANY", true));
    {
        HostDos ahead(*state, profile);
        EXPECT_EQ(records(ahead, "D:\\MANY\\*.*").size(), 4102u);
        EXPECT_FALSE(ahead.readAheadServed());
    }
    // A drive's root is kept only to be read ahead.
    const std::vector<std::string> rootPlain = records(*dos, "D:\\*.*");
    ASSERT_TRUE(dos->publishDirectory("D:\\", true));
    HostDos ahead(*state, profile);
    ASSERT_TRUE(namesReadAhead(ahead));
    EXPECT_EQ(records(ahead, "D:\\*.*"), rootPlain);
    EXPECT_TRUE(ahead.readAheadServed());
    EXPECT_EQ(*ahead.hostPathOf("D:\\WORK\\A.TXT"), root + "/work/a.txt");
}

TEST_F(DosHost, HostAndDosPaths) {
    dir("\xe6\x97\xa5\xe6\x9c\xac/deep dir");
    const std::string host = root + "/\xe6\x97\xa5\xe6\x9c\xac/deep dir";
    EXPECT_EQ(*dos->dosPathOf(host, true), "D:\\\x93\xfa\x96\x7b\\deep dir");
    EXPECT_EQ(*dos->dosPathOf(host, false), "D:\\\x93\xfa\x96\x7b\\DEEPDI~1");
    EXPECT_EQ(*dos->hostPathOf("D:\\\x93\xfa\x96\x7b\\DEEPDI~1"), host);
    EXPECT_EQ(*dos->hostPathOf("d:/\x93\xfa\x96\x7b/deep dir/new file"), host + "/new file");
    EXPECT_EQ(*dos->dosPathOf("/", true), "C:\\");
    EXPECT_EQ(dos->hostPathOf("D:\\nowhere\\x").error(), DosError::PathNotFound);
}

TEST_F(DosHost, AliasesStableWhileFilesComeAndGo) {
    file("longfilename one.txt");
    file("longfilename two.txt");
    auto before = find("D:\\*.*", 0x16);
    ASSERT_EQ(before, (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
    auto h = dos->create("D:\\other.dat", 0);
    ASSERT_TRUE(h);
    dos->close(*h);
    file("aaa unrelated name.md");
    EXPECT_TRUE(ok(dos->deleteFile("D:\\OTHER.DAT", false)));
    EXPECT_EQ(find("D:\\LONGFI*.*", 0x16), before);
    auto r = dos->open("D:\\LONGFI~2.TXT", OPEN_READ);
    ASSERT_TRUE(r);
    dos->close(*r);
}

TEST_F(DosHost, FreeSpaceInSixteenBitFields) {
    const DiskFree f = *dos->diskFree(0);
    struct statvfs v {};
    ASSERT_EQ(::statvfs(root.c_str(), &v), 0);
    const double hostTotal = static_cast<double>(v.f_blocks) * v.f_frsize;
    const double cluster = f.bytesPerSector * f.sectorsPerCluster;
    EXPECT_EQ(f.bytesPerSector, 512);
    EXPECT_LE(f.sectorsPerCluster, 64);
    EXPECT_LE(f.freeClusters, f.totalClusters);
    // Never a wrapped small number: either the whole drive, or the cap just under 2 GB.
    if (hostTotal >= 65535.0 * 32768) {
        EXPECT_EQ(f.totalClusters, 0xFFFF);
        EXPECT_EQ(cluster, 32768);
    } else {
        EXPECT_NEAR(f.totalClusters * cluster, hostTotal, cluster);
    }
}

TEST_F(DosHost, SizeLimitedDriveWritesShortWhenFull) {
    std::string error;
    dir("small");
    ASSERT_TRUE(addDriveSpec(*state, "S=" + root + "/small,size=10000", error));
    DiskFree f = *dos->diskFree(19);
    EXPECT_EQ(static_cast<std::uint32_t>(f.totalClusters) * f.sectorsPerCluster * f.bytesPerSector, 9728u);  // whole sectors
    auto h = dos->create("S:\\big.bin", 0);
    ASSERT_TRUE(h);
    std::vector<std::uint8_t> chunk(6000, 7);
    EXPECT_EQ(*dos->write(*h, chunk), 6000u);
    EXPECT_EQ(*dos->write(*h, chunk), 4000u);  // the rest of the limit, as on a full disk
    EXPECT_EQ(*dos->write(*h, chunk), 0u);
    EXPECT_EQ(*dos->seek(*h, 0, SeekOrigin::Start), 0u);
    EXPECT_EQ(*dos->write(*h, chunk), 6000u);  // overwriting takes no new space
    dos->close(*h);
    EXPECT_EQ(dos->diskFree(19)->freeClusters, 0);
    EXPECT_TRUE(ok(dos->deleteFile("S:\\BIG.BIN", false)));
    EXPECT_EQ(state->drives[18].bytesUsed, 0u);
    h = dos->create("S:\\again.bin", 0);
    EXPECT_EQ(*dos->write(*h, chunk), 6000u);
    dos->close(*h);
}

TEST_F(DosHost, DrivesRemovableAndVolumeLabels) {
    std::string error;
    ASSERT_TRUE(addDriveList(*state, "A=" + root + ",removable;R=" + root + ",cdrom", error));
    EXPECT_EQ(*dos->isRemovable(1), true);
    EXPECT_EQ(*dos->isRemovable(D), false);
    EXPECT_EQ(dos->isRemovable(18).error(), DosError::InvalidFunction);
    EXPECT_EQ(dos->isRemovable(26).error(), DosError::InvalidDrive);
    EXPECT_EQ(dos->create("R:\\x.txt", 0).error(), DosError::AccessDenied);
    const char label[11] = {'L', 'A', 'B', 'E', 'L', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(dos->driveParameters(D).error(), DosError::InvalidDrive);  // no FAT: as a network drive
    EXPECT_EQ(dos->extendedDriveParameters(D).error(), DosError::NotSupported);
    EXPECT_EQ(dos->fcbCreateVolume(D, label), 0xFF);
    EXPECT_EQ(dos->fcbDeleteVolume(D, label), 0xFF);
    EXPECT_EQ(dos->fcbRenameVolume(D, label, label), 0xFF);
    FcbName fcb;
    EXPECT_EQ(dos->parseFileName("d:*.txt", 0, fcb).status, 1);
    EXPECT_EQ(dos->parseFileName("q:*.txt", 0, fcb).status, 0xFF);
}

TEST_F(DosHost, MemoryBlocks) {
    std::uint16_t largest = 0;
    EXPECT_EQ(dos->allocate(0xFFFF, largest).error(), DosError::NotEnoughMemory);
    EXPECT_EQ(largest, profile.conventionalFree / 16);
    const std::uint16_t all = largest;
    auto big = dos->allocate(all, largest);
    ASSERT_TRUE(big);
    EXPECT_NE(dos->memoryAt(big->segment, std::size_t{all} * 16), nullptr);
    EXPECT_EQ(dos->memoryAt(big->segment, std::size_t{all} * 16 + 1), nullptr);
    EXPECT_EQ(dos->allocate(1, largest).error(), DosError::NotEnoughMemory);
    EXPECT_EQ(largest, 0);
    EXPECT_TRUE(ok(dos->resizeBlock(big->segment, 4096, largest)));  // shrink to 64 KB
    auto second = dos->allocate(100, largest);
    ASSERT_TRUE(second);
    EXPECT_EQ(dos->resizeBlock(big->segment, 8192, largest), DosError::NotEnoughMemory);
    EXPECT_EQ(largest, 4096);  // the next block is taken
    EXPECT_TRUE(ok(dos->freeBlock(second->segment)));
    EXPECT_TRUE(ok(dos->resizeBlock(big->segment, all, largest)));  // grows back over the freed space
    EXPECT_EQ(dos->freeBlock(1234), DosError::InvalidBlock);
    EXPECT_TRUE(ok(dos->freeBlock(big->segment)));
    EXPECT_EQ(dos->allocate(0xFFFF, largest).error(), DosError::NotEnoughMemory);
    EXPECT_EQ(largest, all);

    // The program's own block: kept at 48 KB nothing changes; what it gives back is free.
    const std::uint16_t psp = dos->programSegment();
    EXPECT_TRUE(ok(dos->resizeBlock(psp, 0x0C00, largest)));
    dos->allocate(0xFFFF, largest);
    EXPECT_EQ(largest, all);
    EXPECT_TRUE(ok(dos->resizeBlock(psp, 0x0800, largest)));
    dos->allocate(0xFFFF, largest);
    EXPECT_EQ(largest, all + 0x0400);
    EXPECT_NE(dos->memoryAt(psp, 0x0800 * 16), nullptr);

    MachineProfile small = profile;
    small.conventionalFree = 100 * 1024;
    HostDos other(*state, small);
    other.allocate(0xFFFF, largest);
    EXPECT_EQ(largest, 6400);
}

TEST_F(DosHost, UnicodeConverterSignatureAndVectors) {
    const FarPtr v = dos->getVector(0xDB);
    const std::uint8_t* sig = dos->bytesAt({v.segment, static_cast<std::uint16_t>(v.offset - 8)}, 6);
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sig), 6), "UNICNV");
    dos->setVector(0x23, {0x1234, 0x5678});
    EXPECT_EQ(dos->getVector(0x23), (FarPtr{0x1234, 0x5678}));
    MachineProfile none = profile;
    none.unicodeConverter = false;
    HostDos plain(*state, none);
    const FarPtr w = plain.getVector(0xDB);
    const std::uint8_t* bytes = plain.bytesAt({w.segment, static_cast<std::uint16_t>(w.offset - 8)}, 6);
    EXPECT_TRUE(bytes == nullptr || std::memcmp(bytes, "UNICNV", 6) != 0);
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

TEST_F(DosHost, PlainDosHasNoLongNameFunctions) {
    file("long file name.txt");
    HostDos plain(*state, parseMachineProfile("dos622"));
    DosLongFindRecord lr{};
    EXPECT_EQ(plain.longFindFirst("D:\\*", 0x16, 0, true, lr).error(), DosError::InvalidFunction);
    EXPECT_EQ(plain.extendedOpen("D:\\x.txt", OPEN_READ, 0, ACTION_CREATE, true).error(), DosError::InvalidFunction);
    EXPECT_EQ(plain.makeDirectory("D:\\New Folder", true), DosError::InvalidFunction);
    EXPECT_EQ(plain.currentDirectory(0, true).error(), DosError::InvalidFunction);
    // The short forms reach the same file by its alias.
    auto h = plain.open("D:\\LONGFI~1.TXT", OPEN_READ);
    ASSERT_TRUE(h);
    plain.close(*h);
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

TEST_F(DosHost, LinkedDirectoryIsNeverEmptiedThroughItsLink) {
    dir("real");
    file("real/keep.txt", "precious");
    ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/link").c_str()), 0);
    EXPECT_EQ(find("D:\\LINK\\*.*", 0x16), (Names{".", "..", "KEEP.TXT"}));  // it can be looked into
    // A tree removal from the parent descends into the link: refused before anything goes.
    EXPECT_EQ(dos->deleteFile("D:\\LINK\\KEEP.TXT", false), DosError::AccessDenied);
    EXPECT_TRUE(fs::exists(root + "/real/keep.txt"));
    // Changing into it lands in the real directory, where deleting works as anywhere.
    ASSERT_TRUE(ok(dos->changeDirectory("D:\\LINK", false)));
    EXPECT_EQ(*dos->currentDirectory(D, false), "REAL");
    // Removing the link as a directory removes the link alone.
    ASSERT_TRUE(ok(dos->changeDirectory("D:\\", false)));
    EXPECT_TRUE(ok(dos->removeDirectory("D:\\LINK", false)));
    EXPECT_FALSE(fs::exists(root + "/link"));
    EXPECT_TRUE(fs::exists(root + "/real/keep.txt"));
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

TEST_F(DosHost, AliasesHandedOutStayWhileThisRunChangesTheDirectory) {
    for (const char* n : {"longfilename one.txt", "longfilename three.txt", "longfilename two.txt"}) file(n, n);
    ASSERT_EQ(find("D:\\*.*", 0x16), (Names{"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}));
    // Deleting the marked entries one by one by their aliases removes exactly those files, though
    // a fresh look at the directory would number the rest anew.
    EXPECT_TRUE(ok(dos->deleteFile("D:\\LONGFI~1.TXT", false)));
    EXPECT_TRUE(ok(dos->deleteFile("D:\\LONGFI~2.TXT", false)));
    EXPECT_TRUE(fs::exists(root + "/longfilename two.txt"));
    EXPECT_FALSE(fs::exists(root + "/longfilename three.txt"));
    // A new related name takes a free alias; the survivor keeps its own.
    auto h = dos->extendedOpen("D:\\longfilename four.txt", OPEN_WRITE, 0, ACTION_CREATE, true);
    ASSERT_TRUE(h);
    dos->close(h->handle);
    auto r = dos->open("D:\\LONGFI~3.TXT", OPEN_READ);
    ASSERT_TRUE(r);
    std::uint8_t buf[32];
    const auto n = *dos->read(*r, buf);
    dos->close(*r);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "longfilename two.txt");
    EXPECT_TRUE(ok(dos->rename("D:\\LONGFI~3.TXT", "D:\\renamed.txt", true)));
    EXPECT_TRUE(fs::exists(root + "/renamed.txt"));
    // The next search sees the directory as it is now.
    EXPECT_EQ(find("D:\\*.*", 0x16), (Names{"LONGFI~1.TXT", "RENAMED.TXT"}));
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

TEST_F(DosHost, DeletingWhatASearchFindsWhileItRuns) {
    for (const char* n : {"longfilename 1.txt", "longfilename 2.txt", "longfilename 3.txt", "longfilename 4.txt"})
        file(n);
    DosFindRecord r{};
    Names seen;
    for (DosStatus s = dos->findFirst("D:\\*.*", 0x16, r); ok(s); s = dos->findNext(r)) {
        seen.emplace_back(r.name);
        EXPECT_TRUE(ok(dos->deleteFile(std::string("D:\\") + r.name, false))) << r.name;
        if (seen.size() == 2) {  // a file made meanwhile is not the running search's
            auto h = dos->create("D:\\LATE.TXT", 0);
            ASSERT_TRUE(h);
            dos->close(*h);
        }
    }
    EXPECT_EQ(seen, (Names{"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT", "LONGFI~4.TXT"}));
    EXPECT_EQ(find("D:\\*.*", 0x16), (Names{"LATE.TXT"}));
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

TEST_F(DosHost, OtherProgramsChangesDoNotRenumberAliasesWithinARun) {
    file("longfilename b.txt", "b");
    file("longfilename c.txt", "c");
    ASSERT_EQ(find("D:\\*.*", 0x16), (Names{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
    file("longfilename a.txt", "a");  // made by another program: first in byte order
    auto contentOf = [&](HostDos& d, const char* path) {
        auto h = d.open(path, OPEN_READ);
        if (!h) return std::string("error");
        std::uint8_t buf[8];
        const auto n = *d.read(*h, buf);
        d.close(*h);
        return std::string(reinterpret_cast<char*>(buf), n);
    };
    EXPECT_EQ(contentOf(*dos, "D:\\LONGFI~1.TXT"), "b");
    EXPECT_EQ(contentOf(*dos, "D:\\LONGFI~3.TXT"), "a");
    EXPECT_EQ(find("D:\\*.*", 0x16), (Names{"LONGFI~3.TXT", "LONGFI~1.TXT", "LONGFI~2.TXT"}));
    HostDos next(*state, profile);  // the next run numbers the directory afresh, in byte order
    EXPECT_EQ(contentOf(next, "D:\\LONGFI~1.TXT"), "a");
}

// A run that asks for one name reads only part of its directory; what it answers must be what a
// run that searched the whole directory shows.
std::string orMark(const DosResult<std::string>& r) { return r ? *r : std::string("<error>"); }

TEST_F(DosHost, OneNameLookupsAgreeWithTheWholeDirectory) {
    const std::vector<std::string> names = {
        "TMP", "Tmp", "tmp", "tmP.x", "home", "file.tar.gz", "filetar.gz", "fileta~1.gz", "FILETA~2.GZ",
        "longfilename b.txt", "longfilename a.txt", "LONGFI~1.TXT", ".profile", ".PROFILE", "x.y.z",
        "a b.txt", "noext", "abc.", "caf\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", "odd\x01name.txt"};
    dir("sub");
    for (const auto& n : names) file("sub/" + n, n);
    for (const auto& n : names) file(n, n);  // the root too: no "." and ".." there
    for (const char* where : {"", "sub"}) {
        const std::string base = std::string(*where ? "D:\\SUB\\" : "D:\\");
        // The whole directory through a search of its own run: each alias with its content.
        std::vector<std::pair<std::string, std::string>> shown;  // alias, host name
        {
            HostDos whole(*state, profile);
            DosFindRecord r{};
            for (DosStatus st = whole.findFirst(base + "*.*", 0x16, r); ok(st); st = whole.findNext(r)) {
                const std::string alias = r.name;
                if (alias == "." || alias == "..") continue;
                auto host = whole.hostPathOf(base + alias);
                ASSERT_TRUE(host) << alias;
                shown.emplace_back(alias, fs::path(*host).filename().string());
            }
        }
        ASSERT_EQ(shown.size(), names.size() + (*where ? 0 : 1)) << where;  // the root also holds "sub"
        for (const auto& [alias, host] : shown) {
            const std::string hostPath = root + (*where ? "/sub/" : "/") + host;
            {
                HostDos run(*state, profile);  // the alias of a host path, asked first
                auto dosPath = run.dosPathOf(hostPath, false);
                ASSERT_TRUE(dosPath) << host;
                EXPECT_EQ(*dosPath, base + alias) << host;
            }
            {
                HostDos run(*state, profile);  // the host name of an alias, asked first
                auto found = run.hostPathOf(base + alias);
                ASSERT_TRUE(found) << alias;
                EXPECT_EQ(*found, hostPath) << alias;
            }
        }
        HostDos run(*state, profile);  // by long name in another case: the first in byte order
        auto found = run.hostPathOf(base + "tmp.X");
        ASSERT_TRUE(found);
        EXPECT_EQ(fs::path(*found).filename(), "tmP.x");
        EXPECT_EQ(orMark(run.dosPathOf(root + (*where ? "/sub/" : "/") + "Tmp", false)), base + "TMP~1");
    }
}

// An alias handed out from part of a directory stays while other programs add names that would
// take it in a fresh numbering; the whole directory read later keeps it too.
TEST_F(DosHost, AliasFromALookupStaysWhenAnotherProgramAddsAName) {
    dir("sub");
    file("sub/longname2.txt", "2");
    file("sub/readme", "r");
    ASSERT_EQ(orMark(dos->dosPathOf(root + "/sub/longname2.txt", false)), "D:\\SUB\\LONGNA~1.TXT");
    file("sub/longname1.txt", "1");  // another program: first in byte order
    EXPECT_EQ(orMark(dos->dosPathOf(root + "/sub/longname1.txt", false)), "D:\\SUB\\LONGNA~2.TXT");
    EXPECT_EQ(orMark(dos->dosPathOf(root + "/sub/longname2.txt", false)), "D:\\SUB\\LONGNA~1.TXT");
    file("sub/longname0.txt", "0");
    EXPECT_EQ(find("D:\\SUB\\*.*", 0x16), (Names{".", "..", "LONGNA~3.TXT", "LONGNA~2.TXT", "LONGNA~1.TXT", "README"}));
    EXPECT_EQ(fs::path(orMark(dos->hostPathOf("D:\\SUB\\LONGNA~1.TXT"))).filename(), "longname2.txt");
    HostDos next(*state, profile);  // the next run numbers afresh
    EXPECT_EQ(orMark(next.dosPathOf(root + "/sub/longname0.txt", false)), "D:\\SUB\\LONGNA~1.TXT");
}

// Many entries: looked at together (in several threads) when the directory is searched first;
// each record has its own file's attribute, size, date and time.
TEST_F(DosHost, EveryEntryOfALargeDirectoryHasItsOwnState) {
    dir("big");
    const bool xattrs = xattrsWork();
    const std::time_t base = 1700000000;  // 2023-11-14, local time of the test's zone
    constexpr int kFiles = 900;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        const std::string path = root + "/big/" + name;
        if (i % 37 == 0) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        } else {
            file(std::string("big/") + name, std::string(static_cast<std::size_t>(i), 'x'));
        }
        if (i % 50 == 0 && xattrs) {
            ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x2", 4, 0), 0);
        }
        if (i % 41 == 0) ::chmod(path.c_str(), 0444);
        const timespec times[2] = {{base, 0}, {base + i * 7, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    DosFindRecord r{};
    int seen = 0;
    for (DosStatus st = dos->findFirst("D:\\BIG\\*.*", 0x16, r); ok(st); st = dos->findNext(r)) {
        const std::string name = r.name;
        if (name == "." || name == "..") continue;
        const int i = std::atoi(name.c_str() + 1);
        ++seen;
        std::uint8_t attr = i % 37 == 0 ? DA_DIRECTORY : DA_ARCHIVE;
        if (i % 50 == 0 && xattrs) attr = static_cast<std::uint8_t>((attr & DA_DIRECTORY) | DA_HIDDEN);
        if (i % 41 == 0) attr |= DA_READONLY;
        const std::uint8_t shownAttr = r.attr;  // the record is packed: its fields are copied out
        const std::uint32_t size = r.size;
        const int time = r.time, date = r.date;
        EXPECT_EQ(shownAttr, attr) << name;
        EXPECT_EQ(size, i % 37 == 0 ? 0u : static_cast<std::uint32_t>(i)) << name;
        const std::time_t t = base + i * 7;
        std::tm tm{};
        ASSERT_NE(::localtime_r(&t, &tm), nullptr);
        EXPECT_EQ(time, tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2) << name;
        EXPECT_EQ(date, (tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday) << name;
    }
    EXPECT_EQ(seen, kFiles);
}

// Times in the same minute share its local date and time; a change of the clock between two
// seconds (the start of summer time) is not carried across.
TEST_F(DosHost, TimesAroundAMinuteAndASummerTimeChange) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2021-03-28 01:00:00 UTC: 02:00 CET becomes 03:00 CEST.
    const std::time_t change = 1616893200;
    struct Case {
        std::time_t t;
        int hour, min, sec, mday;
    } cases[] = {
        {change - 61, 1, 58, 59, 28}, {change - 60, 1, 59, 0, 28}, {change - 31, 1, 59, 29, 28},
        {change - 1, 1, 59, 59, 28},  {change, 3, 0, 0, 28},       {change + 1, 3, 0, 1, 28},
        {change + 59, 3, 0, 59, 28},  {change + 60, 3, 1, 0, 28},  {change - 86400, 2, 0, 0, 27},
    };
    dir("t");
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = root + "/t/f" + std::to_string(n++);
        file("t/f" + std::to_string(n - 1));
        const timespec times[2] = {{c.t, 0}, {c.t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    DosFindRecord r{};
    int seen = 0;
    for (DosStatus st = dos->findFirst("D:\\T\\F*", 0x16, r); ok(st); st = dos->findNext(r)) {
        const Case& c = cases[std::atoi(r.name + 1)];
        const int time = r.time, date = r.date;
        EXPECT_EQ(time, c.hour << 11 | c.min << 5 | c.sec / 2) << r.name;
        EXPECT_EQ(date, (2021 - 1980) << 9 | 3 << 5 | c.mday) << r.name;
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(std::size(cases)));
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace vx::host
