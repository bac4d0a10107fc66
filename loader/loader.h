// The loader `vx`: lends the launcher its segment, starts the launcher as its child, runs the
// commands the launcher leaves and starts it again, and gives the terminal back in its original
// state around every command and after every launcher run.
#pragma once

#include "loader/launcher_spawn.h"
#include "platform/loader_segment.h"
#include "platform/profile.h"

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

namespace vx::host {
class HostDos;
class TerminalQuery;
}

namespace vx::loader {

struct LoaderOptions {
    std::vector<std::string> drives;  // --drive LETTER=PATH[,...], in order
    std::string cdFile;               // --cd-file FILE: the final host directory goes there
    std::vector<std::string> paths;   // window paths (host or DOS form)
    bool help = false;
};

// Parses the command line; false with a message in error for an unknown option or a missing value.
bool parseLoaderOptions(const std::vector<std::string>& args, LoaderOptions& options, std::string& error);

// The text of --help.
std::string_view loaderUsage();

// The /bin/sh script for the lines of the command area: one command per line.
std::string commandScript(const std::vector<std::string>& lines);

// Where the launcher is: $VX_LAUNCHER when set, else "vxwv" in the directory of the loader's own
// executable, else the build tree's launcher/core/vxwv beside the loader's folder. Empty when none
// of them is an executable file.
std::string findLauncher(const char* launcherVariable, std::string_view selfExecutable);

// The help text the launcher opens from the home directory ("VX" + "JPN.HLP"), and where the
// installed copy is looked for: "JPN.HLP" beside the loader's executable, else in ../share/vx.
inline constexpr std::string_view kHelpFileName = "VXJPN.HLP";
std::string findInstalledHelp(std::string_view selfExecutable);

// The home directory of user uid in the text of /etc/passwd: the sixth field of the first line
// whose third field is uid; empty when no line has it. readPasswdFile gives the file's text.
std::string homeFromPasswd(std::string_view passwdText, unsigned uid);
std::string readPasswdFile();

// How a child ended.
struct ChildEnd {
    bool signaled = false;
    int value = 0;  // exit code, or signal number when signaled
};

// The terminal the loader was started on, its mode at start, and the way back to it.
class TerminalKeeper {
public:
    TerminalKeeper();  // finds the terminal among descriptors 0, 1, 2 and saves its mode
    int fd() const { return fd_; }
    bool present() const { return fd_ >= 0; }
    // Original mode and the reset sequence (screen, mouse, keyboard, colours, cursor).
    // With keepScreen the terminal stays on the screen it shows (the launcher's screen), so that
    // a command with flag K writes over it.
    void giveBack(bool keepScreen = false) const;
    // Only the original mode: after a command, whose output the reset sequence's cursor restore
    // would disturb.
    void restoreMode() const;
    // The mode the terminal has now, so that a resident run can hand it back to the launcher.
    std::optional<termios> currentMode() const;
    void setMode(const termios& mode) const;

private:
    int fd_ = -1;
    termios saved_{};
};

class LoaderSession {
public:
    LoaderSession(LoaderOptions options, std::string launcherPath, std::string selfExecutable,
                  const MachineProfile& profile);
    ~LoaderSession();
    LoaderSession(const LoaderSession&) = delete;
    LoaderSession& operator=(const LoaderSession&) = delete;

    // Sets everything up, runs the launcher cycle and returns the loader's exit code.
    int run();

private:
    // Before the first launcher starts: signals, the segment, and the names of the home and
    // temporary directories on the host (the launcher inherits TMP).
    bool prepareProcess();
    // While the first launcher is starting: the terminal query, the home and temporary
    // directories, and everything the launcher finds in the segment once told so.
    bool prepareSession();
    bool prepareHomeDirectory();
    bool makePrivateDirectories();
    bool prepareProgramPath();
    void placeHelp() const;
    bool prepareTempDirectory();
    void prepareTempVariable();
    void prepareArguments();
    std::optional<std::string> dosPath(const std::string& hostPath);
    std::string commandDirectory() const;
    std::string imageDirectory() const;
    // Marks the directory the last command ran in for the next launcher to read ahead.
    void publishCommandDirectory();
    pid_t startLauncher(int channelChildEnd);
    ChildEnd waitLauncher(pid_t pid, int channel);
    ChildEnd waitChild(pid_t pid);
    // Runs the command area; resident runs hand the launcher its terminal mode back afterwards.
    int runCommandArea(bool resident);
    void handleSignal(int sig, pid_t child);
    void writeCdFile() const;

    LoaderOptions options_;
    std::string launcherPath_;
    std::string selfExecutable_;
    MachineProfile profile_;
    TerminalKeeper terminal_;
    int segmentFd_ = -1;
    LoaderSegment* segment_ = nullptr;
    int signalFd_ = -1;
    sigset_t childMask_{};       // the signal mask the loader was started with, for its children
    std::string startHost_;      // the host working directory at start
    std::string homeHost_;
    std::string tmpHost_;        // TMP as a host path
    bool tmpMade_ = false;       // TMP is the loader's own directory under the home
    std::unique_ptr<host::TerminalQuery> query_;  // the terminal's answers, read once prepared
    int terminateSignal_ = 0;    // SIGTERM or SIGHUP received: end once the child is gone
    std::unique_ptr<host::HostDos> dos_;  // DOS names of host paths, over the segment's DOS state
    LauncherSpawn spawn_;                 // what the launcher's child reads until its exec
};

}  // namespace vx::loader
