#include "platform/host/cp932_unicode.h"

#include <iconv.h>

#include <stdexcept>

namespace vx::host {

namespace {

constexpr bool isHighSurrogate(std::uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(std::uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Utf16ToCp932::Utf16ToCp932() : cd_(iconv_open("CP932", "UTF-16LE")) {
    if (cd_ == reinterpret_cast<void*>(iconv_t(-1))) throw std::runtime_error("iconv cannot convert UTF-16LE to CP932");
}

Utf16ToCp932::~Utf16ToCp932() { iconv_close(static_cast<iconv_t>(cd_)); }

std::size_t Utf16ToCp932::convert(std::span<const std::uint16_t> text, std::span<std::uint8_t> out) const {
    auto cd = static_cast<iconv_t>(cd_);
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != 0;) {
        // One character: a single unit or a surrogate pair, in little-endian bytes.
        std::size_t units = 1;
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) units = 2;
        char src[4];
        for (std::size_t u = 0; u < units; ++u) {
            src[2 * u] = static_cast<char>(text[i + u] & 0xFF);
            src[2 * u + 1] = static_cast<char>(text[i + u] >> 8);
        }
        char bytes[8];
        char* inp = src;
        std::size_t inLeft = 2 * units;
        char* outp = bytes;
        std::size_t outLeft = sizeof bytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::size_t len = 0;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 &&
            sizeof bytes - outLeft > 0) {
            len = sizeof bytes - outLeft;
        } else {
            len = units;
            for (std::size_t u = 0; u < units; ++u) bytes[u] = '?';
        }
        if (len > out.size() - n) break;
        for (std::size_t b = 0; b < len; ++b) out[n++] = static_cast<std::uint8_t>(bytes[b]);
        i += units;
    }
    return n;
}

}  // namespace vx::host
