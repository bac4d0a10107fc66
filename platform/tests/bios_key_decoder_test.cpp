// Terminal input as xterm, tmux and kitty send it, decoded into the keystrokes a PC keyboard BIOS
// returns (scan code, character) and the shift state that came with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/key_decoder.h"

namespace vx::host {
namespace {

// These follow the shift word of the extended keyboard service. The low byte has a bit for Ctrl
// (04h) and one for Alt (08h) whichever side is held, and the high byte names the side, so left
// Ctrl is 0104h and right Ctrl 0404h. Shift has one bit for each side in the low byte: 02h left,
// 01h right. An xterm modifier parameter names no side, and the tests expect the left one for it.
constexpr std::uint16_t S = 0x0002;  // left Shift
constexpr std::uint16_t C = 0x0104;  // Ctrl (left)
constexpr std::uint16_t A = 0x0208;  // Alt (left)

// The two parts of a key event that the tables compare. Mouse and shift events are checked on the
// InputEvent itself.
struct Decoded {
    std::uint16_t key;    // scan << 8 | char
    std::uint16_t shift;
    friend bool operator==(const Decoded&, const Decoded&) = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as {48E0 shift
// 0000} instead of raw bytes. The text is 17 characters long, so 32 bytes are enough.
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "{%04X shift %04X}", d.key, d.shift);
    return os << buf;
}

// Drives a KeyDecoder with an escape time-out of 50 ms. Time is an argument throughout, so the
// tests reach a time-out by naming a later moment and never sleep.
class Decoder {
public:
    explicit Decoder(const UserCharLookup* user = nullptr) : decoder_(cp932_, KeyDecoder::Options{50}, user) {}

    // Feeds the bytes at time now and returns the events they complete.
    std::vector<InputEvent> feed(std::string_view bytes, std::int64_t now = 0) {
        // A new vector for each call, so its size counts just the events this call completed.
        std::vector<InputEvent> out;
        decoder_.feed(bytes, now, out);
        return out;
    }
    std::vector<InputEvent> expire(std::int64_t now) {
        std::vector<InputEvent> out;
        decoder_.expire(now, out);
        return out;
    }
    // The keystrokes of a complete input, with its time-outs run out.
    std::vector<Decoded> keys(std::string_view bytes) {
        std::vector<InputEvent> all = feed(bytes);
        // The bytes went in at time 0. This moment lies far past both the 50 ms of a lone ESC and
        // the second of an unended paste, so input still held back comes out here, after the
        // events of the feed.
        for (const InputEvent& e : expire(1'000'000)) all.push_back(e);
        std::vector<Decoded> out;
        // Mouse and shift events are dropped, so an empty result means that there was no
        // keystroke, not that there was no event.
        for (const InputEvent& e : all)
            if (e.kind == InputEvent::Kind::Key) out.push_back({e.key.word(), e.shift});
        return out;
    }
    // For deadline(), which the wrapper does not pass on.
    KeyDecoder& raw() { return decoder_; }

private:
    // Must stay above decoder_: members are constructed in the order of declaration, and decoder_
    // is constructed with this one.
    Cp932 cp932_;
    KeyDecoder decoder_;
};

// The BIOS values of the named keys: plain, Shift, Ctrl, Alt. Grey keys come with E0h as the
// character from the extended service; Alt drops it.
struct NamedCase {
    const char* name;
    const char* letter;  // final of "CSI 1;m X" keys, or nullptr
    int tilde;           // number of "CSI n;m ~" keys, or 0
    // Kept apart because the unmodified form cannot be built from letter or tilde alone: Up is
    // "CSI A" but F1 is "SS3 P", though both take the form "CSI 1;m X" with a modifier.
    const char* plainSeq;
    // Each is scan << 8 | char, as in Decoded.
    std::uint16_t plain, shift, ctrl, alt;
};

// Shift does not change the code of a grey key, so only the shift word tells Shift+Up from Up,
// while a function key has a code of its own for each column. The tilde numbers have gaps: 16 and
// 22 are not used, so F6 is 17 and F11 is 23.
const NamedCase kNamed[] = {
    {"Up", "A", 0, "\x1b[A", 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {"Down", "B", 0, "\x1b[B", 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {"Right", "C", 0, "\x1b[C", 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {"Left", "D", 0, "\x1b[D", 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {"Home", "H", 0, "\x1b[H", 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {"End", "F", 0, "\x1b[F", 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {"Insert", nullptr, 2, "\x1b[2~", 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {"Delete", nullptr, 3, "\x1b[3~", 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {"PageUp", nullptr, 5, "\x1b[5~", 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {"PageDown", nullptr, 6, "\x1b[6~", 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {"F1", "P", 0, "\x1bOP", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", "Q", 0, "\x1bOQ", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", "R", 0, "\x1bOR", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", "S", 0, "\x1bOS", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", nullptr, 15, "\x1b[15~", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", nullptr, 17, "\x1b[17~", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", nullptr, 18, "\x1b[18~", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", nullptr, 19, "\x1b[19~", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", nullptr, 20, "\x1b[20~", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", nullptr, 21, "\x1b[21~", 0x4400, 0x5D00, 0x6700, 0x7100},
    {"F11", nullptr, 23, "\x1b[23~", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", nullptr, 24, "\x1b[24~", 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// xterm's encoding of a named key with the modifier parameter m (1 = none).
std::string xtermSeq(const NamedCase& k, int m) {
    if (m == 1) return k.plainSeq;
    // Ctrl+Up (m = 5) becomes "CSI 1;5A".
    if (k.letter) return std::string("\x1b[1;") + std::to_string(m) + k.letter;
    // Ctrl+Delete (m = 5) becomes "CSI 3;5~".
    return "\x1b[" + std::to_string(k.tilde) + ";" + std::to_string(m) + "~";
}

TEST(KeyDecoder, NamedKeysWithEveryModifierTheBiosKnows) {
    struct Mod {
        const char* name;
        int param;  // xterm: 1 + (Shift 1 | Alt 2 | Ctrl 4)
        std::uint16_t shift;
    };
    // Ctrl+Shift is 1 + 4 + 1 = 6. The 9 of Meta is 1 + 8, a bit beyond the three listed above,
    // and is expected to count as Alt.
    const Mod mods[] = {{"plain", 1, 0},     {"Shift", 2, S},       {"Alt", 3, A},
                        {"Ctrl", 5, C},      {"Ctrl+Shift", 6, C | S}, {"Ctrl+Alt", 7, C | A},
                        {"Alt+Shift", 4, A | S}, {"Meta", 9, A}};
    for (const NamedCase& k : kNamed) {
        for (const Mod& m : mods) {
            // Alt wins over Ctrl, Ctrl over Shift.
            const std::uint16_t want = (m.shift & 0x08) ? k.alt : (m.shift & 0x04) ? k.ctrl : (m.shift & 0x02) ? k.shift : k.plain;
            Decoder d;
            // The code shows only the winning modifier, but the shift word keeps them all:
            // Ctrl+Alt+F1 is 6800h with 030Ch.
            EXPECT_EQ(d.keys(xtermSeq(k, m.param)), (std::vector<Decoded>{{want, m.shift}}))
                << k.name << " " << m.name;
        }
    }
}

TEST(KeyDecoder, OtherSpellingsOfNamedKeys) {
    struct Case {
        const char* what;
        const char* bytes;
        std::vector<Decoded> want;
    };
    // In the rxvt forms the final character carries the modifier: '^' for Ctrl, a lower-case
    // letter for Shift. "CSI 27;m;code~" and "CSI code;mu" both name a character code, so 27;5;9
    // is Ctrl with TAB (9). The ignored sequences that have a letter behind them show that a
    // sequence is swallowed exactly up to its final byte: after "CSI 99~" the x still arrives as
    // 2D78h.
    const Case cases[] = {
        // DECCKM and tmux spellings
        {"SS3 Up", "\x1bOA", {{0x48E0, 0}}},
        {"SS3 Home", "\x1bOH", {{0x47E0, 0}}},
        {"SS3 End", "\x1bOF", {{0x4FE0, 0}}},
        {"tmux Home", "\x1b[1~", {{0x47E0, 0}}},
        {"tmux End", "\x1b[4~", {{0x4FE0, 0}}},
        {"rxvt Home", "\x1b[7~", {{0x47E0, 0}}},
        {"rxvt End", "\x1b[8~", {{0x4FE0, 0}}},
        {"rxvt Ctrl+Delete", "\x1b[3^", {{0x93E0, C}}},
        {"rxvt Shift+Up", "\x1b[a", {{0x48E0, S}}},
        {"vt220 F1", "\x1b[11~", {{0x3B00, 0}}},
        {"Linux console F3", "\x1b[[C", {{0x3D00, 0}}},
        {"SS3 with modifier", "\x1bO5P", {{0x5E00, C}}},
        {"keypad Enter", "\x1bOM", {{0x1C0D, 0}}},
        {"ESC prefix on Up: Alt", "\x1b\x1b[A", {{0x9800, A}}},
        {"ESC prefix on F5: Alt", "\x1b\x1b[15~", {{0x6C00, A}}},
        {"Shift+Tab", "\x1b[Z", {{0x0F00, S}}},
        {"modifyOtherKeys Ctrl+Tab", "\x1b[27;5;9~", {{0x9400, C}}},
        {"modifyOtherKeys Alt+Tab", "\x1b[27;3;9~", {{0xA500, A}}},
        {"modifyOtherKeys Ctrl+Enter", "\x1b[27;5;13~", {{0x1C0A, C}}},
        {"formatOtherKeys Ctrl+a", "\x1b[97;5u", {{0x1E01, C}}},
        {"unknown sequence ignored", "\x1b[99~x", {{0x2D78, 0}}},
        {"focus report ignored", "\x1b[Ia", {{0x1E61, 0}}},
        {"reply to a query ignored", "\x1b[?1;2c", {}},
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.keys(c.bytes), c.want) << c.what;
    }
}

TEST(KeyDecoder, CharactersAndControlCharacters) {
    struct Case {
        const char* what;
        // A std::string because Ctrl+Space is a single zero byte, which a C string would take for
        // its end.
        std::string bytes;
        std::vector<Decoded> want;
    };
    // A control byte is turned back into its key: 01h gives the scan code of A (1Eh) with
    // character 01h and Ctrl. TAB, ENTER and BS are keys of their own, but 0Ah remains Ctrl+J. A
    // character typed with Shift on a US keyboard reports Shift, and Alt makes the character 00h.
    // Literals such as "\x1b" "a" are split because a hex escape takes in all hex digits that
    // follow it.
    const Case cases[] = {
        {"lower-case letter", "a", {{0x1E61, 0}}},
        {"upper-case letter comes with Shift", "Q", {{0x1051, S}}},
        {"digit", "7", {{0x0837, 0}}},
        {"shifted digit", "!", {{0x0221, S}}},
        {"quote", "\"", {{0x2822, S}}},
        {"backslash", "\\", {{0x2B5C, 0}}},
        {"space", " ", {{0x3920, 0}}},
        {"Ctrl+A", "\x01", {{0x1E01, C}}},
        {"Ctrl+Z", "\x1a", {{0x2C1A, C}}},
        {"Ctrl+J", "\x0a", {{0x240A, C}}},
        {"Ctrl+Space", std::string(1, '\0'), {{0x3920, C}}},
        {"Ctrl+]", "\x1d", {{0x1B1D, C}}},
        {"TAB is its own key", "\t", {{0x0F09, 0}}},
        {"ENTER is its own key", "\r", {{0x1C0D, 0}}},
        {"BS as DEL", "\x7f", {{0x0E08, 0}}},
        {"BS as ^H", "\x08", {{0x0E08, 0}}},
        {"Alt+a", "\x1b" "a", {{0x1E00, A}}},
        {"Alt+A", "\x1b" "A", {{0x1E00, A | S}}},
        {"Alt+1", "\x1b" "1", {{0x7800, A}}},
        {"Alt+0", "\x1b" "0", {{0x8100, A}}},
        {"Alt+-", "\x1b-", {{0x8200, A}}},
        {"Alt+=", "\x1b=", {{0x8300, A}}},
        {"Alt+Ctrl+A", "\x1b\x01", {{0x1E00, A | C}}},
        {"Alt+TAB", "\x1b\t", {{0xA500, A}}},
        {"Alt+BS", "\x1b\x7f", {{0x0E00, A}}},
        {"Alt+ESC", "\x1b\x1b", {{0x0100, A}}},
        {"ESC alone", "\x1b", {{0x011B, 0}}},
        {"several at once", "ab\r", {{0x1E61, 0}, {0x3062, 0}, {0x1C0D, 0}}},
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.keys(c.bytes), c.want) << c.what;
    }
}

TEST(KeyDecoder, LoneEscapeWaitsForItsTimeout) {
    Decoder d;
    // ESC may be the key itself, an Alt prefix or the start of a sequence, so nothing is reported
    // yet.
    EXPECT_TRUE(d.feed("\x1b", 1000).empty());
    ASSERT_TRUE(d.raw().deadline().has_value());
    EXPECT_EQ(*d.raw().deadline(), 1050);
    // The limit is inclusive: at 1049 the ESC is still held, at 1050 it comes out.
    EXPECT_TRUE(d.expire(1049).empty());
    const auto esc = d.expire(1050);
    // ASSERT rather than EXPECT, because the lines below index the vector and must not run when it
    // is empty.
    ASSERT_EQ(esc.size(), 1u);
    EXPECT_EQ(esc[0].key.word(), 0x011B);
    EXPECT_EQ(esc[0].shift, 0);
    // With nothing held back there is no deadline.
    EXPECT_FALSE(d.raw().deadline().has_value());

    // A letter after the timeout is a plain letter.
    const auto x = d.feed("x", 1100);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].key.word(), 0x2D78);
    EXPECT_EQ(x[0].shift, 0);

    // A letter within it makes Alt+letter.
    EXPECT_TRUE(d.feed("\x1b", 2000).empty());
    // 20 ms after the ESC and so inside the 50, which makes the two bytes one keystroke.
    const auto altX = d.feed("x", 2020);
    ASSERT_EQ(altX.size(), 1u);
    EXPECT_EQ(altX[0].key.word(), 0x2D00);
    EXPECT_EQ(altX[0].shift, A);
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    Decoder d;
    // The modifier is cut off from its sequence; only both reads together make "CSI 1;5A",
    // Ctrl+Up.
    EXPECT_TRUE(d.feed("\x1b[1;", 0).empty());
    const auto up = d.feed("5A", 10);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].key.word(), 0x8DE0);

    // An unfinished CSI that times out is Alt+'[' and the bytes that came after it.
    EXPECT_TRUE(d.feed("\x1b[", 100).empty());
    std::vector<Decoded> got;
    for (const InputEvent& e : d.expire(200)) got.push_back({e.key.word(), e.shift});
    // 1Ah is the scan code of the '[' key, and Alt makes the character 00h.
    EXPECT_EQ(got, (std::vector<Decoded>{{0x1A00, A}}));
}

// Characters outside code page 932 get codes of the user-defined area from the DOS state.
class OneUserChar : public UserCharLookup {
public:
    // The reverse of codeFor for the one pair this class knows; an empty string means that the
    // code has no glyph.
    std::string glyph(std::uint16_t code) const override { return code == 0xF040 ? "\xF0\x9F\x98\x80" : ""; }
    // 0 means no code. The test's neighbouring character, which ends in 81h, gets 0 and gives no
    // keystroke.
    std::uint16_t codeFor(std::string_view utf8) const override { return utf8 == "\xF0\x9F\x98\x80" ? 0xF040 : 0; }
};

TEST(KeyDecoder, Utf8TextArrivesAsShiftJisBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Decoded> want;
    };
    // Each byte of the Shift-JIS code is a keystroke of its own with scan code 00h: the first
    // kanji is 93FAh and arrives as 0093h, 00FAh. The zero scan code keeps a trail byte apart from
    // a key with the same character: 005Ch here, 2B5Ch for the backslash key. A user-defined code
    // is split in the same way, F040h into F0h and 40h.
    const Case cases[] = {
        {"kanji: lead and trail byte", "\xE6\x97\xA5\xE6\x9C\xAC", {{0x0093, 0}, {0x00FA, 0}, {0x0096, 0}, {0x007B, 0}}},
        {"hiragana", "\xE3\x81\x82", {{0x0082, 0}, {0x00A0, 0}}},
        {"half-width katakana: one byte", "\xEF\xBD\xB1", {{0x00B1, 0}}},
        {"full-width tilde", "\xEF\xBD\x9E", {{0x0081, 0}, {0x0060, 0}}},
        {"trail byte 5Ch (so)", "\xE3\x82\xBD", {{0x0083, 0}, {0x005C, 0}}},
        {"lead byte E0h stays a character", "\xE6\xBC\xA2", {{0x008A, 0}, {0x00BF, 0}}},
        {"yen sign is the backslash", "\xC2\xA5", {{0x005C, 0}}},
        {"outside the code page, user-defined code", "\xF0\x9F\x98\x80", {{0x00F0, 0}, {0x0040, 0}}},
        {"outside the code page, no code", "\xF0\x9F\x98\x81", {}},
        {"invalid UTF-8 is dropped", "\xFF" "a", {{0x1E61, 0}}},
        {"ESC prefix: Alt with the text", "\x1b\xE3\x81\x82", {{0x0082, A}, {0x00A0, A}}},
    };
    // Declared outside the loop so that it outlives the decoders that are given its address.
    OneUserChar user;
    for (const Case& c : cases) {
        Decoder d(&user);
        EXPECT_EQ(d.keys(c.bytes), c.want) << c.what;
    }
    // A character split between two reads.
    Decoder d;
    // Two of three bytes: the decoder keeps them and reports nothing until the last one completes
    // the character.
    EXPECT_TRUE(d.feed("\xE6\x97", 0).empty());
    const auto rest = d.feed("\xA5", 5);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].key.word(), 0x0093);
    EXPECT_EQ(rest[1].key.word(), 0x00FA);
}

TEST(KeyDecoder, BracketedPasteIsTextOnly) {
    // In the first input CR, LF, ESC and TAB inside the paste vanish, while the letters and the
    // hiragana pass. Only the CR behind the end marker becomes ENTER, 1C0Dh.
    Decoder d;
    // Line ends and other controls inside a paste never act as keys.
    EXPECT_EQ(d.keys("\x1b[200~a\r\nB\x1b\t\xE3\x81\x82\x1b[201~\r"),
              (std::vector<Decoded>{{0x1E61, 0}, {0x3042, S}, {0x0082, 0}, {0x00A0, 0}, {0x1C0D, 0}}));
    // The end marker split across reads.
    Decoder e;
    // The x is delivered at once, but the beginning of the end marker is held back, as it may
    // still turn out to be one.
    EXPECT_EQ(e.feed("\x1b[200~x\x1b[20", 0).size(), 1u);
    const auto after = e.feed("1~y", 5);
    // Only the y is left: had the marker not been joined across the reads, "1~" would have come
    // through as text.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].key.word(), 0x1579);
    // A paste that never ends stops being one after a second of silence.
    Decoder lost;
    EXPECT_EQ(lost.feed("\x1b[200~ab", 0).size(), 2u);
    // A paste has a deadline even when no bytes are held back, so a lost end marker cannot swallow
    // ENTER for good.
    ASSERT_TRUE(lost.raw().deadline().has_value());
    // The CR gives no event but counts as input, so the second of silence starts anew: 500 + 1000
    // = 1500, which is why 1499 is still too early.
    EXPECT_TRUE(lost.feed("\r", 500).empty());
    EXPECT_TRUE(lost.expire(1499).empty());
    lost.expire(1500);
    EXPECT_FALSE(lost.raw().deadline().has_value());
    const auto enter = lost.feed("\r", 1600);
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0].key.word(), 0x1C0D);
}

TEST(KeyDecoder, KittyProtocol) {
    struct Case {
        const char* what;
        const char* bytes;
        std::vector<Decoded> want;
    };
    // The fields are "code:shifted;modifiers:event;text". The code stays that of the unshifted
    // key, so 'A' has to come from the text or the shifted code (65), not from 97. Event 2 is a
    // repeat and types again, 3 is a release and does not. The final byte matters as much as the
    // number: "CSI 13u" is Enter, "CSI 13~" is F3.
    const Case cases[] = {
        {"letter with text", "\x1b[97;;97u", {{0x1E61, 0}}},
        {"Shift+letter with text", "\x1b[97;2;65u", {{0x1E41, S}}},
        {"Shift+letter, shifted key only", "\x1b[97:65;2u", {{0x1E41, S}}},
        {"Ctrl+letter", "\x1b[97;5u", {{0x1E01, C}}},
        {"Ctrl+Shift+letter", "\x1b[97;6u", {{0x1E01, C | S}}},
        {"Alt+letter", "\x1b[97;3u", {{0x1E00, A}}},
        {"Alt+digit", "\x1b[49;3u", {{0x7800, A}}},
        {"release ignored", "\x1b[97;1:3u", {}},
        {"repeat is a keystroke", "\x1b[97;1:2;97u", {{0x1E61, 0}}},
        {"Enter", "\x1b[13u", {{0x1C0D, 0}}},
        {"Ctrl+Enter", "\x1b[13;5u", {{0x1C0A, C}}},
        {"Tab", "\x1b[9u", {{0x0F09, 0}}},
        {"Shift+Tab", "\x1b[9;2u", {{0x0F00, S}}},
        {"Ctrl+Tab", "\x1b[9;5u", {{0x9400, C}}},
        {"Backspace", "\x1b[127u", {{0x0E08, 0}}},
        {"Escape", "\x1b[27u", {{0x011B, 0}}},
        {"F3", "\x1b[13~", {{0x3D00, 0}}},
        {"Ctrl+F3", "\x1b[13;5~", {{0x6000, C}}},
        {"F1", "\x1b[P", {{0x3B00, 0}}},
        {"Ctrl+Up", "\x1b[1;5A", {{0x8DE0, C}}},
        {"Up released", "\x1b[1;1:3A", {}},
        {"PageDown released", "\x1b[6;1:3~", {}},
        {"keypad Enter", "\x1b[57414u", {{0x1C0D, 0}}},
        {"kanji text", "\x1b[26085;;26085u", {{0x0093, 0}, {0x00FA, 0}}},
        {"space", "\x1b[32;;32u", {{0x3920, 0}}},
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.keys(c.bytes), c.want) << c.what;
    }
}

TEST(KeyDecoder, KittyModifierKeysAloneChangeTheShiftState) {
    // One decoder for all the steps and the two keys after them, because held modifiers carry over
    // between reports. The last key has the parameter 65 = 1 + 64, Caps Lock without Shift, and
    // the expected 0040h shows that right Shift no longer counts although its release was never
    // reported.
    Decoder d;
    struct Step {
        const char* bytes;
        std::uint16_t held;
    };
    // The side comes from the key number, since the parameter has only one bit for each modifier.
    // Left Shift (0002h) and right Ctrl (0404h) add up to 0406h. On a release the parameter can
    // still contain the key that goes up: 6 = 1 + 1 + 4 includes Shift, yet event 3 has to clear
    // it.
    const Step steps[] = {
        {"\x1b[57441;2u", 0x0002},         // left Shift down
        {"\x1b[57448;6u", 0x0406},         // right Ctrl down as well
        {"\x1b[57441;6:3u", 0x0404},       // left Shift up
        {"\x1b[57448;1:3u", 0x0000},       // right Ctrl up
        {"\x1b[57447;2u", 0x0001},         // right Shift down
    };
    for (const Step& s : steps) {
        const auto events = d.feed(s.bytes);
        // The + 1 skips the ESC, so that the failure message does not send a control sequence to
        // the terminal.
        ASSERT_EQ(events.size(), 1u) << s.bytes + 1;
        EXPECT_EQ(events[0].kind, InputEvent::Kind::Shift);
        EXPECT_EQ(events[0].shift, s.held) << s.bytes + 1;
    }
    // A key pressed while right Shift is held reports that side.
    EXPECT_EQ(d.keys("\x1b[97;2;65u"), (std::vector<Decoded>{{0x1E41, 0x0001}}));
    // Caps Lock's state comes with every key.
    EXPECT_EQ(d.keys("\x1b[97;65;97u"), (std::vector<Decoded>{{0x1E61, 0x0040}}));
}

TEST(KeyDecoder, SgrMouseReports) {
    // Shared by all steps: a report names one button, and the decoder has to remember the others
    // that are still down.
    Decoder d;
    struct Step {
        const char* bytes;
        MouseStatus want;
    };
    // Cells count from 1 and become pixels of 8 by 8: column 10, row 5 gives (10 - 1) * 8 = 72 and
    // (5 - 1) * 8 = 32. The button numbers differ from the mask bits: 0 is left (0001h), 1 middle
    // (0004h), 2 right (0002h). Added to the number are 16 for Ctrl, 32 for motion and 64 for the
    // wheel, so 16 is still the left button. A final M is a press, m a release.
    const Step steps[] = {
        {"\x1b[<0;10;5M", {0x0001, 72, 32}},   // left press at column 9, row 4
        {"\x1b[<32;11;5M", {0x0001, 80, 32}},  // drag
        {"\x1b[<2;11;5M", {0x0003, 80, 32}},   // right press too
        {"\x1b[<0;11;5m", {0x0002, 80, 32}},   // left release
        {"\x1b[<2;1;1m", {0x0000, 0, 0}},      // right release at the corner
        {"\x1b[<1;3;3M", {0x0004, 16, 16}},    // middle press
        {"\x1b[<1;3;3m", {0x0000, 16, 16}},
        {"\x1b[<64;4;4M", {0x0000, 24, 24}},   // wheel: no button
        {"\x1b[<16;2;2M", {0x0001, 8, 8}},     // Ctrl+left press
    };
    for (const Step& s : steps) {
        const auto events = d.feed(s.bytes);
        ASSERT_EQ(events.size(), 1u) << s.bytes + 1;
        EXPECT_EQ(events[0].kind, InputEvent::Kind::Mouse);
        EXPECT_EQ(events[0].mouse, s.want) << s.bytes + 1;
    }
}

}  // namespace
}  // namespace vx::host
