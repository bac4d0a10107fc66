// Starting the launcher without copying the loader: the child borrows the loader's memory until
// its exec, and the loader goes on at once.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vx::loader {

// A child started with clone(CLONE_VM) and no wait for its exec (vfork would hold the loader until
// the launcher is loaded; fork copies the loader's page tables and makes every write of the loader
// a copy-on-write fault until the exec). Until the exec the child runs on a stack of its own over
// data prepared here, and makes only raw system calls: it touches neither errno nor the heap of the
// process whose memory it shares. What it reads therefore stays untouched here until the next
// start, by when the previous child has long been replaced by its program.
class LauncherSpawn {
public:
    LauncherSpawn();
    ~LauncherSpawn();
    LauncherSpawn(const LauncherSpawn&) = delete;
    LauncherSpawn& operator=(const LauncherSpawn&) = delete;

    // Starts program (argv[0] programName) with the environment env and the signal mask mask;
    // SIGINT is ignored in the child, and keepOpen's descriptors lose close-on-exec. When the exec
    // fails the child writes failurePrefix and the reason to standard error and ends with 127.
    // Returns the child's pid, or -1 with errno set.
    pid_t start(const std::string& program, const std::string& programName, const std::vector<std::string>& env,
                const sigset_t& mask, const std::vector<int>& keepOpen, const std::string& failurePrefix);

private:
    struct Plan;
    static int child(void* plan);

    std::unique_ptr<Plan> plan_;
    std::unique_ptr<unsigned char[]> stack_;
};

}  // namespace vx::loader
