// libFuzzer target: arbitrary terminal input through the key decoder, and arbitrary cells through
// the renderer. Besides the sanitizers it checks that a second render of an unchanged buffer
// writes nothing and that the decoder keeps nothing once its time is up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/host/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vx::host::Cp932 cp932;  // iconv set-up once; it is never changed
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    vx::host::KeyDecoder decoder(cp932, vx::host::KeyDecoder::Options{50});
    std::vector<vx::host::InputEvent> events;
    // Chunks of varying length at increasing times, so that time-outs fall everywhere.
    std::int64_t now = 0;
    for (std::size_t i = 0; i < size;) {
        const std::size_t n = 1 + data[i] % 7;
        decoder.feed(input.substr(i, n), now, events);
        now += data[i] % 80;
        decoder.expire(now, events);
        i += n;
    }
    decoder.expire(now + 1000, events);
    if (decoder.deadline().has_value()) std::abort();

    // The same bytes as cells of a small screen.
    const int cols = 1 + data[0] % 40;
    const int rows = 1 + (size > 1 ? data[1] % 12 : 0);
    vx::host::TextBuffer buf(cols, rows);
    std::span<vx::Cell> cells = buf.videoBuffer();
    for (std::size_t i = 0; i + 1 < size && i / 2 < cells.size(); i += 2) cells[i / 2] = vx::Cell{data[i], data[i + 1]};
    buf.setCursorShape(static_cast<std::uint16_t>(data[0] << 8 | data[size - 1]));
    buf.setCursorPos({static_cast<std::uint8_t>(data[size - 1] % 50), static_cast<std::uint8_t>(data[0] % 15)});
    vx::host::Renderer renderer(cp932);
    std::string out;
    renderer.render(buf, out);
    out.clear();
    renderer.render(buf, out);
    if (!out.empty()) std::abort();
    return 0;
}
