// Expanded memory on a POSIX host. Every handle is a shared-memory object; a named handle is the
// per-user POSIX shm object "<prefix><name>" that outlives the process (until the machine restarts,
// as an expanded-memory page does), created with O_EXCL and mode 0600, and accepted when found
// again only if it is a regular object of this user with no group or other permissions and a
// whole number of pages. The four physical pages of the page frame (segments E000h-EC00h) are
// fixed 16 KB windows in this process onto which logical pages are mapped.
#pragma once

#include "platform/ems.h"
#include "platform/profile.h"

#include <array>
#include <string>
#include <vector>

namespace vx::host {

// "/vx-<uid>-ems-": the prefix of the named handles of the current user.
std::string defaultEmsPrefix();

class ShmExpandedMemory final : public ExpandedMemory {
public:
    static constexpr std::size_t kPhysicalPages = 4;
    static constexpr std::uint16_t kFrameSegment = 0xE000;
    static constexpr std::uint16_t kMaxPagesPerHandle = 64;

    explicit ShmExpandedMemory(const MachineProfile& profile, std::string prefix = defaultEmsPrefix());
    ~ShmExpandedMemory() override;
    ShmExpandedMemory(const ShmExpandedMemory&) = delete;
    ShmExpandedMemory& operator=(const ShmExpandedMemory&) = delete;

    bool present() const override { return present_; }
    EmsStatus status() override;
    EmsStatus mappableAddressArray(std::span<EmsMappablePage> out, std::size_t& count) override;
    EmsStatus searchHandleName(const EmsName& name, std::uint16_t& handle) override;
    EmsStatus allocatePages(std::uint16_t pages, std::uint16_t& handle) override;
    EmsStatus setHandleName(std::uint16_t handle, const EmsName& name) override;
    EmsStatus deallocatePages(std::uint16_t handle) override;
    EmsStatus savePageMap(std::uint16_t handle) override;
    EmsStatus mapPage(std::uint16_t handle, std::uint16_t logicalPage, std::uint8_t physicalPage) override;
    EmsStatus restorePageMap(std::uint16_t handle) override;
    std::uint8_t* frame(std::uint16_t segment) override;

    // The host object name a handle name maps to (bytes outside [A-Za-z0-9_$.-] as %XX).
    std::string objectName(const EmsName& name) const;

private:
    struct Mapping {
        int handle = -1;  // index into handles_, -1 = nothing mapped
        std::uint16_t logical = 0;
    };
    struct Handle {
        bool used = false;
        int fd = -1;
        std::uint16_t pages = 0;
        bool named = false;
        EmsName name{};
        bool saved = false;
        std::array<Mapping, kPhysicalPages> savedMap{};
    };

    Handle* lookup(std::uint16_t handle);
    std::uint16_t addHandle(int fd, std::uint16_t pages);
    bool mapInto(std::size_t physical, const Mapping& m);
    void remapHandle(int index);

    bool present_;
    std::string prefix_;
    std::uint8_t* frames_ = nullptr;  // kPhysicalPages * kEmsPageSize, fixed
    std::array<Mapping, kPhysicalPages> map_{};
    std::vector<Handle> handles_;  // index 0 is the system handle, never given out
};

}  // namespace vx::host
