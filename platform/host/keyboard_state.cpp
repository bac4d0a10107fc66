#include "platform/host/keyboard_state.h"

namespace vx::host {

KeyboardState::KeyboardState(bool mousePresent, std::function<void()> waitForInput)
    : mousePresent_(mousePresent), wait_(std::move(waitForInput)) {}

void KeyboardState::push(const InputEvent& e) {
    switch (e.kind) {
    case InputEvent::Kind::Key:
        // The Insert key toggles the BIOS's insert state as it is pressed.
        if (e.key.scan == 0x52) held_ ^= kShiftInsert;
        keys_.push_back({e.key, e.shift});
        break;
    case InputEvent::Kind::Shift:
        held_ = static_cast<std::uint16_t>((e.shift & ~kShiftInsert) | (held_ & kShiftInsert));
        break;
    case InputEvent::Kind::Mouse: {
        const std::uint16_t last = mouseChanges_.empty() ? mouse_.buttons : mouseChanges_.back().buttons;
        if (e.mouse.buttons != last) mouseChanges_.push_back(e.mouse);
        mouse_.x = e.mouse.x;
        mouse_.y = e.mouse.y;
        break;
    }
    }
}

namespace {

// Keystrokes that only the extended services (10h, 11h) return: F11, F12, and the Ctrl and Alt
// combinations above scan code 84h.
bool extendedOnly(const Keystroke& k) { return k.scan > 0x84; }

Keystroke standardForm(Keystroke k) {
    if (k.scan != 0 && k.ch == 0xE0) k.ch = 0;
    return k;
}

}  // namespace

void KeyboardState::skipExtendedOnly() {
    while (!keys_.empty() && extendedOnly(keys_.front().key)) keys_.pop_front();
}

bool KeyboardState::checkKey(bool extended, Keystroke* key) {
    if (!extended) skipExtendedOnly();
    if (keys_.empty()) return false;
    if (key != nullptr) *key = extended ? keys_.front().key : standardForm(keys_.front().key);
    return true;
}

Keystroke KeyboardState::readKey(bool extended) {
    for (;;) {
        if (!extended) skipExtendedOnly();
        if (!keys_.empty()) break;
        if (!wait_) return Keystroke{};
        wait_();
    }
    const QueuedKey q = keys_.front();
    keys_.pop_front();
    return extended ? q.key : standardForm(q.key);
}

std::uint16_t KeyboardState::extendedShiftState() {
    if (keys_.empty()) return held_;
    // The modifiers that came with the waiting keystroke; the lock states are the current ones.
    constexpr std::uint16_t kLocks = kShiftScrollLock | kShiftNumLock | kShiftCapsLock | kShiftInsert;
    return static_cast<std::uint16_t>((keys_.front().shift & ~kLocks) | (held_ & kLocks));
}

std::uint16_t KeyboardState::resetMouse() {
    if (!mousePresent_) return 0;
    pointerShown_ = false;
    return 0xFFFF;
}

MouseStatus KeyboardState::readMouse() {
    if (!mousePresent_) return {};
    if (!mouseChanges_.empty()) {
        // Each change is reported where it happened: a click lands on the cell it was made on.
        const MouseStatus s = mouseChanges_.front();
        mouseChanges_.pop_front();
        if (mouseChanges_.empty()) mouse_.buttons = s.buttons;
        return s;
    }
    return mouse_;
}

}  // namespace vx::host
