// Prints the time from pressing ENTER on a file whose association runs `true` to the end of the
// launcher's next complete screen, in an 80 x 25 pseudo-terminal, for a directory of 1000 files:
// once with the run request (the launcher ends, the loader runs the command and starts the
// launcher again, which reads the directory and paints), once with the flag S (the command runs
// while the launcher stays, which then rereads and repaints). The directory is the root of drive
// D:, so the cursor starts on a file. A screen is complete at the last
// output byte before 300 ms of silence; the figures are medians.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vx::e2e::Session;
using vx::e2e::SessionOptions;

constexpr int kQuietMs = 300;
constexpr int kRuns = 9;

// The time of the last output byte before quietMs without output.
Clock::time_point endOfBurst(Session& s, int quietMs = kQuietMs) {
    std::size_t seen = s.output().size();
    Clock::time_point last = Clock::now();
    Clock::time_point quietSince = last;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        s.pump(5);
        if (s.output().size() != seen) {
            seen = s.output().size();
            last = quietSince = Clock::now();
            continue;
        }
        if (Clock::now() - quietSince > std::chrono::milliseconds(quietMs)) break;
    }
    return last;
}

// A copy of the delivered launcher whose E_ret runs `true` for every file, with these flags.
std::string launcherWith(const fs::path& dir, const std::string& flags) {
    fs::create_directories(dir);
    fs::copy_file(VX_LAUNCHER, dir / "vxwv", fs::copy_options::overwrite_existing);
    std::ifstream in(VXCFG_PATH);
    std::ostringstream out;
    bool skipping = false;
    for (std::string line; std::getline(in, line);) {
        if (skipping) {
            const auto p = line.find_first_not_of(' ');
            if (p != std::string::npos && line[p] == '}') skipping = false;
            continue;
        }
        if (line.rfind("E_ret ", 0) == 0 && line.find('{') != std::string::npos) {
            out << "E_ret = {\n  " << flags << ",,true\n}\n";
            skipping = true;
            continue;
        }
        out << line << '\n';
    }
    std::ofstream(dir / "vx.cfg") << out.str();
    const std::string command = std::string(VXCUST_PATH) + " " + (dir / "vx.cfg").string() + " " + dir.string() +
                                " >" + (dir / "vxcust.out").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return (dir / "vxwv").string();
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vxexecbench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    const fs::path home = root / "home";
    const fs::path dir = root / "d1000";
    fs::create_directories(home);
    fs::create_directories(dir);
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%04d.txt", i);
        std::ofstream(dir / name) << i;
    }

    std::printf("ENTER on a file whose association runs `true` to the next complete screen\n");
    std::printf("1000 files, 80x25 pty, median of %d runs (a screen ends after %d ms quiet)\n", kRuns, kQuietMs);
    std::printf("%-40s %10s %10s %10s\n", "form", "median ms", "min ms", "bytes");
    const struct {
        const char* name;
        const char* flags;
    } forms[] = {{"run request (launcher ends and restarts)", ""}, {"flag S (run at once, launcher stays)", "S"}};
    for (const auto& f : forms) {
        const std::string launcher = launcherWith(root / (std::string("launcher") + f.flags), f.flags);
        if (launcher.empty()) {
            std::printf("%-40s the customizer failed\n", f.name);
            continue;
        }
        std::vector<double> times;
        std::size_t bytes = 0;
        for (int r = 0; r < kRuns; ++r) {
            SessionOptions o;
            o.argv = {VX_LOADER};
            o.cwd = dir.string();
            o.env = {"VX_HOME=" + home.string(), "VX_LAUNCHER=" + launcher, "HOME=" + home.string(),
                     "VX_PROFILE=noems", "VX_DRIVES=D=" + dir.string(), "LANG=C.UTF-8"};
            Session s(o);
            endOfBurst(s);  // the first screen
            const std::size_t before = s.output().size();
            const Clock::time_point start = Clock::now();
            s.sendKey(vx::e2e::Key::Enter);
            const Clock::time_point last = endOfBurst(s);
            times.push_back(std::chrono::duration<double, std::milli>(last - start).count());
            bytes = s.output().size() - before;
            // The command ran: the launcher gave the terminal back (it left the alternate screen).
            const bool handedOver = s.output().find("\x1b[?1049l", before) != std::string::npos;
            if (!s.running() || s.screen().text(23, 0, 8) != "[ Vexa ]" || !handedOver) {
                std::printf("%-40s the launcher did not come back\n", f.name);
                times.clear();
                break;
            }
        }
        if (times.empty()) continue;
        std::sort(times.begin(), times.end());
        std::printf("%-40s %10.1f %10.1f %10zu\n", f.name, times[times.size() / 2], times.front(), bytes);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
