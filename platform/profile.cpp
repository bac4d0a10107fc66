/*
 * Walks the comma-separated words from left to right and lets each change its own fields of a
 * default MachineProfile, so when two words set the same field the later one wins.
 */
#include "platform/profile.h"

#include <charconv>

namespace vx {

MachineProfile parseMachineProfile(std::string_view text) {
    MachineProfile p;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view word = text.substr(0, comma);
        // Without a comma, word took the whole rest (a count of npos), and an empty text ends the
        // loop.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (word == "dos622") {
            p.dosMajor = 6;
            p.dosMinor = 22;
            p.windows = false;
            p.windowsVersion = 0;
            p.windowsNt = false;
        } else if (word == "nt") {
            p.dosMajor = 5;
            p.dosMinor = 50;
            p.windows = true;
            // windowsVersion stays as it was: 040Ah by default, but 0 after an earlier dos622.
            p.windowsNt = true;
        } else if (word == "noems") {
            p.ems = false;
        } else if (word == "nomouse") {
            p.mouse = false;
        } else if (word == "nounicode") {
            p.unicodeConverter = false;
        } else if (word.starts_with("mem=")) {
            std::uint32_t bytes = 0;
            const auto digits = word.substr(4);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
            // Stored only if all of the rest is a number that fits 32 bits: "mem=" and "mem=64K"
            // change nothing.
            if (ec == std::errc{} && end == digits.data() + digits.size()) p.conventionalFree = bytes;
        }
    }
    return p;
}

}  // namespace vx
