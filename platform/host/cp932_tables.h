// The code page 932 tables the programs carry. They are written when the programs are built, by
// cp932_gen from the build machine's iconv, so that they hold exactly the mapping of glibc's
// "CP932": its choice among duplicate codes when encoding, the user-defined area as it maps it,
// and which bytes are no character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::host::cp932_tables {

// Entry of a decoding table that stands for no character.
inline constexpr std::uint16_t kNone = 0xFFFF;

// The trail bytes a table row holds: 40h-FCh (7Fh among them, as a hole).
inline constexpr unsigned kTrailFirst = 0x40;
inline constexpr unsigned kTrailLast = 0xFC;
inline constexpr std::size_t kTrailCount = kTrailLast - kTrailFirst + 1;
// Lead bytes 81h-9Fh, then E0h-FCh.
inline constexpr std::size_t kLeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

constexpr std::size_t leadIndex(unsigned lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1); }

// The character of each single byte; kNone for lead bytes and bytes that are no character.
extern const std::uint16_t kSingleByte[256];
// The character of each lead and trail byte: row leadIndex(lead), column trail - kTrailFirst.
extern const std::uint16_t kDoubleByte[kLeadCount * kTrailCount];

// Every character of the Basic Multilingual Plane that has a code, in ascending order, and its
// code beside it: below 100h a single byte, else lead byte << 8 | trail byte.
extern const std::size_t kEncodedCount;
extern const std::uint16_t kEncodedChars[];
extern const std::uint16_t kEncodedCodes[];

}  // namespace vx::host::cp932_tables
