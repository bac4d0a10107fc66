// Random sequences of sector-image edits over FAT12, FAT16 and FAT32 images; after each sequence
// fsck.fat -n finds nothing to mend and mdir lists what our own driver lists. VX_SECTOR_SEQUENCES
// sets the number of sequences (1000 by default, spread over the three kinds).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "launcher/sectors/tests/sector_fixture.h"

namespace vx::sectors_testing {
namespace {

// Applies random edits to window 0 and its directory. oneEdit() expects read() to have just loaded
// the directory it is given, and works on that loaded list before writing it back.
class RandomEdits : public SectorTest {
protected:
    // A fixed seed repeats the same edits from run to run, so a failing sequence can be reached
    // again.
    std::mt19937 rng{20261220};
    int serial = 0;

    // n must be at least 1, since n - 1 would wrap at zero; callers leave early when their list is
    // empty.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    bool coin() { return pick(2) == 0; }

    // Indexes of live slots of the given kinds.
    std::vector<std::size_t> slotsOf(std::initializer_list<std::uint8_t> types) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < win().panel.visibleCount; ++i) {
            if (std::find(types.begin(), types.end(), win().index[i].type) != types.end()) out.push_back(i);
        }
        return out;
    }
    void cursorAt(std::size_t i) {
        win().top = 0;
        win().cursor = static_cast<std::int16_t>(i);
    }
    // The serial keeps counting across all three images, so no generated name comes twice. The
    // short form fits 8.3, while the long form needs long-name slots.
    std::string freshName(bool longName) {
        ++serial;
        return longName ? "random long name " + std::to_string(serial) + ".txt" : "R" + std::to_string(serial) + ".TXT";
    }

    // Reorders whole blocks (long-name run and its short slot) of the live list, as a sort would.
    void shuffleBlocks(std::size_t from) {
        std::vector<std::vector<std::pair<FileEntry, EntryIndex>>> blocks(1);
        for (std::size_t i = from; i < win().panel.liveCount; ++i) {
            blocks.back().emplace_back(win().entries[i], win().index[i]);
            // A slot that is no long-name slot closes its block and opens the next. Two long-name
            // slots, their short slot and a plain short slot give blocks of 3 and 1 and an empty
            // one at the end, which is dropped below.
            if (win().index[i].type != ET_LONGNAME) blocks.emplace_back();
        }
        blocks.pop_back();
        std::shuffle(blocks.begin(), blocks.end(), rng);
        std::size_t at = from;
        for (const auto& b : blocks) {
            for (const auto& [e, x] : b) {
                // Entry and index record move as a pair, because both lists are addressed by the
                // same slot number.
                win().entries[at] = e;
                win().index[at] = x;
                ++at;
            }
        }
    }

    void oneEdit(const std::string& dir) {
        const std::size_t first = dir.size() > 3 ? 2 : 0;  // after "." and ".."
        const auto files = slotsOf({ET_FILE, ET_READONLY, ET_HIDDEN, ET_SYSTEM});
        const std::size_t op = pick(7);
        // The trace draws no random numbers, so a run with it makes the same edits as one without.
        if (std::getenv("VX_SECTOR_TRACE")) {
            std::fprintf(stderr, "op %zu on %s:", op, dir.c_str());
            for (std::size_t i = 0; i < win().panel.liveCount + win().panel.deletedCount; ++i)
                std::fprintf(stderr, " %s%s", win().index[i].type == ET_DELETED ? "?" : "", slotName(win().entries[i]).c_str());
            std::fprintf(stderr, "\n");
        }
        switch (op) {
        case 0:
            shuffleBlocks(first);
            cursorAt(0);
            editor->writeCommand(false);
            break;
        case 1: {
            cfg.set_X_emov(coin());
            if (files.empty()) break;
            cursorAt(files[pick(files.size())]);
            if (!editor->cutEntries()) break;
            // Gathered anew because the cut may have moved slots, which would make the indexes in
            // files stale.
            const auto targets = slotsOf({ET_FILE, ET_READONLY, ET_HIDDEN, ET_SYSTEM, ET_DIR});
            if (targets.empty()) break;
            cursorAt(targets[pick(targets.size())]);
            const bool pasted = editor->pasteEntries();
            if (std::getenv("VX_SECTOR_TRACE")) {
                std::fprintf(stderr, "  emov %d pasted %d cut %d:", cfg.X_emov(), pasted, win().cutCount);
                for (std::size_t i = 0; i < win().panel.liveCount + win().panel.deletedCount; ++i)
                    std::fprintf(stderr, " %s", slotName(win().entries[i]).c_str());
                std::fprintf(stderr, "\n");
            }
            // A paste that leaves cut slots over is not written; the next read() loads the
            // directory again and clears cutCount.
            if (pasted && win().cutCount == 0) {
                cursorAt(0);
                editor->writeCommand(false);
            }
            break;
        }
        case 2: {
            // Files with a long name are left out, told by a long-name slot directly before their
            // short one.
            std::vector<std::size_t> shortOnly;
            for (const auto i : files)
                if (i == 0 || win().index[i - 1].type != ET_LONGNAME) shortOnly.push_back(i);
            if (shortOnly.empty()) break;
            cursorAt(shortOnly[pick(shortOnly.size())]);
            editor->sectorRename(freshName(false));
            break;
        }
        case 3: {
            const auto runs = slotsOf({ET_LONGNAME});
            if (runs.empty()) break;
            // The index may be that of any slot in the run, so the erasure has to find both ends
            // of the run itself.
            editor->eraseLongNameRun(win(), runs[pick(runs.size())]);
            cursorAt(0);
            editor->finishImageErasure();
            break;
        }
        case 4: {
            if (files.empty()) break;
            const std::size_t i = files[pick(files.size())];
            win().index[i].mark = 1;
            // DOS time packs hours * 2048, minutes * 32 and two-second units: 13:05:20 is 26624 +
            // 160 + 10 = 26794.
            const auto time = static_cast<std::uint16_t>(pick(24) * 2048 + pick(60) * 32 + pick(30));
            // DOS date packs years since 1980 * 512, month * 32 and day: 15 March 2000 is 10240 +
            // 96 + 15 = 10351. Days stop at 28 so that they exist in every month.
            const auto date = static_cast<std::uint16_t>(pick(40) * 512 + (1 + pick(12)) * 32 + 1 + pick(28));
            editor->applyImageAttributes(static_cast<std::uint8_t>(pick(0x40)), coin(), time, date, coin());
            break;
        }
        case 5:
            cursorAt(0);
            editor->writeCommand(true);
            break;
        // mtools changes the image file while the window still holds the older list. The mdel call
        // goes through box directly, because mtool() would report a pattern without a match as a
        // test failure.
        case 6:
            // Another program changes the directory; the next write-back is refused once.
            if (coin() || files.size() < 3) {
                mcopy({freshName(coin())}, dir.substr(3), "");
            } else {
                // A pattern that matches nothing leaves the directory as it was.
                box.mtool("mdel", image, "::/" + (dir.size() > 3 ? dir.substr(3) + "/" : std::string()) + "*" +
                                  std::to_string(serial % 10) + ".TXT");
            }
            cursorAt(0);
            editor->writeCommand(false);
            break;
        }
    }
};

TEST_F(RandomEdits, SequencesKeepTheVolumeSoundAndListedAlike) {
    const char* env = std::getenv("VX_SECTOR_SEQUENCES");
    // Text that is no number reads as 0 and is raised to 3, one sequence for each kind of image.
    const int total = env ? std::max(3, std::atoi(env)) : 1000;
    int writes = 0;
    const ImageKind kinds[] = {ImageKind::Floppy12, ImageKind::Fat16, ImageKind::Fat32};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(host::fat::testing::kindName(kinds[k]));
        makeDrive(kinds[k]);
        mtool("mmd", "::/R");
        std::vector<std::string> start;
        for (int i = 0; i < 12; ++i) start.push_back(freshName(i % 3 == 0));
        mcopy(start, "", "");
        mcopy(start, "R", "");
        // Leaves deleted slots in the root from the start: on the first image the serials are 1 to
        // 12, and R2.TXT and R12.TXT go.
        mtool("mdel", "::/R*2.TXT");
        // makeDrive() mounted the image before mtools filled it, so the machine is built again
        // over the new contents.
        mount();
        // The kinds share the sequences in turn: of 1000, FAT12 gets 334 and the other two 333
        // each.
        for (int s = k; s < total; s += 3) {
            SCOPED_TRACE("sequence " + std::to_string(s));
            const std::string dir = coin() ? "X:\\" : "X:\\R";
            for (std::size_t n = 1 + pick(3); n-- > 0;) {
                // Each edit starts from a fresh read, as the one before may have left changes in
                // the window that were not written.
                ASSERT_EQ(read(dir), 0);
                ASSERT_TRUE(win().panel.flags & PF_SECTORS);
                oneEdit(dir);
            }
            for (const auto& c : dos->calls) writes += c.write ? 1 : 0;
            // Cleared so that the next sequence does not count these calls again.
            dos->calls.clear();
            ASSERT_EQ(fsck(), "");
            ASSERT_EQ(box.mdirListing(image), host::fat::testing::ourListing(*machine->dos, 'X'));
        }
    }
    // Most sequences got as far as writing the image.
    EXPECT_GT(writes, total / 2);
}

}  // namespace
}  // namespace vx::sectors_testing
