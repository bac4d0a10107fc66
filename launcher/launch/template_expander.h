// Command template expansion: a template (text with %-escapes from an association table, a menu,
// a key command or the " Execute " prompt) becomes one command line of at most 120 characters for
// the file being processed. Names and paths are written in host form (the host's long names and
// paths, each one shell word, quoted for /bin/sh where needed) because the line is run by
// /bin/sh; template text and what the user types go in as they stand.
//
// Besides text the expansion writes operation bytes that the execution driver carries out: 19h
// play a macro, 1Ch change directory, 1Dh go to a file, 1Eh separate two commands, 1Fh view a
// file. A name after one of them is a shell word too; readShellWord reads it back, and a DOS path
// typed as plain template text reads back as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/launcher_state.h"
#include "platform/dos.h"

namespace vx {

// Execution options: what the command table sets (0, 40h, 44h, 48h, 210h) and the state of a run.
inline constexpr std::uint16_t XO_MARKED_FILE = 0x0001;   // a marked file is being processed
inline constexpr std::uint16_t XO_RAN_NOW = 0x0002;       // a part ran at once; the screen is theirs
inline constexpr std::uint16_t XO_CURRENT_ONLY = 0x0004;  // the current entry even with marks
inline constexpr std::uint16_t XO_REPEAT = 0x0008;        // once per marked file (as r)
inline constexpr std::uint16_t XO_DIRECTORY = 0x0010;     // the current file is a directory
inline constexpr std::uint16_t XO_NOT_FILE = 0x0020;      // the current entry is not a file
inline constexpr std::uint16_t XO_ASSOCIATION = 0x0040;   // the source is an association table
inline constexpr std::uint16_t XO_OTHER_WINDOW = 0x0080;  // %x is in force
inline constexpr std::uint16_t XO_MATCH_PATTERN = 0x0100; // further files must match the pattern
inline constexpr std::uint16_t XO_PATH_JUMP = 0x0200;     // the template is a directory to go to

// Operation bytes of a command line.
inline constexpr char OP_MACRO = 0x19;
inline constexpr char OP_CHANGE_DIRECTORY = 0x1C;
inline constexpr char OP_GO_TO_FILE = 0x1D;
inline constexpr char OP_SEPARATOR = 0x1E;
inline constexpr char OP_VIEW = 0x1F;

inline constexpr std::size_t kCommandLineLength = 120;
inline constexpr std::size_t kTemplateCopyLength = 150;
inline constexpr std::size_t kPromptMemoryLength = 127;

// Line editor flags and history types as the expansion hands them on.
inline constexpr std::uint16_t kEditCursorAtEnd = 0x0001;
inline constexpr std::uint16_t kEditAddHistory = 0x0002;
inline constexpr std::uint8_t kHistoryCommands = 0;
inline constexpr std::uint8_t kHistoryPaths = 1;

// What the expansion asks of the rest of the launcher.
class TemplateHost {
public:
    virtual ~TemplateHost() = default;

    // lineEdit over buffer (a zero-terminated text of at most maxLength bytes): true when the
    // edit ended with ENTER. A path edit (kHistoryPaths) leaves a full DOS path.
    virtual bool lineEdit(std::string_view title, std::span<char> buffer, std::size_t maxLength,
                          std::uint16_t flags, std::uint8_t historyType) = 0;
    virtual void historyAdd(std::string_view text, std::uint8_t type) = 0;
    // Record n (from 0) of a history type; empty when there is none.
    virtual std::string historyGetNth(std::uint8_t type, unsigned n) = 0;
    // A variable of the loader's environment; empty when absent.
    virtual std::string loaderEnv(std::string_view name) = 0;
    // The loader's home directory as a DOS path, without a final backslash.
    virtual std::string homeDirectory() = 0;
    // writeSelectionList for the command flags in force: true when the list file named by the
    // state's listFilePath was written.
    virtual bool writeSelectionList(CommandFlags flags) = 0;
    // selectCurrentEntry: the entry under the active window's cursor becomes the current entry.
    virtual void selectCurrentEntry() = 0;
    // layoutWindows for a window that is to be laid out as the current one.
    virtual void layoutWindows(std::uint8_t window) = 0;
    // The left column of a window on the screen (where %M opens its menu).
    virtual int windowLeftColumn(std::uint8_t window) = 0;
    // showMenu of menu n of M_sub at (left, top): the chosen item's template, whose bytes stay
    // valid for the run of the driver, and its flags in flags; nothing when left without a
    // choice.
    virtual std::optional<std::string_view> showSubMenu(unsigned menu, int left, int top,
                                                        CommandFlags& flags) = 0;
    // runAssociation over group n of E_sub for the current file: it calls expandTemplate again,
    // which goes on writing where this expansion stands. 0 done, 1 cancelled.
    virtual int runSubAssociation(unsigned group) = 0;
    // matchPattern of the association pattern in force for the current file.
    virtual bool matchesAssociationPattern() = 0;
    // The viewer: its current line, that line's number (where: 0 top, 1 middle, 2 bottom of its
    // window when it has no line cursor) and the DOS path of the file it shows.
    virtual std::string viewerLine() = 0;
    virtual unsigned viewerLineNumber(unsigned where) = 0;
    virtual std::string viewerFileName() = 0;
};

// One remembered prompt: the template text of the prompt and the text the user confirmed.
struct PromptMemory {
    std::string key;
    std::string answer;
    void clear() { key.clear(); answer.clear(); }
};

// What the expansion shares with the execution driver for one run.
struct TemplateRun {
    std::uint16_t options = 0;      // XO_*
    CommandFlags flags = 0;         // the CommandFlags in force
    std::string title;              // the box title
    CommandFlags savedFlags = 0;    // restored before each file
    std::string savedTitle;
    // The run's command source: the template the following commands of a repeated run start
    // from. It points into the config area, a menu or the expander's template copy.
    std::string_view sourceTemplate;
    // Marked-file positions: [0] of the window in use, [1] of the other one (%x swaps them).
    std::array<std::uint16_t, 2> markedPosition{};
    PromptMemory prompt;
};

class TemplateExpander {
public:
    TemplateExpander(LauncherState& state, Dos& dos, TemplateHost& host);

    TemplateRun& run() { return run_; }
    const TemplateRun& run() const { return run_; }

    // The start of a run of the driver: marked-file positions 0, no template copy, empty prompt
    // memory.
    void beginRun();
    // The start of one command: the command line is empty.
    void beginCommand();

    // Expands tmpl into the command line: 0 when the line is ready, 1 when the user cancelled or
    // an escape could not be satisfied. Called while an expansion is under way (the association
    // of %m), it writes on at the current position and leaves the final steps to the outer call.
    int expandTemplate(std::string_view tmpl);

    // Whether the current file can be used (options 01h, 10h, 20h as the file asks): 0 or 1.
    int acceptFile();
    // 0 when the next marked file (or, without marks, the current entry) has been made current.
    int nextMarkedFile();
    // %x: to the other file window, or back to the window the run started in.
    void switchWindow();
    // Whether a name goes with its window's path in front: %x is in force and the two file
    // windows' paths differ, or the window's path is a network path.
    bool nameWithPath() const;

    std::string_view commandLine() const { return std::string_view(line_.data(), length_); }
    // The template copy of the M flag, as last edited.
    std::string_view templateCopy() const { return std::string_view(copy_.data()); }

private:
    struct Expansion;

    int expandBody(std::string_view tmpl, std::string_view& expanded);
    int finish(std::string_view expanded);
    int escape(Expansion& x, std::string_view text, std::size_t& i);
    int prompt(Expansion& x);
    int markedNames(unsigned count);
    int listFile(bool withAt);
    bool anyMarked() const;
    void describeEntry(std::uint16_t index);

    // Writing into the line: every write is bounded by kCommandLineLength.
    void put(std::string_view text);
    void putChar(char c);
    // A word taken from a file name or a file's contents: quoted, and written whole or not at all
    // (a cut word could name another file or leave a quote open). False when it did not fit.
    bool putWord(std::string_view word, std::string_view unquotedSuffix = {});
    void truncate(std::size_t length);

    // Host forms.
    std::optional<std::string> hostPath(std::string_view dosPath);
    std::optional<std::string> hostDirectory(std::string_view dosPath);  // with a final '/'
    std::optional<std::string> hostEntryName(std::string_view directory, std::string_view displayName);
    // The name escapes: the host name, with the window's host path in front when nameWithPath
    // asks for it. baseOnly drops the extension; wildcard adds "/*" (a directory with A).
    int writeName(std::string_view directory, std::string_view displayName, bool baseOnly, bool wildcard);

    LauncherState& state_;
    Dos& dos_;
    TemplateHost& host_;
    TemplateRun run_;

    std::array<char, kCommandLineLength + 1> line_{};
    std::size_t length_ = 0;
    int depth_ = 0;
    std::size_t lastCursorMark_ = 0;  // the cursor mark of the last finished template body
    bool lineFull_ = false;
    // The end of the last word written and whether its text ended with a '/' (for %\).
    std::size_t wordEnd_ = 0;
    bool wordEndsWithSlash_ = false;

    std::array<char, kTemplateCopyLength + 1> copy_{};
    const char* copyOrigin_ = nullptr;  // the template the copy was made from; none: no copy yet
    std::uint8_t homeWindow_ = 0;       // the window the run was in before %x
    bool directoryWildcard_ = false;    // the current file is a directory named with "/*" (A)
};

}  // namespace vx
