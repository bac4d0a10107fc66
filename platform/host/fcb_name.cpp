// File-control-block names: the parser of function 29h, the search template of find first and the
// byte-wise match of the two.
#include "platform/dos.h"

#include <cstring>

namespace vx {

namespace {

// These are the Shift-JIS lead-byte ranges. The gap between them, A0h to DFh, includes the
// half-width katakana, which are single bytes and take one place in a field.
constexpr bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

constexpr bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

constexpr bool isSeparator(unsigned char c) {
    return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+' || isBlank(c);
}

// Characters that end a name or an extension.
constexpr bool isTerminator(unsigned char c) {
    // Covers NUL and tab as well. '*' and '?' are not in the list below, so wildcards reach
    // parseField as part of a name.
    if (c < 0x20) return true;
    switch (c) {
    case ' ': case '.': case '"': case '/': case '\\': case '[': case ']': case ':':
    case '|': case '<': case '>': case '+': case '=': case ';': case ',':
        return true;
    default:
        return false;
    }
}

constexpr unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Parses one field (name or extension) of width n into out; returns whether anything was given.
bool parseField(std::string_view text, std::size_t& i, char* out, std::size_t n) {
    std::size_t used = 0;
    bool given = false;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isTerminator(c)) break;
        given = true;
        if (c == '*') {
            while (used < n) out[used++] = '?';
            ++i;
            continue;
        }
        if (isLead(c) && i + 1 < text.size()) {
            if (used + 2 <= n) {
                out[used++] = static_cast<char>(c);
                out[used++] = text[i + 1];
            } else {
                used = n;  // a double-byte character never splits across the field's end
            }
            // The second byte is skipped without being tested or upper-cased: a Shift-JIS trail
            // byte can be 5Ch, which isTerminator would take for a backslash.
            i += 2;
            continue;
        }
        if (used < n) out[used++] = static_cast<char>(upper(c));
        ++i;
    }
    while (used < n) out[used++] = ' ';
    return given;
}

}  // namespace

ParseResult parseFcbName(std::string_view text, std::uint8_t flags, FcbName& fcb,
                         bool (*driveValid)(std::uint8_t, const void*), const void* context) {
    ParseResult result;
    std::size_t i = 0;
    while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
    // Just one separator is skipped, with the blanks around it; a second one ends the name field
    // at once, leaving it empty.
    if ((flags & PARSE_SKIP_SEPARATORS) && i < text.size() && isSeparator(static_cast<unsigned char>(text[i]))) {
        ++i;
        while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
    }
    bool badDrive = false;
    if (i + 1 < text.size() && text[i + 1] == ':') {
        const unsigned char letter = upper(static_cast<unsigned char>(text[i]));
        if (letter >= 'A' && letter <= 'Z') {
            const auto drive = static_cast<std::uint8_t>(letter - 'A' + 1);
            // An invalid drive does not stop the parse: the FCB is still filled and consumed still
            // counts, and FFh replaces the wildcard status at the end.
            if (driveValid && !driveValid(drive, context)) badDrive = true;
            fcb.drive = drive;
            i += 2;
        }
    } else if (!(flags & PARSE_KEEP_DRIVE)) {
        fcb.drive = 0;
    }

    char name[8];
    const bool nameGiven = parseField(text, i, name, 8);
    if (nameGiven || !(flags & PARSE_KEEP_NAME)) std::memcpy(fcb.name, name, 8);

    char ext[3];
    bool extGiven = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        parseField(text, i, ext, 3);
        // The dot alone counts as an extension, so "FOO." blanks the old one even under
        // PARSE_KEEP_EXTENSION.
        extGiven = true;
    }
    if (extGiven) {
        std::memcpy(fcb.name + 8, ext, 3);
    } else if (!(flags & PARSE_KEEP_EXTENSION)) {
        std::memset(fcb.name + 8, ' ', 3);
    }

    result.consumed = i;
    if (badDrive) {
        result.status = 0xFF;
    } else {
        // Looks at the finished FCB, so a '?' in a name or extension kept from before also gives
        // 1.
        result.status = std::memchr(fcb.name, '?', 11) ? 1 : 0;
    }
    return result;
}

void makeSearchTemplate(std::string_view name, char (&out)[11]) {
    FcbName fcb;
    parseFcbName(name, 0, fcb, nullptr, nullptr);
    std::memcpy(out, fcb.name, 11);
}

void toFcbForm(std::string_view name83, char (&out)[11]) {
    std::memset(out, ' ', 11);
    // Splitting at the dot would lose these two directory entries: "." would come out as all
    // blanks.
    if (name83 == "." || name83 == "..") {
        std::memcpy(out, name83.data(), name83.size());
        return;
    }
    const auto dot = name83.find('.');
    const std::string_view base = name83.substr(0, dot);
    // Case is kept as given, and matchesTemplate compares exact bytes, so name83 must already be
    // upper case to match a parsed template.
    std::memcpy(out, base.data(), base.size() < 8 ? base.size() : 8);
    if (dot != std::string_view::npos) {
        const std::string_view ext = name83.substr(dot + 1);
        std::memcpy(out + 8, ext.data(), ext.size() < 3 ? ext.size() : 3);
    }
}

bool matchesTemplate(const char (&tmpl)[11], const char (&fcbName)[11]) {
    for (int i = 0; i < 11; ++i) {
        // '?' also matches the padding blanks, so "A?" finds "A" as well as "AB".
        if (tmpl[i] != '?' && tmpl[i] != fcbName[i]) return false;
    }
    return true;
}

}  // namespace vx
