#include "platform/host/host_dos.h"

#include "platform/host/dos_attr.h"
#include "platform/host/drive_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace vx::host {

namespace {

constexpr std::size_t kMaxDosPath = 259;      // longest DOS path text accepted (MAX_PATH less its NUL)
constexpr std::size_t kMaxHostPath = 4095;    // PATH_MAX less its NUL
constexpr std::size_t kMaxHostName = 255;
// Searches that wait unfinished (a program need not run a search to its end); past this many the
// one unused for longest is forgotten. A finished search is forgotten at once.
constexpr std::size_t kSearchesKept = 65536;
// Entries of listings that only waiting searches hold; past this many those unused for longest
// keep only their names.
constexpr std::size_t kSearchEntriesHeld = 200000;
constexpr std::uint32_t kSearchesPerBound = 256;
// A listing read less than this long after the directory last changed may have missed a change
// made in the same tick of the file system's clock; a new search reads such a directory again.
constexpr time_t kRacySeconds = 2;
constexpr std::size_t kDirCacheSize = 64;
constexpr std::size_t kPrefixesKept = 4096;
constexpr std::uint16_t kFirstHandle = 5;
constexpr std::uint16_t kLastHandle = 254;
constexpr std::uint16_t kSystemSegment = 0x0070;
constexpr std::uint16_t kConverterEntry = 0x0018;  // "UNICNV" 8 bytes before it
constexpr std::uint8_t kLogicalDrives = 26;
constexpr std::uint32_t kProgramParagraphs = 0x0C00;  // the program's own block: 48 KB

bool isSep(char c) { return c == '\\' || c == '/'; }

// Splits a DOS path into its components at '\' and '/', never at a trail byte.
std::vector<std::string_view> splitDos(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isLeadByte(c) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (isSep(static_cast<char>(c))) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(s.substr(start));
    return out;
}

// The components of a host path below a drive's root ("a/b/c"), empty ones left out.
std::vector<std::string> hostComponents(std::string_view relative) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        if (slash > start) out.emplace_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

bool hasWildcard(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isLeadByte(c) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (c == '*' || c == '?') return true;
    }
    return false;
}

// Characters DOS refuses in a name it creates.
bool validNewName(std::string_view s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isLeadByte(c) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
    }
    return true;
}

DosError fromErrno(int e, DosError missing = DosError::FileNotFound) {
    switch (e) {
    case ENOENT: return missing;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DosError::PathNotFound;
    case EMFILE: case ENFILE: return DosError::TooManyOpenFiles;
    case EEXIST: return DosError::FileExists;
    case EXDEV: return DosError::NotSameDevice;
    case EBADF: return DosError::InvalidHandle;
    default: return DosError::AccessDenied;
    }
}

// Keeps attr in the DOS attribute of path. The host lets only the owner of a writable file change
// it, so a file without its owner's write bit (one made read-only) gets the bit for that moment.
bool keepDosAttrib(const std::string& path, std::uint8_t attr) {
    if (writeDosAttrib(path, attr)) return true;
    if (errno != EACCES && errno != EPERM) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) || ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
        return false;
    const bool kept = writeDosAttrib(path, attr);
    const int error = errno;
    ::chmod(path.c_str(), st.st_mode & 07777);
    errno = error;
    return kept;
}

// A file system without extended attributes keeps no DOS attribute: that is no failure.
bool noAttributeStore(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

DosDateTime packTime(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return {0, static_cast<std::uint16_t>((1 << 5) | 1)};
    if (tm.tm_year > 207) return {static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29),
                                  static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31)};
    const auto time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    const auto date = static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return {time, date};
}

// Packs the times of one directory's entries: files are often written within the same minute,
// and the local time of a minute is worked out once for all of its seconds.
class TimePacker {
public:
    DosDateTime pack(std::time_t t) {
        if (known_ && t >= minuteStart_ && t - minuteStart_ < 60) {
            return {static_cast<std::uint16_t>(minute_.time | (t - minuteStart_) / 2), minute_.date};
        }
        std::tm tm{};
        if (!localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207 || tm.tm_sec > 59) {
            known_ = false;
            return packTime(t);
        }
        known_ = true;
        minuteStart_ = t - tm.tm_sec;
        minute_ = {static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5),
                   static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday)};
        return {static_cast<std::uint16_t>(minute_.time | tm.tm_sec / 2), minute_.date};
    }

private:
    bool known_ = false;
    std::time_t minuteStart_ = 0;
    DosDateTime minute_{};  // its seconds 0
};

std::time_t unpackTime(DosDateTime s) {
    std::tm tm{};
    tm.tm_year = (s.date >> 9) + 80;
    tm.tm_mon = ((s.date >> 5) & 15) - 1;
    tm.tm_mday = s.date & 31;
    tm.tm_hour = s.time >> 11;
    tm.tm_min = (s.time >> 5) & 63;
    tm.tm_sec = (s.time & 31) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::uint64_t fileTime(const struct timespec& ts) {
    constexpr std::int64_t kEpochDelta = 11644473600LL;  // 1601-01-01 to 1970-01-01 in seconds
    const std::int64_t secs = static_cast<std::int64_t>(ts.tv_sec) + kEpochDelta;
    if (secs < 0) return 0;
    return static_cast<std::uint64_t>(secs) * 10000000ULL + static_cast<std::uint64_t>(ts.tv_nsec / 100);
}

// Windows-style match for long-name searches: '*' any run, '?' one character; "X.*" also finds
// "X", "*.*" finds everything. Both texts upper case.
bool wildMatch(std::string_view p, std::string_view s) {
    if (p.empty()) return s.empty();
    const auto c = static_cast<unsigned char>(p[0]);
    if (c == '*') {
        for (std::size_t k = 0;;) {
            if (wildMatch(p.substr(1), s.substr(k))) return true;
            if (k >= s.size()) return false;
            k += (isLeadByte(static_cast<unsigned char>(s[k])) && k + 1 < s.size()) ? 2 : 1;
        }
    }
    if (p == ".*" && s.empty()) return true;
    if (s.empty()) return false;
    const std::size_t pl = (isLeadByte(c) && p.size() > 1) ? 2 : 1;
    const std::size_t sl = (isLeadByte(static_cast<unsigned char>(s[0])) && s.size() > 1) ? 2 : 1;
    if (c == '?') return wildMatch(p.substr(1), s.substr(sl));
    if (pl != sl || p.substr(0, pl) != s.substr(0, sl)) return false;
    return wildMatch(p.substr(pl), s.substr(sl));
}

bool longMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return wildMatch(pattern, name);
}

// The short form of a name DOS creates through a short-name function: upper case, the base cut to
// 8 bytes and the extension to 3, never splitting a double-byte character.
std::string shortForm(std::string_view name) {
    const std::string up = upperDos(name);
    std::size_t dot = std::string::npos;
    for (std::size_t i = 0; i < up.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(up[i])) && i + 1 < up.size()) {
            ++i;
            continue;
        }
        if (up[i] == '.') {
            dot = i;
            break;
        }
    }
    auto cut = [](std::string_view s, std::size_t n) {
        std::size_t i = 0;
        while (i < s.size()) {
            const std::size_t len = (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
            if (i + len > n) break;
            i += len;
        }
        return std::string(s.substr(0, i));
    };
    std::string out = cut(std::string_view(up).substr(0, dot), 8);
    if (dot != std::string::npos) {
        const std::string ext = cut(std::string_view(up).substr(dot + 1), 3);
        if (!ext.empty()) out += "." + ext;
    }
    return out;
}

template <std::size_t N>
void copyBounded(char (&dst)[N], std::string_view src) {
    const std::size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, N - n);
}

std::string joinHost(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// A host name that is its own DOS long name: ASCII without the characters DOS refuses.
bool isPlainHostName(std::string_view name) {
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80) return false;
        switch (c) {
        case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

// Sorts names in byte order: by their first eight bytes taken as one number, the whole names
// only where those are the same.
void sortByteOrder(std::vector<std::string>& names) {
    struct Key {
        std::uint64_t head;
        std::uint32_t index;
    };
    std::vector<Key> keys(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint64_t head = 0;
        for (std::size_t k = 0; k < 8; ++k)
            head = head << 8 | (k < names[i].size() ? static_cast<unsigned char>(names[i][k]) : 0u);
        keys[i] = {head, static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [&names](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        return names[a.index] < names[b.index];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Key& k : keys) sorted.push_back(std::move(names[k.index]));
    names = std::move(sorted);
}

bool sameDirectoryState(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string parentHost(const std::string& dir) {
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return dir.substr(0, slash);
}

}  // namespace

// One directory as DOS sees it: "." and ".." first in a subdirectory, then the host names in byte
// order, each with its long name and alias; times, sizes and attributes are read on first use.
struct DirEntry {
    std::string host;
    std::string longName;
    std::string alias;
    char fcb[11];
    bool dot = false;
    bool statted = false;
    bool gone = false;
    std::uint8_t attr = 0;
    DosDateTime stamp;
    std::uint64_t size = 0;
    struct timespec mtime {}, atime{}, ctime{};
};

struct Listing {
    std::string hostDir;
    std::vector<DirEntry> entries;  // "." and "..", then host byte order, then names added since
    std::size_t sortedEnd = 0;      // entries past this one were added by this system's own changes
    struct stat dirStat {};
    bool indexed = false;
    std::unordered_map<std::string, std::size_t> byAlias, byLong;
    bool usedBuilt = false;
    std::unordered_set<std::string> usedAliases;
    struct timespec readAt {};  // when the directory was read
    bool inStep = false;        // trusted, and kept in step with this run's changes since
    TimePacker times;

    // True when the listing holds what the directory held when dirStat was taken.
    bool trusted() const {
        return inStep || (readAt.tv_sec - dirStat.st_mtim.tv_sec >= kRacySeconds &&
                          readAt.tv_sec - dirStat.st_ctim.tv_sec >= kRacySeconds);
    }

    void index() {
        if (indexed) return;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].dot || entries[i].gone) continue;
            byAlias.emplace(entries[i].alias, i);
            byLong.emplace(upperDos(entries[i].longName), i);
        }
        indexed = true;
    }
    const DirEntry* find(const std::string& upper) {
        index();
        if (auto it = byAlias.find(upper); it != byAlias.end() && !entries[it->second].gone) return &entries[it->second];
        if (auto it = byLong.find(upper); it != byLong.end() && !entries[it->second].gone) return &entries[it->second];
        return nullptr;
    }
    std::ptrdiff_t indexOfHost(std::string_view hostName) const {
        auto first = entries.begin();
        while (first != entries.end() && first->dot) ++first;
        const auto sorted = entries.begin() + static_cast<std::ptrdiff_t>(sortedEnd);
        auto it = std::lower_bound(first, sorted, hostName,
                                   [](const DirEntry& e, std::string_view n) { return e.host < n; });
        if (it != sorted && it->host == hostName && !it->gone) return it - entries.begin();
        for (auto j = sorted; j != entries.end(); ++j) {
            if (j->host == hostName && !j->gone) return j - entries.begin();
        }
        return -1;
    }
    const DirEntry* findHost(std::string_view hostName) const {
        const auto i = indexOfHost(hostName);
        return i < 0 ? nullptr : &entries[static_cast<std::size_t>(i)];
    }
    void buildUsed() {
        if (usedBuilt) return;
        for (const auto& e : entries) {
            if (!e.dot && !e.gone) usedAliases.insert(e.alias);
        }
        usedBuilt = true;
    }
    // An entry removed by this system: kept in place (searches under way keep their positions)
    // but found no more; the aliases of the others stay as they are.
    void remove(std::size_t i) {
        DirEntry& e = entries[i];
        e.gone = true;
        e.statted = true;
        if (usedBuilt) usedAliases.erase(e.alias);
        if (!indexed) return;
        if (auto it = byAlias.find(e.alias); it != byAlias.end() && it->second == i) byAlias.erase(it);
        const std::string upper = upperDos(e.longName);
        if (auto it = byLong.find(upper); it != byLong.end() && it->second == i) {
            byLong.erase(it);
            for (std::size_t j = 0; j < entries.size(); ++j) {  // a name that differs only in case
                if (!entries[j].gone && !entries[j].dot && upperDos(entries[j].longName) == upper) {
                    byLong.emplace(upper, j);
                    break;
                }
            }
        }
    }
    // An entry added by this system, at the end as DOS adds a directory entry; it takes the first
    // alias free among the others, which keep theirs.
    void add(std::string host, std::string longName) {
        buildUsed();
        DirEntry e;
        e.host = std::move(host);
        e.longName = std::move(longName);
        e.alias = aliasForNewName(e.longName, [this](const std::string& a) { return usedAliases.count(a) != 0; });
        toFcbForm(e.alias, e.fcb);
        usedAliases.insert(e.alias);
        entries.push_back(std::move(e));
        const std::size_t i = entries.size() - 1;
        if (indexed) {
            byAlias.emplace(entries[i].alias, i);
            byLong.emplace(upperDos(entries[i].longName), i);
        }
    }
};

// A handle of the directory whose entries are being looked at: each look then walks one name
// instead of the whole path. It is the directory a listing was read from (same device and inode),
// or none, and then the paths are used.
struct DirHandle {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    bool xattrAt = true;  // the host answers getxattrat

    ~DirHandle() { release(); }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int of(const Listing& l) {
        if (path == l.hostDir && dev == l.dirStat.st_dev && ino == l.dirStat.st_ino) return fd;
        release();
        path = l.hostDir;
        dev = l.dirStat.st_dev;
        ino = l.dirStat.st_ino;
        fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino)) release();
        return fd;
    }
};

namespace {

#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetxattrat = 464;  // Linux 6.13 and later
#else
constexpr long kGetxattrat = -1;
#endif

// getxattrat's value buffer.
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// The DOS attribute kept for name in the directory of dir (its path when the host has no
// getxattrat).
// A directory handle as one thread uses it to look at entries.
struct LookAt {
    int fd = -1;               // -1: host paths
    const std::string* path = nullptr;  // the directory's path
    bool* xattrAt = nullptr;   // cleared when the host has no getxattrat
};

std::optional<std::uint8_t> readDosAttribAt(const LookAt& dir, const std::string& name) {
    if (*dir.xattrAt && kGetxattrat > 0) {
        char buf[256];
        XattrArgs args{reinterpret_cast<std::uintptr_t>(buf), sizeof buf, 0};
        const long n = ::syscall(kGetxattrat, dir.fd, name.c_str(), 0, "user.DOSATTRIB", &args, sizeof args);
        if (n > 0) {
            const auto v = parseDosAttrib(std::string_view(buf, static_cast<std::size_t>(n)));
            if (!v) return std::nullopt;
            return static_cast<std::uint8_t>(*v & 0xFF);
        }
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL) return std::nullopt;
        if (errno == ENOSYS) *dir.xattrAt = false;
    }
    return readDosAttrib(joinHost(*dir.path, name));
}

// DOS attribute of an existing entry, as statEntry reads it: of the host path, or of name in the
// directory of dir when it has a handle.
bool attributesOf(const std::string& path, std::string_view name, std::uint8_t& attr, struct stat& st,
                  const LookAt* dir = nullptr) {
    attr = 0;
    const bool at = dir != nullptr && dir->fd >= 0;
    if ((at ? ::fstatat(dir->fd, path.c_str(), &st, 0) : ::stat(path.c_str(), &st)) != 0) {
        if ((at ? ::fstatat(dir->fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) : ::lstat(path.c_str(), &st)) != 0)
            return false;
        attr = DA_SYSTEM;
    } else if (S_ISDIR(st.st_mode)) {
        attr = DA_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        attr = DA_SYSTEM;
    }
    if (!(st.st_mode & S_IWUSR)) attr |= DA_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= DA_HIDDEN;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        const auto kept = at ? readDosAttribAt(*dir, path) : readDosAttrib(path);
        if (kept) attr |= static_cast<std::uint8_t>(*kept & kKeptAttributes);
        else if (S_ISREG(st.st_mode)) attr |= DA_ARCHIVE;
    }
    return true;
}

}  // namespace

// What the host said of an entry: its DOS attribute and state, or that it is gone.
struct EntryLook {
    bool gone = false;
    std::uint8_t attr = 0;
    struct stat st {};
};

namespace {

// Takes what DOS shows of an entry from what the host said of it: attribute, time, date, size.
void takeLook(DirEntry& e, const EntryLook& look, TimePacker& times) {
    if (look.gone) {
        e.gone = true;
        return;
    }
    e.attr = look.attr;
    e.stamp = times.pack(look.st.st_mtime);
    e.size = S_ISREG(look.st.st_mode) ? static_cast<std::uint64_t>(look.st.st_size) : 0;
    e.mtime = look.st.st_mtim;
    e.atime = look.st.st_atim;
    e.ctime = look.st.st_ctim;
}

// Reads what DOS shows of an entry of the listing l. Entries other than "." and ".." are looked
// at through dir when it has a handle.
void lookAtEntry(const Listing& l, DirEntry& e, const LookAt& dir, TimePacker& times) {
    std::string path;
    const LookAt* at = nullptr;
    if (e.host == ".") {
        path = l.hostDir;
    } else if (e.host == "..") {
        path = parentHost(l.hostDir);
    } else if (dir.fd >= 0) {
        path = e.host;
        at = &dir;
    } else {
        path = joinHost(l.hostDir, e.host);
    }
    EntryLook look;
    look.gone = !attributesOf(path, e.dot ? std::string_view() : std::string_view(e.host), look.attr, look.st, at);
    takeLook(e, look, times);
}

// The entries themselves are looked at in the directory the listing was read from, through dir.
void statEntry(Listing& l, DirEntry& e, DirHandle& dir) {
    if (e.statted) return;
    e.statted = true;
    const LookAt at{dir.of(l), &l.hostDir, &dir.xattrAt};
    lookAtEntry(l, e, at, l.times);
}

constexpr std::size_t kLooksPerThread = 192;  // a thread of its own pays from about this many on
constexpr std::size_t kLookThreads = 4;

// The parts a job of count looks is split into: one for few, up to kLookThreads for many.
std::size_t lookParts(std::size_t count) { return std::max<std::size_t>(1, std::min(kLookThreads, count / kLooksPerThread)); }

// Runs work(part) for each of parts parts, all but the first in threads of their own; a part whose
// thread cannot be made runs here after the first.
template <class Work>
void inParts(std::size_t parts, Work work) {
    std::vector<std::thread> threads;
    threads.reserve(parts > 0 ? parts - 1 : 0);
    std::size_t started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back([&work, started] { work(started); });
    } catch (const std::system_error&) {
        // No more threads: the parts left are done here.
    }
    if (parts > 0) work(0);
    for (std::size_t part = started; part < parts; ++part) work(part);
    for (auto& t : threads) t.join();
}

// Looks at the entries of l that match tmpl and have not been looked at, in a few threads when
// they are many: the host answers each look on its own, and in a large directory these looks are
// most of what its first search costs. Each thread has its own entries and its own time packer.
void statAhead(Listing& l, const char (&tmpl)[11], DirHandle& dir) {
    std::vector<DirEntry*> todo;
    for (auto& e : l.entries) {
        if (!e.dot && !e.gone && !e.statted && matchesTemplate(tmpl, e.fcb)) todo.push_back(&e);
    }
    const std::size_t parts = lookParts(todo.size());
    if (parts < 2) return;
    const int fd = dir.of(l);
    std::vector<char> answers(parts, dir.xattrAt ? 1 : 0);
    inParts(parts, [&](std::size_t part) {
        bool at = answers[part] != 0;
        const LookAt look{fd, &l.hostDir, &at};
        TimePacker times;
        for (std::size_t i = part; i < todo.size(); i += parts) {
            todo[i]->statted = true;
            lookAtEntry(l, *todo[i], look, times);
        }
        answers[part] = at ? 1 : 0;
    });
    for (const char a : answers) {
        if (a == 0) dir.xattrAt = false;
    }
}

constexpr std::size_t kReadAheadMost = 4096;  // names; a larger directory is read when searched

// The host names of the open directory d but "." and "..", in byte order; d is closed. False (and
// the names left unsorted) when it holds more than most.
bool readHostNames(DIR* d, std::vector<std::string>& names, std::size_t most = SIZE_MAX) {
    bool all = true;
    while (const dirent* ent = ::readdir(d)) {
        const std::string_view n = ent->d_name;
        if (n == "." || n == "..") continue;
        if (names.size() == most) {
            all = false;
            break;
        }
        names.emplace_back(n);
    }
    ::closedir(d);
    if (all) sortByteOrder(names);
    return all;
}

}  // namespace

// A directory read ahead while the launcher builds its objects: its names in host byte order and
// what the host says of each, as the first search there reads them. The thread makes host calls
// only; the names become DOS names where the listing is built. The listing waits for the thread
// only while it reads the names, which it would otherwise read itself: a thread not yet running
// is given up, and looks not finished yet are made again by the listing (see useLooks), so that a
// thread the host runs late costs next to nothing.
struct ReadAhead {
    enum Phase : int { kWaiting, kNaming, kNamed, kGivenUp };

    std::string hostDir;
    dev_t dev = 0;
    ino_t ino = 0;
    std::atomic<int> phase{kWaiting};  // kNamed: ok and the fields below hold the names, in byte order
    bool ok = false;
    struct stat dirStat {};
    struct timespec readAt {};
    std::vector<std::string> names;
    std::vector<EntryLook> looks;
    std::unique_ptr<std::atomic<bool>[]> looked;  // looks[i] is complete
    std::atomic<std::size_t> next{0};             // the next name to look at, by whoever comes
    std::thread thread;

    ~ReadAhead() {
        if (thread.joinable()) thread.join();
    }

    // Ends the naming phase: the names are there (or not, with ok false).
    void named() {
        phase.store(kNamed, std::memory_order_release);
        phase.notify_all();
    }

    void read() {
        int expected = kWaiting;
        if (!phase.compare_exchange_strong(expected, kNaming)) return;  // given up before it ran
        lookAll();
        if (phase.load() == kNaming) named();
    }

    void lookAll() {
        const int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::clock_gettime(CLOCK_REALTIME, &readAt);
        const int listFd = ::fstat(fd, &dirStat) == 0 && dirStat.st_dev == dev && dirStat.st_ino == ino
                               ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0)
                               : -1;
        DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (d == nullptr) {
            if (listFd >= 0) ::close(listFd);
            ::close(fd);
            return;
        }
        if (!readHostNames(d, names, kReadAheadMost)) {
            ::close(fd);
            return;
        }
        const std::size_t count = names.size();
        looks.resize(count);
        looked = std::make_unique<std::atomic<bool>[]>(count);
        ok = true;
        named();
        // From here on the names are only read, here and by the listing.
        const std::size_t parts = lookParts(count);
        inParts(parts, [&](std::size_t) {
            bool xattrAt = true;
            const LookAt at{fd, &hostDir, &xattrAt};
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                EntryLook& look = looks[i];
                look.gone = !attributesOf(names[i], names[i], look.attr, look.st, &at);
                looked[i].store(true, std::memory_order_release);
            }
        });
        ::close(fd);
    }
};

namespace {

constexpr long kReadAheadServesNs = 200'000'000;  // 0.2 s

std::string_view baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

HostDos::HostDos(DosState& state, const MachineProfile& profile)
    : state_(state), profile_(profile), names_(state), searchEntriesHeld_(kSearchEntriesHeld),
      statDir_(std::make_unique<DirHandle>()) {
    // Conventional memory: the program's own block (its code and 48 KB data segment, the PSP at
    // its start) and above it the profile's free bytes, all in 16-bit segments.
    constexpr std::uint16_t kFirstSegment = 0x0100;
    std::uint32_t paragraphs = profile_.conventionalFree / 16;
    const std::uint32_t room = 0x10000 - kFirstSegment - kProgramParagraphs;
    if (paragraphs > room) paragraphs = room;
    memoryBase_ = kFirstSegment;
    memorySize_ = static_cast<std::size_t>(paragraphs + kProgramParagraphs) * 16;
    memory_.reset(static_cast<std::uint8_t*>(std::calloc(memorySize_, 1)));
    if (!memory_) throw std::bad_alloc();
    blocks_.push_back({memoryBase_, kProgramParagraphs, true});
    if (paragraphs > 0) blocks_.push_back({static_cast<std::uint16_t>(memoryBase_ + kProgramParagraphs), paragraphs, false});
    if (profile_.unicodeConverter) {
        std::memcpy(systemArea_.data() + kConverterEntry - 8, "UNICNV", 6);
        systemArea_[kConverterEntry] = 0xCF;  // IRET
        vectors_[0xDB] = {kSystemSegment, kConverterEntry};
    }
    // The directories the loader resolved start this run's cache of resolved paths; each is
    // checked against the host when it is used, as every entry of that cache is.
    for (const KnownDirectory& k : state_.known) {
        if (!k.used || k.drive >= kDriveCount) continue;
        const std::string_view dos(k.dos, strnlen(k.dos, sizeof k.dos));
        const std::string_view host(k.host, strnlen(k.host, sizeof k.host));
        ResolvedPrefix r;
        r.relative = std::string(host);
        r.hostComps = hostComponents(host);
        r.viaLink = k.viaLink != 0;
        r.dev = static_cast<dev_t>(k.device);
        r.ino = static_cast<ino_t>(k.inode);
        if (k.readAhead && !readAhead_) startReadAhead(joinHostPath(driveRoot(k.drive), r.relative), r.dev, r.ino);
        if (dos.empty()) continue;  // a root, kept only to be read ahead
        std::string key(1, static_cast<char>('A' + k.drive));
        key += '\0';
        key += dos;
        prefixes_[key] = std::move(r);
    }
}

void HostDos::startReadAhead(const std::string& hostDir, dev_t dev, ino_t ino) {
    auto ahead = std::make_unique<ReadAhead>();
    ahead->hostDir = hostDir;
    ahead->dev = dev;
    ahead->ino = ino;
    try {
        ahead->thread = std::thread([a = ahead.get()] { a->read(); });
    } catch (const std::system_error&) {
        return;  // no thread: the directory is read when searched
    }
    readAhead_ = std::move(ahead);
}

bool HostDos::publishDirectory(std::string_view dosDirectory, bool readAhead) {
    if (dosDirectory.size() < 3 || dosDirectory[1] != ':' || !isSep(dosDirectory[2])) return false;
    std::string path(dosDirectory);
    if (!isSep(path.back())) path += '\\';
    const std::string below = path.substr(3);
    if (below.size() >= kKnownDosPathMax) return false;
    int drive = 0;
    ResolvedPrefix found;
    if (below.empty()) {
        // A root needs no resolving: it is kept only to be read ahead, for a host directory drive.
        drive = std::toupper(static_cast<unsigned char>(dosDirectory[0])) - 'A';
        struct stat st {};
        if (!readAhead || !driveExists(state_, drive) || ::stat(driveRoot(drive).c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode))
            return false;
        found.dev = st.st_dev;
        found.ino = st.st_ino;
    } else {
        // Resolving a name in it leaves the directory in the cache under the key place() looks for.
        path += '_';
        auto p = place(path);
        if (!p || !p->dirKnown || p->hostForm) return false;
        drive = p->drive;
        std::string key(1, static_cast<char>('A' + drive));
        key += '\0';
        key += below;
        const auto hit = prefixes_.find(key);
        if (hit == prefixes_.end() || hit->second.relative.size() >= kHostPathMax) return false;
        found = hit->second;
    }
    KnownDirectory* slot = knownSlot(drive, below, readAhead);
    if (slot == nullptr) return false;
    *slot = KnownDirectory{};
    slot->used = 1;
    slot->drive = static_cast<std::uint8_t>(drive);
    slot->viaLink = found.viaLink ? 1 : 0;
    slot->readAhead = readAhead ? 1 : 0;
    slot->device = static_cast<std::uint64_t>(found.dev);
    slot->inode = static_cast<std::uint64_t>(found.ino);
    std::memcpy(slot->dos, below.data(), below.size());
    std::memcpy(slot->host, found.relative.data(), found.relative.size());
    return true;
}

// The slot of the known directory below the root of drive, else the first free one, else none.
// Only one directory is read ahead: one marked so gives the others' marks up.
KnownDirectory* HostDos::knownSlot(int drive, std::string_view below, bool readAhead) {
    KnownDirectory* same = nullptr;
    KnownDirectory* free = nullptr;
    for (KnownDirectory& k : state_.known) {
        if (readAhead) k.readAhead = 0;
        if (k.used && k.drive == drive && std::string_view(k.dos, strnlen(k.dos, sizeof k.dos)) == below) same = &k;
        else if (!k.used && free == nullptr) free = &k;
    }
    return same != nullptr ? same : free;
}

void HostDos::FreeBytes::operator()(std::uint8_t* p) const { std::free(p); }

HostDos::~HostDos() {
    for (auto& [h, f] : files_) ::close(f.fd);
}

// ---------------------------------------------------------------- drives

// The long-file-name functions answer only under Windows 4 or later; plain DOS reports them as
// an invalid function.
bool HostDos::longNamesAvailable() const { return profile_.windows && profile_.windowsVersion > 0x0314; }

int HostDos::resolveDrive(std::uint8_t drive) const {
    const int d = drive == 0 ? state_.currentDrive : drive - 1;
    return driveExists(state_, d) ? d : -1;
}

std::string HostDos::driveRoot(int drive) const {
    const DriveEntry& e = state_.drives[drive];
    return std::string(e.root, strnlen(e.root, kHostPathMax));
}

std::uint8_t HostDos::selectDrive(std::uint8_t drive) {
    if (driveExists(state_, drive)) state_.currentDrive = drive;
    return kLogicalDrives;
}

std::uint8_t HostDos::currentDrive() const { return state_.currentDrive; }

DosResult<std::string> HostDos::currentDirectory(std::uint8_t drive, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    const int d = resolveDrive(drive);
    if (d < 0) return DosError::InvalidDrive;
    const DriveEntry& e = state_.drives[d];
    const std::string_view cwd(e.cwd, strnlen(e.cwd, kHostPathMax));
    std::string out;
    std::string dir = driveRoot(d);
    std::size_t start = 0;
    while (start < cwd.size()) {
        auto slash = cwd.find('/', start);
        if (slash == std::string_view::npos) slash = cwd.size();
        const std::string_view comp = cwd.substr(start, slash - start);
        start = slash + 1;
        std::string name;
        if (!longNames) {
            if (auto alias = aliasOf(dir, comp)) name = std::move(*alias);
        }
        if (name.empty()) {
            const auto converted = names_.toDos(comp);
            if (!converted) return DosError::PathNotFound;
            name = longNames ? *converted : upperDos(*converted);
        }
        if (!out.empty()) out += '\\';
        out += name;
        dir = joinHost(dir, comp);
    }
    return out;
}

DosResult<DiskFree> HostDos::diskFree(std::uint8_t drive) {
    const int d = resolveDrive(drive);
    if (d < 0) return DosError::InvalidDrive;
    struct statvfs vfs {};
    if (::statvfs(driveRoot(d).c_str(), &vfs) != 0) return DosError::InvalidDrive;
    std::uint64_t total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    std::uint64_t avail = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    const DriveEntry& e = state_.drives[d];
    if (e.flags & DF_SIZE_LIMIT) {
        total = e.sizeLimit;
        const std::uint64_t left = e.bytesUsed < e.sizeLimit ? e.sizeLimit - e.bytesUsed : 0;
        avail = std::min(avail, left);
    }
    if (e.flags & DF_CDROM) avail = 0;
    // As Windows 98 answers for large drives: 512-byte sectors, the smallest cluster of at most 64
    // sectors that keeps the count in 16 bits, and both counts capped at FFFFh (just under 2 GB).
    DiskFree f;
    f.bytesPerSector = 512;
    std::uint64_t spc = 1;
    while (spc < 64 && total / (512 * spc) > 0xFFFF) spc *= 2;
    f.sectorsPerCluster = static_cast<std::uint16_t>(spc);
    const std::uint64_t cluster = 512 * spc;
    f.totalClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(total / cluster, 0xFFFF));
    f.freeClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(avail / cluster, f.totalClusters));
    return f;
}

DosResult<bool> HostDos::isRemovable(std::uint8_t drive) {
    const int d = resolveDrive(drive);
    if (d < 0) return DosError::InvalidDrive;
    const DriveEntry& e = state_.drives[d];
    if (e.flags & DF_CDROM) return DosError::InvalidFunction;  // a redirected CD-ROM drive does not answer
    return (e.flags & DF_REMOVABLE) != 0;
}

// A host directory drive has no drive parameter block, as a network drive has none.
DosResult<DosDriveParameters> HostDos::driveParameters(std::uint8_t) { return DosError::InvalidDrive; }

DosResult<DosExtendedDriveParameters> HostDos::extendedDriveParameters(std::uint8_t) {
    return DosError::NotSupported;
}

void HostDos::resetDisk() {
    dirCache_.clear();
    prefixes_.clear();
}

Dos::CdromDrives HostDos::cdromDrives() const {
    int first = -1;
    int last = -1;
    for (int d = 0; d < static_cast<int>(kDriveCount); ++d) {
        if (state_.drives[d].kind == DriveKind::None || !(state_.drives[d].flags & DF_CDROM)) continue;
        if (first < 0) first = d;
        last = d;
    }
    if (first < 0) return {};
    return {static_cast<std::uint16_t>(last - first + 1), static_cast<std::uint16_t>(first)};
}

bool HostDos::isDirectoryLink(std::string_view path) {
    auto host = existing(path);
    if (!host) return false;
    struct stat st {};
    return ::lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---------------------------------------------------------------- paths

std::string HostDos::hostDirOf(const Place& p) const {
    return joinHostPath(driveRoot(p.drive), p.dirRelative);
}

std::optional<std::string> HostDos::relativeTo(int drive, const std::string& hostPath) const {
    const std::string root = driveRoot(drive);
    const std::string clean = cleanHostPath(hostPath);
    if (root == "/") return clean.substr(1);
    if (clean == root) return std::string();
    if (clean.size() > root.size() && clean.compare(0, root.size(), root) == 0 && clean[root.size()] == '/')
        return clean.substr(root.size() + 1);
    return std::nullopt;
}

bool HostDos::isSubdirectory(const std::string& hostDir) const {
    const auto loc = locateHostPath(state_, hostDir);
    return !loc || !loc->relative.empty();
}

DosResult<HostDos::Place> HostDos::place(std::string_view path) {
    if (path.size() > kMaxDosPath) return DosError::PathNotFound;
    Place p;
    if (!path.empty() && path[0] == '/') {
        // A host absolute path: on the drive whose root holds it.
        const auto loc = locateHostPath(state_, path);
        if (!loc) return DosError::PathNotFound;
        p.drive = loc->drive;
        p.hostForm = true;
        const bool endsInSep = path.back() == '/';
        const auto slash = loc->relative.rfind('/');
        if (endsInSep || loc->relative.empty()) {
            p.dirRelative = loc->relative;
        } else if (slash == std::string::npos) {
            p.last = loc->relative;
        } else {
            p.dirRelative = loc->relative.substr(0, slash);
            p.last = loc->relative.substr(slash + 1);
        }
        return p;
    }
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':' && !isLeadByte(static_cast<unsigned char>(rest[0]))) {
        char letter = rest[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return DosError::InvalidDrive;
        p.drive = letter - 'A';
        rest.remove_prefix(2);
    } else {
        p.drive = state_.currentDrive;
    }
    if (!driveExists(state_, p.drive)) return DosError::InvalidDrive;

    std::vector<std::string> hostComps;
    if (rest.empty() || !isSep(rest[0])) {
        const DriveEntry& e = state_.drives[p.drive];
        hostComps = hostComponents(std::string_view(e.cwd, strnlen(e.cwd, kHostPathMax)));
    } else {
        rest.remove_prefix(1);
    }
    auto comps = splitDos(rest);
    std::string_view last;
    if (!comps.empty()) {
        last = comps.back();
        comps.pop_back();
    }
    const std::string root = driveRoot(p.drive);
    auto currentDir = [&] {
        std::string rel;
        for (const auto& c : hostComps) {
            if (!rel.empty()) rel += '/';
            rel += c;
        }
        return rel;
    };
    // The directories of a path resolved before are taken as they were when the directory they
    // lead to is still the same one; one look at it checks that.
    std::string prefixKey;
    if (!comps.empty()) {
        prefixKey.assign(1, static_cast<char>('A' + p.drive));
        prefixKey += currentDir();
        prefixKey += '\0';
        prefixKey.append(rest.substr(0, static_cast<std::size_t>(last.data() - rest.data())));
        if (auto hit = prefixes_.find(prefixKey); hit != prefixes_.end()) {
            struct stat st {};
            const std::string dir = joinHostPath(root, hit->second.relative);
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == hit->second.dev &&
                st.st_ino == hit->second.ino) {
                p.viaLink = hit->second.viaLink;
                p.dir = st;
                p.dirKnown = true;
                comps.clear();
                hostComps = hit->second.hostComps;
            } else {
                prefixes_.erase(hit);
            }
        }
    }
    for (const auto comp : comps) {
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            if (!hostComps.empty()) hostComps.pop_back();
            p.dirKnown = false;
            continue;
        }
        const std::string dir = joinHostPath(root, currentDir());
        const std::string host = lookupChild(dir, comp, p.dirKnown ? &p.dir : nullptr);
        if (host.empty()) return DosError::PathNotFound;
        // One look at the component: a directory, or a link that leads to one.
        const std::string sub = joinHost(dir, host);
        struct stat st {};
        if (::lstat(sub.c_str(), &st) != 0) return DosError::PathNotFound;
        if (S_ISLNK(st.st_mode)) {
            if (::stat(sub.c_str(), &st) != 0) return DosError::PathNotFound;
            p.viaLink = true;
        }
        if (!S_ISDIR(st.st_mode)) return DosError::PathNotFound;
        p.dir = st;
        p.dirKnown = true;
        hostComps.push_back(host);
    }
    if (!comps.empty() && p.dirKnown) {
        if (prefixes_.size() >= kPrefixesKept) prefixes_.clear();
        prefixes_[prefixKey] = ResolvedPrefix{hostComps, currentDir(), p.viaLink, p.dir.st_dev, p.dir.st_ino};
    }
    if (last == ".") {
        last = {};
    } else if (last == "..") {
        if (!hostComps.empty()) hostComps.pop_back();
        last = {};
        p.dirKnown = false;
    }
    p.dirRelative = currentDir();
    p.last = std::string(last);
    if (joinHostPath(root, p.dirRelative).size() + p.last.size() + 1 > kMaxHostPath) return DosError::PathNotFound;
    return p;
}

std::string HostDos::lookupChild(const std::string& hostDir, std::string_view dosName, const struct stat* known) {
    if (dosName.empty() || hasWildcard(dosName)) return {};
    struct stat dir {};
    if (known) dir = *known;
    else if (::stat(hostDir.c_str(), &dir) != 0) return {};
    if (!S_ISDIR(dir.st_mode)) return {};
    std::shared_ptr<Listing> listing = currentListing(hostDir, &dir);
    const auto host = names_.toHost(dosName);
    if (host && host->size() <= kMaxHostName) {
        // An exact match wins. Without a listing, or with one read in the same tick as the
        // directory's last change (it may lack a name made since), the host is asked.
        if (listing && listing->trusted()) {
            if (listing->findHost(*host)) return *host;
        } else {
            struct stat st {};
            if (::lstat(joinHost(hostDir, *host).c_str(), &st) == 0) return *host;
        }
    }
    // Else by alias or by long name in any case: only names of the same alias extension can be
    // either.
    const std::string upper = upperDos(dosName);
    if (!listing) listing = namesWithExtension(hostDir, basisExtension(upper), dir);
    if (!listing) return {};
    const DirEntry* e = listing->find(upper);
    return e ? e->host : std::string();
}

std::optional<std::string> HostDos::aliasOf(const std::string& hostDir, std::string_view hostName) {
    struct stat dir {};
    if (::stat(hostDir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return std::nullopt;
    std::shared_ptr<Listing> listing = currentListing(hostDir, &dir);
    if (!listing) {
        if (isPlainHostName(hostName)) {
            listing = namesWithExtension(hostDir, basisExtension(upperDos(hostName)), dir);
        } else {
            // Its long name may take a user-defined code: the whole directory is read, so that
            // codes are handed out in the order of the directory's names as every listing does.
            bool fresh = false;
            listing = cachedListing(hostDir, fresh, &dir);
        }
    }
    const DirEntry* e = listing ? listing->findHost(hostName) : nullptr;
    if (!e) return std::nullopt;
    return e->alias;
}

DosResult<std::string> HostDos::existing(std::string_view path) {
    auto p = place(path);
    if (!p) return p.error();
    return existing(*p);
}

DosResult<std::string> HostDos::existing(const Place& place) {
    const Place* p = &place;
    const std::string dir = hostDirOf(*p);
    if (p->last.empty()) return dir;
    if (p->hostForm) {
        const std::string full = joinHost(dir, p->last);
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) return ::lstat(dir.c_str(), &st) == 0 ? DosError::FileNotFound : DosError::PathNotFound;
        return full;
    }
    const std::string host = lookupChild(dir, p->last, p->dirKnown ? &p->dir : nullptr);
    if (host.empty()) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::PathNotFound;
        return DosError::FileNotFound;
    }
    return joinHost(dir, host);
}

DosResult<std::string> HostDos::newHostName(std::string_view name, bool longNames, bool hostForm) {
    if (hostForm) {
        if (name.empty() || name == "." || name == ".." || name.size() > kMaxHostName) return DosError::PathNotFound;
        return std::string(name);
    }
    std::string n(name);
    if (longNames) {
        while (!n.empty() && (n.back() == ' ' || n.back() == '.')) n.pop_back();  // as Windows drops them
    } else {
        n = shortForm(n);
    }
    if (!validNewName(n)) return DosError::PathNotFound;
    const auto host = names_.toHost(n);
    if (!host || host->size() > kMaxHostName) return DosError::PathNotFound;
    return *host;
}

DosResult<std::string> HostDos::hostPathOf(std::string_view dosPath) {
    auto p = place(dosPath);
    if (!p) return p.error();
    const std::string dir = hostDirOf(*p);
    if (p->last.empty()) return dir;
    if (!p->hostForm) {
        const std::string host = lookupChild(dir, p->last);
        if (!host.empty()) return joinHost(dir, host);
    }
    auto name = newHostName(p->last, true, p->hostForm);
    if (!name) return name.error();
    return joinHost(dir, *name);
}

DosResult<std::string> HostDos::dosPathOf(std::string_view hostPath, bool longNames) {
    const auto loc = locateHostPath(state_, hostPath);
    if (!loc) return DosError::PathNotFound;
    std::string out;
    out += static_cast<char>('A' + loc->drive);
    out += ":\\";
    std::string dir = driveRoot(loc->drive);
    std::size_t start = 0;
    bool first = true;
    const std::string& rel = loc->relative;
    while (start < rel.size()) {
        auto slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        const std::string comp = rel.substr(start, slash - start);
        start = slash + 1;
        std::string name;
        if (!longNames) {
            auto alias = aliasOf(dir, comp);
            if (!alias) return DosError::PathNotFound;
            name = std::move(*alias);
        } else {
            const auto converted = names_.toDos(comp);
            if (!converted) return DosError::PathNotFound;
            name = *converted;
        }
        if (!first) out += '\\';
        first = false;
        out += name;
        dir = joinHost(dir, comp);
    }
    return out;
}

// ---------------------------------------------------------------- listings

bool HostDos::readAheadNamed() const {
    return readAhead_ && readAhead_->phase.load(std::memory_order_acquire) == ReadAhead::kNamed;
}

// The names read ahead for hostDir, when they are ready and fresh; a read-ahead serves once, and
// one not ready when its directory is listed is given up.
bool HostDos::takeReadAhead(const std::string& hostDir, Listing& l, std::vector<std::string>& names) {
    if (!readAhead_ || readAhead_->hostDir != hostDir) return false;
    ReadAhead& ahead = *readAhead_;
    int phase = ReadAhead::kWaiting;
    if (ahead.phase.compare_exchange_strong(phase, ReadAhead::kGivenUp)) return false;  // not running yet
    while (phase == ReadAhead::kNaming) {
        ahead.phase.wait(ReadAhead::kNaming);
        phase = ahead.phase.load(std::memory_order_acquire);
    }
    if (!ahead.ok) return false;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long age = (now.tv_sec - ahead.readAt.tv_sec) * 1'000'000'000LL + (now.tv_nsec - ahead.readAt.tv_nsec);
    // Names added or removed since (by anyone) make it a read of the past: the directory is read
    // now instead.
    struct stat dirNow {};
    if (age > kReadAheadServesNs || ::stat(hostDir.c_str(), &dirNow) != 0 || !sameDirectoryState(dirNow, ahead.dirStat)) {
        ahead.next.store(ahead.names.size());  // nothing more to look at
        readAhead_.reset();  // waits for the thread, which has no more to do
        return false;
    }
    l.readAt = ahead.readAt;
    l.dirStat = ahead.dirStat;
    names = ahead.names;
    return true;
}

// Gives the entries of l made from the names read ahead (from index first on, in their order) what
// the host said of them: the looks the thread finished are taken, the others are made here, and
// the thread is left to end on its own.
void HostDos::useLooks(Listing& l, std::size_t first) {
    ReadAhead& ahead = *readAhead_;
    const std::size_t count = ahead.names.size();
    const LookAt at{statDir_->of(l), &l.hostDir, &statDir_->xattrAt};
    // Those nobody has taken yet are looked at here, as the thread would.
    for (std::size_t i; (i = ahead.next.fetch_add(1)) < count;) {
        DirEntry& e = l.entries[first + i];
        e.statted = true;
        lookAtEntry(l, e, at, l.times);
    }
    for (std::size_t i = 0; i < count; ++i) {
        DirEntry& e = l.entries[first + i];
        if (e.statted) continue;
        e.statted = true;
        if (ahead.looked[i].load(std::memory_order_acquire)) takeLook(e, ahead.looks[i], l.times);
        else lookAtEntry(l, e, at, l.times);  // still under way there
    }
}

std::shared_ptr<Listing> HostDos::buildListing(const std::string& hostDir, bool subdirectory, DosError& error) {
    auto l = std::make_shared<Listing>();
    l->hostDir = hostDir;
    std::vector<std::string> hostNames;
    const bool readAhead = takeReadAhead(hostDir, *l, hostNames);
    if (!readAhead) {
        DIR* d = ::opendir(hostDir.c_str());
        if (!d) {
            error = errno == EACCES ? DosError::AccessDenied : DosError::PathNotFound;
            return nullptr;
        }
        ::clock_gettime(CLOCK_REALTIME, &l->readAt);
        ::fstat(::dirfd(d), &l->dirStat);
        readHostNames(d, hostNames);
    }
    std::vector<std::string> longNames;
    longNames.reserve(hostNames.size());
    for (const auto& h : hostNames) longNames.push_back(isPlainHostName(h) ? h : names_.toDos(h).value_or(std::string()));
    const std::vector<std::string> aliases = assignAliases(longNames);
    l->entries.reserve(hostNames.size() + 2);
    if (subdirectory) {
        for (const char* dot : {".", ".."}) {
            DirEntry e;
            e.host = dot;
            e.longName = dot;
            e.alias = dot;
            e.dot = true;
            toFcbForm(dot, e.fcb);
            l->entries.push_back(std::move(e));
        }
    }
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        DirEntry e;
        e.host = std::move(hostNames[i]);
        e.longName = std::move(longNames[i]);
        e.alias = aliases[i];
        toFcbForm(e.alias, e.fcb);
        l->entries.push_back(std::move(e));
    }
    l->sortedEnd = l->entries.size();
    if (readAhead) {
        useLooks(*l, subdirectory ? 2 : 0);
        // The thread ends on its own; it is waited for when this object goes.
        finishedAhead_ = std::move(readAhead_);
    }
    // Names this run has seen before keep the aliases it handed out for them, as a FAT keeps a
    // directory entry's short name, even where other systems' changes would number them anew.
    std::shared_ptr<Listing> previous;
    if (auto it = dirCache_.find(hostDir); it != dirCache_.end()) previous = it->second;
    else if (auto st = stale_.find(hostDir); st != stale_.end()) previous = st->second;
    stale_.erase(hostDir);
    if (auto part = partial_.find(hostDir); part != partial_.end()) {
        if (!previous) {
            // The names handed out from listings of some of the directory's names.
            auto merged = std::make_shared<Listing>();
            for (const auto& [ext, some] : part->second) {
                for (const auto& e : some->entries) merged->entries.push_back(e);
            }
            previous = std::move(merged);
        }
        partial_.erase(part);
    }
    if (previous) adoptAliases(*l, *previous);
    return l;
}

std::shared_ptr<Listing> HostDos::buildExtensionListing(const std::string& hostDir, const std::string& ext) {
    DIR* d = ::opendir(hostDir.c_str());
    if (!d) return nullptr;
    auto l = std::make_shared<Listing>();
    l->hostDir = hostDir;
    ::clock_gettime(CLOCK_REALTIME, &l->readAt);
    ::fstat(::dirfd(d), &l->dirStat);
    std::vector<std::pair<std::string, std::string>> picked;  // host name, long name
    std::vector<std::string> others;                          // names that are not their own long names
    while (const dirent* ent = ::readdir(d)) {
        const std::string_view n = ent->d_name;
        if (n == "." || n == "..") continue;
        if (!isPlainHostName(n)) others.emplace_back(n);
        else if (basisExtensionOfName(n) == ext) picked.emplace_back(std::string(n), std::string(n));
    }
    ::closedir(d);
    // Long names are made in byte order, as for the whole directory: user-defined codes are handed
    // out in the same order.
    std::sort(others.begin(), others.end());
    for (auto& h : others) {
        std::string longName = names_.toDos(h).value_or(std::string());
        if (basisExtension(upperDos(longName)) == ext) picked.emplace_back(std::move(h), std::move(longName));
    }
    std::sort(picked.begin(), picked.end());
    std::vector<std::string> longNames;
    longNames.reserve(picked.size());
    for (const auto& p : picked) longNames.push_back(p.second);
    const std::vector<std::string> aliases = assignAliases(longNames);
    l->entries.reserve(picked.size());
    for (std::size_t i = 0; i < picked.size(); ++i) {
        DirEntry e;
        e.host = std::move(picked[i].first);
        e.longName = std::move(longNames[i]);
        e.alias = aliases[i];
        toFcbForm(e.alias, e.fcb);
        l->entries.push_back(std::move(e));
    }
    l->sortedEnd = l->entries.size();
    return l;
}

std::shared_ptr<Listing> HostDos::namesWithExtension(const std::string& hostDir, const std::string& ext,
                                                     const struct stat& dir) {
    if (dirCache_.count(hostDir) != 0 || stale_.count(hostDir) != 0) {
        bool fresh = false;
        return cachedListing(hostDir, fresh, &dir);
    }
    auto part = partial_.find(hostDir);
    if (part != partial_.end()) {
        if (auto it = part->second.find(ext); it != part->second.end()) {
            if (sameDirectoryState(it->second->dirStat, dir)) return it->second;
            // The directory changed since: a directory being filled (a copy of many files) would
            // be read again for every name. The whole listing is read once instead; it keeps the
            // aliases the partial ones handed out and follows this system's own changes.
            bool fresh = false;
            return cachedListing(hostDir, fresh, &dir);
        }
    }
    auto l = buildExtensionListing(hostDir, ext);
    if (!l) return nullptr;
    if (partial_.size() >= kDirCacheSize && part == partial_.end()) partial_.clear();
    partial_[hostDir][ext] = l;
    return l;
}

void HostDos::adoptAliases(Listing& fresh, const Listing& previous) {
    std::unordered_map<std::string_view, std::string_view> before;
    for (const auto& e : previous.entries) {
        if (!e.dot && !e.gone) before.emplace(e.host, e.alias);
    }
    if (before.empty()) return;
    std::unordered_set<std::string> used;
    std::vector<DirEntry*> newcomers;
    for (auto& e : fresh.entries) {
        if (e.dot) continue;
        if (auto it = before.find(e.host); it != before.end()) {
            if (e.alias != it->second) {
                e.alias = std::string(it->second);
                toFcbForm(e.alias, e.fcb);
            }
            used.insert(e.alias);
        } else {
            newcomers.push_back(&e);
        }
    }
    std::vector<DirEntry*> clashing;
    for (DirEntry* e : newcomers) {
        if (!used.insert(e->alias).second) clashing.push_back(e);
    }
    for (DirEntry* e : clashing) {
        e->alias = aliasForNewName(e->longName, [&used](const std::string& a) { return used.count(a) != 0; });
        toFcbForm(e->alias, e->fcb);
        used.insert(e->alias);
    }
}

std::shared_ptr<Listing> HostDos::currentListing(const std::string& hostDir, const struct stat* known) {
    struct stat now {};
    auto look = [&] {
        if (known) {
            now = *known;
            return true;
        }
        return ::stat(hostDir.c_str(), &now) == 0;
    };
    auto it = dirCache_.find(hostDir);
    if (it == dirCache_.end()) {
        // A listing put aside when the cache was full comes back while the directory is unchanged.
        auto st = stale_.find(hostDir);
        if (st == stale_.end()) return nullptr;
        if (!look() || !sameDirectoryState(st->second->dirStat, now)) return nullptr;
        auto revived = st->second;
        stale_.erase(st);
        cacheListing(hostDir, revived);
        return revived;
    }
    if (look() && sameDirectoryState(it->second->dirStat, now)) return it->second;
    if (stale_.size() >= kDirCacheSize) stale_.clear();
    stale_[hostDir] = it->second;  // its aliases carry over to the listing read next
    dirCache_.erase(it);
    return nullptr;
}

void HostDos::cacheListing(const std::string& hostDir, std::shared_ptr<Listing> listing) {
    if (dirCache_.size() >= kDirCacheSize && !dirCache_.count(hostDir)) {
        if (stale_.size() > kDirCacheSize) stale_.clear();
        for (auto& [dirName, cached] : dirCache_) stale_[dirName] = cached;
        dirCache_.clear();
    }
    dirCache_[hostDir] = std::move(listing);
}

std::shared_ptr<Listing> HostDos::searchListing(const std::string& hostDir, bool subdirectory, DosError& error,
                                                const struct stat* known) {
    if (auto current = currentListing(hostDir, known); current && current->trusted()) return current;
    auto listing = buildListing(hostDir, subdirectory, error);
    if (listing) cacheListing(hostDir, listing);
    return listing;
}

std::shared_ptr<Listing> HostDos::cachedListing(const std::string& hostDir, bool& fresh, const struct stat* known) {
    fresh = false;
    struct stat st {};
    if (known) st = *known;
    else if (::stat(hostDir.c_str(), &st) != 0) return nullptr;
    if (!S_ISDIR(st.st_mode)) return nullptr;
    if (auto current = currentListing(hostDir, &st)) return current;
    DosError error = DosError::None;
    auto l = buildListing(hostDir, isSubdirectory(hostDir), error);
    if (!l) return nullptr;
    cacheListing(hostDir, l);
    fresh = true;
    return l;
}

void HostDos::forget(const std::string& hostDir) { dirCache_.erase(hostDir); }

// After a change this system made in hostDir: the listing that was current before it follows
// the change, so that aliases handed out stay as they are; any other listing is dropped.
Listing* HostDos::followChange(const std::shared_ptr<Listing>& before, const std::string& hostDir) {
    auto it = dirCache_.find(hostDir);
    if (!before || it == dirCache_.end() || it->second != before) {
        forget(hostDir);
        return nullptr;
    }
    before->inStep = before->trusted();
    ::stat(hostDir.c_str(), &before->dirStat);
    return before.get();
}

void HostDos::noteRemoved(const std::shared_ptr<Listing>& before, const std::string& hostDir, std::string_view hostName) {
    if (Listing* l = followChange(before, hostDir)) {
        const auto i = l->indexOfHost(hostName);
        if (i >= 0) l->remove(static_cast<std::size_t>(i));
    }
}

void HostDos::noteAdded(const std::shared_ptr<Listing>& before, const std::string& hostDir, const std::string& hostName) {
    if (Listing* l = followChange(before, hostDir)) {
        if (l->indexOfHost(hostName) >= 0) return;
        auto longName = names_.toDos(hostName);
        if (!longName) {
            forget(hostDir);
            return;
        }
        l->add(hostName, std::move(*longName));
    }
}

void HostDos::noteChanged(const std::string& hostDir, std::string_view hostName) {
    auto it = dirCache_.find(hostDir);
    if (it == dirCache_.end()) return;
    const auto i = it->second->indexOfHost(hostName);
    if (i >= 0) it->second->entries[static_cast<std::size_t>(i)].statted = false;
}

// ---------------------------------------------------------------- search

DosStatus HostDos::findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) {
    auto p = place(pattern);
    if (!p) return p.error();
    std::string name = p->last;
    if (p->hostForm) name = names_.toDos(p->last).value_or(std::string());
    char tmpl[11];
    makeSearchTemplate(name, tmpl);
    const std::string dir = hostDirOf(*p);
    DosError error = DosError::None;
    const bool subdirectory = !p->dirRelative.empty();
    auto listing = searchListing(dir, subdirectory, error, p->dirKnown ? &p->dir : nullptr);
    if (!listing) return error;
    statAhead(*listing, tmpl, *statDir_);

    const std::uint32_t id = nextSearch_++;
    if (nextSearch_ == 0) nextSearch_ = 1;
    const std::size_t limit = listing->entries.size();
    if (auto old = searches_.find(id); old != searches_.end()) endSearch(old);  // ids wrapped round
    searchUse_.push_back(id);
    searches_[id] = SearchSlot{dir, subdirectory, std::move(listing), {}, limit, std::prev(searchUse_.end())};
    while (searches_.size() > kSearchesKept) endSearch(searches_.find(searchUse_.front()));
    if (++searchesSinceBound_ >= kSearchesPerBound) {
        searchesSinceBound_ = 0;
        boundSearchMemory();
    }
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.reserved[0] = static_cast<std::uint8_t>(0x80 | (p->drive + 1));  // a redirected drive
    std::memcpy(record.reserved + 1, tmpl, 11);
    record.reserved[12] = attrMask;
    putU32(record.reserved + 13, 0);
    putU32(record.reserved + 17, id);
    return findNext(record);
}

void HostDos::endSearch(std::map<std::uint32_t, SearchSlot>::iterator it) {
    searchUse_.erase(it->second.use);
    searches_.erase(it);
}

void HostDos::boundSearchMemory() {
    std::unordered_set<const Listing*> counted;
    std::size_t held = 0;
    for (const auto& [id, slot] : searches_) {
        if (!slot.listing) continue;
        const auto cached = dirCache_.find(slot.hostDir);
        if (cached != dirCache_.end() && cached->second == slot.listing) continue;
        if (counted.insert(slot.listing.get()).second) held += slot.listing->entries.size();
    }
    // The oldest searches give their listings up first; the names they keep are what they need
    // to go on at the same positions.
    for (const std::uint32_t id : searchUse_) {
        if (held <= searchEntriesHeld_) break;
        SearchSlot& slot = searches_.find(id)->second;
        if (!slot.listing) continue;
        const auto cached = dirCache_.find(slot.hostDir);
        if (cached != dirCache_.end() && cached->second == slot.listing) continue;
        const std::size_t end = std::min(slot.limit, slot.listing->entries.size());
        slot.names.reserve(end);
        for (std::size_t i = 0; i < end; ++i) {
            const DirEntry& e = slot.listing->entries[i];
            slot.names.push_back(e.gone ? std::string() : e.host);
        }
        if (slot.listing.use_count() == 1 && held >= end) held -= end;
        slot.listing.reset();
    }
}

DosStatus HostDos::findNext(DosFindRecord& record) {
    const std::uint32_t id = getU32(record.reserved + 17);
    auto it = searches_.find(id);
    if (it == searches_.end()) return DosError::NoMoreFiles;
    SearchSlot& slot = it->second;
    searchUse_.splice(searchUse_.end(), searchUse_, slot.use);
    const std::uint8_t mask = record.reserved[12];
    if (mask == DA_VOLUME) {  // the volume label alone: a host drive has none
        endSearch(it);
        return DosError::NoMoreFiles;
    }
    char tmpl[11];
    std::memcpy(tmpl, record.reserved + 1, 11);
    // The search's own listing is kept in step with this run's changes while it is the cached
    // one; otherwise each entry is looked at again before it is reported, so that nothing
    // removed since is.
    std::shared_ptr<Listing> listing = slot.listing;
    bool inStep = false;
    if (listing) {
        const auto cached = dirCache_.find(slot.hostDir);
        inStep = (cached != dirCache_.end() && cached->second == listing) || currentListing(slot.hostDir) == listing;
    } else {
        bool fresh = false;
        listing = cachedListing(slot.hostDir, fresh);
        if (!listing) {
            endSearch(it);
            return DosError::NoMoreFiles;
        }
        inStep = true;
    }
    Listing& l = *listing;
    const std::size_t end = slot.listing ? std::min(slot.limit, l.entries.size()) : slot.names.size();
    for (std::size_t i = getU32(record.reserved + 13); i < end; ++i) {
        DirEntry* e = nullptr;
        if (slot.listing) {
            e = &l.entries[i];
        } else {
            const std::string& name = slot.names[i];
            if (name.empty()) continue;
            std::ptrdiff_t at = -1;
            if (name == "." || name == "..") {
                const std::size_t dot = name.size() - 1;
                if (dot < l.entries.size() && l.entries[dot].dot) at = static_cast<std::ptrdiff_t>(dot);
            } else {
                at = l.indexOfHost(name);
            }
            if (at < 0) continue;
            e = &l.entries[static_cast<std::size_t>(at)];
        }
        if (e->gone || !matchesTemplate(tmpl, e->fcb)) continue;
        if (!inStep) e->statted = false;
        statEntry(l, *e, *statDir_);
        if (e->gone) continue;
        if (e->attr & ~mask & (DA_HIDDEN | DA_SYSTEM | DA_DIRECTORY)) continue;
        record.attr = e->attr;
        record.time = e->stamp.time;
        record.date = e->stamp.date;
        record.size = e->size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e->size);
        copyBounded(record.name, e->alias);
        putU32(record.reserved + 13, static_cast<std::uint32_t>(i + 1));
        return DosError::None;
    }
    putU32(record.reserved + 13, static_cast<std::uint32_t>(end));
    endSearch(it);  // a finished search holds nothing; going on still finds no more
    return DosError::NoMoreFiles;
}

namespace {

void fillLong(const DirEntry& e, bool dosTimes, DosLongFindRecord& r) {
    std::memset(&r, 0, sizeof r);
    r.attr = e.attr;
    if (dosTimes) {
        const std::uint64_t packed = static_cast<std::uint64_t>(e.stamp.date) << 16 | e.stamp.time;
        r.creationTime = packTime(e.ctime.tv_sec).date * 65536ull + packTime(e.ctime.tv_sec).time;
        r.accessTime = packTime(e.atime.tv_sec).date * 65536ull + packTime(e.atime.tv_sec).time;
        r.writeTime = packed;
    } else {
        r.creationTime = fileTime(e.ctime);
        r.accessTime = fileTime(e.atime);
        r.writeTime = fileTime(e.mtime);
    }
    r.sizeHigh = static_cast<std::uint32_t>(e.size >> 32);
    r.sizeLow = static_cast<std::uint32_t>(e.size);
    if (e.longName.size() < sizeof r.longName && !e.longName.empty()) {
        copyBounded(r.longName, e.longName);
        if (e.longName != e.alias) copyBounded(r.shortName, e.alias);
    } else {
        // A long name that does not fit the record is never cut short: the alias stands for it.
        copyBounded(r.longName, e.alias);
    }
}

}  // namespace

DosResult<std::uint16_t> HostDos::longFindFirst(std::string_view pattern, std::uint8_t allowed, std::uint8_t required,
                                                bool dosTimes, DosLongFindRecord& record) {
    if (!longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(pattern);
    if (!p) return p.error();
    std::string name = p->last;
    if (p->hostForm) name = names_.toDos(p->last).value_or(std::string());
    if (name.empty()) return DosError::FileNotFound;
    const std::string dir = hostDirOf(*p);
    DosError error = DosError::None;
    auto listing = searchListing(dir, !p->dirRelative.empty(), error, p->dirKnown ? &p->dir : nullptr);
    if (!listing) return error;
    std::uint16_t handle = 1;
    while (longSearches_.count(handle)) {
        if (++handle > 255) return DosError::TooManyOpenFiles;
    }
    const std::size_t limit = listing->entries.size();
    longSearches_[handle] = LongSearch{listing, limit, 0, upperDos(name), allowed, required};
    const DosStatus s = longFindNext(handle, dosTimes, record);
    if (!ok(s)) {
        longSearches_.erase(handle);
        return s == DosError::NoMoreFiles ? DosError::FileNotFound : s;
    }
    return handle;
}

DosStatus HostDos::longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) {
    if (!longNamesAvailable()) return DosError::InvalidFunction;
    auto it = longSearches_.find(handle);
    if (it == longSearches_.end()) return DosError::InvalidHandle;
    LongSearch& s = it->second;
    Listing& l = *s.listing;
    while (s.next < std::min(s.limit, l.entries.size())) {
        DirEntry& e = l.entries[s.next++];
        if (!longMatch(s.pattern, upperDos(e.longName)) && !longMatch(s.pattern, e.alias)) continue;
        statEntry(l, e, *statDir_);
        if (e.gone) continue;
        if (e.attr & ~s.allowed & (DA_HIDDEN | DA_SYSTEM | DA_DIRECTORY | DA_VOLUME)) continue;
        if ((e.attr & s.required) != s.required) continue;
        fillLong(e, dosTimes, record);
        return DosError::None;
    }
    return DosError::NoMoreFiles;
}

DosStatus HostDos::longFindClose(std::uint16_t handle) {
    if (!longNamesAvailable()) return DosError::InvalidFunction;
    return longSearches_.erase(handle) ? DosError::None : DosError::InvalidHandle;
}

// ---------------------------------------------------------------- directories

DosStatus HostDos::changeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(path);
    if (!p) return p.error();
    auto target = existing(*p);
    if (!target) return DosError::PathNotFound;
    struct stat st {};
    if (::stat(target->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::PathNotFound;
    // A directory reached through a symbolic link becomes its real place when the drive holds
    // it, so that what is done inside never goes through the link.
    std::optional<std::string> rel;
    if (char* real = ::realpath(target->c_str(), nullptr)) {
        rel = relativeTo(p->drive, real);
        std::free(real);
    }
    if (!rel) rel = relativeTo(p->drive, *target);
    if (!rel || rel->size() >= kHostPathMax) return DosError::PathNotFound;
    DriveEntry& e = state_.drives[p->drive];
    std::memset(e.cwd, 0, sizeof e.cwd);
    std::memcpy(e.cwd, rel->data(), rel->size());
    return DosError::None;
}

DosStatus HostDos::makeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(path);
    if (!p) return p.error();
    if (p->last.empty()) return DosError::AccessDenied;
    const std::string dir = hostDirOf(*p);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::PathNotFound;
    if (!p->hostForm && !lookupChild(dir, p->last).empty()) return DosError::AccessDenied;
    if (state_.drives[p->drive].flags & DF_CDROM) return DosError::AccessDenied;
    auto name = newHostName(p->last, longNames, p->hostForm);
    if (!name) return name.error();
    const auto before = currentListing(dir);
    if (::mkdir(joinHost(dir, *name).c_str(), 0777) != 0) {
        return errno == EEXIST ? DosError::AccessDenied : fromErrno(errno, DosError::PathNotFound);
    }
    noteAdded(before, dir, *name);
    return DosError::None;
}

DosStatus HostDos::removeDirectory(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(path);
    if (!p) return p.error();
    if (p->viaLink) return DosError::AccessDenied;
    auto target = existing(*p);
    if (!target) return DosError::PathNotFound;
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) return DosError::PathNotFound;
    if (S_ISLNK(st.st_mode)) {
        // A link to a directory is removed as the entry it is; its target stays.
        struct stat tst {};
        if (::stat(target->c_str(), &tst) != 0 || !S_ISDIR(tst.st_mode)) return DosError::PathNotFound;
        const auto before = currentListing(parentHost(*target));
        if (::unlink(target->c_str()) != 0) return fromErrno(errno, DosError::PathNotFound);
        prefixes_.clear();
        noteRemoved(before, parentHost(*target), baseName(*target));
        return DosError::None;
    }
    if (!S_ISDIR(st.st_mode)) return DosError::PathNotFound;
    const auto rel = relativeTo(p->drive, *target);
    if (!rel) return DosError::PathNotFound;
    if (rel->empty()) return DosError::AccessDenied;  // a drive's root
    for (int d = 0; d < static_cast<int>(kDriveCount); ++d) {
        if (!driveExists(state_, d)) continue;
        const DriveEntry& e = state_.drives[d];
        const std::string cwd = joinHostPath(driveRoot(d), std::string_view(e.cwd, strnlen(e.cwd, kHostPathMax)));
        if (cleanHostPath(cwd) == cleanHostPath(*target)) return DosError::CurrentDirectory;
    }
    if (state_.drives[p->drive].flags & DF_CDROM) return DosError::AccessDenied;
    const auto before = currentListing(parentHost(*target));
    if (::rmdir(target->c_str()) != 0) return fromErrno(errno, DosError::PathNotFound);
    prefixes_.clear();
    noteRemoved(before, parentHost(*target), baseName(*target));
    return DosError::None;
}

// ---------------------------------------------------------------- files by name

DosResult<std::uint16_t> HostDos::addHandle(OpenFile file) {
    for (std::uint16_t h = kFirstHandle; h <= kLastHandle; ++h) {
        if (!files_.count(h)) {
            files_[h] = std::move(file);
            return h;
        }
    }
    ::close(file.fd);
    return DosError::TooManyOpenFiles;
}

HostDos::OpenFile* HostDos::handleOf(std::uint16_t handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

void HostDos::accountRelease(int drive, std::uint64_t bytes) {
    DriveEntry& e = state_.drives[drive];
    if (!(e.flags & DF_SIZE_LIMIT)) return;
    e.bytesUsed = e.bytesUsed > bytes ? e.bytesUsed - bytes : 0;
}

DosResult<ExtendedOpenResult> HostDos::openOrCreate(std::string_view path, std::uint8_t access, std::uint8_t attr,
                                                    std::uint16_t action, bool longNames) {
    access &= 7;
    if (access > OPEN_READ_WRITE) return DosError::InvalidAccess;
    auto p = place(path);
    if (!p) return p.error();
    if (p->last.empty()) return DosError::AccessDenied;
    const std::string dir = hostDirOf(*p);
    struct stat dst {};
    if (p->dirKnown) dst = p->dir;
    else if (::stat(dir.c_str(), &dst) != 0) return DosError::PathNotFound;
    if (!S_ISDIR(dst.st_mode)) return DosError::PathNotFound;
    if (hasWildcard(p->last) && !p->hostForm) return DosError::PathNotFound;
    const bool cdrom = state_.drives[p->drive].flags & DF_CDROM;
    std::string host = p->hostForm ? p->last : lookupChild(dir, p->last, &dst);
    std::string full;
    struct stat st {};
    bool exists = false;
    if (!host.empty()) {
        full = joinHost(dir, host);
        if (::stat(full.c_str(), &st) == 0) {
            exists = true;
        } else if (::lstat(full.c_str(), &st) == 0) {
            return DosError::AccessDenied;  // a link that leads nowhere
        }
    }
    ExtendedOpenResult result;
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int accessFlags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
    std::uint64_t released = 0;
    if (exists) {
        if (!(action & (ACTION_OPEN | ACTION_TRUNCATE))) return DosError::FileExists;
        if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;  // directories, devices, FIFOs, sockets
        const bool truncate = action & ACTION_TRUNCATE;
        if ((access != OPEN_READ || truncate) && (cdrom || !(st.st_mode & S_IWUSR))) return DosError::AccessDenied;
        if (truncate) {
            if (accessFlags == O_RDONLY) accessFlags = O_RDWR;
            flags |= O_TRUNC;
            released = static_cast<std::uint64_t>(st.st_size);
            result.actionTaken = 3;
        } else {
            result.actionTaken = 1;
        }
    } else {
        if (!(action & ACTION_CREATE)) return DosError::FileNotFound;
        if (cdrom) return DosError::AccessDenied;
        auto name = newHostName(p->last, longNames, p->hostForm);
        if (!name) return name.error();
        full = joinHost(dir, *name);
        if (accessFlags == O_RDONLY) accessFlags = O_RDWR;
        flags |= O_CREAT | O_EXCL;
        result.actionTaken = 2;
    }
    flags |= accessFlags;
    const mode_t mode = (attr & DA_READONLY) ? 0444 : 0666;
    const auto before = currentListing(dir, &dst);
    const int fd = ::open(full.c_str(), flags, mode);
    if (fd < 0) return fromErrno(errno, DosError::FileNotFound);
    if (result.actionTaken == 2) noteAdded(before, dir, std::string(baseName(full)));
    else noteChanged(dir, baseName(full));
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        return DosError::AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (released) accountRelease(p->drive, released);
    if (result.actionTaken != 1) keepDosAttrib(full, static_cast<std::uint8_t>((attr & kKeptAttributes) | DA_ARCHIVE));
    OpenFile f;
    f.fd = fd;
    f.drive = p->drive;
    f.access = access;
    f.hostPath = full;
    auto h = addHandle(std::move(f));
    if (!h) return h.error();
    result.handle = *h;
    return result;
}

DosResult<std::uint16_t> HostDos::open(std::string_view path, std::uint8_t mode) {
    auto r = openOrCreate(path, mode, 0, ACTION_OPEN, false);
    if (!r) return r.error();
    return r->handle;
}

DosResult<std::uint16_t> HostDos::create(std::string_view path, std::uint8_t attr) {
    auto r = openOrCreate(path, OPEN_READ_WRITE, attr, ACTION_TRUNCATE | ACTION_CREATE, false);
    if (!r) return r.error();
    return r->handle;
}

DosResult<std::uint16_t> HostDos::createNew(std::string_view path, std::uint8_t attr) {
    auto r = openOrCreate(path, OPEN_READ_WRITE, attr, ACTION_CREATE, false);
    if (!r) return r.error();
    return r->handle;
}

DosResult<ExtendedOpenResult> HostDos::extendedOpen(std::string_view path, std::uint8_t mode, std::uint8_t attr,
                                                    std::uint16_t action, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    return openOrCreate(path, mode, attr, action, longNames);
}

DosStatus HostDos::deleteFile(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(path);
    if (!p) return p.error();
    if (!p->hostForm && hasWildcard(p->last)) return DosError::FileNotFound;
    // Deleting through a linked directory would empty the link's target (a tree removal that
    // descends into the link); only the link itself may go.
    if (p->viaLink) return DosError::AccessDenied;
    auto target = existing(*p);
    if (!target) return target.error();
    struct stat lst {}, st{};
    if (::lstat(target->c_str(), &lst) != 0) return DosError::FileNotFound;
    if (S_ISDIR(lst.st_mode)) return DosError::AccessDenied;
    if (!S_ISREG(lst.st_mode) && !S_ISLNK(lst.st_mode)) return DosError::AccessDenied;
    const bool target_ok = ::stat(target->c_str(), &st) == 0;
    if (target_ok && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DosError::AccessDenied;
    if (state_.drives[p->drive].flags & DF_CDROM) return DosError::AccessDenied;
    const auto before = currentListing(parentHost(*target));
    if (::unlink(target->c_str()) != 0) return fromErrno(errno);
    if (S_ISLNK(lst.st_mode)) prefixes_.clear();
    noteRemoved(before, parentHost(*target), baseName(*target));
    if (S_ISREG(lst.st_mode)) accountRelease(p->drive, static_cast<std::uint64_t>(lst.st_size));
    return DosError::None;
}

DosStatus HostDos::rename(std::string_view from, std::string_view to, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto sp = place(from);
    if (!sp) return sp.error();
    auto src = existing(*sp);
    if (!src) return src.error();
    auto dp = place(to);
    if (!dp) return dp.error();
    if (sp->drive != dp->drive) return DosError::NotSameDevice;
    if (dp->last.empty() || (!dp->hostForm && hasWildcard(dp->last))) return DosError::PathNotFound;
    if (state_.drives[dp->drive].flags & DF_CDROM) return DosError::AccessDenied;
    struct stat lst {};
    if (::lstat(src->c_str(), &lst) != 0) return DosError::FileNotFound;
    if (!S_ISREG(lst.st_mode) && !S_ISDIR(lst.st_mode) && !S_ISLNK(lst.st_mode)) return DosError::AccessDenied;
    const std::string dir = hostDirOf(*dp);
    struct stat dst {};
    if (dp->dirKnown) dst = dp->dir;
    else if (::stat(dir.c_str(), &dst) != 0) return DosError::PathNotFound;
    if (!S_ISDIR(dst.st_mode)) return DosError::PathNotFound;
    auto name = newHostName(dp->last, longNames, dp->hostForm);
    if (!name) return name.error();
    const std::string target = joinHost(dir, *name);
    if (target == *src) return DosError::None;
    const std::string existingName = dp->hostForm ? std::string() : lookupChild(dir, dp->last, &dst);
    if (!existingName.empty() && joinHost(dir, existingName) != *src) return DosError::AccessDenied;
    if (S_ISDIR(lst.st_mode) && (target.size() > src->size() && target.compare(0, src->size(), *src) == 0 &&
                                 target[src->size()] == '/'))
        return DosError::AccessDenied;  // a directory into itself
    const std::string srcDir = parentHost(*src);
    const auto srcBefore = currentListing(srcDir, srcDir == dir ? &dst : nullptr);
    const auto dstBefore = srcDir == dir ? srcBefore : currentListing(dir, &dst);
    const auto move = [&]() -> DosError {
        if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return DosError::None;
        if (errno == EEXIST) {
            // Only the case of the name changes: the host holds both spellings as one file here.
            struct stat a {}, b{};
            if (::lstat(target.c_str(), &b) == 0 && ::lstat(src->c_str(), &a) == 0 && a.st_ino == b.st_ino &&
                a.st_dev == b.st_dev && ::rename(src->c_str(), target.c_str()) == 0)
                return DosError::None;
            return DosError::AccessDenied;
        }
        if (errno != EINVAL) return fromErrno(errno);
        struct stat b {};
        if (::lstat(target.c_str(), &b) == 0) return DosError::AccessDenied;
        return ::rename(src->c_str(), target.c_str()) == 0 ? DosError::None : fromErrno(errno);
    };
    const DosError result = move();
    if (!ok(result)) return result;
    if (S_ISDIR(lst.st_mode) || S_ISLNK(lst.st_mode)) prefixes_.clear();
    noteRemoved(srcBefore, srcDir, baseName(*src));
    noteAdded(dstBefore, dir, *name);
    return DosError::None;
}

DosResult<std::uint16_t> HostDos::getAttributes(std::string_view path, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto target = existing(path);
    if (!target) return target.error();
    std::uint8_t attr = 0;
    struct stat st {};
    if (!attributesOf(*target, baseName(*target), attr, st)) return DosError::FileNotFound;
    const auto loc = locateHostPath(state_, *target);
    if (loc && loc->relative.empty()) attr &= ~DA_HIDDEN;
    return static_cast<std::uint16_t>(attr);
}

DosStatus HostDos::setAttributes(std::string_view path, std::uint16_t attr, bool longNames) {
    if (longNames && !longNamesAvailable()) return DosError::InvalidFunction;
    auto p = place(path);
    if (!p) return p.error();
    auto target = existing(*p);
    if (!target) return target.error();
    if (attr & ~static_cast<std::uint16_t>(DA_READONLY | DA_HIDDEN | DA_SYSTEM | DA_ARCHIVE | DA_DIRECTORY))
        return DosError::AccessDenied;
    std::uint8_t old = 0;
    struct stat st {};
    if (!attributesOf(*target, baseName(*target), old, st)) return DosError::FileNotFound;
    // The directory bit cannot be given to a file; a directory keeps it whether it is given or not.
    if ((attr & DA_DIRECTORY) && !(old & DA_DIRECTORY)) return DosError::AccessDenied;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;
    if (old & DA_SYSTEM && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return DosError::AccessDenied;
    if (state_.drives[p->drive].flags & DF_CDROM) return DosError::AccessDenied;
    mode_t mode = st.st_mode & 07777;
    if (attr & DA_READONLY) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!(mode & S_IWUSR)) mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(target->c_str(), mode) != 0) return fromErrno(errno);
    const bool kept = keepDosAttrib(*target, static_cast<std::uint8_t>(attr & kKeptAttributes));
    const int error = errno;
    noteChanged(parentHost(*target), baseName(*target));
    if (!kept && !noAttributeStore(error)) return fromErrno(error);
    return DosError::None;
}

// ---------------------------------------------------------------- files by handle

DosResult<std::uint16_t> HostDos::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
    OpenFile* f = handleOf(handle);
    if (!f) return DosError::InvalidHandle;
    if (f->access == OPEN_WRITE) return DosError::AccessDenied;
    const std::size_t want = std::min<std::size_t>(buffer.size(), 0xFFFF);
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::read(f->fd, buffer.data() + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) break;
            return DosError::ReadFault;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::uint16_t>(done);
}

DosResult<std::uint16_t> HostDos::write(std::uint16_t handle, std::span<const std::uint8_t> data) {
    OpenFile* f = handleOf(handle);
    if (!f) return DosError::InvalidHandle;
    if (f->access == OPEN_READ) return DosError::AccessDenied;
    DriveEntry& drive = state_.drives[f->drive];
    // The file's size and position matter to a zero-byte write and to a size-limited drive only.
    struct stat st {};
    off_t pos = 0;
    if (data.empty() || (drive.flags & DF_SIZE_LIMIT)) {
        if (::fstat(f->fd, &st) != 0) return DosError::WriteFault;
        pos = ::lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0) return DosError::WriteFault;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto at = static_cast<std::uint64_t>(pos);
    f->written = true;
    if (data.empty()) {
        // Zero bytes: the file ends (or is extended) at the current position.
        if (at > size && (drive.flags & DF_SIZE_LIMIT) && drive.bytesUsed + (at - size) > drive.sizeLimit)
            return static_cast<std::uint16_t>(0);
        if (::ftruncate(f->fd, pos) != 0) return DosError::WriteFault;
        if (drive.flags & DF_SIZE_LIMIT) {
            if (at > size) drive.bytesUsed += at - size;
            else accountRelease(f->drive, size - at);
        }
        return static_cast<std::uint16_t>(0);
    }
    std::size_t want = std::min<std::size_t>(data.size(), 0xFFFF);
    if (drive.flags & DF_SIZE_LIMIT) {
        // Bytes over existing data are free; new data counts against the drive's limit.
        const std::uint64_t overwrite = at < size ? std::min<std::uint64_t>(size - at, want) : 0;
        const std::uint64_t gap = at > size ? at - size : 0;
        const std::uint64_t left = drive.bytesUsed < drive.sizeLimit ? drive.sizeLimit - drive.bytesUsed : 0;
        const std::uint64_t newBytes = want - overwrite + gap;
        if (newBytes > left) want = left > gap ? static_cast<std::size_t>(overwrite + (left - gap)) : static_cast<std::size_t>(overwrite);
    }
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::write(f->fd, data.data() + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done) break;
            return DosError::WriteFault;
        }
        done += static_cast<std::size_t>(n);
    }
    if (drive.flags & DF_SIZE_LIMIT) {
        const std::uint64_t end = at + done;
        if (end > size) drive.bytesUsed += end - size;
    }
    return static_cast<std::uint16_t>(done);
}

DosResult<std::uint32_t> HostDos::seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) {
    OpenFile* f = handleOf(handle);
    if (!f) return DosError::InvalidHandle;
    off_t target = 0;
    switch (origin) {
    case SeekOrigin::Start: target = static_cast<off_t>(offset); break;
    case SeekOrigin::Current: {
        const off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
        target = cur + static_cast<std::int32_t>(offset);
        break;
    }
    case SeekOrigin::End: {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return DosError::InvalidHandle;
        target = st.st_size + static_cast<std::int32_t>(offset);
        break;
    }
    default: return DosError::InvalidFunction;
    }
    if (target < 0) return DosError::Seek;
    if (::lseek(f->fd, target, SEEK_SET) < 0) return DosError::Seek;
    return static_cast<std::uint32_t>(std::min<off_t>(target, 0xFFFFFFFF));
}

DosStatus HostDos::close(std::uint16_t handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::InvalidHandle;
    OpenFile f = std::move(it->second);
    files_.erase(it);
    ::close(f.fd);
    if (f.written) {
        // A changed file carries the archive bit again.
        if (const auto kept = readDosAttrib(f.hostPath); kept && !(*kept & DA_ARCHIVE))
            keepDosAttrib(f.hostPath, static_cast<std::uint8_t>(*kept | DA_ARCHIVE));
        noteChanged(parentHost(f.hostPath), baseName(f.hostPath));
    }
    return DosError::None;
}

DosResult<DosDateTime> HostDos::getFileTime(std::uint16_t handle) {
    OpenFile* f = handleOf(handle);
    if (!f) return DosError::InvalidHandle;
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return DosError::InvalidHandle;
    return packTime(st.st_mtime);
}

DosStatus HostDos::setFileTime(std::uint16_t handle, DosDateTime stamp) {
    OpenFile* f = handleOf(handle);
    if (!f) return DosError::InvalidHandle;
    const std::time_t t = unpackTime(stamp);
    if (t == static_cast<std::time_t>(-1)) return DosError::InvalidData;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::futimens(f->fd, times) != 0) return fromErrno(errno);
    noteChanged(parentHost(f->hostPath), baseName(f->hostPath));
    return DosError::None;
}

// ---------------------------------------------------------------- names and labels

ParseResult HostDos::parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) {
    return parseFcbName(text, flags, fcb,
                        [](std::uint8_t drive, const void* ctx) {
                            return driveExists(*static_cast<const DosState*>(ctx), drive - 1);
                        },
                        &state_);
}

// A host directory drive has no volume label and cannot hold one: DOS answers FFh as on a
// redirected drive.
std::uint8_t HostDos::fcbCreateVolume(std::uint8_t, const char (&)[11]) { return 0xFF; }
std::uint8_t HostDos::fcbDeleteVolume(std::uint8_t, const char (&)[11]) { return 0xFF; }
std::uint8_t HostDos::fcbRenameVolume(std::uint8_t, const char (&)[11], const char (&)[11]) { return 0xFF; }

// ---------------------------------------------------------------- memory

DosResult<MemoryBlock> HostDos::allocate(std::uint16_t paragraphs, std::uint16_t& largest) {
    std::uint32_t best = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (b.used) continue;
        if (b.paragraphs >= paragraphs && paragraphs > 0) {
            const std::uint16_t seg = b.segment;
            if (b.paragraphs > paragraphs) {
                const Block rest{static_cast<std::uint16_t>(b.segment + paragraphs), b.paragraphs - paragraphs, false};
                b.paragraphs = paragraphs;
                b.used = true;
                blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
            } else {
                b.used = true;
            }
            largest = paragraphs;
            return MemoryBlock{seg};
        }
        best = std::max(best, b.paragraphs);
    }
    largest = static_cast<std::uint16_t>(std::min<std::uint32_t>(best, 0xFFFF));
    return DosError::NotEnoughMemory;
}

DosStatus HostDos::freeBlock(std::uint16_t segment) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].segment != segment || !blocks_[i].used) continue;
        blocks_[i].used = false;
        if (i + 1 < blocks_.size() && !blocks_[i + 1].used) {
            blocks_[i].paragraphs += blocks_[i + 1].paragraphs;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        if (i > 0 && !blocks_[i - 1].used) {
            blocks_[i - 1].paragraphs += blocks_[i].paragraphs;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return DosError::None;
    }
    return DosError::InvalidBlock;
}

DosStatus HostDos::resizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (b.segment != segment || !b.used) continue;
        const bool nextFree = i + 1 < blocks_.size() && !blocks_[i + 1].used;
        const std::uint32_t room = b.paragraphs + (nextFree ? blocks_[i + 1].paragraphs : 0);
        if (paragraphs > room) {
            largest = static_cast<std::uint16_t>(std::min<std::uint32_t>(room, 0xFFFF));
            return DosError::NotEnoughMemory;
        }
        if (nextFree) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        Block& block = blocks_[i];
        const std::uint32_t spare = room - paragraphs;
        block.paragraphs = paragraphs;
        if (spare > 0 && (nextFree || spare > 0)) {
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           Block{static_cast<std::uint16_t>(segment + paragraphs), spare, false});
            // merge with a free block that may follow
            if (i + 2 < blocks_.size() && !blocks_[i + 2].used) {
                blocks_[i + 1].paragraphs += blocks_[i + 2].paragraphs;
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            }
        }
        largest = paragraphs;
        return DosError::None;
    }
    return DosError::InvalidBlock;
}

std::uint16_t HostDos::programSegment() const { return memoryBase_; }

std::uint8_t* HostDos::memoryAt(std::uint16_t segment, std::size_t bytes) {
    if (segment < memoryBase_) return nullptr;
    const std::size_t off = static_cast<std::size_t>(segment - memoryBase_) * 16;
    if (off > memorySize_ || bytes > memorySize_ - off) return nullptr;
    return memory_.get() + off;
}

// ---------------------------------------------------------------- vectors

FarPtr HostDos::getVector(std::uint8_t number) const { return vectors_[number]; }

void HostDos::setVector(std::uint8_t number, FarPtr handler) { vectors_[number] = handler; }

const std::uint8_t* HostDos::bytesAt(FarPtr address, std::size_t bytes) const {
    if (address.segment == kSystemSegment) {
        if (address.offset > systemArea_.size() || bytes > systemArea_.size() - address.offset) return nullptr;
        return systemArea_.data() + address.offset;
    }
    if (address.segment < memoryBase_) return nullptr;
    const std::size_t off = static_cast<std::size_t>(address.segment - memoryBase_) * 16 + address.offset;
    if (off > memorySize_ || bytes > memorySize_ - off) return nullptr;
    return memory_.get() + off;
}

DosResult<std::size_t> HostDos::convertUnicode(std::span<const std::uint16_t> text,
                                               std::span<std::uint8_t> out) const {
    if (!profile_.unicodeConverter) return DosError::InvalidFunction;
    return Utf16ToCp932{}.convert(text, out);
}

}  // namespace vx::host
