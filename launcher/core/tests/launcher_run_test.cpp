// Start-up and shut-down over the emulated machine of a temporary directory: the memory block and
// its borrowers, system detection, the list file path, the window paths from the loader's
// argument text, the status byte, and what shut-down leaves in the loader's segment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_area.h"
#include "launcher/core/command_loop.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_hooks.h"
#include "launcher/core/launcher_run.h"
#include "launcher/core/work_memory.h"
#include "launcher/fileops/file_system.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/keyboard_state.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"
#include "platform/profile.h"
#include "platform/tests/scratch_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Stands in for the machine's clock and speaker: the clock values are fixed, so nothing that reads
// them can differ from one run to the next, and a beep is counted instead of sounded.
class StillSystem final : public BiosSystem {
public:
    RtcTime rtcTime() override { return RtcTime{0x10, 0x20, 0x30}; }
    RtcDate rtcDate() override { return RtcDate{0x20, 0x26, 0x12, 0x20}; }
    void idle() override {}
    void beep() override { ++beeps; }
    int beeps = 0;
};

// Keeps the prompts it is asked to show and returns at once, so a start-up that wants a key
// doesn't block and the test can check the text afterwards.
class RecordingConsole final : public PlainConsole {
public:
    void pressAnyKey(std::string_view prompt) override { prompts.emplace_back(prompt); }
    std::vector<std::string> prompts;
};

// The whole launcher of one run over drive D: = a temporary directory.
struct LauncherMachine {
    // The order in here matters. The directories and MAIN.C exist before the DOS state points at
    // them, and the loader's segment is filled before HistoryStore takes the home directory from
    // it. LauncherRun comes last because it is handed references to the rest; nothing is allocated
    // or detected until prepare() runs.
    explicit LauncherMachine(const std::string& profileText = "noems", const std::string& args = "",
                 std::uint8_t status = 0)
        : profile(parseMachineProfile(profileText)), config(ConfigArea::start()), state(config) {
        // SRC, SRC\LIB, DOC and the file MAIN.C are the targets of the argument-text cases; a path
        // outside this small tree counts as missing there.
        fs::create_directories(fs::path(temp.path()) / "SRC" / "LIB");
        fs::create_directories(fs::path(temp.path()) / "DOC");
        std::ofstream(fs::path(temp.path()) / "SRC" / "MAIN.C") << "int main;";
        DosState& dosState = loader.dosState();
        initDosState(dosState, (fs::path(temp.path()) / "SRC").string());
        std::string error;
        // ADD_FAILURE and not an ASSERT macro, because the fatal assertions of googletest return
        // from the function and can't be used in a constructor.
        if (!addDriveSpec(dosState, "D=" + temp.path(), error)) ADD_FAILURE() << error;
        LoaderSegment& seg = loader.segment();
        seg.setStartDirectory("D:\\SRC");
        seg.setArgumentText(args);
        seg.setPreviousExitCode(status);
        seg.setProgramPath("D:\\VX");
        dos = std::make_unique<host::HostDos>(dosState, profile);
        // DOS numbers drives from 0 for A:, so 3 is D:. The current directory is set to match the
        // start directory given to the loader's segment above.
        dos->selectDrive(3);
        dos->changeDirectory("D:\\SRC", false);
        config.set_T_width(80);
        config.set_T_height(24);
        config.set_X_swin(true);
        // Starts off so that the status byte test can see start-up switch it on for window 2.
        config.set_X_subw(false);
        memory = std::make_unique<WorkMemory>(state, *dos);
        history = std::make_unique<HistoryStore>(state, *dos, nullptr, *memory, seg.homeDirectory());
        run = std::make_unique<LauncherRun>(LauncherRun::Parts{state, *dos, loader, system, *memory, *history});
    }

    // Start-up up to the command loop.
    void start() {
        // prepare() has to come first: it takes the memory block that holds the windows' lists and
        // fills in systemFlags, which the screen is given on the next line. The objects after it
        // are built in the order in which they refer to one another, and run->start() then gets
        // them finished.
        ASSERT_FALSE(run->prepare().has_value());
        screen = std::make_unique<TextScreen>(video, keyboard, keyboard, bios, config, arena, state.systemFlags);
        keys = std::make_unique<KeyInput>(state, video, keyboard, keyboard, bios, *screen, loader, *run);
        files = std::make_unique<FileSystem>(state, *dos, loader, *screen, *keys);
        reader = std::make_unique<DirectoryReader>(state, *dos, *files, *keys);
        display = std::make_unique<PanelDisplay>(state, *screen, *reader, *files);
        run->start(*screen, console, *keys, *files, *display);
    }

    std::string path(int w) const { return std::string(state.windows[static_cast<std::size_t>(w)].path.view()); }

    // Members are built in this order and destroyed in reverse. The directory therefore outlives
    // everything that works in it, config exists before the state made from it, and profile before
    // the system services that take it. The pointers that start() fills stand last, so those
    // objects go before the video, keyboard and arena they use.
    ScratchDir temp{"vxcore"};
    MachineProfile profile;
    ConfigArea config;
    LauncherState state;
    MemoryLoader loader;
    std::unique_ptr<host::HostDos> dos;
    std::unique_ptr<WorkMemory> memory;
    std::unique_ptr<HistoryStore> history;
    ProfileSystemServices system{profile};
    std::unique_ptr<LauncherRun> run;
    host::TextBuffer video{80, 25};
    host::KeyboardState keyboard{true};
    StillSystem bios;
    ScratchArena arena{0x4000, 0xF000};
    RecordingConsole console;
    std::unique_ptr<TextScreen> screen;
    std::unique_ptr<KeyInput> keys;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<DirectoryReader> reader;
    std::unique_ptr<PanelDisplay> display;
};

// The limit is exact: 16 bytes, one paragraph, below 64 KB fails with message and exit code, while
// 64 KB itself succeeds with an empty buffer. With 600 KB the buffer gets the other 536 KB, which
// is 536 * 64 = 34304 paragraphs.
TEST(WorkMemoryTest, BlockOfAtLeast64KbLaidOutForTheTwoListsAndTheBuffer) {
    struct Case {
        std::uint32_t freeBytes;
        bool taken;
        std::uint16_t bufferParagraphs;
    } cases[] = {
        {64u * 1024u - 16u, false, 0},
        {64u * 1024u, true, 0},
        {600u * 1024u, true, (600u - 64u) * 64u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        LauncherMachine r("noems,mem=" + std::to_string(c.freeBytes));
        const auto failure = r.run->prepare();
        EXPECT_EQ(failure.has_value(), !c.taken);
        if (failure) {
            EXPECT_EQ(failure->message, "\nNot enough memory\n");
            EXPECT_EQ(failure->exitCode, 1);
            // Without a block there are no lists to compare.
            continue;
        }
        EXPECT_EQ(r.memory->freeParagraphs(), c.bufferParagraphs);
        // Window 1's list follows window 0's, 1024 slots of 32 bytes each.
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r.state.windows[1].entries) -
                      reinterpret_cast<std::uint8_t*>(r.state.windows[0].entries),
                  32 * 1024);
    }
}

// The 64 KB of the two lists come on top of the figure in the name, so the machine gets 207 and
// 208 KB. 143 KB is 9152 paragraphs and is refused, 144 KB is 9216 and is enough. A refusal must
// leave the free count as it was.
TEST(WorkMemoryTest, HistoryBlockOnlyWith144KbFree) {
    for (const auto& [bufferKb, expected] : {std::pair{143u, false}, std::pair{144u, true}}) {
        SCOPED_TRACE(bufferKb);
        LauncherMachine r("noems,mem=" + std::to_string((64u + bufferKb) * 1024u));
        ASSERT_FALSE(r.run->prepare().has_value());
        const std::uint16_t before = r.memory->freeParagraphs();
        EXPECT_EQ(r.memory->takeHistoryBlock() != nullptr, expected);
        EXPECT_EQ(r.memory->freeParagraphs(), expected ? before - kHistoryParagraphs : before);
    }
}

// Window 2's list takes 32 KB, or 2048 paragraphs. Of 400 KB there remain 368, so the sector cache
// stays; of 150 KB there remain 118, below the 128 KB limit, so it is dropped. 31 KB is 1984
// paragraphs, too few for the list. A refusal changes neither the cache mark nor the window mode.
TEST(WorkMemoryTest, ThirdWindowListTakenFromTheTopUnlessAnotherUserHoldsMemory) {
    struct Case {
        const char* what;
        std::uint32_t bufferKb;
        std::uint16_t flags;
        bool opens;
        bool cacheDropped;
    } cases[] = {
        {"room", 400, 0, true, false},
        {"less than 128 KB left afterwards drops the sector cache", 150, 0, true, true},
        {"fewer than 2048 paragraphs free", 31, 0, false, false},
        {"the viewer holds work memory", 400, SF_VIEWER_MEMORY, false, false},
        {"the copy holds work memory", 400, SF_COPY_MEMORY, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherMachine r("noems,mem=" + std::to_string((64u + c.bufferKb) * 1024u));
        ASSERT_FALSE(r.run->prepare().has_value());
        // Set after prepare(), which fills in systemFlags itself; the flags stand for a viewer or
        // a copy that is using the buffer at this moment.
        r.state.systemFlags |= c.flags;
        const std::uint16_t before = r.memory->freeParagraphs();
        EXPECT_EQ(r.memory->openThirdWindow(), c.opens);
        EXPECT_EQ(r.memory->sectorCacheInvalid, c.cacheDropped);
        EXPECT_EQ((r.state.windowMode & WM_SUB_MEMORY) != 0, c.opens);
        if (!c.opens) {
            EXPECT_EQ(r.state.windows[2].entries, nullptr);
            continue;
        }
        EXPECT_EQ(r.memory->freeParagraphs(), before - kListParagraphs);
        // The list lies above the free part of the buffer.
        const auto* list = reinterpret_cast<std::uint8_t*>(r.state.windows[2].entries);
        // The buffer starts 64 KB after window 0's list, behind the lists of windows 0 and 1. With
        // 400 KB the third list must start 25600 - 2048 = 23552 paragraphs above that point, so it
        // ends exactly at the top of the block.
        const auto* base = reinterpret_cast<std::uint8_t*>(r.state.windows[0].entries) + 64 * 1024;
        EXPECT_EQ(list - base, static_cast<std::ptrdiff_t>(r.memory->freeParagraphs()) * 16);
        r.memory->closeThirdWindow();
        // With no other borrower, closing brings back the full count.
        EXPECT_EQ(r.memory->freeParagraphs(), before);
        EXPECT_EQ(r.state.windowMode & WM_SUB_MEMORY, 0);
    }
}

// Both borrowers take from the top, so the history block lies highest and window 2's list directly
// below it. The free part is one run from the buffer's start up to the lowest borrower; space
// given back above that borrower can't be counted until it goes too.
TEST(WorkMemoryTest, GivingBackTheHistoryBlockNeverFreesWindowTwosListBelowIt) {
    LauncherMachine r("noems,mem=" + std::to_string(600u * 1024u));
    ASSERT_FALSE(r.run->prepare().has_value());
    const std::uint16_t all = r.memory->freeParagraphs();
    ASSERT_NE(r.memory->takeHistoryBlock(), nullptr);
    ASSERT_TRUE(r.memory->openThirdWindow());
    const std::uint16_t withBoth = r.memory->freeParagraphs();
    r.memory->releaseHistoryBlock();
    EXPECT_EQ(r.memory->freeParagraphs(), withBoth) << "window 2's list still lies below the hole";
    r.memory->closeThirdWindow();
    EXPECT_EQ(r.memory->freeParagraphs(), all);
}

// Opening window 2 first shows that shrinking takes its memory away as well. With 300 KB the
// buffer has 236 KB, or 15104 paragraphs, and the last regrow must reach that number again with no
// borrower left over.
TEST(WorkMemoryTest, ShrinkKeepsTheTwoListsAndRegrowTakesTheRestAgain) {
    LauncherMachine r("noems,mem=" + std::to_string(300u * 1024u));
    ASSERT_FALSE(r.run->prepare().has_value());
    const std::uint16_t all = r.memory->freeParagraphs();
    ASSERT_TRUE(r.memory->openThirdWindow());
    r.memory->shrinkForResidentRun();
    EXPECT_EQ(r.memory->blockParagraphs(), kMinimumBlockParagraphs);
    EXPECT_EQ(r.memory->freeParagraphs(), 0);
    EXPECT_EQ(r.state.windowMode & WM_SUB_MEMORY, 0);
    EXPECT_EQ(r.state.windows[2].entries, nullptr);
    // A block another program took meanwhile right above: the block grows as far as it can.
    std::uint16_t largest = 0;
    // The 1024 paragraphs land directly above the shrunken block, so it can't grow at all. That
    // still counts as success, with a free count of 0, because the two lists need no more than the
    // minimum block.
    auto other = r.dos->allocate(1024, largest);
    ASSERT_TRUE(other);
    EXPECT_EQ(r.memory->regrowAfterResidentRun(), DosError::None);
    EXPECT_EQ(r.memory->freeParagraphs(), 0);
    ASSERT_EQ(r.dos->freeBlock(other->segment), DosError::None);
    EXPECT_EQ(r.memory->regrowAfterResidentRun(), DosError::None);
    EXPECT_EQ(r.memory->freeParagraphs(), all);
}

// The flags are compared as a whole word, so an extra bit fails as much as a missing one. Vector
// 0x23 is the DOS Ctrl-C interrupt; after prepare() it must point at the handler that ignores the
// key.
TEST(LauncherRunTest, SystemDetectionFromTheMachine) {
    struct Case {
        const char* profile;
        std::uint16_t flags;
    } cases[] = {
        {"", SF_WINDOWS | SF_LONG_NAMES | SF_UNICODE},
        {"nounicode", SF_WINDOWS | SF_LONG_NAMES},
        {"dos622", SF_UNICODE},
        {"nt", SF_WINDOWS | SF_WINDOWS_NT | SF_LONG_NAMES | SF_UNICODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        LauncherMachine r(c.profile);
        ASSERT_FALSE(r.run->prepare().has_value());
        EXPECT_EQ(r.state.systemFlags, c.flags);
        EXPECT_EQ(r.dos->getVector(0x23), kIgnoreCtrlC);
    }
}

// A name that starts with a backslash or carries a drive is kept as it is. Otherwise the directory
// goes in front with exactly one backslash between them. An empty directory gives the root, and so
// does one that is too long: 63 characters, a backslash and the 9 of FILES.$$$ would make 73.
TEST(LauncherRunTest, ListFileTarget) {
    struct Case {
        const char* tmpf;
        std::string tmp;
        const char* expected;
    } cases[] = {
        {"FILES.$$$", "C:\\TMP", "C:\\TMP\\FILES.$$$"},
        {"FILES.$$$", "C:\\TMP\\", "C:\\TMP\\FILES.$$$"},
        {"FILES.$$$", "", "\\FILES.$$$"},
        {"\\LIST", "C:\\TMP", "\\LIST"},
        {"E:LIST", "C:\\TMP", "E:LIST"},
        {"FILES.$$$", "C:\\" + std::string(60, 'A'), "\\FILES.$$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmpf) + " in " + c.tmp);
        EXPECT_EQ(listFileTarget(c.tmpf, c.tmp), c.expected);
    }
}

// Arguments go to windows 0, 1 and 2 in turn, and a window without one gets the start directory. A
// path that can't be entered uses up its window, which keeps the start directory, and the next
// argument still counts. In the \DOC d:lib row, lib is looked up under D:\DOC, where there is
// none. A file name leaves the paths alone and sets viewFileGiven().
TEST(LauncherRunTest, WindowPathsFromTheArgumentText) {
    struct Case {
        const char* args;
        const char* w0;
        const char* w1;
        const char* w2;
        bool viewFile;
    } cases[] = {
        {"", "D:\\SRC", "D:\\SRC", "D:\\SRC", false},
        {"LIB", "D:\\SRC\\LIB", "D:\\SRC", "D:\\SRC", false},
        {"  \\DOC d:\\src\\lib D:\\", "D:\\DOC", "D:\\SRC\\LIB", "D:\\", false},
        // A path leaves its drive's current directory where it led: the next relative path
        // starts there.
        {"\\DOC d:lib", "D:\\DOC", "D:\\SRC", "D:\\SRC", false},
        {"d", "D:\\SRC", "D:\\SRC", "D:\\SRC", false},
        {"D:\\NOWHERE \\DOC", "D:\\SRC", "D:\\DOC", "D:\\SRC", false},
        {"MAIN.C", "D:\\SRC", "D:\\SRC", "D:\\SRC", true},
        {"Q:\\", "D:\\SRC", "D:\\SRC", "D:\\SRC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        LauncherMachine r("noems", c.args);
        r.start();
        EXPECT_EQ(r.path(0), c.w0);
        EXPECT_EQ(r.path(1), c.w1);
        EXPECT_EQ(r.path(2), c.w2);
        EXPECT_EQ(r.run->viewFileGiven(), c.viewFile);
    }
}

// Against 0x80, the rows show bit 0x04 asking for a key press, bit 0x40 deleting the list file and
// the low two bits choosing the window: 1 is window 1, but 3 is window 2. A status of 0 does none
// of this and gives window 0.
TEST(LauncherRunTest, StatusByteOfThePreviousRun) {
    struct Case {
        std::uint8_t status;
        bool prompt;
        bool listDeleted;
        std::uint8_t window;
    } cases[] = {
        {0x00, false, false, 0},
        {0x81, false, false, 1},
        {0x84, true, false, 0},
        {0xC0, false, true, 0},
        {0x83, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        LauncherMachine r("noems", "", c.status);
        // TMP of the loader's environment is a host directory: the list file lies there.
        const std::vector<std::pair<std::string, std::string>> env = {{"TMP", r.temp.path()}};
        r.loader.segment().setEnvironment(env);
        // X_tmpf := "LIST.$$$", a string in the pool.
        const std::string tmpf("LIST.$$$\0\0", 10);
        // Two characters go into each word, the first in the low byte: L (0x4C) and I (0x49)
        // become 0x494C. The ten bytes are the eight characters and two zeros, so the string ends
        // within the last word written.
        for (std::size_t i = 0; i < tmpf.size(); i += 2)
            r.config.setWordAt(static_cast<std::uint16_t>(kPoolStart + i),
                               static_cast<std::uint16_t>(static_cast<std::uint8_t>(tmpf[i]) |
                                                          static_cast<std::uint8_t>(tmpf[i + 1]) << 8));
        r.config.setPointer(Keyword::X_tmpf, kPoolStart);
        ASSERT_EQ(r.config.X_tmpf(), "LIST.$$$");
        // The environment holds a host path, while the launcher works with DOS paths. The
        // directory is the root of D:, so the target must begin with D:\.
        auto tmpDos = r.dos->dosPathOf(r.temp.path(), false);
        ASSERT_TRUE(tmpDos);
        const std::string target = listFileTarget(r.config.X_tmpf(), tmpDos.value());
        ASSERT_EQ(target.substr(0, 3), "D:\\");
        auto host = r.dos->hostPathOf(target);
        ASSERT_TRUE(host);
        // The list file has to exist before start-up, or its absence afterwards would prove
        // nothing about the status byte.
        std::ofstream(host.value()) << "A\n";
        r.start();
        // The launcher keeps the path with an @ in front.
        EXPECT_EQ(std::string(r.run->listFilePath()), "@" + target);
        EXPECT_EQ(fs::exists(host.value()), !c.listDeleted);
        EXPECT_EQ(r.console.prompts.size(), c.prompt ? 1u : 0u);
        if (c.prompt) {
            EXPECT_EQ(r.console.prompts[0], "\r\nPress any key to continue.\r\n");
        }
        EXPECT_EQ(r.state.currentWindow, c.window);
        // Window 2 needs more than being current: start-up must also set the mode bits that show
        // it and switch X_subw on, which the machine had off.
        EXPECT_EQ((r.state.windowMode & (WM_SUB_SHOWN | WM_SUB_FILES | WM_SPLIT)) != 0, c.window == 2);
        EXPECT_EQ(r.config.X_subw(), c.window == 2);
    }
}

// A quit returns the number of the current window. For a run request the expected code is the
// request's bitwise complement plus the window: -129 gives 0x80, and -197 gives 0xC4, which window
// 1 makes 0xC5. The current directory ends as that of the current window, except after a quit to
// the start directory.
TEST(LauncherRunTest, ShutDownSavesPositionsAndReturnsTheExitCode) {
    struct Case {
        const char* what;
        std::int16_t request;
        std::uint8_t window;
        int code;
        const char* endsIn;
    } cases[] = {
        {"quit in window 1", LR_QUIT, 1, 1, "D:\\DOC"},
        {"quit to the start directory", LR_QUIT_TO_START, 0, 0, "D:\\SRC"},
        {"run request with w and T", static_cast<std::int16_t>(-129 - 0x44), 1, 0xC5, "D:\\DOC"},
        {"run request", -129, 0, 0x80, "D:\\SRC\\LIB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherMachine r("noems", "LIB \\DOC");
        r.start();
        // The four numbers differ between the windows and between top and cursor, so a swap of
        // windows or fields would show up below.
        r.state.windows[0].top = 3;
        r.state.windows[0].cursor = 2;
        r.state.windows[1].top = 0;
        r.state.windows[1].cursor = 7;
        // Makes the case's window the current one, on which the exit code and the final directory
        // depend.
        r.display->layoutWindows(c.window);
        EXPECT_EQ(r.run->shutDown(c.request, *r.files), c.code);
        const LoaderSegment& seg = r.loader.segment();
        EXPECT_EQ(seg.cursorRow(0), 2);
        EXPECT_EQ(seg.topIndex(0), 3);
        EXPECT_EQ(seg.cursorRow(1), 7);
        EXPECT_EQ(seg.topIndex(1), 0);
        // The argument text holds the windows' paths as they were before a quit to the start.
        const std::string args = "D:\\SRC\\LIB D:\\DOC";
        EXPECT_EQ(seg.argumentText(), args);
        EXPECT_EQ(seg.argumentLength(), args.size());
        auto cwd = r.dos->currentDirectory(0, false);
        ASSERT_TRUE(cwd);
        EXPECT_EQ("D:\\" + cwd.value(), c.endsIn);
    }
}

}  // namespace
}  // namespace vx
