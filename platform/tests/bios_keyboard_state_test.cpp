// The keyboard and mouse services over decoded input.
#include <gtest/gtest.h>

#include "platform/host/keyboard_state.h"

namespace vx::host {
namespace {

InputEvent key(std::uint8_t scan, std::uint8_t ch, std::uint16_t shift = 0) {
    return {InputEvent::Kind::Key, {scan, ch}, shift, {}};
}
InputEvent mouse(std::uint16_t buttons, std::uint16_t x, std::uint16_t y) {
    return {InputEvent::Kind::Mouse, {}, 0, {buttons, x, y}};
}
InputEvent held(std::uint16_t shift) { return {InputEvent::Kind::Shift, {}, shift, {}}; }

TEST(KeyboardState, ShiftStateGoesWithTheWaitingKeystroke) {
    KeyboardState kb;
    kb.push(key(0x1E, 'A', 0x0002));
    kb.push(key(0x1E, 0x01, 0x0104));
    kb.push(key(0x30, 'b'));
    EXPECT_EQ(kb.shiftState(), 0x02);
    EXPECT_EQ(kb.readKey(true), (Keystroke{0x1E, 'A'}));
    EXPECT_EQ(kb.shiftState(), 0x04);
    EXPECT_EQ(kb.extendedShiftState(), 0x0104);
    kb.readKey(true);
    EXPECT_EQ(kb.extendedShiftState(), 0);
    kb.readKey(true);
    // Nothing waiting: the keys held now.
    kb.push(held(0x0001 | 0x0040));
    EXPECT_EQ(kb.extendedShiftState(), 0x0041);
    // Lock states are the current ones even for a waiting keystroke.
    kb.push(key(0x1E, 'a', 0x0000));
    EXPECT_EQ(kb.extendedShiftState(), 0x0040);
}

TEST(KeyboardState, InsertKeyTogglesTheInsertState) {
    KeyboardState kb;
    kb.push(key(0x52, 0xE0));
    EXPECT_EQ(kb.shiftState(), 0x80);
    kb.push(held(0x0002));  // Shift pressed: the insert state stays
    kb.readKey(true);
    EXPECT_EQ(kb.shiftState(), 0x82);
    kb.push(key(0x92, 0xE0, 0x0104));  // Ctrl+Insert does not toggle
    kb.push(key(0x52, 0x00));
    kb.readKey(true);
    kb.readKey(true);
    EXPECT_EQ(kb.shiftState(), 0x02);
}

TEST(KeyboardState, StandardAndExtendedServices) {
    KeyboardState kb;
    kb.push(key(0x85, 0x00));   // F11: extended keyboards only
    kb.push(key(0x48, 0xE0));   // grey Up
    kb.push(key(0x00, 0xE0));   // a Shift-JIS lead byte E0h
    Keystroke k{};
    ASSERT_TRUE(kb.checkKey(true, &k));
    EXPECT_EQ(k, (Keystroke{0x85, 0x00}));
    ASSERT_TRUE(kb.checkKey(false, &k));  // service 01h skips F11
    EXPECT_EQ(k, (Keystroke{0x48, 0x00}));
    EXPECT_EQ(kb.readKey(false), (Keystroke{0x48, 0x00}));
    EXPECT_EQ(kb.readKey(false), (Keystroke{0x00, 0xE0}));
    EXPECT_FALSE(kb.checkKey(true, &k));

    kb.push(key(0x48, 0xE0));
    EXPECT_EQ(kb.readKey(true), (Keystroke{0x48, 0xE0}));
}

TEST(KeyboardState, ReadKeyWaitsThroughTheWaiter) {
    int waits = 0;
    KeyboardState* self = nullptr;
    KeyboardState kb(true, [&] {
        if (++waits == 3) self->push(key(0x1C, 0x0D));
    });
    self = &kb;
    EXPECT_EQ(kb.readKey(true), (Keystroke{0x1C, 0x0D}));
    EXPECT_EQ(waits, 3);
}

TEST(KeyboardState, MouseChangesAreSeenOneByOne) {
    KeyboardState kb;
    EXPECT_EQ(kb.resetMouse(), 0xFFFF);
    kb.push(mouse(0x0001, 80, 32));  // press and release between two polls
    kb.push(mouse(0x0001, 88, 32));  // drag: no change of buttons
    kb.push(mouse(0x0000, 96, 40));
    EXPECT_EQ(kb.readMouse(), (MouseStatus{0x0001, 80, 32}));
    EXPECT_EQ(kb.readMouse(), (MouseStatus{0x0000, 96, 40}));
    EXPECT_EQ(kb.readMouse(), (MouseStatus{0x0000, 96, 40}));
    kb.push(mouse(0x0000, 8, 16));  // motion only
    EXPECT_EQ(kb.readMouse(), (MouseStatus{0x0000, 8, 16}));

    KeyboardState none(false);
    EXPECT_EQ(none.resetMouse(), 0);
    none.push(mouse(0x0001, 8, 8));
    EXPECT_EQ(none.readMouse(), MouseStatus{});
}

}  // namespace
}  // namespace vx::host
