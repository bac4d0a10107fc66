// Copy throughput of the copy engine over host directory drives against `cp -r` on the same
// machine in the same run: one 1 GiB file, and a tree of 10,000 small files. Prints its figures.
//
// Usage: vx_bench_copy [scratch directory] (default: $TMPDIR or /tmp). Needs about 3 GiB there.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "launcher/fileops/copy_move.h"
#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"

namespace {

using vx::bench::Clock;
using vx::bench::seconds;
namespace fs = std::filesystem;

// Builds a scratch tree, maps its src and dst directories as drives D: and E:, and wires up the
// launcher objects that the copy engine needs. BenchLoader supplies the segment behind the DOS
// state, and SilentUi answers the engine at once, so no run waits for a person. Each source is
// copied first by CopyEngine and then by a cp child process, and both times are printed with their
// ratio. A copy that ends with an error is reported on stderr but still yields a time, so the
// figures mean something only when stderr stays empty.
struct BenchLoader : vx::Loader {
    vx::LoaderSegment seg;
    vx::LoaderSegment& segment() override { return seg; }
    int runNow() override { return -1; }
};

// Never asked: every destination is new.
struct SilentUi : vx::CopyUi {
    int chooseSameName(std::string_view) override { return -1; }
    bool askNewName(std::span<char>, std::size_t) override { return false; }
    vx::DiskFullAnswer diskFull() override { return vx::DiskFullAnswer::Break; }
    void insertNewDisk() override {}
    bool escPressed() override { return false; }
    void openBand() override {}
    void closeBand() override {}
    void showPath(std::string_view) override {}
    // The engine's time includes the cost of making these calls, but no drawing.
    void showProgress(int, std::uint32_t, int, int) override {}
    void showError(std::uint8_t) override {}
};

// Runs cp through the shell and returns the wall time in seconds, which includes starting the
// shell and cp itself.
double timeCp(const std::string& from, const std::string& to) {
    const std::string cmd = "cp -r '" + from + "' '" + to + "'";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cp failed: %s\n", cmd.c_str());
    return seconds(t0, Clock::now());
}

// Removes a single file as well as a tree. The error code keeps a failed removal from throwing,
// and a path that does not exist is no error.
void dropTree(const std::string& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    std::string scratch = base + "/vxcopybench.XXXXXX";
    // mkdtemp replaces the six X characters inside the string itself, so from here on scratch
    // names the new directory.
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::create_directories(scratch + "/src/TREE");
    fs::create_directories(scratch + "/dst");

    // The fixtures: one 1 GiB file, and 100 directories of 100 files of 1-4 KB each.
    constexpr std::uint64_t kBig = 1ull << 30;
    {
        // One block of 1 MiB is written 1024 times to make the 1 GiB. The inner scope closes the
        // stream, so the file is flushed to the system before a copy starts.
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        std::ofstream out(scratch + "/src/BIG.DAT", std::ios::binary);
        for (std::uint64_t n = 0; n < kBig; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::uint64_t smallBytes = 0;
    for (int d = 0; d < 100; ++d) {
        const std::string dir = scratch + "/src/TREE/D" + std::to_string(d);
        fs::create_directories(dir);
        for (int f = 0; f < 100; ++f) {
            // Sizes run from 1024 to 4095 bytes and are the same in every run. For d = 1 and f =
            // 2, 102 * 37 = 3774, 3774 % 3072 = 702, and the file gets 1726 bytes.
            const std::size_t size = 1024 + static_cast<std::size_t>((d * 100 + f) * 37 % 3072);
            std::ofstream(dir + "/F" + std::to_string(f) + ".TXT", std::ios::binary) << std::string(size, 'a' + f % 26);
            smallBytes += size;
        }
    }

    BenchLoader loader;
    loader.seg.initialise();
    vx::DosState& ds = loader.dosState();
    vx::initDosState(ds, scratch);
    std::string error;
    if (!vx::addDriveSpec(ds, "D=" + scratch + "/src", error) || !vx::addDriveSpec(ds, "E=" + scratch + "/dst", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vx::MachineProfile profile;
    vx::host::HostDos dos(ds, profile);
    vx::ConfigArea cfg = vx::ConfigArea::start();
    cfg.set_T_width(80);
    cfg.set_T_height(24);
    cfg.set_X_copy(vx::SM_SKIP);
    vx::LauncherState state(cfg);
    state.systemFlags = vx::SF_WINDOWS | vx::SF_LONG_NAMES;
    state.dosMajor = 7;
    state.dosMinor = 10;
    state.windows[0].path.assign("D:\\");
    vx::host::TextBuffer video(80, 25);
    vx::QuietBios machine;
    vx::ScratchArena arena(0x6000, 0xC000);
    // One quiet machine object fills three of the screen's parameters.
    vx::TextScreen screen(video, machine, machine, machine, cfg, arena, state.systemFlags);
    vx::bench::NoKeys keys;
    vx::FileSystem files(state, dos, loader, screen, keys);
    vx::CopyEngine engine(state, dos, files);
    SilentUi ui;
    // The work buffer of a launcher with about 512 KB free: eight whole chunks.
    std::vector<std::uint8_t> buffer(8 * 65024);

    auto runEngine = [&](const char* name, bool directory) {
        vx::CopyRequest r;
        r.sourceDirectory = "D:\\";
        r.destinationText = "E:\\";
        r.buffer = buffer;
        auto walk = [&](const vx::EntryOperation& op) {
            vx::SelectedEntry sel;
            sel.displayName = name;
            sel.type = directory ? vx::ET_DIR : vx::ET_FILE;
            sel.attr = directory ? vx::DA_DIRECTORY : vx::DA_ARCHIVE;
            // The entry's size is cast to 32 bits; 1 GiB is 1,073,741,824 and fits.
            sel.size = directory ? 0 : static_cast<std::uint32_t>(kBig);
            return op(sel);
        };
        const auto t0 = Clock::now();
        const vx::CopyOutcome out = engine.copyMove(r, walk, ui);
        const double s = seconds(t0, Clock::now());
        if (out.code != 0) std::fprintf(stderr, "copy of %s ended with code %u\n", name, out.code);
        return s;
    };

    const double bigEngine = runEngine("BIG.DAT", false);
    const double bigCp = timeCp(scratch + "/src/BIG.DAT", scratch + "/cp-big.dat");
    // Compares the length only, not the contents.
    if (fs::file_size(scratch + "/dst/BIG.DAT") != kBig) std::fprintf(stderr, "the copy is not whole\n");
    // Both big copies go before the tree is copied. Until then the source and its two copies take
    // up about 3 GiB.
    dropTree(scratch + "/dst/BIG.DAT");
    dropTree(scratch + "/cp-big.dat");

    const double treeEngine = runEngine("TREE", true);
    // cp-tree does not exist yet, so cp -r makes it the copy of TREE instead of placing TREE
    // inside it.
    const double treeCp = timeCp(scratch + "/src/TREE", scratch + "/cp-tree");

    const double mib = 1024.0 * 1024.0;
    // The rate is 1024 MiB divided by the seconds, so 0.5 s gives 2048 MiB/s. A ratio below 1
    // means that the engine was faster than cp.
    std::printf("copy of one 1 GiB file:       engine %7.3f s (%7.1f MiB/s)   cp -r %7.3f s (%7.1f MiB/s)   engine/cp time %.2f\n",
                bigEngine, kBig / mib / bigEngine, bigCp, kBig / mib / bigCp, bigEngine / bigCp);
    std::printf("copy of 10,000 small files:   engine %7.3f s (%7.0f files/s) cp -r %7.3f s (%7.0f files/s) engine/cp time %.2f  (%.1f MiB)\n",
                treeEngine, 10000 / treeEngine, treeCp, 10000 / treeCp, treeEngine / treeCp, smallBytes / mib);
    dropTree(scratch);
    return 0;
}
