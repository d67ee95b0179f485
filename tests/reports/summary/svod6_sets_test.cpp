// The summary report's column sets: per kind and period band, the columns after their conditions number
// 1..n without a gap, the groups stay within them, and a few whole headers are goldens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/cp866.hpp"
#include "reports/summary/svod6_sets.hpp"
#include "shell/doc_fixture.hpp"
#include "shell/prnfile.hpp"

namespace tarvel::reports::summary {
namespace {

// Builds a run whose period is year and month in one number, such as 201903. The sum caption is
// worked out from vidtar here, so pass another tariff as an argument: setting r.vidtar afterwards
// would leave the old caption in place.
SetRun run(int vid, int period, bool one_month = true, int vidtar = 1, int nvidpf = 0) {
    SetRun r;
    r.vid = vid, r.period = period, r.one_month = one_month, r.vidtar = vidtar, r.nvidpf = nvidpf;
    r.word = text::to_cp866("СМО");
    r.sum_caption = sum_caption(vidtar);
    return r;
}

// Kind 3 in a fixed month, where vidpar picks the set: 18 and 19 give sets of 32 and 27 columns.
SetRun paraclinic(int vidpar) {
    SetRun r = run(3, 201503);
    r.vidpar = vidpar;
    return r;
}

TEST(SummaryColumnSets, ColumnCountsAndGroupsPerBand) {
    struct Case { const char* name; SetRun r; int n; };
    const Case cases[] = {
        {"17 2019", run(17, 201903), 25}, {"18 2020", run(18, 202003), 25}, {"19 2023", run(19, 202311), 25},
        {"11 2024", run(11, 202401, false), 35}, {"12 2016", run(12, 201601), 19},
        {"4 2016 one month", run(4, 201601), 21}, {"4 2017 months", run(4, 201705, false), 21},
        {"4 2023 tariff 8", run(4, 202301, true, 8, 2), 21},
        {"4/8", run(4, 202001, true, 1, 8), 11}, {"4/9", run(4, 202001, true, 1, 9), 11},
        {"3 tariff 2", run(3, 201501, true, 2), 5}, {"15 2018", run(15, 201801), 41}, {"15 2024", run(15, 202401), 41}, {"3", run(3, 201501), 17},
        {"1 2016", run(1, 201601), 53}, {"16 2024 months", run(16, 202403, false), 53}, {"2 2010", run(2, 201001), 41},
        {"2 2019", run(2, 201905), 41}, {"5", run(5, 201905), 50}, {"2 2024", run(2, 202401), 41},
    };
    // A missing set ends the whole test at the ASSERT, before the pointer is dereferenced, so
    // later cases do not run. A size below n means some column number has no entry.
    for (const auto& c : cases) {
        const ColumnSet* set = column_set(c.r);
        ASSERT_NE(set, nullptr) << c.name;
        const BuiltSet b = build_set(*set, c.r);
        EXPECT_EQ(b.n, c.n) << c.name;
        EXPECT_EQ(static_cast<int>(b.columns.size()), b.n) << c.name << ": a gap in the column numbers";
        // Groups and subgroups are held to the same range. It starts at 2 because column 1 carries
        // the row's own heading, and a group may not span that.
        for (const auto* gs : {&b.groups, &b.subgroups})
            for (const auto& g : *gs)
                for (int col : g.columns) EXPECT_TRUE(col >= 2 && col <= b.n) << c.name << " " << text::to_utf8(g.caption);
    }
    // Kind 2 has 41 columns in the cases above; vidstac 9 switches it to a set of its own with 11.
    auto transfer = run(2, 201610);
    transfer.vidstac = 9;
    EXPECT_EQ(build_set(*column_set(transfer), transfer).n, 11);
    // The rows of kinds 1 and 16 leave the two pensioner columns to the documents.
    EXPECT_EQ(set_width(run(1, 201601)), 51);
    EXPECT_EQ(set_width(run(15, 201601)), 41);
    // The explicit 1 and 0 are the helper's defaults, so the two runs are equal. The comparison is
    // of addresses: equal runs must get the same ColumnSet object, not a copy.
    EXPECT_EQ(column_set(run(3, 201501, true, 1, 0)), column_set(run(3, 201501)));
    // The paraclinic tomography and dialysis sets, the modernisation programme's sets: the widths the rows
    // assume.
    const std::pair<SetRun, int> more[] = {
        {paraclinic(18), 32}, {paraclinic(19), 27}, {run(1, 201103, true, 2), 11}, {run(16, 201203, true, 2), 11},
        {run(2, 201205, false, 2), 16},
    };
    for (const auto& [r, n] : more) {
        const ColumnSet* set = column_set(r);
        ASSERT_NE(set, nullptr) << r.vid << "/" << r.vidpar;
        const BuiltSet b = build_set(*set, r);
        EXPECT_EQ(b.n, n) << r.vid << "/" << r.vidpar;
        EXPECT_EQ(static_cast<int>(b.columns.size()), n) << r.vid << "/" << r.vidpar;
        // Rows of kinds 1 and 16 are two columns narrower than their header. Their modernisation
        // set of 11 gives a width of 9, the last column the crediting tests reach for it, while
        // the paraclinic 32 stays 32.
        EXPECT_EQ(set_width(r), r.vid == 1 || r.vid == 16 ? n - 2 : n);
    }
    // Before 2012 the crisis centre's columns drop when empty.
    auto hide = [](const SetRun& r, int no) { return build_set(*column_set(r), r).columns.at(no - 1).hide_empty; };
    // The two periods stand on either side of the new year. Column numbers start at 1 and the
    // vector at 0, and at() throws if the set is too short.
    EXPECT_TRUE(hide(run(1, 201112, true, 2), 3));
    EXPECT_FALSE(hide(run(1, 201201, true, 2), 6));
}

// Conditions: a caption by period, a rate shown for one month only, flags by the tariff.
TEST(SummaryColumnSets, ConditionsPickTheEntry) {
    auto caption = [](const SetRun& r, int no) {
        return text::to_utf8(build_set(*column_set(r), r).columns.at(no - 1).caption);
    };
    // Captions are turned back to UTF-8 to match these literals, and the bars in them are part of
    // the expected text. Neighbouring months, here December 2019 and January 2020, pin the exact
    // month a caption changes.
    EXPECT_EQ(caption(run(17, 201912), 23), "В т.ч. сумма|по доп.тар.|из ср-в|МБТ субъекта");
    EXPECT_EQ(caption(run(17, 202001), 23), "В т.ч. сумма|на финанс.|обеспеч.|ФП/ФАП");
    EXPECT_EQ(caption(run(4, 201601), 6), "Сумма|подуш.|финанс.");
    // rfind with position 0 looks for the prefix at the very start, so this checks how the caption
    // begins and leaves its remaining lines open.
    EXPECT_EQ(caption(run(4, 201603, false), 6).rfind("В т.ч. сумма|", 0), 0u);
    EXPECT_EQ(caption(run(4, 201608, true, 1, 2), 12), "Всего(вкл.|вызовы|с пров.|ТЛТ и|мед.эвак.)");
    EXPECT_EQ(caption(run(4, 201607, true, 1, 2), 12), "Всего");
    EXPECT_EQ(caption(run(3, 201501, true, 6), 5), "Сумма");
    EXPECT_EQ(caption(run(15, 201812), 31), "Случаи");
    EXPECT_EQ(caption(run(15, 201901), 31), "Случаи|(без сл.|диализа)");
    auto r4 = run(4, 202301);
    // These lines index the vector directly, so columns[1] is column 2 and columns[11] is column
    // 12.
    EXPECT_EQ(build_set(*column_set(r4), r4).columns[1].decimals, 1);
    EXPECT_FALSE(build_set(*column_set(r4), r4).columns[11].hide_empty);
    auto r8 = run(4, 202301, true, 8);
    EXPECT_TRUE(build_set(*column_set(r8), r8).columns[11].hide_empty);
    // Column 19 is dropped when empty in February 2017 and kept from the March run on this pair.
    auto feb17 = run(4, 201702), mar17 = run(4, 201703);
    EXPECT_TRUE(build_set(*column_set(feb17), feb17).columns[18].hide_empty);
    EXPECT_FALSE(build_set(*column_set(mar17), mar17).columns[18].hide_empty);
    EXPECT_EQ(caption(run(1, 201612), 25), "Кол-во|процед.|диализа|(услуг|/дней|обмена)");
    EXPECT_EQ(caption(run(1, 201701), 25), "Кол-во|усл.|диализа");
    EXPECT_EQ(caption(run(2, 201505), 34), "В т.ч. сумма|по доп.тар.|за счет НСЗ|на лек.обес.");
    EXPECT_EQ(caption(run(2, 201705), 35), "Гр.30");
    EXPECT_EQ(caption(run(2, 202001), 34), "по профилю|\"мед.реаб.\"");
    EXPECT_EQ(caption(run(2, 202401), 35), "Гр.35");
    // One group over a range: the plain "Всего" unless the cryotransfer band names it.
    auto cryo = run(1, 202401);
    cryo.vidstac = 3;
    auto group_over = [](const SetRun& r, int first) {
        // The loop binds to a member of the temporary BuiltSet, which keeps the whole temporary
        // alive until the loop ends. The first match wins, and front() needs each group to have at
        // least one column.
        for (const auto& g : build_set(*column_set(r), r).groups)
            if (g.columns.front() == first) return text::to_utf8(g.caption);
        // An empty result means no group starts at that column, which is what the run over several
        // months expects for column 5 below.
        return std::string();
    };
    EXPECT_EQ(group_over(cryo, 17), "Всего|(Криоперенос в АПП)");
    EXPECT_EQ(group_over(run(1, 202401), 17), "Всего");
    EXPECT_EQ(group_over(run(1, 202001), 5), "В т.ч.|на финанс.|обеспеч.|ФП/ФАП");
    EXPECT_EQ(group_over(run(1, 201901), 5), "В т.ч.|по доп.фин.обесп.|АПП из средств|МБТ субъекта");
    EXPECT_EQ(group_over(run(1, 202003, false), 5), "");
    // A one-month run has the extra per-capita group over 5-6.
    EXPECT_EQ(build_set(*column_set(r4), r4).groups.size(), 2u);
    // Over several months one group remains instead of two.
    auto several = run(4, 202303, false);
    EXPECT_EQ(build_set(*column_set(several), several).groups.size(), 1u);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SummaryHeaders : public shell::testing::DocTest {};

TEST_F(SummaryHeaders, WholeHeadersPerBand) {
    const std::pair<SetRun, const char*> cases[] = {
        {run(17, 201905), "summary_header_17_2019.txt"},
        {run(17, 202311), "summary_header_17_2023.txt"},
        {run(4, 201601), "summary_header_4_2016.txt"},
        {run(12, 201601), "summary_header_12.txt"},
        {run(1, 201905), "summary_header_1_2019.txt"},
        {run(2, 201905), "summary_header_2_2019.txt"},
        {paraclinic(18), "summary_header_3_18.txt"},
        {paraclinic(19), "summary_header_3_19.txt"},
        {run(1, 201203, true, 2), "summary_header_1_tar2_2012.txt"},
        {run(2, 201203, true, 2), "summary_header_2_tar2.txt"},
    };
    for (const auto& [r, name] : cases) {
        const BuiltSet b = build_set(*column_set(r), r);
        // One row is enough to build a header. It has exactly n cells, a text and then ones, so no
        // column is empty and those marked hide_empty still appear in the golden.
        std::vector<std::vector<Value>> rows{{Value(std::string("X"))}};
        for (int i = 2; i <= b.n; ++i) rows[0].push_back(Value(1));
        const shell::MGREPORT rep = shell::MYGENER1("", b.groups, b.subgroups, b.columns, rows);
        std::string got;
        for (const auto& l : rep.head) got += text::to_utf8(shell::_ATREPL_(l, false)) + "\n";
        const auto golden = std::filesystem::path(TARVEL_TEST_DIR) / "reports/golden" / name;
        // Setting the variable to any value, even an empty one, rewrites the goldens before they
        // are compared. Such a run passes against its own output, so the changed files have to be
        // read by eye.
        if (std::getenv("TARVEL_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(golden.parent_path());
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before it is opened for reading below. Binary mode keeps the line
            // ends as plain line feeds on every platform.
            std::ofstream(golden, std::ios::binary) << got;
        }
        std::ifstream in(golden, std::ios::binary);
        std::stringstream want;
        // If the golden does not exist nothing is read, want stays empty and the comparison fails
        // with the whole header as the difference.
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << name;
    }
}

}  // namespace
}  // namespace tarvel::reports::summary
