/*
 * Turns host directories under a test root into drive D: and reads them into the window lists
 * through the DOS layer that the expander also uses. Files have to be created before loadWindow
 * reads them; cursorOn and mark then find entries by host name in the loaded lists. ScriptedHost
 * answers the expander from prepared tables and queues and records what it was asked. command and
 * runAll stand in for the execution driver when only the expander is tested, and runShell passes a
 * finished line to /bin/sh.
 */
#include "launcher/launch/tests/launch_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vx::testing {

namespace {

// The entry at index of the active window as the current entry, as selectCurrentEntry makes it.
void describe(LauncherState& state, std::size_t index) {
    const Window& w = state.active();
    const FileEntry& e = w.entries[index];
    CurrentEntry& cur = state.current;
    cur.index = static_cast<std::uint16_t>(index);
    cur.word = w.index[index];
    // The raw name is the 11 padded bytes without a dot, the form association patterns are matched
    // against; the zero byte after them ends it as a text.
    std::memcpy(cur.rawName.data(), e.raw(), 11);
    cur.rawName[11] = 0;
    std::string base(reinterpret_cast<const char*>(e.name), 8);
    std::string ext(reinterpret_cast<const char*>(e.ext), 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    // Taken before the extension is joined on. README and TXT give the base name README and the
    // display name README.TXT; without an extension no dot is added.
    cur.baseName.assign(base.substr(0, base.find(' ')));
    if (!ext.empty()) base += "." + ext;
    cur.displayName.assign(base);
    cur.directory = w.path;
}

// Gives the last part of the host path, which is the long name behind a DOS name, or an empty
// string when the DOS path has no host path.
std::string hostBaseName(Dos& dos, const std::string& dosPath) {
    const auto host = dos.hostPathOf(dosPath);
    if (!host) return {};
    return host->substr(host->rfind('/') + 1);
}

std::string dosEntryPath(const Window& w, const FileEntry& e) {
    std::string base(reinterpret_cast<const char*>(e.name), 8);
    std::string ext(reinterpret_cast<const char*>(e.ext), 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    if (!ext.empty()) base += "." + ext;
    std::string path(w.path.view());
    if (path.back() != '\\') path += '\\';
    return path + base;
}

}  // namespace

bool ScriptedHost::lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                            std::uint16_t flags, std::uint8_t historyType) {
    // Recorded before the answer is applied, so edits holds the text as it was offered to the
    // user.
    edits.push_back({std::string(title), std::string(buffer.data()), maxLength, flags, historyType});
    // With no answers left the edit counts as ENTER on the unchanged text; an answer without a
    // value stands for a cancelled edit.
    if (answers.empty()) return true;
    const auto answer = answers.front();
    answers.pop_front();
    if (!answer) return false;
    // Cut to both the edit limit and the buffer, keeping one byte for the final zero. The buffer
    // must hold at least one byte, or size() - 1 would wrap round.
    const std::size_t n = std::min({answer->size(), maxLength, buffer.size() - 1});
    std::memcpy(buffer.data(), answer->data(), n);
    buffer[n] = 0;
    return true;
}

std::string ScriptedHost::historyGetNth(std::uint8_t type, unsigned n) {
    const auto it = history.find(type);
    if (it == history.end() || n >= it->second.size()) return {};
    return it->second[n];
}

std::string ScriptedHost::loaderEnv(std::string_view name) {
    const auto it = env.find(std::string(name));
    return it == env.end() ? std::string() : it->second;
}

bool ScriptedHost::writeSelectionList(CommandFlags flags) {
    if (listFails) return false;
    // The + 1 skips the @ that stands in front of the list file's path.
    const auto path = dos->hostPathOf(std::string_view(state->listFilePath.data() + 1));
    if (!path) return false;
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    const Window& w = state->active();
    const auto put = [&](std::size_t i) {
        out << hostBaseName(*dos, dosEntryPath(w, w.entries[i]));
        // Only real subdirectories get the wildcard; the . and .. entries have types of their own
        // and are written plain.
        if (w.index[i].type == ET_DIR && (flags & CF_A)) out << "/*";
        out << '\n';
    };
    bool any = false;
    for (std::size_t i = 0; i < w.panel.visibleCount; ++i)
        if (w.index[i].marked()) {
            put(i);
            any = true;
        }
    // Without marks the list holds the current entry alone, so it is not left empty.
    if (!any) put(state->current.index);
    ++listsWritten;
    return static_cast<bool>(out);
}

void ScriptedHost::selectCurrentEntry() { describe(*state, static_cast<std::size_t>(state->active().currentIndex())); }

// The returned view points into the menus table, so that entry must stay unchanged while the
// command runs. flags is written only when the menu exists.
std::optional<std::string_view> ScriptedHost::showSubMenu(unsigned menu, int left, int top, CommandFlags& flags) {
    menusShown.push_back(menu);
    (void)left;
    (void)top;
    const auto it = menus.find(menu);
    if (it == menus.end()) return std::nullopt;
    flags = it->second.second;
    return std::string_view(it->second.first);
}

int ScriptedHost::runSubAssociation(unsigned group) {
    const auto it = groups.find(group);
    if (it == groups.end()) return 1;
    // Set before the nested expansion, so that the expander treats the rest of the run as an
    // association whose further files must match the pattern.
    expander->run().options |= XO_ASSOCIATION | XO_MATCH_PATTERN;
    return expander->expandTemplate(it->second);
}

// The order matters: the drive has to be in dosState before HostDos is built on it. The expander
// takes the host, and the host needs the expander for nested expansions, so that pointer is filled
// in last.
LaunchTest::LaunchTest() : cfg(ConfigArea::start()), dosState(std::make_unique<DosState>()) {
    initDosState(*dosState, root);
    std::string error;
    if (!addDriveSpec(*dosState, "D=" + root, error)) ADD_FAILURE() << error;
    dos = std::make_unique<host::HostDos>(*dosState, MachineProfile{});
    state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;
    state.dosMajor = 7;
    state.dosMinor = 10;
    attachWindowLists(state);
    const std::string list = "@D:\\FILES.$$$";
    std::memcpy(state.listFilePath.data(), list.c_str(), list.size() + 1);
    host.state = &state;
    host.dos = dos.get();
    expander = std::make_unique<TemplateExpander>(state, *dos, host);
    host.expander = expander.get();
}

void LaunchTest::file(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void LaunchTest::dir(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(root) / relative);
}

void LaunchTest::loadWindow(int w, const std::string& dosDir) {
    Window& win = state.windows[w];
    win.path.assign(dosDir);
    dos->resetDisk();
    std::string pattern = dosDir;
    if (pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
    DosFindRecord rec{};
    std::size_t n = 0;
    // The attribute mask 16h adds hidden (02h), system (04h) and directory (10h) entries to the
    // plain files. The count check keeps the loop inside the fixed lists.
    for (DosStatus s = dos->findFirst(pattern, 0x16, rec); ok(s) && n < kMaxEntries; s = dos->findNext(rec)) {
        FileEntry e{};
        // Eleven blanks cover the name and the extension behind it, so short names are padded as
        // in a DOS directory.
        std::memset(e.name, ' ', 11);
        const std::string name(rec.name);
        // Handled apart, because a split at the first dot would leave these two names with an
        // empty base.
        if (name == "." || name == "..") {
            std::memcpy(e.name, name.data(), name.size());
        } else {
            const std::size_t dot = name.find('.');
            // Without a dot find gives npos and the minimum is 8, so the whole name is taken.
            // README.TXT has its dot at 6, giving README and, from 7 on, TXT.
            const std::string base = name.substr(0, std::min<std::size_t>(dot, 8));
            std::memcpy(e.name, base.data(), base.size());
            if (dot != std::string::npos) {
                const std::string ext = name.substr(dot + 1, 3);
                std::memcpy(e.ext, ext.data(), ext.size());
            }
        }
        e.attr = rec.attr;
        lists[w][n] = e;
        indexes[w][n].type = name == "." ? ET_DOT : name == ".." ? ET_DOTDOT : (rec.attr & ATTR_DIRECTORY) ? ET_DIR : ET_FILE;
        indexes[w][n].mark = 0;
        ++n;
    }
    win.panel.visibleCount = static_cast<std::uint16_t>(n);
    // An empty window gets 0 and not -1.
    win.last = static_cast<std::int16_t>(n == 0 ? 0 : n - 1);
    win.top = 0;
    win.cursor = 0;
    win.markCount = 0;
}

// Compares host names exactly, case included. An unknown name fails the test but returns 0, so the
// caller goes on with a valid-looking index.
int LaunchTest::indexOf(int w, const std::string& hostName) {
    const Window& win = state.windows[w];
    for (std::size_t i = 0; i < win.panel.visibleCount; ++i)
        if (hostBaseName(*dos, dosEntryPath(win, win.entries[i])) == hostName) return static_cast<int>(i);
    ADD_FAILURE() << "no entry " << hostName;
    return 0;
}

void LaunchTest::cursorOn(int w, const std::string& hostName) {
    // With top at 0 the cursor row equals the entry's index.
    state.windows[w].top = 0;
    state.windows[w].cursor = static_cast<std::int16_t>(indexOf(w, hostName));
    // The current entry belongs to the active window, so moving the other window's cursor leaves
    // it alone. currentWindow must be set before this call.
    if (w == state.currentWindow) describe(state, static_cast<std::size_t>(state.windows[w].cursor));
}

void LaunchTest::mark(int w, const std::vector<std::string>& hostNames) {
    for (const auto& n : hostNames) {
        indexes[w][indexOf(w, n)].mark = 1;
        // Counted once per name given, so a name listed twice would make the count larger than the
        // number of marks.
        ++state.windows[w].markCount;
    }
}

std::optional<int> LaunchTest::command(std::string_view tmpl) {
    TemplateRun& r = expander->run();
    expander->beginCommand();
    // Escapes can change flags and title for one file; each command starts again from the saved
    // values.
    r.flags = r.savedFlags;
    r.title = r.savedTitle;
    r.options &= static_cast<std::uint16_t>(~(XO_DIRECTORY | XO_NOT_FILE | XO_MATCH_PATTERN));
    const bool marks = state.active().markCount > 0;
    // With marks, a failure here means that no marked file is left, and the empty result ends the
    // run. Without marks the expansion goes on even then.
    if (expander->nextMarkedFile() != 0 && marks) return std::nullopt;
    const int result = expander->expandTemplate(tmpl);
    // %x may have left the other window in use; the next command has to start from the original
    // one.
    if (r.options & XO_OTHER_WINDOW) expander->switchWindow();
    return result;
}

std::vector<std::string> LaunchTest::runAll(std::string_view tmpl, CommandFlags flags, std::uint16_t options,
                                            int limit) {
    std::vector<std::string> lines;
    TemplateRun& r = expander->run();
    expander->beginRun();
    r.savedFlags = flags;
    r.savedTitle = " Test ";
    r.options = options;
    r.sourceTemplate = tmpl;
    for (int k = 0; k < limit; ++k) {
        // Read anew on each pass, because an expansion may point sourceTemplate at its edited
        // template copy.
        const auto result = command(r.sourceTemplate);
        if (!result || *result != 0) break;
        lines.emplace_back(expander->commandLine());
        // A further pass needs a marked file as well as the r flag or its option; limit bounds the
        // loop in any case.
        const bool repeating = (r.options & XO_MARKED_FILE) && ((r.flags & CF_r) || (r.options & XO_REPEAT));
        if (!repeating) break;
    }
    return lines;
}

int LaunchTest::runShell(std::string_view line, int w) {
    std::string script(line);
    // The separator byte 1Eh becomes a line break, so the shell runs the commands one after the
    // other.
    std::replace(script.begin(), script.end(), OP_SEPARATOR, '\n');
    const auto dir = dos->hostPathOf(state.windows[w].path.view());
    if (!dir) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child ends with _exit, so it does not flush the test program's buffers a second time
        // or run its exit handlers.
        if (::chdir(dir->c_str()) != 0) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A shell ended by a signal has no exit status and gives -1, as does a directory without a
    // host path.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vx::testing
