// The attribute and time-stamp box: changes the read-only, hidden, system and archive bits and the
// date and time of the marked entries, or of the current one, showing the old values beside the
// edited new ones. The time stamp is applied before the attributes, and applying it keeps each
// file's attributes as they were.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "config/key_code.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/screen/text_screen.h"

namespace vx {

// The reread and redraw request of an applied change.
inline constexpr std::uint16_t kAttributesChangedRequest = 0x1220;

// The result of parsing the "yy-mm-dd" and "hh:mm:ss" texts.
struct ParsedStamp {
    bool ok = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    int faultField = 0;  // the first digit of the faulty part: month 6, day 8, hours 10, minutes 12, seconds 14
};

// Each digit is its character's low four bits (a blank counts as 0). Years 80-99 are 1980-1999,
// 00-79 2000-2079; month <= 12, day <= 31, hours <= 23, minutes and seconds <= 59.
ParsedStamp parseDateTime(const std::array<char, 9>& date, const std::array<char, 9>& time);

// The editing state of the box, key by key.
struct AttributeEdit {
    enum class Step : std::uint8_t { Continue, Ok, Cancel };
    int scope = 0;          // 0 both, 1 attributes only, 2 time stamp only
    int field = 0;          // 0-3 attribute bits, 4-9 date digits, 10-15 time digits
    int lowest = 0;
    int highest = 15;
    std::uint8_t attr = 0;  // the New column's attribute byte
    std::array<char, 9> date{};
    std::array<char, 9> time{};
    ParsedStamp parsed;     // valid after Step::Ok

    void setScope(int s);
    bool attributesAllowed() const { return lowest <= 3; }
    bool stampAllowed() const { return highest >= 4; }
    // One key of readKey(0). A parse failure beeps through beep and moves to the faulty part.
    Step key(KeyCode k, bool& beep);
};

// The bit a field changes, and the cursor cell (column, row) of a field relative to the box.
std::uint8_t attributeFieldBit(int field);
std::array<int, 2> attributeFieldCell(int field);

// attributeDialog for files on disk (command A). Returns the LoopRequest to set: 1220h when a
// change was applied, else 0.
std::uint16_t attributeDialog(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                              const SelectionWalk& forEachSelected);

// What the box applies to the entries of a sector image.
struct AttributeChange {
    bool setStamp = false;  // the date and time below go into the entries
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    bool setAttributes = false;
    std::uint8_t attr = 0;  // the New column's byte: read-only, hidden, system and archive count
};
// Changes the image and writes it back; the LoopRequest to set.
using ImageAttributeApply = std::function<std::uint16_t(const AttributeChange&)>;

// attributeDialog for the entries of a directory shown as a sector image (command Shift+A, after
// the sector-edit check): every entry but a message line can be chosen; an applied change goes to
// apply, which returns the request to set (0 when nothing was applied).
std::uint16_t imageAttributeDialog(LauncherState& state, TextScreen& screen, KeySource& keys, FileSystem& files,
                                   const ImageAttributeApply& apply);

}  // namespace vx
