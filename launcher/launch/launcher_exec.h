// The execution driver and the menus wired into the launcher: the expansion's, the driver's and
// the menu's needs answered by the launcher's screen, keys, windows, history and loader, and the
// entry points the command table calls for the commands that run command lines or open menus.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/history_store.h"
#include "launcher/core/key_input.h"
#include "launcher/core/launcher_state.h"
#include "launcher/fileops/file_system.h"
#include "launcher/launch/exec_driver.h"
#include "launcher/launch/menu.h"
#include "launcher/launch/template_expander.h"
#include "launcher/panels/directory_reader.h"
#include "launcher/panels/panel_display.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/screen/line_editor.h"
#include "launcher/screen/text_screen.h"
#include "platform/dos.h"
#include "platform/loader.h"

namespace vx {

class LauncherExec final : private TemplateHost, private ExecHost, private MenuHistory {
public:
    struct Parts {
        LauncherState& state;
        Dos& dos;
        Loader& loader;
        TextScreen& screen;
        KeyInput& keys;
        FileSystem& files;
        DirectoryReader& reader;
        PanelDisplay& display;
        SortMark& sort;
        HistoryStore& history;
        ResidentRunHooks& resident;
        // The plain screen's "Press any key" wait after a command run at once.
        std::function<void(std::string_view)> pressAnyKey;
        // The terminal handed to a command run at once (kept showing the screen with K) and taken
        // back; either may be empty.
        std::function<void(bool keepScreen)> suspendTerminal;
        std::function<void()> resumeTerminal;
        // openThirdWindow after a command run at once; empty: the third window stays as it is.
        std::function<bool()> reopenThirdWindow;
        // The viewer, when there is one: view a file in a mode (a command it prepared comes back),
        // its current line, that line's number and its file.
        std::function<std::optional<CommandSource>(unsigned mode, std::string_view file)> view;
        std::function<std::string()> viewerLine;
        std::function<unsigned(unsigned where)> viewerLineNumber;
        std::function<std::string()> viewerFileName;
    };
    explicit LauncherExec(Parts parts);

    // The line editor the prompts, the final edit and H use (none: prompts are cancelled).
    void setLineEditor(LineEditor* editor) { editor_ = editor; }

    MenuBox& menuBox() { return menu_; }
    ExecDriver& driver() { return driver_; }
    TemplateExpander& expander() { return expander_; }

    // The command the table prepares for movement code 1, and its run.
    void prepare(CommandSource source) { pending_ = std::move(source); }
    void prepareTable(Keyword table, std::uint16_t options, std::string_view title = " Execute ");
    DriverResult executePrepared();
    // The prepared command handed out instead of run (a key command chosen in a viewer that a
    // command line opened goes back to the driver running that line); nothing stays prepared.
    std::optional<CommandSource> takePrepared() {
        std::optional<CommandSource> p = std::move(pending_);
        pending_.reset();
        return p;
    }

    // H: the " Execute " editor; false when it was left without ENTER.
    bool prepareExecute();
    // ",": the Exec menu at row X_unuse over the current window; false without a choice.
    bool prepareExecMenu();
    // Key command n of the key-command table; false when the table has no such entry.
    bool prepareKeyCommand(unsigned n);
    // Alt and a key: the first M_exec item with that key; false when there is none.
    bool prepareAltKey(KeyCode keyWithoutAlt);
    // "0": the Path jump menu; the chosen directory is gone to at once.
    DriverResult pathJump();
    // ";": the Width menu; true when a width was chosen (X_swid and X_fdt of the window set).
    bool chooseWidth();
    // "S", Shift+S and "O": the value of the chosen item of S_sort (without its "Cancel" item,
    // value 0, unless withCancel) or S_comp; nothing without a choice.
    std::optional<std::uint16_t> sortChoice(bool withCancel);
    std::optional<std::uint16_t> compareChoice();

private:
    // TemplateHost.
    bool lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                  std::uint8_t historyType) override;
    void historyAdd(std::string_view text, std::uint8_t type) override { history_.historyAdd(text, type); }
    // Also the menu's history items (MenuHistory has the same operation).
    std::string historyGetNth(std::uint8_t type, unsigned n) override { return history_.historyGetNth(type, n); }
    std::string loaderEnv(std::string_view name) override;
    std::string homeDirectory() override;
    bool writeSelectionList(CommandFlags flags) override { return reader_.writeSelectionList(flags).written; }
    void selectCurrentEntry() override { reader_.selectCurrentEntry(); }
    void layoutWindows(std::uint8_t window) override { display_.layoutWindows(window); }
    int windowLeftColumn(std::uint8_t window) override;
    std::optional<std::string_view> showSubMenu(unsigned menu, int left, int top, CommandFlags& flags) override;
    int runSubAssociation(unsigned group) override { return driver_.runSubAssociation(group); }
    bool matchesAssociationPattern() override { return driver_.matchesAssociationPattern(); }
    std::string viewerLine() override { return parts_.viewerLine ? parts_.viewerLine() : std::string(); }
    unsigned viewerLineNumber(unsigned where) override {
        return parts_.viewerLineNumber ? parts_.viewerLineNumber(where) : 0;
    }
    std::string viewerFileName() override { return parts_.viewerFileName ? parts_.viewerFileName() : std::string(); }

    // ExecHost.
    bool changeWindowDirectory(std::string_view dosPath) override;
    void showEntry(std::string_view name) override;
    void paintScreen() override { display_.paintScreen(); }
    std::optional<CommandSource> view(unsigned mode, std::string_view file) override;
    void playMacro(unsigned n) override;
    void clearScreen() override { screen_.clearScreen(); }
    void enterWindowDirectory() override { files_.changeDirectory(state_.active().path.view()); }
    void shrinkForResidentRun() override { parts_.resident.shrinkForResidentRun(); }
    void screenLeave(bool keepScreen) override;
    void flushKeyboard() override { keys_.flushKeyboard(); }
    void screenInit() override;
    void regrowAfterResidentRun() override { parts_.resident.regrowAfterResidentRun(); }
    bool reopenThirdWindow() override { return parts_.reopenThirdWindow ? parts_.reopenThirdWindow() : true; }
    void layoutAfterClosedThird() override { display_.layoutWindows(kRecomputeLayout); }
    void pressAnyKey(std::string_view text) override;
    bool ctrlHeld() override { return (screen_.readModifiers() & 0x2000) != 0; }
    void cursorDown() override;

    std::optional<MenuChoice> showTableMenu(Keyword table, int x, int y, std::string_view title);
    // The screen slot of window w.
    int slotOf(std::uint8_t window) const;

    Parts parts_;
    LauncherState& state_;
    TextScreen& screen_;
    KeyInput& keys_;
    FileSystem& files_;
    DirectoryReader& reader_;
    PanelDisplay& display_;
    SortMark& sort_;
    HistoryStore& history_;
    LineEditor* editor_ = nullptr;

    TemplateExpander expander_;
    ExecDriver driver_;
    MenuBox menu_;
    std::optional<CommandSource> pending_;
    bool cursorMoved_ = false;
};

}  // namespace vx
