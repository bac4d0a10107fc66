/*
 * Routes DOS calls either to the ImageDrive that holds the named drive's FAT image or to the
 * wrapped DOS in inner_. Path calls pass through target(), which splits off the drive letter;
 * calls with a drive number use resolve() or imageDrive() directly; handle calls look the number
 * up in handles_ or longSearches_. The current drive and directories stay in the shared DosState,
 * so path calls hand an image its directory as an argument. Images are opened once, in the
 * constructor, and a drive left without one is served by inner_.
 */
#include "platform/host/fat/image_dos.h"

#include <sys/stat.h>

#include <cstring>

namespace vx::host::fat {

namespace {
// Handles of image files and long-name searches on image drives lie above the host ones.
constexpr std::uint16_t kFirstImageHandle = 0x100;
// The range is inclusive, so 256 files and, counted separately, 256 long-name searches can be open
// at once. Later calls recognise a handle by its entry in the map, not by this range.
constexpr std::uint16_t kLastImageHandle = 0x1FF;
constexpr std::uint8_t kLogicalDrives = 26;

// The lead bytes of double-byte characters in code page 932. target() uses this so that such a
// byte before a colon is not examined as a drive letter.
bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

// The kind only rules out unused drives; the decision rests on the file itself. stat follows
// symbolic links, so a link to an image file counts, while a directory, a device or a path that
// does not exist gives false.
bool isImageDrive(const DriveEntry& entry) {
    if (entry.kind == DriveKind::None) return false;
    // root is a fixed array that need not end in a zero when full, so the length is bounded before
    // the string is built.
    const std::string path(entry.root, strnlen(entry.root, kHostPathMax));
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens an image for each drive that qualifies at this moment; later changes to the drive table
// are not picked up. The error of a failed open is dropped, and the empty slot makes the drive
// fall through to inner.
ImageDos::ImageDos(Dos& inner, DosState& state, const MachineProfile& profile)
    : inner_(inner), state_(state), profile_(profile) {
    for (std::size_t d = 0; d < kDriveCount; ++d) {
        if (!isImageDrive(state_.drives[d])) continue;
        DosError e = DosError::None;
        const DriveEntry& entry = state_.drives[d];
        images_[d] = ImageDrive::open(std::string(entry.root, strnlen(entry.root, kHostPathMax)),
                                      static_cast<std::uint8_t>(d), e);
        // The current directory of an image drive is kept in DOS form; a host form left there is
        // no path of the image.
        if (images_[d] && images_[d]->changeDirectory("", cwdOf(static_cast<int>(d)), false).ok() == false)
            setCwd(static_cast<int>(d), "");
    }
}

// The range check lets callers pass results of resolve() or Target::drive unchecked: -1 or a
// number past the table gives nullptr, which they take to mean that inner_ must serve the call.
ImageDrive* ImageDos::imageDrive(int drive) const {
    return drive >= 0 && drive < static_cast<int>(kDriveCount) ? images_[drive].get() : nullptr;
}

// Turns the DOS numbering into a table index: 3 (C:) becomes 2, and 0 becomes the index of the
// current drive. There is no upper limit here; imageDrive() rejects an index outside the table.
int ImageDos::resolve(std::uint8_t drive) const { return drive == 0 ? inner_.currentDrive() : drive - 1; }

// drive is used as an index without a check, so call it only after an image was found for that
// drive.
std::string ImageDos::cwdOf(int drive) const {
    const DriveEntry& e = state_.drives[drive];
    return std::string(e.cwd, strnlen(e.cwd, kHostPathMax));
}

void ImageDos::setCwd(int drive, std::string_view cwd) {
    DriveEntry& e = state_.drives[drive];
    // One byte is kept back for the terminator that the memset supplies. A longer path would be
    // cut silently, which is why changeDirectory refuses it beforehand.
    const std::size_t n = std::min(cwd.size(), kHostPathMax - 1);
    std::memset(e.cwd, 0, kHostPathMax);
    std::memcpy(e.cwd, cwd.data(), n);
}

// Splits a path into drive and remainder. For "c:foo.txt" drive is 2 and rest is "foo.txt", still
// relative to the current directory of C:. rest is a view into path, so the caller's text must
// outlive the Target.
ImageDos::Target ImageDos::target(std::string_view path) const {
    Target t;
    // A leading slash marks a host path. It returns with drive -1 and no image, so the whole path
    // reaches inner_ unchanged.
    if (!path.empty() && path[0] == '/') return t;
    if (path.size() >= 2 && path[1] == ':' && !isLead(static_cast<unsigned char>(path[0]))) {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        // Something like "1:x" names no drive of the table; inner_ receives it and decides on the
        // error.
        if (letter < 'A' || letter > 'Z') return t;
        t.drive = letter - 'A';
        t.rest = path.substr(2);
    } else {
        t.drive = inner_.currentDrive();
        t.rest = path;
    }
    // The drive is kept even when it has no image, because rename compares the drives of both
    // paths.
    t.image = imageDrive(t.drive);
    return t;
}

// Here 0 means A:, not the default drive, so resolve() is not used. The selection is written into
// the shared state, and target() and resolve() read it back through inner_.currentDrive(); inner_
// must therefore work on the same DosState.
std::uint8_t ImageDos::selectDrive(std::uint8_t drive) {
    if (imageDrive(drive)) {
        state_.currentDrive = drive;
        return kLogicalDrives;
    }
    return inner_.selectDrive(drive);
}

DosResult<std::string> ImageDos::currentDirectory(std::uint8_t drive, bool longNames) {
    // This test comes before the drive is looked at, so a long-name request is refused for host
    // drives as well. longFindFirst and extendedOpen test only after routing and leave host drives
    // to inner_.
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    const int d = resolve(drive);
    if (ImageDrive* img = imageDrive(d)) return img->currentDirectory(cwdOf(d), longNames);
    return inner_.currentDirectory(drive, longNames);
}

DosResult<DiskFree> ImageDos::diskFree(std::uint8_t drive) {
    if (ImageDrive* img = imageDrive(resolve(drive))) return img->diskFree();
    return inner_.diskFree(drive);
}

DosResult<bool> ImageDos::isRemovable(std::uint8_t drive) {
    const int d = resolve(drive);
    if (imageDrive(d)) return (state_.drives[d].flags & DF_REMOVABLE) != 0;
    return inner_.isRemovable(drive);
}

DosResult<DosDriveParameters> ImageDos::driveParameters(std::uint8_t drive) {
    if (ImageDrive* img = imageDrive(resolve(drive))) return img->driveParameters();
    return inner_.driveParameters(drive);
}

DosResult<DosExtendedDriveParameters> ImageDos::extendedDriveParameters(std::uint8_t drive) {
    if (ImageDrive* img = imageDrive(resolve(drive))) {
        // These parameters need DOS 7.10 or later: 7.0 is refused, 7.10 and 8.0 pass. The plain
        // driveParameters call has no such condition.
        if (profile_.dosMajor < 7 || (profile_.dosMajor == 7 && profile_.dosMinor < 10)) return DosError::InvalidFunction;
        return img->extendedDriveParameters();
    }
    return inner_.extendedDriveParameters(drive);
}

void ImageDos::resetDisk() {
    for (auto& img : images_)
        if (img) img->reset();
    inner_.resetDisk();
}

bool ImageDos::isDirectoryLink(std::string_view path) {
    // A FAT volume has no links.
    if (target(path).image) return false;
    return inner_.isDirectoryLink(path);
}

DosStatus ImageDos::changeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.changeDirectory(path, longNames);
    // The image only works out the new directory and returns it; nothing changes until setCwd
    // stores it, so a failed call leaves the old directory in force.
    auto cwd = t.image->changeDirectory(t.rest, cwdOf(t.drive), longNames);
    if (!cwd) return cwd.error();
    // A path of kHostPathMax bytes or more would lose its end in setCwd and name another
    // directory, so it is refused.
    if (cwd->size() >= kHostPathMax) return DosError::PathNotFound;
    setCwd(t.drive, *cwd);
    return DosError::None;
}

DosStatus ImageDos::makeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.makeDirectory(path, longNames);
    return t.image->makeDirectory(t.rest, cwdOf(t.drive), longNames);
}

DosStatus ImageDos::removeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.removeDirectory(path, longNames);
    return t.image->removeDirectory(t.rest, cwdOf(t.drive), longNames);
}

// The search keeps its state in the caller's record rather than in this object, and findNext finds
// the drive again from the record alone.
DosStatus ImageDos::findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) {
    Target t = target(pattern);
    if (!t.image) return inner_.findFirst(pattern, attrMask, record);
    return t.image->findFirst(t.rest, cwdOf(t.drive), attrMask, record);
}

DosStatus ImageDos::findNext(DosFindRecord& record) {
    // A search of an image drive has its drive in bits 0-5 of byte 0 and no redirection bit.
    if (!(record.reserved[0] & 0x80)) {
        // The drive is stored counting from 1, so 3 gives index 2 (C:). A zero gives -1, for which
        // imageDrive() returns nullptr, and the record goes to inner_.
        const int d = (record.reserved[0] & 0x3F) - 1;
        if (ImageDrive* img = imageDrive(d)) return img->findNext(record);
    }
    return inner_.findNext(record);
}

// Collects the matches at once and keeps them under a new handle, so longFindNext only walks a
// stored list and does not see later changes to the directory.
DosResult<std::uint16_t> ImageDos::longFindFirst(std::string_view pattern, std::uint8_t allowed,
                                                 std::uint8_t required, bool dosTimes, DosLongFindRecord& record) {
    Target t = target(pattern);
    if (!t.image) return inner_.longFindFirst(pattern, allowed, required, dosTimes, record);
    if (!longNamesAvailable()) return DosError::InvalidFunction;
    auto found = t.image->longFind(t.rest, cwdOf(t.drive), allowed, required, dosTimes);
    if (!found) return found.error();
    std::uint16_t h = kFirstImageHandle;
    // Takes the lowest free number: with 100h and 101h in use the result is 102h. If 1FFh is taken
    // too, the step to 200h ends the search with an error and the matches are discarded.
    while (longSearches_.count(h))
        if (++h > kLastImageHandle) return DosError::TooManyOpenFiles;
    // The first record must be copied before the list is moved into the map. front() relies on a
    // successful longFind returning at least one record. The stored position starts at 1 because
    // this record is already delivered.
    record = found->front();
    longSearches_[h] = LongSearch{std::move(*found), 1};
    return h;
}

DosStatus ImageDos::longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) {
    auto it = longSearches_.find(handle);
    if (it == longSearches_.end()) return inner_.longFindNext(handle, dosTimes, record);
    // Reaching the end does not release the search; its handle stays taken until longFindClose.
    if (it->second.next >= it->second.records.size()) return DosError::NoMoreFiles;
    record = it->second.records[it->second.next++];
    return DosError::None;
}

DosStatus ImageDos::longFindClose(std::uint16_t handle) {
    if (longSearches_.erase(handle)) return DosError::None;
    return inner_.longFindClose(handle);
}

// The handle is chosen here and passed to the image, which then knows the file by the same number.
// It enters handles_ only when the open succeeds, so a failure leaves the number free.
DosResult<ExtendedOpenResult> ImageDos::extendedOpen(std::string_view path, std::uint8_t mode, std::uint8_t attr,
                                                     std::uint16_t action, bool longNames) {
    Target t = target(path);
    if (!t.image) return inner_.extendedOpen(path, mode, attr, action, longNames);
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    std::uint16_t h = kFirstImageHandle;
    while (handles_.count(h))
        if (++h > kLastImageHandle) return DosError::TooManyOpenFiles;
    auto r = t.image->openFile(t.rest, cwdOf(t.drive), mode, attr, action, longNames, h);
    if (r) handles_[h] = t.drive;
    return r;
}

DosResult<std::uint16_t> ImageDos::open(std::string_view path, std::uint8_t mode) {
    // Host paths go to the matching inner_ call rather than through extendedOpen, so inner_
    // applies its own rules for a plain open.
    if (!target(path).image) return inner_.open(path, mode);
    auto r = extendedOpen(path, mode, 0, ACTION_OPEN, false);
    if (!r) return r.error();
    return r->handle;
}

DosResult<std::uint16_t> ImageDos::create(std::string_view path, std::uint8_t attr) {
    if (!target(path).image) return inner_.create(path, attr);
    // Both action bits are set, so an existing file is emptied and a missing one is created.
    auto r = extendedOpen(path, OPEN_READ_WRITE, attr, ACTION_TRUNCATE | ACTION_CREATE, false);
    if (!r) return r.error();
    return r->handle;
}

DosResult<std::uint16_t> ImageDos::createNew(std::string_view path, std::uint8_t attr) {
    if (!target(path).image) return inner_.createNew(path, attr);
    // Without the truncate or open bit, nothing permits the use of a file that already exists.
    auto r = extendedOpen(path, OPEN_READ_WRITE, attr, ACTION_CREATE, false);
    if (!r) return r.error();
    return r->handle;
}

DosStatus ImageDos::deleteFile(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.deleteFile(path, longNames);
    return t.image->deleteFile(t.rest, cwdOf(t.drive), longNames);
}

DosStatus ImageDos::rename(std::string_view from, std::string_view to, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target a = target(from), b = target(to);
    if (!a.image && !b.image) return inner_.rename(from, to, longNames);
    // Two equal drives share one slot of images_, and at least one path has an image, so past this
    // test both do and a.image cannot be null. A host path has drive -1 and is refused against an
    // image path.
    if (a.drive != b.drive) return DosError::NotSameDevice;
    return a.image->rename(a.rest, b.rest, cwdOf(a.drive), longNames);
}

DosResult<std::uint16_t> ImageDos::getAttributes(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.getAttributes(path, longNames);
    return t.image->getAttributes(t.rest, cwdOf(t.drive), longNames);
}

DosStatus ImageDos::setAttributes(std::string_view path, std::uint16_t attr, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    Target t = target(path);
    if (!t.image) return inner_.setAttributes(path, attr, longNames);
    return t.image->setAttributes(t.rest, cwdOf(t.drive), attr, longNames);
}

// Returns from the enclosing method when the handle belongs to an image file; otherwise control
// falls through to the inner_ call below it. call is pasted after img->, so it must be a complete
// ImageDrive call using the method's own parameters.
#define VX_IMAGE_HANDLE(handle, call)                                 \
    if (auto it = handles_.find(handle); it != handles_.end()) {      \
        if (ImageDrive* img = imageDrive(it->second)) return img->call; \
        return DosError::InvalidHandle;                               \
    }

DosResult<std::uint16_t> ImageDos::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
    VX_IMAGE_HANDLE(handle, read(handle, buffer))
    return inner_.read(handle, buffer);
}

DosResult<std::uint16_t> ImageDos::write(std::uint16_t handle, std::span<const std::uint8_t> data) {
    VX_IMAGE_HANDLE(handle, write(handle, data))
    return inner_.write(handle, data);
}

DosResult<std::uint32_t> ImageDos::seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) {
    VX_IMAGE_HANDLE(handle, seek(handle, offset, origin))
    return inner_.seek(handle, offset, origin);
}

DosResult<DosDateTime> ImageDos::getFileTime(std::uint16_t handle) {
    VX_IMAGE_HANDLE(handle, getFileTime(handle))
    return inner_.getFileTime(handle);
}

DosStatus ImageDos::setFileTime(std::uint16_t handle, DosDateTime stamp) {
    VX_IMAGE_HANDLE(handle, setFileTime(handle, stamp))
    return inner_.setFileTime(handle, stamp);
}

#undef VX_IMAGE_HANDLE

DosStatus ImageDos::close(std::uint16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return inner_.close(handle);
    ImageDrive* img = imageDrive(it->second);
    // The drive was read before this because erasing invalidates the iterator. The number becomes
    // free whatever result the image's close returns.
    handles_.erase(it);
    return img ? img->close(handle) : DosError::InvalidHandle;
}

// Parsing needs no medium, so it is done here for host and image drives alike; the drive table
// only tells whether a named drive exists.
ParseResult ImageDos::parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) {
    return parseFcbName(
        text, flags, fcb,
        [](std::uint8_t drive, const void* self) {
            // The lambda captures nothing and receives the object through the self pointer. Its
            // drive counts from 1, hence the index drive - 1.
            const auto* me = static_cast<const ImageDos*>(self);
            return drive >= 1 && drive <= kDriveCount && me->state_.drives[drive - 1].kind != DriveKind::None;
        },
        this);
}

std::uint8_t ImageDos::fcbCreateVolume(std::uint8_t drive, const char (&name)[11]) {
    if (ImageDrive* img = imageDrive(resolve(drive))) return img->createVolume(name);
    return inner_.fcbCreateVolume(drive, name);
}

std::uint8_t ImageDos::fcbDeleteVolume(std::uint8_t drive, const char (&name)[11]) {
    if (ImageDrive* img = imageDrive(resolve(drive))) return img->deleteVolume(name);
    return inner_.fcbDeleteVolume(drive, name);
}

std::uint8_t ImageDos::fcbRenameVolume(std::uint8_t drive, const char (&oldName)[11], const char (&newName)[11]) {
    if (ImageDrive* img = imageDrive(resolve(drive))) return img->renameVolume(oldName, newName);
    return inner_.fcbRenameVolume(drive, oldName, newName);
}

Dos::DiskIoStatus ImageDos::absoluteDiskIo(bool write, std::uint8_t drive, bool packet, std::uint32_t start,
                                           std::uint16_t count, std::span<std::uint8_t> buffer) {
    // The drive counts from 0 here, whereas extendedDiskIo below takes 0 as the default drive and
    // goes through resolve().
    ImageDrive* img = imageDrive(drive);
    if (!img) return inner_.absoluteDiskIo(write, drive, packet, start, count, buffer);
    // Under Windows NT a write is refused before the image is touched; reads go on.
    if (profile_.windowsNt && write) return DiskIoStatus{true, 0x0C};
    // absoluteIo yields a value only on failure, and that value becomes the error code.
    if (auto e = img->absoluteIo(write, packet, start, count, buffer)) return DiskIoStatus{true, *e};
    return DiskIoStatus{};
}

DosStatus ImageDos::extendedDiskIo(std::uint8_t drive, std::uint16_t mode, std::uint32_t start, std::uint16_t count,
                                   std::span<std::uint8_t> buffer) {
    ImageDrive* img = imageDrive(resolve(drive));
    if (!img) return inner_.extendedDiskIo(drive, mode, start, count, buffer);
    if (profile_.dosMajor < 7 || (profile_.dosMajor == 7 && profile_.dosMinor < 10)) return DosError::InvalidFunction;
    return img->extendedIo(mode, start, count, buffer);
}

DosStatus ImageDos::lockVolume(std::uint8_t drive, std::uint8_t level, std::uint16_t permissions) {
    ImageDrive* img = imageDrive(resolve(drive));
    if (!img) return inner_.lockVolume(drive, level, permissions);
    if (!locksAvailable()) return DosError::InvalidFunction;
    // Without Windows nothing else runs: every level is granted and nothing is locked.
    if (!profile_.windows) return DosError::None;
    return img->lockVolume(level, permissions);
}

DosStatus ImageDos::unlockVolume(std::uint8_t drive) {
    ImageDrive* img = imageDrive(resolve(drive));
    if (!img) return inner_.unlockVolume(drive);
    if (!locksAvailable()) return DosError::InvalidFunction;
    // Matches lockVolume: since no lock reached the image there, unlocking succeeds without asking
    // it, even when no lock was requested before.
    if (!profile_.windows) return DosError::None;
    return img->unlockVolume();
}

DosResult<std::uint16_t> ImageDos::lockFlagState(std::uint8_t drive) {
    ImageDrive* img = imageDrive(resolve(drive));
    if (!img) return inner_.lockFlagState(drive);
    if (!locksAvailable()) return DosError::InvalidFunction;
    return img->lockFlagState();
}

DosResult<std::string> ImageDos::hostPathOf(std::string_view dosPath) {
    // A file inside an image has no host path of its own.
    if (target(dosPath).image) return DosError::PathNotFound;
    return inner_.hostPathOf(dosPath);
}

}  // namespace vx::host::fat
