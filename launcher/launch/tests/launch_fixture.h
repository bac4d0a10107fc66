// A launcher state over a host directory drive (D: is a temporary directory), windows 0 and 1
// read from it through the host DOS, and a scripted host for the expansion: prompt answers, a
// history, an environment, a sub-menu, an association group and a viewer line.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_state.h"
#include "launcher/launch/template_expander.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/tests/scratch_dir.h"
#include "launcher/panels/tests/window_lists.h"

namespace vx::testing {

// One lineEdit call as the expansion made it.
struct EditCall {
    std::string title;
    std::string shown;
    std::size_t maxLength = 0;
    std::uint16_t flags = 0;
    std::uint8_t historyType = 0;
};

class ScriptedHost : public TemplateHost {
public:
    bool lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t flags,
                  std::uint8_t historyType) override;
    void historyAdd(std::string_view text, std::uint8_t type) override { added.emplace_back(type, std::string(text)); }
    std::string historyGetNth(std::uint8_t type, unsigned n) override;
    std::string loaderEnv(std::string_view name) override;
    std::string homeDirectory() override { return home; }
    bool writeSelectionList(CommandFlags flags) override;
    void selectCurrentEntry() override;
    void layoutWindows(std::uint8_t window) override { laidOut.push_back(window); }
    int windowLeftColumn(std::uint8_t window) override { return window == 1 ? 40 : 0; }
    std::optional<std::string_view> showSubMenu(unsigned menu, int left, int top, CommandFlags& flags) override;
    int runSubAssociation(unsigned group) override;
    bool matchesAssociationPattern() override { return matches; }
    std::string viewerLine() override { return viewer; }
    unsigned viewerLineNumber(unsigned where) override {
        viewerWhere = where;
        return viewerNumber;
    }
    std::string viewerFileName() override { return viewerFile; }

    LauncherState* state = nullptr;
    Dos* dos = nullptr;
    TemplateExpander* expander = nullptr;

    // Answers for lineEdit, in order: a text replaces the buffer and confirms; nothing cancels.
    // With no answer left the edit is confirmed as it stands.
    std::deque<std::optional<std::string>> answers;
    std::vector<EditCall> edits;
    std::vector<std::pair<std::uint8_t, std::string>> added;
    std::map<std::uint8_t, std::vector<std::string>> history;
    std::map<std::string, std::string> env;
    std::string home;
    bool listFails = false;
    int listsWritten = 0;
    std::vector<std::uint8_t> laidOut;
    // Sub-menus by number: the chosen item's template and flags; a missing menu is left by ESC.
    std::map<unsigned, std::pair<std::string, CommandFlags>> menus;
    std::vector<unsigned> menusShown;
    std::map<unsigned, std::string> groups;  // E_sub groups: the template the group's pattern picks
    bool matches = true;
    std::string viewer;
    unsigned viewerNumber = 0;
    unsigned viewerWhere = 99;
    std::string viewerFile;
};

class LaunchTest : public ::testing::Test, protected WindowLists {
protected:
    LaunchTest();

    // A host file or directory below the drive's root.
    void file(const std::string& relative, const std::string& content = "x") const;
    void dir(const std::string& relative) const;
    // Reads the DOS directory into window w (its path becomes the directory).
    void loadWindow(int w, const std::string& dosDir);
    // The index in window w of the entry whose host name is name.
    int indexOf(int w, const std::string& hostName);
    void cursorOn(int w, const std::string& hostName);
    void mark(int w, const std::vector<std::string>& hostNames);

    // One command as the driver prepares it: flags and title from the saved ones, options
    // cleared, the next marked file (or the current entry) made current, then the expansion.
    // Nothing when no file was left to process.
    std::optional<int> command(std::string_view tmpl);
    // A run of the driver over a template: beginRun, then commands while marked files remain (at
    // most limit). The lines of the commands whose expansion succeeded.
    std::vector<std::string> runAll(std::string_view tmpl, CommandFlags flags, std::uint16_t options = 0,
                                    int limit = 50);
    // Runs a command line with /bin/sh in window w's host directory as the loader does (1Eh
    // between commands); returns the exit status.
    int runShell(std::string_view line, int w = 0);

    ScratchDir scratch{"vxlaunch"};
    const std::string root = scratch.path();  // the host directory behind D:
    ConfigArea cfg;
    LauncherState state{cfg};
    std::unique_ptr<DosState> dosState;
    std::unique_ptr<host::HostDos> dos;
    ScriptedHost host;
    std::unique_ptr<TemplateExpander> expander;
    std::uint16_t startOptions = 0;
};

}  // namespace vx::testing
