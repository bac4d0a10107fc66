// The machine profile chosen by VX_PROFILE text.
#include "platform/profile.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Each row states the whole profile expected of its text, not only the field its word sets, so a
// word that disturbs an unrelated field fails too. The first row pins the defaults, and the later
// rows differ from it only in what their words select.
TEST(DosMachineProfile, WordsSelectTheOtherMachines) {
    struct Case {
        const char* text;
        std::uint8_t major, minor;
        bool windows, nt, ems, mouse, unicode;
        // In bytes: "mem=147456" gives exactly 147456, while "mem=lots" is no number and leaves
        // the default 600 * 1024 = 614400.
        std::uint32_t free;
    } cases[] = {
        {"", 7, 10, true, false, true, true, true, 600u * 1024},
        {"dos622", 6, 22, false, false, true, true, true, 600u * 1024},
        {"nt", 5, 50, true, true, true, true, true, 600u * 1024},
        {"noems,nomouse", 7, 10, true, false, false, false, true, 600u * 1024},
        {"nounicode,mem=147456", 7, 10, true, false, true, true, false, 147456},
        {"mem=lots,unknown", 7, 10, true, false, true, true, true, 600u * 1024},
    };
    for (const auto& c : cases) {
        const MachineProfile p = parseMachineProfile(c.text);
        EXPECT_EQ(p.dosMajor, c.major) << c.text;
        EXPECT_EQ(p.dosMinor, c.minor) << c.text;
        EXPECT_EQ(p.windows, c.windows) << c.text;
        EXPECT_EQ(p.windowsNt, c.nt) << c.text;
        EXPECT_EQ(p.ems, c.ems) << c.text;
        EXPECT_EQ(p.mouse, c.mouse) << c.text;
        EXPECT_EQ(p.unicodeConverter, c.unicode) << c.text;
        EXPECT_EQ(p.conventionalFree, c.free) << c.text;
    }
    // Long names and volume locks need Windows above 3.20.
    EXPECT_GT(parseMachineProfile("").windowsVersion, 0x0314);
}

}  // namespace
}  // namespace vx
