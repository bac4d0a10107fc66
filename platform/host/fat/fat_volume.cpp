/*
 * Mounts a FAT12, FAT16 or FAT32 volume on a block device and works on its clusters and
 * directories. mount checks the boot sector, derives the layout and loads the first FAT into fat_,
 * after which chain walks and searches for free clusters run in memory. Changes go through
 * setEntry, which updates fat_ and freeCount_ and writes the touched sectors to each FAT copy at
 * once. Directories are handled as a copy in memory: loadDirectory fills it, list decodes it,
 * growDirectory extends it and storeSlots writes changed slots back. The FSInfo sector is brought
 * up to date only by writeInfoSector.
 */
#include "platform/host/fat/fat_volume.h"

#include <algorithm>
#include <cstring>

namespace vx::host::fat {

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

namespace {
bool powerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
std::uint8_t log2of(std::uint32_t v) {
    std::uint8_t s = 0;
    while (v > 1) {
        v >>= 1;
        ++s;
    }
    return s;
}
std::uint16_t cap16(std::uint64_t v) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 0xFFFF)); }
}  // namespace

std::unique_ptr<FatVolume> FatVolume::mount(BlockDevice& device, DosError& error) {
    // Preset for the layout checks below that return nullptr; failed reads replace it with
    // GeneralFailure.
    error = DosError::NotDosDisk;
    const std::uint32_t ss = device.sectorSize();
    std::vector<std::uint8_t> boot(ss);
    if (!device.readSectors(0, 1, boot)) {
        error = DosError::GeneralFailure;
        return nullptr;
    }
    const std::uint8_t* b = boot.data();
    Geometry g;
    g.bytesPerSector = get16(b + 11);
    g.sectorsPerCluster = b[13];
    g.reservedSectors = get16(b + 14);
    g.fatCount = b[16];
    g.rootEntries = get16(b + 17);
    // A zero 16-bit count means that the 32-bit field holds the number; the FAT size below works
    // the same way.
    g.totalSectors = get16(b + 19) ? get16(b + 19) : get32(b + 32);
    g.media = b[21];
    g.fatSectors = get16(b + 22) ? get16(b + 22) : get32(b + 36);
    if (g.bytesPerSector != ss || !powerOfTwo(g.sectorsPerCluster) || g.sectorsPerCluster > 128 ||
        g.reservedSectors == 0 || g.fatCount == 0 || g.fatSectors == 0 || g.totalSectors == 0 ||
        g.totalSectors > device.sectorCount())
        return nullptr;
    g.rootSectors = (g.rootEntries * 32 + ss - 1) / ss;
    g.rootSector = g.reservedSectors + g.fatCount * g.fatSectors;
    g.firstDataSector = g.rootSector + g.rootSectors;
    if (g.firstDataSector >= g.totalSectors) return nullptr;
    g.clusterCount = static_cast<std::uint32_t>((g.totalSectors - g.firstDataSector) / g.sectorsPerCluster);
    // The cluster count alone decides the type: 4084 clusters mean FAT12, 4085 mean FAT16 and
    // 65525 mean FAT32. The type text in the boot sector plays no part.
    g.type = g.clusterCount < 4085 ? FatType::Fat12 : g.clusterCount < 65525 ? FatType::Fat16 : FatType::Fat32;
    if (g.type == FatType::Fat32) {
        if (g.rootEntries != 0) return nullptr;
        g.rootCluster = get32(b + 44);
        g.fsInfoSector = get16(b + 48);
        g.backupBootSector = get16(b + 50);
        if (g.fsInfoSector >= g.reservedSectors) g.fsInfoSector = 0;
    } else if (g.rootEntries == 0) {
        return nullptr;
    }
    // The FAT must hold an entry for every cluster.
    const std::uint64_t fatBytes = std::uint64_t{g.fatSectors} * ss;
    // Clusters are numbered from 2, hence the two extra entries. FAT12 packs two entries into
    // three bytes; the extra byte keeps the two-byte access in entry inside fat_ for the last
    // cluster: 11 clusters need 20 bytes, and cluster 12 reads bytes 18 and 19.
    const std::uint64_t needed = g.type == FatType::Fat12   ? (std::uint64_t{g.clusterCount} + 2) * 3 / 2 + 1
                                 : g.type == FatType::Fat16 ? (std::uint64_t{g.clusterCount} + 2) * 2
                                                            : (std::uint64_t{g.clusterCount} + 2) * 4;
    if (fatBytes < needed) return nullptr;
    if (g.type == FatType::Fat32 && (g.rootCluster < 2 || g.rootCluster >= g.clusterCount + 2)) return nullptr;

    std::unique_ptr<FatVolume> v(new FatVolume(device, g));
    v->fat_.resize(fatBytes);
    // Only the first copy is read; the others are overwritten sector by sector as entries change.
    if (!device.readSectors(g.reservedSectors, g.fatSectors, v->fat_)) {
        error = DosError::GeneralFailure;
        return nullptr;
    }
    // Counted from the FAT itself, not taken from the FSInfo sector, whose figure may be out of
    // date.
    for (std::uint32_t c = 2; c < g.clusterCount + 2; ++c)
        if (v->entry(c) == 0) ++v->freeCount_;
    error = DosError::None;
    return v;
}

std::uint32_t FatVolume::entry(std::uint32_t c) const {
    // A cluster number beyond the FAT (from a damaged entry) reads as the end of a chain.
    if (c >= g_.clusterCount + 2) return 0x0FFFFFFF;
    switch (g_.type) {
    case FatType::Fat12: {
        // Cluster 3 starts at byte 4 and uses the upper 12 bits of the word there; cluster 2
        // starts at byte 3 and uses the lower 12.
        const std::size_t off = c + c / 2;
        const std::uint16_t w = static_cast<std::uint16_t>(fat_[off] | (fat_[off + 1] << 8));
        return (c & 1) ? (w >> 4) : (w & 0x0FFF);
    }
    case FatType::Fat16:
        return get16(fat_.data() + std::size_t{c} * 2);
    case FatType::Fat32:
        return get32(fat_.data() + std::size_t{c} * 4) & 0x0FFFFFFF;
    }
    return 0;
}

bool FatVolume::writeFatBytes(std::size_t offset, std::size_t length) {
    const std::uint32_t ss = g_.bytesPerSector;
    // length must not be 0. A FAT12 entry can straddle two sectors: with 512-byte sectors, cluster
    // 341 lies at bytes 511 and 512, so sectors 0 and 1 are both written.
    const std::size_t first = offset / ss, last = (offset + length - 1) / ss;
    for (std::uint32_t copy = 0; copy < g_.fatCount; ++copy) {
        const std::uint64_t base = g_.reservedSectors + std::uint64_t{copy} * g_.fatSectors;
        for (std::size_t s = first; s <= last; ++s)
            if (!device_.writeSectors(base + s, 1, std::span<const std::uint8_t>(fat_.data() + s * ss, ss)))
                return false;
    }
    return true;
}

bool FatVolume::setEntry(std::uint32_t c, std::uint32_t value) {
    if (c >= g_.clusterCount + 2) return false;
    const std::uint32_t before = entry(c);
    std::size_t off = 0, len = 0;
    switch (g_.type) {
    case FatType::Fat12: {
        off = c + c / 2;
        len = 2;
        // The four bits of this word outside the entry belong to the neighbouring cluster and are
        // kept.
        std::uint16_t w = static_cast<std::uint16_t>(fat_[off] | (fat_[off + 1] << 8));
        if (c & 1)
            w = static_cast<std::uint16_t>((w & 0x000F) | ((value & 0x0FFF) << 4));
        else
            w = static_cast<std::uint16_t>((w & 0xF000) | (value & 0x0FFF));
        put16(fat_.data() + off, w);
        break;
    }
    case FatType::Fat16:
        off = std::size_t{c} * 2;
        len = 2;
        put16(fat_.data() + off, static_cast<std::uint16_t>(value));
        break;
    case FatType::Fat32: {
        off = std::size_t{c} * 4;
        len = 4;
        const std::uint32_t high = get32(fat_.data() + off) & 0xF0000000;
        put32(fat_.data() + off, high | (value & 0x0FFFFFFF));
        break;
    }
    }
    // Entries 0 and 1 are no clusters and were not counted in mount either.
    if (c >= 2) {
        if (before == 0 && value != 0) --freeCount_;
        if (before != 0 && value == 0) ++freeCount_;
    }
    // fat_ and freeCount_ already hold the new state here, so after a false return memory can be
    // ahead of the device.
    return writeFatBytes(off, len);
}

bool FatVolume::isEndOfChain(std::uint32_t v) const {
    switch (g_.type) {
    case FatType::Fat12: return v >= 0xFF8;
    case FatType::Fat16: return v >= 0xFFF8;
    case FatType::Fat32: return v >= 0x0FFFFFF8;
    }
    return true;
}

std::uint32_t FatVolume::endOfChain() const {
    return g_.type == FatType::Fat12 ? 0xFFF : g_.type == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}

std::vector<std::uint32_t> FatVolume::chain(std::uint32_t first) const {
    std::vector<std::uint32_t> out;
    std::uint32_t c = first;
    // The length limit ends a chain that loops back on itself in a damaged FAT.
    while (validCluster(c) && out.size() < g_.clusterCount) {
        out.push_back(c);
        c = entry(c);
    }
    return out;
}

std::optional<std::uint32_t> FatVolume::allocate(std::uint32_t previous, bool zero) {
    if (freeCount_ == 0) return std::nullopt;
    const std::uint32_t limit = g_.clusterCount + 2;
    // The search resumes after the last allocation and wraps round at the end. nextFree_ equals
    // limit once the last cluster was given out, and the search then starts at 2.
    std::uint32_t c = nextFree_ >= 2 && nextFree_ < limit ? nextFree_ : 2;
    for (std::uint32_t tries = 0; tries < g_.clusterCount; ++tries, ++c) {
        if (c >= limit) c = 2;
        if (entry(c) != 0) continue;
        if (zero) {
            std::vector<std::uint8_t> blank(g_.bytesPerCluster());
            if (!writeSectors(clusterSector(c), g_.sectorsPerCluster, blank.data())) return std::nullopt;
        }
        // The cluster is cleared, if asked for, and marked as an end before previous points to it,
        // so a failure up to here leaves the existing chain as it was.
        if (!setEntry(c, endOfChain())) return std::nullopt;
        if (previous != 0 && !setEntry(previous, c)) return std::nullopt;
        nextFree_ = c + 1;
        return c;
    }
    return std::nullopt;
}

bool FatVolume::freeChain(std::uint32_t first) {
    // chain gathers the numbers first, because zeroing an entry erases the link to the next
    // cluster.
    for (std::uint32_t c : chain(first))
        if (!setEntry(c, 0)) return false;
    return true;
}

bool FatVolume::readSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* out) {
    return device_.readSectors(first, count, std::span<std::uint8_t>(out, std::size_t{count} * g_.bytesPerSector));
}

bool FatVolume::writeSectors(std::uint64_t first, std::uint32_t count, const std::uint8_t* data) {
    return device_.writeSectors(first, count,
                                std::span<const std::uint8_t>(data, std::size_t{count} * g_.bytesPerSector));
}

bool FatVolume::loadDirectory(std::uint32_t cluster, Directory& out) {
    out = Directory{};
    out.cluster = cluster;
    const std::uint32_t ss = g_.bytesPerSector;
    if (cluster == 0) {
        // Cluster 0 names the fixed root of FAT12 and FAT16; a FAT32 root has to be asked for by
        // its cluster number.
        if (g_.type == FatType::Fat32) return false;
        out.bytes.resize(std::size_t{g_.rootEntries} * 32);
        // Read through a buffer of whole sectors, as the entries may end inside the last one: 100
        // entries are 3200 bytes in 7 sectors of 512.
        std::vector<std::uint8_t> raw(std::size_t{g_.rootSectors} * ss);
        if (!readSectors(g_.rootSector, g_.rootSectors, raw.data())) return false;
        std::memcpy(out.bytes.data(), raw.data(), out.bytes.size());
        for (std::uint32_t s = 0; s < g_.rootSectors; ++s) out.sectors.push_back(g_.rootSector + s);
        return true;
    }
    if (!validCluster(cluster)) return false;
    // A directory holds at most 65536 slots.
    const std::size_t maxClusters = std::max<std::size_t>(1, 65536 * 32 / g_.bytesPerCluster());
    for (std::uint32_t c : chain(cluster)) {
        // With clusters of 4096 bytes the limit is 512; the rest of a longer chain is ignored.
        if (out.sectors.size() / g_.sectorsPerCluster >= maxClusters) break;
        const std::size_t at = out.bytes.size();
        out.bytes.resize(at + g_.bytesPerCluster());
        if (!readSectors(clusterSector(c), g_.sectorsPerCluster, out.bytes.data() + at)) return false;
        for (std::uint32_t s = 0; s < g_.sectorsPerCluster; ++s) out.sectors.push_back(clusterSector(c) + s);
    }
    return !out.bytes.empty();
}

bool FatVolume::storeSlots(Directory& dir, std::size_t first, std::size_t count) {
    if (count == 0) return true;
    const std::uint32_t ss = g_.bytesPerSector;
    // Only the sectors touched are written: slots 14 to 17 are bytes 448 to 575, so sectors 0 and
    // 1 of 512 bytes.
    const std::size_t s0 = first * 32 / ss, s1 = ((first + count) * 32 - 1) / ss;
    std::vector<std::uint8_t> sector(ss);
    for (std::size_t s = s0; s <= s1 && s < dir.sectors.size(); ++s) {
        const std::size_t at = s * ss;
        const std::size_t have = std::min<std::size_t>(ss, dir.bytes.size() - at);
        // A fixed root may fill only part of its last sector; the rest is read first so that the
        // write keeps it.
        if (have < ss && !readSectors(dir.sectors[s], 1, sector.data())) return false;
        std::memcpy(sector.data(), dir.bytes.data() + at, have);
        if (!writeSectors(dir.sectors[s], 1, sector.data())) return false;
    }
    return true;
}

bool FatVolume::growDirectory(Directory& dir) {
    if (dir.cluster == 0) return false;
    const auto ch = chain(dir.cluster);
    if (ch.empty() || (ch.size() + 1) * std::size_t{g_.bytesPerCluster()} > 65536 * 32) return false;
    // The new cluster must be zeroed, because a first byte of 0 is what ends the scan in list; old
    // data would show up as entries.
    const auto c = allocate(ch.back(), true);
    if (!c) return false;
    dir.bytes.resize(dir.bytes.size() + g_.bytesPerCluster(), 0);
    for (std::uint32_t s = 0; s < g_.sectorsPerCluster; ++s) dir.sectors.push_back(clusterSector(*c) + s);
    return true;
}

std::vector<DirItem> FatVolume::list(const Directory& dir) const {
    std::vector<DirItem> items;
    LongNameCollector lfn;
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < dir.slotCount(); ++i) {
        const std::uint8_t* s = dir.slot(i);
        if (s[0] == 0x00) break;
        if (s[0] == 0xE5) {
            // A long name whose run is interrupted by a deleted slot no longer belongs to the next
            // short entry.
            inRun = false;
            continue;
        }
        // Tested before the slot is taken for a short entry, as 0Fh also contains the volume label
        // bit 08h.
        if ((s[11] & 0x3F) == ATTR_LONG_NAME) {
            Slot slot;
            std::memcpy(slot.data(), s, 32);
            if (slot[0] & 0x40) {
                runStart = i;
                inRun = true;
            }
            lfn.add(slot);
            continue;
        }
        DirItem it;
        it.slot = i;
        it.firstSlot = i;
        std::memcpy(it.name.data(), s, 11);
        it.attr = s[11];
        it.caseByte = s[12];
        it.written = DosDateTime{get16(s + 22), get16(s + 24)};
        it.size = get32(s + 28);
        it.cluster = get16(s + 26) | (g_.type == FatType::Fat32 ? std::uint32_t{get16(s + 20)} << 16 : 0);
        it.shortName = displayShortName(it.name);
        it.longName = displayShortName(it.name, it.isVolume() ? 0 : it.caseByte);
        if (it.isVolume()) it.longName = it.shortName = std::string(it.name.data(), 11);
        if (inRun && !it.isVolume()) {
            // A run that does not fit this entry, or text with no code page 932 form, leaves the
            // short name in place and firstSlot at the short entry itself.
            if (auto text = lfn.finish(it.name)) {
                if (auto dos = codec_.fromUtf16(*text)) {
                    it.longName = *dos;
                    it.hasLongName = true;
                    it.firstSlot = runStart;
                }
            }
        }
        inRun = false;
        lfn.reset();
        items.push_back(it);
    }
    return items;
}

bool FatVolume::writeInfoSector() {
    if (g_.type != FatType::Fat32 || g_.fsInfoSector == 0) return true;
    std::vector<std::uint8_t> s(g_.bytesPerSector);
    if (!readSectors(g_.fsInfoSector, 1, s.data())) return false;
    // Without both signatures the sector is left alone, and that counts as success.
    if (get32(s.data()) != 0x41615252 || get32(s.data() + 484) != 0x61417272) return true;
    put32(s.data() + 488, freeCount_);
    put32(s.data() + 492, nextFree_ < g_.clusterCount + 2 ? nextFree_ : 2);
    return writeSectors(g_.fsInfoSector, 1, s.data());
}

DosDriveParameters FatVolume::driveParameters(std::uint8_t drive) const {
    DosDriveParameters d;
    std::uint8_t* p = d.bytes;
    p[0] = drive;
    p[1] = drive;
    put16(p + 2, static_cast<std::uint16_t>(g_.bytesPerSector));
    // Eight sectors per cluster are stored as 7, the highest sector index, and as the shift count
    // 3.
    p[4] = static_cast<std::uint8_t>(g_.sectorsPerCluster - 1);
    p[5] = log2of(g_.sectorsPerCluster);
    put16(p + 6, static_cast<std::uint16_t>(g_.reservedSectors));
    p[8] = static_cast<std::uint8_t>(g_.fatCount);
    put16(p + 9, static_cast<std::uint16_t>(g_.rootEntries));
    put16(p + 11, cap16(g_.firstDataSector));
    put16(p + 13, cap16(std::uint64_t{g_.clusterCount} + 1));
    put16(p + 15, g_.type == FatType::Fat32 ? 0 : cap16(g_.fatSectors));
    put16(p + 17, cap16(g_.type == FatType::Fat32 ? 0 : g_.rootSector));
    put32(p + 19, 0);  // device driver header: none on this machine
    p[23] = g_.media;
    p[24] = 0;         // accessed
    put32(p + 25, 0xFFFFFFFF);
    put16(p + 29, cap16(nextFree_));
    put16(p + 31, cap16(freeCount_));
    return d;
}

DosExtendedDriveParameters FatVolume::extendedDriveParameters(std::uint8_t drive) const {
    DosExtendedDriveParameters e;
    // The length leaves out its own two bytes: the last field starts at 39h, which is 57, and
    // takes 4 bytes, giving 61.
    put16(e.bytes, 61);
    const DosDriveParameters d = driveParameters(drive);
    std::memcpy(e.bytes + 2, d.bytes, 33);
    std::uint8_t* p = e.bytes + 2;
    // Replaces the capped 16-bit count that driveParameters put at the same offset, 31, by the
    // full number in two halves.
    put16(p + 0x1F, static_cast<std::uint16_t>(freeCount_));
    put16(p + 0x21, static_cast<std::uint16_t>(freeCount_ >> 16));
    put16(p + 0x23, 0);  // the FAT is mirrored to every copy
    put16(p + 0x25, static_cast<std::uint16_t>(g_.fsInfoSector ? g_.fsInfoSector : 0xFFFF));
    put16(p + 0x27, static_cast<std::uint16_t>(g_.type == FatType::Fat32 ? g_.backupBootSector : 0xFFFF));
    put32(p + 0x29, g_.firstDataSector);
    put32(p + 0x2D, g_.clusterCount + 1);
    put32(p + 0x31, g_.fatSectors);
    put32(p + 0x35, g_.type == FatType::Fat32 ? g_.rootCluster : 0);
    put32(p + 0x39, nextFree_);
    return e;
}

}  // namespace vx::host::fat
