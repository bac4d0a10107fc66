/*
 * Builds a throw-away directory tree with fixed time stamps, turns it into the options of a loader
 * session, and drives and reads that session's screen. A sandbox keeps the drive's root, the home,
 * the customized launcher and the end-directory file side by side in one temporary directory,
 * which its destructor removes. Tests fill the tree, stamp it, customize if needed, and only then
 * ask for options, since these copy the launcher path and profile of that moment. The input
 * helpers return once the screen is still, so that the next check reads a finished picture.
 */
#include "tests/e2e/launcher_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <utime.h>

namespace vx::e2e {

namespace fs = std::filesystem;

namespace {

void stamp(const fs::path& p) {
    utimbuf times{sandboxTime(), sandboxTime()};
    ::utime(p.c_str(), &times);
}

}  // namespace

testing::AssertionResult type(Session& s, std::string_view text) {
    // Going through unsigned char keeps a byte above 0x7F from sign-extending: 0xE9 is sent as
    // 0xE9, not 0xFFFFFFE9.
    for (const char c : text) s.sendChar(static_cast<char32_t>(static_cast<unsigned char>(c)));
    return s.waitStable();
}

testing::AssertionResult press(Session& s, Key key, int n, unsigned mods) {
    for (int i = 0; i < n; ++i) {
        s.sendKey(key, mods);
        // With n = 21 the pauses come after keys 8 and 16, and the final wait covers the last
        // five.
        if (i % 8 == 7) {
            testing::AssertionResult r = s.waitStable(50);
            if (!r) return r;
        }
    }
    return s.waitStable();
}

int rowWith(const Session& s, const std::string& text, int from) {
    const VtScreen& v = s.screen();
    for (int row = from; row < v.rows(); ++row)
        if (v.text(row, 0, v.cols()).find(text) != std::string::npos) return row;
    return -1;
}

std::time_t sandboxTime() {
    std::tm t{};
    t.tm_year = 98;
    t.tm_mon = 11;
    t.tm_mday = 12;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string runShell(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    // A command ended by a signal has no exit code and gives -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

LauncherSandbox::LauncherSandbox() {
    std::string tmpl = (fs::temp_directory_path() / "vxl-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the name of the directory made.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::path(tmpl) / "ROOT";
    home_ = fs::path(tmpl) / "home";
    fs::create_directories(root_);
    fs::create_directories(home_);
}

LauncherSandbox::~LauncherSandbox() {
    std::error_code ec;
    // Unreadable directories made by a test must be removable.
    for (auto it = fs::recursive_directory_iterator(root_.parent_path(), fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The rights are added before the increment, which is what opens this directory to descend
        // into it.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_.parent_path(), ec);
}

void LauncherSandbox::dir(const std::string& relative) {
    fs::create_directories(root_ / relative);
    stamp(root_ / relative);
}

void LauncherSandbox::file(const std::string& relative, std::size_t size) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    {
        // The inner block closes the stream before the stamp; a later flush would set a new
        // modification time.
        std::ofstream out(p, std::ios::binary);
        out << std::string(size, 'x');
    }
    stamp(p);
}

void LauncherSandbox::stampAll() {
    std::vector<fs::path> all;
    // The iterator throws on a directory it cannot open, so a test takes permissions away only
    // after stamping. The root itself is not in the list.
    for (const auto& e : fs::recursive_directory_iterator(root_)) all.push_back(e.path());
    // Deepest first, so that stamping an entry does not touch its directory afterwards.
    std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    for (const auto& p : all) stamp(p);
}

void LauncherSandbox::customize(const std::vector<std::pair<std::string, std::string>>& settings) {
    const fs::path dir = home_.parent_path() / "launcher";
    fs::create_directories(dir);
    // Each call starts again from the delivered launcher and configuration, so settings of an
    // earlier call do not carry over.
    fs::copy_file(VX_LAUNCHER, dir / "vxwv", fs::copy_options::overwrite_existing);
    std::ifstream in(VXCFG_PATH);
    std::ostringstream cfg;
    for (std::string line; std::getline(in, line);) {
        for (const auto& [key, value] : settings) {
            const std::regex pattern("^" + key + "(\\s*=\\s*)\\S+");
            std::smatch m;
            // Spacing and whatever follows the value are kept: with X_updown set to 2, "X_updown =
            // 1 rest" becomes "X_updown = 2 rest". A key that no line begins with changes nothing
            // and raises no error.
            if (std::regex_search(line, m, pattern)) line = key + m[1].str() + value + m.suffix().str();
        }
        cfg << line << '\n';
    }
    const fs::path cfgPath = dir / "vx.cfg";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(cfgPath) << cfg.str();
    const std::string command = std::string(VXCUST_PATH) + " " + cfgPath.string() + " " + dir.string() + " >" +
                                (dir / "vxcust.out").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("vxcust failed: " + command);
    launcher_ = (dir / "vxwv").string();
}

SessionOptions LauncherSandbox::options(const std::string& cwd, std::vector<std::string> args) const {
    SessionOptions o;
    o.argv = {VX_LOADER, "--cd-file", cdFile().string()};
    for (auto& a : args) o.argv.push_back(std::move(a));
    o.env = {"VX_HOME=" + home_.string(), "VX_LAUNCHER=" + launcher_, "VX_DRIVES=D=" + root_.string(), "VX_PROFILE=" + profile,
             "LANG=C.UTF-8", "TMP"};
    o.cwd = (root_ / cwd).string();
    o.rows = 25;
    o.cols = 80;
    return o;
}

std::string LauncherSandbox::endDirectory() const {
    std::ifstream in(cdFile());
    std::string line;
    // A missing or empty file leaves the line empty.
    std::getline(in, line);
    return line;
}

int barRow(const VtScreen& v, int col) {
    for (int r = 1; r < 23; ++r) {
        // The high four bits hold the background: 0x0E gives 0 and is passed over, 0x1E gives 1
        // and counts as the bar.
        if ((v.pcAttribute(r, col) >> 4) != 0) return r;
    }
    return -1;
}

testing::AssertionResult launcherReady(Session& s) {
    testing::AssertionResult r = s.waitForText("[ Vexa ] Version 1.15(Dec 12 1998)", 23);
    if (!r) return r;
    return s.waitStable(200);
}

}  // namespace vx::e2e
