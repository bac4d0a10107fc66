/*
 * Expands command templates over a small directory tree made on the host and compares the command
 * lines with the expected text. Each test sets up the two windows, a cursor or marks, and the
 * answers the host is to give to prompts. It then runs the template and looks at the lines, at the
 * edits that were shown and at what went into the history. The host's answers and records stay
 * between runs inside one test, so a test that runs several templates clears or replaces them
 * itself. Expected text writes {R} for the root of the tree.
 */
#include "launcher/launch/tests/launch_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::testing {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at each position and the loop
// would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) text.replace(p, from.size(), to);
    return text;
}

// Read in binary so that the line feeds are compared as they were written. A file that cannot be
// opened gives an empty string, which then fails the comparison in the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Window 0 shows w and window 1 shows o, with window 0 current. Names on the host are lower or
// mixed case while the window paths are DOS paths, so a match also proves that the expansion went
// back to the host's spelling.
class Expansion : public LaunchTest {
protected:
    Expansion() {
        file("w/readme.txt");
        file("w/My Doc.txt");
        // A leading dash would be taken as an option by the command that is run; the table expects
        // ./-rf for it.
        file("w/-rf");
        // With two dots in the host name, %X has to remove the last extension only and leave
        // file.tar.
        file("w/file.tar.gz");
        dir("w/src");
        file("o/other.c");
        dir("home");
        loadWindow(0, "D:\\W");
        loadWindow(1, "D:\\O");
        state.currentWindow = 0;
        host.home = "D:\\HOME";
    }
    // One command over the entry under window 0's cursor.
    std::string expand(const std::string& tmpl, CommandFlags flags = 0, int* result = nullptr) {
        // The result is worked out from the number of lines: no line gives 1 and the text
        // <cancelled>, one or more give 0 and the first line. Tests that need the further lines
        // call runAll() themselves.
        const auto lines = runAll(tmpl, flags);
        if (result != nullptr) *result = lines.empty() ? 1 : 0;
        return lines.empty() ? std::string("<cancelled>") : lines.front();
    }
    std::string withRoot(const std::string& text) const { return replaceAll(text, "{R}", root); }
};

TEST_F(Expansion, EscapesOverTheCurrentFile) {
    host.env["EDITOR"] = "vi";
    host.env["V"] = "abc";
    host.env["B"] = "C:\\";
    host.env["K"] = "\x95\x5C";  // a double-byte character whose trail byte is a backslash
    host.history[kHistoryCommands] = {"first", "second"};
    host.history[kHistoryPaths] = {"D:\\W"};
    // The semicolon would end the command in a shell, so %l2 has to deliver this word in quotes.
    host.viewer = "ab  word;rm x";
    // Written with five digits, so 42 becomes 00042.
    host.viewerNumber = 42;
    host.viewerFile = "D:\\W\\README.TXT";
    struct Case {
        const char* tmpl;
        const char* cursor;
        CommandFlags flags;
        const char* expected;
    };
    const Case cases[] = {
        {"%%", "readme.txt", 0, "%"},
        {"a%", "readme.txt", 0, "a%"},
        {"x%Zy", "readme.txt", 0, "xZy"},
        {"%C", "readme.txt", 0, "readme.txt"},
        {"%C", "My Doc.txt", 0, "'My Doc.txt'"},
        {"%X", "My Doc.txt", 0, "'My Doc'"},
        {"%C %X", "file.tar.gz", 0, "file.tar.gz file.tar"},
        {"%C", "-rf", 0, "./-rf"},
        {"[%T]", "readme.txt", 0, "[TXT]"},
        {"[%T]", "-rf", 0, "[   ]"},
        {"%C", "src", CF_A, "src/*"},
        {"%X", "src", CF_A, "src"},
        {"ls %S\"-r\"%C", "src", 0, "ls -rsrc"},
        {"ls %S\"-r\"%C", "readme.txt", 0, "ls readme.txt"},
        {"%1", "readme.txt", 0, "{R}/w/"},
        {"%2", "readme.txt", 0, "{R}/o/"},
        {"%0", "readme.txt", 0, "{R}/home"},
        {"%'EDITOR' %C", "readme.txt", 0, "vi readme.txt"},
        {"%'NONE'x", "readme.txt", 0, "x"},
        {"a%:b", "readme.txt", 0, "a\x1E" "b"},
        {"%K12", "readme.txt", 0, "\x19" "12"},
        {"%v1 %C", "readme.txt", 0, "\x1F" "1 readme.txt"},
        {"%J%1%C", "My Doc.txt", 0, "\x1D{R}/w/'My Doc.txt'"},
        {"%j%2", "readme.txt", 0, "\x1C{R}/o/"},
        {"%H1|%H 0|%H9|", "readme.txt", 0, "second|first||"},
        {"%h0", "readme.txt", 0, "{R}/w"},
        {"%'V'%\\", "readme.txt", 0, "abc/"},
        {"%1%\\", "readme.txt", 0, "{R}/w/"},
        {"x %\\", "readme.txt", 0, "x "},
        {"%'B'%\\", "readme.txt", 0, "C:\\"},
        {"%'K'%\\", "readme.txt", 0, "\x95\x5C/"},
        {"%#", "My Doc.txt", 0, "'My Doc.txt' "},
        {"[%r]", "readme.txt", 0, "[]"},
        {"%A", "readme.txt", 0, "readme.txt"},
        {"%R %Y %t", "My Doc.txt", 0, "'My Doc.txt' 'My Doc' TXT"},
        {"%l2", "readme.txt", 0, "'word;rm'"},
        {"%l20.", "readme.txt", 0, "."},
        {"%L", "readme.txt", 0, "00042"},
        {"%V", "readme.txt", 0, "{R}/w/readme.txt"},
    };
    // The cursor is set anew for each row, so the rows do not depend on each other's current
    // entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        cursorOn(0, c.cursor);
        EXPECT_EQ(expand(c.tmpl, c.flags), withRoot(c.expected));
    }
    // Reads what the %L row of the table left in the host; another %L row put behind it would
    // change what is checked here.
    EXPECT_EQ(host.viewerWhere, 1u);  // %L without a number asks for the middle line
    cursorOn(0, "readme.txt");
    expand("%L0");
    EXPECT_EQ(host.viewerWhere, 0u);
}

// An empty directory holds just "." and "..", so the entry at position 1 is "..". Taken as a name
// with an extension it would lose its dots.
TEST_F(Expansion, DotEntriesKeepTheirNames) {
    loadWindow(0, "D:\\W\\SRC");
    ASSERT_EQ(state.windows[0].panel.visibleCount, 2u);
    state.windows[0].cursor = 1;
    // Moving the cursor by hand does not change state.current; this call copies the entry under
    // the cursor into it.
    host.selectCurrentEntry();
    ASSERT_EQ(std::string(state.current.displayName.view()), "..");
    EXPECT_EQ(expand("ls %C"), "ls ..");
    EXPECT_EQ(expand("ls %C", CF_A), "ls ../*");
    // Named from the other window, with that window's path in front.
    loadWindow(1, "D:\\O");
    state.currentWindow = 1;
    cursorOn(1, "other.c");
    // With window 1 current, %x turns to window 0, whose path ends in src, so the second name is
    // that path with ".." behind it.
    EXPECT_EQ(expand("%C %x%C"), withRoot("other.c {R}/w/src/.."));
}

// The line is "zip " because the title writes no character and the prompt comes back without text.
// The title reaches the host only with the edit box of the later %E.
TEST_F(Expansion, TitleEscapeRenamesTheBoxAndWritesNothing) {
    cursorOn(0, "readme.txt");
    EXPECT_EQ(expand("%\"Pack\"zip %E"), "zip ");
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].title, "Pack");
}

TEST_F(Expansion, OtherWindowNamesItsCursorEntryWithItsPathWhenThePathsDiffer) {
    cursorOn(0, "readme.txt");
    cursorOn(1, "other.c");
    // %x stays in force for the rest of the line. Seen from window 1, the other window is window
    // 0, so %2 after it gives w and not o.
    EXPECT_EQ(expand("%C %x%C %2"), withRoot("readme.txt {R}/o/other.c {R}/w/"));
    EXPECT_EQ(state.currentWindow, 0);  // switched back after the expansion

    // Both windows now show the same directory, so the name is enough and no path is put in front.
    loadWindow(1, "D:\\W");
    cursorOn(1, "My Doc.txt");
    EXPECT_EQ(expand("%x%C"), "'My Doc.txt'");
    EXPECT_EQ(state.currentWindow, 0);
}

TEST_F(Expansion, EntriesThatAreNotFilesGiveNoNames) {
    cursorOn(0, "readme.txt");
    // The type is set by hand to the one a window's first entry has when its directory could not
    // be read. Even %T then writes nothing, unlike the three blanks it gives for a file without an
    // extension.
    state.current.word.type = ET_MESSAGE;
    EXPECT_EQ(expand("[%C%X%T]"), "[]");
    EXPECT_NE(expander->run().options & XO_NOT_FILE, 0);
    // Starts at 0 so that the 1 below can only come from the missing line.
    int result = 0;
    expand("%#", 0, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(Expansion, PromptsEditTheirTextWithTheRightFlagsAndHistoryType) {
    cursorOn(0, "readme.txt");
    struct Case {
        const char* tmpl;
        CommandFlags flags;
        std::optional<std::string> answer;
        const char* shown;
        // The high byte holds the cursor offset set by %| and the low byte the option bits. In
        // cf%|v the mark stands after two characters, which gives 0x0200.
        std::uint16_t editFlags;
        std::uint8_t type;
        const char* expected;  // nullptr: cancelled
    };
    // What the user confirms is not quoted: x;y goes into the grep line as typed. A path prompt is
    // different, since its DOS path is turned into the host's, and D:\HOME without a final
    // backslash gives a path without a final slash.
    const Case cases[] = {
        // The other window's path as a DOS path, the cursor at its start (at its end with C); the
        // confirmed path goes into the line in host form.
        {"cp %C %!2", 0, "D:\\W\\", "D:\\O\\", kEditAddHistory, kHistoryPaths, "cp readme.txt {R}/w/"},
        {"cp %C %!2", CF_C, "D:\\O\\", "D:\\O\\", kEditAddHistory | kEditCursorAtEnd, kHistoryPaths,
         "cp readme.txt {R}/o/"},
        {"ls %E", 0, "-v", "", kEditAddHistory, kHistoryCommands, "ls -v"},
        {"cd %P", CF_h, "D:\\HOME", "", 0, kHistoryPaths, "cd {R}/home"},
        {"grep %!C", 0, "x;y", "readme.txt", kEditAddHistory, kHistoryCommands, "grep x;y"},
        {"tar %{cf%|v%} %C", 0, "xf", "cfv", 0x0200 | kEditAddHistory, kHistoryCommands, "tar xf readme.txt"},
        {"ls %E", 0, std::nullopt, "", kEditAddHistory, kHistoryCommands, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        // Each row counts its own edit boxes and history lines, so the records of the row before
        // have to go first.
        host.edits.clear();
        host.added.clear();
        host.answers = {c.answer};
        int result = -1;
        const std::string line = expand(c.tmpl, c.flags, &result);
        ASSERT_EQ(host.edits.size(), 1u);
        EXPECT_EQ(host.edits[0].shown, c.shown);
        EXPECT_EQ(host.edits[0].flags, c.editFlags);
        EXPECT_EQ(host.edits[0].historyType, c.type);
        EXPECT_EQ(host.edits[0].title, " Test ");
        if (c.expected == nullptr) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(host.added.empty());  // nothing into the history
        } else {
            EXPECT_EQ(line, withRoot(c.expected));
        }
    }
}

TEST_F(Expansion, RememberedPromptIsAskedForTheFirstMarkedFileOnly) {
    // The lines come in the window's order, with My Doc.txt first, and not in the order the names
    // are given here.
    mark(0, {"readme.txt", "My Doc.txt", "file.tar.gz"});
    // One answer serves three lines: the path typed for the first file is used again for the other
    // two.
    host.answers = {std::string("D:\\HOME\\")};
    const auto lines = runAll("cp %C %$2", CF_r);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(lines[0], withRoot("cp 'My Doc.txt' {R}/home/"));
    EXPECT_EQ(lines[1], withRoot("cp file.tar.gz {R}/home/"));
    EXPECT_EQ(lines[2], withRoot("cp readme.txt {R}/home/"));

    // A region is remembered by its template text in the same way.
    host.edits.clear();
    host.answers = {std::string("-9")};
    // The marks have outlived the first run, so this template again gives three lines.
    const auto gz = runAll("gzip %{-1%} %C", CF_r);
    ASSERT_EQ(gz.size(), 3u);
    EXPECT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(gz[2], "gzip -9 readme.txt");
}

// With marks, e and E together leave out both the prompt inside the template and the final edit.
// For the current file alone both boxes appear.
TEST_F(Expansion, FlagESkipsPromptsForMarkedFilesButNotForTheCurrentOne) {
    mark(0, {"readme.txt", "file.tar.gz"});
    const auto lines = runAll("ls %E%C", CF_r | CF_e | CF_E);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(host.edits.empty());

    loadWindow(0, "D:\\W");  // no marks
    cursorOn(0, "readme.txt");
    // The first answer fills %E and makes the line "ls -l readme.txt"; the second replaces that
    // whole line in the final edit.
    host.answers = {std::string("-l "), std::string("ls -l x")};
    EXPECT_EQ(expand("ls %E%C", CF_e | CF_E), "ls -l x");
    EXPECT_EQ(host.edits.size(), 2u);  // the prompt and the final edit
}

TEST_F(Expansion, FinalEditIsOfferedOnceAndTheLineGoesIntoTheHistory) {
    mark(0, {"readme.txt", "file.tar.gz"});
    // Only the first line is offered for editing, so one answer is enough; the second file's line
    // is built from the template as it stands.
    host.answers = {std::string("less file.tar.gz")};
    const auto lines = runAll("cat %|%C", CF_E | CF_r);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].shown, "cat file.tar.gz");
    EXPECT_EQ(host.edits[0].flags, 0x0400);  // the cursor mark at offset 4, no history bit
    EXPECT_EQ(host.edits[0].maxLength, kCommandLineLength);
    EXPECT_EQ(lines[0], "less file.tar.gz");
    EXPECT_EQ(lines[1], "cat readme.txt");
    // The edit flag is gone from the saved flags, and the second file's line came out without an
    // edit box.
    EXPECT_EQ(expander->run().savedFlags & CF_E, 0);
    // The history gets the line as it was confirmed, not the "cat file.tar.gz" that was shown.
    const std::vector<std::pair<std::uint8_t, std::string>> added = {{kHistoryCommands, "less file.tar.gz"},
                                                                     {kHistoryCommands, "cat readme.txt"}};
    EXPECT_EQ(host.added, added);

    // Cancelled: nothing; with H nothing goes into the history.
    loadWindow(0, "D:\\W");
    cursorOn(0, "readme.txt");
    host.added.clear();
    host.answers = {std::nullopt};
    int result = 0;
    expand("cat %C", CF_E, &result);
    EXPECT_EQ(result, 1);
    expand("cat %C", CF_H);
    // Covers both runs above: the cancelled one and the one with H.
    EXPECT_TRUE(host.added.empty());
}

TEST_F(Expansion, NamesOfMarkedFilesFillLinesBelow120Characters) {
    // The numbers have two digits so that the order of the names is also the order of the numbers.
    for (int i = 1; i <= 15; ++i) file("l/long-file-name-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    for (int i = 1; i <= 15; ++i) file("s/f" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    struct Case {
        const char* dir;
        const char* tmpl;
        std::vector<std::size_t> namesPerLine;
    };
    // In S a name with its blank takes 4 characters: ten names give 4 + 40 = 44, so there the
    // count ends the line and not the length. All fifteen give 64 and fit on one line.
    const Case cases[] = {
        {"D:\\L", "cat %r10", {5, 5, 5}},   // 4 + 5 x 22 characters; a sixth would reach 120
        {"D:\\S", "cat %r10", {10, 5}},     // the count ends the first line
        {"D:\\S", "cat %#", {15}},          // no count: all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        loadWindow(0, c.dir);
        std::vector<std::string> all;
        for (std::size_t i = 0; i < state.windows[0].panel.visibleCount; ++i) {
            // Passes over the directory's own entries such as "." and "..".
            if (indexes[0][i].type != ET_FILE) continue;
            // The mark byte and the window's mark count must change together, since both describe
            // the same selection.
            indexes[0][i].mark = 1;
            ++state.windows[0].markCount;
        }
        const auto lines = runAll(c.tmpl, CF_r);
        ASSERT_EQ(lines.size(), c.namesPerLine.size()) << ::testing::PrintToString(lines);
        std::string joined;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_LT(lines[k].size(), kCommandLineLength);
            ASSERT_EQ(lines[k].rfind("cat ", 0), 0u);
            // Splitting at blanks counts the names correctly only because no name made here
            // contains a blank or needs quotes.
            std::istringstream words(lines[k].substr(4));
            std::size_t n = 0;
            for (std::string w; words >> w; ++n) joined += w + ",";
            EXPECT_EQ(n, c.namesPerLine[k]) << lines[k];
        }
        std::string expected;
        for (int i = 1; i <= 15; ++i) {
            const std::string num = std::string(i < 10 ? "0" : "") + std::to_string(i);
            expected += (c.dir[3] == 'L' ? "long-file-name-" + num + ".txt" : "f" + num) + ",";
        }
        EXPECT_EQ(joined, expected);  // every marked file once, in order
    }
}

TEST_F(Expansion, ListNamesWithoutMarksAndFailures) {
    cursorOn(0, "My Doc.txt");
    // Without marks %r5 writes nothing, which leaves the two blanks around it; %# falls back to
    // the current file and puts a blank after it.
    EXPECT_EQ(expand("x %r5 %#"), "x  'My Doc.txt' ");
    int result = 0;
    // A name that can never fit.
    EXPECT_EQ(expand(std::string(110, 'a') + " %#", 0, &result), "<cancelled>");
    EXPECT_EQ(result, 1);
}

TEST_F(Expansion, ListFileIsNamedByItsHostPath) {
    mark(0, {"My Doc.txt", "readme.txt"});
    // %@ puts the at sign outside the quotes and %a leaves it out. The quotes are needed because a
    // shell would expand the dollar signs.
    EXPECT_EQ(expand("x %@ %a"), withRoot("x @'{R}/FILES.$$$' '{R}/FILES.$$$'"));
    // In the file the names stand one to a line and without quotes, even the one with a blank.
    EXPECT_EQ(readFile(root + "/FILES.$$$"), "My Doc.txt\nreadme.txt\n");
    // With marks %A gives the list file; the table above shows that it gives the plain name
    // without them.
    EXPECT_EQ(expand("%A"), withRoot("@'{R}/FILES.$$$'"));

    host.listFails = true;
    int result = 0;
    expand("x %@", 0, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(Expansion, SubMenusAndAssociationGroupsExpandAtTheWritePosition) {
    cursorOn(0, "readme.txt");
    // Left by ESC: nothing, and the template goes on.
    EXPECT_EQ(expand("a%M2b"), "ab");
    EXPECT_EQ(host.menusShown, std::vector<unsigned>{2});

    // A choice: its template is expanded here, the rest is not used, its flags are in force and
    // it becomes the command source.
    host.menus[1] = {"vi %C", CF_H};
    host.added.clear();
    EXPECT_EQ(expand("x %M1 rest"), "x vi readme.txt");
    EXPECT_TRUE(host.added.empty());
    EXPECT_EQ(expander->run().sourceTemplate, "vi %C");

    // Unlike a sub-menu choice, an association group returns to the template, so " now" still
    // follows. Group 5 has no template, and the whole line fails.
    host.groups[0] = "gzip -d %C";
    EXPECT_EQ(expand("run %m0 now"), "run gzip -d readme.txt now");
    int result = 0;
    expand("run %m5 now", 0, &result);
    EXPECT_EQ(result, 1);
}

// M edits the template before it is expanded, so the box shows %C itself and allows the length of
// a template copy, not of a command line. The edited copy is then expanded once for each marked
// file.
TEST_F(Expansion, EditedTemplateCopyServesEveryMarkedFile) {
    mark(0, {"readme.txt", "My Doc.txt", "file.tar.gz"});
    host.answers = {std::string("wc %C")};
    const auto lines = runAll("cat %C", CF_M | CF_r);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].shown, "cat %C");
    EXPECT_EQ(host.edits[0].maxLength, kTemplateCopyLength);
    EXPECT_EQ(host.edits[0].flags, kEditAddHistory);
    const std::vector<std::string> expected = {"wc 'My Doc.txt'", "wc file.tar.gz", "wc readme.txt"};
    EXPECT_EQ(lines, expected);

    // Left without ENTER: nothing runs.
    host.answers = {std::nullopt};
    EXPECT_TRUE(runAll("cat %C", CF_M | CF_r).empty());
}

TEST_F(Expansion, PathJumpWritesTheChangeDirectoryByteFirst) {
    cursorOn(0, "readme.txt");
    // Only the number of lines is checked here, because the test has not yet put a path into the
    // history.
    const auto lines = runAll("%h0", 0, XO_PATH_JUMP);
    ASSERT_EQ(lines.size(), 1u);
    host.history[kHistoryPaths] = {"D:\\O"};
    EXPECT_EQ(runAll("%h0", 0, XO_PATH_JUMP).front(), withRoot("\x1C{R}/o"));
}

TEST_F(Expansion, NameWithPathForTheOtherWindowAndNetworkPaths) {
    struct Case {
        const char* path0;
        const char* path1;
        bool otherWindow;
        bool expected;
    };
    // A path is needed when the other window is named and its path differs, or when the path is a
    // network one. The last row leaves the other window off to show that the network path is
    // enough by itself.
    const Case cases[] = {
        {"D:\\W", "D:\\O", false, false},
        {"D:\\W", "D:\\O", true, true},
        {"D:\\W", "D:\\W", true, false},
        {"\\\\SERVER\\SHARE", "D:\\W", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path0);
        // The paths are assigned without reading any directory, so they need not exist on the
        // host.
        state.windows[0].path.assign(c.path0);
        state.windows[1].path.assign(c.path1);
        expander->run().options = c.otherWindow ? XO_OTHER_WINDOW : 0;
        EXPECT_EQ(expander->nameWithPath(), c.expected);
    }
}

// nextMarkedFile() returns 0 when it has made a marked entry the current one and 1 when it has
// none to give.
TEST_F(Expansion, AcceptFileAndNextMarkedFile) {
    mark(0, {"readme.txt", "src"});
    TemplateRun& r = expander->run();
    expander->beginRun();
    r.flags = CF_A;
    ASSERT_EQ(expander->nextMarkedFile(), 0);
    EXPECT_EQ(std::string(state.current.displayName.view()), "README.TXT");
    EXPECT_EQ(r.options & XO_DIRECTORY, 0);
    EXPECT_NE(r.options & XO_MARKED_FILE, 0);
    // A file that does not match the association pattern is left for the next command.
    host.matches = false;
    r.options |= XO_MATCH_PATTERN;
    EXPECT_EQ(expander->nextMarkedFile(), 1);
    // The position stays on the refused entry, so the later call finds src again once it matches.
    EXPECT_EQ(r.markedPosition[0], indexOf(0, "src"));
    host.matches = true;
    ASSERT_EQ(expander->nextMarkedFile(), 0);
    EXPECT_EQ(std::string(state.current.displayName.view()), "SRC");
    EXPECT_NE(r.options & XO_DIRECTORY, 0);
    EXPECT_EQ(expander->nextMarkedFile(), 1);  // none left
}

}  // namespace
}  // namespace vx::testing
