// The directory entry editor of sector images as the command loop and the start of the run see
// it: the panel hooks with the sector path, the editing commands of a file window and the release
// of the volume locks at the end of the run.
#pragma once

#include <cstdint>
#include <memory>

namespace vx {

class Dos;
class FileSystem;
class KeyInput;
class LongNameEraser;
class PanelHooks;
class SortMark;
class TextScreen;
struct FileCommandContext;
struct LauncherState;

class SectorCommands {
public:
    virtual ~SectorCommands() = default;
    // The hooks the directory reader and the display use: the sector path, everything else to
    // the hooks the editor was made with.
    virtual PanelHooks& panelHooks() = 0;
    // A flag others set when the disk or the work buffer changed under the cached FAT (a copy,
    // a change request of the command loop): the cache is dropped before the FAT is used again.
    virtual void setCacheInvalidFlag(bool* flag) = 0;
    // Each command returns the loop request to set, 0 for none.
    virtual std::uint16_t writeCommand(bool refresh) = 0;  // W (false) and Shift+W (true)
    virtual std::uint16_t cutCommand() = 0;                // DEL
    virtual std::uint16_t pasteCommand() = 0;              // INS
    virtual std::uint16_t unlockCommand() = 0;             // "."
    // Shift+R outside a tree window: the " Rename " editor on the entry's name, the new name
    // written into the image, the image written back.
    virtual std::uint16_t renameCommand(FileCommandContext& context) = 0;
    // Shift+A: the attribute box for the entries of the image, the change written back.
    virtual std::uint16_t attributesCommand() = 0;
    // The deletion's path for marked long-name slots of the active window's image.
    virtual LongNameEraser& longNameEraser() = 0;
    virtual void unlockAll() = 0;
};

// The editor with its own FAT cache, its questions on the launcher's screen and the volume watch
// of the key input; mark totals of the active window are recomputed by sort after a cut or paste.
std::unique_ptr<SectorCommands> makeSectorCommands(LauncherState& state, Dos& dos, FileSystem& files,
                                                   TextScreen& screen, KeyInput& keys, SortMark& sort,
                                                   PanelHooks& inner);

}  // namespace vx
