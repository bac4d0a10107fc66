/*
 * Checks the byte classes and the text functions for texts in which a character may take two
 * bytes, such as 82h A0h. The copying and appending cases run on small fixed buffers, so that the
 * bound, the closing zero and the returned length are checked together. The scanning cases pass
 * one string_view through several calls, since a call moves it forward and the next one starts
 * where it stopped.
 */
#include "launcher/fileops/char_class.h"
#include "launcher/fileops/string_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vx {
namespace {

using namespace std::string_view_literals;

TEST(CharClass, ValuesByRange) {
    // Both ends of a range belong to it. Bit 08h is set just for 0-9, A-F and a-f; the ranges
    // 81h-9Fh and E0h-EFh, which begin double-byte characters, have 2 in the low bits.
    const struct {
        int from, to;
        std::uint8_t value;
    } ranges[] = {
        {0x00, 0x00, 0x40}, {0x01, 0x1F, 0x41}, {0x20, 0x2F, 0x01}, {'0', '9', 0x0D}, {0x3A, 0x40, 0x01},
        {'A', 'F', 0x19},   {'G', 'Z', 0x11},   {0x5B, 0x60, 0x01}, {'a', 'f', 0x29}, {'g', 'z', 0x21},
        {0x7B, 0x7E, 0x01}, {0x7F, 0x7F, 0x41}, {0x80, 0x80, 0x01}, {0x81, 0x9F, 0x02}, {0xA0, 0xDF, 0x01},
        {0xE0, 0xEF, 0x02}, {0xF0, 0xFF, 0x01},
    };
    // A byte left out of the table would fail no comparison, so the count is what shows a gap.
    int covered = 0;
    for (const auto& r : ranges) {
        for (int b = r.from; b <= r.to; ++b) {
            EXPECT_EQ(charClass(static_cast<std::uint8_t>(b)), r.value) << std::hex << b;
            ++covered;
        }
    }
    EXPECT_EQ(covered, 256) << "the ranges cover every byte once";
    // The low bits are the length of the character a byte begins.
    EXPECT_EQ(charLength(0), 0);
    EXPECT_EQ(charLength('a'), 1);
    EXPECT_EQ(charLength(0x82), 2);
    EXPECT_EQ(charLength(0xB1), 1);  // half-width katakana
}

TEST(StringHelpers, CopiesAreBoundedAndKeepCharactersWhole) {
    const struct {
        std::size_t size;
        std::string_view src;
        std::string_view result;
    } cases[] = {
        {8, "abc", "abc"},
        {4, "abcdef", "abc"},
        {4, "ab\x82\xa0", "ab"},         // the double-byte character does not fit with the zero
        {5, "ab\x82\xa0", "ab\x82\xa0"},
        {1, "abc", ""},
        {8, "ab\0cd"sv, "ab"},            // a text ends at its zero
    };
    for (const auto& c : cases) {
        // The array is larger than the span handed over, and its '#' filling shows a byte changed
        // beyond c.size.
        std::array<char, 8> buf;
        buf.fill('#');
        const std::span<char> dst(buf.data(), c.size);
        const std::size_t n = strCopy(dst, c.src);
        EXPECT_EQ(n, c.result.size());
        EXPECT_EQ(std::string_view(buf.data(), n), c.result);
        EXPECT_EQ(buf[n], 0);
        for (std::size_t i = c.size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past the buffer";
        EXPECT_EQ(strCopyEnd(dst, c.src), buf.data() + c.result.size());
    }

    std::array<char, 8> buf{};
    strCopy(buf, "C:");
    EXPECT_EQ(strAppend(buf, "\\DIR"), 6u);
    EXPECT_EQ(strAppend(buf, "ECTORY"), 7u);  // one byte of room was left
    EXPECT_EQ(textOf(buf), "C:\\DIRE");
    // These three bytes hold no zero, so the length stops at the end of the span.
    EXPECT_EQ(strLength(std::span<const char>(buf.data(), 3)), 3u);
}

TEST(StringHelpers, CompareGivesTheDifferenceOfTheFirstDifferingBytes) {
    EXPECT_EQ(strCompare("ABC", "ABC"), 0);
    EXPECT_EQ(strCompare("ABD", "ABC"), 1);
    // The end of the shorter text counts as 0, which gives 0 - 'C'.
    EXPECT_EQ(strCompare("AB", "ABC"), -'C');
    EXPECT_EQ(strCompare("\x82\xa0", "A"), 0x82 - 'A');  // bytes compare unsigned
}

TEST(StringHelpers, UpperCaseSkipsDoubleByteCharacters) {
    std::array<char, 16> buf{};
    // The literal is split because "\x5c" followed directly by a c would be read as one longer hex
    // escape.
    strCopy(buf, "ab\x82\x61z.\x95\x5c" "c");  // trail bytes 61h ('a') and 5Ch stay as they are
    upperInPlace(buf);
    EXPECT_EQ(textOf(buf), "AB\x82\x61Z.\x95\x5c" "C");
    EXPECT_EQ(upperChar('q'), 'Q');
    EXPECT_EQ(upperChar('@'), '@');
    EXPECT_EQ(upperChar(0xE0), 0xE0);
}

TEST(StringHelpers, LastCharNeverMatchesATrailByte) {
    const struct {
        std::string_view text;
        // A value above FFh is a double-byte character with its lead byte high: 955Ch matches the
        // bytes 95h 5Ch, and the position is that of the lead byte.
        std::uint16_t ch;
        std::size_t pos;
    } cases[] = {
        {"C:\\DIR\\FILE", '\\', 6},
        {"C:\\\x95\x5c", '\\', 2},           // 955Ch ends in 5Ch but is one character
        {"\x95\x5c", '\\', std::string_view::npos},
        {"\x95\x5c" "A\x95\x5c", 0x955C, 3},
        {"A\x95", 0x955C, std::string_view::npos},
        {"", '.', std::string_view::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(lastChar(c.text, c.ch), c.pos) << c.text;
}

TEST(StringHelpers, NextWordAndDecimalNumberAdvanceTheSource) {
    std::array<char, kMaxWord + 1> word{};
    std::string_view src = "  copy\tA:\\X  rest";
    EXPECT_EQ(nextWord(src, word), 4u);
    EXPECT_EQ(textOf(word), "copy");
    EXPECT_EQ(nextWord(src, word), 4u);
    EXPECT_EQ(textOf(word), "A:\\X");
    // The blank that ended the word stays in the source; the next call would skip it as a leading
    // blank.
    EXPECT_EQ(src, "  rest");

    const std::string longWord(100, 'w');
    src = longWord;
    EXPECT_EQ(nextWord(src, word), kMaxWord);
    EXPECT_TRUE(src.empty()) << "the rest of a long word is passed over";

    std::array<char, 4> small{};
    src = "abcdef";
    EXPECT_EQ(nextWord(src, small), 3u);  // the caller's buffer bounds the copy

    src = "  123x 45";
    EXPECT_EQ(decimalNumber(src), 123u);
    EXPECT_EQ(src, "x 45");
    // Without a digit the result is 0 and the source stays put, so the unmoved source tells this
    // from a real 0.
    EXPECT_EQ(decimalNumber(src), 0u);
    EXPECT_EQ(src, "x 45");
}

TEST(StringHelpers, AppendBackslash) {
    const struct {
        std::string_view text;
        std::string_view result;
    } cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\DIR", "C:\\DIR\\"},
        {"C:\\\x95\x5c", "C:\\\x95\x5c\\"},
        {"", "\\"},
        {"1234567", "1234567"},  // no room left in 8 bytes
    };
    for (const auto& c : cases) {
        std::array<char, 8> buf{};
        strCopy(buf, c.text);
        // For "1234567" the seven bytes and the zero fill the buffer, so the length stays 7.
        EXPECT_EQ(appendBackslash(buf), c.result.size());
        EXPECT_EQ(textOf(buf), c.result);
    }
}

}  // namespace
}  // namespace vx
