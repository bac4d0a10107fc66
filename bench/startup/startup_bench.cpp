// Prints how long a program takes, in a pseudo-terminal of 80 x 25, from its start to the end of
// its first burst of output (the first complete screen), for directories of 100 and 1000 files:
// the loader vx with the delivered launcher, `ls -U1`, and nnn when it is installed. Each program
// is measured the same way: the time of the last output byte before 300 ms of silence (or before
// the program ended); the programs take turns, one run each per round, and each one's median is
// printed. Also the bytes that one cursor step (DOWN) writes to the terminal (the
// fewest of several steps, so that the once-a-second clock is not counted). Every run starts just
// after a second of the wall clock begins: the launcher's clock is next drawn a second later, far
// outside the burst, and so never lengthens it. VX_BENCH_LOADER and VX_BENCH_LAUNCHER name other
// builds of the two programs to measure in their place; VX_BENCH_SHOW_STEP=1 also prints the bytes
// of the smallest step, with control bytes escaped.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vx::e2e::Session;
using vx::e2e::SessionOptions;

constexpr int kQuietMs = 300;
constexpr int kRuns = 11;

struct Burst {
    double ms = 0;            // start to the last byte of the first burst
    std::size_t bytes = 0;    // bytes of the first burst
    std::size_t stepBytes = 0;  // bytes written for one DOWN
    std::string stepText;       // those bytes
};

// Waits for the end of a burst: kQuietMs without output after the first byte (or the end of the
// program). Returns the time of the burst's last byte.
Clock::time_point endOfBurst(Session& s, Clock::time_point start, int quietMs = kQuietMs) {
    std::size_t seen = s.output().size();
    Clock::time_point last = start;
    Clock::time_point quietSince = Clock::now();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        s.pump(5);
        if (s.output().size() != seen) {
            seen = s.output().size();
            last = Clock::now();
            quietSince = last;
            continue;
        }
        if (!s.running() && seen > 0) break;
        if (seen > 0 && Clock::now() - quietSince > std::chrono::milliseconds(quietMs)) break;
    }
    return last;
}

// Sleeps until a few milliseconds into the next second of the wall clock.
void waitForSecondStart() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec wait{};
    wait.tv_nsec = 1'000'000'000L - now.tv_nsec + 2'000'000L;
    if (wait.tv_nsec >= 1'000'000'000L) {
        wait.tv_sec = 1;
        wait.tv_nsec -= 1'000'000'000L;
    }
    while (::nanosleep(&wait, &wait) != 0) {
    }
}

const char* envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

Burst measure(SessionOptions options, bool step) {
    waitForSecondStart();
    const Clock::time_point start = Clock::now();
    Session s(std::move(options));
    const Clock::time_point last = endOfBurst(s, start);
    Burst b;
    b.ms = std::chrono::duration<double, std::milli>(last - start).count();
    b.bytes = s.output().size();
    if (step && s.running()) {
        // The answer to a key comes at once: its burst ends after 30 ms of quiet. The fewest bytes
        // of five steps leave out a step that met the clock's tick.
        b.stepBytes = SIZE_MAX;
        for (int i = 0; i < 5; ++i) {
            const std::size_t before = s.output().size();
            s.sendKey(vx::e2e::Key::Down);
            endOfBurst(s, Clock::now(), 30);
            if (s.output().size() - before < b.stepBytes) {
                b.stepBytes = s.output().size() - before;
                b.stepText = s.output().substr(before);
            }
        }
    }
    return b;
}

// The median time, and the fewest bytes of a step: the launcher's clock redraws the bottom line
// and cycles the frame colours once a second, and a step that met that tick wrote both.
Burst median(const std::vector<Burst>& runs) {
    std::vector<Burst> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const Burst& a, const Burst& b) { return a.ms < b.ms; });
    Burst m = sorted[sorted.size() / 2];
    for (const Burst& b : runs) {
        if (b.stepBytes < m.stepBytes) {
            m.stepBytes = b.stepBytes;
            m.stepText = b.stepText;
        }
    }
    return m;
}

std::string escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x1b) {
            out += "\\e";
        } else if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(from, colon - from)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        from = colon + 1;
    }
    return false;
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "vxbench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    const fs::path home = root / "home";
    fs::create_directories(home);
    const bool haveNnn = onPath("nnn");
    const std::string loader = envOr("VX_BENCH_LOADER", VX_LOADER);
    const std::string launcher = envOr("VX_BENCH_LAUNCHER", VX_LAUNCHER);
    const bool showStep = std::string(envOr("VX_BENCH_SHOW_STEP", "")) == "1";

    std::printf("start to first complete screen, 80x25 pty, median of %d runs (burst ends after %d ms quiet)\n",
                kRuns, kQuietMs);
    std::printf("%-7s %-26s %10s %10s %12s\n", "files", "program", "ms", "bytes", "step bytes");
    for (const int files : {100, 1000}) {
        const fs::path dir = root / ("d" + std::to_string(files));
        fs::create_directories(dir);
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file%04d.txt", i);
            std::ofstream(dir / name) << i;
        }
        struct Program {
            const char* name;
            std::vector<std::string> argv;
            bool step;
        };
        std::vector<Program> programs = {
            {"vx (loader + launcher)", {loader}, true},
            {"ls -U1", {"ls", "-U1"}, false},
        };
        if (haveNnn) programs.push_back({"nnn", {"nnn"}, true});
        // The programs take turns, one run each per round, so that a change in the machine's load
        // during the measurement falls on all of them alike.
        std::vector<std::vector<Burst>> runs(programs.size());
        for (int r = 0; r < kRuns; ++r) {
            for (std::size_t k = 0; k < programs.size(); ++k) {
                SessionOptions o;
                o.argv = programs[k].argv;
                o.cwd = dir.string();
                o.env = {"VX_HOME=" + home.string(), "VX_LAUNCHER=" + launcher, "HOME=" + home.string(),
                         "VX_PROFILE=noems", "VX_DRIVES", "LANG=C.UTF-8", "NNN_OPTS", "NNN_COLORS"};
                runs[k].push_back(measure(o, programs[k].step));
            }
        }
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const Program& p = programs[k];
            const Burst m = median(runs[k]);
            if (p.step) {
                std::printf("%-7d %-26s %10.1f %10zu %12zu\n", files, p.name, m.ms, m.bytes, m.stepBytes);
                if (showStep) std::printf("        step: %s\n", escaped(m.stepText).c_str());
            } else {
                std::printf("%-7d %-26s %10.1f %10zu %12s\n", files, p.name, m.ms, m.bytes, "-");
            }
        }
    }
    if (!haveNnn) std::printf("nnn is not installed: its figures are left out\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
