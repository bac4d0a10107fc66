// Terminal input to BIOS keystrokes and mouse reports. A pure state machine: bytes and the time
// in, events out; no terminal, no clock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/host/cp932.h"

namespace vx::host {

struct InputEvent {
    enum class Kind : std::uint8_t {
        Key,    // key: the keystroke; shift: the shift state (service 12h word) it came with
        Shift,  // shift: the keys held now changed (kitty protocol only)
        Mouse,  // mouse: buttons and position after the report
    };
    Kind kind = Kind::Key;
    Keystroke key{};
    std::uint16_t shift = 0;
    MouseStatus mouse{};
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class KeyDecoder {
public:
    // Sequences of xterm, tmux, rxvt, the Linux console and the kitty protocol are all
    // understood; a terminal sends only its own.
    struct Options {
        int escTimeoutMs = 50;    // a lone ESC is the ESC key after this long without more bytes
    };

    KeyDecoder(const Cp932& cp932, Options options, const UserCharLookup* userChars = nullptr);

    // Decodes bytes that arrived at nowMs, appending the events they complete. An unfinished
    // sequence is kept for the next call.
    void feed(std::string_view bytes, std::int64_t nowMs, std::vector<InputEvent>& out);
    // Ends an unfinished sequence once its time is up: ESC alone is the ESC key, ESC and a
    // partial sequence are Alt with the bytes that came. A paste without its end marker ends
    // after a second without input.
    void expire(std::int64_t nowMs, std::vector<InputEvent>& out);
    // When expire() must be called next, or nothing when no bytes are kept.
    std::optional<std::int64_t> deadline() const;

    // The keys held now, as the kitty protocol reports them (otherwise only the lock bits).
    std::uint16_t heldShift() const { return held_; }

private:
    // Result of trying to take one unit from the front of pending_.
    enum class Step { Done, NeedMore };
    Step decodeOne(bool final, std::vector<InputEvent>& out);
    std::size_t decodeEscape(std::string_view s, bool final, bool& needMore, std::vector<InputEvent>& out);
    std::size_t decodeText(std::string_view s, bool alt, bool final, bool& needMore,
                           std::vector<InputEvent>& out);
    void emitText(std::string_view utf8, std::uint16_t mods, std::vector<InputEvent>& out);
    void emitAscii(std::uint8_t c, std::uint16_t mods, std::vector<InputEvent>& out);
    void emitNamed(int key, std::uint16_t mods, std::vector<InputEvent>& out);
    bool kittyKey(std::string_view params, std::vector<InputEvent>& out);
    void mouseReport(std::string_view params, bool release, std::vector<InputEvent>& out);

    const Cp932& cp932_;
    Options options_;
    const UserCharLookup* userChars_;
    std::string pending_;
    std::int64_t pendingSince_ = 0;
    std::int64_t lastInput_ = 0;
    bool inPaste_ = false;
    std::uint16_t held_ = 0;
    MouseStatus mouse_{};
};

}  // namespace vx::host
