/*
 * Finds the history handle by name, maps its first page into the page frame for a two-byte write,
 * then puts the earlier mapping back.
 */
#include "customizer/history_stamp.h"

#include <array>

namespace vx {

void spoilHistoryStamp(ExpandedMemory& ems) {
    if (!ems.present()) return;
    if (ems.status() != EmsStatus::Ok) return;

    std::array<EmsMappablePage, 64> pages{};
    std::size_t count = 0;
    if (ems.mappableAddressArray(pages, count) != EmsStatus::Ok) return;
    std::uint16_t segment = 0;
    bool found = false;
    for (std::size_t i = 0; i < count && i < pages.size(); ++i) {
        if (pages[i].physicalPage == 0) {
            segment = pages[i].segment;
            found = true;
            break;
        }
    }
    if (!found) return;

    std::uint16_t handle = 0;
    if (ems.searchHandleName(makeEmsName(kHistoryHandleName), handle) != EmsStatus::Ok) return;
    // Saved before mapPage and restored even if mapping fails, as the frame may hold another
    // program's pages.
    if (ems.savePageMap(handle) != EmsStatus::Ok) return;
    if (ems.mapPage(handle, 0, 0) == EmsStatus::Ok) {
        if (std::uint8_t* page = ems.frame(segment)) {
            // Low byte first: 00h, 48h is the word 4800h.
            page[kHistoryStampOffset] = 0x00;
            page[kHistoryStampOffset + 1] = 0x48;
        }
    }
    ems.restorePageMap(handle);
}

}  // namespace vx
