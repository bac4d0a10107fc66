// Fixtures of the launcher's end-to-end tests: a sandbox of host directories and files with fixed
// time stamps, and a session of the real loader with the delivered launcher started in it.
#pragma once

#include <filesystem>
#include <memory>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/session.h"

namespace vx::e2e {

class LauncherSandbox {
public:
    LauncherSandbox();
    ~LauncherSandbox();
    LauncherSandbox(const LauncherSandbox&) = delete;
    LauncherSandbox& operator=(const LauncherSandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& home() const { return home_; }
    // A file of `size` bytes dated 1998-12-12 10:20:30 (local time), directories made as needed.
    void file(const std::string& relative, std::size_t size = 0);
    void dir(const std::string& relative);
    // Gives every file and directory below the root the fixed time stamp (after all were made).
    void stampAll();

    // A copy of the delivered launcher with settings of vx.cfg replaced ("X_updown" -> "2"); the
    // sessions of options() use it from then on.
    void customize(const std::vector<std::pair<std::string, std::string>>& settings);

    // Options for the loader started in `cwd` (relative to the root, which is drive D:), writing
    // the directory it ends in to cdFile().
    SessionOptions options(const std::string& cwd = "", std::vector<std::string> args = {}) const;
    std::filesystem::path cdFile() const { return home_.parent_path() / "cd"; }
    // The host directory the loader ended in, as written to cdFile().
    std::string endDirectory() const;

private:
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::string launcher_ = VX_LAUNCHER;

public:
    // The machine profile of the sessions; without expanded memory the history block lives in
    // the sandbox's home, so that sessions of different tests never share one.
    std::string profile = "noems";
};

// The first name column of the left window.
inline constexpr int kLeft = 2;

// Types text, one character per byte, and waits until the screen is still.
testing::AssertionResult type(Session& s, std::string_view text);

// Sends a key n times with the modifiers and waits until the screen is still; after every eight
// keys it waits a little for the screen, so that the launcher's 15-key buffer never overflows.
testing::AssertionResult press(Session& s, Key key, int n = 1, unsigned mods = 0);

// The first row (from `from` on) whose text holds `text`, or -1.
int rowWith(const Session& s, const std::string& text, int from = 0);

// The fixed time stamp the sandbox gives every file it makes: 1998-12-12 10:20:30 local time.
std::time_t sandboxTime();

// Runs a shell command; its standard output and error together, and its exit status in status
// (-1 when it did not run or did not exit).
std::string runShell(const std::string& command, int* status = nullptr);

// The row of the cursor bar at column col: the first of rows 1-22 whose cell there has a
// background other than black; -1 when there is none.
int barRow(const VtScreen& v, int col);

// Waits for the launcher's first complete screen: the banner on the bottom line and no output
// for a while.
testing::AssertionResult launcherReady(Session& s);

}  // namespace vx::e2e
