/*
 * Reads the directory of the active window into its entry list and hands the chosen entries on to
 * commands. readDirectory() first has the drive described, then fills the list from a tree, from
 * the directory's sectors or from the DOS search; lists from the last two are filtered by mask and
 * attribute and then given their types. If reading fails, a message takes the place of the
 * entries. selectCurrentEntry() copies the entry under the cursor into the shared state. It has to
 * run after a read or a cursor move, because forEachSelected() and writeSelectionList() use that
 * copy when nothing is marked.
 */
#include "launcher/panels/directory_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vx {
namespace {

constexpr std::uint8_t kSearchAll = 0x1F;        // read-only, hidden, system, volume, directory
// The same bits without 0x08, the volume label. Used to start the search again once the label has
// been stored, so that it does not appear twice.
constexpr std::uint8_t kSearchNoVolume = 0x17;

// Covers the lead bytes of Shift-JIS. The byte after one of them can have the value of a
// backslash, so paths must be walked from the front in whole characters.
bool isLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// A bounded byte buffer for paths and names.
template <std::size_t N>
struct PathBuffer {
    std::array<char, N> buf{};
    std::size_t n = 0;
    // Set once a byte did not fit, and not cleared again. The text is then cut at N bytes, so a
    // caller that must not work on a shortened path has to test this, as writeSelectionList()
    // does.
    bool overflow = false;
    void put(char c) {
        if (n < N) {
            buf[n++] = c;
        } else {
            overflow = true;
        }
    }
    void put(std::string_view s) {
        for (char c : s) put(c);
    }
    // Points into the buffer, so it must not be used after the buffer is gone.
    std::string_view view() const { return {buf.data(), n}; }
};

// True when the path's last character is a backslash that is not the trail byte of a double-byte
// character.
bool endsWithSeparator(std::string_view path) {
    // Looking at the last byte alone is not enough: in 95 5C the backslash value is half a
    // character, and the pair sets this to false. An empty path also gives false.
    bool last = false;
    for (std::size_t i = 0; i < path.size();) {
        if (isLeadByte(static_cast<std::uint8_t>(path[i])) && i + 1 < path.size()) {
            last = false;
            i += 2;
        } else {
            last = path[i] == '\\';
            ++i;
        }
    }
    return last;
}

// Offset of the last separator backslash, or npos.
std::size_t lastSeparator(std::string_view path) {
    // For C:\A\B the result is 4. Both bytes of a double-byte character are stepped over together,
    // so a trail byte is not taken for a separator.
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < path.size();) {
        if (isLeadByte(static_cast<std::uint8_t>(path[i])) && i + 1 < path.size()) {
            i += 2;
        } else {
            if (path[i] == '\\') at = i;
            ++i;
        }
    }
    return at;
}

void copyName(std::uint8_t* field, std::size_t width, std::string_view text) {
    // Fields are filled with blanks and have no ending zero: README in a field of 8 gets two
    // blanks. Longer text is cut at the width.
    std::memset(field, ' ', width);
    if (!text.empty()) std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The first 24 bytes of a DOS 4+ drive parameter block into the Panel's fields.
void copyParameterBlock(Panel& p, const std::uint8_t* b) {
    // Words are stored low byte first. The fields read below reach up to byte 23, so the caller
    // has to supply 24 bytes in the layout with a two-byte FAT size.
    const auto word = [b](std::size_t o) { return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8); };
    p.drive = b[0];
    p.unit = b[1];
    p.bytesPerSector = word(2);
    p.clusterMask = b[4];
    p.clusterShift = b[5];
    p.firstFatSector = word(6);
    p.fatCount = b[8];
    p.rootEntries = word(9);
    p.firstDataSector = word(11);
    p.clusterCount = word(13);
    p.fatSectors = word(15);
    p.rootSector = word(17);
    p.driverAddress = static_cast<std::uint32_t>(word(19)) | static_cast<std::uint32_t>(word(21)) << 16;
    p.media = b[23];
}

void moveEntry(FileEntry* entries, EntryIndex* index, std::size_t from, std::size_t to) {
    // Moves entry `from` to position `to` (to > from); the entries between shift one place down.
    const FileEntry e = entries[from];
    // Both records are saved first because the shift overwrites them. Entry and index word belong
    // together by position, so the two arrays must move in the same way. From 1 to 3: records 2
    // and 3 go to 1 and 2, and the old record 1 lands at 3.
    const EntryIndex w = index[from];
    std::memmove(&entries[from], &entries[from + 1], (to - from) * sizeof(FileEntry));
    std::memmove(&index[from], &index[from + 1], (to - from) * sizeof(EntryIndex));
    entries[to] = e;
    index[to] = w;
}

}  // namespace

// Returns how many characters of the path belong to its root, the closing backslash included. It
// can also change the path: a bare C: becomes C:\, and a network path without a separator after
// its share name gets one. A caller that holds a view of the path must therefore take it again
// afterwards.
std::size_t rootLength(WindowPath& path) {
    const std::string_view p = path.view();
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        int separators = 0;
        for (std::size_t i = 2; i < p.size();) {
            if (isLeadByte(static_cast<std::uint8_t>(p[i])) && i + 1 < p.size()) {
                i += 2;
                continue;
            }
            // The second separator after the two leading ones closes the share name:
            // \\SERVER\SHARE\DIR gives 15.
            if (p[i] == '\\' && ++separators == 2) return i + 1;
            ++i;
        }
        // Built in a buffer of its own because p still points into the path that assign() is about
        // to overwrite.
        PathBuffer<kWindowPathLength + 1> b;
        b.put(p);
        b.put('\\');
        path.assign(b.view());
        return path.size();
    }
    if (p.size() >= 3 && p[2] == '\\') return 3;
    if (p.size() == 2 && p[1] == ':') {
        PathBuffer<3> b;
        b.put(p);
        b.put('\\');
        path.assign(b.view());
        return 3;
    }
    // Limited to the path's own length, so that taking that many characters stays in range for a
    // very short path.
    return std::min<std::size_t>(p.size(), 3);
}

// hooks_ is not among the arguments, and each place that uses it tests it first. Without hooks
// there are no tree lists and no sector access, and directories come from the DOS search.
DirectoryReader::DirectoryReader(LauncherState& state, Dos& dos, FileSystem& files, KeySource& keys)
    : state_(state), config_(state.config), dos_(dos), files_(files), keys_(keys) {}

// Returns -1 in each case, so a caller can report a failure and leave in one statement. The list's
// former entries are lost from the front, as far as the message needs room.
int DirectoryReader::failRead(DosError error) {
    Window& w = window();
    const std::string_view text = files_.errorText(code(error));
    // The message may run on over the records after entry 0; it stays inside the list.
    auto* bytes = reinterpret_cast<std::uint8_t*>(w.entries);
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    // Clears whole records and at least one byte more than the text, so the message ends in a
    // zero. With records of 32 bytes, a text of 32 characters clears two records and not one.
    std::memset(bytes, 0, sizeof(FileEntry) * ((n + sizeof(FileEntry)) / sizeof(FileEntry)));
    if (n != 0) std::memcpy(bytes, text.data(), n);
    // The counts below are zero, yet entry 0 keeps a type of its own. A cursor on it is recognised
    // as standing on a message and not on a file.
    w.index[0] = EntryIndex{ET_MESSAGE, 0};
    w.panel.visibleCount = 0;
    w.panel.liveCount = 0;
    w.panel.deletedCount = 0;
    return -1;
}

void DirectoryReader::storeFound(FileEntry& e, const DosFindRecord& record) {
    const std::size_t len = ::strnlen(record.name, sizeof(record.name));
    const std::string_view name(record.name, len);
    if (!name.empty() && name[0] == '.') {
        // "." and ".." must not be split at their dots. The 11 bytes run on from the name into the
        // extension, which has to follow it directly in the record.
        copyName(e.name, 11, name);
    } else {
        // Without a dot the whole text is the name and the extension becomes three blanks;
        // FILE.TAR is stored as FILE with four blanks, then TAR.
        const std::size_t dot = name.find('.');
        copyName(e.name, 8, name.substr(0, dot));
        copyName(e.ext, 3, dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
    }
    e.attr = record.attr;
    e.caseFlags = 0;
    e.setTime(record.time);
    e.setDate(record.date);
    e.setSize(record.size);
}

// Returns 0 with a list and -1 with a message. The loop runs a second time only when a vanished
// directory has been replaced by its root; the path is then no longer than the root, so that
// cannot happen again.
int DirectoryReader::readDirectory() {
    Window& w = window();
    Panel& panel = w.panel;
    files_.clearCriticalError();
    treeShown_ = false;
    for (;;) {
        // Steps 1-4: root, search pattern, drive, flags from the drive's mode.
        const std::size_t root = rootLength(w.path);
        PathBuffer<kWindowPathLength + 8> pattern;
        pattern.put(w.path.view());
        if (!endsWithSeparator(w.path.view())) pattern.put('\\');
        pattern.put("*.*");
        const std::string_view pat = pattern.view();
        std::uint8_t drive;
        // The pattern has at least the *.* in it, so the first character exists even for an empty
        // path.
        if (pat[0] == '\\') {
            drive = kNetworkDrive;
        } else {
            // Clearing bit 0x20 turns a small letter into a capital one; the drive is then counted
            // from A = 0.
            const char letter = static_cast<char>(pat[0] & ~0x20);
            if (letter < 'A' || letter > 'Z') return failRead(DosError::InvalidDrive);
            drive = static_cast<std::uint8_t>(letter - 'A');
        }
        panel.drive = drive;
        const auto modes = config_.Drvmode();
        const std::uint8_t mode = drive < modes.size() ? modes[drive] : 0;
        // Bits 4 to 6 of the mode become bits 2 to 4 of the flags: 0x50 gives 0x14. This is an
        // assignment, so flags left by the last read are gone before readDriveInfo() adds its own.
        panel.flags = static_cast<std::uint8_t>((mode & 0x70) >> 2);

        // Step 5.
        if (!ok(readDriveInfo(panel))) return failRead(DosError::InvalidDrive);

        // Step 6: a tree window shows the tree list.
        const auto trees = config_.X_tree();
        const auto wn = static_cast<std::size_t>(windowNumber());
        // The hook has filled the list itself when it reports success, so the mask and the types
        // below are not applied to it. If it fails, the window shows the normal directory.
        if (wn < trees.size() && (trees[wn] & 1) && hooks_ && hooks_->buildTree(windowNumber())) {
            treeShown_ = true;
            return 0;
        }

        // Step 7.
        DosFindRecord record{};
        DosStatus st = dos_.findFirst(pat, kSearchAll, record);

        // Step 8: the directory's own sectors, when the drive allows it.
        if (ok(st) && (panel.flags & PF_SECTORS) && hooks_) {
            // Bytes 15 to 18 of the search record are put together low byte first: 02 00 01 00
            // gives 0x00010002.
            const std::uint32_t cluster = static_cast<std::uint32_t>(record.reserved[15] | record.reserved[16] << 8) |
                                          static_cast<std::uint32_t>(record.reserved[17] | record.reserved[18] << 8) << 16;
            const int slots = hooks_->readSectorImage(panel, cluster);
            // A negative number means that the sectors could not be used, and the DOS search below
            // takes over with the record already found. Zero slots is a real answer and gives the
            // message.
            if (slots >= 0) {
                panel.dirCluster = cluster;
                panel.visibleCount = static_cast<std::uint16_t>(slots);
                if (slots == 0) return failRead(DosError::NoMoreFiles);
                // Filtering comes first because it closes gaps in the list. classifyEntries() then
                // sees the final neighbours of each entry, which its long-name test depends on.
                filterEntries(w.mask.view());
                classifyEntries();
                return panel.visibleCount == 0 ? failRead(DosError::NoMoreFiles) : 0;
            }
        }

        if (!ok(st)) {
            if (st == DosError::PathNotFound && w.path.size() > root) {
                // The directory has vanished: show the root of its drive.
                PathBuffer<kWindowPathLength> cut;
                cut.put(w.path.view().substr(0, root));
                w.path.assign(cut.view());
                continue;
            }
            // DOS found nothing, so there is no record to take a cluster from and 0 is passed. The
            // sectors may still hold slots that a search does not return, such as deleted ones.
            if ((panel.flags & PF_SECTORS) && hooks_) {
                const int slots = hooks_->readSectorImage(panel, 0);
                if (slots > 0) {
                    panel.dirCluster = 0;
                    panel.visibleCount = static_cast<std::uint16_t>(slots);
                    filterEntries(w.mask.view());
                    classifyEntries();
                    return panel.visibleCount == 0 ? failRead(DosError::NoMoreFiles) : 0;
                }
            }
            // An empty directory is "No more files"; anything else keeps the code DOS gave.
            if (st == DosError::FileNotFound || st == DosError::NoMoreFiles) return failRead(DosError::NoMoreFiles);
            return failRead(st);
        }

        // Step 9: the DOS search.
        panel.flags &= static_cast<std::uint8_t>(~PF_SECTORS);
        // The record from findFirst() counts as the first one skipped, so page 1 starts with
        // record number kMaxEntries, counted from 0.
        const std::uint32_t skip = std::uint32_t{panel.pageNumber} * kMaxEntries;
        for (std::uint32_t i = 0; i < skip && ok(st); ++i) st = dos_.findNext(record);
        std::size_t count = 0;
        bool restarted = false;
        while (ok(st)) {
            // Tested with a further record in hand. A directory that fills the list exactly ends
            // the loop with a failed search, and more stays 0.
            if (count == kMaxEntries) {
                panel.more = 1;
                break;
            }
            storeFound(w.entries[count], record);
            ++count;
            if (count == 1 && !restarted && panel.pageNumber == 0 && (record.attr & ATTR_VOLUME)) {
                // The label stays entry 0; the search starts again without volume labels.
                restarted = true;
                // This search refills the record, and its first find becomes entry 1. If it finds
                // nothing, the label remains as the only entry.
                st = dos_.findFirst(pat, kSearchNoVolume, record);
                continue;
            }
            st = dos_.findNext(record);
        }
        // Zero when the page begins behind the last record.
        panel.visibleCount = static_cast<std::uint16_t>(count);

        // Steps 10-11.
        if (count == 0) return failRead(DosError::NoMoreFiles);
        filterEntries(w.mask.view());
        classifyEntries();
        if (panel.visibleCount == 0) return failRead(DosError::NoMoreFiles);
        return 0;
    }
}

// Fills in the sizes of the drive named by panel.drive and completes panel.flags, which the caller
// must have set from the drive's mode. The parameter block is preferred; a drive without one gets
// its sizes from the free-space call. Returns InvalidDrive when DOS has to be asked and cannot
// answer.
DosStatus DirectoryReader::readDriveInfo(Panel& panel) {
    panel.totalClusters &= 0xFFFFu;
    panel.more = 0;
    // Serves as the sign that no parameter block was found: copying a block overwrites it, and a
    // value still zero afterwards leads to fromDiskFree().
    panel.media = 0;
    // Stand-by values for a drive whose sizes are unknown. The sizes are 1 and not 0, so that a
    // division by one of them stays defined.
    const auto unitValues = [&panel] {
        panel.freeBytes = 0;
        panel.visibleCount = 0;
        panel.totalClusters = 1;
        panel.clusterCount = 1;
        panel.sectorsPerCluster = 1;
        panel.bytesPerCluster = 1;
        panel.bytesPerSector = 1;
    };
    if (panel.drive == kNetworkDrive) {
        panel.flags = 0;
        unitValues();
        return DosError::None;
    }
    // The DOS calls count drives from 1 for A, the panel from 0.
    const auto driveNumber = static_cast<std::uint8_t>(panel.drive + 1);
    // DOS 7.10 brought FAT32. From there on the free space is asked of DOS even if the drive's
    // mode did not request it.
    const bool dos710 = state_.dosMajor > 7 || (state_.dosMajor == 7 && state_.dosMinor >= 10);
    if (dos710 || (panel.flags & PF_DOS_FREE)) {
        panel.flags |= PF_DOS_FREE;
        const auto free = dos_.diskFree(driveNumber);
        if (!free) {
            unitValues();
            return DosError::InvalidDrive;
        }
        const auto cluster = static_cast<std::uint16_t>(free->sectorsPerCluster * free->bytesPerSector);
        panel.freeBytes = std::uint32_t{cluster} * free->freeClusters;
    }
    // Step 4: the drive parameter block, else the FAT32 one.
    bool extended = false;
    const auto dpb = dos_.driveParameters(driveNumber);
    if (dpb) {
        std::uint8_t block[24];
        const std::uint8_t* src = dpb->bytes;
        // Bytes 0 to 15 stay, byte 16 becomes zero and the old bytes 16 to 22 move to 17 to 23.
        // The word at 15 then reads as the one-byte FAT size, and the media byte arrives at 23.
        if (state_.dosMajor != 0 && state_.dosMajor < 4) {
            // DOS 3 keeps the FAT size in one byte: a zero high byte goes in, the rest moves up.
            std::memcpy(block, src, 16);
            block[16] = 0;
            std::memcpy(block + 17, src + 16, 7);
        } else {
            std::memcpy(block, src, 24);
        }
        copyParameterBlock(panel, block);
    } else if (const auto ext = dos_.extendedDriveParameters(driveNumber)) {
        const std::uint8_t* blk = ext->bytes + 2;  // after the length word
        copyParameterBlock(panel, blk);
        extended = true;
        const auto dword = [blk](std::size_t o) {
            // The top byte is widened before its shift, because shifting it as an int could run
            // into the sign bit.
            return static_cast<std::uint32_t>(blk[o] | blk[o + 1] << 8 | blk[o + 2] << 16) |
                   static_cast<std::uint32_t>(blk[o + 3]) << 24;
        };
        std::uint8_t shift = 0;
        // A FAT32 entry has 4 bytes, so this is the power of two of the entries in one sector: 512
        // / 4 = 128 gives 7. It replaces the low byte of fatSectors, whose high byte stays.
        for (std::uint32_t v = panel.bytesPerSector / 4u; v > 1; v >>= 1) ++shift;
        panel.fatSectors = static_cast<std::uint16_t>((panel.fatSectors & 0xFF00u) | shift);
        panel.fat32DataSector = dword(0x29);
        // Cluster numbers begin at 2, so the highest number is one more than the count: 1001
        // stands for 1000 clusters.
        panel.totalClusters = dword(0x2D) - 1;
    }

    // Step 5.
    panel.visibleCount = 0;
    const auto fromDiskFree = [&]() -> DosStatus {
        const auto free = dos_.diskFree(driveNumber);
        // errorIndex of code 0 is 0 unless the critical-error handler recorded an error.
        const bool critical = files_.errorIndex(std::uint8_t{0}) != 0;
        // Both signs are needed: the call may return figures although the critical-error handler
        // has recorded a failure on the way.
        if (!free || critical) {
            unitValues();
            return DosError::InvalidDrive;
        }
        panel.sectorsPerCluster = free->sectorsPerCluster;
        panel.bytesPerSector = free->bytesPerSector;
        panel.clusterCount = free->totalClusters;
        panel.totalClusters = free->totalClusters;
        panel.bytesPerCluster = static_cast<std::uint16_t>(free->sectorsPerCluster * free->bytesPerSector);
        panel.freeBytes = std::uint32_t{panel.bytesPerCluster} * free->freeClusters;
        return DosError::None;
    };
    // Step 6: no parameter block (a network or host directory drive).
    if (panel.media == 0) return fromDiskFree();

    // Step 7.
    panel.sectorsPerCluster = static_cast<std::uint16_t>(panel.clusterMask + 1);
    panel.bytesPerCluster = static_cast<std::uint16_t>(panel.sectorsPerCluster * panel.bytesPerSector);
    panel.sectorsPer32K = panel.bytesPerSector ? static_cast<std::uint16_t>(32768u / panel.bytesPerSector) : 0;
    // The block gives the highest cluster number; FAT32 took its cluster total from the
    // extended block above.
    panel.clusterCount = static_cast<std::uint16_t>(panel.clusterCount - 1);
    if (!extended) panel.totalClusters = panel.clusterCount;
    // Up to 4086 clusters the drive is treated as having 12-bit FAT entries; 4087 is the first
    // count that sets the flag.
    if (panel.clusterCount > 0x0FF6) panel.flags |= PF_FAT16;
    // DOS 3.31 is the version that brought partitions above 32 MB and with them 32-bit sector
    // numbers.
    if (state_.dosMajor > 3 || (state_.dosMajor == 3 && state_.dosMinor >= 31)) panel.flags |= PF_BIG_SECTORS;
    panel.flags |= PF_CONSISTENT;

    // Step 8: sector access needs the volume locked and its FAT loaded (the sector editor);
    // without it the drive takes its sizes from DOS.
    if ((panel.flags & PF_SECTORS_WANTED) && !(state_.systemFlags & SF_WINDOWS_NT)) {
        if (hooks_ && hooks_->prepareSectorAccess(panel)) {
            panel.flags |= PF_SECTORS;
            return DosError::None;
        }
        // The sizes worked out from the block are given up as well, since fromDiskFree() writes
        // its own over them.
        panel.flags &= static_cast<std::uint8_t>(~PF_CONSISTENT);
        return fromDiskFree();
    }
    // Without sector access the free space comes from DOS when step 3 did not ask it already.
    if (!(panel.flags & PF_DOS_FREE)) {
        if (const auto free = dos_.diskFree(driveNumber))
            panel.freeBytes = std::uint32_t{panel.bytesPerCluster} * free->freeClusters;
    }
    return DosError::None;
}

void DirectoryReader::filterEntries(std::string_view mask) {
    Window& w = window();
    Panel& panel = w.panel;
    FcbName fcb;
    // Question marks match any character, and the keep flags leave them in place for a part the
    // mask does not give. A mask of *.TXT compares as eight question marks and TXT.
    std::memset(fcb.name, '?', sizeof(fcb.name));
    dos_.parseFileName(mask, PARSE_KEEP_DRIVE | PARSE_KEEP_NAME | PARSE_KEEP_EXTENSION, fcb);
    // X_mask names the attributes to show, so the inverse names those to leave out. With 0x10 the
    // result is 0x0F, and one of these bits is enough to drop an entry. The archive bit lies
    // outside 0x1F and has no effect.
    const auto hidden = static_cast<std::uint8_t>(~config_.X_mask() & 0x1F);
    const std::size_t count = std::min<std::size_t>(panel.visibleCount, kMaxEntries);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const FileEntry& e = w.entries[i];
        bool keep;
        // A question mark as first byte marks a deleted slot. It passes whatever its attributes
        // and name; classifyEntries() decides later whether it is shown.
        if (e.name[0] == '?') {
            keep = true;
        } else if (e.attr & hidden) {
            keep = false;
        } else if (e.attr & ATTR_DIRECTORY) {
            // Directories are not compared with the mask, only with the hidden attributes above.
            keep = true;
        } else {
            keep = true;
            for (std::size_t k = 0; k < 11 && keep; ++k) {
                const auto p = static_cast<std::uint8_t>(fcb.name[k]);
                keep = p == '?' || p == e.raw()[k];
            }
        }
        if (!keep) continue;
        if (kept != i) {
            // Kept entries move down within the same array. The target lies before the source, so
            // nothing is overwritten before it has been looked at.
            w.entries[kept] = w.entries[i];
            w.index[kept] = w.index[i];
        }
        ++kept;
    }
    if (kept != count) {
        // With entries gone, the list no longer matches the directory's slots one for one, so it
        // must not pass as a sector image.
        panel.flags &= static_cast<std::uint8_t>(~PF_SECTORS);
        panel.visibleCount = static_cast<std::uint16_t>(kept);
    }
}

// Gives each entry its type, clears its mark and moves deleted slots behind the live ones, then
// sets the three counts. It must run again whenever the entries have been replaced or moved
// together.
void DirectoryReader::classifyEntries() {
    Window& w = window();
    Panel& panel = w.panel;
    const std::size_t count = std::min<std::size_t>(panel.visibleCount, kMaxEntries);
    std::size_t n = 0;
    for (; n < count; ++n) {
        FileEntry& e = w.entries[n];
        const std::uint8_t first = e.name[0];
        // In a FAT directory a zero first byte means that no used slot follows.
        if (first == 0x00) break;
        std::uint8_t type;
        if (first == '?') {
            type = ET_DELETED;
        } else if (first == '.') {
            type = e.name[1] == '.' ? ET_DOTDOT : ET_DOT;
        } else if (e.attr == ATTR_LONGNAME) {
            // Asked before the volume bit, which a long-name slot also has set. Such a slot needs
            // a live entry after it; at the end of the list or before a deleted slot it has lost
            // its file.
            const bool orphan = n + 1 >= count || w.entries[n + 1].name[0] == '?';
            if (orphan) {
                // The slot and the long-name run before it belong to no live file.
                for (std::size_t k = n + 1; k-- > 0;) {
                    if (w.entries[k].attr != ATTR_LONGNAME) break;
                    w.entries[k].name[0] = '?';
                    w.index[k] = EntryIndex{ET_DELETED, 0};
                }
                if (panel.flags & PF_SECTORS) panel.flags &= static_cast<std::uint8_t>(~PF_CONSISTENT);
                continue;
            }
            type = ET_LONGNAME;
        } else if (e.attr & ATTR_VOLUME) {
            // The order of these tests settles entries with several attributes: a hidden directory
            // is a directory, and a file both hidden and system counts as a system file.
            type = ET_VOLUME;
        } else if (e.attr & ATTR_DIRECTORY) {
            type = ET_DIR;
        } else if (e.attr & ATTR_SYSTEM) {
            type = ET_SYSTEM;
        } else if (e.attr & ATTR_HIDDEN) {
            type = ET_HIDDEN;
        } else if (e.attr & ATTR_READONLY) {
            type = ET_READONLY;
        } else {
            type = ET_FILE;
        }
        w.index[n] = EntryIndex{type, 0};
    }

    // Deleted slots go to the end, each group keeping its order.
    std::size_t blockStart = n;
    // Going from the back keeps the order of both groups. With A ? B ? C the second deleted slot
    // moves to the end, then the first moves in front of it, leaving A B C and both deleted slots
    // in their old order.
    for (std::size_t i = n; i-- > 0;) {
        if (w.entries[i].name[0] != '?') continue;
        if (i + 1 != blockStart) moveEntry(w.entries, w.index, i, blockStart - 1);
        --blockStart;
    }
    const auto deleted = static_cast<std::uint16_t>(n - blockStart);
    panel.deletedCount = deleted;
    panel.liveCount = static_cast<std::uint16_t>(n - deleted);
    // Deleted slots stay in the array behind the live ones even when they are not shown; only the
    // visible count leaves them out.
    panel.visibleCount = static_cast<std::uint16_t>(n);
    if (!(panel.flags & PF_SHOW_DELETED)) panel.visibleCount = static_cast<std::uint16_t>(n - deleted);
}

FixedText<12> DirectoryReader::displayNameOf(const FileEntry& e) const {
    PathBuffer<12> b;
    // Only blanks at the end are removed, so blanks inside a name stay. The longest result is 8 +
    // 1 + 3 = 12 characters, which the buffer just holds.
    std::size_t nameLen = 8;
    while (nameLen > 0 && e.name[nameLen - 1] == ' ') --nameLen;
    std::size_t extLen = 3;
    while (extLen > 0 && e.ext[extLen - 1] == ' ') --extLen;
    b.put(std::string_view(reinterpret_cast<const char*>(e.name), nameLen));
    if (extLen > 0) {
        b.put('.');
        b.put(std::string_view(reinterpret_cast<const char*>(e.ext), extLen));
    }
    FixedText<12> out;
    out.assign(b.view());
    return out;
}

// For a node of a tree list this also changes the window's own path to that node, so the copy of
// the directory further down has to come after it.
void DirectoryReader::selectCurrentEntry() {
    Window& w = window();
    CurrentEntry& cur = state_.current;
    // Keeps the index inside the list. In an empty window it can reach entry 0, where failRead()
    // has put the message.
    const auto idx = static_cast<std::size_t>(std::clamp<int>(w.currentIndex(), 0, kMaxEntries - 1));
    cur.index = static_cast<std::uint16_t>(idx);
    cur.word = w.index[idx];
    const FileEntry& e = w.entries[idx];

    if (cur.word.type == ET_TREENODE) {
        // The path of the node: the root part and the names of its ancestors down to the node.
        std::array<std::size_t, 128> chain{};
        std::size_t depthCount = 0;
        std::uint8_t depth = e.disk[0];
        if (depth > 0) chain[depthCount++] = idx;
        // Walking back, the first entry with a smaller depth is the parent. For depths 1 2 3 2 and
        // the cursor on the last one, the 3 and the other 2 are passed over and the 1 is taken.
        // This needs a list in which children follow their parent.
        for (std::size_t k = idx; k-- > 0 && depth > 1 && depthCount < chain.size();) {
            if (w.entries[k].disk[0] < depth) {
                depth = w.entries[k].disk[0];
                if (depth > 0) chain[depthCount++] = k;
            }
        }
        const std::size_t root = rootLength(w.path);
        PathBuffer<kWindowPathLength + 16> b;
        b.put(w.path.view().substr(0, root));
        // The chain runs from the node up to the top, so it is read backwards to write the
        // outermost name first.
        for (std::size_t c = depthCount; c-- > 0;) {
            const FileEntry& node = w.entries[chain[c]];
            // Node names end with a zero and may run to 13 bytes, unlike the blank-filled fields
            // of a normal entry.
            const std::size_t len = ::strnlen(reinterpret_cast<const char*>(node.name), 13);
            if (!endsWithSeparator(b.view())) b.put('\\');
            b.put(std::string_view(reinterpret_cast<const char*>(node.name), len));
        }
        w.path.assign(b.view());
    }

    std::memcpy(cur.rawName.data(), e.name, 11);
    cur.rawName[11] = 0;
    cur.displayName = displayNameOf(e);
    std::size_t baseLen = 0;
    while (baseLen < 8 && e.name[baseLen] != ' ') ++baseLen;
    cur.baseName.assign(std::string_view(reinterpret_cast<const char*>(e.name), baseLen));

    cur.directory = w.path;
    if (cur.word.type == ET_TREENODE) {
        const std::size_t root = rootLength(w.path);
        const std::size_t sep = lastSeparator(w.path.view());
        // The directory of a node is the one above it: C:\A\B gives C:\A. For C:\A the last
        // separator belongs to the root, and cutting there would leave a bare C:, so the root is
        // kept whole.
        const std::size_t cut = sep == std::string_view::npos || sep < root ? root : sep;
        cur.directory.assign(w.path.view().substr(0, std::max(cut, root)));
    }
}

// Looks at visible entries only. The answer decides in forEachSelected() and writeSelectionList()
// whether the marks or the current entry count as the selection.
bool DirectoryReader::anyMarked() const {
    const Window& w = state_.active();
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    for (std::size_t i = 0; i < n; ++i) {
        if (w.index[i].marked()) return true;
    }
    return false;
}

// Runs the operation on the marked entries in list order, or on the current one if none is marked.
// The first error is shown and returned, and the entries after it are left alone; processed_ then
// tells how many were done.
DosError DirectoryReader::forEachSelected(const EntryOperation& op) {
    files_.clearCriticalError();
    processed_ = 0;
    Window& w = window();
    if (!anyMarked()) {
        const CurrentEntry& cur = state_.current;
        FileEntry& e = w.entries[std::min<std::size_t>(cur.index, kMaxEntries - 1)];
        // The name is a view, valid while the operation runs, so an operation must not keep it.
        // The entry is passed by pointer, so changes to it show in the window's list.
        SelectedEntry s{cur.word.type, e.attr, cur.displayName.view(), &e, e.timeWord(), e.dateWord(), e.sizeValue()};
        const DosStatus st = op(s);
        if (!ok(st)) {
            files_.showError(code(st));
            return st;
        }
        processed_ = 1;
        return DosError::None;
    }
    const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    for (std::size_t i = 0; i < n; ++i) {
        // ESC ends the run without an error code; a caller that needs to know whether every entry
        // was done has to compare processed_.
        if (keys_.escPressed()) return DosError::None;
        if (!w.index[i].marked()) continue;
        FileEntry& e = w.entries[i];
        const FixedText<12> name = displayNameOf(e);
        SelectedEntry s{w.index[i].type, e.attr, name.view(), &e, e.timeWord(), e.dateWord(), e.sizeValue()};
        const DosStatus st = op(s);
        if (!ok(st)) {
            files_.showError(code(st));
            return st;
        }
        ++processed_;
    }
    return DosError::None;
}

// Writes the selected names to the list file, one to a line. The result says written only if each
// name was found and stored and the file closed well; in any other case it comes back in its
// default state.
SelectionList DirectoryReader::writeSelectionList(std::uint16_t commandFlags) {
    SelectionList result;
    // The length is bounded because the array may be full without an ending zero. The path is kept
    // with an at sign in front, which is left off when the file is created.
    const std::string_view listPath(state_.listFilePath.data(), ::strnlen(state_.listFilePath.data(), state_.listFilePath.size()));
    if (listPath.size() < 2 || listPath[0] != '@') return result;
    const auto handle = dos_.create(listPath.substr(1), DA_HIDDEN);
    if (!handle) return result;

    const Window& w = state_.active();
    const CurrentEntry& cur = state_.current;
    bool failed = false;
    // One name: the host name of the entry (its long name), a line feed after it. A host name
    // that holds a line feed cannot be told apart from two names, so the list is not written.
    const auto writeName = [&](std::string_view displayName, std::uint8_t type) {
        PathBuffer<kWindowPathLength + 16> dosPath;
        dosPath.put(cur.directory.view());
        if (!endsWithSeparator(cur.directory.view())) dosPath.put('\\');
        dosPath.put(displayName);
        const auto host = dos_.hostPathOf(dosPath.view());
        // A path that was cut could name some other file, so it counts as a failure just like a
        // name the host does not know.
        if (dosPath.overflow || !host) {
            failed = true;
            return;
        }
        std::string_view name(*host);
        while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
        // Only the last part is written, so /a/b/ gives b; the closing slashes had to go first or
        // nothing would be left. The names are therefore relative to the directory of the current
        // entry.
        if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        if (name.empty() || name.find('\n') != std::string_view::npos) {
            failed = true;
            return;
        }
        const auto put = [&](std::string_view bytes) {
            const auto written = dos_.write(*handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            // A short write, as on a full disk, also counts as a failure.
            if (!written || *written != bytes.size()) failed = true;
        };
        put(name);
        if (type == ET_DIR) {
            result.directoryListed = true;
            if (commandFlags & kListDirectoryContents) put("/*");
        }
        put("\n");
    };

    if (!anyMarked()) {
        writeName(cur.displayName.view(), cur.word.type);
    } else {
        const std::size_t n = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
        for (std::size_t i = 0; i < n && !failed; ++i) {
            if (!w.index[i].marked()) continue;
            const FixedText<12> name = displayNameOf(w.entries[i]);
            writeName(name.view(), w.index[i].type);
        }
    }
    // The file is closed after a failed name too, so the handle is not lost. An error on closing
    // also makes the list invalid.
    const DosStatus closed = dos_.close(*handle);
    if (failed || !ok(closed)) return SelectionList{};
    result.written = true;
    return result;
}

}  // namespace vx
