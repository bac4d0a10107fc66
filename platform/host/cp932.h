// Conversion between code page 932 (Shift-JIS as Windows has it) and Unicode, from the tables
// built into the program (cp932_tables.h): the mapping of glibc's iconv "CP932", byte for byte.
#pragma once

#include <cstdint>
#include <optional>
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

// The character of one byte, or of a lead and a trail byte; nullopt when the bytes are no
// character (a lead byte alone is none).
std::optional<char16_t> cp932Char(std::uint8_t byte);
std::optional<char16_t> cp932Char(std::uint8_t lead, std::uint8_t trail);

// The code of a character: one byte or a lead and a trail byte (length 0: it has none). Where
// several codes stand for the same character, the one iconv gives.
struct Cp932Code {
    std::uint8_t length = 0;
    std::uint8_t bytes[2] = {0, 0};
};
Cp932Code cp932Code(char32_t cp);

// Whole texts: nullopt unless every character of the text converts (an incomplete double-byte
// character or UTF-8 sequence at the end does not). Empty text converts to empty text.
std::optional<std::string> cp932ToUtf8(std::string_view sjis);
std::optional<std::string> utf8ToCp932(std::string_view utf8);
std::optional<std::u16string> cp932ToUtf16(std::string_view sjis);
// A surrogate, paired or not, has no code: a text holding one does not convert.
std::optional<std::string> utf16ToCp932(std::u16string_view text);

// One character at a time, for the screen and the keyboard.
class Cp932 {
public:
    Cp932();
    // UTF-8 of one code-page character (one byte, or a lead and trail byte; two bytes of which the
    // first is no lead byte are two characters); empty when the bytes are no character.
    std::string toUtf8(std::string_view sjis) const;
    // Code-page bytes of one UTF-8 character (up to four bytes); empty when it has none.
    std::string fromUtf8(std::string_view utf8) const;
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
