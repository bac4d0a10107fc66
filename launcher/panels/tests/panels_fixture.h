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
#include "launcher/core/tests/scripted_keys.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/screen/scratch_arena.h"
#include "platform/dos_stub.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"
#include "platform/tests/quiet_bios.h"
#include "platform/tests/scratch_dir.h"
#include "launcher/panels/tests/window_lists.h"

namespace vx::testing {

// Keyboard shift state, mouse and speaker as the screen layer sees them: nothing pressed.
using QuietMachine = QuietBios;

// The host DOS with two changes: find first on patterns that begin with failPattern fails with
// `failure` (a directory the DOS search may not read), and function 32h may answer a given block.
struct FaultyDos : DosForwarder {
    explicit FaultyDos(Dos& d) : DosForwarder(d), inner(d) {}
    Dos& inner;
    std::string failPattern;
    DosError failure = DosError::AccessDenied;
    const DosDriveParameters* parameters = nullptr;  // answered for every drive when set

    DosResult<DosDriveParameters> driveParameters(std::uint8_t drive) override { return parameters ? DosResult<DosDriveParameters>(*parameters) : inner.driveParameters(drive); }
    DosStatus findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) override { return failPattern.empty() || pattern.substr(0, failPattern.size()) != failPattern ? inner.findFirst(pattern, attrMask, record) : failure; }
};

// A fresh host directory, removed with everything in it at the end.
class TempDir : public ScratchDir {
public:
    TempDir() : ScratchDir("vxpanels") {}
    // Creates a file (with parent directories) of `size` bytes below the directory.
    void file(const std::string& relative, std::size_t size = 0) const;
    void dir(const std::string& relative) const;
    // A directory of `count` empty files F0000.TXT, F0001.TXT, ...
    void numberedFiles(const std::string& relative, int count) const;
    // Gives the directory and everything below it the time stamp 1998-12-12 9:05:00 (local).
    void stampAll() const;
};

class PanelsTest : public ::testing::Test, protected WindowLists {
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
    ScriptedKeys keys{KC_ENTER};  // keys for dialogs, ENTER when they run out; the Escape poll
    MemoryLoader loader;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<DirectoryReader> reader;
    std::unique_ptr<PanelDisplay> display;
};

}  // namespace vx::testing
