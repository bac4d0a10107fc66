// Bases for DOS services in tests. DosStub answers every service as a DOS without it would:
// "invalid function", failed FCB calls, no memory, no vectors; a fake derives from it and
// overrides only the services it plays. DosForwarder passes every service to another DOS; a
// wrapper derives from it and overrides only the services it changes. A service added to vx::Dos
// gets its answer here once, not in every fake.
#pragma once

#include "platform/dos.h"

namespace vx {

// Test base whose members answer without looking at their arguments and keep no state, so the
// order of calls does not matter and a fake sees a service work only where it overrides it.
// Services that DosForwarder passes on but that are not overridden here, such as resetDisk,
// lockVolume and programSegment, come from Dos itself. The override on each member turns a changed
// signature in Dos into a compile error instead of a stray overload.
class DosStub : public Dos {
public:
    // Reports 26 drives, A: to Z:, whatever drive is asked for. Nothing is stored, so currentDrive
    // still answers 2 after a selectDrive(0); a fake that follows drive changes has to override
    // both.
    std::uint8_t selectDrive(std::uint8_t) override { return 26; }
    std::uint8_t currentDrive() const override { return 2; }  // C:
    // The error converts to a DosResult that holds no value, so a caller has to test the result
    // before it reads the string.
    DosResult<std::string> currentDirectory(std::uint8_t, bool) override { return DosError::InvalidFunction; }
    DosResult<DiskFree> diskFree(std::uint8_t) override { return DosError::InvalidFunction; }
    DosResult<bool> isRemovable(std::uint8_t) override { return DosError::InvalidFunction; }

    DosStatus changeDirectory(std::string_view, bool) override { return DosError::InvalidFunction; }
    DosStatus makeDirectory(std::string_view, bool) override { return DosError::InvalidFunction; }
    DosStatus removeDirectory(std::string_view, bool) override { return DosError::InvalidFunction; }

    // A search fails with "invalid function", which is not the same as finding no file: code that
    // should see an empty directory needs a fake that overrides this. The record is left
    // untouched.
    DosStatus findFirst(std::string_view, std::uint8_t, DosFindRecord&) override { return DosError::InvalidFunction; }
    DosStatus findNext(DosFindRecord&) override { return DosError::InvalidFunction; }
    // No search handle is ever given out here, so a fake that overrides this one needs its own
    // longFindNext and longFindClose as well, which otherwise refuse its handle.
    DosResult<std::uint16_t> longFindFirst(std::string_view, std::uint8_t, std::uint8_t, bool,
                                           DosLongFindRecord&) override {
        return DosError::InvalidFunction;
    }
    DosStatus longFindNext(std::uint16_t, bool, DosLongFindRecord&) override { return DosError::InvalidFunction; }
    DosStatus longFindClose(std::uint16_t) override { return DosError::InvalidFunction; }

    // The ways to get a file handle all fail, and read, write, seek and close refuse any handle
    // number. A fake that opens files therefore overrides the open call together with the handle
    // calls its test goes through.
    DosResult<std::uint16_t> open(std::string_view, std::uint8_t) override { return DosError::InvalidFunction; }
    DosResult<std::uint16_t> create(std::string_view, std::uint8_t) override { return DosError::InvalidFunction; }
    DosResult<std::uint16_t> createNew(std::string_view, std::uint8_t) override { return DosError::InvalidFunction; }
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view, std::uint8_t, std::uint8_t, std::uint16_t,
                                               bool) override {
        return DosError::InvalidFunction;
    }
    DosStatus deleteFile(std::string_view, bool) override { return DosError::InvalidFunction; }
    DosStatus rename(std::string_view, std::string_view, bool) override { return DosError::InvalidFunction; }
    DosResult<std::uint16_t> getAttributes(std::string_view, bool) override { return DosError::InvalidFunction; }
    DosStatus setAttributes(std::string_view, std::uint16_t, bool) override { return DosError::InvalidFunction; }

    // The buffer is not written, so after the error it still holds what the caller had in it.
    DosResult<std::uint16_t> read(std::uint16_t, std::span<std::uint8_t>) override { return DosError::InvalidFunction; }
    DosResult<std::uint16_t> write(std::uint16_t, std::span<const std::uint8_t>) override {
        return DosError::InvalidFunction;
    }
    DosResult<std::uint32_t> seek(std::uint16_t, std::uint32_t, SeekOrigin) override {
        return DosError::InvalidFunction;
    }
    DosStatus close(std::uint16_t) override { return DosError::InvalidFunction; }
    DosResult<DosDateTime> getFileTime(std::uint16_t) override { return DosError::InvalidFunction; }
    DosStatus setFileTime(std::uint16_t, DosDateTime) override { return DosError::InvalidFunction; }

    // Nothing parsed: status 0, no bytes consumed, the FCB as it was.
    ParseResult parseFileName(std::string_view, std::uint8_t, FcbName&) override { return {}; }

    // FFh is the failure status of an FCB call, given as a plain byte instead of a DosStatus. The
    // name is a reference to exactly 11 characters, 8 of name and 3 of extension, with no room for
    // a NUL, so it must not be handled as a C string.
    std::uint8_t fcbCreateVolume(std::uint8_t, const char (&)[11]) override { return 0xFF; }
    std::uint8_t fcbDeleteVolume(std::uint8_t, const char (&)[11]) override { return 0xFF; }
    std::uint8_t fcbRenameVolume(std::uint8_t, const char (&)[11], const char (&)[11]) override { return 0xFF; }

    DosResult<MemoryBlock> allocate(std::uint16_t, std::uint16_t& largest) override {
        // Set even though the call fails: DOS programs commonly ask for too much on purpose and
        // then retry with the largest size reported. Zero tells them there is nothing to retry
        // with, where an unset variable would send them on with a random size.
        largest = 0;
        return DosError::NotEnoughMemory;
    }
    // As allocate never hands out a segment, any segment passed here or to resizeBlock is unknown,
    // hence "invalid block" and not "invalid function".
    DosStatus freeBlock(std::uint16_t) override { return DosError::InvalidBlock; }
    DosStatus resizeBlock(std::uint16_t, std::uint16_t, std::uint16_t& largest) override {
        largest = 0;
        return DosError::InvalidBlock;
    }
    // Null for every segment, so a fake whose allocate succeeds has to override this too before
    // its caller can reach the block.
    std::uint8_t* memoryAt(std::uint16_t, std::size_t) override { return nullptr; }

    FarPtr getVector(std::uint8_t) const override { return {}; }
    // The handler is dropped, and getVector goes on returning a value-initialized FarPtr. A test
    // that installs a vector and reads it back needs both overridden.
    void setVector(std::uint8_t, FarPtr) override {}
    const std::uint8_t* bytesAt(FarPtr, std::size_t) const override { return nullptr; }
    // No Unicode converter is resident.
    DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t>, std::span<std::uint8_t>) const override {
        // The output span stays unwritten, and there is no byte count to read.
        return DosError::InvalidFunction;
    }

    DosResult<std::string> hostPathOf(std::string_view) override { return DosError::InvalidFunction; }
    DosResult<std::string> dosPathOf(std::string_view, bool) override { return DosError::InvalidFunction; }
};

// Wrapper base that hands arguments, results and output references through unchanged. Calls the
// inner DOS makes to its own services do not come back through the wrapper: overriding open, for
// example, does not affect an extendedOpen that the inner DOS carries out. A wrapper that must
// catch both overrides both.
class DosForwarder : public Dos {
public:
    // Only a reference is kept: the inner DOS is not owned and must outlive the wrapper. Copies of
    // a wrapper share the same inner DOS.
    explicit DosForwarder(Dos& inner) : inner_(inner) {}
    // Gives a non-const Dos even from a const wrapper, since constness does not reach through a
    // reference member. An override can use it to call the unchanged service.
    Dos& inner() const { return inner_; }

    std::uint8_t selectDrive(std::uint8_t d) override { return inner_.selectDrive(d); }
    std::uint8_t currentDrive() const override { return inner_.currentDrive(); }
    DosResult<std::string> currentDirectory(std::uint8_t d, bool l) override { return inner_.currentDirectory(d, l); }
    DosResult<DiskFree> diskFree(std::uint8_t d) override { return inner_.diskFree(d); }
    DosResult<bool> isRemovable(std::uint8_t d) override { return inner_.isRemovable(d); }
    // DosStub has no override for this and some of the services below, but they must be forwarded
    // here: a service with a default body in Dos that was left out would still compile, and would
    // answer from that default instead of from the inner DOS.
    DosResult<DosDriveParameters> driveParameters(std::uint8_t d) override { return inner_.driveParameters(d); }
    DosResult<DosExtendedDriveParameters> extendedDriveParameters(std::uint8_t d) override {
        return inner_.extendedDriveParameters(d);
    }
    void resetDisk() override { inner_.resetDisk(); }
    CdromDrives cdromDrives() const override { return inner_.cdromDrives(); }
    bool isDirectoryLink(std::string_view p) override { return inner_.isDirectoryLink(p); }

    DosStatus changeDirectory(std::string_view p, bool l) override { return inner_.changeDirectory(p, l); }
    DosStatus makeDirectory(std::string_view p, bool l) override { return inner_.makeDirectory(p, l); }
    DosStatus removeDirectory(std::string_view p, bool l) override { return inner_.removeDirectory(p, l); }

    // The caller's own record goes to the inner DOS in both calls, so anything kept in it between
    // findFirst and findNext is preserved.
    DosStatus findFirst(std::string_view p, std::uint8_t a, DosFindRecord& r) override { return inner_.findFirst(p, a, r); }
    DosStatus findNext(DosFindRecord& r) override { return inner_.findNext(r); }
    // The search handle is the inner DOS's own number, and longFindNext and longFindClose pass it
    // back as it is. A wrapper that gives out handles of its own has to translate them in all
    // three.
    DosResult<std::uint16_t> longFindFirst(std::string_view p, std::uint8_t a, std::uint8_t q, bool t,
                                           DosLongFindRecord& r) override {
        return inner_.longFindFirst(p, a, q, t, r);
    }
    DosStatus longFindNext(std::uint16_t h, bool t, DosLongFindRecord& r) override { return inner_.longFindNext(h, t, r); }
    DosStatus longFindClose(std::uint16_t h) override { return inner_.longFindClose(h); }

    // File handles are likewise those of the inner DOS. A wrapper that changes the numbers must do
    // so in every call that returns or takes one, from open to setFileTime.
    DosResult<std::uint16_t> open(std::string_view p, std::uint8_t m) override { return inner_.open(p, m); }
    DosResult<std::uint16_t> create(std::string_view p, std::uint8_t a) override { return inner_.create(p, a); }
    DosResult<std::uint16_t> createNew(std::string_view p, std::uint8_t a) override { return inner_.createNew(p, a); }
    DosResult<ExtendedOpenResult> extendedOpen(std::string_view p, std::uint8_t m, std::uint8_t a, std::uint16_t act,
                                               bool l) override {
        return inner_.extendedOpen(p, m, a, act, l);
    }
    DosStatus deleteFile(std::string_view p, bool l) override { return inner_.deleteFile(p, l); }
    DosStatus rename(std::string_view f, std::string_view t, bool l) override { return inner_.rename(f, t, l); }
    DosResult<std::uint16_t> getAttributes(std::string_view p, bool l) override { return inner_.getAttributes(p, l); }
    DosStatus setAttributes(std::string_view p, std::uint16_t a, bool l) override { return inner_.setAttributes(p, a, l); }

    // The span refers to the caller's buffer, so the inner DOS fills it directly and no copy is
    // made here.
    DosResult<std::uint16_t> read(std::uint16_t h, std::span<std::uint8_t> b) override { return inner_.read(h, b); }
    DosResult<std::uint16_t> write(std::uint16_t h, std::span<const std::uint8_t> d) override { return inner_.write(h, d); }
    DosResult<std::uint32_t> seek(std::uint16_t h, std::uint32_t o, SeekOrigin s) override { return inner_.seek(h, o, s); }
    DosStatus close(std::uint16_t h) override { return inner_.close(h); }
    DosResult<DosDateTime> getFileTime(std::uint16_t h) override { return inner_.getFileTime(h); }
    DosStatus setFileTime(std::uint16_t h, DosDateTime s) override { return inner_.setFileTime(h, s); }

    ParseResult parseFileName(std::string_view t, std::uint8_t f, FcbName& n) override {
        return inner_.parseFileName(t, f, n);
    }

    std::uint8_t fcbCreateVolume(std::uint8_t d, const char (&n)[11]) override { return inner_.fcbCreateVolume(d, n); }
    std::uint8_t fcbDeleteVolume(std::uint8_t d, const char (&n)[11]) override { return inner_.fcbDeleteVolume(d, n); }
    std::uint8_t fcbRenameVolume(std::uint8_t d, const char (&o)[11], const char (&n)[11]) override {
        return inner_.fcbRenameVolume(d, o, n);
    }

    // Several parameters are integers that convert to one another without an error, so a swapped
    // pair would still compile. The order here differs from that of extendedDiskIo below.
    DiskIoStatus absoluteDiskIo(bool w, std::uint8_t d, bool p, std::uint32_t s, std::uint16_t c,
                                std::span<std::uint8_t> b) override {
        return inner_.absoluteDiskIo(w, d, p, s, c, b);
    }
    DosStatus extendedDiskIo(std::uint8_t d, std::uint16_t m, std::uint32_t s, std::uint16_t c,
                             std::span<std::uint8_t> b) override {
        return inner_.extendedDiskIo(d, m, s, c, b);
    }
    DosStatus lockVolume(std::uint8_t d, std::uint8_t l, std::uint16_t p) override { return inner_.lockVolume(d, l, p); }
    DosStatus unlockVolume(std::uint8_t d) override { return inner_.unlockVolume(d); }
    DosResult<std::uint16_t> lockFlagState(std::uint8_t d) override { return inner_.lockFlagState(d); }

    // The second argument is passed by reference, so the largest size the inner DOS reports
    // reaches the caller on failure too.
    DosResult<MemoryBlock> allocate(std::uint16_t p, std::uint16_t& l) override { return inner_.allocate(p, l); }
    DosStatus freeBlock(std::uint16_t s) override { return inner_.freeBlock(s); }
    DosStatus resizeBlock(std::uint16_t s, std::uint16_t p, std::uint16_t& l) override {
        return inner_.resizeBlock(s, p, l);
    }
    // The pointer comes straight from the inner DOS, which alone decides how long it stays valid.
    std::uint8_t* memoryAt(std::uint16_t s, std::size_t b) override { return inner_.memoryAt(s, b); }
    std::uint16_t programSegment() const override { return inner_.programSegment(); }

    FarPtr getVector(std::uint8_t n) const override { return inner_.getVector(n); }
    void setVector(std::uint8_t n, FarPtr h) override { inner_.setVector(n, h); }
    const std::uint8_t* bytesAt(FarPtr a, std::size_t b) const override { return inner_.bytesAt(a, b); }
    DosResult<std::size_t> convertUnicode(std::span<const std::uint16_t> t, std::span<std::uint8_t> o) const override {
        return inner_.convertUnicode(t, o);
    }

    DosResult<std::string> hostPathOf(std::string_view p) override { return inner_.hostPathOf(p); }
    DosResult<std::string> dosPathOf(std::string_view h, bool l) override { return inner_.dosPathOf(h, l); }

private:
    Dos& inner_;
};

}  // namespace vx
