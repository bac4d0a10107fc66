// The file-system layer over a temporary host directory mounted as drive D:.
#include "launcher/fileops/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kD = 3;  // D: counted from A: = 0

struct FakeMachine : BiosKeyboard, BiosMouse, BiosSystem {
    int beeps = 0;
    bool checkKey(bool, Keystroke*) override { return false; }
    Keystroke readKey(bool) override { return {}; }
    std::uint8_t shiftState() override { return 0; }
    std::uint16_t extendedShiftState() override { return 0; }
    std::uint16_t resetMouse() override { return 0; }
    void showPointer() override {}
    void hidePointer() override {}
    MouseStatus readMouse() override { return {}; }
    RtcTime rtcTime() override { return {}; }
    RtcDate rtcDate() override { return {}; }
    void idle() override {}
    void beep() override { ++beeps; }
};

// Keys for the boxes; each key read records the text row of a centred box (row 10 here).
struct FakeKeys : KeySource {
    host::TextBuffer* video = nullptr;
    int keysRead = 0;
    std::string shownRow;
    KeyCode getKey() override {
        ++keysRead;
        shownRow.clear();
        for (int c = 0; c < video->width(); ++c) shownRow += static_cast<char>(video->at(c, 10).ch);
        return KC_ENTER;
    }
    KeyCode readKey(std::uint8_t) override { return getKey(); }
    KeyCode lastKey() const override { return 0; }
    bool escPressed() override { return false; }
    void flushKeyboard() override {}
    MouseCell mouseCell() const override { return {}; }
};

struct FakeLoader : Loader {
    LoaderSegment seg;
    LoaderSegment& segment() override { return seg; }
    int runNow() override { return -1; }
};

// Points S_error[i] at a text written into the pool.
void setErrorText(ConfigArea& cfg, std::size_t i, std::string_view text) {
    const auto address = static_cast<std::uint16_t>(0x4800 + i * 40);
    for (std::size_t k = 0; k < text.size(); ++k)
        cfg.setByteAt(static_cast<std::uint16_t>(address + k), static_cast<std::uint8_t>(text[k]));
    cfg.setByteAt(static_cast<std::uint16_t>(address + text.size()), 0);
    cfg.setWordAt(static_cast<std::uint16_t>(keywordInfo(Keyword::S_error).address + 2 * i), address);
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vxfsl.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        loader = std::make_unique<FakeLoader>();
        loader->seg.initialise();
        DosState& ds = loader->dosState();
        initDosState(ds, root);
        std::string error;
        ASSERT_TRUE(addDriveSpec(ds, "D=" + root, error)) << error;
        ASSERT_TRUE(setCurrentHostDirectory(ds, root));
        dos = std::make_unique<host::HostDos>(ds, profile);

        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_sysl(2);
        cfg.set_X_func(true);
        cfg.set_X_beep(true);
        for (auto& m : cfg.Drvmode()) m = 0;
        setErrorText(cfg, 0, "RESERVED");
        setErrorText(cfg, 3, "Path not found");
        setErrorText(cfg, 5, "Access denied");
        setErrorText(cfg, 15, "Invalid drive");
        setErrorText(cfg, 21, "Drive not ready");
        setErrorText(cfg, 80, "File exists");
        state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;
        state.dosMajor = 7;
        state.dosMinor = 10;
        state.windows[0].path.assign("D:\\");
        keys.video = &video;
        screen.screenInit();
        fsys = std::make_unique<FileSystem>(state, *dos, *loader, screen, keys);
    }
    void TearDown() override {
        fsys.reset();
        dos.reset();
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    void file(const std::string& rel, const std::string& content = "x") {
        std::ofstream(root + "/" + rel, std::ios::binary) << content;
    }
    void dir(const std::string& rel) { fs::create_directories(root + "/" + rel); }
    bool exists(const std::string& rel) const { return fs::exists(root + "/" + rel); }
    // The message shown by the last box, without the frame and blanks around it.
    std::string shownMessage() const {
        const auto& row = keys.shownRow;
        const auto first = row.find_first_not_of(" \x05");
        const auto last = row.find_last_not_of(" \x05");
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }

    std::string root;
    MachineProfile profile;
    std::unique_ptr<FakeLoader> loader;
    std::unique_ptr<host::HostDos> dos;
    host::TextBuffer video{80, 25};
    FakeMachine machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena{0x6000, 0xC000};
    LauncherState state{cfg};
    TextScreen screen{video, machine, machine, machine, cfg, arena, state.systemFlags};
    FakeKeys keys;
    std::unique_ptr<FileSystem> fsys;
};

TEST_F(FileSystemTest, ErrorIndex) {
    const struct {
        std::uint8_t code, critical;
        int index;
    } cases[] = {
        {2, kNoCriticalError, 2},
        {5, 2, 21},              // drive not ready overrides what DOS returned
        {31, 0, 19},             // write protect
        {83, 12, 31},
        {90, kNoCriticalError, 90},
        {91, kNoCriticalError, 0},  // beyond the list
        {0xFE, kNoCriticalError, 0},
        {5, 80, 0},              // a critical number beyond the list
        {kCancelled, kNoCriticalError, -1},
        {kCancelled, 2, -1},     // cancelled shows nothing, critical error or not
    };
    for (const auto& c : cases) {
        loader->seg.setCriticalError(c.critical);
        EXPECT_EQ(fsys->errorIndex(c.code), c.index) << int(c.code) << " " << int(c.critical);
    }
    loader->seg.setCriticalError(2);
    fsys->clearCriticalError();
    EXPECT_EQ(loader->seg.criticalError(), kNoCriticalError);
}

TEST_F(FileSystemTest, ShowErrorPicksTheMessageAndWaitsForAKey) {
    const struct {
        std::uint8_t code, critical;
        const char* shown;  // nullptr: no box at all
    } cases[] = {
        {5, kNoCriticalError, "Access denied"},
        {5, 2, "Drive not ready"},  // critical number 2 whatever DOS returned
        {99, kNoCriticalError, "RESERVED"},
        {kCancelled, 2, nullptr},
    };
    for (const auto& c : cases) {
        loader->seg.setCriticalError(c.critical);
        keys.keysRead = 0;
        keys.shownRow.clear();
        const int beeps = machine.beeps;
        EXPECT_EQ(fsys->showError(c.code), -1);
        if (c.shown == nullptr) {
            EXPECT_EQ(keys.keysRead, 0);
            EXPECT_EQ(machine.beeps, beeps);
        } else {
            EXPECT_EQ(keys.keysRead, 1);
            EXPECT_EQ(machine.beeps, beeps + 1);
            EXPECT_EQ(shownMessage(), c.shown);
        }
    }
    EXPECT_EQ(screen.savesOutstanding(), 0);
}

}  // namespace
}  // namespace vx
