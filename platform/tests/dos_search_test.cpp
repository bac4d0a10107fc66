// Searches that stay open while the program changes the directories they walk: a recursive delete
// or move runs a search in every subdirectory while the searches of the directories above wait,
// and each waiting search must go on exactly where it stood. Paths resolved again after their
// directories were changed, by this run or by other programs, lead where the host now says.
#include "platform/host/host_dos.h"
#include "platform/host/drive_table.h"
#include "platform/tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx::host {
namespace {

namespace fs = std::filesystem;

class DosOpenSearch : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<DosState>();
        initDosState(*state, root);
        std::string error;
        ASSERT_TRUE(addDriveSpec(*state, "D=" + root, error)) << error;
        dos = std::make_unique<HostDos>(*state, profile);
    }
    void TearDown() override {
        dos.reset();
    }
    void file(const std::string& rel) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << "x";
    }
    // A directory of `dirs` subdirectories (each with two files and a subdirectory holding one
    // file) and `files` files.
    void wideTree(const std::string& rel, int dirs, int files) {
        char name[32];
        for (int i = 0; i < dirs; ++i) {
            std::snprintf(name, sizeof name, "/d%03d", i);
            file(rel + name + "/a");
            file(rel + name + "/b");
            file(rel + name + "/inner/c");
        }
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "/f%03d", i);
            file(rel + name);
        }
    }
    // Walks path as a recursive delete does: each entry is dealt with as soon as the search
    // finds it, a subdirectory by a nested walk before it is removed.
    DosError removeTree(const std::string& path) {
        DosFindRecord r{};
        DosStatus s = dos->findFirst(path + "\\*.*", 0x16, r);
        while (ok(s)) {
            const std::string name = r.name;
            if (name != "." && name != "..") {
                const std::string full = path + "\\" + name;
                if (r.attr & DA_DIRECTORY) {
                    if (const DosError e = removeTree(full); e != DosError::None) return e;
                    if (const DosStatus d = dos->removeDirectory(full, false); !ok(d)) return d;
                } else if (const DosStatus d = dos->deleteFile(full, false); !ok(d)) {
                    return d;
                }
            }
            s = dos->findNext(r);
        }
        return s == DosError::NoMoreFiles ? DosError::None : s;
    }
    // Every name a search of pattern finds; `each` runs after every entry found.
    std::vector<std::string> walk(const std::string& pattern, const std::function<void(const DosFindRecord&)>& each) {
        std::vector<std::string> out;
        DosFindRecord r{};
        DosStatus s = dos->findFirst(pattern, 0x16, r);
        while (ok(s)) {
            out.emplace_back(r.name);
            each(r);
            s = dos->findNext(r);
        }
        EXPECT_EQ(s, DosError::NoMoreFiles) << pattern;
        return out;
    }
    std::size_t entriesIn(const std::string& rel) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(root + "/" + rel), fs::directory_iterator()));
    }

    ScratchDir scratch{"vxsearch"};
    const std::string root = scratch.path();
    MachineProfile profile;
    std::unique_ptr<DosState> state;
    std::unique_ptr<HostDos> dos;
};

TEST_F(DosOpenSearch, RecursiveDeleteOfAWideTree) {
    struct Case {
        int dirs, files;
    } cases[] = {{60, 0}, {40, 100}, {3, 5}};
    for (const auto& c : cases) {
        wideTree("t", c.dirs, c.files);
        EXPECT_EQ(removeTree("D:\\T"), DosError::None) << c.dirs << " directories, " << c.files << " files";
        EXPECT_EQ(entriesIn("t"), 0u) << c.dirs << " directories, " << c.files << " files";
        EXPECT_TRUE(ok(dos->removeDirectory("D:\\T", false)));
    }
}

// A move out of a directory: every entry found is renamed into another directory after a nested
// search of it, as a move of a directory tree looks into each subdirectory first.
TEST_F(DosOpenSearch, MoveOutOfADirectoryWhileNestedSearchesRun) {
    wideTree("src", 40, 100);
    file("dst/keep");
    std::set<std::string> moved;
    const auto found = walk("D:\\SRC\\*.*", [&](const DosFindRecord& r) {
        const std::string name = r.name;
        if (name == "." || name == "..") return;
        if (r.attr & DA_DIRECTORY) {
            walk("D:\\SRC\\" + name + "\\*.*", [&](const DosFindRecord& inner) {
                if (inner.attr & DA_DIRECTORY && std::string(inner.name) == "INNER")
                    walk("D:\\SRC\\" + name + "\\INNER\\*.*", [](const DosFindRecord&) {});
            });
        }
        EXPECT_TRUE(ok(dos->rename("D:\\SRC\\" + name, "D:\\DST\\" + name, false))) << name;
        EXPECT_TRUE(moved.insert(name).second) << name << " found twice";
    });
    EXPECT_EQ(moved.size(), 140u);
    EXPECT_EQ(entriesIn("src"), 0u);
    EXPECT_EQ(entriesIn("dst"), 141u);
    EXPECT_EQ(found.size(), 142u);  // with "." and ".."
}

// Renames within the directory being searched: each file takes a name that sorts after all the
// others. The search finds every original name once and none of the new ones, however many
// other searches run between its steps; a file another program deletes before the search
// reaches it is not found.
TEST_F(DosOpenSearch, RenamesAndOtherProgramsChangesDuringALongSearch) {
    wideTree("w", 0, 50);  // f000 .. f049
    constexpr int kOthers = 70;  // more directories than the listings kept at a time
    for (int i = 0; i < kOthers; ++i) file("other/p" + std::to_string(i) + "/o");
    struct Case {
        int searchesBetween;
        std::size_t heldEntries;  // 0: waiting searches give their listings up at once
    } cases[] = {{0, 200000}, {1, 200000}, {40, 200000}, {40, 0}, {300, 0}, {1400, 200000}};
    char from = 'F';
    int probe = 0;
    for (const auto& c : cases) {
        const char to = from == 'F' ? 'G' : 'F';
        dos->boundSearchListings(c.heldEntries);
        std::vector<std::string> found;
        walk("D:\\W\\*.*", [&](const DosFindRecord& r) {
            const std::string name = r.name;
            if (name == "." || name == "..") return;
            for (int i = 0; i < c.searchesBetween; ++i) {
                DosFindRecord other{};
                const std::string dir = "D:\\OTHER\\P" + std::to_string(probe++ % kOthers);
                ASSERT_TRUE(ok(dos->findFirst(dir + "\\*.*", 0, other)));  // left open
            }
            if (name.substr(1) == "009") fs::remove(root + "/w/" + char(from | 0x20) + "011");
            EXPECT_TRUE(ok(dos->rename("D:\\W\\" + name, "D:\\W\\" + std::string(1, to) + name.substr(1), false))) << name;
            found.push_back(name);
        });
        std::vector<std::string> expected;
        char name[8];
        for (int i = 0; i < 50; ++i) {
            if (i == 11) continue;
            std::snprintf(name, sizeof name, "%c%03d", from, i);
            expected.emplace_back(name);
        }
        EXPECT_EQ(found, expected) << c.searchesBetween << " searches between steps, " << c.heldEntries << " held";
        EXPECT_EQ(entriesIn("w"), 49u);
        file(std::string("w/") + char(to | 0x20) + "011");  // back for the next case
        from = to;
    }
}

// Each step changes the directories of one path; the path is used before and after.
TEST_F(DosOpenSearch, PathsFollowChangedDirectories) {
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    };
    auto content = [&](const std::string& path) -> std::string {
        auto h = dos->open(path, OPEN_READ);
        if (!h) return "error " + std::to_string(static_cast<int>(h.error()));
        std::uint8_t buf[64];
        auto n = dos->read(*h, buf);
        dos->close(*h);
        return n ? std::string(reinterpret_cast<char*>(buf), *n) : "read error";
    };
    write("a/b/f.txt", "first");
    const std::string path = "D:\\A\\B\\F.TXT";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string expected;
    } steps[] = {
        {"unchanged", [] {}, "first"},
        {"this run renames the directory and makes a new one of its name",
         [&] {
             ASSERT_TRUE(ok(dos->rename("D:\\A\\B", "D:\\A\\C", false)));
             ASSERT_TRUE(ok(dos->makeDirectory("D:\\A\\b", true)));  // host name "b"
             auto h = dos->create(path, 0);
             ASSERT_TRUE(static_cast<bool>(h));
             const std::string text = "second";
             dos->write(*h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
             dos->close(*h);
         },
         "second"},
        {"another program does the same",
         [&] {
             fs::rename(root + "/a/b", root + "/a/old");
             write("a/b/f.txt", "third");
         },
         "third"},
        {"another program renames a directory on the way", [&] { fs::rename(root + "/a", root + "/x"); }, "error 3"},
        {"another program brings it back", [&] { fs::rename(root + "/x", root + "/a"); }, "third"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(content(path), step.expected) << step.what;
    }
    // A directory another program replaced by a link to another directory: nothing is deleted
    // through the link.
    fs::remove_all(root + "/a/b");
    fs::create_directory_symlink(root + "/a/old", root + "/a/b");
    EXPECT_EQ(content(path), "second");
    EXPECT_EQ(dos->deleteFile(path, false), DosError::AccessDenied);
    EXPECT_TRUE(fs::exists(root + "/a/old/F.TXT"));  // as this run made it
}

}  // namespace
}  // namespace vx::host
