#include "launcher/core/sector_commands.h"

#include <vector>

#include "launcher/core/key_input.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/sectors/screen_sector_ui.h"
#include "launcher/sectors/sector_editor.h"

namespace vx {
namespace {

// A whole FAT16 of 512-byte sectors (256 sectors) fits. The cache has a buffer of its own, so no
// copy or viewer buffer can overwrite the chains the editor follows to find a directory's sectors.
constexpr std::size_t kFatCacheBytes = 0x20000;

// Every panel hook goes to the launcher's hooks except the three of the sector path.
class EditorHooks final : public PanelHooks {
public:
    EditorHooks(PanelHooks& inner, SectorEditor& editor) : inner_(inner), editor_(editor) {}
    bool buildTree(int window) override { return inner_.buildTree(window); }
    int readSectorImage(Panel& panel, std::uint32_t cluster) override { return editor_.readSectorImage(panel, cluster); }
    bool prepareSectorAccess(Panel& panel) override { return editor_.prepareSectorAccess(panel); }
    bool eraseOrphans() override { return editor_.eraseOrphans(); }
    void sortEntries(std::uint8_t mode) override { inner_.sortEntries(mode); }
    void recordPath(int window, const WindowPath& path) override { inner_.recordPath(window, path); }
    void drawViewer() override { inner_.drawViewer(); }
    std::string_view viewerFileName() override { return inner_.viewerFileName(); }

private:
    PanelHooks& inner_;
    SectorEditor& editor_;
};

class EditorCommands final : public SectorCommands {
public:
    EditorCommands(LauncherState& state, Dos& dos, FileSystem& files, TextScreen& screen, KeyInput& keys,
                   SortMark& sort, PanelHooks& inner)
        : ui_(files, screen), editor_(state, dos, ui_), fatCache_(kFatCacheBytes), hooks_(inner, editor_) {
        editor_.setWorkBuffer(fatCache_);
        editor_.setMarkTotalsHook([&state, &sort] {
            const std::uint8_t w = state.currentWindow;
            sort.updateMarkTotals(w, static_cast<std::uint8_t>(w == 1 ? 0 : 1));
        });
        keys.setVolumeWatch(editor_);
    }

    PanelHooks& panelHooks() override { return hooks_; }
    std::uint16_t writeCommand(bool refresh) override { return editor_.writeCommand(refresh); }
    std::uint16_t cutCommand() override { return editor_.cutCommand(); }
    std::uint16_t pasteCommand() override { return editor_.pasteCommand(); }
    std::uint16_t unlockCommand() override { return editor_.unlockCommand(); }
    void unlockAll() override { editor_.unlockAll(); }

private:
    ScreenSectorUi ui_;
    SectorEditor editor_;
    std::vector<std::uint8_t> fatCache_;
    EditorHooks hooks_;
};

}  // namespace

std::unique_ptr<SectorCommands> makeSectorCommands(LauncherState& state, Dos& dos, FileSystem& files,
                                                   TextScreen& screen, KeyInput& keys, SortMark& sort,
                                                   PanelHooks& inner) {
    return std::make_unique<EditorCommands>(state, dos, files, screen, keys, sort, inner);
}

}  // namespace vx
