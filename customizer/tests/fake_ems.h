// An expanded-memory manager in memory, for tests: named handles of whole pages and one page
// frame of four physical pages.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "platform/ems.h"

namespace vx::test {

// Mapping a page stores a pointer into the handle's own vector, so bytes written through frame()
// land in that handle and a test reads them back with pages(). Resizing that vector while a page
// of it is mapped would leave the stored pointer dangling.
class FakeEms final : public ExpandedMemory {
public:
    bool isPresent = true;
    // Returned by status() alone; the other calls do not look at it.
    EmsStatus statusResult = EmsStatus::Ok;
    int restores = 0;

    // Adds a handle of `pages` zero-filled pages with this name; returns the handle.
    std::uint16_t addNamed(const char* name, std::uint16_t pages) {
        // Handles count from 1, and nothing removes one, so size + 1 is a number not yet taken.
        const std::uint16_t h = static_cast<std::uint16_t>(handles_.size() + 1);
        handles_[h] = Handle{makeEmsName(name), std::vector<std::uint8_t>(pages * kEmsPageSize)};
        return h;
    }
    std::vector<std::uint8_t>& pages(std::uint16_t handle) { return handles_.at(handle).data; }

    bool present() const override { return isPresent; }
    EmsStatus status() override { return statusResult; }
    EmsStatus mappableAddressArray(std::span<EmsMappablePage> out, std::size_t& count) override {
        // Physical page 0 stands second here, so a caller has to look at the page numbers, not at
        // the order.
        const EmsMappablePage all[4] = {{0xE400, 1}, {0xE000, 0}, {0xE800, 2}, {0xEC00, 3}};
        count = 4;
        for (std::size_t i = 0; i < 4 && i < out.size(); ++i) out[i] = all[i];
        return EmsStatus::Ok;
    }
    EmsStatus searchHandleName(const EmsName& name, std::uint16_t& handle) override {
        for (auto& [h, v] : handles_) {
            if (v.name == name) {
                handle = h;
                return EmsStatus::Ok;
            }
        }
        return EmsStatus::NameNotFound;
    }
    EmsStatus allocatePages(std::uint16_t, std::uint16_t&) override { return EmsStatus::NotEnoughPages; }
    EmsStatus setHandleName(std::uint16_t, const EmsName&) override { return EmsStatus::InvalidHandle; }
    EmsStatus deallocatePages(std::uint16_t) override { return EmsStatus::InvalidHandle; }
    EmsStatus savePageMap(std::uint16_t handle) override {
        if (!handles_.count(handle)) return EmsStatus::InvalidHandle;
        // There is one saved map, whichever handle is given, and a second save overwrites the
        // first.
        saved_ = mapped_;
        return EmsStatus::Ok;
    }
    EmsStatus mapPage(std::uint16_t handle, std::uint16_t logical, std::uint8_t physical) override {
        auto it = handles_.find(handle);
        if (it == handles_.end()) return EmsStatus::InvalidHandle;
        if (physical >= 4) return EmsStatus::PhysicalPageOutOfRange;
        // With two pages, logical page 1 ends exactly at the size and passes, while page 2 is
        // refused.
        if ((logical + 1u) * kEmsPageSize > it->second.data.size()) return EmsStatus::LogicalPageOutOfRange;
        mapped_[physical] = it->second.data.data() + logical * kEmsPageSize;
        return EmsStatus::Ok;
    }
    EmsStatus restorePageMap(std::uint16_t) override {
        ++restores;
        // Without an earlier save this unmaps the four pages, since saved_ starts out null.
        mapped_ = saved_;
        return EmsStatus::Ok;
    }
    std::uint8_t* frame(std::uint16_t segment) override {
        for (std::size_t i = 0; i < 4; ++i) {
            // Segment 0xE800 is physical page 2. A page with nothing mapped answers with its own
            // buffer, so a stray write shows up in unmapped_.
            if (segment == 0xE000 + 0x400 * i) return mapped_[i] ? mapped_[i] : unmapped_[i].data();
        }
        return nullptr;
    }

    std::array<std::array<std::uint8_t, kEmsPageSize>, 4> unmapped_{};

private:
    struct Handle {
        EmsName name;
        std::vector<std::uint8_t> data;
    };
    std::map<std::uint16_t, Handle> handles_;
    std::array<std::uint8_t*, 4> mapped_{};
    std::array<std::uint8_t*, 4> saved_{};
};

}  // namespace vx::test
