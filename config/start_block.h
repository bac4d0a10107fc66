// The built-in block: the values from which the customizer's first compilation starts, and the
// block that a freshly linked launcher carries until the customizer has written its own.
#pragma once

#include <array>
#include <cstdint>

#include "config/config_area.h"

namespace vx {

constexpr ConfigArea::Bytes startBlockBytes() {
    // Zero-filled, so a field not set below reads as 0, which for a pointer means an absent table
    // or an empty string. The NUL after the signature comes from here too.
    ConfigArea::Bytes b{};
    // Stores the low byte first: 20000 (4E20h) becomes 20h, 4Eh.
    auto put = [&b](std::size_t offset, std::uint16_t v) {
        b[offset] = static_cast<std::uint8_t>(v & 0xFF);
        b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto at = [](Keyword k) { return offsetOfAddress(keywordInfo(k).address); };
    auto number = [&](Keyword k, std::uint16_t v) { put(at(k), v); };

    for (std::size_t i = 0; i < kSignature.size(); ++i) b[i] = static_cast<std::uint8_t>(kSignature[i]);
    put(kOffsetPoolSize, kPoolSize);

    // Flags that start set.
    std::uint16_t word1 = 0, word2 = 0;
    // The masks are collected first because number() overwrites a whole option word; writing flags
    // one by one would keep just the last.
    for (Keyword k : {Keyword::X_beep, Keyword::X_back, Keyword::X_ekey, Keyword::X_ins, Keyword::X_qdir,
                      Keyword::X_qsure, Keyword::X_hist, Keyword::X_fbox, Keyword::X_Eret})
        word1 = static_cast<std::uint16_t>(word1 | keywordInfo(k).maskOrSize);
    for (Keyword k : {Keyword::X_swin, Keyword::X_fwin})
        word2 = static_cast<std::uint16_t>(word2 | keywordInfo(k).maskOrSize);
    // A flag's address is that of its option word, so one flag per word lends its address. X_func
    // does so without its own bit being set.
    number(Keyword::X_beep, word1);
    number(Keyword::X_func, word2);

    number(Keyword::T_width, 80);
    number(Keyword::T_height, 24);
    number(Keyword::X_datr, 16);
    number(Keyword::X_sort, 31);
    number(Keyword::X_mark, 1984);
    number(Keyword::X_markA, 1792);
    number(Keyword::X_markP, 1);
    number(Keyword::X_markS, 1);
    number(Keyword::X_mask, 31);
    number(Keyword::X_siteL, 9);
    number(Keyword::X_viewid, 255);
    number(Keyword::X_viewc, 31);
    number(Keyword::C_backR, 1);
    number(Keyword::C_backG, 1);
    number(Keyword::C_backB, 3);
    for (std::size_t i = 0; i < 3; ++i) b[at(Keyword::X_swid) + i] = 0x28;
    // Sets the first 26 bytes; the byte after them stays 0.
    for (std::size_t i = 0; i < 26; ++i) b[at(Keyword::Drvmode) + i] = 0x10;
    return b;
}

}  // namespace vx
