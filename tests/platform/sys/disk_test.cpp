// Drives and short names: the host's one drive answers to every spelling of "C", other letters are no drive,
// the short name test, the temporary file made under its final name, and the format that runs nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/sys/disk.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"

using namespace tarvel;
using namespace tarvel::sys;
namespace fs = std::filesystem;

namespace {

TEST(Disk, DriveSpellings) {
    // Case, a missing colon, a slash of either kind, an empty string and even "1" must all
    // normalise to "C:", so callers may pass a drive in whatever form they hold it.
    for (const char* d : {"c", "C:", "C:\\", "c/", "", "1"}) {
        EXPECT_EQ(normal_drive(d), "C:") << d;
        EXPECT_TRUE(DISKREADY(d)) << d;
        EXPECT_TRUE(DISKREADY(d, true)) << d;
    }
    // "CD" begins with C and is still refused, so the first letter alone does not decide.
    for (const char* d : {"A", "d:", "CD"}) {
        EXPECT_FALSE(DISKREADY(d)) << d;
        EXPECT_EQ(DISKTOTAL(d), 0) << d;
    }
    EXPECT_EQ(drive_folder("c:\\"), "/");
    EXPECT_GT(DISKTOTAL("C"), 0);
    // Not an equality, because a file system can hold back blocks that count neither as used nor
    // as free.
    EXPECT_EQ(DISKUSED("C") + DISKFREE("C") <= DISKTOTAL("C"), true);
    EXPECT_EQ(FLOPPYTYPE("A"), 0);
    EXPECT_FALSE(DISKREADYW("C", false));
}

TEST(Disk, FormatRunsNoCommand) {
    // Each refusal has its own code: size 100 gives 11 on A, while a good size on C gives 15. A
    // size of 0 passes the size check and ends in 21 like 1440.
    EXPECT_EQ(DISKFORMAT("A", 100), 11);
    EXPECT_EQ(DISKFORMAT("C", 1440), 15);
    EXPECT_EQ(DISKFORMAT("A", 1440), 21);
    EXPECT_EQ(DISKFORMAT("b:", 0), 21);
}

TEST(Disk, ShortNames) {
    struct Case {
        const char* name;
        bool blanks;
        bool valid;
    };
    const Case cases[] = {
        {"REPORT.TXT", false, true}, {"A*B.TXT", false, false}, {"NAME9CHAR.TXT", false, false},
        {"A.B.C", false, false},     {"", false, false},        {"A B.TXT", false, false},
        {"A B.TXT", true, true},     {"NAME", false, true},     {".TXT", false, false},
        {"A.TEXT", false, false},    {"A|B", false, false},     {"A?.TXT", false, false},
    };
    // The limits are 8 and 3: "NAME9CHAR" has 9 characters and "TEXT" has 4, so both fail. The
    // fourth argument, true here, lets "NAME" pass without an extension.
    for (const auto& c : cases) EXPECT_EQ(FILEVALID(c.name, 8, 3, true, c.blanks), c.valid) << c.name;
    EXPECT_FALSE(FILEVALID("NAME", 8, 3, false));  // an extension required
    EXPECT_FALSE(FILEVALID("A.B", 8, 0));          // no point with no extension
}

TEST(Disk, TempFilesAreNewAndNeverReplaceAFile) {
    std::string t = (fs::temp_directory_path() / "tarvel-disk-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the writable buffer of t.
    fs::path dir = ::mkdtemp(t.data());
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string n = TEMPFILE(dir.string(), std::string("TMP"));
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.substr(n.size() - 4), ".TMP");
        EXPECT_TRUE(names.insert(n).second);
        EXPECT_EQ(fs::file_size(dir / n), 0u);
    }
    std::string plain = TEMPFILE(dir.string());
    EXPECT_EQ(plain.find('.'), std::string::npos);
    EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), false);
    // The 20 files of the loop plus the plain one; a name handed out twice would leave fewer.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), 21u);
    EXPECT_EQ(TEMPFILE((dir / "missing").string()), "");
    fs::remove_all(dir);
}

}  // namespace
