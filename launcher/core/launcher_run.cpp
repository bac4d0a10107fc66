/*
 * Brings a launcher run up and takes it down again, carrying its state to the next run through the
 * loader's segment, the history store and the exit code. prepare has to come first, since it finds
 * the system flags and takes the work memory; start then restores the windows and paints them, and
 * shutDown writes back what the next start reads. In between, shrinkForResidentRun and
 * regrowAfterResidentRun bracket a command that runs while the launcher stays in memory.
 */
#include "launcher/core/launcher_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vx {

namespace {

// Bits that shutDown puts into the exit code for a command request and start tests in
// previousExitCode. They share the byte with the window number in bits 0-1.
constexpr std::uint8_t kStatusWaitKey = 0x04;
constexpr std::uint8_t kStatusDeleteList = 0x40;
constexpr std::size_t kListPathRoom = 62;  // bytes between the '@' and the zero

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

LauncherRun::LauncherRun(const Parts& parts)
    : state_(parts.state), dos_(parts.dos), loader_(parts.loader), system_(parts.system),
      memory_(parts.memory), history_(parts.history) {}

// Flags are only added here, never removed, so prepare clears systemFlags before the call.
void LauncherRun::detectSystem() {
    const std::uint16_t version = system_.dosVersion();
    state_.dosMajor = static_cast<std::uint8_t>(version & 0xFF);
    state_.dosMinor = static_cast<std::uint8_t>(version >> 8);
    if (state_.dosMajor == 5 && system_.trueDosVersion() == 0x3205) state_.systemFlags |= SF_WINDOWS | SF_WINDOWS_NT;
    if (state_.dosMajor >= 3) {
        std::uint16_t windows = 0;
        if (system_.windowsCheck(windows) == 0) {
            state_.systemFlags |= SF_WINDOWS;
            // The major version is in the high byte: 3.11 is 030Bh and stays below the limit, 4.0
            // is 0400h and gets long names.
            if (windows > 0x0314) state_.systemFlags |= SF_LONG_NAMES;
        }
    }
    const FarPtr converter = dos_.getVector(0xDB);
    // The signature starts 8 bytes before the handler's entry; with a smaller offset the 16-bit
    // subtraction would wrap to the end of the segment.
    if (converter.offset >= 8) {
        const std::uint8_t* sig = dos_.bytesAt(FarPtr{converter.segment, static_cast<std::uint16_t>(converter.offset - 8)}, 6);
        if (sig != nullptr && std::memcmp(sig, "UNICNV", 6) == 0) state_.systemFlags |= SF_UNICODE;
    }
}

std::optional<LauncherRun::Failure> LauncherRun::prepare() {
    state_.systemFlags = 0;
    state_.windowMode = 0;
    detectSystem();
    dos_.setVector(0x23, kIgnoreCtrlC);
    if (!memory_.allocate()) return Failure{"\nNot enough memory\n", 1};
    return std::nullopt;
}

std::string listFileTarget(std::string_view tmpf, std::string_view tmpDir) {
    std::string path;
    if ((!tmpf.empty() && tmpf[0] == '\\') || (tmpf.size() >= 2 && tmpf[1] == ':')) {
        path.assign(tmpf);
    } else {
        std::string dir(tmpDir);
        if (!dir.empty() && dir.back() != '\\') dir += '\\';
        if (dir.empty()) dir = "\\";
        path = dir + std::string(tmpf);
        // C:\TEMP and LIST.TMP give C:\TEMP\LIST.TMP, but a TMP of 60 bytes would make 69 with its
        // backslash, so the file becomes \LIST.TMP.
        if (path.size() > kListPathRoom) path = "\\" + std::string(tmpf);
    }
    // Reached with an overlong path only when X_tmpf itself is that long; the name is then cut to
    // fit.
    if (path.size() > kListPathRoom) path.resize(kListPathRoom);
    return path;
}

void LauncherRun::buildListFilePath(FileSystem& files) {
    std::string dir = files.loaderEnv("TMP");
    // The loader's TMP is a host directory; inside the launcher it is the DOS path of it.
    if (!dir.empty() && dir[0] == '/') {
        // A host directory without a DOS path counts as no TMP, which sends a relative X_tmpf to
        // the root.
        DosResult<std::string> dos = dos_.dosPathOf(dir, false);
        dir = dos ? dos.value() : std::string();
    }
    const std::string path = listFileTarget(state_.config.X_tmpf(), dir);
    // The fill also supplies the closing zero: '@' and at most 62 bytes leave the last of the 64
    // untouched.
    state_.listFilePath.fill(0);
    state_.listFilePath[0] = '@';
    std::memcpy(state_.listFilePath.data() + 1, path.data(), std::min(path.size(), kListPathRoom));
}

// pos moves past a word even when the word is then rejected, so a bad first path still leaves the
// second one to window 1.
bool LauncherRun::parsePath(std::string_view text, std::size_t& pos, WindowPath& out) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || static_cast<std::uint8_t>(text[pos]) < 0x20) return false;
    std::size_t end = pos;
    while (end < text.size() && static_cast<std::uint8_t>(text[end]) > 0x20) ++end;
    const std::string_view word = text.substr(pos, end - pos);
    pos = end;

    const std::string start = loader_.segment().startDirectory();
    const char startDrive = start.empty() ? 'C' : start[0];
    std::string path;
    // With start drive C, \DOS becomes C:\DOS, D becomes D: and WORK becomes C:WORK, which DOS
    // takes from the current directory of C.
    if (word[0] == '\\') {
        path = std::string(1, startDrive) + ":" + std::string(word);
    } else if (word.size() == 1) {
        path = std::string(word) + ":";
    } else if (word[1] == ':') {
        path.assign(word);
    } else {
        path = std::string(1, startDrive) + ":" + std::string(word);
    }
    if (!isDriveLetter(path[0])) return false;
    // Clearing bit 5 gives the capital letter: d (64h) becomes D (44h), which is drive 4 counted
    // from A = 1.
    path[0] = static_cast<char>(path[0] & ~0x20);
    const auto drive = static_cast<std::uint8_t>(path[0] - 'A' + 1);

    if (path.size() > 2) {
        const std::string_view dir = std::string_view(path).substr(2);
        // A path longer than the directory functions take is no path.
        if (path.size() > kDosPathLength) return false;
        // The change both proves that the directory exists and resolves relative parts, because
        // the full path is read back from DOS below. A bare drive such as D: skips it and yields
        // the directory already current there.
        if (!ok(dos_.changeDirectory(path, state_.longNames()))) {
            DosResult<std::uint16_t> attr = dos_.getAttributes(path, state_.longNames());
            // The window falls back to another path, while the file is kept for the viewer; if
            // several arguments name files, the last one stays.
            if (attr && !(attr.value() & (DA_DIRECTORY | DA_SYSTEM))) {
                viewFile_.assign(path);
                viewFileGiven_ = true;
            }
            (void)dir;
            return false;
        }
    }
    // Function 47h: the directory in the short names the window paths are made of, also when long
    // names are in use, so that a restart shows the path the run left.
    DosResult<std::string> cwd = dos_.currentDirectory(drive, false);
    if (!cwd) return false;
    std::string_view rest = cwd.value();
    while (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
    std::string full = std::string(1, path[0]) + ":\\" + std::string(rest);
    // A directory deeper than a window path holds cannot be shown in a window.
    return out.assign(full);
}

void LauncherRun::start(TextScreen& screen, PlainConsole& console, KeyInput& keys, FileSystem& files,
                        PanelDisplay& display) {
    files_ = &files;
    screen_ = &screen;
    ConfigArea& cfg = state_.config;
    LoaderSegment& seg = loader_.segment();

    // Step 5.
    history_.historyInit();
    // Step 6.
    keys.flushKeyboard();
    screen.screenInit();

    // Step 7.
    buildListFilePath(files);
    const std::string args = seg.argumentText();
    std::size_t pos = 0;
    const std::string start = seg.startDirectory();
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        WindowPath path;
        // Each window takes the next argument, then its saved path, then the start directory, then
        // C:\. Window 0 uses its saved path only when X_site1 is set.
        if (!parsePath(args, pos, path)) {
            const std::string saved = history_.savedWindowPath(w);
            const bool useSaved = !saved.empty() && (w != 0 || cfg.X_site1());
            if (!useSaved || !path.assign(saved)) {
                if (!path.assign(start) || path.empty()) path.assign("C:\\");
            }
        }
        state_.windows[w].path = path;
        state_.windows[w].mask.assign("*.*");
    }
    for (int w = 0; w < 2; ++w) {
        state_.windows[static_cast<std::size_t>(w)].cursor = static_cast<std::int16_t>(seg.cursorRow(w));
        state_.windows[static_cast<std::size_t>(w)].top = static_cast<std::int16_t>(seg.topIndex(w));
    }
    state_.windows[2].cursor = 0;
    state_.windows[2].top = 0;

    const std::uint8_t status = seg.previousExitCode();
    if (status & kStatusWaitKey) {
        console.pressAnyKey("\r\nPress any key to continue.\r\n");
        keys.flushKeyboard();
    }
    // Needs the path built in step 7; substr drops the '@' in front of it.
    if (status & kStatusDeleteList) dos_.deleteFile(listFilePath().substr(1), state_.longNames());

    // Step 8.
    for (Window& w : state_.windows) w.panel.pageNumber = 0;

    // Step 9.
    std::uint8_t startWindow = status & 0x03;
    if (startWindow >= 2) {
        startWindow = 2;
        cfg.set_X_subw(true);
    }

    // Steps 10-12.
    if (cfg.X_back()) screen.setBackdrop();
    display.paintScreen();
    screen.readModifiers();  // draws the function-key line of the shift state now held
    if (cfg.X_subw()) {
        // The mode bits are set only once the memory is there. On failure X_subw is cleared too,
        // and a start in window 2 moves to window 0.
        if (memory_.openThirdWindow()) {
            state_.windowMode |= WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT;
        } else {
            cfg.set_X_subw(false);
            if (startWindow == 2) startWindow = 0;
        }
    }

    // Step 13. A path that named a file is shown by the viewer once it exists; until then the run
    // goes on as if no path had been given.
    display.layoutWindows(startWindow);
}

int LauncherRun::shutDown(std::int16_t request, FileSystem& files) {
    LoaderSegment& seg = loader_.segment();
    for (int w = 0; w < 2; ++w) {
        const Window& win = state_.windows[static_cast<std::size_t>(w)];
        seg.setCursorRow(w, static_cast<std::uint16_t>(win.cursor));
        seg.setTopIndex(w, static_cast<std::uint16_t>(win.top));
    }
    // start parses these two words back as the paths of windows 0 and 1.
    std::string args(state_.windows[0].path.view());
    args += ' ';
    args += state_.windows[1].path.view();
    seg.setArgumentText(args);
    history_.historySaveWindows();
    for (int w = 1; w >= 0; --w) {
        const Window& win = state_.windows[static_cast<std::size_t>(w)];
        history_.historySetValues(win.path.view(), HT_DIRECTORY, static_cast<std::uint16_t>(win.top),
                                  static_cast<std::uint16_t>(win.cursor));
    }

    // Done after the paths were saved, so the next run still shows the old directory while this
    // one ends in the start directory.
    if (request == LR_QUIT_TO_START) {
        state_.active().path.assign(seg.startDirectory());
        request = LR_QUIT;
    }
    files.changeDirectory(state_.active().path.view());

    const bool plainQuit = request >= -3;
    if (plainQuit) history_.historyClose();
    else history_.historySuspend();
    if (screen_ != nullptr) {
        if (plainQuit || seg.priv().keepScreen == 0) screen_->clearScreen();
        screen_->screenLeave();
    }

    if (plainQuit) return state_.currentWindow;
    // Request -133 gives flags 4, so with window 1 the code is 80h + 4 + 1 = 85h, and the next
    // start waits for a key.
    const int flags = -129 - request;  // the command's flags w (04h) and T (40h)
    return 0x80 + (flags & 0x44) + state_.currentWindow;
}

void LauncherRun::shrinkForResidentRun() {
    // The history is suspended before the memory shrinks; regrowAfterResidentRun goes the other
    // way, memory first and history last.
    history_.historySuspend();
    memory_.shrinkForResidentRun();
}

void LauncherRun::regrowAfterResidentRun() {
    if (files_ != nullptr) files_->clearCriticalError();
    const DosError error = memory_.regrowAfterResidentRun();
    if (error != DosError::None) {
        if (files_ != nullptr) files_->showError(error);
        // Window 2's list went with the memory: the third window cannot stay shown without it.
        if (state_.windowMode & WM_SUB_FILES)
            state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT));
        return;
    }
    // The third window keeps its list when it was open before the shrink.
    if ((state_.windowMode & WM_SUB_FILES) && !memory_.openThirdWindow())
        state_.windowMode &= static_cast<std::uint16_t>(~(WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT));
    history_.historyInit();
}

}  // namespace vx
