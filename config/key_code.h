// Key codes: the 16-bit code in which every keystroke, mouse event and macro step reaches a
// command, and the key names of the configuration language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vx {

using KeyCode = std::uint16_t;

// Modifier and kind bits.
inline constexpr KeyCode KC_NAMED = 0x0100;    // named key, mouse event or special code
inline constexpr KeyCode KC_COMMAND = 0x0200;  // 0200h + n runs key-command entry n
inline constexpr KeyCode KC_LITERAL = 0x0400;  // delivered without keymap translation
inline constexpr KeyCode KC_EXTRA = 0x0800;    // a state selected by X_eshift was active
inline constexpr KeyCode KC_SHIFT = 0x1000;
inline constexpr KeyCode KC_CTRL = 0x2000;
inline constexpr KeyCode KC_ALT = 0x4000;
inline constexpr KeyCode KC_MACRO = 0x8000;    // never a key; in a keymap value: macro address

// Plain characters.
inline constexpr KeyCode KC_BS = 0x0008;
inline constexpr KeyCode KC_TAB = 0x0009;
inline constexpr KeyCode KC_ENTER = 0x000D;
inline constexpr KeyCode KC_ESC = 0x001B;

// Named codes.
inline constexpr KeyCode KC_NULL = 0x0100;
inline constexpr KeyCode KC_F1 = 0x0101;  // F1..F15 are 0101h..010Fh
inline constexpr KeyCode KC_F10 = 0x010A;
inline constexpr KeyCode KC_F15 = 0x010F;
inline constexpr KeyCode KC_PDOWN = 0x0110;
inline constexpr KeyCode KC_PUP = 0x0111;
inline constexpr KeyCode KC_INS = 0x0112;
inline constexpr KeyCode KC_DEL = 0x0113;
inline constexpr KeyCode KC_UP = 0x0114;
inline constexpr KeyCode KC_LEFT = 0x0115;
inline constexpr KeyCode KC_RIGHT = 0x0116;
inline constexpr KeyCode KC_DOWN = 0x0117;
inline constexpr KeyCode KC_HOME = 0x0118;
inline constexpr KeyCode KC_HELP = 0x0119;
inline constexpr KeyCode KC_END = 0x011A;
inline constexpr KeyCode KC_XFER = 0x011B;
inline constexpr KeyCode KC_NFER = 0x011C;
inline constexpr KeyCode KC_MOUSELD = 0x01E0;
inline constexpr KeyCode KC_MOUSELU = 0x01E1;
inline constexpr KeyCode KC_MOUSERD = 0x01E2;
inline constexpr KeyCode KC_MOUSERU = 0x01E3;
inline constexpr KeyCode KC_MOUSECD = 0x01E4;
inline constexpr KeyCode KC_MOUSECU = 0x01E5;
inline constexpr KeyCode KC_VOLUME_CHANGED = 0x01FE;  // internal: another program wrote the volume
inline constexpr KeyCode KC_SEPARATOR = 0x01FF;       // "--": a code no command uses

constexpr KeyCode functionKey(int n) { return static_cast<KeyCode>(KC_F1 + (n - 1)); }

struct KeyName {
    std::string_view name;
    KeyCode code;
};

// The key names of the configuration language, in the order of the name table.
std::span<const KeyName> keyNames();

// Exact, case-sensitive lookup of a key name ("ENTER", "F10", "--").
std::optional<KeyCode> findKeyName(std::string_view name);

// The name of a code without modifier bits, or an empty view when it has none.
std::string_view keyName(KeyCode code);

}  // namespace vx
