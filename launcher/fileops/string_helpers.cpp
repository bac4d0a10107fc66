/*
 * Measures, copies, compares and scans zero-terminated texts in which a character may take two
 * bytes. Source views are cut at their first zero before they are copied, compared or searched, so
 * a view over a whole buffer acts like the text in it. Copying rests on strCopy, which strCopyEnd,
 * strAppend and nextWord build on.
 */
#include "launcher/fileops/string_helpers.h"

#include <cstring>

#include "launcher/fileops/char_class.h"

namespace vx {

namespace {

// The longest prefix of src of at most room bytes that does not split a double-byte character.
std::size_t wholePrefix(std::string_view src, std::size_t room) {
    std::size_t n = 0;
    while (n < src.size()) {
        const std::size_t len = isLeadByte(static_cast<std::uint8_t>(src[n])) ? 2 : 1;
        // A lead byte counts with its trail byte or not at all: two double-byte characters with
        // room 3 give 2, and a lone lead byte at the end of src is dropped.
        if (n + len > room || n + len > src.size()) break;
        n += len;
    }
    return n;
}

// The text of src up to its first zero.
std::string_view untilZero(std::string_view src) {
    const auto z = src.find('\0');
    return z == std::string_view::npos ? src : src.substr(0, z);
}

}  // namespace

std::string_view textOf(std::span<const char> buf) {
    return std::string_view(buf.data(), strLength(buf));
}

std::size_t strLength(std::span<const char> buf) {
    std::size_t n = 0;
    while (n < buf.size() && buf[n] != 0) ++n;
    return n;
}

std::size_t strCopy(std::span<char> dst, std::string_view src) {
    if (dst.empty()) return 0;
    src = untilZero(src);
    // One byte of dst is held back for the zero.
    const std::size_t n = wholePrefix(src, dst.size() - 1);
    // memmove, not memcpy, so src may overlap dst.
    std::memmove(dst.data(), src.data(), n);
    dst[n] = 0;
    return n;
}

char* strCopyEnd(std::span<char> dst, std::string_view src) {
    if (dst.empty()) return dst.data();
    return dst.data() + strCopy(dst, src);
}

std::size_t strAppend(std::span<char> dst, std::string_view src) {
    const std::size_t len = strLength(dst);
    // Only a dst without a zero gets here: it has no end to append at and stays as it is.
    if (len >= dst.size()) return len;
    return len + strCopy(dst.subspan(len), src);
}

int strCompare(std::string_view a, std::string_view b) {
    a = untilZero(a);
    b = untilZero(b);
    for (std::size_t i = 0;; ++i) {
        const int ca = i < a.size() ? static_cast<std::uint8_t>(a[i]) : 0;
        const int cb = i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
        // Equal zeros mean both texts ended together. "AB" against "ABC" gives 0 - 67 = -67.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

void upperInPlace(std::span<char> buf) {
    for (std::size_t i = 0; i < buf.size() && buf[i] != 0; ++i) {
        const auto b = static_cast<std::uint8_t>(buf[i]);
        if (charClass(b) & CC_LEAD) {
            // A trail byte can have the value of a small letter, and changing it would make
            // another character. A zero after a lead byte is not skipped, so the loop still stops
            // there.
            if (i + 1 < buf.size() && buf[i + 1] != 0) ++i;
            continue;
        }
        buf[i] = static_cast<char>(upperChar(b));
    }
}

std::size_t lastChar(std::string_view text, std::uint16_t ch) {
    text = untilZero(text);
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        // A lead byte with nothing after it is compared as a single byte.
        if ((charClass(b) & CC_LEAD) && i + 1 < text.size()) {
            const std::uint16_t dbc =
                static_cast<std::uint16_t>(b << 8 | static_cast<std::uint8_t>(text[i + 1]));
            if (dbc == ch) found = i;
            i += 2;
        } else {
            if (b == ch) found = i;
            ++i;
        }
    }
    return found;
}

std::size_t nextWord(std::string_view& src, std::span<char> out) {
    std::size_t i = 0;
    while (i < src.size() && src[i] != 0 && static_cast<std::uint8_t>(src[i]) <= ' ') ++i;
    std::size_t end = i;
    while (end < src.size() && static_cast<std::uint8_t>(src[end]) > ' ') ++end;
    std::string_view word = src.substr(i, end - i);
    word = word.substr(0, wholePrefix(word, kMaxWord));
    const std::size_t n = strCopy(out, word);
    // src passes the whole word even when the copy was cut, so the rest of a long word is not
    // returned as the next one.
    src.remove_prefix(end);
    return n;
}

std::uint32_t decimalNumber(std::string_view& src) {
    std::size_t i = 0;
    while (i < src.size() && src[i] == ' ') ++i;
    std::uint32_t v = 0;
    while (i < src.size() && src[i] >= '0' && src[i] <= '9') {
        // No overflow check: the value wraps at 32 bits, so 4294967296 reads as 0.
        v = v * 10 + static_cast<std::uint32_t>(src[i] - '0');
        ++i;
    }
    src.remove_prefix(i);
    return v;
}

std::size_t appendBackslash(std::span<char> buf) {
    const std::size_t len = strLength(buf);
    const std::string_view text(buf.data(), len);
    if (len > 0 && lastChar(text, '\\') == len - 1) return len;
    // Backslash and zero both need room: "C:X" in 4 bytes stays unchanged.
    if (len + 1 >= buf.size()) return len;
    buf[len] = '\\';
    buf[len + 1] = 0;
    return len + 1;
}

}  // namespace vx
