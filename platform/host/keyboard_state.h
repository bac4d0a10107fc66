// The keyboard and mouse services over a queue of decoded input. The terminal host feeds it from
// its decoder; tests push events directly.
#pragma once

#include <deque>
#include <functional>

#include "platform/bios.h"
#include "platform/host/key_decoder.h"

namespace vx::host {

class KeyboardState final : public BiosKeyboard, public BiosMouse {
public:
    // waitForInput is called by readKey while nothing is queued; it should block until input may
    // have arrived. Without it an empty queue makes readKey return the keystroke 0000h.
    explicit KeyboardState(bool mousePresent = true, std::function<void()> waitForInput = {});

    void push(const InputEvent& event);
    bool pending() const { return !keys_.empty(); }
    void setWaiter(std::function<void()> waitForInput) { wait_ = std::move(waitForInput); }

    bool checkKey(bool extended, Keystroke* key) override;
    Keystroke readKey(bool extended) override;
    std::uint8_t shiftState() override { return static_cast<std::uint8_t>(extendedShiftState()); }
    std::uint16_t extendedShiftState() override;

    std::uint16_t resetMouse() override;
    void showPointer() override { pointerShown_ = true; }
    void hidePointer() override { pointerShown_ = false; }
    MouseStatus readMouse() override;
    bool pointerShown() const { return pointerShown_; }

private:
    struct QueuedKey {
        Keystroke key;
        std::uint16_t shift;
    };
    // Drops the keystrokes at the front that service 00h does not know.
    void skipExtendedOnly();

    bool mousePresent_;
    std::function<void()> wait_;
    std::deque<QueuedKey> keys_;
    std::uint16_t held_ = 0;
    std::deque<MouseStatus> mouseChanges_;
    MouseStatus mouse_{};
    bool pointerShown_ = false;
};

}  // namespace vx::host
