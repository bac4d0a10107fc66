/*
 * Carries out the Delete, Rename and Make dir commands on directory entries. A deletion asks one
 * overall question, then the caller's walk hands the selected entries to topLevel, which deletes
 * files itself and passes directories to removeTree for depth-first removal. One Operation runs
 * through all of this with the shared path buffer, the confirmation masks and the outcome, so an
 * answer of All affects the entries that follow. Erasing a long-name run in the image and deleting
 * on disk exclude each other within a run: whichever is reached first blocks the other. Rename and
 * Make dir hand a short new name back in CommandResult for the cursor.
 */
#include "launcher/fileops/delete_entries.h"

#include <cstring>

#include "launcher/fileops/char_class.h"
#include "launcher/fileops/string_helpers.h"
#include "launcher/screen/boxes.h"

namespace vx {

namespace {

constexpr std::size_t kDeletePathLength = 259;  // the 260-byte buffer with its zero
// DOS attribute bits for read-only, hidden, system, directory and archive; the volume bit 08h is
// absent, so the search does not ask for labels.
constexpr std::uint8_t kSearchAll = 0x37;

}  // namespace

// The order of the tests is the precedence: a hidden, read-only directory (13h) gets 8, not 9 or
// 6. The long-name test compares the whole byte and must come first, since that attribute (0Fh)
// also holds the system, hidden and read-only bits.
std::size_t deleteNameColourIndex(std::uint8_t attr) {
    if (attr == ATTR_LONGNAME) return 11;
    if (attr & DA_SYSTEM) return 7;
    if (attr & DA_HIDDEN) return 8;
    if (attr & DA_READONLY) return 9;
    if (attr & DA_DIRECTORY) return 6;
    return 10;
}

// State of one deleteSelection run. The masks are copies of the configuration values, so the bits
// that All clears are back for the next run.
struct DeleteEngine::Operation {
    const DeleteRequest& request;
    DeleteUi& ui;
    DeleteOutcome& outcome;
    std::uint8_t topSet = 0;    // X_datr, less what "All" answered
    std::uint8_t innerSet = 0;  // X_dsatr, likewise
    std::string path;           // the 260-byte buffer: directory, backslash, names
    // Length of path up to and including the backslash after the request's directory.
    std::size_t base = 0;
    bool realDeletion = false;  // something was deleted on disk (or tried)
};

DeleteEngine::DeleteEngine(LauncherState& state, Dos& dos, FileSystem& files)
    : state_(state), dos_(dos), files_(files) {}

// On false the path is unchanged, and the callers report PathNotFound. A 250-byte path takes a
// name of 9 bytes but not one of 10.
bool DeleteEngine::append(Operation& op, std::string_view name) {
    if (op.path.size() + name.size() > kDeletePathLength) return false;
    op.path += name;
    return true;
}

DeleteOutcome DeleteEngine::deleteSelection(const DeleteRequest& request, const SelectionWalk& forEachSelected,
                                            DeleteUi& ui) {
    DeleteOutcome outcome;
    if (!ui.askDeleteEntry()) return outcome;
    outcome.asked = true;
    // A critical error left over from earlier would take precedence over this run's DOS codes when
    // a message is chosen.
    files_.clearCriticalError();
    Operation op{request, ui, outcome, 0, 0, {}, 0, false};
    op.topSet = static_cast<std::uint8_t>(state_.config.X_datr());
    op.innerSet = static_cast<std::uint8_t>(state_.config.X_dsatr());
    op.path.assign(request.directory);
    if (op.path.empty() || op.path.back() != '\\') op.path += '\\';
    if (op.path.size() > kDeletePathLength) {
        outcome.code = DosError::PathNotFound;
        return outcome;
    }
    op.base = op.path.size();
    // Cutting back to base drops the name that the previous entry appended.
    outcome.code = forEachSelected([&](const SelectedEntry& sel) {
        op.path.resize(op.base);
        return topLevel(op, sel);
    });
    // Also runs when the walk ended with an error, so runs erased before the failure are still
    // handed over. imageErased is set only where image is not null.
    if (outcome.imageErased) request.image->finish();
    return outcome;
}

// None means skipped as well as deleted; outcome.changed tells the two apart.
DosError DeleteEngine::topLevel(Operation& op, const SelectedEntry& sel) {
    if (sel.type == ET_LONGNAME) {
        // Long-name slots exist only in a sector image: their run is erased there, unless a real
        // deletion came first (the image would no longer match the disk).
        const Window& w = state_.active();
        // The pointer must lie inside the active window's array, because its distance from the
        // start becomes the slot index. A slot that fails a check is skipped without an error.
        if (op.request.image == nullptr || op.realDeletion || sel.entry == nullptr || w.entries == nullptr ||
            sel.entry < w.entries || sel.entry >= w.entries + kMaxEntries)
            return DosError::None;
        op.outcome.imageErased = true;
        op.request.image->eraseRun(static_cast<std::size_t>(sel.entry - w.entries));
        return DosError::None;
    }
    if (sel.type <= ET_DELETED) return DosError::None;
    // All clears only this entry's bits: with a mask of 07h, All on a read-only entry (01h) leaves
    // 06h, so hidden and system entries still ask. An entry with no bit in the mask goes without a
    // question.
    if (sel.attr & op.topSet) {
        const DeleteAnswer a = op.ui.confirmDelete(sel.displayName, sel.attr);
        if (a == DeleteAnswer::No) return DosError::None;
        if (a == DeleteAnswer::All) op.topSet = static_cast<std::uint8_t>(op.topSet & ~sel.attr);
    }
    // Once the image was changed in memory, nothing is deleted on disk in this operation: the
    // image is written back afterwards and would bring a removed entry back.
    if (op.outcome.imageErased) return DosError::None;
    op.realDeletion = true;
    if (sel.type == ET_VOLUME) {
        if (op.request.moved != nullptr) return DosError::None;  // a move copies a label, never removes it
        // The FCB form is 8 bytes of name and 3 of extension without a dot. The raw directory
        // entry already has that layout; a displayed name must be converted.
        char name[11];
        if (sel.entry != nullptr) {
            std::memcpy(name, sel.entry->name, 8);
            std::memcpy(name + 8, sel.entry->ext, 3);
        } else {
            toFcbForm(sel.displayName, name);
        }
        if (dos_.fcbDeleteVolume(0, name) != 0) return DosError::AccessDenied;
        op.outcome.changed = true;
        return DosError::None;
    }
    // A plain deletion must pass over these, or it would empty the directory on show or its
    // parent.
    if (sel.displayName == "." || sel.displayName == "..") {
        if (op.request.moved == nullptr) return DosError::None;
        // The deletion step of a move that copied a directory's contents: the contents that went.
        auto self = files_.normalizePath(op.path + std::string(sel.displayName));
        if (!self) return self.error();
        op.path.assign(self->view());
        bool kept = false;
        return removeTree(op, kept, false);
    }
    if (!append(op, sel.displayName)) return DosError::PathNotFound;
    if (sel.type <= ET_DIR) {
        bool kept = false;
        return removeTree(op, kept, true);
    }
    // Tested after the directory branch, and removeTree does not look at deleteFiles, so the flag
    // holds back only files selected at the top level.
    if (!op.request.deleteFiles) return DosError::None;
    if (op.request.moved != nullptr && op.request.moved->count(movedKey(op.path)) == 0) return DosError::None;
    // DOS refuses to delete a read-only file, so its attributes are cleared first.
    if (sel.attr & DA_READONLY) {
        const DosStatus s = dos_.setAttributes(op.path, 0, false);
        if (!ok(s)) return s;
    }
    const DosStatus s = dos_.deleteFile(op.path, false);
    if (ok(s)) op.outcome.changed = true;
    return s;
}

// Contents go before the directory because DOS removes only empty ones. On entry op.path names the
// directory, and each return cuts it back to that length, so the caller can go on with it. kept is
// set here but not cleared, so the caller starts it at false. The first error ends the whole tree;
// what was already deleted stays deleted.
DosError DeleteEngine::removeTree(Operation& op, bool& kept, bool removeSelf) {
    const std::size_t end = op.path.size();
    if (op.path.empty() || op.path.back() != '\\') op.path += '\\';
    const std::size_t base = op.path.size();
    // Room for the three bytes of "*.*": a base of 256 just fits, 257 does not.
    if (base + 3 > kDeletePathLength) {
        op.path.resize(end);
        return DosError::PathNotFound;
    }
    std::vector<FoundItem> items;  // a list of its own for each level
    // The loop below runs over a finished list instead of a live search, so removing entries
    // cannot upset it.
    DosError result = searchDirectory(dos_, op.path + "*.*", kSearchAll, items);
    if (!ok(result)) {
        op.path.resize(end);
        return result;
    }
    for (const FoundItem& item : items) {
        const std::string_view name = item.name;
        // Without this the recursion would enter the directory itself again and then its parent.
        if (name.empty() || name[0] == '.') continue;
        op.path.resize(base);
        const std::uint8_t attr = item.attr;
        if (attr & op.innerSet) {
            const DeleteAnswer a = op.ui.confirmDelete(name, attr);
            // No to a directory keeps its whole subtree, because the recursion is not entered.
            if (a == DeleteAnswer::No) {
                kept = true;
                continue;
            }
            if (a == DeleteAnswer::All) op.innerSet = static_cast<std::uint8_t>(op.innerSet & ~attr);
        }
        if (!append(op, name)) {
            result = DosError::PathNotFound;
            break;
        }
        if (attr & DA_DIRECTORY) {
            // A fresh flag for each subdirectory: in a move, a file kept deep down holds every
            // directory above it, while emptied siblings still go.
            bool keptBelow = false;
            result = removeTree(op, keptBelow, true);
            if (keptBelow) kept = true;
            if (!ok(result)) break;
            continue;
        }
        if (op.request.moved != nullptr && op.request.moved->count(movedKey(op.path)) == 0) {
            kept = true;  // not moved: it stays where it is
            continue;
        }
        if (attr & DA_READONLY) {
            result = dos_.setAttributes(op.path, 0, false);
            if (!ok(result)) break;
        }
        result = dos_.deleteFile(op.path, false);
        if (!ok(result)) break;
        op.outcome.changed = true;
        // Polled after the deletion, so the last file is already counted in changed. The code
        // passes up through the levels, and errorIndex gives it no message.
        if (op.ui.escPressed()) {
            result = static_cast<DosError>(kCancelled);
            break;
        }
    }
    op.path.resize(end);
    if (!ok(result)) return result;
    if (!removeSelf) return DosError::None;
    // What a move left behind keeps its directory, quietly.
    if (kept && op.request.moved != nullptr) return DosError::None;
    // Under Windows NT a read-only directory cannot be removed, so that bit is cleared first. The
    // mask 27h also drops the directory bit, which cannot be set through this call: 13h becomes
    // 02h.
    if ((state_.systemFlags & SF_WINDOWS_NT) != 0) {
        auto attr = dos_.getAttributes(op.path, false);
        if (attr && (*attr & DA_READONLY)) dos_.setAttributes(op.path, static_cast<std::uint16_t>(*attr & ~DA_READONLY & 0x27), false);
    }
    // In a plain deletion this is tried even when kept is set; DOS then refuses the non-empty
    // directory, and its code is the result.
    const DosStatus removed = dos_.removeDirectory(op.path, false);
    if (ok(removed)) op.outcome.changed = true;
    return removed;
}

DosError makeDirectory(FileSystem& files, std::string_view windowPath, std::string_view text,
                       FixedText<12>& remembered) {
    remembered.assign("");
    if (text.empty()) return DosError::None;
    files.clearCriticalError();
    auto path = joinPath(windowPath, text);
    DosError e = path ? files.makePath(path->view()) : path.error();
    if (!ok(e)) {
        files.showError(e);
        return e;
    }
    // Twelve bytes are 8 of name, a dot and 3 of extension; longer text leaves remembered empty,
    // and the caller then requests no cursor search.
    if (text.size() <= 12) {
        remembered.assign(text);
        for (std::size_t i = 0; i < remembered.text.size() && remembered.text[i] != 0; ++i) {
            const auto b = static_cast<std::uint8_t>(remembered.text[i]);
            if (isLeadByte(b)) {
                ++i;
                continue;
            }
            remembered.text[i] = static_cast<char>(upperChar(b));
        }
    }
    return DosError::None;
}

// --- The commands ---

namespace {

constexpr std::uint8_t kHistoryCommand = 0;
constexpr std::uint8_t kHistoryName = 4;
constexpr std::uint16_t kRereadCurrent = FR_CHANGED | FR_REREAD_CURRENT | FR_REDRAW_CURRENT;  // 1220h

// Stops at the zero or at the end of the array. A lead byte skips its trail byte too, since that
// may have the value of a lower-case letter and changing it would give another character.
void upperInPlace(FixedText<12>& t) {
    for (std::size_t i = 0; i < t.text.size() && t.text[i] != 0; ++i) {
        const auto b = static_cast<std::uint8_t>(t.text[i]);
        if (isLeadByte(b)) {
            ++i;
            continue;
        }
        t.text[i] = static_cast<char>(upperChar(b));
    }
}

}  // namespace

bool ScreenDeleteUi::askDeleteEntry() { return c_.files.boxes().askYesNo("Delete entry ?") == 0; }

// Each 01h byte is followed by a colour for the text after it: first the name's, then the menu's
// text colour again. A colour table that is too short falls back to 07h. Answers other than 0 and
// 2 become No, so the entry stays.
DeleteAnswer ScreenDeleteUi::confirmDelete(std::string_view name, std::uint8_t attr) {
    const ConfigArea& cfg = c_.state.config;
    const auto colours = cfg.Color();
    const std::size_t index = deleteNameColourIndex(attr);
    const std::uint8_t nameColour = index < colours.size() ? colours[index] : 0x07;
    const auto menu = cfg.C_menu();
    const std::uint8_t textColour = menu.size() > 1 ? menu[1] : 0x07;
    std::string prompt = "<";
    prompt += '\x01';
    prompt += static_cast<char>(nameColour);
    prompt += name;
    prompt += '\x01';
    prompt += static_cast<char>(textColour);
    prompt += "> delete ?";
    const int answer = c_.files.boxes().askYesNoAll(prompt);
    if (answer == 0) return DeleteAnswer::Yes;
    if (answer == 2) return DeleteAnswer::All;
    return DeleteAnswer::No;
}

CommandResult deleteCommand(FileCommandContext& context, bool entries, LongNameEraser* image) {
    CommandResult result;
    LauncherState& st = context.state;
    const std::uint8_t type = st.current.word.type;
    // With marks set, the type under the cursor does not matter.
    if (st.active().markCount == 0) {
        const bool allowed = entries ? type >= ET_VOLUME : (type >= ET_SYSTEM && type <= ET_FILE);
        if (!allowed) {
            context.screen.beep();
            return result;
        }
    }
    // A volume label is deleted through an FCB on the current drive, so the drive is selected
    // first. changeDirectory has already shown its error when it fails.
    if (entries && context.files.changeDirectory(st.current.directory.view()) != 0) return result;
    DeleteEngine engine(st, context.dos, context.files);
    ScreenDeleteUi ui(context);
    // request.directory is only a view; this copy gives it storage that lasts through the walk
    // whatever happens to st.current.
    const WindowPath directory = st.current.directory;
    DeleteRequest request;
    request.directory = directory.view();
    request.deleteFiles = true;
    request.image = image;
    const DeleteOutcome out = engine.deleteSelection(request, context.forEachSelected, ui);
    if (out.asked) result.loopRequest = FR_REREAD_ALL;
    return result;
}

CommandResult renameCommand(FileCommandContext& context) {
    CommandResult result;
    LauncherState& st = context.state;
    const CurrentEntry& cur = st.current;
    const std::uint8_t type = cur.word.type;
    std::array<char, kDosPathLength + 1> text{};
    if (type == ET_VOLUME) strCopy(text, std::string_view(cur.rawName.data(), 11));
    else strCopy(text, cur.displayName.view());
    // Selects the drive that renameEntry's FCB form works on.
    if (context.files.changeDirectory(cur.directory.view()) != 0) return result;
    if (type < ET_VOLUME || type > ET_FILE) {
        context.screen.beep();
        return result;
    }
    const bool longNames = st.longNames();
    if (longNames && type != ET_VOLUME) {
        auto full = joinPath(cur.directory.view(), cur.displayName.view());
        DosPath longName;
        // When no long name is found, the display name stays as the text to edit.
        if (full && context.files.longNameOf(full->view(), longName)) strCopy(text, longName.view());
    }
    if (context.startMacro) context.startMacro(st.config.K_ren());
    // The span is one byte longer than the limit, for the closing zero.
    const std::size_t maxLength = longNames ? 200 : 12;
    const KeyCode k = context.editLine(" Rename ", std::span<char>(text.data(), maxLength + 1), maxLength,
                                       longNames ? 0x0002 : 0x0006, kHistoryName);
    if (k != KC_ENTER) return result;
    const std::string_view typed(text.data(), strLength(text));
    if (typed.empty()) return result;
    // renameEntry shows its own error, and the re-read below follows in either case.
    if (ok(context.files.renameEntry(typed)) && typed.size() <= 12) {
        result.findName.assign(typed);
        upperInPlace(result.findName);
        result.findNameRequest = FR_FIND_CURRENT;
    }
    result.loopRequest = kRereadCurrent;
    return result;
}

CommandResult makeDirectoryCommand(FileCommandContext& context) {
    CommandResult result;
    std::array<char, 65> text{};
    if (context.editLine(" Make dir ", text, 64, 0x0002, kHistoryCommand) != KC_ENTER) return result;
    const std::string_view typed(text.data(), strLength(text));
    if (typed.empty()) return result;
    FixedText<12> remembered;
    if (ok(makeDirectory(context.files, context.state.active().path.view(), typed, remembered)) && !remembered.empty()) {
        result.findName = remembered;
        result.findNameRequest = FR_FIND_BOTH;
    }
    // Requested after a failure too, because makePath may have made some parents before it
    // stopped.
    result.loopRequest = kRereadCurrent;
    return result;
}

}  // namespace vx
