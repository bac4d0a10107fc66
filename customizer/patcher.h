// The customizer's driver: finds the launcher executables in a directory, compiles the
// configuration text once for each, writes each block in place (keeping the file's date and
// time) and finally spoils the history stamp in expanded memory.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "platform/ems.h"

namespace vx {

inline constexpr std::size_t kSearchWindowOffset = 35328;  // 8A00h
inline constexpr std::size_t kSearchWindowSize = 8192;

inline constexpr std::string_view kCustomizerBanner =
    "VXCUST 1.15  configuration customizer for the VX launcher";

// Runs the customizer with its command line (args[0] is the program name): [text [directory]].
// Messages go to `out`. Returns the exit code, which is always 0.
int runCustomizer(std::span<const std::string> args, std::ostream& out, ExpandedMemory& ems);

}  // namespace vx
