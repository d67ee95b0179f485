// The temporary folder a run takes: the documents a gone run left there go, a living run's stay, and a run
// that meets a living one in the folder works in a folder of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "other_process.hpp"
#include "shell/folders.hpp"

namespace tarvel::shell::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, AGoneRunsDocumentsGoALivingRunsStay) {
    const fs::path root = fs::temp_directory_path() / ("tarvel.tmpfolder_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string folder = (root / "01").string() + "/";
    auto put = [](const fs::path& p) { std::ofstream(p) << "document"; };

    // A living run holds the folder with its documents in it.
    test::OtherProcess living([&](dbf::Workspace&) {
        if (take_temp_folder(folder) != folder) return false;
        put(fs::path(folder) / "SVOD.TXT");
        fs::create_directories(fs::path(folder) / "TABL3");
        put(fs::path(folder) / "TABL3" / "T1.DBF");
        return true;
    });
    ASSERT_TRUE(living.ready());
    // Another run meanwhile: a folder of its own, the living run's document untouched.
    const std::string own = take_temp_folder(folder);
    EXPECT_EQ(own.rfind(folder + "RUN-", 0), 0u) << own;
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "SVOD.TXT"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "TABL3" / "T1.DBF"));
    ASSERT_TRUE(living.release());

    // The living run is gone: the next run takes the folder, and the documents it left go; what is not a
    // document of a fixed name stays, and so does the folder of the run still living.
    put(fs::path(folder) / "svod3.bak");
    put(fs::path(folder) / "FACT4VED.TXT");
    put(fs::path(folder) / "n0011.txt");
    const pid_t next = ::fork();
    if (next == 0) ::_exit(take_temp_folder(folder) == folder ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the folder was not taken";
    for (const char* gone : {"SVOD.TXT", "svod3.bak", "FACT4VED.TXT", "TABL3/T1.DBF"})
        EXPECT_FALSE(fs::exists(fs::path(folder) / gone)) << gone;
    EXPECT_TRUE(fs::exists(fs::path(folder) / "n0011.txt"));
    EXPECT_TRUE(fs::is_directory(own));
    fs::remove_all(root);
}

}  // namespace
}  // namespace tarvel::shell::testing
