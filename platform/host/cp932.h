// Conversion between code page 932 (Shift-JIS as Windows has it) and UTF-8 through iconv. One
// object per user; it owns its conversion descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::host {

// Lead bytes of a double-byte character, and the trail bytes that may follow one.
constexpr bool isSjisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool isSjisTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The user-defined area F040h-F9FCh: codes the DOS state hands out for characters outside code
// page 932. The table is the DOS services'; the screen asks it through this interface.
class UserCharLookup {
public:
    virtual ~UserCharLookup() = default;
    // UTF-8 text of the original character of a user-defined code, empty when the code is unused.
    virtual std::string glyph(std::uint16_t code) const = 0;
    // The code standing for the original character utf8, 0 when there is none.
    virtual std::uint16_t codeFor(std::string_view utf8) const { (void)utf8; return 0; }
};

constexpr bool isUserDefined(std::uint16_t code) {
    return code >= 0xF040 && code <= 0xF9FC;
}

class Cp932 {
public:
    Cp932();
    ~Cp932();
    Cp932(const Cp932&) = delete;
    Cp932& operator=(const Cp932&) = delete;

    // UTF-8 of one code-page character (one byte, or a lead and trail byte); empty when the bytes
    // are no character of the code page.
    std::string toUtf8(std::string_view sjis) const;
    // Code-page bytes of one UTF-8 character; empty when it has none.
    std::string fromUtf8(std::string_view utf8) const;

private:
    void* toUtf8_;    // iconv_t
    void* fromUtf8_;  // iconv_t
};

// Decodes the UTF-8 character at the start of s: its code point and byte length. An invalid or
// incomplete start gives length 0 (incomplete: complete = false).
struct Utf8Char {
    char32_t cp = 0;
    std::size_t length = 0;
    bool complete = true;
};
Utf8Char decodeUtf8(std::string_view s);
void appendUtf8(std::string& out, char32_t cp);

// Columns a terminal gives the character: 2 for East Asian wide and full-width characters, 1 for
// the rest (ambiguous-width characters included, as most terminals show them).
int terminalWidth(char32_t cp);

}  // namespace vx::host
