#include "loader/loader.h"

#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/loader_attach.h"
#include "platform/host/loader_channel.h"
#include "platform/host/terminal_query.h"
#include "platform/host/terminal_reset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace vx::loader {

namespace fs = std::filesystem;

namespace {

void warn(const std::string& text) {
    const std::string line = "vx: " + text + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A directory of this user, created with mode 0700 (parents too) when missing.
bool ensurePrivateDirectory(const std::string& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::path p(dir);
        fs::path built;
        for (const auto& part : p) {
            built /= part;
            if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentHostDirectory() {
    std::string buf(4096, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.c_str());
}

bool looksLikeDosPath(std::string_view p) {
    return (p.size() >= 2 && p[1] == ':') || p.find('\\') != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command line

bool parseLoaderOptions(const std::vector<std::string>& args, LoaderOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string_view name, std::string& out) {
            if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
                out = a.substr(name.size() + 1);
                return true;
            }
            if (a != name) return false;
            if (i + 1 >= args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return true;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (value("--drive", v)) {
            if (!error.empty()) return false;
            options.drives.push_back(v);
        } else if (value("--cd-file", v)) {
            if (!error.empty()) return false;
            options.cdFile = v;
        } else if (a == "--") {
            for (++i; i < args.size(); ++i) options.paths.push_back(args[i]);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            options.paths.push_back(a);
        }
    }
    return true;
}

std::string_view loaderUsage() {
    return "usage: vx [--drive LETTER=PATH[,removable][,cdrom][,size=BYTES]]... [--cd-file FILE]\n"
           "          [PATH [PATH [PATH]]]\n"
           "Starts the file manager; the paths open in windows 0, 1 and 2.\n"
           "  --drive    adds a drive (also VX_DRIVES, entries separated by ';')\n"
           "  --cd-file  writes the directory the file manager ended in to FILE\n";
}

std::string commandScript(const std::vector<std::string>& lines) {
    std::string script;
    for (const auto& l : lines) {
        script += l;
        script += '\n';
    }
    return script;
}

std::string findLauncher(const char* launcherVariable, std::string_view selfExecutable) {
    if (launcherVariable != nullptr && *launcherVariable != '\0')
        return isExecutableFile(launcherVariable) ? std::string(launcherVariable) : std::string{};
    const fs::path self(selfExecutable);
    const fs::path dir = self.parent_path();
    for (const fs::path& candidate : {dir / "vxwv", dir.parent_path() / "launcher" / "core" / "vxwv"})
        if (isExecutableFile(candidate.string())) return candidate.string();
    return {};
}

std::string findInstalledHelp(std::string_view selfExecutable) {
    const fs::path dir = fs::path(selfExecutable).parent_path();
    for (const fs::path& candidate : {dir / "JPN.HLP", dir.parent_path() / "share" / "vx" / "JPN.HLP"}) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate.string();
    }
    return {};
}

std::string homeFromPasswd(std::string_view passwdText, unsigned uid) {
    // A user id field: decimal digits only, its value uid.
    auto isUid = [uid](std::string_view field) {
        if (field.empty() || field.size() > 10) return false;
        unsigned long long value = 0;
        for (const char c : field) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value == uid;
    };
    while (!passwdText.empty()) {
        const std::size_t end = passwdText.find('\n');
        std::string_view line = passwdText.substr(0, end);
        passwdText = end == std::string_view::npos ? std::string_view{} : passwdText.substr(end + 1);
        // name:password:uid:gid:comment:home:shell
        std::string_view fields[6];
        std::size_t count = 0;
        for (; count < 6; ++count) {
            const std::size_t colon = line.find(':');
            fields[count] = line.substr(0, colon);
            if (colon == std::string_view::npos) {
                ++count;
                break;
            }
            line.remove_prefix(colon + 1);
        }
        if (count == 6 && isUid(fields[2])) return std::string(fields[5]);
    }
    return {};
}

// The text of /etc/passwd, read directly: the name service switch would need the shared C library
// at run time, and the delivered programs are linked without it. Empty when it cannot be read.
std::string readPasswdFile() {
    std::string text;
    const int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Terminal

TerminalKeeper::TerminalKeeper() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::isatty(fd) && ::tcgetattr(fd, &saved_) == 0) {
            fd_ = fd;
            return;
        }
    }
}

void TerminalKeeper::giveBack(bool keepScreen) const {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSADRAIN, &saved_);
    constexpr std::string_view kMainScreen = "\x1b[?1049l";
    const std::string_view reset = host::terminalResetSequence();
    if (!keepScreen || !reset.ends_with(kMainScreen)) {
        host::writeTerminalReset(fd_);
        return;
    }
    std::string_view rest = reset.substr(0, reset.size() - kMainScreen.size());
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TerminalKeeper::restoreMode() const {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSADRAIN, &saved_);
}

std::optional<termios> TerminalKeeper::currentMode() const {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return std::nullopt;
    return t;
}

void TerminalKeeper::setMode(const termios& mode) const {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSADRAIN, &mode);
}

// ---------------------------------------------------------------------------------------------
// Session

LoaderSession::LoaderSession(LoaderOptions options, std::string launcherPath, std::string selfExecutable,
                             const MachineProfile& profile)
    : options_(std::move(options)),
      launcherPath_(std::move(launcherPath)),
      selfExecutable_(std::move(selfExecutable)),
      profile_(profile) {}

LoaderSession::~LoaderSession() {
    dos_.reset();  // it works on the DOS state inside the segment
    if (segment_ != nullptr) ::munmap(segment_, sizeof(LoaderSegment));
    if (segmentFd_ >= 0) ::close(segmentFd_);
    if (signalFd_ >= 0) ::close(signalFd_);
}

// The DOS form of a host path, with 8.3 aliases, as the launcher's short-name services take it.
std::optional<std::string> LoaderSession::dosPath(const std::string& hostPath) {
    if (!dos_) {
        // Only names are asked of it: it needs no DOS memory of its own.
        MachineProfile namesOnly = profile_;
        namesOnly.conventionalFree = 0;
        namesOnly.unicodeConverter = false;
        dos_ = std::make_unique<host::HostDos>(segment_->priv().dos, namesOnly);
    }
    auto r = dos_->dosPathOf(host::cleanHostPath(hostPath), false);
    if (!r) return std::nullopt;
    return *r;
}

bool LoaderSession::prepareHomeDirectory() {
    const char* vxHome = std::getenv("VX_HOME");
    if (vxHome != nullptr && *vxHome != '\0') {
        homeHost_ = vxHome;
    } else {
        const char* home = std::getenv("HOME");
        std::string base = home != nullptr ? home : "";
        if (base.empty()) base = homeFromPasswd(readPasswdFile(), static_cast<unsigned>(::geteuid()));
        if (base.empty()) {
            warn("no home directory: set VX_HOME");
            return false;
        }
        homeHost_ = base + "/.vx";
    }
    if (homeHost_[0] != '/') homeHost_ = startHost_ + "/" + homeHost_;
    homeHost_ = host::cleanHostPath(homeHost_);
    return true;
}

bool LoaderSession::makePrivateDirectories() {
    if (!ensurePrivateDirectory(homeHost_)) {
        warn("cannot create the home directory " + homeHost_ + ": " + std::strerror(errno));
        return false;
    }
    if (tmpMade_ && !ensurePrivateDirectory(tmpHost_)) {
        warn("cannot create " + tmpHost_ + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool LoaderSession::prepareProgramPath() {
    // The program path is the home directory followed by "VX"; the launcher derives the home
    // directory and the help file's name from it.
    const auto dos = dosPath(homeHost_);
    if (!dos) {
        warn("the home directory " + homeHost_ + " is on no drive");
        return false;
    }
    dos_->publishDirectory(*dos);
    std::string program = *dos;
    if (program.back() != '\\') program += '\\';
    program += "VX";
    if (!segment_->setProgramPath(program)) {
        warn("the home directory " + homeHost_ + " is too deep for a DOS path (" + program +
             " is over 63 characters): set VX_HOME to a shorter path");
        return false;
    }
    return true;
}

// A home without the help text gets the installed copy; one that has it keeps its own.
void LoaderSession::placeHelp() const {
    const fs::path target = fs::path(homeHost_) / kHelpFileName;
    std::error_code ec;
    if (fs::exists(target, ec)) return;
    const std::string source = findInstalledHelp(selfExecutable_);
    if (source.empty()) return;
    if (!fs::copy_file(source, target, fs::copy_options::skip_existing, ec) || ec)
        warn("cannot place the help text in " + homeHost_ + ": " + ec.message());
    else
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
}

// TMP in the host environment, which the launcher and every command inherit: a private
// directory in the home when it is not set.
bool LoaderSession::prepareTempDirectory() {
    const char* tmp = std::getenv("TMP");
    tmpHost_ = tmp != nullptr ? tmp : "";
    if (tmpHost_.empty()) {
        tmpHost_ = homeHost_ + "/tmp";
        tmpMade_ = true;  // made with the home directory
        ::setenv("TMP", tmpHost_.c_str(), 1);
    }
    if (tmpHost_[0] != '/') tmpHost_ = startHost_ + "/" + tmpHost_;
    return true;
}

void LoaderSession::prepareTempVariable() {
    // The launcher reads TMP from the environment block at 2Ch, in DOS form. A host TMP that has no
    // DOS form (on no drive, or too long for the block) leaves the block without TMP, and the
    // launcher then puts its list file in the root of the current drive.
    std::vector<std::pair<std::string, std::string>> vars;
    if (auto dos = dosPath(tmpHost_)) {
        dos_->publishDirectory(*dos);
        vars.emplace_back("TMP", *dos);
    }
    if (!segment_->setEnvironment(vars)) segment_->setEnvironment({});
}

// The loader's own arguments become the first argument text, each path in its DOS form; a path
// that has none, or that does not fit after the earlier ones, is left out with a warning.
void LoaderSession::prepareArguments() {
    std::string text;
    int count = 0;
    for (const std::string& p : options_.paths) {
        if (count == 3) {
            warn("more than three paths: " + p + " is ignored");
            continue;
        }
        std::optional<std::string> dos;
        if (looksLikeDosPath(p) && !p.starts_with("/")) {
            dos = p;
        } else {
            dos = dosPath(p[0] == '/' ? p : startHost_ + "/" + p);
        }
        if (!dos || dos->find(' ') != std::string::npos ||
            (text.size() + (text.empty() ? 0 : 1) + dos->size() + 1 > seg::ArgumentTextEnd - seg::ArgumentText)) {
            warn("the path " + p + " has no DOS form that fits: ignored");
            continue;
        }
        if (!text.empty()) text += ' ';
        text += *dos;
        ++count;
    }
    segment_->setArgumentText(text);
}

bool LoaderSession::prepareProcess() {
    // Signals arrive through a descriptor, so the waits below see them in order with everything
    // else; blocked from the start, they cannot end the loader while the terminal is not in its
    // original mode. Ctrl-C and Ctrl-\ belong to the command in the foreground, never to the loader.
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
    if (::sigprocmask(SIG_BLOCK, &mask, &childMask_) != 0) return false;
    signalFd_ = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (signalFd_ < 0) {
        warn(std::string("signalfd: ") + std::strerror(errno));
        return false;
    }

    startHost_ = currentHostDirectory();

    // The segment: one shared-memory object, handed to each launcher run as an inherited descriptor.
    segmentFd_ = ::memfd_create("vx-loader", MFD_CLOEXEC);
    if (segmentFd_ < 0 || ::ftruncate(segmentFd_, sizeof(LoaderSegment)) != 0) {
        warn(std::string("cannot create the loader segment: ") + std::strerror(errno));
        return false;
    }
    void* p = ::mmap(nullptr, sizeof(LoaderSegment), PROT_READ | PROT_WRITE, MAP_SHARED, segmentFd_, 0);
    if (p == MAP_FAILED) {
        warn(std::string("cannot map the loader segment: ") + std::strerror(errno));
        return false;
    }
    segment_ = new (p) LoaderSegment();
    segment_->initialise();
    segment_->priv().loaderPid = static_cast<std::int32_t>(::getpid());
    return prepareHomeDirectory() && prepareTempDirectory();
}

bool LoaderSession::prepareSession() {
    // The terminal is asked what it can do now; its answers are read once the rest is prepared.
    if (terminal_.present()) query_ = std::make_unique<host::TerminalQuery>(terminal_.fd());
    if (!makePrivateDirectories()) return false;
    DosState& dos = segment_->priv().dos;
    initDosState(dos, startHost_);
    std::string error;
    if (const char* list = std::getenv("VX_DRIVES"); list != nullptr && !addDriveList(dos, list, error)) {
        warn("VX_DRIVES: " + error);
        return false;
    }
    for (const std::string& driveEntry : options_.drives) {
        if (!addDriveSpec(dos, driveEntry, error)) {
            warn("--drive " + driveEntry + ": " + error);
            return false;
        }
    }
    // A drive given for the start directory's root takes it over: the current drive is the one
    // that holds the start directory.
    setCurrentHostDirectory(dos, startHost_);

    if (!prepareProgramPath()) return false;
    prepareTempVariable();
    placeHelp();

    // Start directory: the host working directory in DOS form. When it is too deep for the 64-byte
    // field, the deepest directory above it that fits is taken instead; one on no drive at all
    // (drives given that leave it out) gives the root of the current drive.
    std::string start = startHost_;
    bool onNoDrive = false;
    for (;;) {
        const auto d = dosPath(start);
        if (d && segment_->setStartDirectory(*d)) {
            // The launcher reads it and changes to it through its parent.
            dos_->publishDirectory(*d, true);
            if (const auto cut = d->rfind('\\'); cut != std::string::npos && cut > 2)
                dos_->publishDirectory(d->substr(0, cut));
            break;
        }
        if (start == "/" || start.empty()) {
            const std::string root = std::string(1, static_cast<char>('A' + dos.currentDrive)) + ":\\";
            segment_->setStartDirectory(root);
            warn("the start directory " + startHost_ + " is on no drive; starting in " + root);
            onNoDrive = true;
            break;
        }
        start = fs::path(start).parent_path().string();
        if (start.empty()) start = "/";
    }
    if (start != startHost_ && !onNoDrive) warn("the start directory is too deep for DOS; starting in " + start);
    segment_->setHostDirectory(startHost_);
    prepareArguments();

    if (query_) segment_->priv().caps = query_->finish();
    else segment_->priv().caps.queried = 1;
    query_.reset();
    return true;
}

// The DOS path of the current directory when the current drive's medium is a disk image
// ("X:\SUB"); empty for a host directory drive.
std::string LoaderSession::imageDirectory() const {
    const DosState& dos = segment_->priv().dos;
    if (dos.currentDrive >= kDriveCount) return {};
    const DriveEntry& d = dos.drives[dos.currentDrive];
    if (d.kind == DriveKind::None) return {};
    const std::string root(d.root, strnlen(d.root, sizeof d.root));
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::string path(1, static_cast<char>('A' + dos.currentDrive));
    path += ":\\";
    path.append(d.cwd, strnlen(d.cwd, sizeof d.cwd));
    return path;
}

// The host directory the launcher left: the current drive's current directory in the DOS state.
// A directory inside a disk image has no host form; the last host directory stands for it.
std::string LoaderSession::commandDirectory() const {
    const DosState& dos = segment_->priv().dos;
    if (dos.currentDrive < kDriveCount && imageDirectory().empty()) {
        const DriveEntry& d = dos.drives[dos.currentDrive];
        if (d.kind == DriveKind::HostDirectory) {
            const std::string root(d.root, strnlen(d.root, sizeof d.root));
            const std::string cwd(d.cwd, strnlen(d.cwd, sizeof d.cwd));
            return host::joinHostPath(root, cwd);
        }
    }
    return segment_->hostDirectory();
}

void LoaderSession::publishCommandDirectory() {
    if (!imageDirectory().empty()) return;
    if (const auto d = dosPath(segment_->hostDirectory())) dos_->publishDirectory(*d, true);
}

pid_t LoaderSession::startLauncher(int channelChildEnd) {
    // The launcher starts in a child that borrows the loader's memory until its exec; the loader
    // goes on at once (the first time it still prepares the session while the launcher loads).
    const std::string fdName = std::string(host::kLoaderFdVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, fdName.c_str(), fdName.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(fdName + std::to_string(segmentFd_));
    return spawn_.start(launcherPath_, "vxwv", env, childMask_, {segmentFd_, channelChildEnd},
                        "vx: cannot start " + launcherPath_ + ": ");
}

void LoaderSession::handleSignal(int sig, pid_t child) {
    if (sig == SIGTERM || sig == SIGHUP) {
        terminateSignal_ = sig;
        if (child > 0) ::kill(child, sig);
    }
    // SIGINT and SIGQUIT: the foreground command got them too; the loader goes on.
}

ChildEnd LoaderSession::waitChild(pid_t pid) { return waitLauncher(pid, -1); }

ChildEnd LoaderSession::waitLauncher(pid_t pid, int channel) {
    auto reaped = [&](ChildEnd& end) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r != pid) return false;
        if (WIFSIGNALED(status)) end = ChildEnd{true, WTERMSIG(status)};
        else end = ChildEnd{false, WEXITSTATUS(status)};
        return true;
    };
    ChildEnd end;
    for (;;) {
        if (reaped(end)) return end;
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {channel, POLLIN, 0}};
        // No timeout: a child end whose SIGCHLD a nested wait (a resident run) took is found by the
        // check at the top of the loop, which runs after every nested wait.
        const int r = ::poll(fds, channel >= 0 ? 2 : 1, -1);
        if (r < 0 && errno != EINTR) return ChildEnd{false, 3};
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == sizeof info) handleSignal(static_cast<int>(info.ssi_signo), pid);
        }
        if (channel >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int req = host::readResidentRequest(channel);
            if (req == 1) {
                const int status = runCommandArea(true);
                host::answerResidentRun(channel, static_cast<std::uint8_t>(status));
            } else {
                // The launcher closed its end (it is ending) or spoke nonsense: stop listening.
                channel = -1;
            }
        }
    }
}

int LoaderSession::runCommandArea(bool resident) {
    const std::vector<std::string> lines = segment_->commandLines();
    // After a launcher run the terminal was given back already; a resident run takes it from the
    // launcher that is still there, and returns it afterwards.
    const std::optional<termios> launcherMode = resident ? terminal_.currentMode() : std::nullopt;
    if (resident) {
        terminal_.giveBack(segment_->priv().keepScreen != 0);
        segment_->priv().keepScreen = 0;
    }
    int status = 0;
    if (!lines.empty() && !imageDirectory().empty()) {
        // Never run a command somewhere else than where the user asked for it, and a directory
        // of a disk image is no place a host program can start in.
        const std::string msg = "vx: " + imageDirectory() + " lies in a disk image; commands cannot start there\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, msg.data(), msg.size());
        status = 1;
    } else if (!lines.empty()) {
        const std::string dir = commandDirectory();
        const std::string script = commandScript(lines);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::sigprocmask(SIG_SETMASK, &childMask_, nullptr);
            if (::chdir(dir.c_str()) != 0) {
                // Never run a command somewhere else than where the user asked for it.
                const std::string msg = "vx: cannot change to " + dir + ": " + std::strerror(errno) + "\n";
                [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, msg.data(), msg.size());
                ::_exit(1);
            }
            ::setenv("PWD", dir.c_str(), 1);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0) {
            warn(std::string("cannot run the command: ") + std::strerror(errno));
            status = 127;
        } else {
            const ChildEnd end = waitChild(pid);
            status = end.signaled ? 128 + end.value : end.value;
        }
    }
    // A command that left the terminal in a mode of its own (a crashed editor, say) does not pass it
    // on to the launcher.
    if (launcherMode) terminal_.setMode(*launcherMode);
    else terminal_.restoreMode();
    return status & 0xFF;
}

void LoaderSession::writeCdFile() const {
    if (options_.cdFile.empty()) return;
    const std::string dir = commandDirectory();
    const int fd = ::open(options_.cdFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        warn("cannot write " + options_.cdFile + ": " + std::strerror(errno));
        return;
    }
    std::size_t done = 0;
    while (done < dir.size()) {
        const ssize_t n = ::write(fd, dir.data() + done, dir.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

int LoaderSession::run() {
    ::unsetenv(std::string(host::kLoaderFdVariable).c_str());
    if (!prepareProcess()) return 1;
    bool prepared = false;
    std::uint8_t previous = 0;
    for (;;) {
        segment_->setPreviousExitCode(previous);
        segment_->setCriticalError(kNoCriticalError);
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            warn(std::string("socketpair: ") + std::strerror(errno));
            return 1;
        }
        segment_->priv().channelFd = sv[1];
        const pid_t pid = startLauncher(sv[1]);
        ::close(sv[1]);
        if (pid < 0) {
            ::close(sv[0]);
            warn(std::string("fork: ") + std::strerror(errno));
            return 1;
        }
        // The first launcher starts while the session is prepared: the time it takes to load
        // overlaps the loader's own work. It waits for the word that the segment is filled in;
        // a session that cannot be prepared closes the channel instead, and it ends untouched.
        if (!prepared) {
            if (!prepareSession()) {
                query_.reset();
                ::close(sv[0]);
                waitChild(pid);
                return 1;
            }
            prepared = true;
        } else {
            // After a command, while the launcher loads: the home and TMP go to it again as known
            // directories (the names it would give them itself may have shifted meanwhile, since
            // an alias changes when a name beside it comes or goes: VX-HOM~2 becomes VX-HOM~1 when
            // the first of two is removed, and the launcher would keep its history in another
            // directory or in none), and the directory the command ran in, which a window shows,
            // is read ahead by the launcher as it starts.
            prepareProgramPath();
            prepareTempVariable();
            publishCommandDirectory();
        }
        host::announceSegmentReady(sv[0]);
        const ChildEnd end = waitLauncher(pid, sv[0]);
        ::close(sv[0]);
        // The directories resolved for this run served it; the next run is given its own.
        for (KnownDirectory& k : segment_->priv().dos.known) k = KnownDirectory{};
        const bool keepScreen = !end.signaled && end.value >= 0x80 && segment_->priv().keepScreen != 0;
        segment_->priv().keepScreen = 0;
        terminal_.giveBack(keepScreen);
        if (end.signaled) {
            // A launcher killed by a signal ends the loader as a shell reports such a child.
            warn("the launcher was ended by signal " + std::to_string(end.value));
            return 128 + end.value;
        }
        if (terminateSignal_ != 0) return 128 + terminateSignal_;
        const int code = end.value;
        if (code <= 2) {
            writeCdFile();
            return 0;
        }
        if (code < 0x80) return code;
        runCommandArea(false);
        if (terminateSignal_ != 0) return 128 + terminateSignal_;
        segment_->setHostDirectory(commandDirectory());
        previous = static_cast<std::uint8_t>(code);
    }
}

}  // namespace vx::loader
