// The places where the window reload and drawing hand over to subsystems that come later: the
// tree list, the sector image of a directory, the sort, the history record and the viewer. Each
// default does nothing (the reader then uses the DOS search, the list keeps its order).
#pragma once

#include <cstdint>
#include <string_view>

#include "launcher/panels/file_entry.h"

namespace vx {

class PanelHooks {
public:
    virtual ~PanelHooks() = default;

    // Builds the tree list of a tree window into its list; false when there is no tree support.
    virtual bool buildTree(int /*window*/) { return false; }
    // Reads the directory that begins at `cluster` (0 = the root of FAT12/16) from its sectors
    // into the active window's list; the number of slots before the first unused one, or -1.
    virtual int readSectorImage(Panel& /*panel*/, std::uint32_t /*cluster*/) { return -1; }
    // Locks the panel's volume and loads its FAT for sector access, counting the free clusters
    // unless PF_DOS_FREE is set; false when the drive cannot be read from its sectors.
    virtual bool prepareSectorAccess(Panel& /*panel*/) { return false; }
    // After a read that found orphaned long-name slots: writes them back as deleted slots when
    // the image may be written (X_Elong); true when it did, and the directory is read again.
    virtual bool eraseOrphans() { return false; }
    // Sorts the active window's list with a sort mode (1-11).
    virtual void sortEntries(std::uint8_t /*mode*/) {}
    // Records a window's path in the history store.
    virtual void recordPath(int /*window*/, const WindowPath& /*path*/) {}
    // Draws the viewer's text in window 2.
    virtual void drawViewer() {}
    // The file the viewer shows, for window 2's title row (empty: none).
    virtual std::string_view viewerFileName() { return {}; }
};

}  // namespace vx
