/*
 * Keeps one fixed-size block that holds a newest-first list of typed texts, the window paths and a
 * copy of the live settings. historyInit places the block in a named expanded-memory page or,
 * failing that, in conventional memory, and until it has succeeded the list operations find
 * nothing. Methods that touch the block map it through an Access object, work on its raw bytes by
 * offset and unmap it on leaving. historySuspend and historyClose copy the settings in and, where
 * the configuration asks for it, write the block to a file that a later historyInit reads into a
 * fresh block.
 */
#include "launcher/core/history_store.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// A record is a length byte, a type byte, two 16-bit values at offsets 2 and 4, then the text
// without a terminator. Records follow each other without gaps, so a record with a 5-byte text
// takes 11 bytes, and a length byte of 0 ends the list.
constexpr std::size_t kRecordHeader = 6;
// Offsets of the settings fields.
constexpr std::size_t kSetDrvmode = 0x3EC0;
constexpr std::size_t kSetOptionWord2 = 0x3F00;
constexpr std::size_t kSetWindowSwap = 0x3F02;
constexpr std::size_t kSetSwid = 0x3F04;
constexpr std::size_t kSetFdt = 0x3F07;
constexpr std::size_t kSetTree = 0x3F0A;
constexpr std::size_t kSetSortModes = 0x3F0D;
constexpr std::size_t kSetMasks = 0x3F10;
// Twelve characters, the length of an 8.3 name, and a zero. Three such slots from 3F10h fill the
// space exactly up to the next field at 3F37h.
constexpr std::size_t kMaskSlot = 13;
constexpr std::size_t kSetSortMode0Again = 0x3F37;
constexpr std::size_t kSetViewm = 0x3F38;
constexpr std::size_t kOffsetOptionWord2 = 0x010;  // config area block offset

// Assembled byte by byte, low byte first, because a record may start at an odd offset after a text
// of odd length.
std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void setWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool isLead(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// The longest prefix of text of at most max bytes that does not split a double-byte character.
std::size_t wholeCharacters(std::string_view text, std::size_t max) {
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = isLead(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
        // A double-byte character that would cross the limit is left out whole: with 4 bytes taken
        // and max 5, a lead byte next gives 4 + 2 > 5 and the result is 4. A lead byte that ends
        // the text without its second byte is dropped too.
        if (n + len > max || n + len > text.size()) break;
        n += len;
    }
    return n;
}

// Makes a block read from a file or found in memory safe to walk: the record list ends with a
// zero length byte before 3E00h, and each window path is zero-terminated inside its slot.
void repairBlock(std::uint8_t* b) {
    std::size_t off = 0;
    while (off < kHistoryListEnd && b[off] != 0) {
        const std::size_t next = off + kRecordHeader + b[off];
        // A record that reaches the end of the list area is cut together with all after it. At
        // offset 3DF0h a length of 20 gives 3DF0h + 6 + 14h = 3E0Ah, so its length byte becomes
        // the end marker.
        if (next >= kHistoryListEnd) {
            b[off] = 0;
            break;
        }
        off = next;
    }
    for (std::size_t w = 0; w < kWindowCount; ++w) b[kHistoryWindowPaths + w * kHistoryPathSlot + kHistoryPathSlot - 1] = 0;
}

}  // namespace

// ems may be null, in which case historyInit goes straight to conventional memory, and beep may be
// empty, which historyRecall checks before calling it.
HistoryStore::HistoryStore(LauncherState& state, Dos& dos, ExpandedMemory* ems, HistoryMemory& memory,
                           std::string homeDirectory, std::function<void()> beep)
    : state_(state), cfg_(state.config), dos_(dos), ems_(ems), memory_(memory),
      home_(std::move(homeDirectory)), beep_(std::move(beep)) {}

// Maps the block for the length of one operation: an expanded-memory page is mapped into physical
// page 0 with the manager's mapping saved before and restored after.
class HistoryStore::Access {
public:
    // block() is null when there is no block or it cannot be mapped, so callers test it before
    // use. The pointer is good only while this object lives; results that outlast it have to be
    // copied out.
    explicit Access(HistoryStore& s) : s_(s), block_(s.mapBlock()) {}
    ~Access() {
        if (block_ != nullptr) s_.unmapBlock();
    }
    // A copy would restore the page map a second time.
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    std::uint8_t* block() const { return block_; }

private:
    HistoryStore& s_;
    std::uint8_t* block_;
};

std::uint8_t* HistoryStore::mapBlock() {
    switch (location_) {
        case Location::Conventional:
            return conventional_;
        case Location::Expanded: {
            // The manager keeps one saved map per handle, so a second Access must not be opened
            // while one is alive. Helpers such as search and saveSettings take the block pointer
            // for that reason instead of mapping it themselves.
            if (ems_->savePageMap(handle_) != EmsStatus::Ok) return nullptr;
            std::uint8_t* frame = nullptr;
            if (ems_->mapPage(handle_, 0, 0) == EmsStatus::Ok) frame = ems_->frame(frameSegment_);
            // The destructor of Access skips unmapping for a null block, so a map saved before a
            // failed mapping has to be restored here.
            if (frame == nullptr) ems_->restorePageMap(handle_);
            return frame;
        }
        case Location::None:
            break;
    }
    return nullptr;
}

void HistoryStore::unmapBlock() {
    if (location_ == Location::Expanded) ems_->restorePageMap(handle_);
}

std::string HistoryStore::siblingPath(std::string_view name) const {
    const std::string_view save = cfg_.X_save();
    // No separator is added between directory and name, so the directory text has to end with its
    // own.
    std::string path(save.empty() ? std::string_view(home_) : save);
    path += name;
    return path;
}

std::string HistoryStore::filePath() const { return siblingPath(kHistoryFileName); }

void HistoryStore::historyInit() {
    // A block already in place is kept, so a repeated call does nothing. After historySuspend has
    // given up a conventional block, the same call takes a new one and reads the file again.
    if (location_ != Location::None) return;
    bool fresh = false;

    // Expanded memory: the named page, or a new page given the name.
    if (ems_ != nullptr && ems_->present() && ems_->status() == EmsStatus::Ok) {
        std::array<EmsMappablePage, 64> pages{};
        std::size_t count = 0;
        bool haveFrame = false;
        if (ems_->mappableAddressArray(pages, count) == EmsStatus::Ok) {
            for (std::size_t i = 0; i < std::min(count, pages.size()); ++i) {
                if (pages[i].physicalPage == 0) {
                    frameSegment_ = pages[i].segment;
                    haveFrame = true;
                    break;
                }
            }
        }
        if (haveFrame) {
            const EmsName name = makeEmsName(kHistoryHandleName.data());
            std::uint16_t handle = 0;
            // A page found under the name still holds its list, so fresh stays false and the file,
            // which may be older, is not read over it.
            if (ems_->searchHandleName(name, handle) == EmsStatus::Ok) {
                handle_ = handle;
                location_ = Location::Expanded;
            } else if (ems_->allocatePages(1, handle) == EmsStatus::Ok) {
                if (ems_->setHandleName(handle, name) == EmsStatus::Ok) {
                    handle_ = handle;
                    location_ = Location::Expanded;
                    fresh = true;
                } else {
                    ems_->deallocatePages(handle);  // an unnamed page could never be found again
                }
            }
        }
        if (location_ == Location::Expanded) {
            Access probe(*this);
            if (probe.block() == nullptr) location_ = Location::None;  // cannot be mapped: no use
        }
    }
    // Conventional memory, when the work buffer can spare it.
    if (location_ == Location::None) {
        conventional_ = memory_.takeHistoryBlock();
        if (conventional_ == nullptr) return;
        location_ = Location::Conventional;
        fresh = true;
    }

    Access access(*this);
    std::uint8_t* b = access.block();
    if (b == nullptr) return;
    // The block is repaired before anything walks it, whether it came from the file or was found
    // in memory. The settings are taken over only if the stamp equals the signature of the present
    // configuration; the list and window paths stay usable either way.
    if (fresh) loadFile(b);
    repairBlock(b);
    if (stampMatches(b)) loadSettings(b);
}

void HistoryStore::loadFile(std::uint8_t* b) {
    // A zeroed block is already a valid empty history, so a missing file needs no further
    // handling.
    std::memset(b, 0, kHistoryBlockSize);
    // A complete new file is left under the other name only when the launcher stopped between
    // removing the old file and renaming the new one.
    auto h = dos_.open(filePath(), OPEN_READ);
    if (!h) h = dos_.open(siblingPath(kHistoryNewFileName), OPEN_READ);
    if (!h) return;
    std::size_t got = 0;
    while (got < kHistoryBlockSize) {
        auto n = dos_.read(*h, std::span<std::uint8_t>(b + got, kHistoryBlockSize - got));
        if (!n || *n == 0) break;
        got += *n;
    }
    dos_.close(*h);
    // What the file did not hold is empty; the list and the paths are cut where it ended.
    if (got < kHistoryBlockSize) std::memset(b + got, 0, kHistoryBlockSize - got);
}

// Writes the whole block to a second file first and replaces the old one only after every byte was
// written and the close succeeded.
void HistoryStore::writeFile(const std::uint8_t* b) {
    const bool longNames = state_.longNames();
    const std::string target = filePath();
    const std::string temp = siblingPath(kHistoryNewFileName);
    auto h = dos_.create(temp, 0);
    if (!h) return;
    std::size_t put = 0;
    bool failed = false;
    while (put < kHistoryBlockSize) {
        auto n = dos_.write(*h, std::span<const std::uint8_t>(b + put, kHistoryBlockSize - put));
        // A write that succeeds with 0 bytes means the disk is full; without this test the loop
        // would not end.
        if (!n || *n == 0) {
            failed = true;
            break;
        }
        put += *n;
    }
    if (!ok(dos_.close(*h))) failed = true;
    if (failed) {
        // The old file stays as it was; the half-written one goes.
        dos_.deleteFile(temp, longNames);
        return;
    }
    // The old file has to go first because a DOS rename does not replace an existing file. From
    // here until the rename the complete new file exists only under the temporary name, where
    // loadFile looks second.
    dos_.deleteFile(target, longNames);
    dos_.rename(temp, target, longNames);
}

bool HistoryStore::stampMatches(const std::uint8_t* b) const {
    return std::memcmp(b + kHistoryStamp, cfg_.bytes().data() + kOffsetSignature, kHistoryStampSize) == 0;
}

// Puts the signature and the live settings into the block at the offsets loadSettings reads.
// Fields and paths are cleared before the copy, so no rest of a longer earlier text remains and
// the last byte stays zero.
void HistoryStore::saveSettings(std::uint8_t* b) {
    std::memcpy(b + kHistoryStamp, cfg_.bytes().data() + kOffsetSignature, kHistoryStampSize);
    const auto drv = cfg_.Drvmode();
    std::copy(drv.begin(), drv.end(), b + kSetDrvmode);
    setWord(b + kSetOptionWord2, cfg_.wordAtOffset(kOffsetOptionWord2));
    setWord(b + kSetWindowSwap, state_.windowSwap);
    const auto swid = cfg_.X_swid();
    const auto fdt = cfg_.X_fdt();
    const auto tree = cfg_.X_tree();
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        b[kSetSwid + w] = w < swid.size() ? swid[w] : 0;
        b[kSetFdt + w] = w < fdt.size() ? fdt[w] : 0;
        b[kSetTree + w] = w < tree.size() ? tree[w] : 0;
        b[kSetSortModes + w] = state_.windows[w].sortMode;
        std::uint8_t* slot = b + kSetMasks + w * kMaskSlot;
        std::memset(slot, 0, kMaskSlot);
        const std::string_view mask = state_.windows[w].mask.view();
        std::memcpy(slot, mask.data(), std::min(mask.size(), kMaskSlot - 1));
    }
    b[kSetSortMode0Again] = state_.windows[0].sortMode;
    setWord(b + kSetViewm, cfg_.X_viewm());
    std::memset(b + kHistoryViewerPath, 0, kHistoryViewerPathSize);
    std::memcpy(b + kHistoryViewerPath, viewerPath_.data(), std::min(viewerPath().size(), kHistoryViewerPathSize - 1));
}

// Reverses saveSettings into the configuration and the window state; historyInit calls it only
// after the stamp has matched. Text lengths are bounded by the slot size, since a slot need not
// contain a terminator.
void HistoryStore::loadSettings(const std::uint8_t* b) {
    auto drv = cfg_.Drvmode();
    std::copy_n(b + kSetDrvmode, std::min<std::size_t>(drv.size(), 27), drv.begin());
    cfg_.setWordAtOffset(kOffsetOptionWord2, word(b + kSetOptionWord2));
    state_.windowSwap = word(b + kSetWindowSwap) & 1;
    auto swid = cfg_.X_swid();
    auto fdt = cfg_.X_fdt();
    auto tree = cfg_.X_tree();
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        if (w < swid.size()) swid[w] = b[kSetSwid + w];
        if (w < fdt.size()) fdt[w] = b[kSetFdt + w];
        if (w < tree.size()) tree[w] = b[kSetTree + w];
        state_.windows[w].sortMode = b[kSetSortModes + w];
        const char* slot = reinterpret_cast<const char*>(b + kSetMasks + w * kMaskSlot);
        state_.windows[w].mask.assign(std::string_view(slot, ::strnlen(slot, kMaskSlot - 1)));
    }
    cfg_.set_X_viewm(word(b + kSetViewm));
    const char* vp = reinterpret_cast<const char*>(b + kHistoryViewerPath);
    setViewerPath(std::string_view(vp, ::strnlen(vp, kHistoryViewerPathSize - 1)));
}

void HistoryStore::setViewerPath(std::string_view path) {
    const std::size_t n = wholeCharacters(path, kHistoryViewerPathSize - 1);
    std::memcpy(viewerPath_.data(), path.data(), n);
    viewerPath_[n] = 0;
}

// Walks from the newest record and compares length, type and exact bytes. Without a match, offset
// tells historyAdd where to end the old list: at the end marker, or at the first record that must
// be dropped to make room. An empty or overlong text returns the default result, whose offset
// means nothing.
HistoryStore::Found HistoryStore::search(const std::uint8_t* b, std::string_view text, std::uint8_t type) const {
    Found r;
    const std::size_t len = text.size();
    if (len == 0 || len > kHistoryMaxText) return r;
    // Leaves room for the new record and the end marker below 3E00h. For a 10-byte text the bound
    // is 3DEFh; a marker at 3DEEh, the last offset allowed, moves up by 16 bytes to 3DFEh.
    const std::size_t bound = 0x3DF9 - len;
    std::size_t off = 0;
    while (true) {
        const std::size_t l = b[off];
        if (l == 0) {
            r.offset = off;
            return r;
        }
        if (l == len && b[off + 1] == type && std::memcmp(b + off + kRecordHeader, text.data(), len) == 0) {
            r.found = true;
            r.offset = off;
            return r;
        }
        const std::size_t next = off + kRecordHeader + l;
        if (next >= bound) {
            r.offset = off;  // the overflow point: this record and all after it make room
            return r;
        }
        off = next;
    }
}

// Puts the text at the front of the list, so the order is always most recent use first. A text
// already present under the same type keeps its two values and is moved rather than duplicated.
void HistoryStore::historyAdd(std::string_view text, std::uint8_t type) {
    if (text.empty() || text.size() > kHistoryMaxText) return;
    Access access(*this);
    std::uint8_t* b = access.block();
    if (b == nullptr) return;
    const Found f = search(b, text, type);
    const std::size_t len = text.size();
    HistoryValues v;
    if (f.found) {
        v.a = word(b + f.offset + 2);
        v.b = word(b + f.offset + 4);
        // The records before it move up over it.
        std::memmove(b + kRecordHeader + len, b, f.offset);
    } else {
        b[f.offset] = 0;  // the end marker, or the cut at the overflow record
        // The extra byte carries the end marker along. At an overflow the marker has just replaced
        // a length byte, so that record and the older ones behind it are lost.
        std::memmove(b + kRecordHeader + len, b, f.offset + 1);
    }
    b[0] = static_cast<std::uint8_t>(len);
    b[1] = type;
    setWord(b + 2, v.a);
    setWord(b + 4, v.b);
    std::memcpy(b + kRecordHeader, text.data(), len);
}

// Changes the values in place without moving the record to the front; a text that is not in the
// list is ignored.
void HistoryStore::historySetValues(std::string_view text, std::uint8_t type, std::uint16_t a, std::uint16_t b) {
    Access access(*this);
    std::uint8_t* blk = access.block();
    if (blk == nullptr) return;
    const Found f = search(blk, text, type);
    if (!f.found) return;
    setWord(blk + f.offset + 2, a);
    setWord(blk + f.offset + 4, b);
}

std::optional<HistoryValues> HistoryStore::historyGetValues(std::string_view text, std::uint8_t type) {
    Access access(*this);
    const std::uint8_t* b = access.block();
    if (b == nullptr) return std::nullopt;
    const Found f = search(b, text, type);
    if (!f.found) return std::nullopt;
    return HistoryValues{word(b + f.offset + 2), word(b + f.offset + 4)};
}

// n counts from 1, the newest record of this type; records of other types are passed over without
// counting. The text is returned as a copy because the block is unmapped on return. An empty
// string means there is no such record.
std::string HistoryStore::historyGetNth(std::uint8_t type, std::size_t n) {
    Access access(*this);
    const std::uint8_t* b = access.block();
    if (b == nullptr || n == 0) return {};
    std::size_t off = 0;
    while (off < kHistoryListEnd && b[off] != 0) {
        const std::size_t l = b[off];
        if (off + kRecordHeader + l >= kHistoryListEnd) break;
        if (b[off + 1] == type && --n == 0) {
            return std::string(reinterpret_cast<const char*>(b + off + kRecordHeader), l);
        }
        off += kRecordHeader + l;
    }
    return {};
}

// Steps through the texts of one type for an input line. recall_ is the number of the text now
// shown, with 0 for none, so older goes from 2 to 3 and newer from 2 to 1. Newer from 1 or 0
// empties the buffer. The result is the length of the text in the buffer.
std::size_t HistoryStore::historyRecall(std::span<char> buffer, std::uint8_t type, std::uint8_t direction) {
    const auto bufferLength = [&] { return buffer.empty() ? 0 : ::strnlen(buffer.data(), buffer.size()); };
    std::size_t target = 0;
    switch (direction) {
        case RECALL_RESET:
            recall_ = 0;
            return bufferLength();
        case RECALL_OLDER:
            target = std::size_t{recall_} + 1;
            break;
        case RECALL_NEWER:
            if (recall_ <= 1) {
                recall_ = 0;
                if (!buffer.empty()) buffer[0] = 0;
                return 0;
            }
            target = recall_ - 1u;
            break;
        default:
            return bufferLength();
    }
    const std::string text = historyGetNth(type, target);
    // Past the oldest text the buffer and recall_ stay as they are, so the next step to a newer
    // text starts from the one still shown.
    if (text.empty() || buffer.empty()) {
        if (beep_) beep_();
        return bufferLength();
    }
    recall_ = static_cast<std::uint16_t>(target);
    // One byte is kept for the terminator, and a text too long for the buffer is cut between
    // characters.
    const std::size_t n = wholeCharacters(text, buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = 0;
    return n;
}

void HistoryStore::historySaveWindows() {
    Access access(*this);
    std::uint8_t* b = access.block();
    if (b == nullptr) return;
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        std::uint8_t* slot = b + kHistoryWindowPaths + w * kHistoryPathSlot;
        std::memset(slot, 0, kHistoryPathSlot);
        const std::string_view path = state_.windows[w].path.view();
        // A path that does not fit with its terminator leaves the slot empty, since a shortened
        // path would name another directory.
        if (path.size() < kHistoryPathSlot) std::memcpy(slot, path.data(), path.size());
    }
}

std::string HistoryStore::savedWindowPath(std::size_t w) {
    if (w >= kWindowCount) return {};
    Access access(*this);
    const std::uint8_t* b = access.block();
    if (b == nullptr) return {};
    const char* slot = reinterpret_cast<const char*>(b + kHistoryWindowPaths + w * kHistoryPathSlot);
    return std::string(slot, ::strnlen(slot, kHistoryPathSlot - 1));
}

// Drops the store's hold on the block without saving anything. An expanded-memory page stays
// allocated under its name, so its contents can be found again by a later historyInit.
void HistoryStore::forget() {
    if (location_ == Location::Conventional) memory_.releaseHistoryBlock();
    conventional_ = nullptr;
    location_ = Location::None;
    recall_ = 0;
}

// Saves the settings into the block and gives conventional memory back, writing the file first if
// history saving is on; with it off, the list is lost. An expanded-memory block stays in use and
// is not written to the file here.
void HistoryStore::historySuspend() {
    if (location_ == Location::None) return;
    {
        Access access(*this);
        std::uint8_t* b = access.block();
        if (b == nullptr) return;
        saveSettings(b);
        if (location_ == Location::Conventional && cfg_.X_hist()) writeFile(b);
    }
    if (location_ == Location::Conventional) forget();
}

// Unlike historySuspend, this writes the file for an expanded-memory block as well and lets go of
// the block in every case.
void HistoryStore::historyClose() {
    if (location_ == Location::None) return;
    {
        Access access(*this);
        std::uint8_t* b = access.block();
        if (b != nullptr) {
            saveSettings(b);
            if (cfg_.X_hist()) writeFile(b);
        }
    }
    // Must come after the scope above has ended: forget clears location_, and unmapBlock needs it
    // to know that a page map has to be restored.
    forget();
}

}  // namespace vx
