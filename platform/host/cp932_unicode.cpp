#include "platform/host/cp932_unicode.h"

#include "platform/host/cp932.h"

namespace vx::host {

namespace {

constexpr bool isHighSurrogate(std::uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(std::uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t Utf16ToCp932::convert(std::span<const std::uint16_t> text, std::span<std::uint8_t> out) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != 0;) {
        // One character: a single unit or a surrogate pair. Code page 932 holds nothing beyond
        // the Basic Multilingual Plane, so a pair always becomes "??".
        std::size_t units = 1;
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) units = 2;
        Cp932Code code;
        if (units == 1) code = cp932Code(text[i]);
        if (code.length == 0) {
            code.length = static_cast<std::uint8_t>(units);
            code.bytes[0] = code.bytes[1] = '?';
        }
        if (code.length > out.size() - n) break;
        for (std::size_t b = 0; b < code.length; ++b) out[n++] = code.bytes[b];
        i += units;
    }
    return n;
}

}  // namespace vx::host
