// The text screen layer over the real terminal BIOS, as a user's terminal shows it: screen_demo
// draws a fixed picture (see its header) and the harness reads it back cell by cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace vx::e2e {
namespace {

SessionOptions demo(bool kitty = false) {
    SessionOptions o;
    o.argv = {VX_SCREEN_DEMO};
    if (kitty) o.argv.push_back("--query");
    o.kitty = kitty;
    return o;
}

// Starts the demo and waits for its picture.
testing::AssertionResult started(Session& s) {
    testing::AssertionResult r = s.waitForText("READY", 0);
    if (!r) return r;
    return s.waitStable();
}

TEST(ScreenE2E, TextColoursAndLineDrawingAppearAtTheirCells) {
    // The screen's geometry comes from the terminal: the whole of a larger one is cleared too.
    for (const auto& [rows, cols] : {std::pair{25, 80}, std::pair{43, 132}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        SessionOptions o = demo();
        o.rows = rows;
        o.cols = cols;
        Session s(o);
        ASSERT_TRUE(started(s));
        const VtScreen& v = s.screen();
        EXPECT_TRUE(v.altScreen());
        EXPECT_FALSE(v.cursor().visible);

        const struct {
            int row, col;
            const char* text;
            int fg, bg;  // PC colour numbers
        } cells[] = {
            {1, 2, "A", 14, 1},  {1, 3, "B", 14, 1},  {1, 4, "C", 15, 4},  {1, 5, "D", 15, 4},
            {2, 2, "b", 15, 9},  {2, 7, "t", 15, 9},  // bit 7 as a bright background
            {3, 2, "x", 7, 0},   {3, 3, "y", 0, 0},   {3, 4, "z", 0, 0},   // escape with attribute 00h
            {5, 10, "┌", 11, 0}, {5, 11, "─", 11, 0}, {5, 19, "─", 11, 0}, {5, 20, "┐", 11, 0},
            {6, 10, "│", 11, 0}, {7, 20, "│", 11, 0}, {8, 10, "└", 11, 0}, {8, 15, "─", 11, 0},
            {8, 20, "┘", 11, 0}, {6, 15, " ", 7, 0},  // the interior keeps the cleared screen
            {5, 24, "┌", 12, 0}, {5, 25, "┐", 12, 0}, {6, 24, "└", 12, 0}, {6, 25, "┘", 12, 0},
            {1, 6, " ", 7, 0},   {rows - 1, cols - 1, " ", 7, 0},
        };
        for (const auto& c : cells) {
            const TermCell got = v.cell(c.row, c.col);
            EXPECT_EQ(got.text(), c.text) << "row " << c.row << " col " << c.col << "\n" << s.dump(true);
            EXPECT_EQ(got.fgRgb, pcColour(c.fg)) << "row " << c.row << " col " << c.col << " fg " << toString(got.fgRgb);
            EXPECT_EQ(got.bgRgb, pcColour(c.bg)) << "row " << c.row << " col " << c.col << " bg " << toString(got.bgRgb);
        }
        EXPECT_EQ(v.text(5, 10, 11), "┌─────────┐");
        EXPECT_EQ(v.text(6, 11, 9), std::string(9, ' '));

        // Every cell carries explicit colours, so that colour 0 of the palette reaches all black cells.
        int defaultBackgrounds = 0;
        for (int r = 0; r < v.rows(); ++r) {
            for (int c = 0; c < v.cols(); ++c) {
                if (v.cell(r, c).bgDefault) {
                    ++defaultBackgrounds;
                    ADD_FAILURE() << "default background at row " << r << " col " << c;
                }
            }
        }
        EXPECT_EQ(defaultBackgrounds, 0);
    }
}

TEST(ScreenE2E, DoubleByteAndHalfWidthCharactersKeepTheColumnsAfterThem) {
    Session s(demo());
    ASSERT_TRUE(started(s));
    const struct {
        int row, col;
        const char* text;
        int width;
    } cells[] = {
        {10, 2, "漢", 2}, {10, 3, "", 0}, {10, 4, "字", 2}, {10, 5, "", 0}, {10, 6, "|", 1}, {10, 7, " ", 1},
        {11, 2, "ｶ", 1},  {11, 3, "ﾀ", 1}, {11, 4, "ｶ", 1},  {11, 5, "ﾅ", 1}, {11, 6, "|", 1}, {11, 7, " ", 1},
        {12, 2, "A", 1},  {12, 3, "漢", 2}, {12, 5, "B", 1}, {12, 6, "ｶ", 1}, {12, 7, "C", 1}, {12, 8, "|", 1},
    };
    for (const auto& c : cells) {
        const TermCell got = s.screen().cell(c.row, c.col);
        EXPECT_EQ(got.text(), c.text) << "row " << c.row << " col " << c.col << "\n" << s.dump(true);
        EXPECT_EQ(got.width, c.width) << "row " << c.row << " col " << c.col;
    }
    EXPECT_EQ(s.screen().cell(12, 3).fgRgb, pcColour(10));
    EXPECT_EQ(s.screen().cell(12, 8).fgRgb, pcColour(10));
}

// The keystrokes the demo showed on row 20, as "KKKK/SSSS" (BIOS key word / extended shift state).
std::vector<std::string> keysShown(const Session& s) {
    std::istringstream in(s.screen().rowText(20));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST(ScreenE2E, KeysArriveAsBiosKeystrokesWithTheirShiftState) {
    const struct {
        const char* name;
        std::function<void(Session&)> send;
        std::vector<std::string> want;  // key word, then the shift bits that must be set ("" none)
    } cases[] = {
        {"Up", [](Session& s) { s.sendKey(Key::Up); }, {"48E0", "0000"}},
        {"a", [](Session& s) { s.sendChar('a'); }, {"1E61", "0000"}},
        {"A", [](Session& s) { s.sendChar('a', Mod::Shift); }, {"1E41", "shift"}},
        {"Shift+F5", [](Session& s) { s.sendKey(Key::F5, Mod::Shift); }, {"5800", "shift"}},
        {"Ctrl+Down", [](Session& s) { s.sendKey(Key::Down, Mod::Ctrl); }, {"91E0", "ctrl"}},
        {"Alt+F1", [](Session& s) { s.sendKey(Key::F1, Mod::Alt); }, {"6800", "alt"}},
        {"Esc", [](Session& s) { s.sendKey(Key::Esc); }, {"011B", "0000"}},
        {"Enter", [](Session& s) { s.sendKey(Key::Enter); }, {"1C0D", "0000"}},
    };
    for (bool kitty : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kitty ? " (kitty protocol)" : ""));
            Session s(demo(kitty));
            ASSERT_TRUE(started(s));
            c.send(s);
            ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.rowText(20).find('/') != std::string::npos; },
                                  "a keystroke on row 20"));
            const std::vector<std::string> shown = keysShown(s);
            ASSERT_EQ(shown.size(), 1u) << s.screen().rowText(20);
            EXPECT_EQ(shown[0].substr(0, 4), c.want[0]);
            const unsigned shift = static_cast<unsigned>(std::stoul(shown[0].substr(5), nullptr, 16));
            const std::string& mods = c.want[1];
            const bool shiftDown = (shift & 0x03) != 0, ctrlDown = (shift & 0x04) != 0, altDown = (shift & 0x08) != 0;
            EXPECT_EQ(shiftDown, mods == "shift") << shown[0];
            EXPECT_EQ(ctrlDown, mods == "ctrl") << shown[0];
            EXPECT_EQ(altDown, mods == "alt") << shown[0];
        }
    }

    // UTF-8 text arrives as Shift-JIS bytes, a double-byte character as two keystrokes.
    Session s(demo());
    ASSERT_TRUE(started(s));
    s.sendText("漢ｶ");
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.rowText(20).find("00B6") != std::string::npos; },
                          "three keystrokes"));
    const std::vector<std::string> shown = keysShown(s);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].substr(0, 4), "008A");
    EXPECT_EQ(shown[1].substr(0, 4), "00BF");
    EXPECT_EQ(shown[2].substr(0, 4), "00B6");
}

// Text and PC attributes of the picture (rows 0-19; row 20 shows keys).
std::string picture(const Session& s) {
    std::string d;
    for (int r = 0; r < 20; ++r) {
        d += s.screen().rowText(r) + "\n";
        for (int c = 0; c < s.screen().cols(); ++c) d += std::to_string(s.screen().pcAttribute(r, c)) + ",";
        d += "\n";
    }
    return d;
}

TEST(ScreenE2E, TheTerminalFollowsBoxesScrollsAndFrameColours) {
    Session s(demo());
    ASSERT_TRUE(started(s));
    const std::string before = picture(s);

    // A box over the picture, then the picture back as it was, cell for cell.
    s.sendChar('o');
    ASSERT_TRUE(s.waitForText("box", 4));
    EXPECT_EQ(s.screen().text(2, 1, 12), "┌──────────┐");
    EXPECT_EQ(s.screen().text(3, 1, 12), "│          │");  // "bright" and the rest are covered
    EXPECT_EQ(s.screen().pcAttribute(2, 1), 0x4E);
    EXPECT_EQ(s.screen().pcAttribute(4, 3), 0x4F);
    s.sendChar('r');
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.find(4, "box") < 0; }, "the box gone"));
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(picture(s), before);

    // Rows 10-12 of columns 2-9 move up by one; the double-byte text moves with them.
    s.sendChar('u');
    ASSERT_TRUE(s.waitForText("ｶﾀｶﾅ", 10));
    EXPECT_EQ(s.screen().text(10, 2, 5), "ｶﾀｶﾅ|");
    EXPECT_EQ(s.screen().text(11, 2, 7), "A漢BｶC|");
    EXPECT_EQ(s.screen().text(12, 2, 8), std::string(8, ' '));
    EXPECT_EQ(s.screen().text(12, 10, 1), " ");

    // Frame cells take the colours of the cycle (bright green, red, yellow) and keep their
    // background; successive frame cells differ.
    s.sendChar('f');
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.pcAttribute(5, 10) != 0x0B; }, "frame colours"));
    ASSERT_TRUE(s.waitStable());
    for (int col = 10; col <= 20; ++col) {
        const int a = s.screen().pcAttribute(5, col);
        EXPECT_TRUE(a == 0x0A || a == 0x0C || a == 0x0E) << "col " << col << " attribute " << a;
        if (col > 10) {
            EXPECT_NE(a, s.screen().pcAttribute(5, col - 1)) << "col " << col;
        }
    }
    EXPECT_EQ(s.screen().pcAttribute(1, 2), 0x1E);  // other cells keep theirs
}

TEST(ScreenE2E, ShiftAloneChangesTheShiftStateUnderTheKittyProtocol) {
    Session s(demo(true));
    ASSERT_TRUE(started(s));
    ASSERT_TRUE(s.waitForText("HELD 0000", 22));
    ASSERT_TRUE(s.pressModifier(Mod::Shift));
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.find(22, "HELD 0000") < 0; }, "Shift held"));
    const unsigned held = static_cast<unsigned>(std::stoul(s.screen().text(22, 5, 4), nullptr, 16));
    EXPECT_NE(held & 0x03, 0u) << s.screen().rowText(22);
    EXPECT_EQ(held & 0x0C, 0u) << s.screen().rowText(22);
    ASSERT_TRUE(s.releaseModifier(Mod::Shift));
    EXPECT_TRUE(s.waitForText("HELD 0000", 22));
}

TEST(ScreenE2E, MouseClicksReachTheMouseServices) {
    Session s(demo());
    ASSERT_TRUE(started(s));
    ASSERT_TRUE(s.click(5, 12));     // left: bit 0
    ASSERT_TRUE(s.click(3, 40, 2));  // right: bit 1
    // Mouse function 3 counts pixels, 8 a cell; each press and release is seen on its own.
    EXPECT_TRUE(s.waitForText("1:60:28 0:60:28 2:140:18 0:140:18", 21)) << s.screen().rowText(21);
}

TEST(ScreenE2E, BackdropAndBeepReachTheTerminal) {
    Session s(demo());
    ASSERT_TRUE(started(s));
    EXPECT_FALSE(s.screen().paletteSet(0));
    s.sendChar('p');
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.paletteSet(0); }, "palette colour 0 set"));
    // C_backB = 42 of 63 with red and green 0 is the VGA blue, and every black cell shows it.
    EXPECT_EQ(s.screen().palette(0), pcColour(1));
    EXPECT_EQ(s.screen().cell(4, 40).bgRgb, pcColour(1));
    EXPECT_EQ(s.screen().cell(1, 2).bgRgb, pcColour(1));  // attribute 1Eh: blue by colour 1, not 0
    EXPECT_EQ(s.screen().bells(), 0);
    s.sendChar('g');
    EXPECT_TRUE(s.waitFor([](const VtScreen& v) { return v.bells() == 1; }, "one bell"));
}

// A scratch VX_HOME for runs under the loader.
class LoaderHome {
public:
    LoaderHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vxe2e-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~LoaderHome() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(ScreenE2E, TerminalIsGivenBackOnEveryWayOut) {
    const struct {
        const char* name;
        char key;
        bool loader;
        bool kitty;
    } cases[] = {
        {"quit", 'q', false, false},
        {"quit with the kitty protocol", 'q', false, true},
#ifdef VX_LOADER
        {"quit under the loader", 'q', true, false},
        {"crash under the loader", 'c', true, false},
        {"killed under the loader", 'k', true, false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderHome home;
        SessionOptions o = demo(c.kitty);
#ifdef VX_LOADER
        if (c.loader) {
            if (!std::filesystem::exists(VX_LOADER)) {
                ADD_FAILURE() << "the loader " << VX_LOADER << " is not built";
                continue;
            }
            ASSERT_FALSE(home.path().empty());
            o.argv = {VX_LOADER};
            o.env = {std::string("VX_LAUNCHER=") + VX_SCREEN_DEMO, "VX_HOME=" + home.path()};
        }
#endif
        Session s(o);
        ASSERT_TRUE(started(s));
        EXPECT_TRUE(s.screen().altScreen());
        EXPECT_NE(s.screen().mouseMode(), 0);
        EXPECT_FALSE(s.terminalModeRestored());  // the demo runs the terminal raw
        if (c.kitty) {
            EXPECT_NE(s.screen().kittyFlags(), 0u);
        }
        s.sendChar('p');
        ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.paletteSet(0); }, "palette colour 0 set"));
        s.sendChar(static_cast<char32_t>(c.key));
        ASSERT_TRUE(s.waitExit());
        if (c.key == 'q') {
            EXPECT_TRUE(s.exitStatus().exited && s.exitStatus().code == 0) << s.exitStatus().describe();
        }
        if (c.key == 'k') {
            EXPECT_EQ(s.exitStatus().code, 128 + 9) << s.exitStatus().describe();
        }
        EXPECT_TRUE(s.terminalModeRestored());
        EXPECT_FALSE(s.screen().altScreen()) << s.dump();
        EXPECT_TRUE(s.screen().cursor().visible);
        EXPECT_EQ(s.screen().mouseMode(), 0);
        EXPECT_FALSE(s.screen().mouseSgr());
        EXPECT_FALSE(s.screen().bracketedPaste());
        EXPECT_FALSE(s.screen().paletteSet(0));
        EXPECT_EQ(s.screen().kittyFlags(false), 0u);
        EXPECT_EQ(s.screen().kittyFlags(true), 0u);
    }
}

}  // namespace
}  // namespace vx::e2e
