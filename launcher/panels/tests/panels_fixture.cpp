/*
 * Builds the host directories and the launcher state that the panel tests run against. The
 * constructor maps drive D: onto the temporary directory, fills in the settings, hands each window
 * its list arrays and only then creates the file layer, the reader and the display, since each of
 * these takes objects made before it. A test then puts files into the directory, points a window
 * at a DOS path, runs the code under test and reads the result back as screen text or entry names.
 */
#include "launcher/panels/tests/panels_fixture.h"
#include "launcher/screen/tests/quiet_screen.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vx::testing {

// Opening the stream truncates, so a second call with the same name replaces the file and its
// size. The content is plain filler; only its length matters.
void TempDir::file(const std::string& relative, std::size_t size) const {
    const std::filesystem::path p = std::filesystem::path(path()) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    const std::string bytes(size, 'x');
    out << bytes;
}

void TempDir::dir(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(path()) / relative);
}

void TempDir::numberedFiles(const std::string& relative, int count) const {
    dir(relative);
    for (int i = 0; i < count; ++i) {
        char name[24];
        // The slash joins the name to the directory. Four digits are a minimum width, so index 7
        // gives F0007.TXT and index 10000 would give F10000.TXT.
        std::snprintf(name, sizeof name, "/F%04d.TXT", i);
        file(relative + name);
    }
}

void TempDir::stampAll() const {
    std::tm t{};
    t.tm_year = 98;
    t.tm_mon = 11;
    t.tm_mday = 12;
    t.tm_hour = 9;
    t.tm_min = 5;
    // A negative value lets mktime decide whether daylight saving applies, so the hour stays 9 in
    // local time.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    const timeval times[2] = {{when, 0}, {when, 0}};
    // Call this after the tree is complete: a file created later has its own time and also changes
    // that of its directory.
    for (const auto& e : std::filesystem::recursive_directory_iterator(path())) ::utimes(e.path().c_str(), times);
    ::utimes(path().c_str(), times);
}

PanelsTest::PanelsTest() : cfg(ConfigArea::start()), dosState(std::make_unique<DosState>()) {
    initDosState(*dosState, temp.path());
    std::string error;
    // A constructor cannot use the ASSERT macros, which return from the function, so a bad drive
    // specification is recorded as a failure and construction goes on.
    if (!addDriveSpec(*dosState, "D=" + temp.path() + ",size=1048576", error)) ADD_FAILURE() << error;
    dos = std::make_unique<host::HostDos>(*dosState, MachineProfile{});
    state.dosMajor = 7;
    state.dosMinor = 10;
    state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;

    // The delivered display settings on an 80 x 25 screen.
    cfg.set_T_width(80);
    // One less than the 25 rows of the buffer. With X_func on and X_sysl 0, messageRow gives 24 -
    // 0 - 1 = 23.
    cfg.set_T_height(24);
    cfg.set_X_func(true);
    cfg.set_X_swin(true);
    cfg.set_X_site(false);
    cfg.set_X_fbox(true);
    cfg.set_X_fwin(true);
    cfg.set_X_time(false);
    cfg.set_X_sysl(0);
    cfg.set_X_unuse(0);
    cfg.set_X_mask(0x1F);
    cfg.set_X_ftype(0);
    cfg.set_C_info(15);
    cfg.set_C_mark(15);
    cfg.set_C_title(9);
    cfg.set_C_winbox(11);
    static constexpr std::array<std::uint8_t, 24> kColours = {
        0x0F, 0x09, 0x0F, 0x0B, 0x0C, 0x0F, 0x0B, 0x0D, 0x09, 0x0A, 0x0E, 0x0F,
        0xF0, 0x90, 0xF0, 0xB0, 0xC0, 0xF0, 0xB0, 0xD0, 0x90, 0xA0, 0xE0, 0xF0};
    std::copy(kColours.begin(), kColours.end(), cfg.Color().begin());
    static constexpr std::array<std::uint8_t, 4> kDisk = {0x0E, 0x0C, 0x0A, 0x0F};
    std::copy(kDisk.begin(), kDisk.end(), cfg.C_disk().begin());
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        cfg.X_swid()[w] = 40;
        cfg.X_fdt()[w] = 0;
        cfg.X_tree()[w] = 0;
    }
    // The messages these tests meet, placed at the top of the pool.
    std::uint16_t at = 0x4E00;
    const std::pair<int, std::string_view> messages[] = {
        {3, "Path not found"}, {5, "Access denied"}, {15, "Invalid drive"}, {18, "No more files"},
        {16, "Attempt to remove the current directory"}};
    for (const auto& [index, text] : messages) {
        // Message n has its two-byte pool offset at 0x0156 + 2n, so message 3 uses 0x015C. Its 14
        // characters and closing zero fill 0x4E00 to 0x4E0E, and message 5 starts at 0x4E0F.
        cfg.setWordAt(static_cast<std::uint16_t>(0x0156 + 2 * index), at);
        for (char c : text) cfg.setByteAt(at++, static_cast<std::uint8_t>(c));
        cfg.setByteAt(at++, 0);
    }
    // Directories are read through the DOS search here: no sector mode for any drive.
    for (auto& m : cfg.Drvmode()) m = 0;

    attachWindowLists(state);
    for (auto& w : state.windows) w.mask.assign("*.*");
    files = std::make_unique<FileSystem>(state, *dos, loader, screen, keys);
    reader = std::make_unique<DirectoryReader>(state, *dos, *files, keys);
    display = std::make_unique<PanelDisplay>(state, screen, *reader, *files);
    screen.screenInit();
}

// Only the path and the current window change; the entries stay as they were until the test reads
// the directory.
void PanelsTest::useWindow(int w, std::string_view path) {
    state.windows[static_cast<std::size_t>(w)].path.assign(path);
    state.currentWindow = static_cast<std::uint8_t>(w);
}

std::string PanelsTest::chars(int row, int from, int to) const {
    return framedText(video, row, from, to);
}

// The caller keeps n within the window's array, as there is no check here. The fixed fields of 8
// and 3 characters lose their trailing blanks, and an empty extension leaves out the dot, so ".."
// comes back unchanged.
std::vector<std::string> PanelsTest::names(int w, std::size_t n) const {
    std::vector<std::string> out;
    const Window& win = state.windows[static_cast<std::size_t>(w)];
    for (std::size_t i = 0; i < n; ++i) {
        const FileEntry& e = win.entries[i];
        std::string name(reinterpret_cast<const char*>(e.name), 8);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::string ext(reinterpret_cast<const char*>(e.ext), 3);
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        out.push_back(ext.empty() ? name : name + "." + ext);
    }
    return out;
}

}  // namespace vx::testing
