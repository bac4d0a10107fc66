// The expanded-memory manager (interrupt 67h) as far as the history store and the customizer use
// it: presence check, status, mappable address array, named handles, one-page allocation and the
// save/map/restore of the page map. Results are the manager's status codes (AH).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

enum class EmsStatus : std::uint8_t {
    Ok = 0x00,
    InternalError = 0x80,
    InvalidHandle = 0x83,
    UndefinedFunction = 0x84,
    NoMoreHandles = 0x85,
    NotEnoughPages = 0x87,
    NotEnoughFreePages = 0x88,
    ZeroPages = 0x89,
    LogicalPageOutOfRange = 0x8A,
    PhysicalPageOutOfRange = 0x8B,
    SaveAreaFull = 0x8C,
    MapAlreadySaved = 0x8D,
    NoSavedMap = 0x8E,
    NameNotFound = 0xA0,
    NameExists = 0xA1,   // 5301h: another handle has the name; 5401h: a null name was searched
};

inline constexpr std::size_t kEmsPageSize = 16384;
inline constexpr std::size_t kEmsNameSize = 8;
using EmsName = std::array<std::uint8_t, kEmsNameSize>;

// One entry of the mappable physical address array (function 5800h).
struct EmsMappablePage {
    std::uint16_t segment = 0;
    std::uint16_t physicalPage = 0;
};

// An 8-byte handle name from text, padded with zeros (longer text is cut at 8 bytes).
EmsName makeEmsName(const char* text);

class ExpandedMemory {
public:
    virtual ~ExpandedMemory() = default;

    // The driver check: "EMMXXXX0" in the interrupt 67h handler's segment.
    virtual bool present() const = 0;
    // Function 40h.
    virtual EmsStatus status() = 0;
    // Function 5800h: fills out and reports how many entries there are (at most out.size() are
    // written).
    virtual EmsStatus mappableAddressArray(std::span<EmsMappablePage> out, std::size_t& count) = 0;
    // Function 5401h.
    virtual EmsStatus searchHandleName(const EmsName& name, std::uint16_t& handle) = 0;
    // Function 43h.
    virtual EmsStatus allocatePages(std::uint16_t pages, std::uint16_t& handle) = 0;
    // Function 5301h.
    virtual EmsStatus setHandleName(std::uint16_t handle, const EmsName& name) = 0;
    // Function 45h. The Parts never free the history page; tests and tools do.
    virtual EmsStatus deallocatePages(std::uint16_t handle) = 0;
    // Functions 47h, 44h, 48h.
    virtual EmsStatus savePageMap(std::uint16_t handle) = 0;
    virtual EmsStatus mapPage(std::uint16_t handle, std::uint16_t logicalPage, std::uint8_t physicalPage) = 0;
    virtual EmsStatus restorePageMap(std::uint16_t handle) = 0;

    // The 16 KB window of the physical page at this segment (from the address array), showing
    // whatever logical page is mapped there now; nullptr for any other segment. The pointer stays
    // valid for the life of the manager; its content changes with mapPage.
    virtual std::uint8_t* frame(std::uint16_t segment) = 0;
};

}  // namespace vx
