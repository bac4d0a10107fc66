#include "launcher/fileops/file_system.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vx {
namespace {

// Current directories by drive (1 = A:), as function 47h gives them: no drive, no leading
// backslash; a drive without an entry does not exist.
struct Directories {
    std::map<std::uint8_t, std::string> byDrive;
    CurrentDirectoryFn fn() const {
        return [this](std::uint8_t drive) -> DosResult<std::string> {
            auto it = byDrive.find(drive);
            if (it == byDrive.end()) return DosError::InvalidDrive;
            return it->second;
        };
    }
};

TEST(NormalizePath, Cases) {
    Directories dirs;
    dirs.byDrive = {{1, ""}, {3, "ONE\\TWO\\THREE"}, {4, "DATA\\SUB"}, {9, ""}};
    const std::string window = "C:\\ONE\\TWO\\THREE";
    const struct {
        std::string text;
        std::string result;
    } cases[] = {
        {"", window},                                       // empty: the window path
        {" x", window},                                     // blank first: empty
        {"C:", "C:\\ONE\\TWO\\THREE"},                      // drive alone: its current directory
        {"d:", "D:\\DATA\\SUB"},
        {"d", "D:\\DATA\\SUB"},                             // a lone letter names the drive
        {"1", "A:\\"},                                      // digits 1-9 are A: ... I:
        {"9", "I:\\"},
        {"..\\..", "C:\\ONE"},                              // two dot-dots from three levels deep
        {"D:...", "D:\\"},                                 // a run of three dots from two levels
        {"....", "C:\\"},                                   // more dots than levels: the root
        {"\\..\\..", "C:\\"},                               // dot-dots at the root stay there
        {"C:\\.\\X\\..\\.", "C:\\"},
        {"\\\\server\\share\\dir", "\\\\SERVER\\SHARE\\DIR"},  // network path keeps "\\"
        {"//srv/sh/a/../..", "\\\\SRV\\SH"},                // never above the share
        {"sub/file.txt", "C:\\ONE\\TWO\\THREE\\SUB\\FILE.TXT"},
        {".\\x", "C:\\ONE\\TWO\\THREE\\X"},
        {".profile", "C:\\ONE\\TWO\\THREE\\.PROFILE"},      // only begins with a dot: a name
        {"..x", "C:\\ONE\\TWO\\THREE\\..X"},
        {"C:\\Dir\\", "C:\\DIR"},                           // no trailing backslash
        {"C:\\a\\\\b", "C:\\A\\B"},                       // an empty component is dropped
        {"C:\\\\srv\\sh", "\\\\SRV\\SH"},                     // "\\" after the drive: network
        {"C:\\A B", "C:\\A"},                               // ends at a blank
        {"\\\x95\x5c\\x", "C:\\\x95\x5c\\X"},               // trail byte 5Ch is no separator
        {"\\\x95\x5c\\..", "C:\\"},
        {"\\\x82\x61", "C:\\\x82\x61"},                     // trail byte 61h is not upper-cased
        {"?", "C:\\ONE\\TWO\\THREE\\?"},                    // a single other character: relative
    };
    for (const auto& c : cases) {
        auto r = normalizePath(c.text, window, dirs.fn());
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->view(), c.result) << c.text;
    }
}

// With long names in use a blank belongs to the name (a directory "New Folder" typed as the
// destination of a move is that directory, not a new "NEW"); the blanks around the text and a
// control character still end it.
TEST(NormalizePath, WithLongNamesABlankIsPartOfTheName) {
    Directories dirs;
    dirs.byDrive = {{3, "My Docs\\Sub"}};
    const std::string window = "C:\\X";
    const struct {
        std::string text;
        std::string result;
    } cases[] = {
        {"C:\\tmp\\New Folder", "C:\\TMP\\NEW FOLDER"},
        {"  C:\\a b\\c d  ", "C:\\A B\\C D"},            // blanks around the text are dropped
        {"a b\\..\\c", "C:\\MY DOCS\\SUB\\C"},         // the current directory keeps its blank
        {"C:\\a b\\x\ty", "C:\\A B\\X"},                // a control character ends the path
        {"  ", window},                                 // blanks only: empty
        {"\\\\srv\\my share\\d", "\\\\SRV\\MY SHARE\\D"},
        {"\\\x95\x5c x", "C:\\\x95\x5c X"},             // a blank after a trail byte 5Ch
    };
    for (const auto& c : cases) {
        auto r = normalizePath(c.text, window, dirs.fn(), true);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->view(), c.result) << c.text;
    }
}

TEST(NormalizePath, RelativeNameInANetworkWindowJoinsTheWindowPath) {
    Directories dirs;
    auto r = normalizePath("a\\..\\b", "\\\\SRV\\SHARE\\DIR", dirs.fn());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->view(), "\\\\SRV\\SHARE\\DIR\\B");
}

TEST(NormalizePath, Failures) {
    Directories dirs;
    dirs.byDrive = {{3, "X"}};
    const struct {
        std::string text;
        DosError error;
    } cases[] = {
        {"Q:", DosError::InvalidDrive},            // relative on a drive without a directory
        {"Q", DosError::InvalidDrive},
        {"#:\\x", DosError::InvalidDrive},
        {"C:\\" + std::string(300, 'a'), DosError::PathNotFound},  // never cut
    };
    for (const auto& c : cases) {
        auto r = normalizePath(c.text, "C:\\X", dirs.fn());
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // Dot-dots may bring a long text back within the limit.
    auto r = normalizePath("C:\\" + std::string(300, 'a') + "\\..", "C:\\X", dirs.fn());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->view(), "C:\\");
}

TEST(JoinPath, Cases) {
    const struct {
        std::string dir, name, result;
    } cases[] = {
        {"C:\\", "A.TXT", "C:\\A.TXT"},
        {"C:\\DIR", "A.TXT", "C:\\DIR\\A.TXT"},
        {"C:\\\x95\x5c", "A", "C:\\\x95\x5c\\A"},  // a trail byte 5Ch is not a backslash
        {"\\\\SRV\\SH", "F", "\\\\SRV\\SH\\F"},
        {"", "F", "\\F"},
    };
    for (const auto& c : cases) {
        auto r = joinPath(c.dir, c.name);
        ASSERT_TRUE(r.ok()) << c.dir;
        EXPECT_EQ(r->view(), c.result);
    }
    const std::string dir = "C:\\" + std::string(250, 'd');
    EXPECT_TRUE(joinPath(dir, "12345").ok());    // 259 bytes
    auto tooLong = joinPath(dir, "123456");      // 260: no room for the zero
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error(), DosError::PathNotFound);
}

}  // namespace
}  // namespace vx
