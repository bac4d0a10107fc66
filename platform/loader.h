// The loader as the launcher sees it: the segment it lends (offsets, DOS state, terminal facts)
// and the run-now entry at 34Fh. The launcher gets one from the loader check at start.
#pragma once

#include "platform/loader_segment.h"

#include <cstdint>

namespace vx {

class Loader {
public:
    virtual ~Loader() = default;

    virtual LoaderSegment& segment() = 0;
    DosState& dosState() { return segment().priv().dos; }
    const TerminalCaps& terminalCaps() { return segment().priv().caps; }

    // The far call at 34Fh: the loader runs the lines of the command area while the launcher
    // waits, with the terminal in its normal state, and returns. The result is the exit status of
    // the command script (0-255), or -1 when the loader could not be reached.
    virtual int runNow() = 0;
};

}  // namespace vx
