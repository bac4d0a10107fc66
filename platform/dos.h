// The DOS services (interrupt 21h and the long-file-name functions 71xxh) as the launcher calls
// them: one abstract interface, one real implementation for host directories (platform/host), and
// fakes in tests. Paths and names are code page 932 bytes; results are DOS error codes.
#pragma once

#include "platform/dos_error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// DOS attribute bits.
inline constexpr std::uint8_t DA_READONLY = 0x01;
inline constexpr std::uint8_t DA_HIDDEN = 0x02;
inline constexpr std::uint8_t DA_SYSTEM = 0x04;
inline constexpr std::uint8_t DA_VOLUME = 0x08;
inline constexpr std::uint8_t DA_DIRECTORY = 0x10;
inline constexpr std::uint8_t DA_ARCHIVE = 0x20;

// Packed local time and date: hour*2048 + minute*32 + second/2; (year-1980)*512 + month*32 + day.
struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

#pragma pack(push, 1)
// The search record of find first/next (4Eh/4Fh), 43 bytes in the disk transfer area. Bytes 0-20
// belong to DOS: drive byte (drive + 1, bit 7 for a redirected drive), the 11-byte search template,
// the attribute mask, and the position of the search.
struct DosFindRecord {
    std::uint8_t reserved[21];
    std::uint8_t attr;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t size;
    char name[13];  // 8.3 name with its dot, zero-terminated
};
static_assert(sizeof(DosFindRecord) == 43);

// The record of the long-name search (714Eh/714Fh), 318 bytes. With DOS times each 64-bit field
// holds the time word and the date word in its low 32 bits; otherwise it holds the 64-bit file
// time (100 ns units since 1601).
struct DosLongFindRecord {
    std::uint32_t attr;
    std::uint64_t creationTime;
    std::uint64_t accessTime;
    std::uint64_t writeTime;
    std::uint32_t sizeHigh;
    std::uint32_t sizeLow;
    std::uint8_t reserved[8];
    char longName[260];  // zero-terminated
    char shortName[14];  // the 8.3 alias; empty when the long name is itself that 8.3 name
};
static_assert(sizeof(DosLongFindRecord) == 318);
#pragma pack(pop)

// Function 36h: AX sectors per cluster, BX free clusters, CX bytes per sector, DX total clusters.
struct DiskFree {
    std::uint16_t sectorsPerCluster = 0;
    std::uint16_t freeClusters = 0;
    std::uint16_t bytesPerSector = 0;
    std::uint16_t totalClusters = 0;
};

// The DOS 4+ drive parameter block (32h), 33 bytes, and the FAT32 extended one (7302h) as DOS
// fills the caller's buffer: its length word first, then 61 bytes of block.
struct DosDriveParameters {
    std::uint8_t bytes[33] = {};
};
struct DosExtendedDriveParameters {
    std::uint8_t bytes[63] = {};
};

// Open modes (3Dh AL, 716Ch BL): access in bits 0-2; sharing bits are accepted and ignored.
inline constexpr std::uint8_t OPEN_READ = 0;
inline constexpr std::uint8_t OPEN_WRITE = 1;
inline constexpr std::uint8_t OPEN_READ_WRITE = 2;

// 716Ch actions (DX): open an existing file, truncate an existing file, create a missing one.
inline constexpr std::uint16_t ACTION_OPEN = 0x01;
inline constexpr std::uint16_t ACTION_TRUNCATE = 0x02;
inline constexpr std::uint16_t ACTION_CREATE = 0x10;

struct ExtendedOpenResult {
    std::uint16_t handle = 0;
    std::uint16_t actionTaken = 0;  // 1 opened, 2 created, 3 replaced
};

enum class SeekOrigin : std::uint8_t { Start = 0, Current = 1, End = 2 };

// The drive and 11-byte name of a file control block, as function 29h fills them.
struct FcbName {
    std::uint8_t drive = 0;  // 0 = default, 1 = A:
    char name[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// Function 29h: status AL (0 no wildcards, 1 wildcards, FFh invalid drive) and the number of bytes
// of the text that were parsed (DS:SI advances by it).
struct ParseResult {
    std::uint8_t status = 0;
    std::size_t consumed = 0;
};

// Function 29h flags (AL).
inline constexpr std::uint8_t PARSE_SKIP_SEPARATORS = 0x01;
inline constexpr std::uint8_t PARSE_KEEP_DRIVE = 0x02;
inline constexpr std::uint8_t PARSE_KEEP_NAME = 0x04;
inline constexpr std::uint8_t PARSE_KEEP_EXTENSION = 0x08;

// A far address (segment:offset).
struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

// Memory-block results: the segment of the block, or on failure with error 8 the size of the
// largest block that could be had (BX).
struct MemoryBlock {
    std::uint16_t segment = 0;
};

class Dos {
public:
    virtual ~Dos() = default;

    // --- Drives ---
    // 0Eh: selects drive (0 = A:) when it exists; returns the number of logical drives.
    virtual std::uint8_t selectDrive(std::uint8_t drive) = 0;
    // 19h: the current drive, 0 = A:.
    virtual std::uint8_t currentDrive() const = 0;
    // 47h (short names) / 7147h (long names): the current directory of drive (0 = default,
    // 1 = A:) without drive and leading backslash; error 15 for a drive that does not exist.
    virtual DosResult<std::string> currentDirectory(std::uint8_t drive, bool longNames) = 0;
    // 36h, drive 0 = default: error 15 (AX = FFFFh) for a drive that does not exist.
    virtual DosResult<DiskFree> diskFree(std::uint8_t drive) = 0;
    // 4408h, drive 0 = default: true when the medium is removable; error 15 for an invalid drive.
    virtual DosResult<bool> isRemovable(std::uint8_t drive) = 0;
    // 32h and 7302h, drive 0 = default. A drive without a FAT (a host directory, a network
    // drive) has none: error 15 for 32h (AL = FFh), error 50 for 7302h.
    virtual DosResult<DosDriveParameters> driveParameters(std::uint8_t) { return DosError::InvalidDrive; }
    virtual DosResult<DosExtendedDriveParameters> extendedDriveParameters(std::uint8_t) {
        return DosError::NotSupported;
    }
    // 0Dh: flush the disk buffers; the host directories' listings are read again afterwards.
    virtual void resetDisk() {}
    // Multiplex 1500h, the CD-ROM extension's installation check: BX the number of CD-ROM drive
    // letters, CX the first of them (0 = A:). Without the extension the count is 0.
    struct CdromDrives {
        std::uint16_t count = 0;
        std::uint16_t first = 0;
    };
    virtual CdromDrives cdromDrives() const { return {}; }
    // True when the last component of the path is a symbolic link to a directory (a host
    // directory drive only; DOS itself has none). A directory walk lists such an entry but does
    // not descend through it, so that it neither loops nor leaves the drive.
    virtual bool isDirectoryLink(std::string_view) { return false; }

    // --- Directories ---
    // 3Bh / 713Bh: changes the current directory of the path's drive.
    virtual DosStatus changeDirectory(std::string_view path, bool longNames) = 0;
    // 39h / 7139h.
    virtual DosStatus makeDirectory(std::string_view path, bool longNames) = 0;
    // 3Ah / 713Ah.
    virtual DosStatus removeDirectory(std::string_view path, bool longNames) = 0;

    // --- Search ---
    // 4Eh / 4Fh with the attribute mask of CX; the record is the disk transfer area.
    virtual DosStatus findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) = 0;
    virtual DosStatus findNext(DosFindRecord& record) = 0;
    // 714Eh: CL allowed attributes, CH required attributes, SI = 1 for DOS times. Returns the
    // search handle. 714Fh continues, 71A1h closes.
    virtual DosResult<std::uint16_t> longFindFirst(std::string_view pattern, std::uint8_t allowed,
                                                   std::uint8_t required, bool dosTimes,
                                                   DosLongFindRecord& record) = 0;
    virtual DosStatus longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) = 0;
    virtual DosStatus longFindClose(std::uint16_t handle) = 0;

    // --- Files by name ---
    // 3Dh: open an existing file.
    virtual DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode) = 0;
    // 3Ch: create or truncate, with attribute attr.
    virtual DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attr) = 0;
    // 5Bh: create a file that must not exist (error 80 when it does).
    virtual DosResult<std::uint16_t> createNew(std::string_view path, std::uint8_t attr) = 0;
    // 716Ch (longNames) / 6C00h: extended open or create.
    virtual DosResult<ExtendedOpenResult> extendedOpen(std::string_view path, std::uint8_t mode,
                                                       std::uint8_t attr, std::uint16_t action,
                                                       bool longNames) = 0;
    // 41h / 7141h: delete one file (no wildcards).
    virtual DosStatus deleteFile(std::string_view path, bool longNames) = 0;
    // 56h / 7156h.
    virtual DosStatus rename(std::string_view from, std::string_view to, bool longNames) = 0;
    // 4300h / 7143h BL=0.
    virtual DosResult<std::uint16_t> getAttributes(std::string_view path, bool longNames) = 0;
    // 4301h / 7143h BL=1.
    virtual DosStatus setAttributes(std::string_view path, std::uint16_t attr, bool longNames) = 0;

    // --- Files by handle ---
    // 3Fh / 40h: at most 65535 bytes per call; a short count is the end of the file (read) or a
    // full disk (write). A write of zero bytes sets the file's size to the current position.
    virtual DosResult<std::uint16_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer) = 0;
    virtual DosResult<std::uint16_t> write(std::uint16_t handle, std::span<const std::uint8_t> data) = 0;
    // 42h: for Start the offset is unsigned, for Current and End signed. Returns the new position.
    virtual DosResult<std::uint32_t> seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) = 0;
    // 3Eh.
    virtual DosStatus close(std::uint16_t handle) = 0;
    // 5700h / 5701h.
    virtual DosResult<DosDateTime> getFileTime(std::uint16_t handle) = 0;
    virtual DosStatus setFileTime(std::uint16_t handle, DosDateTime stamp) = 0;

    // --- Names ---
    // 29h: parses text into fcb under flags (AL).
    virtual ParseResult parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) = 0;

    // --- Volume labels by extended FCB (16h create, 13h delete, 17h rename) ---
    // AL as DOS answers: 0 done, FFh failed. drive 0 = default, 1 = A:.
    virtual std::uint8_t fcbCreateVolume(std::uint8_t drive, const char (&name)[11]) = 0;
    virtual std::uint8_t fcbDeleteVolume(std::uint8_t drive, const char (&name)[11]) = 0;
    virtual std::uint8_t fcbRenameVolume(std::uint8_t drive, const char (&oldName)[11],
                                         const char (&newName)[11]) = 0;

    // --- Absolute sectors and volume locks (drives whose medium is a FAT volume) ---
    // 25h (write false) / 26h, drive 0 = A:. packet: the packet form (CX = FFFFh) with its 32-bit
    // start sector; without it the start and the volume's sector count must fit in 16 bits. On
    // failure the interrupt's error number (AL: 0 write-protected, 2 not ready, 7 unknown medium,
    // 8 sector not found, 0Ch general failure), which DOS reports as error number + 19.
    struct DiskIoStatus {
        bool failed = false;
        std::uint8_t error = 0;
    };
    virtual DiskIoStatus absoluteDiskIo(bool write, std::uint8_t drive, bool packet, std::uint32_t start,
                                        std::uint16_t count, std::span<std::uint8_t> buffer) {
        (void)write, (void)drive, (void)packet, (void)start, (void)count, (void)buffer;
        return DiskIoStatus{true, 0x01};
    }
    // 7305h, drive 0 = default, 1 = A:; mode (SI) bit 0 = write, 2000h FAT, 4000h directory sectors.
    virtual DosStatus extendedDiskIo(std::uint8_t drive, std::uint16_t mode, std::uint32_t start,
                                     std::uint16_t count, std::span<std::uint8_t> buffer) {
        (void)drive, (void)mode, (void)start, (void)count, (void)buffer;
        return DosError::InvalidFunction;
    }
    // 440Dh CX = 084Ah (lock logical volume: BL drive 0 = default, 1 = A:; BH level; DX
    // permissions), 086Ah (unlock one level), 086Ch (lock flag state: 0 when the volume was not
    // written by others since the last ask).
    virtual DosStatus lockVolume(std::uint8_t drive, std::uint8_t level, std::uint16_t permissions) {
        (void)drive, (void)level, (void)permissions;
        return DosError::InvalidFunction;
    }
    virtual DosStatus unlockVolume(std::uint8_t drive) {
        (void)drive;
        return DosError::InvalidFunction;
    }
    virtual DosResult<std::uint16_t> lockFlagState(std::uint8_t drive) {
        (void)drive;
        return DosError::InvalidFunction;
    }

    // --- Memory blocks over conventional memory ---
    // 48h: allocate; on error 8 largest holds the largest free block in paragraphs.
    virtual DosResult<MemoryBlock> allocate(std::uint16_t paragraphs, std::uint16_t& largest) = 0;
    // 49h.
    virtual DosStatus freeBlock(std::uint16_t segment) = 0;
    // 4Ah: on error 8 largest holds the most the block can grow to.
    virtual DosStatus resizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) = 0;
    // The bytes at segment:0, or nullptr when the range [segment:0, +bytes) is not memory.
    virtual std::uint8_t* memoryAt(std::uint16_t segment, std::size_t bytes) = 0;
    // 62h: the program's own block (its PSP), 48 KB at start; what it gives back with 4Ah joins
    // the free memory, which holds the profile's free bytes besides it.
    virtual std::uint16_t programSegment() const { return 0; }

    // --- Interrupt vectors (25h / 35h) ---
    virtual FarPtr getVector(std::uint8_t number) const = 0;
    virtual void setVector(std::uint8_t number, FarPtr handler) = 0;
    // The bytes at a far address when they are memory of the machine (the Unicode converter's
    // signature sits 8 bytes before its entry), else nullptr.
    virtual const std::uint8_t* bytesAt(FarPtr address, std::size_t bytes) const = 0;
    // Software interrupt DBh function 0, the resident Unicode converter: UTF-16 characters (0000h
    // ends the text) become Shift-JIS bytes in out, never more than out holds and never half a
    // double-byte character; returns the number of bytes. Error 1 when no converter is resident.
    virtual DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t> text,
                                                  std::span<std::uint8_t> out) const {
        (void)text, (void)out;
        return DosError::InvalidFunction;
    }

    // --- Host form ---
    // The host path a DOS path names (existing components by alias or long name).
    virtual DosResult<std::string> hostPathOf(std::string_view dosPath) = 0;
    // The DOS path (drive, colon, backslash, names) of an absolute host path, with long names or
    // with 8.3 aliases.
    virtual DosResult<std::string> dosPathOf(std::string_view hostPath, bool longNames) = 0;
};

// The search template of find first (4Eh): the name part of a pattern parsed as function 29h does
// with flags 0 over a blank name, so "*" fills the rest of its field with '?' and a missing
// extension is three spaces ("*" finds only names without extension, "*.*" finds all).
void makeSearchTemplate(std::string_view name, char (&out)[11]);
// The 11-byte FCB form ("README  TXT") of an 8.3 name ("README.TXT", ".", "..").
void toFcbForm(std::string_view name83, char (&out)[11]);
// '?' in the template matches any byte.
bool matchesTemplate(const char (&tmpl)[11], const char (&fcbName)[11]);

// The function 29h parser on its own. driveValid says whether a drive (1 = A:) exists.
ParseResult parseFcbName(std::string_view text, std::uint8_t flags, FcbName& fcb, bool (*driveValid)(std::uint8_t, const void*),
                         const void* context);

}  // namespace vx
