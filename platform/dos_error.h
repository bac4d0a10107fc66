// DOS error codes and the small result type every platform service returns.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

namespace vx {

// The DOS extended error codes (interrupt 21h, 0-90) that the services report.
enum class DosError : std::uint8_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    ArenaTrashed = 7,
    NotEnoughMemory = 8,
    InvalidBlock = 9,
    BadEnvironment = 10,
    BadFormat = 11,
    InvalidAccess = 12,
    InvalidData = 13,
    InvalidDrive = 15,
    CurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteProtect = 19,
    BadUnit = 20,
    NotReady = 21,
    BadCommand = 22,
    Crc = 23,
    BadLength = 24,
    Seek = 25,
    NotDosDisk = 26,
    SectorNotFound = 27,
    OutOfPaper = 28,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    SharingViolation = 32,
    LockViolation = 33,
    WrongDisk = 34,
    FcbUnavailable = 35,
    SharingBufferExceeded = 36,
    HandleEof = 38,
    HandleDiskFull = 39,
    NotSupported = 50,
    FileExists = 80,
    CannotMake = 82,
    FailInt24 = 83,
    OutOfStructures = 84,
    AlreadyAssigned = 85,
    InvalidPassword = 86,
    InvalidParameter = 87,
    NetWriteFault = 88,
    SysCompNotLoaded = 90,
};

constexpr std::uint8_t code(DosError e) { return static_cast<std::uint8_t>(e); }

// A value or a DOS error code; never both, never neither.
template <class T>
class DosResult {
public:
    DosResult(T value) : v_(std::move(value)) {}
    DosResult(DosError error) : v_(error) {}

    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    DosError error() const { return ok() ? DosError::None : std::get<DosError>(v_); }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, DosError> v_;
};

// A service that returns nothing but success or an error code.
using DosStatus = DosError;
constexpr bool ok(DosStatus s) { return s == DosError::None; }

}  // namespace vx
