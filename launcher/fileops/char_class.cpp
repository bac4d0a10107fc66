/*
 * Builds the 256-entry class table at compile time, by testing each byte value against the
 * character ranges, and gives callers a reference to that one constant table.
 */
#include "launcher/fileops/char_class.h"

namespace vx {

namespace {

constexpr std::array<std::uint8_t, 256> buildTable() {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        // Bytes that match no range below, such as 80h, A0h to DFh and F0h to FFh, stay plain
        // single-byte characters.
        std::uint8_t v = CC_SINGLE;
        if (b == 0) {
            v = CC_CONTROL;
        } else if (b < 0x20 || b == 0x7F) {
            v = CC_CONTROL | CC_SINGLE;
        } else if (b >= '0' && b <= '9') {
            v = CC_DIGIT | CC_HEX | CC_SINGLE;
        } else if (b >= 'A' && b <= 'Z') {
            v = CC_UPPER | CC_SINGLE | (b <= 'F' ? CC_HEX : 0);
        } else if (b >= 'a' && b <= 'z') {
            v = CC_LOWER | CC_SINGLE | (b <= 'f' ? CC_HEX : 0);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            v = CC_LEAD;
        }
        t[static_cast<std::size_t>(b)] = v;
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kTable = buildTable();

}  // namespace

const std::array<std::uint8_t, 256>& charClassTable() { return kTable; }

}  // namespace vx
