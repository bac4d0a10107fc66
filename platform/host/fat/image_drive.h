// One drive of the emulated machine whose medium is a FAT image file: the DOS file services on
// its directories and files, its parameter blocks, absolute sector access and volume locks. Paths
// come without the drive letter; the drive's current directory (short names below the root, '\'
// between them, no leading '\') is passed in and handed back by the caller, who keeps it in the
// DOS state.
#pragma once

#include "platform/dos.h"
#include "platform/host/fat/block_device.h"
#include "platform/host/fat/fat_volume.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::host::fat {

// The interrupt 25h/26h error numbers (AL on failure).
inline constexpr std::uint8_t DISK_WRITE_PROTECTED = 0x00;
inline constexpr std::uint8_t DISK_UNKNOWN_UNIT = 0x01;
inline constexpr std::uint8_t DISK_NOT_READY = 0x02;
inline constexpr std::uint8_t DISK_UNKNOWN_MEDIA = 0x07;
inline constexpr std::uint8_t DISK_SECTOR_NOT_FOUND = 0x08;
inline constexpr std::uint8_t DISK_GENERAL_FAILURE = 0x0C;

class ImageDrive {
public:
    // The drive (0 = A:) served from the image file at path; nullptr with error 15 when the file
    // cannot be opened. When it holds no FAT volume, error is 26 and every service of the drive
    // fails ("Not ready") until the file is one.
    static std::unique_ptr<ImageDrive> open(const std::string& path, std::uint8_t drive, DosError& error);

    // The volume as it is now (mounted again when another program changed the file).
    FatVolume* volume();

    // --- Directories and the current directory ---
    DosResult<std::string> currentDirectory(std::string_view cwd, bool longNames);
    // The new current directory (short names) of a change to path.
    DosResult<std::string> changeDirectory(std::string_view path, std::string_view cwd, bool longNames);
    DosStatus makeDirectory(std::string_view path, std::string_view cwd, bool longNames);
    DosStatus removeDirectory(std::string_view path, std::string_view cwd, bool longNames);

    // --- Search. The record keeps the drive byte, the template, the attribute mask, the slot to go
    // on from (bytes 13-14) and the directory's first cluster (low word 15, high word 17).
    DosStatus findFirst(std::string_view pattern, std::string_view cwd, std::uint8_t attrMask, DosFindRecord& record);
    DosStatus findNext(DosFindRecord& record);
    // Every entry a long-name search of pattern finds, in directory order.
    DosResult<std::vector<DosLongFindRecord>> longFind(std::string_view pattern, std::string_view cwd,
                                                       std::uint8_t allowed, std::uint8_t required, bool dosTimes);

    // --- Files by name ---
    DosStatus deleteFile(std::string_view path, std::string_view cwd, bool longNames);
    DosStatus rename(std::string_view from, std::string_view to, std::string_view cwd, bool longNames);
    DosResult<std::uint16_t> getAttributes(std::string_view path, std::string_view cwd, bool longNames);
    DosStatus setAttributes(std::string_view path, std::string_view cwd, std::uint16_t attr, bool longNames);

    // --- Files by handle (handles of this drive's own numbering) ---
    DosResult<ExtendedOpenResult> openFile(std::string_view path, std::string_view cwd, std::uint8_t mode,
                                           std::uint8_t attr, std::uint16_t action, bool longNames,
                                           std::uint16_t handle);
    DosResult<std::uint16_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer);
    DosResult<std::uint16_t> write(std::uint16_t handle, std::span<const std::uint8_t> data);
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin);
    DosStatus close(std::uint16_t handle);
    DosResult<DosDateTime> getFileTime(std::uint16_t handle);
    DosStatus setFileTime(std::uint16_t handle, DosDateTime stamp);
    bool hasHandle(std::uint16_t handle) const { return files_.count(handle) != 0; }

    // --- Drive ---
    DosResult<DiskFree> diskFree();
    DosResult<DosDriveParameters> driveParameters();
    DosResult<DosExtendedDriveParameters> extendedDriveParameters();
    void reset();

    // 25h / 26h: nullopt on success, else the interrupt's error number. Without the packet form the
    // start sector must fit in 16 bits and the volume must hold fewer than 65536 sectors.
    std::optional<std::uint8_t> absoluteIo(bool write, bool packet, std::uint32_t start, std::uint16_t count,
                                           std::span<std::uint8_t> buffer);
    // 7305h (mode bit 0: write).
    DosStatus extendedIo(std::uint16_t mode, std::uint32_t start, std::uint16_t count, std::span<std::uint8_t> buffer);

    // 440Dh 084Ah / 086Ah / 086Ch.
    DosStatus lockVolume(std::uint8_t level, std::uint16_t permissions);
    DosStatus unlockVolume();
    // 0 when nobody else wrote the image since the last ask (or the lock), else 1.
    DosResult<std::uint16_t> lockFlagState();
    std::uint8_t lockLevel() const { return lockLevel_; }

    // Volume label by extended FCB: 0 done, FFh failed.
    std::uint8_t createVolume(const char (&name)[11]);
    std::uint8_t deleteVolume(const char (&name)[11]);
    std::uint8_t renameVolume(const char (&oldName)[11], const char (&newName)[11]);
    // The label of the root directory, 11 bytes, or empty.
    std::string volumeLabel();

private:
    ImageDrive(std::unique_ptr<ImageFile> image, std::uint8_t drive);

    // A path resolved to its directory and last component.
    struct Place {
        Directory dir;
        std::vector<std::string> shortPath;  // short names of the directory below the root
        std::vector<std::string> longPath;
        std::string last;                    // empty: the directory itself
    };
    DosResult<Place> place(std::string_view path, std::string_view cwd);
    // The item called name in dir: by long or short name (longNames), by the short name alone
    // otherwise; an exact match wins over one that ignores case.
    const DirItem* findItem(const std::vector<DirItem>& items, std::string_view name, bool longNames) const;
    // Adds an entry called name to dir (with long-name slots when needed); returns its slot.
    DosResult<std::size_t> addEntry(Directory& dir, std::string_view name, bool longNames, const std::uint8_t (&proto)[32]);
    bool removeEntry(Directory& dir, const DirItem& item);
    bool mountAgainIfChanged();
    void noteOwnWrite();

    struct Node {
        std::uint32_t dirCluster = 0;
        std::size_t slot = 0;
        std::uint32_t firstCluster = 0;
        std::uint32_t size = 0;
        DosDateTime stamp;
        std::uint8_t attr = 0;
        // The last cluster reached along the chain and its index, so that walking on is cheap.
        std::uint32_t hintIndex = 0;
        std::uint32_t hintCluster = 0;
    };
    struct Handle {
        std::shared_ptr<Node> node;
        std::uint8_t access = 0;
        std::uint32_t position = 0;
        bool written = false;
        bool stampSet = false;
    };
    Handle* handleOf(std::uint16_t h);
    bool storeNode(const Node& node);
    // The cluster holding byte offset of the node's data, extending the chain when extend is set.
    std::optional<std::uint32_t> clusterAt(Node& node, std::uint32_t offset, bool extend);

    std::unique_ptr<ImageFile> image_;
    std::unique_ptr<FatVolume> volume_;
    std::uint8_t drive_;
    FileStamp mounted_;
    std::map<std::uint16_t, Handle> files_;
    std::map<std::pair<std::uint32_t, std::size_t>, std::weak_ptr<Node>> nodes_;
    std::uint8_t lockLevel_ = 0;
    bool replacedSinceAsked_ = false;  // the image file was replaced: a write by others
    // The directory a search goes through, kept between find next calls until anything is written.
    struct SearchCache {
        bool valid = false;
        std::uint32_t cluster = 0;
        std::vector<DirItem> items;
    };
    SearchCache search_;
};

// Packed DOS local time of now.
DosDateTime dosNow();

}  // namespace vx::host::fat
