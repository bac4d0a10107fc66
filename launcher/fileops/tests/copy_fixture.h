// The machine for the copy, move, delete and attribute tests: host directories as drives D: and E:
// under one temporary directory, a DOS that can be made to fail on chosen calls, scripted dialogs,
// and a selection walk over names of a directory.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/screen/tests/quiet_screen.h"
#include "launcher/core/tests/scripted_keys.h"
#include "launcher/fileops/copy_move.h"
#include "launcher/fileops/delete_entries.h"
#include "launcher/fileops/file_system.h"
#include "launcher/fileops/string_helpers.h"
#include "platform/dos_stub.h"
#include "platform/host/drive_table.h"
#include "platform/host/host_dos.h"
#include "platform/host/text_buffer.h"
#include "platform/memory_loader.h"
#include "platform/tests/scratch_dir.h"

namespace vx::testing {

namespace fs = std::filesystem;

// A DOS that passes every call to the host DOS, except that a hook may answer reads and writes.
class FaultyDos final : public DosForwarder {
public:
    explicit FaultyDos(Dos& inner) : DosForwarder(inner), in_(inner) {}
    // Called before each read or write; a value other than None is returned instead of the call.
    std::function<DosError(std::uint16_t handle, std::size_t bytes)> onRead;
    std::function<DosError(std::uint16_t handle, std::size_t bytes)> onWrite;

    // Places without a host path, as inside a disk image.
    bool noHostPaths = false;
    DosResult<std::string> hostPathOf(std::string_view p) override {
        if (noHostPaths) return DosError::PathNotFound;
        return in_.hostPathOf(p);
    }

    DosResult<std::uint16_t> read(std::uint16_t h, std::span<std::uint8_t> b) override {
        if (onRead) {
            if (const DosError e = onRead(h, b.size()); e != DosError::None) return e;
        }
        return in_.read(h, b);
    }
    DosResult<std::uint16_t> write(std::uint16_t h, std::span<const std::uint8_t> d) override {
        if (onWrite) {
            if (const DosError e = onWrite(h, d.size()); e != DosError::None) return e;
        }
        return in_.write(h, d);
    }

private:
    Dos& in_;
};

// Dialog answers from scripts, and a record of what was asked.
struct ScriptUi : CopyUi, DeleteUi {
    std::deque<int> sameName;               // S_copy values (-1 Escape)
    std::deque<std::string> newNames;       // texts typed at " New name " ("\x1b" = Escape)
    std::deque<DiskFullAnswer> diskAnswers;
    std::function<void()> onInsertDisk;     // swaps the disk
    int escAfterPolls = -1;                 // ESC is waiting from this poll on
    std::function<void(std::uint32_t)> onProgress;  // bytes done of the current file
    std::function<bool()> onAskDelete;      // "Delete entry ?": true for Yes
    std::deque<DeleteAnswer> deleteAnswers; // confirmDelete, Yes when it runs out

    std::vector<std::string> sameNameTitles;
    std::vector<std::string> newNamePresets;
    std::vector<std::string> confirmed;     // names confirmDelete asked about
    int diskFullAsked = 0;
    int disksInserted = 0;
    int polls = 0;
    int askDeleteAsked = 0;
    std::vector<std::uint8_t> errors;

    int chooseSameName(std::string_view title) override {
        sameNameTitles.emplace_back(title);
        if (sameName.empty()) return -1;
        const int v = sameName.front();
        sameName.pop_front();
        return v;
    }
    bool askNewName(std::span<char> name, std::size_t maxLength) override {
        newNamePresets.emplace_back(name.data());
        if (newNames.empty()) return false;
        const std::string typed = newNames.front();
        newNames.pop_front();
        if (typed == "\x1b") return false;
        EXPECT_LE(typed.size(), maxLength);
        strCopy(name, typed);
        return true;
    }
    DiskFullAnswer diskFull() override {
        ++diskFullAsked;
        if (diskAnswers.empty()) return DiskFullAnswer::Break;
        const DiskFullAnswer a = diskAnswers.front();
        diskAnswers.pop_front();
        return a;
    }
    void insertNewDisk() override {
        ++disksInserted;
        if (onInsertDisk) onInsertDisk();
    }
    bool escPressed() override {
        ++polls;
        return escAfterPolls >= 0 && polls > escAfterPolls;
    }
    void openBand() override {}
    void closeBand() override {}
    std::function<void(std::string_view)> onPath;  // each destination path shown
    void showPath(std::string_view p) override {
        if (onPath) onPath(p);
    }
    void showProgress(int, std::uint32_t done, int, int) override {
        if (onProgress) onProgress(done);
    }
    void showError(std::uint8_t c) override { errors.push_back(c); }

    bool askDeleteEntry() override {
        ++askDeleteAsked;
        return onAskDelete ? onAskDelete() : true;
    }
    DeleteAnswer confirmDelete(std::string_view name, std::uint8_t) override {
        confirmed.emplace_back(name);
        if (deleteAnswers.empty()) return DeleteAnswer::Yes;
        const DeleteAnswer a = deleteAnswers.front();
        deleteAnswers.pop_front();
        return a;
    }
};

class CopyFixture : public ::testing::Test, protected QuietScreen {
protected:
    void SetUp() override {
        fs::create_directories(root + "/d");
        fs::create_directories(root + "/e");
        loader = std::make_unique<MemoryLoader>();
        DosState& ds = loader->dosState();
        initDosState(ds, root);
        addDrive("D=" + root + "/d");
        addDrive("E=" + root + "/e");
        ASSERT_TRUE(setCurrentHostDirectory(ds, root + "/d"));
        host = std::make_unique<host::HostDos>(ds, profile);
        dos = std::make_unique<FaultyDos>(*host);

        cfg.set_T_width(80);
        cfg.set_T_height(24);
        cfg.set_X_sysl(2);
        cfg.set_X_func(true);
        cfg.set_X_copy(SM_ASK_KEEP);
        cfg.set_X_datr(DA_DIRECTORY);
        cfg.set_X_dsatr(0);
        state.systemFlags = SF_WINDOWS | SF_LONG_NAMES;
        state.dosMajor = 7;
        state.dosMinor = 10;
        state.windows[0].path.assign("D:\\");
        screen.screenInit();
        files = std::make_unique<FileSystem>(state, *dos, *loader, screen, keys);
        copier = std::make_unique<CopyEngine>(state, *dos, *files);
        deleter = std::make_unique<DeleteEngine>(state, *dos, *files);
        buffer.resize(3 * 65024 + 4096);
    }
    void TearDown() override {
        deleter.reset();
        copier.reset();
        files.reset();
        dos.reset();
        host.reset();
    }

    void addDrive(const std::string& entry) {
        std::string error;
        ASSERT_TRUE(addDriveSpec(loader->dosState(), entry, error)) << error;
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void file(const std::string& rel, const std::string& content = "x") {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    void dir(const std::string& rel) { fs::create_directories(path(rel)); }
    bool exists(const std::string& rel) const { return fs::exists(path(rel)); }
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every regular file below rel, relative to it, sorted.
    std::vector<std::string> tree(const std::string& rel) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(path(rel), ec))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), path(rel)).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string pattern(std::size_t n, unsigned seed = 1) {
        std::string s(n, '\0');
        std::uint32_t x = seed * 2654435761u + 1;
        for (auto& c : s) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }

    // forEachSelected over names of a DOS directory, each looked up by a search; the first error
    // stops the walk and is recorded as shown.
    SelectionWalk walk(const std::string& dosDir, std::vector<std::string> names) {
        // Looked up once, as a window's list holds its entries while the operation runs.
        struct Item {
            std::string name;
            SelectedEntry sel;
        };
        std::vector<Item> items;
        for (const auto& name : names) {
            Item it{name, {}};
            SelectedEntry& sel = it.sel;
            if (name == ".") {
                sel.type = ET_DOT;
                sel.attr = DA_DIRECTORY;
            } else if (name == "..") {
                sel.type = ET_DOTDOT;
                sel.attr = DA_DIRECTORY;
            } else {
                DosFindRecord r{};
                std::string p = dosDir;
                if (p.back() != '\\') p += '\\';
                p += name;
                if (!ok(dos->findFirst(p, 0x37, r))) ADD_FAILURE() << "no entry " << p;
                sel.attr = r.attr;
                sel.time = r.time;
                sel.date = r.date;
                sel.size = r.size;
                sel.type = (r.attr & DA_DIRECTORY) ? ET_DIR : (r.attr & DA_READONLY) ? ET_READONLY : ET_FILE;
            }
            items.push_back(it);
        }
        return [this, items](const EntryOperation& op) -> DosError {
            for (const auto& it : items) {
                SelectedEntry sel = it.sel;
                sel.displayName = it.name;
                const DosError e = op(sel);
                if (e != DosError::None) {
                    shownByWalk.push_back(code(e));
                    return e;
                }
            }
            return DosError::None;
        };
    }

    CopyOutcome copy(const std::string& from, std::vector<std::string> names, const std::string& to, bool move = false) {
        CopyRequest r;
        r.sourceDirectory = from;
        r.destinationText = to;
        r.move = move;
        r.buffer = buffer;
        r.markCount = static_cast<std::uint16_t>(names.size() > 1 ? names.size() : 0);
        const SelectionWalk selection = walk(from, names);
        CopyOutcome out = copier->copyMove(r, selection, ui);
        if (out.deletionDue) {
            DeleteRequest d;
            d.directory = from;
            d.deleteFiles = out.copiedToOtherDrive;
            d.moved = &out.moved;
            deleted = deleter->deleteSelection(d, selection, ui);
        }
        return out;
    }

    ScratchDir scratch{"vxcopy"};
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<MemoryLoader> loader;
    std::unique_ptr<host::HostDos> host;
    std::unique_ptr<FaultyDos> dos;
    ScriptedKeys keys{KC_ENTER};  // ENTER when the script runs out
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<CopyEngine> copier;
    std::unique_ptr<DeleteEngine> deleter;
    std::vector<std::uint8_t> buffer;
    ScriptUi ui;
    DeleteOutcome deleted;
    std::vector<std::uint8_t> shownByWalk;
};

}  // namespace vx::testing
