// The renderer's output read back through a terminal emulator (libvterm): what a user would see.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/host/renderer.h"

namespace vx::host {
namespace {

// Draws a text buffer through the renderer into a libvterm screen and checks the picture that
// results, along with how many bytes it took. Fixture ties the parts together: a test edits buf,
// show() renders it to a string, feeds that string to the emulator and hands it back. The renderer
// and the emulated screen live as long as the fixture, so a second show() tests the step from one
// picture to the next. Buffer positions are column first, while the emulator's cells are addressed
// row first.
class Screen {
public:
    Screen(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        state_ = vterm_obtain_state(vt_);
        // libvterm takes a plain C function pointer, so the lambda captures nothing and finds its
        // object through user, which is the this pointer registered below. The Screen must
        // therefore stay at the address where it was built.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
            auto* self = static_cast<Screen*>(user);
            if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = val->boolean;
            if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = val->number;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // The reset comes after the callbacks are registered, so the cursor properties it sets
        // already reach cursorVisible and cursorShape.
        vterm_screen_reset(screen_, 1);
    }
    // The screen and state layers belong to vt_ and go with it; they must not be freed on their
    // own.
    ~Screen() { vterm_free(vt_); }
    void feed(std::string_view s) {
        vterm_input_write(vt_, s.data(), s.size());
        vterm_screen_flush_damage(screen_);
    }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, {row, col}, &c);
        return c;
    }
    // The cell's first code point. An erased cell reads as 0 in libvterm, so an expectation of ' '
    // asks for a space that was really written.
    std::uint32_t ch(int row, int col) const { return cell(row, col).chars[0]; }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(state_, &p);
        return p;
    }
    bool cursorVisible = true;
    int cursorShape = 0;

private:
    VTerm* vt_;
    VTermScreen* screen_;
    VTermState* state_;
    VTermScreenCallbacks callbacks_{};
};

// The span only borrows the characters. A temporary string passed in lives until the end of the
// full statement, which covers the writeString call it is used in.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Fixture {
    Fixture(int cols, int rows, const UserCharLookup* user = nullptr)
        : buf(cols, rows), renderer(cp932, user), screen(rows, cols) {}
    // Renders and shows the result on the screen; returns the bytes written.
    std::string show() {
        std::string out;
        renderer.render(buf, out);
        screen.feed(out);
        return out;
    }
    // Members are built in this order, and renderer's constructor is given cp932, so cp932 has to
    // stay above it.
    Cp932 cp932;
    TextBuffer buf;
    Renderer renderer;
    Screen screen;
};

// The low half of the attribute is the foreground, the high half the background. PC colours keep
// blue in bit 0 and red in bit 2, terminal palettes the other way round, so those bits swap: 1Eh
// has foreground 14 (1110b), which becomes 11 (1011b), and background 1, which becomes 4.
TEST(Renderer, SixteenColoursWithBrightBackgroundAndNeverTheDefault) {
    struct Case {
        std::uint8_t attr;
        int fg, bg;  // terminal palette indexes
    };
    const Case cases[] = {
        {0x07, 7, 0},  {0x1E, 11, 4}, {0x00, 0, 0},  {0xC7, 7, 9},
        {0x81, 4, 8},  {0x4A, 10, 1}, {0x3C, 9, 6},  {0xF0, 0, 15},
        {0x62, 2, 3},  {0x5D, 13, 5}, {0x2B, 14, 2}, {0x79, 12, 7},
    };
    Fixture f(16, 2);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        f.buf.writeString({static_cast<std::uint8_t>(i), 0}, cases[i].attr, bytes("x"));
    f.show();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const VTermScreenCell c = f.screen.cell(0, static_cast<int>(i));
        // A VTermColor is a union, so idx means something only once the colour is known to be
        // indexed.
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg)) << i;
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.bg)) << i;
        EXPECT_EQ(c.fg.indexed.idx, cases[i].fg) << "attr " << int(cases[i].attr);
        EXPECT_EQ(c.bg.indexed.idx, cases[i].bg) << "attr " << int(cases[i].attr);
        // Bit 7 of the attribute has to arrive as a bright background, as C7h does with index 9,
        // and not as blinking; bright foregrounds likewise must not rely on bold.
        EXPECT_FALSE(c.attrs.bold || c.attrs.blink);
    }
    // Blank cells too carry explicit colours.
    for (int col = 0; col < 16; ++col) {
        const VTermScreenCell c = f.screen.cell(1, col);
        EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) << col;
        EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) << col;
    }
}

TEST(Renderer, LineDrawingCharacters) {
    Fixture f(8, 1);
    // The length is given because the 00h byte would otherwise end the string, and the literal is
    // split because the A would be read as another hex digit of \x00.
    f.buf.writeString({0, 0}, 0x07, bytes(std::string_view("\x01\x02\x03\x04\x05\x06\x00" "A", 8)));
    f.show();
    const std::uint32_t want[] = {0x250C, 0x2510, 0x2514, 0x2518, 0x2502, 0x2500, ' ', 'A'};
    for (int col = 0; col < 8; ++col) EXPECT_EQ(f.screen.ch(0, col), want[col]) << col;
}

// Supplies UTF-8 for two user-defined codes, one glyph a single column wide and one two columns
// wide. Other codes reach the last return; the test below expects such a code, F042h, as two
// question marks.
class Stars : public UserCharLookup {
public:
    std::string glyph(std::uint16_t code) const override {
        if (code == 0xF040) return "\xE2\x98\x85";      // a narrow star
        if (code == 0xF041) return "\xF0\x9F\x98\x80";  // a wide emoji
        return "";
    }
};

// Each byte owns one column, so a pair must fill exactly two whatever its glyph's width. The
// narrow star for F040h starts at column 12 and E still lands on 14. The lone lead byte at 21 is
// followed by a blank, which cannot complete a pair, and shows as one question mark.
TEST(Renderer, DoubleByteAndKatakanaKeepColumnsExact) {
    Stars stars;
    Fixture f(24, 1, &stars);
    // A 日本 B ｱｲ C ① D <F040> E <F041> F <F042> G <lone lead>
    f.buf.writeString({0, 0}, 0x07,
                      bytes("A\x93\xFA\x96\x7B" "B\xB1\xB2" "C\x87\x40" "D\xF0\x40" "E\xF0\x41" "F\xF0\x42" "G\x81"));
    f.show();
    struct Expect {
        int col;
        std::uint32_t ch;
    };
    const Expect want[] = {
        {0, 'A'},     {1, 0x65E5}, {3, 0x672C}, {5, 'B'},  {6, 0xFF71}, {7, 0xFF72},
        {8, 'C'},     {9, 0x2460}, {11, 'D'},   {12, 0x2605}, {14, 'E'}, {15, 0x1F600},
        {17, 'F'},    {18, '?'},   {19, '?'},   {20, 'G'},  {21, '?'},
    };
    for (const Expect& e : want) EXPECT_EQ(f.screen.ch(0, e.col), e.ch) << "column " << e.col;
    EXPECT_EQ(f.screen.cell(0, 1).width, 2);
}

TEST(Renderer, WritesOnlyWhatChanged) {
    Fixture f(80, 25);
    f.buf.setCursorShape(kCursorHidden);
    for (int r = 0; r < 25; ++r)
        f.buf.writeString({0, static_cast<std::uint8_t>(r)}, static_cast<std::uint8_t>(0x17 + r),
                          bytes(std::string(80, static_cast<char>('A' + r % 26))));
    const std::string full = f.show();
    // 80 by 25 is 2000 cells of at least one byte each, and the colour changes come on top.
    EXPECT_GT(full.size(), 2000u);
    EXPECT_TRUE(f.show().empty());  // nothing changed, nothing written

    f.buf.writeString({40, 12}, 0x4F, bytes("xy"));
    const std::string two = f.show();
    // Forty bytes leave room for a cursor move, a colour change and two letters, but not for an
    // 80-column row written again.
    EXPECT_LT(two.size(), 40u) << two.size();
    EXPECT_EQ(f.screen.ch(12, 39), 'M');
    EXPECT_EQ(f.screen.ch(12, 40), 'x');
    EXPECT_EQ(f.screen.ch(12, 41), 'y');
    EXPECT_EQ(f.screen.ch(12, 42), 'M');
    // Attribute 4Fh has PC background 4, red, which is terminal index 1.
    EXPECT_EQ(f.screen.cell(12, 40).bg.indexed.idx, 1);

    // After invalidate() every cell is written again.
    f.renderer.invalidate();
    EXPECT_GT(f.show().size(), 2000u);
}

// A buffer cell can look different on screen although its own byte is unchanged, because its
// neighbour decides whether it is half of a pair. Comparing cells byte by byte would miss that.
TEST(Renderer, ReplacingHalfOfAPairRedrawsTheOtherHalf) {
    Fixture f(6, 1);
    f.buf.writeString({1, 0}, 0x07, bytes("\x82\xA0" "z"));
    f.show();
    EXPECT_EQ(f.screen.ch(0, 1), 0x3042u);
    // Only the lead byte 82h in column 1 is replaced. A0h stays in column 2, but it was the right
    // half of a wide character and now has to be drawn by itself.
    f.buf.writeString({1, 0}, 0x07, bytes("x"));
    f.show();
    EXPECT_EQ(f.screen.ch(0, 1), 'x');
    EXPECT_EQ(f.screen.ch(0, 2), '?');  // the trail byte on its own
    EXPECT_EQ(f.screen.ch(0, 3), 'z');
    // A pair written over the lone byte and the next cell.
    f.buf.writeString({2, 0}, 0x07, bytes("\x93\xFA"));
    f.show();
    EXPECT_EQ(f.screen.ch(0, 1), 'x');
    EXPECT_EQ(f.screen.ch(0, 2), 0x65E5u);
    // The new pair covers columns 2 and 3, replacing the z as well, and must not spill into column
    // 4.
    EXPECT_EQ(f.screen.ch(0, 4), ' ');
}

TEST(Renderer, CursorFollowsTheBios) {
    Fixture f(20, 5);
    f.buf.setCursorShape(0x0607);
    f.buf.setCursorPos({7, 3});
    f.show();
    EXPECT_TRUE(f.screen.cursorVisible);
    EXPECT_EQ(f.screen.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_EQ(f.screen.cursor().row, 3);
    EXPECT_EQ(f.screen.cursor().col, 7);

    // The high byte is the first scan line and the low byte the last: 0607h is a thin line at the
    // bottom, 0007h fills the cell and becomes a block.
    f.buf.setCursorShape(0x0007);
    f.buf.setCursorPos({0, 0});
    // Drawing this letter takes the terminal's cursor to row 4, so the renderer has to put it back
    // at the BIOS position after the cells are written.
    f.buf.writeString({10, 4}, 0x07, bytes("q"));
    f.show();
    EXPECT_EQ(f.screen.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(f.screen.cursor().row, 0);
    EXPECT_EQ(f.screen.cursor().col, 0);

    f.buf.setCursorShape(kCursorHidden);
    f.show();
    EXPECT_FALSE(f.screen.cursorVisible);
}

TEST(Renderer, PaletteRegistersBecomeTerminalColours) {
    Fixture f(4, 1);
    f.show();
    std::string out;
    // Registers hold 6-bit values and the terminal gets 8-bit ones, v * 255 / 63 rounded down: 10h
    // gives 64 (40h), 20h gives 129 (81h) and 3Fh gives 255 (ffh).
    f.buf.setPaletteRegister(0, 0x10, 0x20, 0x3F);
    f.buf.setPaletteRegister(1, 0, 0, 0x3F);  // PC blue is the terminal's colour 4
    f.renderer.render(f.buf, out);
    EXPECT_NE(out.find("\x1b]4;0;rgb:40/81/ff\x1b\\"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b]4;4;rgb:00/00/ff\x1b\\"), std::string::npos) << out;
    // Emptied so that the next check speaks for the second render alone: a palette already sent is
    // not sent again.
    out.clear();
    f.renderer.render(f.buf, out);
    EXPECT_TRUE(out.empty());
}

// Drawn step by step, with colours sent only where they change, short runs written again and
// cursor steps along a row, the picture must be the one a fresh renderer draws in one go.
TEST(Renderer, StepwiseDrawingShowsWhatAFreshDrawingShows) {
    Fixture f(40, 8);
    f.buf.setCursorShape(kCursorHidden);
    // The fixed seed makes a failing round come back at the same number in every run.
    std::mt19937 rng(12345);
    const std::string glyphs = std::string("ab. -_XYZ") + '\x05' + '\x06';
    for (int round = 0; round < 300; ++round) {
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const auto col = static_cast<std::uint8_t>(rng() % 40);
            const auto row = static_cast<std::uint8_t>(rng() % 8);
            // Few attributes, so that neighbours often share one colour and differ in the other.
            static constexpr std::uint8_t kAttrs[] = {0x07, 0x17, 0x1F, 0x70, 0x0F, 0x3E, 0x30};
            const std::uint8_t attr = kAttrs[rng() % std::size(kAttrs)];
            std::string text(1 + rng() % 5, ' ');
            for (char& ch : text) ch = glyphs[rng() % glyphs.size()];
            // writeString goes on in the next row, so the text is cut at the right edge: five
            // characters at column 38 become two.
            if (col + text.size() > 40) text.resize(40 - col);
            f.buf.writeString({col, row}, attr, bytes(text));
        }
        f.show();
        // Built anew each round, so this renderer remembers no earlier picture, while f.renderer
        // carries its idea of the screen through all 300 rounds. A wrong assumption there shows up
        // as a differing cell.
        Cp932 cp932;
        Renderer fresh(cp932);
        Screen whole(8, 40);
        std::string out;
        fresh.render(f.buf, out);
        whole.feed(out);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 40; ++c) {
                const VTermScreenCell a = f.screen.cell(r, c);
                const VTermScreenCell b = whole.cell(r, c);
                ASSERT_EQ(a.chars[0], b.chars[0]) << "round " << round << " at " << r << "," << c;
                ASSERT_EQ(a.fg.indexed.idx, b.fg.indexed.idx) << "round " << round << " at " << r << "," << c;
                ASSERT_EQ(a.bg.indexed.idx, b.bg.indexed.idx) << "round " << round << " at " << r << "," << c;
            }
        }
    }
}

}  // namespace
}  // namespace vx::host
