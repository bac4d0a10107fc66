// vx: the loader. Starts the file manager's launcher and runs the commands it hands over.
#include "loader/loader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Turns the command line and environment into one session and passes its result on as the exit
// code; a faulty command line ends with 2, a missing launcher with 1.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    vx::loader::LoaderOptions options;
    std::string error;
    if (!vx::loader::parseLoaderOptions(args, options, error)) {
        // A string_view need not end in a zero, so the precision bounds the read.
        std::fprintf(stderr, "vx: %s\n%.*s", error.c_str(), static_cast<int>(vx::loader::loaderUsage().size()),
                     vx::loader::loaderUsage().data());
        return 2;
    }
    if (options.help) {
        std::fwrite(vx::loader::loaderUsage().data(), 1, vx::loader::loaderUsage().size(), stdout);
        return 0;
    }
    std::string self(4096, '\0');
    // readlink adds no terminating zero; its count sets the length, and a failure (-1) leaves self
    // empty for the argv[0] fallback.
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (self.empty()) self = argv[0];
    const std::string launcher = vx::loader::findLauncher(std::getenv("VX_LAUNCHER"), self);
    if (launcher.empty()) {
        std::fprintf(stderr, "vx: the launcher vxwv was not found (set VX_LAUNCHER)\n");
        return 1;
    }
    // getenv gives null for an unset variable, which is passed on as empty text.
    const char* profile = std::getenv("VX_PROFILE");
    vx::loader::LoaderSession session(std::move(options), launcher, self,
                                      vx::parseMachineProfile(profile != nullptr ? profile : ""));
    return session.run();
}
