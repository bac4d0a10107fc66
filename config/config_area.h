// The config area: the one fixed 20602-byte block that holds every setting of the launcher, as the
// customizer compiles it and as the launcher reads it from its own image.
//
// The block is laid out for a 16-bit data space in which its first byte has address 0072h. Every
// pointer stored in it is such an address: address = block offset + 0072h. Readers here translate
// addresses by that rule and never leave the block: an address outside it reads as 0 (an empty
// table, an empty string, no macro) and a write outside it is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/key_code.h"

namespace vx {

inline constexpr std::size_t kConfigAreaSize = 20602;
inline constexpr std::uint16_t kAreaBase = 0x0072;       // address of block offset 0
inline constexpr std::uint16_t kAreaEnd = 0x50EC;        // one past the last byte
inline constexpr std::uint16_t kPoolStart = 0x02CC;      // address of the first pool byte
inline constexpr std::uint16_t kEmptyString = 0x50EB;    // the shared empty string (last byte)
inline constexpr std::uint16_t kPoolSize = 20000;
inline constexpr std::string_view kSignature = "[VX 1.15]";  // followed by a NUL in the block

// Block offsets of the fixed header fields.
inline constexpr std::size_t kOffsetSignature = 0x000;
inline constexpr std::size_t kOffsetPoolSize = 0x00A;
inline constexpr std::size_t kOffsetKeyCommands = 0x00C;
inline constexpr std::size_t kOffsetPool = 0x25A;

constexpr std::uint16_t addressOfOffset(std::size_t offset) {
    return static_cast<std::uint16_t>(offset + kAreaBase);
}
// True when the `size` bytes starting at `address` lie inside the block.
constexpr bool addressInBlock(std::uint16_t address, std::size_t size = 1) {
    return address >= kAreaBase && std::size_t{address} + size <= kAreaEnd;
}
constexpr std::size_t offsetOfAddress(std::uint16_t address) { return address - kAreaBase; }

enum class KeywordType : std::uint8_t {
    Number = 2,
    Flag = 4,
    String = 5,
    LabelLine = 6,
    Macro = 7,
    StringArray = 10,
    AssocTable = 11,
    MenuTable = 12,
    ChoiceArray = 13,
    Keymap = 14,
    ByteArray = 15,
    MacroList = 16,
    ExtensionList = 17,
};

// The 110 configuration keywords; the enumerator value is the keyword's index.
enum class Keyword : std::uint8_t {
#define VX_KEYWORD(name, type, address, size) name,
#include "config/keywords.def"
#undef VX_KEYWORD
};

inline constexpr std::size_t kKeywordCount = 110;

struct KeywordInfo {
    std::string_view name;
    KeywordType type;
    std::uint16_t address;     // for flags: the option word
    std::uint16_t maskOrSize;  // flags: the bit mask; others: size in bytes
};

inline constexpr std::array<KeywordInfo, kKeywordCount> kKeywords{{
#define VX_KEYWORD(name, type, address, size) {#name, KeywordType::type, address, size},
#include "config/keywords.def"
#undef VX_KEYWORD
}};

constexpr const KeywordInfo& keywordInfo(Keyword k) { return kKeywords[static_cast<std::size_t>(k)]; }

// Exact, case-sensitive lookup of a keyword name.
std::optional<Keyword> findKeyword(std::string_view name);

// CommandFlags: bit i is the i-th letter of this text.
inline constexpr std::string_view kCommandFlagLetters = "EWwSRATCcHhreOKM";
using CommandFlags = std::uint16_t;
inline constexpr CommandFlags CF_E = 0x0001;  // edit the finished command line
inline constexpr CommandFlags CF_W = 0x0002;  // wait for a key after the command
inline constexpr CommandFlags CF_w = 0x0004;  // wait for a key (repeated runs)
inline constexpr CommandFlags CF_S = 0x0008;  // run at once through the loader's run entry
inline constexpr CommandFlags CF_R = 0x0010;  // do not reread the windows after running at once
inline constexpr CommandFlags CF_A = 0x0020;  // a directory is named with "\*.*"
inline constexpr CommandFlags CF_T = 0x0040;  // delete the list file afterwards
inline constexpr CommandFlags CF_C = 0x0080;  // editors start with the cursor at the end
inline constexpr CommandFlags CF_c = 0x0100;  // hand over even an empty command line
inline constexpr CommandFlags CF_H = 0x0200;  // not into the command history
inline constexpr CommandFlags CF_h = 0x0400;  // prompts not into the history
inline constexpr CommandFlags CF_r = 0x0800;  // repeat once per marked file
inline constexpr CommandFlags CF_e = 0x1000;  // no prompts while marked files are processed
inline constexpr CommandFlags CF_O = 0x2000;  // cursor down one entry afterwards
inline constexpr CommandFlags CF_K = 0x4000;  // keep the screen
inline constexpr CommandFlags CF_M = 0x8000;  // edit the template before expansion

// The keymap of each key-reading mode (0 general ... 6 nested browsing).
inline constexpr std::array<Keyword, 7> kKeymapOfMode{Keyword::A_genr, Keyword::A_main, Keyword::A_edit,
                                                      Keyword::A_view, Keyword::A_menu, Keyword::A_sel,
                                                      Keyword::A_esub};

// Element records (each a view of the words stored in the block; addresses per the rule above).
struct AssocEntry {  // 6 bytes
    std::uint16_t flags;
    std::uint16_t pattern;
    std::uint16_t command;
};
struct MenuEntry {  // 8 bytes
    KeyCode key;  // 0 ends a menu; 01FFh is a separator line
    std::uint16_t title;
    std::uint16_t flags;  // CommandFlags, or a number (choice code, width)
    std::uint16_t command;
};
struct KeyCommand {  // 4 bytes
    std::uint16_t flags;
    std::uint16_t command;
};
struct KeymapPair {  // 4 bytes
    KeyCode key;
    std::uint16_t value;
};

inline constexpr std::size_t kAssocEntrySize = 6;
inline constexpr std::size_t kMenuEntrySize = 8;
inline constexpr std::size_t kKeymapPairSize = 4;
inline constexpr std::size_t kKeyCommandSize = 4;

class ConfigArea;

// An association table: entries up to and including the first one with an empty pattern.
class AssocTable {
public:
    AssocTable(const ConfigArea& area, std::uint16_t address);
    std::size_t size() const { return count_; }  // entries, the closing one included
    bool closed() const { return closed_; }      // false: the block ended before a closing entry
    AssocEntry operator[](std::size_t i) const;
    std::uint16_t address() const { return address_; }

private:
    const ConfigArea* area_;
    std::uint16_t address_;
    std::size_t count_ = 0;
    bool closed_ = false;
};

// One menu: entries before its key-0 entry.
class Menu {
public:
    Menu(const ConfigArea& area, std::uint16_t address);
    std::size_t size() const { return count_; }
    bool closed() const { return closed_; }
    MenuEntry operator[](std::size_t i) const;
    std::uint16_t address() const { return address_; }
    // Address one past this menu's key-0 entry (where the next menu begins), 0 when not closed.
    std::uint16_t next() const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
    std::size_t count_ = 0;
    bool closed_ = false;
};

// A menu table: menus one after another, numbered from 0.
class MenuTable {
public:
    MenuTable(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {}
    bool empty() const { return address_ == 0; }
    // Menu n; an empty menu when the table has no such menu inside the block.
    Menu menu(std::size_t n) const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
};

// A choice array: fixed slots in the fixed part of the block; the used ones end with key 0.
class ChoiceArray {
public:
    ChoiceArray(const ConfigArea& area, std::uint16_t address, std::size_t slots);
    std::size_t size() const { return count_; }  // used slots before the key-0 entry
    std::size_t slots() const { return slots_; }
    MenuEntry operator[](std::size_t i) const;  // any slot below slots()

private:
    const ConfigArea* area_;
    std::uint16_t address_;
    std::size_t slots_;
    std::size_t count_ = 0;
};

// A keymap: pairs {key, value} up to the pair whose key is 0.
class Keymap {
public:
    Keymap(const ConfigArea& area, std::uint16_t address);
    std::size_t size() const { return count_; }  // pairs before the closing pair
    KeymapPair operator[](std::size_t i) const;
    // The value of the first pair whose key is `key`.
    std::optional<std::uint16_t> find(KeyCode key) const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
    std::size_t count_ = 0;
};

// How a keymap value is read.
struct KeymapValue {
    enum class Kind : std::uint8_t { Key, Command, Macro } kind;
    std::uint16_t value;  // Key: the KeyCode; Command: entry index 0-255; Macro: MacroCode address
};
constexpr KeymapValue decodeKeymapValue(std::uint16_t v) {
    if (v & 0x8000) return {KeymapValue::Kind::Macro, static_cast<std::uint16_t>(v & 0x7FFF)};
    if (v & 0x0200) return {KeymapValue::Kind::Command, static_cast<std::uint16_t>(v & 0x00FF)};
    return {KeymapValue::Kind::Key, v};
}

// The key-command table (address at block offset 00Ch). It carries no count: callers index it.
class KeyCommandTable {
public:
    KeyCommandTable(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {}
    // Entry n, or nothing when the table is absent or the entry would lie outside the block.
    std::optional<KeyCommand> entry(std::size_t n) const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
};

// A MacroCode: 16-bit words up to a 0 word (format and reader in config/macro_code.h).
class MacroCode {
public:
    MacroCode(std::uint16_t address) : address_(address) {}
    bool absent() const { return address_ == 0; }
    std::uint16_t address() const { return address_; }

private:
    std::uint16_t address_;
};

// The macro list: an array of MacroCode addresses without a count; callers index it.
class MacroList {
public:
    MacroList(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {}
    // Macro n; absent when the list is absent or the slot lies outside the block.
    MacroCode macro(std::size_t n) const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
};

// An extension list: NUL-terminated strings up to an empty one.
class ExtensionList {
public:
    ExtensionList(const ConfigArea& area, std::uint16_t address);
    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t i) const;
    bool contains(std::string_view name) const;

private:
    const ConfigArea* area_;
    std::uint16_t address_;
    std::size_t count_ = 0;
};

class ConfigArea {
public:
    using Bytes = std::array<std::uint8_t, kConfigAreaSize>;

    ConfigArea() : bytes_{} {}
    explicit ConfigArea(const Bytes& bytes) : bytes_(bytes) {}
    // Copies up to kConfigAreaSize bytes; the rest stays zero.
    explicit ConfigArea(std::span<const std::uint8_t> bytes);

    // The customizer's built-in block, from which its first compilation starts.
    static ConfigArea start();

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    // True when the block begins with the signature, its NUL and the pool size 20000.
    bool hasSignature() const;

    // Fields by block offset (offset must lie inside the fixed part or the pool).
    std::uint16_t wordAtOffset(std::size_t offset) const;
    void setWordAtOffset(std::size_t offset, std::uint16_t value);

    // Fields by address; outside the block reads give 0 and writes return false.
    std::uint8_t byteAt(std::uint16_t address) const;
    std::uint16_t wordAt(std::uint16_t address) const;
    bool setByteAt(std::uint16_t address, std::uint8_t value);
    bool setWordAt(std::uint16_t address, std::uint16_t value);

    // The NUL-terminated string at an address; 0 and 50EBh give the empty string, and a string
    // that runs to the end of the block without its NUL is cut there.
    std::string_view stringAt(std::uint16_t address) const;

    // By keyword. Each asserts nothing about the keyword's type beyond reading its storage:
    // number/pointer read the word at the keyword's address, flag its bit.
    std::uint16_t number(Keyword k) const;
    void setNumber(Keyword k, std::uint16_t value);
    bool flag(Keyword k) const;
    void setFlag(Keyword k, bool on);
    void toggleFlag(Keyword k);
    std::uint16_t pointer(Keyword k) const { return number(k); }
    void setPointer(Keyword k, std::uint16_t address) { setNumber(k, address); }
    std::string_view string(Keyword k) const { return stringAt(pointer(k)); }
    std::span<const std::uint8_t> byteArray(Keyword k) const;
    std::span<std::uint8_t> byteArray(Keyword k);
    // Element i of a string array (S_error); empty when i is beyond the array.
    std::string_view stringElement(Keyword k, std::size_t i) const;
    ChoiceArray choiceArray(Keyword k) const;
    AssocTable assocTable(Keyword k) const { return AssocTable(*this, pointer(k)); }
    MenuTable menuTable(Keyword k) const { return MenuTable(*this, pointer(k)); }
    Keymap keymap(Keyword k) const { return Keymap(*this, pointer(k)); }
    MacroCode macro(Keyword k) const { return MacroCode(pointer(k)); }
    MacroList macroList(Keyword k) const { return MacroList(*this, pointer(k)); }
    ExtensionList extensionList(Keyword k) const { return ExtensionList(*this, pointer(k)); }

    std::uint16_t keyCommandAddress() const { return wordAtOffset(kOffsetKeyCommands); }
    KeyCommandTable keyCommands() const { return KeyCommandTable(*this, keyCommandAddress()); }

    // Named accessors, one group per keyword: cfg.X_sort(), cfg.set_X_sort(31), cfg.X_beep(),
    // cfg.Color()[3], cfg.S_error(2), cfg.A_main().find(key), cfg.E_ret()[0] ...
#define VX_ACCESSOR_Number(n)                                 \
    std::uint16_t n() const { return number(Keyword::n); } \
    void set_##n(std::uint16_t v) { setNumber(Keyword::n, v); }
#define VX_ACCESSOR_Flag(n)                             \
    bool n() const { return flag(Keyword::n); }         \
    void set_##n(bool v) { setFlag(Keyword::n, v); }
#define VX_ACCESSOR_String(n) \
    std::string_view n() const { return string(Keyword::n); }
#define VX_ACCESSOR_LabelLine(n) VX_ACCESSOR_String(n)
#define VX_ACCESSOR_Macro(n) \
    MacroCode n() const { return macro(Keyword::n); }
#define VX_ACCESSOR_StringArray(n) \
    std::string_view n(std::size_t i) const { return stringElement(Keyword::n, i); }
#define VX_ACCESSOR_AssocTable(n) \
    AssocTable n() const { return assocTable(Keyword::n); }
#define VX_ACCESSOR_MenuTable(n) \
    MenuTable n() const { return menuTable(Keyword::n); }
#define VX_ACCESSOR_ChoiceArray(n) \
    ChoiceArray n() const { return choiceArray(Keyword::n); }
#define VX_ACCESSOR_Keymap(n) \
    Keymap n() const { return keymap(Keyword::n); }
#define VX_ACCESSOR_ByteArray(n)                                          \
    std::span<const std::uint8_t> n() const { return byteArray(Keyword::n); } \
    std::span<std::uint8_t> n() { return byteArray(Keyword::n); }
#define VX_ACCESSOR_MacroList(n) \
    MacroList n() const { return macroList(Keyword::n); }
#define VX_ACCESSOR_ExtensionList(n) \
    ExtensionList n() const { return extensionList(Keyword::n); }
#define VX_KEYWORD(name, type, address, size) VX_ACCESSOR_##type(name)
#include "config/keywords.def"
#undef VX_KEYWORD
#undef VX_ACCESSOR_Number
#undef VX_ACCESSOR_Flag
#undef VX_ACCESSOR_String
#undef VX_ACCESSOR_LabelLine
#undef VX_ACCESSOR_Macro
#undef VX_ACCESSOR_StringArray
#undef VX_ACCESSOR_AssocTable
#undef VX_ACCESSOR_MenuTable
#undef VX_ACCESSOR_ChoiceArray
#undef VX_ACCESSOR_Keymap
#undef VX_ACCESSOR_ByteArray
#undef VX_ACCESSOR_MacroList
#undef VX_ACCESSOR_ExtensionList

private:
    Bytes bytes_;
};

}  // namespace vx
