/*
 * Builds command sources from typed lines, menu choices and key bindings, and has the driver run
 * them. The prepare methods only leave a source in pending_, replacing one already there.
 * executePrepared takes it out and runs it, so preparing and running can be separate steps, while
 * pathJump does both in one call. During a run the driver and the expander call back through the
 * private host bases, which pass the request on to the screen, files, panels or history. The
 * width, sort and compare menus use the same menu box but leave pending_ alone.
 */
#include "launcher/launch/launcher_exec.h"

#include <charconv>

#include "launcher/core/command_loop.h"
#include "launcher/launch/shell_quote.h"

namespace vx {

namespace {

constexpr std::string_view kExecute = " Execute ";
constexpr std::string_view kPathJump = " Path jump ";

}  // namespace

// Members are initialised in the order the class declares them, so parts_ has to stay declared
// first: the references after it are taken from parts_, not from the moved-from parameter.
// expander_ must also precede driver_, which receives it. The three helpers get *this while
// pending_ and cursorMoved_ are not yet constructed, so their constructors must not call back into
// code that uses those two.
LauncherExec::LauncherExec(Parts parts)
    : parts_(std::move(parts)),
      state_(parts_.state),
      screen_(parts_.screen),
      keys_(parts_.keys),
      files_(parts_.files),
      reader_(parts_.reader),
      display_(parts_.display),
      sort_(parts_.sort),
      history_(parts_.history),
      expander_(parts_.state, parts_.dos, static_cast<TemplateHost&>(*this)),
      driver_(parts_.state, parts_.dos, parts_.loader, expander_, static_cast<ExecHost&>(*this)),
      menu_(parts_.state.config, parts_.screen, parts_.keys, static_cast<MenuHistory&>(*this)) {}

// --- The command table's entry points ---

void LauncherExec::prepareTable(Keyword table, std::uint16_t options, std::string_view title) {
    CommandSource s;
    s.table = state_.config.assocTable(table);
    s.title = std::string(title);
    // The association bit is added to whatever the caller passes, so callers need not set it
    // themselves.
    s.options = static_cast<std::uint16_t>(options | XO_ASSOCIATION);
    pending_ = std::move(s);
}

DriverResult LauncherExec::executePrepared() {
    // With nothing prepared the caller gets a default result and the driver is not called.
    if (!pending_) return {};
    CommandSource source = std::move(*pending_);
    // Moving from an optional leaves it engaged, so it needs the reset. Emptying it before the run
    // also means that a command prepared during the run is kept for the next call instead of being
    // wiped afterwards.
    pending_.reset();
    cursorMoved_ = false;
    DriverResult r = driver_.runCommand(source);
    // cursorDown may be called back during the run and only sets the flag; the redraw of the
    // current window is asked for here, once, however many times the cursor moved.
    if (cursorMoved_) r.request |= LR_REDRAW_CURRENT;
    return r;
}

bool LauncherExec::prepareExecute() {
    if (editor_ == nullptr) return false;
    // One byte longer than the length given to the editor and zero-filled, so the text still ends
    // in a null when the line is full.
    std::array<char, kCommandLineLength + 1> text{};
    if (editor_->lineEdit(kExecute, text, kCommandLineLength, LE_ADD_HISTORY, HK_COMMAND) != KC_ENTER) return false;
    CommandSource s;
    s.commandTemplate = std::string(text.data());
    s.title = std::string(kExecute);
    // An empty line is still accepted with ENTER and prepared; it differs from a typed command by
    // the additional CF_c.
    s.flags = static_cast<CommandFlags>(CF_W | CF_T | CF_H | CF_r | (s.commandTemplate.empty() ? CF_c : 0));
    pending_ = std::move(s);
    return true;
}

std::optional<MenuChoice> LauncherExec::showTableMenu(Keyword table, int x, int y, std::string_view title) {
    const MenuTable menus = state_.config.menuTable(table);
    if (menus.empty()) return std::nullopt;
    // Only the first menu of the table is shown. The items are views of configuration strings,
    // while the choice that comes back owns its text and can outlive them.
    const std::vector<MenuItem> items = menuItems(state_.config, menus.menu(0));
    return menu_.showMenu(x, y, title, items);
}

bool LauncherExec::prepareExecMenu() {
    const auto choice = showTableMenu(Keyword::M_exec, windowLeftColumn(state_.currentWindow),
                                      static_cast<int>(state_.config.X_unuse()), " Exec menu ");
    if (!choice) return false;
    CommandSource s;
    s.commandTemplate = choice->text;
    s.flags = choice->flags;
    s.title = std::string(kExecute);
    pending_ = std::move(s);
    return true;
}

bool LauncherExec::prepareKeyCommand(unsigned n) {
    const auto entry = state_.config.keyCommands().entry(n);
    if (!entry) return false;
    CommandSource s;
    s.commandTemplate = std::string(state_.config.stringAt(entry->command));
    s.flags = entry->flags;
    s.title = std::string(kExecute);
    pending_ = std::move(s);
    return true;
}

// Looks the key up in the first Exec menu without opening the box, so the template is taken as
// written: a history or sub-menu reference is not resolved here as showMenu would do.
bool LauncherExec::prepareAltKey(KeyCode keyWithoutAlt) {
    const MenuTable menus = state_.config.M_exec();
    if (menus.empty()) return false;
    const Menu menu = menus.menu(0);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const MenuEntry e = menu[i];
        const std::string_view command = state_.config.stringAt(e.command);
        // An empty command ends the search instead of being skipped, so items after it are not
        // reached by Alt keys.
        if (command.empty()) break;
        if (e.key != keyWithoutAlt) continue;
        CommandSource s;
        s.commandTemplate = std::string(command);
        // The flags word 0xFFFF stands for no flags here; passed on unchanged it would set every
        // flag bit.
        s.flags = e.flags == 0xFFFF ? 0 : e.flags;
        s.title = std::string(state_.config.stringAt(e.title));
        pending_ = std::move(s);
        return true;
    }
    return false;
}

DriverResult LauncherExec::pathJump() {
    const auto choice = showTableMenu(Keyword::M_pjump, windowLeftColumn(state_.currentWindow),
                                      static_cast<int>(state_.config.X_unuse()), kPathJump);
    if (!choice) return {};
    const Window& w = state_.active();
    // The directory being left is recorded with its top and cursor position before the command
    // runs, since the run may change the window's path. A cancelled menu has returned by now and
    // records nothing.
    history_.historySetValues(w.path.view(), HT_DIRECTORY, static_cast<std::uint16_t>(w.top),
                              static_cast<std::uint16_t>(w.cursor));
    CommandSource s;
    s.commandTemplate = choice->text;
    // A directory of the history may hold blanks: it goes to the change of directory as one word.
    if (s.commandTemplate.find('%') == std::string::npos && s.commandTemplate.find(' ') != std::string::npos)
        s.commandTemplate = shellQuote(s.commandTemplate);
    s.flags = CF_H;
    s.options = XO_PATH_JUMP | XO_DIRECTORY;
    s.title = std::string(kPathJump);
    pending_ = std::move(s);
    return executePrepared();
}

bool LauncherExec::chooseWidth() {
    const auto choice = showTableMenu(Keyword::M_wid, windowLeftColumn(state_.currentWindow), 1, " Width ");
    if (!choice) return false;
    unsigned width = 0;
    const auto* begin = choice->text.data();
    // Reads the leading digits and ignores what follows, so "40 wide" gives 40, while a text
    // starting with a blank or a letter fails.
    const auto [end, ec] = std::from_chars(begin, begin + choice->text.size(), width);
    (void)end;
    // The width is stored in one byte: 300 would become 44 if it were let through.
    if (ec != std::errc() || width == 0 || width > 255) return false;
    const std::size_t slot = state_.currentWindow;
    auto widths = state_.config.X_swid();
    auto formats = state_.config.X_fdt();
    // The window number is checked against each array on its own, as the two need not have the
    // same length.
    if (slot < widths.size()) widths[slot] = static_cast<std::uint8_t>(width);
    if (slot < formats.size()) formats[slot] = static_cast<std::uint8_t>(choice->flags & 0xFF);
    return true;
}

std::optional<std::uint16_t> LauncherExec::sortChoice(bool withCancel) {
    std::vector<MenuItem> items = menuItems(state_.config, state_.config.S_sort());
    // "Cancel" is the item of value 0 (the drive's default sort mode).
    if (!withCancel) std::erase_if(items, [](const MenuItem& m) { return m.flags == 0 && m.key != KC_SEPARATOR; });
    const auto choice = menu_.showMenu(windowLeftColumn(state_.currentWindow), 1, " Sort ", items);
    if (!choice) return std::nullopt;
    return choice->flags;
}

std::optional<std::uint16_t> LauncherExec::compareChoice() {
    const std::vector<MenuItem> items = menuItems(state_.config, state_.config.S_comp());
    const auto choice = menu_.showMenu(windowLeftColumn(state_.currentWindow), 1, " Compare ", items);
    if (!choice) return std::nullopt;
    return choice->flags;
}

// --- TemplateHost ---

bool LauncherExec::lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                            std::uint8_t historyType) {
    if (editor_ == nullptr) return false;
    return editor_->lineEdit(title, buffer, maxLength, flags, historyType) == KC_ENTER;
}

std::string LauncherExec::loaderEnv(std::string_view name) { return parts_.loader.segment().environmentValue(name); }

std::string LauncherExec::homeDirectory() { return parts_.loader.segment().homeDirectoryNoSlash(); }

// Windows 0 and 1 trade places when the lowest bit of windowSwap is set: window 0 is then in slot
// 1 and window 1 in slot 0. Numbers from 2 up share slot 2, whatever the swap.
int LauncherExec::slotOf(std::uint8_t window) const {
    if (window >= 2) return 2;
    return (window ^ state_.windowSwap) & 1;
}

int LauncherExec::windowLeftColumn(std::uint8_t window) {
    // One column left of the panel's own left edge, but not off the screen: left 41 gives 40, left
    // 0 stays 0.
    return std::max(0, display_.geometry(slotOf(window)).left - 1);
}

std::optional<std::string_view> LauncherExec::showSubMenu(unsigned menu, int left, int top, CommandFlags& flags) {
    const auto choice = menu_.showSubMenu(menu, left, top, expander_.run().title);
    if (!choice) return std::nullopt;
    flags = choice->flags;
    // The expander expects a view, but the choice and its string end with this method, so the
    // driver keeps the text. flags is written only when something was chosen.
    return driver_.keepText(choice->text);
}

// --- ExecHost ---

bool LauncherExec::changeWindowDirectory(std::string_view dosPath) {
    if (files_.changeDirectory(dosPath) != 0) return false;
    const auto normal = files_.normalizePath(dosPath);
    if (!normal || normal->size() > kWindowPathLength) return false;
    // The window's path is written last, after the change, the normalising and the length check
    // have all succeeded; on failure the panel keeps its old path.
    state_.active().path.assign(files_.windowPathAfterChange(normal->view()));
    return true;
}

void LauncherExec::showEntry(std::string_view name) {
    Window& w = state_.active();
    w.panel.pageNumber = 0;
    // The reload comes before the search because findEntry needs the last index of the new
    // listing. A name that is not found leaves the position as the reload set it.
    display_.reloadWindow();
    const int i = sort_.findEntry(w.last, name, false);
    if (i >= 0) {
        w.top = 0;
        w.cursor = static_cast<std::int16_t>(i);
    }
}

std::optional<CommandSource> LauncherExec::view(unsigned mode, std::string_view file) {
    if (!parts_.view) {
        screen_.beep();
        return std::nullopt;
    }
    return parts_.view(mode, file);
}

void LauncherExec::playMacro(unsigned n) {
    const MacroCode macro = state_.config.K_macro().macro(n);
    if (!macro.absent()) keys_.startMacro(macro);
}

void LauncherExec::screenLeave(bool keepScreen) {
    screen_.screenLeave();
    // The text screen is left before the terminal is handed over; screenInit goes the opposite way
    // and takes the terminal back before it sets up the screen.
    if (parts_.suspendTerminal) parts_.suspendTerminal(keepScreen);
}

void LauncherExec::screenInit() {
    if (parts_.resumeTerminal) parts_.resumeTerminal();
    screen_.screenInit();
    if (state_.config.X_back()) screen_.setBackdrop();
}

void LauncherExec::pressAnyKey(std::string_view text) {
    if (parts_.pressAnyKey) parts_.pressAnyKey(text);
    // Drops keys still waiting after the pause so they are not taken as launcher commands; this
    // happens even when no wait callback is set.
    keys_.flushKeyboard();
}

void LauncherExec::cursorDown() {
    Window& w = state_.active();
    if (w.currentIndex() >= w.last) return;
    const int capacity = std::max(1, display_.capacity());
    if (w.cursor + 1 < capacity) {
        ++w.cursor;
    } else {
        // At the bottom of the panel the view moves on by a page instead of scrolling one line:
        // with capacity 20 and the cursor in row 19 on entry 19, top becomes 20 and the cursor row
        // 0.
        w.top = static_cast<std::int16_t>(w.currentIndex() + 1);
        w.cursor = 0;
    }
    cursorMoved_ = true;
}

}  // namespace vx
