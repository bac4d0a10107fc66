// Function 29h parsing, the search template and its match.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vx {
namespace {

// The drive check handed to parseFcbName; it counts from A: = 1, so b: passes as 2 and q: is
// refused.
bool onlyAtoC(std::uint8_t drive, const void*) { return drive >= 1 && drive <= 3; }

// The eight name and three extension bytes are padded with blanks, so the length is given instead
// of relying on a closing NUL.
std::string name11(const FcbName& f) { return std::string(f.name, 11); }

TEST(DosParseFileName, MasksOverAPatternOfQuestionMarks) {
    struct Case {
        const char* text;
        std::uint8_t flags;
        const char* expected;
        std::uint8_t status;
        std::size_t consumed;
    } cases[] = {
        {"*.Q", 0x0E, "????????Q  ", 1, 3},
        {"A", 0x0E, "A       ???", 1, 1},     // a missing extension stays "???"
        {"A", 0x00, "A          ", 0, 1},
        {"*.*", 0x00, "???????????", 1, 3},
        {"*", 0x00, "????????   ", 1, 1},     // "*" alone: no extension
        {"readme.txt", 0x00, "README  TXT", 0, 10},
        {"toolongname.text", 0x00, "TOOLONGNTEX", 0, 16},  // fields are cut, the rest skipped
        {"ab*cd.e*", 0x00, "AB??????E??", 1, 8},
        {"  ;x.y z", 0x01, "X       Y  ", 0, 6},  // leading blanks and one separator skipped
        {"x|y", 0x00, "X          ", 0, 1},     // '|' ends the name
        {"\x83\x5c\x83\x7c.txt", 0x00, "\x83\x5c\x83\x7c    TXT", 0, 8},  // trail bytes 5Ch, 7Ch
        {".q", 0x0E, "????????Q  ", 1, 2},
    };
    for (const auto& c : cases) {
        FcbName f;
        std::memset(f.name, '?', 11);
        const ParseResult r = parseFcbName(c.text, c.flags, f, onlyAtoC, nullptr);
        EXPECT_EQ(name11(f), c.expected) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        // Counts the source bytes passed over, including skipped ones: two blanks, one separator
        // and x.y make 6.
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
    }
}

TEST(DosParseFileName, DriveLetters) {
    FcbName f;
    ParseResult r = parseFcbName("b:x.y", 0, f, onlyAtoC, nullptr);
    EXPECT_EQ(f.drive, 2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(name11(f), "X       Y  ");
    r = parseFcbName("q:x", 0, f, onlyAtoC, nullptr);
    EXPECT_EQ(r.status, 0xFF);
    // A drive set beforehand survives a text without a letter under PARSE_KEEP_DRIVE; with flags 0
    // it goes back to 0.
    f.drive = 3;
    parseFcbName("x", PARSE_KEEP_DRIVE, f, onlyAtoC, nullptr);
    EXPECT_EQ(f.drive, 3);
    parseFcbName("x", 0, f, onlyAtoC, nullptr);
    EXPECT_EQ(f.drive, 0);
}

TEST(DosSearchTemplate, MatchesAsDosDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true}, {"*.*", "MAKEFILE", true}, {"*.*", "..", true},
        {"*", "MAKEFILE", true},     {"*", "README.TXT", false},
        {"?", "A", true},            {"?", "AB", false},       {"?", "A.C", false},
        {"A", "A", true},            {"A", "A.TXT", false},    {"A", "AB", false},
        {"*.Q", "X.Q", true},        {"*.Q", "X.QQ", false},   {"*.Q", "X", false},
        {"R*.T?T", "README.TXT", true}, {"R*.T?T", "README.TEX", false},
        {"??????.*", "ABC.D", true},    {"FOO*", "FOOBAR", true},
    };
    for (const auto& c : cases) {
        // Pattern and name both take the 11-byte form before they are compared: *.Q against X.QQ
        // fails because the pattern has a blank where the name has its second Q.
        char tmpl[11], fcb[11];
        makeSearchTemplate(c.pattern, tmpl);
        toFcbForm(c.name, fcb);
        EXPECT_EQ(matchesTemplate(tmpl, fcb), c.match) << c.pattern << " vs " << c.name;
    }
}

}  // namespace
}  // namespace vx
