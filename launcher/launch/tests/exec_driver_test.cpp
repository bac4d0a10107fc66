// The execution driver over host directories: associations picked per file, the operation bytes,
// runs at once through the loader's run entry and the run request that ends the launcher.
#include "launcher/launch/exec_driver.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/core/command_loop.h"
#include "launcher/launch/tests/launch_fixture.h"
#include "platform/memory_loader.h"

namespace vx::testing {
namespace {

// Strings, association tables and menus written into the pool of a config area.
class PoolWriter {
public:
    // next_ only moves forward, so an offset once handed out keeps its contents however many
    // strings and tables follow.
    explicit PoolWriter(ConfigArea& cfg, std::uint16_t start = 0x4400) : cfg_(cfg), next_(start) {}

    // Returns the offset of the first byte. With next_ at 4400h, "TXT" and its zero byte fill
    // 4400h to 4403h, and the next item starts at 4404h.
    std::uint16_t text(std::string_view s) {
        const std::uint16_t at = next_;
        for (char c : s) cfg_.setByteAt(next_++, static_cast<std::uint8_t>(c));
        cfg_.setByteAt(next_++, 0);
        return at;
    }
    struct Assoc {
        CommandFlags flags;
        std::string pattern;
        std::string command;
    };
    // Entries in order; the last one must have the empty pattern. Several groups may follow.
    std::uint16_t table(const std::vector<Assoc>& entries) {
        // All strings go into the pool before the first entry, because text() moves next_ and
        // would otherwise break up the row of entries.
        std::vector<AssocEntry> words;
        // An empty pattern becomes the word 0 instead of the offset of an empty string; that word
        // marks the closing entry of a group.
        for (const Assoc& a : entries) words.push_back({a.flags, a.pattern.empty() ? std::uint16_t{0} : text(a.pattern), text(a.command)});
        // Taken only after the strings are written, so it is the offset of the first entry and not
        // of its texts.
        const std::uint16_t at = next_;
        for (const AssocEntry& e : words) {
            cfg_.setWordAt(next_, e.flags);
            cfg_.setWordAt(static_cast<std::uint16_t>(next_ + 2), e.pattern);
            cfg_.setWordAt(static_cast<std::uint16_t>(next_ + 4), e.command);
            next_ = static_cast<std::uint16_t>(next_ + kAssocEntrySize);
        }
        return at;
    }

private:
    ConfigArea& cfg_;
    std::uint16_t next_;
};

// Records what the driver asks of the launcher, in order, in one log shared with the loader.
class RecordingHost : public ExecHost {
public:
    explicit RecordingHost(std::vector<std::string>& log) : log_(log) {}

    // The attempt is logged before the result is known, so a change that fails still shows up as a
    // "cd" line.
    bool changeWindowDirectory(std::string_view dosPath) override {
        log_.push_back("cd " + std::string(dosPath));
        return !failDirectory;
    }
    void showEntry(std::string_view name) override { log_.push_back("show " + std::string(name)); }
    void paintScreen() override { log_.push_back("paint"); }
    // The mode is logged in hex, and the blank before the file name is written even when the name
    // is empty: a plain %v gives "view 1 " with a blank at the end.
    std::optional<CommandSource> view(unsigned mode, std::string_view file) override {
        std::ostringstream s;
        s << "view " << std::hex << mode << ' ' << file;
        log_.push_back(s.str());
        auto p = std::move(prepared);
        // A moved-from optional still holds a value, so without the reset the next view would
        // return a hollow command again. With it a prepared command is handed out once.
        prepared.reset();
        return p;
    }
    void playMacro(unsigned n) override { log_.push_back("macro " + std::to_string(n)); }
    std::string viewerLine() override { return viewer; }
    void clearScreen() override { log_.push_back("clear"); }
    void enterWindowDirectory() override {}
    void shrinkForResidentRun() override { ++shrinks; }
    void screenLeave(bool keep) override { log_.push_back(keep ? "leave keep" : "leave"); }
    void flushKeyboard() override {}
    void screenInit() override { ++regrows; }
    void regrowAfterResidentRun() override {}
    bool reopenThirdWindow() override { return thirdOpens; }
    void layoutAfterClosedThird() override { log_.push_back("relayout"); }
    // Only the standard text is logged as "key"; any other wording appears as "key?" and makes the
    // comparison of the log fail.
    void pressAnyKey(std::string_view text) override {
        log_.push_back(text == kPressAnyKey ? "key" : "key?");
    }
    // Counts down one per look. With ctrlAfter 2 the first look gives false (2 to 1), the second
    // true (1 to 0), and later ones false again because the count stays at 0.
    bool ctrlHeld() override { return ctrlAfter > 0 && --ctrlAfter == 0; }
    void cursorDown() override { log_.push_back("down"); }

    bool failDirectory = false;
    bool thirdOpens = true;
    int ctrlAfter = 0;  // Ctrl is seen held at the n-th look
    int shrinks = 0;
    int regrows = 0;
    std::string viewer;
    std::optional<CommandSource> prepared;

private:
    std::vector<std::string>& log_;
};

// An empty list and a list holding one empty line both give an empty string, so a test that
// expects "" accepts either.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : "|") + l;
    return s;
}

// Puts a real driver and expander between a recording host and a loader that only logs its command
// lines. Both write into one log, so a test can check the order of screen calls and runs across
// the two.
class ExecDriverTest : public LaunchTest {
protected:
    ExecDriverTest()
        : loader([this](LoaderSegment& seg) {
              // The lines are read from the segment at the moment of the run, since a later
              // command may replace them. The result 0 stands for a command that succeeded.
              log.push_back("run " + joined(seg.commandLines()));
              return 0;
          }),
          recorder(log),
          driver(state, *dos, loader, *expander, recorder) {
        file("w/a.lzh");
        file("w/b.zip");
        file("w/c.lzh");
        file("w/readme.txt");
        file("w/notes");
        dir("o");
        // The windows take their entries from the disk once, here, so the files above have to
        // exist first. A test that adds a file must load the window again.
        loadWindow(0, "D:\\W");
        loadWindow(1, "D:\\O");
        state.currentWindow = 0;
        cfg.setPointer(Keyword::X_shell, 0);
    }

    // Writes a new table at each call and points E_ret at it. The pointer has to be set before
    // cfg.E_ret() is read, or the source would get the previous table.
    CommandSource association(const std::vector<PoolWriter::Assoc>& entries, std::uint16_t options = XO_ASSOCIATION) {
        cfg.setPointer(Keyword::E_ret, pool.table(entries));
        CommandSource s;
        s.table = cfg.E_ret();
        s.title = " Test ";
        s.options = options;
        return s;
    }
    // A source without a table: the driver gets the template itself, and the flags that an entry
    // would otherwise supply come from the caller.
    static CommandSource templ(std::string t, CommandFlags flags = 0, std::uint16_t options = 0) {
        CommandSource s;
        s.commandTemplate = std::move(t);
        s.flags = flags;
        s.options = options;
        s.title = " Test ";
        return s;
    }

    // Declared before recorder, which keeps a reference to it, and before loader, whose callback
    // writes to it; members are built in this order.
    std::vector<std::string> log;
    MemoryLoader loader;
    RecordingHost recorder;
    ExecDriver driver;
    PoolWriter pool{cfg};
};

// The raw name has eight bytes of name and three of extension, padded with blanks and without a
// dot. A pattern without a leading dot is held against the extension only; one with a leading dot
// covers the name as well.
TEST_F(ExecDriverTest, MatchPatternOverTheRawName) {
    const struct {
        const char* raw;
        const char* pattern;
        bool match;
    } cases[] = {
        {"README  TXT", "TXT", true},
        {"README  TXT", "TX", false},   // the pattern must end where the extension ends
        {"README  TXT", "TXTX", false},
        {"README  TXT", "", true},
        {"A       LZH", "??Z", false},
        {"A       LZH", "?ZH", true},
        {"A       TAZ", "??Z", true},
        {"A       Z  ", "Z", true},
        {"A       Z  ", "??Z", false},
        {"A       GZ ", "Z", false},
        {"NOTES      ", "?", true},    // "?" matches the missing byte as well
        {"A       GZ ", "?", false},
        {"README  TXT", ".READ*", true},   // a missing extension matches any
        {"README  TXT", ".README.DOC", false},
        {"README  TXT", ".*.TXT", true},
        {"MAKEFILE   ", ".MAKEFILE", true},
        {"MAKEFILE   ", ".MAKE", false},
        {"MAKEFILE   ", ".M??EFILE.", true},  // "." with nothing after: the extension stays "?"
    };
    for (const auto& c : cases) {
        // Only the raw name changes from row to row, so the result cannot come from the display
        // name or a window entry.
        std::memcpy(state.current.rawName.data(), c.raw, 11);
        EXPECT_EQ(driver.matchPattern(c.pattern), c.match) << c.raw << " / " << c.pattern;
    }
}

// a.lzh and c.lzh take the LZH entry and b.zip the ZIP entry, so the table has to be searched
// afresh for each file. The screen is cleared once for the whole run but left before each command.
TEST_F(ExecDriverTest, MarkedFilesEachRunWithTheirOwnEntry) {
    mark(0, {"a.lzh", "b.zip", "c.lzh"});
    const auto src = association({{CF_r, "LZH", "lha l %C"}, {CF_r, "ZIP", "unzip -l %C"}, {0, "", "%v"}});
    const DriverResult r = driver.runCommand(src);
    EXPECT_EQ(joined(log), "clear|leave|run lha l a.lzh|leave|run unzip -l b.zip|leave|run lha l c.lzh");
    EXPECT_EQ(r.leave, 0);
    // The commands ran at once: every window is read again and the screen painted anew.
    EXPECT_EQ(r.request & 0x7E10, 0x7E10);
    // One shrink and one regrow for each of the three commands, not one pair for the whole run.
    EXPECT_EQ(recorder.shrinks, 3);
    EXPECT_EQ(recorder.regrows, 3);
}

// S makes the command run at once and W adds the wait for a key after it. The run then ends with
// leave 0, as nothing remains for the loader.
TEST_F(ExecDriverTest, EntryWithWaitAndAtOnceRunsWaitsAndContinues) {
    cursorOn(0, "readme.txt");
    const auto src = association({{CF_W | CF_S, "TXT", "cat %C"}, {0, "", "%v"}}, XO_ASSOCIATION | XO_CURRENT_ONLY);
    const DriverResult r = driver.runCommand(src);
    EXPECT_EQ(joined(log), "clear|leave|run cat readme.txt|key");
    EXPECT_EQ(r.leave, 0);
    EXPECT_EQ(r.request & (LR_REREAD_CURRENT | LR_REREAD_OTHER | LR_REREAD_THIRD), 0x0E00);
}

// A name without an extension fails both TXT and LZH, so the entry with the empty pattern decides.
// Its %v only opens the viewer; no command runs, hence no reread is requested.
TEST_F(ExecDriverTest, FileWithoutMatchRunsTheClosingEntry) {
    cursorOn(0, "notes");
    const auto src = association({{CF_S, "TXT", "cat %C"}, {CF_S, "LZH", "lha l %C"}, {0, "", "%v"}});
    const DriverResult r = driver.runCommand(src);
    EXPECT_EQ(joined(log), "view 1 ");
    EXPECT_EQ(r.leave, 0);
    EXPECT_EQ(r.request, 0);
}

// The leave code is a negated sum of bits: 129 is 81h, w adds 04h and T adds 40h. So W with T
// gives 81h + 04h + 40h = C5h, which is -197. K does not show in the code; it sets keepScreen
// instead.
TEST_F(ExecDriverTest, RunRequestCarriesTheFlagsAndTheCommandArea) {
    cursorOn(0, "readme.txt");
    const struct {
        const char* tmpl;
        CommandFlags flags;
        std::int16_t leave;
        const char* lines;
        std::uint8_t keep;
    } cases[] = {
        {"echo one%:echo two", 0, -129, "echo one|echo two", 0},
        {"less %C", CF_W, -133, "less readme.txt", 0},       // not repeated: W becomes w ...
        {"less %C", CF_w, -129, "less readme.txt", 0},       // ... and w without W is cleared
        {"less %C", CF_W | CF_T, -197, "less readme.txt", 0},
        {"vi %C", CF_K | CF_T, -193, "vi readme.txt", 1},
        {"", CF_c, -129, "", 0},  // c hands over an empty command
    };
    for (const auto& c : cases) {
        log.clear();
        // Cleared for each row, so that a 1 found afterwards was set by this row's K flag.
        loader.segment().priv().keepScreen = 0;
        const DriverResult r = driver.runCommand(templ(c.tmpl, c.flags));
        EXPECT_EQ(r.leave, c.leave) << c.tmpl;
        EXPECT_EQ(joined(loader.segment().commandLines()), c.lines) << c.tmpl;
        EXPECT_EQ(loader.segment().priv().keepScreen, c.keep) << c.tmpl;
        // An empty log shows that the command was only placed in the command area: neither the
        // loader's callback nor a screen call took place.
        EXPECT_TRUE(log.empty()) << joined(log);
    }
}

TEST_F(ExecDriverTest, EmptyCommandRunsNothing) {
    // A known line put there beforehand shows that a blank template leaves the command area
    // untouched and does not store an empty command.
    loader.segment().setCommandLines(std::vector<std::string>{"before"});
    const DriverResult r = driver.runCommand(templ("   ", 0));
    EXPECT_EQ(r.leave, 0);
    EXPECT_EQ(joined(loader.segment().commandLines()), "before");
    EXPECT_TRUE(log.empty()) << joined(log);
}

TEST_F(ExecDriverTest, OperationBytes) {
    cursorOn(0, "readme.txt");
    // The leading blanks matter: the row with a bare %j must skip them and take D:\O as the first
    // word, dropping the rest of the line.
    recorder.viewer = "  D:\\O rest of line";
    const std::string hostO = root + "/o";
    const struct {
        std::string tmpl;
        CommandFlags flags;
        const char* events;
        std::uint16_t request;  // bits of interest: 1240h directory, 1000h redraw
        std::int16_t leave;
    } cases[] = {
        // A change of directory alone hands nothing to the loader.
        {"%jD:\\O", 0, "cd D:\\O", 0x1240, 0},
        {"%j D:\\O", 0, "cd D:\\O", 0x1240, 0},
        {"%j" + hostO, 0, "cd D:\\o", 0x1240, 0},      // a host path is turned into its DOS path
        {"%j", 0, "cd D:\\O", 0x1240, 0},              // nothing after: the viewer's first word
        {"%J%1%C", 0, "cd D:\\w|show README.TXT", 0x1000, 0},
        {"%JD:\\W/readme.txt", 0, "cd D:\\W|show README.TXT", 0x1000, 0},
        {"%K3", 0, "macro 3", 0, 0},
        {"%v", 0, "view 1 ", 0, 0},
        {"%v2D:\\W\\README.TXT", 0, "view 202 D:\\W\\README.TXT", 0, 0},
        // The text before an operation runs at once; the rest goes to the loader.
        {"echo a%jD:\\O ls", 0, "clear|leave|run echo a|cd D:\\O", 0x1240, -129},
        {"echo a%jD:\\O ls", CF_K, "leave keep|run echo a|cd D:\\O", 0x1240, -129},
    };
    for (const auto& c : cases) {
        log.clear();
        // Each row starts from the same directory, whatever the row before did to the window's
        // path.
        state.windows[0].path.assign("D:\\W");
        const DriverResult r = driver.runCommand(templ(c.tmpl, c.flags));
        EXPECT_EQ(joined(log), c.events) << c.tmpl;
        // Only the bits named in the row are checked. A row with 0 therefore passes with any
        // request.
        EXPECT_EQ(r.request & c.request, c.request) << c.tmpl;
        EXPECT_EQ(r.leave, c.leave) << c.tmpl;
        // With leave 0 nothing was handed over, and the command area may still hold the line of an
        // earlier row, so it is compared only when the driver leaves.
        if (c.leave != 0) {
            EXPECT_EQ(joined(loader.segment().commandLines()), "ls") << c.tmpl;
        }
    }
}

// The failed change is logged but does not end the command: make, after the %: separator, still
// runs. The history bit must stay clear because the window never reached the new directory.
TEST_F(ExecDriverTest, FailedChangeOfDirectoryLetsTheRestRun) {
    recorder.failDirectory = true;
    const DriverResult r = driver.runCommand(templ("%jD:\\NONE%:make", CF_S));
    EXPECT_EQ(joined(log), "cd D:\\NONE|clear|leave|run make");
    EXPECT_EQ(r.request & LR_HISTORY_CURRENT, 0);
}

TEST_F(ExecDriverTest, CtrlHeldStopsARepeatedRun) {
    mark(0, {"a.lzh", "b.zip", "c.lzh"});
    // The second look stops the run. It comes after b.zip has run and waited for its key, so c.lzh
    // is never started although it is marked.
    recorder.ctrlAfter = 2;
    driver.runCommand(templ("echo %C", CF_r | CF_w));
    EXPECT_EQ(joined(log), "clear|leave|run echo a.lzh|key|leave|run echo b.zip|key");
}

TEST_F(ExecDriverTest, AfterTheRunTheListFileGoesAndTheCursorMoves) {
    cursorOn(0, "readme.txt");
    const auto list = std::filesystem::path(root) / "FILES.$$$";
    driver.runCommand(templ("wc %@", CF_S | CF_T | CF_O));
    EXPECT_FALSE(std::filesystem::exists(list));
    ASSERT_EQ(log.size(), 4u) << joined(log);
    // Only the start is compared, because the path after the @ depends on the test's root
    // directory.
    EXPECT_EQ(log[2].rfind("run wc @", 0), 0u) << log[2];
    // The cursor moves last, after the command has finished.
    EXPECT_EQ(log[3], "down");
}

TEST_F(ExecDriverTest, NoRereadWithR) {
    cursorOn(0, "readme.txt");
    const DriverResult r = driver.runCommand(templ("true", CF_S | CF_R));
    EXPECT_EQ(r.request & (LR_REREAD_CURRENT | LR_REREAD_OTHER), 0);
    EXPECT_NE(r.request & LR_REPAINT, 0);  // the screen itself is still painted anew
    // The same command without R is the counter-check: both reread bits come back, so their
    // absence above is due to R alone.
    const DriverResult without = driver.runCommand(templ("true", CF_S));
    EXPECT_EQ(without.request & (LR_REREAD_CURRENT | LR_REREAD_OTHER), LR_REREAD_CURRENT | LR_REREAD_OTHER);
}

// The third window is tried again only after the command has run. When that fails, its mode bit is
// cleared and the remaining windows are laid out anew.
TEST_F(ExecDriverTest, ThirdWindowThatCannotReopenIsClosed) {
    state.windowMode = WM_SUB_SHOWN | WM_SUB_FILES;
    recorder.thirdOpens = false;
    driver.runCommand(templ("true", CF_S));
    EXPECT_EQ(state.windowMode & WM_SUB_FILES, 0);
    EXPECT_EQ(joined(log), "clear|leave|run true|relayout");
}

TEST_F(ExecDriverTest, ViewerPreparedCommandStartsTheDriverAgain) {
    cursorOn(0, "readme.txt");
    // The viewer returns this command when it closes. The driver then expands it as a new source,
    // with %C again naming the file under the cursor.
    recorder.prepared = templ("grep x %C", CF_S);
    driver.runCommand(templ("%v", 0));
    EXPECT_EQ(joined(log), "view 1 |clear|leave|run grep x readme.txt");
}

TEST_F(ExecDriverTest, SubAssociationGroupsFollowEachOther) {
    // Two groups lie back to back, each closed by its entry with the empty pattern. Group 1
    // therefore begins at the third entry, and a.lzh gives "g0-other" in group 0 but "g1 a.lzh" in
    // group 1.
    const std::uint16_t at = pool.table({{0, "TXT", "g0 %C"}, {0, "", "g0-other"}, {0, "LZH", "g1 %C"}, {0, "", "g1-other"}});
    cfg.setPointer(Keyword::E_sub, at);
    const struct {
        unsigned group;
        const char* file;
        const char* line;
    } cases[] = {{0, "readme.txt", "g0 readme.txt"}, {0, "a.lzh", "g0-other"}, {1, "a.lzh", "g1 a.lzh"},
                 {1, "notes", "g1-other"}};
    for (const auto& c : cases) {
        cursorOn(0, c.file);
        const auto group = ExecDriver::associationGroup(cfg, Keyword::E_sub, c.group);
        ASSERT_TRUE(group);
        // runAssociation is called here without runCommand, so the test itself starts the run and
        // empties the line; otherwise the text of the previous row would stay in front.
        expander->beginRun();
        expander->beginCommand();
        ASSERT_EQ(driver.runAssociation(*group), 0);
        EXPECT_EQ(expander->commandLine(), c.line);
    }
}

TEST_F(ExecDriverTest, HostileNameRunsAsOneName) {
    // A name full of shell syntax reaches the command as that one name through the command area.
    const std::string name = "x;touch pwned$(id)`id` 'q'";
    file("w/" + name);
    loadWindow(0, "D:\\W");
    cursorOn(0, name);
    // %% leaves a single % for printf, so the shell sees the format '%s\n' and one quoted
    // argument.
    driver.runCommand(templ("printf '%%s\\n' %C > out.txt", 0));
    const auto lines = loader.segment().commandLines();
    ASSERT_EQ(lines.size(), 1u);
    // The shell starts in the directory of window 0, so out.txt, and pwned if the name were taken
    // apart, would both appear in w.
    EXPECT_EQ(runShell(lines[0]), 0);
    std::ifstream in(std::filesystem::path(root) / "w" / "out.txt");
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, name);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root) / "w" / "pwned"));
}

}  // namespace
}  // namespace vx::testing
