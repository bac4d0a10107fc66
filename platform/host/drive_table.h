// The drive table: drive letters mapped to host directories, kept in DosState.
#pragma once

#include "platform/dos_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::host {

struct HostLocation {
    int drive = -1;         // 0 = A:
    std::string relative;   // below the drive's root, no leading '/', "" = the root itself
};

// Lexical clean-up of an absolute host path: repeated '/' and "." components dropped, ".."
// removes the component before it (never above "/"), no trailing '/'. Empty when the text is not
// absolute.
std::string cleanHostPath(std::string_view hostPath);

// The drive whose root holds the absolute host path (the longest root of a host directory drive),
// and the rest of the path below that root.
std::optional<HostLocation> locateHostPath(const DosState& state, std::string_view hostPath);

// The host path of a drive's root joined with a path below it.
std::string joinHostPath(std::string_view root, std::string_view relative);

bool driveExists(const DosState& state, int drive);

}  // namespace vx::host
