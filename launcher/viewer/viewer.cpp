/*
 * Shows a file as rows of text in a window, with paging, searching, line jumps and a key loop.
 * runViewer() opens the file through openViewerFile(), which claims memory, reads the first blocks
 * into a ring and returns to the row kept in the history. formatRow() turns the bytes at pos_ into
 * one row and records how many it took; stepBack() uses these lengths to go back. The moving and
 * drawing methods share one rule: pos_ and line_ belong to screen row drawRow_, so placeRows() and
 * synchronise() run before a step that depends on a row. closeViewerFile() gives memory, handle
 * and window flags back.
 */
#include "launcher/viewer/viewer.h"

#include <algorithm>
#include <cstring>

#include "launcher/screen/text_format.h"

namespace vx {

namespace {

constexpr std::uint32_t kBlock = kViewerBlockSize;
constexpr std::size_t kLargeSkipParagraphs = 8192;  // the first 128 KB of the buffer stay free
constexpr std::size_t kLargeNeedParagraphs = 8192 + 64;
constexpr std::size_t kSmallBlocks = 5;
// Must be a power of two, because lengthAt() and setLengthAt() wrap their index with a mask of the
// count minus one.
constexpr std::uint32_t kSmallLengths = 1024;

// A lead byte followed by a trail byte is treated as one character two columns wide, so
// formatRow() keeps both on the same row.
bool isLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool isTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
std::uint8_t upperAscii(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 0x20) : b; }

// Moves up to the next multiple of 16: an address ending in 3 gains 13, and one already aligned
// gains (16 - 0) & 15 = 0. The caller must have asked for 15 spare bytes.
std::uint8_t* align16(std::uint8_t* p) {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return p + ((16 - (v & 15)) & 15);
}

// The association pattern rule over an 8.3 name split into 11 bytes (blank padded). ASCII letters
// compare without case, since long names keep the case they were given.
bool patternMatches(std::string_view pattern, const char (&name)[11]) {
    // An empty or blank pattern matches every name. A pattern with a leading dot is compared with
    // the whole name, and anything else with the extension alone.
    if (pattern.empty() || static_cast<std::uint8_t>(pattern[0]) <= ' ') return true;
    auto same = [](char p, char n) {
        return p == '?' || upperAscii(static_cast<std::uint8_t>(p)) == upperAscii(static_cast<std::uint8_t>(n));
    };
    if (pattern[0] == '.') {
        char want[11];
        std::memset(want, '?', sizeof want);
        const std::string_view rest = pattern.substr(1);
        const std::size_t dot = rest.find('.');
        auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
            for (std::size_t i = 0; i < width; ++i) {
                if (i >= part.size()) {
                    want[at + i] = ' ';
                    continue;
                }
                if (part[i] == '*') break;  // the rest of the part stays '?'
                want[at + i] = part[i];
            }
        };
        fill(rest.substr(0, dot), 0, 8);
        if (dot != std::string_view::npos) fill(rest.substr(dot + 1), 8, 3);
        for (std::size_t i = 0; i < 11; ++i)
            if (!same(want[i], name[i])) return false;
        return true;
    }
    std::size_t i = 0;
    for (; i < pattern.size() && i < 3; ++i) {
        // A blank in the extension counts as its end, so a letter in the pattern fails there,
        // while '?' accepts it: "H?" matches both H and HP.
        const char e = static_cast<std::uint8_t>(name[8 + i]) <= ' ' ? '\0' : name[8 + i];
        if (pattern[i] == '?') continue;
        if (e == '\0' || !same(pattern[i], e)) return false;
    }
    if (i < pattern.size()) return false;  // a pattern longer than an extension
    // The extension must end where the pattern does: "C" matches the extension C but not CPP,
    // since the byte after the C is then not blank.
    return i == 3 || static_cast<std::uint8_t>(name[8 + i]) <= ' ';
}

}  // namespace

Viewer::Viewer(LauncherState& state, Dos& dos, TextScreen& screen, KeySource& keys, ScratchArena& arena,
               ViewerHistory& history, ViewerHost& host)
    : state_(state), cfg_(state.config), dos_(dos), screen_(screen), keys_(keys), arena_(arena),
      history_(history), host_(host) {}

Viewer::~Viewer() {
    if (handleOpen_) dos_.close(handle_);
    handleOpen_ = false;
}

// Refuses a path that would leave no room for the terminating zero and keeps the old path in that
// case. The fill clears what a longer earlier path left behind.
bool Viewer::setViewerPath(std::string_view path) {
    if (path.size() >= kViewerPathSize) return false;
    path_.fill('\0');
    std::copy(path.begin(), path.end(), path_.begin());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Memory

bool Viewer::takeMemory() {
    // Two sources are tried. The free work buffer is used only while neither flag marks it as
    // taken; if it is taken or too small, a small set of blocks comes from the arena. False means
    // that nothing is held.
    if (!(state_.systemFlags & (SF_VIEWER_MEMORY | SF_COPY_MEMORY))) {
        const std::span<std::uint8_t> free = host_.freeWorkBuffer();
        const std::size_t paragraphs = free.size() / 16;
        if (paragraphs >= kLargeNeedParagraphs) {
            std::uint8_t* base = free.data() + kLargeSkipParagraphs * 16;
            const std::size_t r = paragraphs - kLargeSkipParagraphs;
            // Finds the largest power of two that fits, at most 4096 paragraphs, for the row
            // lengths. With 12800 free paragraphs r is 4608 and p becomes 4096, which gives 32768
            // two-byte lengths; the other 512 paragraphs are 8 KB for the blocks.
            std::size_t p = 1;
            while (p * 2 <= std::min<std::size_t>(r, 4096)) p *= 2;
            const std::size_t restKb = (r - p) * 16 / 1024;
            if (restKb >= 6) {
                lengths_ = base;
                lengthCount_ = static_cast<std::uint32_t>(p * 16 / 2);
                blocks_ = base + p * 16;
                // One block less than the space holds, because readBlock() keeps a copy of block 0
                // behind the last one.
                blockCount_ = restKb - 1;
                workMemory_ = true;
                state_.systemFlags |= SF_VIEWER_MEMORY;
                return true;
            }
        }
    }
    std::uint8_t* lengths = arena_.arenaAlloc(kSmallLengths * 2 + 15);
    if (!lengths) return false;
    std::uint8_t* blocks = arena_.arenaAlloc((kSmallBlocks + 1) * kBlock + 15);
    if (!blocks) {
        arena_.arenaRelease(lengths);
        return false;
    }
    // The pointer is kept as the arena returned it, since lengths_ may lie up to 15 bytes higher
    // and cannot be used for the release.
    arenaMark_ = lengths;
    lengths_ = align16(lengths);
    lengthCount_ = kSmallLengths;
    blocks_ = align16(blocks);
    blockCount_ = kSmallBlocks;
    return true;
}

void Viewer::giveMemoryBack() {
    if (arenaMark_) arena_.arenaRelease(arenaMark_);
    arenaMark_ = nullptr;
    if (workMemory_) state_.systemFlags &= static_cast<std::uint16_t>(~SF_VIEWER_MEMORY);
    workMemory_ = false;
    blocks_ = nullptr;
    lengths_ = nullptr;
    blockCount_ = 0;
    lengthCount_ = 0;
}

// The lengths form a ring. With 1024 entries index 1024 lands on entry 0 again, and an index that
// wrapped below zero lands on entry 1023. Whether an entry still holds a valid length is tracked
// by lengthsValid_, not here.
std::uint16_t Viewer::lengthAt(std::uint32_t index) const {
    const std::uint8_t* p = lengths_ + 2 * (index & (lengthCount_ - 1));
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void Viewer::setLengthAt(std::uint32_t index, std::uint16_t len) {
    std::uint8_t* p = lengths_ + 2 * (index & (lengthCount_ - 1));
    p[0] = static_cast<std::uint8_t>(len);
    p[1] = static_cast<std::uint8_t>(len >> 8);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

int Viewer::openViewerFile(std::uint16_t mode) {
    // Returns 0 when the window is to be shown, -1 when a viewer is already open, and the error's
    // code when opening failed without a sub-window to fall back on.
    if (state_.windowMode & WM_SUB_VIEWER) return -1;
    pos_ = 0;
    lengthIndex_ = 0;
    lengthsValid_ = 0;
    line_ = 1;
    drawRow_ = 0;
    blockOffset_ = 0;
    foundLine_ = 0;
    // The high byte of the mode is merged with the configured flags. Bit 0x01 turns the line
    // cursor on; bit 0x80 highlights the cursor row for a single redraw.
    modeByte_ = static_cast<std::uint8_t>((mode >> 8) | (cfg_.X_viewm() & 0xFF));

    DosError error = DosError::None;
    // For a kind other than help or current entry the path stays as setViewerPath() left it before
    // the call.
    const std::uint8_t kind = static_cast<std::uint8_t>(mode & 0xFF);
    if (kind == VMODE_HELP) {
        if (!setViewerPath(host_.helpDirectory() + std::string(kHelpFileName))) error = DosError::PathNotFound;
    } else if (kind == VMODE_CURRENT) {
        std::string p = host_.currentEntryDirectory();
        if (p.empty() || p.back() != '\\') p += '\\';
        p += host_.currentEntryName();
        // A path cut to fit would name another file.
        if (!setViewerPath(p)) error = DosError::PathNotFound;
    }

    // A mask of 7 puts tab stops every 8 columns, a mask of 3 every 4.
    tabMask_ = 7;
    if (x_view4Matches()) tabMask_ = 3;
    host_.selectCurrentEntry();

    if (error == DosError::None && !takeMemory()) error = DosError::NotEnoughMemory;
    if (error == DosError::None) {
        // The first block is read straight into block 1, so block 2 is the next to fill and
        // nothing older is held.
        oldest_ = current_ = 1;
        fill_ = 2;
        setLengthAt(lengthCount_ - 1, 0xFF);
        auto opened = dos_.open(viewerPath(), OPEN_READ);
        if (!opened) {
            error = opened.error();
        } else {
            handle_ = *opened;
            handleOpen_ = true;
        }
    }
    if (error != DosError::None) {
        closeViewerFile();
        // With the sub-window configured a failure still counts as success: the window appears
        // without a file. handleOpen_ is false and blocks_ is null then, so the methods that may
        // run in this state test for it.
        if (cfg_.X_viewm() & VIEWM_SUB) {
            state_.windowMode |= WM_SUB_VIEWER;
            host_.layoutViewerWindow();
            return 0;
        }
        host_.showDosError(error);
        return code(error);
    }
    state_.windowMode |= WM_SUB_VIEWER;
    host_.layoutViewerWindow();
    const auto end = dos_.seek(handle_, 0, SeekOrigin::End);
    fileSize_ = end ? *end : 0;
    dos_.seek(handle_, 0, SeekOrigin::Start);
    // filePointer_ mirrors the position of the DOS handle. readBlock() leaves out the seek when
    // the two agree, so whoever moves the handle must restore it or update this field.
    filePointer_ = 0;

    std::uint16_t n = 0;
    readFailed_ = false;
    if (!readBlock(current_, 0, n)) n = 0;
    lastRead_ = n;
    fillOffset_ = n;
    limit_ = n;
    // A short first block means that the file ends there, so there is nothing to read ahead.
    if (n == kBlock) readAhead();
    recomputeLimit();

    if (const auto kept = history_.historyFirstValue(viewerPath(), VH_VIEWED)) moveForward(*kept);
    return 0;
}

bool Viewer::x_view4Matches() const {
    std::string_view p = viewerPath();
    const std::size_t slash = p.rfind('\\');
    if (slash != std::string_view::npos) p = p.substr(slash + 1);
    char name[11];
    std::memset(name, ' ', sizeof name);
    // The name is split at its first dot and cut to 8 and 3 bytes: "notes.markdown" is compared as
    // NOTES with the extension MAR.
    const std::size_t dot = p.find('.');
    const std::string_view base = p.substr(0, dot);
    for (std::size_t i = 0; i < 8 && i < base.size(); ++i) name[i] = base[i];
    if (dot != std::string_view::npos) {
        const std::string_view ext = p.substr(dot + 1);
        for (std::size_t i = 0; i < 3 && i < ext.size(); ++i) name[8 + i] = ext[i];
    }
    const ExtensionList patterns = cfg_.X_view4();
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (patternMatches(patterns[i], name)) return true;
    return false;
}

void Viewer::closeViewerFile() {
    giveMemoryBack();
    if (handleOpen_) dos_.close(handle_);
    handleOpen_ = false;
    state_.windowMode &= static_cast<std::uint16_t>(~WM_SUB_VIEWER);
    state_.systemFlags &= static_cast<std::uint16_t>(~SF_VIEWER_MEMORY);
    // Together with the null blocks_ this keeps formatRow() away from the text: with a limit of 0
    // its loop does not start, and it yields an empty row.
    limit_ = 0;
    pos_ = 0;
    blockOffset_ = 0;
    line_ = 1;
    lengthsValid_ = 0;
    lastRead_ = 0;
}

// ---------------------------------------------------------------------------------------------
// The block ring

bool Viewer::readBlock(std::size_t b, std::uint32_t offset, std::uint16_t& count) {
    count = 0;
    if (!handleOpen_) return false;
    if (filePointer_ != offset) {
        if (!dos_.seek(handle_, offset, SeekOrigin::Start)) {
            readFailed_ = true;
            return false;
        }
        filePointer_ = offset;
    }
    auto n = dos_.read(handle_, std::span<std::uint8_t>(blockAt(b), kBlock));
    if (!n) {
        readFailed_ = true;
        return false;
    }
    count = std::min<std::uint16_t>(*n, static_cast<std::uint16_t>(kBlock));
    filePointer_ = offset + count;
    // Text is read from the current block straight on into the next. The copy of block 0 behind
    // the last block lets a row run across the end of the ring without a special case.
    if (b == 0) std::memcpy(blockAt(blockCount_), blockAt(0), count);
    return true;
}

// Reads the next part of the file into the fill block and moves the fill mark on. One slot is kept
// as the one to fill, so when the mark reaches the oldest block, that block is given up;
// stepBack() reads it again if needed.
void Viewer::readAhead() {
    std::uint16_t n = 0;
    if (!readBlock(fill_, fillOffset_, n)) {
        aborted_ = true;  // the movement in progress ends; what was read stays
        return;
    }
    lastRead_ = n;
    fillOffset_ += n;
    fill_ = nextBlock(fill_);
    if (fill_ == oldest_) oldest_ = nextBlock(oldest_);
    recomputeLimit();
    drawFigures();
}

// limit_ is the number of valid bytes counted from the start of the current block, two blocks at
// most. If the next block is the last one read and holds 300 bytes, the limit is kBlock + 300. It
// must be recomputed whenever current_, fill_ or lastRead_ changes.
void Viewer::recomputeLimit() {
    const std::size_t next = nextBlock(current_);
    if (next == fill_) {
        limit_ = lastRead_;
    } else if (nextBlock(next) == fill_) {
        limit_ = kBlock + lastRead_;
    } else {
        limit_ = 2 * kBlock;
    }
    if (current_ == fill_) limit_ = 0;  // nothing of the current block is in memory
}

void Viewer::checkEscape() {
    if (keys_.escPressed()) aborted_ = true;
}

// The text position has passed the current block: the next block becomes current.
void Viewer::enterNextBlocks() {
    // When the file ends exactly with the current block there is no next block in memory, and pos_
    // stays at kBlock.
    while (pos_ >= kBlock && nextBlock(current_) != fill_) {
        pos_ -= kBlock;
        blockOffset_ += kBlock;
        current_ = nextBlock(current_);
        // Keeps blocks ready ahead of the current one, so that a row crossing into the next block
        // finds its bytes. A short last read means the end of the file, and after a failed read no
        // new attempt is made until resetToStart().
        if (aheadOf(current_, fill_) <= 2 && lastRead_ == kBlock && !readFailed_) readAhead();
        recomputeLimit();
        // Asked once per block, so a long movement can be stopped with Esc without polling the
        // keyboard for every row.
        checkEscape();
    }
}

void Viewer::resetToStart() {
    pos_ = 0;
    blockOffset_ = 0;
    line_ = 1;
    lengthIndex_ = 0;
    lengthsValid_ = 0;
    if (!handleOpen_ || !blocks_) return;
    oldest_ = current_ = 1;
    fill_ = 2;
    readFailed_ = false;
    std::uint16_t n = 0;
    readBlock(current_, 0, n);
    lastRead_ = n;
    fillOffset_ = n;
    if (n == kBlock) readAhead();
    recomputeLimit();
}

// The recorded row lengths do not reach back far enough: count the rows again from the start.
void Viewer::rescanTo(std::uint32_t line) {
    // moveForward() clears aborted_, so an abort from before the rescan is remembered here and put
    // back afterwards.
    const bool wasAborted = aborted_;
    resetToStart();
    aborted_ = false;
    if (line > 1) moveForward(line - 1);
    aborted_ = aborted_ || wasAborted;
}

// ---------------------------------------------------------------------------------------------
// Rows

void Viewer::formatRow() {
    // Builds one row from pos_ and stops when the columns are used up, after a line break, or at
    // limit_. At the end of the file the row is empty and takes 0 bytes, yet it is recorded and
    // counted like any other, so a full window of rows can be stepped back over one for one.
    const ViewerGeometry g = geometry();
    int cols = std::clamp(g.width, 1, 255);
    const std::uint32_t start = pos_;
    const std::uint8_t* text = blocks_ ? blockAt(current_) : nullptr;
    std::size_t n = 0;  // bytes in the row buffer
    auto put = [&](char c) {
        if (n < kRowBufferSize) row_[n++] = c;
    };
    bool ended = false;
    while (!ended && pos_ < limit_ && cols > 0) {
        const std::uint8_t b = text[pos_];
        if (b < 0x20 || b == 0x7F) {
            if (b == 0x1B) {
                // Room for the sequence's escape only while every column left can still be filled.
                const std::size_t reserve = 2 * static_cast<std::size_t>(cols) + 4;
                if (n + reserve + 2 <= kRowBufferSize) {
                    TextCursor out(row_.data() + n, row_.data() + kRowBufferSize - reserve);
                    const std::string_view after(reinterpret_cast<const char*>(text + pos_ + 1), limit_ - pos_ - 1);
                    // A result of 0 means that the sequence was not accepted. The escape byte then
                    // falls through to the control character case and shows as ^[ because 0x1B +
                    // 0x40 is '['.
                    const std::size_t used = ansiToAttr(after, out);
                    if (used > 0) {
                        n = static_cast<std::size_t>(out.pos() - row_.data());
                        pos_ += 1 + static_cast<std::uint32_t>(used);
                        continue;
                    }
                }
            }
            if (b == 0x0D || b == 0x0A) {
                ++pos_;
                if (pos_ < limit_) {
                    const std::uint8_t c = text[pos_];
                    // CR LF, CR CR and LF CR count as one line break, while LF LF is two and
                    // leaves an empty row between them.
                    if ((b == 0x0D && (c == 0x0A || c == 0x0D)) || (b == 0x0A && c == 0x0D)) ++pos_;
                }
                // The end mark takes three bytes of the row buffer but one column: escape, colour,
                // character. drawRow() skips the first two when it draws the row plainly.
                put(kColourEscape);
                put(static_cast<char>(cfg_.C_vlf()));
                put(static_cast<char>(cfg_.X_viewc()));
                --cols;
                ended = true;
                continue;
            }
            if (b == 0x09) {
                // With 5 bytes in the row and a mask of 7 this gives 2 + 1 = 3 blanks, up to
                // column 8; with 8 bytes it gives a full 8. The row's end cuts the tab short.
                int spaces = static_cast<int>((~n & tabMask_) + 1);
                spaces = std::min(spaces, cols);
                for (int i = 0; i < spaces; ++i) put(' ');
                cols -= spaces;
                ++pos_;
                continue;
            }
            if (cols == 1) {
                // Left for the next row; a row only one column wide takes the byte as a blank.
                if (pos_ == start) ++pos_;
                put(' ');
                --cols;
                ended = true;
                continue;
            }
            put('^');
            put(static_cast<char>(static_cast<std::uint8_t>(b + 0x40)));
            cols -= 2;
            ++pos_;
            continue;
        }
        if (isLead(b) && pos_ + 1 < limit_ && isTrail(text[pos_ + 1])) {
            // A character two columns wide does not fit in the last column, so it moves to the
            // next row. If the row has only one column it is consumed all the same, otherwise the
            // position would never advance.
            if (cols == 1) {
                if (pos_ == start) pos_ += 2;
                put(' ');
                --cols;
                ended = true;
                continue;
            }
            put(static_cast<char>(b));
            put(static_cast<char>(text[pos_ + 1]));
            cols -= 2;
            pos_ += 2;
            continue;
        }
        put(static_cast<char>(b));
        --cols;
        ++pos_;
    }
    row_[n] = '\0';
    row_[n + 1] = '\0';
    rowLength_ = n;
    rowEmpty_ = cols;
    // Taken before enterNextBlocks() may lower pos_ by a block. The match below has to come before
    // it too, as its offsets count from the block that is current now.
    const std::uint32_t consumed = pos_ - start;

    rowMatched_ = false;
    if (matching_ && consumed > 0) rowMatched_ = matchAt(text + start, consumed, blockOffset_ + start, start);

    if (lengths_) {
        setLengthAt(lengthIndex_, static_cast<std::uint16_t>(consumed));
        ++lengthIndex_;
        // Once the ring is full each new length overwrites the oldest, so the count stays at
        // lengthCount_.
        if (lengthsValid_ < lengthCount_) ++lengthsValid_;
    }
    ++line_;
    if (pos_ >= kBlock) enterNextBlocks();
}

void Viewer::drawRow() {
    const ViewerGeometry g = geometry();
    const int width = std::clamp(g.width, 1, 255);
    // Bit 0x01 is the line cursor, bit 0x80 a search hit. Either one draws the cursor row in a
    // single colour, so colour escapes are dropped and the empty columns filled with blanks.
    if ((modeByte_ & 0x81) && drawRow_ == cursorRow_) {
        std::array<char, kRowBufferSize + 256> plain{};
        std::size_t m = 0;
        for (std::size_t i = 0; i < rowLength_; ++i) {
            if (row_[i] == kColourEscape) {
                ++i;
                continue;
            }
            plain[m++] = row_[i];
        }
        for (int i = 0; i < rowEmpty_; ++i) plain[m++] = ' ';
        screen_.putText(0, drawRow_, static_cast<std::uint8_t>(cfg_.C_vcur()), std::string_view(plain.data(), m));
    } else {
        if (rowLength_ > 0)
            screen_.putText(0, drawRow_, static_cast<std::uint8_t>(cfg_.C_vtext()), std::string_view(row_.data(), rowLength_));
        if (rowEmpty_ > 0) screen_.clearRect(width - rowEmpty_, drawRow_, width - 1, drawRow_);
    }
    ++drawRow_;
}

// Returns how many rows were really passed, which is fewer than n at the end of the file or after
// an abort. It moves pos_ and line_ only; the caller must set drawRow_ to match.
std::uint32_t Viewer::moveForward(std::uint32_t n) {
    aborted_ = false;
    std::uint32_t moved = 0;
    while (moved < n && !atEnd() && !aborted_) {
        formatRow();
        ++moved;
    }
    return moved;
}

// One row back. False at the start of the file (or when the movement is aborted).
bool Viewer::stepBack(std::uint16_t* length) {
    // No recorded length is left, either at the start of the file or because more rows were
    // stepped back than the ring holds. In the second case the row before is found by counting
    // forward from the start.
    if (lengthsValid_ == 0) {
        if (atStart()) {
            line_ = 1;
            return false;
        }
        if (line_ <= 1) {
            // Rows without a number before them: count from the start again.
            rescanTo(1);
            return false;
        }
        rescanTo(line_ - 1);
        if (aborted_) return false;
        if (length) {
            // The length of the row now at the position: format it and step back over it.
            *length = 0;
            if (!atEnd()) {
                // This records the length of the row, so the nested call has a valid entry and
                // takes the ordinary path below, back over the row just formatted.
                formatRow();
                return stepBack(length);
            }
        }
        return true;
    }
    const std::uint16_t len = lengthAt(lengthIndex_ - 1);
    // The row began in the block before. With pos_ 10 and a length of 50, that block becomes
    // current, pos_ grows to kBlock + 10, and taking off the length leaves kBlock - 40.
    if (len > pos_) {
        if (blockOffset_ < kBlock) {
            // Before the first row.
            pos_ = 0;
            blockOffset_ = 0;
            line_ = 1;
            lengthsValid_ = 0;
            return false;
        }
        const std::size_t back = prevBlock(current_);
        if (current_ == oldest_) {
            // The block before has left the ring: read it again. When the ring is full that block
            // is the fill block, which then steps back over the farthest block ahead.
            if (back == fill_) {
                // The block given up was the last one ahead, so the one before it, now the last,
                // is known to be full. fillOffset_ moves back to the file offset of the block
                // dropped, for readAhead() to fetch it again later.
                fill_ = prevBlock(back);
                lastRead_ = static_cast<std::uint16_t>(kBlock);
                fillOffset_ = blockOffset_ + static_cast<std::uint32_t>(aheadOf(current_, fill_)) * kBlock;
            }
            std::uint16_t n = 0;
            if (!readBlock(back, blockOffset_ - kBlock, n)) {
                aborted_ = true;
                return false;
            }
            oldest_ = back;
            if (n < kBlock) {
                // The file has shrunk below this block's end: it ends here now.
                fill_ = current_;
                fillOffset_ = blockOffset_ - kBlock + n;
                lastRead_ = n;
            }
        }
        current_ = back;
        blockOffset_ -= kBlock;
        pos_ += kBlock;
        recomputeLimit();
        checkEscape();
    }
    pos_ -= len;
    --lengthIndex_;
    --lengthsValid_;
    --line_;
    if (length) *length = len;
    return true;
}

// Returns the number of rows stepped back, fewer than n when the start of the file is reached or
// the movement is aborted.
std::uint32_t Viewer::moveBack(std::uint32_t n) {
    aborted_ = false;
    std::uint32_t moved = 0;
    while (moved < n && !aborted_) {
        if (!stepBack(nullptr)) break;
        ++moved;
    }
    return moved;
}

// Before the first draw the text position belongs to the window's top row. When the window has
// moved since (another layout: the sub-window, the whole window area), the row that was at its
// top stays at its top and the line cursor keeps its distance from it; a cursor row left below
// the window by a smaller layout goes to the bottom row.
void Viewer::placeRows(const ViewerGeometry& g) {
    // drawRow_ 0 means that nothing has been placed since opening. Example: old top 1, drawRow_ 11
    // and cursor 8 with a new top of 13 move the text back 10 rows and put the cursor at 20.
    if (drawRow_ != 0 && drawnTop_ != g.top) {
        const int below = drawRow_ - drawnTop_;  // rows of the text position below the old top
        if (below > 0) moveBack(static_cast<std::uint32_t>(below));
        if (below < 0) moveForward(static_cast<std::uint32_t>(-below));
        cursorRow_ = g.top + std::max(cursorRow_ - drawnTop_, 0);
        drawRow_ = g.top;
    }
    if (drawRow_ == 0 || cursorRow_ < g.top) drawRow_ = cursorRow_ = g.top;
    if (cursorRow_ > g.top + g.rows - 1) cursorRow_ = g.top + g.rows - 1;
    drawnTop_ = g.top;
}

// Moves the text position to the row that belongs on the given screen row: from drawRow_ 25 to row
// 5 it goes back 20 rows. drawRow_ itself is not changed, so the caller must set it before drawing
// or synchronising again.
void Viewer::synchronise(int row) {
    const int d = row - drawRow_;
    if (d > 0) moveForward(static_cast<std::uint32_t>(d));
    if (d < 0) moveBack(static_cast<std::uint32_t>(-d));
}

std::uint16_t Viewer::viewerLineNumber(int which) const {
    const ViewerGeometry g = host_.viewerGeometry();
    // Rows are counted from the top the text position was placed for, which is the window's top
    // unless a new layout has not been drawn yet.
    const int top = drawRow_ == 0 ? g.top : drawnTop_;
    const int draw = drawRow_ == 0 ? g.top : drawRow_;
    int below = 0;
    if (modeByte_ & 0x01) {
        below = std::clamp(cursorRow_ - top, 0, std::max(g.rows - 1, 0));
    } else if (which == 1) {
        below = g.rows / 2;
    } else if (which >= 2) {
        below = g.rows;
    }
    // line_ belongs to drawRow_, so the distance to the top is taken off first. With line_ 45,
    // drawRow_ 25 and top 1 the top line is 21. With the line cursor on, the cursor's row is
    // reported whatever was asked for.
    const std::int64_t line = static_cast<std::int64_t>(line_) - (draw - top) + below;
    return static_cast<std::uint16_t>(line);
}

void Viewer::drawFigures() {
    const ViewerGeometry g = host_.viewerGeometry();
    // The size is the one taken at opening; a file that has grown since reads 100 percent at most.
    std::uint32_t size = fileSize_;
    std::uint32_t position = std::min(blockOffset_ + pos_, size);
    // Both numbers are scaled down below 65536 so that 100 * position fits in 32 bits. For 250000
    // of 1000000 bytes this is 97600 / 3906, shown as 24 percent, since the division cuts off the
    // fraction.
    if (size >= (1u << 24)) {
        position >>= 16;
        size >>= 16;
    } else if (size >= (1u << 16)) {
        position >>= 8;
        size >>= 8;
    }
    const std::uint32_t percent = size == 0 ? 0 : 100u * position / size;
    std::array<char, 24> text{};
    formatText(text, "%5d%5d%%", viewerLineNumber(0), static_cast<std::uint16_t>(percent));
    // The text is 5 + 5 + 1 = 11 characters wide and ends at the right edge of the row above the
    // window.
    screen_.putText(static_cast<int>(cfg_.T_width()) - 11, g.top - 1, static_cast<std::uint8_t>(cfg_.C_mes()), text.data());
}

void Viewer::redrawViewer() {
    const ViewerGeometry g = geometry();
    placeRows(g);
    synchronise(g.top);
    drawRow_ = g.top;
    // Going forward may stop early at the end of the file, while the way back covers the full
    // window. With 10 rows left in a window of 24 the top moves 14 rows up, so the last row sits
    // at the bottom instead of leaving blank rows.
    moveForward(static_cast<std::uint32_t>(g.rows));
    moveBack(static_cast<std::uint32_t>(g.rows));
    if (foundLine_ != 0) {
        const std::int64_t row = static_cast<std::int64_t>(foundLine_) - 1 - line_ + g.top;
        foundLine_ = 0;
        if (row >= g.top && row < g.top + g.rows) cursorRow_ = static_cast<int>(row);
    }
    drawRow_ = g.top;
    for (int i = 0; i < g.rows; ++i) formatAndDraw();
    drawFigures();
    // The highlight of a search hit lasts for this one drawing; the line cursor bit stays.
    modeByte_ &= 0x7F;
}

// ---------------------------------------------------------------------------------------------
// Line and page steps

void Viewer::viewerLineDown(bool repeat) {
    do {
        const ViewerGeometry g = geometry();
        placeRows(g);
        const int bottom = g.top + g.rows - 1;
        if (modeByte_ & 0x01) {
            synchronise(cursorRow_);
            drawRow_ = cursorRow_;
            const std::uint8_t saved = modeByte_;
            // Clears both the cursor and the hit bit, so the row being left is drawn in its normal
            // colours.
            modeByte_ &= 0x7E;
            formatAndDraw();
            modeByte_ = saved;
            // There is no row below to move to, so the same row is drawn once more, now with the
            // cursor back on it.
            if (atEnd()) {
                moveBack(1);
                drawRow_ = cursorRow_;
                formatAndDraw();
            } else {
                if (cursorRow_ < bottom) {
                    ++cursorRow_;
                } else {
                    screen_.scrollRectUp(0, g.top, g.width - 1, bottom);
                    drawRow_ = cursorRow_;
                }
                formatAndDraw();
            }
            drawFigures();
        } else {
            synchronise(g.top + g.rows);
            drawRow_ = g.top + g.rows;
            if (!atEnd()) {
                screen_.scrollRectUp(0, g.top, g.width - 1, bottom);
                drawRow_ = bottom;
                formatAndDraw();
                drawFigures();
            }
        }
        if (!repeat) break;
        // Drops the key repeats typed meanwhile, so the movement stops as soon as Shift is
        // released.
        keys_.flushKeyboard();
    } while (screen_.readModifiers() & kModShift);
}

void Viewer::viewerLineUp(bool repeat) {
    do {
        const ViewerGeometry g = geometry();
        placeRows(g);
        const int bottom = g.top + g.rows - 1;
        if ((modeByte_ & 0x01) && cursorRow_ > g.top) {
            synchronise(cursorRow_);
            drawRow_ = cursorRow_;
            const std::uint8_t saved = modeByte_;
            modeByte_ &= 0x7E;
            formatAndDraw();
            modeByte_ = saved;
            --cursorRow_;
            synchronise(cursorRow_);
            drawRow_ = cursorRow_;
            formatAndDraw();
        } else {
            synchronise(g.top);
            drawRow_ = g.top;
            // At the start of the file the top row is simply drawn again, which restores its
            // cursor. Otherwise the window scrolls and the row stepped back to is drawn at the
            // top. Either way drawing moves drawRow_ and the text position on together.
            if (moveBack(1) == 0) {
                formatAndDraw();
            } else {
                screen_.scrollRectDown(0, g.top, g.width - 1, bottom);
                formatAndDraw();
                // The row that was the cursor row moved down: show it plainly.
                if ((modeByte_ & 0x01) && g.rows > 1) {
                    const std::uint8_t saved = modeByte_;
                    modeByte_ &= 0x7E;
                    formatAndDraw();
                    modeByte_ = saved;
                }
            }
        }
        drawFigures();
        if (!repeat) break;
        keys_.flushKeyboard();
    } while (screen_.readModifiers() & kModShift);
}

void Viewer::viewerPageDown() {
    const ViewerGeometry g = geometry();
    // X_viewp is the number of rows that stay visible from one page to the next: 24 rows with an
    // overlap of 1 move by 23. The step is at least 1 so that a small window still moves.
    const int step = std::max(g.rows - static_cast<int>(cfg_.X_viewp()), 1);
    placeRows(g);
    synchronise(g.top + step);
    // Declares the row just reached to be the top row, so the synchronise() in redrawViewer() has
    // nothing left to move.
    drawRow_ = g.top;
    redrawViewer();
}

void Viewer::viewerPageUp() {
    const ViewerGeometry g = geometry();
    const int step = std::max(g.rows - static_cast<int>(cfg_.X_viewp()), 1);
    placeRows(g);
    synchronise(g.top - step);
    drawRow_ = g.top;
    redrawViewer();
}

void Viewer::viewerTop() {
    const ViewerGeometry g = geometry();
    placeRows(g);
    // Straight to the first row, however far back it lies.
    if (lengthsValid_ + 1 >= line_) {
        moveBack(line_);
    } else {
        resetToStart();
    }
    drawRow_ = g.top;
    redrawViewer();
}

void Viewer::viewerBottom() {
    const ViewerGeometry g = geometry();
    placeRows(g);
    aborted_ = false;
    // To the end of the file, however many rows it has.
    while (!atEnd() && !aborted_) formatRow();
    moveBack(static_cast<std::uint32_t>(g.rows));
    drawRow_ = g.top;
    redrawViewer();
}

void Viewer::jumpToLine(std::uint16_t n) {
    const ViewerGeometry g = geometry();
    placeRows(g);
    cursorRow_ = g.top;
    synchronise(g.top);
    drawRow_ = g.top;
    const std::uint16_t here = static_cast<std::uint16_t>(line_);
    if (here == n) return;
    const int diff = static_cast<int>(n) - static_cast<int>(here);
    if (diff < 0) {
        moveBack(static_cast<std::uint32_t>(-diff));
        redrawViewer();
    } else {
        // A number beyond the last line stops at the end of the file, and redrawViewer() then
        // shows the last full window.
        moveForward(static_cast<std::uint32_t>(diff));
        redrawViewer();
    }
}

void Viewer::toggleTabWidth() {
    // Switches the mask between 7 and 3, that is, between tab stops of 8 and 4 columns.
    tabMask_ ^= 4;
    redrawViewer();
}

void Viewer::toggleLineCursor() {
    modeByte_ ^= 0x01;
    host_.drawViewerWindow();
}

// ---------------------------------------------------------------------------------------------
// Search

void Viewer::setSearchText(std::string_view text) {
    searchLength_ = std::min(text.size(), kViewerSearchMax);
    for (std::size_t i = 0; i < searchLength_; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(text[i]);
        if (cfg_.X_viewm() & VIEWM_NOCASE) b = upperAscii(b);
        search_[i] = b;
    }
}

// The search text within the row's bytes. Case-sensitive matches may run on past the row into
// the bytes that follow in the file; those are taken from memory while they are there and read
// from the file otherwise, never beyond the file's end.
bool Viewer::matchAt(const std::uint8_t* row, std::size_t rowLength, std::uint32_t rowFileOffset,
                     std::size_t rowOffsetInMemory) {
    if (searchLength_ == 0) return false;
    if (cfg_.X_viewm() & VIEWM_NOCASE) {
        std::array<std::uint8_t, kRowBufferSize> copy{};
        const std::size_t len = std::min(rowLength, copy.size());
        for (std::size_t i = 0; i < len; ++i) {
            const std::uint8_t b = row[i];
            // Both bytes of a two-byte character are copied as they are, since the second may have
            // the value of a small letter and must not be changed.
            if (isLead(b) && i + 1 < len) {
                copy[i] = b;
                copy[i + 1] = row[i + 1];
                ++i;
                continue;
            }
            copy[i] = upperAscii(b);
        }
        if (len < searchLength_) return false;
        for (std::size_t i = 0; i + searchLength_ <= len; ++i)
            if (std::memcmp(copy.data() + i, search_.data(), searchLength_) == 0) return true;
        return false;
    }
    // Bytes that can be read from the start of this row without the file. This may go beyond the
    // row itself, up to limit_.
    const std::size_t inMemory = limit_ > rowOffsetInMemory ? limit_ - rowOffsetInMemory : 0;
    for (std::size_t i = 0; i < rowLength; ++i) {
        if (row[i] != search_[0]) continue;
        std::size_t k = 1;
        for (; k < searchLength_; ++k) {
            const std::size_t at = i + k;
            std::uint8_t b = 0;
            if (at < inMemory) {
                b = row[at];
            } else {
                // Beyond the bytes in memory: the file's own bytes, or the end of the match.
                if (!handleOpen_) break;
                std::array<std::uint8_t, kViewerSearchMax> tail{};
                const std::uint32_t off = rowFileOffset + static_cast<std::uint32_t>(at);
                // The rest of the text is compared in one read. If 2 of 6 bytes were matched in
                // memory, the other 4 are read at the offset behind them; fewer bytes read means
                // no match.
                const std::size_t want = searchLength_ - k;
                std::uint16_t got = 0;
                if (dos_.seek(handle_, off, SeekOrigin::Start)) {
                    auto r = dos_.read(handle_, std::span<std::uint8_t>(tail.data(), want));
                    if (r) got = *r;
                }
                // Puts the handle back to where filePointer_ says it is, otherwise the next
                // readBlock() could skip its seek and read from the wrong place.
                dos_.seek(handle_, filePointer_, SeekOrigin::Start);
                if (got < want || std::memcmp(tail.data(), search_.data() + k, want) != 0) break;
                k = searchLength_;
                break;
            }
            if (b != search_[k]) break;
        }
        if (k == searchLength_) return true;
    }
    return false;
}

bool Viewer::searchForward() {
    if (searchLength_ == 0) {
        screen_.beep();
        return false;
    }
    const ViewerGeometry g = geometry();
    placeRows(g);
    // Starts with the row below the cursor, so repeating the search does not find the same row
    // again.
    synchronise(cursorRow_ + 1);
    cursorRow_ = g.top;
    // After a hit the text position is one row past it, so counting it as the second row makes
    // redrawViewer() step back once and show the hit at the top. Without a hit the search ends at
    // the end of the file and the last window is shown.
    drawRow_ = g.top + 1;
    matching_ = true;
    aborted_ = false;
    bool found = false;
    while (!atEnd() && !aborted_) {
        formatRow();
        if (rowMatched_) {
            foundLine_ = line_;
            modeByte_ |= 0x80;
            found = true;
            break;
        }
    }
    matching_ = false;
    redrawViewer();
    screen_.beep();
    return found;
}

bool Viewer::searchBackward() {
    if (searchLength_ == 0) {
        screen_.beep();
        return false;
    }
    const ViewerGeometry g = geometry();
    placeRows(g);
    synchronise(cursorRow_);
    cursorRow_ = drawRow_ = g.top;
    aborted_ = false;
    bool found = false;
    std::uint16_t len = 0;
    while (!aborted_ && stepBack(&len)) {
        // Goes through the rows above the cursor. stepBack() leaves the position at the start of
        // the row and hands over its length, so the row is matched without formatting it again.
        if (len > 0 && matchAt(blockAt(current_) + pos_, len, blockOffset_ + pos_, pos_)) {
            // line_ is the hit's own line here, while searchForward() has already passed it.
            // Adding one gives foundLine_ the same meaning in both.
            foundLine_ = line_ + 1;
            modeByte_ |= 0x80;
            found = true;
            break;
        }
    }
    redrawViewer();
    screen_.beep();
    return found;
}

KeyCode Viewer::askSearchText(std::string_view title) {
    std::array<char, kViewerSearchMax + 1> buffer{};
    const std::string last = history_.historyGetNth(VH_SEARCH, 1);
    // Offers the last search text for editing. The buffer is one byte longer than the text may be,
    // so it stays terminated.
    std::copy_n(last.begin(), std::min(last.size(), kViewerSearchMax), buffer.begin());
    const KeyCode k = host_.lineEdit(title, buffer, kViewerSearchMax, 2, VH_SEARCH);
    if (k == KC_ENTER) setSearchText(std::string_view(buffer.data()));
    return k;
}

void Viewer::askJump() {
    std::array<char, 6> buffer{};
    if (host_.lineEdit(" Jump ", buffer, 5, 2, VH_LINE) != KC_ENTER) return;
    std::uint32_t n = 0;
    for (const char c : std::string_view(buffer.data())) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // Digits count up to the first other character. An empty entry or 0 does not move the view.
    if (n != 0) jumpToLine(static_cast<std::uint16_t>(n));
}

// ---------------------------------------------------------------------------------------------
// Keeping the position and the key loop

void Viewer::keepViewerLine() {
    kept_.fill('\0');
    placeRows(geometry());
    synchronise(cursorRow_);
    drawRow_ = cursorRow_;
    if (!blocks_) return;
    // Copies only what is in memory from the cursor's row on, so near the end of the file the rest
    // of kept_ stays zero.
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(kViewerKeptLineSize),
                                                    limit_ > pos_ ? limit_ - pos_ : 0);
    std::memcpy(kept_.data(), blockAt(current_) + pos_, n);
}

void Viewer::layoutToggle() {
    state_.windowMode ^= WM_SPLIT;
    // Inside a nested viewer or beside another sub-window the switch is temporary. Otherwise it is
    // also stored in the configuration and in WM_SUB_SHOWN, from which leave() restores WM_SPLIT.
    if (!(state_.windowMode & (WM_NESTED | WM_SUB_FILES | WM_SUB_MEMORY))) {
        const bool split = (state_.windowMode & WM_SPLIT) != 0;
        cfg_.set_X_viewm(static_cast<std::uint16_t>(split ? cfg_.X_viewm() | VIEWM_SUB : cfg_.X_viewm() & ~VIEWM_SUB));
        state_.windowMode = static_cast<std::uint16_t>(split ? state_.windowMode | WM_SUB_SHOWN
                                                             : state_.windowMode & ~WM_SUB_SHOWN);
    }
}

void Viewer::leave(bool keepPosition) {
    // The line number and the kept line have to be taken before closeViewerFile(), which resets
    // line_ and releases the blocks.
    if (keepPosition) {
        history_.historyAdd(viewerPath(), VH_VIEWED);
        history_.historySetValues(viewerPath(), VH_VIEWED, static_cast<std::uint16_t>(viewerLineNumber(0) - 1), 0);
    }
    keepViewerLine();
    // With the sub-window configured the file stays open, so its window can go on showing it after
    // the key loop has ended.
    if (!(cfg_.X_viewm() & VIEWM_SUB)) closeViewerFile();
    state_.windowMode = static_cast<std::uint16_t>((state_.windowMode & ~WM_SPLIT) |
                                                   ((state_.windowMode & WM_SUB_SHOWN) ? WM_SPLIT : 0));
    host_.layoutFileWindows();
}

int Viewer::runViewer(std::uint16_t mode) {
    // Remembered so that the key which opened the viewer also closes it, unless the loop below
    // gives that key a meaning of its own.
    const KeyCode opener = keys_.lastKey();
    host_.requestFullRedraw();
    // On re-entry the open file and its position are used as they are; any other mode closes a
    // viewer still open first, because openViewerFile() refuses to open a second one.
    if (mode != VMODE_REENTER) {
        if (state_.windowMode & WM_SUB_VIEWER) closeViewerFile();
        const int r = openViewerFile(mode);
        if (r != 0) return -1;
        if (!handleOpen_ && !(cfg_.X_viewm() & VIEWM_SUB)) return -1;
    }
    if (cfg_.X_viewm() & VIEWM_FULL) state_.windowMode &= static_cast<std::uint16_t>(~WM_SPLIT);
    host_.redrawViewerScreen();

    for (;;) {
        const KeyCode read = keys_.readKey(KM_VIEW);
        KeyCode key = read;
        // Small letters act like capitals in the switch. The key as read is kept apart for the
        // comparison with the opener.
        if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 0x20);
        switch (key) {
            case KC_TAB: toggleTabWidth(); continue;
            case KC_CTRL | 0x0C:
                // Ctrl+L, also sent when the terminal changed its size: the screen is laid out
                // again for its size now; the top line and the line cursor's row stay.
                host_.redrawViewerScreen();
                continue;
            case KC_ENTER:
            case KC_ESC:
            case KC_MOUSERU: leave(true); return 0;
            case 'Q': leave(false); return 0;
            case ' ':
            case '3':
            case KC_PDOWN: viewerPageDown(); continue;
            case '9':
            case KC_PUP: viewerPageUp(); continue;
            case '2':
            case KC_DOWN: viewerLineDown(false); continue;
            case '8':
            case KC_UP: viewerLineUp(false); continue;
            case KC_SHIFT | '2':
            case KC_SHIFT | KC_DOWN: viewerLineDown(true); continue;
            case KC_SHIFT | '8':
            case KC_SHIFT | KC_UP: viewerLineUp(true); continue;
            case '<':
            case KC_SHIFT | KC_PUP: viewerTop(); continue;
            case '>':
            case KC_SHIFT | KC_PDOWN: viewerBottom(); continue;
            case '-': toggleLineCursor(); continue;
            case ':':
                if (!(mode & VMODE_NO_TOGGLE)) {
                    layoutToggle();
                    host_.redrawViewerScreen();
                }
                continue;
            case 'F':
                if (askSearchText(" Search(F) ") == KC_ENTER) searchForward();
                continue;
            case 'B':
                if (askSearchText(" Search(B) ") == KC_ENTER) searchBackward();
                continue;
            case ']': searchForward(); continue;
            case '[': searchBackward(); continue;
            case 'J': askJump(); continue;
            case KC_MOUSELD: {
                const ViewerGeometry g = geometry();
                // A click in the upper half pages up, in the lower half down: with 24 rows the
                // first 12 go up.
                if (keys_.mouseCell().row - g.top < g.rows / 2) {
                    viewerPageUp();
                } else {
                    viewerPageDown();
                }
                continue;
            }
            default: break;
        }
        if ((key & KC_COMMAND) && !(key & KC_NAMED)) {
            // The command's template may take a word of the current line (%l): keep it first.
            keepViewerLine();
            // The command runs while the file is still open. Its request is returned to the caller
            // after the viewer has been left with its position stored.
            const int request = host_.runKeyCommand(key);
            leave(true);
            return request;
        }
        if (read == opener) {
            leave(true);
            return 0;
        }
    }
}

}  // namespace vx
