/*
 * Reads and writes the fields of the loader segment: a DOS-style memory image, an environment
 * block and a private area for the host. Text fields have fixed room, so each setter checks the
 * length first and returns false when the text does not fit. The readers stop at a terminator or
 * at the field's end, so a damaged field cannot lead them outside it. Words go through the byte
 * accessors, which ignore offsets beyond the image.
 */
#include "platform/loader_segment.h"

#include <algorithm>
#include <cstring>

namespace vx {

// An offset past the image reads as 0, and setByteAt drops a write there.
std::uint8_t LoaderSegment::byteAt(std::uint16_t offset) const {
    return offset < dos_.size() ? dos_[offset] : 0;
}

void LoaderSegment::setByteAt(std::uint16_t offset, std::uint8_t value) {
    if (offset < dos_.size()) dos_[offset] = value;
}

// Low byte first, as on the 8086: bytes 34h 12h read as 1234h. The cast keeps the second offset
// within 16 bits, so FFFFh is followed by 0.
std::uint16_t LoaderSegment::wordAt(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(byteAt(offset) | (byteAt(static_cast<std::uint16_t>(offset + 1)) << 8));
}

void LoaderSegment::setWordAt(std::uint16_t offset, std::uint16_t value) {
    setByteAt(offset, static_cast<std::uint8_t>(value & 0xFF));
    setByteAt(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

// Writes the signature and the private magic that attachLoader compares. The environment block is
// not touched here; setEnvironment fills it.
void LoaderSegment::initialise() {
    std::memcpy(&dos_[seg::Signature], kLoaderSignature.data(), kLoaderSignature.size());
    setCriticalError(kNoCriticalError);
    // A segment value counts paragraphs of 16 bytes, hence the division.
    setWordAt(seg::Environment, static_cast<std::uint16_t>(seg::EnvironmentOffset / 16));
    setByteAt(seg::RunNow, 0xCB);  // RETF: the entry is reached through the channel on this host
    setCommandLines({});
    setArgumentText({});
    std::copy(kLoaderPrivateMagic.begin(), kLoaderPrivateMagic.end(), priv_.magic.begin());
}

bool LoaderSegment::hasSignature() const {
    return std::memcmp(&dos_[seg::Signature], kLoaderSignature.data(), kLoaderSignature.size()) == 0;
}

// Builds the DOS layout: NAME=value entries, each ended by a zero, with one more zero closing the
// list. A single pair A, B takes four bytes plus the closing one. If any entry does not fit, the
// whole block is emptied, so a partial environment is never left behind.
bool LoaderSegment::setEnvironment(std::span<const std::pair<std::string, std::string>> vars) {
    env_.fill(0);
    std::size_t at = 0;
    for (const auto& [name, value] : vars) {
        const std::size_t need = name.size() + 1 + value.size() + 1;
        if (at + need + 1 > env_.size()) {  // room for the closing zero
            env_.fill(0);
            return false;
        }
        if (!name.empty()) std::memcpy(&env_[at], name.data(), name.size());
        at += name.size();
        env_[at++] = '=';
        if (!value.empty()) std::memcpy(&env_[at], value.data(), value.size());
        at += value.size();
        env_[at++] = 0;
    }
    env_[at] = 0;
    return true;
}

// Names match exactly, including case. The '=' must follow directly, so a search for PATH passes
// over PATHX=1. A missing variable and an empty value both give an empty string.
std::string LoaderSegment::environmentValue(std::string_view name) const {
    std::size_t at = 0;
    while (at < env_.size() && env_[at] != 0) {
        const auto* start = reinterpret_cast<const char*>(&env_[at]);
        const std::size_t len = strnlen(start, env_.size() - at);
        const std::string_view entry(start, len);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        at += len + 1;
    }
    return {};
}

// Lines end at a carriage return and the area at the first zero. Empty lines are dropped, and a
// last line without its carriage return still counts.
std::vector<std::string> LoaderSegment::commandLines() const {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = seg::CommandArea; i < seg::CommandAreaEnd && dos_[i] != 0; ++i) {
        if (dos_[i] == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(dos_[i]));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// An empty list is stored as a lone carriage return, which commandLines reads back as no lines.
// The same is left when the text is too long, so the old commands are gone even on failure.
bool LoaderSegment::setCommandLines(std::span<const std::string> lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\r';
    }
    if (text.empty()) text.push_back('\r');
    auto area = commandArea();
    std::fill(area.begin(), area.end(), 0);
    // The extra byte keeps a zero after the text, where commandLines stops.
    if (text.size() + 1 > area.size()) {
        area[0] = '\r';
        return false;
    }
    std::memcpy(area.data(), text.data(), text.size());
    return true;
}

std::string LoaderSegment::boundedText(std::size_t from, std::size_t end) const {
    std::string out;
    for (std::size_t i = from; i < end && dos_[i] != 0; ++i) out.push_back(static_cast<char>(dos_[i]));
    return out;
}

// Refuses text that leaves no room for the closing zero or contains one, since boundedText would
// cut it there. The old contents stay as they were on failure.
bool LoaderSegment::setBoundedText(std::size_t from, std::size_t end, std::string_view text) {
    if (text.size() + 1 > end - from || text.find('\0') != std::string_view::npos) return false;
    std::fill(dos_.begin() + static_cast<std::ptrdiff_t>(from), dos_.begin() + static_cast<std::ptrdiff_t>(end), 0);
    if (!text.empty()) std::memcpy(&dos_[from], text.data(), text.size());
    return true;
}

// Ends at the first control character, normally the closing carriage return; the length byte is
// not consulted.
std::string LoaderSegment::argumentText() const {
    std::string out;
    for (std::size_t i = seg::ArgumentText; i < seg::ArgumentTextEnd && dos_[i] >= 0x20; ++i)
        out.push_back(static_cast<char>(dos_[i]));
    return out;
}

bool LoaderSegment::setArgumentText(std::string_view text) {
    const std::size_t room = seg::ArgumentTextEnd - seg::ArgumentText;
    // One byte is needed for the carriage return, and the length has to fit in its single byte.
    if (text.size() + 1 > room || text.size() > 0xFF) return false;
    // The cast matters where char is signed: bytes from 80h up would otherwise be negative and be
    // refused as control characters.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::fill(dos_.begin() + seg::ArgumentText, dos_.begin() + seg::ArgumentTextEnd, 0);
    if (!text.empty()) std::memcpy(&dos_[seg::ArgumentText], text.data(), text.size());
    dos_[seg::ArgumentText + text.size()] = '\r';
    setByteAt(seg::ArgumentLength, static_cast<std::uint8_t>(text.size()));
    return true;
}

std::string LoaderSegment::programPath() const {
    const std::uint16_t end = programPathEnd();
    // The length comes from the stored end word, not from a zero. An end before the start would
    // make the subtraction wrap to a huge length, so such a word gives an empty path.
    if (end < seg::ProgramPath || end > seg::ProgramPathEnd) return {};
    return std::string(reinterpret_cast<const char*>(&dos_[seg::ProgramPath]), end - seg::ProgramPath);
}

bool LoaderSegment::setProgramPath(std::string_view path) {
    if (!setBoundedText(seg::ProgramPath, seg::ProgramPathEnd, path)) return false;
    setWordAt(seg::ProgramPathEndWord, static_cast<std::uint16_t>(seg::ProgramPath + path.size()));
    return true;
}

// Drops the last two characters of the program path: C:\AB\XY becomes C:\AB\. homeDirectoryNoSlash
// drops three and gives C:\AB.
std::string LoaderSegment::homeDirectory() const {
    const std::string p = programPath();
    return p.size() >= 2 ? p.substr(0, p.size() - 2) : std::string{};
}

std::string LoaderSegment::homeDirectoryNoSlash() const {
    const std::string p = programPath();
    return p.size() >= 3 ? p.substr(0, p.size() - 3) : std::string{};
}

std::string LoaderSegment::startDirectory() const {
    return boundedText(seg::StartDirectory, seg::StartDirectoryEnd);
}

bool LoaderSegment::setStartDirectory(std::string_view path) {
    return setBoundedText(seg::StartDirectory, seg::StartDirectoryEnd, path);
}

// strnlen bounds the read even if the array holds no zero.
std::string LoaderSegment::hostDirectory() const {
    const auto& d = priv_.hostDirectory;
    return std::string(d.data(), strnlen(d.data(), d.size()));
}

bool LoaderSegment::setHostDirectory(std::string_view dir) {
    auto& d = priv_.hostDirectory;
    if (dir.size() + 1 > d.size() || dir.find('\0') != std::string_view::npos) return false;
    d.fill(0);
    if (!dir.empty()) std::memcpy(d.data(), dir.data(), dir.size());
    return true;
}

}  // namespace vx
