/*
 * Converts text between code page 932 and Unicode with constant tables, and holds the UTF-8 coder
 * and the column widths that go with it. Decoding indexes a table directly by the bytes; encoding
 * searches a sorted list of characters and takes the code at the same position in a second list.
 * The whole-text functions go character by character and give up at the first one that does not
 * convert, so a partial result never gets out. The Cp932 methods limit the input length, call
 * those functions and turn a failure into an empty string.
 */
#include "platform/host/cp932.h"

#include "platform/host/cp932_tables.h"

#include <algorithm>

namespace vx::host {

namespace t = cp932_tables;

std::optional<char16_t> cp932Char(std::uint8_t byte) {
    const std::uint16_t c = t::kSingleByte[byte];
    if (c == t::kNone) return std::nullopt;
    return static_cast<char16_t>(c);
}

std::optional<char16_t> cp932Char(std::uint8_t lead, std::uint8_t trail) {
    // The bounds keep the index inside the table: the trail byte selects the column, so with 40h
    // as the first trail byte, A0h is column 60h of its lead byte's row. Pairs within the bounds
    // that stand for no character are caught by the kNone entry.
    if (!isSjisLead(lead) || trail < t::kTrailFirst || trail > t::kTrailLast) return std::nullopt;
    const std::uint16_t c = t::kDoubleByte[t::leadIndex(lead) * t::kTrailCount + (trail - t::kTrailFirst)];
    if (c == t::kNone) return std::nullopt;
    return static_cast<char16_t>(c);
}

Cp932Code cp932Code(char32_t cp) {
    // The tables hold 16-bit characters only, so larger ones leave before the cast below would cut
    // them.
    if (cp > 0xFFFF) return {};
    const std::uint16_t* const first = t::kEncodedChars;
    const std::uint16_t* const last = t::kEncodedChars + t::kEncodedCount;
    // Binary search: kEncodedChars must be in ascending order, and kEncodedCodes must run parallel
    // to it, because the position found in one is used in the other.
    const std::uint16_t* const it = std::lower_bound(first, last, static_cast<std::uint16_t>(cp));
    if (it == last || *it != cp) return {};
    const std::uint16_t code = t::kEncodedCodes[it - first];
    // Codes below 100h are single bytes; 82A0h is split into 82h and A0h. The length marks
    // success, so character 0 with code 00h still counts as one byte.
    if (code < 0x100) return {1, {static_cast<std::uint8_t>(code), 0}};
    return {2, {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)}};
}

namespace {

// Calls emit with each character of a code page 932 text; false as soon as one is none.
template <class Emit>
bool eachCp932Char(std::string_view sjis, Emit&& emit) {
    for (std::size_t i = 0; i < sjis.size();) {
        const auto b = static_cast<std::uint8_t>(sjis[i]);
        std::optional<char16_t> c;
        if (isSjisLead(b)) {
            if (i + 1 >= sjis.size()) return false;  // an incomplete double-byte character
            c = cp932Char(b, static_cast<std::uint8_t>(sjis[i + 1]));
            i += 2;
        } else {
            c = cp932Char(b);
            ++i;
        }
        // Characters before this one have already been emitted, so a caller has to discard its
        // output on false.
        if (!c) return false;
        emit(*c);
    }
    return true;
}

bool appendCode(std::string& out, char32_t cp) {
    const Cp932Code code = cp932Code(cp);
    if (code.length == 0) return false;
    out.append(reinterpret_cast<const char*>(code.bytes), code.length);
    return true;
}

}  // namespace

std::optional<std::string> cp932ToUtf8(std::string_view sjis) {
    std::string out;
    // An estimate that fits double-byte text, where 2 bytes become 3. Half-width katakana grow
    // from 1 byte to 3, and the string then reallocates.
    out.reserve(sjis.size() * 3 / 2);
    if (!eachCp932Char(sjis, [&](char16_t c) { appendUtf8(out, c); })) return std::nullopt;
    return out;
}

std::optional<std::u16string> cp932ToUtf16(std::string_view sjis) {
    std::u16string out;
    out.reserve(sjis.size());
    if (!eachCp932Char(sjis, [&](char16_t c) { out += c; })) return std::nullopt;
    return out;
}

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = decodeUtf8(utf8.substr(i));
        // The length test also keeps the loop finite, since a length of 0 would never advance i.
        if (c.length == 0 || !appendCode(out, c.cp)) return std::nullopt;
        i += c.length;
    }
    return out;
}

std::optional<std::string> utf16ToCp932(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char16_t unit : text)
        if (!appendCode(out, unit)) return std::nullopt;  // a surrogate is in no table
    return out;
}

Cp932::Cp932() = default;

std::string Cp932::toUtf8(std::string_view sjis) const {
    if (sjis.empty() || sjis.size() > 2) return {};
    return cp932ToUtf8(sjis).value_or(std::string());
}

std::string Cp932::fromUtf8(std::string_view utf8) const {
    if (utf8.empty() || utf8.size() > 4) return {};
    return utf8ToCp932(utf8).value_or(std::string());
}

Utf8Char decodeUtf8(std::string_view s) {
    if (s.empty()) return {0, 0, false};
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Starting at C2h leaves out C0h and C1h, which could only begin overlong forms. For longer
    // sequences min does that: E0h 80h 80h decodes to 0, below 800h, and is refused.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {0, 0, true};
    for (std::size_t i = 1; i < len; ++i) {
        // Incomplete is reported only if the bytes so far were valid: E3h alone may still be
        // continued, while E3h 41h is invalid at once.
        if (i >= s.size()) return {0, 0, false};
        const auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return {0, 0, true};
        // Each continuation byte adds six bits: E3h 81h 82h goes from 3h to C1h to 3042h.
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0, true};
    return {cp, len, true};
}

// Takes cp as it is, so keeping surrogates and values above 10FFFFh out is up to the caller.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int terminalWidth(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    // East Asian Wide and Fullwidth blocks (Unicode's EastAsianWidth W and F, coarsely).
    static constexpr Range kWide[] = {
        {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // Both ends of a range count as wide. Half-width katakana, FF61h to FF9Fh, lie between two
    // ranges and get 1.
    for (const Range& r : kWide)
        if (cp >= r.first && cp <= r.last) return 2;
    return 1;
}

}  // namespace vx::host
