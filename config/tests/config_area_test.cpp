/*
 * Checks the config block from its address arithmetic up to the table views and key names. Most
 * tests start from a zeroed block or the built-in one, write words or strings at chosen addresses,
 * point a keyword at them and read the result back through the named accessors. The pool starts at
 * 02CCh and the block ends before 50ECh, so the tests place tables at the low end of the pool and
 * strings near the top, where they do not overlap.
 */
#include "config/config_area.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/start_block.h"

namespace vx {
namespace {

// Small helpers to lay out test blocks by address.
void putString(ConfigArea& a, std::uint16_t address, const char* s) {
    // Copies the NUL as well. The address is not checked, so the string must fit inside the block.
    const std::size_t n = std::strlen(s) + 1;
    std::memcpy(a.bytes().data() + offsetOfAddress(address), s, n);
}

TEST(ConfigAreaLayout, SizeAndAddressRule) {
    EXPECT_EQ(sizeof(ConfigArea::Bytes), 20602u);
    EXPECT_EQ(addressOfOffset(0), 0x0072);
    // 025Ah + 0072h = 02CCh, and the last offset 5079h + 0072h = 50EBh.
    EXPECT_EQ(addressOfOffset(kOffsetPool), kPoolStart);
    EXPECT_EQ(addressOfOffset(kConfigAreaSize - 1), kEmptyString);
    EXPECT_EQ(kAreaEnd - kPoolStart, kPoolSize);
    EXPECT_FALSE(addressInBlock(0x0071));
    EXPECT_TRUE(addressInBlock(0x50EB));
    // Address 50EBh holds one byte, so a word there would need 50ECh, which is already outside.
    EXPECT_FALSE(addressInBlock(0x50EB, 2));
    EXPECT_FALSE(addressInBlock(0x50EC));
}

TEST(ConfigAreaLayout, KeywordTableMatchesTheFixedPart) {
    ASSERT_EQ(kKeywords.size(), 110u);
    // Addresses ascend; every field lies in the fixed part before the pool.
    for (std::size_t i = 1; i < kKeywords.size(); ++i) EXPECT_GE(kKeywords[i].address, kKeywords[i - 1].address) << i;
    const KeywordInfo& last = keywordInfo(Keyword::S_sort);
    // The last field has to end exactly where the pool begins; a wrong size or a gap at the end of
    // the keyword table shows here.
    EXPECT_EQ(last.address + last.maskOrSize, kPoolStart);
    EXPECT_EQ(offsetOfAddress(keywordInfo(Keyword::Color).address), 0x0C4u);
    EXPECT_EQ(offsetOfAddress(keywordInfo(Keyword::S_error).address), 0x0E4u);
    EXPECT_EQ(offsetOfAddress(keywordInfo(Keyword::S_copy).address), 0x19Au);
    EXPECT_EQ(offsetOfAddress(keywordInfo(Keyword::E_ret).address), 0x06Eu);
    // Lookup is exact and case-sensitive; the index is the position.
    EXPECT_EQ(findKeyword("X_Eret"), Keyword::X_Eret);
    EXPECT_EQ(findKeyword("X_eret"), std::nullopt);
    // E_ret and E_Ret are two different keywords, so a lookup that ignored case would mix them up.
    EXPECT_EQ(findKeyword("E_Ret"), Keyword::E_Ret);
    EXPECT_EQ(static_cast<int>(*findKeyword("S_sort")), 109);
}

TEST(ConfigAreaStart, BuiltInValues) {
    const ConfigArea a = ConfigArea::start();
    EXPECT_TRUE(a.hasSignature());
    EXPECT_EQ(a.wordAtOffset(kOffsetPoolSize), 20000);
    // A1CFh has nine bits set, one for each flag that startBlockBytes() collects for word 1; 0006h
    // holds the two of word 2.
    EXPECT_EQ(a.wordAtOffset(0x00E), 0xA1CF);  // option word 1
    EXPECT_EQ(a.wordAtOffset(0x010), 0x0006);  // option word 2
    struct Case { Keyword k; std::uint16_t v; };
    const Case numbers[] = {
        {Keyword::T_width, 80}, {Keyword::T_height, 24}, {Keyword::X_datr, 16}, {Keyword::X_sort, 31},
        {Keyword::X_mark, 1984}, {Keyword::X_markA, 1792}, {Keyword::X_markP, 1}, {Keyword::X_markS, 1},
        {Keyword::X_mask, 31}, {Keyword::X_siteL, 9}, {Keyword::X_viewid, 255}, {Keyword::X_viewc, 31},
        {Keyword::C_backR, 1}, {Keyword::C_backG, 1}, {Keyword::C_backB, 3}, {Keyword::C_err, 0},
        {Keyword::E_ret, 0}, {Keyword::K_load, 0}, {Keyword::X_tmpf, 0},
    };
    for (const Case& c : numbers) EXPECT_EQ(a.number(c.k), c.v) << keywordInfo(c.k).name;
    EXPECT_TRUE(a.X_beep());
    EXPECT_FALSE(a.X_time());
    EXPECT_TRUE(a.X_qdir());
    // X_func gives word 2 its address in the start block, but its own bit must remain clear.
    EXPECT_FALSE(a.X_func());
    EXPECT_TRUE(a.X_swin());
    for (std::uint8_t b : a.X_swid()) EXPECT_EQ(b, 0x28);
    const auto drv = a.Drvmode();
    for (std::size_t i = 0; i < 26; ++i) EXPECT_EQ(drv[i], 0x10);
    // The start block fills 26 drive bytes, so the 27th still has its zero.
    EXPECT_EQ(drv[26], 0x00);
    EXPECT_EQ(a.byteAt(kEmptyString), 0);
}

TEST(ConfigAreaAccess, FlagsChangeOnlyTheirBit) {
    ConfigArea a = ConfigArea::start();
    const std::uint16_t before = a.wordAtOffset(0x010);
    a.set_X_mouse(true);
    // Word 2 goes from 0006h to 8006h, and the toggle of X_swin below takes it to 8004h. Comparing
    // the whole word shows that the neighbouring flags survive.
    EXPECT_EQ(a.wordAtOffset(0x010), before | 0x8000);
    a.toggleFlag(Keyword::X_swin);
    EXPECT_FALSE(a.X_swin());
    EXPECT_EQ(a.wordAtOffset(0x010), (before | 0x8000) & ~0x0002);
}

TEST(ConfigAreaAccess, OutsideTheBlockReadsZeroAndWritesNothing) {
    ConfigArea a = ConfigArea::start();
    const ConfigArea copy = a;
    EXPECT_EQ(a.wordAt(0x0000), 0);
    EXPECT_EQ(a.wordAt(0x50EB), 0);  // the word would cross the end
    EXPECT_EQ(a.byteAt(0xFFFF), 0);
    EXPECT_FALSE(a.setWordAt(0x50EB, 0x1234));
    EXPECT_FALSE(a.setByteAt(0x0071, 1));
    EXPECT_FALSE(a.setByteAt(0x50EC, 1));
    // Comparing the whole block also catches a half-done write, such as the low byte of the word
    // at 50EBh landing before the bounds check fails.
    EXPECT_EQ(a.bytes(), copy.bytes());
}

TEST(ConfigAreaAccess, Strings) {
    ConfigArea a;
    putString(a, 0x5000, "FILES.$$$");
    a.setPointer(Keyword::X_tmpf, 0x5000);
    EXPECT_EQ(a.X_tmpf(), "FILES.$$$");
    // Strings have no length field, so a pointer into the middle of one is a valid string: four
    // bytes on from "FILES.$$$" starts "S.$$$".
    a.setPointer(Keyword::X_tmpf, 0x5004);  // a shared tail
    EXPECT_EQ(a.X_tmpf(), "S.$$$");
    struct Case { std::uint16_t address; std::string_view expected; };
    // The last bytes of the block without a NUL: the string is cut at the block's end.
    std::memset(a.bytes().data() + kConfigAreaSize - 3, 'x', 3);
    // The fill also overwrites the shared empty string's byte, which is why 50EBh yields "x" here:
    // its emptiness depends on that byte being 0. Address 0 lies outside the block and stays
    // empty.
    const Case cases[] = {{0, ""}, {kEmptyString, "x"}, {0x50E9, "xxx"}, {0x0071, ""}, {0x50EC, ""}, {0xFFFF, ""}};
    for (const Case& c : cases) EXPECT_EQ(a.stringAt(c.address), c.expected) << c.address;
    // S_error elements and the bound of the array.
    a.setWordAt(keywordInfo(Keyword::S_error).address + 2 * 90, 0x5000);
    EXPECT_EQ(a.S_error(90), "FILES.$$$");
    EXPECT_EQ(a.S_error(91), "");
}

// The pointers in the start block are 0, an address outside the block, so each view must come up
// empty without a special setup. S_copy is different: its slots lie in the fixed part, and it is
// empty because its first key is 0.
TEST(ConfigAreaTables, AbsentTablesAreEmpty) {
    const ConfigArea a = ConfigArea::start();
    EXPECT_EQ(a.E_ret().size(), 0u);
    EXPECT_EQ(a.M_exec().menu(0).size(), 0u);
    EXPECT_EQ(a.A_main().size(), 0u);
    EXPECT_EQ(a.A_main().find(0x000D), std::nullopt);
    EXPECT_TRUE(a.K_macro().macro(0).absent());
    EXPECT_TRUE(a.K_load().absent());
    EXPECT_EQ(a.X_view4().size(), 0u);
    EXPECT_EQ(a.S_copy().size(), 0u);
    EXPECT_EQ(a.keyCommands().entry(0), std::nullopt);
}

TEST(ConfigAreaTables, AssociationTableEndsWithItsClosingEntry) {
    ConfigArea a;
    putString(a, 0x5000, "SH");
    putString(a, 0x5010, "sh %C");
    const std::uint16_t t = kPoolStart;
    a.setWordAt(t + 0, 0x0002);
    a.setWordAt(t + 2, 0x5000);
    a.setWordAt(t + 4, 0x5010);
    a.setWordAt(t + 6, 0);
    // The closing entry is recognised by its pattern alone. It counts towards size() and its
    // command can be read, here 5013h, the "%C" tail of "sh %C".
    a.setWordAt(t + 8, kEmptyString);  // closing entry: empty pattern
    a.setWordAt(t + 10, 0x5013);
    a.setWordAt(t + 12, 0x1234);  // beyond the table: never read
    a.setPointer(Keyword::E_ret, t);
    const AssocTable e = a.E_ret();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e.closed());
    EXPECT_EQ(a.stringAt(e[0].pattern), "SH");
    EXPECT_EQ(a.stringAt(e[1].command), "%C");
    // Index 2 would fall on the 1234h stored at t + 12; the view must return zeros instead.
    EXPECT_EQ(e[2].flags, 0);  // beyond the table
}

TEST(ConfigAreaTables, MalformedTablesStayInsideTheBlock) {
    ConfigArea a;
    // With no zero byte in the pool nothing ends a table, so the block's end must. Entries that
    // would not fit whole are left out: 20000 / 6 gives 3333 association entries with 2 bytes to
    // spare, and 20000 / 4 gives 5000 keymap pairs.
    std::memset(a.bytes().data() + kOffsetPool, 0x41, kConfigAreaSize - kOffsetPool);  // no zero anywhere
    a.setPointer(Keyword::E_ret, kPoolStart);
    a.setPointer(Keyword::A_main, kPoolStart);
    a.setPointer(Keyword::M_exec, kPoolStart);
    a.setPointer(Keyword::X_view4, kPoolStart);
    const AssocTable e = a.E_ret();
    EXPECT_FALSE(e.closed());
    EXPECT_EQ(e.size(), std::size_t{kPoolSize} / kAssocEntrySize);
    EXPECT_EQ(a.A_main().size(), std::size_t{kPoolSize} / kKeymapPairSize);
    EXPECT_FALSE(a.M_exec().menu(0).closed());
    // Menu 0 has no key-0 entry, so there is no address at which menu 1 could begin.
    EXPECT_EQ(a.M_exec().menu(1).size(), 0u);
    EXPECT_EQ(a.X_view4().size(), 1u);  // one run to the end of the block
    // Pointers at the last bytes and outside the block.
    for (std::uint16_t p : {std::uint16_t{0x50EA}, std::uint16_t{0x50EB}, std::uint16_t{0x0010}, std::uint16_t{0xFFF0}}) {
        a.setPointer(Keyword::E_ret, p);
        a.setPointer(Keyword::A_main, p);
        a.setPointer(Keyword::K_macro, p);
        EXPECT_EQ(a.E_ret().size(), 0u) << p;
        EXPECT_EQ(a.A_main().size(), 0u) << p;
        EXPECT_TRUE(a.K_macro().macro(1).absent()) << p;
    }
    // 50E8h + 4 = 50ECh, so entry 0 just fits and entry 1 would start outside.
    a.setWordAtOffset(kOffsetKeyCommands, 0x50E8);
    EXPECT_TRUE(a.keyCommands().entry(0).has_value());
    EXPECT_FALSE(a.keyCommands().entry(1).has_value());
}

TEST(ConfigAreaTables, MenusAreNumberedAcrossEmptyMenus) {
    ConfigArea a;
    const std::uint16_t t = kPoolStart;
    // menu 0: one item; menu 1: empty (two key-0 entries in a row); menu 2: two items.
    const std::uint16_t keys[] = {0x0041, 0, 0, 0x0031, 0x01FF, 0};
    for (std::size_t i = 0; i < std::size(keys); ++i) a.setWordAt(static_cast<std::uint16_t>(t + 8 * i), keys[i]);
    a.setPointer(Keyword::M_sub, t);
    const MenuTable m = a.M_sub();
    EXPECT_EQ(m.menu(0).size(), 1u);
    EXPECT_EQ(m.menu(1).size(), 0u);
    EXPECT_TRUE(m.menu(1).closed());
    ASSERT_EQ(m.menu(2).size(), 2u);
    EXPECT_EQ(m.menu(2)[1].key, 0x01FF);
}

TEST(ConfigAreaTables, KeymapFirstPairWinsAndValuesDecode) {
    ConfigArea a;
    const std::uint16_t t = kPoolStart;
    // Key and value alternate. 0110h appears twice with different values, and the first, 1117h,
    // has to win. The final 0, 0 closes the map and is not a pair, so a search for key 0 finds
    // nothing.
    const std::uint16_t pairs[] = {0x0110, 0x1117, 0x0110, 0x0041, 0x0043, 0x0200, 0x0044, 0x02FF, 0x0045, 0x8300, 0, 0};
    for (std::size_t i = 0; i < std::size(pairs); ++i) a.setWordAt(static_cast<std::uint16_t>(t + 2 * i), pairs[i]);
    a.setPointer(Keyword::A_main, t);
    const Keymap k = a.A_main();
    EXPECT_EQ(k.size(), 5u);
    EXPECT_EQ(k.find(0x0110), 0x1117);
    EXPECT_EQ(k.find(0x0000), std::nullopt);

    struct Case { std::uint16_t value; KeymapValue::Kind kind; std::uint16_t result; };
    const Case cases[] = {
        {0x1117, KeymapValue::Kind::Key, 0x1117},     {0x0200, KeymapValue::Kind::Command, 0},
        {0x02FF, KeymapValue::Kind::Command, 255},   {0x8300, KeymapValue::Kind::Macro, 0x0300},
        {0x8200, KeymapValue::Kind::Macro, 0x0200},  {0x0000, KeymapValue::Kind::Key, 0},
    };
    for (const Case& c : cases) {
        const KeymapValue v = decodeKeymapValue(c.value);
        EXPECT_EQ(v.kind, c.kind) << c.value;
        EXPECT_EQ(v.value, c.result) << c.value;
    }
    // A keymap whose first key is 0 is empty.
    a.setPointer(Keyword::A_edit, static_cast<std::uint16_t>(t + 40));
    EXPECT_EQ(a.A_edit().size(), 0u);
}

TEST(ConfigAreaTables, ChoiceArrayAndExtensionList) {
    ConfigArea a;
    const std::uint16_t s = keywordInfo(Keyword::S_comp).address;
    // Writing the key words alone is enough, as the count looks for the first key 0: slots 0 and 1
    // are used, slot 2 ends the run.
    a.setWordAt(s, 'N');
    a.setWordAt(s + 8, 'T');
    EXPECT_EQ(a.S_comp().size(), 2u);
    EXPECT_EQ(a.S_comp().slots(), 5u);
    // All five slots used without a closing entry: the count stops at the field's end.
    for (int i = 0; i < 5; ++i) a.setWordAt(static_cast<std::uint16_t>(s + 8 * i), 'A');
    EXPECT_EQ(a.S_comp().size(), 5u);

    // The strings lie back to back, each starting right after the previous NUL; the empty one at
    // 500Ah ends the list.
    putString(a, 0x5000, "HPP");
    putString(a, 0x5004, "CPP");
    putString(a, 0x5008, "H");
    putString(a, 0x500A, "");
    a.setPointer(Keyword::X_view4, 0x5000);
    const ExtensionList x = a.X_view4();
    EXPECT_EQ(x.size(), 3u);
    EXPECT_EQ(x[2], "H");
    EXPECT_TRUE(x.contains("CPP"));
    // Names are compared whole, so "C" does not match "CPP".
    EXPECT_FALSE(x.contains("C"));
}

TEST(KeyCodes, NamesRoundTrip) {
    // Passes both ways only while names and codes are unique in the table and no code has a bit
    // that keyName() masks off.
    for (const KeyName& k : keyNames()) {
        EXPECT_EQ(findKeyName(k.name), k.code) << k.name;
        EXPECT_EQ(keyName(k.code), k.name);
    }
    EXPECT_EQ(findKeyName("enter"), std::nullopt);
    EXPECT_EQ(keyNames().size(), 40u);
    EXPECT_EQ(keyName(0x1117), "DOWN");  // modifiers are not part of the name
    EXPECT_EQ(functionKey(10), KC_F10);
}

}  // namespace
}  // namespace vx
