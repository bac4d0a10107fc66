// A stand-in for the launcher that drives the loader in tests. It does the loader check, logs what
// it finds in the segment, puts the terminal in raw mode as the launcher does, and then works off
// the steps of a plan file, one step a line, continuing at each start where the last run stopped:
//   cd DIR         make host directory DIR the current DOS directory
//   cmd TEXT       add a line to the command area
//   args TEXT      leave TEXT as the argument text
//   keep           ask for the launcher's screen to stay shown during the next command
//   resident       run the command area through the run-now entry and log the result
//   exit CODE      end the run with CODE (0x.. for hex)
//   kill           end the run by SIGKILL
//   termloader     send SIGTERM to the loader and wait for what follows
// Environment: VXTL_PLAN (plan file), VXTL_STATE (where the next step number is kept), VXTL_LOG
// (one line per event), VXTL_FORK_FIRST (start a copy of itself as a grandchild of the loader and
// log how it ended).
#include "platform/host/loader_attach.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

void log(const std::string& line) {
    const std::string path = env("VXTL_LOG");
    if (path.empty()) return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

}  // namespace

int main(int, char** argv) {
    if (!env("VXTL_FORK_FIRST").empty()) {
        ::unsetenv("VXTL_FORK_FIRST");
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], static_cast<char*>(nullptr));
            ::_exit(126);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        log("grandchild exit=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }

    bool loaderGaveUp = false;
    auto loader = vx::host::attachLoader(&loaderGaveUp);
    if (!loader) {
        if (!loaderGaveUp) std::fputs("\nUse loader!!\n", stderr);
        return 1;
    }
    vx::LoaderSegment& seg = loader->segment();
    termios atStart{};
    const bool canonical = ::tcgetattr(STDIN_FILENO, &atStart) == 0 && (atStart.c_lflag & ICANON) != 0;
    log("start prev=" + hex2(seg.previousExitCode()) + " args=[" + seg.argumentText() + "] len=" +
        std::to_string(seg.argumentLength()) + " start=[" + seg.startDirectory() + "] program=[" + seg.programPath() +
        "] home=[" + seg.homeDirectory() + "] envtmp=[" + seg.environmentValue("TMP") + "] hosttmp=[" + env("TMP") +
        "] crit=" + hex2(seg.criticalError()) + " caps=" + std::to_string(loader->terminalCaps().queried) +
        " canon=" + std::to_string(canonical ? 1 : 0));

    termios raw{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &raw) == 0;
    if (tty) {
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        std::fputs("\x1b[?1049h\x1b[?1000h", stdout);  // alternate screen and mouse reports, as the launcher
        std::fflush(stdout);
    }

    std::vector<std::string> plan;
    {
        std::ifstream in(env("VXTL_PLAN"));
        for (std::string line; std::getline(in, line);) plan.push_back(line);
    }
    std::size_t step = 0;
    {
        std::ifstream in(env("VXTL_STATE"));
        in >> step;
    }
    auto saveStep = [&] {
        std::ofstream out(env("VXTL_STATE"), std::ios::trunc);
        out << step;
    };

    std::vector<std::string> commands;
    while (step < plan.size()) {
        const std::string line = plan[step++];
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "cd") {
            if (!vx::setCurrentHostDirectory(loader->dosState(), rest)) log("cd failed " + rest);
        } else if (verb == "cmd") {
            commands.push_back(rest);
        } else if (verb == "keep") {
            seg.priv().keepScreen = 1;
        } else if (verb == "args") {
            seg.setArgumentText(rest);
        } else if (verb == "resident") {
            seg.setCommandLines(commands);
            commands.clear();
            const int rc = loader->runNow();
            termios now{};
            const bool kept = tty && ::tcgetattr(STDIN_FILENO, &now) == 0 && sameMode(now, raw);
            log("resident rc=" + std::to_string(rc) + (kept ? " mode=kept" : " mode=lost"));
        } else if (verb == "exit") {
            seg.setCommandLines(commands);
            saveStep();
            return static_cast<int>(std::strtol(rest.c_str(), nullptr, 0));
        } else if (verb == "kill") {
            saveStep();
            ::raise(SIGKILL);
        } else if (verb == "termloader") {
            saveStep();
            ::kill(::getppid(), SIGTERM);
            ::pause();
        }
    }
    saveStep();
    return 0;
}
