// The sort engine on one full window: the time to sort 1024 entries (random names, sizes, dates,
// some directories and long-name runs) in each mode, and the time of a reload of a 1024-entry host
// directory through the DOS search followed by the sort. Prints its figures.
//   vx_bench_sort [ROUNDS]     (default 200)
#include "bench/bench_support.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vx::bench::Clock;
using vx::bench::median;
using vx::bench::us;

// Builds one full list from rng. The number of draws per entry varies with the branches below, so
// adding or dropping a draw changes every value that follows it, in this list and in whatever main
// draws afterwards.
std::vector<vx::FileEntry> randomList(std::mt19937& rng) {
    std::vector<vx::FileEntry> list(vx::kMaxEntries);
    for (std::size_t i = 0; i < list.size(); ++i) {
        vx::FileEntry& e = list[i];
        // The field is filled with spaces first because the loop below writes only len letters: a
        // name of 3 letters keeps its remaining positions blank, as DOS stores it. The extension
        // is then overwritten in full.
        std::memset(e.name, ' ', 11);
        // About one entry in eight is a long-name part. The last entry is excluded, so a run of
        // such parts has a plain file or a directory after it.
        const bool longName = i + 1 < list.size() && rng() % 8 == 0;
        const int len = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) e.name[k] = static_cast<std::uint8_t>('A' + rng() % 26);
        for (int k = 0; k < 3; ++k) e.ext[k] = static_cast<std::uint8_t>('A' + rng() % 26);
        // A long-name part takes its attribute without another draw; of the rest, about one in ten
        // becomes a directory.
        e.attr = longName ? vx::ATTR_LONGNAME : (rng() % 10 == 0 ? vx::ATTR_DIRECTORY : vx::ATTR_ARCHIVE);
        e.setSize(static_cast<std::uint32_t>(rng()));
        e.setDate(static_cast<std::uint16_t>(rng()));
        e.setTime(static_cast<std::uint16_t>(rng()));
    }
    // Entry 0 may have been drawn as a long-name part; it is turned into a plain file, so the list
    // does not open inside a long-name run.
    if (list[0].attr == vx::ATTR_LONGNAME) list[0].attr = vx::ATTR_ARCHIVE;
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and max raises that, like a negative count, to one
    // round, so the medians have a sample to work on.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // The fixed seed makes each run sort the same list, so figures from two builds can be
    // compared.
    std::mt19937 rng(1998);
    const std::vector<vx::FileEntry> original = randomList(rng);
    std::vector<vx::EntryIndex> originalIndex(vx::kMaxEntries);
    for (std::size_t i = 0; i < originalIndex.size(); ++i) {
        // The index runs parallel to the list, slot i for entry i, and its type has to agree with
        // the attribute. Directories are given ET_FILE here too.
        originalIndex[i].type = original[i].attr == vx::ATTR_LONGNAME ? vx::ET_LONGNAME : vx::ET_FILE;
        // About a third of the entries are marked, which gives the two mark modes something to
        // order by.
        originalIndex[i].mark = rng() % 3 == 0;
    }

    std::printf("sort of %zu entries, median of %d rounds\n", vx::kMaxEntries, rounds);
    std::vector<vx::FileEntry> list;
    std::vector<vx::EntryIndex> index;
    // Looked up as mode - 1, so the names must stand in the order of the mode numbers, with one
    // for each mode up to kSortModeCount.
    static const char* const kModes[] = {"Name -> ext",   "Ext -> name",   "file Size",    "Time stamp",
                                         "R)Name -> ext", "R)Ext -> name", "R)file Size",  "R)Time stamp",
                                         "Mark",          "R)Mark",        "Attribute"};
    for (std::uint8_t mode = 1; mode <= vx::kSortModeCount; ++mode) {
        std::vector<double> random, sorted;
        for (int r = 0; r < rounds; ++r) {
            // Both arrays are put back before the clock starts, so each round sorts the same
            // random order and the copying is not timed.
            list = original;
            index = originalIndex;
            auto t0 = Clock::now();
            vx::sortRange(list.data(), index.data(), 0, list.size(), mode, 0x1F);
            random.push_back(us(Clock::now() - t0));
            t0 = Clock::now();
            // Runs on the result of the first sort in the same mode, which makes this the already
            // sorted case.
            vx::sortRange(list.data(), index.data(), 0, list.size(), mode, 0x1F);
            sorted.push_back(us(Clock::now() - t0));
        }
        std::printf("  mode %2d %-14s random order %9.1f us   already sorted %9.1f us\n", mode, kModes[mode - 1],
                    median(random), median(sorted));
    }

    // A reload with sort: 1022 files in a host directory read through the DOS search, then sorted
    // by size (the directory order is already the names' byte order).
    char tmpl[] = "/tmp/vxsortbench.XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why tmpl is an array and root
    // is taken from it only afterwards.
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    for (std::size_t i = 0; i + 2 < vx::kMaxEntries; ++i) {
        char name[32];
        // One letter and seven digits fill the eight places of a DOS name: 42 gives F0000042.DAT.
        // A number drawn twice opens the same file again, so the directory can hold slightly fewer
        // files than the loop has turns.
        std::snprintf(name, sizeof name, "F%07u.DAT", static_cast<unsigned>(rng() % 10000000));
        const int fd = ::open((root + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        // Sets a size from 0 to 99999 without writing any data; the sort by size needs only the
        // length.
        if (::ftruncate(fd, static_cast<off_t>(rng() % 100000)) != 0) return 1;
        ::close(fd);
    }
    auto dosState = std::make_unique<vx::DosState>();
    vx::initDosState(*dosState, root);
    std::string error;
    if (!vx::addDriveSpec(*dosState, "D=" + root, error)) return 1;
    vx::host::HostDos dos(*dosState, vx::MachineProfile{});
    vx::ConfigArea cfg = vx::ConfigArea::start();
    for (auto& m : cfg.Drvmode()) m = 0;
    vx::LauncherState state(cfg);
    state.dosMajor = 7;
    state.dosMinor = 10;
    state.systemFlags = vx::SF_WINDOWS | vx::SF_LONG_NAMES;
    // The window holds plain pointers to these two arrays, so they must outlive the reader and
    // keep their size.
    std::vector<vx::FileEntry> entries(vx::kMaxEntries);
    std::vector<vx::EntryIndex> words(vx::kMaxEntries);
    state.windows[0].entries = entries.data();
    state.windows[0].index = words.data();
    state.windows[0].mask.assign("*.*");
    vx::bench::Quiet quiet;
    vx::host::TextBuffer video(80, 25);
    vx::ScratchArena arena(0x6000, 0xC000);
    vx::TextScreen screen(video, quiet, quiet, quiet, cfg, arena, state.systemFlags);
    vx::MemoryLoader loader;
    vx::FileSystem files(state, dos, loader, screen, quiet);
    vx::DirectoryReader reader(state, dos, files, quiet);
    vx::SortMark sortMark(state, dos);
    state.windows[0].path.assign("D:\\");
    std::vector<double> readOnly, withSort;
    // A tenth of the rounds, but at least one: 200 gives 20, and 5 gives 1.
    for (int r = 0; r < std::max(1, rounds / 10); ++r) {
        auto t0 = Clock::now();
        if (reader.readDirectory() != 0) return 1;
        readOnly.push_back(us(Clock::now() - t0));
        t0 = Clock::now();
        // The directory is read again inside the timed span, so this figure covers read and sort
        // together; the sort alone is roughly the difference of the two medians.
        if (reader.readDirectory() != 0) return 1;
        sortMark.sortEntries(vx::SORT_SIZE);
        withSort.push_back(us(Clock::now() - t0));
    }
    std::printf("reload of a %u-entry host directory: read %9.1f us   read and sort by size %9.1f us\n",
                state.windows[0].panel.visibleCount, median(readOnly), median(withSort));
    std::filesystem::remove_all(root);
    return 0;
}
