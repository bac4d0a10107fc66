// The loader's segment as the launcher sees it: the DOS offsets the launcher reads and writes
// (environment word, command area, "VX.COM", argument text, program path, start directory,
// critical-error byte, cursor words, previous exit code, run-now entry), followed by an
// environment block and the loader's private host area. One fixed-size, trivially copyable
// record: the loader places it in shared memory and the launcher maps the same bytes.
#pragma once

#include "platform/dos_state.h"
#include "platform/terminal_caps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vx {

// Offsets in the DOS part of the segment.
namespace seg {
inline constexpr std::uint16_t Environment = 0x2C;     // word: paragraph of the environment block
inline constexpr std::uint16_t CommandArea = 0x81;     // command text, up to and including FFh
inline constexpr std::uint16_t CommandAreaEnd = 0x100; // one past the last byte
inline constexpr std::uint16_t Signature = 0x103;      // "VX.COM"
inline constexpr std::uint16_t ArgumentLength = 0x200;
inline constexpr std::uint16_t ArgumentText = 0x201;
inline constexpr std::uint16_t ArgumentTextEnd = 0x2C0;
inline constexpr std::uint16_t ProgramPath = 0x2C0;
inline constexpr std::uint16_t ProgramPathEnd = 0x300;  // one past the 64-byte field
inline constexpr std::uint16_t StartDirectory = 0x300;
inline constexpr std::uint16_t StartDirectoryEnd = 0x340;
inline constexpr std::uint16_t CriticalError = 0x340;
inline constexpr std::uint16_t Window0Row = 0x342;
inline constexpr std::uint16_t Window0Top = 0x344;
inline constexpr std::uint16_t Window1Row = 0x346;
inline constexpr std::uint16_t Window1Top = 0x348;
inline constexpr std::uint16_t ProgramPathEndWord = 0x34A;
inline constexpr std::uint16_t CommandStart = 0x34C;
inline constexpr std::uint16_t PreviousExitCode = 0x34E;
inline constexpr std::uint16_t RunNow = 0x34F;
inline constexpr std::size_t DosSize = 0x400;
// The environment block follows the DOS part; the word at 2Ch holds its paragraph counted from the
// start of the segment.
inline constexpr std::size_t EnvironmentOffset = 0x400;
inline constexpr std::size_t EnvironmentSize = 0x400;
}  // namespace seg

inline constexpr std::string_view kLoaderSignature = "VX.COM";
inline constexpr std::uint8_t kNoCriticalError = 0xFF;

// Host data of the loader that no DOS offset carries.
struct LoaderPrivate {
    std::array<char, 8> magic{};          // "VXLOADR" once the loader filled the segment
    std::int32_t loaderPid = 0;           // the launcher's loader check compares it with its parent
    std::int32_t channelFd = -1;          // the launcher's end of the resident-run channel
    std::uint8_t keepScreen = 0;          // 1: the launcher's screen stays shown during the command
                                          // of this run request (command flag K); reset by the loader
    std::uint8_t reservedFlags[3] = {};
    DosState dos{};                       // current drive and directories, outlive a launcher run
    TerminalCaps caps{};                  // asked once by the loader
    std::array<char, 4096> hostDirectory{};  // host directory the next command runs in
};

static_assert(std::is_trivially_copyable_v<LoaderPrivate>);

inline constexpr std::string_view kLoaderPrivateMagic = "VXLOADR";

class LoaderSegment {
public:
    // Raw bytes of the DOS part (offsets 0-3FFh).
    std::span<std::uint8_t, seg::DosSize> bytes() { return dos_; }
    std::span<const std::uint8_t, seg::DosSize> bytes() const { return dos_; }

    std::uint8_t byteAt(std::uint16_t offset) const;
    void setByteAt(std::uint16_t offset, std::uint8_t value);
    std::uint16_t wordAt(std::uint16_t offset) const;   // little-endian, as DOS stores it
    void setWordAt(std::uint16_t offset, std::uint16_t value);

    // Fills the fixed parts a loader provides: signature, no critical error, the environment word,
    // the far-return at the run-now entry, an empty command area.
    void initialise();

    bool hasSignature() const;

    // 2Ch and the block it points at: "NAME=value" strings, each ended by a zero, then a zero.
    std::uint16_t environmentSegment() const { return wordAt(seg::Environment); }
    std::span<std::uint8_t, seg::EnvironmentSize> environmentBlock() { return env_; }
    // Replaces the block; returns false (block left empty) when the variables do not fit.
    bool setEnvironment(std::span<const std::pair<std::string, std::string>> vars);
    // The value of NAME in the block, empty when absent.
    std::string environmentValue(std::string_view name) const;

    // 81h-FFh.
    std::span<std::uint8_t> commandArea() { return std::span(dos_).subspan(seg::CommandArea, seg::CommandAreaEnd - seg::CommandArea); }
    // The commands of the area: text up to the zero (or the end of the area), split at carriage
    // returns; empty lines are dropped.
    std::vector<std::string> commandLines() const;
    // Writes lines joined by carriage returns, then carriage return and zero; false (area left with
    // an empty command) when it does not fit.
    bool setCommandLines(std::span<const std::string> lines);

    // 200h and 201h. The text ends before the first byte below 20h, never past 2BFh.
    std::uint8_t argumentLength() const { return byteAt(seg::ArgumentLength); }
    std::string argumentText() const;
    // Writes the text, its carriage return and the length byte; false when it does not fit.
    bool setArgumentText(std::string_view text);

    // 2C0h with 34Ah, and the directories derived from them.
    std::string programPath() const;   // all [34Ah]-2C0h bytes
    bool setProgramPath(std::string_view path);   // also sets 34Ah; false when over 63 bytes
    std::uint16_t programPathEnd() const { return wordAt(seg::ProgramPathEndWord); }
    std::string homeDirectory() const;              // with its backslash
    std::string homeDirectoryNoSlash() const;

    // 300h.
    std::string startDirectory() const;
    bool setStartDirectory(std::string_view path);   // false when over 63 bytes

    std::uint8_t criticalError() const { return byteAt(seg::CriticalError); }
    void setCriticalError(std::uint8_t v) { setByteAt(seg::CriticalError, v); }

    // Window 0 or 1.
    std::uint16_t cursorRow(int window) const { return wordAt(window == 0 ? seg::Window0Row : seg::Window1Row); }
    std::uint16_t topIndex(int window) const { return wordAt(window == 0 ? seg::Window0Top : seg::Window1Top); }
    void setCursorRow(int window, std::uint16_t v) { setWordAt(window == 0 ? seg::Window0Row : seg::Window1Row, v); }
    void setTopIndex(int window, std::uint16_t v) { setWordAt(window == 0 ? seg::Window0Top : seg::Window1Top, v); }

    std::uint16_t commandStart() const { return wordAt(seg::CommandStart); }
    void setCommandStart(std::uint16_t v) { setWordAt(seg::CommandStart, v); }

    std::uint8_t previousExitCode() const { return byteAt(seg::PreviousExitCode); }
    void setPreviousExitCode(std::uint8_t v) { setByteAt(seg::PreviousExitCode, v); }

    LoaderPrivate& priv() { return priv_; }
    const LoaderPrivate& priv() const { return priv_; }

    // The private host directory as text; setting it fails (field unchanged) when it is too long.
    std::string hostDirectory() const;
    bool setHostDirectory(std::string_view dir);

private:
    std::string boundedText(std::size_t from, std::size_t end) const;
    bool setBoundedText(std::size_t from, std::size_t end, std::string_view text);

    std::array<std::uint8_t, seg::DosSize> dos_{};
    std::array<std::uint8_t, seg::EnvironmentSize> env_{};
    LoaderPrivate priv_{};
};

static_assert(std::is_trivially_copyable_v<LoaderSegment>);

}  // namespace vx
