/*
 * Exercises expanded memory whose named handles are backed by POSIX shared memory objects. A
 * typical test allocates a page, maps it into the page frame, writes through the frame pointer and
 * gives the handle a name. A second manager with the same prefix, in this process or in a forked
 * one, then finds the page by that name and must see the same bytes. Other tests cover saved page
 * maps, refused calls, objects with the wrong mode, size or owner, and the host names built from
 * handle names.
 */
#include "platform/host/ems_shm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::host {
namespace {

const EmsName kHist = makeEmsName("VX_HIST$");

// The fixture holds only the prefix and the profile; each test builds its own managers from them.
// Managers sharing the prefix act like separate programs, and a change to the profile has to come
// before the manager is built.
class EmsTest : public ::testing::Test {
protected:
    // A prefix of its own per test, so that tests never meet the user's real history page.
    std::string prefix = "/vxtest-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    MachineProfile profile{};

    // A named object outlives the manager that made it, so it has to be unlinked here. The manager
    // built here only supplies the object's name, and for tests that made no object the unlink
    // fails harmlessly.
    void TearDown() override {
        ShmExpandedMemory ems(profile, prefix);
        ::shm_unlink(ems.objectName(kHist).c_str());
    }

    // The first step of the history store: find the handle by name or make and name a new one.
    static std::uint16_t findOrCreate(ShmExpandedMemory& ems) {
        // The search has to come first: naming a second handle while the name is in use is refused
        // with NameExists. The checks below are EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        std::uint16_t h = 0;
        if (ems.searchHandleName(kHist, h) == EmsStatus::Ok) return h;
        EXPECT_EQ(ems.allocatePages(1, h), EmsStatus::Ok);
        EXPECT_EQ(ems.setHandleName(h, kHist), EmsStatus::Ok);
        return h;
    }

    // Finds physical page 0 through the manager's own address list instead of assuming its
    // segment; null means the list has no such page. Tests take the pointer once and keep it
    // across later mapPage and setHandleName calls, so the address must stay the same while the
    // content behind it changes.
    static std::uint8_t* pageFrame(ShmExpandedMemory& ems) {
        EmsMappablePage pages[8];
        std::size_t count = 0;
        EXPECT_EQ(ems.mappableAddressArray(pages, count), EmsStatus::Ok);
        for (std::size_t i = 0; i < count; ++i)
            if (pages[i].physicalPage == 0) return ems.frame(pages[i].segment);
        return nullptr;
    }
};

TEST_F(EmsTest, NamedHandleIsPrivateAndFoundAgainByAnotherProcess) {
    {
        ShmExpandedMemory ems(profile, prefix);
        ASSERT_TRUE(ems.present());
        ASSERT_EQ(ems.status(), EmsStatus::Ok);
        std::uint16_t h = 0;
        ASSERT_EQ(ems.searchHandleName(kHist, h), EmsStatus::NameNotFound);
        h = findOrCreate(ems);
        std::uint8_t* frame = pageFrame(ems);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(ems.savePageMap(h), EmsStatus::Ok);
        ASSERT_EQ(ems.mapPage(h, 0, 0), EmsStatus::Ok);
        // 0x3FF8 + 8 = 0x4000, so the stamp fills the last eight bytes of the 16 KiB page.
        std::memcpy(frame + 0x3FF8, "STAMP123", 8);
        ASSERT_EQ(ems.restorePageMap(h), EmsStatus::Ok);

        // Looks at the object from outside the manager: it must belong to this user, be closed to
        // everyone else and be exactly one page long.
        const int fd = ::shm_open(ems.objectName(kHist).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_size, static_cast<off_t>(kEmsPageSize));
    }
    // The manager of the first process is gone; a second process finds the page by its name.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Failed gtest checks in the child would not reach the parent, so each step has its own exit
    // code. _exit also keeps the child from running the rest of the test and the exit handlers it
    // inherited.
    if (child == 0) {
        ShmExpandedMemory ems(profile, prefix);
        std::uint16_t h = 0;
        if (ems.searchHandleName(kHist, h) != EmsStatus::Ok) ::_exit(2);
        if (ems.mapPage(h, 0, 0) != EmsStatus::Ok) ::_exit(3);
        std::uint8_t* frame = ems.frame(ShmExpandedMemory::kFrameSegment);
        if (std::memcmp(frame + 0x3FF8, "STAMP123", 8) != 0) ::_exit(4);
        // The customizer's spoiling of the stamp, seen by the next process.
        frame[0x3FF8] = 0x00;
        frame[0x3FF9] = 0x48;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ShmExpandedMemory ems(profile, prefix);
    const std::uint16_t h = findOrCreate(ems);
    ASSERT_EQ(ems.mapPage(h, 0, 0), EmsStatus::Ok);
    // The child replaced "ST" with 00 48, and the remaining six bytes must be intact. The literal
    // is split because "\x48A" would be read as one longer hex escape.
    EXPECT_EQ(std::memcmp(pageFrame(ems) + 0x3FF8, "\x00\x48" "AMP123", 8), 0);
}

TEST_F(EmsTest, ContentWrittenBeforeNamingIsKept) {
    ShmExpandedMemory ems(profile, prefix);
    std::uint16_t h = 0;
    ASSERT_EQ(ems.allocatePages(1, h), EmsStatus::Ok);
    ASSERT_EQ(ems.mapPage(h, 0, 0), EmsStatus::Ok);
    std::uint8_t* frame = pageFrame(ems);
    frame[0] = 0x5A;
    frame[kEmsPageSize - 1] = 0xA5;
    ASSERT_EQ(ems.setHandleName(h, kHist), EmsStatus::Ok);
    // The frame now shows the named object, with what was written before.
    EXPECT_EQ(frame[0], 0x5A);
    // Written through the pointer taken before naming. If naming had only copied the page, the
    // second manager would see 0x5A but not this byte.
    frame[1] = 0x11;
    ShmExpandedMemory other(profile, prefix);
    std::uint16_t h2 = 0;
    ASSERT_EQ(other.searchHandleName(kHist, h2), EmsStatus::Ok);
    ASSERT_EQ(other.mapPage(h2, 0, 1), EmsStatus::Ok);
    // Segments count 16-byte paragraphs, so 0x400 further is 0x4000 bytes, the start of physical
    // page 1, where the line above mapped the page.
    const std::uint8_t* seen = other.frame(ShmExpandedMemory::kFrameSegment + 0x400);
    EXPECT_EQ(seen[0], 0x5A);
    EXPECT_EQ(seen[1], 0x11);
    EXPECT_EQ(seen[kEmsPageSize - 1], 0xA5);
}

TEST_F(EmsTest, SaveMapRestoresWhatThePageFrameShowedBefore) {
    ShmExpandedMemory ems(profile, prefix);
    std::uint16_t a = 0, b = 0;
    ASSERT_EQ(ems.allocatePages(1, a), EmsStatus::Ok);
    ASSERT_EQ(ems.allocatePages(1, b), EmsStatus::Ok);
    std::uint8_t* frame = pageFrame(ems);
    ASSERT_EQ(ems.mapPage(a, 0, 0), EmsStatus::Ok);
    frame[0] = 'a';
    // The map is saved under b while a's page is showing. Each handle holds one saved map: a
    // second save is refused, and restoring uses it up, so a second restore finds none.
    ASSERT_EQ(ems.savePageMap(b), EmsStatus::Ok);
    EXPECT_EQ(ems.savePageMap(b), EmsStatus::MapAlreadySaved);
    ASSERT_EQ(ems.mapPage(b, 0, 0), EmsStatus::Ok);
    // A newly allocated page reads as zero, which also shows that the frame no longer displays a's
    // page.
    EXPECT_EQ(frame[0], 0);
    frame[0] = 'b';
    ASSERT_EQ(ems.restorePageMap(b), EmsStatus::Ok);
    EXPECT_EQ(frame[0], 'a');
    EXPECT_EQ(ems.restorePageMap(b), EmsStatus::NoSavedMap);
}

TEST_F(EmsTest, StatusCodesOfRefusedCalls) {
    ShmExpandedMemory ems(profile, prefix);
    std::uint16_t h = 0, other = 0;
    ASSERT_EQ(ems.allocatePages(1, h), EmsStatus::Ok);
    ASSERT_EQ(ems.allocatePages(1, other), EmsStatus::Ok);
    ASSERT_EQ(ems.setHandleName(h, kHist), EmsStatus::Ok);
    std::uint16_t ignored = 0;
    EXPECT_EQ(ems.allocatePages(0, ignored), EmsStatus::ZeroPages);
    EXPECT_EQ(ems.setHandleName(other, kHist), EmsStatus::NameExists);
    EXPECT_EQ(ems.searchHandleName(EmsName{}, ignored), EmsStatus::NameExists);
    // The handle has one page, so logical page 1 is the first out of range. The frame has physical
    // pages 0 to 3, so 4 is the first refused there.
    EXPECT_EQ(ems.mapPage(h, 1, 0), EmsStatus::LogicalPageOutOfRange);
    EXPECT_EQ(ems.mapPage(h, 0, 4), EmsStatus::PhysicalPageOutOfRange);
    EXPECT_EQ(ems.mapPage(999, 0, 0), EmsStatus::InvalidHandle);
    EXPECT_EQ(ems.frame(0xD000), nullptr);
    ASSERT_EQ(ems.deallocatePages(h), EmsStatus::Ok);
    EXPECT_EQ(ems.mapPage(h, 0, 0), EmsStatus::InvalidHandle);
    // Freeing a named handle removes its object.
    EXPECT_EQ(ems.searchHandleName(kHist, ignored), EmsStatus::NameNotFound);
}

// An object squatting on the name that is not this user's private page is never used: the search
// does not find it and naming a new handle fails, so the history store falls back to conventional
// memory.
TEST_F(EmsTest, ForeignOrOpenObjectUnderTheNameIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        off_t size;
        bool otherOwner;
    };
    // Each row departs from an acceptable object (mode 0600, one whole page, same owner) in a
    // single respect, so a failure names the check that is missing.
    const Case cases[] = {
        {"readable by others", 0644, static_cast<off_t>(kEmsPageSize), false},
        {"group writable", 0620, static_cast<off_t>(kEmsPageSize), false},
        {"not a whole page", 0600, 100, false},
        {"empty", 0600, 0, false},
        {"another user's", 0600, static_cast<off_t>(kEmsPageSize), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can make an object for another user
        ShmExpandedMemory ems(profile, prefix);
        const std::string object = ems.objectName(kHist);
        // O_EXCL makes sure the test works on an object it made itself, which is why each round
        // unlinks its object at the end.
        const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // The mode is set afterwards because shm_open applies the umask: with 022, a requested
        // 0620 would become 0600 and the row would test nothing.
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        }
        ::close(fd);

        std::uint16_t h = 0;
        EXPECT_EQ(ems.searchHandleName(kHist, h), EmsStatus::NameNotFound);
        ASSERT_EQ(ems.allocatePages(1, h), EmsStatus::Ok);
        EXPECT_EQ(ems.setHandleName(h, kHist), EmsStatus::NameExists);
        ::shm_unlink(object.c_str());
    }
}

TEST_F(EmsTest, ProfileWithoutExpandedMemoryHasNoManager) {
    // Only the fact of refusal is pinned, not which status is returned, except that the frame must
    // be null.
    profile.ems = false;
    ShmExpandedMemory ems(profile, prefix);
    EXPECT_FALSE(ems.present());
    EXPECT_NE(ems.status(), EmsStatus::Ok);
    std::uint16_t h = 0;
    EXPECT_NE(ems.allocatePages(1, h), EmsStatus::Ok);
    EXPECT_NE(ems.searchHandleName(kHist, h), EmsStatus::Ok);
    EXPECT_EQ(ems.frame(ShmExpandedMemory::kFrameSegment), nullptr);
}

// A slash inside the name would break the object name, so it becomes %2F. The percent sign is
// escaped as well (%25), otherwise the names "/" and "%2F" would share one object. The user id in
// the default prefix keeps users apart.
TEST(EmsNameTest, HostObjectNamesAreSafeAndDistinct) {
    ShmExpandedMemory ems(MachineProfile{}, "/p-");
    EXPECT_EQ(ems.objectName(makeEmsName("VX_HIST$")), "/p-VX_HIST$");
    EXPECT_EQ(ems.objectName(makeEmsName("A/B C")), "/p-A%2FB%20C");
    EXPECT_EQ(ems.objectName(makeEmsName("%2F")), "/p-%252F");
    EXPECT_EQ(defaultEmsPrefix(), "/vx-" + std::to_string(::geteuid()) + "-ems-");
}

}  // namespace
}  // namespace vx::host
