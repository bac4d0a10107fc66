#include "loader/loader.h"
#include "platform/loader_segment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

class SegmentTest : public ::testing::Test {
protected:
    std::unique_ptr<LoaderSegment> seg = std::make_unique<LoaderSegment>();
    void SetUp() override { seg->initialise(); }
};

TEST_F(SegmentTest, FixedFieldsSitAtTheirDosOffsets) {
    const auto b = seg->bytes();
    EXPECT_EQ(std::memcmp(&b[0x103], "VX.COM", 6), 0);
    EXPECT_EQ(b[0x340], 0xFF);
    EXPECT_EQ(b[0x81], '\r');
    seg->setCursorRow(0, 0x1234);
    seg->setTopIndex(0, 0x0102);
    seg->setCursorRow(1, 0x0A0B);
    seg->setTopIndex(1, 0xFFFE);
    seg->setPreviousExitCode(0x85);
    ASSERT_TRUE(seg->setProgramPath("C:\\HOME\\VX"));
    const std::uint8_t expect[][3] = {{0x42, 0x34, 0x12}, {0x44, 0x02, 0x01}, {0x46, 0x0B, 0x0A},
                                      {0x48, 0xFE, 0xFF}, {0x4A, 0xCA, 0x02}};
    for (const auto& e : expect) {
        SCOPED_TRACE(int(e[0]));
        EXPECT_EQ(b[0x300 + e[0]], e[1]);
        EXPECT_EQ(b[0x301 + e[0]], e[2]);
    }
    EXPECT_EQ(b[0x34E], 0x85);
    // The directories derived from 2C0h and 34Ah.
    EXPECT_EQ(seg->homeDirectory(), "C:\\HOME\\");
    EXPECT_EQ(seg->homeDirectoryNoSlash(), "C:\\HOME");
    // The environment block is where the word at 2Ch points.
    ASSERT_EQ(seg->environmentSegment() * 16u, seg::EnvironmentOffset);
    const std::pair<std::string, std::string> vars[] = {{"PATH", "C:\\"}, {"TMP", "C:\\TMP"}};
    ASSERT_TRUE(seg->setEnvironment(vars));
    EXPECT_EQ(seg->environmentValue("TMP"), "C:\\TMP");
    EXPECT_EQ(seg->environmentValue("TM"), "");
    EXPECT_EQ(std::memcmp(seg->environmentBlock().data(), "PATH=C:\\\0TMP=C:\\TMP\0\0", 21), 0);
}

TEST_F(SegmentTest, TextFieldsAreBoundedAndNeverOverrun) {
    struct Case {
        const char* what;
        std::size_t length;
        bool fits;
    };
    // Argument text: 201h-2BFh holds 190 characters and the carriage return.
    for (const Case& c : {Case{"argument fits", 190, true}, Case{"argument too long", 191, false}}) {
        SCOPED_TRACE(c.what);
        seg->setArgumentText("C:\\OLD");
        const std::string text(c.length, 'A');
        EXPECT_EQ(seg->setArgumentText(text), c.fits);
        EXPECT_EQ(seg->argumentText(), c.fits ? text : "C:\\OLD");
        EXPECT_EQ(seg->bytes()[0x2C0], 0);  // the program path field is untouched
    }
    // Program path and start directory: 64-byte fields with their terminating zero.
    for (const Case& c : {Case{"path fits", 63, true}, Case{"path too long", 64, false}}) {
        SCOPED_TRACE(c.what);
        const std::string text(c.length, 'P');
        EXPECT_EQ(seg->setProgramPath(text), c.fits);
        EXPECT_EQ(seg->setStartDirectory(text), c.fits);
        EXPECT_EQ(seg->bytes()[0x340], 0xFF);
        if (c.fits) {
            EXPECT_EQ(seg->programPathEnd(), 0x2C0 + c.length);
            EXPECT_EQ(seg->startDirectory(), text);
        }
    }
    // A launcher that fills the argument text with no end byte: reading stops at 2BFh.
    std::memset(&seg->bytes()[0x201], 'Z', 0x2C0 - 0x201);
    std::memset(&seg->bytes()[0x2C0], 'Y', 0x40);
    EXPECT_EQ(seg->argumentText(), std::string(0x2C0 - 0x201, 'Z'));
    // A corrupt end offset at 34Ah gives no program path rather than bytes beyond the field.
    seg->setWordAt(seg::ProgramPathEndWord, 0x3FF);
    EXPECT_EQ(seg->programPath(), "");
}

TEST_F(SegmentTest, CommandAreaLines) {
    // As the launcher leaves it: carriage returns between commands, then CR and zero.
    const char text[] = "make all\rcp a b\r\0garbage";
    std::memcpy(seg->commandArea().data(), text, sizeof text);
    EXPECT_EQ(seg->commandLines(), (std::vector<std::string>{"make all", "cp a b"}));
    // Filled to the end without a zero: the last byte read is FFh.
    std::memset(seg->commandArea().data(), 'x', seg->commandArea().size());
    EXPECT_EQ(seg->commandLines(), (std::vector<std::string>{std::string(0x7F, 'x')}));
    const std::string tooLong[] = {std::string(100, 'a'), std::string(30, 'b')};
    EXPECT_FALSE(seg->setCommandLines(tooLong));
    EXPECT_TRUE(seg->commandLines().empty());
    EXPECT_EQ(loader::commandScript({"make all", "cp a b"}), "make all\ncp a b\n");
}

TEST(LoaderOptionsTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> drives;
        std::string cdFile;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {{"--drive", "D=/mnt", "--drive=E=/srv,removable", "src", "/etc"}, true, {"D=/mnt", "E=/srv,removable"}, "", {"src", "/etc"}},
        {{"--cd-file", "/tmp/f", "--", "--drive"}, true, {}, "/tmp/f", {"--drive"}},
        {{"--cd-file"}, false, {}, "", {}},
        {{"--bogus"}, false, {}, "", {}},
    };
    for (const Case& c : cases) {
        loader::LoaderOptions o;
        std::string error;
        EXPECT_EQ(loader::parseLoaderOptions(c.args, o, error), c.ok) << c.args[0];
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.drives, c.drives);
        EXPECT_EQ(o.cdFile, c.cdFile);
        EXPECT_EQ(o.paths, c.paths);
    }
}

TEST(LoaderLauncherTest, LauncherIsFoundByTheVariableNextToTheLoaderOrInTheBuildTree) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vxlXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path d = tmpl;
    fs::create_directories(d / "loader");
    fs::create_directories(d / "launcher" / "core");
    auto makeExe = [](const fs::path& p) {
        { std::ofstream(p) << "#!/bin/sh\n"; }
        ::chmod(p.c_str(), 0755);
    };
    const std::string self = (d / "loader" / "vx").string();
    EXPECT_EQ(loader::findLauncher(nullptr, self), "");
    makeExe(d / "launcher" / "core" / "vxwv");
    EXPECT_EQ(loader::findLauncher(nullptr, self), (d / "launcher" / "core" / "vxwv").string());
    makeExe(d / "loader" / "vxwv");
    EXPECT_EQ(loader::findLauncher("", self), (d / "loader" / "vxwv").string());
    EXPECT_EQ(loader::findLauncher((d / "launcher" / "core" / "vxwv").c_str(), self),
              (d / "launcher" / "core" / "vxwv").string());
    // A variable that names nothing usable is an error, not a reason to look elsewhere.
    EXPECT_EQ(loader::findLauncher((d / "missing").c_str(), self), "");
    fs::remove_all(d);
}

}  // namespace
}  // namespace vx
