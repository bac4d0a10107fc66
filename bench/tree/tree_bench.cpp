// The tree of a drive with 1023 directories (31 directories of 32 subdirectories each): the time
// to build it by scanning the host directory drive (the first scan, and later ones with the DOS
// layer's directory listings cached), and the time to read it back from its cache file. Prints
// its figures.
//   vx_bench_tree [ROUNDS]     (default 50)
#include "bench/bench_support.h"
#include "launcher/tree/tree_cache.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using vx::bench::Clock;
using vx::bench::median;
using vx::bench::us;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    char tmpl[] = "/tmp/vx_bench_tree.XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    // 31 directories plus 31 * 32 = 992 subdirectories make 1023; the root brings the tree to 1024
    // nodes.
    for (int i = 0; i < 31; ++i) {
        const std::string top = root + "/top" + std::to_string(i);
        if (::mkdir(top.c_str(), 0755) != 0) return 1;
        for (int j = 0; j < 32; ++j)
            if (::mkdir((top + "/sub" + std::to_string(j)).c_str(), 0755) != 0) return 1;
    }

    auto dosState = std::make_unique<vx::DosState>();
    vx::initDosState(*dosState, root);
    std::string error;
    // The scratch directory becomes drive D:, the drive that the cache and the window path below
    // both name.
    if (!vx::addDriveSpec(*dosState, "D=" + root, error)) return 1;
    vx::host::HostDos dos(*dosState, vx::MachineProfile{});
    vx::ConfigArea cfg = vx::ConfigArea::start();
    vx::LauncherState state(cfg);
    state.dosMajor = 7;
    vx::bench::Quiet quiet;
    vx::host::TextBuffer video(80, 25);
    vx::ScratchArena arena(0x6000, 0xC000);
    vx::TextScreen screen(video, quiet, quiet, quiet, cfg, arena, state.systemFlags);
    vx::MemoryLoader loader;
    vx::FileSystem files(state, dos, loader, screen, quiet);
    vx::TreeCache cache(state, dos, files, "D:\\");

    // Storage for the window, which keeps only pointers to it; both arrays must live as long as w
    // is used.
    std::vector<vx::FileEntry> list(vx::kMaxEntries);
    std::vector<vx::EntryIndex> index(vx::kMaxEntries);
    vx::Window& w = state.windows[0];
    w.entries = list.data();
    w.index = index.data();
    w.path.assign("D:\\");

    // The first build is timed by itself, before the DOS layer has any listing cached. Another
    // scan placed before it would spoil the cold figure.
    auto t0 = Clock::now();
    cache.buildTree(w);
    const double cold = us(Clock::now() - t0);
    // Kept as the reference count: each tree read back from the file must have as many nodes.
    const unsigned nodes = w.panel.visibleCount;

    std::vector<double> builds, reads;
    for (int r = 0; r < rounds; ++r) {
        t0 = Clock::now();
        cache.buildTree(w);
        builds.push_back(us(Clock::now() - t0));
    }
    // Writes the tree that the last build left in w, so it has to follow the builds and precede
    // the reads.
    if (cache.writeTree(w) != vx::DosError::None) return 1;
    std::uint8_t treeByte = vx::TREE_SHOWN;
    for (int r = 0; r < rounds; ++r) {
        t0 = Clock::now();
        cache.readTree(w, treeByte);
        reads.push_back(us(Clock::now() - t0));
        // Proves that the tree came from the file in the drive's root and is complete. Otherwise
        // the program ends before it prints a figure, so the time of some other source is not
        // reported as a cache read.
        if (cache.lastSource() != vx::TreeSource::RootFile || w.panel.visibleCount != nodes) return 1;
    }

    std::printf("tree of %u nodes (1023 directories and the root), %d rounds\n", nodes, rounds);
    std::printf("  build by scan, first:          %10.1f us\n", cold);
    std::printf("  build by scan, median:         %10.1f us\n", median(builds));
    // The cache file is looked up by its host path, so this must come before the scratch directory
    // is removed.
    std::printf("  read from cache file, median:  %10.1f us  (%zu bytes)\n", median(reads),
                std::filesystem::file_size(root + "/VXTREE.DAT"));
    std::filesystem::remove_all(root);
    return 0;
}
