/*
 * Makes FAT images with mkfs.fat, fills and reads them with mtools, and drives the same images
 * through the DOS services so that both views can be compared. Every external tool goes through
 * run, with paths quoted by quote. An ImageSandbox owns the temporary directory that holds the
 * images, so it has to outlive the machines and commands using them. mdirListing and ourListing
 * both produce a map from directory to names in UTF-8, which lets a test compare them with a plain
 * equality.
 */
#include "fat_fixture.h"

#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vx::host::fat::testing {

const char* kindName(ImageKind k) {
    switch (k) {
    case ImageKind::Floppy12: return "Floppy12";
    case ImageKind::Fat16: return "Fat16";
    case ImageKind::Fat32: return "Fat32";
    }
    return "?";
}

// status becomes -1 when the shell cannot be started or does not exit normally, so a caller
// testing for 0 sees both as failures.
std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool toolsPresent() {
    int status = 0;
    run("command -v mkfs.fat mcopy mdir mmd mattrib mdel mlabel mtype fsck.fat minfo >/dev/null 2>&1 || "
        "{ test -x /usr/sbin/mkfs.fat && test -x /usr/sbin/fsck.fat && command -v mcopy mdir >/dev/null; }",
        &status);
    return status == 0;
}

// Single quotes keep the shell from expanding anything inside; a quote in the text closes the
// string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

ImageSandbox::ImageSandbox() {
    char tmpl[] = "/tmp/vx-fat-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
}

ImageSandbox::~ImageSandbox() {
    // The prefix test keeps the /tmp fallback of the constructor from being deleted as a whole.
    if (dir_.rfind("/tmp/vx-fat-", 0) == 0) run("rm -rf " + quote(dir_));
}

std::string ImageSandbox::makeImage(ImageKind kind, const std::string& name, const std::string& label) {
    const std::string path = dir_ + "/" + name;
    std::string args;
    switch (kind) {
    // mkfs.fat counts in blocks of 1024 bytes: 1440 blocks are 1474560 bytes, a 1.44 MB floppy.
    case ImageKind::Floppy12: args = "-F 12 " + quote(path) + " 1440"; break;
    case ImageKind::Fat16: args = "-F 16 " + quote(path) + " 32768"; break;
    // One sector per cluster keeps the cluster count above the 65525 that FAT32 needs: 40000 KB
    // are 80000 sectors of 512 bytes.
    case ImageKind::Fat32: args = "-F 32 -s 1 " + quote(path) + " 40000"; break;
    }
    if (!label.empty()) args = "-n " + quote(label) + " " + args;
    int status = 0;
    // With -C mkfs.fat creates the file itself and refuses an existing one, so name must be new in
    // the sandbox.
    run("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " + args + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "mkfs.fat " << args;
    return path;
}

std::string ImageSandbox::hostFile(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is on file before a
    // tool opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// args reaches the shell as given, so callers quote names themselves. Error text is merged into
// the result and shows up in comparisons.
std::string ImageSandbox::mtool(const std::string& tool, const std::string& image, const std::string& args, int* status) {
    return run("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 " + tool + " -i " + quote(image) + " " + args +
                   " 2>&1",
               status);
}

std::map<std::string, std::vector<std::string>> ImageSandbox::mdirListing(const std::string& image) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(mtool("mdir", image, "-/ -b -a ::/"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("::/", 0) != 0) continue;
        // "::/SUBDIR/inner/" loses its prefix and final slash, then splits into parent "SUBDIR"
        // and name "inner", stored as "inner/". An empty directory gets no key of its own, as in
        // listInto.
        std::string path = line.substr(3);
        const bool isDir = !path.empty() && path.back() == '/';
        if (isDir) path.pop_back();
        const auto slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        out[parent].push_back(name + (isDir ? "/" : ""));
    }
    return out;
}

std::string ImageSandbox::fsckComplaints(const std::string& image) {
    int status = 0;
    const std::string out = run("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(image) + " 2>&1", &status);
    if (status == 0) return "";
    // A failure without output still yields text, because callers take an empty string as success.
    return out.empty() ? "fsck.fat exit " + std::to_string(status) : out;
}

Machine::Machine(const std::string& image, const std::string& options, MachineProfile p) : profile(p) {
    // The drive table must exist before X: is added, and ImageDos is built on the HostDos made
    // just before it. options carries its own leading comma, as in ",removable".
    initDosState(state, "/");
    std::string error;
    EXPECT_TRUE(addDriveSpec(state, "X=" + image + options, error)) << error;
    host = std::make_unique<HostDos>(state, profile);
    dos = std::make_unique<ImageDos>(*host, state, profile);
}

namespace {
std::string convert(const char* to, const char* from, const std::string& s) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = s, out(s.size() * 4 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // ol is the room left over: a two-byte CP932 character gets a buffer of 16, and if it becomes
    // three UTF-8 bytes, ol is 13 and the result is cut to 3.
    out.resize(out.size() - ol);
    return out;
}

void listInto(Dos& dos, const std::string& dosDir, const std::string& key,
              std::map<std::string, std::vector<std::string>>& out) {
    DosLongFindRecord r{};
    // 0x16 admits hidden, system and directory entries but not the volume label.
    auto h = dos.longFindFirst(dosDir + "\\*.*", 0x16, 0, true, r);
    if (!h) return;
    std::vector<std::pair<std::string, bool>> found;
    do {
        const std::string name = r.longName;
        // continue in a do-while still evaluates the condition, so the search moves on.
        if (name == "." || name == "..") continue;
        found.emplace_back(name, (r.attr & DA_DIRECTORY) != 0);
    } while (ok(dos.longFindNext(*h, true, r)));
    // Closing before the recursion keeps one search open at a time, however deep the tree is.
    dos.longFindClose(*h);
    for (const auto& [name, isDir] : found) out[key].push_back(toUtf8(name) + (isDir ? "/" : ""));
    for (const auto& [name, isDir] : found)
        if (isDir) listInto(dos, dosDir + "\\" + name, key.empty() ? toUtf8(name) : key + "/" + toUtf8(name), out);
}
}  // namespace

std::string toUtf8(const std::string& cp932) { return convert("UTF-8", "CP932", cp932); }
std::string toCp932(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }

std::map<std::string, std::vector<std::string>> ourListing(Dos& dos, char drive) {
    std::map<std::string, std::vector<std::string>> out;
    listInto(dos, std::string(1, drive) + ":", "", out);
    return out;
}

void writeFile(Dos& dos, const std::string& path, const std::string& content, bool longNames) {
    auto h = dos.extendedOpen(path, OPEN_READ_WRITE, 0, ACTION_CREATE | ACTION_TRUNCATE, longNames);
    ASSERT_TRUE(h.ok()) << path << " error " << int(code(h.error()));
    std::size_t at = 0;
    while (at < content.size()) {
        // 70000 bytes go out as 40000 and then 30000; empty content skips the loop and leaves an
        // empty file.
        const std::size_t n = std::min<std::size_t>(content.size() - at, 40000);
        auto w = dos.write(h->handle, std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(content.data()) + at, n));
        ASSERT_TRUE(w.ok());
        ASSERT_EQ(*w, n);
        at += n;
    }
    ASSERT_EQ(dos.close(h->handle), DosError::None);
}

std::string readFile(Dos& dos, const std::string& path, bool longNames) {
    auto h = dos.extendedOpen(path, OPEN_READ, 0, ACTION_OPEN, longNames);
    // The error comes back as text, so a comparison with the expected content fails and shows the
    // code.
    if (!h) return "<error " + std::to_string(code(h.error())) + ">";
    std::string out;
    std::uint8_t buf[30000];
    for (;;) {
        auto r = dos.read(h->handle, buf);
        // A read error ends the loop like the end of the file, returning the bytes gathered so
        // far.
        if (!r || *r == 0) break;
        out.append(reinterpret_cast<char*>(buf), *r);
    }
    dos.close(h->handle);
    return out;
}

}  // namespace vx::host::fat::testing
