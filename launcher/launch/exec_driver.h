// The execution driver: runs a command from the command table, a menu or the viewer. For each file
// it is to work on (the marked files one after another, or the entry under the cursor) it picks
// the association entry that fits the file, expands the template, carries out the operation bytes
// of the line (change directory, go to a file, view a file, play a macro), runs parts of the line
// at once through the loader's run entry, and finally runs the rest at once too or asks the
// command loop to end the launcher with a run request, so that the loader runs the line and starts
// the launcher again.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/launcher_state.h"
#include "launcher/launch/template_expander.h"
#include "platform/dos.h"
#include "platform/loader.h"

namespace vx {

// Where a command comes from: a template, or an association table (option 40h), with its title,
// execution options and command flags.
struct CommandSource {
    std::string commandTemplate;
    std::optional<AssocTable> table;
    std::string title;
    CommandFlags flags = 0;
    std::uint16_t options = 0;
};

// What the driver asks of the rest of the launcher.
class ExecHost {
public:
    virtual ~ExecHost() = default;

    // changeDirectory to a DOS path (errors are shown there); on success the path, normalised,
    // becomes the current window's path. True on success.
    virtual bool changeWindowDirectory(std::string_view dosPath) = 0;
    // The current window's page to 0, reloadWindow, and the cursor (top 0) on the entry findEntry
    // finds for name, when it finds one.
    virtual void showEntry(std::string_view name) = 0;
    virtual void paintScreen() = 0;
    // The viewer in mode over file (empty: the viewer's own choice). A command the viewer has
    // prepared for execution when it was left with that request.
    virtual std::optional<CommandSource> view(unsigned mode, std::string_view file) = 0;
    // Macro n of K_macro becomes the playing macro.
    virtual void playMacro(unsigned n) = 0;
    // The viewer's current line.
    virtual std::string viewerLine() = 0;

    // The steps around a command run while the launcher stays: the screen is cleared (not with
    // K), the current window's directory becomes the current directory, the work memory shrinks,
    // the screen and the terminal are handed over (the terminal keeps showing the launcher's
    // screen when keepScreen is set), and afterwards taken back.
    virtual void clearScreen() = 0;
    virtual void enterWindowDirectory() = 0;
    virtual void shrinkForResidentRun() = 0;
    virtual void screenLeave(bool keepScreen) = 0;
    virtual void flushKeyboard() = 0;
    virtual void screenInit() = 0;
    virtual void regrowAfterResidentRun() = 0;
    // openThirdWindow again after the run (third file window open before it): false when it
    // failed; then the third window is closed and laid out anew by layoutAfterClosedThird.
    virtual bool reopenThirdWindow() = 0;
    virtual void layoutAfterClosedThird() = 0;

    // "\r\nPress any key to continue.\r\n" on the plain screen, a beep, a key, the keyboard
    // flushed.
    virtual void pressAnyKey(std::string_view text) = 0;
    // Ctrl is held (readModifiers bit 2000h).
    virtual bool ctrlHeld() = 0;
    // The current window's cursor one entry down.
    virtual void cursorDown() = 0;
};

// What a run of the driver leaves for the command loop.
struct DriverResult {
    std::uint16_t request = 0;  // LoopRequest bits to OR in
    std::int16_t leave = 0;     // a negative LoopRequest (the run request), or 0
};

inline constexpr std::string_view kPressAnyKey = "\r\nPress any key to continue.\r\n";

class ExecDriver {
public:
    ExecDriver(LauncherState& state, Dos& dos, Loader& loader, TemplateExpander& expander, ExecHost& host);

    // runCommand over the source.
    DriverResult runCommand(const CommandSource& source);

    // The entry of table for the current file, expanded: 0 or 1 as expandTemplate.
    int runAssociation(const AssocTable& table);
    // Whether pattern fits the current file's raw 11-byte name.
    bool matchPattern(std::string_view pattern);
    // The command area's lines run at once; the screen handed over and taken back.
    void runNow();

    // For the expansion's hooks: group n of E_sub as an association table for the current file,
    // the association pattern in force, and texts (menu choices) kept for the run.
    int runSubAssociation(unsigned group);
    bool matchesAssociationPattern() { return matchPattern(associationPattern_); }
    std::string_view keepText(std::string text);

    // Group n (from 0) of an association table: the entries after n closing entries.
    static std::optional<AssocTable> associationGroup(const ConfigArea& cfg, Keyword table, unsigned n);

private:
    enum class Step : std::uint8_t { Stop, Next, Restart };
    // One command of the loop: expansion, operations, the hand-over.
    Step command(DriverResult& result);
    // Carries out the operation bytes of line; the rest after the last operation in rest. Restart
    // when the viewer prepared a command.
    Step operations(std::string_view line, std::string& rest, DriverResult& result);
    // Writes X_shell and text (1Eh becoming a line end) into the command area: false when it does
    // not fit (nothing is run then).
    bool writeCommandArea(std::string_view text);
    // A word of the line read back and, when it names a host path, turned into its DOS path.
    std::string takeWord(std::string_view line, std::size_t& pos);
    std::string dosForm(std::string word);
    void afterCommand();

    LauncherState& state_;
    Dos& dos_;
    Loader& loader_;
    TemplateExpander& expander_;
    ExecHost& host_;

    CommandSource source_;
    std::string associationPattern_;
    std::deque<std::string> kept_;  // texts whose views the expansion holds during a run
};

}  // namespace vx
