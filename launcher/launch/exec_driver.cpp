/*
 * Turns a command source into finished work, one file at a time. runCommand copies the source and
 * loads it into the expander's TemplateRun, the state that all steps share, then repeats command()
 * while it answers Next. Each command() expands a template, lets operations() carry out the
 * operation bytes, and writes the remaining text to the loader's command area. That text is either
 * run at once by runNow() or left there with a negative leave code. The command area must be
 * written before either hand-over. Restart means that the viewer has put a new source in place of
 * the current one.
 */
#include "launcher/launch/exec_driver.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "launcher/core/command_loop.h"
#include "launcher/launch/shell_quote.h"

namespace vx {

namespace {

// Longest word, in bytes, that takeWord hands to an operation; longer ones are cut.
constexpr std::size_t kWordLength = 80;
constexpr std::uint16_t kReadEach = LR_REREAD_CURRENT | LR_REREAD_OTHER | LR_REREAD_THIRD;

// OP_SEPARATOR is not listed, so it stays in the text and becomes a line end in writeCommandArea.
bool isOperation(char c) {
    return c == OP_MACRO || c == OP_CHANGE_DIRECTORY || c == OP_GO_TO_FILE || c == OP_VIEW;
}

// True for empty text as well. Only spaces count as blank, so text holding just a separator is
// still written and run.
bool onlyBlanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace

ExecDriver::ExecDriver(LauncherState& state, Dos& dos, Loader& loader, TemplateExpander& expander, ExecHost& host)
    : state_(state), dos_(dos), loader_(loader), expander_(expander), host_(host) {}

// The deque matters: push_back leaves existing elements in place, so views handed out earlier stay
// valid. They end when the next runCommand clears kept_.
std::string_view ExecDriver::keepText(std::string text) {
    kept_.push_back(std::move(text));
    return kept_.back();
}

// Groups lie one behind another, so group n is reached by stepping over the n before it. A zero
// pointer, or an empty or unclosed group on the way, gives no result.
std::optional<AssocTable> ExecDriver::associationGroup(const ConfigArea& cfg, Keyword table, unsigned n) {
    std::uint16_t address = cfg.pointer(table);
    if (address == 0) return std::nullopt;
    for (unsigned g = 0;; ++g) {
        AssocTable t(cfg, address);
        if (t.size() == 0 || !t.closed()) return std::nullopt;
        if (g == n) return t;
        // Computed wider than 16 bits so that running past the configuration's address range is
        // noticed before the value is narrowed.
        const std::size_t next = address + t.size() * kAssocEntrySize;
        if (next > 0xFFFF) return std::nullopt;
        address = static_cast<std::uint16_t>(next);
    }
}

bool ExecDriver::matchPattern(std::string_view pattern) {
    // A blank pattern fits any file; runAssociation relies on skipping such entries itself.
    if (pattern.empty() || static_cast<std::uint8_t>(pattern[0]) <= ' ') return true;
    const std::array<char, 12>& raw = state_.current.rawName;
    if (pattern[0] == '.') {
        // A file name pattern: what DOS leaves unparsed stays "?", so a missing extension matches
        // any extension.
        FcbName fcb;
        std::fill(std::begin(fcb.name), std::end(fcb.name), '?');
        dos_.parseFileName(pattern.substr(1), 0x0E, fcb);
        for (std::size_t i = 0; i < 11; ++i) {
            if (fcb.name[i] != '?' && fcb.name[i] != raw[i]) return false;
        }
        return true;
    }
    // The extension: byte by byte to the end of the pattern, which must be the extension's end.
    for (std::size_t i = 0;; ++i) {
        // Padding and positions past the third byte read as NUL, the end of the extension. Pattern
        // "C" thus fits extension C but not CPP.
        const char e = i < 3 && static_cast<std::uint8_t>(raw[8 + i]) > ' ' ? raw[8 + i] : '\0';
        if (i >= pattern.size()) return e == '\0';
        if (pattern[i] == '?') {
            if (i >= 3) return false;
            continue;
        }
        if (pattern[i] != e) return false;
    }
}

int ExecDriver::runAssociation(const AssocTable& table) {
    if (table.size() == 0) return 1;
    const ConfigArea& cfg = state_.config;
    // The last entry is the fallback when no pattern fits.
    AssocEntry chosen = table[table.size() - 1];
    for (std::size_t i = 0; i < table.size(); ++i) {
        const AssocEntry e = table[i];
        const std::string_view pattern = cfg.stringAt(e.pattern);
        // A blank pattern would fit everything and hide the entries after it, so it can only be
        // chosen as the fallback.
        if (pattern.empty() || static_cast<std::uint8_t>(pattern[0]) <= ' ') continue;
        if (matchPattern(pattern)) {
            chosen = e;
            break;
        }
    }
    TemplateRun& run = expander_.run();
    run.options |= XO_ASSOCIATION | XO_MATCH_PATTERN;
    // Set before the expansion, because matchesAssociationPattern() reads it for the expansion's
    // hooks.
    associationPattern_ = std::string(cfg.stringAt(chosen.pattern));
    run.flags = chosen.flags;
    // command() reloads the flags from savedFlags for each file. Its last call may stop for want
    // of another marked file, and runCommand then still finds the chosen entry's flags.
    run.savedFlags = chosen.flags;
    run.savedTitle = run.title;
    return expander_.expandTemplate(cfg.stringAt(chosen.command));
}

int ExecDriver::runSubAssociation(unsigned group) {
    const auto table = associationGroup(state_.config, Keyword::E_sub, group);
    // A group that does not exist gives 1, which stops the command, and leaves the run as it was.
    if (!table) return 1;
    // The pattern of the outer association stays in force for the files that follow.
    const std::string outer = associationPattern_;
    const std::uint16_t options = expander_.run().options;
    const int r = runAssociation(*table);
    associationPattern_ = outer;
    expander_.run().options = static_cast<std::uint16_t>(expander_.run().options | (options & XO_ASSOCIATION));
    return r;
}

bool ExecDriver::writeCommandArea(std::string_view text) {
    const std::string_view shell = state_.config.X_shell();
    // Only the first line carries the shell prefix: text "a", separator, "b" gives the prefix
    // followed by "a", then "b" alone.
    std::vector<std::string> lines(1, std::string(shell));
    for (char c : text) {
        if (c == OP_SEPARATOR) {
            lines.emplace_back();
        } else if (c != '\x1A' && c != '\x1B') {
            lines.back().push_back(c);
        }
    }
    LoaderSegment& segment = loader_.segment();
    // The start lies behind the prefix, so its offset grows with the length of X_shell.
    segment.setCommandStart(static_cast<std::uint16_t>(seg::CommandArea + shell.size()));
    return segment.setCommandLines(lines);
}

// Runs whatever the command area holds, so writeCommandArea must have succeeded just before.
void ExecDriver::runNow() {
    TemplateRun& run = expander_.run();
    const bool keep = (run.flags & CF_K) != 0;
    if ((run.options & XO_RAN_NOW) == 0) {
        // Marks that something has run, so the screen is cleared at most once and the output of
        // later parts follows the earlier output.
        run.options |= XO_RAN_NOW;
        if (!keep) host_.clearScreen();
    }
    host_.enterWindowDirectory();
    host_.shrinkForResidentRun();
    loader_.segment().priv().keepScreen = keep ? 1 : 0;
    host_.screenLeave(keep);
    loader_.runNow();
    // Reset at once so that the setting does not carry over to a later run.
    loader_.segment().priv().keepScreen = 0;
    host_.flushKeyboard();
    host_.screenInit();
    host_.regrowAfterResidentRun();
    if ((state_.windowMode & WM_SUB_FILES) && !host_.reopenThirdWindow()) {
        // The mode bit is dropped before the new layout is made, so that the layout no longer
        // finds the third window marked open.
        state_.windowMode &= static_cast<std::uint16_t>(~WM_SUB_FILES);
        host_.layoutAfterClosedThird();
    }
}

// Only a word starting with "/" is taken for a host path. It comes back unchanged when no DOS path
// can be found for it.
std::string ExecDriver::dosForm(std::string word) {
    if (word.empty() || word[0] != '/') return word;
    const auto dos = dos_.dosPathOf(word, state_.longNames());
    return dos ? *dos : word;
}

// Moves pos behind the word it took, so the caller continues with the text that follows.
std::string ExecDriver::takeWord(std::string_view line, std::size_t& pos) {
    std::size_t p = pos;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) {
        // Nothing follows: the first word of the viewer's current line.
        pos = p;
        const std::string viewer = host_.viewerLine();
        std::size_t a = 0;
        while (a < viewer.size() && static_cast<std::uint8_t>(viewer[a]) <= ' ') ++a;
        std::size_t b = a;
        while (b < viewer.size() && b - a < kWordLength && static_cast<std::uint8_t>(viewer[b]) > ' ') ++b;
        return dosForm(viewer.substr(a, b - a));
    }
    std::size_t end = p;
    std::optional<std::string> word = readShellWord(line, end);
    if (!word) {
        // Not a word of the quoted form: the bytes above blank as they stand.
        end = p;
        while (end < line.size() && static_cast<std::uint8_t>(line[end]) > ' ') ++end;
        word = std::string(line.substr(p, end - p));
    }
    pos = end;
    // The cut comes after pos has moved past the whole word, so the tail that is cut off does not
    // turn into command text.
    if (word->size() > kWordLength) word->resize(kWordLength);
    return dosForm(std::move(*word));
}

// Works from left to right: text in front of an operation is run before the operation is carried
// out, since the operation may change the directory or the screen. What follows the last operation
// is handed back in rest.
ExecDriver::Step ExecDriver::operations(std::string_view line, std::string& rest, DriverResult& result) {
    TemplateRun& run = expander_.run();
    std::size_t partStart = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const char op = line[i];
        if (!isOperation(op)) {
            ++i;
            continue;
        }
        const std::string_view before = line.substr(partStart, i - partStart);
        // A part that does not fit the command area is skipped, but the operation after it is
        // still carried out.
        if (!onlyBlanks(before) && writeCommandArea(before)) {
            runNow();
            result.request |= state_.currentWindow == 2 ? 0x7210 : 0x7810;
        }
        ++i;
        switch (op) {
        case OP_MACRO: {
            while (i < line.size() && line[i] == ' ') ++i;
            unsigned n = 0;
            // The bound is tested before each digit, so at most 99999 results: of 123456, the
            // macro number takes 12345 and the 6 stays in the text. Without digits the number is
            // 0.
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 10000) {
                n = n * 10 + static_cast<unsigned>(line[i] - '0');
                ++i;
            }
            host_.playMacro(n);
            break;
        }
        case OP_CHANGE_DIRECTORY: {
            const std::string word = takeWord(line, i);
            if (!word.empty() && host_.changeWindowDirectory(word))
                result.request |= LR_HISTORY_CURRENT | LR_REREAD_CURRENT | LR_REDRAW_CURRENT;
            break;
        }
        case OP_GO_TO_FILE: {
            std::string word = takeWord(line, i);
            // Only the last slash is changed, so that the split into directory and name below
            // finds it.
            if (const auto slash = word.rfind('/'); slash != std::string::npos) word[slash] = '\\';
            const auto cut = word.rfind('\\');
            // A word without a directory moves nothing, yet it is still consumed from the line.
            if (cut == std::string::npos) break;
            std::string directory = word.substr(0, cut);
            // "D:\NAME" names a file in the root: the directory is the root itself.
            if (directory.empty() || directory.back() == ':') directory += '\\';
            std::string name = word.substr(cut + 1);
            for (std::size_t k = 0; k < name.size(); ++k) {
                const auto b = static_cast<std::uint8_t>(name[k]);
                // These bytes are skipped together with the next one. In a double-byte set such as
                // Shift-JIS the second byte can equal a letter: 83h 61h must not become 83h 41h.
                if ((b >= 0x80 && b <= 0x9F) || b >= 0xE0) {
                    ++k;
                } else {
                    name[k] = static_cast<char>(std::toupper(b));
                }
            }
            if (host_.changeWindowDirectory(directory)) {
                host_.showEntry(name);
                result.request |= LR_REDRAW_CURRENT;
            }
            break;
        }
        case OP_VIEW: {
            if (run.options & XO_RAN_NOW) host_.paintScreen();
            // A digit must follow the operation byte directly, and a file name directly after
            // that. "2NAME" gives mode 1 + 512 + 1 = 514 with file NAME; "2 NAME" gives 513
            // without a file, and NAME stays in the line.
            unsigned mode = 1;
            if (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
                mode += static_cast<unsigned>(line[i] - '0') * 256;
                ++i;
            }
            std::string file;
            if (i < line.size() && static_cast<std::uint8_t>(line[i]) > ' ' && !isOperation(line[i]) &&
                line[i] != OP_SEPARATOR) {
                file = takeWord(line, i);
                mode += 1;
            }
            if (i < line.size() && line[i] == ' ') ++i;
            if (auto prepared = host_.view(mode, file)) {
                // The viewer's command replaces the source, and the rest of this line is dropped.
                source_ = std::move(*prepared);
                return Step::Restart;
            }
            break;
        }
        default: break;
        }
        // The blanks that end the operation's word belong to neither part.
        if (op != OP_MACRO && op != OP_VIEW) {
            while (i < line.size() && line[i] == ' ') ++i;
        }
        partStart = i;
    }
    rest.assign(line.substr(std::min(partStart, line.size())));
    return Step::Next;
}

// Called only after a command that ran while the launcher stayed. The key wait comes first, so the
// list file is deleted after it.
void ExecDriver::afterCommand() {
    const TemplateRun& run = expander_.run();
    if (run.flags & CF_w) host_.pressAnyKey(kPressAnyKey);
    if (run.flags & CF_T) {
        std::string_view list(state_.listFilePath.data());
        // The stored path may carry a leading "@", which is not part of the file's name.
        if (!list.empty() && list[0] == '@') list.remove_prefix(1);
        if (!list.empty()) dos_.deleteFile(list, state_.longNames());
    }
}

ExecDriver::Step ExecDriver::command(DriverResult& result) {
    TemplateRun& run = expander_.run();
    expander_.beginCommand();
    // Flags and title may have been changed for the previous file, so each command starts again
    // from the saved ones.
    run.flags = run.savedFlags;
    run.title = run.savedTitle;
    run.options &= static_cast<std::uint16_t>(~(XO_DIRECTORY | XO_NOT_FILE | XO_MATCH_PATTERN));

    const bool marks = state_.active().markCount > 0;
    // A nonzero result ends the run only if files are marked; with none marked the command goes on
    // for the current entry.
    if (expander_.nextMarkedFile() != 0 && marks) return Step::Stop;

    const int expanded = (run.options & XO_ASSOCIATION) && source_.table ? runAssociation(*source_.table)
                                                                          : expander_.expandTemplate(run.sourceTemplate);
    if (expanded != 0) return Step::Stop;
    if (run.options & XO_OTHER_WINDOW) expander_.switchWindow();

    const bool repeating = (run.options & XO_MARKED_FILE) && ((run.flags & CF_r) || (run.options & XO_REPEAT));
    if (!repeating) {
        // Outside a repeated run CF_W alone decides about the key wait: it sets CF_w, and a CF_w
        // without it is removed.
        run.flags = static_cast<CommandFlags>((run.flags & ~CF_w) | ((run.flags & CF_W) ? CF_w : 0));
    }

    const std::string line(expander_.commandLine());
    std::string rest;
    if (operations(line, rest, result) == Step::Restart) return Step::Restart;

    // A line made up of operations alone ends the run here, even if more files are marked. With
    // CF_c the blank rest is emptied and X_shell is run by itself.
    if (onlyBlanks(rest) && (run.flags & CF_c) == 0) return Step::Stop;
    if (onlyBlanks(rest)) rest.clear();
    if (!writeCommandArea(rest)) return Step::Stop;

    if ((run.flags & CF_S) || repeating) {
        runNow();
        result.request |= state_.currentWindow == 2 ? 0x7210 : 0x7810;
        afterCommand();
        // Holding Ctrl breaks off a series between two files.
        if (host_.ctrlHeld()) return Step::Stop;
        return repeating ? Step::Next : Step::Stop;
    }
    // An earlier part of the line may have run already; clearing the bit keeps runCommand from
    // adding the reread requests when the launcher is about to leave.
    run.options &= static_cast<std::uint16_t>(~XO_RAN_NOW);
    loader_.segment().priv().keepScreen = (run.flags & CF_K) ? 1 : 0;
    // The two masked bits travel in the code: -129 with neither set, -133 with 04h, -193 with 40h
    // and -197 with both. It is always negative, so it cannot be mistaken for 0, no request.
    result.leave = static_cast<std::int16_t>(-129 - (run.flags & 0x44));
    return Step::Stop;
}

DriverResult ExecDriver::runCommand(const CommandSource& source) {
    DriverResult result;
    kept_.clear();
    // A copy, because operations() may replace it with a command from the viewer.
    source_ = source;
    bool fresh = true;
    std::array<std::uint16_t, 2> positions{};
    for (;;) {
        TemplateRun& run = expander_.run();
        expander_.beginRun();
        // Put back after beginRun(), so that a command from the viewer continues from the
        // marked-file positions already reached.
        if (!fresh) run.markedPosition = positions;
        run.options = source_.options;
        run.flags = source_.flags;
        run.title = source_.title;
        run.savedFlags = source_.flags;
        run.savedTitle = source_.title;
        run.sourceTemplate = source_.commandTemplate;
        if (source_.table) run.options |= XO_ASSOCIATION;

        Step step = Step::Next;
        // A bound on the commands of one run: one per entry of the window and one more.
        for (std::size_t n = 0; n <= kMaxEntries && step == Step::Next; ++n) step = command(result);
        if (step == Step::Restart) {
            positions = expander_.run().markedPosition;
            fresh = false;
            continue;
        }
        break;
    }
    const TemplateRun& run = expander_.run();
    if (run.flags & CF_O) host_.cursorDown();
    // XO_RAN_NOW is still set only when the last command did not hand its line over for leaving;
    // CF_R suppresses the rereading.
    if ((run.options & XO_RAN_NOW) && (run.flags & CF_R) == 0) result.request |= kReadEach;
    return result;
}

}  // namespace vx
