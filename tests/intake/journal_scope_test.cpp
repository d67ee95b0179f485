// Which reports a journal left unsettled keeps from reading: only those that read its МО and month, whatever
// else lies in the data folder; a journal is found under its name in any case, and one whose name tells no
// МО and month keeps none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "installation_vars.hpp"
#include "intake/acceptance/journal.hpp"
#include "intake/acceptance/month_lock.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

TEST(JournalScope, AJournalLeftKeepsOnlyTheReportsOfItsMonthFromReading) {
    std::string t = (fs::temp_directory_path() / "tarvel-jscope-XXXXXX").string();
    const fs::path dat = ::mkdtemp(t.data());
    test::InstallationVars vars;
    vars.folder("CPATHDAT", dat.string() + "/");
    // A journal cut to nothing (МО 1, November), a name of no form, and files that are not journals.
    std::ofstream(dat / "VED2026_1_11_11_0.JRN") << "";
    std::ofstream(dat / "ved2026_x.jrn") << "";
    std::ofstream(dat / "ved2026_2_11_11_0.jrn.old") << "";
    struct Case {
        const char* what;
        ReadScope reads;  // months, МО
        YearState::Kind kind;
    } cases[] = {
        {"every МО", {}, YearState::Kind::Damaged},
        {"МО 1 in November", {{11}, {1}}, YearState::Kind::Damaged},
        {"МО 5", {{}, {5}}, YearState::Kind::Free},
        {"МО 1 in October", {{10}, {1}}, YearState::Kind::Free},
    };
    for (const auto& c : cases) {
        YearReading r;
        const YearState st = r.take("2026", c.reads, 0);
        EXPECT_EQ(st.kind, c.kind) << c.what;
        if (c.kind == YearState::Kind::Damaged) {
            EXPECT_EQ(st.journal, dat.string() + "/VED2026_1_11_11_0.JRN") << c.what;
            EXPECT_EQ(st.lpu, 1) << c.what;
            EXPECT_EQ(st.month, 11) << c.what;
            EXPECT_FALSE(st.why.empty()) << c.what;
        }
    }
    // One listing rule: both ".jrn" names in any case, each with the scope its name tells.
    const auto listed = list_journals();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].scope && listed[0].scope->lpu == 1 && listed[0].scope->month == 11);
    EXPECT_FALSE(listed[1].scope);
    fs::remove_all(dat);
}

}  // namespace
}  // namespace tarvel::intake
