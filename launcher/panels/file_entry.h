// The records of a file window: the 32-byte directory slot, the per-entry type and mark word, the
// drive and list record of a window, its path and mask, and the entry under the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace vx {

inline constexpr std::size_t kMaxEntries = 1024;  // entries a window holds (one page)
inline constexpr std::size_t kWindowCount = 3;

// One directory slot, exactly as a FAT directory holds it (all fields little-endian). A long-name
// slot (attribute 0Fh) carries 13 UTF-16 characters in bytes 1-10, 14-25 and 28-31.
struct FileEntry {
    std::uint8_t name[8];      // base name padded with spaces; '?' marks a deleted slot
    std::uint8_t ext[3];       // extension padded with spaces
    std::uint8_t attr;         // 01h R, 02h H, 04h S, 08h volume, 10h directory, 20h archive
    std::uint8_t caseFlags;    // 08h base name in lower case, 10h extension in lower case
    std::uint8_t disk[9];      // bytes 13-21: as on disk; a tree node's depth and line mask
    std::uint8_t time[2];      // hour * 2048 + minute * 32 + second / 2
    std::uint8_t date[2];      // (year - 1980) * 512 + month * 32 + day
    std::uint8_t cluster[2];   // first cluster (sector images only)
    std::uint8_t size[4];      // file size

    std::uint16_t timeWord() const { return static_cast<std::uint16_t>(time[0] | time[1] << 8); }
    std::uint16_t dateWord() const { return static_cast<std::uint16_t>(date[0] | date[1] << 8); }
    std::uint16_t clusterWord() const {
        return static_cast<std::uint16_t>(cluster[0] | cluster[1] << 8);
    }
    std::uint32_t sizeValue() const {
        return static_cast<std::uint32_t>(size[0]) | static_cast<std::uint32_t>(size[1]) << 8 |
               static_cast<std::uint32_t>(size[2]) << 16 | static_cast<std::uint32_t>(size[3]) << 24;
    }
    void setTime(std::uint16_t v) { time[0] = v & 0xFF; time[1] = v >> 8; }
    void setDate(std::uint16_t v) { date[0] = v & 0xFF; date[1] = v >> 8; }
    void setCluster(std::uint16_t v) { cluster[0] = v & 0xFF; cluster[1] = v >> 8; }
    void setSize(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) size[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // The 11 raw name bytes (name then extension).
    const std::uint8_t* raw() const { return name; }
    std::uint8_t* raw() { return name; }
};
static_assert(sizeof(FileEntry) == 32);
static_assert(std::is_trivially_copyable_v<FileEntry>);

inline constexpr std::uint8_t ATTR_READONLY = 0x01;
inline constexpr std::uint8_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint8_t ATTR_SYSTEM = 0x04;
inline constexpr std::uint8_t ATTR_VOLUME = 0x08;
inline constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr std::uint8_t ATTR_ARCHIVE = 0x20;
inline constexpr std::uint8_t ATTR_LONGNAME = 0x0F;  // exactly this value

// Entry types: the low byte of an EntryIndex word. Types ET_SYSTEM and above count as files.
enum EntryType : std::uint8_t {
    ET_MESSAGE = 0,
    ET_DELETED = 1,
    ET_DOT = 2,
    ET_DOTDOT = 3,
    ET_VOLUME = 4,
    ET_TREENODE = 5,
    ET_DIR = 6,
    ET_SYSTEM = 7,
    ET_HIDDEN = 8,
    ET_READONLY = 9,
    ET_FILE = 10,
    ET_LONGNAME = 11,
};

// Per entry: low byte the type, high byte the mark (non-zero = marked).
struct EntryIndex {
    std::uint8_t type = ET_MESSAGE;
    std::uint8_t mark = 0;
    bool marked() const { return mark != 0; }
};
static_assert(sizeof(EntryIndex) == 2);

// Panel flags.
inline constexpr std::uint8_t PF_SECTORS = 0x01;
inline constexpr std::uint8_t PF_CONSISTENT = 0x02;
inline constexpr std::uint8_t PF_SECTORS_WANTED = 0x04;
inline constexpr std::uint8_t PF_SHOW_DELETED = 0x08;
inline constexpr std::uint8_t PF_DOS_FREE = 0x10;
inline constexpr std::uint8_t PF_NO_WRITE = 0x20;
inline constexpr std::uint8_t PF_BIG_SECTORS = 0x40;
inline constexpr std::uint8_t PF_FAT16 = 0x80;

inline constexpr std::uint8_t kNetworkDrive = 26;

// The drive and list record of a window. The fields up to rootSector mirror the first bytes of
// the DOS drive parameter block; the rest belong to the launcher.
struct Panel {
    std::uint8_t drive = 0;  // 0 = A: ... 25 = Z:, 26 = a network path
    std::uint8_t unit = 0;
    std::uint16_t bytesPerSector = 0;
    std::uint8_t clusterMask = 0;
    std::uint8_t clusterShift = 0;
    std::uint16_t firstFatSector = 0;
    std::uint8_t fatCount = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t firstDataSector = 0;
    std::uint16_t clusterCount = 0;
    std::uint16_t fatSectors = 0;
    std::uint16_t rootSector = 0;
    std::uint32_t driverAddress = 0;
    std::uint8_t media = 0;  // 0: no drive parameters were obtained
    std::uint8_t flags = 0;  // PF_*
    std::uint8_t more = 0;   // bit 0: entries beyond the page shown
    std::uint16_t pageNumber = 0;
    std::uint16_t sectorsPerCluster = 0;
    std::uint16_t bytesPerCluster = 0;
    std::uint32_t dirCluster = 0;
    std::uint16_t sectorsPer32K = 0;
    std::uint32_t totalClusters = 0;
    std::uint32_t freeBytes = 0;
    std::uint16_t visibleCount = 0;
    std::uint16_t liveCount = 0;
    std::uint16_t deletedCount = 0;
    std::uint32_t fat32DataSector = 0;
};

inline constexpr std::size_t kWindowPathLength = 80;  // characters, a zero follows
inline constexpr std::size_t kWindowMaskLength = 12;

// A fixed-size zero-terminated text. Every write is bounded: a longer text is cut at the last
// whole character (a Shift-JIS lead byte is never left without its trail byte).
template <std::size_t N>
struct FixedText {
    std::array<char, N + 1> text{};

    std::string_view view() const { return std::string_view(text.data()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return text[0] == 0; }
    const char* c_str() const { return text.data(); }
    // Stores s, cut to N bytes; returns false when it had to be cut.
    bool assign(std::string_view s) {
        std::size_t n = 0;
        while (n < s.size()) {
            const auto b = static_cast<std::uint8_t>(s[n]);
            const std::size_t len = ((b >= 0x80 && b <= 0x9F) || b >= 0xE0) ? 2 : 1;
            if (n + len > N || n + len > s.size()) break;
            n += len;
        }
        if (n != 0) std::memcpy(text.data(), s.data(), n);
        text[n] = 0;
        return n == s.size();
    }
    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
};

using WindowPath = FixedText<kWindowPathLength>;
using WindowMask = FixedText<kWindowMaskLength>;

// The entry under the cursor of the active window, as selectCurrentEntry describes it.
struct CurrentEntry {
    std::uint16_t index = 0;
    EntryIndex word{};
    std::array<char, 12> rawName{};       // the 11 name and extension bytes and a zero
    FixedText<12> displayName;            // "NAME.EXT" without padding
    FixedText<8> baseName;                // up to the first space
    WindowPath directory;                 // the directory that holds the entry
};

}  // namespace vx
