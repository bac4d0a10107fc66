// A small program that runs the line editor over the real terminal BIOS and key input, so that
// tests can type at it through a terminal. Its working directory is drive D: (and D:\ the current
// window's path, long names in use); the history lives in a conventional block for the run.
//
// Arguments (after an optional --query, which asks the terminal what it can do, as the loader
// does): max=N, flags=HEX, kind=N, text=TEXT (the text each edit starts with), edits=N (edits one
// after another, default 1). After the screen is left it prints one line per edit:
//   EDIT <n> KEY=<hex code> TEXT=<the text's bytes in hex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_area.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/fileops/file_system.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/screen/line_editor.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_query.h"

namespace {

struct DemoLoader final : vx::Loader {
    vx::LoaderSegment seg;
    vx::LoaderSegment& segment() override { return seg; }
    int runNow() override { return -1; }
};

struct NoResidentRuns final : vx::ResidentRunHooks {
    std::uint16_t flags = 0;
    void shrinkForResidentRun() override {}
    void regrowAfterResidentRun() override {}
    std::uint16_t& currentCommandFlags() override { return flags; }
};

struct BlockMemory final : vx::HistoryMemory {
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(vx::kHistoryBlockSize);
    std::uint8_t* takeHistoryBlock() override { return block.data(); }
    void releaseHistoryBlock() override {}
};

// Points a string keyword at a text written into the pool.
void setString(vx::ConfigArea& cfg, vx::Keyword k, std::uint16_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        cfg.setByteAt(static_cast<std::uint16_t>(address + i), static_cast<std::uint8_t>(text[i]));
    cfg.setByteAt(static_cast<std::uint16_t>(address + text.size()), 0);
    cfg.setPointer(k, address);
}

struct Result {
    vx::KeyCode key = 0;
    std::string text;
};

}  // namespace

int main(int argc, char** argv) {
    bool query = false;
    std::size_t max = 64;
    std::uint16_t flags = 0;
    std::uint8_t kind = vx::HK_COMMAND;
    std::string initial;
    int edits = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--query") query = true;
        else if (a.starts_with("max=")) max = std::strtoul(argv[i] + 4, nullptr, 10);
        else if (a.starts_with("flags=")) flags = static_cast<std::uint16_t>(std::strtoul(argv[i] + 6, nullptr, 16));
        else if (a.starts_with("kind=")) kind = static_cast<std::uint8_t>(std::strtoul(argv[i] + 5, nullptr, 10));
        else if (a.starts_with("text=")) initial = std::string(a.substr(5));
        else if (a.starts_with("edits=")) edits = std::atoi(argv[i] + 6);
    }

    DemoLoader loader;
    loader.seg.initialise();
    vx::DosState& ds = loader.dosState();
    const std::string cwd = std::filesystem::current_path().string();
    vx::initDosState(ds, cwd);
    std::string error;
    if (!vx::addDriveSpec(ds, "D=" + cwd, error) || !vx::setCurrentHostDirectory(ds, cwd)) {
        std::fprintf(stderr, "drive D: %s\n", error.c_str());
        return 2;
    }
    vx::MachineProfile profile;
    vx::host::HostDos dos(ds, profile);

    vx::ConfigArea cfg = vx::ConfigArea::start();
    cfg.set_C_space(0x07);
    cfg.set_C_winbox(0x0B);
    cfg.set_C_winbmes(0x0E);
    cfg.set_C_input(0x70);
    cfg.set_X_beep(true);
    cfg.set_X_ins(true);
    cfg.set_X_sysl(2);
    cfg.set_X_func(true);
    setString(cfg, vx::Keyword::X_schr, 0x4800, "/\\ .");
    vx::LauncherState state(cfg);
    state.systemFlags = vx::SF_WINDOWS | vx::SF_LONG_NAMES;
    state.dosMajor = 7;
    state.dosMinor = 10;
    state.windows[0].path.assign("D:\\");
    state.windows[1].path.assign("D:\\");

    std::vector<Result> results;
    {
        vx::host::TerminalBios::Options options;
        if (query) options.caps = vx::host::queryTerminalCaps(0);
        vx::host::TerminalBios bios(options);
        vx::ScratchArena arena(0x6000, 0xC000);
        vx::TextScreen screen(bios, cfg, arena, state.systemFlags);
        NoResidentRuns resident;
        vx::KeyInput keys(state, bios, screen, loader, resident);
        vx::FileSystem files(state, dos, loader, screen, keys);
        BlockMemory memory;
        vx::HistoryStore store(state, dos, nullptr, memory, "D:\\", [&screen] { screen.beep(); });
        store.historyInit();
        vx::EditHistoryOf<vx::HistoryStore> history(store);
        vx::LineEditor editor(state, screen, keys, files, history);

        screen.screenInit();
        screen.clearScreen();
        screen.putText(0, 0, 0x07, "EDITOR");
        for (int n = 0; n < edits; ++n) {
            std::array<char, 256> buf{};
            vx::strCopy(buf, initial);
            const vx::KeyCode key = editor.lineEdit(" Edit ", buf, max, flags, kind);
            results.push_back({key, std::string(vx::textOf(buf))});
        }
        screen.screenLeave();
    }
    for (std::size_t n = 0; n < results.size(); ++n) {
        std::printf("EDIT %zu KEY=%04X TEXT=", n + 1, results[n].key);
        for (unsigned char c : results[n].text) std::printf("%02X", c);
        std::printf("\n");
    }
    return 0;
}
