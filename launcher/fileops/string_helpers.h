// The string helpers of the launcher over zero-terminated Shift-JIS texts. Every destination is a
// caller's buffer given with its size: nothing is ever written past it, a text that does not fit
// is cut at the last whole character, and the result is always zero-terminated (for a non-empty
// buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vx {

// The text in buf up to its zero (or the whole buffer when it has none).
std::string_view textOf(std::span<const char> buf);

// Copies src into dst; returns the length copied.
std::size_t strCopy(std::span<char> dst, std::string_view src);
// Copies src into dst and returns the position of the terminating zero (the new end).
char* strCopyEnd(std::span<char> dst, std::string_view src);
// Appends src to the text in dst; returns the new length.
std::size_t strAppend(std::span<char> dst, std::string_view src);
// Difference of the first differing bytes (as unsigned bytes; the end of a text counts as 0), or 0.
int strCompare(std::string_view a, std::string_view b);
// Length up to the zero, at most buf.size().
std::size_t strLength(std::span<const char> buf);

// Upper case of one character byte ('a'-'z' only).
constexpr std::uint8_t upperChar(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 0x20) : c;
}
// Upper-cases the text in place up to its zero: letters only, both bytes of a double-byte
// character skipped.
void upperInPlace(std::span<char> buf);

// Position of the last occurrence of ch in text: a one-byte character (ch < 100h) or a double-byte
// character given as lead * 256 + trail, found only as a whole, never by its trail byte. npos when
// absent.
std::size_t lastChar(std::string_view text, std::uint16_t ch);

// Skips characters up to space, copies the next word (at most 80 characters, ending at the next
// character at or below space) into out and advances src past it. Returns the word's length.
inline constexpr std::size_t kMaxWord = 80;
std::size_t nextWord(std::string_view& src, std::span<char> out);

// Skips spaces, reads decimal digits and advances src past them. No digits gives 0.
std::uint32_t decimalNumber(std::string_view& src);

// Appends a backslash to the text in buf unless it already ends in one (a trail byte 5Ch of a
// double-byte character does not count). Returns the new length; unchanged when it does not fit.
std::size_t appendBackslash(std::span<char> buf);

}  // namespace vx
