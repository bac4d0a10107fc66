/*
 * Lists the drives with their sizes and lets the user pick one, either from a scrolling table or
 * from a short choice box. Both ways probe the drives through FileSystem, which changes DOS's
 * current drive, so the drive is noted before and selected again afterwards. The two pickers
 * number their results differently: the table counts from 0 for A:, the choice box from 1.
 */
#include "launcher/info/drive_list.h"

#include <algorithm>
#include <span>

#include "launcher/screen/boxes.h"
#include "launcher/screen/text_format.h"

namespace vx {

namespace {

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

DriveScreens::DriveScreens(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files, Dos& dos)
    : state_(state), screen_(screen), keys_(keys), files_(files), dos_(dos) {}

void DriveScreens::buildDriveLines(DriveLines& out) {
    out.count = 0;
    const auto modes = static_cast<const ConfigArea&>(state_.config).Drvmode();
    const std::uint8_t current = dos_.currentDrive();
    // Selecting the drive that is already current changes nothing and yields the number of drives.
    std::size_t drives = std::min<std::size_t>(dos_.selectDrive(current), kDriveCount);
    for (std::size_t d = 0; d < drives; ++d) {
        const char letter = static_cast<char>('A' + d);
        std::span<char> line(out.text[out.count++]);
        // A drive marked with 80h gets its line without being probed. The size test comes first
        // because the mode table may be shorter than the drive list.
        if (d < modes.size() && (modes[d] & 0x80)) {
            formatText(line, "%c: Skip%64s", letter, "");
            continue;
        }
        DriveFreeInfo info;
        // Each probe returns the drive count anew, so the loop's end can move. A negative result
        // counts as 0 and ends the loop after this line.
        drives = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, files_.driveFree(static_cast<std::uint8_t>(d), info))), kDriveCount);
        if (info.sectorsPerCluster == 0xFFFF) {
            formatText(line, "%c: %15sNot ready%44s", letter, info.type.data(), "");
            continue;
        }
        // The cluster size is worked out in 32 bits so that a 64 KB cluster does not turn into 0.
        const std::uint32_t cluster = std::uint32_t{info.bytesPerSector} * info.sectorsPerCluster;
        // With 512-byte sectors, 4 to a cluster, a cluster is 2048 bytes; 5000 clusters with 2000
        // free give 10240000 total, 4096000 free and 6144000 used.
        const std::uint32_t total = cluster * info.totalClusters;  // 32-bit products wrap above 4 GB
        const std::uint32_t free = cluster * info.freeClusters;
        const std::uint32_t used = cluster * static_cast<std::uint16_t>(info.totalClusters - info.freeClusters);
        formatText(line, "%c: %10s%14lp%14lp%14lp%8lp%8p", letter, info.type.data(), Long{total}, Long{free},
                   Long{used}, Long{cluster}, info.bytesPerSector);
    }
    // Probing selected each drive in turn; DOS's current drive goes back to what it was.
    dos_.selectDrive(current);
}

// Returns the chosen drive, 0 for A:, or -1 when the user cancels or there is no drive to list.
int DriveScreens::driveListBox(std::string_view title) {
    DriveLines lines;
    buildDriveLines(lines);
    const ConfigArea& cfg = state_.config;
    const int count = static_cast<int>(lines.count);
    if (count == 0) return -1;
    // The early return above keeps count at 1 or more, as the clamp needs. With messageRow 22 and
    // 26 drives, 20 rows show and the rest scroll.
    const int rows = std::clamp(messageRow(cfg) - 2, 1, count);
    const auto menu = cfg.C_menu();
    const std::uint8_t plain = menu.size() > 1 ? menu[1] : 0x07;
    const std::uint8_t selected = menu.size() > 3 ? menu[3] : 0x70;

    screen_.openBox(kDriveListLeft, 0, kDriveListRight, rows + 2, low(cfg.C_winbox()));
    screen_.putText(kDriveListTextColumn, 0, low(cfg.C_winbmes()), title);
    screen_.putText(kDriveListTextColumn, 1, low(cfg.C_winbmes()), kDriveListHeading);

    const std::string_view path = state_.active().path.view();
    // Clearing bit 20h folds lower case to upper: 'c' (63h) becomes 43h and gives 2. A path that
    // names no listed drive starts on the first line.
    int sel = path.empty() ? 0 : (path[0] & ~0x20) - 'A';
    if (sel < 0 || sel >= count) sel = 0;
    // Puts the selection on the bottom row where it can: drive 22 of 26 with 20 rows gives first =
    // 3, while drive 2 gives 0.
    int first = std::clamp(sel - rows + 1, 0, count - rows);
    // No real first line is -1, so the first pass draws the whole list.
    int shownFirst = -1;
    auto drawLine = [&](int i, std::uint8_t attr) {
        screen_.putText(kDriveListTextColumn, 2 + i - first, attr, lines.line(static_cast<std::size_t>(i)));
    };

    int result = -1;
    for (;;) {
        // Scroll only as far as the selection needs.
        if (sel < first) first = sel;
        if (sel >= first + rows) first = sel - rows + 1;
        if (first != shownFirst) {
            for (int i = first; i < first + rows; ++i) drawLine(i, plain);
            shownFirst = first;
        }
        drawLine(sel, selected);
        const KeyCode key = keys_.readKey(KM_GENERAL);
        // The highlight is taken off before the key is handled, so a move within the visible rows
        // needs no full redraw.
        drawLine(sel, plain);
        if (key == KC_ENTER) {
            result = sel;
            break;
        }
        if (key == KC_ESC || key == KC_MOUSERU) break;
        if (key == KC_UP) {
            sel = std::max(sel - 1, 0);
        } else if (key == KC_DOWN) {
            sel = std::min(sel + 1, count - 1);
        } else if (key == (KC_SHIFT | KC_UP)) {
            sel = std::max(sel - rows, 0);
        } else if (key == (KC_SHIFT | KC_DOWN)) {
            sel = std::min(sel + rows, count - 1);
        } else if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) {
            // A letter chooses its drive at once, without Enter; the letter of a drive beyond the
            // list is ignored.
            const int drive = (key & ~0x20) - 'A';
            if (drive < count) {
                result = drive;
                break;
            }
        }
    }
    screen_.restoreRect();
    return result;
}

// Returns the drive number with 1 for A: ('C' is 43h, less 40h gives 3) and sets request. On
// cancel it returns 0 and leaves request as it was.
int DriveScreens::inputDriveChoice(std::uint16_t& request) {
    DriveList list;
    const std::uint8_t current = dos_.currentDrive();
    const int initial = files_.driveList(list);
    dos_.selectDrive(current);  // listing selected each drive in turn
    std::array<std::string_view, kDriveCount + 1> choices{};
    // The views point into list, which therefore has to live until the box has closed.
    for (std::size_t i = 0; i < list.count; ++i) choices[i] = std::string_view(list.letters[i].data());
    const int chosen = files_.boxes().chooseBox("Input drive:", std::span<const std::string_view>(choices.data(), list.count), initial);
    if (chosen < 0 || chosen >= list.count) return 0;
    request = kRequestDrive;
    return list.letters[static_cast<std::size_t>(chosen)][0] - 0x40;
}

}  // namespace vx
