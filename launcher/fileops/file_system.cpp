/*
 * Turns typed text into full DOS paths and performs the directory, rename, drive and attribute
 * calls behind the commands. normalizePath chooses a drive and a base and then adds the typed
 * components; changeDirectory builds on it and selects the drive that the FCB form in renameEntry
 * needs. The choice between long-name and short-name calls is read from state_ at each call. When
 * a message is chosen, a critical error in the loader's segment outranks the DOS code, so
 * changeDirectory and renameEntry clear it first. driveList and driveFree select drives as they go
 * and do not switch back.
 */
#include "launcher/fileops/file_system.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/fileops/char_class.h"
#include "launcher/fileops/string_helpers.h"

namespace vx {

namespace {

constexpr std::uint8_t kCompleteAttributes = 0x1F;  // directories and the volume label included
// Without the volume bit 08h, unlike the mask above, so no label is asked for.
constexpr std::uint8_t kLongNameAttributes = 0x37;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isNetworkPath(std::string_view p) { return p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1]); }

// The text before the first character at or below space.
// The path part of a typed text. Without long names a path ends at the first blank (no 8.3 name
// holds one); with long names a blank belongs to the name ("My Documents") and only the blanks
// around the text and a control character end it.
std::string_view pathText(std::string_view text, bool blanksInNames) {
    // "A B" gives "A" here. The unsigned cast matters: as a signed char, a byte above 7Fh would be
    // negative and end the path.
    if (!blanksInNames) {
        std::size_t n = 0;
        while (n < text.size() && static_cast<std::uint8_t>(text[n]) > ' ') ++n;
        return text.substr(0, n);
    }
    std::size_t from = 0;
    while (from < text.size() && text[from] == ' ') ++from;
    // Steps by whole characters, so a trail byte is not tested by itself. A lead byte as the last
    // byte carries n one past the end, which the min below corrects.
    std::size_t n = from;
    while (n < text.size() && static_cast<std::uint8_t>(text[n]) >= ' ') n += isLeadByte(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
    n = std::min(n, text.size());
    while (n > from && text[n - 1] == ' ') --n;
    return text.substr(from, n - from);
}

// Splits a path tail into upper-cased components and resolves dot runs against those already in
// comps; the first `keep` components (a network path's server and share) are never removed.
void addComponents(std::string_view rest, std::vector<std::string>& comps, std::size_t keep, bool blanksInNames) {
    std::string comp;
    // Closes the component collected so far: it is dropped, resolved or stored.
    auto finish = [&] {
        const bool allDots = !comp.empty() && comp.find_first_not_of('.') == std::string::npos;
        if (comp.empty()) {
            // "\\" inside a path: nothing between the separators.
        } else if (allDots) {
            // A run of n dots removes n - 1 components: with A, B and C stored and keep 0, "."
            // removes none, ".." leaves A and B, "..." leaves A. Surplus dots stop at keep instead
            // of failing.
            for (std::size_t k = 1; k < comp.size() && comps.size() > keep; ++k) comps.pop_back();
        } else {
            comps.push_back(comp);
        }
        comp.clear();
    };
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(rest[i]);
        if (b < ' ' || (b == ' ' && !blanksInNames)) break;
        // Both bytes are copied unchanged, because a trail byte can equal the backslash or a
        // lower-case letter.
        if (isLeadByte(b) && i + 1 < rest.size()) {
            comp += rest[i];
            comp += rest[++i];
        } else if (isSeparator(rest[i])) {
            finish();
        } else {
            comp += static_cast<char>(upperChar(b));
        }
    }
    // The last component has no separator after it to close it.
    finish();
}

// Bytes of a path's root: "X:\" or, for a network path, up to and including the backslash after
// the share. 0 when the path has no recognisable root.
std::size_t rootLength(std::string_view p) {
    // The count starts behind the two leading separators, so the second backslash found is the one
    // after the share: \\SRV\SHARE\DIR gives 12. Without that backslash the whole path is root.
    if (isNetworkPath(p)) {
        int seen = 0;
        for (std::size_t i = 2; i < p.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(p[i]);
            if (isLeadByte(b)) {
                ++i;
            } else if (p[i] == '\\' && ++seen == 2) {
                return i + 1;
            }
        }
        return p.size();
    }
    // A drive path without a backslash after the colon, such as C:DIR, gives 0.
    return p.size() >= 3 && p[1] == ':' && p[2] == '\\' ? 3 : 0;
}

// The 8-byte name and 3-byte extension fields of a name split at its first dot, each cut on a whole
// character and padded with spaces.
void fcbFields(std::string_view name, char (&out)[11]) {
    // README.TXT becomes README, two spaces and TXT; ABCDEFGHIJ.TEXT becomes ABCDEFGH and TEX. A
    // second dot is an ordinary byte of the extension.
    std::memset(out, ' ', sizeof out);
    const std::size_t dot = name.find('.');
    auto put = [&](std::string_view part, std::size_t at, std::size_t room) {
        std::size_t n = 0;
        while (n < part.size()) {
            const std::size_t len = isLeadByte(static_cast<std::uint8_t>(part[n])) ? 2 : 1;
            // Stops before a character that would cross the end of the field or lacks its second
            // byte; the rest stays blank.
            if (n + len > room || n + len > part.size()) break;
            n += len;
        }
        std::memcpy(out + at, part.data(), n);
    };
    put(name.substr(0, dot), 0, 8);
    if (dot != std::string_view::npos) put(name.substr(dot + 1), 8, 3);
}

// Keeps the two lowest digits, so 124 gives 24, and writes no closing zero.
void putTwoDigits(char* out, unsigned v) {
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

DosResult<DosPath> joinPath(std::string_view dir, std::string_view name) {
    std::string s(dir);
    if (s.empty() || lastChar(s, '\\') != s.size() - 1) s += '\\';
    s += name;
    DosPath out;
    if (!out.assign(s)) return DosError::PathNotFound;
    return out;
}

// Works on the text alone apart from the currentDirectory callback, so a result does not mean that
// the path exists. With C:\A\B current on drive C, ..\x in a window on C gives C:\A\X.
DosResult<DosPath> normalizePath(std::string_view text, std::string_view windowPath,
                                 const CurrentDirectoryFn& currentDirectory, bool blanksInNames) {
    text = pathText(text, blanksInNames);
    DosPath out;
    // Empty text stands for the window's own path, taken over as it is.
    if (text.empty()) {
        if (!out.assign(windowPath)) return DosError::PathNotFound;
        return out;
    }

    const bool windowIsNetwork = isNetworkPath(windowPath);
    char drive = 0;
    std::string_view rest;
    // A single letter is a drive, not a name, and the digits 1 to 9 stand for A to I, so "3" is C.
    // In these short forms rest stays empty, which leads to that drive's current directory below.
    if (text.size() >= 2 && text[1] == ':') {
        drive = static_cast<char>(upperChar(static_cast<std::uint8_t>(text[0])));
        rest = text.substr(2);
    } else if (text.size() == 1 && (charClass(static_cast<std::uint8_t>(text[0])) & (CC_UPPER | CC_LOWER))) {
        drive = static_cast<char>(upperChar(static_cast<std::uint8_t>(text[0])));
    } else if (text.size() == 1 && text[0] >= '1' && text[0] <= '9') {
        drive = static_cast<char>('A' + (text[0] - '1'));
    } else {
        // 0 marks a network window, which has no letter; the branch below then builds on the
        // window path.
        drive = windowIsNetwork ? 0 : static_cast<char>(upperChar(static_cast<std::uint8_t>(windowPath.empty() ? 0 : windowPath[0])));
        rest = text;
    }

    std::string prefix;
    std::vector<std::string> comps;
    std::size_t keep = 0;
    // A typed network path ignores the drive. Keeping two components protects server and share:
    // \\S\H\..\.. stays \\S\H.
    if (!rest.empty() && isSeparator(rest[0]) && rest.size() >= 2 && isSeparator(rest[1])) {
        prefix = "\\\\";
        keep = 2;
        addComponents(rest.substr(2), comps, keep, blanksInNames);
    } else {
        if (drive == 0 && windowIsNetwork) {
            // A name relative to a network window: DOS has no current directory there, so the
            // window path is the base.
            prefix = "\\\\";
            keep = 2;
            addComponents(windowPath.substr(2), comps, keep, blanksInNames);
        } else {
            // Also catches a character other than a letter before the colon.
            if (drive < 'A' || drive > 'Z') return DosError::InvalidDrive;
            prefix = std::string{drive} + ":\\";
            // Text without a leading separator starts from the current directory of its drive, not
            // from the window's path. The callback counts drives from 1 for A.
            if (rest.empty() || !isSeparator(rest[0])) {
                auto cwd = currentDirectory(static_cast<std::uint8_t>(drive - 'A' + 1));
                if (!cwd) return cwd.error();
                addComponents(*cwd, comps, 0, blanksInNames);
            }
        }
        addComponents(rest, comps, keep, blanksInNames);
    }

    // The prefix already ends in a backslash, so separators go only between components; with none
    // left the result is the bare root, such as C:\.
    std::string s = prefix;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (i > 0) s += '\\';
        s += comps[i];
    }
    if (!out.assign(s)) return DosError::PathNotFound;
    return out;
}

FileSystem::FileSystem(LauncherState& state, Dos& dos, Loader& loader, TextScreen& screen, KeySource& keys)
    : state_(state), dos_(dos), loader_(loader), screen_(screen), boxes_(state, screen, keys) {}

// --- Errors ---

void FileSystem::clearCriticalError() { loader_.segment().setCriticalError(kNoCriticalError); }

// Critical errors have their messages from index 19 on, so critical error 2 selects 21 whatever
// the DOS code says. An index past the table falls back to 0, and -1 means that nothing is shown.
int FileSystem::errorIndex(std::uint8_t code) const {
    if (code == kCancelled) return -1;
    const std::uint8_t critical = loader_.segment().criticalError();
    const int index = critical != kNoCriticalError ? critical + 19 : code;
    return index >= static_cast<int>(kErrorMessages) ? 0 : index;
}

std::string_view FileSystem::errorText(std::uint8_t code) const {
    const int index = errorIndex(code);
    if (index < 0) return {};
    return state_.config.S_error(static_cast<std::size_t>(index));
}

// The result is -1 even when no box appears, so callers can return it directly as their failure
// value.
int FileSystem::showError(std::uint8_t code) {
    if (errorIndex(code) >= 0) boxes_.messageBox(errorText(code), true);
    return -1;
}

// --- The long-name switch ---

DosStatus FileSystem::makeDirectoryCall(std::string_view path) {
    return dos_.makeDirectory(path, state_.longNames());
}

DosStatus FileSystem::changeDirectoryCall(std::string_view path) {
    return dos_.changeDirectory(path, state_.longNames());
}

DosStatus FileSystem::renameCall(std::string_view from, std::string_view to) {
    return dos_.rename(from, to, state_.longNames());
}

// --- Paths and names ---

DosResult<DosPath> FileSystem::normalizePath(std::string_view text) {
    // The current directory is passed as a callback, so DOS is asked only when the text is
    // relative to a drive.
    return vx::normalizePath(text, state_.active().path.view(), [this](std::uint8_t drive) {
        return dos_.currentDirectory(drive, state_.longNames());
    }, state_.longNames());
}

// One length check is enough, because the recursion only shortens the path.
DosError FileSystem::makePath(std::string_view path) {
    if (path.size() > kDosPathLength) return DosError::PathNotFound;
    return makePathFrom(path);
}

DosError FileSystem::makePathFrom(std::string_view path) {
    const DosStatus made = makeDirectoryCall(path);
    if (ok(made) || made != DosError::PathNotFound) return made;
    // For C:\A the cut is 2, below the root length of 3, so the recursion ends there.
    const std::size_t cut = lastChar(path, '\\');
    // No parent to make: no backslash, or the parent is the root itself.
    if (cut == std::string_view::npos || cut < rootLength(path)) return DosError::PathNotFound;
    const DosError parent = makePathFrom(path.substr(0, cut));
    if (!ok(parent)) return parent;
    return makeDirectoryCall(path);
}

// Returns 0, or -1 once the error has been shown.
int FileSystem::changeDirectory(std::string_view path) {
    clearCriticalError();
    auto target = normalizePath(path);
    if (!target) return showError(target.error());
    const std::string_view p = target->view();
    // A network path has no drive to select; this counts as success and changes nothing.
    if (p[0] == '\\') return 0;
    const auto drive = static_cast<std::uint8_t>(p[0] - 'A');
    dos_.selectDrive(drive);
    // selectDrive returns a drive count and no error, so success is seen by reading the current
    // drive back.
    if (dos_.currentDrive() != drive) return showError(DosError::InvalidDrive);
    if (p.size() > 2) {
        // The drive is current by now, so D:\WORK is passed as \WORK.
        const DosStatus s = changeDirectoryCall(p.substr(2));
        if (!ok(s)) return showError(s);
    }
    return 0;
}

// Swaps a path that contains a blank for its short-name form by asking DOS for the current
// directory with long names off. It therefore works only after the change to fullPath has taken
// place. In the other cases, including a DOS error or a short form that is too long for a window,
// fullPath comes back unchanged.
std::string FileSystem::windowPathAfterChange(std::string_view fullPath) {
    const bool onDrive = fullPath.size() >= 2 && fullPath[1] == ':';
    if (!onDrive || fullPath.find(' ') == std::string_view::npos) return std::string(fullPath);
    const std::uint8_t drive = dos_.currentDrive();
    if (upperChar(static_cast<std::uint8_t>(fullPath[0])) != 'A' + drive) return std::string(fullPath);
    DosResult<std::string> cwd = dos_.currentDirectory(static_cast<std::uint8_t>(drive + 1), false);
    if (!cwd) return std::string(fullPath);
    std::string_view rest = cwd.value();
    while (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
    std::string shortPath = std::string(1, static_cast<char>('A' + drive)) + ":\\" + std::string(rest);
    return shortPath.size() <= kWindowPathLength ? shortPath : std::string(fullPath);
}

DosError FileSystem::renameEntry(std::string_view newName) {
    clearCriticalError();
    const CurrentEntry& cur = state_.current;
    const std::uint8_t type = cur.word.type;
    DosError result = DosError::None;
    if (type == ET_VOLUME || (type == ET_DIR && state_.dosMajor < 5)) {
        // Through an extended FCB on the current drive, which changeDirectory selected.
        char oldName[11];
        std::memcpy(oldName, cur.rawName.data(), sizeof oldName);
        char newFields[11];
        fcbFields(newName, newFields);
        // An FCB call reports only success or failure, so any non-zero answer becomes
        // AccessDenied.
        if (dos_.fcbRenameVolume(0, oldName, newFields) != 0) result = DosError::AccessDenied;
    } else {
        auto from = joinPath(cur.directory.view(), cur.displayName.view());
        auto to = joinPath(cur.directory.view(), newName);
        if (!from) result = from.error();
        else if (!to) result = to.error();
        else result = renameCall(from->view(), to->view());
    }
    if (!ok(result)) showError(result);
    return result;
}

// out is written only on success, so a caller can keep its own text after false.
bool FileSystem::longNameOf(std::string_view shortPath, DosPath& out) {
    if (!state_.longNames()) return false;
    DosLongFindRecord record{};
    auto handle = dos_.longFindFirst(shortPath, kLongNameAttributes, 0, false, record);
    if (!handle) return false;
    // One match is enough, and a long-name search holds its handle until it is closed.
    dos_.longFindClose(*handle);
    // An empty short name means that the entry has no separate alias, so there is no other name to
    // offer.
    if (record.shortName[0] == 0) return false;
    const std::string_view name(record.longName, strLength(record.longName));
    DosPath found;
    if (!found.assign(name)) return false;
    out = found;
    return true;
}

std::string FileSystem::loaderEnv(std::string_view name) const {
    return loader_.segment().environmentValue(name);
}

// The first call starts a search and later ones with next continue it from completeRecord_, which
// must stay untouched in between. Every failure beeps and leaves buf as it was.
bool FileSystem::completeName(std::span<char> buf, bool next) {
    const std::string_view text = textOf(buf);
    const std::string_view wordIn = pathText(text, false);
    if (wordIn.empty()) {
        screen_.beep();
        return false;
    }
    std::string word;
    std::size_t lastStart = 0;
    for (std::size_t i = 0; i < wordIn.size(); ++i) {
        const char c = wordIn[i];
        if (isLeadByte(static_cast<std::uint8_t>(c)) && i + 1 < wordIn.size()) {
            word += c;
            word += wordIn[++i];
            continue;
        }
        word += c == '/' ? '\\' : c;
        // lastStart ends up behind the last separator or colon, where the name begins: 7 for
        // C:/DOS/ED.
        if (c == '\\' || c == '/' || c == ':') lastStart = word.size();
    }
    if (!next) {
        // ED searches for ED*.* and ED.C for ED.C*. Dots before lastStart do not count, so ..\ED
        // still gets *.*.
        const bool hasDot = word.find('.', lastStart) != std::string::npos;
        const std::string pattern = word + (hasDot ? "*" : "*.*");
        if (!ok(dos_.findFirst(pattern, kCompleteAttributes, completeRecord_))) {
            screen_.beep();
            return false;
        }
    } else if (!ok(dos_.findNext(completeRecord_))) {
        screen_.beep();
        return false;
    }
    const std::string_view found(completeRecord_.name, strLength(completeRecord_.name));
    std::string updated = word.substr(0, lastStart);
    updated += found;
    // What follows the first word, such as a command's arguments, is kept behind the completed
    // name.
    updated += text.substr(wordIn.size());
    if (updated.size() + 1 > buf.size()) {
        screen_.beep();
        return false;
    }
    strCopy(buf, updated);
    return true;
}

// --- Drives ---

int FileSystem::driveList(DriveList& out) {
    out.count = 0;
    for (auto& l : out.letters) l = {0, 0};
    const auto modes = state_.config.Drvmode();
    std::size_t last = kDriveCount;
    for (std::size_t d = 0; d < last && d < kDriveCount; ++d) {
        // A drive with bit 80h in its mode is left out without being selected.
        if (d < modes.size() && (modes[d] & 0x80)) continue;
        const auto drive = static_cast<std::uint8_t>(d);
        // The drive count that DOS returns can shorten the loop while it runs.
        last = std::min<std::size_t>(dos_.selectDrive(drive), kDriveCount);
        if (dos_.currentDrive() != drive) continue;
        out.letters[out.count] = {static_cast<char>('A' + d), 0};
        ++out.count;
    }
    // The items point into out.letters, so they are valid only while out stays where it is.
    for (std::size_t i = 0; i <= out.count; ++i) out.items[i] = out.letters[i].data();
    for (std::size_t i = out.count + 1; i < out.items.size(); ++i) out.items[i] = nullptr;

    const std::string_view path = state_.active().path.view();
    const char windowLetter = path.empty() ? 0 : path[0];
    // Letters ascend, so the last one not above the window's letter wins: with A, C and E and a
    // window on D the index is 1. A network path begins with a backslash, which sorts after Z, and
    // so gets the last drive.
    int index = 0;
    for (std::size_t i = 0; i < out.count; ++i)
        if (out.letters[i][0] <= windowLetter) index = static_cast<int>(i);
    return index;
}

int FileSystem::driveFree(std::uint8_t drive, DriveFreeInfo& out) {
    const int drives = std::min<int>(dos_.selectDrive(drive), static_cast<int>(kDriveCount));
    out = DriveFreeInfo{};
    // drive counts from 0, while the two queries below count from 1.
    const auto dosDrive = static_cast<std::uint8_t>(drive + 1);
    auto removable = dos_.isRemovable(dosDrive);
    strCopy(out.type, removable ? (*removable ? "Removable" : "Fixed") : "Unknown");
    auto free = dos_.diskFree(dosDrive);
    // A drive that cannot report its space is shown as Unlinked, whatever the removable test said.
    if (!free) {
        strCopy(out.type, "Unlinked");
        out.sectorsPerCluster = 0xFFFF;
        return drives;
    }
    out.bytesPerSector = free->bytesPerSector;
    out.sectorsPerCluster = free->sectorsPerCluster;
    out.freeClusters = free->freeClusters;
    out.totalClusters = free->totalClusters;
    return drives;
}

// --- Selection primitives ---

std::uint8_t FileSystem::entryDateTimeText(std::size_t index, std::array<char, 9>& date,
                                           std::array<char, 9>& time) const {
    date.fill(0);
    time.fill(0);
    const Window& w = state_.active();
    // Without a list or with an index out of range, both texts stay empty and the attribute is 0.
    if (w.entries == nullptr || index >= kMaxEntries) return 0;
    const FileEntry& e = w.entries[index];
    const unsigned d = e.dateWord();
    const unsigned t = e.timeWord();
    // The year field counts from 1980: 44 gives 124, shown as 24.
    putTwoDigits(&date[0], (80 + (d >> 9)) % 100);
    date[2] = '-';
    putTwoDigits(&date[3], d >> 5 & 0x0F);
    date[5] = '-';
    putTwoDigits(&date[6], d & 0x1F);
    putTwoDigits(&time[0], t >> 11);
    // Only the hour loses its leading zero: 07 is shown as a blank and 7.
    if (time[0] == '0') time[0] = ' ';
    time[2] = ':';
    putTwoDigits(&time[3], t >> 5 & 0x3F);
    time[5] = ':';
    // Seconds are stored in units of two, so 29 is shown as 58.
    putTwoDigits(&time[6], (t & 0x1F) * 2);
    return e.attr;
}

DosError FileSystem::setSelectionAttributes(std::uint8_t attr, bool onDisk, const SelectionWalk& forEachSelected) {
    return forEachSelected([&](const SelectedEntry& sel) -> DosError {
        if (!onDisk) {
            // 27h takes the read-only, hidden, system and archive bits from the caller; D8h keeps
            // the entry's other bits, so a directory stays one: 10h with a new 01h gives 11h.
            if (sel.entry) sel.entry->attr = static_cast<std::uint8_t>((attr & 0x27) | (sel.entry->attr & 0xD8));
            return DosError::None;
        }
        auto path = joinPath(state_.current.directory.view(), sel.displayName);
        if (!path) return path.error();
        return dos_.setAttributes(path->view(), attr, false);
    });
}

DosError FileSystem::setSelectionTime(std::uint16_t time, std::uint16_t date, bool onDisk,
                                      const SelectionWalk& forEachSelected) {
    return forEachSelected([&](const SelectedEntry& sel) -> DosError {
        if (!onDisk) {
            // A long-name slot holds characters of the name where other entries have time and
            // date, so a stamp would damage it.
            if (sel.entry && sel.entry->attr != ATTR_LONGNAME) {
                sel.entry->setTime(time);
                sel.entry->setDate(date);
            }
            return DosError::None;
        }
        auto path = joinPath(state_.current.directory.view(), sel.displayName);
        if (!path) return path.error();
        // Read access is enough to set the time, and it also opens a read-only file.
        auto handle = dos_.open(path->view(), OPEN_READ);
        if (!handle) return handle.error();
        const DosStatus stamped = dos_.setFileTime(*handle, DosDateTime{time, date});
        // Closed before either result is tested, so a failed stamp does not leave the handle open.
        const DosStatus closed = dos_.close(*handle);
        if (!ok(stamped)) return stamped;
        if (!ok(closed)) return closed;
        // The attribute back as the entry had it, so that only the time stamp changed.
        return dos_.setAttributes(path->view(), sel.attr, false);
    });
}

}  // namespace vx
