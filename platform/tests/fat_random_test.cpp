// Random sequences of file and directory operations on image drives, checked against a model of
// the files and, after every stretch, against mtools, fsck.fat and a fresh machine on the image.
#include "fat_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vx::host::fat::testing {
namespace {

// A seeded random sequence runs against the Dos of a Machine on an image, and the outcome of each
// operation is predicted from an in-memory model of files and directories. The model is updated
// along with each operation, so later predictions depend on earlier steps. At intervals the image
// is checked from outside, the Machine is replaced by a new one, and names, contents and hidden
// flags are compared with the model. Files are keyed by indexes into the directory and name lists,
// so those indexes must stay stable.
class RandomOperationsTest : public ::testing::TestWithParam<ImageKind> {};

struct ModelDir {
    std::string path;  // DOS path, "X:" for the root
    std::size_t parent = 0;
    // Removed directories keep their slot with this cleared, because file keys and parent fields
    // hold indexes into the vector.
    bool alive = true;
};

TEST_P(RandomOperationsTest, ModelMtoolsAndFsckAgreeAfterEveryStretch) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.makeImage(GetParam(), "random.img");
    // Declared after the sandbox, so the machine is destroyed before it.
    auto m = std::make_unique<Machine>(image);

    std::vector<std::string> names = {"a.txt", "Readme.md", "UPPER.DAT", "lower.c", "x.y.z", ".hidden",
                                      toCp932("日本語ファイル.txt"), toCp932("ソース.cpp"), "12345678.123"};
    // These share their first letters and extension, so their short names need different numeric
    // tails.
    for (int i = 0; i < 6; ++i) names.push_back("a fairly long name number " + std::to_string(i) + ".text");
    // None of these equals a file name, so a file and a directory never compete for one path.
    const std::vector<std::string> dirNames = {"Dir One", toCp932("資料"), "SUB", "deeper directory"};

    std::vector<ModelDir> dirs = {{"X:", 0, true}};
    struct File {
        std::string content;
        bool hidden = false;
    };
    std::map<std::pair<std::size_t, std::size_t>, File> model;  // (dir, name) -> file
    // A fixed seed per image kind makes a failing sequence repeatable.
    std::mt19937 rng(0x5EED + static_cast<int>(GetParam()));
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto content = [&] {
        // Sizes include empty and one below, at and above 512.
        const std::size_t sizes[] = {0, 1, 511, 512, 513, 2048, 4097, 20000};
        std::string s(sizes[pick(8)], '\0');
        for (auto& c : s) c = static_cast<char>('a' + pick(26));
        return s;
    };
    // This ends because the root, index 0, is never removed.
    auto aliveDir = [&] {
        for (;;) {
            const std::size_t d = pick(dirs.size());
            if (dirs[d].alive) return d;
        }
    };
    auto path = [&](std::pair<std::size_t, std::size_t> k) { return dirs[k.first].path + "\\" + names[k.second]; };
    auto emptyDir = [&](std::size_t d) {
        for (const auto& [k, f] : model)
            if (k.first == d) return false;
        // Starts at 1 because the root names itself as parent and would otherwise count as its own
        // child.
        for (std::size_t i = 1; i < dirs.size(); ++i)
            if (dirs[i].alive && dirs[i].parent == d) return false;
        return true;
    };

    for (int step = 1; step <= 300; ++step) {
        // Taken anew each step, since a check at the end of a step replaces the machine and leaves
        // this reference dangling.
        Dos& dos = *m->dos;
        const auto key = std::make_pair(aliveDir(), pick(names.size()));
        const bool exists = model.count(key) != 0;
        switch (pick(8)) {
        case 0:
        case 1: {
            if (exists && model[key].hidden) break;  // create does not replace a hidden file
            const std::string c = content();
            writeFile(dos, path(key), c);
            model[key].content = c;
            break;
        }
        case 2:
            EXPECT_EQ(dos.deleteFile(path(key), true), exists ? DosError::None : DosError::FileNotFound) << path(key);
            model.erase(key);
            break;
        case 3: {
            const auto to = std::make_pair(aliveDir(), pick(names.size()));
            // The order matters: a file renamed to itself is also found by model.count(to), so
            // testing that first would wrongly expect AccessDenied.
            const DosError want = !exists ? DosError::FileNotFound
                                  : to == key ? DosError::None
                                  : model.count(to) ? DosError::AccessDenied
                                                    : DosError::None;
            EXPECT_EQ(dos.rename(path(key), path(to), true), want) << path(key) << " -> " << path(to);
            // For a rename onto itself, the copy and erase would drop the file from the model.
            if (want == DosError::None && to != key) {
                model[to] = model[key];
                model.erase(key);
            }
            break;
        }
        case 4: {
            if (!exists) break;
            // Append through a second open, after a seek to the end.
            const std::string more = content();
            auto opened = dos.extendedOpen(path(key), OPEN_READ_WRITE, 0, ACTION_OPEN, true);
            ASSERT_TRUE(opened.ok()) << path(key);
            const std::uint16_t h = opened->handle;
            // The position returned by the seek doubles as a check of the file size before the
            // append.
            ASSERT_EQ(dos.seek(h, 0, SeekOrigin::End).value(), model[key].content.size());
            ASSERT_EQ(dos.write(h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(more.data()),
                                                                 more.size()))
                          .value(),
                      more.size());
            ASSERT_EQ(dos.close(h), DosError::None);
            model[key].content += more;
            break;
        }
        case 5: {
            // The count includes the root and removed directories, so at most eleven are ever
            // made.
            if (dirs.size() >= 12) break;
            const std::size_t parent = key.first;
            const std::string p = dirs[parent].path + "\\" + dirNames[pick(dirNames.size())];
            bool taken = false;
            // A removed directory's path may be made again; it then gets a new index.
            for (const auto& d : dirs) taken = taken || (d.alive && d.path == p);
            EXPECT_EQ(dos.makeDirectory(p, true), taken ? DosError::AccessDenied : DosError::None) << p;
            if (!taken) dirs.push_back({p, parent, true});
            break;
        }
        case 6: {
            if (key.first == 0) break;
            const bool empty = emptyDir(key.first);
            EXPECT_EQ(dos.removeDirectory(dirs[key.first].path, true), empty ? DosError::None : DosError::AccessDenied)
                << dirs[key.first].path;
            // Only empty directories die, so no file key or live child refers to a dead one.
            if (empty) dirs[key.first].alive = false;
            break;
        }
        case 7: {
            if (!exists) break;
            File& f = model[key];
            f.hidden = !f.hidden;
            EXPECT_EQ(dos.setAttributes(path(key), f.hidden ? DA_HIDDEN | DA_ARCHIVE : DA_ARCHIVE, true), DosError::None);
            break;
        }
        }
        if (step % 30 != 0) continue;
        SCOPED_TRACE("after step " + std::to_string(step));
        // The old machine is still open here, so its changes must already be in the image.
        ASSERT_EQ(box.fsckComplaints(image), "");
        // A fresh machine reads only what is on the image.
        m = std::make_unique<Machine>(image);
        Dos& fresh = *m->dos;
        const auto ours = ourListing(fresh, 'X');
        ASSERT_EQ(box.mdirListing(image), ours);
        std::size_t files = 0, directories = 0;
        for (const auto& [dir, entries] : ours)
            for (const auto& e : entries) (e.back() == '/' ? directories : files) += 1;
        EXPECT_EQ(files, model.size());
        std::size_t aliveDirs = 0;
        for (const auto& d : dirs) aliveDirs += d.alive;
        // The root is alive but is not an entry in any listing.
        EXPECT_EQ(directories, aliveDirs - 1);
        for (const auto& [k, f] : model) {
            ASSERT_EQ(readFile(fresh, path(k)), f.content) << path(k);
            ASSERT_EQ(fresh.getAttributes(path(k), true).value() & DA_HIDDEN, f.hidden ? DA_HIDDEN : 0) << path(k);
        }
        // mtools reads the same bytes; a few files each time keep the run short.
        int checked = 0;
        for (const auto& [k, f] : model) {
            if (checked++ == 3) break;
            std::string mpath = "::/";
            // Drops "X:\", so "X:\SUB" gives "::/SUB/". The root path has only two characters, and
            // substr(3) would throw on it.
            if (k.first != 0) mpath += toUtf8(dirs[k.first].path.substr(3)) + "/";
            // Done after the UTF-8 conversion, because a CP932 trail byte can equal a backslash.
            for (auto& c : mpath)
                if (c == '\\') c = '/';
            mpath += toUtf8(names[k.second]);
            ASSERT_EQ(box.mtool("mtype", image, quote(mpath)), f.content) << mpath;
        }
    }
    // The sequence got somewhere: files and directories are left to compare.
    EXPECT_GE(model.size(), 5u);
    // The root and removed directories count too, so this means at least two were made.
    EXPECT_GE(dirs.size(), 3u);
}

// The kind's name becomes the test name suffix, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Kinds, RandomOperationsTest,
                         ::testing::Values(ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace vx::host::fat::testing
