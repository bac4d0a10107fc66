// The line editor as a user types at it in a terminal: line_editor_demo runs it over the real
// terminal BIOS and key input (see its header) in a scratch directory, and the harness types keys
// and reads the box back. On 80x25 the box's field is on row 10.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFieldRow = 10;

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/vxedite2e.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void file(const std::string& name) { std::ofstream(path_ / name) << "x"; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The demo with its arguments, under the kitty protocol so that Shift+SPACE and Shift+ENTER are
// keys of their own.
SessionOptions demo(const ScratchDir& dir, std::vector<std::string> args) {
    SessionOptions o;
    o.argv = {VX_LINE_EDITOR_DEMO, "--query"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.kitty = true;
    o.cwd = dir.path().string();
    return o;
}

testing::AssertionResult opened(Session& s) {
    testing::AssertionResult r = s.waitForText(" Edit ", kFieldRow - 1);
    if (!r) return r;
    return s.waitStable();
}

// The hex form of a text as the demo prints it.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string resultLine(int edit, const char* key, std::string_view text) {
    return "EDIT " + std::to_string(edit) + " KEY=" + key + " TEXT=" + hex(text);
}

// Ends the demo and checks the lines it printed.
void expectResults(Session& s, const std::vector<std::string>& lines) {
    ASSERT_TRUE(s.waitExit());
    EXPECT_TRUE(s.exitStatus().exited && s.exitStatus().code == 0) << s.exitStatus().describe();
    for (const auto& line : lines) EXPECT_NE(s.output().find(line + "\r\n"), std::string::npos) << line;
}

// The field's text as shown, without the blanks that pad it.
std::string field(const Session& s, int col, int width) {
    std::string t = s.screen().text(kFieldRow, col, width);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

TEST(LineEditorE2E, MaximumLengthWithADoubleByteCharacterInOverwriteMode) {
    ScratchDir dir;
    // max 12: the field is columns 34-45.
    Session s(demo(dir, {"max=12", "text=abcdefghijkl"}));
    ASSERT_TRUE(opened(s));
    EXPECT_EQ(s.screen().cursor().shape, CursorShape::Underline) << "insert mode";
    s.sendKey(Key::Ins);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.cursor().shape == CursorShape::Block; },
                          "the overwrite cursor"));
    s.sendText("漢");  // would make 13 bytes: refused
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(field(s, 34, 12), "abcdefghijkl");
    s.sendText("Z");
    ASSERT_TRUE(s.waitForText("Zbcdefghijkl", kFieldRow));
    EXPECT_EQ(s.screen().cursor().col, 35);
    s.sendKey(Key::Enter);
    expectResults(s, {resultLine(1, "000D", "Zbcdefghijkl")});
}

TEST(LineEditorE2E, BackspaceAfterADoubleByteCharacterRemovesBothBytes) {
    ScratchDir dir;
    Session s(demo(dir, {"max=12"}));
    ASSERT_TRUE(opened(s));
    s.sendText("a漢");
    ASSERT_TRUE(s.waitForText("a漢", kFieldRow));
    EXPECT_EQ(s.screen().cursor().col, 34 + 3) << "the cursor stands behind both bytes";
    s.sendKey(Key::Backspace);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.cursor().col == 35; }, "the cursor after a"));
    EXPECT_EQ(field(s, 34, 12), "a");
    s.sendKey(Key::Enter);
    expectResults(s, {resultLine(1, "000D", "a")});
}

TEST(LineEditorE2E, ATextLongerThanTheBoxScrollsSideways) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
    // max 120 on 80 columns: the field is 76 wide from column 2.
    Session s(demo(dir, {"max=120", "text=" + text}));
    ASSERT_TRUE(opened(s));
    EXPECT_EQ(s.screen().text(kFieldRow, 2, 76), text.substr(0, 76));
    EXPECT_EQ(s.screen().cursor().col, 2);
    s.sendKey(Key::End, Mod::None);  // END is no editor key: nothing changes
    s.sendKey(Key::Right, Mod::Shift);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.cursor().col == 78; },
                          "the cursor just right of the last shown character"));
    EXPECT_EQ(s.screen().text(kFieldRow, 2, 76), text.substr(24, 76));
    s.sendKey(Key::Esc);
    expectResults(s, {resultLine(1, "001B", text)});
}

TEST(LineEditorE2E, ShiftSpaceStepsThroughTheMatchingNames) {
    ScratchDir dir;
    dir.file("README.TXT");
    dir.file("READ.ME");
    dir.file("OTHER");
    Session s(demo(dir, {"flags=1", "text=rea"}));
    ASSERT_TRUE(opened(s));
    const std::set<std::string> both = {"README.TXT", "READ.ME"};
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i) {
        s.sendChar(' ', Mod::Shift);
        ASSERT_TRUE(s.waitFor([&](const VtScreen& v) {
            const std::string t = v.text(kFieldRow, 8, 12);
            return both.count(t.substr(0, t.find(' '))) != 0 && (seen.empty() || t.rfind(seen[0], 0) != 0);
        }, "a completed name"));
        const std::string t = field(s, 8, 64);
        seen.push_back(t);
        EXPECT_EQ(s.screen().cursor().col, 8 + static_cast<int>(t.size())) << t;
    }
    EXPECT_NE(seen[0], seen[1]);
    const int bells = s.screen().bells();
    s.sendChar(' ', Mod::Shift);
    ASSERT_TRUE(s.waitFor([&](const VtScreen& v) { return v.bells() > bells; }, "the beep of a third"));
    EXPECT_EQ(field(s, 8, 64), seen[1]);
    s.sendKey(Key::Enter);
    expectResults(s, {resultLine(1, "000D", seen[1])});
}

TEST(LineEditorE2E, HomeThenEscapeGivesAnEmptyText) {
    ScratchDir dir;
    Session s(demo(dir, {"text=some text"}));
    ASSERT_TRUE(opened(s));
    ASSERT_EQ(field(s, 8, 64), "some text");
    s.sendKey(Key::Home);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(kFieldRow, 8, 9) == std::string(9, ' '); },
                          "the emptied field"));
    s.sendKey(Key::Esc);
    expectResults(s, {resultLine(1, "001B", "")});
}

TEST(LineEditorE2E, FlagsWithTheCursorInTheHighByteAddToTheHistory) {
    ScratchDir dir;
    // Two edits of "abcdefg" with flags 0502h: the first types at byte 5 and ends with ENTER,
    // the second recalls it with UP.
    Session s(demo(dir, {"flags=502", "kind=4", "text=abcdefg", "edits=2"}));
    ASSERT_TRUE(opened(s));
    EXPECT_EQ(s.screen().cursor().col, 8 + 5);
    s.sendText("x");  // lower case stays lower case in the editor
    ASSERT_TRUE(s.waitForText("abcdexfg", kFieldRow));
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitFor([](const VtScreen& v) { return v.text(kFieldRow, 8, 8) == "abcdefg "; },
                          "the second edit"));
    s.sendKey(Key::Up);
    ASSERT_TRUE(s.waitForText("abcdexfg", kFieldRow));
    EXPECT_EQ(s.screen().cursor().col, 8 + 8) << "a recalled text puts the cursor at its end";
    s.sendKey(Key::Enter);
    expectResults(s, {resultLine(1, "000D", "abcdexfg"), resultLine(2, "000D", "abcdexfg")});
}

#ifdef VX_LINE_EDITOR_PICK_DEMO
// With the delivered configuration's status lines the message row is 22: the field is on row 11.
constexpr int kPickRow = 11;

// The " Copy " prompt over the launcher's windows, started by the real loader: D: is a scratch
// directory holding FILE.TXT, both windows start there, and the field is columns 8-71 of row 11.
class PickSession {
public:
    PickSession() {
        fs::create_directories(dir_.path() / "root");
        fs::create_directories(dir_.path() / "home");
        std::ofstream(dir_.path() / "root" / "FILE.TXT") << "x";
        SessionOptions o;
        o.argv = {VX_LOADER};
        o.env = {"VX_HOME=" + (dir_.path() / "home").string(), std::string("VX_LAUNCHER=") + VX_LINE_EDITOR_PICK_DEMO,
                 "VX_DRIVES=D=" + (dir_.path() / "root").string(), "VX_PROFILE=noems", "LANG=C.UTF-8", "TMP"};
        o.cwd = (dir_.path() / "root").string();
        o.kitty = true;
        session_ = std::make_unique<Session>(o);
    }
    Session& s() { return *session_; }

private:
    ScratchDir dir_;
    std::unique_ptr<Session> session_;
};

// The nested window is up when the prompt's title is gone and the list shows `name`.
testing::AssertionResult browsingNested(Session& s, const std::string& name) {
    return s.waitFor([&](const VtScreen& v) {
        if (v.find(kPickRow - 1, " Copy ") >= 0) return false;
        for (int r = 0; r < v.rows(); ++r) if (v.find(r, name) >= 0) return true;
        return false;
    }, "the nested window with " + name);
}

TEST(LineEditorPickE2E, EnterOnAFileInsertsItsFullPath) {
    PickSession p;
    Session& s = p.s();
    ASSERT_TRUE(s.waitForText(" Copy ", kPickRow - 1));
    ASSERT_TRUE(s.waitStable());
    s.sendText("to ");
    ASSERT_TRUE(s.waitForText("to", kPickRow));
    s.sendKey(Key::Enter, Mod::Shift);
    ASSERT_TRUE(browsingNested(s, "FILE"));
    ASSERT_TRUE(s.waitStable());
    s.sendKey(Key::Enter);  // the file under the cursor: the nested loop ends with it
    ASSERT_TRUE(s.waitForText(" Copy ", kPickRow - 1));
    ASSERT_TRUE(s.waitForText("to D:\\FILE.TXT", kPickRow));
    EXPECT_EQ(s.screen().cursor().col, 8 + 14) << "the cursor stands behind the inserted path";
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.output().find("PICK KEY=001B TEXT=to D:\\FILE.TXT MODE=0000 REQUEST=7E10"), std::string::npos);
}

TEST(LineEditorPickE2E, EscapeInTheNestedWindowInsertsNothing) {
    PickSession p;
    Session& s = p.s();
    ASSERT_TRUE(s.waitForText(" Copy ", kPickRow - 1));
    ASSERT_TRUE(s.waitStable());
    s.sendText("dir");
    ASSERT_TRUE(s.waitForText("dir", kPickRow));
    s.sendKey(Key::Enter, Mod::Shift);
    ASSERT_TRUE(browsingNested(s, "FILE"));
    ASSERT_TRUE(s.waitStable());
    s.sendKey(Key::Esc);  // no quit question while nested
    ASSERT_TRUE(s.waitForText(" Copy ", kPickRow - 1));
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(s.screen().text(kPickRow, 8, 4), "dir ");
    // ENTER: a path prompt makes the text a full path (and upper case, flag 4).
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.output().find("PICK KEY=000D TEXT=D:\\DIR MODE=0000 REQUEST=7E10"), std::string::npos);
}
#endif

}  // namespace
}  // namespace vx::e2e
