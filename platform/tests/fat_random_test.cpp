// Random sequences of file operations on image drives, checked against a model of the files and
// against mtools and fsck.fat along the way.
#include "fat_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vx::host::fat::testing {
namespace {

class RandomOperationsTest : public ::testing::TestWithParam<ImageKind> {};

TEST_P(RandomOperationsTest, ModelMtoolsAndFsckAgreeAfterEveryStretch) {
    if (!toolsPresent()) GTEST_SKIP() << "mtools or dosfstools missing";
    ImageSandbox box;
    const std::string image = box.makeImage(GetParam(), "random.img");
    Machine m(image);
    Dos& dos = *m.dos;

    const std::vector<std::string> dirs = {"X:", "X:\\Dir One", "X:\\" + toCp932("資料")};
    std::vector<std::string> names = {"a.txt", "Readme.md", "UPPER.DAT", "lower.c", "x.y.z", ".hidden",
                                      toCp932("日本語ファイル.txt"), toCp932("ソース.cpp"), "12345678.123"};
    for (int i = 0; i < 6; ++i) names.push_back("a fairly long name number " + std::to_string(i) + ".text");
    ASSERT_EQ(dos.makeDirectory(dirs[1], true), DosError::None);
    ASSERT_EQ(dos.makeDirectory(dirs[2], true), DosError::None);

    std::map<std::pair<std::size_t, std::size_t>, std::string> model;  // (dir, name) -> content
    std::mt19937 rng(0x5EED + static_cast<int>(GetParam()));
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto content = [&] {
        const std::size_t sizes[] = {0, 1, 511, 512, 513, 2048, 4097, 20000};
        std::string s(sizes[pick(8)], '\0');
        for (auto& c : s) c = static_cast<char>('a' + pick(26));
        return s;
    };
    auto path = [&](std::pair<std::size_t, std::size_t> k) { return dirs[k.first] + "\\" + names[k.second]; };

    for (int step = 1; step <= 120; ++step) {
        const auto key = std::make_pair(pick(dirs.size()), pick(names.size()));
        const bool exists = model.count(key) != 0;
        switch (pick(5)) {
        case 0:
        case 1: {
            const std::string c = content();
            writeFile(dos, path(key), c);
            model[key] = c;
            break;
        }
        case 2:
            EXPECT_EQ(dos.deleteFile(path(key), true), exists ? DosError::None : DosError::FileNotFound) << path(key);
            model.erase(key);
            break;
        case 3: {
            const auto to = std::make_pair(pick(dirs.size()), pick(names.size()));
            const DosError want = !exists ? DosError::FileNotFound
                                  : to == key ? DosError::None
                                  : model.count(to) ? DosError::AccessDenied
                                                    : DosError::None;
            EXPECT_EQ(dos.rename(path(key), path(to), true), want) << path(key) << " -> " << path(to);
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
            const std::uint16_t* h = &opened->handle;
            ASSERT_EQ(dos.seek(*h, 0, SeekOrigin::End).value(), model[key].size());
            ASSERT_EQ(dos.write(*h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(more.data()),
                                                                  more.size()))
                          .value(),
                      more.size());
            ASSERT_EQ(dos.close(*h), DosError::None);
            model[key] += more;
            break;
        }
        }
        if (step % 20 != 0) continue;
        SCOPED_TRACE("after step " + std::to_string(step));
        ASSERT_EQ(box.fsckComplaints(image), "");
        const auto ours = ourListing(dos, 'X');
        ASSERT_EQ(box.mdirListing(image), ours);
        std::size_t files = 0;
        for (const auto& [dir, entries] : ours)
            for (const auto& e : entries) files += e.back() != '/';
        EXPECT_EQ(files, model.size());
        for (const auto& [k, c] : model) {
            ASSERT_EQ(readFile(dos, path(k)), c) << path(k);
        }
        // mtools reads the same bytes; a few files each time keep the run short.
        int checked = 0;
        for (const auto& [k, c] : model) {
            if (checked++ == 3) break;
            std::string mpath = "::/" + (k.first == 0 ? std::string() : toUtf8(dirs[k.first].substr(3)) + "/") + toUtf8(names[k.second]);
            ASSERT_EQ(box.mtool("mtype", image, quote(mpath)), c) << mpath;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomOperationsTest,
                         ::testing::Values(ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace vx::host::fat::testing
