// Image drives: the time to load the FAT of a 32 MB FAT16 image, and to read a directory of 1024
// slots from its sectors (absolute reads along its cluster chain) and through the DOS search.
// Needs mkfs.fat; prints its figures.
//   vx_bench_fat [REPEATS]     (default 50)
#include "platform/dos_state.h"
#include "platform/host/fat/block_device.h"
#include "platform/host/fat/fat_volume.h"
#include "platform/host/fat/image_dos.h"
#include "platform/host/host_dos.h"
#include "platform/profile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Creates a FAT16 image, fills one directory through ImageDos, and then times three things in each
// repeat: mounting the volume, searching the directory, and reading the same directory cluster by
// cluster. The steps of a repeat depend on each other: the sector pass needs the mounted volume
// for its cluster chain and the search record for its first cluster. The medians over the repeats
// are printed in milliseconds.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: index 25 of 50. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vx;
    using namespace vx::host::fat;
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one sample for
    // each median.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    char tmpl[] = "/tmp/vxfatbench.XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string image = dir + "/fat16.img";
    // The sbin directories are added because mkfs.fat is often installed there, outside a user's
    // PATH. The size counts blocks of 1024 bytes: 32768 of them make 32 MB.
    const std::string mkfs = "PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C -F 16 '" + image + "' 32768 >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) {
        std::printf("mkfs.fat missing: no figures\n");
        return 0;
    }

    auto state = std::make_unique<DosState>();
    initDosState(*state, "/");
    std::string error;
    addDriveSpec(*state, "X=" + image, error);
    const MachineProfile profile;
    host::HostDos hostDos(*state, profile);
    ImageDos dos(hostDos, *state, profile);
    // 1022 files and "." and "..": 1024 slots.
    dos.makeDirectory("X:\\BIG", false);
    // F and seven digits fill the eight characters of a short name, so no file needs extra slots
    // for a long name.
    for (int i = 0; i < 1022; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "X:\\BIG\\F%07d.DAT", i);
        auto h = dos.create(name, 0);
        if (h) dos.close(*h);
    }

    std::vector<double> load, sectors, search;
    std::size_t slots = 0, found = 0, fatBytes = 0;
    for (int r = 0; r < repeats; ++r) {
        // Opening the image stays outside the timed span; only the mount is counted as the FAT
        // load.
        auto file = ImageFile::open(image);
        DosError e = DosError::None;
        const auto t0 = Clock::now();
        auto volume = FatVolume::mount(*file, e);
        load.push_back(ms(Clock::now() - t0));
        if (!volume) return 1;
        fatBytes = std::size_t{volume->geometry().fatSectors} * volume->geometry().bytesPerSector;

        // The record is still needed after the search, because the sector pass takes its start
        // cluster from the reserved bytes.
        DosFindRecord rec{};
        const auto t1 = Clock::now();
        found = 0;
        if (ok(dos.findFirst("X:\\BIG\\*.*", 0x16, rec))) {
            // The entry that findFirst returned is counted before findNext is asked for another.
            do ++found;
            while (ok(dos.findNext(rec)));
        }
        search.push_back(ms(Clock::now() - t1));

        // Sector path: the directory's first cluster from the search record, then one absolute read
        // per cluster along the chain of the loaded FAT.
        const std::uint32_t first = get16(rec.reserved + 15) | (std::uint32_t{get16(rec.reserved + 17)} << 16);
        const Geometry& g = volume->geometry();
        // 1024 slots of 32 bytes are 32768 bytes. The loop checks for room before each read, so it
        // ends when the buffer is full even if the chain goes on: with clusters of 2048 bytes that
        // is after 16 reads.
        std::vector<std::uint8_t> buffer(32768);
        const auto t2 = Clock::now();
        std::size_t at = 0;
        for (std::uint32_t c = first; volume->validCluster(c) && at + g.bytesPerCluster() <= buffer.size();
             c = volume->entry(c)) {
            const auto s = dos.absoluteDiskIo(false, 'X' - 'A', true, static_cast<std::uint32_t>(volume->clusterSector(c)),
                                              static_cast<std::uint16_t>(g.sectorsPerCluster),
                                              std::span<std::uint8_t>(buffer.data() + at, g.bytesPerCluster()));
            if (s.failed) return 1;
            at += g.bytesPerCluster();
        }
        sectors.push_back(ms(Clock::now() - t2));
        // A FAT directory slot is 32 bytes, so a full buffer of 32768 bytes gives 1024.
        slots = at / 32;
    }
    std::printf("FAT load, 32 MB FAT16 image (%zu bytes of FAT): %.3f ms\n", fatBytes, median(load));
    std::printf("directory of %zu slots from its sectors: %.3f ms\n", slots, median(sectors));
    std::printf("same directory through the DOS search (%zu entries): %.3f ms\n", found, median(search));
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
