#include "platform/host/names.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace vx::host {

namespace {

// 63 trail bytes below 7Fh plus 125 from 80h up; userCodeOfSlot and slotOfUserCode both rely on
// this split.
constexpr std::size_t kTrailsPerLead = 188;  // 40h-7Eh and 80h-FCh

std::string extensionOf(std::string_view name, bool toUpper);

bool isUserLead(unsigned char c) { return c >= 0xF0 && c <= 0xF9; }

bool isTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Characters DOS refuses in a long name; the host allows them, so they get user-defined codes.
bool refusedInDosName(unsigned char c) {
    if (c < 0x20) return true;
    switch (c) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// Length of the well-formed UTF-8 character at s[i] (no overlong forms, no surrogates, at most
// U+10FFFF), 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // Range allowed for the second byte; the special lead bytes below narrow it.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // E0h followed by 80h-9Fh would spell a code point below U+0800, which has a shorter form.
        if (b0 == 0xE0) lo = 0xA0;
        // EDh followed by A0h-BFh would be a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the later bytes are read: a character cut off by the end of s gives 0.
    if (i + len > s.size()) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

// Characters kept in an 8.3 name as they are (besides letters, digits and double-byte characters).
bool allowedShortPunct(unsigned char c) {
    switch (c) {
    case '$': case '%': case '\'': case '-': case '_': case '@': case '~': case '`': case '!':
    case '(': case ')': case '{': case '}': case '^': case '#': case '&':
        return true;
    default:
        return false;
    }
}

// Lower-case letters, spaces and periods are refused, so names are upper-cased first and the
// callers deal with periods themselves. A1h-DFh are the half-width katakana.
bool allowedShortSingle(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowedShortPunct(c) || (c >= 0xA1 && c <= 0xDF);
}

// Takes one whole character, not an empty view. A user-defined pair is refused, so a basis gets a
// single '_' for both its bytes; a lead byte left alone at the end of a name fails the single-byte
// test.
bool isShortChar(std::string_view ch) {
    if (ch.size() == 2) {
        return !isUserLead(static_cast<unsigned char>(ch[0])) && isTrail(static_cast<unsigned char>(ch[1]));
    }
    return allowedShortSingle(static_cast<unsigned char>(ch[0]));
}

// The first bytes of s, at most n, never cutting a double-byte character.
std::string_view cutDbcs(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
        // With n = 4, a single byte followed by two pairs gives 3 bytes, since the second pair
        // would end at 5.
        if (i + len > n) break;
        i += len;
    }
    return s.substr(0, i);
}

struct Basis {
    std::string base;
    std::string ext;
};

// The basis of the numeric-tail alias: upper case, spaces dropped, leading periods dropped, the
// extension after the last period, the rest without periods as the base; characters that cannot
// stand in an 8.3 name become '_'.
Basis makeBasis(std::string_view upper) {
    std::string chars;
    chars.reserve(upper.size());
    std::size_t lastDot = std::string::npos;
    for (std::size_t i = 0; i < upper.size();) {
        const auto c = static_cast<unsigned char>(upper[i]);
        const std::size_t len = (isLeadByte(c) && i + 1 < upper.size()) ? 2 : 1;
        const std::string_view ch = upper.substr(i, len);
        i += len;
        if (ch == " ") continue;
        if (ch == ".") {
            if (chars.empty()) continue;  // leading periods
            // An index into chars, not upper, replaced by each later period: MY FILE.TAR.GZ
            // becomes MYFILE.TAR.GZ with lastDot 10, so the base is MYFILETAR and the extension
            // GZ.
            lastDot = chars.size();
            chars += '.';
            continue;
        }
        if (isShortChar(ch)) chars += ch;
        else chars += '_';
    }
    Basis b;
    const std::string_view all = chars;
    // Without a period lastDot is npos, and the whole string is the base.
    const std::string_view base = all.substr(0, lastDot);
    b.base.reserve(base.size());
    for (std::size_t i = 0; i < base.size();) {
        const std::size_t len = (isLeadByte(static_cast<unsigned char>(base[i])) && i + 1 < base.size()) ? 2 : 1;
        if (base[i] != '.' || len == 2) b.base.append(base.substr(i, len));
        i += len;
    }
    // Taken from the full name by the shared routine, so an alias has the very extension that
    // basisExtension reports.
    if (lastDot != std::string::npos) b.ext = basisExtension(upper);
    return b;
}

}  // namespace

std::string basisExtension(std::string_view upper) { return extensionOf(upper, false); }

std::string basisExtensionOfName(std::string_view name) { return extensionOf(name, true); }

namespace {

// basisExtension of the name, upper-cased first when toUpper is set.
std::string extensionOf(std::string_view upper, bool toUpper) {
    // The last period after the first character that is neither a space nor a period.
    bool begun = false;
    std::size_t afterDot = std::string::npos;
    for (std::size_t i = 0; i < upper.size();) {
        const auto c = static_cast<unsigned char>(upper[i]);
        const std::size_t len = (isLeadByte(c) && i + 1 < upper.size()) ? 2 : 1;
        i += len;
        if (len == 1 && c == ' ') continue;
        if (len == 1 && c == '.') {
            // i is already past the period, so a name that ends in one has an empty extension.
            if (begun) afterDot = i;
            continue;
        }
        begun = true;
    }
    if (afterDot == std::string::npos) return {};
    std::string ext;
    // ext can reach 4 bytes when a pair follows two single bytes; cutDbcs then drops the whole
    // pair and leaves 2.
    for (std::size_t i = afterDot; i < upper.size() && ext.size() < 3;) {
        const auto c = static_cast<unsigned char>(upper[i]);
        const std::size_t len = (isLeadByte(c) && i + 1 < upper.size()) ? 2 : 1;
        const std::string_view ch = upper.substr(i, len);
        i += len;
        if (ch == " ") continue;
        // Only single bytes change case, the same rule as in upperDos, so both entry points agree
        // on a name.
        if (toUpper && len == 1 && c >= 'a' && c <= 'z') ext += static_cast<char>(c - 'a' + 'A');
        else if (isShortChar(ch)) ext += ch;
        else ext += '_';
    }
    return std::string(cutDbcs(ext, 3));
}

}  // namespace

// Slot 0 is F040h, slot 62 F07Eh, slot 63 F080h (7Fh is skipped), slot 187 F0FCh and slot 188
// F140h.
std::uint16_t userCodeOfSlot(std::size_t slot) {
    const auto lead = static_cast<std::uint16_t>(0xF0 + slot / kTrailsPerLead);
    const auto t = static_cast<std::uint16_t>(slot % kTrailsPerLead);
    const auto trail = static_cast<std::uint16_t>(t < 63 ? 0x40 + t : 0x80 + (t - 63));
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

// The inverse of userCodeOfSlot: F140h gives 1 * 188 + 0 = 188. It checks only the form of the
// code; whether the slot is in use is left to the caller.
std::optional<std::size_t> slotOfUserCode(std::uint16_t code) {
    const unsigned lead = code >> 8, trail = code & 0xFF;
    if (lead < 0xF0 || lead > 0xF9 || !isTrail(static_cast<unsigned char>(trail))) return std::nullopt;
    const std::size_t t = trail < 0x80 ? trail - 0x40 : trail - 0x80 + 63;
    return (lead - 0xF0) * kTrailsPerLead + t;
}

// Keeps a reference, so the DOS state must outlive the codec.
NameCodec::NameCodec(DosState& state)
    : state_(state) {}

// Finds the code of these bytes or appends them to the table. A code is nothing but the position
// of its entry, so entries must keep their places for names already converted to stay readable.
std::optional<std::uint16_t> NameCodec::codeForBytes(std::string_view bytes) {
    const std::size_t used = state_.userCodesUsed < kUserCodeCount ? state_.userCodesUsed : kUserCodeCount;
    for (std::size_t i = 0; i < used; ++i) {
        const UserCode& u = state_.userCodes[i];
        if (u.length == bytes.size() && std::memcmp(u.bytes, bytes.data(), bytes.size()) == 0)
            return userCodeOfSlot(i);
    }
    if (used >= kUserCodeCount || bytes.empty() || bytes.size() > kUserCodeBytes) return std::nullopt;
    UserCode& u = state_.userCodes[used];
    u.length = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(u.bytes, bytes.data(), bytes.size());
    state_.userCodesUsed = static_cast<std::uint16_t>(used + 1);
    return userCodeOfSlot(used);
}

bool NameCodec::appendConverted(std::string& out, std::string_view ch) {
    const std::string key(ch);
    auto it = charCache_.find(key);
    if (it == charCache_.end()) {
        // Exact when the character has a code outside the user-defined area that converts back
        // to the same character.
        const auto sjis = utf8ToCp932(ch);
        // The round trip matters: if two host characters shared one code, toHost could give back
        // the wrong one.
        const bool exact = sjis && !sjis->empty() &&
                           !(sjis->size() == 2 && isUserLead(static_cast<unsigned char>((*sjis)[0]))) &&
                           cp932ToUtf8(*sjis) == key;
        // Failures are cached too, as an empty string, so each character is converted only once.
        it = charCache_.emplace(key, exact ? *sjis : std::string()).first;
    }
    if (it->second.empty()) return false;
    out += it->second;
    return true;
}

std::optional<std::string> NameCodec::toDos(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    for (std::size_t i = 0; i < host.size();) {
        const auto c = static_cast<unsigned char>(host[i]);
        std::size_t len = 1;
        bool plain = false;
        if (c < 0x80) {
            plain = !refusedInDosName(c);
            if (plain) out += static_cast<char>(c);
        } else {
            len = utf8Length(host, i);
            if (len == 0) {
                // A byte that starts no valid character gets a code of its own, and decoding
                // resumes at the next byte.
                len = 1;
            } else {
                plain = appendConverted(out, host.substr(i, len));
            }
        }
        if (!plain) {
            const auto code = codeForBytes(host.substr(i, len));
            // Codes given to earlier characters of this name stay in the table even when the
            // conversion fails here. With an empty table, a:b becomes a, F0h, 40h, b.
            if (!code) return std::nullopt;
            out += static_cast<char>(*code >> 8);
            out += static_cast<char>(*code & 0xFF);
        }
        i += len;
    }
    return out;
}

std::optional<std::string> NameCodec::toHost(std::string_view dos) const {
    std::string out;
    out.reserve(dos.size());
    for (std::size_t i = 0; i < dos.size();) {
        const auto c = static_cast<unsigned char>(dos[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::string_view ch;
        if (isLeadByte(c)) {
            if (i + 1 >= dos.size() || !isTrail(static_cast<unsigned char>(dos[i + 1]))) return std::nullopt;
            ch = dos.substr(i, 2);
            if (isUserLead(c)) {
                const auto code = static_cast<std::uint16_t>(c << 8 | static_cast<unsigned char>(dos[i + 1]));
                const auto slot = slotOfUserCode(code);
                // A well-formed code whose slot has not been handed out stands for no bytes.
                if (!slot || *slot >= state_.userCodesUsed) return std::nullopt;
                const UserCode& u = state_.userCodes[*slot];
                if (u.length == 0 || u.length > kUserCodeBytes) return std::nullopt;
                // The stored bytes go out unconverted, which is how a stray non-UTF-8 byte
                // survives the round trip.
                out.append(reinterpret_cast<const char*>(u.bytes), u.length);
                i += 2;
                continue;
            }
        } else if (c >= 0xA1 && c <= 0xDF) {
            ch = dos.substr(i, 1);
        } else {
            // 80h, A0h and FDh-FFh are neither lead bytes nor katakana.
            return std::nullopt;
        }
        const auto utf8 = cp932ToUtf8(ch);
        if (!utf8) return std::nullopt;
        out += *utf8;
        i += ch.size();
    }
    return out;
}

// For display, unlike toHost: an unassigned code gives an empty string, which the renderer draws
// as two placeholders, and stored bytes that are not printable text give the replacement
// character.
std::string NameCodec::glyph(std::uint16_t code) const {
    const auto slot = slotOfUserCode(code);
    if (!slot || *slot >= state_.userCodesUsed) return {};
    const UserCode& u = state_.userCodes[*slot];
    const std::string_view bytes(reinterpret_cast<const char*>(u.bytes), u.length < kUserCodeBytes ? u.length : kUserCodeBytes);
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) >= 0x20 &&
        (static_cast<unsigned char>(bytes[0]) < 0x80 || utf8Length(bytes, 0) == bytes.size()))
        return std::string(bytes);
    return "\xEF\xBF\xBD";  // a stray byte or a control character: the replacement character
}

// The read-only counterpart of codeForBytes. 0 can mean "not found" because every user-defined
// code has a lead byte of at least F0h.
std::uint16_t NameCodec::codeFor(std::string_view utf8) const {
    const std::size_t used = state_.userCodesUsed < kUserCodeCount ? state_.userCodesUsed : kUserCodeCount;
    for (std::size_t i = 0; i < used; ++i) {
        const UserCode& u = state_.userCodes[i];
        if (u.length == utf8.size() && std::memcmp(u.bytes, utf8.data(), utf8.size()) == 0) return userCodeOfSlot(i);
    }
    return 0;
}

std::string upperDos(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (isLeadByte(c) && i + 1 < out.size()) {
            // Steps over the second byte, which may lie in 61h-7Ah; changing it would make another
            // character.
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Lengths count bytes, so a base holds at most four double-byte characters.
bool isValidShortName(std::string_view upper) {
    std::size_t base = 0, ext = 0;
    bool dot = false;
    for (std::size_t i = 0; i < upper.size();) {
        const auto c = static_cast<unsigned char>(upper[i]);
        const std::size_t len = (isLeadByte(c) && i + 1 < upper.size()) ? 2 : 1;
        const std::string_view ch = upper.substr(i, len);
        i += len;
        if (ch == ".") {
            // Refuses a second period and a leading one.
            if (dot || base == 0) return false;
            dot = true;
            continue;
        }
        if (!isShortChar(ch)) return false;
        (dot ? ext : base) += len;
        if (base > 8 || ext > 3) return false;
    }
    // A period needs an extension after it, so "A." is not valid.
    return base >= 1 && (!dot || ext >= 1);
}

std::vector<std::string> assignAliases(const std::vector<std::string>& longNames) {
    const std::size_t n = longNames.size();
    std::vector<std::string> aliases(n);
    std::unordered_set<std::string> used;
    used.reserve(n * 2);
    std::vector<std::size_t> needTail;
    for (std::size_t i = 0; i < n; ++i) {
        std::string upper = upperDos(longNames[i]);
        // Names that are their own alias are settled in this first pass, so no generated tail can
        // take one from them. Of README.TXT and readme.txt the first keeps the name; the second
        // fails the insert and becomes README~1.TXT.
        if (!upper.empty() && isValidShortName(upper) && used.insert(upper).second) {
            aliases[i] = std::move(upper);
        } else {
            needTail.push_back(i);
        }
    }
    // Next tail to try for each alias prefix (the base cut for the tail's width, and the
    // extension): names whose bases cut to the same prefix share one count, so no name walks again
    // through the tails already handed out.
    std::unordered_map<std::string, unsigned> nextTail;
    for (const std::size_t i : needTail) {
        const Basis b = makeBasis(upperDos(longNames[i]));
        std::string candidate, key;
        unsigned tail = 1;
        while (tail <= 999999) {
            char digits[8];
            const int width = std::snprintf(digits, sizeof digits, "%u", tail);
            // Base, '~' and digits must fit 8 bytes. The tail has at most six digits here, so the
            // cut leaves room for at least one byte.
            const std::string_view prefix = cutDbcs(b.base, static_cast<std::size_t>(7 - width));
            key.assign(prefix);
            // makeBasis lets no control character through, so this byte separates the parts of the
            // key unambiguously. The width is included because a short base gives the same prefix
            // at several widths.
            key += '\x01';
            key += static_cast<char>('0' + width);
            key += b.ext;
            const unsigned next = nextTail[key];
            if (next > tail) {
                // After ABCDEF~1 to ABCDEF~9 the count is 10, so the next name jumps from 1 to 10,
                // is cut again to ABCDE and gets ABCDE~10.
                tail = next;  // tails up to there are taken; a wider one cuts the base again
                continue;
            }
            candidate.assign(prefix);
            candidate += '~';
            candidate += digits;
            if (!b.ext.empty()) {
                candidate += '.';
                candidate += b.ext;
            }
            // The count alone is not enough: a name kept in the first pass may itself look like
            // ABCDEF~1.
            if (!used.count(candidate)) break;
            ++tail;
        }
        nextTail[key] = tail + 1;
        used.insert(candidate);
        aliases[i] = std::move(candidate);
    }
    return aliases;
}

// Builds one candidate without checking whether it is free; aliasForNewName does that, trying tail
// 0 first. LONG NAME.TEXT with tail 12 gives LONGN~12.TEX, the same shape as in assignAliases.
std::string aliasCandidate(const std::string& longName, unsigned tail) {
    const std::string upper = upperDos(longName);
    if (tail == 0) return !upper.empty() && isValidShortName(upper) ? upper : std::string();
    const Basis b = makeBasis(upper);
    char digits[8];
    const int width = std::snprintf(digits, sizeof digits, "%u", tail);
    // tail may have at most seven digits, or the subtraction goes negative and the cut no longer
    // limits the base.
    std::string c(cutDbcs(b.base, static_cast<std::size_t>(7 - width)));
    c += '~';
    c += digits;
    if (!b.ext.empty()) {
        c += '.';
        c += b.ext;
    }
    return c;
}

}  // namespace vx::host
