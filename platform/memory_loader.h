// A loader that lives in the same process, for tests of the launcher's Parts: it owns a segment
// filled as the loader fills it, and hands run-now calls to a function the test gives.
#pragma once

#include "platform/loader.h"

#include <functional>
#include <memory>
#include <utility>

namespace vx {

class MemoryLoader final : public Loader {
public:
    // runNow gets the segment (to read the command area) and returns the command's status.
    explicit MemoryLoader(std::function<int(LoaderSegment&)> onRunNow = {})
        : segment_(std::make_unique<LoaderSegment>()), onRunNow_(std::move(onRunNow)) {
        segment_->initialise();
    }

    LoaderSegment& segment() override { return *segment_; }
    int runNow() override { return onRunNow_ ? onRunNow_(*segment_) : -1; }

private:
    std::unique_ptr<LoaderSegment> segment_;  // large (the DOS state): kept on the heap
    std::function<int(LoaderSegment&)> onRunNow_;
};

}  // namespace vx
