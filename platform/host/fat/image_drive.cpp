/*
 * Serves DOS file, search, volume-label and sector calls from a FAT volume held in one host file.
 * Path calls go through place(), which brings the mounted volume up to date, walks the directories
 * and leaves the final name for findItem() to look up; changes to entries then go back to the
 * image slot by slot. Handles open on the same file share one Node, keyed by directory cluster and
 * slot, so they agree on its size and first cluster. volume_ can be null, so a call has to pass
 * mountAgainIfChanged() before it uses it. After a successful change the code calls noteOwnWrite()
 * or reset(), so that its own write is not later taken for another program's.
 */
#include "platform/host/fat/image_drive.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vx::host::fat {

namespace {

// The attribute bits a caller may set. The directory and volume bits are left out, so that neither
// openFile() nor setAttributes() can turn a file into one of those.
constexpr std::uint8_t kAttrMask = DA_READONLY | DA_HIDDEN | DA_SYSTEM | DA_ARCHIVE;

bool isSep(char c) { return c == '\\' || c == '/'; }
// Lead bytes of the double-byte characters of code page 932. The second byte of such a pair can
// have the value of '\\' (5Ch) or '|' (7Ch), so code that scans a name must step over both bytes
// together.
constexpr bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits at either separator and drops empty parts: "\\A//B\\" gives "A" and "B". Whether the path
// began or ended with a separator is lost here, so place() looks at the path itself for that.
std::vector<std::string> splitPath(std::string_view p) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // The pair 83h 5Ch is one character; testing its second byte as a separator would cut the
        // name in two. A lead byte at the very end has no partner and is kept as a single byte.
        if (isLead(c) && i + 1 < p.size()) {
            cur += p[i];
            cur += p[++i];
        } else if (isSep(p[i])) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A long name as DOS takes it: trailing dots and spaces dropped; no control characters and none of
// the characters a name never holds.
std::optional<std::string> cleanLongName(std::string_view name) {
    std::string n(name);
    while (!n.empty() && (n.back() == '.' || n.back() == ' ')) n.pop_back();
    // A name of dots and spaces only, such as "...", has nothing left and is no name.
    if (n.empty()) return std::nullopt;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(n[i]);
        // The second byte of a pair is not checked, since a value such as 7Ch is legal there.
        if (isLead(c) && i + 1 < n.size()) {
            ++i;
            continue;
        }
        if (c < 0x20 || std::strchr("\"*/:<>?\\|", c)) return std::nullopt;
    }
    return n;
}

bool hasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Cuts the text to cap - 1 bytes and ends it with a zero. cap must be at least 1, or cap - 1 wraps
// round to a huge count.
void copyBounded(char* dst, std::size_t cap, std::string_view s) {
    const std::size_t n = std::min(cap - 1, s.size());
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// A directory entry keeps its first cluster in two halves, the low word at offset 26 and the high
// word at 20. Cluster 00012345h puts 2345h at 26 and 0001h at 20.
void setCluster(std::uint8_t* s, std::uint32_t c) {
    put16(s + 26, static_cast<std::uint16_t>(c));
    put16(s + 20, static_cast<std::uint16_t>(c >> 16));
}

}  // namespace

DosDateTime dosNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    DosDateTime d;
    // The date word has seven bits for the years since 1980, so a host clock outside 1980 to 2107
    // is held at the nearer end instead of spilling over.
    const int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    // Year, month and day take 7, 4 and 5 bits: 15 March 2024 is 44 << 9 | 3 << 5 | 15, which is
    // 586Fh.
    d.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Five bits are left for the seconds, so they count in steps of two: 14:30:45 becomes 14 << 11
    // | 30 << 5 | 22, which is 73D6h, and reads back as 14:30:44.
    d.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return d;
}

// Null is returned only when the image file itself cannot be opened. Otherwise error holds
// whatever the mount left there, so a caller tells success by the pointer and not by the code.
std::unique_ptr<ImageDrive> ImageDrive::open(const std::string& path, std::uint8_t drive, DosError& error) {
    auto image = ImageFile::open(path);
    if (!image) {
        error = DosError::InvalidDrive;
        return nullptr;
    }
    std::unique_ptr<ImageDrive> d(new ImageDrive(std::move(image), drive));
    // A file that holds no FAT volume (yet) still makes the drive: its services fail as on an
    // unformatted disk until the file holds one.
    d->volume_ = FatVolume::mount(*d->image_, error);
    return d;
}

// mounted_ reads its stamp through image_, the parameter having been moved from by then. Members
// are initialised in the order the class declares them, so image_ has to stay declared before
// mounted_.
ImageDrive::ImageDrive(std::unique_ptr<ImageFile> image, std::uint8_t drive)
    : image_(std::move(image)), drive_(drive), mounted_(image_->currentStamp()) {}

// Returns whether there is a volume to work on, and leaves volume_ non-null when it returns true.
// Without a volume every call tries the mount again, which is how an image formatted later comes
// to life. A remount replaces the FatVolume object, so a reference taken from volume_ before such
// a call may no longer be good after it.
bool ImageDrive::mountAgainIfChanged() {
    if (image_->replaced()) {
        // Another program put a new file in the image's place: serve that one. Open files and
        // locks belonged to the old one.
        if (auto fresh = ImageFile::open(image_->path())) {
            image_ = std::move(fresh);
            files_.clear();
            nodes_.clear();
            lockLevel_ = 0;
            replacedSinceAsked_ = true;
            // With no volume the stamp test below cannot pass, so the new file is mounted even if
            // its stamp happens to equal the old one.
            volume_.reset();
        }
    }
    // Taken before the mount: a write by another program while the mount reads will then show as a
    // different stamp at the next call and cause another mount.
    const FileStamp now = image_->currentStamp();
    if (volume_ && now == mounted_) return true;
    DosError e = DosError::None;
    volume_ = FatVolume::mount(*image_, e);
    mounted_ = now;
    // The cached listing describes the earlier contents, so it goes even when the mount fails.
    search_.valid = false;
    return volume_ != nullptr;
}

// Takes the stamp the image has after our own write as the known one, which saves a remount at the
// next call. It belongs after the last sector written by an operation, as a later write would
// change the stamp again. The search listing is dropped because slots may have changed.
void ImageDrive::noteOwnWrite() {
    mounted_ = image_->currentStamp();
    search_.valid = false;
}

// The result may be null, and it is good only until the next remount.
FatVolume* ImageDrive::volume() {
    mountAgainIfChanged();
    return volume_.get();
}

// Forgetting the stamp makes the comparison fail, so the volume is read in afresh even if the
// file's stamp has not moved since the last write.
void ImageDrive::reset() {
    mounted_ = FileStamp{};
    mountAgainIfChanged();
}

// The pointer returned points into items, so the caller must keep that list while using it.
// Without long names the wanted name is first cut to its 8.3 form and compared with short names
// alone. With long names an exact match of either name wins over a match that ignores case,
// wherever in the list it stands.
const DirItem* ImageDrive::findItem(const std::vector<DirItem>& items, std::string_view name, bool longNames) const {
    const DirItem* loose = nullptr;
    std::string shortWanted;
    if (!longNames) {
        const auto s = truncatedShortName(name);
        if (!s) return nullptr;
        shortWanted = displayShortName(*s);
    }
    for (const DirItem& it : items) {
        // A volume label may read the same as a file's name and must not be found as one.
        if (it.isVolume()) continue;
        if (!longNames) {
            if (it.shortName == shortWanted) return &it;
            continue;
        }
        if (it.longName == name || it.shortName == name) return &it;
        // The first loose match is only remembered, as an exact one may still follow: with
        // "README" listed before "readme", asking for "readme" returns the second.
        if (!loose && (sameName(it.longName, name) || sameName(it.shortName, name))) loose = &it;
    }
    return loose;
}

// Resolves all of a path but its last name, which is returned unchecked so that each caller can
// decide whether it must exist. With cwd "A" and path "B\\C.TXT" the directories A and B are
// walked and last is "C.TXT". last is empty for the root, for a path that ends in a separator, and
// for a final "." or "..".
DosResult<ImageDrive::Place> ImageDrive::place(std::string_view path, std::string_view cwd) {
    if (!mountAgainIfChanged()) return DosError::NotReady;
    FatVolume& v = *volume_;
    Place p;
    // The clusters from the root down to the current directory. ".." pops this stack instead of
    // reading the entry on disk, and both name paths are kept one shorter than it, so all three
    // must be pushed and popped together.
    std::vector<std::uint32_t> clusters{v.rootCluster()};
    std::vector<std::string> comps;
    // A leading separator makes the path absolute, and cwd is then ignored.
    if (path.empty() || !isSep(path[0])) {
        for (auto& c : splitPath(cwd)) comps.push_back(c);
    }
    const bool trailingSep = !path.empty() && isSep(path.back());
    auto rest = splitPath(path);
    std::string last;
    if (!rest.empty() && !trailingSep) {
        last = rest.back();
        rest.pop_back();
    }
    for (auto& c : rest) comps.push_back(c);
    Directory dir;
    if (!v.loadDirectory(clusters.back(), dir)) return DosError::GeneralFailure;
    for (const auto& c : comps) {
        if (c == ".") continue;
        if (c == "..") {
            // At the root there is nothing to pop, so ".." stays there and does not fail.
            if (clusters.size() > 1) {
                clusters.pop_back();
                p.shortPath.pop_back();
                p.longPath.pop_back();
                if (!v.loadDirectory(clusters.back(), dir)) return DosError::GeneralFailure;
            }
            continue;
        }
        const auto items = v.list(dir);
        // Directories on the way are found by long or short name in either mode; only the last
        // name follows the caller's longNames. cwd may therefore hold names of either form.
        const DirItem* it = findItem(items, c, true);
        if (!it || !it->isDirectory() || it->isDot()) return DosError::PathNotFound;
        const std::uint32_t next = it->cluster;
        p.shortPath.push_back(it->shortName);
        p.longPath.push_back(it->longName);
        // Cluster 0 in an entry stands for the root directory, which on FAT32 has a real cluster
        // number of its own.
        clusters.push_back(next == 0 ? v.rootCluster() : next);
        if (!v.loadDirectory(clusters.back(), dir)) return DosError::PathNotFound;
    }
    if (last == ".") last.clear();
    // A final ".." is walked like the others, so callers never see it as a name: "A\\.." ends at
    // the root with last empty.
    if (last == "..") {
        last.clear();
        if (clusters.size() > 1) {
            clusters.pop_back();
            p.shortPath.pop_back();
            p.longPath.pop_back();
            if (!v.loadDirectory(clusters.back(), dir)) return DosError::GeneralFailure;
        }
    }
    p.dir = std::move(dir);
    p.last = last;
    return p;
}

// --- Directories ---

DosResult<std::string> ImageDrive::currentDirectory(std::string_view cwd, bool longNames) {
    // The added separators make every part of cwd a directory to walk from the root. The answer
    // thus holds the names as they are on disk, without a leading separator, is empty for the
    // root, and is an error once the directory is gone.
    auto p = place("\\" + std::string(cwd) + "\\", "");
    if (!p) return p.error();
    std::string out;
    for (const auto& n : longNames ? p->longPath : p->shortPath) {
        if (!out.empty()) out += '\\';
        out += n;
    }
    return out;
}

// Returns the new current directory for the caller to keep and pass back as cwd. It is built from
// short names whichever form was typed, which is the form removeDirectory() compares with.
DosResult<std::string> ImageDrive::changeDirectory(std::string_view path, std::string_view cwd, bool longNames) {
    auto p = place(path, cwd);
    if (!p) return p.error();
    std::vector<std::string> shortPath = p->shortPath;
    if (!p->last.empty()) {
        const auto items = volume_->list(p->dir);
        const DirItem* it = findItem(items, p->last, longNames);
        if (!it || !it->isDirectory() || it->isDot()) return DosError::PathNotFound;
        shortPath.push_back(it->shortName);
    }
    std::string out;
    for (const auto& n : shortPath) {
        if (!out.empty()) out += '\\';
        out += n;
    }
    return out;
}

// Writes a new entry into dir and returns the slot of its short entry, which is the last of its
// slots. proto supplies everything but the name and the case byte. Only short names are checked
// for a clash here, so a caller that must not duplicate a long name has to look for it first.
DosResult<std::size_t> ImageDrive::addEntry(Directory& dir, std::string_view name, bool longNames,
                                             const std::uint8_t (&proto)[32]) {
    FatVolume& v = *volume_;
    const auto items = v.list(dir);
    auto shortTaken = [&](const ShortName& n) {
        for (const auto& it : items)
            if (it.name == n) return true;
        return false;
    };
    ShortName shortName{};
    std::uint8_t caseByte = 0;
    std::optional<std::u16string> longText;
    if (longNames) {
        const auto clean = cleanLongName(name);
        if (!clean) return DosError::PathNotFound;
        const auto form = exactShortForm(*clean);
        // Short entries hold code page 932 bytes that readers of other code pages cannot show, so
        // a name with double-byte or katakana characters always gets its long name as well.
        const bool ascii = std::all_of(clean->begin(), clean->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // There are three outcomes. A name that fits 8.3 and whose case the case byte can express
        // takes a single slot. One that fits but needs more keeps its short form and gets
        // long-name slots too. A name that does not fit, or whose short form is taken, gets a
        // numbered short name with long-name slots.
        if (form && !shortTaken(form->name)) {
            shortName = form->name;
            if (form->caseByte && ascii)
                caseByte = *form->caseByte;
            else
                longText = v.codec().toUtf16(*clean);
        } else {
            const Basis basis = shortNameBasis(*clean);
            bool found = false;
            // Numbers are tried from 1 upwards until a short name is free. Running out of them is
            // reported as AccessDenied.
            for (std::uint32_t n = 1; n <= 999999 && !found; ++n) {
                shortName = withTail(basis, n);
                found = !shortTaken(shortName);
            }
            if (!found) return DosError::AccessDenied;
            longText = v.codec().toUtf16(*clean);
        }
        // The length is checked after the conversion because the limit counts UTF-16 units, and a
        // double-byte character is two bytes but one unit.
        if (longText && (longText->empty() || longText->size() > kMaxLongName)) return DosError::PathNotFound;
        if (!longText && !form) return DosError::PathNotFound;
    } else {
        const auto s = truncatedShortName(name);
        if (!s || hasWildcards(name)) return DosError::PathNotFound;
        shortName = *s;
        // Without long names no numbered form is tried, so a name already in use simply fails.
        if (shortTaken(shortName)) return DosError::AccessDenied;
    }
    std::vector<Slot> slots;
    // The checksum ties the long-name slots to their short entry, so it can be worked out only
    // once the short name is final.
    if (longText) slots = makeLongNameSlots(*longText, shortNameChecksum(shortName));
    Slot entry;
    std::memcpy(entry.data(), proto, 32);
    // The name goes over the copied entry, so that rename() can pass in an old entry: its name is
    // replaced while attributes, times, cluster and size stay.
    std::memcpy(entry.data(), shortName.data(), 11);
    entry[12] = caseByte;
    slots.push_back(entry);

    // A run of free slots long enough for all of them.
    const std::size_t need = slots.size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < dir.slotCount(); ++i) {
            const std::uint8_t first = dir.slot(i)[0];
            // A first byte of 00h marks a slot never used and E5h a deleted one; both can be
            // taken.
            if (first == 0x00 || first == 0xE5) {
                // With need 3 and slots 5, 6 and 7 free, the count reaches 3 at slot 7: writing
                // starts at 7 + 1 - 3 = 5 and the short entry lands in slot 7.
                if (++run == need) {
                    const std::size_t start = i + 1 - need;
                    for (std::size_t k = 0; k < need; ++k) std::memcpy(dir.slot(start + k), slots[k].data(), 32);
                    if (!v.storeSlots(dir, start, need)) return DosError::WriteFault;
                    return start + need - 1;
                }
            } else {
                run = 0;
            }
        }
        if (!v.growDirectory(dir)) return DosError::AccessDenied;
    }
    return DosError::AccessDenied;
}

// Marks the long-name slots and the short entry as deleted. The clusters are left alone: the
// callers either free them or, in rename(), hand them on to the new entry. item must come from a
// listing of this same dir, as its slot numbers are used directly.
bool ImageDrive::removeEntry(Directory& dir, const DirItem& item) {
    for (std::size_t i = item.firstSlot; i <= item.slot; ++i) dir.slot(i)[0] = 0xE5;
    return volume_->storeSlots(dir, item.firstSlot, item.slot - item.firstSlot + 1);
}

// The cluster is allocated before the entry is written, since the entry has to name it, and is
// given back if no entry can be made.
DosStatus ImageDrive::makeDirectory(std::string_view path, std::string_view cwd, bool longNames) {
    auto p = place(path, cwd);
    if (!p) return p.error();
    if (p->last.empty() || hasWildcards(p->last)) return DosError::PathNotFound;
    if (!image_->writable()) return DosError::AccessDenied;
    FatVolume& v = *volume_;
    const auto items = v.list(p->dir);
    // Looked up by long and short name in either mode, so the new directory cannot share a name
    // with an entry of either kind.
    if (findItem(items, p->last, true)) return DosError::AccessDenied;
    const auto cluster = v.allocate(0, true);
    if (!cluster) return DosError::AccessDenied;
    const DosDateTime now = dosNow();
    std::uint8_t proto[32] = {};
    proto[11] = DA_DIRECTORY;
    // Offsets 14 and 16 hold the creation time and date, 18 the date of last access, 22 and 24 the
    // time and date of the last write.
    put16(proto + 14, now.time);
    put16(proto + 16, now.date);
    put16(proto + 18, now.date);
    put16(proto + 22, now.time);
    put16(proto + 24, now.date);
    setCluster(proto, *cluster);
    auto slot = addEntry(p->dir, p->last, longNames, proto);
    if (!slot) {
        // Without this the cluster would stay in use with no entry naming it. The FAT has been
        // written by now, so the stamp has to be noted on this path too.
        v.freeChain(*cluster);
        v.writeInfoSector();
        noteOwnWrite();
        return slot.error();
    }
    // "." and ".." at the start of the new cluster; ".." of a directory in the root names cluster 0.
    std::vector<std::uint8_t> block(v.geometry().bytesPerCluster(), 0);
    // Both dot entries start as copies of the new directory's own entry and so share its attribute
    // and times. "." keeps the cluster as well; ".." gets the parent's below.
    std::memcpy(block.data(), proto, 32);
    std::memset(block.data(), ' ', 11);
    block[0] = '.';
    std::memcpy(block.data() + 32, proto, 32);
    std::memset(block.data() + 32, ' ', 11);
    block[32] = block[33] = '.';
    const std::uint32_t parent = p->dir.cluster == v.rootCluster() ? 0 : p->dir.cluster;
    setCluster(block.data() + 32, parent);
    // The whole cluster is written, zeros included, so that no old data behind the two dot entries
    // can be read as directory slots.
    const bool ok = v.writeSectors(v.clusterSector(*cluster), v.geometry().sectorsPerCluster, block.data());
    v.writeInfoSector();
    noteOwnWrite();
    return ok ? DosError::None : DosError::WriteFault;
}

DosStatus ImageDrive::removeDirectory(std::string_view path, std::string_view cwd, bool longNames) {
    auto p = place(path, cwd);
    if (!p) return p.error();
    if (p->last.empty()) return DosError::AccessDenied;
    FatVolume& v = *volume_;
    const auto items = v.list(p->dir);
    const DirItem* it = findItem(items, p->last, longNames);
    if (!it || !it->isDirectory() || it->isDot()) return DosError::PathNotFound;
    if (it->attr & DA_READONLY) return DosError::AccessDenied;
    // The current directory of the drive, or one above it, is not removed.
    {
        std::vector<std::string> target = p->shortPath;
        target.push_back(it->shortName);
        const auto current = splitPath(cwd);
        // With cwd "A\\B" neither A nor A\\B can go: the target's names are compared with the
        // first names of cwd. The comparison is exact and by short name, so it relies on cwd
        // having the form that changeDirectory() returns.
        if (current.size() >= target.size() && std::equal(target.begin(), target.end(), current.begin()))
            return DosError::CurrentDirectory;
    }
    Directory sub;
    if (!v.loadDirectory(it->cluster, sub)) return DosError::AccessDenied;
    // "." and ".." do not count as contents; anything else listed keeps the directory.
    for (const auto& s : v.list(sub))
        if (!s.isDot()) return DosError::AccessDenied;
    const DirItem copy = *it;
    // The entry goes before its chain. A failure in between then leaves clusters that nothing
    // uses, not an entry that points at free ones.
    if (!removeEntry(p->dir, copy) || !v.freeChain(copy.cluster)) return DosError::WriteFault;
    v.writeInfoSector();
    noteOwnWrite();
    return DosError::None;
}

// --- Search ---

DosStatus ImageDrive::findFirst(std::string_view pattern, std::string_view cwd, std::uint8_t attrMask,
                                DosFindRecord& record) {
    // The whole state of the search is put in the record's reserved bytes: drive number from 1 at
    // 0, name template at 1, attribute mask at 12, next slot at 13, and the directory's cluster at
    // 15 (low word) and 17 (high word). findNext() needs nothing else, so several searches can run
    // side by side.
    auto p = place(pattern, cwd);
    if (!p) return p.error();
    char tmpl[11];
    // A path with no last name, such as the root, lists everything in that directory.
    makeSearchTemplate(p->last.empty() ? std::string_view("*.*") : std::string_view(p->last), tmpl);
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.reserved[0] = static_cast<std::uint8_t>(drive_ + 1);
    std::memcpy(record.reserved + 1, tmpl, 11);
    record.reserved[12] = attrMask;
    put16(record.reserved + 13, 0);
    const std::uint32_t cluster = p->dir.cluster;
    put16(record.reserved + 15, static_cast<std::uint16_t>(cluster));
    put16(record.reserved + 17, static_cast<std::uint16_t>(cluster >> 16));
    // No match at all is "No more files", as for the first search of a host directory.
    return findNext(record);
}

// Returns the first match at or after the slot kept in the record and stores the slot that follows
// it. The listing in search_ is only a cache for one directory: a search elsewhere replaces it,
// and the next call here reads the directory again.
DosStatus ImageDrive::findNext(DosFindRecord& record) {
    if (!mountAgainIfChanged()) return DosError::NoMoreFiles;
    FatVolume& v = *volume_;
    const std::uint32_t cluster = get16(record.reserved + 15) | (std::uint32_t{get16(record.reserved + 17)} << 16);
    if (!search_.valid || search_.cluster != cluster) {
        Directory dir;
        if (!v.loadDirectory(cluster, dir)) return DosError::NoMoreFiles;
        search_.items = v.list(dir);
        search_.cluster = cluster;
        search_.valid = true;
    }
    char tmpl[11];
    std::memcpy(tmpl, record.reserved + 1, 11);
    const std::uint8_t mask = record.reserved[12];
    const std::size_t from = get16(record.reserved + 13);
    // The list is in slot order, which this search depends on. Going on by slot and not by place
    // in the list keeps the position when the listing is rebuilt: after a match in slot 7 the
    // search resumes at 8, even if the file in slot 3 has been deleted meanwhile.
    const auto begin = std::lower_bound(search_.items.begin(), search_.items.end(), from,
                                        [](const DirItem& it, std::size_t slot) { return it.slot < slot; });
    for (auto pos = begin; pos != search_.items.end(); ++pos) {
        const DirItem& it = *pos;
        // Labels show only when the mask asks for them, and a mask of exactly DA_VOLUME shows
        // nothing else.
        if (it.isVolume()) {
            if (!(mask & DA_VOLUME)) continue;
        } else {
            if (mask == DA_VOLUME) continue;
            // Hidden, system and directory entries need their bit in the mask; read-only and
            // archive never keep an entry out. Attribute 22h (hidden, archive) with mask 10h
            // leaves 02h, so it is skipped.
            if (it.attr & ~mask & (DA_HIDDEN | DA_SYSTEM | DA_DIRECTORY)) continue;
        }
        char fcb[11];
        std::memcpy(fcb, it.name.data(), 11);
        // E5h as a first byte would mark the slot as deleted, so a name that really begins with it
        // is stored with 05h. This restores the true byte before comparing.
        if (static_cast<unsigned char>(fcb[0]) == 0x05) fcb[0] = static_cast<char>(0xE5);
        if (!matchesTemplate(tmpl, fcb)) continue;
        record.attr = it.attr;
        record.time = it.written.time;
        record.date = it.written.date;
        record.size = it.isDirectory() ? 0 : it.size;
        std::memset(record.name, 0, sizeof record.name);
        copyBounded(record.name, sizeof record.name, it.isVolume() ? displayShortName(it.name) : it.shortName);
        put16(record.reserved + 13, static_cast<std::uint16_t>(std::min<std::size_t>(it.slot + 1, 0xFFFF)));
        return DosError::None;
    }
    // Parks the record past the end, so that calling again goes on answering NoMoreFiles.
    put16(record.reserved + 13, 0xFFFF);
    return DosError::NoMoreFiles;
}

DosResult<std::vector<DosLongFindRecord>> ImageDrive::longFind(std::string_view pattern, std::string_view cwd,
                                                                std::uint8_t allowed, std::uint8_t required,
                                                                bool dosTimes) {
    // Collects all matches in one go, so no search state is left behind. Unlike the older search,
    // finding nothing is FileNotFound here.
    auto p = place(pattern, cwd);
    if (!p) return p.error();
    const std::string want = p->last.empty() ? std::string("*") : p->last;
    std::vector<DosLongFindRecord> out;
    for (const DirItem& it : volume_->list(p->dir)) {
        if (it.isVolume() && !(allowed & DA_VOLUME)) continue;
        if (it.attr & ~allowed & (DA_HIDDEN | DA_SYSTEM | DA_DIRECTORY | DA_VOLUME)) continue;
        // Every required bit must be set on the entry: with required 10h only directories are
        // returned.
        if ((it.attr & required) != required) continue;
        if (!matchesLongPattern(want, it.longName) && !matchesLongPattern(want, it.shortName)) continue;
        DosLongFindRecord r;
        std::memset(&r, 0, sizeof r);
        r.attr = it.attr;
        // The creation time and last access date are read from the raw slot. The access field has
        // a date but no time, hence the zero.
        const std::uint8_t* raw = p->dir.slot(it.slot);
        const DosDateTime created{get16(raw + 14), get16(raw + 16)};
        const DosDateTime accessed{0, get16(raw + 18)};
        auto pack = [&](DosDateTime t) -> std::uint64_t {
            if (dosTimes) return std::uint64_t{t.date} << 16 | t.time;
            // 100 ns units since 1601 of the local time taken as it stands.
            if (t.date == 0) return 0;
            std::tm tm{};
            // The stored year counts from 1980 and tm_year from 1900: a stored 44 gives 124, the
            // year 2024.
            tm.tm_year = (t.date >> 9) + 80;
            tm.tm_mon = ((t.date >> 5) & 15) - 1;
            tm.tm_mday = t.date & 31;
            tm.tm_hour = t.time >> 11;
            tm.tm_min = (t.time >> 5) & 63;
            tm.tm_sec = (t.time & 31) * 2;
            const std::time_t secs = timegm(&tm);
            // 11644473600 is the number of seconds from 1601 to 1970. Midnight on 1 January 1980
            // is 315532800 seconds after 1970, so it gives 11960006400 seconds, or
            // 119600064000000000 units.
            return (static_cast<std::uint64_t>(secs) + 11644473600ull) * 10000000ull;
        };
        r.creationTime = pack(created);
        r.accessTime = pack(accessed);
        r.writeTime = pack(it.written);
        r.sizeLow = it.isDirectory() ? 0 : it.size;
        copyBounded(r.longName, sizeof r.longName, it.isVolume() ? displayShortName(it.name) : it.longName);
        // The short name stays empty when it would only repeat the long one.
        if (it.hasLongName || it.longName != it.shortName) copyBounded(r.shortName, sizeof r.shortName, it.shortName);
        out.push_back(r);
    }
    if (out.empty()) return DosError::FileNotFound;
    return out;
}

// --- Files by name ---

DosStatus ImageDrive::deleteFile(std::string_view path, std::string_view cwd, bool longNames) {
    // Deletes one file at most: wildcards are not expanded but refused, so a caller with a pattern
    // must search first.
    auto p = place(path, cwd);
    if (!p) return p.error();
    if (p->last.empty() || hasWildcards(p->last)) return DosError::FileNotFound;
    FatVolume& v = *volume_;
    const auto items = v.list(p->dir);
    const DirItem* it = findItem(items, p->last, longNames);
    if (!it) return DosError::FileNotFound;
    if (it->isDirectory()) return DosError::AccessDenied;
    if ((it->attr & DA_READONLY) || !image_->writable()) return DosError::AccessDenied;
    const DirItem copy = *it;
    if (!removeEntry(p->dir, copy)) return DosError::WriteFault;
    // An empty file has cluster 0 and no chain to free.
    if (copy.cluster != 0 && !v.freeChain(copy.cluster)) return DosError::WriteFault;
    v.writeInfoSector();
    noteOwnWrite();
    return DosError::None;
}

// Gives an entry a new name, and perhaps a new directory, by carrying its 32 bytes over to new
// slots. The file's data stay in their clusters.
DosStatus ImageDrive::rename(std::string_view from, std::string_view to, std::string_view cwd, bool longNames) {
    auto src = place(from, cwd);
    if (!src) return src.error() == DosError::PathNotFound ? DosError::PathNotFound : src.error();
    if (src->last.empty() || hasWildcards(src->last)) return DosError::FileNotFound;
    FatVolume& v = *volume_;
    const auto srcItems = v.list(src->dir);
    const DirItem* found = findItem(srcItems, src->last, longNames);
    if (!found) return DosError::FileNotFound;
    if (!image_->writable()) return DosError::AccessDenied;
    const DirItem item = *found;
    if (item.isDot()) return DosError::AccessDenied;
    auto dst = place(to, cwd);
    if (!dst) return dst.error();
    if (dst->last.empty() || hasWildcards(dst->last)) return DosError::AccessDenied;
    const bool sameDir = dst->dir.cluster == src->dir.cluster;
    if (item.isDirectory() && !sameDir) {
        // A directory does not move into itself or below it.
        std::vector<std::string> self = src->shortPath;
        self.push_back(item.shortName);
        // Moving A to A\\B\\C is refused because the destination's directory path, A and B, begins
        // with A. Allowing it would cut the moved tree off from the root.
        if (dst->shortPath.size() >= self.size() && std::equal(self.begin(), self.end(), dst->shortPath.begin()))
            return DosError::AccessDenied;
    }
    {
        const auto dstItems = v.list(dst->dir);
        const DirItem* clash = findItem(dstItems, dst->last, longNames);
        // Finding the item itself is no clash, so "readme" can become "README" in the same
        // directory.
        if (clash && !(sameDir && clash->slot == item.slot)) return DosError::AccessDenied;
    }
    std::uint8_t proto[32];
    // Copied before removeEntry() marks the slot's first byte as deleted.
    std::memcpy(proto, src->dir.slot(item.slot), 32);
    // When both paths lead to one directory there are two loaded copies of it. Only src->dir sees
    // the removal, so the new entry must go in there as well; storing the other copy could bring
    // back stale slots.
    Directory& target = sameDir ? src->dir : dst->dir;
    // The old slots go first, so that a change of case alone reuses them.
    if (!removeEntry(src->dir, item)) return DosError::WriteFault;
    auto added = addEntry(target, dst->last, longNames, proto);
    if (!added) {
        // Put the old entry back as it was.
        Directory again;
        if (v.loadDirectory(src->dir.cluster, again)) {
            std::memcpy(again.slot(item.slot), proto, 32);
            for (std::size_t i = item.firstSlot; i < item.slot; ++i) again.slot(i)[0] = src->dir.slot(i)[0];
            v.storeSlots(again, item.slot, 1);
        }
        noteOwnWrite();
        return added.error();
    }
    if (item.isDirectory() && !sameDir) {
        Directory sub;
        // Slot 1 of a directory is its "..", which has to name the new parent after a move, with 0
        // standing for the root.
        if (v.loadDirectory(item.cluster, sub) && sub.slotCount() > 1 && sub.slot(1)[0] == '.') {
            setCluster(sub.slot(1), dst->dir.cluster == v.rootCluster() ? 0 : dst->dir.cluster);
            v.storeSlots(sub, 1, 1);
        }
    }
    noteOwnWrite();
    return DosError::None;
}

DosResult<std::uint16_t> ImageDrive::getAttributes(std::string_view path, std::string_view cwd, bool longNames) {
    auto p = place(path, cwd);
    if (!p) return p.error();
    // The root has no entry of its own, so there are no attributes to read.
    if (p->last.empty()) return DosError::FileNotFound;
    const auto items = volume_->list(p->dir);
    const DirItem* it = findItem(items, p->last, longNames);
    if (!it) return DosError::FileNotFound;
    return static_cast<std::uint16_t>(it->attr);
}

DosStatus ImageDrive::setAttributes(std::string_view path, std::string_view cwd, std::uint16_t attr, bool longNames) {
    auto p = place(path, cwd);
    if (!p) return p.error();
    if (p->last.empty()) return DosError::FileNotFound;
    const auto items = volume_->list(p->dir);
    const DirItem* it = findItem(items, p->last, longNames);
    if (!it) return DosError::FileNotFound;
    // The volume bit and the two top bits are refused outright. The directory bit is let through
    // but has no effect below.
    if (attr & (DA_VOLUME | 0xC0)) return DosError::AccessDenied;
    if (!image_->writable()) return DosError::AccessDenied;
    std::uint8_t* s = p->dir.slot(it->slot);
    // The directory bit is kept from the slot and the rest comes from the caller: a directory with
    // 10h given 01h becomes 11h, while a file with 20h given 10h becomes 00h.
    s[11] = static_cast<std::uint8_t>((s[11] & DA_DIRECTORY) | (attr & kAttrMask));
    if (!volume_->storeSlots(p->dir, it->slot, 1)) return DosError::WriteFault;
    noteOwnWrite();
    return DosError::None;
}

// --- Files by handle ---

ImageDrive::Handle* ImageDrive::handleOf(std::uint16_t h) {
    auto it = files_.find(h);
    return it == files_.end() ? nullptr : &it->second;
}

// Writes the shared state of an open file back to its directory slot, leaving the name as it is.
// The directory is loaded afresh so that changes made to other slots since the open are not
// overwritten with old ones.
bool ImageDrive::storeNode(const Node& node) {
    Directory dir;
    if (!volume_->loadDirectory(node.dirCluster, dir) || node.slot >= dir.slotCount()) return false;
    std::uint8_t* s = dir.slot(node.slot);
    setCluster(s, node.firstCluster);
    put32(s + 28, node.size);
    put16(s + 22, node.stamp.time);
    put16(s + 24, node.stamp.date);
    // The write date is stored as the date of last access too.
    put16(s + 18, node.stamp.date);
    s[11] = node.attr;
    return volume_->storeSlots(dir, node.slot, 1);
}

DosResult<ExtendedOpenResult> ImageDrive::openFile(std::string_view path, std::string_view cwd, std::uint8_t mode,
                                                   std::uint8_t attr, std::uint16_t action, bool longNames,
                                                   std::uint16_t handle) {
    // Only the low three bits of mode are looked at here. The caller picks the handle number, and
    // an entry already under that number is replaced. actionTaken answers 1 for opened, 2 for
    // created and 3 for truncated.
    const std::uint8_t access = mode & 7;
    if (access > OPEN_READ_WRITE) return DosError::InvalidAccess;
    auto p = place(path, cwd);
    if (!p) return p.error();
    if (p->last.empty() || hasWildcards(p->last)) return DosError::FileNotFound;
    FatVolume& v = *volume_;
    const auto items = v.list(p->dir);
    const DirItem* it = findItem(items, p->last, longNames);
    ExtendedOpenResult result;
    result.handle = handle;
    std::size_t slot = 0;
    if (it) {
        if (it->isDirectory() || it->isVolume()) return DosError::AccessDenied;
        // Truncation is tested first, so it wins when both bits are set. It needs a writable file
        // whatever access is asked for. With neither bit set an existing file is an error, which
        // gives create-only behaviour.
        if (action & ACTION_TRUNCATE) {
            if ((it->attr & DA_READONLY) || !image_->writable()) return DosError::AccessDenied;
            result.actionTaken = 3;
        } else if (action & ACTION_OPEN) {
            if (access != OPEN_READ && ((it->attr & DA_READONLY) || !image_->writable())) return DosError::AccessDenied;
            result.actionTaken = 1;
        } else {
            return DosError::FileExists;
        }
        slot = it->slot;
        if (result.actionTaken == 3) {
            const std::uint32_t old = it->cluster;
            std::uint8_t* s = p->dir.slot(slot);
            // The entry is stored as empty before its old chain is freed, so it does not name free
            // clusters if the work stops in between.
            setCluster(s, 0);
            put32(s + 28, 0);
            const DosDateTime now = dosNow();
            put16(s + 22, now.time);
            put16(s + 24, now.date);
            s[11] = static_cast<std::uint8_t>((attr & kAttrMask) | DA_ARCHIVE);
            if (!v.storeSlots(p->dir, slot, 1)) return DosError::WriteFault;
            if (old) v.freeChain(old);
            v.writeInfoSector();
            noteOwnWrite();
            // Handles already open on this file share the Node and must see it as empty. Otherwise
            // their next storeNode() would write the freed chain back into the entry.
            if (auto n = nodes_.find({p->dir.cluster, slot}); n != nodes_.end())
                if (auto live = n->second.lock()) {
                    live->firstCluster = 0;
                    live->size = 0;
                    live->hintCluster = 0;
                    live->hintIndex = 0;
                }
        }
    } else {
        if (!(action & ACTION_CREATE)) return DosError::FileNotFound;
        if (!image_->writable()) return DosError::AccessDenied;
        std::uint8_t proto[32] = {};
        const DosDateTime now = dosNow();
        proto[11] = static_cast<std::uint8_t>((attr & kAttrMask) | DA_ARCHIVE);
        put16(proto + 14, now.time);
        put16(proto + 16, now.date);
        put16(proto + 18, now.date);
        put16(proto + 22, now.time);
        put16(proto + 24, now.date);
        auto added = addEntry(p->dir, p->last, longNames, proto);
        if (!added) return added.error();
        v.writeInfoSector();
        noteOwnWrite();
        slot = *added;
        result.actionTaken = 2;
    }
    const std::uint8_t* s = p->dir.slot(slot);
    // Directory cluster and slot together identify a file. nodes_ holds weak pointers only, so a
    // Node lives as long as some handle refers to it; an entry whose Node has died is filled again
    // below.
    auto key = std::make_pair(p->dir.cluster, slot);
    std::shared_ptr<Node> node;
    if (auto n = nodes_.find(key); n != nodes_.end()) node = n->second.lock();
    if (!node) {
        node = std::make_shared<Node>();
        node->dirCluster = p->dir.cluster;
        node->slot = slot;
        // The high word counts on FAT32 only; on FAT12 and FAT16 those two bytes are not part of
        // the cluster number.
        node->firstCluster = get16(s + 26) | (v.type() == FatType::Fat32 ? std::uint32_t{get16(s + 20)} << 16 : 0);
        node->size = get32(s + 28);
        node->stamp = DosDateTime{get16(s + 22), get16(s + 24)};
        node->attr = s[11];
        nodes_[key] = node;
    }
    Handle h;
    h.node = node;
    h.access = access;
    files_[handle] = h;
    return result;
}

// Finds the cluster that holds the byte at offset by following the chain. With 4096-byte clusters
// offset 10000 has index 2, two links from the first cluster. With extend the chain is lengthened
// as needed, which may set firstCluster, so the caller must store the Node afterwards. An empty
// result means the chain ends too early, is damaged, or no cluster could be allocated.
std::optional<std::uint32_t> ImageDrive::clusterAt(Node& node, std::uint32_t offset, bool extend) {
    FatVolume& v = *volume_;
    const std::uint32_t bpc = v.geometry().bytesPerCluster();
    const std::uint32_t index = offset / bpc;
    if (node.firstCluster != 0 && !v.validCluster(node.firstCluster)) return std::nullopt;  // a damaged entry
    if (node.firstCluster == 0) {
        if (!extend) return std::nullopt;
        const auto c = v.allocate(0, false);
        if (!c) return std::nullopt;
        node.firstCluster = *c;
    }
    std::uint32_t c = node.firstCluster;
    std::uint32_t i = 0;
    // The last cluster found is a starting point that saves walking from the front on sequential
    // access. Links lead forward only, so it helps only at or before the wanted index, and it must
    // be cleared when the chain is cut.
    if (node.hintCluster != 0 && node.hintIndex <= index) {
        c = node.hintCluster;
        i = node.hintIndex;
    }
    for (; i < index; ++i) {
        const std::uint32_t next = v.entry(c);
        if (v.validCluster(next)) {
            c = next;
            continue;
        }
        if (!extend) return std::nullopt;
        const auto added = v.allocate(c, false);
        if (!added) return std::nullopt;
        c = *added;
    }
    node.hintIndex = index;
    node.hintCluster = c;
    return c;
}

DosResult<std::uint16_t> ImageDrive::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    if (h->access == OPEN_WRITE) return DosError::AccessDenied;
    if (!mountAgainIfChanged()) return DosError::ReadFault;
    Node& node = *h->node;
    FatVolume& v = *volume_;
    const std::uint32_t bpc = v.geometry().bytesPerCluster();
    // The count is returned in 16 bits, so one call moves at most FFFFh bytes.
    std::size_t want = std::min<std::size_t>(buffer.size(), 0xFFFF);
    if (h->position >= node.size) return std::uint16_t{0};
    want = std::min<std::size_t>(want, node.size - h->position);
    std::vector<std::uint8_t> cluster(bpc);
    std::size_t done = 0;
    while (done < want) {
        // A chain shorter than the recorded size ends the loop, and the caller gets a short count.
        const auto c = clusterAt(node, h->position, false);
        if (!c || !v.readSectors(v.clusterSector(*c), v.geometry().sectorsPerCluster, cluster.data())) break;
        const std::uint32_t within = h->position % bpc;
        // Each pass stays inside one cluster: with 4096-byte clusters, reading 200 bytes at
        // position 4000 copies 96 and then 104.
        const std::size_t n = std::min<std::size_t>(want - done, bpc - within);
        std::memcpy(buffer.data() + done, cluster.data() + within, n);
        done += n;
        h->position += static_cast<std::uint32_t>(n);
    }
    return static_cast<std::uint16_t>(done);
}

// Stores data at the handle's position or, when data is empty, makes the position the new end of
// the file. A full volume shows as a count smaller than asked for.
DosResult<std::uint16_t> ImageDrive::write(std::uint16_t handle, std::span<const std::uint8_t> data) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    if (h->access == OPEN_READ) return DosError::AccessDenied;
    if (!mountAgainIfChanged()) return DosError::WriteFault;
    Node& node = *h->node;
    FatVolume& v = *volume_;
    const std::uint32_t bpc = v.geometry().bytesPerCluster();
    if (data.empty()) {
        // Zero bytes: the file ends at the current position.
        if (h->position < node.size) {
            // The hint may point into the part about to be freed.
            node.hintCluster = 0;
            node.hintIndex = 0;
            if (h->position == 0) {
                if (node.firstCluster) v.freeChain(node.firstCluster);
                node.firstCluster = 0;
            } else if (const auto last = clusterAt(node, h->position - 1, false)) {
                // The link is read before it is overwritten, or the rest of the chain could no
                // longer be found and freed.
                const std::uint32_t rest = v.entry(*last);
                v.setEntry(*last, v.endOfChain());
                if (v.validCluster(rest)) v.freeChain(rest);
            }
            node.size = h->position;
        } else if (h->position > node.size) {
            // The file grows to the position; the new part holds zero bytes, never what deleted
            // files left in those clusters.
            const std::uint32_t target = h->position;
            // Goes back to the end of the file and calls write() with blocks of at most 32 KB of
            // zeros. Those calls store the entry themselves, so this branch returns directly.
            h->position = node.size;
            const std::vector<std::uint8_t> zeros(std::min<std::uint32_t>(target - node.size, 0x8000), 0);
            while (h->position < target) {
                const std::size_t n = std::min<std::size_t>(zeros.size(), target - h->position);
                const auto w = write(handle, std::span<const std::uint8_t>(zeros.data(), n));
                if (!w || *w < n) break;
            }
            h->position = target;
            return std::uint16_t{0};
        }
    }
    // A zero-length call that cut the file comes through here with nothing to copy, and its new
    // size is stored at the end of the method.
    std::vector<std::uint8_t> cluster(bpc);
    std::size_t done = 0;
    const std::size_t want = std::min<std::size_t>(data.size(), 0xFFFF);
    // Keeps position and size within 32 bits.
    const std::uint64_t limit = 0xFFFFFFFFull - h->position;
    const std::size_t total = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit));
    // A gap between the end and the position is filled with zero bytes.
    const std::uint32_t gapFrom = node.size;
    while (done < total) {
        const auto c = clusterAt(node, h->position, true);
        if (!c) break;
        const std::uint32_t within = h->position % bpc;
        const std::size_t n = std::min<std::size_t>(total - done, bpc - within);
        const std::uint64_t sector = v.clusterSector(*c);
        const std::uint32_t clusterStart = h->position - within;
        if (n < bpc) {
            // A cluster written only in part must keep its other bytes, so it is read first. One
            // that begins at or after the old end holds nothing of the file and starts as zeros,
            // so that remains of deleted files do not get in.
            if (clusterStart < gapFrom) {
                if (!v.readSectors(sector, v.geometry().sectorsPerCluster, cluster.data())) break;
            } else {
                std::fill(cluster.begin(), cluster.end(), 0);
            }
            // The old end lies in this cluster, before the new data: with a size of 100 and a
            // write at 300, bytes 100 to 299 are cleared.
            if (clusterStart < gapFrom && gapFrom < clusterStart + within)
                std::fill(cluster.begin() + (gapFrom - clusterStart), cluster.begin() + within, 0);
        }
        std::memcpy(cluster.data() + within, data.data() + done, n);
        if (!v.writeSectors(sector, v.geometry().sectorsPerCluster, cluster.data())) break;
        done += n;
        h->position += static_cast<std::uint32_t>(n);
        if (h->position > node.size) node.size = h->position;
    }
    // Clusters of a gap that no write touched hold zero bytes as well.
    if (gapFrom < node.size && done > 0) {
        const std::uint32_t writeStart = h->position - static_cast<std::uint32_t>(done);
        // Steps over the whole clusters between the old end, rounded up, and the start of the
        // data. With 4096-byte clusters, an old size of 8192 and a write at 20000, those at 8192
        // and 12288 are cleared; the one at 16384 holds the first data and was dealt with above.
        for (std::uint32_t at = (gapFrom + bpc - 1) / bpc * bpc; at + bpc <= writeStart; at += bpc) {
            if (const auto c = clusterAt(node, at, false)) {
                std::fill(cluster.begin(), cluster.end(), 0);
                v.writeSectors(v.clusterSector(*c), v.geometry().sectorsPerCluster, cluster.data());
            }
        }
    }
    h->written = true;
    // A time set through this handle by setFileTime() stays, whatever is written through it
    // afterwards.
    if (!h->stampSet) node.stamp = dosNow();
    node.attr |= DA_ARCHIVE;
    // The entry is stored with every write and not just on close, so the size in the image follows
    // the data.
    storeNode(node);
    v.writeInfoSector();
    noteOwnWrite();
    return static_cast<std::uint16_t>(done);
}

DosResult<std::uint32_t> ImageDrive::seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current) base = h->position;
    if (origin == SeekOrigin::End) base = h->node->size;
    // The offset is unsigned from the start but signed otherwise: FFFFFFFFh is 4294967295 from the
    // start and -1 from the current position. The sum is made in 64 bits so that it cannot wrap. A
    // position past the end is allowed, and the file grows only when something is written there.
    const std::int64_t delta = origin == SeekOrigin::Start ? std::int64_t{offset} : std::int64_t{static_cast<std::int32_t>(offset)};
    const std::int64_t to = base + delta;
    if (to < 0 || to > 0xFFFFFFFFll) return DosError::Seek;
    h->position = static_cast<std::uint32_t>(to);
    return h->position;
}

// A handle that neither wrote nor set a time leaves the image untouched. The handle is given up
// even when storing the entry fails, so closing it a second time is InvalidHandle.
DosStatus ImageDrive::close(std::uint16_t handle) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    DosStatus s = DosError::None;
    if ((h->written || h->stampSet) && mountAgainIfChanged()) {
        if (!storeNode(*h->node)) s = DosError::WriteFault;
        noteOwnWrite();
    }
    files_.erase(handle);
    return s;
}

DosResult<DosDateTime> ImageDrive::getFileTime(std::uint16_t handle) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    // Answered from the shared Node, so writes made through another handle on the same file show
    // at once.
    return h->node->stamp;
}

DosStatus ImageDrive::setFileTime(std::uint16_t handle, DosDateTime stamp) {
    Handle* h = handleOf(handle);
    if (!h) return DosError::InvalidHandle;
    if (!image_->writable()) return DosError::AccessDenied;
    h->node->stamp = stamp;
    // Tells write() to leave the time alone from now on, and close() to store the entry again.
    h->stampSet = true;
    if (!mountAgainIfChanged() || !storeNode(*h->node)) return DosError::WriteFault;
    noteOwnWrite();
    return DosError::None;
}

// --- Drive ---

DosResult<DiskFree> ImageDrive::diskFree() {
    if (!mountAgainIfChanged()) return DosError::InvalidDrive;
    const Geometry& g = volume_->geometry();
    // As DOS 7.10 under Windows 98 answers: counts kept to 16 bits by reporting larger clusters,
    // of at most 32 KB unless the volume's own are larger, then capped at FFFFh, so that a large
    // FAT32 volume shows just under 2 GB, as a large host drive does.
    std::uint64_t spc = g.sectorsPerCluster, total = g.clusterCount, free = volume_->freeCount();
    // 200000 clusters of 8 sectors of 512 bytes become 50000 of 32 after two rounds. 1000000 such
    // clusters stop at the 32 KB limit with 125000, which the cap below turns into 65535.
    while (total > 0xFFFF && spc * g.bytesPerSector < 0x8000) {
        spc *= 2;
        total /= 2;
        free /= 2;
    }
    DiskFree f;
    f.sectorsPerCluster = static_cast<std::uint16_t>(std::min<std::uint64_t>(spc, 0xFFFF));
    f.bytesPerSector = static_cast<std::uint16_t>(g.bytesPerSector);
    f.totalClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(total, 0xFFFF));
    // Free is held to the capped total, so the answer never shows more free than there is.
    f.freeClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(free, f.totalClusters));
    return f;
}

DosResult<DosDriveParameters> ImageDrive::driveParameters() {
    if (!mountAgainIfChanged()) return DosError::InvalidDrive;
    // A FAT32 volume does not fit the old block: DOS answers it with 7302h only.
    if (volume_->type() == FatType::Fat32) return DosError::InvalidDrive;
    return volume_->driveParameters(drive_);
}

DosResult<DosExtendedDriveParameters> ImageDrive::extendedDriveParameters() {
    if (!mountAgainIfChanged()) return DosError::NotSupported;
    return volume_->extendedDriveParameters(drive_);
}

std::optional<std::uint8_t> ImageDrive::absoluteIo(bool write, bool packet, std::uint32_t start, std::uint16_t count,
                                                   std::span<std::uint8_t> buffer) {
    // An empty result means success; otherwise the value is a disk error code. Without packet the
    // caller can only address sectors up to FFFFh, so larger volumes are refused as unknown media.
    if (!mountAgainIfChanged()) return DISK_NOT_READY;
    const Geometry& g = volume_->geometry();
    if (volume_->type() == FatType::Fat32) return DISK_UNKNOWN_MEDIA;
    if (!packet && (start > 0xFFFF || g.totalSectors > 0xFFFF)) return DISK_UNKNOWN_MEDIA;
    // Summed in 64 bits, as a start near FFFFFFFFh would wrap and pass. A count of zero still has
    // its start checked.
    if (std::uint64_t{start} + count > g.totalSectors) return DISK_SECTOR_NOT_FOUND;
    if (buffer.size() < std::size_t{count} * g.bytesPerSector) return DISK_GENERAL_FAILURE;
    if (count == 0) return std::nullopt;
    if (write) {
        if (!image_->writable()) return DISK_WRITE_PROTECTED;
        if (!volume_->writeSectors(start, count, buffer.data())) return DISK_GENERAL_FAILURE;
        // The sectors may have been the FAT: take the volume in afresh.
        reset();
        return std::nullopt;
    }
    if (!volume_->readSectors(start, count, buffer.data())) return DISK_SECTOR_NOT_FOUND;
    return std::nullopt;
}

DosStatus ImageDrive::extendedIo(std::uint16_t mode, std::uint32_t start, std::uint16_t count,
                                 std::span<std::uint8_t> buffer) {
    // Bit 0 of mode chooses writing. Unlike absoluteIo() this serves FAT32 volumes as well, and it
    // answers with DOS errors instead of disk codes.
    if (!mountAgainIfChanged()) return DosError::NotReady;
    const Geometry& g = volume_->geometry();
    if (std::uint64_t{start} + count > g.totalSectors) return DosError::SectorNotFound;
    if (buffer.size() < std::size_t{count} * g.bytesPerSector) return DosError::InvalidParameter;
    if (count == 0) return DosError::None;
    if (mode & 1) {
        if (!image_->writable()) return DosError::WriteProtect;
        if (!volume_->writeSectors(start, count, buffer.data())) return DosError::WriteFault;
        // The sectors written may belong to the FAT or a directory, so nothing read from the
        // volume earlier can be relied on.
        reset();
        return DosError::None;
    }
    return volume_->readSectors(start, count, buffer.data()) ? DosError::None : DosError::ReadFault;
}

// Levels 2 and 3 take the file lock as exclusive, lower ones as shared.
DosStatus ImageDrive::lockVolume(std::uint8_t level, std::uint16_t) {
    if (level > 3) return DosError::InvalidParameter;
    if (!image_->lock(level >= 2)) return DosError::AccessDenied;
    if (lockLevel_ == 0) image_->acknowledgeChange();  // writes before the lock do not count
    // Level 0 is recorded as 1, because a lockLevel_ of 0 means that no lock is held.
    lockLevel_ = std::max<std::uint8_t>(lockLevel_, static_cast<std::uint8_t>(level == 0 ? 1 : level));
    return DosError::None;
}

// One call takes level 2 or 3 down to 1 and another lets the lock go, so a full release from the
// upper levels needs two. Unlocking when nothing is locked succeeds.
DosStatus ImageDrive::unlockVolume() {
    if (lockLevel_ == 0) return DosError::None;
    if (lockLevel_ >= 2) {
        // Back to the level-1 lock under it: a shared lock never conflicts with our own exclusive one.
        lockLevel_ = 1;
        image_->lock(false);
        return DosError::None;
    }
    image_->unlock();
    lockLevel_ = 0;
    return DosError::None;
}

DosResult<std::uint16_t> ImageDrive::lockFlagState() {
    mountAgainIfChanged();
    // acknowledgeChange() stands first so that it always runs. The other way round it would be
    // skipped after a replacement, and its change would be reported once more at the next call.
    const bool changed = image_->acknowledgeChange() || replacedSinceAsked_;
    replacedSinceAsked_ = false;
    return static_cast<std::uint16_t>(changed ? 1 : 0);
}

// --- Volume label ---

namespace {
// '?' in the wanted label matches any character; all other positions are compared without regard
// to case. '*' has no special meaning here.
bool labelMatches(const char (&want)[11], const ShortName& have) {
    for (int i = 0; i < 11; ++i)
        if (want[i] != '?' && upperName(std::string_view(&want[i], 1))[0] != upperName(std::string_view(&have[i], 1))[0])
            return false;
    return true;
}
}  // namespace

// Read from the root directory's label entry and not from the copy in the boot sector. The result
// is the full 11 bytes with their padding, or empty when there is no label or no volume;
// renameVolume() counts on that length.
std::string ImageDrive::volumeLabel() {
    if (!mountAgainIfChanged()) return {};
    Directory root;
    if (!volume_->loadDirectory(volume_->rootCluster(), root)) return {};
    for (const auto& it : volume_->list(root))
        if (it.isVolume()) return std::string(it.name.data(), 11);
    return {};
}

// Returns 0 on success and FFh on failure, as the other label calls do. A volume has one label, so
// an existing one must be deleted first, and wildcards are not accepted in a new one.
std::uint8_t ImageDrive::createVolume(const char (&name)[11]) {
    if (!mountAgainIfChanged() || !image_->writable()) return 0xFF;
    FatVolume& v = *volume_;
    Directory root;
    if (!v.loadDirectory(v.rootCluster(), root)) return 0xFF;
    for (const auto& it : v.list(root))
        if (it.isVolume()) return 0xFF;
    for (char c : name)
        if (c == '?' || c == '*') return 0xFF;
    std::uint8_t proto[32] = {};
    std::memcpy(proto, name, 11);
    for (int i = 0; i < 11; ++i) proto[i] = static_cast<std::uint8_t>(upperName(std::string_view(&name[i], 1))[0]);
    proto[11] = DA_VOLUME | DA_ARCHIVE;
    const DosDateTime now = dosNow();
    put16(proto + 22, now.time);
    put16(proto + 24, now.date);
    for (std::size_t i = 0;; ++i) {
        // All slots are taken: the root is made larger and the loop goes on with its first new
        // slot. A root that cannot grow fails the call.
        if (i == root.slotCount()) {
            if (!v.growDirectory(root)) return 0xFF;
        }
        std::uint8_t* s = root.slot(i);
        if (s[0] == 0 || s[0] == 0xE5) {
            std::memcpy(s, proto, 32);
            if (!v.storeSlots(root, i, 1)) return 0xFF;
            break;
        }
    }
    // The boot sector keeps a copy of the label.
    std::vector<std::uint8_t> boot(v.geometry().bytesPerSector);
    // The label's copy sits at offset 43 on FAT12 and FAT16 and at 71 on FAT32. Five bytes before
    // it, at 38 or 66, the value 29h says that these fields are present; without it the bytes are
    // left alone.
    const std::size_t at = v.type() == FatType::Fat32 ? 71 : 43;
    if (v.readSectors(0, 1, boot.data()) && boot[at - 5] == 0x29) {
        std::memcpy(boot.data() + at, proto, 11);
        v.writeSectors(0, 1, boot.data());
        // FAT32 can keep a second boot sector, which is given the same contents; 0 means there is
        // none.
        if (v.type() == FatType::Fat32 && v.geometry().backupBootSector) v.writeSectors(v.geometry().backupBootSector, 1, boot.data());
    }
    noteOwnWrite();
    mountAgainIfChanged();
    return 0;
}

// Deletes the first label that matches name, in which '?' stands for any character. FFh also means
// that no label matched.
std::uint8_t ImageDrive::deleteVolume(const char (&name)[11]) {
    if (!mountAgainIfChanged() || !image_->writable()) return 0xFF;
    FatVolume& v = *volume_;
    Directory root;
    if (!v.loadDirectory(v.rootCluster(), root)) return 0xFF;
    for (const auto& it : v.list(root)) {
        if (!it.isVolume() || !labelMatches(name, it.name)) continue;
        root.slot(it.slot)[0] = 0xE5;
        if (!v.storeSlots(root, it.slot, 1)) return 0xFF;
        std::vector<std::uint8_t> boot(v.geometry().bytesPerSector);
        const std::size_t at = v.type() == FatType::Fat32 ? 71 : 43;
        if (v.readSectors(0, 1, boot.data()) && boot[at - 5] == 0x29) {
            // The usual text in the boot sector of a volume without a label, padded to 11 bytes.
            std::memcpy(boot.data() + at, "NO NAME    ", 11);
            v.writeSectors(0, 1, boot.data());
            if (v.type() == FatType::Fat32 && v.geometry().backupBootSector) v.writeSectors(v.geometry().backupBootSector, 1, boot.data());
        }
        noteOwnWrite();
        return 0;
    }
    return 0xFF;
}

std::uint8_t ImageDrive::renameVolume(const char (&oldName)[11], const char (&newName)[11]) {
    if (!mountAgainIfChanged()) return 0xFF;
    const std::string label = volumeLabel();
    if (label.empty()) return 0xFF;
    ShortName have{};
    std::memcpy(have.data(), label.data(), 11);
    if (!labelMatches(oldName, have)) return 0xFF;
    // The old label has to go first, since createVolume() refuses a volume that still has one. The
    // new label is a fresh entry with the current time and may land in another slot.
    if (deleteVolume(oldName) != 0) return 0xFF;
    return createVolume(newName);
}

}  // namespace vx::host::fat
