// The DOS services over host directories: the drive table and DOS state live in DosState (the
// loader's memory), everything else (open files, searches, directory listings, conventional
// memory, interrupt vectors) belongs to one launcher run and lives here.
#pragma once

#include "platform/dos.h"
#include "platform/dos_state.h"
#include "platform/host/cp932_unicode.h"
#include "platform/host/names.h"
#include "platform/profile.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::host {

struct Listing;
struct DirHandle;
struct ReadAhead;

class HostDos final : public Dos {
public:
    HostDos(DosState& state, const MachineProfile& profile);
    ~HostDos() override;
    HostDos(const HostDos&) = delete;
    HostDos& operator=(const HostDos&) = delete;

    std::uint8_t selectDrive(std::uint8_t drive) override;
    std::uint8_t currentDrive() const override;
    DosResult<std::string> currentDirectory(std::uint8_t drive, bool longNames) override;
    DosResult<DiskFree> diskFree(std::uint8_t drive) override;
    DosResult<bool> isRemovable(std::uint8_t drive) override;
    DosResult<DosDriveParameters> driveParameters(std::uint8_t drive) override;
    DosResult<DosExtendedDriveParameters> extendedDriveParameters(std::uint8_t drive) override;
    void resetDisk() override;
    // The drives of the table marked ",cdrom": the first of them and the letters up to the last.
    CdromDrives cdromDrives() const override;
    bool isDirectoryLink(std::string_view path) override;

    DosStatus changeDirectory(std::string_view path, bool longNames) override;
    DosStatus makeDirectory(std::string_view path, bool longNames) override;
    DosStatus removeDirectory(std::string_view path, bool longNames) override;

    DosStatus findFirst(std::string_view pattern, std::uint8_t attrMask, DosFindRecord& record) override;
    DosStatus findNext(DosFindRecord& record) override;
    DosResult<std::uint16_t> longFindFirst(std::string_view pattern, std::uint8_t allowed, std::uint8_t required,
                                           bool dosTimes, DosLongFindRecord& record) override;
    DosStatus longFindNext(std::uint16_t handle, bool dosTimes, DosLongFindRecord& record) override;
    DosStatus longFindClose(std::uint16_t handle) override;

    DosResult<std::uint16_t> open(std::string_view path, std::uint8_t mode) override;
    DosResult<std::uint16_t> create(std::string_view path, std::uint8_t attr) override;
    DosResult<std::uint16_t> createNew(std::string_view path, std::uint8_t attr) override;
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view path, std::uint8_t mode, std::uint8_t attr,
                                               std::uint16_t action, bool longNames) override;
    DosStatus deleteFile(std::string_view path, bool longNames) override;
    DosStatus rename(std::string_view from, std::string_view to, bool longNames) override;
    DosResult<std::uint16_t> getAttributes(std::string_view path, bool longNames) override;
    DosStatus setAttributes(std::string_view path, std::uint16_t attr, bool longNames) override;

    DosResult<std::uint16_t> read(std::uint16_t handle, std::span<std::uint8_t> buffer) override;
    DosResult<std::uint16_t> write(std::uint16_t handle, std::span<const std::uint8_t> data) override;
    DosResult<std::uint32_t> seek(std::uint16_t handle, std::uint32_t offset, SeekOrigin origin) override;
    DosStatus close(std::uint16_t handle) override;
    DosResult<DosDateTime> getFileTime(std::uint16_t handle) override;
    DosStatus setFileTime(std::uint16_t handle, DosDateTime stamp) override;

    ParseResult parseFileName(std::string_view text, std::uint8_t flags, FcbName& fcb) override;

    std::uint8_t fcbCreateVolume(std::uint8_t drive, const char (&name)[11]) override;
    std::uint8_t fcbDeleteVolume(std::uint8_t drive, const char (&name)[11]) override;
    std::uint8_t fcbRenameVolume(std::uint8_t drive, const char (&oldName)[11], const char (&newName)[11]) override;

    DosResult<MemoryBlock> allocate(std::uint16_t paragraphs, std::uint16_t& largest) override;
    DosStatus freeBlock(std::uint16_t segment) override;
    DosStatus resizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) override;
    std::uint8_t* memoryAt(std::uint16_t segment, std::size_t bytes) override;
    std::uint16_t programSegment() const override;

    FarPtr getVector(std::uint8_t number) const override;
    void setVector(std::uint8_t number, FarPtr handler) override;
    const std::uint8_t* bytesAt(FarPtr address, std::size_t bytes) const override;
    DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t> text,
                                          std::span<std::uint8_t> out) const override;

    DosResult<std::string> hostPathOf(std::string_view dosPath) override;
    DosResult<std::string> dosPathOf(std::string_view hostPath, bool longNames) override;
    // Resolves the directory of an absolute DOS path ("C:\TMP\EXP") and keeps it among the
    // DOS state's known directories, so that the next launcher need not resolve it again; with
    // readAhead that launcher also reads the directory ahead as it starts. False when it does not
    // resolve to a directory or no place is left.
    bool publishDirectory(std::string_view dosDirectory, bool readAhead = false);
    // True once a listing was made from the directory read ahead at start.
    bool readAheadServed() const { return finishedAhead_ != nullptr; }
    // True while the directory read ahead at start holds its names and no listing took them yet.
    bool readAheadNamed() const;

    // At most this many entries of listings that only waiting searches hold (those unused for
    // longest give theirs up first and go on from their names).
    void boundSearchListings(std::size_t entries) { searchEntriesHeld_ = entries; }

    // The user-defined-area table, for the screen.
    const NameCodec& names() const { return names_; }

    // Where a DOS path leads: the drive, the existing host directory that holds its last
    // component, and that component (DOS bytes; host bytes when the path was a host path).
    struct Place {
        int drive = 0;
        std::string dirRelative;  // below the drive's root
        std::string last;         // empty: the directory itself
        bool hostForm = false;
        bool viaLink = false;     // a directory on the way was reached through a symbolic link
        bool dirKnown = false;    // dir holds the state of the directory that holds `last`
        struct stat dir {};
    };

private:
    struct OpenFile {
        int fd = -1;
        int drive = 0;
        std::uint8_t access = 0;
        bool written = false;
        std::string hostPath;
    };
    // A search of find first/next. Its record holds its position: an index into the listing the
    // search began with, which only grows at its end and marks removed entries in place, so the
    // position stays right whatever is done in the directory. When too many waiting searches hold
    // listings of their own, the oldest keep only the host names of their entries (same indexes)
    // and look each name up in the directory's current listing as they go on.
    struct SearchSlot {
        std::string hostDir;
        bool subdirectory = false;
        std::shared_ptr<Listing> listing;  // null once the search keeps only its names
        std::vector<std::string> names;    // the host names of its entries, by position
        std::size_t limit = 0;             // entries added after the search began are not its own
        std::list<std::uint32_t>::iterator use;  // its place in searchUse_
    };
    struct LongSearch {
        std::shared_ptr<Listing> listing;
        std::size_t limit = 0;
        std::size_t next = 0;
        std::string pattern;  // upper case
        std::uint8_t allowed = 0;
        std::uint8_t required = 0;
    };
    struct Block {
        std::uint16_t segment;
        std::uint32_t paragraphs;
        bool used;
    };

    DosResult<Place> place(std::string_view path);
    // The host name of an existing entry of hostDir called dosName (alias or long name), or empty.
    // known: the directory's state when the caller has just looked at it.
    std::string lookupChild(const std::string& hostDir, std::string_view dosName, const struct stat* known = nullptr);
    // The host path of an existing file or directory.
    DosResult<std::string> existing(std::string_view path);
    DosResult<std::string> existing(const Place& p);
    // The host name for a new entry called name.
    DosResult<std::string> newHostName(std::string_view name, bool longNames, bool hostForm);
    std::string hostDirOf(const Place& p) const;
    std::string driveRoot(int drive) const;
    int resolveDrive(std::uint8_t drive) const;
    bool longNamesAvailable() const;  // 0 = default, 1 = A:; -1 when it does not exist

    std::shared_ptr<Listing> buildListing(const std::string& hostDir, bool subdirectory, DosError& error);
    KnownDirectory* knownSlot(int drive, std::string_view below, bool readAhead);
    void startReadAhead(const std::string& hostDir, dev_t dev, ino_t ino);
    bool takeReadAhead(const std::string& hostDir, Listing& l, std::vector<std::string>& names);
    void useLooks(Listing& l, std::size_t first);
    // The names of hostDir whose aliases have the extension ext (see basisExtension): the current
    // listing when there is one, else only the names of that extension read now (their aliases are
    // the ones the whole listing gives them, as an alias depends only on names of its extension),
    // else, when the directory changed since such names were handed out, the whole listing.
    // dir: the directory's state, just looked at.
    std::shared_ptr<Listing> namesWithExtension(const std::string& hostDir, const std::string& ext,
                                                const struct stat& dir);
    std::shared_ptr<Listing> buildExtensionListing(const std::string& hostDir, const std::string& ext);
    // The alias of the existing entry hostName of hostDir, or nullopt when the directory does not
    // hold it (or cannot be read).
    std::optional<std::string> aliasOf(const std::string& hostDir, std::string_view hostName);
    void adoptAliases(Listing& fresh, const Listing& previous);
    std::shared_ptr<Listing> cachedListing(const std::string& hostDir, bool& fresh, const struct stat* known = nullptr);
    // The listing a new search walks: the cached one when it can be trusted to hold what the
    // directory holds, else one read now.
    std::shared_ptr<Listing> searchListing(const std::string& hostDir, bool subdirectory, DosError& error,
                                           const struct stat* known = nullptr);
    void cacheListing(const std::string& hostDir, std::shared_ptr<Listing> listing);
    // Waiting searches whose listings are no longer cached keep only their names past a bound.
    void boundSearchMemory();
    void endSearch(std::map<std::uint32_t, SearchSlot>::iterator it);
    // The cached listing of hostDir when the directory has not changed since, else nullptr.
    std::shared_ptr<Listing> currentListing(const std::string& hostDir, const struct stat* known = nullptr);
    void forget(const std::string& hostDir);
    Listing* followChange(const std::shared_ptr<Listing>& before, const std::string& hostDir);
    void noteRemoved(const std::shared_ptr<Listing>& before, const std::string& hostDir, std::string_view hostName);
    void noteAdded(const std::shared_ptr<Listing>& before, const std::string& hostDir, const std::string& hostName);
    void noteChanged(const std::string& hostDir, std::string_view hostName);
    bool isSubdirectory(const std::string& hostDir) const;
    // hostPath below the root of drive, or nullopt when that root does not hold it.
    std::optional<std::string> relativeTo(int drive, const std::string& hostPath) const;

    DosResult<ExtendedOpenResult> openOrCreate(std::string_view path, std::uint8_t access, std::uint8_t attr,
                                               std::uint16_t action, bool longNames);
    DosResult<std::uint16_t> addHandle(OpenFile file);
    OpenFile* handleOf(std::uint16_t handle);
    void accountRelease(int drive, std::uint64_t bytes);

    DosState& state_;
    MachineProfile profile_;
    NameCodec names_;
    std::map<std::uint16_t, OpenFile> files_;
    std::unordered_map<std::string, std::shared_ptr<Listing>> dirCache_;
    std::unordered_map<std::string, std::shared_ptr<Listing>> stale_;  // replaced listings, for their aliases
    std::map<std::uint32_t, SearchSlot> searches_;
    std::list<std::uint32_t> searchUse_;  // search ids, the longest unused first
    std::uint32_t nextSearch_ = 1;
    std::uint32_t searchesSinceBound_ = 0;
    std::size_t searchEntriesHeld_;
    std::unique_ptr<DirHandle> statDir_;  // the directory whose entries were looked at last
    std::unique_ptr<ReadAhead> readAhead_;  // the start directory, read while the launcher starts
    std::unique_ptr<ReadAhead> finishedAhead_;  // one that served, its thread perhaps still ending
    std::map<std::uint16_t, LongSearch> longSearches_;
    // The directories a path's text led to, by drive, starting directory and text; forgotten
    // whenever this run removes or renames a directory or a link.
    struct ResolvedPrefix {
        std::vector<std::string> hostComps;
        std::string relative;
        bool viaLink = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::unordered_map<std::string, ResolvedPrefix> prefixes_;
    // Listings of some names of a directory only (by directory, then by alias extension): their
    // aliases are handed out like those of whole listings and carry over to the whole listing.
    std::unordered_map<std::string, std::map<std::string, std::shared_ptr<Listing>>> partial_;
    // Conventional memory, zero-filled pages that the host gives only when first touched.
    struct FreeBytes {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], FreeBytes> memory_;
    std::size_t memorySize_ = 0;
    std::uint16_t memoryBase_ = 0;
    std::vector<Block> blocks_;
    std::array<FarPtr, 256> vectors_{};
    std::array<std::uint8_t, 64> systemArea_{};
};

}  // namespace vx::host
