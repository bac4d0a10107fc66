/*
 * Translates between key names and key codes over one constant table, in both directions. Lookups
 * walk the table from the top and stop at the first match, so a duplicate name or code further
 * down would never be found.
 */
#include "config/key_code.h"

#include <array>

namespace vx {

namespace {

// The array size is spelled out: change the 40 along with the rows.
constexpr std::array<KeyName, 40> kKeyNames{{
    {"BS", KC_BS},          {"TAB", KC_TAB},         {"ENTER", KC_ENTER},     {"ESC", KC_ESC},
    {"F1", 0x0101},         {"F2", 0x0102},          {"F3", 0x0103},          {"F4", 0x0104},
    {"F5", 0x0105},         {"F6", 0x0106},          {"F7", 0x0107},          {"F8", 0x0108},
    {"F9", 0x0109},         {"F10", 0x010A},         {"F11", 0x010B},         {"F12", 0x010C},
    {"F13", 0x010D},        {"F14", 0x010E},         {"F15", 0x010F},         {"PDOWN", KC_PDOWN},
    {"PUP", KC_PUP},        {"INS", KC_INS},         {"DEL", KC_DEL},         {"UP", KC_UP},
    {"LEFT", KC_LEFT},      {"RIGHT", KC_RIGHT},     {"DOWN", KC_DOWN},       {"HOME", KC_HOME},
    {"HELP", KC_HELP},      {"END", KC_END},         {"XFER", KC_XFER},       {"NFER", KC_NFER},
    {"MOUSELD", KC_MOUSELD}, {"MOUSELU", KC_MOUSELU}, {"MOUSERD", KC_MOUSERD}, {"MOUSERU", KC_MOUSERU},
    {"MOUSECD", KC_MOUSECD}, {"MOUSECU", KC_MOUSECU}, {"NULL", KC_NULL},      {"--", KC_SEPARATOR},
}};

}  // namespace

std::span<const KeyName> keyNames() { return kKeyNames; }

std::optional<KeyCode> findKeyName(std::string_view name) {
    for (const KeyName& k : kKeyNames) {
        if (k.name == name) return k.code;
    }
    return std::nullopt;
}

std::string_view keyName(KeyCode code) {
    // The mask keeps bits 0 to 9, so shift, ctrl, alt and literal bits drop out: 1117h becomes
    // 0117h, "DOWN". The command bit 0200h stays, so command codes match no row.
    const KeyCode bare = code & 0x03FF;
    for (const KeyName& k : kKeyNames) {
        if (k.code == bare) return k.name;
    }
    return {};
}

}  // namespace vx
