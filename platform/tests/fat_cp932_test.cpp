// The built-in code page 932 tables against known codes, and against this machine's iconv.
#include "platform/host/cp932.h"
#include "platform/host/cp932_unicode.h"
#include "platform/host/fat/fat_names.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vx::host {
namespace {

// A code up to 0xFF is one byte; a larger one is written lead byte first, so 0x82A0 becomes 82 A0.
std::string bytesOf(unsigned code) {
    std::string s;
    if (code > 0xFF) s += static_cast<char>(code >> 8);
    s += static_cast<char>(code & 0xFF);
    return s;
}

// A length of 0, which stands for "no code", gives an empty string.
std::string codeBytes(const Cp932Code& c) { return std::string(reinterpret_cast<const char*>(c.bytes), c.length); }

std::string utf8Of(char32_t cp) {
    std::string s;
    appendUtf8(s, cp);
    return s;
}

TEST(Cp932Tables, DecodesKnownCodes) {
    struct Case {
        unsigned code;
        char32_t want;  // 0xFFFF: no character
    };
    // The user-defined rows can be worked out: lead bytes F0 to F9 with 188 trail bytes each make
    // 1880 = 0x758 characters, so F040 is U+E000 and F9FC is U+E757.
    const Case cases[] = {
        {0x00, 0x0000}, {0x5C, 0x005C}, {0x7E, 0x007E}, {0x7F, 0x007F},
        {0xA1, 0xFF61}, {0xDF, 0xFF9F},                    // first and last half-width katakana
        {0x8140, 0x3000}, {0x815C, 0x2015}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E}, {0x8191, 0xFFE0},
        {0x82A0, 0x3042}, {0x889F, 0x4E9C},
        {0x8740, 0x2460}, {0x8754, 0x2160}, {0x8790, 0x2252},  // NEC row 13
        {0xED40, 0x7E8A}, {0xEEEF, 0x2170}, {0xEEF9, 0xFFE2},  // NEC-selected IBM extensions
        {0xFA40, 0x2170}, {0xFA4A, 0x2160}, {0xFA54, 0xFFE2}, {0xFA5B, 0x2235},  // IBM extensions
        {0xF040, 0xE000}, {0xF9FC, 0xE757},                // user-defined area
        {0x80, 0xFFFF}, {0xA0, 0xFFFF}, {0xFD, 0xFFFF}, {0xFE, 0xFFFF}, {0xFF, 0xFFFF},
        {0x81, 0xFFFF},                                    // a lead byte alone
        {0x8120, 0xFFFF}, {0x817F, 0xFFFF}, {0x81FD, 0xFFFF}, {0xFCFC, 0xFFFF},  // bad or unused trails
    };
    for (const Case& c : cases) {
        const std::string in = bytesOf(c.code);
        // One byte and two bytes go to different overloads, so a lead byte alone is tested as a
        // single-byte code and must give nothing.
        const std::optional<char16_t> got = in.size() == 1
            ? cp932Char(static_cast<std::uint8_t>(in[0]))
            : cp932Char(static_cast<std::uint8_t>(in[0]), static_cast<std::uint8_t>(in[1]));
        if (c.want == 0xFFFF) {
            EXPECT_FALSE(got) << std::hex << c.code;
        } else {
            ASSERT_TRUE(got) << std::hex << c.code;
            EXPECT_EQ(static_cast<char32_t>(*got), c.want) << std::hex << c.code;
        }
    }
}

TEST(Cp932Tables, EncodesKnownCharactersAsIconvChooses) {
    struct Case {
        char32_t cp;
        unsigned want;  // 0xFFFF: no code
    };
    // Encoding does not simply reverse decoding. 0x8790 and 0x81E0 both stand for U+2252, but only
    // 0x81E0 is produced, so bytes may change on a round trip. Several characters may also share a
    // code, as U+00A5 and U+005C do with 0x5C.
    const Case cases[] = {
        {0x0000, 0x00}, {0x005C, 0x5C}, {0x00A5, 0x5C}, {0x007E, 0x7E}, {0x203E, 0x7E},
        {0xFF61, 0xA1}, {0xFF9F, 0xDF},
        {0xFF5E, 0x8160}, {0x301C, 0x8160}, {0x2015, 0x815C}, {0x2014, 0x815C}, {0xFF0D, 0x817C},
        {0x2212, 0x817C}, {0x00AC, 0x81CA}, {0x00A2, 0x8191},
        {0x2252, 0x81E0}, {0x2235, 0x81E6}, {0xFFE2, 0x81CA},  // duplicates: the JIS row wins
        {0x2160, 0x8754},                                      // NEC row 13 before IBM
        {0x2170, 0xFA40}, {0x7E8A, 0xFA5C},                    // IBM before NEC-selected IBM
        {0x2460, 0x8740}, {0x3042, 0x82A0}, {0xE000, 0xF040}, {0xE757, 0xF9FC},
        {0x00E9, 0xFFFF}, {0xFEFF, 0xFFFF}, {0xE758, 0xFFFF}, {0xD800, 0xFFFF}, {0xDC00, 0xFFFF},
        {0x1F600, 0xFFFF}, {0xE0001, 0xFFFF}, {0x10FFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        const Cp932Code code = cp932Code(c.cp);
        if (c.want == 0xFFFF) {
            EXPECT_EQ(code.length, 0) << std::hex << static_cast<unsigned>(c.cp);
        } else {
            EXPECT_EQ(codeBytes(code), bytesOf(c.want)) << std::hex << static_cast<unsigned>(c.cp);
        }
    }
}

TEST(Cp932Tables, TextsConvertOnlyWhole) {
    // This class reports failure as an empty string, while cp932ToUtf8, utf8ToCp932 and the codec
    // further down return nullopt, which lets an empty text convert successfully to an empty one.
    const Cp932 cp932;
    // Two bytes of which the first is no lead byte are two characters.
    EXPECT_EQ(cp932.toUtf8("AB"), "AB");
    // The literals are split so that the A is not taken as another digit of the hex escape.
    EXPECT_EQ(cp932.toUtf8("\xB1" "A"), "\xEF\xBD\xB1" "A");
    EXPECT_EQ(cp932.toUtf8("\x82\xA0"), "\xE3\x81\x82");
    EXPECT_EQ(cp932.toUtf8("A\x81"), "");   // an incomplete double-byte character
    EXPECT_EQ(cp932.toUtf8("\x81"), "");
    EXPECT_EQ(cp932.toUtf8("A\x80"), "");
    EXPECT_EQ(cp932.toUtf8("ABC"), "");     // one character at most
    // The explicit length is needed because a view made from the bare literal would be empty. NUL
    // is a real character here and must not look like a failure.
    EXPECT_EQ(cp932.toUtf8(std::string_view("\0", 1)), std::string(1, '\0'));
    EXPECT_EQ(cp932.fromUtf8("\xE3\x81\x82"), "\x82\xA0");
    EXPECT_EQ(cp932.fromUtf8("ab"), "ab");
    EXPECT_EQ(cp932.fromUtf8("a\xC3\xA9"), "");    // é has no code
    EXPECT_EQ(cp932.fromUtf8("\xE3\x81"), "");     // incomplete
    EXPECT_EQ(cp932.fromUtf8("\xC0\x80"), "");     // overlong
    EXPECT_EQ(cp932.fromUtf8("\xED\xA0\x80"), ""); // an encoded surrogate

    EXPECT_EQ(cp932ToUtf8("\x8A\xBF\x8E\x9A.txt"), "\xE6\xBC\xA2\xE5\xAD\x97.txt");
    EXPECT_EQ(cp932ToUtf8("abc\x8A"), std::nullopt);
    EXPECT_EQ(cp932ToUtf8(""), "");
    EXPECT_EQ(utf8ToCp932("\xE6\xBC\xA2\xE5\xAD\x97.txt"), "\x8A\xBF\x8E\x9A.txt");
    EXPECT_EQ(utf8ToCp932("caf\xC3\xA9"), std::nullopt);

    // The codec refuses a text as soon as one character has no code, where Utf16ToCp932 would put
    // a question mark.
    const fat::Utf16Codec codec;
    EXPECT_EQ(codec.toUtf16("\x82\xA0" "a\xB1"), u"\u3042a\uFF71");
    EXPECT_EQ(codec.toUtf16("a\x82"), std::nullopt);
    EXPECT_EQ(codec.fromUtf16(u"\u3042a\uFF71"), "\x82\xA0" "a\xB1");
    EXPECT_EQ(codec.fromUtf16(u"a\U0001F600"), std::nullopt);
    EXPECT_EQ(codec.fromUtf16(u"a\xDC00"), std::nullopt);
    // A tag character has no code: iconv would drop it and give "ab", a different name.
    EXPECT_EQ(codec.fromUtf16(u"a\U000E0041b"), std::nullopt);
}

// One iconv conversion from the initial state; nullopt when iconv fails on the input.
class Iconv {
public:
    // Takes the target encoding first, as iconv_open does. Opening may fail, so callers have to
    // check ok() before converting.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    std::optional<std::string> operator()(std::string in) const {
        // Returns the descriptor to its initial state, so that a conversion that failed midway
        // cannot affect the next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Ample for the inputs used here, which are at most three bytes long. Output that did not
        // fit would come back as nullopt, just like a refused input.
        char buf[32];
        char* ip = in.data();
        std::size_t il = in.size();
        char* op = buf;
        std::size_t ol = sizeof buf;
        // iconv returns -1 for invalid or incomplete input. Any other value, including a count of
        // irreversible conversions, is a success.
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return std::nullopt;
        return std::string(buf, sizeof buf - ol);
    }

private:
    iconv_t cd_;
};

// Low byte first: 42 30 gives 0x3042. The casts to unsigned char stop bytes from 0x80 up from
// being sign-extended into the high half.
std::u16string fromUtf16le(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8);
    return out;
}

std::string hexBytes(const std::string& s) {
    std::string out;
    char buf[4];
    for (const char c : s) {
        // Without the cast a negative char would print as FFFFFFB1 instead of B1.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

std::string utf16le(char16_t unit) { return {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)}; }

// Every one- and two-byte text and every BMP character, converted by the tables and by iconv: the
// tables must hold exactly iconv's mapping.
TEST(Cp932Tables, AgreeWithIconvOnEveryCode) {
    const Iconv toUtf8("UTF-8", "CP932"), toUtf16("UTF-16LE", "CP932");
    const Iconv fromUtf8("CP932", "UTF-8"), fromUtf16("CP932", "UTF-16LE");
    ASSERT_TRUE(toUtf8.ok() && toUtf16.ok() && fromUtf8.ok() && fromUtf16.ok()) << "iconv has no CP932";
    const Cp932 cp932;
    const fat::Utf16Codec codec;
    std::size_t mismatches = 0;
    // Counts every mismatch but prints only the first 20, so a damaged table does not flood the
    // log. The check at the end of the test relies on the full count.
    auto check = [&](bool same, const std::string& what) {
        if (!same && ++mismatches <= 20) ADD_FAILURE() << what;
    };

    std::vector<std::string> inputs;
    for (unsigned b = 0; b < 256; ++b) inputs.push_back(std::string(1, static_cast<char>(b)));
    // All 65536 pairs are tried, not only those with a lead byte, so pairs that are two
    // single-byte characters or no text at all are compared too: 256 + 65536 = 65792 inputs.
    for (unsigned code = 0; code < 0x10000; ++code) inputs.push_back({static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
    for (const std::string& in : inputs) {
        const auto want8 = toUtf8(in);
        // No input is empty, so an empty result can stand for a failure on both sides.
        check(cp932.toUtf8(in) == want8.value_or(""), "to UTF-8 of " + hexBytes(in));
        const auto want16 = toUtf16(in);
        check(codec.toUtf16(in) == (want16 ? std::optional(fromUtf16le(*want16)) : std::nullopt), "to UTF-16 of " + hexBytes(in));
    }

    const Utf16ToCp932 resident;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        const auto unit = static_cast<char16_t>(cp);
        const auto want = fromUtf16(utf16le(unit));
        const std::string name = "U+" + hexBytes(utf16le(unit));
        check(codec.fromUtf16(std::u16string(1, unit)) == want, "from UTF-16 of " + name);
        // Unit 0000h ends the text for this converter, so it gives no bytes where iconv gives one.
        if (cp != 0) {
            const std::uint16_t text[1] = {unit};
            std::uint8_t out[4] = {};
            const std::size_t n = resident.convert(text, out);
            const std::string got(reinterpret_cast<const char*>(out), n);
            // Where iconv refuses the character or accepts it without output, the resident
            // converter must give a question mark.
            check(got == (want && !want->empty() ? *want : std::string("?")), "resident conversion of " + name);
        }
        // UTF-8 of surrogate code points too: iconv refuses them like any malformed text.
        std::string u8;
        if (cp < 0xD800 || cp > 0xDFFF) {
            u8 = utf8Of(cp);
        } else {
            // The three bytes are put together by hand so that this does not depend on what
            // appendUtf8 does with surrogates: U+D800 becomes ED A0 80.
            u8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                  static_cast<char>(0x80 | (cp & 0x3F))};
        }
        check(cp932.fromUtf8(u8) == fromUtf8(u8).value_or(""), "from UTF-8 of " + name);
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace vx::host
