// The report installation: the fixture's rows laid over the demo's, the year tables filled from their rows
// and opened by the year, and the viewer's capture of the documents it is handed.
#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/value/vars.hpp"
#include "report_fixture.hpp"
#include "reports/dialog/tree.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"

namespace tarvel::reports {
namespace {

using testing::ReportTest;
namespace fs = std::filesystem;

TEST_F(ReportTest, YearTablesAreFilledFromTheirRowsAndOpenedByTheYear) {
    // The year tables of the rows lie in DAT with every index of their entry; the previous month's year
    // keeps its empty tables.
    for (const char* f : {"ved2011.dbf", "ved20111.ntx", "ved20114.ntx", "ved2013.dbf", "ved20133.ntx"})
        EXPECT_TRUE(fs::exists(fs::path(home_) / "DAT" / f)) << f;
    const std::string py = install::expand_tokens("{PY}", Date::today());
    EXPECT_TRUE(fs::exists(fs::path(home_) / "DAT" / ("ved" + py + ".dbf")));
    in_year("2013", [&] {
        dbf::Area* v = dbf::ws().area("VED");
        ASSERT_NE(v, nullptr);
        // Order 3 (МО, month, place, purpose) finds the МО's polyclinic lines; kopecks are kept.
        v->set_order(3);
        ASSERT_TRUE(dbf::seek_in(v, 3, Value(std::string("   2 3 1"))));
        Num sum;
        for (; !v->eof() && v->field("NPPLPU").num() == Num(2) && v->field("PLACE").num() == Num(1); v->skip())
            if (v->field("DATE_LECH").date().empty()) sum = sum + v->field("SUM_K").num() + v->field("SUM1_K").num();
        EXPECT_EQ(sum, *Num::parse("1100.75"));
        // The fixture's register and insurers took the place of the demo's.
        EXPECT_EQ(text::to_utf8(shell::SEEKSMOFIN("53_2_53")), "АО \"Альфа-Мед\"");
        // The register's tree: a district with МО, a territory without children.
        std::vector<Leaf> leaves;
        GODOWN3(901, leaves);
        EXPECT_TRUE(std::any_of(leaves.begin(), leaves.end(), [](const Leaf& l) { return l.npp == 2; }));
        leaves.clear();
        GODOWN3(930, leaves);
        EXPECT_TRUE(leaves.empty());
    });
    EXPECT_EQ(told_, std::vector<std::string>{});
}

TEST_F(ReportTest, TheViewerHandsItsDocumentToTheCapture) {
    in_year("2011", [&] {
        std::vector<shell::MGCOLUMN> cols{{std::string("Название"_cp), 10}, {std::string("Сумма"_cp), 8, 2, false, true}};
        std::vector<std::vector<Value>> rows{{Value("А"_cp), Value(*Num::parse("10.5"), 2)}};
        shell::MGREPORT r = shell::MYGENER1("Пример"_cp, {}, {}, cols, rows);
        const std::string file = shell::folders().tmp + "SVOD.TXT";
        shell::VIEWDOC("Просмотр"_cp, file, {}, shell::BSETPRN, 7, r);
        // Nothing is written: the writer did not run.
        EXPECT_FALSE(fs::exists(file));
        shell::PDELFILEOUT(file);
    });
    ASSERT_EQ(viewed_.size(), 1u);
    EXPECT_EQ(viewed_[0].title, "Просмотр");
    EXPECT_EQ(viewed_[0].doc, 7);
    EXPECT_NE(viewed_[0].text.find("Пример"), std::string::npos);
    EXPECT_NE(viewed_[0].text.find("10.50"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::reports
