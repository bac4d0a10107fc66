#include "launcher/core/key_input.h"

#include <string>
#include <vector>

#include "config/macro_code.h"
#include "launcher/screen/text_format.h"

namespace vx {

namespace {

// Named keys in the scan-code table: bit 7 and the low byte of the named code.
constexpr std::uint8_t named(KeyCode code) { return static_cast<std::uint8_t>(0x80 | (code & 0x7F)); }

constexpr std::array<std::uint8_t, 0xC1> buildScanTable() {
    std::array<std::uint8_t, 0xC1> t{};
    auto row = [&t](std::uint8_t first, const char* chars) {
        for (std::uint8_t i = 0; chars[i] != 0; ++i) t[first + i] = static_cast<std::uint8_t>(chars[i]);
    };
    auto keys = [&t](std::uint8_t first, KeyCode code, int count) {
        for (int i = 0; i < count; ++i) t[first + i] = named(static_cast<KeyCode>(code + i));
    };
    t[0x01] = KC_ESC;
    t[0x0E] = KC_BS;
    t[0x0F] = KC_TAB;
    t[0x1C] = KC_ENTER;
    t[0x39] = ' ';
    row(0x02, "1234567890-=");
    row(0x10, "QWERTYUIOP[]");
    row(0x1E, "ASDFGHJKL;\"");
    row(0x2B, "\\ZXCVBNM,./");
    // F1-F10 plain, with Shift, with Ctrl and with Alt; the modifier comes from the shift state.
    for (std::uint8_t first : {0x3B, 0x54, 0x5E, 0x68}) keys(first, KC_F1, 10);
    // F11 and F12, plain, Shift, Ctrl, Alt.
    for (std::uint8_t first : {0x85, 0x87, 0x89, 0x8B}) keys(first, functionKey(11), 2);
    t[0x47] = named(KC_HOME);
    t[0x48] = named(KC_UP);
    t[0x49] = named(KC_PUP);
    t[0x4B] = named(KC_LEFT);
    t[0x4D] = named(KC_RIGHT);
    t[0x4F] = named(KC_END);
    t[0x50] = named(KC_DOWN);
    t[0x51] = named(KC_PDOWN);
    t[0x52] = named(KC_INS);
    t[0x53] = named(KC_DEL);
    // With Ctrl.
    t[0x73] = named(KC_LEFT);
    t[0x74] = named(KC_RIGHT);
    t[0x75] = named(KC_END);
    t[0x76] = named(KC_PDOWN);
    t[0x77] = named(KC_HOME);
    t[0x84] = named(KC_PUP);
    t[0x8D] = named(KC_UP);
    t[0x91] = named(KC_DOWN);
    t[0x92] = named(KC_INS);
    t[0x93] = named(KC_DEL);
    // With Alt.
    t[0x97] = named(KC_HOME);
    t[0x98] = named(KC_UP);
    t[0x99] = named(KC_PUP);
    t[0x9B] = named(KC_LEFT);
    t[0x9D] = named(KC_RIGHT);
    t[0x9F] = named(KC_END);
    t[0xA0] = named(KC_DOWN);
    t[0xA1] = named(KC_PDOWN);
    t[0xA2] = named(KC_INS);
    t[0xA3] = named(KC_DEL);
    // Alt with the digit row.
    row(0x78, "1234567890-=");
    // Ctrl+TAB and Alt+TAB.
    t[0x94] = KC_TAB;
    t[0xA5] = KC_TAB;
    t[0xA7] = named(KC_XFER);
    t[0xAB] = named(KC_NFER);
    return t;
}

constexpr std::array<std::uint8_t, 0xC1> kScanTable = buildScanTable();

// The classes of a single byte that key input asks about.
constexpr bool isLowerLetter(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || isLowerLetter(c); }
constexpr bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool isControl(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

constexpr std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Block offset of option word 1 (X_beep ... X_Eret), which also holds kClockSuppressed.
constexpr std::size_t kOptionWord1 = 0x00E;

}  // namespace

std::uint8_t scanCodeValue(std::uint8_t scan) { return scan < kScanTable.size() ? kScanTable[scan] : 0; }

KeyInput::KeyInput(LauncherState& state, BiosVideo& video, BiosKeyboard& keyboard, BiosMouse& mouse,
                   BiosSystem& system, TextScreen& screen, Loader& loader, ResidentRunHooks& resident)
    : state_(state),
      config_(state.config),
      video_(video),
      keyboard_(keyboard),
      mouse_(mouse),
      system_(system),
      screen_(screen),
      loader_(loader),
      resident_(resident) {}

std::uint16_t KeyInput::macroPosition() const { return config_.pointer(Keyword::K_load); }

void KeyInput::startMacro(std::uint16_t address) { config_.setPointer(Keyword::K_load, address); }

void KeyInput::playKeyMacro(KeyCode code) {
    keyMacro_ = {code, 0};
    startMacro(kKeyMacroAddress);
}

std::uint16_t KeyInput::wordAt(std::uint16_t address) const {
    if (address == kKeyMacroAddress) return keyMacro_[0];
    if (address == kKeyMacroAddress + 2) return keyMacro_[1];
    return config_.wordAt(address);
}

KeyCode KeyInput::playMacroStep() {
    std::uint16_t pos = macroPosition();
    const std::uint16_t word = wordAt(pos);
    pos = static_cast<std::uint16_t>(pos + 2);
    if (!isMacroOperation(word)) {
        startMacro(pos);
        return word;
    }
    MacroStep step;
    step.kind = MacroStep::Kind::Operation;
    step.operation = static_cast<std::uint8_t>(word >> 8);
    step.operand = word & 0x00FF;
    if (step.operation & 1) {
        step.operand = wordAt(pos);
        pos = static_cast<std::uint16_t>(pos + 2);
    }
    step.target = wordAt(pos);
    pos = static_cast<std::uint16_t>(pos + 2);
    // The position moves past the step first, so an operation that writes K_load itself starts
    // the macro it names. Operation codes other than the eight change nothing.
    startMacro(pos);
    applyMacroOperation(config_, step);
    return KC_NULL;
}

KeyCode KeyInput::getKey() { return waitKey(false); }

KeyCode KeyInput::waitKey(bool repaintOnResize) {
    if (macroRunning()) return playMacroStep();

    saverCountdown_ = config_.X_sst();
    for (;;) {
        if (volumeWatchFires()) return KC_VOLUME_CHANGED;
        idleTick();
        if (repaintOnResize && resized_) {
            resized_ = false;
            return static_cast<KeyCode>(KC_LITERAL | KC_CTRL | 0x0C);
        }
        const std::uint16_t modifiers = screen_.readModifiers();
        if (const KeyCode event = pollMouse(); event != 0)
            return static_cast<KeyCode>(event | modifiers);
        Keystroke waiting;
        if (!keyboard_.checkKey(config_.X_ekey(), &waiting)) continue;
        return readKeyboard(modifiers);
    }
}

KeyCode KeyInput::readKeyboard(std::uint16_t modifiers) {
    const Keystroke k = keyboard_.readKey(config_.X_ekey());
    if (k.scan == 0) return static_cast<KeyCode>(k.ch | modifiers);
    if (k.ch == 0x00 || k.ch == 0xE0 || k.ch == 0xF0) {
        const std::uint8_t v = scanCodeValue(k.scan);
        if (v & 0x80) return static_cast<KeyCode>((KC_NAMED + (v & 0x7F)) | modifiers);
        return static_cast<KeyCode>(v | modifiers);
    }
    return static_cast<KeyCode>(k.ch | modifiers);
}

KeyCode KeyInput::translate(const Keymap& map, KeyCode code) {
    const auto value = map.find(code);
    if (!value) return code;
    if (*value & KC_MACRO) {
        startMacro(static_cast<std::uint16_t>(*value & 0x7FFF));
        return KC_NULL;
    }
    return *value;
}

KeyCode KeyInput::readKey(std::uint8_t mode) {
    // The file windows and the viewer follow a terminal that changed its size (X_line: lay out
    // and redraw everything when the screen's geometry changes), at once and not only at the next
    // key. Boxes, menus and the line editor leave the request waiting for the mode that drew the
    // screen beneath them.
    KeyCode code = waitKey((mode == KM_MAIN || mode == KM_VIEW) && config_.X_line());
    const std::uint8_t c = low(code);
    if (mode != KM_EDIT && isLowerLetter(c)) code = static_cast<KeyCode>(code - 0x20);
    const std::uint8_t folded = low(code);
    if (folded != ' ' && !isLetter(folded) && !isDigit(folded) && !isControl(folded) && !config_.X_skey())
        code = static_cast<KeyCode>(code & ~KC_SHIFT);

    if (code & KC_LITERAL) {
        code = static_cast<KeyCode>(code & ~KC_LITERAL);
        lastKey_ = code;
        return code;
    }
    lastKey_ = code;

    code = translate(config_.A_genr(), code);
    switch (mode) {
        case KM_MAIN:
            code = translate(config_.A_main(), code);
            if (state_.windowMode & WM_NESTED) code = translate(config_.A_esub(), code);
            break;
        case KM_EDIT: code = translate(config_.A_edit(), code); break;
        case KM_VIEW: code = translate(config_.A_view(), code); break;
        case KM_MENU: code = translate(config_.A_menu(), code); break;
        case KM_CHOICE: code = translate(config_.A_sel(), code); break;
        default: break;  // general mode, and modes without a keymap of their own
    }
    return code;
}

bool KeyInput::escPressed() {
    // DOS function 06h with DL = FFh: one waiting keystroke, without waiting.
    Keystroke waiting;
    if (!keyboard_.checkKey(true, &waiting)) return false;
    const Keystroke k = keyboard_.readKey(true);
    return k.ch == KC_ESC;
}

void KeyInput::flushKeyboard() {
    // DOS function 0C00h: empty the keyboard buffer.
    Keystroke waiting;
    while (keyboard_.checkKey(true, &waiting)) keyboard_.readKey(true);
}

bool KeyInput::volumeWatchFires() {
    if ((state_.systemFlags & SF_LONG_NAMES) == 0) return false;
    if (state_.windowMode & WM_SUB_VIEWER) return false;
    Panel& panel = state_.active().panel;
    if ((panel.flags & PF_SECTORS) == 0) return false;
    if (!volumeWatch_->volumeWritten(panel.drive)) return false;
    panel.flags = static_cast<std::uint8_t>(panel.flags & ~PF_SECTORS);
    return true;
}

void KeyInput::idleTick() {
    system_.idle();
    // The BIOS data area follows the terminal; both sizes are taken so that the clock and every
    // later layout use the screen as it is now.
    const std::uint16_t width = static_cast<std::uint16_t>((config_.T_width() & 0xFF00) | video_.columns());
    const std::uint16_t height = static_cast<std::uint16_t>((config_.T_height() & 0xFF00) | video_.lastRow());
    if (width != config_.T_width() || height != config_.T_height()) resized_ = true;
    config_.set_T_width(width);
    config_.set_T_height(height);
    clockTick();
}

void KeyInput::clockTick() {
    const int height = config_.T_height();
    int row = 0;
    if (config_.X_unuse() == 0) {
        row = height - static_cast<int>(config_.X_sysl()) - (config_.X_func() ? 1 : 0);
        if (row < 0 || row > height) return;
    }
    if (config_.X_time()) return;
    if (config_.wordAtOffset(kOptionWord1) & kClockSuppressed)
        return;

    ScreenState& ss = screen_.state();
    const RtcTime time = system_.rtcTime();
    if (time.second == ss.clockSecond) return;
    ss.clockSecond = time.second;
    screen_.cycleFrameColours();
    const RtcDate date = system_.rtcDate();

    char* text = reinterpret_cast<char*>(ss.scratchLine.data());
    TextCursor out(text, text + ss.scratchLine.size() - 1);
    out = formatBcdPair(out, date.year);
    out.put('-');
    out = formatBcdPair(out, date.month);
    out.put('-');
    out = formatBcdPair(out, date.day);
    out.put(' ');
    out = formatBcdPair(out, time.hour);
    out.put(':');
    out = formatBcdPair(out, time.minute);
    out.put(':');
    out = formatBcdPair(out, time.second);
    const auto length = static_cast<std::size_t>(out.pos() - text);
    const int column = static_cast<int>(config_.T_width()) - 18;
    if (column >= 0) screen_.putText(column, row, low(config_.C_time()), std::string_view(text, length));

    saverTick();
}

void KeyInput::saverTick() {
    if (state_.windowMode & WM_SUB_MEMORY) return;  // window 2's list would be lost
    if (config_.X_sst() == 0) return;
    if (saverCountdown_ > 0) --saverCountdown_;
    if (saverCountdown_ != 0) return;
    saverCountdown_ = config_.X_sst();
    runScreenSaver();
}

void KeyInput::runScreenSaver() {
    // The command area holds X_shell, then the command with 1Eh as the line separator. A command
    // that does not fit is not cut (a cut command could do something else entirely): the area is
    // left with an empty command.
    std::vector<std::string> lines(1);
    std::string_view shell = config_.X_shell();
    lines.back().assign(shell.begin(), shell.end());
    for (char ch : config_.X_ssf()) {
        if (ch == '\x1E') {
            lines.emplace_back();
        } else {
            lines.back().push_back(ch);
        }
    }
    LoaderSegment& segment = loader_.segment();
    segment.setCommandLines(lines);
    segment.setCommandStart(static_cast<std::uint16_t>(seg::CommandArea + shell.size()));

    const int width = config_.T_width();
    const int height = config_.T_height();
    screen_.saveRect(0, 0, width - 1, height - 1);
    screen_.saveRect(0, height, width - 2, height);
    resident_.shrinkForResidentRun();
    screen_.screenLeave();

    std::uint16_t& flags = resident_.currentCommandFlags();
    const std::uint16_t kept = flags;
    flags = 0;
    loader_.runNow();
    flags = kept;

    screen_.screenInit();
    if (config_.X_back()) screen_.setBackdrop();
    resident_.regrowAfterResidentRun();
    screen_.restoreRect();
    screen_.restoreRect();
    flushKeyboard();
}

KeyCode KeyInput::pollMouse() {
    if ((state_.systemFlags & SF_MOUSE_PRESENT) == 0) return 0;
    const MouseStatus m = mouse_.readMouse();
    mouseCell_.col = static_cast<std::int16_t>(m.x / 8);
    mouseCell_.row = static_cast<std::int16_t>(m.y / 8);
    ScreenState& ss = screen_.state();
    const auto buttons = static_cast<std::uint8_t>(m.buttons);
    if (buttons == ss.lastMouseButtons) return 0;
    const std::uint8_t changed = buttons ^ ss.lastMouseButtons;
    ss.lastMouseButtons = buttons;
    for (int b = 0; b < 3; ++b) {
        if (changed & (1u << b)) {
            const bool pressed = (buttons & (1u << b)) != 0;
            return static_cast<KeyCode>(KC_MOUSELD + 2 * b + (pressed ? 0 : 1));
        }
    }
    return 0;  // only buttons beyond the centre one changed
}

}  // namespace vx
