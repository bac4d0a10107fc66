// Keys from a script, for tests of the boxes, menus, the line editor, the file operations and the
// viewer. A key may bring the mouse pointer to a cell; once the script has run out every read gets
// one fixed key, so that a dialog never waits beyond its keys. The reads are recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/key_source.h"

namespace vx {

struct ScriptedKeys : KeySource {
    struct Key {
        Key(KeyCode c) : code(c) {}  // a bare code leaves the pointer where it is
        Key(KeyCode c, MouseCell at) : code(c), cell(at) {}
        KeyCode code;
        std::optional<MouseCell> cell;  // where the pointer is when the key arrives
    };

    explicit ScriptedKeys(KeyCode whenOutOfKeys) : whenOut(whenOutOfKeys) {}

    std::deque<Key> queue;
    KeyCode whenOut;                  // every read's key once the script has run out
    std::function<void()> beforeKey;  // runs before each read, to look at the screen as it stands
    std::string served;               // 'g' getKey, 'r' readKey, in the order of the reads
    std::vector<std::uint8_t> modes;  // the keymap mode of each readKey
    int reads = 0;                    // reads of either kind, those after the script ran out too
    MouseCell cell{};                 // mouseCell's answer, moved by the keys that carry a cell
    KeyCode last = 0;                 // lastKey's answer
    std::deque<bool> escapes;         // escPressed's answers in turn, then false
    int escPolls = 0;
    int flushes = 0;

    KeyCode getKey() override {
        served += 'g';
        return next();
    }
    KeyCode readKey(std::uint8_t mode) override {
        served += 'r';
        modes.push_back(mode);
        return next();
    }
    KeyCode lastKey() const override { return last; }
    bool escPressed() override {
        ++escPolls;
        if (escapes.empty()) return false;
        const bool e = escapes.front();
        escapes.pop_front();
        return e;
    }
    void flushKeyboard() override { ++flushes; }
    MouseCell mouseCell() const override { return cell; }

private:
    KeyCode next() {
        ++reads;
        if (beforeKey) beforeKey();
        if (queue.empty()) return whenOut;
        const Key k = queue.front();
        queue.pop_front();
        if (k.cell) cell = *k.cell;
        return k.code;
    }
};

}  // namespace vx
