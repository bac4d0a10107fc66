/*
 * Reads directory tables straight from disk sectors into the window's entry array, lets commands
 * edit them there, and writes them back the same way. loadFat checks or takes the volume lock and
 * prepares the FAT cache, and transferDirectory follows the cluster chain through it in either
 * direction. The array holds live entries first, then the deleted block, then slots set aside by a
 * cut, and the index array must move in step with it. Commands that store a change pass
 * canWriteBack first and end in writeBack, which turns names back into disk form; cut and paste
 * alter memory alone. The FAT cache and the per-drive lock states are shared by all these paths.
 */
#include "launcher/sectors/sector_editor.h"

#include <algorithm>
#include <cstring>

#include "launcher/panels/directory_reader.h"

namespace vx {
namespace {

// In memory a deleted slot starts with '?', so that E5h can stand for a real first character,
// which the disk stores as 05h.
constexpr std::uint8_t kDeletedMark = '?';
constexpr std::uint8_t kDiskDeleted = 0xE5;
constexpr std::uint8_t kDiskE5 = 0x05;
// Writing has a directory mode only, because this code never writes the FAT.
constexpr std::uint16_t kModeReadDirectory = 0x4000;
constexpr std::uint16_t kModeReadFat = 0x2000;
constexpr std::uint16_t kModeWriteDirectory = 0x4001;
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFFu;
// Larger than the end mark of each FAT type, so callers that compare with the end mark stop on it.
constexpr std::uint32_t kChainEnd = 0xFFFFFFFFu;

// Shift-JIS lead bytes; A0h-DFh are left out because half-width katakana take a single byte.
bool isLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

bool isFat32(const Panel& p) { return p.rootEntries == 0; }

// Moves slot from to position to, the slots between shifting one place; the index goes along.
void moveSlot(Window& w, std::size_t from, std::size_t to) {
    // Moving slot 1 to 3 shifts slots 2 and 3 to 1 and 2; moving 3 to 1 shifts 1 and 2 to 2 and 3.
    // The slot is copied out first because the shift overwrites it.
    if (from == to) return;
    const FileEntry e = w.entries[from];
    const EntryIndex x = w.index[from];
    if (from < to) {
        std::memmove(&w.entries[from], &w.entries[from + 1], (to - from) * sizeof(FileEntry));
        std::memmove(&w.index[from], &w.index[from + 1], (to - from) * sizeof(EntryIndex));
    } else {
        std::memmove(&w.entries[to + 1], &w.entries[to], (from - to) * sizeof(FileEntry));
        std::memmove(&w.index[to + 1], &w.index[to], (from - to) * sizeof(EntryIndex));
    }
    w.entries[to] = e;
    w.index[to] = x;
}

// The cursor is stored relative to the top row: with top 10, index 13 gives cursor 3, while index
// 4 scrolls top to 4 with cursor 0. Callers pass an index at or before the cursor entry, so the
// bottom edge is not checked.
void putCursor(Window& w, std::size_t index) {
    if (static_cast<std::size_t>(w.top) > index) {
        w.top = static_cast<std::int16_t>(index);
        w.cursor = 0;
    } else {
        w.cursor = static_cast<std::int16_t>(index - static_cast<std::size_t>(w.top));
    }
}

// Fills an 8- or 3-byte field from text, padded with spaces; a double-byte character that does
// not fit whole is left out.
void fillField(std::uint8_t* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = isLeadByte(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
        // With width 8 and seven single bytes before a double-byte character, 7 + 2 exceeds 8 and
        // the last place stays a space. A lead byte that ends the text is dropped too.
        if (n + len > width || n + len > text.size()) break;
        n += len;
    }
    // An empty view may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n != 0) std::memcpy(field, text.data(), n);
}

}  // namespace

SectorEditor::SectorEditor(LauncherState& state, Dos& dos, SectorUi& ui) : state_(state), dos_(dos), ui_(ui) {}

void SectorEditor::setWorkBuffer(std::span<std::uint8_t> buffer) {
    // The cached FAT lives in this buffer, so it survives only if the start is the same and the
    // size has not shrunk.
    if (buffer.data() != work_.data() || buffer.size() < work_.size()) forgetFat();
    work_ = buffer;
}

std::size_t SectorEditor::imageSlots(const Window& w) const {
    // Slots set aside by a cut are not counted here, unlike the totals in cutEntries and
    // pasteEntries.
    return std::min<std::size_t>(std::size_t{w.panel.liveCount} + w.panel.deletedCount, kMaxEntries);
}

// --- Sector I/O ------------------------------------------------------------------------------

DosStatus SectorEditor::sectorIo(const Panel& panel, bool write, bool fatSector, std::uint32_t start,
                                 std::uint16_t count, std::uint8_t* buffer) {
    const std::span<std::uint8_t> span(buffer, std::size_t{count} * panel.bytesPerSector);
    if (isFat32(panel)) {
        // fatSector matters for FAT32 reads only; the absolute disk call below makes no such
        // distinction.
        const std::uint16_t mode = write ? kModeWriteDirectory : (fatSector ? kModeReadFat : kModeReadDirectory);
        // This call numbers drives from 1, the absolute disk call from 0.
        return dos_.extendedDiskIo(static_cast<std::uint8_t>(panel.drive + 1), mode, start, count, span);
    }
    // A start sector above FFFFh does not fit the plain call's 16 bits and needs the packet form.
    const bool packet = (panel.flags & PF_BIG_SECTORS) != 0 || start > 0xFFFFu;
    const auto st = dos_.absoluteDiskIo(write, panel.drive, packet, start, count, span);
    if (!st.failed) return DosError::None;
    // Device errors count from 0, while the matching DOS errors start at 19: code 2, drive not
    // ready, becomes 21. The result is capped at 90.
    return static_cast<DosError>(std::min<int>(st.error + 19, 90));
}

// --- FAT cache and locks ---------------------------------------------------------------------

void SectorEditor::unlockDrive(std::uint8_t drive) {
    if (drive >= lockState_.size()) return;
    // Levels 2 and 1; a level not held is refused by DOS, which does no harm.
    dos_.unlockVolume(static_cast<std::uint8_t>(drive + 1));
    dos_.unlockVolume(static_cast<std::uint8_t>(drive + 1));
    lockState_[drive] = 0;
}

void SectorEditor::unlockAll() {
    for (std::size_t d = 0; d < lockState_.size(); ++d) {
        if (lockState_[d] != 0) unlockDrive(static_cast<std::uint8_t>(d));
    }
}

// Makes sure of the lock, then brings the whole FAT12/16 table into the work buffer. For FAT32 the
// cache is merely emptied when it belongs to another drive, and nextCluster fetches single sectors
// on demand.
DosStatus SectorEditor::loadFat(Panel& panel, bool forWrite) {
    // A zero sectorsPer32K would make the read loop below ask for zero sectors and never advance.
    if (panel.drive >= lockState_.size() || panel.bytesPerSector == 0 || panel.sectorsPer32K == 0)
        return DosError::InvalidDrive;
    const std::uint8_t d = panel.drive;
    const auto dosDrive = static_cast<std::uint8_t>(d + 1);
    std::uint8_t& lock = lockState_[d];
    // Starts over with a new lock. The cached FAT goes too, as the volume may have changed while
    // it was not watched; if the lock is refused, reading goes on but the panel becomes read-only.
    const auto lockForRead = [&](std::uint8_t level) {
        unlockDrive(d);
        forgetFat();
        if (ok(dos_.lockVolume(dosDrive, level, 1))) {
            lock = kLockHeld;
        } else {
            panel.flags |= PF_NO_WRITE;
        }
    };
    if (windows4()) {
        if (forWrite) {
            // Writing raises the lock to level 2. The flag must then still be 0, or something was
            // written since the image was read and storing it would undo that change.
            if (!ok(dos_.lockVolume(dosDrive, 2, 0))) return DosError::AccessDenied;
            const auto flag = dos_.lockFlagState(dosDrive);
            if (!flag || *flag != 0) return DosError::AccessDenied;
        } else {
            const auto flag = dos_.lockFlagState(dosDrive);
            // A lock is reused only while it is fresh and no write has been seen; otherwise the
            // volume is locked again and its FAT reread.
            if (!(flag && *flag == 0 && (lock & LS_FRESH))) lockForRead(1);
        }
    } else if (!forWrite && ok(dos_.lockVolume(dosDrive, 4, 0))) {
        // DOS knows the lock functions even without Windows: a level-0 lock as for a read.
        if (!(lock & LS_FRESH)) lockForRead(0);
    }

    // An optional flag owned elsewhere asks for the cache to be dropped; it is cleared here so
    // that one request acts once.
    if (cacheInvalid_ && *cacheInvalid_) {
        forgetFat();
        *cacheInvalid_ = false;
    }
    if (cachedDrive_ == d) return DosError::None;
    // The cache is disowned before the buffer is overwritten, and cachedDrive_ is set after the
    // last chunk, so a failed read cannot leave half a table marked as valid.
    forgetFat();
    if (isFat32(panel)) return DosError::None;
    const std::size_t fatBytes = std::size_t{panel.fatSectors} * panel.bytesPerSector;
    if (fatBytes == 0 || fatBytes > work_.size()) return DosError::NotEnoughMemory;
    std::size_t done = 0;
    while (done < panel.fatSectors) {
        // With 64 sectors per 32 KB, a FAT of 250 sectors is read in chunks of 64, 64, 64 and 58.
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(panel.sectorsPer32K, panel.fatSectors - done));
        const DosStatus st = sectorIo(panel, false, true, panel.firstFatSector + static_cast<std::uint32_t>(done), n,
                                      work_.data() + done * panel.bytesPerSector);
        if (!ok(st)) return st;
        done += n;
    }
    cachedDrive_ = d;
    return DosError::None;
}

// For FAT12/16 the caller must have run loadFat, since the link is taken from the cached table.
// For FAT32 the needed sector is read here when it is not the cached one.
std::uint32_t SectorEditor::nextCluster(const Panel& panel, std::uint32_t cluster, DosStatus& status) {
    status = DosError::None;
    if (isFat32(panel)) {
        // On FAT32 panels the low byte of fatSectors holds a shift count. With 512-byte sectors
        // and shift 7, cluster 1000 lies in FAT sector 7 at byte offset 4000 & 511 = 416.
        const std::uint8_t shift = static_cast<std::uint8_t>(panel.fatSectors & 0xFF);
        const std::uint32_t sector = cluster >> shift;
        if (work_.size() < panel.bytesPerSector) {
            status = DosError::NotEnoughMemory;
            return kChainEnd;
        }
        if (cachedDrive_ != panel.drive || cachedFatSector_ != sector) {
            forgetFat();
            status = sectorIo(panel, false, true, panel.firstFatSector + sector, 1, work_.data());
            if (!ok(status)) return kChainEnd;
            cachedDrive_ = panel.drive;
            cachedFatSector_ = sector;
        }
        const std::size_t at = (std::size_t{cluster} * 4) & (panel.bytesPerSector - 1u);
        const std::uint8_t* b = work_.data() + at;
        const std::uint32_t v = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) |
                                static_cast<std::uint32_t>(b[3]) << 24;
        // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
        return v & kFat32Mask;
    }
    const std::size_t fatBytes = std::size_t{panel.fatSectors} * panel.bytesPerSector;
    if (panel.flags & PF_FAT16) {
        const std::size_t at = std::size_t{cluster} * 2;
        if (at + 1 >= fatBytes || at + 1 >= work_.size()) return kChainEnd;
        return static_cast<std::uint32_t>(work_[at] | work_[at + 1] << 8);
    }
    // FAT12 packs two entries into three bytes: clusters 4 and 5 start at bytes 6 and 7, the even
    // one using the low 12 bits of its word, the odd one the high 12.
    const std::size_t at = std::size_t{cluster} * 3 / 2;
    if (at + 1 >= fatBytes || at + 1 >= work_.size()) return kChainEnd;
    const auto word = static_cast<std::uint16_t>(work_[at] | work_[at + 1] << 8);
    return (cluster & 1) ? word >> 4 : word & 0x0FFFu;
}

// --- Transfers -------------------------------------------------------------------------------

DosStatus SectorEditor::transferDirectory(Window& w, bool write, std::size_t* slots) {
    Panel& panel = w.panel;
    if (slots) *slots = 0;
    if (const DosStatus st = loadFat(panel, write); !ok(st)) return st;
    // The entry array itself is the disk buffer, so before a write its names must already be in
    // disk form.
    auto* buffer = reinterpret_cast<std::uint8_t*>(w.entries);
    const std::size_t bufferBytes = kMaxEntries * sizeof(FileEntry);

    if (!isFat32(panel) && panel.dirCluster == 0) {
        // The FAT12/16 root area, in one transfer of at most 32 KB.
        if (rootLength(w.path) != w.path.size()) return DosError::PathNotFound;
        if (panel.firstDataSector <= panel.rootSector) return DosError::InvalidDrive;
        // The root area ends where the data area begins, so the difference is its length in
        // sectors.
        std::uint32_t count = panel.firstDataSector - panel.rootSector;
        std::size_t n = panel.rootEntries;
        if (count >= panel.sectorsPer32K) {
            count = panel.sectorsPer32K;
            n = kMaxEntries;
        }
        // 32 sectors of 512 bytes hold 16384 / 32 = 512 slots; a larger rootEntries is cut to what
        // was really transferred.
        n = std::min<std::size_t>(n, count * panel.bytesPerSector / sizeof(FileEntry));
        const DosStatus st = sectorIo(panel, write, false, panel.rootSector, static_cast<std::uint16_t>(count), buffer);
        if (!ok(st)) return st;
        if (slots) *slots = n;
        return DosError::None;
    }

    const std::uint32_t perCluster = panel.sectorsPerCluster;
    // A cluster larger than 32 KB would not fit one page and would make clustersPer32K zero.
    if (perCluster == 0 || panel.sectorsPer32K < perCluster) return DosError::InvalidDrive;
    const std::uint32_t clustersPer32K = panel.sectorsPer32K / perCluster;
    const bool fat32 = isFat32(panel);
    const std::uint32_t endMark = fat32 ? 0x0FFFFFF8u : ((panel.flags & PF_FAT16) ? 0xFFF8u : 0x0FF8u);
    // Data clusters are numbered from 2, so the last one is the cluster count plus 1.
    const std::uint32_t highest = (fat32 ? panel.totalClusters : panel.clusterCount) + 1u;
    // A chain value that is neither an end mark nor a data cluster (free, reserved, bad or beyond
    // the volume) is a broken chain: nothing is read from or written to an unrelated sector.
    const auto valid = [&](std::uint32_t c) { return c >= 2 && c <= highest; };

    std::uint32_t cluster = panel.dirCluster;
    if (!valid(cluster)) return DosError::InvalidDrive;
    DosStatus st = DosError::None;
    // Skips the links of the earlier pages: with 8 clusters per 32 KB, page 2 starts 16 links into
    // the chain.
    for (std::uint32_t skip = std::uint32_t{panel.pageNumber} * clustersPer32K; skip > 0; --skip) {
        cluster = nextCluster(panel, cluster, st);
        if (!ok(st)) return st;
        if (cluster >= endMark) return DosError::None;  // the chain ends before this page
        if (!valid(cluster)) return DosError::InvalidDrive;
    }
    const std::uint32_t dataStart = fat32 ? panel.fat32DataSector : panel.firstDataSector;
    std::size_t at = 0;
    std::size_t n = 0;
    // Bit 0 of more tells that another page follows. A read clears it here and sets it again only
    // if the chain goes on after a full page; a write leaves it alone.
    if (!write) panel.more = static_cast<std::uint8_t>(panel.more & ~1u);
    for (std::uint32_t k = 0; k < clustersPer32K; ++k) {
        if (at + panel.bytesPerCluster > bufferBytes) break;
        // Cluster 2 is the first in the data area, so with 4 sectors per cluster, cluster 5 starts
        // 12 sectors into it.
        const std::uint32_t sector = (cluster - 2) * perCluster + dataStart;
        st = sectorIo(panel, write, false, sector, static_cast<std::uint16_t>(perCluster), buffer + at);
        if (!ok(st)) return st;
        at += panel.bytesPerCluster;
        n += panel.bytesPerCluster / sizeof(FileEntry);
        cluster = nextCluster(panel, cluster, st);
        if (!ok(st)) return st;
        if (cluster >= endMark) break;
        if (!valid(cluster)) return DosError::InvalidDrive;
        if (k + 1 == clustersPer32K && !write) panel.more |= 1;
    }
    if (slots) *slots = n;
    return DosError::None;
}

// --- The reader's sector path ----------------------------------------------------------------

bool SectorEditor::prepareSectorAccess(Panel& panel) {
    if (panel.drive >= lockState_.size()) return false;
    const auto removable = dos_.isRemovable(static_cast<std::uint8_t>(panel.drive + 1));
    // A removable disk may have been exchanged since the last access, so its FAT is not reused; a
    // failed query counts as removable.
    if (!removable || *removable) forgetFat();
    if (!ok(loadFat(panel, false))) return false;
    // Without a free-space figure from DOS the zero entries of the cached FAT are counted. FAT32
    // is left out because the cache never holds its whole table.
    if (!(panel.flags & PF_DOS_FREE) && !isFat32(panel)) {
        std::uint32_t free = 0;
        const bool fat16 = (panel.flags & PF_FAT16) != 0;
        const std::size_t fatBytes = std::size_t{panel.fatSectors} * panel.bytesPerSector;
        for (std::uint32_t c = 2; c <= std::uint32_t{panel.clusterCount} + 1; ++c) {
            const std::size_t at = fat16 ? std::size_t{c} * 2 : std::size_t{c} * 3 / 2;
            if (at + 1 >= fatBytes) break;
            const auto word = static_cast<std::uint16_t>(work_[at] | work_[at + 1] << 8);
            const std::uint16_t v = fat16 ? word : ((c & 1) ? word >> 4 : word & 0x0FFFu);
            if (v == 0) ++free;
        }
        panel.freeBytes = std::uint32_t{panel.bytesPerCluster} * free;
    }
    return true;
}

// Returns the number of slots before the end of the directory, or -1 on failure. It serves the
// active window's panel only, as the entries are read into that window's array.
int SectorEditor::readSectorImage(Panel& panel, std::uint32_t cluster) {
    Window& w = state_.active();
    if (&w.panel != &panel || w.entries == nullptr) return -1;
    panel.dirCluster = cluster;
    std::size_t slots = 0;
    if (!ok(transferDirectory(w, false, &slots))) return -1;
    std::size_t n = 0;
    for (; n < std::min(slots, kMaxEntries); ++n) {
        std::uint8_t& first = w.entries[n].name[0];
        if (first == 0x00) break;
        // The two cases must exclude each other: an E5h made from 05h is a real character and must
        // not go on to become the deleted mark.
        if (first == kDiskE5) {
            first = kDiskDeleted;
        } else if (first == kDiskDeleted) {
            first = kDeletedMark;
        }
    }
    return static_cast<int>(n);
}

bool SectorEditor::eraseOrphans() {
    Window& w = state_.active();
    if (!state_.config.X_Elong()) return false;
    // Passes only if the image came from sectors and is not yet marked consistent.
    if ((w.panel.flags & (PF_SECTORS | PF_CONSISTENT)) != PF_SECTORS) return false;
    if (!canWriteBack()) return false;
    // Marked before the write, so a second call for the same image does nothing.
    w.panel.flags |= PF_CONSISTENT;
    writeBack();
    return true;
}

// --- Write-back ------------------------------------------------------------------------------

bool SectorEditor::verifyLock(Window& w) {
    if (!windows4() || !(w.panel.flags & PF_SECTORS)) return true;
    if (!volumeWritten(w.panel.drive)) return true;
    // Once another write has been seen the image is stale; without PF_SECTORS the commands here
    // refuse to write it.
    w.panel.flags = static_cast<std::uint8_t>(w.panel.flags & ~PF_SECTORS);
    return false;
}

bool SectorEditor::volumeWritten(std::uint8_t drive) {
    // A flag that cannot be read counts as a write. Dropping LS_FRESH makes the next loadFat for
    // reading lock anew and reread the FAT.
    const auto flag = dos_.lockFlagState(static_cast<std::uint8_t>(drive + 1));
    if (flag && *flag == 0) return false;
    if (drive < lockState_.size()) lockState_[drive] = static_cast<std::uint8_t>(lockState_[drive] & ~LS_FRESH);
    return true;
}

bool SectorEditor::canWriteBack() {
    Window& w = state_.active();
    const Panel& p = w.panel;
    const auto idx = static_cast<std::size_t>(std::clamp<int>(w.currentIndex(), 0, kMaxEntries - 1));
    // A window without an index is treated like a message line and refused.
    const std::uint8_t type = w.index ? w.index[idx].type : std::uint8_t{ET_MESSAGE};
    // The counts must leave at least one slot of the array free. Slots set aside by a cut must be
    // pasted first, because they still lie in the array that would be written.
    const bool allowed = verifyLock(w) && type != ET_MESSAGE && type != ET_TREENODE && (p.flags & PF_SECTORS) &&
                         !(p.flags & PF_NO_WRITE) && std::size_t{p.liveCount} + p.deletedCount < kMaxEntries &&
                         w.cutCount == 0;
    if (!allowed) ui_.beep();
    return allowed;
}

// Leaves the names in memory in disk form, so the image must be reread before it is shown or
// edited again.
DosStatus SectorEditor::writeBack() {
    ui_.clearCriticalError();
    Window& w = state_.active();
    DosStatus st = DosError::None;
    if (!(w.panel.flags & PF_SECTORS) || w.entries == nullptr) {
        st = DosError::AccessDenied;
    } else {
        for (std::size_t i = 0; i < kMaxEntries; ++i) {
            std::uint8_t& first = w.entries[i].name[0];
            if (first == 0x00) break;
            // Reverses the conversion of readSectorImage; here too a mark just turned into E5h
            // must not be converted a second time.
            if (first == kDeletedMark) {
                first = kDiskDeleted;
            } else if (first == kDiskDeleted) {
                first = kDiskE5;
            }
        }
        // Forces loadFat to read the FAT again, so the write follows the chain as it is on disk
        // now.
        forgetFat();
        st = transferDirectory(w, true);
        // The write itself changes the volume, so the lock is no longer fresh, whether it
        // succeeded or not. The next read then releases both lock levels and locks again.
        if (w.panel.drive < lockState_.size())
            lockState_[w.panel.drive] = static_cast<std::uint8_t>(lockState_[w.panel.drive] & ~LS_FRESH);
    }
    if (!ok(st)) ui_.showError(st);
    dos_.resetDisk();
    return st;
}

void SectorEditor::purgeDeleted(Window& w) {
    // The deleted block directly follows the live entries, so zeroing it puts a 00h name after the
    // last live one, which ends the directory.
    const std::size_t live = std::min<std::size_t>(w.panel.liveCount, kMaxEntries);
    const std::size_t end = std::min<std::size_t>(live + w.panel.deletedCount, kMaxEntries);
    for (std::size_t i = live; i < end; ++i) {
        std::memset(&w.entries[i], 0, sizeof(FileEntry));
        w.index[i] = EntryIndex{};
    }
}

std::uint16_t SectorEditor::writeCommand(bool refresh) {
    // Checked before the question, so that a refused command beeps instead of asking for nothing.
    if (!canWriteBack()) return 0;
    if (!ui_.confirm(refresh ? "Refresh directory entry ?" : "Write directory entry ?")) return 0;
    if (refresh) purgeDeleted(state_.active());
    writeBack();
    return kSectorRequestRereadChanged;
}

// --- Cut and paste ---------------------------------------------------------------------------

bool SectorEditor::cutEntries() {
    Window& w = state_.active();
    Panel& p = w.panel;
    // The slots: the live entries, the deleted block, then the slots already set aside.
    const std::size_t live = std::min<std::size_t>(p.liveCount, kMaxEntries);
    // Slots set aside are included, since they occupy the end of the used part and new ones go
    // behind them.
    const std::size_t total = std::min<std::size_t>(live + p.deletedCount + w.cutCount, kMaxEntries);
    std::size_t ix = static_cast<std::size_t>(std::max<int>(w.currentIndex(), 0));
    if (!(p.flags & PF_SECTORS) || ix >= live || ix >= p.visibleCount) {
        ui_.beep();
        return false;
    }
    while (ix + 1 < live && w.index[ix].type == ET_LONGNAME) ++ix;
    const std::uint8_t type = w.index[ix].type;
    // At least one live entry has to remain. A long-name type here means the run has no short slot
    // after it.
    if (live <= 1 || type == ET_MESSAGE || type == ET_DELETED || type == ET_DOT || type == ET_DOTDOT ||
        type == ET_TREENODE || type == ET_LONGNAME) {
        ui_.beep();
        return false;
    }
    std::size_t first = ix;
    while (first > 0 && w.index[first - 1].type == ET_LONGNAME) --first;
    // A short slot at 6 with long-name slots at 4 and 5 gives first 4 and length 3; the run always
    // moves as a whole.
    const std::size_t length = ix - first + 1;
    putCursor(w, first);
    // With X_emov off the run is set aside for a later paste; with it on the run goes to the end
    // of the live entries and no count changes.
    if (!state_.config.X_emov()) {
        if (w.cutCount + length > kMaxCutSlots) return true;
        // Set aside behind the deleted block; the live count and the visible list shrink.
        for (std::size_t k = 0; k < length; ++k) moveSlot(w, first, total - 1);
        // The moves have shifted the deleted block forward by length, so it again starts right
        // after the shortened live part.
        w.cutCount = static_cast<std::uint8_t>(w.cutCount + length);
        p.liveCount = static_cast<std::uint16_t>(p.liveCount - length);
        p.visibleCount = static_cast<std::uint16_t>(p.visibleCount - length);
    } else {
        // The source stays at first because the rest of the run closes up after each move. With
        // live 10, a run at 2 to 4 ends in the same order at 7 to 9.
        for (std::size_t k = 0; k < length; ++k) moveSlot(w, first, live - 1);
    }
    // Index of the last visible entry, held at 0 when nothing is visible.
    w.last = static_cast<std::int16_t>(std::max<int>(p.visibleCount, 1) - 1);
    markTotals();
    return true;
}

bool SectorEditor::pasteEntries() {
    Window& w = state_.active();
    Panel& p = w.panel;
    const std::size_t live = std::min<std::size_t>(p.liveCount, kMaxEntries);
    const std::size_t total = std::min<std::size_t>(live + p.deletedCount + w.cutCount, kMaxEntries);
    auto ix = static_cast<std::size_t>(std::max<int>(w.currentIndex(), 0));
    const bool reorder = state_.config.X_emov();
    // A cursor past the visible entries counts as a message line, which the test below refuses.
    const std::uint8_t type = ix < p.visibleCount ? w.index[ix].type : std::uint8_t{ET_MESSAGE};
    if (!(p.flags & PF_SECTORS) || (!reorder && w.cutCount == 0) || type == ET_TREENODE || type == ET_LONGNAME ||
        type == ET_MESSAGE || type == ET_DELETED || type == ET_DOT || type == ET_DOTDOT) {
        // Nothing goes in front of "..": "." and ".." stay the first two slots of a directory.
        ui_.beep();
        return false;
    }
    // The block goes in front of the cursor entry together with its long-name run, never between
    // a run and the short slot it belongs to.
    while (ix > 0 && w.index[ix - 1].type == ET_LONGNAME) --ix;
    putCursor(w, ix);
    if (!reorder) {
        // The last slot set aside first, then the ones before it while they are long-name slots.
        do {
            // Inserting at the same ix each time puts earlier slots in front: with total 10, a run
            // at 7 to 9 pasted at 2 fills 2 to 4 in its old order. The total stays the same, as
            // each slot passes from cutCount to liveCount.
            moveSlot(w, total - 1, ix);
            --w.cutCount;
            ++p.liveCount;
            ++p.visibleCount;
        } while (w.cutCount > 0 && w.entries[total - 1].attr == ATTR_LONGNAME);
    } else {
        // The cursor is already on the last live entry, so there is nothing behind it to bring
        // forward.
        if (ix + 1 >= live) return true;
        do {
            // In reorder mode the source is the end of the live part, where cutEntries puts a run;
            // its long-name slots follow the short slot one by one.
            moveSlot(w, live - 1, ix);
        } while (live - 1 > ix + 1 && w.index[live - 1].type == ET_LONGNAME);
    }
    w.last = static_cast<std::int16_t>(std::max<int>(p.visibleCount, 1) - 1);
    markTotals();
    return true;
}

// --- Other commands --------------------------------------------------------------------------

std::uint16_t SectorEditor::unlockCommand() {
    // Without the locks later changes go unseen, so all panels are asked to read again.
    unlockAll();
    return kSectorRequestRereadAll;
}

std::uint16_t SectorEditor::toggleDriveMode(std::uint8_t bit) {
    auto modes = state_.config.Drvmode();
    const std::uint8_t d = state_.active().panel.drive;
    if (d >= modes.size()) return 0;
    // The bit is toggled, so the same command a second time restores the former mode.
    modes[d] = static_cast<std::uint8_t>(modes[d] ^ bit);
    return kSectorRequestReread;
}

FixedText<12> SectorEditor::sectorRenamePreset() const {
    const Window& w = state_.active();
    const auto idx = static_cast<std::size_t>(std::clamp<int>(w.currentIndex(), 0, kMaxEntries - 1));
    const FileEntry& e = w.entries[idx];
    FixedText<12> out;
    if (w.index[idx].type == ET_VOLUME) {
        // A volume label runs through name and extension as one field of 11 bytes, without a dot.
        out.assign(std::string_view(reinterpret_cast<const char*>(e.name), 11));
        return out;
    }
    std::size_t nameLen = 8, extLen = 3;
    while (nameLen > 0 && e.name[nameLen - 1] == ' ') --nameLen;
    while (extLen > 0 && e.ext[extLen - 1] == ' ') --extLen;
    // Room for the longest result: 8 name bytes, the dot and 3 extension bytes.
    char text[12];
    std::size_t n = 0;
    std::memcpy(text, e.name, nameLen);
    n = nameLen;
    if (extLen > 0) {
        text[n++] = '.';
        std::memcpy(text + n, e.ext, extLen);
        n += extLen;
    }
    out.assign(std::string_view(text, n));
    return out;
}

std::uint16_t SectorEditor::sectorRename(std::string_view text) {
    if (text.empty()) return 0;
    if (!canWriteBack()) return 0;
    Window& w = state_.active();
    const auto idx = static_cast<std::size_t>(std::clamp<int>(w.currentIndex(), 0, kMaxEntries - 1));
    FileEntry& e = w.entries[idx];
    // Split at the first dot (a dot that is the trail byte of a double-byte character does not
    // count); no change of case.
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        if (isLeadByte(static_cast<std::uint8_t>(text[i])) && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == '.') {
            dot = i;
            break;
        }
        ++i;
    }
    // README.TXT.BAK splits at the first dot into README, padded to 8, and TXT, since the field
    // takes just three bytes of the rest. Without a dot the whole text goes to the name and the
    // extension is blank.
    fillField(e.name, 8, text.substr(0, dot));
    fillField(e.ext, 3, dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1));
    writeBack();
    return kSectorRequestRereadChanged;
}

// Marks a whole long-name run as deleted from whichever of its slots is given. This changes memory
// only; finishImageErasure stores it.
void SectorEditor::eraseLongNameRun(Window& w, std::size_t index) {
    const std::size_t total = imageSlots(w);
    if (index >= total || w.index[index].type != ET_LONGNAME) return;
    std::size_t last = index;
    while (last + 1 < total && w.index[last + 1].type == ET_LONGNAME) ++last;
    // For a run at 3 to 5 entered at 4, last becomes 5 and the loop marks 5, 4 and 3, stopping at
    // slot 2 or at the start of the array.
    for (std::size_t k = last + 1; k-- > 0 && w.index[k].type == ET_LONGNAME;) {
        w.entries[k].name[0] = kDeletedMark;
        w.index[k] = EntryIndex{ET_DELETED, 0};
    }
}

DosStatus SectorEditor::finishImageErasure() {
    // A refusal has already beeped, so it is not reported as an error as well.
    if (!canWriteBack()) return DosError::None;
    return writeBack();
}

std::uint16_t SectorEditor::applyImageAttributes(std::uint8_t attr, bool setAttr, std::uint16_t time,
                                                 std::uint16_t date, bool setStamp) {
    if (!canWriteBack()) return 0;
    Window& w = state_.active();
    const std::size_t visible = std::min<std::size_t>(w.panel.visibleCount, kMaxEntries);
    bool anyMarked = false;
    // Marked entries take precedence; the cursor entry is changed only when none is marked.
    for (std::size_t i = 0; i < visible && !anyMarked; ++i) anyMarked = w.index[i].marked();
    const auto apply = [&](std::size_t i) {
        FileEntry& e = w.entries[i];
        if (e.attr == ATTR_LONGNAME) return;  // long-name slots keep their layout
        if (setStamp) {
            e.setTime(time);
            e.setDate(date);
        }
        // 27h covers read-only, hidden, system and archive; the directory and label bits stay as
        // they were. Setting 01h on an entry with 30h gives 01h | 10h = 11h.
        if (setAttr) e.attr = static_cast<std::uint8_t>((attr & 0x27) | (e.attr & 0xD8));
    };
    if (anyMarked) {
        for (std::size_t i = 0; i < visible; ++i) {
            if (w.index[i].marked()) apply(i);
        }
    } else {
        apply(static_cast<std::size_t>(std::clamp<int>(w.currentIndex(), 0, kMaxEntries - 1)));
    }
    writeBack();
    return kSectorRequestRereadChanged;
}

}  // namespace vx
