// Short names, numeric tails, the case byte and long-name slots, without any image.
#include "platform/host/fat/fat_names.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::host::fat {
namespace {

ShortName sn(const char (&text)[12]) {
    ShortName n;
    std::memcpy(n.data(), text, 11);
    return n;
}

std::string str(const ShortName& n) { return std::string(n.data(), 11); }

TEST(FatNames, ChecksumMatchesSlotsWrittenByMtools) {
    EXPECT_EQ(shortNameChecksum(sn("LONGFI~1TXT")), 0xD4);
    EXPECT_EQ(shortNameChecksum(sn("README  TXT")), 0x73);
    EXPECT_EQ(shortNameChecksum(sn("HOT_CO~1   ")), 0x85);
}

TEST(FatNames, ExactShortFormsAndTheirCaseByte) {
    struct Row {
        const char* name;
        const char* stored;  // nullptr: no 8.3 form
        int caseByte;        // -1: mixed case needs a long name
    };
    const Row rows[] = {
        {"README.TXT", "README  TXT", 0},
        {"readme.txt", "README  TXT", CASE_LOWER_BASE | CASE_LOWER_EXT},
        {"readme.TXT", "README  TXT", CASE_LOWER_BASE},
        {"README.txt", "README  TXT", CASE_LOWER_EXT},
        {"ReadMe.Txt", "README  TXT", -1},
        {"A", "A          ", 0},
        {"12345678.123", "12345678123", 0},
        {"123456789", nullptr, 0},
        {"a.b.c", nullptr, 0},
        {"x.", nullptr, 0},
        {"hot+cold", nullptr, 0},
        {"with space", nullptr, 0},
        {".profile", nullptr, 0},
        {"\x83\x5C.TXT", nullptr, 0},  // ソ: its trail byte reads as a backslash to other tools
        {"\x83\x41.TXT", "\x83\x41      TXT", 0},  // ア
        {"\xE5\x82\xA0.TXT", "\x05\x82\xA0     TXT", 0},  // lead byte E5h is stored as 05h
        {"\x82\x61.txt", "\x82\x61      TXT", CASE_LOWER_EXT},  // a double-byte letter keeps its case
    };
    for (const Row& r : rows) {
        const auto f = exactShortForm(r.name);
        if (!r.stored) {
            EXPECT_FALSE(f) << r.name;
            continue;
        }
        ASSERT_TRUE(f) << r.name;
        EXPECT_EQ(str(f->name), r.stored) << r.name;
        if (r.caseByte < 0)
            EXPECT_FALSE(f->caseByte) << r.name;
        else
            EXPECT_EQ(f->caseByte, r.caseByte) << r.name;
    }
}

TEST(FatNames, BasisAndTailsNeverSplitADoubleByteCharacter) {
    struct Row {
        const char* longName;
        std::uint32_t tail;
        const char* stored;
    };
    const Row rows[] = {
        {"longfilename.txt", 1, "LONGFI~1TXT"},
        {"longfilename.txt", 10, "LONGF~10TXT"},
        {"file.tar.gz", 1, "FILETA~1GZ "},
        {".profile", 1, "PROFIL~1   "},
        {"x.y.z", 1, "XY~1    Z  "},
        {"hot+cold", 1, "HOT_CO~1   "},
        {"ver +1.2.text", 1, "VER_12~1TEX"},
        // 日本語ファイル.txt: three double-byte characters fit before ~1.
        {"\x93\xFA\x96\x7B\x8C\xEA\x83\x74\x83\x40\x83\x43\x83\x8B.txt", 1, "\x93\xFA\x96\x7B\x8C\xEA~1TXT"},
        // aあいうえ.txt: six bytes before ~1 would cut い in half, so only five are kept.
        {"a\x82\xA0\x82\xA2\x82\xA4\x82\xA6.txt", 1, "A\x82\xA0\x82\xA2~1 TXT"},
        // ソース.cpp: ソ and ー have trail bytes that read as '\\' and '[', and become '_'.
        {"\x83\x5C\x81\x5B\x83\x58.cpp", 1, "__\x83\x58~1  CPP"},
        // A double-byte character in the extension is not cut either.
        {"name.\x82\xA0\x82\xA2", 1, "NAME~1  \x82\xA0 "},
    };
    for (const Row& r : rows) {
        const Basis b = shortNameBasis(r.longName);
        EXPECT_EQ(str(withTail(b, r.tail)), r.stored) << r.longName;
        EXPECT_TRUE(b.lossy) << r.longName;
    }
}

TEST(FatNames, NamesForShortNameServicesAreCutPerPart) {
    struct Row {
        const char* name;
        const char* stored;
    };
    const Row rows[] = {
        {"longfilename.text", "LONGFILETEX"},
        {"a.b", "A       B  "},
        {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8.txt", "\x82\xA0\x82\xA2\x82\xA4\x82\xA6TXT"},
        {"ab\x82\xA0\x82\xA2\x82\xA4\x82\xA6", "AB\x82\xA0\x82\xA2\x82\xA4   "},
        {"bad+name", nullptr},
        {"", nullptr},
    };
    for (const Row& r : rows) {
        const auto n = truncatedShortName(r.name);
        if (!r.stored) {
            EXPECT_FALSE(n) << r.name;
            continue;
        }
        ASSERT_TRUE(n) << r.name;
        EXPECT_EQ(str(*n), r.stored) << r.name;
    }
}

TEST(FatNames, LongNameSlotsRoundTripAndRejectBrokenRuns) {
    const std::u16string texts[] = {u"a", u"exactly13char", u"fourteen chars", u"\u65E5\u672C\u8A9E.txt",
                                    std::u16string(255, u'x')};
    const ShortName owner = sn("LONGFI~1TXT");
    for (const auto& text : texts) {
        const auto slots = makeLongNameSlots(text, shortNameChecksum(owner));
        ASSERT_EQ(slots.size(), (text.size() + 12) / 13);
        EXPECT_EQ(slots.front()[0], 0x40 | slots.size());
        EXPECT_EQ(slots.back()[0] & 0x1F, 1);
        LongNameCollector c;
        for (const auto& s : slots) c.add(s);
        EXPECT_EQ(c.finish(owner), text);

        // Another short name: the checksum no longer matches.
        LongNameCollector other;
        for (const auto& s : slots) other.add(s);
        EXPECT_FALSE(other.finish(sn("README  TXT")));

        if (slots.size() > 1) {
            // A slot missing from the middle of the run.
            LongNameCollector gap;
            gap.add(slots.front());
            for (std::size_t i = 2; i < slots.size(); ++i) gap.add(slots[i]);
            EXPECT_FALSE(gap.finish(owner));
        }
    }
    // The 0000h end mark and FFFFh padding after the text, as mtools writes them.
    const auto one = makeLongNameSlots(u"ab", 0);
    EXPECT_EQ(one[0][5], 0);
    EXPECT_EQ(one[0][6], 0);
    EXPECT_EQ(one[0][7], 0xFF);
    EXPECT_EQ(one[0][31], 0xFF);
}

TEST(FatNames, Utf16ConversionKeepsUserDefinedCodes) {
    Utf16Codec codec;
    const std::string texts[] = {"plain.txt", "\x93\xFA\x96\x7B\x8C\xEA", "\x83\x5C\x95\x5C", "\xF0\x40"};
    for (const auto& t : texts) {
        const auto u = codec.toUtf16(t);
        ASSERT_TRUE(u) << t;
        EXPECT_EQ(codec.fromUtf16(*u), t);
    }
    EXPECT_FALSE(codec.toUtf16("\x82"));  // a lone lead byte
}

TEST(FatNames, LongPatternsMatchAsWindowsDoes) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Row rows[] = {
        {"*.*", "noext", true},   {"*.*", "a.b.c", true},     {"*", "x.y", true},
        {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},     {"Long*", "longfilename.txt", true},
        {"\x82\xA0*", "\x82\xA0\x82\xA2", true},
    };
    for (const Row& r : rows) EXPECT_EQ(matchesLongPattern(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

}  // namespace
}  // namespace vx::host::fat
