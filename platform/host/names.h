// Host names in the DOS world: long names in code page 932 with the user-defined-area table for
// everything outside it, and the 8.3 aliases of a directory.
#pragma once

#include "platform/dos_state.h"
#include "platform/host/cp932.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::host {

constexpr bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The code of user-defined-area slot i (0 .. kUserCodeCount-1) and back.
std::uint16_t userCodeOfSlot(std::size_t slot);
std::optional<std::size_t> slotOfUserCode(std::uint16_t code);

// Converts names between host bytes and code page 932. Characters that code page 932 cannot hold
// exactly, bytes that are not UTF-8, and the characters DOS does not allow in a name
// (\ / : * ? " < > | and control characters) get user-defined-area codes from the table in the DOS
// state, so every host name has exactly one DOS long name and converts back to the same bytes.
class NameCodec : public UserCharLookup {
public:
    explicit NameCodec(DosState& state);
    NameCodec(const NameCodec&) = delete;
    NameCodec& operator=(const NameCodec&) = delete;

    // The DOS long name of a host name; nullopt only when the user-defined area is exhausted.
    std::optional<std::string> toDos(std::string_view hostName);
    // The host bytes of a DOS name; nullopt when it is no valid code page 932 text or uses a
    // user-defined code that stands for nothing.
    std::optional<std::string> toHost(std::string_view dosName) const;

    // UserCharLookup: the original character of a user-defined code, as UTF-8 when it is one.
    std::string glyph(std::uint16_t code) const override;
    std::uint16_t codeFor(std::string_view utf8) const override;

private:
    std::optional<std::uint16_t> codeForBytes(std::string_view bytes);
    bool appendConverted(std::string& out, std::string_view utf8Char);

    DosState& state_;
    std::unordered_map<std::string, std::string> charCache_;  // UTF-8 char -> CP932 bytes ("" = none)
};

// Upper-cases single-byte letters; both bytes of a double-byte character stay as they are.
std::string upperDos(std::string_view name);

// True when the (upper-case) code page 932 name is a valid 8.3 name as it stands.
bool isValidShortName(std::string_view upperName);

// The extension of the 8.3 alias made from an (upper-case) name: what follows its last period,
// spaces dropped, other characters an 8.3 name cannot hold as '_', at most three bytes. A name
// that keeps its own 8.3 form has it as its extension too, so two names whose aliases could be
// the same, or whose upper-case forms are the same, always share it.
std::string basisExtension(std::string_view upperName);
// The same of a name in any case: basisExtension(upperDos(name)).
std::string basisExtensionOfName(std::string_view name);

// Assigns 8.3 aliases to the names of one directory, given in byte order of their host names
// (longNames[i] is the DOS long name of entry i; an empty one stands for a name without one).
// A name that is a valid 8.3 name once upper-cased keeps that form (the first in byte order when
// several share it); every other name gets a basis and a numeric tail "~n", numbered in byte order
// among the names that share its basis and extension.
std::vector<std::string> assignAliases(const std::vector<std::string>& longNames);

// The alias of a name added to a directory whose aliases stay as they are: its 8.3 form when
// that is valid and free, else the first free numeric tail of its basis.
template <class Taken>
std::string aliasForNewName(const std::string& longName, Taken&& taken);
std::string aliasCandidate(const std::string& longName, unsigned tail);  // tail 0: the 8.3 form, or empty

template <class Taken>
std::string aliasForNewName(const std::string& longName, Taken&& taken) {
    std::string plain = aliasCandidate(longName, 0);
    if (!plain.empty() && !taken(plain)) return plain;
    for (unsigned tail = 1; tail <= 999999; ++tail) {
        std::string c = aliasCandidate(longName, tail);
        if (!taken(c)) return c;
    }
    return aliasCandidate(longName, 999999);
}

}  // namespace vx::host
