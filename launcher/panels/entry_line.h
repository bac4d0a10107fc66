// The display line of one directory entry: the mark column, the colour of the entry's type and the
// text (name, size, date, time and attribute letters, or a message, a tree line, a long-name slot)
// shaped by the window's X_fdt byte and by X_ftype.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/config_area.h"
#include "launcher/panels/file_entry.h"
#include "platform/dos.h"

namespace vx {

// X_fdt bits (one byte per window).
inline constexpr std::uint8_t FDT_COMPACT_SIZE = 0x01;  // sizes as 4 digits and a unit letter
inline constexpr std::uint8_t FDT_WIDE = 0x02;          // the text part is one character wider
inline constexpr std::uint8_t FDT_LATE_UNITS = 0x04;    // compact units switch at 8 KB and 8 MB
inline constexpr std::uint8_t FDT_SIZE_GAP = 0x08;      // a blank before the size field
inline constexpr std::uint8_t FDT_NO_SLOT_MARK = 0x10;  // no '>' before a long-name slot's text

// X_ftype bits.
inline constexpr std::uint16_t FTYPE_FILES = 0x01;
inline constexpr std::uint16_t FTYPE_DIRECTORIES = 0x02;

// Variants of formatEntryLine.
inline constexpr std::uint8_t kNormalColours = 0;
inline constexpr std::uint8_t kCursorColours = 12;

// Characters of the text part a long line may have (a column is at most 255 wide, plus one).
inline constexpr std::size_t kMaxEntryText = 256;

// The mark character, the colour escape and the text part: what putText draws, starting in C_mark.
struct EntryLine {
    std::array<char, kMaxEntryText + 4> bytes{};
    std::size_t length = 0;
    std::span<const char> view() const { return {bytes.data(), length}; }
};

// What one line depends on besides the entry itself.
struct EntryLineStyle {
    std::uint8_t columnWidth = 40;  // X_swid of the window
    std::uint8_t fdt = 0;           // X_fdt of the window
    std::uint16_t ftype = 0;        // X_ftype
    std::span<const std::uint8_t> colours;  // Color: 12 normal colours, then 12 cursor colours
    // The machine whose resident Unicode converter turns a long-name slot's characters into text,
    // or none (the converter is not resident, SF_UNICODE clear): then each character is turned
    // into bytes on its own.
    const Dos* unicode = nullptr;
};

EntryLineStyle entryLineStyle(const ConfigArea& cfg, int window);

// The colour slot of an entry: its type, except that directories and files take the colour of
// their system, hidden or read-only attribute (first match) or else the directory colour.
std::uint8_t colourType(std::uint8_t type, std::uint8_t attr);

// Builds the line of list[index]. A message line's text may run on over the entries after it (the
// error texts are longer than one record); it is read up to its zero, the end of the list or the
// width of the line, whichever comes first.
EntryLine buildEntryLine(std::span<const FileEntry> list, std::size_t index, EntryIndex word,
                         std::uint8_t variant, const EntryLineStyle& style);

// The size field of a file: 9 digits, or 4 digits and a unit letter (' ', 'K', 'M') in compact
// form. Writes exactly 9 or 5 characters and returns their number.
std::size_t formatEntrySize(char* out, std::uint32_t size, std::uint8_t fdt);

}  // namespace vx
