/*
 * Copies or moves the selected entries, files and whole directory trees, and contains the command
 * and screen code around that engine. copyMoveCommand asks for the destination and calls copyMove,
 * which fixes the settings once and sends each selected entry through entryStep to copyDirectory
 * or copyFile. copyFile settles a name conflict, then renames the file or has transfer write it
 * under a temporary name that becomes the final one at the end. One Operation carries the state
 * through the recursion. A move that had to copy, or that met a directory, leaves its sources for
 * a delete step that copyMoveCommand runs afterwards.
 */
#include "launcher/fileops/copy_move.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "launcher/fileops/char_class.h"
#include "launcher/fileops/delete_entries.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/screen/boxes.h"
#include "launcher/screen/text_format.h"

namespace vx {

namespace {

constexpr std::size_t kShortPathLength = 80;   // the copy's path buffers without long names
constexpr std::uint8_t kSearchAll = 0x37;      // everything but volume labels
constexpr std::uint8_t kSearchFile = 0x17;
constexpr std::uint16_t kNetworkChunk = 32768;

bool isNetwork(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// Offset just past the last backslash (the start of the last component).
std::size_t lastComponent(std::string_view p) {
    // A path without a backslash is all name, so its last component starts at 0.
    const std::size_t cut = lastChar(p, '\\');
    return cut == std::string_view::npos ? 0 : cut + 1;
}

bool upperEqual(std::string_view a, std::string_view b) { return movedKey(a) == movedKey(b); }

DosError err(DosStatus s) { return s; }

}  // namespace

// Collects the whole listing before anything is done with it, so later searches, copies and
// renames cannot disturb a search in progress. Only a failing first search is returned as an
// error; a findNext that fails ends the list.
DosError searchDirectory(Dos& dos, std::string_view pattern, std::uint8_t attrMask, std::vector<FoundItem>& out) {
    out.clear();
    DosFindRecord record{};
    DosStatus found = dos.findFirst(pattern, attrMask, record);
    if (!ok(found)) return found;
    for (; ok(found); found = dos.findNext(record))
        out.push_back(FoundItem{std::string(record.name, strLength(record.name)), record.attr, record.size});
    return DosError::None;
}

// Upper-case form used to compare paths and as the key in the set of moved files. Both bytes of a
// double-byte character are copied as they are, because a trail byte can have the value of a
// lower-case letter and changing it would give another character.
std::string movedKey(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(path[i]);
        if (isLeadByte(b) && i + 1 < path.size()) {
            out += path[i];
            out += path[++i];
        } else {
            out += static_cast<char>(upperChar(b));
        }
    }
    return out;
}

// Scales both numbers down before dividing. For a size of 2000000h with 1000000h done, the shift
// is 16, leaving 100h of 200h, which gives 50. An empty file shows 0.
int copyPercent(std::uint32_t done, std::uint32_t size) {
    if (size == 0) return 0;
    int shift = 0;
    if (size >= 0x1000000u) shift = 16;
    else if (size >= 0x10000u) shift = 8;
    const std::uint32_t d = done >> shift;
    const std::uint32_t s = size >> shift;
    if (s == 0) return 0;
    return static_cast<int>(std::uint64_t{100} * d / s);
}

std::size_t copyChunkSize(std::uint16_t bytesPerSector, bool network) {
    if (network) return kNetworkChunk;
    // A DOS transfer count has 16 bits, so 65536 would not fit. Taking off one sector keeps a
    // multiple of the sector size: with 512 bytes it is 65024, or 127 sectors.
    return 65536u - (bytesPerSector == 0 ? 512u : bytesPerSector);
}

// State of one copyMove call, living in that call's frame and passed by reference down the
// recursion. The request, the screen interface and the outcome are references and must outlive it.
struct CopyEngine::Operation {
    const CopyRequest& request;
    CopyUi& ui;
    CopyOutcome& outcome;
    // The mode in force now. An answer of the user can replace it for the files that follow, while
    // xcopy keeps the configured value so that copyFile can still tell "ask each time" from the
    // other settings.
    std::uint16_t mode = 0;
    std::uint16_t xcopy = 0;
    std::size_t pathLimit = kShortPathLength;
    std::size_t chunk = 0;
    std::size_t bufferBytes = 0;   // n whole chunks and a last part of whole sectors
    std::uint16_t sector = 512;
    std::uint8_t destinationDrive = 0;  // 1 = A:, 0 for a network path
    // Counts selected entries, not files: a directory with a hundred files adds one.
    int finished = 0;
    int total = 1;
    std::string sourceBase;        // ends in a backslash
    std::string destinationBase;   // likewise
    std::string aside;             // the overwritten destination under a temporary name, or empty
};

CopyEngine::CopyEngine(LauncherState& state, Dos& dos, FileSystem& files)
    : state_(state), dos_(dos), files_(files) {}

// The path in upper case with every component that exists given as its 8.3 alias (found by the
// long-name search), the components after the first one that does not exist as typed: a long name
// and its alias give one text. This names places that have no host path (inside a disk image).
std::string CopyEngine::aliasForm(std::string_view path) {
    if (!state_.longNames() || path.size() < 3 || path[1] != ':' || path[2] != '\\') return movedKey(path);
    std::string out = movedKey(path.substr(0, 3));
    std::size_t at = 3;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && path[end] != '\\') end += isLeadByte(static_cast<std::uint8_t>(path[end])) ? 2 : 1;
        // The scan steps two bytes over a double-byte character, so a lead byte at the very end
        // would leave the index one past the text.
        end = std::min(end, path.size());
        const std::string_view part = path.substr(at, end - at);
        // Wildcards and dot names have no alias of their own to look up, so the rest of the path
        // is taken as typed.
        if (part.find_first_of("*?") != std::string_view::npos || part == "." || part == "..") {
            out += movedKey(path.substr(at));
            break;
        }
        if (!part.empty()) {
            DosLongFindRecord found{};
            // The search uses the part already turned into aliases as its directory, so each
            // component is looked up below a prefix known to exist.
            const auto handle = dos_.longFindFirst(out + std::string(part), 0x37, 0, true, found);
            if (!handle) {
                out += movedKey(path.substr(at));
                break;
            }
            // One match is enough, and a long-name search keeps its handle until it is closed.
            dos_.longFindClose(*handle);
            // The short name can be empty when the long name already fits 8.3; the long name then
            // stands for it.
            const char* name = found.shortName[0] != 0 ? found.shortName : found.longName;
            const std::size_t size = found.shortName[0] != 0 ? strnlen(found.shortName, sizeof found.shortName)
                                                              : strnlen(found.longName, sizeof found.longName);
            out += movedKey(std::string_view(name, size));
        }
        if (end < path.size()) out += '\\';
        at = end + 1;
    }
    return out;
}

// Compares in three steps, the cheapest first: the text, the host paths, then the alias forms. The
// last is used when neither path has a host place; if just one of them has, they are different
// files.
bool CopyEngine::sameFile(std::string_view a, std::string_view b) {
    if (upperEqual(a, b)) return true;
    auto ha = dos_.hostPathOf(a);
    auto hb = dos_.hostPathOf(b);
    if (ha && hb) return *ha == *hb;
    return !ha && !hb && aliasForm(a) == aliasForm(b);
}

// True when candidate is dir itself or lies below it, by the text of the paths and by the places
// they name (a long name and its alias name one directory): the host places, or where there are
// none, the paths in their alias form.
bool CopyEngine::inside(std::string_view dir, std::string_view candidate) {
    // Whole components only: a sibling whose name merely starts with the directory's name (SRC
    // and SRCX) is not inside it.
    const auto startsWithDir = [](const std::string& d, const std::string& c) {
        return c.compare(0, d.size(), d) == 0 &&
               (c.size() == d.size() || c[d.size()] == '\\' || (!d.empty() && d.back() == '\\'));
    };
    if (startsWithDir(movedKey(dir), movedKey(candidate))) return true;
    auto hd = dos_.hostPathOf(dir);
    if (!hd) return startsWithDir(aliasForm(dir), aliasForm(candidate));
    // The deepest part of the candidate that exists names its place; what follows is below it.
    std::string probe(candidate);
    // Cuts one component per turn. If C:\SRC\NEW\X has no host path and neither has C:\SRC\NEW,
    // C:\SRC is tried and shows that the target would lie inside C:\SRC. The loop gives up when
    // only the root is left.
    for (;;) {
        auto hc = dos_.hostPathOf(probe);
        if (hc) {
            const std::string& h = *hc;
            return h == *hd || (h.size() > hd->size() && h.compare(0, hd->size(), *hd) == 0 &&
                                (h[hd->size()] == '/' || hd->back() == '/'));
        }
        const std::size_t cut = lastChar(probe, '\\');
        if (cut == std::string::npos || cut < 3) return false;
        probe.resize(cut);
    }
}

// Checks and prepares everything that holds for the whole operation, then walks the selection. The
// mode question, both base paths and the drive test come first, so a cancel or a bad destination
// ends the call before any file is touched.
CopyOutcome CopyEngine::copyMove(const CopyRequest& request, const SelectionWalk& forEachSelected, CopyUi& ui) {
    CopyOutcome outcome;
    // One operation at a time per engine. The second call is refused without a message, and
    // outcome.running tells the caller to leave its windows alone.
    if (running_) {
        outcome.running = true;
        outcome.code = code(DosError::TooManyOpenFiles);
        return outcome;
    }
    if (request.buffer.empty()) {
        ui.showError(code(DosError::NotEnoughMemory));
        outcome.code = code(DosError::NotEnoughMemory);
        return outcome;
    }
    Operation op{request, ui, outcome, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    const ConfigArea& cfg = state_.config;
    op.xcopy = cfg.X_copy();
    op.mode = op.xcopy;
    op.pathLimit = state_.longNames() ? kDosPathLength : kShortPathLength;
    // The answer holds for the whole operation. It is itself a mode value, and may be one of those
    // that ask again in copyFile.
    if (op.mode == SM_ASK_BEFORE) {
        const int answer = ui.chooseSameName("same name");
        if (answer < 0) {
            outcome.code = kCancelled;
            return outcome;
        }
        op.mode = static_cast<std::uint16_t>(answer);
    }
    files_.clearCriticalError();

    std::string source(request.sourceDirectory);
    // Both bases end in a backslash so that a name can be appended directly. The empty test is
    // needed because for an empty text size() - 1 wraps round to npos, the value lastChar gives
    // when it finds nothing.
    if (source.empty() || lastChar(source, '\\') != source.size() - 1) source += '\\';
    auto dest = files_.normalizePath(request.destinationText);
    if (!dest) {
        ui.showError(code(dest.error()));
        outcome.code = code(dest.error());
        return outcome;
    }
    std::string destination(dest->view());
    if (destination.empty() || destination.back() != '\\') destination += '\\';
    if (destination.size() > op.pathLimit || source.size() > op.pathLimit) {
        ui.showError(code(DosError::PathNotFound));
        outcome.code = code(DosError::PathNotFound);
        return outcome;
    }
    // The same directory, written alike or through a long name and an alias: "Rename at first".
    if (upperEqual(source, destination) ||
        sameFile(std::string_view(source).substr(0, source.size() - 1),
                 std::string_view(destination).substr(0, destination.size() - 1)))
        op.mode = SM_RENAME;
    outcome.sameDrive = !isNetwork(destination) && !isNetwork(source) &&
                        upperChar(static_cast<std::uint8_t>(source[0])) == static_cast<std::uint8_t>(destination[0]);

    ui.openBand();
    if (!isNetwork(destination)) {
        // Drive numbers start at 1 for A:, so "C" gives 3. This relies on normalizePath giving an
        // upper-case drive letter.
        op.destinationDrive = static_cast<std::uint8_t>(destination[0] - 'A' + 1);
        auto free = dos_.diskFree(op.destinationDrive);
        if (!free) {
            // The band goes before the error box opens, so that the two saved screen areas are not
            // mixed up.
            ui.closeBand();
            ui.showError(code(DosError::NotReady));
            outcome.code = code(DosError::NotReady);
            return outcome;
        }
        if (free->bytesPerSector != 0) op.sector = free->bytesPerSector;
    }
    // A chunk is never larger than the buffer. A borrowed 32 KB list therefore gives one chunk of
    // 32768 bytes even where DOS could take more at once.
    op.chunk = std::min(copyChunkSize(op.sector, isNetwork(destination)), request.buffer.size());
    {
        const std::size_t whole = request.buffer.size() / op.chunk * op.chunk;
        const std::size_t rest = (request.buffer.size() - whole) / op.sector * op.sector;
        op.bufferBytes = whole + rest;
        if (op.bufferBytes == 0) op.bufferBytes = request.buffer.size();
    }

    op.sourceBase = source;
    op.destinationBase = destination;
    // Set after the last early return above, so those paths have nothing to reset.
    running_ = true;
    op.finished = 0;
    // Without marks the walk covers the current entry alone.
    op.total = request.markCount == 0 ? 1 : request.markCount;
    const DosError result = forEachSelected([&](const SelectedEntry& sel) -> DosError {
        const DosError e = entryStep(op, sel);
        ++op.finished;
        return e;
    });
    running_ = false;
    ui.closeBand();
    outcome.code = code(result);
    // Nothing is deleted after an error or a cancel. A move made entirely of renamed files needs
    // no deletion either, since the sources are already gone; directories remain behind even when
    // their files were renamed.
    outcome.deletionDue = ok(result) && request.move && (outcome.directoryInvolved || outcome.copiedToOtherDrive);
    return outcome;
}

DosError CopyEngine::entryStep(Operation& op, const SelectedEntry& sel) {
    // A long-name entry holds a piece of another entry's name and has no data of its own to copy.
    if (sel.type == ET_LONGNAME) return DosError::None;
    std::string src = op.sourceBase;
    std::string dst = op.destinationBase;

    if (sel.type == ET_VOLUME) {
        // An FCB name is eight name bytes and three extension bytes, padded and without a dot or
        // terminator, so the eleven bytes have no room for a zero.
        char name[11];
        if (sel.entry != nullptr) {
            std::memcpy(name, sel.entry->name, 8);
            std::memcpy(name + 8, sel.entry->ext, 3);
        } else {
            toFcbForm(sel.displayName, name);
        }
        if (dos_.fcbCreateVolume(op.destinationDrive, name) != 0) return DosError::AccessDenied;
        op.outcome.changed = true;
        return DosError::None;
    }
    // Both lengths are checked before the name is appended; the paths in copyDirectory and
    // copyFile are checked again whenever a longer name replaces this one.
    if (src.size() + sel.displayName.size() > op.pathLimit || dst.size() + sel.displayName.size() > op.pathLimit)
        return DosError::PathNotFound;
    if (sel.displayName == "." || sel.displayName == "..") {
        // The directory itself (or its parent): its contents go into the destination itself.
        auto self = files_.normalizePath(src + std::string(sel.displayName));
        if (!self) return self.error();
        std::string from(self->view());
        std::string to = dst;
        // The backslash is dropped except from a root: "C:\" has three characters and would
        // otherwise become "C:", the current directory of the drive.
        if (to.size() > 3) to.pop_back();
        return copyDirectory(op, from, to, false);
    }
    src += sel.displayName;
    dst += sel.displayName;
    if (sel.type == ET_DIR || sel.type == ET_TREENODE || (sel.attr & DA_DIRECTORY) != 0)
        return copyDirectory(op, src, dst, true);
    return copyFile(op, src, dst, sel.size);
}

// Copies a tree depth first. src and dst are shared by all levels: each level appends to them and
// cuts them back, so the caller finds src as it was, while dst may have taken the directory's long
// name. takeLongName is false for "." and "..", whose contents go into the given destination.
DosError CopyEngine::copyDirectory(Operation& op, std::string& src, std::string& dst, bool takeLongName) {
    // Copying SRC into SRC\SUB would keep finding the directories it has just made, so it is
    // refused before anything is created.
    if (inside(src, dst)) return DosError::FileExists;
    op.outcome.directoryInvolved = true;
    if (takeLongName) {
        DosPath longName;
        if (files_.longNameOf(src, longName)) {
            const std::size_t at = lastComponent(dst);
            const std::string_view name = longName.view().substr(lastComponent(longName.view()));
            if (at + name.size() > op.pathLimit) return DosError::PathNotFound;
            // The last component of the destination is replaced, so that the copy carries the long
            // name even when the entry was given by its alias.
            dst.resize(at);
            dst += name;
        }
    }
    if (files_.makePath(dst) == DosError::None) op.outcome.changed = true;  // it may exist already

    // The lengths are taken before the backslashes are added, so restore removes those together
    // with any item name.
    const std::size_t srcEnd = src.size();
    const std::size_t dstEnd = dst.size();
    if (src.back() != '\\') src += '\\';
    if (dst.back() != '\\') dst += '\\';
    const std::size_t srcBase = src.size();
    const std::size_t dstBase = dst.size();
    auto restore = [&] {
        src.resize(srcEnd);
        dst.resize(dstEnd);
    };
    // Leaves room for the three characters of "*.*" in the search pattern.
    if (srcBase + 3 > op.pathLimit) {
        restore();
        return DosError::PathNotFound;
    }
    std::vector<FoundItem> items;  // a list of its own, so that recursion leaves it alone
    const DosError searched = searchDirectory(dos_, src + "*.*", kSearchAll, items);
    if (!ok(searched)) {
        restore();
        return searched;
    }
    DosError result = DosError::None;
    for (const FoundItem& item : items) {
        const std::string_view name = item.name;
        if (name.empty() || name[0] == '.') continue;
        if (srcBase + name.size() > op.pathLimit || dstBase + name.size() > op.pathLimit) {
            result = DosError::PathNotFound;
            break;
        }
        // Cut back for each item, because the recursion or copyFile may have left a long name or a
        // newly typed name at the end of dst.
        src.resize(srcBase);
        dst.resize(dstBase);
        src += name;
        dst += name;
        // A directory inside the tree that is a symbolic link is not entered, as the tree scan
        // does not enter one: a link to a directory above (".." or the drive root) would copy the
        // tree into itself again and again until the paths grow too long.
        if ((item.attr & DA_DIRECTORY) && dos_.isDirectoryLink(src)) continue;
        result = (item.attr & DA_DIRECTORY) ? copyDirectory(op, src, dst, true) : copyFile(op, src, dst, item.size);
        // The first failure or cancel ends this directory and, through the returned code, each
        // directory above it.
        if (!ok(result)) break;
    }
    restore();
    return result;
}

// Works in three stages: give dst the long name, settle what happens if it exists, then move or
// copy the data. dst is changed in place, so the name shown and written is the one finally chosen.
// A skipped file returns None and does not stop the rest.
DosError CopyEngine::copyFile(Operation& op, std::string& src, std::string& dst, std::uint32_t size) {
    const bool longNames = state_.longNames();
    {
        DosPath longName;
        if (files_.longNameOf(src, longName)) {
            const std::size_t at = lastComponent(dst);
            const std::string_view name = longName.view().substr(lastComponent(longName.view()));
            if (at + name.size() > op.pathLimit) return DosError::PathNotFound;
            dst.resize(at);
            dst += name;
        }
    }
    std::uint8_t clearSourceArchive = 0;
    // Runs again only after a new name was typed. It is left by break when the file is to be
    // written and by return when it is skipped, cancelled or in error.
    for (;;) {
        // Does the destination exist, and with which stamp?
        DosError missing = DosError::None;
        DosDateTime destStamp;
        bool exists = false;
        if (longNames) {
            // Opening the file answers both questions at once: whether it exists, and its stamp
            // through the handle. ACTION_OPEN does not create a missing file.
            auto opened = dos_.extendedOpen(dst, OPEN_READ, 0, ACTION_OPEN, true);
            if (opened) {
                auto stamp = dos_.getFileTime(opened->handle);
                dos_.close(opened->handle);
                if (stamp) destStamp = *stamp;
                exists = true;
            } else {
                missing = opened.error();
            }
        }
        // A file that is locked or otherwise refuses to open still counts as existing, so the
        // search is asked before the name is taken as unused.
        if (!exists && (!longNames || (missing != DosError::FileNotFound && missing != DosError::PathNotFound))) {
            // Without long names, and for a destination that is there but cannot be opened.
            DosFindRecord record{};
            const DosStatus s = dos_.findFirst(dst, longNames ? kSearchAll : kSearchFile, record);
            if (ok(s)) {
                exists = true;
                destStamp = DosDateTime{record.time, record.date};
            } else if (!longNames) {
                missing = s;
            }
        }
        if (!exists) {
            if (missing == DosError::PathNotFound) {
                const std::size_t cut = lastChar(dst, '\\');
                // A backslash at index 2 is that of the root, as in "C:\F", which cannot be
                // created.
                if (cut != std::string::npos && cut > 2) {
                    const DosError made = files_.makePath(std::string_view(dst).substr(0, cut));
                    if (!ok(made)) return made;
                    op.outcome.changed = true;
                }
            }
            break;
        }

        // The destination is the source itself (a long name and its alias, or case): it may be
        // given a new name, never overwritten.
        const bool itself = sameFile(src, dst);
        // This overrides even an overwrite setting: the source would be the file that steps aside,
        // and nothing would be left to read.
        std::uint16_t mode = itself ? SM_RENAME : op.mode;
        if (mode == SM_ASK_KEEP || mode == SM_ASK_EACH) {
            const std::string_view title = std::string_view(dst).substr(lastComponent(dst));
            const int answer = op.ui.chooseSameName(title);
            if (answer < 0) return static_cast<DosError>(kCancelled);
            // The answer becomes the mode for all further files, except when the setting is to ask
            // each time; then it serves this file alone.
            if (op.xcopy != SM_ASK_EACH) op.mode = static_cast<std::uint16_t>(answer);
            mode = static_cast<std::uint16_t>(answer);
            if (itself && mode != SM_RENAME) mode = SM_SKIP;
        }
        if (mode == SM_RENAME) {
            std::array<char, kDosPathLength + 1> name{};
            // Twelve characters are an 8.3 name with its dot: 8 + 1 + 3.
            const std::size_t maxLength = longNames ? 200 : 12;
            const std::string_view current = std::string_view(dst).substr(lastComponent(dst));
            strCopy(std::span<char>(name.data(), std::min(name.size(), maxLength + 1)), current);
            for (;;) {
                if (!op.ui.askNewName(std::span<char>(name.data(), maxLength + 1), maxLength))
                    return static_cast<DosError>(kCancelled);
                const std::string_view typed(name.data(), strLength(std::span<const char>(name.data(), maxLength + 1)));
                // A backslash is refused because the new name must stay in the same directory. An
                // unusable name brings the question back; cancelling it ends the whole operation.
                if (typed.empty() || typed.find('\\') != std::string_view::npos) continue;
                const std::size_t at = lastComponent(dst);
                if (at + typed.size() > op.pathLimit) continue;
                std::string candidate = dst.substr(0, at);
                candidate += typed;
                if (sameFile(candidate, src)) continue;
                dst = candidate;
                break;
            }
            continue;  // check the new name again
        }
        if (mode == SM_NEWER) {
            // Later than the destination's stamp: date first, then time.
            DosFindRecord rec{};
            DosDateTime srcStamp;
            if (ok(dos_.findFirst(src, kSearchAll, rec))) srcStamp = DosDateTime{rec.time, rec.date};
            // DOS date words compare correctly as numbers because the year is in the highest bits,
            // then month and day. Equal stamps count as not newer, and the file is skipped.
            const bool destOlder = destStamp.date < srcStamp.date ||
                                   (destStamp.date == srcStamp.date && destStamp.time < srcStamp.time);
            if (!destOlder) return DosError::None;
            mode = SM_OVERWRITE;
        }
        if (mode == SM_ARCHIVE) {
            auto attr = dos_.getAttributes(src, false);
            if (!attr) return attr.error();
            // A source without the archive bit has not changed since it was last cleared, so it is
            // skipped without an error.
            if ((*attr & DA_ARCHIVE) == 0) return DosError::None;
            // Clearing the bit changes the source too, so its window must be read again even after
            // a plain copy.
            op.outcome.rereadAll = true;
            clearSourceArchive = DA_ARCHIVE;  // cleared once the copy is complete
            mode = SM_OVERWRITE;
        }
        if (mode == SM_OVERWRITE) {
            // The old file steps aside under a temporary name and is deleted once the new one is
            // complete (or when its room is needed on a full disk); a copy that fails puts it back.
            auto attr = dos_.getAttributes(dst, longNames);
            if (!attr) return attr.error();
            // A directory of that name must not be renamed away and later deleted as if it were
            // the old file.
            if (*attr & DA_DIRECTORY) return DosError::AccessDenied;
            const DosError aside = stepAside(op, dst);
            if (!ok(aside)) return aside;
            op.outcome.changed = true;
            break;
        }
        return DosError::None;  // "Skipped same file" and any other value
    }

    op.ui.showPath(dst);
    const bool sameDrive = !isNetwork(src) && !isNetwork(dst) &&
                           upperChar(static_cast<std::uint8_t>(src[0])) == upperChar(static_cast<std::uint8_t>(dst[0]));
    // On one drive a rename moves the file without copying its data. The destination name is free
    // here, because an old file has already stepped aside.
    if (op.request.move && sameDrive) {
        const DosStatus renamed = dos_.rename(src, dst, longNames);
        if (ok(renamed)) {
            op.outcome.changed = true;
            dropAside(op);
            return DosError::None;
        }
        // Two host file systems behind one drive: the move goes on as a copy.
        if (renamed != DosError::NotSameDevice) {
            restoreAside(op, dst);
            return renamed;
        }
    }
    // Also set when one drive letter covers two host file systems, since the source then has to be
    // deleted just as after a copy between drives.
    if (op.request.move) op.outcome.copiedToOtherDrive = true;
    const DosError copied = transfer(op, src, dst, size, clearSourceArchive);
    if (ok(copied)) {
        op.outcome.changed = true;
        dropAside(op);
        // Only a completely copied file enters the set, which copyMoveCommand hands to the delete
        // step. A skipped file is missing from it.
        if (op.request.move) op.outcome.moved.insert(movedKey(src));
    } else {
        // Does nothing if transfer has already given up the old file to make room on a full disk.
        restoreAside(op, dst);
    }
    return copied;
}

// Renames the old destination within its own directory, so no data moves and restoreAside can
// rename it straight back. After 64 names in use it gives up with FileExists.
DosError CopyEngine::stepAside(Operation& op, const std::string& dst) {
    const std::string dir = dst.substr(0, lastComponent(dst));
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        // The mask keeps the counter to 20 bits, the five hex digits of the name: after FFFFF
        // comes 00000. "VX$" and five digits fill the eight characters of a DOS name.
        tempCounter_ = (tempCounter_ + 1) & 0xFFFFF;
        std::snprintf(name, sizeof name, "VX$%05X.$$$", static_cast<unsigned>(tempCounter_));
        const std::string candidate = dir + name;
        auto there = dos_.getAttributes(candidate, false);
        if (there) continue;
        const DosStatus renamed = dos_.rename(dst, candidate, state_.longNames());
        if (!ok(renamed)) return renamed;
        // Recorded only after the rename worked, so a non-empty aside means that there is an old
        // file to delete or put back.
        op.aside = candidate;
        return DosError::None;
    }
    return DosError::FileExists;
}

void CopyEngine::dropAside(Operation& op) {
    if (op.aside.empty()) return;
    // DOS refuses to delete a read-only file, so the attributes are cleared first.
    dos_.setAttributes(op.aside, 0, false);
    dos_.deleteFile(op.aside, false);
    // An empty aside makes later calls of dropAside and restoreAside do nothing.
    op.aside.clear();
}

void CopyEngine::restoreAside(Operation& op, const std::string& dst) {
    if (op.aside.empty()) return;
    dos_.rename(op.aside, dst, state_.longNames());
    op.aside.clear();
}

// Creates the file to write in the destination's directory, so that giving it the final name is a
// plain rename. On success the caller owns the open handle and the name in temp.
DosResult<std::uint16_t> CopyEngine::createTemporary(const std::string& dst, std::string& temp) {
    const std::string dir = dst.substr(0, lastComponent(dst));
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        tempCounter_ = (tempCounter_ + 1) & 0xFFFFF;
        std::snprintf(name, sizeof name, "VX$%05X.$$$", static_cast<unsigned>(tempCounter_));
        temp = dir + name;
        // createNew fails if the name exists, so testing and taking the name are one step. Only
        // that error leads to the next name; any other, such as a full root directory, would
        // repeat and is returned at once.
        auto h = dos_.createNew(temp, 0);
        if (h) return *h;
        if (h.error() != DosError::FileExists) return h.error();
    }
    return DosError::FileExists;
}

void CopyEngine::discard(std::uint16_t handle, const std::string& path) {
    // Closed first, so that the file is no longer open when it is deleted.
    dos_.close(handle);
    dos_.setAttributes(path, 0, false);
    dos_.deleteFile(path, false);
}

DosError CopyEngine::finishFile(std::uint16_t handle, const std::string& temp, const std::string& dst,
                                DosDateTime stamp, std::uint8_t attr) {
    // The stamp is set after the last write and before the close, since DOS would otherwise give
    // the written file the current time. The close runs even if stamping failed, so the handle is
    // released in either case.
    const DosStatus stamped = dos_.setFileTime(handle, stamp);
    const DosStatus closed = dos_.close(handle);
    DosError e = !ok(stamped) ? err(stamped) : err(closed);
    // The attributes go on while the file still has its temporary name, so that the final name
    // appears complete in one step.
    if (ok(e)) e = dos_.setAttributes(temp, attr, false);
    if (ok(e)) e = dos_.rename(temp, dst, state_.longNames());
    // After any failure the temporary file is removed, so the caller has nothing to clean up.
    if (!ok(e)) {
        dos_.setAttributes(temp, 0, false);
        dos_.deleteFile(temp, false);
    }
    return e;
}

// Writes src to a temporary file beside dst and renames it when complete. Each way out closes the
// source and leaves no temporary file behind as far as the delete succeeds. The old destination,
// if any, belongs to the caller unless its room is needed here.
DosError CopyEngine::transfer(Operation& op, const std::string& src, const std::string& dst, std::uint32_t size,
                              std::uint8_t clearAttr) {
    const bool longNames = state_.longNames();
    const std::span<std::uint8_t> buffer = op.request.buffer.first(op.bufferBytes);
    auto sourceAttr = dos_.getAttributes(src, false);
    if (!sourceAttr) return sourceAttr.error();
    // Keeps read-only, hidden, system and archive (01h, 02h, 04h and 20h) without the bits to
    // clear: a source with 21h and clearAttr 20h gives 01h.
    const auto destAttr = static_cast<std::uint8_t>(*sourceAttr & 0x27 & ~clearAttr);

    for (;;) {  // once per whole attempt ("Retry" starts the file again)
        std::uint32_t done = 0;
        op.ui.showProgress(copyPercent(done, size), done, op.finished, op.total);
        auto in = dos_.open(src, OPEN_READ);
        if (!in) return in.error();
        // Read before writing starts, because a piece finished on a full disk needs the source's
        // stamp too.
        auto stamp = dos_.getFileTime(*in);
        if (!stamp) {
            dos_.close(*in);
            return stamp.error();
        }
        std::string temp;
        auto out = createTemporary(dst, temp);
        if (!out) {
            dos_.close(*in);
            return out.error();
        }
        // Not constant, because a split continues in a new file with a new handle.
        std::uint16_t outHandle = *out;
        bool retry = false;
        DosError failure = DosError::None;
        bool eof = false;
        while (!eof && ok(failure) && !retry) {
            // Fill the buffer chunk by chunk.
            std::size_t filled = 0;
            // The whole buffer is filled before writing starts, which saves changes between the
            // two drives. Esc is looked at before each chunk, so a cancel waits for one DOS call
            // at most.
            while (filled < buffer.size()) {
                if (op.ui.escPressed()) {
                    failure = static_cast<DosError>(kCancelled);
                    break;
                }
                const std::size_t want = std::min(op.chunk, buffer.size() - filled);
                auto got = dos_.read(*in, buffer.subspan(filled, want));
                if (!got) {
                    failure = got.error();
                    break;
                }
                filled += *got;
                // A short read marks the end of the file. If the size is an exact multiple of the
                // buffer, one more round reads 0 bytes and writes nothing.
                if (*got < want) {
                    eof = true;
                    break;
                }
            }
            // Write it out, chunk by chunk, through the disk-full handling.
            std::size_t written = 0;
            while (ok(failure) && written < filled) {
                if (op.ui.escPressed()) {
                    failure = static_cast<DosError>(kCancelled);
                    break;
                }
                const std::size_t n = std::min(op.chunk, filled - written);
                auto put = dos_.write(outHandle, buffer.subspan(written, n));
                if (!put) {
                    failure = put.error();
                    break;
                }
                // A full disk shows as a short count, not as an error. The bytes that did fit are
                // counted, so the next write starts right after them.
                written += *put;
                done += *put;
                if (*put == n) continue;
                if (!op.aside.empty()) {
                    // The file being replaced gives its room, and the write goes on.
                    dropAside(op);
                    continue;
                }
                // The destination is full. The part so far is finished under its temporary name
                // until the answer says what becomes of it.
                const DosStatus stamped = dos_.setFileTime(outHandle, *stamp);
                // The file is closed before the question, because the user may change the disk
                // while answering.
                const DosStatus closed = dos_.close(outHandle);
                if (!ok(stamped) || !ok(closed)) {
                    dos_.setAttributes(temp, 0, false);
                    dos_.deleteFile(temp, false);
                    dos_.close(*in);
                    return !ok(stamped) ? err(stamped) : err(closed);
                }
                const DiskFullAnswer answer = op.ui.diskFull();
                if (answer == DiskFullAnswer::Split) {
                    // The piece keeps this disk: a file of the final name with the source's stamp.
                    DosError e = dos_.setAttributes(temp, destAttr, false);
                    // The rename comes after the attributes, as in finishFile, so the piece
                    // appears under its final name complete.
                    if (ok(e)) e = dos_.rename(temp, dst, longNames);
                    if (!ok(e)) {
                        dos_.setAttributes(temp, 0, false);
                        dos_.deleteFile(temp, false);
                        dos_.close(*in);
                        return e;
                    }
                    op.ui.insertNewDisk();
                    // The next piece has the same destination path on the new disk. done is not
                    // reset, so the progress covers the file as a whole.
                    auto again = createTemporary(dst, temp);
                    if (!again) {
                        dos_.close(*in);
                        return again.error();
                    }
                    outHandle = *again;
                    continue;  // the rest of this chunk goes to the new disk
                }
                // Break and Retry both give up the part written so far. Its handle is already
                // closed, so discard must not be used here.
                dos_.setAttributes(temp, 0, false);
                dos_.deleteFile(temp, false);
                if (answer == DiskFullAnswer::Break) {
                    dos_.close(*in);
                    return DosError::WriteFault;
                }
                op.ui.insertNewDisk();
                // Leaves both loops and starts again with a reopened source and done at 0, since
                // the new disk holds none of the earlier data.
                retry = true;
                break;
            }
            if (retry) break;
            if (ok(failure)) op.ui.showProgress(copyPercent(done, size), done, op.finished, op.total);
        }
        if (retry) {
            dos_.close(*in);
            continue;
        }
        if (!ok(failure)) {
            // In each case that sets failure the output is still open, so it is closed and deleted
            // here.
            discard(outHandle, temp);
            dos_.close(*in);
            return failure;
        }
        dos_.close(*in);
        const DosError finished = finishFile(outHandle, temp, dst, *stamp, destAttr);
        if (!ok(finished)) return finished;
        if (clearAttr != 0) {
            // Comes after the final rename, so that a copy which fails keeps the bit and the file
            // is taken again next time.
            const DosStatus s = dos_.setAttributes(src, static_cast<std::uint8_t>(*sourceAttr & ~clearAttr), false);
            if (!ok(s)) return s;
        }
        return DosError::None;
    }
}

// --- The commands ---

namespace {

constexpr std::uint8_t kHistoryPath = 1;        // paths: made full paths on ENTER
constexpr std::uint8_t kHistoryName = 4;        // file names
constexpr std::uint16_t kEditPathFlags = 0x0007;  // cursor at the end, history, upper case
constexpr std::size_t kListBytes = 32768;

std::uint8_t lowByte(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

// Picks the memory for the copy: the work buffer if the viewer does not hold it and it has at
// least 32 KB, otherwise the list of another window. 2048 free paragraphs are 32768 bytes and just
// suffice. If neither can be had, the buffer stays empty and the command reports too little
// memory.
CopyBufferChoice chooseCopyBuffer(LauncherState& state, Dos& dos, std::uint16_t bufferSegment,
                                  std::uint16_t freeParagraphs) {
    CopyBufferChoice choice;
    const std::size_t bytes = std::size_t{freeParagraphs} * 16;
    if ((state.systemFlags & SF_VIEWER_MEMORY) == 0 && bytes >= kListBytes && bufferSegment != 0) {
        if (std::uint8_t* p = dos.memoryAt(bufferSegment, bytes)) {
            choice.buffer = std::span<std::uint8_t>(p, bytes);
            return choice;
        }
    }
    // Window 0 borrows from window 1; windows 1 and 2 borrow from window 0. The current window's
    // own list is left alone because the selection still needs it.
    const int window = state.currentWindow == 0 ? 1 : 0;
    FileEntry* list = state.windows[static_cast<std::size_t>(window)].entries;
    if (list != nullptr) {
        static_assert(sizeof(FileEntry) * kMaxEntries >= kListBytes);
        // The copy overwrites the entries with file data, so the borrowed window must be read
        // again afterwards.
        choice.buffer = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(list), kListBytes);
        choice.borrowedWindow = window;
    }
    return choice;
}

// A quarter of the way down: with 25 rows it is 6, so the frame covers rows 5 to 8 and the text
// rows 6 and 7.
int ScreenCopyUi::bandRow() const { return static_cast<int>(c_.state.config.T_height()) / 4; }

int ScreenCopyUi::chooseSameName(std::string_view title) { return c_.files.boxes().askChoiceList(title); }

bool ScreenCopyUi::askNewName(std::span<char> name, std::size_t maxLength) {
    if (c_.startMacro) c_.startMacro(c_.state.config.K_ren());
    const std::uint16_t flags = c_.state.longNames() ? 0x0002 : 0x0006;
    return c_.editLine(" New name ", name, maxLength, flags, kHistoryName) == KC_ENTER;
}

DiskFullAnswer ScreenCopyUi::diskFull() {
    static constexpr std::array<std::string_view, 3> kChoices = {"Break", "Retry", "Split"};
    const int chosen = c_.files.boxes().chooseBox(c_.state.config.S_error(29), kChoices, 0);
    if (chosen == 1) return DiskFullAnswer::Retry;
    if (chosen == 2) return DiskFullAnswer::Split;
    // A cancelled box gives a negative number and ends up here too, so leaving the question stops
    // the copy.
    return DiskFullAnswer::Break;
}

void ScreenCopyUi::insertNewDisk() { c_.files.boxes().messageBox("Insert new disk", false); }

void ScreenCopyUi::openBand() {
    const int row = bandRow();
    // The frame's two inner rows hold the destination path and the progress line.
    c_.screen.openBox(0, row - 1, 79, row + 2, lowByte(c_.state.config.C_winbox()));
    bandOpen_ = true;
}

void ScreenCopyUi::closeBand() {
    // Pairs each openBox with one restoreRect; an extra call would put back some other box's saved
    // area.
    if (!bandOpen_) return;
    c_.screen.restoreRect();
    bandOpen_ = false;
}

void ScreenCopyUi::showPath(std::string_view path) {
    std::array<char, 128> line{};
    std::array<char, kDosPathLength + 1> text{};
    strCopy(text, path);
    const FormatArg args[] = {FormatArg(text.data())};
    // Exactly 76 bytes: the path padded on the right, so that it covers the one shown before.
    formatText(line, "%76s", args);
    c_.screen.putText(2, bandRow(), lowByte(c_.state.config.C_info()), std::string_view(line.data(), strLength(line)));
}

void ScreenCopyUi::showProgress(int percent, std::uint32_t done, int finished, int total) {
    std::array<char, 96> line{};
    // The format arguments are 16-bit words, so the 32-bit count is passed as two, the low word
    // first: 100000 goes in as 86A0h and 1.
    const FormatArg args[] = {FormatArg(static_cast<std::uint16_t>(percent)),
                              FormatArg(static_cast<std::uint16_t>(done & 0xFFFF)),
                              FormatArg(static_cast<std::uint16_t>(done >> 16)),
                              FormatArg(static_cast<std::uint16_t>(finished)),
                              FormatArg(static_cast<std::uint16_t>(total))};
    formatText(line, "%4d%%%14lpbytes done(%4d/%4d)", args);
    c_.screen.putText(2, bandRow() + 1, lowByte(c_.state.config.C_info()), std::string_view(line.data(), strLength(line)));
}

CommandResult copyMoveCommand(FileCommandContext& context, CopyEngine& engine, bool move,
                              const CopyBufferChoice& buffer) {
    CommandResult result;
    LauncherState& st = context.state;
    // Window 0 offers window 1's path as the destination; windows 1 and 2 offer window 0's.
    const std::size_t other = st.currentWindow == 0 ? 1 : 0;
    std::array<char, 65> text{};
    strCopy(text, st.windows[other].path.view());
    if (context.editLine(move ? " Move " : " Copy ", text, 64, kEditPathFlags, kHistoryPath) != KC_ENTER)
        return result;
    const std::string destination(text.data(), strLength(text));
    if (destination.empty()) return result;
    if (buffer.buffer.empty()) {
        context.files.showError(DosError::NotEnoughMemory);
        return result;
    }
    const std::uint16_t marks = st.active().markCount;
    // Local copies, because the request holds views that must stay valid during the copy, and
    // because the directory and name are needed again after it for the deletion and the search.
    const WindowPath sourceDirectory = st.current.directory;
    const FixedText<12> currentName = st.current.displayName;
    CopyRequest request;
    request.sourceDirectory = sourceDirectory.view();
    request.destinationText = destination;
    request.move = move;
    request.buffer = buffer.buffer;
    request.markCount = marks;
    ScreenCopyUi ui(context);
    // The work buffer is the copy's while it runs.
    const bool holdsWorkMemory = buffer.borrowedWindow < 0 && (st.systemFlags & SF_COPY_MEMORY) == 0;
    if (holdsWorkMemory) st.systemFlags |= SF_COPY_MEMORY;
    CopyOutcome out = engine.copyMove(request, context.forEachSelected, ui);
    if (holdsWorkMemory) st.systemFlags = static_cast<std::uint16_t>(st.systemFlags & ~SF_COPY_MEMORY);
    if (out.running) return result;

    // Requested even after an error or a cancel, since some files may be written by then and a
    // borrowed list no longer holds its entries.
    result.loopRequest = FR_REREAD_OTHER | FR_REDRAW_OTHER | FR_REREAD_THIRD | FR_REDRAW_THIRD;
    if (out.changed) result.loopRequest |= FR_CHANGED;
    if (st.config.X_copym() || out.sameDrive || out.rereadAll || buffer.borrowedWindow == st.currentWindow)
        result.loopRequest |= FR_REREAD_CURRENT | FR_REDRAW_CURRENT;
    // The second half of a move. Files are deleted only if some were really copied; otherwise
    // their renames have already taken them away and the directories are what remains.
    if (out.deletionDue) {
        DeleteEngine deleter(st, context.dos, context.files);
        ScreenDeleteUi dui(context);
        DeleteRequest d;
        d.directory = sourceDirectory.view();
        d.deleteFiles = out.copiedToOtherDrive;
        d.moved = &out.moved;
        const DeleteOutcome deleted = deleter.deleteSelection(d, context.forEachSelected, dui);
        if (deleted.asked) result.loopRequest |= FR_REREAD_ALL;
    }
    // After a change to a single unmarked entry, its name is searched for once the lists have been
    // read again, as its position may have changed.
    if ((result.loopRequest & FR_CHANGED) && marks == 0) {
        result.findNameRequest = FR_FIND_BOTH;
        result.findName = currentName;
    }
    return result;
}

}  // namespace vx
