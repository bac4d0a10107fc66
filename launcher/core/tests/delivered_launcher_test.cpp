#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_area.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

constexpr std::size_t kWindowOffset = 35328;
constexpr std::size_t kWindowSize = 8192;

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file offset of the block: the first signature in the search window.
std::size_t findBlock(const std::vector<std::uint8_t>& file) {
    for (std::size_t i = kWindowOffset; i + kSignature.size() <= std::min(file.size(), kWindowOffset + kWindowSize); ++i) {
        if (std::memcmp(file.data() + i, kSignature.data(), kSignature.size()) == 0) return i;
    }
    return 0;
}

ConfigArea deliveredBlock() {
    const std::vector<std::uint8_t> file = readFile(VXWV_PATH);
    const std::size_t at = findBlock(file);
    if (at == 0 || at + kConfigAreaSize > file.size()) return ConfigArea();
    return ConfigArea(std::span<const std::uint8_t>(file).subspan(at, kConfigAreaSize));
}

std::string shellQuote(const std::string& s) { return "'" + s + "'"; }

TEST(DeliveredLauncher, BlockLiesInTheSearchWindow) {
    const std::vector<std::uint8_t> file = readFile(VXWV_PATH);
    const std::size_t at = findBlock(file);
    ASSERT_NE(at, 0u) << "no signature in the search window";
    // The signature, its NUL and the pool-size word lie inside the window.
    EXPECT_LE(at + 12, kWindowOffset + kWindowSize);
    EXPECT_EQ(file[at + 9], 0);
    EXPECT_EQ(file[at + 10] | (file[at + 11] << 8), 20000);
    EXPECT_LE(at + kConfigAreaSize, file.size());
}

TEST(DeliveredLauncher, ScalarsAreTheDeliveredValues) {
    const ConfigArea a = deliveredBlock();
    ASSERT_TRUE(a.hasSignature());
    struct Case { Keyword k; std::uint16_t v; };
    // Flags and numbers. Four values differ from the original maker's block on purpose:
    // X_tdir is set (tree files go to the save directory, a drive root is not writable here),
    // X_line is set (a terminal window changes its size: the screen is laid out again), X_mouse
    // is set (the help text names the mouse commands; terminals report clicks), and X_shell is
    // empty below (commands run under /bin/sh, which needs no "/C ").
    const Case cases[] = {
        {Keyword::X_beep, 1},     {Keyword::X_back, 1},   {Keyword::X_ekey, 1},    {Keyword::X_ins, 1},
        {Keyword::X_time, 0},     {Keyword::X_qdir, 0},   {Keyword::X_qsure, 1},   {Keyword::X_hist, 1},
        {Keyword::X_line, 1},     {Keyword::X_site1, 0},  {Keyword::X_disp, 0},    {Keyword::X_Elong, 0},
        {Keyword::X_fbox, 1},     {Keyword::X_emov, 0},   {Keyword::X_Eret, 1},    {Keyword::X_func, 1},
        {Keyword::X_swin, 1},     {Keyword::X_fwin, 1},   {Keyword::X_site, 0},    {Keyword::X_hpage, 0},
        {Keyword::X_page, 0},     {Keyword::X_curlim, 0}, {Keyword::X_curh, 0},    {Keyword::X_copym, 0},
        {Keyword::X_skey, 0},     {Keyword::X_subw, 0},   {Keyword::X_tdir, 1},    {Keyword::X_mouse, 1},
        {Keyword::T_width, 80},   {Keyword::T_height, 24}, {Keyword::X_copy, 0},   {Keyword::X_datr, 16},
        {Keyword::X_dsatr, 0},    {Keyword::X_eshift, 0}, {Keyword::X_sort, 31},   {Keyword::X_ftype, 0},
        {Keyword::X_mark, 4048},  {Keyword::X_markA, 1792}, {Keyword::X_markP, 1}, {Keyword::X_markS, 1},
        {Keyword::X_mask, 31},    {Keyword::X_siteL, 7},  {Keyword::X_sst, 0},     {Keyword::X_sysl, 0},
        {Keyword::X_unuse, 0},    {Keyword::X_updown, 0}, {Keyword::X_viewid, 999}, {Keyword::X_viewm, 16},
        {Keyword::X_viewp, 0},    {Keyword::X_viewc, 31}, {Keyword::C_err, 12},    {Keyword::C_info, 15},
        {Keyword::C_input, 15},   {Keyword::C_mark, 15},  {Keyword::C_mes, 14},    {Keyword::C_space, 15},
        {Keyword::C_time, 14},    {Keyword::C_title, 9},  {Keyword::C_vcur, 224},  {Keyword::C_vfile, 176},
        {Keyword::C_vlf, 14},     {Keyword::C_vtext, 15}, {Keyword::C_winbox, 11}, {Keyword::C_winbmes, 11},
        {Keyword::C_backR, 1},    {Keyword::C_backG, 1},  {Keyword::C_backB, 3},
    };
    for (const Case& c : cases) {
        const KeywordInfo& info = keywordInfo(c.k);
        const std::uint16_t got = info.type == KeywordType::Flag ? a.flag(c.k) : a.number(c.k);
        EXPECT_EQ(got, c.v) << info.name;
    }
    // Bits that no keyword names are zero.
    EXPECT_EQ(a.wordAtOffset(0x00E) & 0x0020, 0);
    EXPECT_EQ(a.wordAtOffset(0x010) & 0x2500, 0);

    using B = std::vector<std::uint8_t>;
    auto bytes = [](std::span<const std::uint8_t> s) { return B(s.begin(), s.end()); };
    EXPECT_EQ(bytes(a.Color()), (B{0x0F, 0x09, 0x0F, 0x0B, 0x0C, 0x0F, 0x0B, 0x0D, 0x09, 0x0A, 0x0E, 0x0F,
                                   0xF0, 0x90, 0xF0, 0xB0, 0xC0, 0xF0, 0xB0, 0xD0, 0x90, 0xA0, 0xE0, 0xF0}));
    EXPECT_EQ(bytes(a.C_disk()), (B{0x0E, 0x0C, 0x0A, 0x0F}));
    EXPECT_EQ(bytes(a.C_menu()), (B{0x0E, 0x0F, 0xE0, 0xF0}));
    EXPECT_EQ(bytes(a.X_swid()), (B{0x28, 0x28, 0x28}));
    EXPECT_EQ(bytes(a.X_fdt()), (B{0, 0, 0}));
    EXPECT_EQ(bytes(a.X_tree()), (B{0, 0, 1}));
    B drv(26, 0x10);
    drv.push_back(0);
    EXPECT_EQ(bytes(a.Drvmode()), drv);

    // Strings: "empty string" fields hold the shared empty string, not 0.
    EXPECT_EQ(a.X_schr(), "/\\ .");
    EXPECT_EQ(a.X_tmpf(), "FILES.$$$");
    for (Keyword k : {Keyword::X_shell, Keyword::X_save, Keyword::X_ssf}) {
        EXPECT_EQ(a.pointer(k), kEmptyString) << keywordInfo(k).name;
        EXPECT_EQ(a.string(k), "");
    }
    const ExtensionList v4 = a.X_view4();
    ASSERT_EQ(v4.size(), 4u);
    for (std::string_view e : {"C", "H", "CPP", "HPP"}) EXPECT_TRUE(v4.contains(e)) << e;

    // Macros: K_load and K_ren are empty macros, the others hold one.
    for (Keyword k : {Keyword::K_load, Keyword::K_ren}) {
        ASSERT_NE(a.pointer(k), 0);
        EXPECT_EQ(a.wordAt(a.pointer(k)), 0);
    }
    for (Keyword k : {Keyword::K_nlog, Keyword::K_BS, Keyword::K_Lwin, Keyword::K_Rwin}) {
        ASSERT_NE(a.pointer(k), 0) << keywordInfo(k).name;
        EXPECT_NE(a.wordAt(a.pointer(k)), 0) << keywordInfo(k).name;
    }
}

TEST(DeliveredLauncher, TablesAndLists) {
    const ConfigArea a = deliveredBlock();
    // Association tables end with their closing entries.
    for (Keyword k : {Keyword::E_ret, Keyword::E_Ret, Keyword::E_unpack, Keyword::E_sub}) {
        const AssocTable t = a.assocTable(k);
        EXPECT_TRUE(t.closed()) << keywordInfo(k).name;
    }
    EXPECT_EQ(a.E_Ret().size(), 1u);
    EXPECT_EQ(a.E_sub().size(), 1u);
    EXPECT_EQ(a.stringAt(a.E_sub()[0].command), "");
    EXPECT_EQ(a.stringAt(a.E_ret()[a.E_ret().size() - 1].command), "%v");

    // The path-jump menu: nine history jumps, a separator, nine directory jumps.
    const Menu pj = a.M_pjump().menu(0);
    ASSERT_EQ(pj.size(), 19u);
    EXPECT_TRUE(pj.closed());
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(a.stringAt(pj[i].command), "%h" + std::to_string(i + 1));
    EXPECT_EQ(pj[9].key, KC_SEPARATOR);
    EXPECT_EQ(a.M_wid().menu(0).size(), 8u);
    EXPECT_GT(a.M_exec().menu(0).size(), 0u);
    EXPECT_GT(a.M_sub().menu(1).size(), 0u);

    // Keymaps: the physical keys a PC user expects.
    struct Case { Keyword map; KeyCode key; std::uint16_t value; };
    const Case keys[] = {
        {Keyword::A_main, KC_PDOWN, 0x1117}, {Keyword::A_main, KC_PUP, 0x1114},
        {Keyword::A_main, KC_HOME, '<'},     {Keyword::A_main, KC_END, '>'},
        {Keyword::A_main, 0x0103, 'C'},      {Keyword::A_main, 0x1103, 'M'},
        {Keyword::A_main, 0x110A, '0'},      {Keyword::A_genr, 0x2005, KC_UP},
        {Keyword::A_genr, 0x2018, KC_DOWN},  {Keyword::A_view, 0x0105, KC_PDOWN},
    };
    for (const Case& c : keys) EXPECT_EQ(a.keymap(c.map).find(c.key), c.value) << keywordInfo(c.map).name << c.key;
    for (Keyword k : {Keyword::A_menu, Keyword::A_sel, Keyword::A_esub}) {
        EXPECT_NE(a.pointer(k), 0);
        EXPECT_EQ(a.keymap(k).size(), 0u);
    }
    // F9 runs a key command: the editor.
    const std::uint16_t f9 = *a.A_main().find(0x0109);
    ASSERT_EQ(decodeKeymapValue(f9).kind, KeymapValue::Kind::Command);
    const auto edit = a.keyCommands().entry(decodeKeymapValue(f9).value);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(a.stringAt(edit->command), "${EDITOR:-vi} %C");
    EXPECT_EQ(a.K_macro().macro(3).absent(), false);

    // Choice lists with their closing entries; the values are the flags words.
    EXPECT_EQ(a.S_copy().size(), 5u);
    EXPECT_EQ(a.S_comp().size(), 4u);
    EXPECT_EQ(a.S_sort().size(), 12u);
    EXPECT_EQ(a.stringAt(a.S_copy()[0].title), "New date only");
    EXPECT_EQ(a.S_copy()[4].flags, 5);
    EXPECT_EQ(a.stringAt(a.S_sort()[0].title), "Cancel");
    EXPECT_EQ(a.S_sort()[0].flags, 0);
    EXPECT_EQ(a.stringAt(a.S_sort()[11].title), "Attribute");
    EXPECT_EQ(a.stringAt(a.S_comp()[3].title), "file Size");

    // The 91 messages.
    EXPECT_EQ(a.S_error(0), "RESERVED");
    EXPECT_EQ(a.S_error(2), "File not found");
    EXPECT_EQ(a.S_error(8), "Insufficiend memory");
    EXPECT_EQ(a.S_error(31), "General faliure");
    EXPECT_EQ(a.S_error(49), "RESERVED");
    EXPECT_EQ(a.S_error(50), "Network request not supported");
    EXPECT_EQ(a.S_error(80), "File exists");
    EXPECT_EQ(a.S_error(90), "System component not loaded");
}

// Ten labels of six characters in two groups of five: four blanks, then per label the escape
// 01h B0h, the label and the escape 01h 0Bh; one blank between labels of a group, four between
// the groups; no closing escape after the last label.
std::string labelLine(const std::vector<std::string>& labels) {
    std::string s = "    ";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        s += "\x01\xB0" + labels[i];
        if (i + 1 == labels.size()) break;
        s += "\x01\x0B";
        s += i == 4 ? "    " : " ";
    }
    return s;
}

TEST(DeliveredLauncher, LabelLines) {
    const ConfigArea a = deliveredBlock();
    const std::string blank = "______";
    EXPECT_EQ(a.F_main(), labelLine({" Help ", " eXec ", " Copy ", "Delete", "Rename", " Sort ", " Find ", " Tree ",
                                     " Edit ", "Unpack"}));
    EXPECT_EQ(a.F_Main(), labelLine({"Attrib", " Info ", " Move ", "Delete", " Mkdir", " sHell", " Write", "Refesh",
                                     "Exec M", "Path J"}));
    EXPECT_EQ(a.F_view(), labelLine({blank, blank, " Top  ", "Bottom", "Next P", "Back P", "F Find", "B Find", blank,
                                     blank}));
    EXPECT_EQ(a.F_View(), labelLine({blank, blank, blank, blank, blank, blank, "F Next", "B Next", blank, blank}));
}

TEST(DeliveredLauncher, RefusesToRunWithoutTheLoader) {
    const fs::path err = fs::temp_directory_path() / ("vxwv-stderr-" + std::to_string(::getpid()));
    const int status = std::system((shellQuote(VXWV_PATH) + " 2>" + shellQuote(err.string()) + " >/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> text = readFile(err.string());
    EXPECT_NE(std::string(text.begin(), text.end()).find("Use loader!!"), std::string::npos);
    fs::remove(err);
}

TEST(DeliveredLauncher, CustomizerRunOnTheBuiltLauncher) {
    const fs::path dir = fs::temp_directory_path() / ("vxcust-run-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path exe = dir / "vxwv";
    fs::copy_file(VXWV_PATH, exe);
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(100);
    fs::last_write_time(exe, stamp);
    const std::vector<std::uint8_t> delivered = readFile(VXWV_PATH);

    const fs::path out = dir / "out.txt";
    // Without expanded memory, so that the test leaves the user's history handle alone.
    const std::string cmd = "VX_PROFILE=noems " + shellQuote(VXCUST_PATH) + " " + shellQuote(VXCFG_PATH) + " " + shellQuote(dir.string()) +
                            " >" + shellQuote(out.string());
    for (int run = 0; run < 2; ++run) {
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::vector<std::uint8_t> o = readFile(out.string());
        const std::string text(o.begin(), o.end());
        const std::size_t nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_NE(text.find("VXCUST"), std::string::npos);  // the banner line
        const std::string rest = text.substr(nl + 1);
        EXPECT_TRUE(rest.starts_with("vxwv: ") && rest.ends_with(" bytes free\n")) << rest;
        EXPECT_EQ(rest.find("Error"), std::string::npos);
        // The build compiled the same text: the bytes do not change, nor does the time stamp.
        EXPECT_EQ(readFile(exe.string()), delivered);
        EXPECT_EQ(fs::last_write_time(exe), stamp);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vx
