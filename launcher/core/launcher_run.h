// One launcher run: the checks and allocations at start, the windows restored from the loader,
// the first paint, the command loop, and the way out with its saved state, directory change and
// exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "launcher/core/command_loop.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/work_memory.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"
#include "platform/loader.h"
#include "platform/profile.h"

namespace vx {

// The version and multiplex services the system detection asks.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    // 30h: major version in the low byte, minor in the high byte.
    virtual std::uint16_t dosVersion() = 0;
    // 3306h: BX, the true version (5.50 = 3205h).
    virtual std::uint16_t trueDosVersion() = 0;
    // 160Ah: AX (0 when Windows runs in enhanced mode) and BX (its version).
    virtual std::uint16_t windowsCheck(std::uint16_t& version) = 0;
};

// The answers of the emulated machine, as its profile sets them.
class ProfileSystemServices final : public SystemServices {
public:
    explicit ProfileSystemServices(const MachineProfile& profile) : profile_(profile) {}
    std::uint16_t dosVersion() override {
        return static_cast<std::uint16_t>(profile_.dosMajor | profile_.dosMinor << 8);
    }
    std::uint16_t trueDosVersion() override { return profile_.windowsNt ? 0x3205 : 0x0A07; }
    std::uint16_t windowsCheck(std::uint16_t& version) override {
        version = profile_.windowsVersion;
        return profile_.windows ? 0 : 0x160A;
    }

private:
    MachineProfile profile_;
};

// The plain console before the screen is painted: the prompt after a command that asked for a
// key, written with the DOS string output, and the wait for any key.
class PlainConsole {
public:
    virtual ~PlainConsole() = default;
    virtual void pressAnyKey(std::string_view prompt) = 0;
};

// The list file's path from X_tmpf and the DOS form of TMP (empty when TMP is not set): X_tmpf as
// it stands when it is absolute, else joined to TMP, else in the root of the current drive. A TMP
// that would make the path longer than the 62 bytes of its buffer is not used.
std::string listFileTarget(std::string_view tmpf, std::string_view tmpDir);

// The vector the Ctrl-C handler is given: a routine of the launcher that returns at once.
inline constexpr FarPtr kIgnoreCtrlC{0x0100, 0x0110};

// Steps of start-up and shut-down that the launcher's memory block has to be set up for.
class LauncherRun final : public ResidentRunHooks {
public:
    struct Parts {
        LauncherState& state;
        Dos& dos;
        Loader& loader;
        SystemServices& system;
        WorkMemory& memory;
        HistoryStore& history;
    };
    explicit LauncherRun(const Parts& parts);

    // What ends a run before its screen exists: the text for the standard error handle and the
    // exit code.
    struct Failure {
        std::string_view message;
        int exitCode;
    };
    // Steps 2-4 (the loader check is the program entry's): detection, Ctrl-C, the memory block.
    std::optional<Failure> prepare();

    // Steps 5-13 once the screen, the key input and the panels exist.
    void start(TextScreen& screen, PlainConsole& console, KeyInput& keys, FileSystem& files, PanelDisplay& display);

    // The command loop's request in, the exit code out.
    int shutDown(std::int16_t request, FileSystem& files);

    // ResidentRunHooks.
    void shrinkForResidentRun() override;
    void regrowAfterResidentRun() override;
    std::uint16_t& currentCommandFlags() override { return commandFlags_; }

    void setFileSystem(FileSystem& files) { files_ = &files; }

    // The list file path ('@', the path, a zero) made at start.
    std::string_view listFilePath() const { return state_.listFilePath.data(); }

    // A path argument named an existing file; the viewer shows it once it exists.
    const DosPath& viewFile() const { return viewFile_; }
    bool viewFileGiven() const { return viewFileGiven_; }

private:
    void detectSystem();
    void buildListFilePath(FileSystem& files);
    // Parses one path of the argument text from pos; true when a window path resulted.
    bool parsePath(std::string_view text, std::size_t& pos, WindowPath& out);

    LauncherState& state_;
    Dos& dos_;
    Loader& loader_;
    SystemServices& system_;
    WorkMemory& memory_;
    HistoryStore& history_;
    TextScreen* screen_ = nullptr;
    FileSystem* files_ = nullptr;
    std::uint16_t commandFlags_ = 0;
    DosPath viewFile_;
    bool viewFileGiven_ = false;
};

}  // namespace vx
