// The viewer over real host files: the host DOS layer on a scratch directory, the screen layer
// over an in-memory text buffer, scripted keys, and a host and history that record what the
// viewer asks of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/viewer/viewer.h"
#include "platform/dos_state.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/profile.h"
#include "platform/tests/quiet_bios.h"
#include "launcher/core/tests/scripted_keys.h"
#include "platform/tests/scratch_dir.h"

namespace vx::testing {

// A quiet machine whose right Shift key can be held for a number of polls.
struct QuietMachine : QuietBios {
    int shiftPolls = 0;  // the Shift key stays held for this many more polls
    std::uint8_t shiftState() override { return static_cast<std::uint8_t>(extendedShiftState() & 0xFF); }
    std::uint16_t extendedShiftState() override {
        if (shiftPolls <= 0) return 0;
        --shiftPolls;
        return 0x0001;  // right Shift
    }
};

// The viewer's keys: a read beyond the script is a test failure, and lastKey follows the keys read.
struct ViewerKeys : ScriptedKeys {
    ViewerKeys() : ScriptedKeys(KC_ESC) {}
    KeyCode getKey() override { return readKey(0); }
    KeyCode readKey(std::uint8_t mode) override {
        if (queue.empty()) {
            ADD_FAILURE() << "the viewer asked for more keys than the script has";
            return KC_ESC;
        }
        return last = ScriptedKeys::readKey(mode);
    }
};

struct RecordingHistory : ViewerHistory {
    std::map<std::string, std::uint16_t> viewed;  // path -> A
    std::vector<std::string> added;
    std::string lastSearch;
    void historyAdd(std::string_view text, std::uint8_t type) override {
        added.emplace_back(text);
        if (type == VH_VIEWED && !viewed.count(std::string(text))) viewed[std::string(text)] = 0;
    }
    void historySetValues(std::string_view text, std::uint8_t type, std::uint16_t a, std::uint16_t) override {
        if (type == VH_VIEWED && viewed.count(std::string(text))) viewed[std::string(text)] = a;
    }
    std::optional<std::uint16_t> historyFirstValue(std::string_view text, std::uint8_t type) override {
        if (type != VH_VIEWED) return std::nullopt;
        const auto it = viewed.find(std::string(text));
        if (it == viewed.end()) return std::nullopt;
        return it->second;
    }
    std::string historyGetNth(std::uint8_t type, std::size_t) override { return type == VH_SEARCH ? lastSearch : ""; }
};

struct RecordingHost : ViewerHost {
    Viewer* viewer = nullptr;
    ViewerGeometry geo{2, 10, 20};
    std::string helpDir;
    std::string entryDir;
    std::string entryName;
    std::vector<DosError> errors;
    std::vector<KeyCode> commands;
    int commandResult = 0;
    int fullRedraws = 0;
    int screenRedraws = 0;
    int fileLayouts = 0;
    std::deque<std::pair<std::string, KeyCode>> edits;  // typed text and the key that ends it
    std::vector<std::string> editTitles;
    std::vector<std::uint8_t> work;  // the free work buffer

    ViewerGeometry viewerGeometry() override { return geo; }
    void layoutViewerWindow() override {}
    void layoutFileWindows() override { ++fileLayouts; }
    void redrawViewerScreen() override {
        ++screenRedraws;
        viewer->redrawViewer();
    }
    void drawViewerWindow() override { viewer->redrawViewer(); }
    std::string helpDirectory() override { return helpDir; }
    std::string currentEntryDirectory() override { return entryDir; }
    std::string currentEntryName() override { return entryName; }
    void selectCurrentEntry() override {}
    void showDosError(DosError e) override { errors.push_back(e); }
    KeyCode lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength, std::uint16_t,
                     std::uint8_t) override {
        editTitles.emplace_back(title);
        if (edits.empty()) return KC_ESC;
        auto [text, key] = edits.front();
        edits.pop_front();
        const std::size_t n = std::min({text.size(), maxLength, buffer.size() - 1});
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::copy_n(text.begin(), n, buffer.begin());
        return key;
    }
    std::string keptAtCommand;
    int runKeyCommand(KeyCode key) override {
        commands.push_back(key);
        keptAtCommand = std::string(viewer->keptLine());
        return commandResult;
    }
    void requestFullRedraw() override { ++fullRedraws; }
    std::span<std::uint8_t> freeWorkBuffer() override { return work; }
};

class ViewerTest : public ::testing::Test {
protected:
    ViewerTest() : video(80, 25), arena(0x4000, 0xF000) {
        ds = std::make_unique<DosState>();
        initDosState(*ds, root);
        dos = std::make_unique<host::HostDos>(*ds, profile);
        cfg.set_C_vtext(0x0F);
        cfg.set_C_vcur(0x70);
        cfg.set_C_vlf(0x0E);
        cfg.set_C_mes(0x1B);
        cfg.set_X_viewc('$');
        cfg.set_X_viewp(0);
        cfg.set_X_viewm(0);
        screen.screenInit();
        screen.clearScreen();
        view = std::make_unique<Viewer>(state, *dos, screen, keys, arena, history, host);
        host.viewer = view.get();
    }
    ~ViewerTest() override {
        view->closeViewerFile();
    }

    // Writes a file into the scratch directory and returns its DOS path.
    std::string writeFile(const std::string& name, const std::string& bytes) {
        const std::string host = root + "/" + name;
        std::ofstream(host, std::ios::binary) << bytes;
        auto p = dos->dosPathOf(host, false);
        EXPECT_TRUE(p.ok()) << host;
        return p.ok() ? *p : std::string();
    }
    std::string hostPath(const std::string& name) const { return root + "/" + name; }

    // Opens a file by path (mode 2), then draws the window.
    void show(const std::string& dosPath) {
        ASSERT_TRUE(view->setViewerPath(dosPath));
        ASSERT_EQ(view->openViewerFile(VMODE_PATH), 0);
        view->redrawViewer();
    }

    // The characters of a window row (columns 0 .. width-1), trailing blanks dropped.
    std::string rowText(int windowRow) const {
        std::string s;
        for (int c = 0; c < host.geo.width; ++c) s += static_cast<char>(video.at(c, host.geo.top + windowRow).ch);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::vector<std::string> page() const {
        std::vector<std::string> rows;
        for (int r = 0; r < host.geo.rows; ++r) rows.push_back(rowText(r));
        return rows;
    }
    std::uint8_t attrAt(int col, int windowRow) const { return video.at(col, host.geo.top + windowRow).attr; }
    // The position figures on the title row.
    std::string figures() const {
        std::string s;
        for (int c = 69; c < 80; ++c) s += static_cast<char>(video.at(c, host.geo.top - 1).ch);
        return s;
    }

    ScratchDir scratch{"vxview"};
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<DosState> ds;
    std::unique_ptr<host::HostDos> dos;
    host::TextBuffer video;
    QuietMachine machine;
    ConfigArea cfg = ConfigArea::start();
    ScratchArena arena;
    LauncherState state{cfg};
    TextScreen screen{video, machine, machine, machine, cfg, arena, state.systemFlags};
    ViewerKeys keys;
    RecordingHistory history;
    RecordingHost host;
    std::unique_ptr<Viewer> view;
};

// "L0001$"-style numbered lines: count lines of the form prefix + number (width digits) + LF.
inline std::string numberedLines(int count, int digits = 4, const std::string& prefix = "L") {
    std::string s;
    char buf[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(buf, sizeof buf, "%s%0*d\n", prefix.c_str(), digits, i);
        s += buf;
    }
    return s;
}

}  // namespace vx::testing
