// The DOS services with image drives: every call that names a drive whose medium is a FAT image
// file goes to that drive's FAT driver; everything else goes to the DOS underneath (the host
// directory implementation). A drive of the table is an image drive when its kind is DiskImage or
// its path names a regular file.
#pragma once

#include "platform/dos.h"
#include "platform/dos_state.h"
#include "platform/host/fat/image_drive.h"
#include "platform/profile.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::host::fat {

// A Dos wrapped around another Dos. The wrapper owns the opened images and their handle tables,
// but shares the drive table, current drive and current directories with the rest of the program
// through DosState. A new call of Dos that takes a path, drive or handle must be routed here too,
// or it would bypass the images.
class ImageDos final : public Dos {
public:
    // inner and state are kept by reference and must outlive this object; profile is copied, so
    // later changes to the caller's profile have no effect. The drive table must be filled in
    // before construction, because the images are opened there.
    ImageDos(Dos& inner, DosState& state, const MachineProfile& profile);

    // The image drive of drive (0 = A:), or nullptr.
    ImageDrive* imageDrive(int drive) const;

    // selectDrive and absoluteDiskIo count drives from 0 (A:). The other calls that take a drive
    // number read 0 as the current drive and 1 as A:.
    std::uint8_t selectDrive(std::uint8_t drive) override;
    std::uint8_t currentDrive() const override { return inner_.currentDrive(); }
    DosResult<std::string> currentDirectory(std::uint8_t drive, bool longNames) override;
    DosResult<DiskFree> diskFree(std::uint8_t drive) override;
    DosResult<bool> isRemovable(std::uint8_t drive) override;
    DosResult<DosDriveParameters> driveParameters(std::uint8_t drive) override;
    DosResult<DosExtendedDriveParameters> extendedDriveParameters(std::uint8_t drive) override;
    void resetDisk() override;
    CdromDrives cdromDrives() const override { return inner_.cdromDrives(); }
    bool isDirectoryLink(std::string_view path) override;

    DosStatus changeDirectory(std::string_view path, bool longNames) override;
    DosStatus makeDirectory(std::string_view path, bool longNames) override;
    DosStatus removeDirectory(std::string_view path, bool longNames) override;

    DosStatus findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) override;
    // Needs the record as findFirst left it, since its reserved bytes tell which drive the search
    // belongs to.
    DosStatus findNext(DosFindRecord& record) override;
    DosResult<std::uint16_t> longFindFirst(std::string_view pattern, std::uint8_t allowed, std::uint8_t required,
                                           bool dosTimes, DosLongFindRecord& record) override;
    DosStatus longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) override;
    // Must be called for each successful longFindFirst on an image drive, even after the last
    // match, or the stored records and the handle stay in use.
    DosStatus longFindClose(std::uint16_t handle) override;

    DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode) override;
    DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attr) override;
    DosResult<std::uint16_t> createNew(std::string_view path, std::uint8_t attr) override;
    // open, create and createNew pass through this method for image drives, so it is the one place
    // where image file handles are given out.
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view path, std::uint8_t mode, std::uint8_t attr,
                                               std::uint16_t action, bool longNames) override;
    DosStatus deleteFile(std::string_view path, bool longNames) override;
    DosStatus rename(std::string_view from, std::string_view to, bool longNames) override;
    DosResult<std::uint16_t> getAttributes(std::string_view path, bool longNames) override;
    DosStatus setAttributes(std::string_view path, std::uint16_t attr, bool longNames) override;

    DosResult<std::uint16_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer) override;
    DosResult<std::uint16_t> write(std::uint16_t handle, std::span<const std::uint8_t> data) override;
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) override;
    DosStatus close(std::uint16_t handle) override;
    DosResult<DosDateTime> getFileTime(std::uint16_t handle) override;
    DosStatus setFileTime(std::uint16_t handle, DosDateTime stamp) override;

    ParseResult parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) override;

    std::uint8_t fcbCreateVolume(std::uint8_t drive, const char (&name)[11]) override;
    std::uint8_t fcbDeleteVolume(std::uint8_t drive, const char (&name)[11]) override;
    std::uint8_t fcbRenameVolume(std::uint8_t drive, const char (&oldName)[11], const char (&newName)[11]) override;

    DiskIoStatus absoluteDiskIo(bool write, std::uint8_t drive, bool packet, std::uint32_t start, std::uint16_t count,
                                std::span<std::uint8_t> buffer) override;
    DosStatus extendedDiskIo(std::uint8_t drive, std::uint16_t mode, std::uint32_t start, std::uint16_t count,
                             std::span<std::uint8_t> buffer) override;
    DosStatus lockVolume(std::uint8_t drive, std::uint8_t level, std::uint16_t permissions) override;
    DosStatus unlockVolume(std::uint8_t drive) override;
    DosResult<std::uint16_t> lockFlagState(std::uint8_t drive) override;

    // Memory blocks, vectors and text conversion have nothing to do with a drive's medium, so
    // these calls are handed on unchanged.
    DosResult<MemoryBlock> allocate(std::uint16_t paragraphs, std::uint16_t& largest) override {
        return inner_.allocate(paragraphs, largest);
    }
    DosStatus freeBlock(std::uint16_t segment) override { return inner_.freeBlock(segment); }
    DosStatus resizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) override {
        return inner_.resizeBlock(segment, paragraphs, largest);
    }
    std::uint8_t* memoryAt(std::uint16_t segment, std::size_t bytes) override { return inner_.memoryAt(segment, bytes); }
    std::uint16_t programSegment() const override { return inner_.programSegment(); }
    FarPtr getVector(std::uint8_t number) const override { return inner_.getVector(number); }
    void setVector(std::uint8_t number, FarPtr handler) override { inner_.setVector(number, handler); }
    const std::uint8_t* bytesAt(FarPtr address, std::size_t bytes) const override {
        return inner_.bytesAt(address, bytes);
    }
    DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t> text,
                                          std::span<std::uint8_t> out) const override {
        return inner_.convertUnicode(text, out);
    }

    DosResult<std::string> hostPathOf(std::string_view dosPath) override;
    // Takes a host path, and files inside an image have none, so inner_ alone answers.
    DosResult<std::string> dosPathOf(std::string_view hostPath, bool longNames) override {
        return inner_.dosPathOf(hostPath, longNames);
    }

private:
    // The image drive a path names and the path without its drive, or nullptr for other drives.
    struct Target {
        // -1 for a host path or an invalid drive letter; otherwise the table index, set for drives
        // without an image too.
        int drive = -1;
        // Borrowed from images_; nullptr tells the caller to pass the original path, drive letter
        // included, to inner_.
        ImageDrive* image = nullptr;
        std::string_view rest;
    };
    Target target(std::string_view path) const;
    int resolve(std::uint8_t drive) const;  // 0 = default, 1 = A:
    std::string cwdOf(int drive) const;
    void setCwd(int drive, std::string_view cwd);
    // Long names need Windows with a version above 0314h: 0314h itself does not qualify, 0400h
    // does. Without Windows the version does not matter.
    bool longNamesAvailable() const { return profile_.windows && profile_.windowsVersion > 0x0314; }
    // Looks at the major version only, so DOS 7.0 has volume locks although the extended drive
    // calls require 7.10. Windows NT has none, whatever DOS version it reports.
    bool locksAvailable() const { return profile_.dosMajor >= 7 && !profile_.windowsNt; }

    // The matches of one long-name search as they stood when it began.
    struct LongSearch {
        std::vector<DosLongFindRecord> records;
        // Index of the record that longFindNext delivers next; equal to records.size() once the
        // list is used up.
        std::size_t next = 0;
    };

    Dos& inner_;
    DosState& state_;
    MachineProfile profile_;
    // Indexed by drive, 0 = A:. Filled only in the constructor; an empty slot means that inner_
    // serves the drive.
    std::array<std::unique_ptr<ImageDrive>, kDriveCount> images_{};
    // Holds just the open files of image drives. A handle not found here is passed to inner_, so
    // its numbers must not overlap those that inner_ gives out.
    std::map<std::uint16_t, int> handles_;  // image file handle -> drive
    // Separate from handles_, so the same number can stand for an open file and a search at once;
    // the call made decides which map is consulted.
    std::map<std::uint16_t, LongSearch> longSearches_;
};

// True when the drive's path names a regular file (an image drive), whatever its kind says.
bool isImageDrive(const DriveEntry& entry);

}  // namespace vx::host::fat
