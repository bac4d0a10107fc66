// Where every key of the launcher comes from: the running macro, the mouse and the keyboard,
// folded and translated through the keymaps of the calling mode. Dialogs, menus, the line editor
// and the viewer read keys through this interface; the command loop's KeyInput implements it.
#pragma once

#include <cstdint>

#include "config/key_code.h"

namespace vx {

// Keymap modes of readKey.
enum KeyMode : std::uint8_t {
    KM_GENERAL = 0,
    KM_MAIN = 1,
    KM_EDIT = 2,
    KM_VIEW = 3,
    KM_MENU = 4,
    KM_CHOICE = 5,
};

// The mouse pointer's character cell, updated by every mouse poll.
struct MouseCell {
    std::int16_t col = 0;
    std::int16_t row = 0;
};

class KeySource {
public:
    virtual ~KeySource() = default;

    // The next raw code: from the running macro, else the mouse and the keyboard (waiting).
    virtual KeyCode getKey() = 0;
    // getKey, case folding, the Shift rule and the keymaps of mode.
    virtual KeyCode readKey(std::uint8_t mode) = 0;
    // The most recent code readKey delivered, before keymap translation.
    virtual KeyCode lastKey() const = 0;
    // True only when a waiting character was ESC; any other waiting character is consumed.
    virtual bool escPressed() = 0;
    virtual void flushKeyboard() = 0;
    virtual MouseCell mouseCell() const = 0;
};

}  // namespace vx
