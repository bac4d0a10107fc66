// A FAT12, FAT16 or FAT32 volume on a block device: its geometry from the boot sector, the first
// FAT held in memory and written through to every copy, cluster chains, and directories as whole
// images of their slots.
#pragma once

#include "platform/dos.h"
#include "platform/host/fat/block_device.h"
#include "platform/host/fat/fat_names.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::host::fat {

enum class FatType : std::uint8_t { Fat12, Fat16, Fat32 };

struct Geometry {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t rootEntries = 0;     // 0 on FAT32
    std::uint64_t totalSectors = 0;
    std::uint32_t fatSectors = 0;      // sectors of one FAT
    std::uint32_t rootSector = 0;      // first sector of the fixed root (FAT12/16)
    std::uint32_t rootSectors = 0;
    std::uint32_t firstDataSector = 0; // sector of cluster 2
    std::uint32_t clusterCount = 0;    // data clusters: 2 .. clusterCount + 1
    std::uint32_t rootCluster = 0;     // FAT32
    std::uint32_t fsInfoSector = 0;    // FAT32, 0 = none
    std::uint32_t backupBootSector = 0;
    std::uint8_t media = 0;
    FatType type = FatType::Fat12;
    std::uint32_t bytesPerCluster() const { return bytesPerSector * sectorsPerCluster; }
};

// The slots of one directory with the sector each part came from.
struct Directory {
    std::uint32_t cluster = 0;  // first cluster; 0 = the fixed root of FAT12/16
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> sectors;
    std::size_t slotCount() const { return bytes.size() / 32; }
    std::uint8_t* slot(std::size_t i) { return bytes.data() + i * 32; }
    const std::uint8_t* slot(std::size_t i) const { return bytes.data() + i * 32; }
};

// One entry of a directory as a listing sees it.
struct DirItem {
    std::size_t slot = 0;       // the short entry
    std::size_t firstSlot = 0;  // the first long-name slot of its run; slot when it has none
    ShortName name{};
    std::uint8_t attr = 0;
    std::uint8_t caseByte = 0;
    std::uint32_t cluster = 0;
    std::uint32_t size = 0;
    DosDateTime written;
    std::string shortName;  // "NAME.EXT", E5h restored
    std::string longName;   // code page 932: the long name, else the short name in its case
    bool hasLongName = false;
    bool isVolume() const { return (attr & DA_VOLUME) != 0; }
    bool isDirectory() const { return (attr & DA_DIRECTORY) != 0; }
    bool isDot() const { return name[0] == '.'; }
};

std::uint16_t get16(const std::uint8_t* p);
std::uint32_t get32(const std::uint8_t* p);
void put16(std::uint8_t* p, std::uint16_t v);
void put32(std::uint8_t* p, std::uint32_t v);

class FatVolume {
public:
    // Reads the boot sector and the first FAT; error 26 ("Not DOS disk") for anything that is no
    // FAT volume of this device, 31 when it cannot be read.
    static std::unique_ptr<FatVolume> mount(BlockDevice& device, DosError& error);

    const Geometry& geometry() const { return g_; }
    FatType type() const { return g_.type; }
    BlockDevice& device() { return device_; }

    std::uint32_t entry(std::uint32_t cluster) const;
    bool setEntry(std::uint32_t cluster, std::uint32_t value);
    bool isEndOfChain(std::uint32_t value) const;
    std::uint32_t endOfChain() const;
    bool validCluster(std::uint32_t c) const { return c >= 2 && c < g_.clusterCount + 2; }
    // The clusters of a chain, stopping at its end, at a bad link or after clusterCount steps.
    std::vector<std::uint32_t> chain(std::uint32_t first) const;
    std::uint32_t freeCount() const { return freeCount_; }

    // A free cluster, marked as the end of a chain and linked behind previous (0 = none); its
    // sectors are zeroed when zero is set. nullopt when the volume is full.
    std::optional<std::uint32_t> allocate(std::uint32_t previous, bool zero);
    // Frees every cluster of the chain that starts at first.
    bool freeChain(std::uint32_t first);

    std::uint64_t clusterSector(std::uint32_t c) const {
        return g_.firstDataSector + std::uint64_t{c - 2} * g_.sectorsPerCluster;
    }
    bool readSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* out);
    bool writeSectors(std::uint64_t first, std::uint32_t count, const std::uint8_t* data);

    // Directory images. The first cluster of the root: 0 on FAT12/16, the root cluster on FAT32.
    std::uint32_t rootCluster() const { return g_.type == FatType::Fat32 ? g_.rootCluster : 0; }
    bool loadDirectory(std::uint32_t cluster, Directory& out);
    bool storeSlots(Directory& dir, std::size_t first, std::size_t count);
    // Adds one zeroed cluster to a directory; false for the fixed root or a full volume.
    bool growDirectory(Directory& dir);

    std::vector<DirItem> list(const Directory& dir) const;
    const Utf16Codec& codec() const { return codec_; }

    // The FAT32 information sector brought in step with the free count.
    bool writeInfoSector();

    // 32h and 7302h blocks for drive (0 = A:). The extended block follows its length word (3Dh):
    // the 33 bytes of the DOS 4+ block (free clusters at 1Fh), then the high word of the free
    // count (21h), FAT mirroring (23h), information sector (25h), backup boot sector (27h), first
    // sector of cluster 2 (29h, 32 bits), highest cluster number (2Dh), sectors per FAT (31h), root
    // cluster (35h) and the next free cluster to try (39h).
    DosDriveParameters driveParameters(std::uint8_t drive) const;
    DosExtendedDriveParameters extendedDriveParameters(std::uint8_t drive) const;

private:
    FatVolume(BlockDevice& device, const Geometry& g) : device_(device), g_(g) {}
    bool writeFatBytes(std::size_t offset, std::size_t length);

    BlockDevice& device_;
    Geometry g_;
    std::vector<std::uint8_t> fat_;
    std::uint32_t freeCount_ = 0;
    std::uint32_t nextFree_ = 2;
    Utf16Codec codec_;
};

}  // namespace vx::host::fat
