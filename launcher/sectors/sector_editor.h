// The directory entry editor on raw sectors: a directory read straight from its sectors into the
// active window's list (FAT12/16 root area, cluster chains of FAT12/16 and FAT32, in pages of
// 32 KB), the FAT cache in the work buffer, the volume locks that tell whether someone else wrote
// the volume, the conditions for writing the image back and the write-back itself, and the editing
// commands that exist only for a sector image (purge, cut and paste, sector rename, erasure of
// long-name runs, attributes and times in the image).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "launcher/core/key_input.h"
#include "launcher/core/launcher_state.h"
#include "launcher/panels/file_entry.h"
#include "launcher/panels/panel_hooks.h"
#include "platform/dos.h"

namespace vx {

// What the editor needs from the screen: the refusal beep, a Yes/No question and the error box.
class SectorUi {
public:
    virtual ~SectorUi() = default;
    virtual void beep() = 0;
    // True when the answer is Yes.
    virtual bool confirm(std::string_view question) = 0;
    // Clears the critical-error record before a disk operation.
    virtual void clearCriticalError() = 0;
    virtual void showError(DosError error) = 0;
};

// lockState bits per drive.
inline constexpr std::uint8_t LS_LOCKED = 0x01;      // a level-1 lock is held
inline constexpr std::uint8_t LS_FRESH = 0x02;       // cleared by our own write-back: lock afresh
inline constexpr std::uint8_t kLockHeld = LS_LOCKED | LS_FRESH;
inline constexpr std::size_t kMaxCutSlots = 34;
inline constexpr std::uint8_t kNoDrive = 0xFF;

// Loop requests the sector commands leave (the values of the command loop).
inline constexpr std::uint16_t kSectorRequestRedraw = 0x1000;        // lay out and redraw the window
inline constexpr std::uint16_t kSectorRequestReread = 0x1200;        // read the window again
inline constexpr std::uint16_t kSectorRequestRereadChanged = 0x1220; // read again, the disk changed
inline constexpr std::uint16_t kSectorRequestRereadAll = 0x7E20;     // read every window again

class SectorEditor final : public VolumeWatch {
public:
    SectorEditor(LauncherState& state, Dos& dos, SectorUi& ui);

    // The shared work buffer that holds the FAT cache; a new or smaller buffer drops the cache.
    void setWorkBuffer(std::span<std::uint8_t> buffer);
    // A flag that others set when they took the work buffer's memory (a copy, a smaller buffer):
    // the cache is dropped and the flag cleared before the FAT is used again.
    void setCacheInvalidFlag(bool* flag) { cacheInvalid_ = flag; }
    // Called after the marks of the active window changed (cut and paste recompute the totals).
    void setMarkTotalsHook(std::function<void()> hook) { markTotals_ = std::move(hook); }

    // --- The sector path of the directory reader ---
    // Drive parameters are in the panel: lock the volume, load its FAT and, unless PF_DOS_FREE is
    // set, count the free clusters into freeBytes. Removable media drop the cached FAT first.
    bool prepareSectorAccess(Panel& panel);
    // Reads the directory that begins at cluster (0 = FAT12/16 root) into the active window's
    // list and turns the disk's first bytes into the list's (05h -> E5h, E5h -> '?'). The number
    // of slots before the first unused one, or -1 when the sectors could not be read.
    int readSectorImage(Panel& panel, std::uint32_t cluster);
    // After a successful read in sector mode that found orphaned long-name slots, with X_Elong:
    // when the image may be written, writes the orphans back as deleted slots. True when it did
    // (the caller reads the directory again).
    bool eraseOrphans();

    // --- The pieces of the editor ---
    // Reads (write false) or writes the window's image at its dirCluster and pageNumber. On a read
    // slots receives the number of slots transferred and the panel's more bit is set when the
    // chain goes on beyond the 32 KB.
    DosStatus transferDirectory(Window& w, bool write, std::size_t* slots = nullptr);
    DosStatus loadFat(Panel& panel, bool forWrite);
    void forgetFat() { cachedDrive_ = kNoDrive; cachedFatSector_ = 0xFFFFFFFFu; }
    bool verifyLock(Window& w);
    void unlockAll();
    // True when the active window's image may be written; otherwise a beep and false.
    bool canWriteBack();
    // Writes the active window's image back (errors are shown). The caller reads it again.
    DosStatus writeBack();
    void purgeDeleted(Window& w);
    // DEL and INS on a sector image. False (after a beep) when refused.
    bool cutEntries();
    bool pasteEntries();

    // --- Commands (each returns the loop request to set, 0 for none) ---
    // W (refresh false) and Shift+W outside a tree window.
    std::uint16_t writeCommand(bool refresh);
    std::uint16_t cutCommand() { return cutEntries() ? kSectorRequestRedraw : 0; }
    std::uint16_t pasteCommand() { return pasteEntries() ? kSectorRequestRedraw : 0; }
    // "." : give up every lock, then every window is read again.
    std::uint16_t unlockCommand();
    // "~" flips sector mode of the window's drive, "@" the showing of deleted slots.
    std::uint16_t toggleSectorMode() { return toggleDriveMode(0x10); }
    std::uint16_t toggleShowDeleted() { return toggleDriveMode(0x20); }
    // Shift+R: the text the " Rename " editor starts with (the display name, or a volume label's
    // 11 raw bytes), and the rename itself once the editor ended with a non-empty text.
    FixedText<12> sectorRenamePreset() const;
    std::uint16_t sectorRename(std::string_view text);
    // Delete entries with marked long-name slots: the run that holds slot index becomes deleted
    // slots; afterwards finishImageErasure writes the image back when it may be written.
    void eraseLongNameRun(Window& w, std::size_t index);
    DosStatus finishImageErasure();
    // Shift+A after the dialog: the new attribute bits and, when setStamp, the date and time for
    // the marked entries or the current one, changed in the image and written back.
    std::uint16_t applyImageAttributes(std::uint8_t attr, bool setAttr, std::uint16_t time, std::uint16_t date,
                                       bool setStamp);

    // VolumeWatch: the lock flag state of the drive; a write by others drops the fresh-lock bit.
    bool volumeWritten(std::uint8_t drive) override;

    std::uint8_t lockState(std::uint8_t drive) const { return drive < lockState_.size() ? lockState_[drive] : 0; }
    std::uint8_t cachedDrive() const { return cachedDrive_; }

private:
    bool windows4() const { return (state_.systemFlags & SF_LONG_NAMES) != 0; }
    DosStatus sectorIo(const Panel& panel, bool write, bool fatSector, std::uint32_t start, std::uint16_t count,
                       std::uint8_t* buffer);
    // The FAT entry of cluster: the next cluster or an end mark (FFFFFFFFh for a read failure).
    std::uint32_t nextCluster(const Panel& panel, std::uint32_t cluster, DosStatus& status);
    void unlockDrive(std::uint8_t drive);
    std::uint16_t toggleDriveMode(std::uint8_t bit);
    void markTotals() {
        if (markTotals_) markTotals_();
    }
    std::size_t imageSlots(const Window& w) const;

    LauncherState& state_;
    Dos& dos_;
    SectorUi& ui_;
    std::span<std::uint8_t> work_;
    std::function<void()> markTotals_;
    bool* cacheInvalid_ = nullptr;
    std::uint8_t cachedDrive_ = kNoDrive;
    std::uint32_t cachedFatSector_ = 0xFFFFFFFFu;
    std::array<std::uint8_t, 26> lockState_{};
};

// The panel hooks with the sector path: every other hook goes to the hooks given.
class SectorPanelHooks final : public PanelHooks {
public:
    SectorPanelHooks(PanelHooks& inner, SectorEditor& editor) : inner_(inner), editor_(editor) {}
    bool buildTree(int window) override { return inner_.buildTree(window); }
    int readSectorImage(Panel& panel, std::uint32_t cluster) override {
        return editor_.readSectorImage(panel, cluster);
    }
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

}  // namespace vx
