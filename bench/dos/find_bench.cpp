// Directory search over a host directory of many files: the time to find every entry with its
// alias, and the time for the first 1024 (one window's page). Prints its figures.
//   vx_bench_dos_find [FILES]     (default 100000)
#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"

#include <fcntl.h>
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

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    char tmpl[] = "/tmp/vxdosbench.XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    // A third valid 8.3 names, a third long names sharing a few bases, a third Japanese long names.
    for (long i = 0; i < files; ++i) {
        char name[96];
        switch (i % 3) {
        case 0: std::snprintf(name, sizeof name, "F%07ld.DAT", i); break;
        case 1: std::snprintf(name, sizeof name, "report of week %ld.text", i); break;
        default: std::snprintf(name, sizeof name, "\xe8\xb3\x87\xe6\x96\x99 %ld.txt", i); break;  // 資料
        }
        const int fd = ::open((root + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        ::close(fd);
    }

    auto state = std::make_unique<vx::DosState>();
    vx::initDosState(*state, "/");
    std::string error;
    vx::addDriveSpec(*state, "D=" + root, error);
    const vx::MachineProfile profile;

    std::vector<double> all, first;
    long found = 0;
    for (int run = 0; run < 5; ++run) {
        vx::host::HostDos dos(*state, profile);  // a fresh launcher run: nothing cached
        vx::DosFindRecord r{};
        auto t0 = Clock::now();
        long n = 0;
        for (vx::DosStatus s = dos.findFirst("D:\\*.*", 0x16, r); vx::ok(s); s = dos.findNext(r)) ++n;
        all.push_back(ms(Clock::now() - t0));
        found = n;

        vx::host::HostDos page(*state, profile);
        t0 = Clock::now();
        n = 0;
        for (vx::DosStatus s = page.findFirst("D:\\*.*", 0x16, r); vx::ok(s) && n < 1024; s = page.findNext(r)) ++n;
        first.push_back(ms(Clock::now() - t0));
    }
    // Copying 100 files into the large directory: each new file is first looked up by its long
    // name; the first look-up reads the directory, the rest follow this run's own changes.
    double createMs = 0;
    {
        vx::host::HostDos dos(*state, profile);
        const auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            const std::string name = "D:\\copied file " + std::to_string(i) + ".text";
            auto r = dos.extendedOpen(name, vx::OPEN_WRITE, 0, vx::ACTION_OPEN, true);  // exists?
            if (!r) r = dos.extendedOpen(name, vx::OPEN_WRITE, 0, vx::ACTION_CREATE | vx::ACTION_TRUNCATE, true);
            if (r) dos.close(r->handle);
        }
        createMs = ms(Clock::now() - t0) / 100;
    }
    std::printf("directory of %ld files, %ld found with aliases\n", files, found);
    std::printf("look up and create by long name: %8.1f ms per file\n", createMs);
    std::printf("find all entries:      %8.1f ms (median of 5)\n", median(all));
    std::printf("find first 1024:       %8.1f ms (median of 5)\n", median(first));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return found == files ? 0 : 2;
}
