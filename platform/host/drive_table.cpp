/*
 * Fills the drive table from text and translates absolute host paths into a drive and a path below
 * its root. Setup starts with initDosState, which wipes the whole state, so drive entries and the
 * current directory have to be applied after it. Paths are brought into one clean form before they
 * are stored as roots or compared with them, and the prefix match in locateHostPath relies on
 * that. The work is purely on text: the file system is not consulted, so symbolic links are not
 * resolved and a root need not exist.
 */
#include "platform/host/drive_table.h"

#include <charconv>
#include <cstring>

namespace vx {

namespace {

// The text must be shorter than the field, so that a NUL always follows it. On refusal the field
// keeps its old content.
bool storePath(char (&field)[kHostPathMax], std::string_view text) {
    if (text.size() >= kHostPathMax) return false;
    // Clears the whole field, so nothing of a longer earlier path is left behind the new one.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// Leaves C: as the only drive set up here, with the host's "/" as its root, and makes it current.
void initDosState(DosState& state, std::string_view hostCwd) {
    state = DosState{};
    DriveEntry& c = state.drives[2];
    c.kind = DriveKind::HostDirectory;
    storePath(c.root, "/");
    state.currentDrive = 2;
    const std::string clean = host::cleanHostPath(hostCwd);
    // The directory is stored without its leading '/': /home/u becomes home/u. For "/", a relative
    // path or one too long for the field, C: stays at its root.
    if (!clean.empty() && clean.size() > 1) storePath(c.cwd, std::string_view(clean).substr(1));
}

// Parses one entry such as d=/srv/cd,cdrom. The entry is built aside and stored only after all
// checks, so on failure the table is unchanged and error holds the reason.
bool addDriveSpec(DosState& state, std::string_view text, std::string& error) {
    text = trim(text);
    // The '=' must follow the letter directly, and something must follow the '='.
    if (text.size() < 3 || text[1] != '=') {
        error = "drive entry must be LETTER=PATH: " + std::string(text);
        return false;
    }
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') {
        error = "drive letter must be A-Z: " + std::string(text);
        return false;
    }
    std::string_view rest = text.substr(2);
    // The path ends at the first comma, so a host path that contains a comma cannot be given.
    const auto comma = rest.find(',');
    const std::string_view path = trim(rest.substr(0, comma));
    std::string_view options = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);

    DriveEntry entry;
    entry.kind = DriveKind::HostDirectory;
    while (!options.empty()) {
        const auto next = options.find(',');
        const std::string_view word = trim(options.substr(0, next));
        options = next == std::string_view::npos ? std::string_view{} : options.substr(next + 1);
        if (word.empty()) continue;
        if (word == "removable") {
            entry.flags |= DF_REMOVABLE;
        } else if (word == "cdrom") {
            entry.flags |= DF_CDROM | DF_REMOVABLE;
        } else if (word.starts_with("size=")) {
            const std::string_view digits = word.substr(5);
            std::uint64_t bytes = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
            // The whole word must be digits: a sign, a unit such as 10M, or a number beyond 64
            // bits is refused.
            if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
                error = "size must be a number of bytes: " + std::string(word);
                return false;
            }
            entry.flags |= DF_SIZE_LIMIT;
            entry.sizeLimit = bytes;
        } else {
            error = "unknown drive option: " + std::string(word);
            return false;
        }
    }
    const std::string root = host::cleanHostPath(path);
    if (root.empty()) {
        error = "drive path must be an absolute host path: " + std::string(path);
        return false;
    }
    if (!storePath(entry.root, root)) {
        error = "drive path too long: " + std::string(path);
        return false;
    }
    // Replaces whatever the letter held before, its current directory included, so the last entry
    // for a letter wins.
    state.drives[letter - 'A'] = entry;
    return true;
}

// Entries are separated by ';' and empty ones are skipped. Processing stops at the first bad
// entry; those before it stay in the table.
bool addDriveList(DosState& state, std::string_view list, std::string& error) {
    while (!list.empty()) {
        const auto semi = list.find(';');
        const std::string_view entry = trim(list.substr(0, semi));
        list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
        if (entry.empty()) continue;
        if (!addDriveSpec(state, entry, error)) return false;
    }
    return true;
}

bool setCurrentHostDirectory(DosState& state, std::string_view hostPath) {
    const auto where = host::locateHostPath(state, hostPath);
    if (!where) return false;
    DriveEntry& d = state.drives[where->drive];
    // The directory is stored before the drive is switched, so a path that does not fit changes
    // neither.
    if (!storePath(d.cwd, where->relative)) return false;
    state.currentDrive = static_cast<std::uint8_t>(where->drive);
    return true;
}

namespace host {

std::string cleanHostPath(std::string_view p) {
    if (p.empty() || p.front() != '/') return {};
    std::string out;
    std::size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        const std::size_t start = i;
        while (i < p.size() && p[i] != '/') ++i;
        const std::string_view comp = p.substr(start, i - start);
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // Cuts the last component off: /a/b/../c gives /a/c. With nothing left to remove, out
            // stays empty and ends up as "/".
            const auto slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        out += '/';
        out += comp;
    }
    return out.empty() ? std::string("/") : out;
}

std::optional<HostLocation> locateHostPath(const DosState& state, std::string_view hostPath) {
    const std::string clean = cleanHostPath(hostPath);
    if (clean.empty()) return std::nullopt;
    int best = -1;
    std::size_t bestLen = 0;
    for (int d = 0; d < static_cast<int>(kDriveCount); ++d) {
        const DriveEntry& e = state.drives[d];
        if (e.kind != DriveKind::HostDirectory) continue;
        // The field is bounded by strnlen, so a root without a NUL is not read past its end.
        const std::string_view root(e.root, strnlen(e.root, kHostPathMax));
        bool holds = false;
        if (root == "/") {
            // "/" needs its own case: it holds every clean path, yet the character after it is not
            // a '/' as the test below demands.
            holds = true;
        } else if (clean.size() >= root.size() && std::string_view(clean).substr(0, root.size()) == root &&
                   (clean.size() == root.size() || clean[root.size()] == '/')) {
            holds = true;
        }
        // Only a strictly longer root replaces the best one, so of two drives with the same root
        // the lower letter is chosen.
        if (holds && (best < 0 || root.size() > bestLen)) {
            best = d;
            bestLen = root.size();
        }
    }
    if (best < 0) return std::nullopt;
    HostLocation loc;
    loc.drive = best;
    // The root "/" is itself the separator, so one character is skipped. For the root /home/u and
    // the path /home/u/src, bestLen is 7 and the rest from 8 on is src; equal paths leave relative
    // empty.
    if (bestLen == 1) {
        loc.relative = clean.substr(1);
    } else if (clean.size() > bestLen) {
        loc.relative = clean.substr(bestLen + 1);
    }
    return loc;
}

std::string joinHostPath(std::string_view root, std::string_view relative) {
    std::string out(root);
    if (relative.empty()) return out.empty() ? std::string("/") : out;
    // Adds a separator only where none is there, so the root "/" does not yield "//".
    if (out.empty() || out.back() != '/') out += '/';
    out += relative;
    return out;
}

bool driveExists(const DosState& state, int drive) {
    return drive >= 0 && drive < static_cast<int>(kDriveCount) &&
           state.drives[drive].kind == DriveKind::HostDirectory;
}

}  // namespace host
}  // namespace vx
