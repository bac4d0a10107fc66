// DOS state that outlives one launcher run: it lives in the loader's private area, so that the
// current drive and each drive's current directory survive a restart as they would on real DOS.
// Fixed size and trivially copyable: it is placed in shared memory by the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx {

inline constexpr std::size_t kDriveCount = 26;        // A: .. Z:
inline constexpr std::size_t kHostPathMax = 1024;     // bytes of a stored host path, with its NUL
inline constexpr std::size_t kUserCodeCount = 1880;   // F040h-F9FCh: 10 lead bytes x 188 trails
inline constexpr std::size_t kUserCodeBytes = 4;      // one UTF-8 character, or one stray byte

enum class DriveKind : std::uint8_t {
    None = 0,
    HostDirectory = 1,
    DiskImage = 2,  // reserved for FAT image files; not served yet
};

// Drive flags.
inline constexpr std::uint8_t DF_REMOVABLE = 0x01;
inline constexpr std::uint8_t DF_CDROM = 0x02;
inline constexpr std::uint8_t DF_SIZE_LIMIT = 0x04;  // sizeLimit holds the bytes of new data allowed

struct DriveEntry {
    DriveKind kind = DriveKind::None;
    std::uint8_t flags = 0;
    std::uint8_t reserved[6] = {};
    std::uint64_t sizeLimit = 0;  // DF_SIZE_LIMIT: most bytes of new data the drive takes
    std::uint64_t bytesUsed = 0;  // DF_SIZE_LIMIT: new data written so far, less what was deleted
    char root[kHostPathMax] = {};  // host absolute path without trailing '/', "/" for the root
    char cwd[kHostPathMax] = {};   // current directory: host path below root, no leading '/'
};

// One code of the user-defined area: the original host bytes it stands for (length 0 = unused).
struct UserCode {
    std::uint8_t length = 0;
    std::uint8_t bytes[kUserCodeBytes] = {};
};

// A directory whose DOS path the loader has resolved to its host directory (its home, TMP, the
// start directory): a launcher takes it as resolved after one look that the path still leads to
// the same directory, instead of reading every directory on the way again.
inline constexpr std::size_t kKnownDirectoryCount = 8;
inline constexpr std::size_t kKnownDosPathMax = 80;  // "TMP\EXP\" below the root, with its NUL

struct KnownDirectory {
    std::uint8_t used = 0;
    std::uint8_t drive = 0;
    std::uint8_t viaLink = 0;  // a component is a link to a directory
    std::uint8_t readAhead = 0;  // the launcher reads this directory ahead as it starts
    std::uint8_t reserved[4] = {};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    char dos[kKnownDosPathMax] = {};  // the DOS path below the drive's root, ending in '\'
    char host[kHostPathMax] = {};     // the host directory below the drive's root, no leading '/'
};

struct DosState {
    std::uint8_t currentDrive = 2;  // 0 = A:, 2 = C:
    std::uint8_t reserved[3] = {};
    std::uint16_t userCodesUsed = 0;  // codes handed out, from F040h on, kept for the loader session
    std::uint16_t reserved2 = 0;
    DriveEntry drives[kDriveCount] = {};
    UserCode userCodes[kUserCodeCount] = {};
    KnownDirectory known[kKnownDirectoryCount] = {};
};

static_assert(std::is_trivially_copyable_v<DosState>);
static_assert(std::is_standard_layout_v<DosState>);

// C: is the host root, current drive C:, C:'s current directory the host directory hostCwd (an
// absolute host path; anything else leaves C: at its root). Every other drive is cleared, and so is
// the user-defined-area table.
void initDosState(DosState& state, std::string_view hostCwd);

// Adds one drive from "LETTER=PATH[,removable][,cdrom][,size=BYTES]"; a later entry for a letter
// replaces an earlier one. PATH must be an absolute host path that fits; the directory itself is
// not checked here (a drive whose directory is missing reports "Path not found" when used).
bool addDriveSpec(DosState& state, std::string_view text, std::string& error);

// Adds the drives of a ';'-separated list (VX_DRIVES); empty entries are skipped. Stops at the first
// faulty entry and reports it.
bool addDriveList(DosState& state, std::string_view semicolonSeparated, std::string& error);

// Makes the drive whose root holds hostPath (the longest such root) current and sets its current
// directory to hostPath. False when no drive holds it or it does not fit.
bool setCurrentHostDirectory(DosState& state, std::string_view hostPath);

}  // namespace vx
