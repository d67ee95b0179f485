// Names found up to case: the exact name first, then the extension in the other case, then a listing of the
// folder; several names of one folder found with one listing as each would be alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/hostpath.hpp"

using namespace tarvel;
using namespace tarvel::sys;
namespace fs = std::filesystem;

namespace {

class HostPath : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarvel-hostpath-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Sub");
        for (const char* name : {"PLAC.dbf", "PLAC1.ntx", "plac.BAK", "Doc.Dbf", "MKB.DBF", "mkb.dbf", "Sub/T1.DBF"})
            std::ofstream(dir_ / name) << name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(HostPath, FoundUpToCase) {
    struct Case {
        const char* asked;
        const char* found;  // "" : not found, the name as asked comes back
    } cases[] = {
        {"PLAC.dbf", "PLAC.dbf"},     // as it lies
        {"PLAC.DBF", "PLAC.dbf"},     // the extension in the other case
        {"plac1.NTX", "PLAC1.ntx"},   // the name too: from the listing
        {"PLAC.bak", "plac.BAK"},
        {"DOC.DBF", "Doc.Dbf"},       // an extension of both cases lies so
        {"MKB.DBF", "MKB.DBF"},       // of two spellings the exact one,
        {"mkb.DBF", "mkb.dbf"},       // then the one with the extension in the other case
        {"MKB.dbf", "MKB.DBF"},
        {"sub/t1.dbf", "Sub/T1.DBF"}, // a folder matched up to case as well
        {"PLAC.new", ""},
        {"NONE/PLAC.dbf", ""},
    };
    for (const Case& c : cases) {
        const std::string want = *c.found ? at(c.found) : at(c.asked);
        EXPECT_EQ(find_on_disk(at(c.asked)), want) << c.asked;
    }
    // Many names at once give what each gives alone, one folder or several.
    const std::vector<std::vector<std::string>> sets = {
        {at("PLAC.bak"), at("PLAC.new")},
        {at("plac.bak"), at("PLAC.DBF"), at("plac1.NTX"), at("mkb.DBF"), at("MKB.dbf"), at("none.new")},
        {at("PLAC.bak"), at("sub/t1.dbf"), at("NONE/x.dbf")},
        {at("PLAC.new")},
        {},
    };
    for (const auto& set : sets) {
        std::vector<std::string> alone;
        for (const std::string& p : set) alone.push_back(find_on_disk(p));
        EXPECT_EQ(find_all_on_disk(set), alone) << (set.empty() ? "" : set[0]);
    }
}

}  // namespace
