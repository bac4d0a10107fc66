// The drive screens: the drive list (command Shift+I, " Log Drive ") with size, free and used
// space of every logical drive, from which a drive is chosen by cursor or letter, and the short
// "Input drive:" choice of drive letters (command Shift+L).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"

namespace vx {

inline constexpr std::size_t kDriveLineBytes = 80;
inline constexpr int kDriveListLeft = 3;
inline constexpr int kDriveListRight = 77;
inline constexpr int kDriveListTextColumn = 5;
inline constexpr std::uint16_t kRequestDrive = 0x1243;  // LoopRequest: to a drive
inline constexpr std::string_view kDriveListHeading =
    "--- Drive --- --- Total --- --- Free ---- --- Used ---- Cluster  Sector";

// One text line per logical drive, built before the list is shown.
struct DriveLines {
    std::array<std::array<char, kDriveLineBytes + 1>, kDriveCount> text{};
    std::size_t count = 0;
    std::string_view line(std::size_t i) const { return std::string_view(text[i].data()); }
};

class DriveScreens {
public:
    DriveScreens(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files, Dos& dos);

    // The lines of the drive list: a drive marked to be skipped (Drvmode bit 80h) is not probed,
    // a drive DOS does not know reads "Not ready". DOS's current drive is left as it was.
    void buildDriveLines(DriveLines& out);
    // The drive list under `title`: the index of the chosen drive (0 = A:), or -1 when cancelled.
    int driveListBox(std::string_view title);
    // The "Input drive:" choice: the chosen drive (1 = A:), or 0 when cancelled. A choice sets
    // `request` to 1243h.
    int inputDriveChoice(std::uint16_t& request);

private:
    LauncherState& state_;
    TextScreen& screen_;
    KeySource& keys_;
    FileSystem& files_;
    Dos& dos_;
};

}  // namespace vx
