/*
 * Expands a command template with % codes into the command line held in line_. expandTemplate
 * clears the line at the outermost level, expandBody copies plain text and hands each % code to
 * escape, prompt lets the user edit a stretch just written, and finish offers the whole line for
 * editing and records it. File names go from their DOS form to a host path and then through
 * putWord as shell words. The run state in run_ outlives a single command, so beginRun has to come
 * before the first command of a run. In the expansion methods a nonzero result abandons the
 * command.
 */
#include "launcher/launch/template_expander.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launch/shell_quote.h"

namespace vx {

namespace {

// First byte of a two-byte character. The second byte can have the value of an ASCII character
// such as the backslash, so text is cut and scanned in whole characters.
bool isLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The length of the whole-character prefix of text that fits into limit bytes.
std::size_t wholeCharacters(std::string_view text, std::size_t limit) {
    // With a limit of 3, two double-byte characters give 2, because the second would end at 4. A
    // lead byte with nothing after it is left out as well.
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = isLeadByte(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
        if (n + len > limit || n + len > text.size()) break;
        n += len;
    }
    return n;
}

// Decimal digits after optional blanks; pos moves past them. No digits: 0 (and digits false).
unsigned readNumber(std::string_view text, std::size_t& pos, bool* digits = nullptr) {
    std::size_t i = pos;
    while (i < text.size() && text[i] == ' ') ++i;
    unsigned value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Further digits are still consumed but no longer counted, so the value stays below
        // 1000000 and cannot overflow: 1234567 reads as 123456.
        if (value < 100000) value = value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
        any = true;
    }
    if (digits != nullptr) *digits = any;
    // Without digits pos stays in front of the blanks, which then go into the line as ordinary
    // template text.
    if (any) pos = i;
    return value;
}

// The text up to the closing delimiter (or the template's end); pos moves past the delimiter.
std::string_view quotedPart(std::string_view text, std::size_t& pos, char delimiter) {
    const std::size_t close = text.find(delimiter, pos);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    const std::string_view part = text.substr(pos, end - pos);
    pos = close == std::string_view::npos ? text.size() : close + 1;
    return part;
}

std::string dosJoin(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    path.append(name);
    return path;
}

// Swaps 0 and 1; a number above 1 gives window 1.
std::uint8_t otherWindow(std::uint8_t w) { return w < 2 ? static_cast<std::uint8_t>(w ^ 1) : 1; }

bool isDirectoryType(std::uint8_t type) {
    return type == ET_DOT || type == ET_DOTDOT || type == ET_TREENODE || type == ET_DIR;
}

}  // namespace

// The state of one expandTemplate call; nested calls (%M, %m) have their own.
struct TemplateExpander::Expansion {
    std::string_view text;             // the template being expanded (a copy owned by the call)
    // Offset in line_, not in the template, where an editor is to put the cursor; it starts at the
    // point where this expansion begins to write.
    std::size_t cursorMark = 0;
    std::optional<std::size_t> promptStart;
    std::uint8_t promptType = kHistoryCommands;
    bool remembered = false;
    std::string promptKey;
    // A path prompt (%P, %!1, %!2): edited as a DOS path, written in host form.
    bool pathPrompt = false;
    std::string pathPromptText;
    // Set by %{ and used up by %}. regionStart is an offset in line_, regionTemplateStart one in
    // the template, and the latter serves to build the key of the remembered answer.
    std::optional<std::size_t> regionStart;
    std::size_t regionTemplateStart = 0;
    bool returnNow = false;            // %M chose an item: its result is the result
    std::string_view expanded;         // the template whose expansion this is (for the source)
};

TemplateExpander::TemplateExpander(LauncherState& state, Dos& dos, TemplateHost& host)
    : state_(state), dos_(dos), host_(host) {}

// Forgets how far the marked files were walked and the remembered prompt answer. Clearing
// copyOrigin_ makes the next template under CF_M go through the editor again, even if it lies at
// the same address.
void TemplateExpander::beginRun() {
    run_.markedPosition = {0, 0};
    run_.prompt.clear();
    copyOrigin_ = nullptr;
    homeWindow_ = state_.currentWindow;
}

// Empties the line but leaves run_ alone, so the place among the marked files and the remembered
// answer carry over to the next command of the run.
void TemplateExpander::beginCommand() {
    length_ = 0;
    line_[0] = 0;
    lineFull_ = false;
    wordEnd_ = 0;
    wordEndsWithSlash_ = false;
}

// ---------------------------------------------------------------------------------------------
// Writing

void TemplateExpander::truncate(std::size_t length) {
    // Can only shorten the line. The slash flag goes when its word is cut, or later text that
    // happens to end at the same offset would be taken for that word.
    length_ = std::min(length, length_);
    line_[length_] = 0;
    if (wordEnd_ > length_) wordEndsWithSlash_ = false;
}

void TemplateExpander::put(std::string_view text) {
    // Text that does not fit is cut after a whole character and lineFull_ is set. length_ stays
    // within kCommandLineLength, and line_ needs one more byte for the closing zero.
    const std::size_t n = wholeCharacters(text, kCommandLineLength - length_);
    if (n < text.size()) lineFull_ = true;
    std::memcpy(line_.data() + length_, text.data(), n);
    length_ += n;
    line_[length_] = 0;
}

void TemplateExpander::putChar(char c) { put(std::string_view(&c, 1)); }

bool TemplateExpander::putWord(std::string_view word, std::string_view unquotedSuffix) {
    std::string out = shellQuote(word);
    out.append(unquotedSuffix);
    if (length_ + out.size() > kCommandLineLength) {
        lineFull_ = true;
        return false;
    }
    std::memcpy(line_.data() + length_, out.data(), out.size());
    length_ += out.size();
    line_[length_] = 0;
    wordEnd_ = length_;
    wordEndsWithSlash_ = unquotedSuffix.empty() && !word.empty() && word.back() == '/';
    return true;
}

// ---------------------------------------------------------------------------------------------
// Host forms

std::optional<std::string> TemplateExpander::hostPath(std::string_view dosPath) {
    if (dosPath.empty()) return std::nullopt;
    auto host = dos_.hostPathOf(dosPath);
    if (!host || host->empty()) return std::nullopt;
    return std::move(*host);
}

// The result ends in a slash, so a name can be appended directly.
std::optional<std::string> TemplateExpander::hostDirectory(std::string_view dosPath) {
    std::string_view dir = dosPath;
    // "C:\" stays whole; "C:\DIR\" loses its final backslash before the lookup.
    if (dir.size() > 3 && dir.back() == '\\') dir.remove_suffix(1);
    auto host = hostPath(dir);
    if (!host) return std::nullopt;
    if (host->back() != '/') host->push_back('/');
    return host;
}

std::optional<std::string> TemplateExpander::hostEntryName(std::string_view directory,
                                                           std::string_view displayName) {
    auto host = hostPath(dosJoin(directory, displayName));
    if (!host) return std::nullopt;
    while (host->size() > 1 && host->back() == '/') host->pop_back();
    return host;
}

// Decides whether names are written with their directory: when the expansion has turned to the
// other window and the two windows show different paths, or when the active path begins with a
// backslash.
bool TemplateExpander::nameWithPath() const {
    if ((run_.options & XO_OTHER_WINDOW) && !(state_.windows[0].path == state_.windows[1].path)) return true;
    const WindowPath& p = state_.active().path;
    return !p.empty() && p.view()[0] == '\\';
}

// Writes one entry as a shell word taken from its host path rather than from the display name.
// Returns 1 when the lookup fails or the word does not fit, and the line is then unchanged.
int TemplateExpander::writeName(std::string_view directory, std::string_view displayName, bool baseOnly,
                                bool wildcard) {
    if (displayName == "." || displayName == "..") {
        // The same names on the host; looked up, ".." would give the parent's own name.
        std::string word(displayName);
        if (nameWithPath()) {
            const auto dir = hostDirectory(directory);
            if (!dir) return 1;
            word = *dir + word;
        }
        return putWord(word, wildcard ? "/*" : "") ? 0 : 1;
    }
    const auto host = hostEntryName(directory, displayName);
    if (!host) return 1;
    const std::size_t slash = host->rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : host->substr(0, slash + 1);
    std::string name = slash == std::string::npos ? *host : host->substr(slash + 1);
    if (baseOnly) {
        const std::size_t dot = name.rfind('.');
        // Cuts at the last dot, so a.b.c becomes a.b, while a name such as .profile, whose last
        // dot comes first, stays whole.
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    std::string word;
    if (nameWithPath())
        word = parent + name;
    else if (!name.empty() && name[0] == '-')
        word = "./" + name;  // never taken for an option
    else
        word = name;
    return putWord(word, wildcard ? "/*" : "") ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Current and marked files

bool TemplateExpander::anyMarked() const {
    const Window& w = state_.active();
    if (w.index == nullptr) return false;
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    for (std::size_t i = 0; i < n; ++i)
        if (w.index[i].marked()) return true;
    return false;
}

// Makes the entry the current file by filling state_.current, from which %C, %X and %T take their
// text. The 8 and 3 byte fields are padded with blanks, so README and TXT give README.TXT. The
// same index is used for w.entries and w.index.
void TemplateExpander::describeEntry(std::uint16_t index) {
    const Window& w = state_.active();
    const FileEntry& e = w.entries[index];
    CurrentEntry& cur = state_.current;
    cur.index = index;
    cur.word = w.index[index];
    std::memcpy(cur.rawName.data(), e.raw(), 11);
    cur.rawName[11] = 0;
    std::string_view base(reinterpret_cast<const char*>(e.name), 8);
    std::string_view ext(reinterpret_cast<const char*>(e.ext), 3);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    while (!ext.empty() && ext.back() == ' ') ext.remove_suffix(1);
    std::string display(base);
    if (!ext.empty()) {
        display.push_back('.');
        display.append(ext);
    }
    cur.displayName.assign(display);
    // baseName ends at the first blank, whereas the display name loses only trailing ones: MY FILE
    // is displayed in full but has the base name MY.
    std::string_view firstWord(reinterpret_cast<const char*>(e.name), 8);
    firstWord = firstWord.substr(0, std::min(firstWord.find(' '), firstWord.size()));
    cur.baseName.assign(firstWord);
    cur.directory = w.path;
}

int TemplateExpander::acceptFile() {
    directoryWildcard_ = false;
    if ((run_.options & XO_MATCH_PATTERN) && !host_.matchesAssociationPattern()) {
        run_.options |= XO_MARKED_FILE;
        return 1;
    }
    const std::uint8_t type = state_.current.word.type;
    if (type == ET_MESSAGE || type == ET_LONGNAME) {
        run_.options |= XO_NOT_FILE;
        return 1;
    }
    if (isDirectoryType(type)) {
        run_.options |= XO_DIRECTORY;
        directoryWildcard_ = (run_.flags & CF_A) != 0;
    }
    return 0;
}

// Without marks, or with XO_CURRENT_ONLY, the current file is judged as it stands. Otherwise the
// scan goes on from markedPosition[0], takes the next marked entry and stores the place after it;
// at the end of the list it returns 1.
int TemplateExpander::nextMarkedFile() {
    run_.options &= static_cast<std::uint16_t>(~XO_MARKED_FILE);
    if (!anyMarked() || (run_.options & XO_CURRENT_ONLY)) return acceptFile();
    const Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    std::size_t i = run_.markedPosition[0];
    while (i < n && !w.index[i].marked()) ++i;
    if (i >= n) {
        run_.markedPosition[0] = static_cast<std::uint16_t>(n);
        return 1;
    }
    run_.markedPosition[0] = static_cast<std::uint16_t>(i + 1);
    describeEntry(static_cast<std::uint16_t>(i));
    if (acceptFile() == 0) {
        run_.options |= XO_MARKED_FILE;
        return 0;
    }
    // A refused entry is not stepped over: the position stays on it, and the next call meets it
    // again.
    run_.markedPosition[0] = static_cast<std::uint16_t>(i);
    return 1;
}

// The first %x goes to the other window and the next one returns to homeWindow_. The two mark
// positions are swapped along with it because nextMarkedFile reads slot 0 for the active window.
void TemplateExpander::switchWindow() {
    run_.options ^= XO_OTHER_WINDOW;
    std::uint8_t target;
    if (run_.options & XO_OTHER_WINDOW) {
        homeWindow_ = state_.currentWindow;
        target = otherWindow(state_.currentWindow);
    } else {
        target = homeWindow_;
    }
    state_.currentWindow = target;
    host_.layoutWindows(target);
    std::swap(run_.markedPosition[0], run_.markedPosition[1]);
    // Has to come before nextMarkedFile, which without marks judges state_.current as it finds it.
    host_.selectCurrentEntry();
    nextMarkedFile();
}

// %r and %#: the names of up to count marked files, each followed by a blank, as long as the line
// stays below 120 characters.
int TemplateExpander::markedNames(unsigned count) {
    if (count == 0) count = 200;
    const bool marks = anyMarked() && !(run_.options & XO_CURRENT_ONLY);
    // The position already lies behind the file taken for this command. After entry 4 it is 5, and
    // stepping back to 4 lets the loop name entry 4 first.
    if (marks && run_.markedPosition[0] > 0) --run_.markedPosition[0];
    unsigned written = 0;
    while (written < count) {
        if (nextMarkedFile() != 0) break;
        if (run_.options & XO_NOT_FILE) break;
        const std::size_t start = length_;
        const bool fits = writeName(state_.current.directory.view(), state_.current.displayName.view(), false,
                                    directoryWildcard_) == 0;
        // A name that fills the line leaves no room for the blank after it, so it counts as not
        // fitting. It is taken out again and the position set back to it, so that a following
        // command can start with this file.
        if (!fits || length_ >= kCommandLineLength) {
            truncate(start);
            if (marks) run_.markedPosition[0] = state_.current.index;
            break;
        }
        putChar(' ');
        ++written;
        if (!marks) break;  // without marks the current file is named once
    }
    line_[length_] = 0;
    return written == 0 ? 1 : 0;
}

// %@ and %a: the list file of the marked names, named by its host path.
int TemplateExpander::listFile(bool withAt) {
    if (!host_.writeSelectionList(run_.flags)) return 1;
    const std::string_view list(state_.listFilePath.data(),
                                ::strnlen(state_.listFilePath.data(), state_.listFilePath.size()));
    if (list.size() < 2 || list[0] != '@') return 1;
    const auto host = hostPath(list.substr(1));
    if (!host) return 1;
    const std::size_t start = length_;
    if (withAt) put("@");
    // Checks that the @ was really written; on a full line put drops it. On failure the truncate
    // below removes a lone @.
    if (length_ == start + (withAt ? 1 : 0) && putWord(*host)) return 0;
    truncate(start);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Expansion

int TemplateExpander::expandTemplate(std::string_view tmpl) {
    if (depth_ == 0) beginCommand();
    std::string_view expanded;
    ++depth_;
    const int result = expandBody(tmpl, expanded);
    --depth_;
    if (result != 0 || depth_ > 0) return result;
    return finish(expanded);
}

int TemplateExpander::expandBody(std::string_view tmpl, std::string_view& expanded) {
    tmpl = tmpl.substr(0, std::min(tmpl.find('\0'), tmpl.size()));
    expanded = tmpl;
    if (run_.flags & CF_M) {
        // A template is recognised by its address, not its text. When it comes again in the same
        // run, the edited copy is expanded without asking a second time.
        const bool known = copyOrigin_ != nullptr && (tmpl.data() == copyOrigin_ || tmpl.data() == copy_.data());
        if (!known) {
            copyOrigin_ = tmpl.data();
            const std::size_t n = wholeCharacters(tmpl, kTemplateCopyLength);
            std::memcpy(copy_.data(), tmpl.data(), n);
            copy_[n] = 0;
            const std::uint16_t flags = kEditAddHistory | ((run_.flags & CF_C) ? kEditCursorAtEnd : 0);
            if (!host_.lineEdit(run_.title, std::span<char>(copy_), kTemplateCopyLength, flags, kHistoryCommands))
                return 1;
            copy_[kTemplateCopyLength] = 0;
        }
        expanded = std::string_view(copy_.data());
    }
    // The template as it stands now: a nested expansion may change the copy it came from.
    const std::string text(expanded);

    // Nested expansions write to the same line, so the operation byte is put at depth 1 alone and
    // appears once.
    if ((run_.options & XO_PATH_JUMP) && depth_ == 1) putChar(OP_CHANGE_DIRECTORY);

    Expansion x;
    x.text = text;
    x.cursorMark = length_;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b != '%') {
            // Both bytes of a double-byte character go to put together; a lead byte passed alone
            // would be dropped by wholeCharacters.
            const std::size_t len = (isLeadByte(b) && i + 1 < text.size()) ? 2 : 1;
            put(std::string_view(text).substr(i, len));
            i += len;
            continue;
        }
        const std::size_t percent = i++;
        line_[length_] = 0;
        // The prompt settings belong to a single % code and start afresh here, while an open %{
        // region and the cursor mark last through the whole template.
        x.promptStart.reset();
        x.promptType = kHistoryCommands;
        x.remembered = false;
        x.pathPrompt = false;
        if (i < text.size() && text[i] == '!') {
            x.promptStart = length_;
            ++i;
        } else if (i < text.size() && text[i] == '$') {
            x.promptStart = length_;
            x.remembered = true;
            ++i;
            // The key runs from the percent sign through the code letter, for example %$E.
            x.promptKey = std::string(text.substr(percent, std::min<std::size_t>(i + 1, text.size()) - percent));
        }
        const int r = escape(x, text, i);
        if (r != 0) return r;
        // The rest of this template is dropped. Returning here also keeps the lastCursorMark_ that
        // the chosen item's expansion has set.
        if (x.returnNow) {
            expanded = x.expanded;
            return 0;
        }
        // Runs after the escape has written its text, so that everything from promptStart to the
        // end of the line is what the user gets to edit.
        if (x.promptStart) {
            if (prompt(x) != 0) return 1;
        }
    }
    line_[length_] = 0;
    lastCursorMark_ = x.cursorMark;
    return 0;
}

// Handles the one code at i and moves i past its letter and arguments. Text goes straight into
// line_; a wish for a prompt is left in x for expandBody to carry out.
int TemplateExpander::escape(Expansion& x, std::string_view text, std::size_t& i) {
    const char letter = i < text.size() ? text[i++] : '\0';
    CurrentEntry& cur = state_.current;
    const bool notFile = (run_.options & XO_NOT_FILE) != 0;
    switch (letter) {
    case '\0':
        // A percent sign at the very end of the template stands for itself.
        putChar('%');
        return 0;
    case '"':
        run_.title = std::string(quotedPart(text, i, '"'));
        return 0;
    case '\'':
        put(host_.loaderEnv(quotedPart(text, i, '\'')));
        return 0;
    case '0': {
        auto home = hostPath(host_.homeDirectory());
        if (!home) return 1;
        while (home->size() > 1 && home->back() == '/') home->pop_back();
        return putWord(*home) ? 0 : 1;
    }
    case '1':
    case '2': {
        const Window& w = state_.windows[letter == '1' ? state_.currentWindow : otherWindow(state_.currentWindow)];
        const auto dir = hostDirectory(w.path.view());
        if (!dir) return 1;
        // %1 by itself writes the host directory. With %!1 the user edits the DOS path instead,
        // such as C:\WORK\, and prompt replaces the host word with the translated answer.
        x.promptType = kHistoryPaths;
        x.pathPrompt = true;
        x.pathPromptText = std::string(w.path.view());
        if (x.pathPromptText.empty() || x.pathPromptText.back() != '\\') x.pathPromptText.push_back('\\');
        return putWord(*dir) ? 0 : 1;
    }
    case ':':
        putChar(OP_SEPARATOR);
        return 0;
    case '@':
    case 'a':
        return listFile(letter == '@');
    case 'A':
        // With marked files %A names the list file; without them it falls through and writes the
        // current name like %C.
        if (anyMarked() && !(run_.options & XO_CURRENT_ONLY)) return listFile(true);
        [[fallthrough]];
    case 'C':
        if (notFile) return 0;
        return writeName(cur.directory.view(), cur.displayName.view(), false, directoryWildcard_);
    case 'X':
        if (notFile) return 0;
        return writeName(cur.directory.view(), cur.displayName.view(), true, false);
    case 'T': {
        if (notFile) return 0;
        std::string_view ext(cur.rawName.data() + 8, 3);
        std::size_t n = ext.size();
        while (n > 0 && ext[n - 1] == ' ') --n;
        // The extension is written as a word and its padding blanks after it, outside any quotes,
        // so three bytes of the field are kept: C gives C and two blanks.
        if (n > 0 && !putWord(ext.substr(0, n))) return 0;
        put(ext.substr(n));
        return 0;
    }
    case 'R':
    case 'Y':
    case 't': {
        const Window& w = state_.active();
        // Reads the window's own current entry, not state_.current, which describeEntry moves
        // along the marked files.
        const std::int16_t idx = w.currentIndex();
        if (w.entries == nullptr || w.index == nullptr || idx < 0 || static_cast<std::size_t>(idx) >= kMaxEntries)
            return 0;
        const std::uint8_t type = w.index[idx].type;
        if (type == ET_MESSAGE || type == ET_LONGNAME) return 0;
        const FileEntry& e = w.entries[idx];
        if (letter == 't') {
            const std::string_view ext(reinterpret_cast<const char*>(e.ext), 3);
            std::size_t n = ext.size();
            while (n > 0 && ext[n - 1] == ' ') --n;
            if (n > 0 && !putWord(ext.substr(0, n))) return 0;
            put(ext.substr(n));
            return 0;
        }
        std::string_view base(reinterpret_cast<const char*>(e.name), 8);
        std::string_view ext(reinterpret_cast<const char*>(e.ext), 3);
        while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
        while (!ext.empty() && ext.back() == ' ') ext.remove_suffix(1);
        std::string display(base);
        if (!ext.empty()) display.append(".").append(ext);
        return writeName(w.path.view(), display, letter == 'Y', false);
    }
    case 'r': {
        const unsigned n = readNumber(text, i);
        // Without marks %r writes nothing, whereas %# names the current file. The number has been
        // read by now, so it does not end up in the line.
        if (!anyMarked() || (run_.options & XO_CURRENT_ONLY)) return 0;
        return markedNames(n);
    }
    case '#':
        return markedNames(readNumber(text, i));
    case 'S': {
        std::string_view part;
        // The quoted part is consumed for ordinary files too, or it would appear in the line as
        // plain text.
        if (i < text.size() && text[i] == '"') {
            ++i;
            part = quotedPart(text, i, '"');
        }
        if (run_.options & XO_DIRECTORY) put(part);
        return 0;
    }
    case '\\': {
        if (length_ == 0) return 0;
        const auto last = static_cast<std::uint8_t>(line_[length_ - 1]);
        if (last <= ' ' || last == '/') return 0;
        if (length_ == wordEnd_ && wordEndsWithSlash_) return 0;
        if (last == '\\') {
            // A backslash that is the trail byte of a double-byte character does not count.
            bool trail = false;
            // Scans from the start because looking at the last two bytes cannot tell a trail byte
            // from a character of its own. After 83h 5Ch at the end of the line trail is true, and
            // the slash is added.
            for (std::size_t k = 0; k + 1 < length_;) {
                if (isLeadByte(static_cast<std::uint8_t>(line_[k]))) {
                    trail = (k + 1 == length_ - 1);
                    k += 2;
                } else {
                    ++k;
                }
            }
            if (!trail) return 0;
        }
        putChar('/');
        return 0;
    }
    case 'P':
        x.promptStart = length_;
        x.promptType = kHistoryPaths;
        x.pathPrompt = true;
        x.pathPromptText.clear();
        return 0;
    case 'E':
        x.promptStart = length_;
        x.promptType = kHistoryCommands;
        return 0;
    case '{':
        x.regionStart = length_;
        // i is already behind the brace, so for a plain %{ this is the offset of its percent sign.
        x.regionTemplateStart = i - 2;
        return 0;
    case '}':
        if (x.regionStart) {
            // Puts everything written since %{ up for editing. The template text from %{ through
            // %} is the key, so the same region can reuse its answer. A %} without an open region
            // does nothing.
            x.promptStart = *x.regionStart;
            x.remembered = true;
            x.promptKey = std::string(text.substr(x.regionTemplateStart, i - x.regionTemplateStart));
            x.regionStart.reset();
        }
        return 0;
    case '|':
        x.cursorMark = length_;
        return 0;
    case 'H':
        put(host_.historyGetNth(kHistoryCommands, readNumber(text, i)));
        return 0;
    case 'h': {
        const std::string dir = host_.historyGetNth(kHistoryPaths, readNumber(text, i));
        if (dir.empty()) return 0;
        const auto host = hostDirectory(dir);
        std::string word = host ? *host : dir;
        // hostDirectory has added a slash; it is dropped again unless the history entry ended in a
        // backslash or the path is the root. A directory without a host path is written as
        // recorded.
        if (host && dir.back() != '\\' && word.size() > 1) word.pop_back();
        return putWord(word) ? 0 : 1;
    }
    case 'l': {
        const unsigned start = readNumber(text, i);
        const std::string lineText = host_.viewerLine();
        // A start beyond the end of the line leaves k and end equal, and nothing is written.
        // Otherwise the word ends at the next blank or after 80 bytes.
        std::size_t k = start;
        while (k < lineText.size() && static_cast<std::uint8_t>(lineText[k]) <= ' ') ++k;
        std::size_t end = k;
        while (end < lineText.size() && end - k < 80 && static_cast<std::uint8_t>(lineText[end]) > ' ') ++end;
        if (end > k && !putWord(std::string_view(lineText).substr(k, end - k))) return 1;
        return 0;
    }
    case 'L': {
        bool digits = false;
        const unsigned where = readNumber(text, i, &digits);
        char buf[16];
        // The digits flag tells %L, which asks for 1, from %L0, which passes 0.
        std::snprintf(buf, sizeof buf, "%05u", host_.viewerLineNumber(digits ? where : 1));
        put(buf);
        return 0;
    }
    case 'V': {
        const std::string name = host_.viewerFileName();
        if (name.empty()) return 0;
        const auto host = hostPath(name);
        if (!host) return 1;
        return putWord(*host) ? 0 : 1;
    }
    case 'K':
        putChar(OP_MACRO);
        return 0;
    case 'v':
        putChar(OP_VIEW);
        return 0;
    case 'J':
        putChar(OP_GO_TO_FILE);
        return 0;
    case 'j':
        putChar(OP_CHANGE_DIRECTORY);
        return 0;
    case 'x':
        switchWindow();
        return 0;
    case 'M': {
        const unsigned n = readNumber(text, i);
        // The menu works on a copy of the flags, so leaving it without a choice keeps run_.flags
        // as they were and the template simply goes on.
        CommandFlags flags = run_.flags;
        const auto item = host_.showSubMenu(n, host_.windowLeftColumn(state_.currentWindow), 0, flags);
        if (!item) return 0;
        run_.flags = flags;
        ++depth_;
        std::string_view expanded;
        const int r = expandBody(*item, expanded);
        --depth_;
        if (r != 0) return r;
        x.returnNow = true;
        x.expanded = expanded;
        x.cursorMark = lastCursorMark_;
        return 0;
    }
    case 'm': {
        // The nested run may expand templates on this same object and overwrite the mark, so it is
        // put back afterwards.
        const std::size_t mark = lastCursorMark_;
        const int r = host_.runSubAssociation(readNumber(text, i));
        lastCursorMark_ = mark;
        return r != 0 ? 1 : 0;
    }
    default:
        // Any other character stands for itself, which is how %% yields a percent sign.
        putChar(letter);
        return 0;
    }
}

// Lets the user edit the line from promptStart on and puts the answer in place of that stretch.
// Returns 1 when the editor reports no answer; the line is untouched until then.
int TemplateExpander::prompt(Expansion& x) {
    const std::size_t start = *x.promptStart;
    // While marked files are being worked through with CF_e set, nothing is asked and the text
    // already written stands.
    if ((run_.options & XO_MARKED_FILE) && (run_.flags & CF_e)) return 0;
    if (x.remembered && !run_.prompt.key.empty() && run_.prompt.key == x.promptKey) {
        truncate(start);
        put(run_.prompt.answer);
        return 0;
    }
    std::array<char, kCommandLineLength + 1> buffer{};
    const std::string_view shown =
        x.pathPrompt ? std::string_view(x.pathPromptText) : commandLine().substr(std::min(start, length_));
    // Limits the answer to the room left after the part of the line that stays.
    const std::size_t maxLength = kCommandLineLength - start;
    const std::size_t n = wholeCharacters(shown, maxLength);
    std::memcpy(buffer.data(), shown.data(), n);
    std::uint16_t flags = 0;
    // The cursor position goes into the high byte, counted from the start of the prompt: mark 12
    // and start 5 give 0700h. The low byte is left to the edit bits.
    if (x.cursorMark > start) flags = static_cast<std::uint16_t>((x.cursorMark - start) << 8);
    if (run_.flags & CF_C) flags |= kEditCursorAtEnd;
    if (!(run_.flags & CF_h)) flags |= kEditAddHistory;
    if (!host_.lineEdit(run_.title, std::span<char>(buffer), maxLength, flags, x.promptType)) return 1;
    buffer[kCommandLineLength] = 0;
    const std::string_view answer(buffer.data());
    truncate(start);
    // A final backslash asks for a directory and keeps a final slash in host form. An answer
    // without a host path goes in as typed and unquoted.
    if (x.pathPrompt && !answer.empty()) {
        // The edited DOS path goes into the line as the host path it names.
        const auto host = answer.back() == '\\' ? hostDirectory(answer) : hostPath(answer);
        if (host) {
            if (!putWord(*host)) return 1;
        } else {
            put(answer);
        }
    } else {
        put(answer);
    }
    if (x.remembered) {
        run_.prompt.key = x.promptKey.substr(0, kPromptMemoryLength);
        // The answer is remembered as it stands in the line, already translated and quoted, so
        // reusing it needs only a put.
        const std::string_view written = commandLine().substr(start);
        run_.prompt.answer = std::string(written.substr(0, wholeCharacters(written, kPromptMemoryLength)));
    }
    return 0;
}

int TemplateExpander::finish(std::string_view expanded) {
    line_[length_] = 0;
    if ((run_.flags & CF_E) && !((run_.options & XO_MARKED_FILE) && (run_.flags & CF_e))) {
        std::array<char, kCommandLineLength + 1> buffer{};
        std::memcpy(buffer.data(), line_.data(), length_);
        std::uint16_t flags = 0;
        if (lastCursorMark_ > 0) flags = static_cast<std::uint16_t>(lastCursorMark_ << 8);
        if (run_.flags & CF_C) flags |= kEditCursorAtEnd;
        if (!host_.lineEdit(run_.title, std::span<char>(buffer), kCommandLineLength, flags, kHistoryCommands)) return 1;
        buffer[kCommandLineLength] = 0;
        length_ = 0;
        put(std::string_view(buffer.data()));
        // Clears the request in the run state, so later commands of this run are not offered for
        // editing, and the flags saved below lack it too.
        run_.flags &= static_cast<CommandFlags>(~CF_E);
    }
    if (!(run_.flags & CF_H) && length_ > 0) host_.historyAdd(commandLine(), kHistoryCommands);
    // Keeps the template text, not the finished line, together with its flags and title.
    // Expansions for an association leave the earlier record in place.
    if (!(run_.options & XO_ASSOCIATION)) {
        run_.sourceTemplate = expanded;
        run_.savedFlags = run_.flags;
        run_.savedTitle = run_.title;
    }
    return 0;
}

}  // namespace vx
