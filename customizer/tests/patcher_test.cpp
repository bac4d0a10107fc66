/*
 * Runs the customizer from start to finish on files in a temporary directory and checks its
 * printed text, the bytes of the executables and the memory of a fake expanded-memory manager. A
 * fixture test builds executables or a configuration text, calls run() and then reads the files
 * back. The expected output begins with the banner, so the messages are compared exactly, line
 * ends included. The last test leaves the files out and calls the stamp routine directly.
 */
#include "customizer/patcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/config_area.h"
#include "config/start_block.h"
#include "customizer/history_stamp.h"
#include "fake_ems.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A sandbox directory per test, removed afterwards.
class PatcherTest : public ::testing::Test {
protected:
    // The test name and process id keep tests that run at the same time apart. The directory is
    // emptied first because an interrupted earlier run with the same id may have left files
    // behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("vxcust-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // An executable of `size` bytes with a built-in block at file offset 35328 + at.
    void makeExe(const std::string& name, std::size_t at = 100, std::size_t size = 60000,
                 std::string_view signature = kSignature, std::uint16_t poolSize = kPoolSize) {
        // The filler differs from zero, so zeros written outside the block would show in a
        // comparison too.
        Bytes b(size, 0xCC);
        ConfigArea area = ConfigArea::start();
        // Copied over the start of the block after start() has filled it, which lets a test plant
        // a wrong version text.
        std::memcpy(area.bytes().data(), signature.data(), signature.size());
        area.setWordAtOffset(kOffsetPoolSize, poolSize);
        const std::size_t from = kSearchWindowOffset + at;
        // The copy stops at the end of the file: with at = 8190 a file of 60000 bytes has 16482
        // left. The offset must not lie past the size, because the subtraction is unsigned and
        // would wrap.
        std::memcpy(b.data() + from, area.bytes().data(), std::min(area.bytes().size(), size - from));
        // The file is written before its time is set, since writing would bring the time up to
        // now.
        write(name, b);
        // An old time stamp that the customizer must keep.
        fs::last_write_time(path(name), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    void write(const std::string& name, const Bytes& b) {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    void writeText(const std::string& name, const std::string& text) {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The offset must be the one that makeExe was given, as nothing here searches for the block.
    ConfigArea blockIn(const std::string& name, std::size_t at = 100) const {
        const Bytes b = read(name);
        return ConfigArea(std::span<const std::uint8_t>(b).subspan(kSearchWindowOffset + at, kConfigAreaSize));
    }

    // An empty dir stands for the sandbox. The return value is expected to be 0 even in the tests
    // whose output is an error message.
    std::string run(const std::string& cfg = "vx.cfg", std::string dir = "") {
        if (dir.empty()) dir = dir_.string();
        const std::vector<std::string> args = {"vxcust", path(cfg), dir};
        std::ostringstream out;
        EXPECT_EQ(runCustomizer(args, out, ems_), 0);
        return out.str();
    }

    const std::string banner_ = std::string(kCustomizerBanner) + "\n";
    fs::path dir_;
    test::FakeEms ems_;
};

TEST_F(PatcherTest, WritesTheBlockInPlaceAndKeepsTheTimeStamp) {
    makeExe("vxwv");
    writeText("vx.cfg", "X_tmpf = FILES.$$$\nC_winbox = _CYA\n");
    const Bytes before = read("vxwv");
    const auto stamp = fs::last_write_time(path("vxwv"));

    // The free count is 10 less than the 20000 seen where no string is set: FILES.$$$ has nine
    // characters and takes ten bytes.
    EXPECT_EQ(run(), banner_ + "vxwv: 19990 bytes free\n");
    const Bytes after = read("vxwv");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(fs::last_write_time(path("vxwv")), stamp);
    // Only the 20602 bytes of the block changed.
    const std::size_t from = kSearchWindowOffset + 100, to = from + kConfigAreaSize;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + from, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + to, before.end(), after.begin() + to));
    const ConfigArea block = blockIn("vxwv");
    EXPECT_TRUE(block.hasSignature());
    EXPECT_EQ(block.X_tmpf(), "FILES.$$$");
    EXPECT_EQ(block.C_winbox(), 0x0B);

    // A second run gives the same bytes.
    EXPECT_EQ(run(), banner_ + "vxwv: 19990 bytes free\n");
    // Were the string added to the pool again instead of being laid out afresh, the bytes and the
    // free count would differ after the second run.
    EXPECT_EQ(read("vxwv"), after);
}

TEST_F(PatcherTest, EveryBuildInTableOrderWithItsOwnSection) {
    makeExe("vx98.exe", 0);
    makeExe("vxwv", 8000);  // the signature near the end of the window
    makeExe("vxas");
    // One colour name gives three values below, 0xA1, 0x0B and 0x24, so the text has to be
    // compiled anew for the different builds. X_sort is set in two sections and shows which of
    // them applied.
    writeText("vx.cfg", "C_winbox = _CYA\n[98]\nX_sort = 1\n[WinDOSV]\nX_sort = 2\n[ALL]\n");
    // The directory is passed with a trailing slash here, while the other tests pass it without
    // one.
    EXPECT_EQ(run("vx.cfg", dir_.string() + "/"),
              banner_ + "vx98.exe: 20000 bytes free\nvxwv: 20000 bytes free\nvxas: 20000 bytes free\n");
    EXPECT_EQ(blockIn("vx98.exe", 0).C_winbox(), 0xA1);
    EXPECT_EQ(blockIn("vx98.exe", 0).X_sort(), 1);
    EXPECT_EQ(blockIn("vxwv", 8000).C_winbox(), 0x0B);
    EXPECT_EQ(blockIn("vxwv", 8000).X_sort(), 2);
    EXPECT_EQ(blockIn("vxas").C_winbox(), 0x24);
    EXPECT_EQ(blockIn("vxas").X_sort(), 2);  // carried over from the previous compilation
}

TEST_F(PatcherTest, FaultyExecutablesStopTheRun) {
    struct Case { std::string_view signature; std::uint16_t pool; std::size_t at; const char* message; };
    const Case cases[] = {
        {"[VX 1.14]", kPoolSize, 100, "vxwv:Illigal version\n"},
        {kSignature, 20001, 100, "vxwv:Illigal custsize\n"},
        {kSignature, kPoolSize, 8182, "vxwv:Illigal custsize\n"},  // pool word beyond the window
        {kSignature, kPoolSize, 8190, "vxwv:Illigal version\n"},   // signature cut by the window
    };
    for (const Case& c : cases) {
        makeExe("vxwv", c.at, 60000, c.signature, c.pool);
        // This second executable is well formed, so if it stays unchanged the run must have
        // stopped at the faulty one before it.
        makeExe("vxpc");
        writeText("vx.cfg", "X_sort = 3\n");
        const Bytes wv = read("vxwv"), pc = read("vxpc");
        EXPECT_EQ(run(), banner_ + c.message) << c.message;
        EXPECT_EQ(read("vxwv"), wv);
        EXPECT_EQ(read("vxpc"), pc);  // later rows are not processed
    }
    // A file too short to reach the window.
    write("vxwv", Bytes(1000, 0));
    // The short file gives the same message as a wrong signature, not one of its own.
    EXPECT_EQ(run(), banner_ + "vxwv:Illigal version\n");
}

TEST_F(PatcherTest, ErrorsInTheTextWriteNothing) {
    makeExe("vxwv");
    writeText("vx.cfg", "E_ret = {\nW SH\n}\n");
    const Bytes before = read("vxwv");
    // The number in the message is the line of the text, counted from 1: the faulty command stands
    // on the second line.
    EXPECT_EQ(run(), banner_ + "Error   (  2L):Syntax error\n");
    EXPECT_EQ(read("vxwv"), before);
}

TEST_F(PatcherTest, NothingFound) {
    writeText("vx.cfg", "X_sort = 3\n");
    // This message has no line end, unlike the ones about a particular executable.
    EXPECT_EQ(run(), banner_ + "Not found exe file.");
    fs::create_directory(path("vxwv"));  // a directory is not an executable
    EXPECT_EQ(run(), banner_ + "Not found exe file.");
}

TEST_F(PatcherTest, TextCannotBeOpened) {
    makeExe("vxwv");
    // A valid vxwv is present, yet the closing message still says that none was found, because
    // without a text no executable is handled.
    EXPECT_EQ(run("missing.cfg"), banner_ + "CFG file open error\nNot found exe file.");
}

TEST_F(PatcherTest, SpoilsTheHistoryStampAtTheEndOfEveryRun) {
    const std::uint16_t h = ems_.addNamed("VX_HIST$", 2);
    std::memcpy(ems_.pages(h).data() + kHistoryStampOffset, "[VX 1.15", 8);
    writeText("vx.cfg", "");
    // No executable exists and the text is empty, and the stamp is spoiled all the same.
    EXPECT_EQ(run(), banner_ + "Not found exe file.");
    const std::uint8_t* stamp = ems_.pages(h).data() + kHistoryStampOffset;
    // The first two bytes change from '[' and 'V' to 0x00 and 0x48, while the six after them must
    // stay as they were.
    EXPECT_EQ(stamp[0], 0x00);
    EXPECT_EQ(stamp[1], 0x48);
    EXPECT_EQ(std::memcmp(stamp + 2, "X 1.15", 6), 0);
    // One restore shows that the page map of whoever used the page frame before was put back.
    EXPECT_EQ(ems_.restores, 1);
}

// The cases cover the three ways out before a page is mapped: no manager, a manager that reports
// an error, and a manager without the wanted name.
TEST(HistoryStamp, NoManagerNoHandleOrAnErrorChangeNothing) {
    struct Case { bool present; EmsStatus status; const char* name; };
    const Case cases[] = {
        {false, EmsStatus::Ok, "VX_HIST$"},
        {true, EmsStatus::InternalError, "VX_HIST$"},
        {true, EmsStatus::Ok, "OTHER"},
    };
    for (const Case& c : cases) {
        test::FakeEms ems;
        ems.isPresent = c.present;
        ems.statusResult = c.status;
        const std::uint16_t h = ems.addNamed(c.name, 1);
        ems.pages(h)[kHistoryStampOffset] = '[';
        spoilHistoryStamp(ems);
        EXPECT_EQ(ems.pages(h)[kHistoryStampOffset], '[') << c.name;
        // The fake hands out this buffer when nothing is mapped, so a write made without a
        // successful mapping would be caught here.
        EXPECT_EQ(ems.unmapped_[0][kHistoryStampOffset], 0) << c.name;
        EXPECT_EQ(ems.restores, 0);
    }
}

}  // namespace
}  // namespace vx
