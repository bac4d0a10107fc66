#include "launcher/core/key_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/macro_code.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/host/keyboard_state.h"
#include "platform/host/text_buffer.h"

namespace vx {
namespace {

using host::InputEvent;

// A clock that moves on by one second at every idle call, so that the wait loop sees a new
// second on each pass; the test decides at which pass input arrives.
class FakeSystem final : public BiosSystem {
public:
    RtcTime rtcTime() override { return time; }
    RtcDate rtcDate() override { return date; }
    void idle() override {
        // A wait loop that never ends is a failure, not a hang.
        if (++idles > 100000) {
            ADD_FAILURE() << "the wait loop did not end";
            std::abort();
        }
        if (advance) tick();
        if (onIdle) onIdle(idles);
    }
    void beep() override {}

    // One second later, in BCD.
    void tick() {
        auto bcdInc = [](std::uint8_t& v, std::uint8_t limit) {
            int n = (v >> 4) * 10 + (v & 0x0F) + 1;
            bool carry = n >= limit;
            if (carry) n = 0;
            v = static_cast<std::uint8_t>((n / 10) << 4 | (n % 10));
            return carry;
        };
        if (bcdInc(time.second, 60) && bcdInc(time.minute, 60)) bcdInc(time.hour, 24);
    }

    RtcTime time{0x12, 0x34, 0x56};
    RtcDate date{0x20, 0x26, 0x12, 0x20};
    bool advance = true;
    int idles = 0;
    std::function<void(int)> onIdle;
};

class FakeLoader final : public Loader {
public:
    FakeLoader() { seg.initialise(); }
    LoaderSegment& segment() override { return seg; }
    int runNow() override {
        ++runs;
        commands = seg.commandLines();
        if (duringRun) duringRun();
        return 0;
    }
    LoaderSegment seg;
    int runs = 0;
    std::vector<std::string> commands;
    std::function<void()> duringRun;
};

class FakeResident final : public ResidentRunHooks {
public:
    void shrinkForResidentRun() override { log.push_back("shrink"); }
    void regrowAfterResidentRun() override { log.push_back("regrow"); }
    std::uint16_t& currentCommandFlags() override { return flags; }
    std::vector<std::string> log;
    std::uint16_t flags = 0;
};

class FakeVolumeWatch final : public VolumeWatch {
public:
    bool volumeWritten(std::uint8_t drive) override {
        asked.push_back(drive);
        return written;
    }
    bool written = false;
    std::vector<std::uint8_t> asked;
};

class KeyInputTest : public ::testing::Test {
protected:
    KeyInputTest()
        : cfg(ConfigArea::start()),
          state(cfg),
          arena(0x4000, 0xF000),
          screen(video, keyboard, keyboard, system, cfg, arena, state.systemFlags),
          input(state, video, keyboard, keyboard, system, screen, loader, resident) {
        screen.screenInit();
        // A safety net: a test that waits for a key it never gets ends with 'Z' instead of
        // hanging, and its checks then fail.
        system.onIdle = [this](int n) {
            if (n > 1000 && !keyboard.pending()) pushKey(0x2C, 'Z');
        };
    }

    // Words stored in the pool; returns their address.
    std::uint16_t put(std::initializer_list<std::uint16_t> words) {
        const std::uint16_t at = poolTop;
        for (std::uint16_t w : words) {
            cfg.setWordAt(poolTop, w);
            poolTop = static_cast<std::uint16_t>(poolTop + 2);
        }
        return at;
    }
    std::uint16_t putString(std::string_view s) {
        const std::uint16_t at = poolTop;
        for (char c : s) cfg.setByteAt(poolTop++, static_cast<std::uint8_t>(c));
        cfg.setByteAt(poolTop++, 0);
        return at;
    }
    void pushKey(std::uint8_t scan, std::uint8_t ch, std::uint16_t shift = 0) {
        keyboard.push(InputEvent{InputEvent::Kind::Key, Keystroke{scan, ch}, shift, {}});
    }
    void pushMouse(std::uint16_t buttons, std::uint16_t x, std::uint16_t y) {
        InputEvent e;
        e.kind = InputEvent::Kind::Mouse;
        e.mouse = MouseStatus{buttons, x, y};
        keyboard.push(e);
    }
    // The text of a row between two columns.
    std::string rowText(int row, int from, int count) const {
        std::string s;
        for (int c = from; c < from + count; ++c) s.push_back(static_cast<char>(video.at(c, row).ch));
        return s;
    }

    ConfigArea cfg;
    LauncherState state;
    host::TextBuffer video{80, 25};
    host::KeyboardState keyboard{true};
    FakeSystem system;
    ScratchArena arena;
    TextScreen screen;
    FakeLoader loader;
    FakeResident resident;
    KeyInput input;
    std::uint16_t poolTop = kPoolStart;
};

// Keystrokes as the BIOS reports them (scan code, character, shift state) and the raw codes
// getKey makes of them through the scan-code table and the modifier bits.
TEST_F(KeyInputTest, KeystrokesBecomeRawCodes) {
    struct Case {
        std::uint8_t scan, ch;
        std::uint16_t shift;
        KeyCode expected;
    };
    const Case cases[] = {
        {0x48, 0xE0, 0, KC_UP},                        // grey cursor key
        {0x48, 0x00, 0, KC_UP},                        // keypad cursor key
        {0x50, 0xE0, kShiftLeft, 0x1117},              // Shift+DOWN
        {0x1E, 'a', 0, 0x0061},                        // the character as typed
        {0x1E, 'A', kShiftRight, 0x1041},              // Shift+A
        {0x12, 0x05, kShiftCtrl, 0x2005},              // Ctrl+E
        {0x1E, 0x00, kShiftAlt, 0x4041},               // Alt+A: the letter from the table
        {0x79, 0x00, kShiftAlt, 0x4032},               // Alt with the digit row
        {0x28, 0x00, kShiftAlt, 0x4022},               // 28h gives '"'
        {0x54, 0x00, kShiftLeft, 0x1101},              // Shift+F1
        {0x86, 0x00, 0, 0x010C},                       // F12
        {0x8B, 0x00, kShiftAlt, 0x410B},               // Alt+F11
        {0x84, 0x00, kShiftCtrl, 0x2111},              // Ctrl+PUP
        {0xA3, 0x00, kShiftAlt, 0x4113},               // Alt+DEL
        {0x94, 0x00, kShiftCtrl, 0x2009},              // Ctrl+TAB
        {0xA7, 0x00, 0, KC_XFER},
        {0xAB, 0x00, 0, KC_NFER},
        {0x29, 0x00, kShiftAlt, 0x4000},               // a scan code without a value
        {0xC5, 0x00, 0, 0x0000},                       // beyond the table
        {0x00, 0x82, 0, 0x0082},                       // scan code 0: the character itself
        {0x00, 0xE0, 0, 0x00E0},                       // ... also E0h
        {0x1C, 0x0D, 0, KC_ENTER},
    };
    for (const Case& c : cases) {
        pushKey(c.scan, c.ch, c.shift);
        EXPECT_EQ(input.getKey(), c.expected) << std::hex << "scan " << int(c.scan) << " ch " << int(c.ch);
    }
}

// The standard keyboard services give grey keys 00h as character; the table names them alike.
TEST_F(KeyInputTest, StandardServicesGiveTheSameNamedCodes) {
    cfg.set_X_ekey(false);
    pushKey(0x4D, 0xE0);
    EXPECT_EQ(input.getKey(), KC_RIGHT);
    pushKey(0x53, 0x00, kShiftCtrl);
    EXPECT_EQ(input.getKey(), 0x2113);
}

// Case folding and the Shift rule, with codes fed through a macro so that any code can arrive.
TEST_F(KeyInputTest, CaseFoldingAndShiftRule) {
    struct Case {
        std::uint8_t mode;
        bool skey;
        KeyCode raw, expected;
    };
    const Case cases[] = {
        {KM_MAIN, false, 0x0061, 0x0041},     // lower case arrives upper case
        {KM_GENERAL, false, 0x007A, 0x005A},
        {KM_CHOICE, false, 0x2061, 0x2041},   // modifiers stay
        {KM_EDIT, false, 0x0061, 0x0061},     // the line editor keeps lower case
        {KM_EDIT, false, 0x1061, 0x1061},
        {KM_MAIN, false, 0x1061, 0x1041},
        {KM_MAIN, false, 0x1021, 0x0021},     // Shift means nothing on '!'
        {KM_MAIN, true, 0x1021, 0x1021},      // ... unless X_skey keeps it
        {KM_MAIN, false, 0x1020, 0x1020},     // space keeps Shift
        {KM_MAIN, false, 0x1035, 0x1035},     // digits keep it
        {KM_MAIN, false, 0x1114, 0x1114},     // named keys (low byte a control character)
        {KM_MAIN, false, 0x107F, 0x107F},
        {KM_MAIN, false, 0x11E0, 0x01E0},     // mouse codes lose it
        {KM_MAIN, false, 0x1082, 0x0082},     // a lead byte loses it
        {KM_EDIT, false, 0x107B, 0x007B},
    };
    for (const Case& c : cases) {
        cfg.set_X_skey(c.skey);
        input.startMacro(put({c.raw, 0}));
        EXPECT_EQ(input.readKey(c.mode), c.expected) << std::hex << c.raw << " mode " << int(c.mode);
        EXPECT_EQ(input.lastKey(), c.expected);
    }
}

// A_genr first, then the keymap of the mode, then A_esub while browsing nested; each later
// translation works on the earlier result. The last key is the code before translation.
TEST_F(KeyInputTest, KeymapsTranslateInChain) {
    cfg.setPointer(Keyword::A_genr, put({0x2005, KC_UP, 0x0051, KC_ESC, 0, 0}));
    cfg.setPointer(Keyword::A_main, put({KC_UP, 0x0117, 0x0041, 0x0042, 0, 0}));
    cfg.setPointer(Keyword::A_edit, put({KC_UP, 0x0118, 0, 0}));
    cfg.setPointer(Keyword::A_esub, put({0x0117, 0x011A, 0, 0}));
    struct Case {
        std::uint8_t mode;
        std::uint16_t windowMode;
        KeyCode raw, expected;
    };
    const Case cases[] = {
        {KM_MAIN, 0, 0x2005, 0x0117},          // Ctrl+E -> UP -> A_main's value
        {KM_GENERAL, 0, 0x2005, KC_UP},        // general mode: A_genr only
        {KM_EDIT, 0, 0x2005, 0x0118},
        {KM_VIEW, 0, 0x2005, KC_UP},           // no A_view: UP stays
        {KM_MAIN, WM_NESTED, 0x2005, 0x011A},  // nested browsing adds A_esub
        {KM_EDIT, WM_NESTED, 0x2005, 0x0118},  // ... in main mode only
        {KM_MAIN, 0, 0x0061, 0x0042},          // folded 'a' is found under 'A'
        {KM_EDIT, 0, 0x0061, 0x0061},
        {KM_MAIN, 0, 0x0051, KC_ESC},          // not in A_main: A_genr's value stays
        {KM_MAIN, 0, 0x0043, 0x0043},          // in no keymap
    };
    for (const Case& c : cases) {
        state.windowMode = c.windowMode;
        input.startMacro(put({c.raw, 0}));
        EXPECT_EQ(input.readKey(c.mode), c.expected) << std::hex << c.raw << " mode " << int(c.mode);
        const KeyCode folded = (c.mode != KM_EDIT && c.raw == 0x0061) ? 0x0041 : c.raw;
        EXPECT_EQ(input.lastKey(), folded);
    }
}

// The literal bit delivers a code untranslated, without the bit; the same code without it is
// translated.
TEST_F(KeyInputTest, LiteralCodeIsNotTranslated) {
    cfg.setPointer(Keyword::A_genr, put({0x0048, 0x0049, 0, 0}));
    cfg.setPointer(Keyword::A_main, put({0x0048, 0x0117, 0x0049, 0x0117, 0, 0}));
    input.startMacro(put({0x0448, 0x0048, 0x0468, 0}));
    EXPECT_EQ(input.readKey(KM_MAIN), 0x0048);
    EXPECT_EQ(input.lastKey(), 0x0048);
    EXPECT_EQ(input.readKey(KM_MAIN), 0x0117);
    EXPECT_EQ(input.lastKey(), 0x0048);
    EXPECT_EQ(input.readKey(KM_MAIN), 0x0048);  // folded, then delivered literally
}

// A keymap value that starts a macro abandons the macro that was running: its remaining words
// are never played. The reader gets NULL, then the new macro's keys, then the keyboard.
TEST_F(KeyInputTest, KeymapMacroReplacesRunningMacro) {
    const std::uint16_t second = put({0x0058, 0x0059, 0});
    cfg.setPointer(Keyword::A_main, put({0x0031, static_cast<std::uint16_t>(KC_MACRO | second), 0, 0}));
    input.startMacro(put({0x0030, 0x0031, 0x0032, 0x0033, 0}));
    pushKey(0x25, 'k');
    std::vector<KeyCode> got;
    for (int i = 0; i < 5; ++i) got.push_back(input.readKey(KM_MAIN));
    EXPECT_EQ(got, (std::vector<KeyCode>{0x0030, KC_NULL, 0x0058, 0x0059, 0x004B}));
    EXPECT_FALSE(input.macroRunning());
}

// A macro value in A_genr: the mode's keymap then translates NULL.
TEST_F(KeyInputTest, SecondTranslationWorksOnNull) {
    const std::uint16_t macro = put({0x0058, 0});
    cfg.setPointer(Keyword::A_genr, put({0x0031, static_cast<std::uint16_t>(KC_MACRO | macro), 0, 0}));
    cfg.setPointer(Keyword::A_main, put({KC_NULL, 0x0117, 0, 0}));
    input.startMacro(put({0x0031, 0}));
    EXPECT_EQ(input.readKey(KM_GENERAL), KC_NULL);
    EXPECT_EQ(input.readKey(KM_GENERAL), 0x0058);
    input.startMacro(put({0x0031, 0}));
    EXPECT_EQ(input.readKey(KM_MAIN), 0x0117);
}

// The eight operations on config fields, each followed by a key: the reader gets NULL for the
// operation, the field changes, its neighbours do not.
TEST_F(KeyInputTest, MacroOperationsWriteFields) {
    const std::uint16_t byteField = keywordInfo(Keyword::X_swid).address;  // 3 bytes
    const std::uint16_t wordField = keywordInfo(Keyword::X_sst).address;
    struct Case {
        std::uint8_t op, low;
        std::uint16_t operand;
        bool word;
        std::uint16_t before, after;
    };
    const Case cases[] = {
        {MO_XOR_BYTE, 0x0F, 0, false, 0x28, 0x27},
        {MO_XOR_WORD, 0x00, 0x00FF, true, 0x1234, 0x12CB},
        {MO_OR_BYTE, 0x01, 0, false, 0x28, 0x29},
        {MO_OR_WORD, 0x00, 0x0100, true, 0x0034, 0x0134},
        {MO_AND_BYTE, 0xFE, 0, false, 0x29, 0x28},
        {MO_AND_WORD, 0x00, 0xFF00, true, 0x1234, 0x1200},
        {MO_SET_BYTE, 0x50, 0, false, 0x28, 0x50},
        {MO_SET_WORD, 0x00, 0x0050, true, 0x1234, 0x0050},
        {0x66, 0x12, 0, false, 0x28, 0x28},  // no such operation: nothing changes
    };
    for (const Case& c : cases) {
        const std::uint16_t target = c.word ? wordField : byteField;
        cfg.setWordAt(wordField, 0xAAAA);
        cfg.setByteAt(byteField + 1, 0x55);
        if (c.word) {
            cfg.setWordAt(target, c.before);
        } else {
            cfg.setByteAt(target, static_cast<std::uint8_t>(c.before));
        }
        const std::uint16_t opWord = macroOperationWord(c.op, c.low);
        input.startMacro((c.op & 1) ? put({opWord, c.operand, target, 0x0051, 0})
                                    : put({opWord, target, 0x0051, 0}));
        EXPECT_EQ(input.readKey(KM_MAIN), KC_NULL) << std::hex << int(c.op);
        EXPECT_EQ(c.word ? cfg.wordAt(target) : cfg.byteAt(target), c.after) << std::hex << int(c.op);
        EXPECT_EQ(cfg.byteAt(byteField + 1), 0x55) << std::hex << int(c.op);
        if (!c.word) {
            EXPECT_EQ(cfg.wordAt(wordField), 0xAAAA);
        }
        EXPECT_EQ(input.readKey(KM_MAIN), 0x0051);
    }
}

// Setting T_width through a macro, a target outside the block, and an operation that writes the
// macro position itself: the position has moved past the step, so the written macro plays next.
TEST_F(KeyInputTest, MacroOperationTargets) {
    const std::uint16_t width = keywordInfo(Keyword::T_width).address;
    input.startMacro(put({macroOperationWord(MO_SET_WORD), 0x0050, width, 0}));
    cfg.set_T_width(132);
    EXPECT_EQ(input.getKey(), KC_NULL);
    EXPECT_EQ(cfg.T_width(), 80);

    input.startMacro(put({macroOperationWord(MO_SET_WORD), 0x1234, 0x0010, 0x0051, 0}));
    const ConfigArea before = cfg;
    const std::uint16_t afterStart = input.macroPosition();
    EXPECT_EQ(input.getKey(), KC_NULL);
    // Only the position (K_load) moved.
    ConfigArea expected = before;
    expected.setPointer(Keyword::K_load, static_cast<std::uint16_t>(afterStart + 6));
    EXPECT_EQ(cfg.bytes(), expected.bytes());
    EXPECT_EQ(input.getKey(), 0x0051);

    const std::uint16_t other = put({0x0058, 0});
    input.startMacro(put({macroOperationWord(MO_SET_WORD), other, keywordInfo(Keyword::K_load).address, 0x0051, 0}));
    EXPECT_EQ(input.getKey(), KC_NULL);
    EXPECT_EQ(input.getKey(), 0x0058);
    EXPECT_FALSE(input.macroRunning());
}

// The playback position begins at K_load, stays on the 0 word when the macro ends, and a one-key
// macro plays its key once.
TEST_F(KeyInputTest, PlaybackPosition) {
    const std::uint16_t load = put({0x0041, 0x1042, 0});
    cfg.setPointer(Keyword::K_load, load);
    pushKey(0x2E, 'c');
    EXPECT_TRUE(input.macroRunning());
    EXPECT_EQ(input.getKey(), 0x0041);
    EXPECT_EQ(input.getKey(), 0x1042);
    EXPECT_EQ(input.macroPosition(), load + 4);
    EXPECT_FALSE(input.macroRunning());
    input.playKeyMacro(KC_ENTER);
    EXPECT_EQ(input.getKey(), KC_ENTER);
    EXPECT_EQ(input.getKey(), 0x0063);
    EXPECT_EQ(system.idles, 1);  // only the keyboard read waited
}

// Mouse events: the lowest changed button only, presses and releases, the cell position; none
// without a mouse.
TEST_F(KeyInputTest, MousePoll) {
    state.systemFlags |= SF_MOUSE_PRESENT;
    pushMouse(0x03, 80, 40);  // left and right pressed in the same poll
    pushKey(0x25, 'k');
    EXPECT_EQ(input.getKey(), KC_MOUSELD);
    EXPECT_EQ(input.mouseCell().col, 10);
    EXPECT_EQ(input.mouseCell().row, 5);
    EXPECT_EQ(input.getKey(), 0x006B);  // the right press is never reported

    pushMouse(0x02, 16, 8);
    pushMouse(0x00, 16, 8);
    pushMouse(0x04, 16, 8);
    pushMouse(0x00, 16, 8);
    std::vector<KeyCode> got;
    for (int i = 0; i < 4; ++i) got.push_back(input.getKey());
    EXPECT_EQ(got, (std::vector<KeyCode>{KC_MOUSELU, KC_MOUSERU, KC_MOUSECD, KC_MOUSECU}));
    EXPECT_EQ(input.mouseCell().col, 2);
    EXPECT_EQ(input.mouseCell().row, 1);

    // Events carry the modifier bits; readKey's Shift rule then drops Shift from them.
    InputEvent held;
    held.kind = InputEvent::Kind::Shift;
    held.shift = kShiftLeft | kShiftCtrl;
    keyboard.push(held);
    pushMouse(0x01, 0, 0);
    EXPECT_EQ(input.getKey(), 0x31E0);
    pushMouse(0x00, 0, 0);
    EXPECT_EQ(input.readKey(KM_MAIN), 0x21E1);
    held.shift = 0;
    keyboard.push(held);

    state.systemFlags &= static_cast<std::uint16_t>(~SF_MOUSE_PRESENT);
    pushMouse(0x01, 0, 0);
    pushKey(0x25, 'k');
    EXPECT_EQ(input.getKey(), 0x006B);
}

// A terminal that changed its size while a key was awaited: with X_line, readKey of the file
// windows and of the viewer delivers a literal Ctrl+L (their repaint) before the key; boxes,
// menus and the line editor take the key and leave the repaint to the next read of the file
// windows. Without X_line no repaint comes.
TEST_F(KeyInputTest, ResizeIsARepaintForTheFileWindowsAndTheViewer) {
    struct Case {
        std::uint8_t mode;
        bool line;
        bool repaint;  // this read delivers it
    };
    const Case cases[] = {
        {KM_MAIN, true, true},      {KM_VIEW, true, true},     {KM_EDIT, true, false},
        {KM_MENU, true, false},     {KM_CHOICE, true, false},  {KM_GENERAL, true, false},
        {KM_MAIN, false, false},    {KM_VIEW, false, false},
    };
    const KeyCode repaint = KC_CTRL | 0x0C;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " X_line " << c.line);
        video.resize(80, 25);
        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_line(c.line);
        KeyInput fresh(state, video, keyboard, keyboard, system, screen, loader, resident);
        system.idles = 0;
        system.onIdle = [this](int n) {
            if (n == 1) video.resize(100, 30);
            if (n == 2) pushKey(0x25, 'k');
        };
        const KeyCode first = fresh.readKey(c.mode);
        EXPECT_EQ(cfg.T_width() & 0xFF, 100);
        EXPECT_EQ(cfg.T_height() & 0xFF, 29);
        if (c.repaint) {
            EXPECT_EQ(first, repaint);
            EXPECT_EQ(fresh.readKey(c.mode) & 0xDF, 'K') << "the key after the repaint";
            continue;
        }
        EXPECT_EQ(first & 0xDF, 'K');
        system.idles = 0;
        system.onIdle = [this](int n) {
            if (n == 1) pushKey(0x25, 'k');
        };
        const KeyCode next = fresh.readKey(KM_MAIN);
        if (c.line) {
            EXPECT_EQ(next, repaint) << "the file windows repaint once the box has gone";
        } else {
            EXPECT_EQ(next, 'K');
        }
    }
}

// The clock: its row, its text and colour, the frame colour cycle once per second change, and
// the settings that keep it off the screen.
TEST_F(KeyInputTest, ClockOnTheIdlePass) {
    struct Case {
        std::uint16_t unuse, sysl;
        bool func, time, suppressed;
        int rows;
        int row;  // -1: no clock
    };
    const Case cases[] = {
        {0, 0, false, false, false, 25, 24},
        {0, 0, true, false, false, 25, 23},
        {0, 2, true, false, false, 25, 21},
        {0, 0, false, false, false, 30, 29},  // the row follows the BIOS row count
        {2, 0, true, false, false, 25, 0},    // title area: row 0
        {0, 30, false, false, false, 25, -1}, // the bottom line is off the screen
        {0, 0, false, true, false, 25, -1},   // X_time
        {0, 0, false, false, true, 25, -1},   // suppressed for the moment
    };
    cfg.set_C_time(0x0E);
    for (const Case& c : cases) {
        system.time.second = 0x56;
        screen.state().frameColour = 0;
        video.resize(80, c.rows);
        video.scrollUp(CellRect{0, 0, 79, static_cast<std::uint8_t>(c.rows - 1)}, 0, 0x07);
        video.writeString(CursorPos{3, 3}, 0x17, std::vector<std::uint8_t>{kBoxVertical, kBoxHorizontal});
        cfg.set_X_unuse(c.unuse);
        cfg.set_X_sysl(c.sysl);
        cfg.set_X_func(c.func);
        cfg.set_X_time(c.time);
        const std::uint16_t word1 = cfg.wordAtOffset(0x00E);
        cfg.setWordAtOffset(0x00E, c.suppressed ? (word1 | kClockSuppressed) : (word1 & ~kClockSuppressed));
        screen.state().clockSecond = kClockUnknown;
        system.onIdle = [this](int) { pushKey(0x25, 'k'); };

        EXPECT_EQ(input.getKey(), 0x006B);
        EXPECT_EQ(cfg.T_height() & 0xFF, c.rows - 1);
        if (c.row < 0) {
            EXPECT_EQ(video.at(3, 3).attr, 0x17) << "unuse " << c.unuse << " sysl " << c.sysl;
            for (int r = 0; r < c.rows; ++r) EXPECT_EQ(rowText(r, 62, 17), std::string(17, ' '));
            continue;
        }
        EXPECT_EQ(rowText(c.row, 62, 17), "26-12-20 12:34:57") << "row " << c.row;
        EXPECT_EQ(video.at(62, c.row).attr, 0x0E);
        EXPECT_EQ(video.at(61, c.row).ch, ' ');
        EXPECT_EQ(video.at(79, c.row).ch, ' ');
        // The cycle moved on once, then gave the frame characters its next two colours.
        EXPECT_EQ(video.at(3, 3).attr, 0x1C);
        EXPECT_EQ(video.at(4, 3).attr, 0x1E);
    }
}

// Within one second the clock is drawn once and the frame colours move once.
TEST_F(KeyInputTest, ClockRedrawsOncePerSecond) {
    video.writeString(CursorPos{3, 3}, 0x17, std::vector<std::uint8_t>{kBoxVertical});
    system.advance = false;
    system.onIdle = [this](int n) {
        if (n == 5) pushKey(0x25, 'k');
    };
    EXPECT_EQ(input.getKey(), 0x006B);
    EXPECT_EQ(system.idles, 5);
    EXPECT_EQ(video.at(3, 3).attr, 0x1C);
    EXPECT_EQ(rowText(24, 62, 17), "26-12-20 12:34:56");
}

struct SaverCase {
    std::uint16_t sst;
    bool time;
    std::uint16_t windowMode;
    int keyAt;  // the idle pass from which a key is waiting
    int runs;
};

class ScreenSaverTest : public KeyInputTest, public ::testing::WithParamInterface<SaverCase> {};

// The screen saver runs after X_sst seconds without a key, once every X_sst seconds; never with
// X_time, with X_sst 0, or while window 2's list holds work memory.
TEST_P(ScreenSaverTest, RunsAfterTheDelay) {
    const SaverCase c = GetParam();
    cfg.set_X_sst(c.sst);
    cfg.set_X_time(c.time);
    state.windowMode = c.windowMode;
    cfg.setPointer(Keyword::X_ssf, putString("saver -x"));
    system.onIdle = [this, c](int n) {
        if (n >= c.keyAt && !keyboard.pending()) pushKey(0x25, 'k');
    };
    EXPECT_EQ(input.getKey(), 0x006B);
    EXPECT_EQ(loader.runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Delays, ScreenSaverTest,
                         ::testing::Values(SaverCase{60, false, 0, 59, 0}, SaverCase{60, false, 0, 60, 1},
                                           SaverCase{60, false, 0, 120, 2}, SaverCase{5, false, 0, 12, 2},
                                           SaverCase{60, true, 0, 200, 0}, SaverCase{0, false, 0, 200, 0},
                                           SaverCase{60, false, WM_SUB_MEMORY, 200, 0}));

// One run of the screen saver: the command in the loader's area, the screen saved and blanked,
// the memory shrunk, the terminal's cursor back, the command flags 0 during the call; afterwards
// the screen, memory and flags restored and the keys typed meanwhile dropped.
TEST_F(KeyInputTest, ScreenSaverRun) {
    cfg.set_X_sst(3);
    cfg.setPointer(Keyword::X_shell, putString("exec "));
    cfg.setPointer(Keyword::X_ssf, putString("saver -x\x1E" "clear"));
    resident.flags = 0x0044;
    video.writeString(CursorPos{0, 0}, 0x1F, std::vector<std::uint8_t>{'T', 'O', 'P'});
    video.writeString(CursorPos{0, 24}, 0x2F, std::vector<std::uint8_t>{'B', 'O', 'T'});
    video.writeString(CursorPos{79, 24}, 0x3F, std::vector<std::uint8_t>{'E'});
    const std::vector<Cell> before(video.videoBuffer().begin(), video.videoBuffer().begin() + 80 * 25);

    bool blank = false;
    bool cursorShown = false;
    std::uint16_t flagsDuring = 0xFFFF;
    loader.duringRun = [&] {
        blank = rowText(0, 0, 3) == "   " && rowText(24, 0, 3) == "   ";
        cursorShown = video.cursorVisible();
        flagsDuring = resident.flags;
        resident.log.push_back("run");
        pushKey(0x24, 'j');  // typed while the saver ran
    };
    system.onIdle = [this](int n) {
        if (n >= 3 && !keyboard.pending()) pushKey(0x25, 'k');
    };
    EXPECT_EQ(input.getKey(), 0x006B);
    EXPECT_FALSE(keyboard.pending());

    ASSERT_EQ(loader.runs, 1);
    EXPECT_EQ(loader.commands, (std::vector<std::string>{"exec saver -x", "clear"}));
    EXPECT_EQ(loader.seg.commandStart(), seg::CommandArea + 5);
    EXPECT_TRUE(blank);
    EXPECT_TRUE(cursorShown);
    EXPECT_EQ(flagsDuring, 0);
    EXPECT_EQ(resident.flags, 0x0044);
    EXPECT_EQ(resident.log, (std::vector<std::string>{"shrink", "run", "regrow"}));
    EXPECT_FALSE(video.cursorVisible());
    EXPECT_EQ(screen.savesOutstanding(), 0);
    // Everything is back but the clock, which the tick drew over the bottom row after the run.
    std::vector<Cell> after(video.videoBuffer().begin(), video.videoBuffer().begin() + 80 * 25);
    EXPECT_EQ(rowText(24, 62, 17), "26-12-20 12:35:00");
    std::copy(before.begin() + 24 * 80 + 62, before.begin() + 24 * 80 + 79, after.begin() + 24 * 80 + 62);
    EXPECT_EQ(after, before);
}

// A screen saver command too long for the command area is not cut: the loader gets an empty one.
TEST_F(KeyInputTest, ScreenSaverCommandTooLong) {
    cfg.set_X_sst(2);
    cfg.setPointer(Keyword::X_ssf, putString(std::string(140, 'x')));
    system.onIdle = [this](int n) {
        if (n >= 2 && !keyboard.pending()) pushKey(0x25, 'k');
    };
    EXPECT_EQ(input.getKey(), 0x006B);
    ASSERT_GE(loader.runs, 1);
    EXPECT_TRUE(loader.commands.empty());
}

TEST_F(KeyInputTest, EscPressedAndFlush) {
    struct Case {
        std::vector<Keystroke> waiting;
        bool esc;
        std::size_t left;
    };
    const Case cases[] = {
        {{}, false, 0},
        {{{0x01, 0x1B}}, true, 0},
        {{{0x1E, 'a'}}, false, 0},
        {{{0x1E, 'a'}, {0x01, 0x1B}}, false, 1},  // one character per call
        {{{0x48, 0xE0}, {0x1E, 'a'}}, false, 1},
    };
    for (const Case& c : cases) {
        for (const Keystroke& k : c.waiting) pushKey(k.scan, k.ch);
        EXPECT_EQ(input.escPressed(), c.esc);
        std::size_t left = 0;
        for (Keystroke k; keyboard.checkKey(true, &k); keyboard.readKey(true)) ++left;
        EXPECT_EQ(left, c.left);
    }
    EXPECT_EQ(system.idles, 0);  // never waits

    pushKey(0x1E, 'a');
    pushKey(0x86, 0x00);
    pushKey(0x01, 0x1B);
    input.flushKeyboard();
    EXPECT_FALSE(keyboard.pending());
}

// The volume watch is asked only with long-name services, no viewer file and a sector window; when
// it reports a write the window leaves sector mode and the reader gets 01FEh.
TEST_F(KeyInputTest, VolumeWatch) {
    FakeVolumeWatch watch;
    input.setVolumeWatch(watch);
    struct Case {
        std::uint16_t systemFlags, windowMode;
        std::uint8_t panelFlags;
        bool written;
        KeyCode expected;
        bool asked;
    };
    const Case cases[] = {
        {SF_LONG_NAMES, 0, PF_SECTORS, true, KC_VOLUME_CHANGED, true},
        {SF_LONG_NAMES, 0, PF_SECTORS, false, 0x006B, true},
        {0, 0, PF_SECTORS, true, 0x006B, false},
        {SF_LONG_NAMES, WM_SUB_VIEWER, PF_SECTORS, true, 0x006B, false},
        {SF_LONG_NAMES, 0, 0, true, 0x006B, false},
    };
    for (const Case& c : cases) {
        state.systemFlags = c.systemFlags;
        state.windowMode = c.windowMode;
        state.currentWindow = 1;
        state.active().panel.drive = 3;
        state.active().panel.flags = static_cast<std::uint8_t>(c.panelFlags | PF_CONSISTENT);
        watch.written = c.written;
        watch.asked.clear();
        input.flushKeyboard();
        pushKey(0x25, 'k');
        EXPECT_EQ(input.getKey(), c.expected);
        EXPECT_EQ(!watch.asked.empty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(watch.asked.front(), 3);
        }
        const bool fired = c.expected == KC_VOLUME_CHANGED;
        EXPECT_EQ(state.active().panel.flags, fired ? PF_CONSISTENT : (c.panelFlags | PF_CONSISTENT));
    }
}

}  // namespace
}  // namespace vx
