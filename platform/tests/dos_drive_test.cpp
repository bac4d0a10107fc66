// The drive table: drive entries, defaults, host paths on drives.
#include "platform/host/drive_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// Copies the root into a std::string so that checks compare text. Drives are indexed from A: = 0,
// so C: is 2 and D: is 3.
std::string rootOf(const DosState& s, int d) { return s.drives[d].root; }

TEST(DosDriveTable, DefaultsToTheHostRootOnC) {
    auto s = std::make_unique<DosState>();
    initDosState(*s, "/home/user/work/");
    EXPECT_EQ(s->currentDrive, 2);
    EXPECT_EQ(rootOf(*s, 2), "/");
    // The directory is kept relative to the drive's root, without a slash at either end.
    EXPECT_EQ(std::string(s->drives[2].cwd), "home/user/work");
    EXPECT_FALSE(host::driveExists(*s, 3));
}

TEST(DosDriveTable, DriveEntries) {
    struct Case {
        const char* text;
        bool ok;
        int drive;
        const char* root;
        std::uint8_t flags;
        std::uint64_t size;
    } cases[] = {
        {"D=/mnt/data", true, 3, "/mnt/data", 0, 0},
        {"e=/media/usb/,removable", true, 4, "/media/usb", DF_REMOVABLE, 0},
        {"R=/srv/iso,cdrom", true, 17, "/srv/iso", DF_CDROM | DF_REMOVABLE, 0},
        {"S=/tmp/x,size=1048576", true, 18, "/tmp/x", DF_SIZE_LIMIT, 1048576},
        {"D=relative/path", false, 0, "", 0, 0},
        {"1=/x", false, 0, "", 0, 0},
        {"D/x", false, 0, "", 0, 0},
        {"D=/x,size=lots", false, 0, "", 0, 0},
        {"D=/x,bogus", false, 0, "", 0, 0},
    };
    for (const auto& c : cases) {
        // A new table for each entry keeps the several D= entries from affecting one another.
        auto s = std::make_unique<DosState>();
        initDosState(*s, "/");
        std::string error;
        EXPECT_EQ(addDriveSpec(*s, c.text, error), c.ok) << c.text;
        // A refused entry must say why in error; its remaining columns are fillers and are not
        // compared.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(rootOf(*s, c.drive), c.root) << c.text;
        EXPECT_EQ(s->drives[c.drive].flags, c.flags) << c.text;
        EXPECT_EQ(s->drives[c.drive].sizeLimit, c.size) << c.text;
    }
}

TEST(DosDriveTable, ListLaterEntryReplacesEarlierAndLongestRootWins) {
    auto s = std::make_unique<DosState>();
    initDosState(*s, "/");
    std::string error;
    // The empty item between the two semicolons is skipped, and the second D= takes the place of
    // /a.
    ASSERT_TRUE(addDriveList(*s, "D=/a;;E=/a/b,removable;D=/data", error)) << error;
    EXPECT_EQ(rootOf(*s, 3), "/data");
    // A root matches whole path components only: /a/b/c is c on E:, but /a/bc falls to C:, which
    // also shows that /a is no longer a root. Repeated slashes, . and .. are resolved, so
    // /data//x/./y/../z leaves x/z.
    struct Case {
        const char* host;
        int drive;
        const char* rest;
    } cases[] = {
        {"/a/b/c", 4, "c"}, {"/a/b", 4, ""}, {"/a/bc", 2, "a/bc"}, {"/data//x/./y/../z", 3, "x/z"},
        {"/", 2, ""},
    };
    for (const auto& c : cases) {
        const auto loc = host::locateHostPath(*s, c.host);
        ASSERT_TRUE(loc) << c.host;
        EXPECT_EQ(loc->drive, c.drive) << c.host;
        EXPECT_EQ(loc->relative, c.rest) << c.host;
    }
    EXPECT_FALSE(host::locateHostPath(*s, "relative"));
    EXPECT_FALSE(addDriveList(*s, "F=/ok;G=bad", error));
    // One call sets both the current drive and the directory on it.
    EXPECT_TRUE(setCurrentHostDirectory(*s, "/a/b/deep"));
    EXPECT_EQ(s->currentDrive, 4);
    EXPECT_EQ(std::string(s->drives[4].cwd), "deep");
}

TEST(DosDriveTable, OverlongPathIsRefused) {
    auto s = std::make_unique<DosState>();
    initDosState(*s, "/");
    std::string error;
    // The leading slash makes the path kHostPathMax + 1 characters long.
    EXPECT_FALSE(addDriveSpec(*s, "D=/" + std::string(kHostPathMax, 'x'), error));
    EXPECT_FALSE(setCurrentHostDirectory(*s, "/" + std::string(kHostPathMax, 'x')));
    EXPECT_EQ(s->currentDrive, 2);
}

}  // namespace
}  // namespace vx
