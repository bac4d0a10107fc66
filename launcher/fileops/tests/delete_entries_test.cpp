// Delete, rename and make directory over host directories.
#include "launcher/fileops/tests/copy_fixture.h"

namespace vx::testing {
namespace {

// Works at two levels. remove() calls the deleter directly, and the fixture's ui answers its
// questions. context() builds what deleteCommand, makeDirectoryCommand and renameCommand take, so
// those read queued keys and the scripted line editor instead. Both act on host files below "d",
// which the tests address as D:.
class DeleteTest : public CopyFixture {
protected:
    DeleteOutcome remove(const std::string& from, std::vector<std::string> names) {
        DeleteRequest r;
        r.directory = from;
        r.deleteFiles = true;
        return deleter->deleteSelection(r, walk(from, names), ui);
    }
    // A command context whose line editor types `typed` (or ends with ESC when it is "\x1b").
    FileCommandContext context(const std::string& dosDir, std::vector<std::string> marked) {
        FileCommandContext c{state, *dos, *files, screen, keys, walk(dosDir, std::move(marked)), {}, {}};
        // The lambda reads `typed` when the editor is called, not when the context is built, so a
        // test can change `typed` between commands and keep one context. The buffer is recorded
        // before it is overwritten, which is how the preset text can be checked.
        c.editLine = [this](std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t,
                            std::uint8_t) -> KeyCode {
            titles.emplace_back(title);
            presets.emplace_back(buffer.data());
            if (typed == "\x1b") return KC_ESC;
            EXPECT_LE(typed.size(), maxLength);
            strCopy(buffer, typed);
            return KC_ENTER;
        };
        c.startMacro = [this](MacroCode m) { macros.push_back(m.address()); };
        return c;
    }
    // Sets the display name but not the raw 8.3 name. With `marks` at 0 the window counts no
    // marked entries, whatever list the context's walk was given.
    void setCurrent(const std::string& dosDir, const std::string& name, std::uint8_t type, std::uint16_t marks = 0) {
        state.current.directory.assign(dosDir);
        state.current.displayName.assign(name);
        state.current.word.type = type;
        state.active().markCount = marks;
    }

    std::string typed;
    // Both lists grow by one for each editor call, including calls ended by ESC, and they are not
    // cleared between commands. back() is therefore the latest call.
    std::vector<std::string> titles, presets;
    std::vector<std::uint16_t> macros;
};

TEST_F(DeleteTest, AMarkedDirectoryIsAskedOnceAndAllStopsFurtherQuestions) {
    file("d/ONE/A.TXT");
    file("d/ONE/SUB/B.TXT");
    file("d/TWO/C.TXT");
    file("d/THREE/D.TXT");
    file("d/F.TXT");
    // All for ONE: TWO and THREE (directories as well) are not asked again.
    ui.deleteAnswers = {DeleteAnswer::All};
    const DeleteOutcome out = remove("D:\\", {"ONE", "TWO", "F.TXT", "THREE"});
    EXPECT_EQ(out.code, DosError::None);
    // The opening question is counted apart from the questions about single entries, which are
    // listed in `confirmed`.
    EXPECT_EQ(ui.askDeleteAsked, 1);
    EXPECT_EQ(ui.confirmed, (std::vector<std::string>{"ONE"}));
    EXPECT_TRUE(tree("d").empty());
    EXPECT_FALSE(exists("d/ONE"));
    EXPECT_FALSE(exists("d/THREE"));

    // Yes asks again at the next directory; No keeps it.
    file("d/ONE/A.TXT");
    file("d/TWO/C.TXT");
    // `confirmed` keeps growing across deletions, so it is emptied before the second run is
    // checked.
    ui.confirmed.clear();
    ui.deleteAnswers = {DeleteAnswer::Yes, DeleteAnswer::No};
    EXPECT_EQ(remove("D:\\", {"ONE", "TWO"}).code, DosError::None);
    EXPECT_EQ(ui.confirmed, (std::vector<std::string>{"ONE", "TWO"}));
    // A No to a marked directory keeps it with its contents and still ends with DosError::None. A
    // No to something inside an accepted directory ends with an error instead.
    EXPECT_EQ(tree("d"), (std::vector<std::string>{"TWO/C.TXT"}));
}

TEST_F(DeleteTest, ReadOnlyFilesAreAskedUnderTheirBitAndDeleted) {
    // X_datr governs the marked entries and X_dsatr those found inside directories. With read-only
    // alone in both, RO.TXT and INNER.TXT are asked about, while RW.TXT and the directory DIR go
    // without a question.
    cfg.set_X_datr(DA_READONLY);
    cfg.set_X_dsatr(DA_READONLY);
    file("d/RO.TXT");
    file("d/RW.TXT");
    file("d/DIR/INNER.TXT");
    ASSERT_EQ(dos->setAttributes("D:\\RO.TXT", DA_READONLY, false), DosError::None);
    ASSERT_EQ(dos->setAttributes("D:\\DIR\\INNER.TXT", DA_READONLY, false), DosError::None);
    const DeleteOutcome out = remove("D:\\", {"RO.TXT", "RW.TXT", "DIR"});
    EXPECT_EQ(out.code, DosError::None);
    EXPECT_EQ(ui.confirmed, (std::vector<std::string>{"RO.TXT", "INNER.TXT"}));
    EXPECT_TRUE(tree("d").empty());
    EXPECT_FALSE(exists("d/DIR"));
}

TEST_F(DeleteTest, NoToTheFirstQuestionDeletesNothing) {
    file("d/A.TXT");
    ui.onAskDelete = [] { return false; };
    const DeleteOutcome out = remove("D:\\", {"A.TXT"});
    // `asked` comes back false when the opening question is refused, although the question was
    // put.
    EXPECT_FALSE(out.asked);
    EXPECT_TRUE(exists("d/A.TXT"));
}

TEST_F(DeleteTest, ADirectoryThatKeepsASkippedItemStopsTheDeletionWithItsError) {
    cfg.set_X_dsatr(DA_READONLY);
    file("d/DIR/KEEP.TXT");
    file("d/DIR/GO.TXT");
    file("d/LATER.TXT");
    ASSERT_EQ(dos->setAttributes("D:\\DIR\\KEEP.TXT", DA_READONLY, false), DosError::None);
    ui.deleteAnswers = {DeleteAnswer::Yes, DeleteAnswer::No};  // the directory, then KEEP.TXT
    const DeleteOutcome out = remove("D:\\", {"DIR", "LATER.TXT"});
    // DIR cannot be removed while KEEP.TXT is in it, and that error ends the walk before
    // LATER.TXT. GO.TXT is gone, so skipping a file does not stop the work inside the directory.
    EXPECT_NE(out.code, DosError::None);
    EXPECT_EQ(tree("d"), (std::vector<std::string>{"DIR/KEEP.TXT", "LATER.TXT"}));
}

TEST_F(DeleteTest, EscapeBetweenFilesStopsQuietly) {
    for (int i = 0; i < 5; ++i) file("d/DIR/F" + std::to_string(i) + ".TXT");
    ui.escAfterPolls = 2;
    const DeleteOutcome out = remove("D:\\", {"DIR"});
    // kCancelled is the code for which showError opens no box, so the user's own ESC is not
    // reported as a failure.
    EXPECT_EQ(code(out.code), kCancelled);
    // Three of the five files are gone when the ESC is noticed. Only the number left is checked,
    // not which files they are.
    EXPECT_EQ(tree("d/DIR").size(), 2u);
}

TEST_F(DeleteTest, AWideTreeGoesWhole) {
    // More subdirectories than the searches DOS keeps open at once.
    for (int i = 0; i < 60; ++i) file("d/WIDE/SUB" + std::to_string(i) + "/F.TXT");
    // Files lie beside the 60 subdirectories, so one level holds both kinds and has to be emptied
    // of both before WIDE can go.
    for (int i = 0; i < 60; ++i) file("d/WIDE/G" + std::to_string(i) + ".TXT");
    const DeleteOutcome out = remove("D:\\", {"WIDE"});
    EXPECT_EQ(out.code, DosError::None);
    EXPECT_FALSE(exists("d/WIDE"));
}

TEST_F(DeleteTest, ATreeDeeperThanThePathBufferFailsInsteadOfOverrunning) {
    std::string rel = "d/DEEP";
    // Counting from 10 keeps each number at two digits. D:\DEEP has 7 characters, 40 levels add
    // 320 and \F.TXT adds 6, which makes 333 in all.
    for (int i = 0; i < 40; ++i) rel += "/LEVEL" + std::to_string(10 + i);  // 8 bytes a level
    file(rel + "/F.TXT");
    file("d/DEEP/SHALLOW.TXT");
    const DeleteOutcome out = remove("D:\\", {"DEEP"});
    EXPECT_EQ(out.code, DosError::PathNotFound);
    EXPECT_TRUE(exists(rel + "/F.TXT"));
}

TEST_F(DeleteTest, DeleteFilesBeepsOnAnUnmarkedDirectoryAndDeleteEntriesRemovesIt) {
    file("d/DIR/A.TXT");
    setCurrent("D:\\", "DIR", ET_DIR);
    FileCommandContext c = context("D:\\", {"DIR"});
    const int beeps = machine.beeps;
    const CommandResult r = deleteCommand(c, false);
    // With false the command refuses the directory with one beep, and the loop request of 0 asks
    // for no reread. The same context with true goes on to the questions.
    EXPECT_EQ(machine.beeps, beeps + 1);
    EXPECT_EQ(r.loopRequest, 0);
    EXPECT_TRUE(exists("d/DIR/A.TXT"));

    keys.queue = {'Y', 'Y'};  // "Delete entry ?", then the directory's own question
    const CommandResult removed = deleteCommand(c, true);
    EXPECT_FALSE(exists("d/DIR"));
    EXPECT_EQ(removed.loopRequest, FR_REREAD_ALL);
    // Each screen area saved for a question box must have been restored by the time the command
    // returns.
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

// Marked long-name slots of a sector image: their runs go to the image's eraser, which writes
// the image back once at the end; a real deletion and an image erasure never mix in one
// operation, whichever comes first.
TEST_F(DeleteTest, LongNameSlotsAreErasedInTheImageAndNeverMixWithRealDeletions) {
    struct Eraser final : LongNameEraser {
        std::vector<std::size_t> runs;
        int finished = 0;
        void eraseRun(std::size_t index) override { runs.push_back(index); }
        void finish() override { ++finished; }
    };
    std::vector<FileEntry> list(kMaxEntries);
    // The eraser is given an index, while a marked slot carries a pointer into this list. &list[3]
    // becomes run 3 only because the active window's entries start at list.data().
    state.active().entries = list.data();
    const SelectedEntry slot{ET_LONGNAME, ATTR_LONGNAME, "", &list[3]};
    const SelectedEntry fileA{ET_FILE, DA_ARCHIVE, "A.TXT", &list[5]};
    struct Case {
        const char* name;
        std::vector<SelectedEntry> marked;
        bool withEraser;
        std::vector<std::size_t> runs;  // erased in the image
        int finished;                   // write-backs asked for
        bool fileStays;
    };
    // The first entry that can be handled decides the kind of operation. A slot first sends run 3
    // to the eraser and leaves A.TXT; a file first deletes A.TXT and leaves the slot. Without an
    // eraser the slot is passed over without an error, and the file after it is still deleted.
    const Case cases[] = {
        {"slot first", {slot, fileA}, true, {3}, 1, true},
        {"file first", {fileA, slot}, true, {}, 0, false},
        {"slot only", {slot}, true, {3}, 1, true},
        {"no sector image", {slot, fileA}, false, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases delete the file, so it is made again for each one.
        file("d/A.TXT");
        Eraser eraser;
        DeleteRequest r;
        r.directory = "D:\\";
        r.image = c.withEraser ? &eraser : nullptr;
        const SelectionWalk walk = [&c](const EntryOperation& op) {
            for (const SelectedEntry& e : c.marked)
                if (const DosError err = op(e); err != DosError::None) return err;
            return DosError::None;
        };
        const DeleteOutcome out = deleter->deleteSelection(r, walk, ui);
        EXPECT_EQ(out.code, DosError::None);
        EXPECT_EQ(eraser.runs, c.runs);
        EXPECT_EQ(eraser.finished, c.finished);
        // The flag follows what was really erased: in "file first" an eraser is present but gets
        // no run, and the flag stays false.
        EXPECT_EQ(out.imageErased, !c.runs.empty());
        EXPECT_EQ(exists("d/A.TXT"), c.fileStays);
    }
}

TEST_F(DeleteTest, MakeDirectoryCreatesEveryLevelAndRemembersAShortName) {
    dir("d/WIN");
    state.windows[0].path.assign("D:\\WIN");
    FileCommandContext c = context("D:\\WIN", {});
    // Typed names are taken relative to the window's path, D:\WIN. The remembered name is the
    // whole typed text in upper case: ONE\TWO has 7 characters and fits, a\b\c\deepest has 13 and
    // leaves the name empty.
    const struct {
        const char* typed;
        const char* made;
        const char* remembered;
    } cases[] = {
        {"one\\two", "d/WIN/one/two", "ONE\\TWO"},  // two levels
        {"new", "d/WIN/new", "NEW"},
        {"a\\b\\c\\deepest", "d/WIN/a/b/c/deepest", ""},  // longer than 12: not remembered
    };
    for (const auto& cs : cases) {
        typed = cs.typed;
        const CommandResult r = makeDirectoryCommand(c);
        EXPECT_TRUE(fs::is_directory(path(cs.made))) << cs.typed;
        EXPECT_EQ(r.findName.view(), cs.remembered);
        EXPECT_EQ(r.loopRequest, 0x1220);
    }
    EXPECT_EQ(titles[0], " Make dir ");
    typed = "\x1b";
    EXPECT_EQ(makeDirectoryCommand(c).loopRequest, 0);
}

TEST_F(DeleteTest, RenameStartsFromTheLongNameAndRefusesAnExistingName) {
    file("d/My Report.txt", "report");
    file("d/OTHER.TXT", "other");
    setCurrent("D:\\", "MYREPO~1.TXT", ET_FILE);
    FileCommandContext c = context("D:\\", {});
    typed = "Final Report.txt";
    CommandResult r = renameCommand(c);
    EXPECT_EQ(presets.back(), "My Report.txt");
    EXPECT_EQ(titles.back(), " Rename ");
    // One rename starts exactly one macro. The count is checked here, before the later renames can
    // add to it.
    EXPECT_EQ(macros.size(), 1u);
    EXPECT_EQ(read("d/Final Report.txt"), "report");
    EXPECT_EQ(r.findNameRequest, 0) << "a name longer than 12 is not remembered";
    EXPECT_EQ(r.loopRequest, 0x1220);

    // The entry now has the alias of its new long name, so the current name must be set again
    // before the next rename.
    setCurrent("D:\\", "FINALR~1.TXT", ET_FILE);
    // DOS names ignore case, so other.txt collides with OTHER.TXT. Both files must keep their
    // contents.
    typed = "other.txt";
    keys.queue = {KC_ENTER};  // the error box
    r = renameCommand(c);
    EXPECT_EQ(read("d/Final Report.txt"), "report");
    EXPECT_EQ(read("d/OTHER.TXT"), "other");

    setCurrent("D:\\", "OTHER.TXT", ET_FILE);
    typed = "new.txt";
    r = renameCommand(c);
    EXPECT_EQ(read("d/new.txt"), "other");
    // The remembered name is in upper case, while the file on disk keeps the case that was typed.
    EXPECT_EQ(r.findName.view(), "NEW.TXT");
    EXPECT_EQ(r.findNameRequest, FR_FIND_CURRENT);

    setCurrent("D:\\", "..", ET_DOTDOT);
    const int beeps = machine.beeps;
    // The parent entry cannot be renamed: the command beeps once, although `typed` still holds a
    // usable name.
    renameCommand(c);
    EXPECT_EQ(machine.beeps, beeps + 1);
}

}  // namespace
}  // namespace vx::testing
