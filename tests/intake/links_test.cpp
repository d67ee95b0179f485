// The links between records, the visit dates, the resubmission flags and the sanction block: one table of
// cases per control over a small working copy, with the exact {code, comment} entries it gives.
#include <gtest/gtest.h>

#include <map>

#include "intake/controls/links.hpp"
#include "intake/reception/workcopy.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

using Fields = std::map<std::string, std::string>;

// Runs the controls directly on small SRC tables and compares the exact entries they leave in
// r.record.AERR. A test builds the table with `records`, sets the month and file kind with
// `period`, fills the parts of r the control reads, and then calls `run`, which needs SRC to
// exist. The reception r is shared by all steps of a test, and `run` clears nothing but AERR, so a
// flag or mode set for one case stays until the test sets it again. Expected texts are UTF-8,
// while the controls work in cp866.
const std::string G1 = "A1F0C2D4E5B60718293A4B5C6D7E8F90", G2 = "B1F0C2D4E5B60718293A4B5C6D7E8F91",
                  G3 = "C1F0C2D4E5B60718293A4B5C6D7E8F92";

// Adds no data members: the workspace, r and the temporary folder come from the base. SRC is
// fetched by name after `records` instead of keeping an Area pointer across calls, because each
// call sets the table up anew.
class Links : public testing::IntakeEnv {
protected:
    // Records of the working copy (the first names the fields of all), with its GUID1 order and its case order.
    void records(const std::vector<Fields>& rows) {
        // Defaults fill just the fields a row does not name. A field given as "" stays blank,
        // which is how a test gets a record without GUID1, and rows that leave GUID1 out all share
        // G1.
        Fields base = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                       {"GUID1", G1}, {"DATE", "12.03.1968"}, {"COD_SMO", "5"}};
        std::vector<Fields> all;
        // Collects the union of the fields of all rows, sorted and without duplicates; the bool is
        // not read. A field named by one row becomes a column for the others too, blank where they
        // do not give it.
        std::map<std::string, bool> names;
        // The row is copied because the defaults are added to it and `rows` is const.
        for (auto row : rows) {
            for (auto& [k, v] : base) row.try_emplace(k, v);
            for (auto& [k, v] : row) names[k] = true;
            all.push_back(row);
        }
        std::string head;
        for (auto& [k, v] : names) head += (head.empty() ? "" : ";") + k;
        std::vector<std::string> lines = {head};
        for (auto& row : all) {
            std::string line;
            // A flag, not line.empty(), decides on the separator: when the first cell is blank the
            // line is still empty at the second one, and dropping that separator would shift the
            // values one column to the left.
            bool first = true;
            // Walks the same sorted map as the header did, so values and column names stay in step
            // whatever order the row was written in.
            for (auto& [k, v] : names) {
                line += (first ? "" : ";") + (row.count(k) ? row[k] : std::string());
                first = false;
            }
            lines.push_back(line);
        }
        dbf::Area* a = src(lines);
        // These assertions return from `records` alone, not from the test that called it; a
        // failure here is reported and the test goes on with a table that lacks its orders.
        ASSERT_TRUE(a->order_create((dir / "SRC1.NTX").string(), "GUID1"));
        ASSERT_TRUE(a->order_create((dir / "SRC2.NTX").string(), "GUID1"));
        // The "1" or "2" in the key puts the record that points to itself ahead of the others of
        // its case. With GUID2=G1 the summary gets G1+"1"+G1 and a visit G1+"2"+G2, so the summary
        // comes first however the GUID1 values compare.
        ASSERT_TRUE(a->order_create((dir / "SRC3.NTX").string(), "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1"));
        // The list is emptied before the files are added in turn, which fixes the numbers of the
        // orders: 1 and 2 by GUID1, 3 by case.
        a->order_clear();
        for (int i = 1; i <= 3; ++i) ASSERT_TRUE(a->order_add((dir / ("SRC" + std::to_string(i) + ".NTX")).string()));
        // Natural order, so that record numbers equal the positions of the rows passed in.
        a->set_order(0);
        a->go(1);
    }
    // The entries a control gives on record `recno` (UTF-8 "code comment"); `SRC` must be back where it was.
    std::vector<std::string> run(void (*control)(Reception&, RecordState&), std::uint32_t recno = 1) {
        dbf::Area* a = ws().area("SRC");
        // Order 0 and the given record are the state the control starts from; the two checks after
        // the call fail if it moves through SRC or changes the order and does not restore them.
        a->set_order(0);
        a->go(recno);
        // Without this the entries of an earlier call would be counted with the new ones. The rest
        // of the record state is kept on purpose, since tests set rule_month, tele and the like
        // before calling.
        r.record.AERR.clear();
        control(r, r.record);
        EXPECT_EQ(a->recno(), recno);
        EXPECT_EQ(a->order(), 0);
        std::vector<std::string> out;
        // Code and comment are joined by one blank even when the comment is empty, hence expected
        // values such as "738 " with a trailing blank.
        for (auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
    using Want = std::vector<std::string>;
};

// A number may hold digits, Latin or Cyrillic letters and the given separators, but zeros alone
// are refused, as is an empty text. The blanks flag admits a blank inside, "12 5", yet not in
// front, " 125". "12.5" fails because the dot is not among the separators passed.
TEST_F(Links, NumbersOfActsAndCaseHistories) {
    struct Case {
        const char* text;
        const char* separators;
        bool blanks, want;
    } cases[] = {
        {"12-5/А", "-/", false, true},   {"0000", "-/", false, false}, {"", "-/", false, false},
        {"12 5", "-/", false, false},    {"12 5", "-/", true, true},   {" 125", "-/", true, false},
        {"ab12", "-/", false, true},     {"12#", "-/", false, false},  {"Ёж-1", "-/", false, true},
        {"12.5", "-/", false, false},
    };
    // The check sees cp866 bytes. Ё lies at 0xF0 there, apart from А to Я at 0x80 to 0x9F, so
    // "Ёж-1" covers a letter that a plain range test would miss.
    for (const auto& c : cases)
        EXPECT_EQ(CHSTRNUM(text::to_cp866(c.text), c.separators, c.blanks), c.want) << c.text << " " << c.blanks;
}

// One fault gives one entry: a blank GUID1 brings 738 and no complaint about its length. Code 734
// serves both the length and the characters, told apart by the text, and lower-case hexadecimal
// letters count as wrong characters.
TEST_F(Links, RecordIdentifier) {
    struct Case {
        std::string guid;
        Want want;
    } cases[] = {
        {G1, {}},
        {"", {"738 "}},
        {"A1F0C2", {"734 GUID1 должен состоять из 32 символов (GUID1=A1F0C2)"}},
        {"a1f0c2d4e5b60718293a4b5c6d7e8f90",
         {"734 GUID1 должен состоять из следующих символов '0123456789ABCDEF' (GUID1=a1f0c2d4e5b60718293a4b5c6d7e8f90)"}},
    };
    for (const auto& c : cases) {
        records({{{"GUID1", c.guid}}});
        EXPECT_EQ(run(PCHGUID1), c.want) << c.guid;
    }
}

TEST_F(Links, CaseLinks) {
    // 1 an обращение, 2 its visit, 3 a visit pointing to a single visit, 4 that single visit carrying a link,
    // 5 a visit without a link, 6 a link to no record, 7 a summary pointing to another record, 8 a summary
    // without a link, 9 a dental visit of a polyclinic обращение.
    const std::string G4 = "D1F0C2D4E5B60718293A4B5C6D7E8F93", G5 = "E1F0C2D4E5B60718293A4B5C6D7E8F94";
    // Records 5 to 9 share GUID1 G5, which does no harm as no GUID2 here points to G5. Records 2
    // and 9 both point to the summary G1; what turns the second into 892 is PLACE 7 against the
    // default 1. Record 3 gets 892 because its target, G4, has OBR_VIS 0.
    records({{{"GUID1", G1}, {"GUID2", G1}, {"OBR_VIS", "1"}},
             {{"GUID1", G2}, {"GUID2", G1}, {"OBR_VIS", "2"}},
             {{"GUID1", G3}, {"GUID2", G4}, {"OBR_VIS", "2"}},
             {{"GUID1", G4}, {"GUID2", G4}, {"OBR_VIS", "0"}},
             {{"GUID1", G5}, {"GUID2", ""}, {"OBR_VIS", "2"}},
             {{"GUID1", G5}, {"GUID2", "F1F0C2D4E5B60718293A4B5C6D7E8F95"}},
             {{"GUID1", G5}, {"GUID2", G1}, {"OBR_VIS", "1"}},
             {{"GUID1", G5}, {"GUID2", ""}, {"OBR_VIS", "1"}},
             {{"GUID1", G5}, {"GUID2", G1}, {"OBR_VIS", "2"}, {"PLACE", "7"}}});
    period("202405", 1);
    // Listed in the order of the records above, so a row added or moved there needs the same
    // change here.
    const Want want[] = {
        {},
        {},
        {"892 (Guid2='" + G4 + "')"},
        {"873 (Guid2='" + G4 + "')"},
        {"924 "},
        {"1444 (Guid2='F1F0C2D4E5B60718293A4B5C6D7E8F95')"},
        {"886 (GUID1=" + G5 + ", GUID2=" + G1 + ")"},
        {"876 (Guid2='')"},
        {"892 (Guid2='" + G1 + "')"},
    };
    for (std::uint32_t i = 0; i < std::size(want); ++i) EXPECT_EQ(run(PCHGUID2, i + 1), want[i]) << "record " << i + 1;
    // Beds: a discharge bed points to itself or gets 1205; without a link 1206; paraclinic files carry none.
    records({{{"USL_OK", "1"}, {"PLACE", "5"}, {"RSLT", "1"}, {"GUID2", G1}},
             {{"USL_OK", "1"}, {"PLACE", "5"}, {"RSLT", "1"}, {"GUID2", G2}, {"GUID1", G2}},
             {{"USL_OK", "1"}, {"PLACE", "5"}, {"RSLT", "1"}, {"GUID2", G1}, {"GUID1", G3}},
             {{"USL_OK", "1"}, {"PLACE", "5"}, {"RSLT", "1"}, {"GUID2", ""}, {"GUID1", G3}}});
    // Record 1 takes GUID1 from the defaults and so points to itself, while record 3 (G3) points
    // to G1 and gets 1205. The table stays in place for the next period.
    period("202405", 2);
    EXPECT_EQ(run(PCHGUID2, 1), Want{});
    EXPECT_EQ(run(PCHGUID2, 3), Want{"1205 (GUID1=" + G3 + ", GUID2=" + G1 + ")"});
    EXPECT_EQ(run(PCHGUID2, 4), Want{"1206 (Guid2='')"});
    // The same record 1 that passed in file kind 2 now gets 874: the file kind alone makes the
    // difference.
    period("202405", 3);
    EXPECT_EQ(run(PCHGUID2, 1), Want{"874 (Guid2='" + G1 + "')"});
}

// FVISIT_NXT returns a date and adds no entry. Record 2 states 10.05 but belongs to the summary
// G1, whose 20.05 wins; record 3 is a single visit and keeps its own 12.05; record 4 differs from
// it by USL_OK 1 and gets the empty date.
TEST_F(Links, NextVisitDateOfAVisitComesFromItsSummary) {
    records({{{"GUID1", G1}, {"GUID2", G1}, {"OBR_VIS", "1"}, {"VISIT_NXT", "20.05.2024"}},
             {{"GUID1", G2}, {"GUID2", G1}, {"OBR_VIS", "2"}, {"VISIT_NXT", "10.05.2024"}},
             {{"GUID1", G3}, {"OBR_VIS", "0"}, {"VISIT_NXT", "12.05.2024"}},
             {{"GUID1", G3}, {"OBR_VIS", "0"}, {"USL_OK", "1"}, {"VISIT_NXT", "12.05.2024"}}});
    period("202405", 1);
    const char* want[] = {"20.05.2024", "20.05.2024", "12.05.2024", "  .  .    "};
    for (std::uint32_t i = 0; i < 4; ++i) {
        ws().area("SRC")->go(i + 1);
        EXPECT_EQ(FVISIT_NXT(r, 1).dtoc(), want[i]) << i + 1;
        // Looking up the summary moves SRC, so the function has to bring it back to the record it
        // was asked about.
        EXPECT_EQ(ws().area("SRC")->recno(), i + 1);
    }
}

TEST_F(Links, SanctionCodeOfARemovedRecord) {
    // F014 holds 54 for good and 57 up to 2023.
    table("F014", {{"KOD", 'N', 3, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(KOD,3)+LEFT(DTOS(DATEBEG),6)", {"KOD;DATEBEG;DATEEND", "54;01.01.2022;", "57;01.01.2022;31.12.2023"});
    // For DELETED 3 the accepted codes change with the month: in March 2022 212 passes and 273
    // does not, from April 2022 it is the reverse and 274 passes as well. With DELETED 0 a
    // sanction code gives 517, and DELETED 7 goes without one. Code 57 ends on 31.12.2023, so
    // 202312 accepts it and 202405 does not.
    struct Case {
        const char* ym;
        const char* deleted;
        const char* sank;
        Want want;
    } cases[] = {
        {"202405", "0", "0", {}},
        {"202405", "0", "54", {"517 (SANK=54, DELETED=0)"}},
        {"202405", "7", "0", {}},
        {"202203", "3", "212", {}},
        {"202203", "3", "273", {"517 (SANK=273, DELETED=3)"}},
        {"202204", "3", "273", {}},
        {"202204", "3", "212", {"517 (SANK=212, DELETED=3)"}},
        {"202204", "3", "274", {}},
        // DELETED 5: a code F014 holds valid on the first day of the month; a code missing from F014 956;
        // any other (0, or a code no longer valid) 517.
        {"202405", "5", "54", {}},
        {"202405", "5", "0", {"517 (SANK=0, DELETED=5)"}},
        {"202405", "5", "999", {"956 (SANK=999)"}},
        {"202405", "5", "57", {"517 (SANK=57, DELETED=5)"}},
        {"202312", "5", "57", {}},
    };
    for (const auto& c : cases) {
        records({{{"DELETED", c.deleted}, {"SANK", c.sank}}});
        period(c.ym, 1);
        EXPECT_EQ(run(PCHSANK), c.want) << c.ym << " " << c.deleted << " " << c.sank;
        // Works on the entries `run` has just left, and so must come before the next `records` and
        // `run`. The field name matters as well as the code, because FERRDELETED is given these
        // same entries below.
        for (auto& e : r.record.AERR) EXPECT_EQ(e.field, "SANK");
    }
    // In mode "1" with the second sanction field the entry names it, so that it counts as a sanction error.
    r.CFLD_SANK = "SANK2";
    // This row names SANK2 and not SANK, so the 999 in the entry can be found just through the
    // field name in CFLD_SANK.
    records({{{"DELETED", "5"}, {"SANK2", "999"}}});
    EXPECT_EQ(run(PCHSANK), Want{"956 (SANK2=999)"});
    EXPECT_TRUE(FERRDELETED(r, r.record.AERR));
}

TEST_F(Links, SanctionTypeAndRemovalFlag) {
    // S_TIP has to agree with DELETED: 0 with 0, non-zero with 3, and 0 again with 5. The last two
    // rows differ in DISP_TYP alone: DELETED 7 is refused with 0 and accepted with 1.
    struct Case {
        const char* deleted;
        const char* s_tip;
        const char* disp;
        Want s_tip_want, deleted_want;
    } cases[] = {
        {"0", "0", "0", {}, {}},
        {"0", "1", "0", {"1031 (S_TIP=1, DELETED=0)"}, {}},
        {"3", "1", "0", {}, {}},
        {"3", "0", "0", {"1031 (S_TIP=0, DELETED=3)"}, {}},
        {"5", "0", "0", {}, {}},
        {"5", "2", "0", {"1031 (S_TIP=2, DELETED=5)"}, {}},
        {"1", "0", "0", {}, {"229 (DELETED=1)"}},
        {"7", "0", "0", {},
         {"957 значение \"7\" можно указывать только на записях неоплачиваемых случаев диспансеризации/ "
          "мед.осмотров, начиная с июня 2017 года (DELETED=7)"}},
        {"7", "0", "1", {}, {}},
    };
    for (const auto& c : cases) {
        records({{{"DELETED", c.deleted}, {"S_TIP", c.s_tip}, {"DISP_TYP", c.disp}}});
        EXPECT_EQ(run(PCHS_TIP), c.s_tip_want) << c.deleted << " " << c.s_tip;
        // The second `run` drops the entries of PCHS_TIP, so the loop after it looks at those of
        // CHDELETED and nothing else.
        EXPECT_EQ(run(CHDELETED), c.deleted_want) << c.deleted << " " << c.disp;
        for (auto& e : r.record.AERR) EXPECT_EQ(e.field, "DELETED");
    }
}

TEST_F(Links, ActDateAndNumber) {
    period("202405", 1);
    // Without a sanction (SANK 0) a date or number is itself the error; with one the date is
    // required. The number depends on S_TIP: 0 admits a number of "0" and refuses "12", while 1
    // wants a real number, so "00-0" gives 1354. Each control reports one entry: 31.05.2024
    // differs from the first act's date too, yet brings 1350 alone.
    struct Case {
        Fields f;
        Want date_want, num_want;
    } cases[] = {
        {{{"SANK", "0"}}, {}, {}},
        {{{"SANK", "0"}, {"DATE_ACT", "03.06.2024"}, {"NUM_ACT", "12"}}, {"1351 (Date_Act=03.06.2024)"}, {"1355 (Num_Act=12)"}},
        {{{"SANK", "54"}, {"S_TIP", "1"}}, {"1352 "}, {"1356 "}},
        // The last day of the reporting month is not after it; the first day of the next month is.
        {{{"SANK", "54"}, {"S_TIP", "1"}, {"DATE_ACT", "31.05.2024"}, {"NUM_ACT", "12/А"}}, {"1350 (Date_Act=31.05.2024)"}, {}},
        {{{"SANK", "54"}, {"S_TIP", "1"}, {"DATE_ACT", "01.06.2024"}, {"NUM_ACT", "12/А"}}, {}, {}},
        {{{"SANK", "54"}, {"S_TIP", "0"}, {"DATE_ACT", "01.06.2024"}, {"NUM_ACT", "12"}}, {}, {"1353 (Num_Act=12)"}},
        {{{"SANK", "54"}, {"S_TIP", "0"}, {"DATE_ACT", "01.06.2024"}, {"NUM_ACT", "0"}}, {}, {}},
        {{{"SANK", "54"}, {"S_TIP", "1"}, {"DATE_ACT", "01.06.2024"}, {"NUM_ACT", "00-0"}}, {}, {"1354 (Num_Act=00-0)"}},
        // Another act of the same insurer group than the first one in the file.
        {{{"SANK", "54"}, {"S_TIP", "1"}, {"DATE_ACT", "02.06.2024"}, {"NUM_ACT", "13"}},
         {"1358 (на текущей записи Date_Act=02.06.2024, на записи #7 " + G3 + " Date_Act=01.06.2024)"},
         {"1357 (на текущей записи Num_Act=13, на записи #7 " + G3 + " Num_Act=12/А)"}},
    };
    // Both lists hold the first act of insurer group FSMOFIN("5", "202405"), found on record 7.
    // The records take COD_SMO 5 from the defaults and so fall into this group; act 12/А of
    // 01.06.2024 matches it, act 13 of 02.06.2024 does not and gives 1358 and 1357.
    r.ADATE_ACT1 = r.ANUM_ACT1 = {FirstAct{FSMOFIN("5", "202405"), text::to_cp866("12/А"), Date::ymd(2024, 6, 1), 7, G3}};
    for (const auto& c : cases) {
        records({c.f});
        EXPECT_EQ(run(CHDATE_ACT), c.date_want);
        EXPECT_EQ(run(CHNUM_ACT), c.num_want);
    }
    // Mode "5" takes any act date.
    r.cMode = "5";
    // The row that gave 1350 above. With the month no longer checked, the comparison with the
    // first act is reached and 31.05 against 01.06 gives 1358.
    records({{{"SANK", "54"}, {"S_TIP", "1"}, {"DATE_ACT", "31.05.2024"}, {"NUM_ACT", "12/А"}}});
    EXPECT_EQ(run(CHDATE_ACT), Want{"1358 (на текущей записи Date_Act=31.05.2024, на записи #7 " + G3 + " Date_Act=01.06.2024)"});
}

TEST_F(Links, ResubmissionFlags) {
    // A record flagged as resubmitted (PR_NOV 1) must belong to an earlier month than the file,
    // 202403 against 202405, unless LFILE_KORR is set. An insurer code of "05" makes both controls
    // object. DEL_PREV 9 is unknown in 202405 (1697) but accepted in 202411, where without PR_NOV
    // it gives 2179 instead of 1699.
    struct Case {
        const char* ym;
        Fields f;
        const char* rule_month;
        bool korr;
        Want pr_nov, del_prev;
    } cases[] = {
        {"202405", {{"PR_NOV", "0"}, {"DEL_PREV", "0"}}, "202405", false, {}, {}},
        {"202405", {{"PR_NOV", "2"}, {"DEL_PREV", "3"}}, "202405", false, {"1683 (Pr_Nov=2)"}, {"1697 (Del_Prev=3)"}},
        {"202405", {{"PR_NOV", "1"}, {"DEL_PREV", "5"}}, "202405", false, {"1884 (Pr_Nov=1)"}, {}},
        {"202405", {{"PR_NOV", "1"}, {"DEL_PREV", "5"}}, "202405", true, {}, {}},
        {"202405", {{"PR_NOV", "1"}, {"DEL_PREV", "5"}}, "202403", false, {}, {}},
        {"202405", {{"PR_NOV", "1"}, {"DEL_PREV", "5"}, {"COD_SMO", "05"}}, "202403", false,
         {"1696 (Pr_Nov=1, Date_End=03.03.2024, Cod_Smo=05, Deleted=0)"},
         {"1699 (Del_Prev=5, Pr_Nov=1, Cod_Smo=05, Deleted=0)"}},
        {"202405", {{"PR_NOV", "0"}, {"DEL_PREV", "5"}}, "202405", false, {}, {"1699 (Del_Prev=5, Pr_Nov=0, Cod_Smo=5, Deleted=0)"}},
        {"202405", {{"PR_NOV", "1"}, {"DEL_PREV", "9"}}, "202403", false, {}, {"1697 (Del_Prev=9)"}},
        {"202411", {{"PR_NOV", "1"}, {"DEL_PREV", "9"}}, "202409", false, {}, {}},
        {"202411", {{"PR_NOV", "0"}, {"DEL_PREV", "9"}}, "202411", false, {}, {"2179 (Del_Prev=9, Pr_Nov=0, Cod_Smo=5, Deleted=0)"}},
        {"202411", {{"PR_NOV", "0"}, {"DEL_PREV", "3"}}, "202411", false, {}, {"2180 (Del_Prev=3)"}},
    };
    for (const auto& c : cases) {
        records({c.f});
        period(c.ym, 1);
        r.LFILE_KORR = c.korr;
        r.record.rule_month = c.rule_month;
        // The same date for every case, wanted for the text of 1696. The cases differ in
        // rule_month, so it is that month, not this date, which separates 1884 from a pass.
        r.record.DDATE_END0 = Date::ymd(2024, 3, 3);
        EXPECT_EQ(run(PCHPR_NOV), c.pr_nov) << c.ym << " " << c.rule_month;
        EXPECT_EQ(run(PCHDEL_PREV), c.del_prev) << c.ym << " " << c.rule_month;
    }
}

TEST_F(Links, KindOfVisit) {
    // The last two rows are the same visit at PLACE 7 and differ in the diagnosis: Z01.2 gives
    // 898, K02.1 passes. The 897 row changes PURPOSE from the default "Л " to "П ".
    struct Case {
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {1, {{"OBR_VIS", "0"}, {"USL_OK", "1"}}, {}},
        {1, {{"OBR_VIS", "3"}}, {"895 (Obr_Vis=3)"}},
        {2, {{"OBR_VIS", "1"}, {"USL_OK", "1"}}, {"896 (Obr_Vis=1)"}},
        {1, {{"OBR_VIS", "1"}, {"PURPOSE", "П "}}, {"897 (Obr_Vis=1)"}},
        {1, {{"OBR_VIS", "2"}, {"PLACE", "7"}, {"COD_MKB", "Z01.2"}}, {"898 (Obr_Vis=2)"}},
        {1, {{"OBR_VIS", "2"}, {"PLACE", "7"}, {"COD_MKB", "K02.1"}}, {}},
    };
    for (const auto& c : cases) {
        records({c.f});
        period("202405", c.nvid);
        EXPECT_EQ(run(PCHOBR_VIS), c.want);
    }
}

TEST_F(Links, AppointedNextVisit) {
    // The one tariff row is for specialty 1001 with OBR_VIS 1. That is why the case with specialty
    // 1002 ends in 1533 while the same date passes for 1001.
    dbf::Area* tar = table("TAR",
                           {{"COD_SPEC", 'N', 4, 0}, {"MUT_FD", 'N', 1, 0}, {"LONG_R", 'N', 1, 0}, {"TYPE_R", 'N', 1, 0},
                            {"CATEGORY", 'N', 1, 0}, {"PLACE", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0}, {"OBR_VIS", 'N', 1, 0},
                            {"CNT_VIS", 'N', 2, 0}, {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                           "STR(COD_SPEC,4)+DTOS(DATE_TAR)",
                           {"COD_SPEC;PLACE;PURPOSE;OBR_VIS;DATE_TAR", "1001;1;Л ;1;01.01.2022"});
    ASSERT_TRUE(tar->order_create((dir / "TAR2.NTX").string(),
                                  "STR(COD_SPEC,4)+STR(MUT_FD,1)+STR(LONG_R,1)+STR(TYPE_R,1)+STR(CATEGORY,1)+"
                                  "STR(PLACE,2)+PURPOSE+STR(OBR_VIS,1)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"));
    // TAR1 has to be added before TAR2 so that the short key stays order 1 and the long one
    // becomes order 2.
    tar->order_clear();
    ASSERT_TRUE(tar->order_add((dir / "TAR1.NTX").string()) && tar->order_add((dir / "TAR2.NTX").string()));
    // All dates are measured from 02.05.2024: 01.05 lies before it (1994) and 03.08 is 93 days
    // after it (1993). The last row goes further still, to 03.09, and passes because OBR_VIS 2
    // marks a visit of an обращение. RSLT decides whether a date is expected: with 1 it is refused
    // (1524), with 2 a missing one gives 1587.
    struct Case {
        int nvid;
        Fields f;
        bool tele;
        Want want;
    } cases[] = {
        {1, {{"RSLT", "2"}, {"VISIT_NXT", "20.05.2024"}}, false, {}},
        {2, {{"USL_OK", "1"}, {"VISIT_NXT", "20.05.2024"}}, false, {"1523 (Visit_Nxt=20.05.2024)"}},
        {1, {{"RSLT", "1"}, {"VISIT_NXT", "20.05.2024"}}, false, {"1524 (Visit_Nxt=20.05.2024), (Rslt=  1)"}},
        {1, {{"RSLT", "2"}, {"VISIT_NXT", "20.05.2024"}}, true, {"1651 (Visit_Nxt=20.05.2024)"}},
        {1, {{"RSLT", "2"}, {"VISIT_NXT", "03.08.2024"}}, false, {"1993 : дата пос.=02.05.2024', VISIT_NXT='03.08.2024'"}},
        {1, {{"RSLT", "2"}, {"VISIT_NXT", "01.05.2024"}}, false, {"1994 : дата пос.=02.05.2024', VISIT_NXT='01.05.2024'"}},
        {1, {{"RSLT", "2"}, {"VISIT_NXT", "20.05.2024"}, {"COD_SPEC", "1002"}}, false, {"1533 (Visit_Nxt=20.05.2024)"}},
        {1, {{"RSLT", "2"}}, false, {"1587 (Visit_Nxt=  .  .    ), (Rslt=  2)"}},
        {1, {{"RSLT", "2"}, {"OBR_VIS", "2"}, {"VISIT_NXT", "03.09.2024"}}, false, {}},
    };
    for (const auto& c : cases) {
        Fields f = c.f;
        f.try_emplace("OBR_VIS", "0");
        // Overwrites whatever the case gave and must stay equal to DDATE_END below, since the
        // field and the prepared date describe the same day.
        f["DATE_END"] = "02.05.2024";
        records({f});
        period("202405", c.nvid);
        r.record.tele = c.tele;
        r.record.DDATE_END = Date::ymd(2024, 5, 2);
        // The label is the value of the alphabetically first field, often just "2", so a failing
        // case is told by its expected entry.
        EXPECT_EQ(run(PCHVISIT_NXT), c.want) << c.f.begin()->second;
    }
}

TEST_F(Links, VisitDateBeforeAugust2023) {
    // File kind 3 has its own codes for the same faults: 1132, 1133 and 1134 where kind 1 gives
    // 288, 291 and 1880. In April 2022 an end date after the visit gives 292 unless VISIT_NXT
    // equals it: 03.04 with 03.04 passes, 04.04 with 03.04 gives 1526. Code 904 stands for a visit
    // of 02.05 before the start on 03.05.
    struct Case {
        const char* ym;
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {"202305", 1, {{"VISIT_DATE", ""}}, {"288 "}},
        {"202305", 3, {{"VISIT_DATE", ""}, {"PLACE", "10"}}, {"1132 "}},
        {"202305", 1, {{"VISIT_DATE", "02.05.2023"}, {"DATE_BEG", "02.05.2023"}, {"DATE_END", "02.05.2023"}}, {}},
        {"202305", 1, {{"VISIT_DATE", "02.05.2023"}, {"DATE_BEG", "01.05.2023"}, {"DATE_END", "03.05.2023"}},
         {"291 (Date_Beg=01.05.2023, Visit_Date=02.05.2023)", "1880 (Date_End=03.05.2023, Visit_Date=02.05.2023)"}},
        {"202204", 1, {{"VISIT_DATE", "02.04.2022"}, {"DATE_END", "03.04.2022"}}, {"292 (Date_End=03.04.2022, Visit_Date=02.04.2022)"}},
        {"202204", 1, {{"VISIT_DATE", "02.04.2022"}, {"DATE_END", "03.04.2022"}, {"VISIT_NXT", "03.04.2022"}}, {}},
        {"202204", 1, {{"VISIT_DATE", "02.04.2022"}, {"DATE_END", "04.04.2022"}, {"VISIT_NXT", "03.04.2022"}},
         {"1526  VISIT_NXT='03.04.2022'"}},
        {"202305", 1, {{"VISIT_DATE", "02.05.2023"}, {"OBR_VIS", "2"}, {"DATE_POST", "03.05.2023"}, {"DATE_VIPIS", "09.05.2023"}}, {"904 "}},
        {"202305", 3, {{"VISIT_DATE", "02.05.2023"}, {"PLACE", "10"}, {"DATE_BEG", "01.05.2023"}, {"DATE_END", "03.05.2023"}},
         {"1133 (Date_Beg=01.05.2023, Visit_Date=02.05.2023)", "1134 (Date_End=03.05.2023, Visit_Date=02.05.2023)"}},
        {"202305", 2, {{"VISIT_DATE", "02.05.2023"}, {"USL_OK", "1"}, {"PLACE", "5"}}, {"287 (Visit_Date=02.05.2023)"}},
        // A dispensary examination after the end of the dispensarisation.
        {"202305", 1, {{"VISIT_DATE", "12.05.2023"}, {"DISP_TYP", "1"}, {"DATE_POST", "03.05.2023"}, {"DATE_VIPIS", "09.05.2023"}}, {"419 "}},
    };
    for (const auto& c : cases) {
        records({c.f});
        period(c.ym, c.nvid);
        EXPECT_EQ(run(CHVISIT_DATE), c.want) << c.ym << " " << c.f.begin()->first;
    }
}

TEST_F(Links, ExaminationsOfADispensaryCaseTooEarly) {
    // A doctor's examination (role 1) for a dispensarisation ending 20.05.2023: the bound is 01.05.2022.
    struct Case {
        // Specialty 1001 is refused from 30.04.2022 back, one day before the bound. 2353 still
        // passes on that day and gets 1428 on 30.12.2021. 2365 with type 8 also passes there and
        // gets 1427 on 19.05.2020, a day more than three years before the end.
        const char* spec;
        const char* typ;
        const char* visit;
        const char* birth;
        Want want;
    } cases[] = {
        {"1001", "1", "01.05.2022", "12.03.1968", {}},
        {"1001", "1", "30.04.2022", "12.03.1968", {"1429 "}},
        {"2353", "1", "30.04.2022", "12.03.1968", {}},
        {"2353", "1", "30.12.2021", "12.03.1968", {"1428 "}},
        {"2365", "8", "30.04.2022", "12.03.1990", {}},
        {"2365", "8", "19.05.2020", "12.03.1990", {"1427 "}},
    };
    for (const auto& c : cases) {
        // DATE_POST lies before the earliest visit of the table, 19.05.2020, so no entry about a
        // visit before the start can mix with the ones tested.
        records({{{"VISIT_DATE", c.visit}, {"DISP_TYP", c.typ}, {"COD_SPEC", c.spec}, {"DATE", c.birth},
                  {"DATE_POST", "01.01.2020"}, {"DATE_VIPIS", "20.05.2023"}}});
        period("202305", 1);
        // Set by hand, because CHVISIT_DATE is called here without the steps that would otherwise
        // prepare the record state.
        r.record.record_role = 1;
        r.record.periodicity = 1;
        EXPECT_EQ(run(CHVISIT_DATE), c.want) << c.spec << " " << c.visit;
    }
}

TEST_F(Links, SummaryOfAnAppealAgainstItsVisits) {
    // An обращение of 02.05-20.05.2024 (record 1) and its three visits, each appointing the next.
    const std::string G4 = "D1F0C2D4E5B60718293A4B5C6D7E8F93";
    // The keys of `over` are indexes into `rows` below (0 the summary, 1 to 3 the visits) and not
    // places in the file, which `order` decides. Both come by value: over[i] inserts an empty
    // entry for a row without changes, and that must not reach the caller's case.
    auto obr = [&](std::map<int, Fields> over, std::vector<int> order = {0, 1, 2, 3}) {
        Fields common = {{"GUID2", G1}, {"DATE_POST", "02.05.2024"}, {"DATE_VIPIS", "20.05.2024"}, {"COD_MKB", "J06.9"},
                         {"IDDOCT", "123"}, {"NUMBER", "7456789012345678"}, {"RSLT", "1"}};
        std::vector<Fields> rows = {
            {{"GUID1", G1}, {"OBR_VIS", "1"}, {"DATE_BEG", "02.05.2024"}, {"DATE_END", "20.05.2024"}},
            {{"GUID1", G2}, {"OBR_VIS", "2"}, {"DATE_END", "02.05.2024"}, {"VISIT_NXT", "10.05.2024"}},
            {{"GUID1", G3}, {"OBR_VIS", "2"}, {"DATE_END", "10.05.2024"}, {"VISIT_NXT", "20.05.2024"}},
            {{"GUID1", G4}, {"OBR_VIS", "2"}, {"DATE_END", "20.05.2024"}},
        };
        std::vector<Fields> out;
        for (int i : order) {
            Fields f = rows[static_cast<std::size_t>(i)];
            // Precedence runs from the row's own values over the common ones, and then the
            // overrides over both. Overriding a common field such as NUMBER on one row thus leaves
            // the other rows with the shared value.
            for (auto& [k, v] : common) f.try_emplace(k, v);
            for (auto& [k, v] : over[i]) f[k] = v;
            out.push_back(f);
        }
        records(out);
    };
    period("202405", 1);
    // Limits the patient fields to be compared to NUMBER, which is the field named in the 920
    // entry below.
    r.AFLDPACIENT = {"NUMBER"};
    obr({});
    EXPECT_EQ(run(PDEFVISOBR), Want{});
    // The control also stores the number of visits on the summary, 3 here; `run` has left SRC on
    // record 1, so it can be read directly.
    EXPECT_EQ(ws().area("SRC")->field("CNT_VISIT").num().to_int(), 3);
    // The same visits in another order of the file: no complaint about the appointed dates.
    obr({}, {2, 3, 0, 1});
    // The summary now is record 3, and the visits lie in the file as 10.05, 20.05 and 02.05.
    // Comparing neighbours in file order would report a wrong appointed date.
    EXPECT_EQ(run(PDEFVISOBR, 3), Want{});

    // How the entries name a visit: its ordinal padded to three places, then the record number in
    // the file, which is one higher as the summary is record 1. The last and first visits have
    // wordings of their own.
    const std::string V1 = "на записи  1-го посещения # 2 " + G2, V2 = "на записи  2-го посещения # 3 " + G3,
                      L = "на записи последнего посещения # 4 " + G4, F = "на записи первого посещения # 2 " + G2;
    // Some single changes touch two comparisons. I10 on the middle visit breaks the pairs 1-2 and
    // 2-3 and gives 1520 twice, and a date on the last visit differs from the blank one of the
    // summary (913) and is itself not allowed (916). Changing IDDOCT on the summary to 124 leaves
    // no visit with the same doctor, hence 1525.
    struct Case {
        const char* what;
        std::map<int, Fields> over;
        Want want;
    } cases[] = {
        {"a visit not on the appointed date", {{2, {{"DATE_END", "11.05.2024"}}}},
         {"1988 (" + V2 + " дата пос.=11.05.2024, " + V1 + " VISIT_NXT=10.05.2024)"}},
        {"a visit of another patient",
         {{1, {{"NUMBER", "7456789012345679"}}}},
         {"920 (поле NUMBER, на записи посещения #2 " + G2 +
          " - '7456789012345679', на итоговой записи по обращению - '7456789012345678')"}},
        {"a visit of another diagnosis block", {{2, {{"COD_MKB", "I10"}}}},
         {"1520 (" + V1 + " COD_MKB=J06.9, " + V2 + " COD_MKB=I10')",
          "1520 (" + V2 + " COD_MKB=I10, на записи  3-го посещения # 4 " + G4 + " COD_MKB=J06.9')"}},
        {"the last visit appoints another", {{3, {{"VISIT_NXT", "25.05.2024"}}}},
         {"913 (на итоговой записи по обращению VISIT_NXT=  .  .    , " + L + " VISIT_NXT=25.05.2024)",
          "916 (" + L + " VISIT_NXT=25.05.2024)"}},
        {"the обращение begins after its first visit", {{0, {{"DATE_BEG", "03.05.2024"}}}},
         {"1989 (" + F + " дата пос.=02.05.2024)"}},
        {"the обращение ends before its last visit", {{0, {{"DATE_END", "19.05.2024"}}}},
         {"1991 (" + L + " дата пос.=20.05.2024)"}},
        {"no visit like the summary", {{0, {{"IDDOCT", "124"}}}}, {"1525 "}},
    };
    for (const auto& c : cases) {
        obr(c.over);
        EXPECT_EQ(run(PDEFVISOBR), c.want) << c.what;
    }
    // One visit; none.
    records({{{"GUID1", G1}, {"GUID2", G1}, {"OBR_VIS", "1"}, {"DATE_BEG", "02.05.2024"}, {"DATE_POST", "02.05.2024"},
              {"DATE_END", "02.05.2024"}, {"DATE_VIPIS", "02.05.2024"}, {"COD_MKB", "J06.9"}},
             {{"GUID1", G2}, {"GUID2", G1}, {"OBR_VIS", "2"}, {"DATE_POST", "02.05.2024"}, {"DATE_END", "02.05.2024"},
              {"DATE_VIPIS", "02.05.2024"}, {"COD_MKB", "J06.9"}}});
    // The lone visit agrees with the summary in dates and diagnosis, so the count is the one
    // complaint left.
    EXPECT_EQ(run(PDEFVISOBR), Want{"1701 (кол-во посещений  1)"});
    records({{{"GUID1", G1}, {"GUID2", G1}, {"OBR_VIS", "1"}}});
    // No visits at all has its own code and is not reported as 1701 with a count of 0.
    EXPECT_EQ(run(PDEFVISOBR), Want{"907 "});
}

// A bed of the hospitalisation as the stays put it into slot 19 of `AHISTORY`.
struct Bed {
    // The brace lists of the tests fill these members by position, so their order is part of the
    // interface. `ordinal` is the number of the bed within the hospitalisation, which code 796
    // compares.
    long recno, ordinal, ksg;
    std::string guid1, guid3;
    long place = 5;
    std::string podr = "101", mkb = "I21.0", mkb1 = "";
    long p_per = 1, special = 0, hmp = 0;
};
Value history(const std::vector<Bed>& beds) {
    Array list;
    for (const Bed& b : beds) {
        // Slots are counted from 1 in the description and from 0 here: slot 20 is a[19]. The ones
        // not set below (a[2], a[5], a[12] to a[18], a[20] to a[22]) stay default values.
        Array a(24);
        a[0] = Value(Num(b.recno));
        a[1] = Value(Num(b.hmp));
        a[3] = Value(b.mkb);
        a[4] = Value(Num(b.ordinal));
        a[6] = Value(Num(b.ksg));
        a[7] = Value(b.guid1);
        a[8] = Value(b.guid3);
        a[9] = Value(Num(b.special));
        a[10] = Value(Num(b.place));
        // Padded on the left to eight places, as a department is held in this slot; "101" is
        // preceded by five blanks.
        a[11] = Value(text::padl(b.podr, 8));
        a[19] = Value(b.mkb1);
        a[23] = Value(Num(b.p_per));
        list.push_back(Value::array(std::move(a)));
    }
    // The list of beds is the last of 19 slots; the other 18 are left as default values.
    Array slots(19);
    slots[18] = Value::array(std::move(list));
    return Value::array(std::move(slots));
}

TEST_F(Links, BedOfTheMainDisease) {
    // GA, GB, GR and GX are beds, GB referring on to GA. GD is no bed but the dialysis service put
    // into AUSLDIAL below, so a link to it gives 1190 from a service and 1197 from a bed.
    const std::string GA = G1, GB = G2, GR = G3, GD = "D1F0C2D4E5B60718293A4B5C6D7E8F93", GX = "E1F0C2D4E5B60718293A4B5C6D7E8F94";
    // The beds are records 11 to 14 of the file; the record under control is record 1.
    const std::vector<Bed> beds = {{11, 1, 5, GA, ""}, {12, 2, 7, GB, GA}, {13, 3, 9, GR, "", 14, "101", "I21.0", "I10~1_N18.5"},
                                   {14, 4, 9, GX, "", 14, "101", "I21.0", "I10"}};
    // The first fault found ends the check. Bed 1 (GA) linking to bed 2 (GB) gives 796, although
    // GB also refers on, which gives 1200 when bed 3 links to it. In `groups`, {1, 3} marks the
    // record under control and gives 1195, while {11, 2} marks the bed it points to and gives
    // 1203.
    struct Case {
        const char* what;
        int nvid;
        Fields f;
        std::vector<std::pair<long, long>> groups;  // {record number, group kind}
        Want want;
    } cases[] = {
        {"dialysis service without a bed link", 2, {{"DETAIL", "3"}}, {}, {"1188 "}},
        {"dialysis service at place 1 without a bed link", 2, {{"DETAIL", "3"}, {"PLACE", "1"}}, {}, {"1235 "}},
        {"dialysis service linked to itself", 2, {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GD}}, {},
         {"1189 (Guid3='" + GD + "') (GUID1=" + GD + ")"}},
        {"dialysis service linked to a service", 2, {{"DETAIL", "3"}, {"GUID1", GX}, {"GUID3", GD}}, {},
         {"1190 (Guid3='" + GD + "')"}},
        {"dialysis service linked to no bed", 2,
         {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", "F1F0C2D4E5B60718293A4B5C6D7E8F95"}}, {},
         {"1191 (Guid3='F1F0C2D4E5B60718293A4B5C6D7E8F95')"}},
        {"dialysis service on its bed", 2, {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GA}, {"PODR", "101"}, {"P_PER", "1"}},
         {}, {}},
        {"dialysis service of another department", 2, {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GA}, {"PODR", "102"}}, {},
         {"1163 (на записи по услуге диализа PODR='102', на записи койки PODR='101') (Guid3='" + GA + "')"}},
        {"dialysis service at another place", 2,
         {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GA}, {"PODR", "101"}, {"PLACE", "4"}}, {},
         {"1559 (на записи по услуге диализа PLACE=' 4', на записи койки PLACE=' 5') (Guid3='" + GA + "')"}},
        {"dialysis service admitted otherwise", 2,
         {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GA}, {"PODR", "101"}, {"P_PER", "2"}}, {},
         {"2130 (на записи по услуге диализа P_Per='2', на записи койки P_Per='1') (Guid3='" + GA + "')"}},
        {"dialysis service on a reanimation bed without N18.5", 2,
         {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GX}, {"PODR", "101"}, {"PLACE", "14"}}, {},
         {"1422 (Guid3='" + GX + "'). На записи койки COD_MKB=\"I21.0\", COD_MKB1=\"I10\""}},
        {"dialysis service on a reanimation bed with N18.5 among its diagnoses", 2,
         {{"DETAIL", "3"}, {"GUID1", GD}, {"GUID3", GR}, {"PODR", "101"}, {"PLACE", "14"}, {"P_PER", "1"}}, {}, {}},
        {"dialysis service of an outpatient visit", 1,
         {{"DETAIL", "3"}, {"USL_OK", "3"}, {"GUID1", GD}, {"GUID2", GA}, {"GUID3", GB}}, {},
         {"1236 (Guid3='" + GB + "')"}},
        {"a bed link in a polyclinic file", 1, {{"GUID3", GA}}, {}, {"1204 (Guid3='" + GA + "')"}},
        {"a bed referring to the bed of its main disease", 2, {{"GUID1", GB}, {"GUID3", GA}, {"KSG", "7"}}, {}, {}},
        {"a delivery after pathology", 2, {{"GUID1", GB}, {"GUID3", GA}, {"KSG", "7"}}, {{1, 3}},
         {"1195 (Guid3='" + GA + "')"}},
        {"a bed referring to a pathology of pregnancy", 2, {{"GUID1", GB}, {"GUID3", GA}, {"KSG", "7"}}, {{11, 2}},
         {"1203 (Guid3='" + GA + "')"}},
        {"a bed without КСГ", 2, {{"GUID1", GB}, {"GUID3", GA}}, {}, {"1193 (Guid3='" + GA + "')"}},
        {"the main bed later", 2, {{"GUID1", GA}, {"GUID3", GB}, {"KSG", "5"}}, {},
         {"796 (Guid3='" + GB + "'): № койки \"основного\" заболевания - 2, № койки,которая на нее ссылается, - 1"}},
        {"the main bed refers on", 2, {{"GUID1", GR}, {"GUID3", GB}, {"KSG", "9"}}, {},
         {"1200 (Guid3='" + GB + "') На койке \"основного\" заболевания Guid3=" + GA}},
        {"a link to a dialysis service", 2, {{"GUID1", GB}, {"GUID3", GD}, {"KSG", "7"}}, {}, {"1197 (Guid3='" + GD + "')"}},
        {"a link to no bed", 2, {{"GUID1", GB}, {"GUID3", "F1F0C2D4E5B60718293A4B5C6D7E8F95"}, {"KSG", "7"}}, {},
         {"1198 (Guid3='F1F0C2D4E5B60718293A4B5C6D7E8F95')"}},
    };
    for (const auto& c : cases) {
        Fields f = c.f;
        f.try_emplace("USL_OK", "1");
        // The default place follows the file kind: 5 for a bed file, 1 otherwise. Cases about the
        // place name their own, and a case without GUID1 gets G1, the same value as GA.
        f.try_emplace("PLACE", c.nvid == 2 ? "5" : "1");
        records({f});
        period("202407", c.nvid);
        // A fresh state for each case, so the groups and history of the previous one cannot leak
        // in. It has to come before the assignments below, which it would wipe.
        r.record = RecordState{};
        r.record.rule_month = "202407";
        // SRC holds just the record under control; the beds it may point to are found through this
        // history, which is why their record numbers 11 to 14 need not exist in the table.
        r.record.AHISTORY = history(beds);
        r.record.AUSLDIAL = Value::array({Value::array({Value(Num(9)), Value(), Value(GD)})});
        Array groups;
        for (auto [recno, kind] : c.groups) groups.push_back(Value::array({Value(Num(recno)), Value(Num(kind))}));
        r.record.AGRPBED = Value::array(std::move(groups));
        EXPECT_EQ(run(PCHGUID3), c.want) << c.what;
    }
}

TEST_F(Links, SpecialtyOfTheCaseOnEveryRecordOfIt) {
    // An outpatient case record (1), its dialysis service (2) and a record of another case (3).
    records({{{"GUID1", G1}, {"GUID2", G1}, {"COD_SPEC", "1004"}},
             {{"GUID1", G2}, {"GUID2", G1}, {"DETAIL", "3"}},
             {{"GUID1", G3}, {"GUID2", G3}, {"COD_SPEC", "1002"}}});
    r.record.LDIAL = true;
    // Called on the dialysis service, whose own COD_SPEC is the default 1001. The 1004 expected on
    // both records of the case therefore comes from the case record, and record 3, of another
    // case, stays at 0.
    EXPECT_EQ(run(PDEFSPEC1, 2), Want{});
    dbf::Area* a = ws().area("SRC");
    const long want[][2] = {{1, 1004}, {1, 1004}, {0, 0}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        a->go(i + 1);
        EXPECT_EQ(a->field("SPEC1_T").num().to_int(), want[i][0]) << i + 1;
        EXPECT_EQ(a->field("SPEC1_V").num().to_int(), want[i][1]) << i + 1;
    }
    // A case whose first record is not the case record itself, or not an outpatient one, is left as it is.
    records({{{"GUID1", G1}, {"GUID2", G1}, {"USL_OK", "1"}}, {{"GUID1", G2}, {"GUID2", G1}, {"DETAIL", "3"}}});
    r.record.LDIAL = false;
    EXPECT_EQ(run(PDEFSPEC1, 2), Want{});
    // Fetched again because `records` has set SRC up anew since the pointer was taken.
    a = ws().area("SRC");
    a->go(2);
    EXPECT_EQ(a->field("SPEC1_V").num().to_int(), 0);
}

}  // namespace
}  // namespace tarvel::intake
