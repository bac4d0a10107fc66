#include "launcher/panels/entry_line.h"

#include <algorithm>
#include <cstring>

#include "launcher/screen/text_format.h"

namespace vx {
namespace {

constexpr std::size_t kLowerLimit = 36;  // characters of the text that lower-case display touches

bool isLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// Bytes that the text writer would take for a colour escape or the end of the text are shown as
// '?', so that a strange name never changes the colour of the rest of its line or cuts it short.
char shown(std::uint8_t b) { return b == 0x00 || b == 0x01 ? '?' : static_cast<char>(b); }

// The text part under construction; never grows past its buffer.
struct TextBuilder {
    std::array<char, kMaxEntryText + 64> buf{};
    std::size_t n = 0;
    void put(char c) {
        if (n < buf.size()) buf[n++] = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void putBytes(const std::uint8_t* p, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) put(shown(p[i]));
    }
    TextCursor cursor() { return TextCursor(buf.data() + n, buf.data() + buf.size()); }
    void advance(const TextCursor& c) { n = static_cast<std::size_t>(c.pos() - buf.data()); }
};

// Lower case for 'A'-'Z' in [from, to), stepping over double-byte characters whole.
void lowerRange(TextBuilder& t, std::size_t from, std::size_t to) {
    to = std::min(to, t.n);
    // Walk from the start so that a trail byte is never taken for a letter.
    for (std::size_t i = 0; i < to;) {
        const auto b = static_cast<std::uint8_t>(t.buf[i]);
        if (isLeadByte(b)) {
            i += 2;
            continue;
        }
        if (i >= from && b >= 'A' && b <= 'Z') t.buf[i] = static_cast<char>(b + ('a' - 'A'));
        ++i;
    }
}

void putTreeLine(TextBuilder& t, const FileEntry& e) {
    const std::uint8_t depth = e.disk[0];
    const std::uint16_t mask = static_cast<std::uint16_t>(e.disk[1] | e.disk[2] << 8);
    if (depth > 0) {
        int bit = 0;
        for (int level = 0; level + 1 < depth && bit < 16; ++level, ++bit) {
            if (mask & (1u << bit)) {
                t.put('\x84');
                t.put('\xA0');
            } else {
                t.put("  ");
            }
        }
        const bool more = bit < 16 && (mask & (1u << bit)) != 0;
        t.put('\x84');
        t.put(more ? '\xA5' : '\xA4');
    }
    // The node's name is zero-terminated within the 13 bytes before its depth.
    const std::uint8_t* name = e.name;
    for (std::size_t i = 0; i < 13 && name[i] != 0; ++i) t.put(shown(name[i]));
}

// The 13 UTF-16 characters of a long-name slot, turned into at most limit bytes: by the resident
// Unicode converter when there is one, else each character on its own.
void putLongNameSlot(TextBuilder& t, const FileEntry& e, std::size_t limit, const Dos* unicode) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&e);
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::array<std::uint16_t, 13> chars{};
    for (std::size_t i = 0; i < chars.size(); ++i)
        chars[i] = static_cast<std::uint16_t>(raw[kOffsets[i]] | raw[kOffsets[i] + 1] << 8);

    if (unicode != nullptr) {
        std::array<std::uint8_t, 2 * 13> text{};
        const auto done = unicode->convertUnicode(chars, std::span(text).first(std::min(limit, text.size())));
        if (done.ok()) {
            const std::size_t n = std::min(done.value(), text.size());
            for (std::size_t i = 0; i < n; ++i) {
                // A double-byte character is kept whole; a single byte that the text writer would
                // take for a colour escape or the end is shown as '?'.
                if (isLeadByte(text[i]) && i + 1 < n) {
                    t.put(static_cast<char>(text[i]));
                    t.put(static_cast<char>(text[++i]));
                } else {
                    t.put(shown(text[i]));
                }
            }
            return;
        }
    }

    const std::size_t start = t.n;
    for (const std::uint16_t c : chars) {
        if (c == 0) break;
        char bytes[2];
        std::size_t len = 0;
        if (c <= 0x00FF) {
            bytes[len++] = shown(static_cast<std::uint8_t>(c));
        } else if (c >= 0xFF60 && c <= 0xFF9F) {
            bytes[len++] = static_cast<char>((c & 0xFF) + 0x40);
        } else {
            bytes[len++] = '?';
            bytes[len++] = '?';
        }
        if (t.n - start + len > limit) break;
        for (std::size_t i = 0; i < len; ++i) t.put(bytes[i]);
    }
}

void putNameLine(TextBuilder& t, const FileEntry& e, std::uint8_t fdt) {
    const bool volume = (e.attr & ATTR_VOLUME) != 0;
    t.putBytes(e.name, 8);
    if (volume) {
        t.putBytes(e.ext, 3);
        t.put(' ');
    } else {
        t.put(e.ext[0] != ' ' ? '.' : ' ');
        t.putBytes(e.ext, 3);
    }
    if (fdt & FDT_SIZE_GAP) t.put(' ');
    if (volume || (e.attr & ATTR_DIRECTORY)) {
        if (!(fdt & FDT_COMPACT_SIZE)) t.put("    ");
        t.put(volume ? "<VOL>" : "<DIR>");
    } else {
        char size[9];
        const std::size_t n = formatEntrySize(size, e.sizeValue(), fdt);
        for (std::size_t i = 0; i < n; ++i) t.put(size[i]);
    }
    t.put(' ');
    t.advance(formatDate(t.cursor(), e.dateWord()));
    t.put(' ');
    t.advance(formatTime(t.cursor(), e.timeWord()));
    t.put(' ');
    t.put(e.attr & ATTR_READONLY ? 'R' : '_');
    t.put(e.attr & ATTR_HIDDEN ? 'H' : '_');
    t.put(e.attr & ATTR_SYSTEM ? 'S' : '_');
    t.put(e.attr & ATTR_ARCHIVE ? 'A' : '_');
}

}  // namespace

EntryLineStyle entryLineStyle(const ConfigArea& cfg, int window) {
    EntryLineStyle s;
    const auto w = static_cast<std::size_t>(window);
    s.columnWidth = cfg.X_swid().size() > w ? cfg.X_swid()[w] : 40;
    s.fdt = cfg.X_fdt().size() > w ? cfg.X_fdt()[w] : 0;
    s.ftype = cfg.X_ftype();
    s.colours = cfg.Color();
    return s;
}

std::uint8_t colourType(std::uint8_t type, std::uint8_t attr) {
    if (type < ET_DIR || type > ET_READONLY) return type;
    if (attr & ATTR_SYSTEM) return ET_SYSTEM;
    if (attr & ATTR_HIDDEN) return ET_HIDDEN;
    if (attr & ATTR_READONLY) return ET_READONLY;
    return ET_DIR;
}

std::size_t formatEntrySize(char* out, std::uint32_t size, std::uint8_t fdt) {
    std::array<char, 16> buf{};
    TextCursor c(buf.data(), buf.data() + buf.size());
    if (!(fdt & FDT_COMPACT_SIZE)) {
        formatDecimal(c, size, 9);
        std::memcpy(out, buf.data(), 9);
        return 9;
    }
    const bool late = (fdt & FDT_LATE_UNITS) != 0;
    const std::uint32_t byteLimit = late ? 8192u : 1024u;
    const std::uint32_t kiloLimit = late ? 8u * 1024u * 1024u : 1024u * 1024u;
    std::uint32_t value;
    char unit;
    if (size < byteLimit) {
        value = size;
        unit = ' ';
    } else if (size < kiloLimit) {
        value = static_cast<std::uint32_t>((std::uint64_t{size} + 512) / 1024);
        unit = 'K';
    } else {
        value = static_cast<std::uint32_t>((std::uint64_t{size} + 512 * 1024) / (1024 * 1024));
        unit = 'M';
    }
    formatDecimal(c, value, 4);
    std::memcpy(out, buf.data(), 4);
    out[4] = unit;
    return 5;
}

EntryLine buildEntryLine(std::span<const FileEntry> list, std::size_t index, EntryIndex word,
                         std::uint8_t variant, const EntryLineStyle& style) {
    EntryLine line;
    const std::size_t width = std::max<std::size_t>(style.columnWidth, 1) + ((style.fdt & FDT_WIDE) ? 1 : 0);
    const std::size_t textWidth = std::min(width > 4 ? width - 4 : 0, kMaxEntryText);

    std::size_t n = 0;
    line.bytes[n++] = word.marked() ? '*' : ' ';
    line.bytes[n++] = '\x01';
    const FileEntry& e = list[index];
    const std::size_t slot = std::size_t{colourType(word.type, e.attr)} + variant;
    line.bytes[n++] = static_cast<char>(slot < style.colours.size() ? style.colours[slot] : 0x07);

    TextBuilder t;
    bool lowerable = false;
    bool directoryLike = false;
    if (word.type == ET_MESSAGE) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(&e);
        const std::size_t room = (list.size() - index) * sizeof(FileEntry);
        for (std::size_t i = 0; i < room && i < textWidth && text[i] != 0; ++i) t.put(shown(text[i]));
    } else if (word.type == ET_TREENODE) {
        putTreeLine(t, e);
        lowerable = (style.ftype & FTYPE_DIRECTORIES) != 0;
        if (lowerable) lowerRange(t, 0, kLowerLimit);
        lowerable = false;
    } else if (e.attr == ATTR_LONGNAME) {
        if (!(style.fdt & FDT_NO_SLOT_MARK)) t.put('>');
        // The slot's text is cut to the column width less five (one less than the text part).
        putLongNameSlot(t, e, width > 5 ? width - 5 : 0, style.unicode);
    } else {
        putNameLine(t, e, style.fdt);
        lowerable = true;
        directoryLike = (e.attr & (ATTR_DIRECTORY | ATTR_VOLUME)) != 0;
    }

    if (lowerable) {
        const std::uint8_t flags = e.caseFlags & 0x18;
        if (flags == 0x18) {
            lowerRange(t, 0, kLowerLimit);
        } else if (flags == 0x08) {
            lowerRange(t, 0, 8);
        } else if (flags == 0x10) {
            lowerRange(t, 9, kLowerLimit);
        } else if (style.ftype & (directoryLike ? FTYPE_DIRECTORIES : FTYPE_FILES)) {
            lowerRange(t, 0, kLowerLimit);
        }
    }

    // Cut to the text width without leaving half a double-byte character, then pad.
    std::size_t keep = 0;
    while (keep < t.n && keep < textWidth) {
        const std::size_t len = isLeadByte(static_cast<std::uint8_t>(t.buf[keep])) ? 2 : 1;
        if (keep + len > textWidth || keep + len > t.n) break;
        keep += len;
    }
    std::memcpy(line.bytes.data() + n, t.buf.data(), keep);
    n += keep;
    for (std::size_t i = keep; i < textWidth; ++i) line.bytes[n++] = ' ';
    line.length = n;
    return line;
}

}  // namespace vx
