// The launcher's own text formatter and the digit helpers for directory dates, times and clock
// values. Texts are byte strings (Shift-JIS, colour escapes 01h + attribute) ending with 00h; the
// formatter copies every byte that is not part of a directive.
//
// Directives: "%", an optional "0" (pad with "0"), then "*" (width from the next argument) or
// decimal digits (8-bit width), an optional "l" (32-bit number from two arguments, low half
// first), then the conversion: "s" string, "c" character, "d" decimal, "x" hexadecimal, "p"
// decimal grouped by thousands, any other letter base 2. Numbers are unsigned and right-aligned
// in exactly the width; digits that do not fit are dropped from the high end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace vx {

// A write position in a caller's buffer that never passes the buffer's end: bytes beyond it are
// dropped and remembered as an overflow.
class TextCursor {
public:
    TextCursor() = default;
    TextCursor(char* begin, char* end) : pos_(begin), end_(end) {}
    explicit TextCursor(std::span<char> buffer)
        : pos_(buffer.data()), end_(buffer.data() + buffer.size()) {}

    void put(char c) {
        if (pos_ < end_) {
            *pos_++ = c;
        } else {
            overflow_ = true;
        }
    }
    char* pos() const { return pos_; }
    std::size_t room() const { return static_cast<std::size_t>(end_ - pos_); }
    bool overflowed() const { return overflow_; }

private:
    char* pos_ = nullptr;
    char* end_ = nullptr;
    bool overflow_ = false;
};

// One 16-bit argument of formatText: a number (or its half), a character, or a string.
class FormatArg {
public:
    constexpr FormatArg() = default;
    constexpr FormatArg(std::uint16_t word) : word_(word) {}
    constexpr FormatArg(const char* text) : text_(text), isText_(true) {}

    constexpr std::uint16_t word() const { return word_; }
    // A string argument; a missing or null one reads as the empty string.
    constexpr const char* text() const { return isText_ && text_ ? text_ : ""; }

private:
    std::uint16_t word_ = 0;
    const char* text_ = nullptr;
    bool isText_ = false;
};

// A 32-bit number for an "l" directive: passed as two 16-bit arguments, low half first.
struct Long {
    std::uint32_t value;
};

// Expands `format` into `out` and always terminates it with 00h. A result longer than the buffer
// is cut at its end. Arguments beyond those given read as 0 or as the empty string. Returns the
// number of bytes before the terminating 00h.
std::size_t formatText(std::span<char> out, const char* format, std::span<const FormatArg> args);

namespace detail {
template <class T>
constexpr std::size_t formatArgWords() {
    return std::is_same_v<std::remove_cvref_t<T>, Long> ? 2 : 1;
}

template <class T>
void addFormatArg(FormatArg*& slot, const T& arg) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Long>) {
        *slot++ = FormatArg(static_cast<std::uint16_t>(arg.value & 0xFFFFu));
        *slot++ = FormatArg(static_cast<std::uint16_t>(arg.value >> 16));
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        *slot++ = FormatArg(static_cast<const char*>(nullptr));
    } else if constexpr (std::is_convertible_v<U, const char*> && !std::is_integral_v<U>) {
        *slot++ = FormatArg(static_cast<const char*>(arg));
    } else if constexpr (std::is_same_v<U, unsigned char*> || std::is_same_v<U, const unsigned char*>) {
        *slot++ = FormatArg(reinterpret_cast<const char*>(arg));
    } else {
        static_assert(std::is_integral_v<U> || std::is_enum_v<U>,
                      "formatText takes numbers, characters, strings and Long");
        // A character argument uses the low byte; keep it as an unsigned byte value.
        if constexpr (std::is_same_v<U, char>) {
            *slot++ = FormatArg(static_cast<std::uint16_t>(static_cast<unsigned char>(arg)));
        } else {
            *slot++ = FormatArg(static_cast<std::uint16_t>(arg));
        }
    }
}
}  // namespace detail

// formatText with the arguments written inline: numbers and characters as 16-bit words, strings
// as `const char*`, 32-bit numbers as Long{value}.
template <class... Args>
    requires((!std::is_convertible_v<const Args&, std::span<const FormatArg>>) && ...)
std::size_t formatText(std::span<char> out, const char* format, const Args&... args) {
    constexpr std::size_t count = (std::size_t{0} + ... + detail::formatArgWords<Args>());
    std::array<FormatArg, count == 0 ? 1 : count> words{};
    FormatArg* slot = words.data();
    (detail::addFormatArg(slot, args), ...);
    (void)slot;
    return formatText(out, format, std::span<const FormatArg>(words.data(), count));
}

// Directory date (day bits 0-4, month 5-8, year-1980 9-15) as "YY-MM-DD": 8 characters.
TextCursor formatDate(TextCursor out, std::uint16_t date);

// Directory time (hours 11-15, minutes 5-10, seconds/2 0-4) as "HH:MM:SS" with a leading zero of
// the hours shown as a blank: 8 characters.
TextCursor formatTime(TextCursor out, std::uint16_t time);

// The two digits of a BCD byte, high nibble first.
TextCursor formatBcdPair(TextCursor out, std::uint8_t bcd);

// The value right-aligned in exactly `width` characters, blanks on the left, low-order digits
// kept when it does not fit. Width 0 gives the value in as many characters as it needs.
TextCursor formatDecimal(TextCursor out, std::uint32_t value, std::uint8_t width);

// The same with "," after every three digits from the right.
TextCursor formatGrouped(TextCursor out, std::uint32_t value, std::uint8_t width);

}  // namespace vx
