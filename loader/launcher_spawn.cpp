#include "loader/launcher_spawn.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace vx::loader {

namespace {

#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kSharedMemoryStart = true;

// One system call without the C library: the result, or -errno. errno belongs to the loader's
// thread, whose memory the child still shares.
__attribute__((no_sanitize("address", "undefined"))) long rawCall(long number, long a = 0, long b = 0, long c = 0,
                                                                    long d = 0) {
#if defined(__x86_64__)
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
#else
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
#endif
}
#else
constexpr bool kSharedMemoryStart = false;
#endif

// The kernel's form of a signal action (handler, flags, restorer, mask), for SIG_IGN.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

constexpr std::size_t kStackSize = 64 * 1024;
constexpr std::size_t kKernelSigsetSize = 8;

}  // namespace

// Everything the child reads before its exec, made in the loader beforehand. The child reads only
// the plain fields at the end, so that it runs no code of the containers.
struct LauncherSpawn::Plan {
    std::string program;
    std::string programName;
    std::vector<std::string> envText;
    std::vector<char*> env;
    char* argv[2] = {nullptr, nullptr};
    std::string failurePrefix;

    const char* path = nullptr;
    char* const* envp = nullptr;
    sigset_t mask{};
    int keepOpen[4] = {-1, -1, -1, -1};
    const char* prefix = nullptr;
    long prefixLength = 0;
};

LauncherSpawn::LauncherSpawn() = default;
LauncherSpawn::~LauncherSpawn() = default;

__attribute__((no_sanitize("address", "undefined"))) int LauncherSpawn::child(void* p) {
#if defined(__x86_64__) || defined(__aarch64__)
    const Plan& plan = *static_cast<const Plan*>(p);
    // Ctrl-C never ends the launcher, not even while a resident run has the terminal in its normal
    // mode and the interrupt goes to the whole foreground group.
    const KernelSigaction ignore{SIG_IGN, 0, nullptr, 0};
    rawCall(SYS_rt_sigaction, SIGINT, reinterpret_cast<long>(&ignore), 0, kKernelSigsetSize);
    rawCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&plan.mask), 0, kKernelSigsetSize);
    for (const int fd : plan.keepOpen) {
        if (fd >= 0) rawCall(SYS_fcntl, fd, F_SETFD, 0);
    }
    const long r = rawCall(SYS_execve, reinterpret_cast<long>(plan.path), reinterpret_cast<long>(plan.argv),
                           reinterpret_cast<long>(plan.envp));
    // The reason's text comes from the C library's table of them, which only reads.
    const char* reason = ::strerrordesc_np(static_cast<int>(-r));
    if (reason == nullptr) reason = "Unknown error";
    long length = 0;
    while (reason[length] != '\0') ++length;
    rawCall(SYS_write, STDERR_FILENO, reinterpret_cast<long>(plan.prefix), plan.prefixLength);
    rawCall(SYS_write, STDERR_FILENO, reinterpret_cast<long>(reason), length);
    rawCall(SYS_write, STDERR_FILENO, reinterpret_cast<long>("\n"), 1);
    rawCall(SYS_exit_group, 127);
#else
    static_cast<void>(p);
#endif
    return 127;
}

pid_t LauncherSpawn::start(const std::string& program, const std::string& programName,
                           const std::vector<std::string>& env, const sigset_t& mask, const std::vector<int>& keepOpen,
                           const std::string& failurePrefix) {
    auto plan = std::make_unique<Plan>();
    plan->program = program;
    plan->programName = programName;
    plan->envText = env;
    for (std::string& e : plan->envText) plan->env.push_back(e.data());
    plan->env.push_back(nullptr);
    plan->argv[0] = plan->programName.data();
    plan->failurePrefix = failurePrefix;
    plan->path = plan->program.c_str();
    plan->envp = plan->env.data();
    plan->mask = mask;
    std::size_t kept = 0;
    for (const int fd : keepOpen) {
        if (kept == std::size(plan->keepOpen)) break;
        plan->keepOpen[kept++] = fd;
    }
    plan->prefix = plan->failurePrefix.data();
    plan->prefixLength = static_cast<long>(plan->failurePrefix.size());
    plan_ = std::move(plan);

    if constexpr (kSharedMemoryStart) {
        if (!stack_) stack_ = std::make_unique<unsigned char[]>(kStackSize);
        // The stack grows down from its end, kept 16-byte aligned.
        auto top = reinterpret_cast<std::uintptr_t>(stack_.get() + kStackSize) & ~std::uintptr_t{15};
        return ::clone(&LauncherSpawn::child, reinterpret_cast<void*>(top), CLONE_VM | SIGCHLD, plan_.get());
    }
    // Elsewhere a copy of the process starts it, with the C library's calls.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_IGN);
        ::sigprocmask(SIG_SETMASK, &plan_->mask, nullptr);
        for (const int fd : plan_->keepOpen) {
            if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
        }
        ::execve(plan_->path, plan_->argv, plan_->envp);
        const std::string msg = plan_->failurePrefix + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, msg.data(), msg.size());
        ::_exit(127);
    }
    return pid;
}

}  // namespace vx::loader
