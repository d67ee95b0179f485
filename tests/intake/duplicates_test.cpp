// The whole-file passes over a small working copy: which records each finding joins, with which МЭК code and
// text, for equal case identifiers, stays and dialysis, and examinations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "intake/passes/duplicates.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;

// Each case goes through copy, then the pass under test, then findings. A new copy brings a new
// МЭК table too, so the rows read back belong to that case alone.
class Duplicates : public IntakeEnv {
protected:
    // The working copy with the work fields the passes read; `cols` names the columns of `rows`, every
    // record of one patient unless NUMBER is given.
    void copy(const std::string& cols, const std::vector<std::string>& rows) {
        auto fields = testing::template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{{"DISP_TYP", 'N', 2, 0}, {"DISP_SPEC", 'N', 4, 0},
                                                             {"DISP_LEVEL", 'N', 1, 0}, {"AGE_DISP", 'N', 5, 2},
                                                             {"DETAIL", 'N', 1, 0}, {"DIAL", 'N', 1, 0}})
            fields.push_back(f);
        // The patient's columns come first and the case's own after them. The bed cases name
        // VPOLIC and NUMBER again in cols to set their own patient.
        std::vector<std::string> lines{"FAMILY;NAME;DATE;VPOLIC;NUMBER;NOVOR;" + cols};
        for (const auto& row : rows) lines.push_back("Ли;Ан;01.02.1960;3;7400000000000001;0;" + row);
        table("SRC", fields, "GUID1", lines);  // the identifiers' order of the record loop
        // A failed assertion in this helper leaves only copy, not the calling test, which goes on
        // with its pass.
        ASSERT_TRUE(PCREATEMEK(r));
        protocols();
    }
    // The МЭК rows as "N_REC PRIZN MEK_ID NPP_ERR|" + the comment up to the record's line.
    std::vector<std::string> findings() {
        std::vector<std::string> out;
        for (auto& row : mek_rows()) {
            auto [head, comment] = split(row);
            // The record's line begins with \" #\" and is cut off to keep the tables short. A
            // comment without that mark is kept whole, since the search then returns npos.
            out.push_back(head + "|" + comment.substr(0, comment.find(" #")));
        }
        return out;
    }
    // Separates the four leading numbers from the comment, which keeps its own leading spaces. A
    // row must hold at least four spaces.
    static std::pair<std::string, std::string> split(const std::string& row) {
        std::size_t sp = 0;
        // Each step moves past the next space. After \"1 6 207 1 \" the position is 10, so the
        // head is the first 9 characters and the comment starts at the tenth index.
        for (int i = 0; i < 4; ++i) sp = row.find(' ', sp) + 1;
        return {row.substr(0, sp - 1), row.substr(sp)};
    }
};

// One row of the tables below: variant goes to cMode, while cols and rows build the working copy.
// The numbers in found and flagged are record numbers counted from 1.
struct Case {
    const char* what;
    std::string variant;
    std::string cols;
    std::vector<std::string> rows;
    std::vector<std::string> found;
    std::vector<std::uint32_t> flagged = {};  // rows flagged deleted
    std::string filter = {};                  // of the working copy
};

// A record is paired with the previous visible one of the same identifier. With g1 at records 1, 3
// and 4 the pairs are 1 with 3 and 3 with 4, so record 3 gets two rows. Flagged or filtered
// records drop out, and their neighbours are paired instead.
TEST_F(Duplicates, EqualIdentifiers) {
    const Case cases[] = {
        {"both removed in variant 1", "1", "GUID1;DELETED", {"g1;5", "g1;5"}, {}},
        {"both removed in variant 0", "0", "GUID1;DELETED", {"g1;5", "g1;5"},
         {"1 6 207 1|     1 Дубль Guid1", "2 6 207 1|     1 Дубль Guid1"}},
        {"three: first with second, second with third", "0", "GUID1", {"g1", "g2", "g1", "g1"},
         {"1 6 207 1|     1 Дубль Guid1", "3 6 207 1|     1 Дубль Guid1", "3 6 207 2|     2 Дубль Guid1",
          "4 6 207 2|     2 Дубль Guid1"}},
        {"empty identifiers", "0", "GUID1", {"", ""}, {}},
        {"a row flagged deleted between", "0", "GUID1", {"g1", "g1", "g2", "g1"},
         {"1 6 207 1|     1 Дубль Guid1", "4 6 207 1|     1 Дубль Guid1"}, {2}},
        {"a row the filter hides between", "0", "GUID1", {"g1", "g1", "g1"},
         {"1 6 207 1|     1 Дубль Guid1", "3 6 207 1|     1 Дубль Guid1"}, {}, "RECNO() <> 2"},
    };
    for (const auto& c : cases) {
        r.cMode = c.variant;
        copy(c.cols, c.rows);
        // This sets the deletion flag of the record itself, which is separate from the field
        // DELETED used in the first two cases.
        for (std::uint32_t n : c.flagged) ASSERT_TRUE(ws().area("SRC")->go(n) && ws().area("SRC")->del() && ws().area("SRC")->commit());
        // The filter belongs to the area opened by copy, so it has to be set after it.
        if (!c.filter.empty()) ASSERT_TRUE(ws().area("SRC")->set_filter(c.filter));
        // The pass returns the number of pairs, and a pair writes one row for each of its two
        // records, hence the half.
        EXPECT_EQ(FDUBLGUID1(r), static_cast<long>(c.found.size() / 2)) << c.what;
        EXPECT_EQ(findings(), c.found) << c.what;
    }
}

// Overlapping stays and repeated stays get different codes, and dialysis follows its own rules,
// chosen by DIAL and DETAIL.
TEST_F(Duplicates, Stays) {
    const std::string beds = "GUID1;USL_OK;PURPOSE;DATE_BEG;DATE_END;ISHOD;VPOLIC;NUMBER";
    const std::string dial = "GUID1;USL_OK;PURPOSE;DATE_BEG;DATE_END;DATE_VIPIS;DIAL;DETAIL;GUID3;MEDUS_ID";
    // Two stays may touch: one ending and the next beginning on 10 March is a transfer, while
    // peritoneal dialysis on the same dates is an overlap. Overlap codes depend on purpose К: 226
    // for two round-the-clock beds, 225 when one of the two has it, 207 when neither does. In the
    // services of one kind, A18.05.002~3 counts as A18.05.002.
    const Case cases[] = {
        {"overlapping round-the-clock beds", "0", beds,
         {"a;1;К ;01.03.2024;10.03.2024;0;3;7", "b;1;К ;09.03.2024;15.03.2024;0;3;7"},
         {"1 1 226 1|     1 Пересечение сроков лечения", "2 1 226 1|     1 Пересечение сроков лечения"}},
        {"one of purpose К", "0", beds, {"a;1;К ;01.03.2024;10.03.2024;0;3;7", "b;2;Д ;09.03.2024;15.03.2024;0;3;7"},
         {"1 1 225 1|     1 Пересечение сроков лечения", "2 1 225 1|     1 Пересечение сроков лечения"}},
        {"none of purpose К", "0", beds, {"a;2;Д ;01.03.2024;10.03.2024;0;3;7", "b;2;Д ;09.03.2024;15.03.2024;0;3;7"},
         {"1 1 207 1|     1 Пересечение сроков лечения", "2 1 207 1|     1 Пересечение сроков лечения"}},
        {"transfer on the same day", "0", beds,
         {"a;1;К ;01.03.2024;10.03.2024;0;3;7", "b;1;К ;10.03.2024;15.03.2024;0;3;7"}, {}},
        {"two one-day stays without outcomes", "0", beds,
         {"a;1;К ;05.03.2024;05.03.2024;0;3;7", "b;1;К ;05.03.2024;05.03.2024;0;3;7"}, {}},
        {"two one-day stays with outcomes", "0", beds,
         {"a;1;К ;05.03.2024;05.03.2024;101;3;7", "b;1;К ;05.03.2024;05.03.2024;101;3;7"},
         {"1 1 222 1|     1 Дубль лечения", "2 1 222 1|     1 Дубль лечения"}},
        {"repeated stay of several days", "0", beds,
         {"a;1;К ;01.03.2024;05.03.2024;0;3;7", "b;1;К ;01.03.2024;05.03.2024;0;3;7"},
         {"1 1 222 1|     1 Дубль лечения", "2 1 222 1|     1 Дубль лечения"}},
        {"other patients and no policy kind", "0", beds,
         {"a;1;К ;01.03.2024;10.03.2024;0;3;7", "b;1;К ;09.03.2024;15.03.2024;0;3;8",
          "c;1;К ;01.03.2024;10.03.2024;0;0;9", "d;1;К ;09.03.2024;15.03.2024;0;0;9"},
         {}},
        {"haemodialysis twice a month", "0", dial,
         {"a;2;Л ;01.03.2024;05.03.2024;05.03.2024;1;0;;", "b;2;Л ;10.03.2024;15.03.2024;15.03.2024;1;0;;"},
         {"1 1 207 1|     1 Кратность случаев лечения с проведением гемодиализа",
          "2 1 207 1|     1 Кратность случаев лечения с проведением гемодиализа"}},
        {"haemodialysis in two months", "0", dial,
         {"a;2;Л ;25.02.2024;29.02.2024;29.02.2024;1;0;;", "b;2;Л ;10.03.2024;15.03.2024;15.03.2024;1;0;;"}, {}},
        {"peritoneal dialysis overlapping", "0", dial,
         {"a;2;Д ;01.03.2024;10.03.2024;10.03.2024;2;0;;", "b;2;Д ;10.03.2024;15.03.2024;15.03.2024;2;0;;"},
         {"1 1 207 1|     1 Пересечение случаев лечения с проведением перитонеального диализа",
          "2 1 207 1|     1 Пересечение случаев лечения с проведением перитонеального диализа"}},
        {"dialysis services of one kind", "0", dial,
         {"a;2;Д ;01.03.2024;02.03.2024;31.03.2024;1;3;k1;A18.05.002~3", "b;2;Д ;02.03.2024;03.03.2024;31.03.2024;1;3;k1;A18.05.002"},
         {"1 1 207 1|     1 Пересечение записей по услугам диализа одного вида (Medus_Id)",
          "2 1 207 1|     1 Пересечение записей по услугам диализа одного вида (Medus_Id)"}},
        {"dialysis services of two kinds", "0", dial,
         {"a;2;Д ;01.03.2024;02.03.2024;31.03.2024;1;3;k1;A18.05.002", "b;2;Д ;02.03.2024;03.03.2024;31.03.2024;1;3;k1;A18.05.011"},
         {"1 1 207 1|     1 Пересечение записей по услугам диализа разного вида (Medus_Id)",
          "2 1 207 1|     1 Пересечение записей по услугам диализа разного вида (Medus_Id)"}},
        {"one dialysis service twice", "0", dial,
         {"a;2;Д ;01.03.2024;02.03.2024;31.03.2024;1;3;k1;A18.05.002", "b;2;Д ;01.03.2024;02.03.2024;31.03.2024;1;3;k1;A18.05.002"},
         {"1 1 222 1|     1 Дубль записей по услугам диализа одного вида (Medus_Id)",
          "2 1 222 1|     1 Дубль записей по услугам диализа одного вида (Medus_Id)"}},
    };
    for (const auto& c : cases) {
        r.cMode = c.variant;
        copy(c.cols, c.rows);
        EXPECT_EQ(FDUBLSTAC(r), static_cast<long>(c.found.size() / 2)) << c.what;
        EXPECT_EQ(findings(), c.found) << c.what;
    }
}

// The stay pass takes its records as the record loop leaves them: it finds what a walk after the loop
// finds, whatever the loop changed on its way (here, at record 2): a record ahead, its current record, or a
// record it had left, which the pass must see as it is now.
TEST_F(Duplicates, StaysTakenAlongTheLoopAreTheRecordsAsTheyEnd) {
    const std::string beds = "GUID1;USL_OK;PURPOSE;DATE_BEG;DATE_END;ISHOD;VPOLIC;NUMBER";
    // Three overlapping beds in a row: 1 with 2, 2 with 3.
    const std::vector<std::string> rows{"a;1;К ;01.03.2024;10.03.2024;0;3;7", "b;1;К ;09.03.2024;15.03.2024;0;3;7",
                                        "c;1;К ;14.03.2024;20.03.2024;0;3;7"};
    // Turns record n into something the stay pass ignores. The area is left standing on n, so a
    // caller that changes another record must return to record 2 before the loop goes on.
    auto day_stay = [](dbf::Area& a, std::uint32_t n) {
        a.go(n);
        EXPECT_TRUE(a.put("USL_OK", Value(Num(3))));
    };
    // The expected counts follow from the two overlaps: changing record 3 or 1 leaves one pair,
    // and losing record 2 leaves none, because 1 ends on 10 March and 3 begins on 14 March.
    struct Case {
        const char* what;
        std::function<void(dbf::Area&)> at_second;
        std::size_t findings;
    } cases[] = {
        {"nothing changed", [](dbf::Area&) {}, 2},
        {"a record ahead no longer a bed", [&](dbf::Area& a) { day_stay(a, 3), a.go(2); }, 1},
        {"the current record no longer a bed", [&](dbf::Area& a) { day_stay(a, 2); }, 0},
        {"the current record flagged deleted", [](dbf::Area& a) { EXPECT_TRUE(a.del()); }, 0},
        {"a record left no longer a bed", [&](dbf::Area& a) { day_stay(a, 1), a.go(2); }, 1},
    };
    period("202405", 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Index 0 holds the result of the plain walk after the loop, index 1 that of the rows
        // gathered along the way.
        std::vector<std::string> found[2];
        for (bool along : {false, true}) {
            // The change at record 2 alters the copy, so each of the two runs needs a new one.
            copy(beds, rows);
            dbf::Area* a = ws().area("SRC");
            // Order 0 is the natural record order, so the records come as 1, 2, 3 and the change
            // falls in the middle of the loop.
            ASSERT_TRUE(a->set_order(0));
            // The gathering has to be started before the first record, or the pass would miss
            // those already left.
            if (along) gather_pass_rows(r);
            for (bool more = a->top(); more; more = a->skip()) {
                if (a->deleted()) continue;
                if (a->recno() == 2) c.at_second(*a);
                // The call comes after the change and before the skip, so the current record is
                // taken in its final state, even when it has just been flagged deleted.
                if (r.record_left) r.record_left();
            }
            // The hook is removed before the pass and before the next copy replaces the area it
            // was used with.
            r.record_left = nullptr;
            EXPECT_EQ(FDUBLSTAC(r), static_cast<long>(c.findings));
            found[along] = findings();
            // The gathered rows must be gone after the pass, so that they cannot serve a later
            // one.
            EXPECT_EQ(r.pass_rows, nullptr);
        }
        EXPECT_EQ(found[1], found[0]);
        EXPECT_EQ(found[0].size(), 2 * c.findings);
    }
}

// Unlike the other passes, these number and count records rather than pairs, so two matching
// examinations give the findings 1 and 2 and the count is compared with the full list.
TEST_F(Duplicates, Examinations) {
    const std::string cols = "GUID1;COD_SPEC;DISP_SPEC;DISP_TYP;DISP_LEVEL;AGE_DISP;DELETED;DATE_END";
    // A detail record, whose COD_SPEC differs from DISP_SPEC, is no repeat, nor is one with
    // DELETED 7, nor a type 9 examination at another level. The protocol check after the loop
    // reads what the last case left, so a case added at the end changes its expected text.
    const Case cases[] = {
        {"examination type 1, then type 8", "0", cols,
         {"a;1001;1001;1;1;0;0;05.03.2024", "b;1001;1001;8;1;0;0;06.03.2024"},
         {"1 3 222 1|     1", "2 3 222 2|     2"}},
        {"detail records of one examination", "0", cols,
         {"a;1001;1001;1;1;0;0;05.03.2024", "b;1002;1001;1;1;0;0;05.03.2024"}, {}},
        {"type 8 removed from payment", "0", cols,
         {"a;1001;1001;1;1;0;0;05.03.2024", "b;1001;1001;8;1;0;7;06.03.2024"}, {}},
        {"in-depth examination twice at one level", "0", cols,
         {"a;1001;1001;9;1;0;0;05.03.2024", "b;1001;1001;9;1;0;0;06.03.2024", "c;1001;1001;9;2;0;0;07.03.2024"},
         {"1 3 222 1|     1", "2 3 222 2|     2"}},
    };
    for (const auto& c : cases) {
        r.cMode = c.variant;
        copy(c.cols, c.rows);
        // The count is handed from pass to pass, so the numbering of the findings runs on through
        // types 9 and 10 instead of starting again.
        long n = FDUBLDISP(r);
        n = FDUBLDISP9(r, n, 9);
        n = FDUBLDISP9(r, n, 10);
        EXPECT_EQ(n, static_cast<long>(c.found.size())) << c.what;
        EXPECT_EQ(findings(), c.found) << c.what;
    }
    // The protocol of the last case: its heading and the two lines.
    EXPECT_EQ(protocol(0),
              "\r\nДубли по случаям диспансеризации и мед.осмотров\r\n"
              "     1 #     1 a                                 1001  НП '7400000000000001', Ли Ан , д/р 01.02.1960, "
              "№ амб.карты , д/пос. 05.03.2024, Guid2=                                \r\n"
              "     2 #     2 b                                 1001  НП '7400000000000001', Ли Ан , д/р 01.02.1960, "
              "№ амб.карты , д/пос. 06.03.2024, Guid2=                                \r\n");
}

}  // namespace
}  // namespace tarvel::intake
