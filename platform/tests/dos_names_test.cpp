// Long names in code page 932, the user-defined-area table, and 8.3 aliases.
#include "platform/host/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx::host {
namespace {

std::vector<std::string> aliasesOf(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return assignAliases(names);
}

std::string aliasOf(std::vector<std::string> names, const std::string& which) {
    std::sort(names.begin(), names.end());
    const auto aliases = assignAliases(names);
    const auto it = std::find(names.begin(), names.end(), which);
    return it == names.end() ? std::string("<missing>") : aliases[static_cast<std::size_t>(it - names.begin())];
}

TEST(DosAliases, NamesOfOneFile) {
    struct Case {
        const char* name;
        const char* alias;
    } cases[] = {
        {"README.TXT", "README.TXT"},      // valid 8.3 keeps its form
        {"readme.txt", "README.TXT"},      // in any case
        {"MiXeD.c", "MIXED.C"},
        {"a", "A"},
        {"file.tar.gz", "FILETA~1.GZ"},    // several dots: the last one starts the extension
        {"x.y.z", "XY~1.Z"},
        {".profile", "PROFIL~1"},          // leading dot
        {"..hidden.txt", "HIDDEN~1.TXT"},
        {" spaced name.txt", "SPACED~1.TXT"},  // spaces are dropped
        {"ver +1.2.text", "VER_12~1.TEX"}, // '+' cannot stand in an 8.3 name
        {"longfilename.txt", "LONGFI~1.TXT"},
        {"abc.", "ABC~1"},                  // a trailing dot is no valid 8.3 form
        {"a[1]", "A_1_~1"},
        {"\x93\xfa\x96\x7b\x8c\xea.txt", "\x93\xfa\x96\x7b\x8c\xea.TXT"},  // 日本語.txt in code page 932
    };
    for (const auto& c : cases) EXPECT_EQ(aliasOf({c.name}, c.name), c.alias) << c.name;
}

TEST(DosAliases, DoubleByteCharacterIsNeverSplit) {
    // Five double-byte characters (10 bytes): the base holds three whole ones with the tail.
    const std::string name = "\x93\xfa\x96\x7b\x8c\xea\x93\xfa\x96\x7b";
    EXPECT_EQ(aliasOf({name}, name), "\x93\xfa\x96\x7b\x8c\xea~1");
}

TEST(DosAliases, CaseOnlyCollisionsOnTheHost) {
    const std::vector<std::string> names = {"README.TXT", "ReadMe.txt", "readme.txt"};
    EXPECT_EQ(aliasOf(names, "README.TXT"), "README.TXT");  // first in byte order keeps the form
    EXPECT_EQ(aliasOf(names, "ReadMe.txt"), "README~1.TXT");
    EXPECT_EQ(aliasOf(names, "readme.txt"), "README~2.TXT");
}

TEST(DosAliases, TailsCountUpWithinOneBasisAndNeverCollide) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("longfilename" + std::to_string(100 + i) + ".txt");
    const auto aliases = aliasesOf(names);
    EXPECT_EQ(aliases[0], "LONGFI~1.TXT");
    EXPECT_EQ(aliases[8], "LONGFI~9.TXT");
    EXPECT_EQ(aliases[9], "LONGF~10.TXT");
    std::vector<std::string> sorted = aliases;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // A name that already has the form of an alias keeps it; the generated one moves on.
    EXPECT_EQ(aliasOf({"fileta~1.gz", "file.tar.gz"}, "file.tar.gz"), "FILETA~2.GZ");
    EXPECT_EQ(aliasOf({"fileta~1.gz", "file.tar.gz"}, "fileta~1.gz"), "FILETA~1.GZ");
}

TEST(DosAliases, StableWhenUnrelatedNamesComeAndGo) {
    const std::vector<std::string> base = {"alpha document.txt", "beta document.txt", "notes.md", "zeta.tar.gz"};
    std::vector<std::string> more = base;
    more.insert(more.end(), {"another long name.doc", "ALPHA.TXT", "aaaa first.bin", "zeta.tar.bz2"});
    std::vector<std::string> fewer = {"beta document.txt", "zeta.tar.gz"};
    for (const auto& n : fewer) EXPECT_EQ(aliasOf(base, n), aliasOf(fewer, n)) << n;
    for (const auto& n : base) EXPECT_EQ(aliasOf(base, n), aliasOf(more, n)) << n;
}

TEST(DosAliases, ExtensionOfTheAliasComesFromTheNameAlone) {
    // What a lookup by one name reads of a directory rests on this: the alias a name gets always
    // has the extension basisExtension gives for its upper-case form.
    const std::vector<std::string> names = {
        "README.TXT", "readme.txt", "file.tar.gz", "x.y.z", ".profile", "..hidden.txt", " spaced name.txt",
        "ver +1.2.text", "abc.", "a[1]", "noext", "a. b", "name.t x t", "trail.gz ", ". .x", "x.abcd",
        "\x93\xfa\x96\x7b.\x8c\xea\x93\xfa",  // 日本.語日: a double-byte character is never cut
        "a.\x82\xa0" "b", "fileta~1.gz", "F.A+B"};
    const auto aliases = aliasesOf(names);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::string& alias = aliases[i];
        const auto dot = alias.find('.');
        const std::string ext = dot == std::string::npos ? std::string() : alias.substr(dot + 1);
        EXPECT_EQ(basisExtension(upperDos(sorted[i])), ext) << sorted[i] << " -> " << alias;
        EXPECT_EQ(basisExtensionOfName(sorted[i]), ext) << sorted[i];
    }
}

class DosNameCodec : public ::testing::Test {
protected:
    std::unique_ptr<DosState> state = std::make_unique<DosState>();
};

TEST_F(DosNameCodec, EveryHostNameRoundTrips) {
    NameCodec codec(*state);
    const std::string names[] = {
        "plain.txt",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",  // 日本語.txt
        "\xef\xbd\xb1\xef\xbe\x9d",                  // half-width katakana
        "caf\xc3\xa9 na\xc3\xafve.doc",              // accented Latin outside code page 932
        "smile \xf0\x9f\x98\x80.png",                 // emoji
        "bad\xff\xfe bytes",                          // not UTF-8
        "lone\xe6\x97",                               // a cut-off UTF-8 sequence
        "colon:star*q?.txt",                          // allowed on the host, refused by DOS
        "yen\xc2\xa5 and back\\slash",                // U+00A5 would turn into 5Ch one way
        "wave\xe3\x80\x9c",                           // U+301C maps to 8160h, which reads back as U+FF5E
        "pua\xee\x80\x80",                            // U+E000, the code of F040h
    };
    for (const auto& n : names) {
        const auto dos = codec.toDos(n);
        ASSERT_TRUE(dos) << n;
        const auto back = codec.toHost(*dos);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, n);
        for (std::size_t i = 0; i < dos->size(); ++i) {
            const auto c = static_cast<unsigned char>((*dos)[i]);
            if (isLeadByte(c)) { ++i; continue; }
            EXPECT_FALSE(c < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?') << n;
        }
    }
}

TEST_F(DosNameCodec, CodePageCharactersConvertDirectly) {
    NameCodec codec(*state);
    EXPECT_EQ(codec.toDos("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"), std::string("\x93\xfa\x96\x7b\x8c\xea.txt"));
    EXPECT_EQ(codec.toDos("\xef\xbd\xb1"), std::string("\xb1"));
    EXPECT_EQ(state->userCodesUsed, 0);
}

TEST_F(DosNameCodec, UserCodesAreKeptForTheSessionAndReused) {
    std::string first;
    {
        NameCodec codec(*state);
        first = codec.toDos("caf\xc3\xa9").value();
        ASSERT_EQ(first.size(), 5u);
        EXPECT_EQ(static_cast<unsigned char>(first[3]), 0xF0);
        EXPECT_EQ(static_cast<unsigned char>(first[4]), 0x40);
        EXPECT_EQ(codec.glyph(0xF040), "\xc3\xa9");
    }
    NameCodec again(*state);  // a new launcher run over the same DOS state
    EXPECT_EQ(again.toDos("\xc3\xa9t\xc3\xa9"), std::string("\xf0\x40t\xf0\x40"));
    EXPECT_EQ(again.toDos("\xc3\xa0"), std::string("\xf0\x41"));
    EXPECT_EQ(state->userCodesUsed, 2);
    EXPECT_EQ(again.codeFor("\xc3\xa0"), 0xF041);
}

TEST_F(DosNameCodec, InvalidDosTextHasNoHostName) {
    NameCodec codec(*state);
    EXPECT_FALSE(codec.toHost("\x81"));          // lone lead byte
    EXPECT_FALSE(codec.toHost("\x80x"));         // no character of the code page
    EXPECT_FALSE(codec.toHost("\xf0\x40"));      // a user code that stands for nothing yet
}

TEST_F(DosNameCodec, ExhaustedUserAreaFailsInsteadOfGuessing) {
    NameCodec codec(*state);
    state->userCodesUsed = static_cast<std::uint16_t>(kUserCodeCount);
    for (std::size_t i = 0; i < kUserCodeCount; ++i) state->userCodes[i] = UserCode{1, {0x01}};
    EXPECT_FALSE(codec.toDos("\xf0\x9f\x98\x81"));
    EXPECT_TRUE(codec.toDos("plain"));
}

TEST(DosUserCodes, SlotsCoverTheAreaWithoutGaps) {
    EXPECT_EQ(userCodeOfSlot(0), 0xF040);
    EXPECT_EQ(userCodeOfSlot(62), 0xF07E);
    EXPECT_EQ(userCodeOfSlot(63), 0xF080);
    EXPECT_EQ(userCodeOfSlot(kUserCodeCount - 1), 0xF9FC);
    for (std::size_t s = 0; s < kUserCodeCount; ++s) ASSERT_EQ(slotOfUserCode(userCodeOfSlot(s)), s);
    EXPECT_FALSE(slotOfUserCode(0xF07F));
    EXPECT_FALSE(slotOfUserCode(0xFA40));
}

}  // namespace
}  // namespace vx::host
