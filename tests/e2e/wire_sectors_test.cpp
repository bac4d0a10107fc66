// The directory entry editor through the real loader: a drive whose medium is a FAT image is read
// from its sectors, and "@" shows and hides the deleted slots of the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

bool haveTools() {
    return std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") == 0;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

int rowWith(const Session& s, const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (s.screen().text(row, 0, 80).find(text) != std::string::npos) return row;
    return -1;
}

TEST(WireSectors, ImageDriveShowsAndHidesDeletedSlots) {
    if (!haveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
    LauncherSandbox box;
    box.stampAll();
    const fs::path img = box.home().parent_path() / "floppy.img";
    const std::string i = "-i '" + img.string() + "' ";
    ASSERT_EQ(run("mkfs.fat -C '" + img.string() + "' 1440"), 0);
    const fs::path src = box.home().parent_path() / "src.txt";
    ASSERT_EQ(run("echo hello > '" + src.string() + "'"), 0);
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy " + i + "'" + src.string() + "' ::KEEP.TXT"), 0);
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy " + i + "'" + src.string() + "' ::GONE.TXT"), 0);
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mdel " + i + "::GONE.TXT"), 0);

    Session s(box.options("", {"--drive", "X=" + img.string(), "X:\\"}));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_NE(rowWith(s, "KEEP"), -1) << s.dump();
    EXPECT_EQ(rowWith(s, "ONE"), -1) << s.dump();
    // Sector mode and the deleted slots: the erased entry appears with its first byte shown as '?'.
    s.sendChar(U'@');
    ASSERT_TRUE(s.waitStable());
    ASSERT_NE(rowWith(s, "?ONE"), -1) << s.dump();
    // "@" again hides them; the live entry stays.
    s.sendChar(U'@');
    ASSERT_TRUE(s.waitStable());
    EXPECT_EQ(rowWith(s, "?ONE"), -1) << s.dump();
    EXPECT_NE(rowWith(s, "KEEP"), -1) << s.dump();
}

}  // namespace
}  // namespace vx::e2e
