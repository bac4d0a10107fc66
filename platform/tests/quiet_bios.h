// A keyboard, mouse and clock that never have anything to report, for tests of the screen layer
// and the dialogs that drive their keys through a KeySource of their own. Beeps are counted.
#pragma once

#include "platform/bios.h"

namespace vx {

struct QuietBios : BiosKeyboard, BiosMouse, BiosSystem {
    int beeps = 0;
    bool checkKey(bool, Keystroke*) override { return false; }
    Keystroke readKey(bool) override { return {}; }
    std::uint8_t shiftState() override { return 0; }
    std::uint16_t extendedShiftState() override { return 0; }
    std::uint16_t resetMouse() override { return 0; }
    void showPointer() override {}
    void hidePointer() override {}
    MouseStatus readMouse() override { return {}; }
    RtcTime rtcTime() override { return {}; }
    RtcDate rtcDate() override { return {}; }
    void idle() override {}
    void beep() override { ++beeps; }
};

}  // namespace vx
