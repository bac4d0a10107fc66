/*
 * Converts between names in code page 932 and the two forms a directory stores: 11-byte short
 * names and runs of long-name slots. Text is cut, folded and matched in steps of charLength, so
 * that the second byte of a double-byte character is not taken for a letter or a wildcard. For a
 * new name, exactShortForm tells whether it fits 8.3 as it stands, while shortNameBasis with
 * withTail or plainShortName builds a substitute. makeLongNameSlots and LongNameCollector are the
 * two directions of the long form, tied to the short entry by shortNameChecksum.
 */
#include "platform/host/fat/fat_names.h"

#include "platform/host/cp932.h"

#include <cstring>

namespace vx::host::fat {

namespace {

constexpr bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Length of the character at s[i]: 2 for a lead byte followed by a trail byte, else 1.
std::size_t charLength(std::string_view s, std::size_t i) {
    // A lead byte at the very end counts as one byte; validPart refuses it and shortNameBasis
    // turns it into '_'.
    return isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// A double-byte character whose trail byte is one of the single-byte characters a short name never
// holds ('[', '\\', ']', '|'). Code page 932 allows it, but tools that read short names byte by
// byte take the entry for a damaged one, so such a character goes into long names only.
bool unsafeTrail(std::string_view s, std::size_t i) {
    if (charLength(s, i) != 2) return false;
    const char t = s[i + 1];
    return t == '[' || t == '\\' || t == ']' || t == '|';
}

// Single-byte characters a short name may hold besides letters, digits and bytes of 80h or more.
bool allowedSingle(unsigned char c) {
    if (c >= 0x80) return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends the characters of part (already free of dots) to out, up to limit bytes, never cutting
// a double-byte character. Returns false when something had to be left out.
bool appendPart(std::string& out, std::string_view part, std::size_t limit) {
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t n = charLength(part, i);
        // Stops at the first character that does not fit: with seven bytes in out, a limit of 8
        // and a double-byte character next, the eighth byte stays unused.
        if (out.size() + n > limit) return false;
        out.append(part.substr(i, n));
        i += n;
    }
    return true;
}

ShortName pack(std::string_view base, std::string_view ext) {
    ShortName n;
    n.fill(' ');
    std::memcpy(n.data(), base.data(), std::min<std::size_t>(base.size(), 8));
    std::memcpy(n.data() + 8, ext.data(), std::min<std::size_t>(ext.size(), 3));
    // E5h in the first byte marks a deleted entry, yet it is also a valid lead byte, so it is
    // stored as 05h; displayShortName turns it back.
    if (static_cast<unsigned char>(n[0]) == 0xE5) n[0] = 0x05;
    return n;
}

// Lower, upper or no letters at all in a part; mixed gives nullopt.
std::optional<bool> partIsLower(std::string_view part) {
    bool lower = false, upperSeen = false;
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t n = charLength(part, i);
        if (n == 1) {
            const char c = part[i];
            if (c >= 'a' && c <= 'z') lower = true;
            if (c >= 'A' && c <= 'Z') upperSeen = true;
        }
        i += n;
    }
    if (lower && upperSeen) return std::nullopt;
    // A part without letters counts as not lower, so "123.txt" gets only the extension flag, 10h.
    return lower;
}

// An empty part passes. With strict off, as truncatedShortName calls it, double-byte characters
// with a trail byte such as '|' are accepted too.
bool validPart(std::string_view part, bool strict = true) {
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t n = charLength(part, i);
        if (strict && unsafeTrail(part, i)) return false;
        if (n == 1 && (!allowedSingle(static_cast<unsigned char>(part[i])) || isLead(static_cast<unsigned char>(part[i]))))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

std::uint8_t shortNameChecksum(const ShortName& name) {
    std::uint8_t s = 0;
    // Rotates the sum right by one bit, then adds the next byte modulo 256: a sum of 01h becomes
    // 80h, and adding 'A' (41h) gives C1h.
    for (char c : name) s = static_cast<std::uint8_t>(((s & 1) << 7) + (s >> 1) + static_cast<std::uint8_t>(c));
    return s;
}

std::string displayShortName(const ShortName& name, std::uint8_t caseByte) {
    std::string base(name.data(), 8), ext(name.data() + 8, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    // Must come before lower-casing: only with E5h restored does charLength see a lead byte and
    // leave the second byte alone.
    if (!base.empty() && static_cast<unsigned char>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
    auto lower = [](std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t n = charLength(s, i);
            if (n == 1 && s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
            i += n;
        }
    };
    if (caseByte & CASE_LOWER_BASE) lower(base);
    if (caseByte & CASE_LOWER_EXT) lower(ext);
    return ext.empty() ? base : base + "." + ext;
}

std::optional<ShortForm> exactShortForm(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '.') {
            if (dot != std::string_view::npos) return std::nullopt;
            dot = i;
        }
        i += charLength(name, i);
    }
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
    if (!validPart(base) || !validPart(ext)) return std::nullopt;
    ShortForm f;
    f.name = pack(upperName(base), upperName(ext));
    // "readme.TXT" gives 08h and "README.TXT" gives 0; for "ReadMe.txt" the base is mixed, so
    // caseByte stays empty while the short name is still returned.
    const auto lb = partIsLower(base), le = partIsLower(ext);
    if (lb && le)
        f.caseByte = static_cast<std::uint8_t>((*lb ? CASE_LOWER_BASE : 0) | (*le ? CASE_LOWER_EXT : 0));
    return f;
}

// For ".my long.file.text" the leading dot is skipped and the last dot splits the rest; the base
// becomes MYLONGFILE and is cut to MYLONGFI, the extension TEXT is cut to TEX, and lossy is true.
Basis shortNameBasis(std::string_view longName) {
    Basis b;
    b.lossy = !exactShortForm(longName).has_value();
    std::size_t start = 0;
    while (start < longName.size() && (longName[start] == '.' || longName[start] == ' ')) ++start;
    const std::string_view rest = longName.substr(start);
    std::size_t lastDot = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size();) {
        if (rest[i] == '.') lastDot = i;
        i += charLength(rest, i);
    }
    auto clean = [](std::string_view part) {
        std::string out;
        for (std::size_t i = 0; i < part.size();) {
            const std::size_t n = charLength(part, i);
            if (n == 2) {
                if (unsafeTrail(part, i))
                    out += '_';
                else
                    out.append(part.substr(i, 2));
            } else {
                const char c = part[i];
                if (c == ' ' || c == '.') {
                } else if (allowedSingle(static_cast<unsigned char>(c)) && !isLead(static_cast<unsigned char>(c))) {
                    out += upper(c);
                } else {
                    out += '_';
                }
            }
            i += n;
        }
        return out;
    };
    const std::string base = clean(rest.substr(0, lastDot));
    const std::string ext = lastDot == std::string_view::npos ? std::string() : clean(rest.substr(lastDot + 1));
    appendPart(b.base, base, 8);
    appendPart(b.ext, ext, 3);
    // A name of dots and blanks alone leaves nothing, and a short name may not begin with a blank.
    if (b.base.empty()) b.base = "_";
    return b;
}

ShortName withTail(const Basis& basis, std::uint32_t n) {
    // The tail must not exceed eight bytes, so n may have up to seven digits. With n = 12,
    // MYLONGFI becomes MYLON~12.
    const std::string tail = "~" + std::to_string(n);
    std::string base;
    appendPart(base, basis.base, 8 - tail.size());
    return pack(base + tail, basis.ext);
}

ShortName plainShortName(const Basis& basis) { return pack(basis.base, basis.ext); }

std::optional<ShortName> truncatedShortName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::size_t dot = std::string_view::npos;
    // Splits at the first dot; a second one lands in the extension, where validPart refuses it, so
    // "A.B.C" gives nullopt. A trailing dot is accepted, unlike in exactShortForm.
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '.') {
            dot = i;
            break;
        }
        i += charLength(name, i);
    }
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || !validPart(base, false) || !validPart(ext, false)) return std::nullopt;
    std::string b, e;
    appendPart(b, upperName(base), 8);
    appendPart(e, upperName(ext), 3);
    return pack(b, e);
}

std::optional<std::u16string> Utf16Codec::toUtf16(std::string_view cp932) const { return cp932ToUtf16(cp932); }

std::optional<std::string> Utf16Codec::fromUtf16(std::u16string_view text) const { return utf16ToCp932(text); }

namespace {
// Byte offsets of the 13 UTF-16 units in a slot; they lie in three groups because the attribute,
// checksum and other fields stand between them.
constexpr int kSlotChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
}

std::vector<Slot> makeLongNameSlots(std::u16string_view text, std::uint8_t checksum) {
    // Rounds up: 13 units fill one slot with no terminator, while 14 need two, the second holding
    // one unit, a zero and eleven FFFFh fillers.
    const std::size_t count = (text.size() + 12) / 13;
    std::vector<Slot> slots(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t ordinal = k + 1;
        // The highest ordinal is stored first and carries 40h, by which add recognizes the start
        // of a run.
        Slot& s = slots[count - 1 - k];
        s.fill(0);
        s[0] = static_cast<std::uint8_t>(ordinal | (ordinal == count ? 0x40 : 0));
        s[11] = ATTR_LONG_NAME;
        s[13] = checksum;
        for (int j = 0; j < 13; ++j) {
            const std::size_t pos = k * 13 + static_cast<std::size_t>(j);
            const char16_t u = pos < text.size() ? text[pos] : (pos == text.size() ? u'\0' : u'\xFFFF');
            s[kSlotChars[j]] = static_cast<std::uint8_t>(u & 0xFF);
            s[kSlotChars[j] + 1] = static_cast<std::uint8_t>(u >> 8);
        }
    }
    return slots;
}

void LongNameCollector::reset() {
    valid_ = false;
    expected_ = 0;
    total_ = 0;
    count_ = 0;
}

// A slot with 40h starts a new run; each later one must be numbered one below expected_, the
// number last seen, and repeat the checksum. Once broken, a run stays invalid until the next
// start.
void LongNameCollector::add(const Slot& slot) {
    const std::uint8_t seq = slot[0] & 0x1F;
    if (slot[0] & 0x40) {
        reset();
        valid_ = seq >= 1 && seq <= 20;
        total_ = seq;
        checksum_ = slot[13];
    } else {
        valid_ = valid_ && seq + 1 == expected_ && slot[13] == checksum_;
    }
    expected_ = seq;
    ++count_;
    if (!valid_ || slot[12] != 0) {
        valid_ = false;
        return;
    }
    std::u16string part;
    for (int j = 0; j < 13; ++j) {
        const char16_t u = static_cast<char16_t>(slot[kSlotChars[j]] | (slot[kSlotChars[j] + 1] << 8));
        if (u == 0) break;
        part += u;
    }
    parts_[seq - 1] = part;
}

std::optional<std::u16string> LongNameCollector::finish(const ShortName& name) {
    // expected_ is 1 only if the last slot seen held the first part of the name, so a run cut
    // short is dropped. The checksum catches a short entry that was renamed without its long name.
    if (!valid_ || expected_ != 1 || shortNameChecksum(name) != checksum_) return std::nullopt;
    std::u16string text;
    for (std::uint8_t i = 0; i < total_; ++i) text += parts_[i];
    if (text.empty()) return std::nullopt;
    return text;
}

std::string upperName(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = charLength(out, i);
        if (n == 1) out[i] = upper(out[i]);
        i += n;
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) { return a.size() == b.size() && upperName(a) == upperName(b); }

namespace {

bool globMatch(std::string_view p, std::string_view s) {
    if (p.empty()) return s.empty();
    if (p[0] == '*') {
        // '*' is tried against nothing first, then against one more character each round up to the
        // end of s: "*C" on "BC" fails at B and matches at C.
        for (std::size_t i = 0;; i += charLength(s, i)) {
            if (globMatch(p.substr(1), s.substr(i))) return true;
            if (i >= s.size()) return false;
        }
    }
    if (s.empty()) return false;
    const std::size_t pn = charLength(p, 0), sn = charLength(s, 0);
    // '?' takes a whole double-byte character, hence sn and not 1.
    if (p[0] == '?' && pn == 1) return globMatch(p.substr(1), s.substr(sn));
    if (pn != sn) return false;
    if (pn == 1 ? upper(p[0]) != upper(s[0]) : p.substr(0, 2) != s.substr(0, 2)) return false;
    return globMatch(p.substr(pn), s.substr(sn));
}

}  // namespace

bool matchesLongPattern(std::string_view pattern, std::string_view name) {
    if (globMatch(pattern, name)) return true;
    // "NAME.*" and "*.*" also find names without any dot.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return globMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace vx::host::fat
