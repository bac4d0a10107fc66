// A launcher in miniature for the panel tests: the delivered-style settings, a host directory
// drive D: over a fresh temporary directory, the DOS services over it, the in-memory text screen,
// the file-system layer and the two panel objects, with each window's own list arrays.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_area.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/loader.h"

namespace vx::testing {

// Keyboard shift state, mouse and speaker as the screen layer sees them: nothing pressed.
struct QuietMachine : BiosKeyboard, BiosMouse, BiosSystem {
    int beeps = 0;
    bool checkKey(bool, Keystroke*) override { return false; }
    Keystroke readKey(bool) override { return {}; }
    std::uint8_t shiftState() override { return 0; }
    std::uint16_t extendedShiftState() override { return 0; }
    std::uint16_t resetMouse() override { return 0; }
    void showPointer() override {}
    void hidePointer() override {}
    MouseStatus readMouse() override { return {}; }
    RtcTime rtcTime() override { return {}; }
    RtcDate rtcDate() override { return {}; }
    void idle() override {}
    void beep() override { ++beeps; }
};

// Keys for dialogs and the Escape poll: a queue of codes; escPressed takes the next poll answer.
struct ScriptedKeys : KeySource {
    std::deque<KeyCode> keys;
    std::deque<bool> escapes;  // answers of escPressed, then false
    int escPolls = 0;
    KeyCode getKey() override {
        if (keys.empty()) return KeyCode{0x0D};
        const KeyCode k = keys.front();
        keys.pop_front();
        return k;
    }
    KeyCode readKey(std::uint8_t) override { return getKey(); }
    KeyCode lastKey() const override { return KeyCode{0}; }
    bool escPressed() override {
        ++escPolls;
        if (escapes.empty()) return false;
        const bool e = escapes.front();
        escapes.pop_front();
        return e;
    }
    void flushKeyboard() override {}
    MouseCell mouseCell() const override { return {}; }
};

struct TestLoader : Loader {
    LoaderSegment seg;
    TestLoader() { seg.initialise(); }
    LoaderSegment& segment() override { return seg; }
    int runNow() override { return -1; }
};

// The host DOS with two changes: find first on patterns that begin with failPattern fails with
// `failure` (a directory the DOS search may not read), and function 32h may answer a given block.
struct FaultyDos : Dos {
    explicit FaultyDos(Dos& d) : inner(d) {}
    Dos& inner;
    std::string failPattern;
    DosError failure = DosError::AccessDenied;
    const DosDriveParameters* parameters = nullptr;  // answered for every drive when set

    std::uint8_t selectDrive(std::uint8_t drive) override { return inner.selectDrive(drive); }
    std::uint8_t currentDrive() const override { return inner.currentDrive(); }
    DosResult<std::string> currentDirectory(std::uint8_t drive, bool longNames) override { return inner.currentDirectory(drive, longNames); }
    DosResult<DiskFree> diskFree(std::uint8_t drive) override { return inner.diskFree(drive); }
    DosResult<bool> isRemovable(std::uint8_t drive) override { return inner.isRemovable(drive); }
    DosResult<DosDriveParameters> driveParameters(std::uint8_t drive) override { return parameters ? DosResult<DosDriveParameters>(*parameters) : inner.driveParameters(drive); }
    DosResult<DosExtendedDriveParameters> extendedDriveParameters(std::uint8_t drive) override { return inner.extendedDriveParameters(drive); }
    void resetDisk() override { return inner.resetDisk(); }
    DosStatus changeDirectory(std::string_view path, bool longNames) override { return inner.changeDirectory(path, longNames); }
    DosStatus makeDirectory(std::string_view path, bool longNames) override { return inner.makeDirectory(path, longNames); }
    DosStatus removeDirectory(std::string_view path, bool longNames) override { return inner.removeDirectory(path, longNames); }
    DosStatus findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) override { return failPattern.empty() || pattern.substr(0, failPattern.size()) != failPattern ? inner.findFirst(pattern, attrMask, record) : failure; }
    DosStatus findNext(DosFindRecord& record) override { return inner.findNext(record); }
    DosResult<std::uint16_t> longFindFirst(std::string_view pattern, std::uint8_t allowed, std::uint8_t required, bool dosTimes, DosLongFindRecord& record) override { return inner.longFindFirst(pattern, allowed, required, dosTimes, record); }
    DosStatus longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) override { return inner.longFindNext(handle, dosTimes, record); }
    DosStatus longFindClose(std::uint16_t handle) override { return inner.longFindClose(handle); }
    DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode) override { return inner.open(path, mode); }
    DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attr) override { return inner.create(path, attr); }
    DosResult<std::uint16_t> createNew(std::string_view path, std::uint8_t attr) override { return inner.createNew(path, attr); }
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view path, std::uint8_t mode, std::uint8_t attr, std::uint16_t action, bool longNames) override { return inner.extendedOpen(path, mode, attr, action, longNames); }
    DosStatus deleteFile(std::string_view path, bool longNames) override { return inner.deleteFile(path, longNames); }
    DosStatus rename(std::string_view from, std::string_view to, bool longNames) override { return inner.rename(from, to, longNames); }
    DosResult<std::uint16_t> getAttributes(std::string_view path, bool longNames) override { return inner.getAttributes(path, longNames); }
    DosStatus setAttributes(std::string_view path, std::uint16_t attr, bool longNames) override { return inner.setAttributes(path, attr, longNames); }
    DosResult<std::uint16_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer) override { return inner.read(handle, buffer); }
    DosResult<std::uint16_t> write(std::uint16_t handle, std::span<const std::uint8_t> data) override { return inner.write(handle, data); }
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) override { return inner.seek(handle, offset, origin); }
    DosStatus close(std::uint16_t handle) override { return inner.close(handle); }
    DosResult<DosDateTime> getFileTime(std::uint16_t handle) override { return inner.getFileTime(handle); }
    DosStatus setFileTime(std::uint16_t handle, DosDateTime stamp) override { return inner.setFileTime(handle, stamp); }
    ParseResult parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) override { return inner.parseFileName(text, flags, fcb); }
    std::uint8_t fcbCreateVolume(std::uint8_t drive, const char (&name)[11]) override { return inner.fcbCreateVolume(drive, name); }
    std::uint8_t fcbDeleteVolume(std::uint8_t drive, const char (&name)[11]) override { return inner.fcbDeleteVolume(drive, name); }
    std::uint8_t fcbRenameVolume(std::uint8_t drive, const char (&oldName)[11], const char (&newName)[11]) override { return inner.fcbRenameVolume(drive, oldName, newName); }
    DosResult<MemoryBlock> allocate(std::uint16_t paragraphs, std::uint16_t& largest) override { return inner.allocate(paragraphs, largest); }
    DosStatus freeBlock(std::uint16_t segment) override { return inner.freeBlock(segment); }
    DosStatus resizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) override { return inner.resizeBlock(segment, paragraphs, largest); }
    std::uint8_t* memoryAt(std::uint16_t segment, std::size_t bytes) override { return inner.memoryAt(segment, bytes); }
    FarPtr getVector(std::uint8_t number) const override { return inner.getVector(number); }
    void setVector(std::uint8_t number, FarPtr handler) override { return inner.setVector(number, handler); }
    const std::uint8_t* bytesAt(FarPtr address, std::size_t bytes) const override { return inner.bytesAt(address, bytes); }
    DosResult<std::string> hostPathOf(std::string_view dosPath) override { return inner.hostPathOf(dosPath); }
    DosResult<std::string> dosPathOf(std::string_view hostPath, bool longNames) override { return inner.dosPathOf(hostPath, longNames); }
};

// A fresh host directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // Creates a file (with parent directories) of `size` bytes below the directory.
    void file(const std::string& relative, std::size_t size = 0) const;
    void dir(const std::string& relative) const;
    // Gives the directory and everything below it the time stamp 1998-12-12 9:05:00 (local).
    void stampAll() const;

private:
    std::string path_;
};

class PanelsTest : public ::testing::Test {
protected:
    PanelsTest();

    // Points window w at a DOS path and makes it current.
    void useWindow(int w, std::string_view path);
    // The characters of one screen row from `from` to `to`; frame characters as r 7 L J | -.
    std::string chars(int row, int from, int to) const;
    std::string rowText(int row) const { return chars(row, 0, video.width() - 1); }
    std::uint8_t attrAt(int col, int row) const { return video.at(col, row).attr; }
    // The names of window w's first n entries, as display names.
    std::vector<std::string> names(int w, std::size_t n) const;

    TempDir temp;
    ConfigArea cfg;
    LauncherState state{cfg};
    std::unique_ptr<DosState> dosState;
    std::unique_ptr<host::HostDos> dos;
    host::TextBuffer video{80, 25};
    QuietMachine machine;
    ScratchArena arena{0x6000, 0xC000};
    TextScreen screen{video, machine, machine, machine, cfg, arena, state.systemFlags};
    ScriptedKeys keys;
    TestLoader loader;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<DirectoryReader> reader;
    std::unique_ptr<PanelDisplay> display;
    std::vector<FileEntry> lists[kWindowCount];
    std::vector<EntryIndex> indexes[kWindowCount];
};

}  // namespace vx::testing
