// A launcher whose command loop is replaced by one line editor, so that tests can pick a path
// with Shift+ENTER through the real nested command loop. It is started by the loader like vxwv
// and carries the delivered configuration the same way; start-up paints the windows, then the
// " Copy " prompt (64 bytes, flags 7, paths) opens over them. When the edit ends the launcher
// quits and, with the terminal given back, prints
//   PICK KEY=<hex code> TEXT=<the text> MODE=<WindowMode in hex> REQUEST=<hex request left>
#include <cstdio>
#include <exception>
#include <string>

#include "launcher/core/command_loop.h"
#include "launcher/core/config_image.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_hooks.h"
#include "launcher/core/launcher_run.h"
#include "launcher/core/work_memory.h"
#include "launcher/fileops/file_system.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/line_editor.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/host/ems_shm.h"
#include "platform/host/host_dos.h"
#include "platform/host/loader_attach.h"
#include "platform/host/terminal_host.h"
#include "platform/profile.h"

namespace {

class NoConsole final : public vx::PlainConsole {
public:
    void pressAnyKey(std::string_view) override {}
};

// The editor's side of the command loop and the windows.
class LoopHost final : public vx::EditorHost {
public:
    LoopHost(vx::CommandLoop& loop, vx::PanelDisplay& display, vx::DirectoryReader& reader, vx::WorkMemory& memory)
        : loop_(loop), display_(display), reader_(reader), memory_(memory) {}
    void selectCurrentEntry() override { reader_.selectCurrentEntry(); }
    bool openThirdWindow() override { return memory_.openThirdWindow(); }
    void closeThirdWindow() override { memory_.closeThirdWindow(); }
    void layoutWindows(int window) override { display_.layoutWindows(window); }
    int commandLoop(std::uint16_t request) override { return loop_.run(request); }
    void setLoopRequest(std::uint16_t request) override { request_ = request; }
    std::uint16_t request() const { return request_; }

private:
    vx::CommandLoop& loop_;
    vx::PanelDisplay& display_;
    vx::DirectoryReader& reader_;
    vx::WorkMemory& memory_;
    std::uint16_t request_ = 0;
};

int run(vx::Loader& loader, std::string& report) {
    const char* profileText = std::getenv("VX_PROFILE");
    const vx::MachineProfile profile = vx::parseMachineProfile(profileText != nullptr ? profileText : "");
    vx::host::HostDos dos(loader.dosState(), profile);
    vx::ConfigArea config = vx::loadLauncherConfig();
    vx::LauncherState state(config);
    vx::ProfileSystemServices system(profile);
    vx::WorkMemory memory(state, dos);
    vx::host::ShmExpandedMemory ems(profile);
    vx::HistoryStore history(state, dos, ems.present() ? &ems : nullptr, memory, loader.segment().homeDirectory());
    vx::LauncherRun launcher({state, dos, loader, system, memory, history});
    if (const auto failure = launcher.prepare()) {
        std::fwrite(failure->message.data(), 1, failure->message.size(), stderr);
        return failure->exitCode;
    }

    vx::host::TerminalBios::Options options;
    options.caps = loader.terminalCaps();
    options.mouse = profile.mouse;
    options.userChars = &dos.names();
    vx::host::TerminalBios bios(options);
    NoConsole console;
    vx::ScratchArena arena(0x6000, 0xC000);
    vx::TextScreen screen(bios, config, arena, state.systemFlags);
    vx::KeyInput keys(state, bios, screen, loader, launcher);
    vx::FileSystem files(state, dos, loader, screen, keys);
    launcher.setFileSystem(files);
    vx::DirectoryReader reader(state, dos, files, keys);
    vx::PanelDisplay display(state, screen, reader, files);
    vx::SortMark sort(state, dos, [&screen] { screen.beep(); });
    vx::LauncherHooks hooks(sort, history);
    reader.setHooks(&hooks);
    display.setHooks(&hooks);
    vx::CommandLoop loop(state, screen, keys, display, reader, files, memory, dos, sort, history);
    launcher.start(screen, console, keys, files, display);
    // The windows as the first pass of the command loop shows them; the editor then opens as
    // from a command of window 0.
    for (int w : {1, 0}) {
        display.layoutWindows(w);
        display.reloadWindow();
        display.drawWindow();
    }
    display.drawBottomLine();
    reader.selectCurrentEntry();

    LoopHost host(loop, display, reader, memory);
    vx::EditHistoryOf<vx::HistoryStore> editHistory(history);
    vx::LineEditor editor(state, screen, keys, files, editHistory, &host);
    std::array<char, 65> buf{};
    const vx::KeyCode key = editor.lineEdit(" Copy ", buf, 64, 7, vx::HK_PATH);

    char line[200];
    std::snprintf(line, sizeof line, "PICK KEY=%04X TEXT=%s MODE=%04X REQUEST=%04X\n", key, buf.data(),
                  state.windowMode, host.request());
    report = line;
    return launcher.shutDown(vx::LR_QUIT, files);
}

}  // namespace

int main() {
    std::unique_ptr<vx::Loader> loader = vx::host::attachLoader();
    if (!loader) return 1;
    std::string report;
    int code = 3;
    try {
        code = run(*loader, report);
    } catch (const std::exception&) {
        return 3;
    }
    std::fputs(report.c_str(), stdout);
    return code;
}
