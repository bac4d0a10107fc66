// A small program that drives the text screen layer over the real terminal BIOS, so that tests
// can look at the result through a terminal. It draws a fixed picture, then reads keys:
//   each key is shown on row 20 as its scan code and character (hex) and the shift state, each
//   change of the mouse buttons on row 21 as buttons, x and y (mouse function 3, hex), and the
//   shift state of the keys held while no key waits on row 22 (service 12h, hex);
//   'o' opens a box over the picture and 'r' restores what it covered, 'f' advances the frame
//   colours, 'u' scrolls rows 10-12 of columns 2-9 up by one,
//   'p' sets the backdrop colour, 'g' beeps, 'q' leaves the screen and exits 0,
//   'c' crashes with SIGSEGV, 'k' kills itself with SIGKILL (no clean-up can run).
// With the argument --query it first asks the terminal what it can do, as the loader does.
// Started by the loader, it waits for the loader's word before it touches the terminal, as the
// launcher does: until then the loader may still be asking the terminal its questions.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "launcher/screen/scratch_arena.h"
#include "launcher/screen/text_screen.h"
#include "platform/host/loader_attach.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_query.h"

namespace {

using namespace std::string_view_literals;

void drawPicture(vx::TextScreen& screen) {
    // Two attributes in one text: "AB" yellow on blue, "CD" white on red.
    screen.putText(2, 1, 0x1E, "AB\x01\x4F" "CD"sv);
    // Bit 7 is a bright background: bright white on bright blue.
    screen.putText(2, 2, 0x9F, "bright"sv);
    // A colour escape with attribute 00h goes on: "yz" black on black.
    screen.putText(2, 3, 0x07, "x\x01\x00yz"sv);
    screen.drawBox(10, 5, 20, 8, 0x0B);
    screen.drawBox(24, 5, 25, 6, 0x0C);  // two columns wide, two rows high: corners only
    // Shift-JIS double-byte "漢字" and half-width katakana "ｶﾀｶﾅ", each followed by '|'.
    screen.putText(2, 10, 0x07, "\x8a\xbf\x8e\x9a|"sv);
    screen.putText(2, 11, 0x07, "\xb6\xc0\xb6\xc5|"sv);
    screen.putText(2, 12, 0x0A, "A\x8a\xbf" "B\xb6" "C|"sv);
    screen.putText(0, 0, 0x07, "READY"sv);
}

}  // namespace

int main(int argc, char** argv) {
    bool loaderGaveUp = false;
    const std::unique_ptr<vx::Loader> loader = vx::host::attachLoader(&loaderGaveUp);
    if (loaderGaveUp) return 1;
    vx::TerminalCaps caps{};
    if (argc > 1 && std::strcmp(argv[1], "--query") == 0) caps = vx::host::queryTerminalCaps(0);

    vx::host::TerminalBios::Options options;
    options.caps = caps;
    vx::host::TerminalBios bios(options);

    vx::ConfigArea config = vx::ConfigArea::start();
    config.set_C_space(0x07);
    config.set_X_mouse(true);
    config.set_X_beep(true);
    config.set_C_backR(0);
    config.set_C_backG(0);
    config.set_C_backB(42);
    vx::ScratchArena arena(0x6000, 0xC000);
    std::uint16_t systemFlags = 0;
    vx::TextScreen screen(bios, config, arena, systemFlags);

    screen.screenInit();
    screen.clearScreen();
    drawPicture(screen);

    std::string history;
    std::string mouseHistory;
    vx::MouseStatus lastMouse = bios.readMouse();
    int lastHeld = -1;
    for (;;) {
        vx::Keystroke waiting;
        std::uint16_t shift = 0;
        try {
            while (!bios.checkKey(true, &waiting)) {
                const vx::MouseStatus m = bios.readMouse();
                if (m != lastMouse) {
                    char line[32];
                    std::snprintf(line, sizeof line, "%X:%X:%X ", m.buttons, m.x, m.y);
                    mouseHistory += line;
                    if (mouseHistory.size() > 70) mouseHistory.erase(0, mouseHistory.size() - 70);
                    screen.clearRect(0, 21, 79, 21);
                    screen.putText(0, 21, 0x07, mouseHistory);
                    lastMouse = m;
                    continue;
                }
                const std::uint16_t held = bios.extendedShiftState();
                if (held != lastHeld) {
                    char line[32];
                    std::snprintf(line, sizeof line, "HELD %04X", held);
                    screen.putText(0, 22, 0x07, line);
                    lastHeld = held;
                    continue;
                }
                bios.idle();
            }
            shift = bios.extendedShiftState();
            waiting = bios.readKey(true);
        } catch (const vx::host::TerminalGone&) {
            return 1;
        }
        char line[32];
        std::snprintf(line, sizeof line, "%04X/%04X ", waiting.word(), shift);
        history += line;
        if (history.size() > 70) history.erase(0, history.size() - 70);
        screen.clearRect(0, 20, 79, 20);
        screen.putText(0, 20, 0x07, history);
        switch (waiting.ch) {
            case 'o':
                screen.openBox(1, 2, 12, 6, 0x4E);
                screen.putText(3, 4, 0x4F, "box"sv);
                break;
            case 'r': screen.restoreRect(); break;
            case 'f': screen.cycleFrameColours(); break;
            case 'u': screen.scrollRectUp(2, 10, 9, 12); break;
            case 'p': screen.setBackdrop(); break;
            case 'g': screen.beep(); break;
            case 'q':
                screen.clearScreen();
                screen.screenLeave();
                return 0;
            case 'c': ::raise(SIGSEGV); break;
            case 'k': ::kill(::getpid(), SIGKILL); break;
            default: break;
        }
    }
}
