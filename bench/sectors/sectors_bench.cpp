// A 32 MB FAT16 image made by mkfs.fat with a directory of 1024 slots (".", ".." and 1022 files
// copied in by mtools): the time to read that directory from its sectors and through the DOS
// search, and the time to load the image's FAT into the work buffer. Prints its figures.
//   vx_bench_sectors [ROUNDS]     (default 200)
#include "bench/bench_support.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "launcher/sectors/sector_editor.h"
#include "platform/dos_state.h"
#include "platform/host/fat/image_dos.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using vx::bench::Clock;
using vx::bench::median;
using vx::bench::us;

// Prepares a FAT16 image with mkfs.fat and mtools, then connects a DirectoryReader and a
// SectorEditor to it through one launcher state. The same window is read many times in each of two
// drive modes, and after each read the panel is checked to have taken the expected route. The FAT
// load is timed last, on a panel that has been read from sectors again. One Quiet object serves as
// machine, key source and sector UI, so nothing waits for input.
struct Quiet : vx::bench::Quiet, vx::SectorUi {
    // The qualified name runs the base class's beep; a plain beep() would call this method again
    // without end.
    void beep() override { vx::bench::Quiet::beep(); }
    bool confirm(std::string_view) override { return true; }
    void clearCriticalError() override {}
    void showError(vx::DosError) override {}
};

// Returns the status from std::system; 0 means that the command succeeded.
int shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char tmpl[] = "/tmp/vx_bench_sectors.XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    const std::string image = root + "/fat16.img";
    std::filesystem::create_directory(root + "/src");
    std::string names;
    // With "." and ".." the 1022 files make the 1024 entries that each read is checked against.
    for (int i = 0; i < 1022; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        std::ofstream(root + "/src/" + name) << "x";
        // Each name brings its own leading space, so the list can follow the image path directly.
        // At 43 characters a name the list is about 44 KB, below the 128 KiB that Linux allows for
        // one argument, which matters because the shell gets the whole command as one.
        names += " " + root + "/src/" + name;
    }
    // These settings apply to the one command they precede. The empty configuration file keeps the
    // user's own mtools drive settings out of the run.
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";
    // The order matters: the image must exist before the directory is made in it, and the
    // directory before the files are copied. The first failure skips the rest.
    if (shell("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C -F 16 " + image + " 32768 >/dev/null 2>&1") != 0 ||
        shell(mtools + "mmd -i " + image + " ::/BIG") != 0 ||
        shell(mtools + "mcopy -i " + image + names + " ::/BIG/ >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "mkfs.fat or mtools failed\n");
        return 1;
    }

    vx::DosState dosState;
    vx::initDosState(dosState, "/");
    std::string error;
    if (!vx::addDriveSpec(dosState, "X=" + image, error)) return 1;
    const vx::MachineProfile profile{};
    vx::host::HostDos host(dosState, profile);
    vx::host::fat::ImageDos dos(host, dosState, profile);
    vx::ConfigArea cfg = vx::ConfigArea::start();
    cfg.set_X_mask(0x1F);
    vx::LauncherState state(cfg);
    state.dosMajor = 7;
    state.dosMinor = 10;
    state.systemFlags = vx::SF_WINDOWS | vx::SF_LONG_NAMES;
    Quiet quiet;
    vx::host::TextBuffer video(80, 25);
    vx::ScratchArena arena(0x6000, 0xC000);
    vx::TextScreen screen(video, quiet, quiet, quiet, cfg, arena, state.systemFlags);
    vx::MemoryLoader loader;
    vx::FileSystem files(state, dos, loader, screen, quiet);
    vx::DirectoryReader reader(state, dos, files, quiet);
    vx::SectorEditor editor(state, dos, quiet);
    // A FAT16 table has at most 65536 entries of 2 bytes, or 128 KiB, so 256 KiB has room for it.
    std::vector<std::uint8_t> work(256 * 1024);
    editor.setWorkBuffer(work);
    vx::PanelHooks plain;
    // The reader's constructor is not given the editor; these hooks bring the two together, so
    // they are set before the first read.
    vx::SectorPanelHooks hooks(plain, editor);
    reader.setHooks(&hooks);

    std::vector<vx::FileEntry> list(vx::kMaxEntries);
    std::vector<vx::EntryIndex> index(vx::kMaxEntries);
    vx::Window& w = state.windows[0];
    // The window keeps plain pointers into the two vectors, so neither may be resized while the
    // reader is in use.
    w.entries = list.data();
    w.index = index.data();
    w.mask.assign("*.*");
    w.path.assign("X:\\BIG");
    // X is index 23, the drive's place in the mode table. It must stay the letter given to
    // addDriveSpec and used in the window's path.
    const auto drive = static_cast<std::size_t>('X' - 'A');

    // Sets the drive's mode, then times the rounds one by one. A read that fails, takes the other
    // route or finds a different number of entries stops the benchmark, so a time is never printed
    // under the wrong heading.
    const auto readAs = [&](std::uint8_t mode, bool sectors, std::vector<double>& times) {
        cfg.Drvmode()[drive] = mode;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            const int result = reader.readDirectory();
            times.push_back(us(Clock::now() - t0));
            // The cast turns any nonzero flag value into true, so that it can be compared with the
            // expected bool.
            if (result != 0 || static_cast<bool>(w.panel.flags & vx::PF_SECTORS) != sectors ||
                w.panel.liveCount != 1024) {
                std::fprintf(stderr, "read failed (sectors %d, %u entries)\n", sectors, w.panel.liveCount);
                return false;
            }
        }
        return true;
    };
    std::vector<double> bySectors, bySearch, fatLoads;
    if (!readAs(0x10, true, bySectors) || !readAs(0x00, false, bySearch)) return 1;

    // The search rounds ran last and left the panel without its sector flag, so the mode is set
    // back and the directory read once more before the FAT is loaded for that panel.
    cfg.Drvmode()[drive] = 0x10;
    if (reader.readDirectory() != 0) return 1;
    for (int r = 0; r < rounds; ++r) {
        // Drops the FAT held from the directory read or the round before. This is done ahead of
        // the clock, so only the load is timed.
        editor.forgetFat();
        const auto t0 = Clock::now();
        const vx::DosStatus st = editor.loadFat(w.panel, false);
        fatLoads.push_back(us(Clock::now() - t0));
        if (!vx::ok(st)) return 1;
    }

    std::printf("32 MB FAT16 image, directory of 1024 slots, %d rounds, medians\n", rounds);
    std::printf("  read from its sectors:        %10.1f us\n", median(bySectors));
    std::printf("  read through the DOS search:  %10.1f us\n", median(bySearch));
    std::printf("  load the FAT (%u sectors):    %10.1f us\n", w.panel.fatSectors, median(fatLoads));
    std::filesystem::remove_all(root);
    return 0;
}
