/*
 * Checks how format strings with 16-bit argument words become text, and how the digit helpers
 * write dates, times, BCD pairs and number fields. The table rows pass through one parameterised
 * test: Args collects the words in the order the conversions consume them, expand runs formatText
 * into a local buffer, and the result is compared as a string. The single tests after the tables
 * cover inline arguments, output limits and the cursor that one digit helper returns and the next
 * one takes.
 */
#include "launcher/screen/text_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Builds an argument list the way the launcher passes it: 16-bit words, 32-bit values as two
// words with the low half first, strings by reference.
struct Args {
    std::vector<FormatArg> words;
    // Returns the same object so that calls chain in the order of the conversions. A table row
    // copies the finished list before the temporary Args ends.
    Args& n(std::uint16_t v) {
        words.emplace_back(v);
        return *this;
    }
    // 1234ABCDh becomes the words ABCDh and 1234h, which "%8lx" joins again. A conversion without
    // "l" would take just the first of them and shift every later argument by one word.
    Args& l(std::uint32_t v) {
        words.emplace_back(static_cast<std::uint16_t>(v & 0xFFFF));
        words.emplace_back(static_cast<std::uint16_t>(v >> 16));
        return *this;
    }
    Args& s(const char* t) {
        words.emplace_back(t);
        return *this;
    }
};

// The returned count leaves out the closing NUL, so out[n] must be that NUL. The string is built
// from the count, so a stray NUL inside the text shows up as a mismatch instead of hiding what
// follows it.
std::string expand(const char* format, const Args& args) {
    char out[512];
    const std::size_t n = formatText(out, format, args.words);
    EXPECT_EQ(out[n], '\0');
    return std::string(out, n);
}

struct FormatCase {
    const char* format;
    Args args;
    std::string expected;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print a
// failing parameter, so it must stay in the same namespace as FormatCase.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.format << "\" gives \"" << c.expected << '"';
}

class FormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, Expands) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(expand(c.format, c.args), c.expected) << "format \"" << c.format << "\"";
}

// For strings the width both pads and cuts, and the fill goes on the right, even with the "0"
// flag: "ab" in "%05s" gives "ab000". A "*" takes its width from the word ahead of the string.
INSTANTIATE_TEST_SUITE_P(
    Strings, FormatTextTest,
    ::testing::Values(
        FormatCase{"%5s|", Args().s("abcdefg"), "abcde|"},
        FormatCase{"%5s|", Args().s("ab"), "ab   |"},
        FormatCase{"%05s|", Args().s("ab"), "ab000|"},
        FormatCase{"<%s>", Args().s("whole string"), "<whole string>"},
        FormatCase{"%*s|", Args().n(4).s(""), "    |"},
        FormatCase{"%*s|", Args().n(0x0103).s("abcdef"), "abc|"},  // width is the low byte
        FormatCase{"%c  %*s|", Args().n('C').n(4).s("ab"), "C  ab  |"},
        FormatCase{"%5c|", Args().n(0x4142), "B|"},  // low byte, width ignored
        // Double-byte characters and colour escapes in arguments are copied as they are.
        FormatCase{"%s", Args().s("\x82\xa0\x01\x25Z"), "\x82\xa0\x01\x25Z"},
        FormatCase{"File name: %s ", Args().s("A.TXT"), "File name: A.TXT "}));

// Numbers are filled on the left and lose their leading digits when too long: 12345 in "%4d"
// leaves 2345. They are unsigned, so FFFFh prints as 65535. Both "b" and "q" give binary digits.
// An argument that is missing counts as 0 or as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatTextTest,
    ::testing::Values(
        FormatCase{"[%4d]", Args().n(7), "[   7]"},
        FormatCase{"[%02d]", Args().n(7), "[07]"},
        FormatCase{"[%02d]", Args().n(123), "[23]"},
        FormatCase{"[%4d]", Args().n(12345), "[2345]"},
        FormatCase{"[%05d]", Args().n(0), "[00000]"},
        FormatCase{"[%5d]", Args().n(0xFFFF), "[65535]"},
        FormatCase{"[%8x]", Args().n(255), "[      FF]"},
        FormatCase{"[%04x]", Args().n(0xBEEF), "[BEEF]"},
        FormatCase{"[%2x]", Args().n(0xABC), "[BC]"},
        FormatCase{"[%8lx]", Args().l(0x1234ABCD), "[1234ABCD]"},
        FormatCase{"[%6ld]", Args().l(100000), "[100000]"},
        FormatCase{"[%10ld]", Args().l(0xFFFFFFFFu), "[4294967295]"},
        FormatCase{"[%8b]", Args().n(5), "[     101]"},
        FormatCase{"[%08q]", Args().n(6), "[00000110]"},
        FormatCase{"[%4ls]", Args().l(5), "[ 101]"},  // after "l", "s" is a number
        FormatCase{"[%300d]", Args().n(1), "[" + std::string(43, ' ') + "1]"},  // 300 mod 256
        FormatCase{"[%3d|%3s]", Args(), "[  0|   ]"}));  // missing arguments

// The commas count towards the width, and cutting happens after grouping: 1000 is "1,000", five
// characters, so a width of 4 keeps ",000".
INSTANTIATE_TEST_SUITE_P(
    Grouping, FormatTextTest,
    ::testing::Values(
        FormatCase{"[%5p]", Args().n(123), "[  123]"},
        FormatCase{"[%5p]", Args().n(1234), "[1,234]"},
        FormatCase{"[%9lp]", Args().l(1234567), "[1,234,567]"},
        FormatCase{"[%14lp]", Args().l(1234567890), "[ 1,234,567,890]"},
        FormatCase{"[%4p]", Args().n(1000), "[,000]"},
        FormatCase{"[%4p]", Args().n(12345), "[,345]"},
        FormatCase{"[%04p]", Args().n(5), "[   5]"},  // the "0" flag has no effect
        FormatCase{"Bytes / Sector%17p", Args().n(512), "Bytes / Sector" + std::string(14, ' ') + "512"}));

// A "%" before a character that starts no conversion is dropped and the character is output. No
// argument is used up, which is why the 7 in the "%-5d|%1d" row reaches the second conversion.
INSTANTIATE_TEST_SUITE_P(
    PlainBytes, FormatTextTest,
    ::testing::Values(
        FormatCase{"%%", Args(), "%"},
        FormatCase{"100%%!", Args(), "100%!"},
        FormatCase{"%-5d|%1d", Args().n(7), "-5d|7"},  // no left alignment: "-" is output
        FormatCase{"a% b", Args(), "a b"},
        FormatCase{"ab%", Args(), "ab"},  // a "%" at the end stops the text
        FormatCase{"ab%05l", Args(), "ab"},
        FormatCase{"\x82\xa0%1d", Args().n(3), "\x82\xa0" "3"}));

// Whole lines that mix one-word and two-word arguments, so a conversion that took the wrong number
// of words would spoil the fields after it. 2048 in "%14lp" is nine blanks and "2,048".
INSTANTIATE_TEST_SUITE_P(
    LauncherFormats, FormatTextTest,
    ::testing::Values(
        FormatCase{"%4d.MARKS%14lp USED[%02d/%02d]", Args().n(3).l(1234567).n(1).n(2),
                   "   3.MARKS     1,234,567 USED[01/02]"},
        FormatCase{"%4d%%%14lpbytes done(%4d/%4d)", Args().n(50).l(2048).n(3).n(10),
                   "  50%         2,048bytes done(   3/  10)"},
        FormatCase{"%5d%5d%%", Args().n(1).n(99), "    1   99%"},
        FormatCase{" %c:<%*s", Args().n('C').n(3).s("\\"), " C:<\\  "},
        FormatCase{"%c: %10s%14lp%14lp%14lp%8p%8p",
                   Args().n('A').s("VOL").l(1457664).l(0).l(1457664).n(512).n(1),
                   "A: VOL       " "     1,457,664" "             0" "     1,457,664"
                   "     512" "       1"}));

// Long marks the value as 32 bits wide, so it fills both words that "%14lp" reads; the plain
// arguments around it take one word each.
TEST(FormatText, InlineArgumentsMatchWordList) {
    char out[64];
    const std::size_t n =
        formatText(out, "%4d files%14lp free[%02d/%02d]%c", 12, Long{4000000000u}, 3, 4, 'x');
    EXPECT_EQ(std::string(out, n), "  12 files 4,000,000,000 free[03/04]x");
}

TEST(FormatText, NeverWritesPastTheBuffer) {
    char out[8];
    std::fill(std::begin(out), std::end(out), '#');
    // The "%10s" field needs ten characters, but six bytes hold five and the NUL. The result is
    // the count written, not the count wanted, and out[6] keeps its marker.
    const std::size_t n = formatText(std::span<char>(out, 6), "%10s", "abc");
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(out, 6), std::string("abc  \0", 6));
    EXPECT_EQ(out[6], '#');
    // With no room at all not even the NUL is written, so out[0] is still the "a" of the call
    // before.
    EXPECT_EQ(formatText(std::span<char>(out, 0), "xyz"), 0u);
    EXPECT_EQ(out[0], 'a');
}

// Directory dates and times: (year - 1980) << 9 | month << 5 | day, hours << 11 | minutes << 5
// | seconds / 2.
constexpr std::uint16_t dosDate(int y, int m, int d) {
    // 1999-12-31 gives 19 << 9 | 12 << 5 | 31 = 279Fh. The year has seven bits, so 2107 is the
    // last one that fits.
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
constexpr std::uint16_t dosTime(int h, int m, int s) {
    return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
}

// Just the last two digits of the year are shown, so 1999 and 2099 look the same and 2107 gives
// "07".
TEST(DigitHelpers, Dates) {
    const struct {
        std::uint16_t date;
        const char* expected;
    } cases[] = {
        {dosDate(1999, 12, 31), "99-12-31"}, {dosDate(2000, 1, 1), "00-01-01"},
        {dosDate(1980, 1, 1), "80-01-01"},   {dosDate(2005, 6, 7), "05-06-07"},
        {dosDate(2099, 12, 31), "99-12-31"}, {dosDate(2107, 12, 31), "07-12-31"},
    };
    for (const auto& c : cases) {
        char out[8];
        const TextCursor end = formatDate(TextCursor(out), c.date);
        // The eight characters fill the buffer exactly. No NUL follows them, so the string below
        // is built by length.
        EXPECT_EQ(end.pos(), out + 8);
        EXPECT_EQ(std::string(out, 8), c.expected);
    }
}

// The hour is filled with a blank, minutes and seconds with a zero.
TEST(DigitHelpers, Times) {
    const struct {
        std::uint16_t time;
        const char* expected;
    } cases[] = {
        {dosTime(9, 5, 8), " 9:05:08"},
        {dosTime(0, 0, 0), " 0:00:00"},
        {dosTime(23, 59, 58), "23:59:58"},
        {dosTime(10, 0, 1), "10:00:00"},  // two-second steps
    };
    for (const auto& c : cases) {
        char out[8];
        const TextCursor end = formatTime(TextCursor(out), c.time);
        EXPECT_EQ(end.pos(), out + 8);
        EXPECT_EQ(std::string(out, 8), c.expected);
    }
}

// Each helper starts where the last one stopped. The pieces are "59", "07", "  1234", "3456", "
// 1,234,567" and ",000"; the two numbers wider than their fields lose their leading characters.
TEST(DigitHelpers, BcdAndFields) {
    char out[32];
    TextCursor cur(out);
    cur = formatBcdPair(cur, 0x59);
    cur = formatBcdPair(cur, 0x07);
    cur = formatDecimal(cur, 1234, 6);
    cur = formatDecimal(cur, 123456, 4);
    cur = formatGrouped(cur, 1234567, 10);
    cur = formatGrouped(cur, 1000, 4);
    EXPECT_EQ(std::string(out, cur.pos()), "5907  12343456 1,234,567,000");
}

TEST(DigitHelpers, StopAtTheBufferEnd) {
    char out[6] = "#####";
    // The cursor ends after four bytes, so the date stops at "99-1" and the marker in out[4]
    // survives. overflowed() is how a caller learns that text was lost.
    const TextCursor end = formatDate(TextCursor(out, out + 4), dosDate(1999, 12, 31));
    EXPECT_TRUE(end.overflowed());
    EXPECT_EQ(std::string(out, 5), "99-1#");
}

}  // namespace
}  // namespace vx
