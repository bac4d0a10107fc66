// DOS attributes kept in the extended attribute user.DOSATTRIB, the form Samba, Wine and dosemu2
// share: the text "0x%x" with a NUL (written so), read with or without the NUL and in Samba's
// binary (NDR) forms of versions 1 to 5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::host {

// The bits this system keeps there: hidden, system, archive. Read-only comes from the mode bits.
inline constexpr std::uint8_t kKeptAttributes = 0x26;

std::optional<std::uint32_t> parseDosAttrib(std::string_view value);
std::string formatDosAttrib(std::uint8_t attr);

// nullopt when the file has no such attribute or the file system keeps none.
std::optional<std::uint8_t> readDosAttrib(const std::string& hostPath);
// False when the file system refuses it (the attribute bits are then not kept).
bool writeDosAttrib(const std::string& hostPath, std::uint8_t attr);

}  // namespace vx::host
