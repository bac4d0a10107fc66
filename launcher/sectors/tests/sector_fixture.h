// The directory entry editor over image drives made by mkfs.fat and filled by mtools: drive X: is
// the image, read by the directory reader with the editor's sector path, through a DOS that counts
// the absolute sector calls and can refuse the volume locks.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/panels/directory_reader.h"
#include "launcher/panels/tests/panels_fixture.h"
#include "launcher/sectors/sector_editor.h"
#include "platform/tests/fat_fixture.h"
#include "launcher/panels/tests/window_lists.h"

namespace vx::sectors_testing {

using host::fat::testing::ImageKind;
using host::fat::testing::ImageSandbox;
using host::fat::testing::Machine;

// One absolute sector call as the editor made it.
struct SectorCall {
    bool write = false;
    bool fat = false;  // a FAT sector (7305h mode 2000h) rather than directory sectors
    std::uint32_t start = 0;
    std::uint16_t count = 0;
};

struct CountingDos : testing::FaultyDos {
    explicit CountingDos(Dos& d) : FaultyDos(d) {}
    std::vector<SectorCall> calls;
    bool refuseLocks = false;

    DiskIoStatus absoluteDiskIo(bool write, std::uint8_t drive, bool packet, std::uint32_t start, std::uint16_t count,
                                std::span<std::uint8_t> buffer) override {
        calls.push_back({write, false, start, count});
        return inner.absoluteDiskIo(write, drive, packet, start, count, buffer);
    }
    DosStatus extendedDiskIo(std::uint8_t drive, std::uint16_t mode, std::uint32_t start, std::uint16_t count,
                             std::span<std::uint8_t> buffer) override {
        calls.push_back({(mode & 1) != 0, mode == 0x2000, start, count});
        return inner.extendedDiskIo(drive, mode, start, count, buffer);
    }
    DosStatus lockVolume(std::uint8_t drive, std::uint8_t level, std::uint16_t permissions) override {
        if (refuseLocks) return DosError::AccessDenied;
        return inner.lockVolume(drive, level, permissions);
    }
    DosStatus unlockVolume(std::uint8_t drive) override { return inner.unlockVolume(drive); }
    DosResult<std::uint16_t> lockFlagState(std::uint8_t drive) override { return inner.lockFlagState(drive); }
};

struct CountingUi : SectorUi {
    int beeps = 0;
    int errors = 0;
    DosError lastError = DosError::None;
    bool answer = true;
    std::vector<std::string> questions;
    void beep() override { ++beeps; }
    bool confirm(std::string_view q) override {
        questions.emplace_back(q);
        return answer;
    }
    void clearCriticalError() override {}
    void showError(DosError e) override {
        ++errors;
        lastError = e;
    }
};

class SectorTest : public ::testing::Test, protected WindowLists {
protected:
    SectorTest();

    // A fresh image of the kind with drive X: on it and profile p ("dos622" or the default).
    void makeDrive(ImageKind kind, const std::string& profile = "");
    // The machine over the image as it now is (after mtools changed it).
    void mount();
    // Host files of the given names (empty contents unless given) copied by mtools into dir.
    void mcopy(const std::vector<std::string>& names, const std::string& dir, const std::string& content = "x");
    std::string mtool(const std::string& tool, const std::string& args);

    // Reads window 0 at path as the window reload does (with the orphan erasure).
    int read(const std::string& path, std::uint16_t page = 0);
    Window& win() { return state.windows[0]; }
    // Display names of window 0's slots from..to (long-name slots as ">", deleted with '?').
    std::vector<std::string> slotNames(std::size_t from, std::size_t to) const;
    // Puts the cursor of window 0 on the first slot whose display name is name.
    std::size_t cursorOn(const std::string& name);
    // The raw 32-byte slots of a directory of the image (FAT12/16 root when cluster is 0).
    std::vector<FileEntry> diskSlots(std::uint32_t cluster, std::size_t count);
    // The mdir listing of a directory ("" = root), names in order.
    std::vector<std::string> mdirNames(const std::string& dir);
    std::string fsck() { return box.fsckComplaints(image); }
    void patchImage(std::size_t offset, std::uint8_t value);
    std::size_t slotOffset(std::uint32_t cluster, std::size_t slot);

    ImageSandbox box;
    std::string image;
    std::string profileText;
    ConfigArea cfg;
    LauncherState state{cfg};
    std::unique_ptr<Machine> machine;
    std::unique_ptr<CountingDos> dos;
    host::TextBuffer video{80, 25};
    testing::QuietMachine quiet;
    ScratchArena arena{0x6000, 0xC000};
    TextScreen screen{video, quiet, quiet, quiet, cfg, arena, state.systemFlags};
    ScriptedKeys keys{KC_ENTER};
    MemoryLoader loader;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<DirectoryReader> reader;
    CountingUi ui;
    std::unique_ptr<SectorEditor> editor;
    PanelHooks plainHooks;
    std::unique_ptr<SectorPanelHooks> hooks;
    std::vector<std::uint8_t> work;
};

std::string slotName(const FileEntry& e);

}  // namespace vx::sectors_testing
