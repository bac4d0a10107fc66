// The sector interface under the FAT driver: read and write whole sectors of one volume. The image
// file implementation also knows whether anyone else changed the file behind its back, and holds
// the advisory locks that stand for the volume locks of the emulated machine.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::host::fat {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual std::uint32_t sectorSize() const = 0;
    virtual std::uint64_t sectorCount() const = 0;
    // Whole sectors; false on any short transfer or error (also for sectors past the end).
    virtual bool readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> out) = 0;
    virtual bool writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> data) = 0;
    virtual bool writable() const = 0;
};

// A sector device kept in memory, for tests and for volumes built on the fly.
class MemoryDevice final : public BlockDevice {
public:
    MemoryDevice(std::uint32_t sectorSize, std::vector<std::uint8_t> bytes);
    std::uint32_t sectorSize() const override { return sectorSize_; }
    std::uint64_t sectorCount() const override { return bytes_.size() / sectorSize_; }
    bool readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> out) override;
    bool writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> data) override;
    bool writable() const override { return true; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::uint32_t sectorSize_;
    std::vector<std::uint8_t> bytes_;
};

// What the image file looked like when last seen: a change of any field means another program
// wrote it.
struct FileStamp {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::int64_t ctimeSec = 0;
    std::int64_t ctimeNsec = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A FAT volume image file (as mkfs.fat writes it). The sector size is the one its boot sector
// names (512 when that field is not a power of two from 512 to 4096).
class ImageFile final : public BlockDevice {
public:
    static std::unique_ptr<ImageFile> open(const std::string& path);
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::uint32_t sectorSize() const override { return sectorSize_; }
    std::uint64_t sectorCount() const override { return size_ / sectorSize_; }
    bool readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> out) override;
    bool writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> data) override;
    bool writable() const override { return writable_; }

    // The file's stamp now, and the one recorded after this object's last own write (or the last
    // call of acknowledge).
    FileStamp currentStamp() const;
    const FileStamp& knownStamp() const { return known_; }
    // True when the file changed since the known stamp; the known stamp becomes the current one.
    bool acknowledgeChange();

    // Advisory locks on the image file (open file description locks): shared for a level-1 volume
    // lock, exclusive from level 2 on. False when another process holds a conflicting lock.
    bool lock(bool exclusive);
    void unlock();

    const std::string& path() const { return path_; }
    // True when the path now names another file than the one held open (replaced by a rename).
    bool replaced() const;

private:
    ImageFile(int fd, std::string path, std::uint64_t size, std::uint32_t sectorSize, bool writable);

    int fd_;
    std::string path_;
    std::uint64_t size_;
    std::uint32_t sectorSize_;
    bool writable_;
    FileStamp known_;
};

}  // namespace vx::host::fat
