// The loader and the test launcher in a pseudo-terminal.
#include "platform/host/terminal_reset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PtyRun {
    int exitCode = -1;     // the program's exit code, or 128 + signal
    std::string output;    // everything written to the terminal
    termios before{};      // terminal mode at start
    termios after{};       // and after the program ended
};

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs program with args in a new pseudo-terminal, with the variables of env set (an empty value
// removes the variable). Answers the terminal's device-attributes query as a terminal would.
PtyRun runInPty(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& cwd) {
    PtyRun run;
    {
        int m = -1, s = -1;
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return run;
        ::tcgetattr(s, &run.before);
        ::close(m);
        ::close(s);
    }
    winsize ws{24, 80, 0, 0};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &run.before, &ws);
    if (pid < 0) return run;
    if (pid == 0) {
        for (const auto& [k, v] : env) {
            if (v.empty()) ::unsetenv(k.c_str());
            else ::setenv(k.c_str(), v.c_str(), 1);
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(125);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool answered = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // EIO: every slave descriptor is closed
            run.output.append(buf, static_cast<std::size_t>(n));
            if (!answered && run.output.find("\x1b[c") != std::string::npos) {
                answered = true;
                [[maybe_unused]] const ssize_t w = ::write(master, "\x1b[?62c", 6);
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::tcgetattr(master, &run.after);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(master);
    return run;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class LoaderPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A short name of valid 8.3 form, so that its DOS form is the name in upper case.
        char tmpl[] = "/tmp/vxXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dosDir = "C:\\TMP\\" + upper(dir.filename().string());
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    std::map<std::string, std::string> env(const std::vector<std::string>& plan) {
        std::ofstream out(dir / "plan");
        for (const auto& l : plan) out << l << '\n';
        return {{"VX_LAUNCHER", VXTL_PATH},
                {"VX_HOME", (dir / "home").string()},
                {"VXTL_PLAN", (dir / "plan").string()},
                {"VXTL_STATE", (dir / "state").string()},
                {"VXTL_LOG", (dir / "log").string()},
                {"VX_DRIVES", ""},
                {"VX_LOADER_FD", ""},
                {"TMP", (dir / "work").string()}};
    }

    PtyRun runLoader(const std::vector<std::string>& plan, const std::vector<std::string>& args = {},
                     std::map<std::string, std::string> extra = {}, const fs::path& cwd = {}) {
        auto e = env(plan);
        for (auto& [k, v] : extra) e[k] = v;
        return runInPty(VX_PATH, args, e, (cwd.empty() ? dir / "work" : cwd).string());
    }

    std::vector<std::string> log() { return lines(slurp(dir / "log")); }

    fs::path dir;
    std::string dosDir;
};

TEST_F(LoaderPtyTest, LauncherStartedWithoutTheLoaderSaysUseLoader) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"no segment", {{"VX_LOADER_FD", ""}}},
        {"not a number", {{"VX_LOADER_FD", "abc"}}},
        {"the terminal instead of a segment", {{"VX_LOADER_FD", "0"}}},
        {"a closed descriptor", {{"VX_LOADER_FD", "77"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PtyRun run = runInPty(VXTL_PATH, {}, c.env, dir.string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("Use loader!!"), std::string::npos) << run.output;
    }
}

// Faults of the loader's own set-up end it before any launcher run, with a message.
TEST_F(LoaderPtyTest, LoaderRefusesFaultySetUp) {
    fs::path deepHome = dir;
    for (int i = 0; i < 6; ++i) deepHome /= "a1234567";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exitCode;
        const char* message;
    };
    // An executable file that is no program: the exec fails in the launcher's process.
    const fs::path notAProgram = dir / "garbage";
    std::ofstream(notAProgram) << "\x7f\x01garbage";
    fs::permissions(notAProgram, fs::perms::owner_all);
    const Case cases[] = {
        {"unknown option", {"--frobnicate"}, {}, 2, "unknown option --frobnicate"},
        {"faulty drive", {"--drive", "1=/tmp"}, {}, 1, "--drive 1=/tmp"},
        {"faulty drive list", {}, {{"VX_DRIVES", "D=relative"}}, 1, "VX_DRIVES"},
        {"no launcher", {}, {{"VX_LAUNCHER", "/nonexistent/vxwv"}}, 1, "not found"},
        {"launcher that cannot run", {}, {{"VX_LAUNCHER", notAProgram.string()}}, 127, "vx: cannot start"},
        {"home too deep for DOS", {}, {{"VX_HOME", deepHome.string()}}, 1, "too deep for a DOS path"},
        {"home that cannot be made", {}, {{"VX_HOME", (notAProgram / "home").string()}}, 1,
         "cannot create the home directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PtyRun run = runLoader({"exit 0"}, c.args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A launcher already starting when the session fails ends without a word of its own.
        EXPECT_EQ(run.output.find("Use loader!!"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "log"));
        EXPECT_TRUE(sameMode(run.before, run.after));
    }
}

// The segment is inherited by a process whose parent is not the loader: the check refuses it.
TEST_F(LoaderPtyTest, SegmentOfAnotherParentIsRefused) {
    const PtyRun run = runLoader({"exit 0"}, {}, {{"VXTL_FORK_FIRST", "1"}});
    EXPECT_EQ(run.exitCode, 0);
    const auto l = log();
    ASSERT_GE(l.size(), 2u) << slurp(dir / "log");
    EXPECT_EQ(l[0], "grandchild exit=1");
    EXPECT_NE(run.output.find("Use loader!!"), std::string::npos);
    EXPECT_EQ(l[1].rfind("start prev=00 ", 0), 0u) << l[1];
}

TEST_F(LoaderPtyTest, FirstStartSeesTheLoadersFields) {
    const PtyRun run = runLoader({"exit 0"}, {(dir / "sub").string(), "D:\\X"}, {{"TMP", ""}});
    EXPECT_EQ(run.exitCode, 0);
    const auto l = log();
    ASSERT_EQ(l.size(), 1u);
    const std::string home = dosDir + "\\HOME\\";
    const std::string args = dosDir + "\\SUB D:\\X";
    EXPECT_NE(l[0].find("prev=00 args=[" + args + "] len=" + std::to_string(args.size())), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("start=[" + dosDir + "\\WORK]"), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("program=[" + home + "VX] home=[" + home + "]"), std::string::npos) << l[0];
    // Without TMP the loader makes a private one under its home and hands it on in both forms.
    EXPECT_NE(l[0].find("envtmp=[" + home + "TMP] hosttmp=[" + (dir / "home" / "tmp").string() + "]"), std::string::npos)
        << l[0];
    EXPECT_NE(l[0].find("crit=FF caps=1"), std::string::npos) << l[0];
    for (const fs::path& p : {dir / "home", dir / "home" / "tmp"}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}

// The start directory and the path arguments reach the launcher in DOS form with 8.3 aliases; a
// start directory too deep for its 64-byte field becomes the deepest directory above it that fits.
TEST_F(LoaderPtyTest, StartDirectoryAndArgumentsInDosForm) {
    fs::path deep = dir;
    std::string deepDos = dosDir;
    std::string deepFull = dosDir;
    for (int i = 0; i < 10; ++i) {
        deep /= "a1234567";
        if (deepDos.size() + 9 <= 63) deepDos += "\\A1234567";
        deepFull += "\\A1234567";
    }
    struct Case {
        const char* what;
        fs::path cwd;
        std::string start;
        bool warned;
    };
    const Case cases[] = {
        {"long name", dir / "Long Directory Name", dosDir + "\\LONGDI~1", false},
        {"too deep", deep, deepDos, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.cwd);
        fs::remove(dir / "log");
        fs::remove(dir / "state");
        const PtyRun run = runLoader({"exit 0"}, {"file.tar.gz"}, {}, c.cwd);
        EXPECT_EQ(run.exitCode, 0);
        const auto l = log();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_NE(l[0].find("start=[" + c.start + "]"), std::string::npos) << l[0];
        EXPECT_EQ(run.output.find("too deep for DOS") != std::string::npos, c.warned);
        // A relative argument that names nothing yet: it has no alias, so it is left out.
        EXPECT_NE(l[0].find("args=[] len=0"), std::string::npos) << l[0];
        std::ofstream(c.cwd / "file.tar.gz") << "x";
        fs::remove(dir / "log");
        fs::remove(dir / "state");
        runLoader({"exit 0"}, {"file.tar.gz"}, {}, c.cwd);
        const auto again = log();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_NE(again[0].find("args=[" + (c.cwd == deep ? deepFull : c.start) + "\\FILETA~1.GZ]"), std::string::npos)
            << again[0];
    }
}

// The installed help text beside the loader reaches a home that has none; a home's own copy stays.
TEST_F(LoaderPtyTest, HelpTextIsPlacedInTheHome) {
    fs::create_directories(dir / "bin");
    fs::copy_file(VX_PATH, dir / "bin" / "vx");
    std::ofstream(dir / "bin" / "JPN.HLP") << "installed";
    auto e = env({"exit 0"});
    runInPty((dir / "bin" / "vx").string(), {}, e, dir.string());
    EXPECT_EQ(slurp(dir / "home" / "VXJPN.HLP"), "installed");
    std::ofstream(dir / "home" / "VXJPN.HLP") << "own";
    fs::remove(dir / "state");
    runInPty((dir / "bin" / "vx").string(), {}, e, dir.string());
    EXPECT_EQ(slurp(dir / "home" / "VXJPN.HLP"), "own");
}

TEST_F(LoaderPtyTest, RunRequestRunsInTheDirectoryLeftAndRestarts) {
    const PtyRun run = runLoader({
        "cd " + (dir / "sub").string(),
        "cmd pwd > where; echo \"$TMP\" > tmp",
        "cmd echo second >> where; stty raw -echo",
        "args C:\\A C:\\B",
        "exit 0x85",
        "exit 0x1",
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Both lines ran, in order, in the directory the launcher left, with TMP handed on.
    EXPECT_EQ(slurp(dir / "sub" / "where"), (dir / "sub").string() + "\nsecond\n");
    EXPECT_EQ(slurp(dir / "sub" / "tmp"), (dir / "work").string() + "\n");
    const auto l = log();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("start prev=00 args=[] len=0 ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("start prev=85 args=[C:\\A C:\\B] len=9 ", 0), 0u) << l[1];
    // The command left the terminal raw; the launcher starts again in the original mode.
    EXPECT_NE(l[1].find(" canon=1"), std::string::npos) << l[1];
}

TEST_F(LoaderPtyTest, ResidentRunGivesTheTerminalBackAndReturns) {
    const PtyRun run = runLoader({
        "cd " + dir.string(),
        "cmd stty -a > mode; exit 7",
        "resident",
        "cmd echo again > again",
        "resident",
        "cmd kill -INT 0",
        "resident",
        "exit 0",
    });
    EXPECT_EQ(run.exitCode, 0);
    const auto l = log();
    ASSERT_EQ(l.size(), 4u) << slurp(dir / "log");
    // The command saw the terminal in its normal (canonical, echoing) mode; the launcher got its raw
    // mode back and the command's status as the answer.
    const std::string mode = slurp(dir / "mode");
    EXPECT_NE(mode.find(" icanon"), std::string::npos) << mode;
    EXPECT_EQ(mode.find("-icanon"), std::string::npos) << mode;
    EXPECT_EQ(l[1], "resident rc=7 mode=kept");
    EXPECT_EQ(l[2], "resident rc=0 mode=kept");
    // Ctrl-C during a resident run ends the command only; the launcher and the loader go on.
    EXPECT_EQ(l[3], "resident rc=130 mode=kept");
    EXPECT_EQ(slurp(dir / "again"), "again\n");
}

TEST_F(LoaderPtyTest, TerminalIsGivenBackOnEveryEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> plan;
        int exitCode;
    };
    const Case cases[] = {
        {"plain quit", {"exit 2"}, 0},
        {"run-time fault", {"exit 3"}, 3},
        {"killed launcher", {"kill"}, 128 + SIGKILL},
        {"loader told to end", {"termloader"}, 128 + SIGTERM},
        {"command, then quit", {"cmd true", "exit 0x80", "exit 0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "state");
        const PtyRun run = runLoader(c.plan);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(sameMode(run.before, run.after));
        // The reset sequence follows the launcher's last output.
        const std::string reset(vx::host::terminalResetSequence());
        const auto at = run.output.rfind(reset);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, run.output.rfind("\x1b[?1049h"));
    }
}

// A command with flag K: the launcher's screen stays shown while the command writes, the rest of the
// terminal is given back; without it the main screen comes back first.
TEST_F(LoaderPtyTest, CommandWithKeptScreenWritesOverTheLaunchersScreen) {
    struct Case {
        const char* what;
        std::vector<std::string> plan;
        bool screenLeft;
    };
    const Case cases[] = {
        {"kept", {"keep", "cmd echo OUTPUT", "exit 0x80", "exit 0"}, false},
        {"not kept", {"cmd echo OUTPUT", "exit 0x80", "exit 0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "state");
        const PtyRun run = runLoader(c.plan);
        EXPECT_EQ(run.exitCode, 0);
        const auto enter = run.output.find("\x1b[?1049h");
        const auto out = run.output.find("OUTPUT");
        ASSERT_NE(enter, std::string::npos);
        ASSERT_NE(out, std::string::npos);
        const std::string between = run.output.substr(enter, out - enter);
        EXPECT_EQ(between.find("\x1b[?1049l") != std::string::npos, c.screenLeft);
        EXPECT_NE(between.find("\x1b[?1000l"), std::string::npos);  // mouse reports off all the same
    }
}

TEST_F(LoaderPtyTest, FinalDirectoryFileHoldsTheLastDirectory) {
    const fs::path cdFile = dir / "cdfile";
    const PtyRun run = runLoader(
        {
            "cd " + (dir / "sub").string(),
            "cmd true",
            "exit 0x80",
            "cd " + (dir / "home").string(),
            "exit 1",
        },
        {"--cd-file", cdFile.string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(slurp(cdFile), (dir / "home").string());
}

}  // namespace
