/*
 * Implements expanded memory by mapping pages of file descriptors into a fixed block of four
 * windows. A handle starts as an anonymous memory file; naming it copies its content into a
 * shared-memory object that other processes of the user can find. handles_ owns the descriptors,
 * while map_ records which handle and logical page each window shows, and both must change
 * together with the real mappings. For that reason window changes go through mapInto, and a handle
 * whose object is replaced or freed goes through remapHandle. If expanded memory is absent, the
 * operations report UndefinedFunction.
 */
#include "platform/host/ems_shm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

// Shorter text is padded with zeros and longer text is cut. A name that fills the array has no
// terminating NUL.
EmsName makeEmsName(const char* text) {
    EmsName n{};
    for (std::size_t i = 0; i < n.size() && text[i] != '\0'; ++i) n[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}

}  // namespace vx

namespace vx::host {

namespace {

bool isNullName(const EmsName& n) {
    return std::all_of(n.begin(), n.end(), [](std::uint8_t b) { return b == 0; });
}

// A shared object of this user, private to it, holding whole pages.
bool acceptable(int fd, std::uint16_t& pages) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
    // The size gives the page count later, so an empty object or one with a partial page is
    // refused.
    if (st.st_size <= 0 || st.st_size % static_cast<off_t>(kEmsPageSize) != 0) return false;
    const off_t count = st.st_size / static_cast<off_t>(kEmsPageSize);
    // Checked before the cast, which would otherwise cut a huge count down to a plausible one.
    if (count > ShmExpandedMemory::kMaxPagesPerHandle) return false;
    pages = static_cast<std::uint16_t>(count);
    return true;
}

// Sets the size and then claims the storage. Without the second step a full host would show up
// only as a SIGBUS when a page is first touched.
bool reserve(int fd, std::size_t bytes) {
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
    // posix_fallocate returns the error number itself: reserve now rather than fault later.
    return ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0;
}

}  // namespace

std::string defaultEmsPrefix() { return "/vx-" + std::to_string(::geteuid()) + "-ems-"; }

ShmExpandedMemory::ShmExpandedMemory(const MachineProfile& profile, std::string prefix)
    : present_(profile.ems), prefix_(std::move(prefix)), handles_(1) {
    handles_[0].used = true;  // the system handle
    if (!present_) return;
    // Claims one contiguous block for all windows. Later mappings replace parts of it in place, so
    // its address holds for the object's whole life.
    void* p = ::mmap(nullptr, kPhysicalPages * kEmsPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        present_ = false;
        return;
    }
    frames_ = static_cast<std::uint8_t*>(p);
}

ShmExpandedMemory::~ShmExpandedMemory() {
    // Unmapping the block drops the windows' shared mappings as well. Named objects are closed but
    // not unlinked, which is what lets them outlive the process.
    if (frames_ != nullptr) ::munmap(frames_, kPhysicalPages * kEmsPageSize);
    for (auto& h : handles_)
        if (h.fd >= 0) ::close(h.fd);
}

std::string ShmExpandedMemory::objectName(const EmsName& name) const {
    // Trailing zeros are padding and are dropped; a zero inside the name is kept as %00.
    std::size_t len = name.size();
    while (len > 0 && name[len - 1] == 0) --len;
    std::string out = prefix_;
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned char c = name[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
            c == '.' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            // A/B becomes A%2FB, so a name cannot bring a further '/' into the object name. '%' is
            // itself escaped, as %25, so two different names do not meet in one object. The buffer
            // holds '%', two digits and the NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Returns null for the system handle, an unknown number or a freed one. The pointer goes into
// handles_, so it must not be kept across addHandle, which may move the vector.
ShmExpandedMemory::Handle* ShmExpandedMemory::lookup(std::uint16_t handle) {
    if (handle == 0 || handle >= handles_.size() || !handles_[handle].used) return nullptr;
    return &handles_[handle];
}

// Takes over the descriptor. The lowest free number from 1 up is used again before the table
// grows.
std::uint16_t ShmExpandedMemory::addHandle(int fd, std::uint16_t pages) {
    std::size_t i = 1;
    while (i < handles_.size() && handles_[i].used) ++i;
    if (i == handles_.size()) handles_.emplace_back();
    handles_[i] = Handle{};
    handles_[i].used = true;
    handles_[i].fd = fd;
    handles_[i].pages = pages;
    return static_cast<std::uint16_t>(i);
}

// Shows one logical page, or blank memory, in a window. MAP_FIXED replaces the old mapping at the
// same address, so pointers obtained from frame stay valid but see the new content.
bool ShmExpandedMemory::mapInto(std::size_t physical, const Mapping& m) {
    std::uint8_t* at = frames_ + physical * kEmsPageSize;
    void* p;
    if (m.handle < 0) {
        // An empty window gets fresh zeroed memory instead of a hole, so a program that touches it
        // does not fault.
        p = ::mmap(at, kEmsPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    } else {
        p = ::mmap(at, kEmsPageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, handles_[static_cast<std::size_t>(m.handle)].fd,
                   static_cast<off_t>(m.logical) * static_cast<off_t>(kEmsPageSize));
    }
    // map_ is updated only after the mapping succeeded, so it does not claim a page that is not
    // there.
    if (p == MAP_FAILED) return false;
    map_[physical] = m;
    return true;
}

// After a handle's object changed (named, freed), bring the frame windows that show it in step.
void ShmExpandedMemory::remapHandle(int index) {
    // A mapping keeps its object alive after the descriptor is closed, so without this pass the
    // windows would go on showing the old object. A freed handle's windows become empty, as does
    // one that cannot be mapped again.
    for (std::size_t i = 0; i < kPhysicalPages; ++i) {
        if (map_[i].handle != index) continue;
        Mapping m = map_[i];
        if (!handles_[static_cast<std::size_t>(index)].used) m = Mapping{};
        if (!mapInto(i, m)) mapInto(i, Mapping{});
    }
}

EmsStatus ShmExpandedMemory::status() { return present_ ? EmsStatus::Ok : EmsStatus::UndefinedFunction; }

EmsStatus ShmExpandedMemory::mappableAddressArray(std::span<EmsMappablePage> out, std::size_t& count) {
    if (!present_) return EmsStatus::UndefinedFunction;
    // The count is four even if out is shorter; only the entries that fit are written. The
    // segments lie 400h apart: E000h, E400h, E800h and EC00h.
    count = kPhysicalPages;
    for (std::size_t i = 0; i < kPhysicalPages && i < out.size(); ++i)
        out[i] = EmsMappablePage{static_cast<std::uint16_t>(kFrameSegment + i * (kEmsPageSize / 16)),
                                 static_cast<std::uint16_t>(i)};
    return EmsStatus::Ok;
}

EmsStatus ShmExpandedMemory::searchHandleName(const EmsName& name, std::uint16_t& handle) {
    if (!present_) return EmsStatus::UndefinedFunction;
    if (isNullName(name)) return EmsStatus::NameExists;
    // Handles already open here are tried first, so a repeated search returns the same number and
    // does not open the object again.
    for (std::size_t i = 1; i < handles_.size(); ++i) {
        if (handles_[i].used && handles_[i].named && handles_[i].name == name) {
            handle = static_cast<std::uint16_t>(i);
            return EmsStatus::Ok;
        }
    }
    const int fd = ::shm_open(objectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? EmsStatus::NameNotFound : EmsStatus::InternalError;
    std::uint16_t pages = 0;
    if (!acceptable(fd, pages)) {
        // Not this user's private object: it is not our handle, whatever its name.
        ::close(fd);
        return EmsStatus::NameNotFound;
    }
    // From here the new handle owns fd. Its page count comes from the object's size, as no other
    // record of it is kept.
    handle = addHandle(fd, pages);
    handles_[handle].named = true;
    handles_[handle].name = name;
    return EmsStatus::Ok;
}

// Accepts 1 to 64 pages. The memory has no name at first, so it vanishes with its last descriptor
// and mapping unless setHandleName moves it to a named object.
EmsStatus ShmExpandedMemory::allocatePages(std::uint16_t pages, std::uint16_t& handle) {
    if (!present_) return EmsStatus::UndefinedFunction;
    if (pages == 0) return EmsStatus::ZeroPages;
    if (pages > kMaxPagesPerHandle) return EmsStatus::NotEnoughPages;
    const int fd = ::memfd_create("vx-ems", MFD_CLOEXEC);
    if (fd < 0) return EmsStatus::NoMoreHandles;
    if (!reserve(fd, pages * kEmsPageSize)) {
        ::close(fd);
        return EmsStatus::NotEnoughFreePages;
    }
    handle = addHandle(fd, pages);
    return EmsStatus::Ok;
}

// Moves the handle to a new shared object under the name. The old object is given up only once the
// copy is complete, so a failure leaves the handle, its content and its windows as they were.
EmsStatus ShmExpandedMemory::setHandleName(std::uint16_t handle, const EmsName& name) {
    if (!present_) return EmsStatus::UndefinedFunction;
    Handle* h = lookup(handle);
    if (h == nullptr) return EmsStatus::InvalidHandle;
    // Giving a handle the name it already has succeeds without any work.
    if (h->named && h->name == name) return EmsStatus::Ok;
    if (h->named || isNullName(name)) return EmsStatus::InternalError;  // renaming is not offered
    for (const auto& other : handles_)
        if (other.used && other.named && other.name == name) return EmsStatus::NameExists;
    const std::string object = objectName(name);
    // O_EXCL makes creation fail if the object exists, so a name held by another process is
    // reported and its content is not overwritten.
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? EmsStatus::NameExists : EmsStatus::InternalError;
    const std::size_t bytes = h->pages * kEmsPageSize;
    // The mode given to shm_open is subject to the umask; fchmod makes it exactly 0600.
    bool good = ::fchmod(fd, 0600) == 0 && reserve(fd, bytes);
    if (good) {
        // Carry the content written so far over into the named object.
        void* from = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, h->fd, 0);
        void* to = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        good = from != MAP_FAILED && to != MAP_FAILED;
        if (good) std::memcpy(to, from, bytes);
        if (from != MAP_FAILED) ::munmap(from, bytes);
        if (to != MAP_FAILED) ::munmap(to, bytes);
    }
    if (!good) {
        ::close(fd);
        ::shm_unlink(object.c_str());
        return EmsStatus::NotEnoughFreePages;
    }
    ::close(h->fd);
    // Windows and saved maps refer to the handle by its number, so they stay correct when the
    // descriptor changes; only the real mappings must be redone.
    h->fd = fd;
    h->named = true;
    h->name = name;
    remapHandle(handle);
    return EmsStatus::Ok;
}

EmsStatus ShmExpandedMemory::deallocatePages(std::uint16_t handle) {
    if (!present_) return EmsStatus::UndefinedFunction;
    Handle* h = lookup(handle);
    if (h == nullptr) return EmsStatus::InvalidHandle;
    // Removes the name, so later searches fail; processes that already have the object open keep
    // its memory. This must come before the slot is reset, which erases the name.
    if (h->named) ::shm_unlink(objectName(h->name).c_str());
    ::close(h->fd);
    *h = Handle{};
    remapHandle(handle);
    return EmsStatus::Ok;
}

// Each handle holds one saved map, and a second save is refused until the first is restored. It
// records which pages are shown, not their content.
EmsStatus ShmExpandedMemory::savePageMap(std::uint16_t handle) {
    if (!present_) return EmsStatus::UndefinedFunction;
    Handle* h = lookup(handle);
    if (h == nullptr) return EmsStatus::InvalidHandle;
    if (h->saved) return EmsStatus::MapAlreadySaved;
    h->saved = true;
    h->savedMap = map_;
    return EmsStatus::Ok;
}

EmsStatus ShmExpandedMemory::mapPage(std::uint16_t handle, std::uint16_t logicalPage, std::uint8_t physicalPage) {
    if (!present_) return EmsStatus::UndefinedFunction;
    Handle* h = lookup(handle);
    if (h == nullptr) return EmsStatus::InvalidHandle;
    if (physicalPage >= kPhysicalPages) return EmsStatus::PhysicalPageOutOfRange;
    Mapping m;
    if (logicalPage != 0xFFFF) {  // FFFFh unmaps the physical page
        // Logical pages count from 0: a handle of 4 pages accepts 0 to 3.
        if (logicalPage >= h->pages) return EmsStatus::LogicalPageOutOfRange;
        m = Mapping{handle, logicalPage};
    }
    return mapInto(physicalPage, m) ? EmsStatus::Ok : EmsStatus::InternalError;
}

EmsStatus ShmExpandedMemory::restorePageMap(std::uint16_t handle) {
    if (!present_) return EmsStatus::UndefinedFunction;
    Handle* h = lookup(handle);
    if (h == nullptr) return EmsStatus::InvalidHandle;
    if (!h->saved) return EmsStatus::NoSavedMap;
    // The saved map is used up here, which allows the next save on this handle.
    h->saved = false;
    const auto saved = h->savedMap;
    for (std::size_t i = 0; i < kPhysicalPages; ++i) {
        Mapping m = saved[i];
        // A handle may have been freed since the save; its windows come back empty, since its
        // descriptor is gone.
        if (m.handle >= 0 && !handles_[static_cast<std::size_t>(m.handle)].used) m = Mapping{};
        if (!mapInto(i, m)) return EmsStatus::InternalError;
    }
    return EmsStatus::Ok;
}

std::uint8_t* ShmExpandedMemory::frame(std::uint16_t segment) {
    if (frames_ == nullptr || segment < kFrameSegment) return nullptr;
    const std::size_t step = kEmsPageSize / 16;
    const std::size_t off = segment - kFrameSegment;
    // Only the exact start of a window is accepted. E400h gives offset 400h and so window 1, 16384
    // bytes into the block; E200h lies inside a window and F000h would be window 4, so both give
    // null.
    if (off % step != 0 || off / step >= kPhysicalPages) return nullptr;
    return frames_ + (off / step) * kEmsPageSize;
}

}  // namespace vx::host
