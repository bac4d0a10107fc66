#include "launcher/core/sector_commands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "launcher/core/key_input.h"
#include "launcher/fileops/attributes.h"
#include "launcher/fileops/copy_move.h"
#include "launcher/fileops/delete_entries.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/sectors/screen_sector_ui.h"
#include "launcher/sectors/sector_editor.h"

namespace vx {
namespace {

// A whole FAT16 of 512-byte sectors (256 sectors) fits. The cache has a buffer of its own, so no
// copy or viewer buffer can overwrite the chains the editor follows to find a directory's sectors.
constexpr std::size_t kFatCacheBytes = 0x20000;
constexpr std::uint8_t kHistoryName = 4;

// Delete's path for marked long-name slots: their runs become deleted slots in the active
// window's image, which is written back at the end when it may be.
class ImageEraser final : public LongNameEraser {
public:
    ImageEraser(LauncherState& state, SectorEditor& editor) : state_(state), editor_(editor) {}
    void eraseRun(std::size_t index) override { editor_.eraseLongNameRun(state_.active(), index); }
    void finish() override { editor_.finishImageErasure(); }

private:
    LauncherState& state_;
    SectorEditor& editor_;
};

class EditorCommands final : public SectorCommands {
public:
    EditorCommands(LauncherState& state, Dos& dos, FileSystem& files, TextScreen& screen, KeyInput& keys,
                   SortMark& sort, PanelHooks& inner)
        : state_(state), files_(files), screen_(screen), keys_(keys), ui_(files, screen), editor_(state, dos, ui_),
          fatCache_(static_cast<std::uint8_t*>(std::calloc(kFatCacheBytes, 1))), hooks_(inner, editor_),
          eraser_(state, editor_) {
        if (!fatCache_) throw std::bad_alloc();
        editor_.setWorkBuffer(std::span<std::uint8_t>(fatCache_.get(), kFatCacheBytes));
        editor_.setMarkTotalsHook([&state, &sort] {
            const std::uint8_t w = state.currentWindow;
            sort.updateMarkTotals(w, static_cast<std::uint8_t>(w == 1 ? 0 : 1));
        });
        keys.setVolumeWatch(editor_);
    }

    PanelHooks& panelHooks() override { return hooks_; }
    void setCacheInvalidFlag(bool* flag) override { editor_.setCacheInvalidFlag(flag); }
    std::uint16_t writeCommand(bool refresh) override { return editor_.writeCommand(refresh); }
    std::uint16_t cutCommand() override { return editor_.cutCommand(); }
    std::uint16_t pasteCommand() override { return editor_.pasteCommand(); }
    std::uint16_t unlockCommand() override { return editor_.unlockCommand(); }
    LongNameEraser& longNameEraser() override { return eraser_; }
    void unlockAll() override { editor_.unlockAll(); }

    std::uint16_t renameCommand(FileCommandContext& c) override {
        if (!editor_.canWriteBack()) return 0;
        // The editor starts on the slot's own name (a volume label's 11 bytes), never on a long
        // name: the new text goes into the 8-byte name and 3-byte extension fields.
        std::array<char, 201> text{};
        const FixedText<12> preset = editor_.sectorRenamePreset();
        const std::string_view p = preset.view();
        std::copy(p.begin(), p.end(), text.begin());
        if (files_.changeDirectory(state_.current.directory.view()) != 0) return 0;
        if (c.startMacro) c.startMacro(state_.config.K_ren());
        const bool longNames = state_.longNames();
        const std::size_t maxLength = longNames ? 200 : 12;
        if (!c.editLine || c.editLine(" Rename ", std::span<char>(text.data(), maxLength + 1), maxLength,
                                      longNames ? 0x0002 : 0x0006, kHistoryName) != KC_ENTER)
            return 0;
        const std::string_view typed(text.data(), std::char_traits<char>::length(text.data()));
        if (typed.empty()) return 0;
        return editor_.sectorRename(typed);
    }

    std::uint16_t attributesCommand() override {
        if (!editor_.canWriteBack()) return 0;
        return imageAttributeDialog(state_, screen_, keys_, files_, [this](const AttributeChange& change) {
            return editor_.applyImageAttributes(change.attr, change.setAttributes, change.time, change.date,
                                                change.setStamp);
        });
    }

private:
    LauncherState& state_;
    FileSystem& files_;
    TextScreen& screen_;
    KeyInput& keys_;
    ScreenSectorUi ui_;
    SectorEditor editor_;
    // Zero-filled by the host and left untouched until a FAT is read into it: most runs never
    // read one, and clearing 128 KB at every start is time the first screen waits for.
    struct FreeBytes {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], FreeBytes> fatCache_;
    SectorPanelHooks hooks_;
    ImageEraser eraser_;
};

}  // namespace

std::unique_ptr<SectorCommands> makeSectorCommands(LauncherState& state, Dos& dos, FileSystem& files,
                                                   TextScreen& screen, KeyInput& keys, SortMark& sort,
                                                   PanelHooks& inner) {
    return std::make_unique<EditorCommands>(state, dos, files, screen, keys, sort, inner);
}

}  // namespace vx
