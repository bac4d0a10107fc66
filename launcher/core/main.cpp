// The launcher vxwv. It runs only when started by the loader: it attaches to the loader's segment,
// builds the emulated machine over the DOS state kept there, and runs start-up, the command loop
// and shut-down. Every object of the run is made here and passed by reference.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "launcher/core/command_loop.h"
#include "launcher/core/config_image.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_hooks.h"
#include "launcher/core/launcher_run.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/sector_commands.h"
#include "launcher/core/work_memory.h"
#include "launcher/fileops/file_system.h"
#include "launcher/info/drive_list.h"
#include "launcher/launch/launcher_exec.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/line_editor.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "launcher/tree/tree_cache.h"
#include "launcher/tree/tree_window.h"
#include "launcher/viewer/viewer.h"
#include "platform/host/ems_shm.h"
#include "platform/host/fat/image_dos.h"
#include "platform/host/host_dos.h"
#include "platform/host/loader_attach.h"
#include "platform/host/plain_console.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_reset.h"
#include "platform/profile.h"

namespace {

// A fault at run time ends the run with exit code 3 after its message, as DOS ends a program
// whose division faulted. The terminal gets its ordinary state back here; the loader restores its
// mode after every run.
void onFault(int signal) {
    vx::host::writeTerminalReset(STDOUT_FILENO);
    const std::string_view text = signal == SIGFPE ? "Divide error\r\n" : "Abnormal program termination\r\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(3);
}

void catchFaults() {
    struct sigaction action {};
    action.sa_handler = onFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

void writeError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The plain screen of the terminal as it was before the launcher took it: the prompt is written
// there and any key continues.
class TerminalConsole final : public vx::PlainConsole {
public:
    explicit TerminalConsole(vx::host::TerminalBios& bios) : bios_(bios) {}
    void pressAnyKey(std::string_view prompt) override { vx::host::pressAnyKeyOnPlainScreen(bios_, prompt); }

private:
    vx::host::TerminalBios& bios_;
};

int runLauncher(vx::Loader& loader) {
    const char* profileText = std::getenv("VX_PROFILE");
    const vx::MachineProfile profile = vx::parseMachineProfile(profileText != nullptr ? profileText : "");

    vx::host::HostDos hostDos(loader.dosState(), profile);
    // Drives whose medium is a FAT image file go to the FAT driver, all others to the host.
    vx::host::fat::ImageDos dos(hostDos, loader.dosState(), profile);
    vx::ConfigArea config = vx::loadLauncherConfig();
    vx::LauncherState state(config);
    vx::ProfileSystemServices system(profile);
    vx::WorkMemory memory(state, dos);

    vx::host::ShmExpandedMemory ems(profile);
    vx::HistoryStore history(state, dos, ems.present() ? &ems : nullptr, memory, loader.segment().homeDirectory());
    vx::LauncherRun run({state, dos, loader, system, memory, history});
    if (const auto failure = run.prepare()) {
        writeError(failure->message);
        return failure->exitCode;
    }

    vx::host::TerminalBios::Options options;
    options.caps = loader.terminalCaps();
    options.mouse = profile.mouse;
    options.userChars = &hostDos.names();
    vx::host::TerminalBios bios(options);
    catchFaults();
    TerminalConsole console(bios);
    vx::ScratchArena arena(0x6000, 0xC000);
    vx::TextScreen screen(bios, config, arena, state.systemFlags);
    vx::KeyInput keys(state, bios, screen, loader, run);
    vx::FileSystem files(state, dos, loader, screen, keys);
    run.setFileSystem(files);
    vx::DirectoryReader reader(state, dos, files, keys);
    vx::PanelDisplay display(state, screen, reader, files);
    vx::SortMark sort(state, dos, [&screen] { screen.beep(); });
    vx::LauncherHooks hooks(sort, history);
    // The directory entry editor of sector images: the reader and the display go through its hooks.
    std::unique_ptr<vx::SectorCommands> sectors = vx::makeSectorCommands(state, dos, files, screen, keys, sort, hooks);
    sectors->setCacheInvalidFlag(&memory.sectorCacheInvalid);
    reader.setHooks(&sectors->panelHooks());
    display.setHooks(&sectors->panelHooks());
    vx::CommandLoop loop(state, screen, keys, display, reader, files, memory, dos, sort, history);
    loop.setSectorEditor(sectors.get());
    vx::ViewerHistoryOf<vx::HistoryStore> viewerHistory(history);
    vx::Viewer viewer(state, dos, screen, keys, arena, viewerHistory, loop);
    // The help file's name is the program path (the home directory and "VX") with "JPN.HLP".
    loop.setViewer(&viewer, loader.segment().programPath());
    hooks.setViewer(&viewer);
    vx::TreeCache treeCache(state, dos, files, loader.segment().homeDirectory());
    vx::TreeWindow treeWindow(state, treeCache);
    hooks.setTree(&treeWindow);
    vx::DriveScreens driveScreens(state, screen, keys, files, dos);
    loop.setTreeScreens(&treeWindow, &driveScreens);
    vx::EditHistoryOf<vx::HistoryStore> editHistory(history);
    vx::LineEditor editor(state, screen, keys, files, editHistory, &loop);
    vx::LauncherExec exec({
        .state = state,
        .dos = dos,
        .loader = loader,
        .screen = screen,
        .keys = keys,
        .files = files,
        .reader = reader,
        .display = display,
        .sort = sort,
        .history = history,
        .resident = run,
        .pressAnyKey = [&console](std::string_view text) { console.pressAnyKey(text); },
        .suspendTerminal =
            [&bios](bool keepScreen) {
                bios.keepScreenShown(keepScreen);
                bios.suspend();
            },
        .resumeTerminal =
            [&bios] {
                bios.resume();
                bios.keepScreenShown(false);
            },
        .reopenThirdWindow = [&memory] { return memory.openThirdWindow(); },
        .view =
            [&loop](unsigned mode, std::string_view file) -> std::optional<vx::CommandSource> {
                return loop.viewFromCommand(mode, file);
            },
        .viewerLine = [&viewer] { return std::string(viewer.keptLine()); },
        .viewerLineNumber = [&viewer](unsigned where) { return unsigned{viewer.viewerLineNumber(static_cast<int>(where))}; },
        .viewerFileName = [&viewer] { return std::string(viewer.viewerPath()); },
    });
    exec.setLineEditor(&editor);
    loop.setExec(&exec);
    files.boxes().setChoiceMenu(&exec.menuBox());
    loop.setLineEditor(&editor);

    run.start(screen, console, keys, files, display);
    std::int16_t request = 0;
    if (run.viewFileGiven()) {
        request = loop.viewStartFile(run.viewFile().view());
    } else {
        // The viewer sub-window was open when the last run ended: it shows its file again.
        if (config.X_viewm() & vx::VIEWM_SUB) {
            const std::uint8_t start = state.currentWindow;
            if (viewer.setViewerPath(history.viewerPath())) {
                state.windowMode |= vx::WM_SUB_SHOWN | vx::WM_SPLIT;
                viewer.openViewerFile(vx::VMODE_PATH);
            }
            display.layoutWindows(start);
        }
        request = loop.run();
    }
    history.setViewerPath(viewer.viewerPath());
    if (viewer.fileOpen()) viewer.closeViewerFile();
    // The volume locks the editor holds are given up before the launcher ends.
    sectors->unlockAll();
    // What a narrow terminal cut is not what the next run should start with.
    display.restoreFittedSettings();
    const int code = run.shutDown(request, files);
    bios.keepScreenShown(code >= 0x80 && loader.segment().priv().keepScreen != 0);
    return code;
}

}  // namespace

int main() {
    bool loaderGaveUp = false;
    std::unique_ptr<vx::Loader> loader = vx::host::attachLoader(&loaderGaveUp);
    if (!loader) {
        if (!loaderGaveUp) writeError("\nUse loader!!\n");
        return 1;
    }
    try {
        return runLauncher(*loader);
    } catch (const vx::host::TerminalGone&) {
        return 3;
    } catch (const std::exception&) {
        writeError("Abnormal program termination\r\n");
        return 3;
    }
}
