// The user.DOSATTRIB value forms.
#include "platform/host/dos_attr.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::host {
namespace {

// Each int is cast to char and appended by itself, so zero bytes stay inside the string, where a
// plain literal would end at its first NUL.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(DosAttrib, ReadsEveryForm) {
    struct Case {
        const char* what;
        std::string value;
        // Empty means the value must be refused: the lone byte 22h is not taken as an attribute,
        // and 0x2z is not cut to 2.
        std::optional<std::uint32_t> attr;
    } cases[] = {
        {"hex with NUL", std::string("0x23\0", 5), 0x23},
        {"hex without NUL", "0x22", 0x22},
        {"upper-case hex", "0X2A", 0x2A},
        {"samba v5", bytes({0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xd0, 0x01}), 0x23},
        {"samba v3", bytes({'0', 'x', '2', '3', 0, 0, 3, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0x23, 0, 0, 0, 0, 0, 0, 0}), 0x23},
        {"samba v1", bytes({0, 0, 1, 0, 1, 0, 0, 0, 0x06, 0, 0, 0}), 0x06},
        {"samba v3 without attribute flag, hex used", bytes({'0', 'x', '4', 0, 3, 0, 3, 0, 0, 0, 0, 0, 0x23, 0, 0, 0}), 0x04},
        {"one raw byte", bytes({0x22}), std::nullopt},
        {"no digits", "0x", std::nullopt},
        {"junk after hex", "0x2z", std::nullopt},
        {"truncated blob", bytes({0, 0, 5}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDosAttrib(c.value), c.attr) << c.what;
}

TEST(DosAttrib, WritesHexWithNulThatReadsBack) {
    const std::string v = formatDosAttrib(0x26);
    // The length 5 counts the four characters and the closing NUL, which a bare literal would lose
    // in the conversion.
    EXPECT_EQ(v, std::string("0x26\0", 5));
    EXPECT_EQ(parseDosAttrib(v), 0x26u);
}

}  // namespace
}  // namespace vx::host
