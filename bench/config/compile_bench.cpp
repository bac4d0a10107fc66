// The time to compile the shipped configuration text into a config area, as the customizer does
// once per launcher executable (reading the file included). Prints its figures.
//   vx_bench_config_compile [RUNS] [TEXT]     (default 200 runs of the shipped vx.cfg)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_area.h"
#include "customizer/compiler.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string text = argc > 2 ? argv[2] : VXCFG_PATH;
    const int machine = 3;  // the launcher vxwv

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    std::uint16_t freeSpace = 0;
    for (int i = 0; i < runs; ++i) {
        vx::ConfigArea area = vx::ConfigArea::start();
        std::ostringstream messages;
        vx::ConfigCompiler compiler(area, messages);
        const auto t0 = Clock::now();
        const std::optional<int> errors = compiler.compileConfiguration(text, machine);
        times.push_back(ms(Clock::now() - t0));
        if (!errors || *errors != 0 || !messages.str().empty()) {
            std::fprintf(stderr, "compilation of %s failed:\n%s", text.c_str(), messages.str().c_str());
            return 1;
        }
        freeSpace = compiler.freeSpace();
    }
    std::sort(times.begin(), times.end());
    std::printf("compile %s (%d runs): median %.3f ms, min %.3f ms, max %.3f ms; %u bytes free\n", text.c_str(), runs,
                times[times.size() / 2], times.front(), times.back(), freeSpace);
    return 0;
}
