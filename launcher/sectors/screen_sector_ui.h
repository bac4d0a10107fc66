// The editor's questions, beeps and error boxes on the launcher's screen.
#pragma once

#include "launcher/fileops/file_system.h"
#include "launcher/screen/text_screen.h"
#include "launcher/sectors/sector_editor.h"

namespace vx {

// Adapts the SectorUi interface by passing beeps to the text screen and questions and errors to
// the file system; it holds only references, so both must outlive it.
class ScreenSectorUi final : public SectorUi {
public:
    ScreenSectorUi(FileSystem& files, TextScreen& screen) : files_(files), screen_(screen) {}
    void beep() override { screen_.beep(); }
    // The first answer of the box, 0, is consent.
    bool confirm(std::string_view question) override { return files_.boxes().askYesNo(question) == 0; }
    void clearCriticalError() override { files_.clearCriticalError(); }
    void showError(DosError error) override { files_.showError(error); }

private:
    FileSystem& files_;
    TextScreen& screen_;
};

}  // namespace vx
