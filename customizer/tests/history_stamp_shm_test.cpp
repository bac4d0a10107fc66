// The history stamp spoiled through the host's expanded memory: one manager stands for the
// launcher that keeps its history handle, another for the customizer run that spoils it.
#include "customizer/history_stamp.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/host/ems_shm.h"
#include "platform/profile.h"

namespace vx {
namespace {

TEST(HistoryStampShm, SpoilsTheStampOfAnotherProcessesHandle) {
    const std::string prefix = "/vx-test-" + std::to_string(::getpid()) + "-stamp-";
    const MachineProfile profile = parseMachineProfile("");
    host::ShmExpandedMemory launcher(profile, prefix);
    // The named object outlives the process: remove it however the test ends.
    struct Unlink {
        std::string object;
        ~Unlink() { ::shm_unlink(object.c_str()); }
    } unlink{launcher.objectName(makeEmsName(kHistoryHandleName))};
    std::uint16_t handle = 0;
    ASSERT_EQ(launcher.allocatePages(1, handle), EmsStatus::Ok);
    ASSERT_EQ(launcher.setHandleName(handle, makeEmsName(kHistoryHandleName)), EmsStatus::Ok);
    ASSERT_EQ(launcher.mapPage(handle, 0, 0), EmsStatus::Ok);
    std::uint8_t* page = launcher.frame(host::ShmExpandedMemory::kFrameSegment);
    ASSERT_NE(page, nullptr);
    std::memcpy(page + kHistoryStampOffset, "[VX 1.15", 8);

    {
        host::ShmExpandedMemory customizer(profile, prefix);
        spoilHistoryStamp(customizer);
    }
    EXPECT_EQ(page[kHistoryStampOffset], 0x00);
    EXPECT_EQ(page[kHistoryStampOffset + 1], 0x48);
    EXPECT_EQ(std::memcmp(page + kHistoryStampOffset + 2, "X 1.15", 6), 0);

    // Without expanded memory nothing is touched.
    page[kHistoryStampOffset] = '[';
    {
        host::ShmExpandedMemory none(parseMachineProfile("noems"), prefix);
        spoilHistoryStamp(none);
    }
    EXPECT_EQ(page[kHistoryStampOffset], '[');
    EXPECT_EQ(launcher.deallocatePages(handle), EmsStatus::Ok);
}

}  // namespace
}  // namespace vx
