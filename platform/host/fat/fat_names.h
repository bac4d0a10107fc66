// Names on a FAT volume: 11-byte short names, their numeric tails, the case byte, and long-name
// slots (UTF-16 text with the checksum of the short name they belong to). Text on the DOS side is
// code page 932; a double-byte character is never split or changed in case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::host::fat {

inline constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;
inline constexpr std::uint8_t CASE_LOWER_BASE = 0x08;
inline constexpr std::uint8_t CASE_LOWER_EXT = 0x10;
inline constexpr std::size_t kMaxLongName = 255;  // UTF-16 units

using ShortName = std::array<char, 11>;
using Slot = std::array<std::uint8_t, 32>;

std::uint8_t shortNameChecksum(const ShortName& name);

// "NAME.EXT" from the 11 bytes (trailing blanks dropped, no dot without extension); a stored
// first byte 05h is shown as E5h. With caseByte the base or extension is shown in lower case.
std::string displayShortName(const ShortName& name, std::uint8_t caseByte = 0);

// The 11-byte form of a name that is a valid 8.3 name once upper-cased, with the case byte that
// gives back its exact spelling (nullopt for the case byte when its mixed case needs a long name).
// A double-byte character whose trail byte reads as '[', '\', ']' or '|' makes no 8.3 form: other
// FAT tools take such a short entry for a damaged one.
struct ShortForm {
    ShortName name{};
    std::optional<std::uint8_t> caseByte;
};
std::optional<ShortForm> exactShortForm(std::string_view name);

// The basis of a short name for a long name (upper-cased, spaces and leading dots dropped,
// characters not allowed in 8.3 as '_'), and whether a tail is needed even without a clash.
struct Basis {
    std::string base;  // up to 8 bytes
    std::string ext;   // up to 3 bytes
    bool lossy = false;
};
Basis shortNameBasis(std::string_view longName);

// base~n padded into 11 bytes, base cut so that base plus tail fit in 8 bytes, never inside a
// double-byte character.
ShortName withTail(const Basis& basis, std::uint32_t n);
// The basis as it stands (no tail).
ShortName plainShortName(const Basis& basis);

// The short name DOS makes of a name given to a short-name service: each part cut to 8 and 3 bytes
// (without splitting a double-byte character), upper-cased; every code page 932 character is
// taken as DOS takes it. nullopt when the name holds characters
// no short name may hold, or is empty.
std::optional<ShortName> truncatedShortName(std::string_view name);

// Code page 932 <-> UTF-16 of whole names (nullopt unless every character converts), from the
// code page tables built into the program. One per drive.
class Utf16Codec {
public:
    std::optional<std::u16string> toUtf16(std::string_view cp932) const;
    std::optional<std::string> fromUtf16(std::u16string_view text) const;
};

// The long-name slots for text, stored order (last part first), each with the checksum.
std::vector<Slot> makeLongNameSlots(std::u16string_view text, std::uint8_t checksum);

// Collects long-name slots while a directory is scanned; the run is valid for a short entry when
// it is complete, in order, and every checksum matches.
class LongNameCollector {
public:
    void reset();
    void add(const Slot& slot);
    // The collected text when it belongs to the short entry name.
    std::optional<std::u16string> finish(const ShortName& name);
    std::size_t slotCount() const { return count_; }

private:
    std::u16string parts_[20];
    std::uint8_t expected_ = 0;
    std::uint8_t total_ = 0;
    std::uint8_t checksum_ = 0;
    bool valid_ = false;
    std::size_t count_ = 0;
};

// Case-insensitive comparison of code page 932 names (single-byte letters only).
bool sameName(std::string_view a, std::string_view b);
std::string upperName(std::string_view name);

// DOS wildcard matching of the long-name search: '*' any run, '?' any one character; "*.*" also
// matches names without a dot.
bool matchesLongPattern(std::string_view pattern, std::string_view name);

}  // namespace vx::host::fat
