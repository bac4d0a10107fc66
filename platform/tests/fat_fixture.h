// Shared helpers of the image drive tests: images made by mkfs.fat and filled by mtools in a
// sandbox directory, the DOS services over them, and the views of the Linux tools to compare with.
#pragma once

#include "platform/dos_state.h"
#include "platform/host/fat/image_dos.h"
#include "platform/host/host_dos.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx::host::fat::testing {

enum class ImageKind { Floppy12, Fat16, Fat32 };
const char* kindName(ImageKind k);

// Runs a shell command; its standard output, and its exit status in status.
std::string run(const std::string& command, int* status = nullptr);
bool toolsPresent();
std::string quote(const std::string& s);

class ImageSandbox {
public:
    ImageSandbox();
    ~ImageSandbox();
    const std::string& dir() const { return dir_; }
    // A fresh image of the kind, labelled label when it is not empty.
    std::string makeImage(ImageKind kind, const std::string& name, const std::string& label = "");
    // A host file with the given content (UTF-8 name) in the sandbox.
    std::string hostFile(const std::string& name, const std::string& content);
    // mtools on an image ("mcopy", "mmd", ...) with arguments after "-i IMAGE".
    std::string mtool(const std::string& tool, const std::string& image, const std::string& args, int* status = nullptr);
    // mdir's recursive bare listing, grouped by directory ("" for the root), each name in order,
    // a directory with a trailing '/'.
    std::map<std::string, std::vector<std::string>> mdirListing(const std::string& image);
    // fsck.fat -n: empty when it has nothing to mend, else its report.
    std::string fsckComplaints(const std::string& image);

private:
    std::string dir_;
};

// The DOS machine with drive C: on the host root and X: on an image.
struct Machine {
    explicit Machine(const std::string& image, const std::string& options = "", MachineProfile profile = {});
    DosState state;
    MachineProfile profile;
    std::unique_ptr<HostDos> host;
    std::unique_ptr<ImageDos> dos;
};

// Our own listing of a whole drive through the long-name search, in the form of mdirListing
// (names converted from code page 932 to UTF-8).
std::map<std::string, std::vector<std::string>> ourListing(Dos& dos, char drive);

std::string toUtf8(const std::string& cp932);
std::string toCp932(const std::string& utf8);

// Writes content to a new file on the machine, then reads it back by name.
void writeFile(Dos& dos, const std::string& path, const std::string& content, bool longNames = true);
std::string readFile(Dos& dos, const std::string& path, bool longNames = true);

}  // namespace vx::host::fat::testing
