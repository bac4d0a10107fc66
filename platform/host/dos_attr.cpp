/*
 * Turns the attribute's stored bytes into a number and back. Reading fetches the raw value, tries
 * the binary form if bytes follow the NUL, falls back to the hex text and keeps the low byte.
 * Writing masks the attribute, formats it as text and stores that. No state is held between calls.
 */
#include "platform/host/dos_attr.h"

#include <sys/xattr.h>

#include <cstdio>

namespace vx::host {

namespace {

constexpr const char* kName = "user.DOSATTRIB";

// Needs the 0x prefix and at least one digit; one foreign character, even a trailing space,
// rejects the whole text.
std::optional<std::uint32_t> parseHex(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        if (i >= 10) return std::nullopt;  // more than eight digits
        v = v << 4 | d;
    }
    return v;
}

// Little-endian. The casts through unsigned char keep bytes of 80h and above from being
// sign-extended.
bool readU16(std::string_view v, std::size_t off, std::uint16_t& out) {
    if (off + 2 > v.size()) return false;
    out = static_cast<std::uint16_t>(static_cast<unsigned char>(v[off]) | static_cast<unsigned char>(v[off + 1]) << 8);
    return true;
}

bool readU32(std::string_view v, std::size_t off, std::uint32_t& out) {
    if (off + 4 > v.size()) return false;
    out = 0;
    for (int i = 3; i >= 0; --i) out = out << 8 | static_cast<unsigned char>(v[off + static_cast<std::size_t>(i)]);
    return true;
}

}  // namespace

std::optional<std::uint32_t> parseDosAttrib(std::string_view value) {
    const auto nul = value.find('\0');
    const std::string_view text = value.substr(0, nul);
    if (nul == std::string_view::npos || nul + 1 >= value.size()) return parseHex(text);
    // Samba's NDR blob: the hex text, then version and level (2-aligned), then the info (4-aligned).
    std::size_t off = nul + 1;
    // Offsets count from the start of value. With the text 0x20 the NUL is at 4, so off goes from
    // 5 to 6, the level is read at 8 and the info starts at 12.
    off = (off + 1) & ~std::size_t{1};
    std::uint16_t version = 0, level = 0;
    if (!readU16(value, off, version) || !readU16(value, off + 2, level)) return parseHex(text);
    off = (off + 4 + 3) & ~std::size_t{3};
    std::uint32_t a = 0, b = 0;
    switch (version) {
    case 1:
        if (readU32(value, off, a)) return a;
        break;
    case 2:
        if (readU32(value, off + 4, b)) return b;
        break;
    case 3: case 4: case 5:
        // The first word is a set of flags: the attribute in the second counts only when bit 0 is
        // set, otherwise the text decides.
        if (readU32(value, off, a) && readU32(value, off + 4, b) && (a & 1)) return b;
        break;
    default:
        break;
    }
    return parseHex(text);
}

std::string formatDosAttrib(std::uint8_t attr) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(attr));
    std::string out(buf, static_cast<std::size_t>(n > 0 ? n : 0));
    out += '\0';
    return out;
}

std::optional<std::uint8_t> readDosAttrib(const std::string& hostPath) {
    char buf[256];
    const ssize_t n = getxattr(hostPath.c_str(), kName, buf, sizeof buf);
    // A value longer than the buffer makes getxattr fail, so it reads as absent too.
    if (n <= 0) return std::nullopt;
    const auto v = parseDosAttrib(std::string_view(buf, static_cast<std::size_t>(n)));
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v & 0xFF);
}

bool writeDosAttrib(const std::string& hostPath, std::uint8_t attr) {
    // 21h, for example, is masked to 20h and stored as 0x20 with its NUL, five bytes.
    const std::string value = formatDosAttrib(static_cast<std::uint8_t>(attr & kKeptAttributes));
    return setxattr(hostPath.c_str(), kName, value.data(), value.size(), 0) == 0;
}

}  // namespace vx::host
