// The attribute and time-stamp box: the parser, the keys, and applying a change on disk.
#include "launcher/fileops/attributes.h"

#include "launcher/fileops/tests/copy_fixture.h"

namespace vx::testing {
namespace {

// At most 8 characters are copied into 9 zeroed bytes, so the last byte stays zero and the array
// can be read as a C string.
std::array<char, 9> text8(const char* s) {
    std::array<char, 9> t{};
    for (int i = 0; i < 8 && s[i]; ++i) t[static_cast<std::size_t>(i)] = s[i];
    return t;
}

// faultField is the number of the first digit of the pair that failed: 6 month, 8 day, 10 hours,
// 12 minutes, 14 seconds, the same numbering the cursor uses in the key tests.
TEST(AttributeParse, YearsLimitsAndFields) {
    const struct {
        const char *date, *time;
        bool ok;
        int year, month, day, hours, minutes, seconds;  // the DOS date's year counted from 1980
        int fault;
    } cases[] = {
        {"00-01-01", " 0:00:00", true, 20, 1, 1, 0, 0, 0, 0},      // 00 is 2000
        {"80-01-01", " 0:00:00", true, 0, 1, 1, 0, 0, 0, 0},       // 80 is 1980
        {"79-12-31", "23:59:59", true, 99, 12, 31, 23, 59, 58, 0}, // 2079; odd seconds round down
        {"99-00-00", " 9:05:03", true, 19, 0, 0, 9, 5, 2, 0},      // month and day 0; a blank hour digit
        {"99-13-01", "10:00:00", false, 0, 0, 0, 0, 0, 0, 6},
        {"99-12-32", "10:00:00", false, 0, 0, 0, 0, 0, 0, 8},
        {"99-12-31", "24:00:00", false, 0, 0, 0, 0, 0, 0, 10},
        {"99-12-31", "23:60:00", false, 0, 0, 0, 0, 0, 0, 12},
        {"99-12-31", "23:59:60", false, 0, 0, 0, 0, 0, 0, 14},
    };
    for (const auto& c : cases) {
        const ParsedStamp p = parseDateTime(text8(c.date), text8(c.time));
        EXPECT_EQ(p.ok, c.ok) << c.date << " " << c.time;
        // For a refused text only the fault field is checked; the zeros in those rows are fillers.
        if (!c.ok) {
            EXPECT_EQ(p.faultField, c.fault) << c.date << " " << c.time;
            continue;
        }
        // For 2079 this is 99 * 512 + 12 * 32 + 31 = 51103, which still fits 16 bits.
        EXPECT_EQ(p.date, c.year * 512 + c.month * 32 + c.day) << c.date;
        // Seconds are stored in steps of two: 59 typed and 58 in the table both give 29.
        EXPECT_EQ(p.time, c.hours * 2048 + c.minutes * 32 + c.seconds / 2) << c.time;
    }
}

// Scope 0 offers attributes and stamp, 1 the attributes only, 2 the stamp only. The stamp texts
// are filled in beforehand because digit keys overwrite single characters of them.
AttributeEdit editFor(int scope, std::uint8_t attr = 0) {
    AttributeEdit e;
    e.setScope(scope);
    e.attr = attr;
    e.date = text8("95-06-15");
    e.time = text8(" 8:30:00");
    return e;
}

// Fields 0-3 are the attributes R, H, S and A, 4-9 the date digits, 10-15 the time digits. A digit
// replaces the one under the cursor and moves on: D, 0, 1 goes to field 4, turns "95" into "01"
// and ends on 6. On field 15 the cursor stays put, so the 7 typed there leaves it at 15.
TEST(AttributeKeys, MovesTogglesAndDigits) {
    const struct {
        int scope;
        std::vector<KeyCode> keys;
        int field;
        std::uint8_t attr;
        const char *date, *time;
    } cases[] = {
        {0, {'R', 'A'}, 3, DA_READONLY | DA_ARCHIVE, "95-06-15", " 8:30:00"},
        {0, {KC_DOWN, KC_RIGHT}, 1, DA_HIDDEN, "95-06-15", " 8:30:00"},
        {0, {KC_UP}, 15, 0, "95-06-15", " 8:30:00"},                  // from the lowest to the highest
        {0, {'S', KC_DOWN, KC_DOWN}, 4, DA_SYSTEM, "95-06-15", " 8:30:00"},
        {0, {'D', '0', '1'}, 6, 0, "01-06-15", " 8:30:00"},
        {0, {'T', KC_UP}, 4, 0, "95-06-15", " 8:30:00"},               // time to date
        {0, {'D', KC_UP}, 3, 0, "95-06-15", " 8:30:00"},               // date to the attributes
        {0, {'T', KC_DOWN}, 0, 0, "95-06-15", " 8:30:00"},             // time to the lowest field
        {0, {'D', KC_LEFT}, 4, 0, "95-06-15", " 8:30:00"},             // not below 4
        {0, {'T', KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_RIGHT, KC_RIGHT, '7'}, 15, 0, "95-06-15", " 8:30:07"},
        {2, {'R', 'H', '1'}, 5, 0, "15-06-15", " 8:30:00"},            // no attribute fields: R, H do nothing
        {2, {KC_UP}, 15, 0, "95-06-15", " 8:30:00"},                   // date up with no attributes
        {1, {'D', 'T', '5', KC_DOWN}, 1, 0, "95-06-15", " 8:30:00"},   // no stamp fields
        {1, {KC_DOWN, KC_DOWN, KC_DOWN, KC_DOWN}, 0, 0, "95-06-15", " 8:30:00"},
    };
    for (const auto& c : cases) {
        AttributeEdit e = editFor(c.scope);
        bool beep = false;
        // Only Enter and the cancel keys may end the edit; even a key that does nothing in its
        // scope must give Continue.
        for (KeyCode k : c.keys) EXPECT_EQ(e.key(k, beep), AttributeEdit::Step::Continue);
        EXPECT_EQ(e.field, c.field) << c.scope << " " << c.keys.size();
        EXPECT_EQ(e.attr, c.attr) << c.scope;
        EXPECT_EQ(std::string(e.date.data()), c.date);
        EXPECT_EQ(std::string(e.time.data()), c.time);
    }
}

// A refused Enter keeps the box open, beeps and puts the cursor on the faulty pair, so the
// correction can be typed at once: " 8:30:00" becomes "25:30:00", is refused at field 10, and the
// 1 typed there makes it "15:30:00".
TEST(AttributeKeys, EnterParsesAndCancelKeysLeave) {
    AttributeEdit e = editFor(0);
    bool beep = false;
    e.key('T', beep);
    e.key('2', beep);
    e.key('5', beep);  // hours 25
    EXPECT_EQ(e.key(KC_ENTER, beep), AttributeEdit::Step::Continue);
    EXPECT_TRUE(beep);
    EXPECT_EQ(e.field, 10);
    e.key('1', beep);
    EXPECT_EQ(e.key(KC_ENTER, beep), AttributeEdit::Step::Ok);
    EXPECT_EQ(e.parsed.time, 15 * 2048 + 30 * 32);
    // Each cancel key gets a fresh edit, so neither result depends on the keys before it.
    for (KeyCode k : {KC_ESC, KC_MOUSERU}) EXPECT_EQ(editFor(0).key(k, beep), AttributeEdit::Step::Cancel);
}

// Runs the dialogs over real files of the fixture's drive D:. A test creates its files and sets
// their attributes first, then calls showFile, because the window entry is a copy of what the
// directory search finds at that moment.
class AttributeDialogTest : public CopyFixture {
protected:
    // The active window holds one entry, the file, under the cursor.
    void showFile(const std::string& name) {
        DosFindRecord r{};
        // The mask 37h lets the search also find hidden and system files and directories. A
        // failing ASSERT here leaves showFile only, not the test that called it.
        ASSERT_EQ(dos->findFirst("D:\\" + name, 0x37, r), DosError::None);
        FileEntry& e = entries[0];
        std::memset(&e, 0, sizeof e);
        e.attr = r.attr;
        e.setTime(r.time);
        e.setDate(r.date);
        state.active().entries = entries.data();
        state.active().index = index.data();
        state.active().last = 0;
        state.active().markCount = 0;
        state.current.index = 0;
        state.current.directory.assign("D:\\");
        state.current.displayName.assign(name);
        // Read-only is tested first, so a read-only directory would be shown as ET_READONLY.
        state.current.word.type = (r.attr & DA_READONLY) ? ET_READONLY : (r.attr & DA_DIRECTORY) ? ET_DIR : ET_FILE;
        index[0].type = state.current.word.type;
    }
    // The window keeps raw pointers into both vectors, so they must live as long as the fixture
    // and must not be resized after showFile.
    std::vector<FileEntry> entries = std::vector<FileEntry>(kMaxEntries);
    std::vector<EntryIndex> index = std::vector<EntryIndex>(kMaxEntries);
};

TEST_F(AttributeDialogTest, ATimeStampOnAReadOnlyFileKeepsItReadOnly) {
    file("d/RO.TXT", "ro");
    ASSERT_EQ(dos->setAttributes("D:\\RO.TXT", DA_READONLY, false), DosError::None);
    showFile("RO.TXT");
    // Six digits fill the date from field 4, then T jumps to the time and six more fill it:
    // 03-02-01, 12:34:56.
    keys.queue = {'D', '0', '3', '0', '2', '0', '1', 'T', '1', '2', '3', '4', '5', '6', KC_ENTER};
    const std::uint16_t request = attributeDialog(state, screen, keys, *files, walk("D:\\", {"RO.TXT"}));
    EXPECT_EQ(request, kAttributesChangedRequest);
    auto attr = dos->getAttributes("D:\\RO.TXT", false);
    ASSERT_TRUE(attr);
    // 27h keeps the read-only, hidden, system and archive bits, the ones compared on disk files
    // here.
    EXPECT_EQ(*attr & 0x27, DA_READONLY);
    DosFindRecord r{};
    ASSERT_EQ(dos->findFirst("D:\\RO.TXT", 0x37, r), DosError::None);
    EXPECT_EQ(r.date, (2003 - 1980) * 512 + 2 * 32 + 1);
    EXPECT_EQ(r.time, 12 * 2048 + 34 * 32 + 56 / 2);
    // Each screen area the dialog saved must have been restored by the time it returns.
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

TEST_F(AttributeDialogTest, NewAttributesAreSetAndEscapeChangesNothing) {
    file("d/F.TXT", "f");
    ASSERT_EQ(dos->setAttributes("D:\\F.TXT", DA_ARCHIVE, false), DosError::None);
    showFile("F.TXT");
    // R and A are toggles: from archive alone they lead to read-only alone. The second run repeats
    // them, so toggles kept after Escape would be undone there and the last check would find
    // archive again.
    keys.queue = {'R', 'A', KC_ESC};
    EXPECT_EQ(attributeDialog(state, screen, keys, *files, walk("D:\\", {"F.TXT"})), 0);
    EXPECT_EQ(*dos->getAttributes("D:\\F.TXT", false) & 0x27, DA_ARCHIVE);
    keys.queue = {'R', 'A', KC_ENTER};
    EXPECT_EQ(attributeDialog(state, screen, keys, *files, walk("D:\\", {"F.TXT"})), kAttributesChangedRequest);
    EXPECT_EQ(*dos->getAttributes("D:\\F.TXT", false) & 0x27, DA_READONLY);
}

TEST_F(AttributeDialogTest, MarkedFilesWithTimeStampChosenKeepTheirAttributes) {
    file("d/A.TXT", "a");
    file("d/B.TXT", "b");
    ASSERT_EQ(dos->setAttributes("D:\\A.TXT", DA_ARCHIVE, false), DosError::None);
    // The two files get different attributes, so writing one file's attributes to both would be
    // noticed.
    ASSERT_EQ(dos->setAttributes("D:\\B.TXT", DA_READONLY | DA_HIDDEN, false), DosError::None);
    showFile("A.TXT");
    // The window holds one entry only; the count and the mark make the dialog treat the selection
    // as marked, while the walk supplies both files.
    state.active().markCount = 2;
    index[0].mark = 1;
    // "Time stamp" by its first letter; R and H then do nothing; the year becomes 05.
    keys.queue = {'T', 'R', 'H', '0', '5', KC_ENTER};
    EXPECT_EQ(attributeDialog(state, screen, keys, *files, walk("D:\\", {"A.TXT", "B.TXT"})),
              kAttributesChangedRequest);
    EXPECT_EQ(*dos->getAttributes("D:\\A.TXT", false) & 0x27, DA_ARCHIVE);
    EXPECT_EQ(*dos->getAttributes("D:\\B.TXT", false) & 0x27, DA_READONLY | DA_HIDDEN);
    for (const char* name : {"D:\\A.TXT", "D:\\B.TXT"}) {
        DosFindRecord r{};
        ASSERT_EQ(dos->findFirst(name, 0x37, r), DosError::None);
        // The year is all that was typed, so only the top seven bits of the date are compared: 25
        // for 2005.
        EXPECT_EQ(r.date >> 9, 2005 - 1980) << name;
    }
}

TEST_F(AttributeDialogTest, ADirectoryUnderTheCursorBeeps) {
    dir("d/DIR");
    showFile("DIR");
    const int beeps = machine.beeps;
    EXPECT_EQ(attributeDialog(state, screen, keys, *files, walk("D:\\", {"DIR"})), 0);
    EXPECT_EQ(machine.beeps, beeps + 1);
    // The refusal comes before the first key is read.
    EXPECT_EQ(keys.reads, 0);
}

// The box for a sector image takes every entry but a message line, and hands what was edited to
// the image (scope, new attributes, parsed stamp); a cancel or a refused entry hands nothing.
TEST_F(AttributeDialogTest, TheImageVariantTakesEveryEntryButAMessageAndHandsTheChangeOn) {
    dir("d/DIR");
    showFile("DIR");
    struct Case {
        const char* name;
        std::uint8_t type;  // of the current entry
        std::uint16_t marks;
        std::vector<KeyCode> keys;
        bool applied;
        AttributeChange change;  // when applied
        int beeps;               // the refusal's, or the choice box's
    };
    // 23 * 512 + 2 * 32 + 1 = 11841.
    const std::uint16_t date03 = (2003 - 1980) * 512 + 2 * 32 + 1;
    const Case cases[] = {
        {"directory, both", ET_DIR, 0, {'H', 'D', '0', '3', '0', '2', '0', '1', KC_ENTER}, true,
         {true, 0, date03, true, DA_DIRECTORY | DA_HIDDEN}, 0},
        {"long-name slot, cancelled", ET_LONGNAME, 0, {'R', KC_ESC}, false, {}, 0},
        {"message line", ET_MESSAGE, 0, {}, false, {}, 1},
        {"marked, time stamp only", ET_DIR, 1, {'T', 'H', 'D', '0', '3', '0', '2', '0', '1', KC_ENTER}, true,
         {true, 0, date03, false, DA_DIRECTORY}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stamp shown is the entry's: midnight, so that the time part is zero.
        entries[0].setTime(0);
        // The type is held both in the current entry and in the index, and both must agree, as
        // showFile leaves them.
        state.current.word.type = c.type;
        index[0].type = c.type;
        index[0].mark = c.marks ? 1 : 0;
        state.active().markCount = c.marks;
        keys.queue.assign(c.keys.begin(), c.keys.end());
        // The beep count runs on through all cases, so each one is measured from its own start.
        const int beeps = machine.beeps;
        std::vector<AttributeChange> handed;
        const std::uint16_t request =
            imageAttributeDialog(state, screen, keys, *files, [&](const AttributeChange& change) -> std::uint16_t {
                handed.push_back(change);
                // The dialog must return this value unchanged as its request; without a call to
                // the function it returns 0.
                return 0x1220;
            });
        EXPECT_EQ(request, c.applied ? 0x1220 : 0);
        // One call is expected even for a marked selection. ASSERT also keeps handed[0] below from
        // being read when nothing was handed on.
        ASSERT_EQ(handed.size(), c.applied ? 1u : 0u);
        EXPECT_EQ(machine.beeps, beeps + c.beeps);
        EXPECT_EQ(screen.savesOutstanding(), 0);
        if (!c.applied) continue;
        EXPECT_EQ(handed[0].setStamp, c.change.setStamp);
        EXPECT_EQ(handed[0].date, c.change.date);
        EXPECT_EQ(handed[0].time, c.change.time);
        EXPECT_EQ(handed[0].setAttributes, c.change.setAttributes);
        // 37h includes the directory bit, which must come through the edit: H on a directory gives
        // directory and hidden. The attribute is compared even where setAttributes is false.
        EXPECT_EQ(handed[0].attr & 0x37, c.change.attr);
    }
}

}  // namespace
}  // namespace vx::testing
