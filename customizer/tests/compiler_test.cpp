/*
 * Compiles short texts held in memory and compares the block, the messages and the counters with
 * values worked out by hand. Most tests go through compile(), which starts from a fresh block each
 * time, so one case cannot affect the next; macros are read back with macroWords(). The state
 * tests drive a ConfigCompiler directly, because they need one block to live through two
 * compilations or a path that cannot be opened. Expected addresses rest on tables growing up from
 * kPoolStart and strings growing down from 50ECh, so a change in the order of allocation shows up
 * here as different numbers.
 */
#include "customizer/compiler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/macro_code.h"

namespace vx {
namespace {

constexpr int kWinDosV = 3;  // the machine of vxwv

// What remains of one compilation. The counters are copied out because the compiler itself is gone
// when compile() returns.
struct Compiled {
    ConfigArea area = ConfigArea::start();
    std::string messages;
    int errors = 0;
    std::uint16_t freeSpace = 0;
    std::uint16_t tableFront = 0;
};

Compiled compile(std::string_view text, int machine = kWinDosV) {
    Compiled r;
    std::ostringstream out;
    ConfigCompiler c(r.area, out);
    r.errors = c.compileText(text, machine);
    r.messages = out.str();
    r.freeSpace = c.freeSpace();
    r.tableFront = c.tableFront();
    return r;
}

// Returns the words from `address` up to and including the closing 0. The range check stops at the
// end of the block if no 0 comes. An operand word of 0 would also end the list early, so the cases
// below use word operands other than 0.
std::vector<std::uint16_t> macroWords(const ConfigArea& a, std::uint16_t address) {
    std::vector<std::uint16_t> w;
    for (std::uint16_t pos = address; addressInBlock(pos, 2); pos = static_cast<std::uint16_t>(pos + 2)) {
        w.push_back(a.wordAt(pos));
        if (w.back() == 0) break;
    }
    return w;
}

// Address of the keyword's field in the block, used to work out the address words of macro
// operations and to read raw fields.
std::uint16_t at(Keyword k) { return keywordInfo(k).address; }

// ---- One-line values ------------------------------------------------------------------------

TEST(CompilerValues, Numbers) {
    struct Case { const char* text; std::uint16_t expected; };
    // Values are 16 bits wide: -1 is FFFFh and 70000 wraps to 70000 - 65536 = 4464. A quoted E0h
    // is sign-extended to FFE0h. A value that is absent or unreadable gives FFFFh without an
    // error, while a bare B is a binary number without digits, 0. Reading stops at the first
    // character that does not fit, so 12abc is 12. A minus before a colour name has no effect, and
    // blanks inside the keyword are ignored.
    const Case cases[] = {
        {"X_sort = 12", 12},        {"X_sort=h1F", 0x1F},       {"X_sort = HfF", 0xFF},
        {"X_sort = b101", 5},       {"X_sort = B", 0},          {"X_sort = -1", 0xFFFF},
        {"X_sort = - 2", 0xFFFE},   {"X_sort = 'A'", 0x41},     {"X_sort = '\xE0'", 0xFFE0},
        {"X_sort = 70000", 4464},   {"X_sort =", 0xFFFF},       {"X_sort = nonsense", 0xFFFF},
        {"X_sort = _CYA", 0x0B},    {"X_sort = -R_CYA", 0xB0},  {"X_sort = 12abc", 12},
        {" X_ so rt = 7", 7},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.area.X_sort(), c.expected) << c.text;
        EXPECT_EQ(r.errors, 0) << c.text;
    }
}

TEST(CompilerValues, ColourNamesFollowTheMachinesRow) {
    struct Case { int machine; std::uint16_t cya; std::uint16_t rcya; };
    // The row is the machine index / 2, so these machines reach rows 0, 1, 2, 3, 5, 6 and 8. Each
    // name is read both as a one-line value and as an item of a byte block, and the two must
    // agree.
    const Case cases[] = {{0, 0xA1, 0xA5}, {3, 0x0B, 0xB0}, {4, 0x0B, 0x30}, {7, 0x07, 0x70},
                          {11, 0x05, 0x45}, {12, 0x24, 0x2E}, {16, 0x50, 0x54}};
    for (const Case& c : cases) {
        const Compiled r = compile("C_winbox = _CYA\nC_vfile = R_CYA\nColor = {\n_CYA, R_CYA\n}\n", c.machine);
        EXPECT_EQ(r.area.C_winbox(), c.cya) << c.machine;
        EXPECT_EQ(r.area.C_vfile(), c.rcya) << c.machine;
        EXPECT_EQ(r.area.Color()[0], c.cya) << c.machine;
        EXPECT_EQ(r.area.Color()[1], c.rcya) << c.machine;
    }
}

TEST(CompilerValues, Flags) {
    struct Case { const char* text; Keyword k; bool on; std::uint16_t word; };
    // Start values: option word 1 = A1CFh, option word 2 = 0006h.
    const Case cases[] = {
        {"X_time = 1", Keyword::X_time, true, 0xA1DF},   {"X_beep = 0", Keyword::X_beep, false, 0xA1CE},
        {"X_hist = 0", Keyword::X_hist, false, 0xA0CF},  {"X_time = 7", Keyword::X_time, true, 0xA1DF},
        {"X_time =", Keyword::X_time, true, 0xA1DF},     {"X_mouse = 1", Keyword::X_mouse, true, 0x8006},
        {"X_swin = 0", Keyword::X_swin, false, 0x0004},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.area.flag(c.k), c.on) << c.text;
        EXPECT_EQ(r.area.wordAt(at(c.k)), c.word) << c.text;
    }
}

TEST(CompilerValues, StringsAndComments) {
    struct Case { const char* text; std::string_view expected; };
    const Case cases[] = {
        {"X_tmpf =   FILES.$$$", "FILES.$$$"},
        {"X_tmpf = a b  ; comment", "a b  "},          // blanks before a comment are kept
        {"X_tmpf = 100%; more", "100%; more"},         // ';' after '%' is text
        {"X_tmpf = it';s", "it';s"},                    // ';' after a quote is text
        {"X_tmpf = a\tb\t", "ab"},                     // tabs are removed
        {"X_tmpf =", ""},
        {"X_tmpf = x\r\n", "x"},                        // text mode: CR LF is a line end
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.area.X_tmpf(), c.expected) << c.text;
    }
    // The text alone cannot show this: an empty value must refer to the shared empty string and
    // not take a pool byte of its own.
    EXPECT_EQ(compile("X_tmpf =").area.pointer(Keyword::X_tmpf), kEmptyString);
}

TEST(CompilerValues, LabelLines) {
    struct Case { const char* text; std::string_view expected; };
    // Text between two '%' is a number or colour name and becomes the byte 01h followed by the
    // value's low byte; what follows the number up to the closing '%' is dropped. A lone '%' at
    // the end has no number, so FFFFh leaves FFh. Blanks after '=' are kept, unlike in X_tmpf.
    const Case cases[] = {
        {"F_main =  %R_CYA% Help %_CYA% eXec", "  \x01\xB0 Help \x01\x0B eXec"},
        {"F_main =%12%x%h41 ignored%y", "\x01\x0Cx\x01\x41y"},
        {"F_main = a%R_CYA", " a\x01\xB0"},  // no closing '%': the escape ends with the line
        {"F_main = a%", " a\x01\xFF"},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.area.F_main(), c.expected) << c.text;
    }
}

TEST(CompilerValues, ExtensionList) {
    const Compiled r = compile("X_view4 = c,h,cpp ,tar.gz,a.b.c");
    const ExtensionList x = r.area.X_view4();
    ASSERT_EQ(x.size(), 5u);
    // Reverse order of the text; one '.' added per '.'.
    EXPECT_EQ(x[0], "..A.B.C");
    EXPECT_EQ(x[1], ".TAR.GZ");
    EXPECT_EQ(x[2], "CPP");
    EXPECT_EQ(x[4], "C");
    // The list ends at an empty string placed first (just below 50ECh).
    EXPECT_EQ(r.area.byteAt(0x50EB), 0);
    // A blank after ',' gives an empty item, which ends the list as the launcher reads it.
    EXPECT_EQ(compile("X_view4 = c, h").area.X_view4().size(), 0u);
}

// ---- Macros ---------------------------------------------------------------------------------

TEST(CompilerMacros, WordsOfEachOperationKind) {
    // X_beep and X_func stand for the addresses of option words 1 and 2; the flags in the cases
    // lie in one of their bytes.
    const std::uint16_t w1 = at(Keyword::X_beep), w2 = at(Keyword::X_func), swid = at(Keyword::X_swid);
    struct Case { const char* text; std::vector<std::uint16_t> words; };
    // '^' adds 2000h and takes 40h off the character: C (43h) gives 2003h. Together with '&' the
    // character stays, so &^A is 6041h. An operation on a word field takes three words: code,
    // operand, address. One on a byte or a flag takes two, with the operand in the low byte of the
    // code. Setting a flag is an OR with its mask (6E10h for X_time), clearing it an AND with the
    // complement (72EFh). X_hist is bit 8 of its word, so it is addressed as bit 0 of the next
    // byte.
    const Case cases[] = {
        {"K_BS = a \\B ^C &D @E ~F", {0x1061, 0x1042, 0x2003, 0x4044, 0x0445, 0x0846, 0}},
        {"K_BS = ENTER F10 -- NULL", {0x000D, 0x010A, 0x01FF, 0x0100, 0}},
        {"K_BS = 'x' ';' ','", {0x1078, 0x003B, 0x002C, 0}},
        {"K_BS = ^a &^A ^[", {0x3021, 0x6041, 0x201B, 0}},
        {"K_BS = Hello", {0x0048, 0x1065, 0x106C, 0x106C, 0x106F, 0}},
        {"K_BS = T_width = 80", {0x7F00, 80, at(Keyword::T_width), 0}},
        {"K_BS = X_sort | h20", {0x6F00, 0x20, at(Keyword::X_sort), 0}},
        {"K_BS = X_sort & 3 X_sort ^ 1", {0x7300, 3, at(Keyword::X_sort), 0x6B00, 1, at(Keyword::X_sort), 0}},
        {"K_BS = X_time = 1", {0x6E10, w1, 0}},
        {"K_BS = X_time = 0", {0x72EF, w1, 0}},
        {"K_BS = X_time ^ 5", {0x6A10, w1, 0}},
        {"K_BS = X_time ^ 0", {0x6A00, w1, 0}},
        {"K_BS = X_hist = 0", {0x72FE, static_cast<std::uint16_t>(w1 + 1), 0}},
        {"K_BS = X_mouse = 1", {0x6E80, static_cast<std::uint16_t>(w2 + 1), 0}},
        {"K_BS = X_swid[2] = 50", {0x7E32, static_cast<std::uint16_t>(swid + 2), 0}},
        {"K_BS = Color [ 1 ] | h80 UP", {0x6E80, static_cast<std::uint16_t>(at(Keyword::Color) + 1), 0x0114, 0}},
        {"K_BS =", {0}},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.errors, 0) << c.text << r.messages;
        const std::uint16_t a = r.area.pointer(Keyword::K_BS);
        // Even an empty macro gets an address, that of a single 0 word; 0 in the field would mean
        // that no macro was stored.
        ASSERT_NE(a, 0) << c.text;
        EXPECT_EQ(macroWords(r.area, a), c.words) << c.text;
    }
}

TEST(CompilerMacros, CompiledOperationsPlayBackOnTheBlock) {
    Compiled r = compile("K_load = T_width = 132 X_mouse = 1 X_swid[1] = 20 X_beep = 0 DOWN");
    ConfigArea& a = r.area;
    std::uint16_t pos = a.pointer(Keyword::K_load);
    // readMacroStep moves `pos` on to the next step. The loop ends at DOWN, the first step that is
    // a key and not an operation.
    for (MacroStep s = readMacroStep(a, pos); s.kind == MacroStep::Kind::Operation; s = readMacroStep(a, pos))
        ASSERT_TRUE(applyMacroOperation(a, s));
    EXPECT_EQ(a.T_width(), 132);
    EXPECT_TRUE(a.X_mouse());
    EXPECT_EQ(a.X_swid()[1], 20);
    EXPECT_FALSE(a.X_beep());
    EXPECT_TRUE(a.X_back());  // the neighbouring bits are untouched
}

TEST(CompilerMacros, Errors) {
    struct Case { const char* text; const char* message; };
    // An array needs a closed index, a flag takes '=' and '^' but not '|' or '&', and strings and
    // tables cannot be changed from a macro at all. The messages are compared letter by letter, so
    // their spelling is part of what is tested.
    const Case cases[] = {
        {"K_BS = X_swid = 1", "Error   (  1L):Operand error\n"},
        {"K_BS = X_swid[1 = 1", "Error   (  1L):Operand error\n"},
        {"K_BS = X_sort + 1", "Error   (  1L):Operand error\n"},
        {"K_BS = X_time | 1", "Error   (  1L):Operand error\n"},
        {"K_BS = X_time & 1", "Error   (  1L):Operand error\n"},
        {"K_BS = X_tmpf = 1", "Error   (  1L):Unsurport\n"},
        {"K_BS = E_ret = 1", "Error   (  1L):Unsurport\n"},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.text);
        EXPECT_EQ(r.messages, c.message) << c.text;
        EXPECT_EQ(r.errors, 1) << c.text;
        // A macro with an error is not stored in part: the field keeps its 0.
        EXPECT_EQ(r.area.pointer(Keyword::K_BS), 0) << c.text;
    }
}

TEST(CompilerMacros, MacroBufferLimit) {
    // 767 keys and the 0 word fill the 768-word buffer exactly; one more key is refused.
    // An unquoted word that is no name is played letter by letter.
    const std::string exact = "K_BS =" + std::string(767, 'A');
    const std::string over = exact + "A";
    const Compiled ok = compile(exact);
    EXPECT_EQ(ok.errors, 0) << ok.messages;
    // The count includes the closing 0, as macroWords() returns it too.
    EXPECT_EQ(macroWords(ok.area, ok.area.pointer(Keyword::K_BS)).size(), 768u);
    const Compiled bad = compile(over);
    EXPECT_EQ(bad.messages, "Error   (  1L):Buffer over flow\n");
    EXPECT_EQ(bad.area.pointer(Keyword::K_BS), 0);
}

// ---- Blocks ---------------------------------------------------------------------------------

TEST(CompilerBlocks, AssociationRows) {
    const Compiled r = compile(
        "E_ret = {\n"
        "  W,SH,sh %C\n"
        "\n"
        "  EW?,??z, list %C, twice\n"
        "  12,readme.txt,view\n"
        "  ,,%v\n"
        "}\n");
    ASSERT_EQ(r.errors, 0) << r.messages;
    EXPECT_EQ(r.messages, "Warning (  4L):Unsupport ?\n");
    const AssocTable e = r.area.E_ret();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(e.closed());
    EXPECT_EQ(e[0].flags, 0x0002);
    EXPECT_EQ(r.area.stringAt(e[0].pattern), "SH");
    // The command is the rest of the row, so commas in it are text. Patterns are turned to upper
    // case, and those with a dot get another in front, as in X_view4.
    EXPECT_EQ(r.area.stringAt(e[0].command), "sh %C");
    EXPECT_EQ(e[1].flags, 0x0003);
    EXPECT_EQ(r.area.stringAt(e[1].pattern), "??Z");
    EXPECT_EQ(r.area.stringAt(e[1].command), " list %C, twice");  // leading blanks kept
    EXPECT_EQ(e[2].flags, 12);
    EXPECT_EQ(r.area.stringAt(e[2].pattern), ".README.TXT");
    EXPECT_EQ(e[3].pattern, kEmptyString);
    EXPECT_EQ(r.area.E_ret().address(), kPoolStart);
}

TEST(CompilerBlocks, MenuAndChoiceRows) {
    const Compiled r = compile(
        "M_sub = {\n"
        "  A, Title one ,W,cmd a\n"
        "  --,,,\n"
        "  ,,,\n"
        "  ,,,\n"
        "  \\F1,,40,x\n"
        "  ,,,\n"
        "}\n"
        "S_sort = {\n"
        "  0,Cancel,0,\n"
        "\n"
        "  1,Name -> ext,1,\n"
        "  ,,,\n"
        "}\n");
    ASSERT_EQ(r.errors, 0) << r.messages;
    // A ",,," row closes a menu. Two in a row therefore leave menu 1 empty, and the \F1 row falls
    // into menu 2.
    const MenuTable m = r.area.M_sub();
    const Menu m0 = m.menu(0);
    ASSERT_EQ(m0.size(), 2u);
    EXPECT_EQ(m0[0].key, 'A');
    EXPECT_EQ(r.area.stringAt(m0[0].title), " Title one ");
    EXPECT_EQ(m0[0].flags, 0x0002);
    EXPECT_EQ(r.area.stringAt(m0[0].command), "cmd a");
    EXPECT_EQ(m0[1].key, 0x01FF);
    EXPECT_EQ(m.menu(1).size(), 0u);  // the empty menu still counts
    ASSERT_EQ(m.menu(2).size(), 1u);
    EXPECT_EQ(m.menu(2)[0].key, 0x1101);
    EXPECT_EQ(m.menu(2)[0].flags, 40);
    const ChoiceArray s = r.area.S_sort();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(r.area.stringAt(s[1].title), "Name -> ext");
    EXPECT_EQ(s[1].flags, 1);
    // The closing row is stored as an entry with key 0 just after the last choice.
    EXPECT_EQ(s[2].key, 0);
    EXPECT_EQ(s[1].command, kEmptyString);
}

TEST(CompilerBlocks, KeymapRowsAndKeyCommands) {
    const Compiled r = compile(
        "A_main = {\n"
        "  PDOWN = \\DOWN\n"
        "  F5 = PDOWN\n"
        "  F9,W,vi %C\n"
        "  n = UP DOWN\n"
        "  X_sort = 1\n"
        "  ,skipped\n"
        "  E =\n"
        "}\n"
        "A_view = {\n"
        "  F1,,help\n"
        "  F2 = X_func ^ 1\n"
        "}\n");
    ASSERT_EQ(r.errors, 0) << r.messages;
    const Keymap k = r.area.A_main();
    // Five of the seven rows make entries: the one starting with X_sort names no key and the one
    // starting with ',' has none.
    ASSERT_EQ(k.size(), 5u);
    // A value of one plain key is stored directly as its key code. Longer ones go to the pool as a
    // macro, and the entry holds its address with bit 15 set; masking with 7FFFh gives the address
    // back.
    EXPECT_EQ(k.find(0x0110), 0x1117);
    EXPECT_EQ(k.find(0x0105), 0x0110);
    EXPECT_EQ(k.find(0x0109), 0x0200);
    EXPECT_EQ(k.find(0x0045), 0x0000);  // an empty macro maps to 0
    const std::uint16_t v = *k.find(0x106E);
    ASSERT_TRUE(v & 0x8000);
    EXPECT_EQ(macroWords(r.area, v & 0x7FFF), (std::vector<std::uint16_t>{0x0114, 0x0117, 0}));
    const Keymap view = r.area.A_view();
    // Command numbers start at 0200h and run on from one keymap to the next, so the first command
    // of A_view is 0201h.
    EXPECT_EQ(view.find(0x0101), 0x0201);
    EXPECT_TRUE(*view.find(0x0102) & 0x8000);  // an operation is always a macro reference
    // The key-command table is the last table, numbered across keymaps.
    const KeyCommandTable kc = r.area.keyCommands();
    EXPECT_EQ(r.area.keyCommandAddress(), r.tableFront - 2 * kKeyCommandSize);
    EXPECT_EQ(kc.entry(0)->flags, 0x0002);
    EXPECT_EQ(r.area.stringAt(kc.entry(0)->command), "vi %C");
    EXPECT_EQ(r.area.stringAt(kc.entry(1)->command), "help");
}

TEST(CompilerBlocks, ByteArrayRowsAndStringArrays) {
    const Compiled r = compile(
        "Drvmode = {\n"
        "  1, 2\n"
        "  255\n"
        "\n"
        "  h33 trailing text\n"
        "}\n"
        "S_error = {\n"
        "  first  \n"
        "\n"
        "third\n"
        "}\n");
    ASSERT_EQ(r.errors, 0) << r.messages;
    const auto d = r.area.Drvmode();
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 2);
    // The 255 stored nothing and took no place, and neither did the blank row, so 33h lands in
    // element 2. In S_error, by contrast, a blank row does take an element.
    EXPECT_EQ(d[2], 0x33);
    EXPECT_EQ(d[3], 0x10);  // untouched
    EXPECT_EQ(r.area.S_error(0), "first  ");
    EXPECT_EQ(r.area.S_error(1), "");
    EXPECT_EQ(r.area.S_error(2), "third");
    EXPECT_EQ(r.area.S_error(3), "");
    EXPECT_EQ(r.area.stringElement(Keyword::S_error, 3), "");
    // Elements are words, so offset 6 is element 3. Its field is still 0, yet the reader above
    // gives an empty string for it.
    EXPECT_EQ(r.area.wordAt(at(Keyword::S_error) + 6), 0);  // not reached: stays 0
}

TEST(CompilerBlocks, MacroListRowsArePositional) {
    const Compiled r = compile("K_macro = {\n  UP, DOWN\n\n  T_width = 80\n}\n");
    ASSERT_EQ(r.errors, 0) << r.messages;
    const MacroList l = r.area.K_macro();
    // The comma ends the macro, so DOWN is not part of it.
    EXPECT_EQ(macroWords(r.area, l.macro(0).address()), (std::vector<std::uint16_t>{0x0114, 0}));
    // The blank line takes a place of its own; otherwise T_width would move up to macro 1.
    EXPECT_EQ(macroWords(r.area, l.macro(1).address()), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(macroWords(r.area, l.macro(2).address()), (std::vector<std::uint16_t>{0x7F00, 80, at(Keyword::T_width), 0}));
    EXPECT_EQ(r.area.pointer(Keyword::K_macro), kPoolStart);
    // Three rows of one address word each make a table of 6 bytes, and the key-command table
    // follows it.
    EXPECT_EQ(r.area.keyCommandAddress(), kPoolStart + 6);
}

TEST(CompilerBlocks, SyntaxErrorsEndTheBlock) {
    struct Case { const char* text; int line; };
    const Case cases[] = {
        {"E_ret = {\n  W SH,x\n", 2},       {"E_ret = {\n  W, SH,x\n", 2},   {"E_ret = {\n  W,SH x\n", 2},
        {"M_exec = {\n  A B,c,d\n", 2},     {"M_exec = {\n  A,title\n", 2},  {"M_exec = {\n  A,t,W\n", 2},
        {"A_main = {\n  F1 F2\n", 2},       {"A_main = {\n  F1,W\n", 2},     {"Drvmode = {\n  1,2,\n", 2},
        {"S_copy = {\n  N,x\n", 2},         {"X_swid = {\n 1, -1\n", 2},
    };
    for (const Case& c : cases) {
        // After the faulty row the lines are statements again: X_sort is set.
        const std::string text = std::string(c.text) + "X_sort = 5\n}\n";
        const Compiled r = compile(text);
        // Exactly one message: neither the X_sort line nor the '}' left over after the broken
        // block may add another.
        EXPECT_EQ(r.messages, "Error   (  " + std::to_string(c.line) + "L):Syntax error\n") << c.text;
        EXPECT_EQ(r.errors, 1) << c.text;
        EXPECT_EQ(r.area.X_sort(), 5) << c.text;
    }
    // A keymap ended by an error has no closing pair: the next table follows directly.
    const Compiled k = compile("A_main = {\n  F1 = F2\n  F3 F4\nA_edit = {\n}\n");
    // One pair of key and value is two words, 4 bytes.
    EXPECT_EQ(k.area.pointer(Keyword::A_edit), kPoolStart + 4);
}

TEST(CompilerBlocks, FixedFieldsRefuseExtraRows) {
    struct Case { std::string text; };
    std::string manyErrors = "S_error = {\n";
    // Writes m0 to m91, 92 rows for 91 elements, so that m91 is the one refused.
    for (int i = 0; i < 92; ++i) manyErrors += "m" + std::to_string(i) + "\n";
    manyErrors += "}\n";
    const Case cases[] = {
        {"X_swid = {\n 1, 2, 3, 4\n}\n"},
        {"X_swid = {\n 1, 2\n 3\n 4\n}\n"},
        {"S_comp = {\n a,,1,\n b,,2,\n c,,3,\n d,,4,\n e,,5,\n f,,6,\n}\n"},
        {manyErrors},
    };
    for (const Case& c : cases) {
        Compiled r = compile(c.text + "X_sort = 5\n");
        EXPECT_EQ(r.errors, 1) << c.text << r.messages;
        EXPECT_NE(r.messages.find("):Buffer over flow"), std::string::npos) << c.text;
        EXPECT_EQ(r.area.X_sort(), 5);  // the block still ran to its '}'
    }
    // The fields next to the arrays are untouched.
    const Compiled r = compile("X_swid = {\n 1, 2, 3, 4\n}\n");
    // The refused fourth value would have landed in this field if it had been written past X_swid.
    EXPECT_EQ(r.area.X_fdt()[0], 0);
    const Compiled e = compile(manyErrors);
    EXPECT_EQ(e.area.S_error(90), "m90");
    EXPECT_EQ(e.area.wordAt(at(Keyword::S_copy)), 0);
}

TEST(CompilerBlocks, KeyCommandLimit) {
    std::string text = "A_main = {\n";
    for (int i = 0; i < 257; ++i) text += "F1,,c" + std::to_string(i) + "\n";
    text += "}\n";
    const Compiled r = compile(text);
    EXPECT_EQ(r.messages, "Error   (258L):Buffer over flow\n");
    EXPECT_EQ(r.area.A_main()[255].value, 0x02FF);
}

// ---- Sections -------------------------------------------------------------------------------

TEST(CompilerSections, HeadersSelectMachines) {
    struct Case { const char* header; bool forWinDosV; bool forPc; };
    // Several names on one line select any of their machines, and a leading '!' reverses the
    // result for the whole line: ![98][PC] covers everything but those two. Names must match in
    // case. An unclosed name after a complete one is ignored.
    const Case cases[] = {
        {"[ALL]", true, true},            {"[WinDOSV]", true, false},        {"[PC]", false, true},
        {"[98][WinDOSV]", true, false},   {"[98] [PC]", false, true},         {"![WinDOSV]", false, true},
        {"![98][PC]", true, false},       {"[windosv]", false, false},        {"[Unknown]", false, false},
        {"[PC] [WinDOSV", false, true},   {"[WinDOSV] trailing", true, false}, {"   [PC]", false, true},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("X_sort = 1\n") + c.header + "\nX_sort = 2\n";
        // The first X_sort line stands before any header and applies to all machines, so 1 remains
        // where the header hides the second.
        EXPECT_EQ(compile(text, kWinDosV).area.X_sort(), c.forWinDosV ? 2 : 1) << c.header;
        EXPECT_EQ(compile(text, 4).area.X_sort(), c.forPc ? 2 : 1) << c.header;
    }
    // A header without ']' leaves the current state alone.
    EXPECT_EQ(compile("[PC]\n[Win\nX_sort = 2\n").area.X_sort(), 31);
    EXPECT_EQ(compile("[ALL]\n[Win\nX_sort = 2\n").area.X_sort(), 2);
}

TEST(CompilerSections, HeaderInsideABlock) {
    // Rows for another machine are hidden, and an inactive '}' does not end the block.
    const char* text =
        "S_error = {\n"
        "all\n"
        "[PC]\n"
        "pc\n"
        "}\n"
        "[ALL]\n"
        "after\n"
        "}\n";
    const Compiled v = compile(text, kWinDosV);
    EXPECT_EQ(v.area.S_error(0), "all");
    EXPECT_EQ(v.area.S_error(1), "");  // the header line took an element
    EXPECT_EQ(v.area.S_error(2), "");  // so did the hidden lines
    // Counting from 0: all, [PC], pc, }, [ALL], after. Each hidden or header line takes one
    // element, which puts "after" at 5.
    EXPECT_EQ(v.area.S_error(5), "after");
    const Compiled p = compile(text, 4);
    // For this machine the first '}' is active and ends the block, so "after" is never stored.
    EXPECT_EQ(p.area.S_error(2), "pc");
    EXPECT_EQ(p.area.S_error(3), "");
}

// ---- Pool -----------------------------------------------------------------------------------

TEST(CompilerPool, StringsShareBySuffix) {
    const Compiled r = compile(
        "X_save = /home/user/FILES.$$$\n"
        "X_tmpf = FILES.$$$\n"
        "X_ssf = /home/user/FILES.$$$\n"
        "X_schr =\n"
        "X_shell = x\n");
    const std::uint16_t save = r.area.pointer(Keyword::X_save);
    // The path has 20 characters and a closing NUL, 21 bytes. FILES.$$$ is its tail, 11 characters
    // in, and needs no bytes of its own. X_shell adds 2 bytes below, which makes the 23 used in
    // all.
    EXPECT_EQ(save, 0x50EC - 21);
    EXPECT_EQ(r.area.pointer(Keyword::X_tmpf), save + 11);
    EXPECT_EQ(r.area.pointer(Keyword::X_ssf), save);
    EXPECT_EQ(r.area.pointer(Keyword::X_schr), kEmptyString);
    EXPECT_EQ(r.area.pointer(Keyword::X_shell), save - 2);
    EXPECT_EQ(r.freeSpace, 20000 - 23);
    EXPECT_EQ(r.area.byteAt(kEmptyString), 0);
}

TEST(CompilerPool, MacroAndExtensionBytesAreNeverShared) {
    // The macro's bytes are "A\0" as a string; a later string may share them, a later
    // macro with the same words may not.
    const Compiled r = compile("K_BS = A\nK_ren = A\nX_tmpf = A\n");
    const std::uint16_t bs = r.area.pointer(Keyword::K_BS), ren = r.area.pointer(Keyword::K_ren);
    EXPECT_EQ(bs, 0x50EC - 4);
    EXPECT_EQ(ren, 0x50EC - 8);
    EXPECT_EQ(r.area.pointer(Keyword::X_tmpf), ren);  // the first match from the lowest address
    // Two macros of two words each, 4 + 4 bytes; X_tmpf adds none.
    EXPECT_EQ(r.freeSpace, 20000 - 8);
}

TEST(CompilerPool, BufferOverflow) {
    std::string text = "E_ret = {\n";
    // All rows share the one string "c", so it is the growing table that fills the pool.
    for (int i = 0; i < 3500; ++i) text += ",,c\n";
    text += "}\nX_tmpf = abc\n";
    const Compiled r = compile(text);
    EXPECT_GT(r.errors, 0);
    EXPECT_NE(r.messages.find("):Buffer over flow\n"), std::string::npos);
    EXPECT_LE(r.tableFront, 0x50EC);
    // Strings overflow too: many different long strings.
    std::string strings = "S_error = {\n";
    // The number at the end keeps any string from being the tail of another, so nothing is shared.
    // Ten strings of 252 bytes and 81 of 253 need 23013 bytes, more than the 20000 of the pool.
    for (int i = 0; i < 91; ++i) strings += std::string(250, static_cast<char>('A' + i % 26)) + std::to_string(i) + "\n";
    strings += "}\n";
    const Compiled s = compile(strings);
    EXPECT_GT(s.errors, 0);
    EXPECT_NE(s.messages.find("Buffer over flow"), std::string::npos);
}

// ---- Messages, lines and state --------------------------------------------------------------

TEST(CompilerMessages, WarningsAndLineNumbers) {
    const Compiled r = compile("\n; comment\nX_nothing = 1\nM_exec = {\n  A,t,Wz,c\n}\nno equals sign\n}\n");
    EXPECT_EQ(r.errors, 0);
    // Neither the line without '=' nor the stray '}' gives a message. Unknown names are warnings
    // and leave the error count at 0.
    EXPECT_EQ(r.messages,
              "Warning (  3L):Unsupport X_nothing\n"
              "Warning (  5L):Unsupport z\n");
    const Compiled e = compile(std::string(99, '\n') + "E_ret = {\n W\n}\n");
    EXPECT_EQ(e.messages, "Error   (101L):Syntax error\n");
}

TEST(CompilerMessages, LongLinesAreReadInParts) {
    // 1023 characters per read: the rest of a long line is a line of its own.
    const std::string text = "X_tmpf = " + std::string(1014, 'a') + "X_sort = 3\nX_mask = 4\n";
    const Compiled r = compile(text);
    EXPECT_EQ(r.area.X_tmpf().size(), 1014u);
    EXPECT_EQ(r.area.X_sort(), 3);
    EXPECT_EQ(r.area.X_mask(), 4);
    const Compiled w = compile(std::string(1023, ' ') + "\nbad = 1\n");
    EXPECT_EQ(w.messages, "Warning (  3L):Unsupport bad\n");
}

TEST(CompilerMessages, UnclosedQuotesStayOnTheirLine) {
    const Compiled r = compile("K_BS = A '\nX_sort = 'A\nX_mask = '\nA_main = {\n  '\n  ';' = X\n}\n");
    EXPECT_EQ(macroWords(r.area, r.area.pointer(Keyword::K_BS)), (std::vector<std::uint16_t>{0x0041, 0}));
    EXPECT_EQ(r.area.X_sort(), 0x41);
    // Nothing follows the quote, and the end of the line reads as NUL, hence 0.
    EXPECT_EQ(r.area.X_mask(), 0);
    EXPECT_EQ(r.area.A_main().size(), 1u);
    // The lone quote on the row before makes no entry and does not swallow this row, whose quoted
    // ';' is a key and not a comment.
    EXPECT_EQ(r.area.A_main().find(';'), 'X');
}

TEST(CompilerState, PointerFieldsDoNotCarryOverBetweenMachines) {
    ConfigArea area = ConfigArea::start();
    std::ostringstream out;
    ConfigCompiler c(area, out);
    // All of it is in the [PC] section, so the second run stores nothing and whatever is found
    // then was left by the first.
    const char* text = "[PC]\nX_sort = 2\nX_tmpf = pc only\nE_ret = {\n,,x\n}\nX_sort = 2\nS_error = {\nx\n}\n";
    ASSERT_EQ(c.compileText(text, 4), 0);
    EXPECT_EQ(area.X_tmpf(), "pc only");
    EXPECT_NE(area.pointer(Keyword::E_ret), 0);
    ASSERT_EQ(c.compileText(text, kWinDosV), 0);
    // Scalars carry over from the previous compilation; pool addresses do not.
    EXPECT_EQ(area.X_sort(), 2);
    // The pool is built anew for each machine, so an old address would point at bytes that no
    // longer belong to it.
    EXPECT_EQ(area.pointer(Keyword::X_tmpf), 0);
    EXPECT_EQ(area.pointer(Keyword::E_ret), 0);
    EXPECT_EQ(area.wordAt(at(Keyword::S_error)), 0);
    EXPECT_EQ(c.freeSpace(), 20000);
}

TEST(CompilerState, CannotOpenTheText) {
    ConfigArea area = ConfigArea::start();
    std::ostringstream out;
    ConfigCompiler c(area, out);
    // nullopt keeps a missing text apart from a count of 0, which means it compiled without
    // errors.
    EXPECT_EQ(c.compileConfiguration("/nonexistent/vx.cfg", kWinDosV), std::nullopt);
    EXPECT_EQ(out.str(), "CFG file open error\n");
}

}  // namespace
}  // namespace vx
