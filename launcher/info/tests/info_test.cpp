// The disk information box over a Panel's figures, and the drive list and drive choice over host
// directory drives, with a DOS that may report fewer logical drives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/info/disk_info.h"
#include "launcher/info/drive_list.h"
#include "launcher/panels/tests/panels_fixture.h"

namespace vx::testing {
namespace {

// The host DOS with a smaller number of logical drives, counting the probes of each drive.
struct FewDrives : FaultyDos {
    // n is the count reported as the number of logical drives; it is independent of which drives
    // the inner DOS can really read.
    FewDrives(Dos& d, std::uint8_t n) : FaultyDos(d), drives(n) {}
    std::uint8_t drives;
    std::array<int, kDriveCount> probes{};
    // The selection still reaches the inner DOS, so the current drive really changes. Only the
    // returned drive count is replaced, which is how the tests get a list of five lines.
    std::uint8_t selectDrive(std::uint8_t d) override {
        inner.selectDrive(d);
        return drives;
    }
    DosResult<DiskFree> diskFree(std::uint8_t d) override {
        // Drive numbers count from 1 here, so B: is tallied in probes[1]. A number outside the
        // table, such as 0, is passed on without being counted.
        if (d >= 1 && d <= kDriveCount) ++probes[d - 1];
        return inner.diskFree(d);
    }
    DosResult<bool> isRemovable(std::uint8_t d) override {
        // Shares its tally with diskFree, so a zero in probes shows that neither call was made for
        // that drive.
        if (d >= 1 && d <= kDriveCount) ++probes[d - 1];
        return inner.isRemovable(d);
    }
};

class InfoTest : public PanelsTest {
protected:
    InfoTest() {
        cfg.set_C_winbmes(0x0E);
        // The scrolling test reads these two back from the screen: 70h on the selected line and
        // 07h on a line that is not selected.
        cfg.C_menu()[1] = 0x07;
        cfg.C_menu()[3] = 0x70;
    }
    // The screens with the file-system layer over d.
    DriveScreens screensOver(Dos& d) {
        // DriveScreens keeps only a reference to the layer, so the fixture owns it. Another call
        // replaces it, and a DriveScreens returned earlier must not be used after that.
        fsOver = std::make_unique<FileSystem>(state, d, loader, screen, keys);
        return DriveScreens(state, screen, keys, *fsOver, d);
    }
    std::unique_ptr<FileSystem> fsOver;
    void keysAre(std::initializer_list<KeyCode> k) { keys.queue.assign(k.begin(), k.end()); }
};

TEST_F(InfoTest, DiskInformationShowsFiveLinesWithoutSectorAccessAndSevenWithIt) {
    Panel p;
    p.totalClusters = 1000;
    p.bytesPerCluster = 2048;
    // Used space is derived from the other figures: 1000 * 2048 = 2,048,000 in total, less 48,000
    // free, leaves 2,000,000.
    p.freeBytes = 48000;
    p.bytesPerSector = 512;
    // Wider than 16 bits on purpose: the line shows the low four hex digits only, ABCD.
    p.dirCluster = 0x12ABCD;
    p.rootEntries = 224;
    const DiskInfoLines five = diskInfoLines(p);
    ASSERT_EQ(five.count, 5u);
    // Only the flag changes between the two calls, so the first five lines must read the same in
    // both results.
    p.flags = PF_CONSISTENT;
    const DiskInfoLines seven = diskInfoLines(p);
    ASSERT_EQ(seven.count, 7u);
    const char* expected[] = {
        "Total disk space      2,048,000", "Used disk space       2,000,000", "Available on disk        48,000",
        "Bytes / Sector              512", "Bytes / Cluster           2,048", "Current Cluster            ABCD",
        "Root entries                224",
    };
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(seven.text[i].data()), expected[i]);
        EXPECT_EQ(std::string(seven.text[i].data()).size(), kDiskInfoLineWidth);
        if (i < 5) {
            EXPECT_EQ(std::string(five.text[i].data()), expected[i]);
        }
    }
    // Totals are 32-bit products: 65536 clusters of 65535 bytes wrap.
    p.totalClusters = 65536;
    p.bytesPerCluster = 65535;
    p.freeBytes = 0;
    EXPECT_EQ(std::string(diskInfoLines(p).text[0].data()), "Total disk space  4,294,901,760");
}

TEST_F(InfoTest, TheDiskInformationBoxWaitsForAKeyAndLeavesTheScreenAsItWas) {
    state.active().panel.bytesPerSector = 512;
    // Row 3 lies under the box, whose text fills rows 2 to 6, so comparing it afterwards shows
    // that the covered text came back.
    const std::string before = rowText(3);
    ScriptedKeys peek{KC_ENTER};
    std::string title, sector, below;
    // The box is gone once diskInfoBox returns, so its rows have to be captured while it waits for
    // the key.
    peek.beforeKey = [&] {
        title = chars(1, 10, 44);
        sector = chars(5, 12, 42);
        below = chars(7, 10, 44);
    };
    diskInfoBox(state, screen, peek, 10);
    EXPECT_EQ(title, "r- Disk information --------------7");
    EXPECT_EQ(sector, "Bytes / Sector              512");
    EXPECT_EQ(below, "|                                 |");  // five lines: rows 2-6
    EXPECT_EQ(rowText(3), before);
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

TEST_F(InfoTest, DriveLinesSkipMarkedDrivesAndShowUnknownOnesAsNotReady) {
    // The index counts from 0 = A:, and so does the index into the finished lines.
    cfg.Drvmode()[1] = 0x80;  // B: is skipped
    FewDrives few(*dos, 5);
    DriveLines lines;
    screensOver(few).buildDriveLines(lines);
    ASSERT_EQ(lines.count, 5u);
    EXPECT_EQ(lines.line(0), "A: Unlinked       Not ready" + std::string(44, ' '));
    EXPECT_EQ(lines.line(1), "B: Skip" + std::string(64, ' '));
    // Reading "Skip" is not enough: a marked drive must not be touched by either probing call.
    EXPECT_EQ(few.probes[1], 0);
    EXPECT_EQ(lines.line(4), "E: Unlinked       Not ready" + std::string(44, ' '));
    // D: is the 1 MB host directory drive: its figures in their columns, grouped by thousands.
    const std::string d(lines.line(3));
    // The columns add up to 13 + 14 + 14 + 14 + 8 + 8 = 71 characters; the substr positions below
    // follow from these widths.
    ASSERT_EQ(d.size(), 71u);
    // The selection passes through to the real DOS in FewDrives, so a drive left selected while
    // building the lines would show up here.
    EXPECT_EQ(d.substr(0, 13), "D: Fixed     ");
    // DOS's current drive is what it was before the list was built.
    EXPECT_EQ(dos->currentDrive(), 2);
    DriveFreeInfo info;
    files->driveFree(3, info);
    // Recomputed from the file-system layer instead of fixed numbers, because the figures belong
    // to a host directory drive.
    const std::uint32_t cluster = std::uint32_t{info.bytesPerSector} * info.sectorsPerCluster;
    auto number = [](std::string field) {
        // Grouping commas and padding are dropped before the comparison. A blank field leaves no
        // digits, and std::stoull then throws, which fails the test.
        std::string digits;
        for (char c : field)
            if (c != ' ' && c != ',') digits += c;
        return std::stoull(digits);
    };
    // Checked separately because number() removes the commas and would hide missing grouping.
    EXPECT_NE(d.substr(13, 14).find(','), std::string::npos) << d;
    EXPECT_EQ(number(d.substr(13, 14)), std::uint64_t{cluster} * info.totalClusters);
    EXPECT_EQ(number(d.substr(27, 14)), std::uint64_t{cluster} * info.freeClusters);
    EXPECT_EQ(number(d.substr(41, 14)), std::uint64_t{cluster} * (info.totalClusters - info.freeClusters));
    EXPECT_EQ(number(d.substr(55, 8)), cluster);
    EXPECT_EQ(number(d.substr(63, 8)), info.bytesPerSector);
}

TEST_F(InfoTest, DriveListKeysChooseMoveAndCancel) {
    cfg.Drvmode()[1] = 0x80;
    FewDrives few(*dos, 5);
    useWindow(0, "D:\\");
    const KeyCode up = KC_UP, down = KC_DOWN;
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        int result;
    } cases[] = {
        {"ENTER on the current drive", {KC_ENTER}, 3},
        {"ESC", {KC_ESC}, -1},
        {"right button", {KC_MOUSERU}, -1},
        {"DOWN stops at the last line", {down, down, down, KC_ENTER}, 4},
        {"UP stops at the first line", {up, up, up, up, up, KC_ENTER}, 0},
        {"Shift+UP", {KC_SHIFT | KC_UP, KC_ENTER}, 0},
        {"Shift+DOWN", {KC_SHIFT | KC_DOWN, KC_ENTER}, 4},
        {"the letter of a skipped drive", {'b'}, 1},
        {"an upper-case letter", {'E'}, 4},
        {"a letter beyond the last drive does nothing", {'Z', 'z', KC_F1, KC_ENTER}, 3},
    };
    for (const Case& c : cases) {
        keys.queue.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(screensOver(few).driveListBox(" Log Drive "), c.result) << c.what;
        // A key left in the queue would mean that the box closed earlier than the case expects.
        EXPECT_TRUE(keys.queue.empty()) << c.what;
        EXPECT_EQ(screen.savesOutstanding(), 0) << c.what;
    }
}

TEST_F(InfoTest, ALongDriveListScrollsAndStartsOnTheCurrentDrive) {
    // 26 logical drives on a screen whose message row is 23: 21 lines are shown.
    useWindow(0, "Z:\\");
    ScriptedKeys peek{KC_ENTER};
    std::vector<std::string> firstRow, lastRow;
    std::vector<std::uint8_t> lastRowColour;
    peek.beforeKey = [&] {
        firstRow.push_back(chars(2, 5, 6));
        lastRow.push_back(chars(22, 5, 6));
        lastRowColour.push_back(attrAt(5, 22));
    };
    // Twenty UPs and the one pushed next are kept apart because the twenty-first is the first that
    // has to scroll.
    std::vector<KeyCode> keysIn(20, KC_UP);
    keysIn.push_back(KC_UP);
    keysIn.push_back(KC_ENTER);
    peek.queue.assign(keysIn.begin(), keysIn.end());
    DriveScreens screens(state, screen, peek, *files, *dos);
    EXPECT_EQ(screens.driveListBox(" Log Drive "), 4);
    // There is one snapshot per key, taken before the key acts. Entry 20 thus shows the state
    // after twenty UPs, 25 - 20 = 5 or F:, and entry 21 the state after one more, 4 or E:.
    ASSERT_EQ(firstRow.size(), 22u);
    // First the selection Z: on the last row, the list from F:.
    EXPECT_EQ(firstRow[0], "F:");
    EXPECT_EQ(lastRow[0], "Z:");
    EXPECT_EQ(lastRowColour[0], 0x70);
    // Twenty lines up the selection reaches the first row without a scroll; one more scrolls.
    EXPECT_EQ(firstRow[20], "F:");
    EXPECT_EQ(lastRowColour[20], 0x07);
    EXPECT_EQ(firstRow[21], "E:");
    EXPECT_EQ(lastRow[21], "Y:");
}

TEST_F(InfoTest, TheDriveListBoxHasItsTitleAndHeading) {
    ScriptedKeys peek{KC_ENTER};
    std::string top, heading, bottom;
    peek.beforeKey = [&] {
        top = chars(0, 3, 18);
        heading = chars(1, 5, 75);
        bottom = chars(23, 3, 5);
    };
    // Replaces the ENTER given at construction, so that the box is cancelled and returns -1.
    peek.queue = {KC_ESC};
    DriveScreens screens(state, screen, peek, *files, *dos);
    EXPECT_EQ(screens.driveListBox(" Log Drive "), -1);
    EXPECT_EQ(top, "r- Log Drive ---");
    // Columns 5 to 75 are 71 characters, the width of a drive line, so heading and figures line
    // up.
    EXPECT_EQ(heading, std::string(kDriveListHeading));
    EXPECT_EQ(bottom, "L--");
}

TEST_F(InfoTest, InputDriveOffersTheDrivesThatExistWithoutSkippedOnes) {
    std::string error;
    ASSERT_TRUE(addDriveSpec(*dosState, "E=" + temp.path(), error)) << error;
    // Leaving C: out is what makes RIGHT from E: wrap to D: in the second case.
    cfg.Drvmode()[2] = 0x80;  // C: is left out
    useWindow(0, "E:\\");
    // Made once for all cases, so the file-system layer it refers to stays alive through the loop.
    DriveScreens screens = screensOver(*dos);
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        int drive;
    } cases[] = {
        {"ENTER on the window's drive", {KC_ENTER}, 5},
        {"RIGHT wraps round to D:", {KC_RIGHT, KC_ENTER}, 4},
        {"ESC", {KC_ESC}, 0},
    };
    for (const Case& c : cases) {
        keys.queue.assign(c.keys.begin(), c.keys.end());
        // A start value other than kRequestDrive shows that a cancelled choice leaves the request
        // untouched.
        std::uint16_t request = 0x1000;
        EXPECT_EQ(screens.inputDriveChoice(request), c.drive) << c.what;
        EXPECT_EQ(request, c.drive == 0 ? 0x1000 : kRequestDrive) << c.what;
    }
    EXPECT_EQ(dos->currentDrive(), 2);
}

}  // namespace
}  // namespace vx::testing
