/*
 * Checks the conversion of UTF-16 text to code page 932 bytes, first on the converter itself and
 * then through HostDos, where the machine profile decides whether the service answers. The direct
 * tests go through convertAll, which keeps guard bytes behind the room it offers and returns just
 * the bytes reported as written.
 */
#include "platform/host/cp932_unicode.h"
#include "platform/host/host_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vx::host {
namespace {

// Copies by the view's length and adds no terminator, so the converter has to stop at the end of
// its span as well as at a 0000h unit.
std::vector<std::uint16_t> units(std::u16string_view s) { return {s.begin(), s.end()}; }

// room counts bytes, not characters. The converter's span ends before the last eight 0xEE bytes,
// so a changed one shows a write beyond it.
std::string convertAll(const Utf16ToCp932& conv, std::u16string_view s, std::size_t room = 64) {
    std::vector<std::uint8_t> out(room + 8, 0xEE);
    const auto text = units(s);
    const std::size_t n = conv.convert(text, std::span(out).first(room));
    EXPECT_LE(n, room);
    for (std::size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the buffer";
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(UnicodeConverter, ConvertsCharactersToCodePage932) {
    const Utf16ToCp932 conv;
    struct Case {
        std::u16string_view in;
        std::string want;
    };
    // Replacement works per UTF-16 unit: the pair D83D DE00 gives two question marks, a lone
    // surrogate one.
    const Case cases[] = {
        {u"README.TXT", "README.TXT"},
        {u"\u30a2\uff71\u3042", "\x83\x41\xb1\x82\xa0"},            // katakana, half-width katakana, hiragana
        {u"\u6f22\u5b57.txt", "\x8a\xbf\x8e\x9a.txt"},              // kanji
        {u"caf\u00e9", "caf?"},                                      // no code page 932 form
        {u"a\U0001F600b", "a??b"},                                   // a surrogate pair outside it
        {u"a\xd800" u"b", "a?b"},                                    // a lone surrogate
        {std::u16string_view(u"AB\0CD", 5), "AB"},                   // 0000h ends the text
        {u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(convertAll(conv, c.in), c.want);
}

TEST(UnicodeConverter, ThirteenCharactersStayInsideTheCallersBuffer) {
    const Utf16ToCp932 conv;
    // Thirteen kanji of two bytes need 26 bytes. With room for 9, four of them fill 8 and the
    // ninth byte stays unused.
    const std::u16string kanji(13, u'\u6f22');
    std::string all;
    for (int i = 0; i < 13; ++i) all += "\x8a\xbf";
    EXPECT_EQ(convertAll(conv, kanji, 26), all);
    EXPECT_EQ(convertAll(conv, kanji, 10), all.substr(0, 10));
    EXPECT_EQ(convertAll(conv, kanji, 9), all.substr(0, 8));  // never half a double-byte character
    EXPECT_EQ(convertAll(conv, u"ABCDEFGHIJKLM", 13), "ABCDEFGHIJKLM");
    EXPECT_EQ(convertAll(conv, u"ABCDEFGHIJKLM", 0), "");
}

TEST(UnicodeConverter, ResidentOnlyWhenTheProfileHasIt) {
    DosState state;
    initDosState(state, "/");
    for (const bool resident : {true, false}) {
        MachineProfile profile;
        profile.unicodeConverter = resident;
        const HostDos dos(state, profile);
        const auto text = units(u"\u6f22A");
        std::array<std::uint8_t, 8> out{};
        const auto r = dos.convertUnicode(text, out);
        // Fatal on purpose, since the lines below read value() or error() according to resident.
        ASSERT_EQ(r.ok(), resident);
        if (resident) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.value())), "\x8a\xbf" "A");
        } else {
            EXPECT_EQ(r.error(), DosError::InvalidFunction);
        }
    }
}

}  // namespace
}  // namespace vx::host
