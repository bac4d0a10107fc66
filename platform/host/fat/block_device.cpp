/*
 * Serves whole sectors of a volume from either a byte vector or an image file, refusing requests
 * that run past the end or whose buffer is too small. The image file keeps one descriptor from
 * opening to destruction, and its transfers and locks go through it. A write that passes the
 * checks compares the file's current stamp with the remembered one, so another program's change
 * stays visible until acknowledgeChange takes it over.
 */
#include "platform/host/fat/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx::host::fat {

MemoryDevice::MemoryDevice(std::uint32_t sectorSize, std::vector<std::uint8_t> bytes)
    : sectorSize_(sectorSize), bytes_(std::move(bytes)) {}

bool MemoryDevice::readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> out) {
    const std::uint64_t bytes = std::uint64_t{count} * sectorSize_;
    if (first + count > sectorCount() || out.size() < bytes) return false;
    std::memcpy(out.data(), bytes_.data() + first * sectorSize_, bytes);
    return true;
}

bool MemoryDevice::writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> data) {
    const std::uint64_t bytes = std::uint64_t{count} * sectorSize_;
    if (first + count > sectorCount() || data.size() < bytes) return false;
    std::memcpy(bytes_.data() + first * sectorSize_, data.data(), bytes);
    return true;
}

namespace {

FileStamp stampOf(int fd) {
    struct stat st {};
    FileStamp s;
    // A failed fstat gives the default stamp with every field zero instead of an error.
    if (::fstat(fd, &st) != 0) return s;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

bool transfer(int fd, bool write, std::uint64_t offset, std::uint8_t* data, std::uint64_t bytes) {
    while (bytes > 0) {
        const ssize_t n = write ? ::pwrite(fd, data, bytes, static_cast<off_t>(offset))
                                : ::pread(fd, data, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero from pread means the end of the file, so it fails the request instead of looping
        // forever.
        if (n <= 0) return false;
        data += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path) {
    bool writable = true;
    // Read-write access is tried first; without it the image is opened read-only, and writeSectors
    // and exclusive locks then return false.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::uint8_t boot[512] = {};
    std::uint32_t sectorSize = 512;
    if (transfer(fd, false, 0, boot, sizeof boot)) {
        // The sector size stands low byte first: 00h, 08h give 2048, and 2048 & 2047 is 0, so it
        // is accepted.
        const std::uint32_t named = boot[11] | (boot[12] << 8);
        if (named >= 512 && named <= 4096 && (named & (named - 1)) == 0) sectorSize = named;
    }
    return std::unique_ptr<ImageFile>(
        new ImageFile(fd, path, static_cast<std::uint64_t>(st.st_size), sectorSize, writable));
}

// Takes over fd, which the destructor closes.
ImageFile::ImageFile(int fd, std::string path, std::uint64_t size, std::uint32_t sectorSize, bool writable)
    : fd_(fd), path_(std::move(path)), size_(size), sectorSize_(sectorSize), writable_(writable),
      known_(stampOf(fd)) {}

ImageFile::~ImageFile() { ::close(fd_); }

bool ImageFile::readSectors(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> out) {
    const std::uint64_t bytes = std::uint64_t{count} * sectorSize_;
    if (first + count > sectorCount() || out.size() < bytes) return false;
    return transfer(fd_, false, first * sectorSize_, out.data(), bytes);
}

bool ImageFile::writeSectors(std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> data) {
    const std::uint64_t bytes = std::uint64_t{count} * sectorSize_;
    if (!writable_ || first + count > sectorCount() || data.size() < bytes) return false;
    // Another program's write between our last look and this one must still be noticed.
    const bool foreign = !(stampOf(fd_) == known_);
    const bool done =
        transfer(fd_, true, first * sectorSize_, const_cast<std::uint8_t*>(data.data()), bytes);
    // With a foreign change pending the old stamp stays, so acknowledgeChange still reports it; a
    // refresh would hide it behind our own write.
    if (!foreign) known_ = stampOf(fd_);
    return done;
}

FileStamp ImageFile::currentStamp() const { return stampOf(fd_); }

// Inode numbers are unique only within one file system, so the device is compared too. A failed
// lookup, as when the path is gone, gives false.
bool ImageFile::replaced() const {
    struct stat byPath {}, held {};
    if (::stat(path_.c_str(), &byPath) != 0 || ::fstat(fd_, &held) != 0) return false;
    return byPath.st_ino != held.st_ino || byPath.st_dev != held.st_dev;
}

bool ImageFile::acknowledgeChange() {
    const FileStamp now = stampOf(fd_);
    const bool changed = !(now == known_);
    known_ = now;
    return changed;
}

bool ImageFile::lock(bool exclusive) {
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Start 0 with length 0 covers the whole file, however far it grows.
    fl.l_len = 0;
    if (exclusive && !writable_) return false;
    // F_OFD_SETLK does not wait: a conflicting lock makes it fail at once.
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

void ImageFile::unlock() {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

}  // namespace vx::host::fat
