// Image drives under the ordinary commands, through the real loader and launcher: a FAT12, FAT16
// or FAT32 image made by mkfs.fat and filled by mtools is one window's drive, a host directory (or
// the same image) the other's. Browsing lists what mdir lists; copy and move in both directions
// keep long names and time stamps; delete, rename, attributes and make directory change the image
// as mtools then reads it; a full floppy stops a copy cleanly or continues on another image; the
// tree window writes its cache file named after the volume label; the disk information box and
// the drive list show the image's own figures; commands never start inside an image. After every
// change fsck.fat finds nothing to mend.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/launcher_fixture.h"

namespace vx::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRight = 42;

std::string quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool haveTools() {
    int status = 0;
    runShell("PATH=$PATH:/usr/sbin:/sbin; command -v mkfs.fat && command -v fsck.fat && command -v mcopy && "
        "command -v mattrib && command -v minfo && command -v mshowfat",
        &status);
    return status == 0;
}

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
}

// A number as the launcher's formatter groups it ("1,457,664").
std::string grouped(unsigned long long n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

struct ImageKind {
    const char* name;
    const char* mkfs;  // mkfs.fat arguments before the image path; the size in KB after it
    const char* kilobytes;
    bool removable;    // the drive table marks the drive removable, as a floppy drive is
};

const ImageKind kFloppy{"FAT12", "-F 12", "1440", true};
const ImageKind kFat16{"FAT16", "-F 16", "32768", false};
const ImageKind kFat32{"FAT32", "-F 32 -s 1", "40000", false};

class ImageDrive : public testing::Test {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
        work = box.home().parent_path();
        img = work / "disk.img";
        fs::create_directories(work / "src");
        box.dir("HOST");
        box.stampAll();
    }

    void makeImage(const ImageKind& kind, const std::string& label = "") {
        int status = 0;
        const std::string out = runShell("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C " +
                                        (label.empty() ? std::string() : "-n " + quote(label) + " ") + kind.mkfs + " " +
                                        quote(img.string()) + " " + kind.kilobytes,
                                    &status);
        ASSERT_EQ(status, 0) << out;
        removable = kind.removable;
    }

    std::string mtool(const std::string& tool, const std::string& args, int* status = nullptr) const {
        return runShell("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 " + tool + " -i " + quote(img.string()) + " " +
                       args,
                   status);
    }

    // Puts a file of `text` into the image's directory `dir` ("::/" or "::/SUB/") under its long
    // name; with `dated` it carries the sandbox's fixed time stamp, 1998-12-12 10:20:30.
    void imageFile(const std::string& name, const std::string& text, const std::string& dir = "::/",
                   bool dated = false) {
        const fs::path src = work / "src" / name;
        std::ofstream(src, std::ios::binary) << text;
        if (dated) {
            const utimbuf times{sandboxTime(), sandboxTime()};
            ::utime(src.c_str(), &times);
        }
        int status = 0;
        const std::string out = mtool("mcopy", (dated ? "-m " : "") + quote(src.string()) + " " + quote(dir), &status);
        ASSERT_EQ(status, 0) << out;
        fs::remove(src);
    }

    void imageDir(const std::string& path) {
        int status = 0;
        const std::string out = mtool("mmd", quote(path), &status);
        ASSERT_EQ(status, 0) << out;
    }

    // Every path in the image as mtools lists it ("/A long file name.txt", "/SUB/" for a
    // directory).
    std::set<std::string> listing() const {
        std::set<std::string> all;
        std::istringstream in(mtool("mdir", "-/ -b -a ::/"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("::/", 0) == 0) all.insert(line.substr(2));
        return all;
    }

    std::string imageText(const std::string& path) const { return mtool("mtype", quote("::" + path)); }

    // Empty when fsck.fat finds nothing to mend, else what it says.
    std::string fsckComplaints() const {
        int status = 0;
        const std::string out = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string()), &status);
        return status == 0 ? std::string() : out;
    }

    SessionOptions options(const std::string& left, const std::string& right) const {
        return box.options("", {"--drive", "X=" + img.string() + (removable ? ",removable" : ""), left, right});
    }

    LauncherSandbox box;
    fs::path work;
    fs::path img;
    bool removable = false;
};

// Whether the window whose names start at column col shows `text` on one of its rows.
bool shows(const Session& s, int col, const std::string& text) {
    for (int row = 1; row < 23; ++row)
        if (s.screen().text(row, col, 37).find(text) != std::string::npos) return true;
    return false;
}

std::string rowText(const Session& s, int row) { return s.screen().text(row, 0, 80); }

// Puts the bar of the left (active) window on the row whose name starts with `name`.
testing::AssertionResult barTo(Session& s, const std::string& name) {
    const auto at = [&](int row) { return s.screen().text(row, kLeft, 12).rfind(name, 0) == 0; };
    int target = -1;
    for (int row = 1; row < 23 && target < 0; ++row)
        if (at(row)) target = row;
    const int bar = barRow(s.screen(), kLeft);
    if (target < 0 || bar < 0) return testing::AssertionFailure() << name << " not shown\n" << s.dump();
    for (int i = bar; i != target; i += target > bar ? 1 : -1) s.sendKey(target > bar ? Key::Down : Key::Up);
    if (testing::AssertionResult r = s.waitStable(); !r) return r;
    if (barRow(s.screen(), kLeft) != target) return testing::AssertionFailure() << "bar not on " << name << "\n" << s.dump();
    return testing::AssertionSuccess();
}

// Answers Yes to "Delete entry ?" and to every question about a single entry that follows.
testing::AssertionResult confirmDeletion(Session& s) {
    if (testing::AssertionResult r = s.waitForText("Delete entry ?"); !r) return r;
    if (testing::AssertionResult r = type(s, "y"); !r) return r;
    for (int i = 0; i < 8 && rowWith(s, "> delete ?") != -1; ++i)
        if (testing::AssertionResult r = type(s, "y"); !r) return r;
    if (rowWith(s, "delete ?") != -1 || rowWith(s, "Delete entry ?") != -1)
        return testing::AssertionFailure() << "a question is still open\n" << s.dump();
    return testing::AssertionSuccess();
}

// C or M on the entry under the bar, into the other window's directory as the prompt offers it;
// a move to another drive ends with the deletion of the source after its question.
testing::AssertionResult copyOrMove(Session& s, char command) {
    s.sendChar(static_cast<char32_t>(command));
    if (testing::AssertionResult r = s.waitForText(command == 'c' ? " Copy " : " Move "); !r) return r;
    if (command == 'm') {
        if (testing::AssertionResult r = press(s, Key::Enter); !r) return r;
        return confirmDeletion(s);
    }
    // The box stays while the files are copied, which takes a while on a busy machine: the copy
    // is done once the box is gone and the screen redrawn.
    s.sendKey(Key::Enter);
    const auto boxShown = [](const VtScreen& v) {
        for (int row = 0; row < 23; ++row)
            if (v.find(row, "─ Copy ─") >= 0) return true;
        return false;
    };
    if (testing::AssertionResult r = s.waitFor([&](const VtScreen& v) { return !boxShown(v); }, "the Copy box to go", 20000); !r)
        return r;
    return s.waitStable();
}

// The short names of a directory of the image as mdir lists them, in directory order, in the
// window's form ("ALONGF~1.TXT", "SUB         ") and in upper case as the DOS search gives them
// (mdir shows the case byte).
std::vector<std::string> shortNames(const std::string& mdirOutput) {
    std::vector<std::string> names;
    std::istringstream in(mdirOutput);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 13 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
        std::string base = line.substr(0, 8), ext = line.substr(9, 3);
        const bool hasExt = ext.find_first_not_of(' ') != std::string::npos;
        std::string name = base + (hasExt ? "." : " ") + ext;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    return names;
}

// The names a window shows from its first row on, up to the frame's bottom line.
std::vector<std::string> windowNames(const Session& s, int col) {
    std::vector<std::string> names;
    for (int row = 1; row < 23; ++row) {
        const std::string cell = s.screen().text(row, col - 2, 1);
        if (cell == "└") break;
        names.push_back(s.screen().text(row, col, 12));
    }
    return names;
}

// Browsing an image: read from its sectors the window shows the long-name slots and the deleted
// slot besides the files; through the DOS search ("~" leaves sector mode) it shows the short names
// exactly as mdir lists them, in the image's directory order; ENTER walks into a directory and
// the viewer shows a file of the image.
TEST_F(ImageDrive, BrowsingListsWhatMdirLists) {
    makeImage(kFat16);
    imageFile("A long file name.txt", "long");
    imageFile("GONE.TXT", "gone");
    imageFile("日本語ファイル.txt", "nihongo");
    imageFile("lower.txt", "lower");
    imageDir("::/Sub folder");
    imageFile("Inner long one.dat", "inner", "::/Sub folder/");
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line number " + std::to_string(i) + " of the viewed file\n";
    imageFile("Viewed text file.txt", text, "::/Sub folder/");
    mtool("mdel", "::/GONE.TXT");
    Session s(options("X:\\", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    EXPECT_TRUE(shows(s, kLeft, ">A long file n")) << s.dump();
    ASSERT_TRUE(type(s, "@"));
    EXPECT_TRUE(shows(s, kLeft, "?ONE    .TXT")) << s.dump();
    ASSERT_TRUE(type(s, "~"));
    EXPECT_EQ(windowNames(s, kLeft), shortNames(mtool("mdir", "-a ::/"))) << s.dump();
    ASSERT_TRUE(barTo(s, "SUBFOL~1"));
    ASSERT_TRUE(press(s, Key::Enter));
    ASSERT_TRUE(s.waitForText("X:\\SUBFOL~1", 0)) << s.dump();
    EXPECT_EQ(windowNames(s, kLeft), shortNames(mtool("mdir", "-a '::/Sub folder'"))) << s.dump();
    // Shift+V shows a file of the image that spans several clusters, from its first line to its
    // last.
    ASSERT_TRUE(barTo(s, "VIEWED~1.TXT"));
    ASSERT_TRUE(type(s, "V"));
    EXPECT_TRUE(s.waitForText("File name: X:\\SUBFOL~1\\VIEWED~1.TXT", 0)) << s.dump();
    EXPECT_EQ(s.screen().text(1, 0, 32), "line number 0 of the viewed file") << s.dump();
    ASSERT_TRUE(press(s, Key::End));
    EXPECT_EQ(s.screen().text(22, 0, 34), "line number 299 of the viewed file") << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
}

// Copy and move between an image of each FAT type and a host directory, both ways: files and
// whole directories keep their long names (a Japanese one too), the host sees the host names,
// mtools sees the long names in the image, and fsck.fat has nothing to mend.
class ImageCopyMove : public ImageDrive, public testing::WithParamInterface<ImageKind> {};

TEST_P(ImageCopyMove, BothWaysKeepLongNames) {
    makeImage(GetParam());
    imageFile("A long file name.txt", "long content\n", "::/", true);
    imageFile("日本語ファイル.txt", "nihongo\n");
    imageFile("ソフト表.txt", "trail bytes 5Ch\n");  // ソ and 表 end in the byte of '\\'
    imageDir("::/Image folder");
    imageFile("inner note.txt", "inside\n", "::/Image folder/");
    std::ofstream(box.root() / "HOST/Host side long name.txt", std::ios::binary) << "from the host\n";
    std::ofstream(box.root() / "HOST/表示テスト.txt", std::ios::binary) << "hyouji\n";
    fs::create_directories(box.root() / "HOST/Host folder/Deeper level");
    std::ofstream(box.root() / "HOST/Host folder/Deeper level/deep file.txt", std::ios::binary) << std::string(3000, 'd');
    // Enough long names (three slots each) that the directory needs several of the 512-byte
    // clusters of the FAT12 and FAT32 images.
    std::set<std::string> crowd;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "/Host folder/crowded entry number " + std::to_string(i) + ".txt";
        std::ofstream(box.root() / ("HOST" + name), std::ios::binary) << name;
        crowd.insert(name);
    }
    box.stampAll();
    const fs::path host = box.root() / "HOST";
    {
        Session s(options("X:\\", "D:\\HOST"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(barTo(s, "ALONGF~1.TXT"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(content(host / "A long file name.txt"), "long content\n") << s.dump();
        struct stat st {};
        ASSERT_EQ(::stat((host / "A long file name.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, sandboxTime()) << "the copy keeps the date and time";
        EXPECT_TRUE(listing().count("/A long file name.txt")) << "the source stays";
        ASSERT_TRUE(barTo(s, "_______ .TXT"));  // mtools' short name for the Japanese long name
        ASSERT_TRUE(copyOrMove(s, 'm'));
        EXPECT_EQ(content(host / "日本語ファイル.txt"), "nihongo\n") << s.dump();
        EXPECT_FALSE(listing().count("/日本語ファイル.txt")) << s.dump();
        ASSERT_TRUE(barTo(s, "____    .TXT"));  // mtools' short name for ソフト表.txt
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(content(host / "ソフト表.txt"), "trail bytes 5Ch\n") << s.dump();
        ASSERT_TRUE(barTo(s, "IMAGEF~1"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(content(host / "Image folder/inner note.txt"), "inside\n") << s.dump();
        EXPECT_EQ(fsckComplaints(), "");
        // The host window shows what arrived.
        EXPECT_TRUE(shows(s, kRight, "ALONGF~1.TXT       13")) << s.dump();
        EXPECT_TRUE(shows(s, kRight, "IMAGEF~1        <DIR>")) << s.dump();
    }
    {
        Session s(options("D:\\HOST", "X:\\"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(barTo(s, "HOSTSI~1.TXT"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(imageText("/Host side long name.txt"), "from the host\n") << s.dump();
        EXPECT_NE(mtool("mdir", quote("::/Host side long name.txt")).find("1998-12-12  10:20"), std::string::npos)
            << mtool("mdir", quote("::/Host side long name.txt"));
        EXPECT_TRUE(fs::exists(host / "Host side long name.txt"));
        ASSERT_TRUE(barTo(s, "HOSTFO~1"));
        ASSERT_TRUE(copyOrMove(s, 'm'));
        EXPECT_EQ(imageText("/Host folder/Deeper level/deep file.txt"), std::string(3000, 'd')) << s.dump();
        EXPECT_FALSE(fs::exists(host / "Host folder")) << s.dump();
        // A host name with 5Ch trail bytes goes into the image whole.
        ASSERT_TRUE(barTo(s, "表示"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(imageText("/表示テスト.txt"), "hyouji\n") << s.dump();
        // The Japanese name goes back into the image whole.
        ASSERT_TRUE(barTo(s, "日本語"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(imageText("/日本語ファイル.txt"), "nihongo\n") << s.dump();
        EXPECT_EQ(fsckComplaints(), "");
        std::set<std::string> expected{"/A long file name.txt",
                                       "/日本語ファイル.txt",
                                       "/ソフト表.txt",
                                       "/表示テスト.txt",
                                       "/Image folder/",
                                       "/Image folder/inner note.txt",
                                       "/Host side long name.txt",
                                       "/Host folder/",
                                       "/Host folder/Deeper level/",
                                       "/Host folder/Deeper level/deep file.txt"};
        expected.insert(crowd.begin(), crowd.end());
        EXPECT_EQ(listing(), expected);
        EXPECT_EQ(imageText(*crowd.rbegin()), *crowd.rbegin());
        // The image window was read again and shows the new entries.
        EXPECT_TRUE(shows(s, kRight, "HOSTFO~1        <DIR>")) << s.dump();
        EXPECT_FALSE(shows(s, kLeft, "HOSTFO~1")) << s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageCopyMove, testing::Values(kFloppy, kFat16, kFat32),
                         [](const testing::TestParamInfo<ImageKind>& i) { return std::string(i.param.name); });

// Copy and move inside one FAT32 image (both windows on it): a move is a rename into the other
// directory, a moved directory's ".." names its new parent, the root as 0 when it goes back there
// (fsck.fat checks both), and a copied directory tree gets chains of its own.
TEST_F(ImageDrive, CopyAndMoveWithinTheImage) {
    makeImage(kFat32);
    imageDir("::/Target dir");
    imageDir("::/Moved tree");
    imageDir("::/Moved tree/level two");
    imageFile("payload.bin", std::string(70000, 'p'), "::/Moved tree/level two/");
    imageDir("::/Copied tree");
    imageFile("copied.bin", std::string(9000, 'c'), "::/Copied tree/");
    const auto move = [](Session& s) {
        s.sendChar(U'm');
        if (testing::AssertionResult r = s.waitForText(" Move "); !r) return r;
        if (testing::AssertionResult r = press(s, Key::Enter); !r) return r;
        // Within one drive files are renamed; emptied source directories go after the question.
        return rowWith(s, "Delete entry ?") != -1 ? confirmDeletion(s) : testing::AssertionSuccess();
    };
    {
        Session s(options("X:\\", "X:\\TARGET~1"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(barTo(s, "MOVEDT~1"));
        ASSERT_TRUE(move(s));
        ASSERT_TRUE(barTo(s, "COPIED~1"));
        ASSERT_TRUE(copyOrMove(s, 'c'));
        EXPECT_EQ(fsckComplaints(), "");
        const std::set<std::string> expected{"/Target dir/",
                                             "/Target dir/Moved tree/",
                                             "/Target dir/Moved tree/level two/",
                                             "/Target dir/Moved tree/level two/payload.bin",
                                             "/Copied tree/",
                                             "/Copied tree/copied.bin",
                                             "/Target dir/Copied tree/",
                                             "/Target dir/Copied tree/copied.bin"};
        EXPECT_EQ(listing(), expected) << s.dump();
        EXPECT_EQ(imageText("/Target dir/Moved tree/level two/payload.bin"), std::string(70000, 'p'));
        EXPECT_EQ(imageText("/Target dir/Copied tree/copied.bin"), std::string(9000, 'c'));
    }
    {
        Session s(options("X:\\TARGET~1", "X:\\"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(barTo(s, "MOVEDT~1"));
        ASSERT_TRUE(move(s));
        EXPECT_EQ(fsckComplaints(), "");
        EXPECT_TRUE(listing().count("/Moved tree/level two/payload.bin")) << s.dump();
        EXPECT_FALSE(listing().count("/Target dir/Moved tree/")) << s.dump();
    }
}

// Places inside an image have no host path, so a long name and its alias are known to name one
// place by the image's own search: a directory is not moved into its own subdirectory given by
// its long names ("File exists", nothing changes), and a file copied into its own directory given
// by long names is asked a new name as in any copy into the same directory.
TEST_F(ImageDrive, LongNamesAndAliasesNameOnePlaceInTheImage) {
    makeImage(kFat16);
    imageDir("::/LongTreeName");
    imageDir("::/LongTreeName/innerdir");
    imageFile("precious.txt", "precious", "::/LongTreeName/innerdir/");
    const std::set<std::string> before = listing();
    const auto prompt = [](Session& s, char command, const char* title, const char* destination) {
        s.sendChar(static_cast<char32_t>(command));
        if (testing::AssertionResult r = s.waitForText(title); !r) return r;
        s.sendKey(Key::End);
        for (int i = 0; i < 40; ++i) s.sendKey(Key::Backspace);
        s.sendText(destination);
        return type(s, "\r");
    };
    {
        Session s(options("X:\\", "D:\\HOST"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(barTo(s, "LONGTR~1"));
        ASSERT_TRUE(prompt(s, 'm', " Move ", "X:\\LongTreeName\\innerdir"));
        EXPECT_NE(rowWith(s, "File exists"), -1) << s.dump();
        ASSERT_TRUE(press(s, Key::Enter));
        EXPECT_EQ(listing(), before) << s.dump();
        EXPECT_EQ(fsckComplaints(), "");
    }
    Session s(options("X:\\LONGTR~1\\INNERDIR", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(barTo(s, "precious.txt"));  // shown with the case byte
    ASSERT_TRUE(prompt(s, 'c', " Copy ", "X:\\LongTreeName\\innerdir"));
    EXPECT_NE(rowWith(s, " New name "), -1) << s.dump();
    ASSERT_TRUE(press(s, Key::Esc));
    EXPECT_EQ(imageText("/LongTreeName/innerdir/precious.txt"), "precious") << s.dump();
    EXPECT_EQ(listing(), before) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
}

// Make directory, rename to a long name, attributes, delete of a file and of a directory tree on
// a FAT16 image: each change as mtools then sees it, fsck.fat clean after each.
TEST_F(ImageDrive, MakeDirectoryRenameAttributesAndDelete) {
    makeImage(kFat16);
    imageFile("Old name.txt", "renamed\n");
    imageFile("KEEP.TXT", "keep\n");
    imageFile("GONE.TXT", "gone\n");
    imageDir("::/Tree top");
    imageDir("::/Tree top/sub one");
    imageFile("f1.txt", std::string(5000, '1'), "::/Tree top/sub one/");
    imageFile("f2.txt", "2", "::/Tree top/");
    Session s(options("X:\\", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();

    s.sendChar(U'k');
    ASSERT_TRUE(s.waitForText(" Make dir ")) << s.dump();
    ASSERT_TRUE(type(s, "New folder long\r"));
    EXPECT_TRUE(listing().count("/New folder long/")) << s.dump();
    EXPECT_NE(rowWith(s, "NEWFOL~1"), -1) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");

    ASSERT_TRUE(barTo(s, "OLDNAM~1.TXT"));
    s.sendChar(U'r');
    ASSERT_TRUE(s.waitForText(" Rename ")) << s.dump();
    EXPECT_NE(rowWith(s, "Old name.txt"), -1) << "the editor holds the long name\n" << s.dump();
    ASSERT_TRUE(press(s, Key::Del, 14));
    ASSERT_TRUE(type(s, "Renamed with a long name.txt\r"));
    EXPECT_EQ(imageText("/Renamed with a long name.txt"), "renamed\n") << s.dump();
    EXPECT_FALSE(listing().count("/Old name.txt")) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
    // A change of case alone.
    ASSERT_TRUE(barTo(s, "RENAME~1.TXT"));
    s.sendChar(U'r');
    ASSERT_TRUE(s.waitForText(" Rename ")) << s.dump();
    ASSERT_TRUE(press(s, Key::Del, 7));
    ASSERT_TRUE(type(s, "RENAMED\r"));
    EXPECT_TRUE(listing().count("/RENAMED with a long name.txt")) << mtool("mdir", "-a ::/") << s.dump();
    EXPECT_FALSE(listing().count("/Renamed with a long name.txt")) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");

    ASSERT_TRUE(barTo(s, "KEEP    .TXT"));
    s.sendChar(U'a');
    ASSERT_TRUE(s.waitForText(" Attribute ")) << s.dump();
    // Read-only and hidden on, then the date field: 1999-12-31, the time 23:58:40.
    ASSERT_TRUE(type(s, "rhd991231235840\r"));
    // mattrib prints the letters of the bits that are set before the name.
    const std::string attributes = mtool("mattrib", "::/KEEP.TXT");
    const std::string bits = attributes.substr(0, attributes.find("::/"));
    EXPECT_EQ(std::set<char>(bits.begin(), bits.end()), (std::set<char>{' ', 'A', 'R', 'H'})) << attributes << s.dump();
    EXPECT_NE(mtool("mdir", "-a ::/KEEP.TXT").find("1999-12-31  23:58"), std::string::npos)
        << mtool("mdir", "-a ::/KEEP.TXT") << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
    // A Japanese long name typed into the editor goes into the image's long-name slots.
    ASSERT_TRUE(barTo(s, "KEEP    .TXT"));
    s.sendChar(U'r');
    ASSERT_TRUE(s.waitForText(" Rename ")) << s.dump();
    ASSERT_TRUE(press(s, Key::Del, 14));
    s.sendText("漢字の名前.txt");
    ASSERT_TRUE(type(s, "\r"));
    EXPECT_TRUE(listing().count("/漢字の名前.txt")) << mtool("mdir", "-a ::/") << s.dump();
    EXPECT_EQ(fsckComplaints(), "");

    ASSERT_TRUE(barTo(s, "GONE    .TXT"));
    ASSERT_TRUE(type(s, "d"));
    ASSERT_TRUE(confirmDeletion(s));
    EXPECT_FALSE(listing().count("/GONE.TXT")) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");

    const std::string before = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string()));
    // A directory is deleted when it is marked.
    ASSERT_TRUE(barTo(s, "TREETO~1"));
    ASSERT_TRUE(press(s, Key::Tab));
    ASSERT_TRUE(type(s, "d"));
    ASSERT_TRUE(confirmDeletion(s));
    const std::set<std::string> expected{"/New folder long/", "/RENAMED with a long name.txt", "/漢字の名前.txt"};
    EXPECT_EQ(listing(), expected) << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
    EXPECT_EQ(rowWith(s, "TREETO~1"), -1) << s.dump();
    // The clusters of the tree are free again.
    const std::string after = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string()));
    // The tree held six clusters (two directories, f2.txt and the three of f1.txt); three stay
    // in use: the two renamed files and the new directory.
    EXPECT_TRUE(std::regex_search(before, std::regex(" 9/[0-9]+ clusters"))) << before;
    EXPECT_TRUE(std::regex_search(after, std::regex(" 3/[0-9]+ clusters"))) << after;
}

// The tree window on an image: the scan shows the image's directories, W writes the per-volume
// cache file named after the label as the search gives it ("DATA  12.345": dots and spaces left
// out, at most 8 characters; "VXTREE" and the drive letter without a label) into the save directory, a later session reads the tree from
// it and Shift+R scans the image again.
struct LabelCase {
    const char* label;
    const char* cacheName;
};

class ImageTree : public ImageDrive, public testing::WithParamInterface<LabelCase> {};

TEST_P(ImageTree, TreeWindowAndItsCacheFileNamedAfterTheLabel) {
    makeImage(kFloppy, GetParam().label);
    imageDir("::/Alpha dir");
    imageDir("::/Alpha dir/inner");
    imageDir("::/BETA");
    imageFile("ROOT.TXT", "r");
    const fs::path cache = box.home() / GetParam().cacheName;
    {
        Session s(options("X:\\", "D:\\HOST"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(type(s, "t"));
        EXPECT_EQ(s.screen().text(1, kLeft, 3), "X:\\") << s.dump();
        const int alpha = rowWith(s, "ALPHAD~1");
        const int inner = rowWith(s, "INNER");
        const int beta = rowWith(s, "BETA");
        ASSERT_GT(alpha, 1) << s.dump();
        EXPECT_GT(inner, alpha) << s.dump();
        EXPECT_GT(beta, inner) << s.dump();
        EXPECT_EQ(rowWith(s, "ROOT"), -1) << s.dump();
        ASSERT_TRUE(type(s, "w"));
        ASSERT_TRUE(fs::exists(cache)) << s.dump();
        // One 16-byte record per node: the name as the search gives it, zero-terminated, then
        // the depth.
        const std::string records = content(cache);
        ASSERT_EQ(records.size(), 4u * 16u) << "the root, ALPHAD~1, INNER, BETA";
        const std::pair<std::string, int> nodes[] = {{"ALPHAD~1", 1}, {"INNER", 2}, {"BETA", 1}};
        for (int i = 0; i < 3; ++i) {
            const std::string record = records.substr(16u * static_cast<unsigned>(i + 1), 16);
            EXPECT_EQ(record.substr(0, record.find('\0')), nodes[i].first);
            EXPECT_EQ(record[13], nodes[i].second) << nodes[i].first;
        }
        EXPECT_FALSE(listing().count("/VXTREE.DAT")) << "the image's root stays as it was";
        EXPECT_EQ(fsckComplaints(), "");
    }
    // Made after the Write: not in the cache.
    imageDir("::/GAMMA");
    {
        Session s(options("X:\\", "D:\\HOST"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(type(s, "t"));
        ASSERT_NE(rowWith(s, "BETA"), -1) << s.dump();
        EXPECT_EQ(rowWith(s, "GAMMA"), -1) << "read from the cache file\n" << s.dump();
        ASSERT_TRUE(type(s, "R"));
        const int gamma = rowWith(s, "GAMMA");
        ASSERT_NE(gamma, -1) << s.dump();
        // ENTER on a node lists that directory of the image in the window.
        ASSERT_TRUE(press(s, Key::Down, gamma - barRow(s.screen(), kLeft)));
        ASSERT_EQ(barRow(s.screen(), kLeft), gamma) << s.dump();
        ASSERT_TRUE(press(s, Key::Enter));
        EXPECT_TRUE(s.waitForText("X:\\GAMMA", 0)) << s.dump();
        EXPECT_TRUE(shows(s, kLeft, "..              <DIR>")) << s.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, ImageTree,
                         testing::Values(LabelCase{"BACKUP DISK", "BACKUPDI._VT"}, LabelCase{"DATA  12345", "DATA1234._VT"},
                                         LabelCase{"", "VXTREEX._VT"}),
                         [](const testing::TestParamInfo<LabelCase>& i) { return std::string(i.param.cacheName, 0, std::string(i.param.cacheName).find('.')); });

// A label in Shift-JIS whose eighth byte is the lead byte of a double-byte character ("ABC日本語D",
// the search gives it as "ABC日本" + 8Ch "." EAh "D"): the cache file's name stops before that
// character instead of cutting it in two. (mkfs.fat takes no such label, so its bytes are put into
// the boot sector and the root slot directly; fsck.fat, reading labels in code page 850, would
// call them invalid.)
TEST_F(ImageDrive, TreeCacheNameKeepsADoubleByteCharacterOfTheLabelWhole) {
    makeImage(kFloppy, "PLACEHOLDER");
    {
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(16384, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        f.clear();
        const std::string label = "ABC\x93\xFA\x96\x7B\x8C\xEA" "D ";
        int copies = 0;
        for (std::size_t at = head.find("PLACEHOLDER"); at != std::string::npos; at = head.find("PLACEHOLDER", at + 1)) {
            f.seekp(static_cast<std::streamoff>(at));
            f.write(label.data(), 11);
            ++copies;
        }
        ASSERT_EQ(copies, 2) << "the boot sector's label and the root's label slot";
    }
    imageDir("::/SUB");
    Session s(options("X:\\", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    EXPECT_TRUE(shows(s, kLeft, "ABC日本語D      <VOL>")) << s.dump();
    ASSERT_TRUE(type(s, "t"));
    ASSERT_TRUE(type(s, "w"));
    EXPECT_TRUE(fs::exists(box.home() / "ABC日本._VT")) << runShell("ls " + quote(box.home().string())) << s.dump();
}

// Without X_tdir the Write puts VXTREE.DAT into the image's root, where mtools reads the records
// back and fsck.fat has nothing to mend; the next session's tree comes from it.
TEST_F(ImageDrive, TreeCacheFileInTheImageRoot) {
    makeImage(kFat16, "ROOTED");
    imageDir("::/ONE");
    imageDir("::/ONE/TWO");
    box.customize({{"X_tdir", "0"}});
    {
        Session s(options("X:\\", "D:\\HOST"));
        ASSERT_TRUE(launcherReady(s)) << s.dump();
        ASSERT_TRUE(type(s, "t"));
        ASSERT_NE(rowWith(s, "TWO"), -1) << s.dump();
        ASSERT_TRUE(type(s, "w"));
        EXPECT_FALSE(fs::exists(box.home() / "ROOTED._VT"));
        const std::string records = imageText("/VXTREE.DAT");
        ASSERT_EQ(records.size(), 3u * 16u) << s.dump();
        EXPECT_EQ(records.substr(32, 4), std::string("TWO\0", 4));
        EXPECT_EQ(records[32 + 13], 2);
        EXPECT_EQ(fsckComplaints(), "");
    }
    imageDir("::/LATER");
    Session s(options("X:\\", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(type(s, "t"));
    ASSERT_NE(rowWith(s, "TWO"), -1) << s.dump();
    EXPECT_EQ(rowWith(s, "LATER"), -1) << "read from VXTREE.DAT\n" << s.dump();
}

// Figures of an image as fsck.fat and minfo give them.
struct Figures {
    unsigned long long bytesPerSector = 0, bytesPerCluster = 0, clusters = 0, usedClusters = 0, rootEntries = 0;
    unsigned long long rootCluster = 0;
};

unsigned long long match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return ~0ull;
    return std::stoull(m[1].str());
}

// The disk information box and the drive list on an image of each FAT type: the seven lines of
// the box and the image drive's line of the list hold the image's own figures, a subdirectory's
// current cluster is the one mtools reports for it; the drive choice offers the image drive.
class ImageFigures : public ImageDrive, public testing::WithParamInterface<ImageKind> {};

TEST_P(ImageFigures, DiskInformationAndDriveListShowTheImage) {
    makeImage(GetParam(), "FIGURES");
    imageFile("some data.bin", std::string(20000, 'z'));
    imageDir("::/SUB");
    const std::string fsck = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n -v " + quote(img.string()));
    const std::string minfo = mtool("minfo", "::");
    Figures f;
    f.bytesPerSector = match(fsck, R"((\d+) bytes per logical sector)");
    f.bytesPerCluster = match(fsck, R"((\d+) bytes per cluster)");
    f.clusters = match(fsck, R"((\d+) data clusters)");
    f.usedClusters = match(fsck, R"(files, (\d+)/\d+ clusters)");
    f.rootEntries = match(minfo, R"(max available root directory slots: (\d+))");
    ASSERT_NE(f.clusters, ~0ull) << fsck;
    ASSERT_NE(f.usedClusters, ~0ull) << fsck;
    ASSERT_NE(f.rootEntries, ~0ull) << minfo;
    const unsigned long long sub = match(mtool("mshowfat", "::/SUB"), R"(<(\d+))");
    ASSERT_NE(sub, ~0ull);
    const unsigned long long total = f.clusters * f.bytesPerCluster;
    const unsigned long long freeBytes = (f.clusters - f.usedClusters) * f.bytesPerCluster;

    Session s(options("X:\\SUB", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(type(s, "i"));
    const int title = rowWith(s, "Disk information");
    ASSERT_NE(title, -1) << s.dump();
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(sub & 0xFFFF));
    const std::pair<const char*, std::string> lines[] = {
        {"Total disk space", grouped(total)},          {"Used disk space", grouped(total - freeBytes)},
        {"Available on disk", grouped(freeBytes)},     {"Bytes / Sector", grouped(f.bytesPerSector)},
        {"Bytes / Cluster", grouped(f.bytesPerCluster)}, {"Current Cluster", hex},
        {"Root entries", grouped(f.rootEntries)},
    };
    for (int i = 0; i < 7; ++i) {
        const std::string row = rowText(s, title + 1 + i);
        const std::regex shape(std::string("│ ") + lines[i].first + " +" + lines[i].second + " │");
        EXPECT_TRUE(std::regex_search(row, shape)) << lines[i].first << " " << lines[i].second << "\n" << s.dump();
    }
    EXPECT_NE(rowText(s, title + 8).find("└"), std::string::npos) << "seven lines in the box\n" << s.dump();
    ASSERT_TRUE(press(s, Key::Esc));
    // In the root the current cluster is 0 on FAT12 and FAT16 and the root's cluster on FAT32.
    const unsigned long long rootCluster = std::string(GetParam().name) == "FAT32" ? match(minfo, R"(rootCluster=(\d+))") : 0;
    ASSERT_TRUE(barTo(s, ".. "));
    ASSERT_TRUE(press(s, Key::Enter));
    ASSERT_TRUE(s.waitForText("X:\\ ", 0)) << s.dump();
    ASSERT_TRUE(type(s, "i"));
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(rootCluster & 0xFFFF));
    EXPECT_TRUE(std::regex_search(rowText(s, title + 6), std::regex(std::string("│ Current Cluster +") + hex + " │")))
        << s.dump();
    ASSERT_TRUE(press(s, Key::Esc));

    ASSERT_TRUE(type(s, "I"));
    ASSERT_NE(rowText(s, 0).find("Log Drive"), std::string::npos) << s.dump();
    const int x = rowWith(s, "X: ");
    ASSERT_GT(x, 1) << s.dump();
    // Function 36h keeps its counts to 16 bits by reporting larger clusters of at most 32 KB, as
    // DOS 7.10 does (the 40 MB FAT32 image has 78736 clusters of 512 bytes).
    unsigned long long clusterBytes = f.bytesPerCluster, clusters = f.clusters, freeClusters = f.clusters - f.usedClusters;
    while (clusters > 0xFFFF && clusterBytes < 0x8000) {
        clusterBytes *= 2;
        clusters /= 2;
        freeClusters /= 2;
    }
    ASSERT_LE(clusters, 0xFFFFu) << "images of these sizes need no cap";
    const unsigned long long listedTotal = clusterBytes * clusters, listedFree = clusterBytes * freeClusters;
    const std::regex line(std::string("X: +") + (GetParam().removable ? "Removable" : "Fixed") + " +" + grouped(listedTotal) + " +" + grouped(listedFree) + " +" +
                          grouped(listedTotal - listedFree) + " +" + grouped(clusterBytes) + " +" +
                          grouped(f.bytesPerSector) + " ");
    EXPECT_TRUE(std::regex_search(rowText(s, x), line)) << s.dump();
    // The selection starts on the image drive; ENTER keeps it.
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_NE(s.screen().text(0, 0, 40).find("X:\\"), std::string::npos) << s.dump();
    // Shift+L offers the image drive among the drive letters.
    ASSERT_TRUE(type(s, "L"));
    const int prompt = rowWith(s, "Input drive:");
    ASSERT_NE(prompt, -1) << s.dump();
    EXPECT_NE(rowText(s, prompt + 1).find("C D X"), std::string::npos) << s.dump();
    ASSERT_TRUE(type(s, "d"));
    EXPECT_EQ(s.screen().text(0, 0, 6), "┌─ D:\\") << s.dump();
    ASSERT_TRUE(type(s, "L"));
    ASSERT_TRUE(type(s, "x"));
    EXPECT_EQ(s.screen().text(0, 0, 6), "┌─ X:\\") << s.dump();
    EXPECT_EQ(fsckComplaints(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageFigures, testing::Values(kFloppy, kFat16, kFat32),
                         [](const testing::TestParamInfo<ImageKind>& i) { return std::string(i.param.name); });

// A copy onto a file of the image that exists already: "Overwrite" leaves one entry with the long
// name and the new contents (no clusters or long-name slots left behind), "Rename at first" takes
// a new long name for the copy.
TEST_F(ImageDrive, ExistingFileInTheImageOverwrittenOrRenamed) {
    makeImage(kFat16);
    imageFile("A long file name.txt", "old old old");
    std::ofstream(box.root() / "HOST/A long file name.txt", std::ios::binary) << "new";
    const std::string before = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string()));
    Session s(options("D:\\HOST", "X:\\"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(barTo(s, "ALONGF~1.TXT"));
    const auto copyOnto = [&](const char* answer) {
        s.sendChar(U'c');
        if (testing::AssertionResult r = s.waitForText(" Copy "); !r) return r;
        s.sendKey(Key::Enter);
        if (testing::AssertionResult r = s.waitForText("Overwrite"); !r) return r;
        return type(s, answer);
    };
    ASSERT_TRUE(copyOnto("o"));
    EXPECT_EQ(listing(), std::set<std::string>{"/A long file name.txt"}) << s.dump();
    EXPECT_EQ(imageText("/A long file name.txt"), "new");
    EXPECT_EQ(runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string())), before);
    ASSERT_TRUE(copyOnto("r"));
    ASSERT_TRUE(s.waitForText(" New name ")) << s.dump();
    ASSERT_TRUE(press(s, Key::Del, 24));
    s.sendText("Second copy.txt");
    ASSERT_TRUE(type(s, "\r"));
    EXPECT_EQ(listing(), (std::set<std::string>{"/A long file name.txt", "/Second copy.txt"})) << s.dump();
    EXPECT_EQ(imageText("/Second copy.txt"), "new");
    EXPECT_EQ(fsckComplaints(), "");
}

// The floppy's root holds 224 slots and cannot grow: mtools fills 210 of them (70 files with two
// long-name slots each), the copy of five more such files puts four into the last 14 slots and
// stops at the fifth with "Access denied", leaving neither slots nor clusters of it behind.
TEST_F(ImageDrive, FullFloppyRootStopsTheCopyCleanly) {
    makeImage(kFloppy);
    std::string sources;
    for (int i = 0; i < 70; ++i) {
        const fs::path p = work / "src" / ("image file number " + std::to_string(100 + i) + ".txt");
        std::ofstream(p) << i;
        sources += quote(p.string()) + " ";
    }
    int status = 0;
    const std::string out = mtool("mcopy", sources + "::/", &status);
    ASSERT_EQ(status, 0) << out;
    for (int i = 0; i < 5; ++i) std::ofstream(box.root() / ("HOST/host file number " + std::to_string(i) + "00.txt")) << i;
    Session s(options("D:\\HOST", "X:\\"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(type(s, "*"));
    ASSERT_TRUE(copyOrMove(s, 'c'));
    ASSERT_TRUE(s.waitForText(" Error ")) << s.dump();
    EXPECT_NE(rowWith(s, "Access denied"), -1) << s.dump();
    ASSERT_TRUE(press(s, Key::Enter));
    const std::set<std::string> all = listing();
    EXPECT_EQ(all.size(), 74u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(all.count("/host file number " + std::to_string(i) + "00.txt")) << i;
    EXPECT_EQ(fsckComplaints(), "");
    EXPECT_NE(runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string())).find("74 files, 74/"), std::string::npos);
}

// Another program writes the image while the launcher shows it: the next copy into the image
// sees that program's files and clusters, so both files stay whole and nothing is cross-linked.
TEST_F(ImageDrive, AnotherProgramsWritesAreSeenBeforeTheNextCopy) {
    makeImage(kFloppy);
    imageFile("FIRST.TXT", "first");
    std::ofstream(box.root() / "HOST/MINE.BIN", std::ios::binary) << std::string(30000, 'm');
    Session s(options("D:\\HOST", "X:\\"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(shows(s, kRight, "FIRST   .TXT")) << s.dump();
    imageFile("theirs.bin", std::string(40000, 't'));
    ASSERT_TRUE(barTo(s, "MINE    .BIN"));
    ASSERT_TRUE(copyOrMove(s, 'c'));
    EXPECT_EQ(listing(), (std::set<std::string>{"/FIRST.TXT", "/theirs.bin", "/MINE.BIN"})) << s.dump();
    EXPECT_EQ(imageText("/theirs.bin"), std::string(40000, 't'));
    EXPECT_EQ(imageText("/MINE.BIN"), std::string(30000, 'm'));
    EXPECT_EQ(fsckComplaints(), "");
}

// A floppy image that fills up in the middle of a file: "Break" deletes the part written and
// leaves the image as empty as before; "Split" finishes the part on the full image and, after
// "Insert new disk" (another image file put in place of the first, as a disk is changed), writes
// the rest to the new one. Both images stay clean and the two parts make the file.
TEST_F(ImageDrive, FullFloppyImageBreaksOrSplitsOntoANewDisk) {
    makeImage(kFloppy);
    std::string big(2000000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    std::ofstream(box.root() / "HOST/big.bin", std::ios::binary) << big;
    const std::string empty = runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string()));
    Session s(options("D:\\HOST", "X:\\"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(barTo(s, "BIG     .BIN"));
    const auto copyUntilFull = [&] {
        s.sendChar(U'c');
        if (testing::AssertionResult r = s.waitForText(" Copy "); !r) return r;
        s.sendKey(Key::Enter);
        return s.waitForText("Break Retry Split");
    };
    ASSERT_TRUE(copyUntilFull());
    ASSERT_TRUE(type(s, "b"));
    ASSERT_TRUE(s.waitForText(" Error ")) << s.dump();
    EXPECT_NE(rowWith(s, "Write fault"), -1) << s.dump();
    ASSERT_TRUE(press(s, Key::Enter));
    EXPECT_EQ(listing(), std::set<std::string>{}) << s.dump();
    EXPECT_EQ(runShell("PATH=$PATH:/usr/sbin:/sbin fsck.fat -n " + quote(img.string())), empty);

    ASSERT_TRUE(copyUntilFull());
    ASSERT_TRUE(type(s, "s"));
    ASSERT_TRUE(s.waitForText("Insert new disk")) << s.dump();
    const fs::path first = work / "first.img";
    fs::rename(img, first);
    makeImage(kFloppy);
    ASSERT_TRUE(press(s, Key::Enter));
    ASSERT_TRUE(shows(s, kRight, "big     .bin")) << s.dump();
    const std::string second = imageText("/big.bin");
    EXPECT_EQ(fsckComplaints(), "");
    fs::rename(img, work / "second.img");
    fs::rename(first, img);
    const std::string part = imageText("/big.bin");
    EXPECT_EQ(fsckComplaints(), "");
    EXPECT_GT(part.size(), 1400000u);
    EXPECT_EQ(part + second, big);
}

// A directory inside an image has no host form: a command typed there does not start (the loader
// says why), an association's %C cannot name a file of the image and runs nothing, and leaving the
// launcher on the image drive ends in the last host directory, never in the image file's path.
TEST_F(ImageDrive, CommandsDoNotStartInsideAnImage) {
    makeImage(kFloppy);
    imageFile("RUN.SH", "echo ran > " + (work / "ran.txt").string() + "\n");
    imageDir("::/SUB");
    Session s(options("X:\\", "D:\\HOST"));
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    ASSERT_TRUE(barTo(s, "RUN     .SH"));
    ASSERT_TRUE(press(s, Key::Enter));  // E_ret: "sh %C"
    EXPECT_TRUE(launcherReady(s)) << s.dump();
    s.sendChar(U'h');
    ASSERT_TRUE(s.waitStable());
    ASSERT_TRUE(type(s, "pwd > " + (work / "pwd.txt").string() + "\r"));
    ASSERT_TRUE(s.waitForText("vx: X:\\ lies in a disk image; commands cannot start there")) << s.dump();
    s.sendKey(Key::Enter);
    ASSERT_TRUE(launcherReady(s)) << s.dump();
    EXPECT_FALSE(fs::exists(work / "pwd.txt"));
    EXPECT_FALSE(fs::exists(work / "ran.txt"));
    // ESC and "Chdir": the loader ends where it started, the image stays clean.
    ASSERT_TRUE(barTo(s, "SUB"));
    ASSERT_TRUE(press(s, Key::Enter));
    ASSERT_TRUE(s.waitForText("X:\\SUB", 0)) << s.dump();
    s.sendKey(Key::Esc);
    ASSERT_TRUE(s.waitStable());
    s.sendKey(Key::Enter);
    ASSERT_TRUE(s.waitExit()) << s.dump();
    EXPECT_EQ(fs::path(box.endDirectory()), box.root());
    EXPECT_EQ(fsckComplaints(), "");
}

}  // namespace
}  // namespace vx::e2e
