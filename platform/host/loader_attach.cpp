/*
 * Attaches the launcher to the segment its parent process handed down as an inherited descriptor.
 * The descriptor is checked, mapped and its contents verified; only then does the launcher wait on
 * the channel for the loader's word. The resulting object owns both mapping and channel, and sends
 * later run requests over that channel.
 */
#include "platform/host/loader_attach.h"

#include "platform/host/loader_channel.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::host {

namespace {

// Copying is disabled because a second owner would unmap the segment and close the channel twice.
class MappedLoader final : public Loader {
public:
    MappedLoader(LoaderSegment* seg, int channel) : seg_(seg), channel_(channel) {}
    ~MappedLoader() override {
        if (channel_ >= 0) ::close(channel_);
        ::munmap(seg_, sizeof(LoaderSegment));
    }
    MappedLoader(const MappedLoader&) = delete;
    MappedLoader& operator=(const MappedLoader&) = delete;

    LoaderSegment& segment() override { return *seg_; }

    int runNow() override {
        if (channel_ < 0) return -1;
        return requestResidentRun(channel_);
    }

private:
    LoaderSegment* seg_;
    int channel_;
};

// The whole text must be a non-negative decimal number: "7" gives 7, while "7x", "-1" and an empty
// string give -1.
int parseFd(const char* text) {
    if (text == nullptr) return -1;
    int fd = -1;
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, fd);
    if (ec != std::errc{} || p != end || fd < 0) return -1;
    return fd;
}

}  // namespace

std::unique_ptr<Loader> attachLoader(bool* loaderGaveUp) {
    if (loaderGaveUp != nullptr) *loaderGaveUp = false;
    const int fd = parseFd(std::getenv(std::string(kLoaderFdVariable).c_str()));
    if (fd < 0) return nullptr;
    struct stat st {};
    // The size is checked before mapping, since touching pages past the end of a file raises
    // SIGBUS.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size < static_cast<off_t>(sizeof(LoaderSegment)))
        return nullptr;
    void* p = ::mmap(nullptr, sizeof(LoaderSegment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* seg = static_cast<LoaderSegment*>(p);
    const LoaderPrivate& priv = seg->priv();
    if (!seg->hasSignature() ||
        std::memcmp(priv.magic.data(), kLoaderPrivateMagic.data(), kLoaderPrivateMagic.size()) != 0 ||
        priv.loaderPid != ::getppid()) {
        ::munmap(p, sizeof(LoaderSegment));
        return nullptr;
    }
    // The segment stays mapped; the descriptor is no longer needed.
    ::close(fd);
    int channel = priv.channelFd;
    // The number comes from the segment, so it counts only if it is open in this process. Without
    // a channel the wait is skipped and runNow returns -1.
    if (channel >= 0 && ::fcntl(channel, F_GETFD) < 0) channel = -1;
    if (channel >= 0) ::fcntl(channel, F_SETFD, FD_CLOEXEC);
    auto loader = std::make_unique<MappedLoader>(seg, channel);
    if (channel >= 0 && !waitSegmentReady(channel)) {
        if (loaderGaveUp != nullptr) *loaderGaveUp = true;
        return nullptr;
    }
    return loader;
}

}  // namespace vx::host
