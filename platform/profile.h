// The machine profile: which DOS, Windows, expanded memory and mouse the emulated machine shows.
// The default is MS-DOS 7.10 under Windows 4.10 in enhanced mode with expanded memory, the Unicode
// converter and a mouse. Tests select others through the environment variable VX_PROFILE, a list of
// words separated by ',':
//   dos622      plain DOS 6.22, no Windows (no long names, no volume locks)
//   nt          Windows NT (true DOS version 5.50)
//   noems       no expanded-memory manager
//   nomouse     no mouse driver
//   nounicode   no resident Unicode converter
//   mem=BYTES   free conventional memory (default 600 KB)
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

struct MachineProfile {
    std::uint8_t dosMajor = 7;
    std::uint8_t dosMinor = 10;
    bool windows = true;           // multiplex 160Ah answers AX = 0
    std::uint16_t windowsVersion = 0x040A;
    bool windowsNt = false;        // true DOS version 5.50
    bool ems = true;
    bool mouse = true;
    bool unicodeConverter = true;
    std::uint32_t conventionalFree = 600u * 1024u;
};

// Parses a VX_PROFILE text; unknown words are ignored. An empty text gives the default profile.
MachineProfile parseMachineProfile(std::string_view text);

}  // namespace vx
