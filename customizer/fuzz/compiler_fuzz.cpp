// Feeds arbitrary configuration texts to the compiler, for a machine chosen by the first byte,
// twice on the same block (as the customizer does for consecutive executables), then walks every
// table of the result: no input may make the compiler or a reader leave its buffers.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "config/config_area.h"
#include "config/macro_code.h"
#include "customizer/compiler.h"

namespace {

// Adds up the sizes of everything it reads. The sum means nothing in itself; it only gives each
// read a use. Texts and macros are reached through the addresses stored in the block, so a bad
// address shows up as a bad read here.
std::size_t walk(const vx::ConfigArea& a) {
    using vx::Keyword;
    std::size_t n = 0;
    for (Keyword k : {Keyword::E_ret, Keyword::E_Ret, Keyword::E_unpack, Keyword::E_sub}) {
        const vx::AssocTable t = a.assocTable(k);
        for (std::size_t i = 0; i < t.size(); ++i) n += a.stringAt(t[i].pattern).size() + a.stringAt(t[i].command).size();
    }
    for (Keyword k : {Keyword::M_pjump, Keyword::M_exec, Keyword::M_sub, Keyword::M_wid}) {
        for (std::size_t m = 0; m < 4; ++m) {
            const vx::Menu menu = a.menuTable(k).menu(m);
            for (std::size_t i = 0; i < menu.size(); ++i) n += a.stringAt(menu[i].title).size();
        }
    }
    for (Keyword k : {Keyword::A_genr, Keyword::A_main, Keyword::A_edit, Keyword::A_view, Keyword::A_menu,
                      Keyword::A_sel, Keyword::A_esub}) {
        const vx::Keymap map = a.keymap(k);
        for (std::size_t i = 0; i < map.size(); ++i) {
            const vx::KeymapValue v = vx::decodeKeymapValue(map[i].value);
            if (v.kind == vx::KeymapValue::Kind::Macro) n += vx::macroLength(a, v.value);
            if (v.kind == vx::KeymapValue::Kind::Command) {
                if (auto e = a.keyCommands().entry(v.value)) n += a.stringAt(e->command).size();
            }
        }
    }
    for (Keyword k : {Keyword::K_load, Keyword::K_nlog, Keyword::K_ren, Keyword::K_BS}) {
        // Playing an operation writes to the block, so each macro runs on its own copy and `a`
        // stays as compiled for the next one.
        vx::ConfigArea scratch = a;
        std::uint16_t pos = a.pointer(k);
        // The step cap ends the playback even if no End step turns up.
        for (int steps = 0; steps < 1000; ++steps) {
            const vx::MacroStep s = vx::readMacroStep(scratch, pos);
            if (s.kind == vx::MacroStep::Kind::End) break;
            if (s.kind == vx::MacroStep::Kind::Operation) vx::applyMacroOperation(scratch, s);
        }
    }
    for (std::size_t i = 0; i < 8; ++i) n += vx::macroLength(a, a.K_macro().macro(i).address());
    for (Keyword k : {Keyword::S_copy, Keyword::S_comp, Keyword::S_sort}) n += a.choiceArray(k).size();
    for (std::size_t i = 0; i < 91; ++i) n += a.S_error(i).size();
    n += a.X_view4().size() + a.F_main().size() + a.X_tmpf().size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Reduces the byte to an index into the machine table: 20 gives machine 3.
    const int machine = data[0] % vx::kMachineCount;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    vx::ConfigArea area = vx::ConfigArea::start();
    std::ostringstream messages;
    vx::ConfigCompiler compiler(area, messages);
    for (int pass = 0; pass < 2; ++pass) {
        // Same compiler and block for both passes, so the second one meets what the first left
        // behind. The modulo takes machine 16 on to 0.
        compiler.compileText(text, (machine + pass) % vx::kMachineCount);
        // A trap turns a broken rule into a crash, which the fuzzer reports together with the
        // input.
        if (compiler.tableFront() > compiler.stringFront()) __builtin_trap();  // the fronts never cross
        if (area.byteAt(vx::kEmptyString) != 0) __builtin_trap();
        // volatile keeps the optimizer from dropping the walk because its result is unused.
        volatile std::size_t sink = walk(area);
        (void)sink;
    }
    return 0;
}
