// Tests of the end-to-end harness: the test terminal against byte streams, the key encodings
// against libvterm's own encoder and the documented xterm/kitty forms, and the pty session against
// small shell programs.
#include <gtest/gtest.h>
#include <vterm.h>

#include <csignal>
#include <string>

#include "tests/e2e/keys.h"
#include "tests/e2e/session.h"
#include "tests/e2e/vt_screen.h"

namespace vx::e2e {
namespace {

// ---------------------------------------------------------------------------------------------
// The test terminal

TEST(VtScreen, CellsKeepCharactersColoursAndWideColumns) {
    VtScreen s(5, 20);
    // Escape sequences count rows and columns from 1, the accessors from 0: 3;5 is cell (2, 4). X
    // takes column 4, the wide character 5 and 6, Y column 7, and the cursor ends on 8.
    s.feed("\x1b[3;5H\x1b[93;44mX\xe6\xbc\xa2Y\x1b[0m");
    const TermCell x = s.cell(2, 4);
    EXPECT_EQ(x.text(), "X");
    // fg and bg hold the ANSI index, while pcColour() takes the PC number: 93 is ANSI 11 and PC
    // 14, 44 is ANSI 4 and PC 1.
    EXPECT_EQ(x.fg, 11);
    EXPECT_EQ(x.bg, 4);
    EXPECT_EQ(x.fgRgb, pcColour(14));  // bright yellow
    EXPECT_EQ(x.bgRgb, pcColour(1));   // blue
    EXPECT_EQ(s.cell(2, 5).text(), "\xe6\xbc\xa2");
    EXPECT_EQ(s.cell(2, 5).width, 2);
    EXPECT_EQ(s.cell(2, 6).width, 0);
    EXPECT_EQ(s.cell(2, 6).bg, 4);  // the right half shows the character's colours
    EXPECT_EQ(s.cell(2, 7).text(), "Y");
    EXPECT_EQ(s.text(2, 4, 4), "X\xe6\xbc\xa2Y");
    EXPECT_EQ(s.find(2, "Y"), 7);
    EXPECT_EQ(s.find(2, "Z"), -1);
    EXPECT_TRUE(s.cell(0, 0).bgDefault);
    EXPECT_EQ(s.cell(0, 0).bgRgb, pcColour(0));
    EXPECT_EQ(s.cursor().row, 2);
    EXPECT_EQ(s.cursor().col, 8);
}

TEST(VtScreen, PcColoursMapToVgaInAnsiOrder) {
    // Red and blue have swapped bits in the two orders, so 1 pairs with 4, 3 with 6 and 9 with 12,
    // while 0, 2, 5 and 7 keep their numbers.
    const struct {
        int pc;
        int ansi;
    } cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7},
                 {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
    for (const auto& c : cases) {
        VtScreen s(1, 4);
        s.feed("\x1b[38;5;" + std::to_string(c.ansi) + "mA");
        EXPECT_EQ(s.cell(0, 0).fgRgb, pcColour(c.pc)) << "PC colour " << c.pc;
    }
    EXPECT_EQ(toString(pcColour(6)), "#aa5500");  // brown, not dark yellow
}

TEST(VtScreen, ColoursReadBackAsPcAttributes) {
    VtScreen s(2, 8);
    // Indexed colours, bright background, direct RGB colours of the VGA set, reverse video,
    // a default colour, a colour outside the sixteen.
    s.feed("\x1b[93;44mA\x1b[0;97;104mB\x1b[0;38;2;170;0;0;48;2;0;170;0mC\x1b[0;34;47;7mD\x1b[0mE"
           "\x1b[38;5;100;40mF");
    const struct {
        int col;
        int want;
    } cases[] = {{0, 0x1E}, {1, 0x9F}, {2, 0x24}, {3, 0x17}, {4, -1}, {5, -1}};
    // An attribute is the background times 16 plus the foreground, in PC numbers. For B, 104 is
    // bright blue, 9, and 97 is white, 15, so 0x9F; for D reverse video turns 1 on 7 into 7 on 1,
    // so 0x17. A colour without a PC number makes the result -1.
    for (const auto& c : cases) EXPECT_EQ(s.pcAttribute(0, c.col), c.want) << "col " << c.col;
    const std::string d = s.dump(true);
    EXPECT_NE(d.find("   |1E9F2417----"), std::string::npos) << d;
}

TEST(VtScreen, Osc4SetsQueriesAndResetsPaletteEntries) {
    // A component is scaled to eight bits whatever its length: the single digit 8 becomes 0x88 and
    // the four digits 8080 become 0x80.
    const struct {
        const char* colour;
        Rgb want;
    } colours[] = {
        {"rgb:12/34/56", {0x12, 0x34, 0x56}},
        {"rgb:f/0/8", {0xff, 0x00, 0x88}},
        {"rgb:ffff/8080/0000", {0xff, 0x80, 0x00}},
        {"#102030", {0x10, 0x20, 0x30}},
    };
    for (const auto& c : colours) {
        VtScreen s(2, 10);
        // The blank is painted before the palette changes, so the last check fails if a cell keeps
        // the RGB value it was drawn with.
        s.feed("\x1b[40m \x1b]4;0;" + std::string(c.colour) + "\x07");
        EXPECT_EQ(s.palette(0), c.want) << c.colour;
        EXPECT_TRUE(s.paletteSet(0)) << c.colour;
        // Cells painted with colour 0 follow the palette entry, as on a real terminal.
        EXPECT_EQ(s.cell(0, 0).bgRgb, c.want) << c.colour;
    }

    VtScreen s(2, 10);
    // One sequence can carry several pairs of index and colour; the reply to a query gives each
    // component with four digits, 0x12 as 1212.
    s.feed("\x1b]4;0;rgb:12/34/56;3;rgb:01/02/03\x1b\\");
    s.feed("\x1b]4;0;?\x07");
    EXPECT_EQ(s.takeReplies(), "\x1b]4;0;rgb:1212/3434/5656\x1b\\");
    // With an index, 104 resets that entry and leaves 3 set; without one it resets the whole
    // palette. Entry 3 then goes back to PC colour 6, the brown of ANSI 3.
    s.feed("\x1b]104;0\x07");
    EXPECT_FALSE(s.paletteSet(0));
    EXPECT_EQ(s.palette(0), pcColour(0));
    EXPECT_TRUE(s.paletteSet(3));
    s.feed("\x1b]104\x07");
    EXPECT_FALSE(s.paletteSet(3));
    EXPECT_EQ(s.palette(3), pcColour(6));
    s.feed("\x1b]4;0;bogus\x07");
    EXPECT_FALSE(s.paletteSet(0));
}

TEST(VtScreen, SeveralPrivateModesInOneSequenceAllTakeEffect) {
    VtScreen s(3, 10);
    s.feed("main");
    // 1049 stands between other modes, so the switch of screen must neither stop the list nor lose
    // the modes set on either side of it.
    s.feed("\x1b[?1;1049;1000;1006;2004h");
    EXPECT_TRUE(s.altScreen());
    EXPECT_TRUE(s.keyModes().applicationCursor);
    EXPECT_EQ(s.mouseMode(), 1);
    EXPECT_TRUE(s.mouseSgr());
    EXPECT_TRUE(s.bracketedPaste());
    EXPECT_EQ(s.rowText(0), std::string(10, ' '));
    s.feed("alt");
    s.feed("\x1b[?1006;1000;1049l");
    EXPECT_FALSE(s.altScreen());
    EXPECT_EQ(s.mouseMode(), 0);
    EXPECT_FALSE(s.mouseSgr());
    EXPECT_EQ(s.rowText(0).substr(0, 4), "main");
}

TEST(VtScreen, AnswersDeviceAttributesAndCursorPosition) {
    VtScreen s(10, 20);
    s.feed("\x1b[5;7H\x1b[6n");
    EXPECT_EQ(s.takeReplies(), "\x1b[5;7R");
    s.feed("\x1b[c");
    EXPECT_EQ(s.takeReplies().substr(0, 3), "\x1b[?");
    EXPECT_EQ(s.takeReplies(), "");
}

TEST(VtScreen, CursorShapeAndVisibility) {
    const struct {
        const char* seq;
        CursorShape shape;
        bool blink;
    } cases[] = {
        {"\x1b[1 q", CursorShape::Block, true},     {"\x1b[2 q", CursorShape::Block, false},
        {"\x1b[3 q", CursorShape::Underline, true}, {"\x1b[4 q", CursorShape::Underline, false},
        {"\x1b[5 q", CursorShape::Bar, true},       {"\x1b[6 q", CursorShape::Bar, false},
    };
    for (const auto& c : cases) {
        VtScreen s(2, 2);
        s.feed(c.seq);
        // The + 1 skips the ESC byte, so a failure message prints the sequence as text and does
        // not change the reader's terminal.
        EXPECT_EQ(s.cursor().shape, c.shape) << c.seq + 1;
        EXPECT_EQ(s.cursor().blink, c.blink) << c.seq + 1;
    }
    VtScreen s(2, 2);
    EXPECT_TRUE(s.cursor().visible);
    s.feed("\x1b[?25l");
    EXPECT_FALSE(s.cursor().visible);
    s.feed("\x07\x07");
    EXPECT_EQ(s.bells(), 2);
}

TEST(VtScreen, KittyQueryIsAnsweredOnlyByAKittyTerminal) {
    VtScreen plain(2, 2, false);
    plain.feed("\x1b[>1u\x1b[?u");
    EXPECT_EQ(plain.takeReplies(), "");
    EXPECT_EQ(plain.kittyFlags(), 0u);

    VtScreen k(2, 2, true);
    k.feed("\x1b[?u");
    EXPECT_EQ(k.takeReplies(), "\x1b[?0u");
    // ">" pushes a set of flags onto the stack, "<" pops, and "=" changes the current set. Its
    // second number picks the way: 2 adds bits, 11 | 4 = 15, and 3 removes them, 15 & ~2 = 13.
    k.feed("\x1b[>9u\x1b[?u");
    EXPECT_EQ(k.takeReplies(), "\x1b[?9u");
    // The alternate screen keeps a stack of its own.
    k.feed("\x1b[?1049h");
    EXPECT_EQ(k.kittyFlags(), 0u);
    k.feed("\x1b[>11u");
    EXPECT_EQ(k.kittyFlags(), 11u);
    k.feed("\x1b[=4;2u");
    EXPECT_EQ(k.kittyFlags(), 15u);
    k.feed("\x1b[=2;3u");
    EXPECT_EQ(k.kittyFlags(), 13u);
    k.feed("\x1b[<u");
    EXPECT_EQ(k.kittyFlags(), 0u);
    k.feed("\x1b[?1049l");
    EXPECT_EQ(k.kittyFlags(), 9u);
    EXPECT_EQ(k.keyModes().kittyFlags, 9u);
    // Popping more entries than the stack holds ends at 0.
    k.feed("\x1b[<5u");
    EXPECT_EQ(k.kittyFlags(), 0u);
}

TEST(VtScreen, SequencesSplitAcrossWritesAreHandled) {
    VtScreen s(3, 10, true);
    const std::string stream =
        "\x1b[?1;1049hA\x1b]4;0;rgb:10/20/30\x07\x1b]2;a title\x1b\\\x1b[>1u\x1b[2;3HB";
    for (char c : stream) s.feed(std::string_view(&c, 1));
    EXPECT_TRUE(s.altScreen());
    EXPECT_TRUE(s.keyModes().applicationCursor);
    EXPECT_EQ(s.palette(0), (Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(s.kittyFlags(), 1u);
    EXPECT_EQ(s.cell(0, 0).text(), "A");
    EXPECT_EQ(s.cell(1, 2).text(), "B");
    EXPECT_EQ(s.title(), "a title");
}

// ---------------------------------------------------------------------------------------------
// Key encodings

// libvterm's keyboard encoder, used as an independent xterm reference.
std::string libvtermKey(VTermKey key, unsigned mods, bool applicationCursor) {
    VTerm* vt = vterm_new(5, 5);
    vterm_set_utf8(vt, 1);
    std::string out;
    vterm_output_set_callback(
        vt, [](const char* s, size_t n, void* u) { static_cast<std::string*>(u)->append(s, n); }, &out);
    // vterm_keyboard_key() reads the cursor key mode from the terminal state, which is created
    // with the screen and set to its defaults by the reset.
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    if (applicationCursor) vterm_input_write(vt, "\x1b[?1h", 5);
    // Anything the setup sent is thrown away, so out holds the bytes of the key alone. The
    // callback keeps a pointer to out, so the terminal is freed before the string is returned.
    out.clear();
    vterm_keyboard_key(vt, key, static_cast<VTermModifier>(mods));
    vterm_free(vt);
    return out;
}

TEST(Keys, NamedKeysMatchXtermEncodingsWithEveryModifierCombination) {
    const struct {
        Key key;
        VTermKey vkey;
    } keys[] = {
        {Key::Up, VTERM_KEY_UP},       {Key::Down, VTERM_KEY_DOWN},     {Key::Left, VTERM_KEY_LEFT},
        {Key::Right, VTERM_KEY_RIGHT}, {Key::Home, VTERM_KEY_HOME},     {Key::End, VTERM_KEY_END},
        {Key::PgUp, VTERM_KEY_PAGEUP}, {Key::PgDn, VTERM_KEY_PAGEDOWN}, {Key::Ins, VTERM_KEY_INS},
        {Key::Del, VTERM_KEY_DEL},
    };
    for (bool app : {false, true}) {
        // The bits are Shift 1, Alt 2 and Ctrl 4 in Mod and in libvterm alike, so the same number
        // can go to both encoders.
        for (unsigned mods = 0; mods < 8; ++mods) {
            for (const auto& k : keys) {
                KeyModes modes;
                modes.applicationCursor = app;
                EXPECT_EQ(encodeKey(k.key, mods, KeyStyle::Xterm, modes), libvtermKey(k.vkey, mods, app))
                    << keyName(k.key) << " mods " << mods << (app ? " DECCKM" : "");
            }
            for (int n = 1; n <= 12; ++n) {
                // Relies on F1 to F12 being consecutive in Key. The application cursor mode does
                // not change function keys, so both sides get the default modes.
                const Key key = static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
                EXPECT_EQ(encodeKey(key, mods, KeyStyle::Xterm, {}),
                          libvtermKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), mods, false))
                    << keyName(key) << " mods " << mods;
            }
        }
    }
}

TEST(Keys, KeysTerminalsEncodeDifferently) {
    // A modifier is sent as 1 plus its bits, so Ctrl is 5 and Shift 2. Ctrl+Tab has no control
    // character of its own: xterm style sends 27;5;9 with the code of Tab last, tmux style puts
    // the code first as 9;5u.
    const struct {
        Key key;
        unsigned mods;
        KeyStyle style;
        const char* want;
    } cases[] = {
        {Key::Tab, Mod::None, KeyStyle::Xterm, "\t"},
        {Key::Tab, Mod::Shift, KeyStyle::Xterm, "\x1b[Z"},
        {Key::Tab, Mod::Alt, KeyStyle::Xterm, "\x1b\t"},
        {Key::Tab, Mod::Ctrl, KeyStyle::Xterm, "\x1b[27;5;9~"},
        {Key::Tab, Mod::Ctrl, KeyStyle::Tmux, "\x1b[9;5u"},
        {Key::Enter, Mod::None, KeyStyle::Xterm, "\r"},
        {Key::Enter, Mod::Alt, KeyStyle::Xterm, "\x1b\r"},
        {Key::Enter, Mod::Ctrl, KeyStyle::Xterm, "\x1b[27;5;13~"},
        {Key::Backspace, Mod::None, KeyStyle::Xterm, "\x7f"},
        {Key::Backspace, Mod::Ctrl, KeyStyle::Xterm, "\x08"},
        {Key::Backspace, Mod::Alt, KeyStyle::Xterm, "\x1b\x7f"},
        {Key::Esc, Mod::None, KeyStyle::Xterm, "\x1b"},
        {Key::Esc, Mod::Alt, KeyStyle::Xterm, "\x1b\x1b"},
        {Key::Home, Mod::None, KeyStyle::Tmux, "\x1b[1~"},
        {Key::End, Mod::None, KeyStyle::Tmux, "\x1b[4~"},
        {Key::Home, Mod::Ctrl, KeyStyle::Tmux, "\x1b[1;5H"},
        {Key::F5, Mod::Shift, KeyStyle::Tmux, "\x1b[15;2~"},
        {Key::F1, Mod::None, KeyStyle::Tmux, "\x1bOP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeKey(c.key, c.mods, c.style), c.want)
            << keyName(c.key) << " mods " << c.mods << (c.style == KeyStyle::Tmux ? " tmux" : "");
    }
}

TEST(Keys, CharacterKeys) {
    // Ctrl keeps the low five bits of a letter, so 'a', 0x61, gives 0x01 and '[' gives 0x1b, the
    // same byte as Esc. '1' has no such code and takes the 27;5;49 form, with its character code
    // last. Alt puts ESC in front.
    const struct {
        char32_t ch;
        unsigned mods;
        // A std::string because Ctrl+Space sends one zero byte, which a C string would end at.
        std::string want;
    } cases[] = {
        {'a', Mod::None, "a"},
        {'a', Mod::Shift, "A"},
        {'a', Mod::Ctrl, "\x01"},
        {'z', Mod::Ctrl, "\x1a"},
        {'x', Mod::Alt, "\x1bx"},
        {'x', Mod::Alt | Mod::Shift, "\x1bX"},
        {'c', Mod::Ctrl | Mod::Alt, "\x1b\x03"},
        {' ', Mod::Ctrl, std::string(1, '\0')},
        {'[', Mod::Ctrl, "\x1b"},
        {U'\u3042', Mod::None, "\xe3\x81\x82"},
        {'1', Mod::Ctrl, "\x1b[27;5;49~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeChar(c.ch, c.mods), c.want)
            << "U+" << std::hex << static_cast<unsigned>(c.ch) << " mods " << c.mods;
    }
}

TEST(Keys, KittyProtocolForms) {
    // The flags are bits: 1 sends ambiguous keys as escape codes, 2 reports repeats and releases,
    // 4 adds the shifted character, 8 sends all keys as escape codes and 16 adds the text.
    const auto key = [](Key k, unsigned mods, unsigned flags, KeyEvent e = KeyEvent::Press) {
        return encodeKey(k, mods, KeyStyle::Xterm, KeyModes{false, flags}, e);
    };
    const auto chr = [](char32_t c, unsigned mods, unsigned flags, KeyEvent e = KeyEvent::Press) {
        return encodeChar(c, mods, KeyModes{false, flags}, e);
    };
    const auto mod = [](Mod m, unsigned flags, KeyEvent e) { return encodeModifierKey(m, e, KeyModes{false, flags}); };
    // After the modifier number comes the event, :2 for repeat and :3 for release; without flag 2
    // a release sends nothing. With flag 4 added to 8, Shift+a is 97:65;2, with 16 it is 97;2;65.
    // A modifier key alone needs flag 8, and its own bit counts on the press, giving 2 for Shift,
    // but no longer on the release, giving 1.
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {key(Key::Esc, 0, 1), "\x1b[27u"},
        {key(Key::Enter, 0, 1), "\r"},
        {key(Key::Enter, Mod::Shift, 1), "\x1b[13;2u"},
        {key(Key::Enter, 0, 8), "\x1b[13u"},
        {key(Key::Tab, Mod::Ctrl, 1), "\x1b[9;5u"},
        {key(Key::Backspace, Mod::Alt, 1), "\x1b[127;3u"},
        {key(Key::Up, 0, 1), "\x1b[A"},
        {key(Key::Up, 0, 1 | 2, KeyEvent::Release), "\x1b[1;1:3A"},
        {key(Key::Up, 0, 1, KeyEvent::Release), ""},
        {key(Key::Home, Mod::Ctrl, 1), "\x1b[1;5H"},
        {key(Key::F1, 0, 1), "\x1b[P"},
        {key(Key::F3, 0, 1), "\x1b[13~"},
        {key(Key::F3, Mod::Shift, 1), "\x1b[13;2~"},
        {key(Key::F12, Mod::Alt, 1), "\x1b[24;3~"},
        {key(Key::PgDn, Mod::Shift, 1 | 2, KeyEvent::Repeat), "\x1b[6;2:2~"},
        {chr('a', Mod::Ctrl, 1), "\x1b[97;5u"},
        {chr('a', Mod::Shift, 1), "A"},
        {chr('a', 0, 8), "\x1b[97u"},
        {chr('a', Mod::Shift, 8), "\x1b[97;2u"},
        {chr('a', Mod::Shift, 8 | 4), "\x1b[97:65;2u"},
        {chr('a', Mod::Shift, 8 | 16), "\x1b[97;2;65u"},
        {chr('a', 0, 8 | 2, KeyEvent::Release), "\x1b[97;1:3u"},
        {mod(Mod::Shift, 8, KeyEvent::Press), "\x1b[57441;2u"},
        {mod(Mod::Shift, 8 | 2, KeyEvent::Release), "\x1b[57441;1:3u"},
        {mod(Mod::Shift, 8, KeyEvent::Release), ""},
        {mod(Mod::Ctrl, 1, KeyEvent::Press), ""},
        {mod(Mod::Alt, 8, KeyEvent::Press), "\x1b[57443;3u"},
    };
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case " << i++;
}

TEST(Keys, MouseReportsMatchLibvterm) {
    for (int button = 0; button < 3; ++button) {
        for (unsigned mods : {0u, 1u, 2u, 4u, 7u}) {
            for (bool pressed : {true, false}) {
                VTerm* vt = vterm_new(10, 20);
                std::string out;
                vterm_output_set_callback(
                    vt, [](const char* s, size_t n, void* u) { static_cast<std::string*>(u)->append(s, n); }, &out);
                vterm_screen_reset(vterm_obtain_screen(vt), 1);
                vterm_input_write(vt, "\x1b[?1000h\x1b[?1006h", 16);
                vterm_mouse_move(vt, 4, 9, static_cast<VTermModifier>(mods));
                // libvterm reports a button just when its state changes, so a release has to
                // follow a press; clear() then drops the report of that press.
                if (!pressed) vterm_mouse_button(vt, button + 1, true, static_cast<VTermModifier>(mods));
                out.clear();
                // libvterm counts buttons from 1, encodeMouse() from 0.
                vterm_mouse_button(vt, button + 1, pressed, static_cast<VTermModifier>(mods));
                vterm_free(vt);
                EXPECT_EQ(encodeMouse(button, pressed, 4, 9, mods), out)
                    << "button " << button << " mods " << mods << (pressed ? " press" : " release");
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sessions

SessionOptions shell(const std::string& script, int rows = 10, int cols = 80) {
    SessionOptions o;
    // With sh -c the word after the script becomes $0, so an argument that a test appends is $1.
    o.argv = {"/bin/sh", "-c", script, "sh"};
    o.rows = rows;
    o.cols = cols;
    return o;
}

TEST(Session, ShowsWhatTheProgramWritesAtTheRightCells) {
    Session s(shell("printf '\\033[2;3H\\033[31;47mred\\033[0m\\033[4;1Hdone'; sleep 0.1"));
    ASSERT_TRUE(s.waitForText("done", 3));
    EXPECT_EQ(s.screen().text(1, 2, 3), "red");
    EXPECT_EQ(s.screen().cell(1, 2).fgRgb, pcColour(4));
    EXPECT_EQ(s.screen().cell(1, 2).bgRgb, pcColour(7));
    ASSERT_TRUE(s.waitExit());
    EXPECT_TRUE(s.exitStatus().exited);
    EXPECT_EQ(s.exitStatus().code, 0);
    EXPECT_TRUE(s.terminalModeRestored());
    EXPECT_FALSE(s.screen().altScreen());
}

TEST(Session, PassesArgumentsEnvironmentDirectoryAndSize) {
    SessionOptions o = shell("printf '%s|%s|%s|%s|' \"$1\" \"$FOO\" \"$TERM\" \"$PWD\"; stty size; "
                             "printf '%s' \"${BAR-unset}\"",
                             12, 50);
    o.argv.push_back("arg1");
    // An entry without "=" removes the variable, so the later "BAR" undoes "BAR=x". The script's
    // ${BAR-unset} tells a missing variable from an empty one.
    o.env = {"FOO=bar", "BAR=x", "BAR"};
    o.cwd = "/tmp";
    Session s(o);
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.screen().rowText(0).substr(0, 37), "arg1|bar|xterm-256color|/tmp|12 50   ");
    EXPECT_EQ(s.screen().rowText(1).substr(0, 5), "unset");
}

TEST(Session, ReportsExitCodeAndSignal) {
    Session code(shell("exit 3"));
    ASSERT_TRUE(code.waitExit());
    EXPECT_TRUE(code.exitStatus().exited);
    EXPECT_EQ(code.exitStatus().code, 3);

    Session crash(shell("kill -SEGV $$"));
    ASSERT_TRUE(crash.waitExit());
    EXPECT_TRUE(crash.exitStatus().signaled);
    EXPECT_EQ(crash.exitStatus().signal, SIGSEGV);

    // A program that cannot be started still gives a session: the exit code is 127, as in a shell,
    // and the message is on its screen.
    SessionOptions o;
    o.argv = {"/nonexistent/program"};
    Session missing(o);
    ASSERT_TRUE(missing.waitExit());
    EXPECT_EQ(missing.exitStatus().code, 127);
    EXPECT_TRUE(missing.waitForText("cannot start"));
}

TEST(Session, DetectsATerminalLeftInRawModeOrOnTheAlternateScreen) {
    Session raw(shell("stty raw -echo; printf '\\033[?1049hX'"));
    ASSERT_TRUE(raw.waitExit());
    EXPECT_FALSE(raw.terminalModeRestored());
    EXPECT_TRUE(raw.screen().altScreen());

    // stty -g saves the settings in a form that stty takes back, so this program makes the same
    // changes as the one before but undoes both.
    Session tidy(shell("old=$(stty -g); stty raw -echo; printf '\\033[?1049hX'; stty \"$old\"; printf '\\033[?1049l'"));
    ASSERT_TRUE(tidy.waitExit());
    EXPECT_TRUE(tidy.terminalModeRestored());
    EXPECT_FALSE(tidy.screen().altScreen());
}

// A program that shows, in hex, the first `n` bytes it reads in raw mode.
std::string echoBytes(int n, const std::string& before = "") {
    // Raw mode comes first and "ready" after the sequences in before, so a caller that has seen
    // "ready" knows that bytes now pass unchanged and that the terminal has received those
    // sequences. head waits for n bytes: a count too high leaves the program waiting, one too low
    // cuts the answer. tr folds the line breaks and runs of blanks from od into single blanks.
    return "stty raw -echo; " + before + "printf 'ready\\r\\n'; r=$(head -c " + std::to_string(n) +
           " | od -An -tx1 | tr -s ' \\n' '  '); stty sane; printf 'GOT%s.\\n' \"$r\"; sleep 0.1";
}

TEST(Session, SendsKeysTextAndMouseReports) {
    // count is the number of bytes in want: Shift+F5 is ESC [ 1 5 ; 2 ~, seven bytes. Ctrl+C
    // arrives as 03 because raw mode turns off the signal.
    const struct {
        const char* name;
        int count;
        std::function<void(Session&)> send;
        const char* want;
    } cases[] = {
        {"Shift+F5", 7, [](Session& s) { s.sendKey(Key::F5, Mod::Shift); }, "GOT 1b 5b 31 35 3b 32 7e ."},
        {"Ctrl+Up", 6, [](Session& s) { s.sendKey(Key::Up, Mod::Ctrl); }, "GOT 1b 5b 31 3b 35 41 ."},
        {"Esc then x", 2, [](Session& s) { s.sendKey(Key::Esc); s.sendChar('x'); }, "GOT 1b 78 ."},
        {"text", 4, [](Session& s) { s.sendText("a\xe3\x81\x82"); }, "GOT 61 e3 81 82 ."},
        {"Ctrl+C as a byte", 1, [](Session& s) { s.sendChar('c', Mod::Ctrl); }, "GOT 03 ."},
        {"paste without markers", 2, [](Session& s) { s.sendPaste("ab"); }, "GOT 61 62 ."},
    };
    for (const auto& c : cases) {
        Session s(shell(echoBytes(c.count)));
        ASSERT_TRUE(s.waitForText("ready")) << c.name;
        c.send(s);
        EXPECT_TRUE(s.waitForText(c.want)) << c.name;
        EXPECT_TRUE(s.waitExit()) << c.name;
    }

    // No mouse mode is set, so click() returns false. The program is still waiting for its byte
    // when the session is destroyed.
    Session noMouse(shell(echoBytes(1)));
    ASSERT_TRUE(noMouse.waitForText("ready"));
    EXPECT_FALSE(noMouse.click(1, 2));

    // The markers ESC [200~ and ESC [201~ have six bytes each, which with the "x" makes 13.
    Session paste(shell(echoBytes(13, "printf '\\033[?2004h'; ")));
    ASSERT_TRUE(paste.waitForText("ready"));
    paste.sendPaste("x");
    EXPECT_TRUE(paste.waitForText("GOT 1b 5b 32 30 30 7e 78 1b 5b 32 30 31 7e ."));

    // A click is a press and a release of nine bytes each. Row 1 and column 2 go out as 3;2,
    // column first and counted from 1, with M for the press and m for the release.
    Session mouse(shell(echoBytes(18, "printf '\\033[?1000;1006h'; ")));
    ASSERT_TRUE(mouse.waitForText("ready"));
    EXPECT_TRUE(mouse.click(1, 2));
    EXPECT_TRUE(mouse.waitForText("GOT 1b 5b 3c 30 3b 33 3b 32 4d 1b 5b 3c 30 3b 33 3b 32 6d ."));
}

TEST(Session, AnswersTerminalQueries) {
    // DA1 (7 bytes) alone from a plain terminal; the kitty answer first from a kitty terminal.
    Session plain(shell(echoBytes(7, "printf '\\033[?u\\033[c'; ")));
    ASSERT_TRUE(plain.waitExit());
    EXPECT_TRUE(plain.waitForText("GOT 1b 5b 3f 31 3b 32 63 ."));

    // Five bytes for ESC [?0u plus seven for the device attributes make 12.
    SessionOptions o = shell(echoBytes(12, "printf '\\033[?u\\033[c'; "));
    o.kitty = true;
    Session kitty(o);
    ASSERT_TRUE(kitty.waitExit());
    EXPECT_TRUE(kitty.waitForText("GOT 1b 5b 3f 30 75 1b 5b 3f 31 3b 32 63 ."));
}

TEST(Session, KeysFollowTheModesTheProgramSets) {
    Session app(shell(echoBytes(3, "printf '\\033[?1h'; ")));
    ASSERT_TRUE(app.waitForText("ready"));
    app.sendKey(Key::Up);
    EXPECT_TRUE(app.waitForText("GOT 1b 4f 41 ."));

    // Kitty flags 8|2: Shift alone, then 'a' as press and release.
    SessionOptions o = shell(echoBytes(24, "printf '\\033[>10u'; "), 10, 80);
    o.kitty = true;
    Session kitty(o);
    ASSERT_TRUE(kitty.waitForText("ready"));
    EXPECT_TRUE(kitty.pressModifier(Mod::Shift));
    // sendChar() sends the release too, because flag 2 is set: 10 bytes for Shift, 5 for the press
    // and 9 for the release make 24.
    kitty.sendChar('a');
    EXPECT_TRUE(kitty.waitForText("GOT 1b 5b 35 37 34 34 31 3b 32 75 1b 5b 39 37 75 1b 5b 39 37 3b 31 3a 33 75 ."));

    Session plain(shell(echoBytes(1)));
    ASSERT_TRUE(plain.waitForText("ready"));
    EXPECT_FALSE(plain.pressModifier(Mod::Shift));
}

TEST(Session, FollowsAResize) {
    // The shell runs a trap after the command in the foreground ends, so the short sleeps let the
    // new size appear soon after the signal; 100 of them bound the program to about five seconds.
    Session s(shell("trap 'stty size' WINCH; printf 'ready\\n'; i=0; while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done"));
    ASSERT_TRUE(s.waitForText("ready"));
    s.resize(14, 60);
    EXPECT_TRUE(s.waitForText("14 60"));
    EXPECT_EQ(s.screen().cols(), 60);
}

// A program that reads its input late (here 400 ms, far longer than the quiet time) has not
// answered yet: waitStable waits for the read and then for quiet.
TEST(Session, StableScreenWaitsForTheProgramToReadItsInput) {
    // The final sleep keeps the program alive, so the wait has to end by quiet and not by exit.
    Session s(shell("stty raw -echo; printf 'ready'; sleep 0.4; head -c 1 >/dev/null; printf ' GOT'; sleep 2"));
    ASSERT_TRUE(s.waitForText("ready", 0));
    s.sendChar('x');
    ASSERT_TRUE(s.waitStable());
    EXPECT_NE(s.screen().find(0, "ready GOT"), -1) << s.dump();
}

TEST(Session, FailedWaitShowsTheScreen) {
    Session s(shell("printf 'hello'; sleep 5"));
    ASSERT_TRUE(s.waitForText("hello", 0));
    const testing::AssertionResult r = s.waitForText("absent", -1, 100);
    ASSERT_FALSE(r);
    const std::string msg = r.message();
    EXPECT_NE(msg.find("\"absent\""), std::string::npos) << msg;
    EXPECT_NE(msg.find("  0|hello"), std::string::npos) << msg;

    // Output every 20 ms leaves no 100 ms of quiet, so the wait runs into its limit of 400 ms.
    Session busy(shell("while :; do printf x; sleep 0.02; done"));
    const testing::AssertionResult unsettled = busy.waitStable(100, 400);
    ASSERT_FALSE(unsettled);
    EXPECT_NE(std::string(unsettled.message()).find("did not settle"), std::string::npos) << unsettled.message();
}

TEST(Session, EndingTheSessionEndsTheProgram) {
    pid_t pid = -1;
    {
        // The shell ignores the three signals that would normally end it, so the destructor needs
        // one that cannot be ignored, such as SIGKILL.
        Session s(shell("trap '' HUP INT TERM; printf 'ready'; while :; do sleep 1; done"));
        ASSERT_TRUE(s.waitForText("ready", 0));
        pid = s.pid();
        EXPECT_TRUE(s.running());
    }
    // Signal 0 sends nothing and just tests whether the process exists. A killed child that has
    // not been waited for still exists, so the check covers the reaping as well.
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped, not left behind
}

}  // namespace
}  // namespace vx::e2e
