#include "platform/host/cp932.h"

#include <iconv.h>

#include <stdexcept>

namespace vx::host {

namespace {

iconv_t open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    return cd;
}

// Converts all of in, or gives an empty string when any of it does not convert.
std::string convert(void* handle, std::string_view in) {
    auto cd = static_cast<iconv_t>(handle);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
    char buf[32];
    std::string src(in);
    char* inp = src.data();
    std::size_t inLeft = src.size();
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return {};
    return std::string(buf, sizeof buf - outLeft);
}

}  // namespace

Cp932::Cp932() : toUtf8_(open("UTF-8", "CP932")), fromUtf8_(open("CP932", "UTF-8")) {}

Cp932::~Cp932() {
    iconv_close(static_cast<iconv_t>(toUtf8_));
    iconv_close(static_cast<iconv_t>(fromUtf8_));
}

std::string Cp932::toUtf8(std::string_view sjis) const {
    if (sjis.empty() || sjis.size() > 2) return {};
    return convert(toUtf8_, sjis);
}

std::string Cp932::fromUtf8(std::string_view utf8) const {
    if (utf8.empty() || utf8.size() > 4) return {};
    return convert(fromUtf8_, utf8);
}

Utf8Char decodeUtf8(std::string_view s) {
    if (s.empty()) return {0, 0, false};
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {0, 0, true};
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= s.size()) return {0, 0, false};
        const auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return {0, 0, true};
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0, true};
    return {cp, len, true};
}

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
    for (const Range& r : kWide)
        if (cp >= r.first && cp <= r.last) return 2;
    return 1;
}

}  // namespace vx::host
