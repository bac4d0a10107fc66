// The viewer on a 100 MB text file over a host directory drive, beside `grep -c` on the same file
// in the same run: the time to open the file and draw the first page, to reach the bottom with
// '>', and to search forward from the top for a text that occurs only in the last line. Prints
// its figures.
//
// Usage: vx_bench_viewer [scratch directory] (default: $TMPDIR or /tmp). Needs 100 MB there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "launcher/viewer/viewer.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/profile.h"

namespace {

using vx::bench::Clock;
using vx::bench::seconds;

namespace fs = std::filesystem;
// A history that keeps nothing: additions are dropped and lookups answer with no value or an empty
// string, so no remembered position or text reaches the viewer through it.
struct NoHistory : vx::ViewerHistory {
    void historyAdd(std::string_view, std::uint8_t) override {}
    void historySetValues(std::string_view, std::uint8_t, std::uint16_t, std::uint16_t) override {}
    std::optional<std::uint16_t> historyFirstValue(std::string_view, std::uint8_t) override { return std::nullopt; }
    std::string historyGetNth(std::uint8_t, std::size_t) override { return {}; }
};

// Full-screen window 2 of an 80 x 25 screen, and the launcher's work buffer of about 400 KB.
struct BenchHost : vx::ViewerHost {
    // The viewer's constructor takes the host, so the host exists first and gets this pointer
    // afterwards. It must be set before the viewer asks for a redraw, since both redraw callbacks
    // go through it.
    vx::Viewer* viewer = nullptr;
    // Handed out as a span by freeWorkBuffer; the vector is not resized, so that span stays valid
    // as long as the host lives.
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(400 * 1024);
    vx::ViewerGeometry viewerGeometry() override { return {2, 21, 80}; }
    void layoutViewerWindow() override {}
    void layoutFileWindows() override {}
    void redrawViewerScreen() override { viewer->redrawViewer(); }
    void drawViewerWindow() override { viewer->redrawViewer(); }
    std::string helpDirectory() override { return {}; }
    std::string currentEntryDirectory() override { return {}; }
    std::string currentEntryName() override { return {}; }
    void selectCurrentEntry() override {}
    void showDosError(vx::DosError e) override { std::fprintf(stderr, "DOS error %d\n", static_cast<int>(e)); }
    // Answers each prompt as if Esc had been pressed, so nothing waits for typing; main passes the
    // search text with setSearchText instead.
    vx::KeyCode lineEdit(std::string_view, std::span<char>, std::size_t, std::uint16_t, std::uint8_t) override {
        return vx::KC_ESC;
    }
    int runKeyCommand(vx::KeyCode) override { return 0; }
    void requestFullRedraw() override {}
    std::span<std::uint8_t> freeWorkBuffer() override { return work; }
};

// Runs grep through a shell and returns the elapsed seconds, which include starting the shell and
// the process. The count that grep printed goes out through count; it stays empty if the pipe
// could not be opened or gave no line.
double timeGrep(const std::string& pattern, const std::string& file, std::string& count) {
    const std::string cmd = "grep -c '" + pattern + "' '" + file + "'";
    const auto t0 = Clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[64] = {};
    if (p) {
        if (!std::fgets(buf, sizeof buf, p)) buf[0] = '\0';
        ::pclose(p);
    }
    // Read after pclose, which waits for the command to end, so the whole run of grep is inside
    // the time.
    const auto t1 = Clock::now();
    count = buf;
    while (!count.empty() && (count.back() == '\n' || count.back() == '\r')) count.pop_back();
    return seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    // An argument on the command line wins over TMPDIR, and /tmp is the last resort.
    const std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    const std::string dir = base + "/vx_bench_viewer";
    fs::create_directories(dir);
    const std::string hostFile = dir + "/BIG.TXT";
    const std::string marker = "UNIQUE_END_MARKER";
    {
        // About 100 MB of lines of 20 to 90 bytes, the marker only in the last line.
        std::ofstream out(hostFile, std::ios::binary);
        std::string line;
        std::uint64_t written = 0;
        std::uint32_t seed = 1;
        char head[32];
        // The size is tested before each line, so the loop ends with the line that reaches
        // 100,000,000 bytes and overshoots by less than one line.
        for (std::uint64_t n = 1; written < 100u * 1000u * 1000u; ++n) {
            seed = seed * 1103515245u + 12345u;
            std::snprintf(head, sizeof head, "%09llu ", static_cast<unsigned long long>(n));
            line = head;
            // The filler of a line is one lower-case letter repeated, so the marker cannot turn up
            // before the last line.
            line.append(10 + (seed >> 16) % 70, static_cast<char>('a' + n % 26));
            line += "\r\n";
            out << line;
            written += line.size();
        }
        out << "last line " << marker << "\r\n";
    }
    // The stream was closed at the end of the block above, so the size includes everything that
    // was still buffered.
    const auto size = fs::file_size(hostFile);

    vx::MachineProfile profile;
    auto ds = std::make_unique<vx::DosState>();
    vx::initDosState(*ds, dir);
    vx::host::HostDos dos(*ds, profile);
    vx::host::TextBuffer video(80, 25);
    vx::QuietBios machine;
    vx::ConfigArea cfg = vx::ConfigArea::start();
    vx::ScratchArena arena(0x4000, 0xF000);
    vx::LauncherState state(cfg);
    vx::TextScreen screen(video, machine, machine, machine, cfg, arena, state.systemFlags);
    screen.screenInit();
    vx::bench::NoKeys keys;
    NoHistory history;
    BenchHost host;
    vx::Viewer viewer(state, dos, screen, keys, arena, history, host);
    host.viewer = &viewer;
    // The viewer takes DOS paths, so the host path is translated first; the result is empty if the
    // file has no DOS name.
    const auto dosPath = dos.dosPathOf(hostFile, false);
    if (!dosPath || !viewer.setViewerPath(*dosPath)) {
        std::fprintf(stderr, "cannot name %s for DOS\n", hostFile.c_str());
        return 1;
    }

    std::printf("viewer on %s: %llu bytes\n", hostFile.c_str(), static_cast<unsigned long long>(size));
    std::string count;

    auto t0 = Clock::now();
    if (viewer.openViewerFile(vx::VMODE_PATH) != 0) return 1;
    viewer.redrawViewer();
    auto t1 = Clock::now();
    const double open = seconds(t0, t1);
    // grep reads the whole file each time, also beside the opening step. Its count should be 1, as
    // the marker stands in one line.
    const double grepOpen = timeGrep(marker, hostFile, count);
    std::printf("  ring %zu blocks, %zu row lengths (work memory %s)\n", viewer.ringBlocks(), viewer.lengthSlots(),
                (state.systemFlags & vx::SF_VIEWER_MEMORY) ? "yes" : "no");
    std::printf("  %-44s %9.4f s   grep -c: %8.4f s (%s)\n", "open and draw the first page", open, grepOpen, count.c_str());

    t0 = Clock::now();
    viewer.viewerBottom();
    t1 = Clock::now();
    const double bottom = seconds(t0, t1);
    const double grepBottom = timeGrep(marker, hostFile, count);
    // The rate is file size over time, taking the whole file as covered: 100 MB in 0.5 s prints
    // 200 MB/s.
    std::printf("  %-44s %9.4f s   grep -c: %8.4f s (%s)  %.0f MB/s\n", "'>' to the bottom", bottom, grepBottom,
                count.c_str(), static_cast<double>(size) / 1e6 / bottom);
    std::string lastRow;
    // Row 22 is the bottom row of the viewer window (2 + 21 - 1), so its first 40 columns show
    // whether the end of the file was reached.
    for (int c = 0; c < 40; ++c) lastRow += static_cast<char>(video.at(c, 22).ch);
    std::printf("    last row shown: %s\n", lastRow.c_str());

    // The last step left the viewer at the bottom. Going back to the top, outside the timed span,
    // makes the forward search cross the whole file.
    viewer.viewerTop();
    viewer.setSearchText(marker);
    t0 = Clock::now();
    const bool found = viewer.searchForward();
    t1 = Clock::now();
    const double search = seconds(t0, t1);
    const double grepSearch = timeGrep(marker, hostFile, count);
    std::printf("  %-44s %9.4f s   grep -c: %8.4f s (%s)  %.0f MB/s, %s\n", "search forward for the text at the end",
                search, grepSearch, count.c_str(), static_cast<double>(size) / 1e6 / search,
                found ? "found" : "NOT FOUND");
    // The file is closed before its directory is deleted.
    viewer.closeViewerFile();
    fs::remove_all(dir);
    return found ? 0 : 1;
}
