/*
 * Sets up a DOS machine over a FAT image file, with the sector editor hooked into the directory
 * reader, and gives tests a second view of the same image. makeDrive() makes the image and calls
 * mount(), which builds the object chain; read() then loads window 0 through it. The mtools
 * helpers and patchImage() change the image file itself, past the mounted machine. slotOffset()
 * and diskSlots() read that file directly and follow the FAT with their own arithmetic, so a test
 * can compare the editor's result with what is on disk.
 */
#include "launcher/sectors/tests/sector_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vx::sectors_testing {
namespace {

// Builds a little-endian number from its highest byte down: bytes 00 02 give 0x02 << 8 | 0x00 =
// 512. The range at .. at + bytes must lie inside b.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The geometry of the image as its boot sector gives it.
struct Geometry {
    std::uint32_t bps, spc, reserved, fats, rootEntries, fatSize, rootSector, dataSector;
    bool fat32, fat12;
    explicit Geometry(const std::vector<std::uint8_t>& b) {
        bps = le(b, 11, 2);
        spc = b[13];
        reserved = le(b, 14, 2);
        fats = b[16];
        rootEntries = le(b, 17, 2);
        fatSize = le(b, 22, 2);
        // FAT32 leaves the 16-bit FAT size at zero and keeps a 32-bit one at offset 36, so the
        // zero itself tells the type.
        fat32 = fatSize == 0;
        if (fat32) fatSize = le(b, 36, 4);
        rootSector = reserved + fats * fatSize;
        // Rounds the root directory up to whole sectors: 224 entries take 7168 bytes, 14 sectors
        // of 512. With no root entries, as on FAT32, the data starts at rootSector.
        dataSector = rootSector + (rootEntries * 32 + bps - 1) / bps;
        std::uint32_t total = le(b, 19, 2);
        if (total == 0) total = le(b, 32, 4);
        // The number of clusters decides between FAT12 and FAT16; 4085 is the first FAT16 count.
        fat12 = !fat32 && (total - dataSector) / spc < 4085;
    }
    std::uint32_t next(const std::vector<std::uint8_t>& b, std::uint32_t c) const {
        const std::size_t fat = std::size_t{reserved} * bps;
        if (fat32) return le(b, fat + c * 4, 4) & 0x0FFFFFFF;
        if (!fat12) return le(b, fat + c * 2, 2);
        // Two FAT12 entries share three bytes. Cluster 2 is the low 12 bits of the word at byte 3,
        // cluster 3 the high 12 bits of the word at byte 4.
        const std::uint32_t w = le(b, fat + c * 3 / 2, 2);
        return (c & 1) ? w >> 4 : w & 0xFFF;
    }
    bool end(std::uint32_t c) const { return c < 2 || c >= (fat32 ? 0x0FFFFFF8u : fat12 ? 0xFF8u : 0xFFF8u); }
};

}  // namespace

std::string slotName(const FileEntry& e) {
    if (e.attr == ATTR_LONGNAME) return ">";
    std::string n(reinterpret_cast<const char*>(e.name), 8);
    std::string x(reinterpret_cast<const char*>(e.ext), 3);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    while (!x.empty() && x.back() == ' ') x.pop_back();
    return x.empty() ? n : n + "." + x;
}

SectorTest::SectorTest() : cfg(ConfigArea::start()) {
    cfg.set_X_mask(0x1F);
    attachWindowLists(state);
    for (std::size_t w = 0; w < kWindowCount; ++w) {
        state.windows[w].mask.assign("*.*");
        cfg.X_tree()[w] = 0;
    }
    work.assign(256 * 1024, 0);
}

void SectorTest::makeDrive(ImageKind kind, const std::string& profile) {
    static_cast<void>(std::remove((box.dir() + "/disk.img").c_str()));
    image = box.makeImage(kind, "disk.img");
    // Kept because each later mount() parses the profile again.
    profileText = profile;
    mount();
}

// Drops the old objects in the reverse of their building order, as the later ones are built on
// references to the earlier ones. The new CountingDos starts with no recorded calls and with locks
// allowed.
void SectorTest::mount() {
    hooks.reset();
    editor.reset();
    reader.reset();
    files.reset();
    dos.reset();
    machine.reset();
    const MachineProfile p = parseMachineProfile(profileText);
    machine = std::make_unique<Machine>(image, "", p);
    dos = std::make_unique<CountingDos>(*machine->dos);
    state.dosMajor = p.dosMajor;
    state.dosMinor = p.dosMinor;
    state.systemFlags = 0;
    if (p.windows) state.systemFlags |= SF_WINDOWS;
    // Long names need Windows 4.00 or later that is not NT; an older Windows profile gets
    // SF_WINDOWS alone.
    if (p.windows && p.windowsVersion >= 0x0400 && !p.windowsNt) state.systemFlags |= SF_LONG_NAMES;
    files = std::make_unique<FileSystem>(state, *dos, loader, screen, keys);
    reader = std::make_unique<DirectoryReader>(state, *dos, *files, keys);
    editor = std::make_unique<SectorEditor>(state, *dos, ui);
    editor->setWorkBuffer(work);
    hooks = std::make_unique<SectorPanelHooks>(plainHooks, *editor);
    reader->setHooks(hooks.get());
}

void SectorTest::mcopy(const std::vector<std::string>& names, const std::string& dir, const std::string& content) {
    const std::string src = box.dir() + "/src";
    // Clears the source directory so that files of an earlier call do not linger there.
    host::fat::testing::run("rm -rf " + host::fat::testing::quote(src) + " && mkdir -p " +
                            host::fat::testing::quote(src));
    std::string args;
    for (const auto& n : names) {
        std::ofstream(src + "/" + n, std::ios::binary) << content;
        args += " " + host::fat::testing::quote(src + "/" + n);
    }
    int status = 0;
    const std::string out = box.mtool("mcopy", image, "-D o" + args + " ::/" + dir + "/", &status);
    ASSERT_EQ(status, 0) << out;
}

std::string SectorTest::mtool(const std::string& tool, const std::string& args) {
    int status = 0;
    const std::string out = box.mtool(tool, image, args, &status);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0) << tool << " " << args << ": " << out;
    return out;
}

int SectorTest::read(const std::string& path, std::uint16_t page) {
    state.currentWindow = 0;
    Window& w = win();
    w.path.assign(path);
    w.panel.pageNumber = page;
    w.top = 0;
    w.cursor = 0;
    int r = reader->readDirectory();
    w.cutCount = 0;
    // Erasing orphans changes the directory, so the window is read a second time to match it.
    if (r == 0 && hooks->eraseOrphans()) r = reader->readDirectory();
    // An empty list still gets last = 0, from max(0, 1) - 1; five visible slots give 4.
    w.last = static_cast<std::int16_t>(std::max<int>(w.panel.visibleCount, 1) - 1);
    return r;
}

std::vector<std::string> SectorTest::slotNames(std::size_t from, std::size_t to) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i) out.push_back(slotName(state.windows[0].entries[i]));
    return out;
}

std::size_t SectorTest::cursorOn(const std::string& name) {
    for (std::size_t i = 0; i < kMaxEntries; ++i) {
        if (slotName(win().entries[i]) == name && win().entries[i].attr != ATTR_LONGNAME) {
            // With top at 0 the cursor equals the slot index. When no slot matches, the test fails
            // and the cursor stays where it was.
            win().top = 0;
            win().cursor = static_cast<std::int16_t>(i);
            return i;
        }
    }
    ADD_FAILURE() << "no slot " << name;
    return 0;
}

std::size_t SectorTest::slotOffset(std::uint32_t cluster, std::size_t slot) {
    const auto b = fileBytes(image);
    const Geometry g(b);
    // The FAT12/16 root is one contiguous area before the data, so no chain is followed.
    if (cluster == 0 && !g.fat32) return std::size_t{g.rootSector} * g.bps + slot * 32;
    if (cluster == 0) cluster = le(b, 44, 4);
    const std::size_t perCluster = std::size_t{g.spc} * g.bps / 32;
    // With 64 slots to a cluster, slot 70 is slot 6 of the second cluster. The slot must lie
    // within the directory's chain.
    while (slot >= perCluster) {
        cluster = g.next(b, cluster);
        slot -= perCluster;
    }
    // Cluster numbers start at 2, so cluster 2 is the first one of the data area.
    return (std::size_t{g.dataSector} + std::size_t{cluster - 2} * g.spc) * g.bps + slot * 32;
}

std::vector<FileEntry> SectorTest::diskSlots(std::uint32_t cluster, std::size_t count) {
    const auto b = fileBytes(image);
    std::vector<FileEntry> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = slotOffset(cluster, i);
        std::memcpy(&out[i], b.data() + at, 32);
    }
    return out;
}

void SectorTest::patchImage(std::size_t offset, std::uint8_t value) {
    // Opening with both in and out keeps the contents; out alone would truncate the image.
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(static_cast<char>(value));
}

std::vector<std::string> SectorTest::mdirNames(const std::string& dir) {
    const auto all = box.mdirListing(image);
    const auto it = all.find(dir);
    return it == all.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace vx::sectors_testing
