#include "launcher/panels/entry_line.h"
#include "platform/dos_stub.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vx {
namespace {

// The delivered entry colours: 12 normal, then 12 cursor colours.
constexpr std::array<std::uint8_t, 24> kColours = {
    0x0F, 0x09, 0x0F, 0x0B, 0x0C, 0x0F, 0x0B, 0x0D, 0x09, 0x0A, 0x0E, 0x0F,
    0xF0, 0x90, 0xF0, 0xB0, 0xC0, 0xF0, 0xB0, 0xD0, 0x90, 0xA0, 0xE0, 0xF0};

std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
}
std::uint16_t dosTime(int h, int m, int s) { return static_cast<std::uint16_t>(h * 2048 + m * 32 + s / 2); }

FileEntry makeEntry(std::string_view name11, std::uint8_t attr, std::uint32_t size = 0,
                    std::uint16_t date = dosDate(1998, 12, 12), std::uint16_t time = dosTime(9, 5, 0)) {
    FileEntry e{};
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name11.data(), 11);
    e.attr = attr;
    e.setSize(size);
    e.setDate(date);
    e.setTime(time);
    return e;
}

EntryLineStyle style(std::uint8_t width, std::uint8_t fdt = 0, std::uint16_t ftype = 0) {
    EntryLineStyle s;
    s.columnWidth = width;
    s.fdt = fdt;
    s.ftype = ftype;
    s.colours = kColours;
    return s;
}

// The text part of a line (after the mark and the colour escape).
std::string textOf(const EntryLine& line) { return std::string(line.view().data() + 3, line.view().size() - 3); }

std::string lineText(const FileEntry& e, std::uint8_t type, const EntryLineStyle& s, std::uint8_t mark = 0) {
    std::vector<FileEntry> list{e};
    return textOf(buildEntryLine(list, 0, EntryIndex{type, mark}, kNormalColours, s));
}

// A long-name slot holding text (up to 13 UTF-16 characters), then 0000h and FFFFh padding.
FileEntry longNameSlot(std::u16string_view text) {
    FileEntry e{};
    std::memset(&e, 0xFF, sizeof e);
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    auto* raw = reinterpret_cast<std::uint8_t*>(&e);
    for (std::size_t i = 0; i < 13; ++i) {
        const std::uint16_t c = i < text.size() ? text[i] : (i == text.size() ? 0 : 0xFFFF);
        raw[kOffsets[i]] = static_cast<std::uint8_t>(c & 0xFF);
        raw[kOffsets[i] + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    e.name[0] = 0x41;
    e.attr = ATTR_LONGNAME;
    return e;
}

// A resident converter that knows ASCII and the kanji 6F22h (8ABFh) and keeps to the caller's
// buffer as the real one does; it remembers what it was handed.
class FakeConverter : public DosStub {
public:
    DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t> text,
                                          std::span<std::uint8_t> out) const override {
        handed.assign(text.begin(), text.end());
        room = out.size();
        std::size_t n = 0;
        for (const std::uint16_t c : text) {
            if (c == 0) break;
            const std::string bytes = c < 0x80 ? std::string(1, static_cast<char>(c)) : c == 0x6F22 ? "\x8A\xBF" : "?";
            if (bytes.size() > out.size() - n) break;
            for (const char b : bytes) out[n++] = static_cast<std::uint8_t>(b);
        }
        return n;
    }
    mutable std::vector<std::uint16_t> handed;
    mutable std::size_t room = 0;
};

TEST(EntryLine, LongNameSlotThroughTheResidentConverter) {
    const std::u16string kanji13(13, u'\u6f22');
    std::string kanji;
    for (int i = 0; i < 13; ++i) kanji += "\x8A\xBF";
    struct Case {
        std::u16string_view slot;
        std::uint8_t width;
        std::uint8_t fdt;
        std::string text;    // the text part of the line
        std::size_t room;    // the bytes the converter may write: the width less five
    };
    const Case cases[] = {
        {u"a\u6f22b", 40, 0, ">a\x8A\xBF" "b" + std::string(31, ' '), 26},
        {kanji13, 40, 0, ">" + kanji + std::string(9, ' '), 26},
        // Cut to the width less five, never through a double-byte character.
        {kanji13, 14, FDT_NO_SLOT_MARK, kanji.substr(0, 8) + "  ", 9},
        {kanji13, 15, FDT_NO_SLOT_MARK, kanji.substr(0, 10) + " ", 10},
        {kanji13, 14, 0, ">" + kanji.substr(0, 8) + " ", 9},
        {u"abcdefghijklm", 14, 0, ">abcdefghi", 9},
        // A colour escape from the converter is shown as '?'.
        {u"a\u0001b", 20, 0, ">a?b            ", 15},
    };
    for (const auto& c : cases) {
        const FakeConverter conv;
        EntryLineStyle s = style(c.width, c.fdt);
        s.unicode = &conv;
        EXPECT_EQ(lineText(longNameSlot(c.slot), ET_LONGNAME, s), c.text) << c.text;
        EXPECT_EQ(conv.room, c.room) << c.text;
        // All 13 characters of the slot are handed over, in order.
        ASSERT_EQ(conv.handed.size(), 13u);
        for (std::size_t i = 0; i < c.slot.size(); ++i) EXPECT_EQ(conv.handed[i], c.slot[i]);
        if (c.slot.size() < 13) {
            EXPECT_EQ(conv.handed[c.slot.size()], 0);
        }
    }
}

TEST(EntryLine, LongNameSlotWithoutConverterTurnsEachCharacterIntoBytes) {
    const FileEntry slot = longNameSlot(u"a\uff71\u6f22\u00b5");
    const DosStub absent;  // answers that no converter is resident
    for (const Dos* unicode : {static_cast<const Dos*>(nullptr), static_cast<const Dos*>(&absent)}) {
        EntryLineStyle s = style(20);
        s.unicode = unicode;
        EXPECT_EQ(lineText(slot, ET_LONGNAME, s), ">a\xB1??\xB5          ");
    }
}

TEST(EntryLine, FullLineOfFileDirectoryAndVolume) {
    struct Case {
        const char* what;
        FileEntry entry;
        std::uint8_t type;
        std::string text;  // 76 characters for a column of 80
    };
    const Case cases[] = {
        {"file, year 2000, archive and read-only",
         makeEntry("README  TXT", ATTR_ARCHIVE | ATTR_READONLY, 1234, dosDate(2000, 1, 2), dosTime(12, 34, 56)),
         ET_READONLY, "README  .TXT     1234 00-01-02 12:34:56 R__A"},
        {"file without extension, hour below ten", makeEntry("MAKEFILE   ", 0, 7), ET_FILE,
         "MAKEFILE            7 98-12-12  9:05:00 ____"},
        {"ten-digit size shows its last nine", makeEntry("BIG     DAT", ATTR_HIDDEN | ATTR_SYSTEM, 4294967295u),
         ET_SYSTEM, "BIG     .DAT294967295 98-12-12  9:05:00 _HS_"},
        {"directory", makeEntry("SUB        ", ATTR_DIRECTORY), ET_DIR, "SUB             <DIR> 98-12-12  9:05:00 ____"},
        {"volume label runs together", makeEntry("MY_DISK_VOL", ATTR_VOLUME | ATTR_ARCHIVE), ET_VOLUME,
         "MY_DISK_VOL     <VOL> 98-12-12  9:05:00 ___A"},
    };
    for (const Case& c : cases) {
        std::string want = c.text;
        want.resize(76, ' ');
        EXPECT_EQ(lineText(c.entry, c.type, style(80)), want) << c.what;
    }
}

TEST(EntryLine, SizeFieldForms) {
    struct Case {
        std::uint32_t size;
        std::uint8_t fdt;
        const char* field;
    };
    const Case cases[] = {
        {1023, FDT_COMPACT_SIZE, "1023 "},
        {1024, FDT_COMPACT_SIZE, "   1K"},
        {1535, FDT_COMPACT_SIZE, "   1K"},
        {1536, FDT_COMPACT_SIZE, "   2K"},  // half rounds up
        {1048575, FDT_COMPACT_SIZE, "1024K"},
        {1048576, FDT_COMPACT_SIZE, "   1M"},
        {4294967295u, FDT_COMPACT_SIZE, "4096M"},
        {8191, FDT_COMPACT_SIZE | FDT_LATE_UNITS, "8191 "},
        {8192, FDT_COMPACT_SIZE | FDT_LATE_UNITS, "   8K"},
        {8388607, FDT_COMPACT_SIZE | FDT_LATE_UNITS, "8192K"},
        {8388608, FDT_COMPACT_SIZE | FDT_LATE_UNITS, "   8M"},
        {0, 0, "        0"},
        {1234567890, 0, "234567890"},
    };
    for (const Case& c : cases) {
        char out[9];
        const std::size_t n = formatEntrySize(out, c.size, c.fdt);
        EXPECT_EQ(std::string(out, n), c.field) << c.size << " fdt " << int(c.fdt);
    }
}

TEST(EntryLine, FdtOptionsShapeTheLine) {
    const FileEntry file = makeEntry("A       B  ", 0, 2048);
    const FileEntry dir = makeEntry("D          ", ATTR_DIRECTORY);
    struct Case {
        std::uint8_t fdt;
        const FileEntry* entry;
        std::uint8_t type;
        std::string text;
    };
    const Case cases[] = {
        {FDT_COMPACT_SIZE, &file, ET_FILE, "A       .B     2K 98-12-12  9:05:00 ____"},
        {FDT_COMPACT_SIZE, &dir, ET_DIR, "D           <DIR> 98-12-12  9:05:00 ____"},
        {FDT_SIZE_GAP, &file, ET_FILE, "A       .B        2048 98-12-12  9:05:00 ____"},
        {FDT_SIZE_GAP | FDT_COMPACT_SIZE, &dir, ET_DIR, "D            <DIR> 98-12-12  9:05:00 ____"},
    };
    for (const Case& c : cases) {
        std::string want = c.text;
        want.resize(76, ' ');
        EXPECT_EQ(lineText(*c.entry, c.type, style(80, c.fdt)), want) << int(c.fdt);
    }
    // A column of 40 shows 36 characters of text, one more with FDT_WIDE.
    EXPECT_EQ(lineText(file, ET_FILE, style(40)), "A       .B       2048 98-12-12  9:05");
    EXPECT_EQ(lineText(file, ET_FILE, style(40, FDT_WIDE)), "A       .B       2048 98-12-12  9:05:");
}

TEST(EntryLine, LowerCaseByCaseByteAndFtype) {
    FileEntry file = makeEntry("READ    TXT", ATTR_ARCHIVE, 5);
    const FileEntry dir = makeEntry("SUB        ", ATTR_DIRECTORY);
    struct Case {
        const char* what;
        const FileEntry* entry;
        std::uint8_t caseFlags;
        std::uint16_t ftype;
        std::string text;  // the first 44 characters of an 80-column line
    };
    const Case cases[] = {
        {"nothing lowered", &file, 0, 0, "READ    .TXT        5 98-12-12  9:05:00 ___A"},
        {"ftype files: 36 characters", &file, 0, FTYPE_FILES, "read    .txt        5 98-12-12  9:05:00 ___A"},
        {"ftype files leaves directories", &dir, 0, FTYPE_FILES, "SUB             <DIR> 98-12-12  9:05:00 ____"},
        {"ftype directories", &dir, 0, FTYPE_DIRECTORIES, "sub             <dir> 98-12-12  9:05:00 ____"},
        {"case byte name only, beats ftype", &file, 0x08, FTYPE_FILES, "read    .TXT        5 98-12-12  9:05:00 ___A"},
        {"case byte extension onwards", &file, 0x10, 0, "READ    .txt        5 98-12-12  9:05:00 ___A"},
        {"case byte both", &file, 0x18, 0, "read    .txt        5 98-12-12  9:05:00 ___A"},
    };
    for (const Case& c : cases) {
        FileEntry e = *c.entry;
        e.caseFlags = c.caseFlags;
        EXPECT_EQ(lineText(e, e.attr & ATTR_DIRECTORY ? ET_DIR : ET_FILE, style(80, 0, c.ftype)).substr(0, 44), c.text)
            << c.what;
    }
    // The 36-character limit: with an 80-column line the attribute letters stay upper case.
    FileEntry hidden = makeEntry("X       Y  ", ATTR_HIDDEN);
    EXPECT_EQ(lineText(hidden, ET_HIDDEN, style(80, 0, FTYPE_FILES)).substr(36, 8), ":00 _H__");
    EXPECT_EQ(lineText(hidden, ET_HIDDEN, style(80, 0, FTYPE_FILES)).substr(0, 12), "x       .y  ");
}

TEST(EntryLine, DoubleByteNamesAreNeverLoweredOrSplit) {
    // 83 41 is a double-byte character whose trail byte is 'A'.
    FileEntry e = makeEntry("\x83\x41" "B     TXT", 0, 1);
    const std::string text = lineText(e, ET_FILE, style(80, 0, FTYPE_FILES));
    EXPECT_EQ(text.substr(0, 12), "\x83\x41" "b     .txt");
    // A cut that would fall between a lead and its trail byte leaves a blank instead.
    FileEntry tail = makeEntry("ABCDEFGHTX\x83", 0, 1);
    tail.ext[2] = 0x83;
    EntryLineStyle narrow = style(16);  // 12 text characters: the lead byte at position 11 is cut
    EXPECT_EQ(lineText(tail, ET_FILE, narrow), "ABCDEFGH.TX ");
}

TEST(EntryLine, MarkAndColoursByType) {
    struct Case {
        std::uint8_t type;
        std::uint8_t attr;
        std::uint8_t variant;
        std::uint8_t colour;
    };
    const Case cases[] = {
        {ET_FILE, 0, kNormalColours, 0x0E},
        {ET_FILE, 0, kCursorColours, 0xE0},
        {ET_DIR, ATTR_DIRECTORY, kNormalColours, 0x0B},
        {ET_DIR, ATTR_DIRECTORY | ATTR_SYSTEM, kNormalColours, 0x0D},   // directory in system colour
        {ET_DIR, ATTR_DIRECTORY | ATTR_HIDDEN, kCursorColours, 0x90},
        {ET_DIR, ATTR_DIRECTORY | ATTR_READONLY, kNormalColours, 0x0A},
        {ET_SYSTEM, ATTR_SYSTEM | ATTR_HIDDEN, kNormalColours, 0x0D},
        {ET_HIDDEN, ATTR_HIDDEN | ATTR_READONLY, kNormalColours, 0x09},
        {ET_READONLY, ATTR_READONLY, kCursorColours, 0xA0},
        {ET_DOTDOT, ATTR_DIRECTORY | ATTR_SYSTEM, kNormalColours, 0x0B},  // only types 6-9 take attributes
        {ET_VOLUME, ATTR_VOLUME, kNormalColours, 0x0C},
        {ET_DELETED, 0, kNormalColours, 0x09},
    };
    for (const Case& c : cases) {
        std::vector<FileEntry> list{makeEntry("NAME    EXT", c.attr)};
        for (std::uint8_t mark : {0, 1}) {
            const EntryLine line = buildEntryLine(list, 0, EntryIndex{c.type, mark}, c.variant, style(40));
            ASSERT_EQ(line.view().size(), 3u + 36u);
            EXPECT_EQ(line.view()[0], mark ? '*' : ' ');
            EXPECT_EQ(line.view()[1], '\x01');
            EXPECT_EQ(static_cast<std::uint8_t>(line.view()[2]), c.colour) << int(c.type) << " " << int(c.attr);
        }
    }
}

TEST(EntryLine, MessageLongNameAndTreeLines) {
    // A message longer than one record runs on over the next records.
    std::vector<FileEntry> list(3);
    std::memset(list.data(), 0, 3 * sizeof(FileEntry));
    const std::string message = "Attempt to remove the current directory";
    std::memcpy(list.data(), message.data(), message.size());
    std::string want = message;
    want.resize(76, ' ');
    EXPECT_EQ(textOf(buildEntryLine(list, 0, EntryIndex{ET_MESSAGE, 0}, 0, style(80, 0, 3))), want);

    // A long-name slot: 'a', half-width katakana FF71h, a kanji (shown as ??), then the end.
    FileEntry slot{};
    std::memset(&slot, 0xFF, sizeof slot);
    slot.name[0] = 0x41;
    const std::uint16_t chars[] = {'a', 0xFF71, 0x6F22, 0};
    const std::size_t offsets[] = {1, 3, 5, 7};
    for (int i = 0; i < 4; ++i) {
        reinterpret_cast<std::uint8_t*>(&slot)[offsets[i]] = chars[i] & 0xFF;
        reinterpret_cast<std::uint8_t*>(&slot)[offsets[i] + 1] = static_cast<std::uint8_t>(chars[i] >> 8);
    }
    slot.attr = ATTR_LONGNAME;
    std::vector<FileEntry> slots{slot};
    EXPECT_EQ(textOf(buildEntryLine(slots, 0, EntryIndex{ET_LONGNAME, 0}, 0, style(40, 0, 3))).substr(0, 6),
              ">a\xB1?? ");
    EXPECT_EQ(textOf(buildEntryLine(slots, 0, EntryIndex{ET_LONGNAME, 0}, 0, style(40, FDT_NO_SLOT_MARK))).substr(0, 5),
              "a\xB1?? ");

    // The slot's text is cut to the column width less five: 9 of its 13 characters in a column of 14.
    FileEntry full{};
    std::memset(&full, 0, sizeof full);
    full.attr = ATTR_LONGNAME;
    const std::size_t all[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < 13; ++i) reinterpret_cast<std::uint8_t*>(&full)[all[i]] = static_cast<std::uint8_t>('a' + i);
    std::vector<FileEntry> fullList{full};
    EXPECT_EQ(textOf(buildEntryLine(fullList, 0, EntryIndex{ET_LONGNAME, 0}, 0, style(14))), ">abcdefghi");
    EXPECT_EQ(textOf(buildEntryLine(fullList, 0, EntryIndex{ET_LONGNAME, 0}, 0, style(20))), ">abcdefghijklm  ");

    // A tree node of depth 3 with line mask 01b and its own level's bit set: line, blanks, tee.
    FileEntry node{};
    std::memset(&node, 0, sizeof node);
    std::memcpy(node.name, "DOCS", 4);
    node.disk[0] = 3;
    node.disk[1] = 0x05;  // bits 0 and 2
    std::vector<FileEntry> tree{node};
    EXPECT_EQ(textOf(buildEntryLine(tree, 0, EntryIndex{ET_TREENODE, 0}, 0, style(40))).substr(0, 10),
              "\x84\xA0  \x84\xA5" "DOCS");
    EXPECT_EQ(textOf(buildEntryLine(tree, 0, EntryIndex{ET_TREENODE, 0}, 0, style(40, 0, FTYPE_DIRECTORIES))).substr(6, 4),
              "docs");
}

}  // namespace
}  // namespace vx
