// The long-name switch and the extended-FCB rename, over a DOS that records what it is asked.
#include "launcher/fileops/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_stub.h"
#include "platform/memory_loader.h"
#include "launcher/screen/tests/quiet_screen.h"
#include "launcher/core/tests/scripted_keys.h"
#include "platform/host/text_buffer.h"

namespace vx {
namespace {

// A DOS that does no file work. Calls that change directories, names or attributes go through
// record(), which notes the arguments and returns `answer`. The FCB rename is noted as well but
// has its own `fcbAnswer`. Searches, opens and handle calls give fixed results, mostly failures,
// so code that probes for files finds none and adds nothing to `calls`. Tests clear `calls` before
// each step and compare the list afterwards.
struct RecordingDos : DosStub {
    // `what` is the DOS function number in hexadecimal, such as "39" for make directory or "56"
    // for rename. Calls with one path leave `b` empty. The defaulted comparison lets a test check
    // a whole list, order included.
    struct Call {
        std::string what;
        std::string a, b;
        bool longNames = false;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    // 0 means the FCB rename was accepted; the last test uses 0xFF for a refusal.
    std::uint8_t fcbAnswer = 0;
    // Shared by all calls that go through record(), so a test cannot make one of them fail and the
    // next succeed.
    DosStatus answer = DosError::None;
    std::string fcbOld, fcbNew;

    // What the long-name switch reaches: the current directory, searches that find nothing,
    // files that cannot be opened; the calls under test are recorded.
    DosResult<std::string> currentDirectory(std::uint8_t, bool) override { return std::string(); }
    DosResult<DiskFree> diskFree(std::uint8_t) override { return DosError::InvalidDrive; }
    DosResult<bool> isRemovable(std::uint8_t) override { return DosError::InvalidDrive; }
    DosStatus changeDirectory(std::string_view p, bool l) override { return record("3B", p, {}, l); }
    DosStatus makeDirectory(std::string_view p, bool l) override { return record("39", p, {}, l); }
    DosStatus removeDirectory(std::string_view p, bool l) override { return record("3A", p, {}, l); }
    DosStatus findFirst(std::string_view, std::uint8_t, DosFindRecord&) override { return DosError::NoMoreFiles; }
    DosStatus findNext(DosFindRecord&) override { return DosError::NoMoreFiles; }
    DosResult<std::uint16_t> longFindFirst(std::string_view, std::uint8_t, std::uint8_t, bool, DosLongFindRecord&) override {
        return DosError::NoMoreFiles;
    }
    DosStatus longFindNext(std::uint16_t, bool, DosLongFindRecord&) override { return DosError::NoMoreFiles; }
    DosStatus longFindClose(std::uint16_t) override { return DosError::None; }
    DosResult<std::uint16_t> open(std::string_view, std::uint8_t) override { return DosError::FileNotFound; }
    DosResult<std::uint16_t> create(std::string_view, std::uint8_t) override { return DosError::AccessDenied; }
    DosResult<std::uint16_t> createNew(std::string_view, std::uint8_t) override { return DosError::AccessDenied; }
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view, std::uint8_t, std::uint8_t, std::uint16_t, bool) override {
        return DosError::AccessDenied;
    }
    DosStatus deleteFile(std::string_view p, bool l) override { return record("41", p, {}, l); }
    DosStatus rename(std::string_view f, std::string_view t, bool l) override { return record("56", f, t, l); }
    DosResult<std::uint16_t> getAttributes(std::string_view, bool) override { return DosError::FileNotFound; }
    DosStatus setAttributes(std::string_view p, std::uint16_t, bool l) override { return record("43", p, {}, l); }
    DosResult<std::uint16_t> read(std::uint16_t, std::span<std::uint8_t>) override { return DosError::InvalidHandle; }
    DosResult<std::uint16_t> write(std::uint16_t, std::span<const std::uint8_t>) override { return DosError::InvalidHandle; }
    DosResult<std::uint32_t> seek(std::uint16_t, std::uint32_t, SeekOrigin) override { return DosError::InvalidHandle; }
    DosStatus close(std::uint16_t) override { return DosError::InvalidHandle; }
    DosResult<DosDateTime> getFileTime(std::uint16_t) override { return DosError::InvalidHandle; }
    DosStatus setFileTime(std::uint16_t, DosDateTime) override { return DosError::InvalidHandle; }
    std::uint8_t fcbRenameVolume(std::uint8_t drive, const char (&o)[11], const char (&n)[11]) override {
        // The two names are fixed fields of 11 bytes without an ending zero, so the length has to
        // be given. For this call `longNames` holds something else: whether a drive other than 0,
        // the current one, was named.
        calls.push_back({"17", std::string(o, 11), std::string(n, 11), drive != 0});
        return fcbAnswer;
    }
    DosResult<std::string> hostPathOf(std::string_view) override { return DosError::PathNotFound; }
    DosResult<std::string> dosPathOf(std::string_view, bool) override { return DosError::PathNotFound; }

    DosStatus record(const char* what, std::string_view a, std::string_view b, bool l) {
        calls.push_back({what, std::string(a), std::string(b), l});
        return answer;
    }
};

class DosCallTest : public ::testing::Test, protected QuietScreen {
protected:
    DosCallTest() {
        cfg.set_T_width(80);
        cfg.set_T_height(24);
        state.windows[0].path.assign("C:\\WORK");
        state.current.directory.assign("C:\\WORK");
        screen.screenInit();
    }
    // `raw11` must hold at least 11 bytes, because that many are copied whatever its length.
    // Shorter names have to be padded with blanks by the caller.
    void setCurrent(EntryType type, std::string_view raw11, std::string_view display) {
        state.current.word.type = type;
        std::memcpy(state.current.rawName.data(), raw11.data(), 11);
        state.current.displayName.assign(display);
    }

    RecordingDos dos;
    MemoryLoader loader;
    ScriptedKeys keys{KC_ENTER};
    // Has to stay below dos, loader and keys: members are built in the order of their declaration,
    // and this one is handed the other three.
    FileSystem fsys{state, dos, loader, screen, keys};
};

TEST_F(DosCallTest, LongNameFormsOnlyUnderWindows4) {
    // SF_WINDOWS alone still gives the short-name calls; only SF_LONG_NAMES switches the flag
    // passed to DOS.
    for (const std::uint16_t flags : {std::uint16_t{0}, std::uint16_t(SF_WINDOWS), std::uint16_t(SF_WINDOWS | SF_LONG_NAMES)}) {
        state.systemFlags = flags;
        const bool longNames = (flags & SF_LONG_NAMES) != 0;
        dos.calls.clear();
        EXPECT_EQ(fsys.makePath("C:\\WORK\\NEW"), DosError::None);
        EXPECT_EQ(fsys.changeDirectory("C:\\WORK"), 0);
        setCurrent(ET_FILE, "A       TXT", "A.TXT");
        EXPECT_EQ(fsys.renameEntry("B.TXT"), DosError::None);
        // Make and rename pass the full path, and rename builds both sides from the current
        // directory. Changing directory passes the path without its drive, so C:\WORK arrives as
        // \WORK.
        const std::vector<RecordingDos::Call> expected = {
            {"39", "C:\\WORK\\NEW", "", longNames},
            {"3B", "\\WORK", "", longNames},
            {"56", "C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT", longNames},
        };
        EXPECT_EQ(dos.calls, expected) << flags;
    }
}

TEST_F(DosCallTest, MakePathWalksUpOnPathNotFoundOnly) {
    // Every make fails: with "Path not found" each parent is tried down to the root's child.
    dos.answer = DosError::PathNotFound;
    // C:\A\B fails, so its parent C:\A is tried. That fails too, and the next parent would be the
    // root, which is not tried. The caller gets the error.
    EXPECT_EQ(fsys.makePath("C:\\A\\B"), DosError::PathNotFound);
    std::vector<std::string> made;
    for (const auto& c : dos.calls) made.push_back(c.a);
    EXPECT_EQ(made, (std::vector<std::string>{"C:\\A\\B", "C:\\A"}));

    dos.calls.clear();
    dos.answer = DosError::AccessDenied;
    EXPECT_EQ(fsys.makePath("C:\\A\\B"), DosError::AccessDenied);
    // Any other error ends the attempt at once: a missing parent is the only failure that making
    // parents could cure.
    EXPECT_EQ(dos.calls.size(), 1u);
}

TEST_F(DosCallTest, RenameThroughAnExtendedFcb) {
    // `fields` is the new name as the FCB holds it, 8 bytes of name and 3 of extension, padded
    // with blanks and without the dot. VERYLONGNAME.EXTRA is cut in both parts to VERYLONG and
    // EXT. The row of ten bytes without a dot keeps its first eight, and nothing spills into the
    // extension.
    const struct {
        EntryType type;
        std::uint8_t dosMajor;
        std::string newName;
        bool fcb;
        std::string fields;
    } cases[] = {
        {ET_VOLUME, 7, "NEWLABEL", true, "NEWLABEL   "},
        {ET_VOLUME, 7, "DISK.V2", true, "DISK    V2 "},
        {ET_VOLUME, 7, "VERYLONGNAME.EXTRA", true, "VERYLONGEXT"},
        {ET_VOLUME, 7, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8", true, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6   "},
        {ET_DIR, 4, "NEWDIR.X", true, "NEWDIR  X  "},  // directories before DOS 5
        {ET_DIR, 5, "NEWDIR.X", false, ""},
    };
    // A volume label takes the FCB call even under DOS 7. For a directory the major version
    // decides: 4 takes the FCB call, 5 the ordinary rename.
    for (const auto& c : cases) {
        state.dosMajor = c.dosMajor;
        setCurrent(c.type, "OLDNAME    ", "OLDNAME");
        dos.calls.clear();
        EXPECT_EQ(fsys.renameEntry(c.newName), DosError::None) << c.newName;
        // Must be an ASSERT, since calls[0] is read next and would not exist in an empty list.
        ASSERT_EQ(dos.calls.size(), 1u);
        if (c.fcb) {
            EXPECT_EQ(dos.calls[0].what, "17");
            // The old name comes from the raw 11-byte field of the current entry, with its blanks,
            // not from the display name.
            EXPECT_EQ(dos.calls[0].a, "OLDNAME    ");
            EXPECT_EQ(dos.calls[0].b, c.fields) << c.newName;
            EXPECT_FALSE(dos.calls[0].longNames) << "the current drive (0)";
        } else {
            EXPECT_EQ(dos.calls[0].what, "56");
        }
    }

    // DOS refuses: "Access denied", shown once.
    dos.fcbAnswer = 0xFF;
    setCurrent(ET_VOLUME, "OLDNAME    ", "OLDNAME");
    EXPECT_EQ(fsys.renameEntry("X"), DosError::AccessDenied);
    // The count runs from the start of the test, so it also shows that none of the successful
    // renames above opened a box.
    EXPECT_EQ(keys.reads, 1);
}

}  // namespace
}  // namespace vx
