// Bytes and time of the renderer: a full repaint of an 80 x 25 and a 200 x 60 screen, a change
// of two cells, and a pass with nothing changed (the cost of every key wait).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/host/renderer.h"

namespace {

using vx::host::Renderer;
using vx::host::TextBuffer;

// A screen as the file manager draws it: framed windows, entry lines in several colours, a
// status line, some Shift-JIS names and half-width katakana.
void paint(TextBuffer& b) {
    const int w = b.width();
    const int h = b.height();
    auto put = [&](int col, int row, std::uint8_t attr, std::string_view text) {
        b.writeString({static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row)}, attr,
                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    std::string top(static_cast<std::size_t>(w), '\x06');
    top.front() = '\x01';
    top.back() = '\x02';
    put(0, 0, 0x1B, top);
    for (int r = 1; r < h - 2; ++r) {
        put(0, r, 0x1B, "\x05");
        put(w - 1, r, 0x1B, "\x05");
        const std::uint8_t attr = static_cast<std::uint8_t>(r % 3 == 0 ? 0x1E : r % 3 == 1 ? 0x17 : 0x1A);
        std::string line = "FILE" + std::to_string(r) + ".TXT      12,345 99-12-31 09:05 ";
        if (r % 4 == 0) line += "\x93\xFA\x96\x7B\x8C\xEA.TXT ";    // 日本語
        if (r % 5 == 0) line += "\xB6\xC0\xB6\xC5 ";                // ｶﾀｶﾅ
        line.resize(static_cast<std::size_t>(w - 2), ' ');
        put(1, r, attr, line);
    }
    std::string bottom = top;
    bottom.front() = '\x03';
    bottom.back() = '\x04';
    put(0, h - 2, 0x1B, bottom);
    std::string status(static_cast<std::size_t>(w), ' ');
    status.replace(0, 20, " 1Help  2Menu  3View");
    put(0, h - 1, 0x70, status);
    b.setCursorShape(vx::kCursorHidden);
}

double microseconds(std::chrono::steady_clock::duration d, int n) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
}

void fullRepaint(const vx::host::Cp932& cp, int cols, int rows) {
    TextBuffer b(cols, rows);
    paint(b);
    Renderer r(cp);
    std::string out;
    r.render(b, out);
    const std::size_t bytes = out.size();
    constexpr int kRuns = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        r.invalidate();
        out.clear();
        r.render(b, out);
    }
    const auto t = std::chrono::steady_clock::now() - start;
    std::printf("full repaint %3dx%-3d  %7zu bytes  %9.1f us\n", cols, rows, bytes, microseconds(t, kRuns));
}

void smallChanges(const vx::host::Cp932& cp, int cols, int rows) {
    TextBuffer b(cols, rows);
    paint(b);
    Renderer r(cp);
    std::string out;
    r.render(b, out);
    constexpr int kRuns = 20000;
    std::size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        // Two neighbouring cells change, as a mark or a clock digit does.
        const std::uint8_t text[2] = {static_cast<std::uint8_t>('0' + i % 10), static_cast<std::uint8_t>('0' + (i + 1) % 10)};
        // The colour changes too, so that each change carries its attribute.
        b.writeString({static_cast<std::uint8_t>(cols / 2), static_cast<std::uint8_t>(rows / 2)},
                      i % 2 ? 0x4F : 0x1E, text);
        out.clear();
        r.render(b, out);
        bytes += out.size();
    }
    auto t = std::chrono::steady_clock::now() - start;
    std::printf("two cells    %3dx%-3d  %7.1f bytes  %9.2f us\n", cols, rows,
                static_cast<double>(bytes) / kRuns, microseconds(t, kRuns));

    start = std::chrono::steady_clock::now();
    std::size_t idleBytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        out.clear();
        r.render(b, out);
        idleBytes += out.size();
    }
    t = std::chrono::steady_clock::now() - start;
    std::printf("no change    %3dx%-3d  %7.1f bytes  %9.2f us\n", cols, rows,
                static_cast<double>(idleBytes) / kRuns, microseconds(t, kRuns));
}

}  // namespace

int main() {
    vx::host::Cp932 cp;
    fullRepaint(cp, 80, 25);
    fullRepaint(cp, 200, 60);
    smallChanges(cp, 80, 25);
    smallChanges(cp, 200, 60);
    return 0;
}
