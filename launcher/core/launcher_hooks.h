// The hand-over points of the window reload and drawing, wired to the subsystems that exist: the
// sort, the history store, the tree window and the viewer. The sector image keeps the defaults
// until its subsystem is built.
#pragma once

#include "launcher/core/history_store.h"
#include "launcher/panels/panel_hooks.h"
#include "launcher/panels/sort_mark.h"
#include "launcher/tree/tree_window.h"
#include "launcher/viewer/viewer.h"

namespace vx {

class LauncherHooks final : public PanelHooks {
public:
    LauncherHooks(SortMark& sort, HistoryStore& history) : sort_(sort), history_(history) {}
    void sortEntries(std::uint8_t mode) override { sort_.sortEntries(mode); }
    void recordPath(int, const WindowPath& path) override { history_.historyAdd(path.view(), HT_DIRECTORY); }
    void drawViewer() override {
        if (viewer_ != nullptr) viewer_->redrawViewer();
    }
    std::string_view viewerFileName() override { return viewer_ != nullptr ? viewer_->viewerPath() : std::string_view(); }
    void setViewer(Viewer* viewer) { viewer_ = viewer; }
    bool buildTree(int window) override { return tree_ != nullptr && tree_->showTree(window); }
    void setTree(TreeWindow* tree) { tree_ = tree; }

private:
    SortMark& sort_;
    HistoryStore& history_;
    Viewer* viewer_ = nullptr;
    TreeWindow* tree_ = nullptr;
};

}  // namespace vx
