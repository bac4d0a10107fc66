// The launcher's side of the loader on a POSIX host: find the segment the loader handed down and
// check that it belongs to the parent process.
#pragma once

#include "platform/loader.h"

#include <memory>
#include <string_view>

namespace vx::host {

// Environment variable with the number of the inherited descriptor of the loader's segment.
inline constexpr std::string_view kLoaderFdVariable = "VX_LOADER_FD";

// The loader check: the segment is found, holds "VX.COM" at 103h, and its loader is the parent
// process. Returns nullptr when any of that fails; the caller then says "Use loader!!". Then it
// waits until the loader has filled the segment in; when the loader gives up instead (it said why
// on the terminal), it returns nullptr with loaderGaveUp set, and the launcher ends quietly.
std::unique_ptr<Loader> attachLoader(bool* loaderGaveUp = nullptr);

}  // namespace vx::host
