// The МО a record names, against a small register and its books: the status of an МО number by mode, the
// referring МО with the local number it leaves in `LPU_FROM`, the referral date, the transfer МО, the
// specialist's МО, the department, the flag SG, the attachment МО and the licensed tariffs with their copy
// in the operator's temporary folder.
#include <gtest/gtest.h>

#include <map>

#include "intake/controls/references.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

using Fields = std::map<std::string, std::string>;
using Want = std::vector<std::string>;
namespace fs = std::filesystem;

// Puts a small МО register and its books into the intake environment, so that each test can hand
// one record to one control and compare what comes back. A test calls record() for the fields,
// period() for the month and the kind of statement, sets the members of r.record the control
// depends on, and then calls run(). Since run() empties only the error list and the edit log, the
// rest of r.record is input to the control. Fields that a control writes are read afterwards from
// the SRC area.
class References : public testing::IntakeEnv {
protected:
    void SetUp() override {
        IntakeEnv::SetUp();
        // 900 a territory; 1 the receiving МО; 2 a children's МО; 3 not a fund-holder; 4 closed 15.03.2024
        // without a financing end; 5 not financed; 6 without inpatient care; 63 an exempt МО without per-capita
        // financing; 8 active from 01.06.2024.
        dbf::Area* lpu = table(
            "LPU",
            {{"NPP", 'N', 4, 0}, {"NPPPREV", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"FOMC", 'L', 1, 0}, {"MASTER", 'N', 1, 0},
             {"TYPE1", 'L', 1, 0}, {"TYPE2", 'L', 1, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
             {"FIN_END", 'D', 8, 0}, {"AGE", 'N', 1, 0}},
            "STR(NPP,4)",
            {"NPP;NPPPREV;NAME;FOMC;MASTER;TYPE1;TYPE2;DATE_BEG;DATE_END;FIN_END;AGE",
             "900;0;Город;T;0;F;F;01.01.2000;;;0", "1;900;Больница;T;1;T;T;01.01.2000;;;0",
             "2;900;Детская больница;T;1;T;T;01.01.2000;;;1", "3;900;Центр;T;0;T;T;01.01.2000;;;0",
             "4;900;Закрытая;T;1;T;T;01.01.2000;15.03.2024;;0", "5;900;Частная;F;1;T;T;01.01.2000;;;0",
             "6;900;Поликлиника;T;1;T;F;01.01.2000;;;0", "63;900;Областная;T;0;T;T;01.01.2000;;;0",
             "8;900;Новая;T;1;T;T;01.06.2024;;;0"});
        // The second index puts the parent number before the name, so the МО of territory 900 lie
        // together, sorted by name. A seek by the МО's own number cannot use it and needs the
        // first index.
        ASSERT_TRUE(lpu->order_create((dir / "LPU2.NTX").string(), "STR(NPPPREV,4)+NAME"));
        lpu->order_clear();
        // Orders are numbered in the sequence they are added: 1 is by number, 2 by parent and
        // name. Adding them the other way round would make set_order(2) select the index by
        // number.
        ASSERT_TRUE(lpu->order_add((dir / "LPU1.NTX").string()) && lpu->order_add((dir / "LPU2.NTX").string()));
        // Order 2 is the state in which the controls receive the register. One that seeks by
        // number has to switch and then switch back, which run() checks.
        lpu->set_order(2);
        // Both books get the same rows, so these tests do not show which of the two a control
        // consulted. Three codes matter most: 740062 is listed here but has no row 62 in LPU,
        // 450002 ended on 31.12.2023, and 749999 is left out on purpose of the case that needs an
        // unknown code.
        for (const char* alias : {"F003", "F032"})
            table(alias, {{"MCOD", 'C', 6, 0}, {"D_BEGIN", 'D', 8, 0}, {"D_END", 'D', 8, 0}}, "MCOD+DTOS(D_BEGIN)",
                  {"MCOD;D_BEGIN;D_END", "740001;01.01.2015;", "740002;01.01.2015;", "740003;01.01.2015;",
                   "740062;01.01.2015;", "740063;01.01.2015;", "740005;01.01.2015;", "450001;01.01.2015;",
                   "450002;01.01.2015;31.12.2023"});
        // FUNICUM ties a tariff to a place through PLAC below: place 5 has 4, like tariffs 2001
        // and 2002, and place 10 has 5, like 5001. COD_PROFIL is what the department test
        // compares, 97 for tariff 2001 against 112 for 2002.
        table("DOC", {{"NPP", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"TYPED", 'N', 1, 0}, {"FUNICUM", 'N', 1, 0},
                      {"COD_PROFIL", 'N', 3, 0}, {"PARAM_EX", 'C', 200, 0}},
              "STR(NPP,4)",
              {"NPP;NAME;TYPED;FUNICUM;COD_PROFIL;PARAM_EX", "1001;Терапия;0;1;97;", "1004;Кардиология;0;1;29;",
               "1005;Фельдшер;0;1;97;", "2001;Терапия (койки);0;4;97;", "2002;Хирургия (койки);0;4;112;",
               "5001;Лаборатория;0;5;34;"});
        table("PLAC", {{"PLACE", 'N', 2, 0}, {"FUNICUM", 'N', 1, 0}}, "STR(PLACE,2)",
              {"PLACE;FUNICUM", "1;1", "5;4", "10;5"});
    }

    // Writes a statement of a single record from the given fields plus defaults for the rest. The
    // map comes by value because the defaults are added to it, which leaves the table of cases
    // untouched.
    void record(Fields f) {
        Fields base = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                       {"DATE", "12.03.1968"}, {"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F90"}};
        // A default is added only where the caller gave no value, so {"USL_OK", "1"} survives the
        // default "3". An empty string counts as given and is kept too.
        for (auto& [k, v] : base) f.try_emplace(k, v);
        std::string head, line;
        for (auto& [k, v] : f) {
            head += (head.empty() ? "" : ";") + k;
            line += (line.empty() ? "" : ";") + v;
        }
        src({head, line});
        // The fields the loop adds to the working copy.
        ws().area("LPU")->set_order(2);
    }
    // Runs one control on the current record and returns its errors as "code comment" in UTF-8, in
    // the order they were added. The space after the code is there even when the comment is empty,
    // hence expected values such as "1778 ". Errors and the edit log are emptied first, so nothing
    // from an earlier call is mixed in.
    std::vector<std::string> run(void (*control)(Reception&, RecordState&)) {
        r.record.AERR.clear();
        r.record.CERREDIT.clear();
        control(r, r.record);
        // Whatever the outcome, the control must leave LPU in order 2. EXPECT is needed here, as
        // the fatal ASSERT macros do not compile in a function that returns a value.
        EXPECT_EQ(ws().area("LPU")->order(), 2);
        std::vector<std::string> out;
        for (auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
};

// Walks through the answers of FCHECKLPU: 1 for a territory, 2 for an unknown number, 5 outside
// the dates of activity, 3 without financing, 4 for МО 3, which is not a fund-holder, 6 for the
// children's МО and 7 without inpatient care. Several numbers are repeated under another mode,
// because the mode decides which of these checks count: МО 6 gives 7 in mode 7 but 0 in mode 4.
TEST_F(References, StatusOfAnMoNumber) {
    // Born on 12.03.1990, the patient is 34 on 10.05.2024, which is why the children's МО 2
    // answers 6.
    record({{"NPR_DATE", "10.05.2024"}, {"DATE", "12.03.1990"}});
    // The dates sit on the borders. МО 8 starts on 01.06.2024 and is already accepted that day. МО
    // 4 is refused with 5 in mode 0 on 16.03.2024, the day after closing, while mode 2 refuses it
    // with 3 from 01.03.2024, two weeks before the closing itself.
    struct Case {
        long lpu;
        int mode;
        const char* date;
        int want;
    } cases[] = {
        {900, 0, "10.05.2024", 1},  {77, 0, "10.05.2024", 2},   {1, 0, "10.05.2024", 0},
        {8, 0, "10.05.2024", 5},    {8, 0, "01.06.2024", 0},    {4, 0, "16.03.2024", 5},
        // The financing of МО 4 closed on 15.03.2024 without FIN_END ends on 29.02.2024.
        {4, 2, "29.02.2024", 0},    {4, 2, "01.03.2024", 3},    {5, 7, "10.05.2024", 3},
        {3, 2, "10.05.2024", 4},    {63, 2, "10.05.2024", 0},   {2, 2, "10.05.2024", 6},
        {6, 7, "10.05.2024", 7},    {6, 4, "10.05.2024", 0},    {2, 4, "10.05.2024", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FCHECKLPU(r, r.record, c.lpu, c.mode, Date::from_text(c.date)), c.want) << c.lpu << " " << c.mode;
        // FCHECKLPU is called directly here, not through run(), so the restored order has to be
        // checked by hand for each case.
        EXPECT_EQ(ws().area("LPU")->order(), 2);
    }
    // With no financing end given, the result is the last day of the month before the closing:
    // 15.03.2024 gives 29.02.2024, as 2024 is a leap year.
    EXPECT_EQ(financing_end(Date::ymd(2024, 3, 15), Date()), Date::ymd(2024, 2, 29));
    // A financing end that is filled in is taken as it stands, even when it is later than the
    // closing date.
    EXPECT_EQ(financing_end(Date::ymd(2024, 3, 15), Date::ymd(2024, 3, 20)), Date::ymd(2024, 3, 20));
    // Mode 4 on an inpatient record of an МО without inpatient care.
    record({{"USL_OK", "1"}});
    // The table above has the same МО 6 in mode 4 with the answer 0, on a record with USL_OK 3.
    // Only the kind of care of the record changes the answer to 9.
    EXPECT_EQ(FCHECKLPU(r, r.record, 6, 4, Date::ymd(2024, 5, 10)), 9);
}

// Each case checks two results, the errors and the number left in LPU_FROM. They are independent:
// 740062 is refused with 1148 and still leaves 62, while 749999 and the closed 450002 leave 0. A
// valid code of another region leaves -1, even where the КДЦ case refuses it with 1153.
TEST_F(References, ReferringMo) {
    struct Case {
        const char* what;
        int nvid;
        Fields f;
        bool kdc;
        Want want;
        long lpu_from;
    } cases[] = {
        {"planned bed from a home МО", 2, {{"USL_OK", "1"}, {"FOR_POM", "3"}, {"NPR_MO", "740062"}, {"NPR_DATE", "02.05.2024"}},
         false, {"1148 (Npr_MO='740062') (Npr_Date=02.05.2024)"}, 62},
        {"planned bed from МО 3", 2, {{"USL_OK", "1"}, {"FOR_POM", "3"}, {"NPR_MO", "740003"}, {"NPR_DATE", "02.05.2024"}},
         false, {}, 3},
        {"out-of-region МО skips the register", 2,
         {{"USL_OK", "1"}, {"FOR_POM", "3"}, {"NPR_MO", "450001"}, {"NPR_DATE", "02.05.2024"}}, false, {}, -1},
        {"out-of-region МО closed in F032", 2,
         {{"USL_OK", "1"}, {"FOR_POM", "3"}, {"NPR_MO", "450002"}, {"NPR_DATE", "02.05.2024"}}, false,
         {"1916 (Npr_MO='450002') (Npr_Date=02.05.2024)"}, 0},
        {"code missing from F032", 2, {{"USL_OK", "1"}, {"FOR_POM", "3"}, {"NPR_MO", "749999"}}, false,
         {"1915 (Npr_MO='749999') "}, 0},
        {"planned bed without a referral", 2, {{"USL_OK", "1"}, {"FOR_POM", "3"}}, false,
         {"1473 (Npr_MO='      ')  (For_Pom=3)"}, 0},
        {"emergency bed with a referral", 2, {{"USL_OK", "1"}, {"FOR_POM", "1"}, {"NPR_MO", "740003"}}, false,
         {"1582 (Npr_MO='740003') (For_Pom=1, Ds_Onk=0)"}, 3},
        {"cancer bed with a referral", 2,
         {{"USL_OK", "1"}, {"FOR_POM", "1"}, {"NPR_MO", "740003"}, {"COD_MKB", "C50.1"}}, false, {}, 3},
        {"examination without a referral", 3, {{"PLACE", "10"}}, false, {"1125 (Npr_MO='      ') "}, 0},
        {"examination referred by МО 5", 3, {{"PLACE", "10"}, {"NPR_MO", "740005"}, {"NPR_DATE", "02.05.2024"}}, false,
         {}, 5},
        {"КДЦ from an МО without per-capita financing", 1, {{"NPR_MO", "740003"}, {"NPR_DATE", "02.05.2024"}}, true,
         {"1151 (Npr_MO='740003') (Npr_Date=02.05.2024)"}, 3},
        {"КДЦ from an exempt МО", 1, {{"NPR_MO", "740063"}, {"NPR_DATE", "02.05.2024"}}, true, {}, 63},
        {"КДЦ from another region", 1, {{"NPR_MO", "450001"}, {"NPR_DATE", "02.05.2024"}}, true,
         {"1153 (Npr_MO='450001') "}, -1},
        {"КДЦ without a referral", 1, {}, true, {"1472 (Npr_MO='      ') "}, 0},
        {"polyclinic visit from 202311", 1, {{"NPR_MO", "740002"}, {"NPR_DATE", "02.05.2024"}}, false, {}, 2},
    };
    for (const auto& c : cases) {
        record(c.f);
        period("202405", c.nvid);
        // A fresh state keeps the КДЦ flag and other results of the previous case out of this one.
        // The reset has to come before the flag is set, or it would wipe it.
        r.record = RecordState{};
        r.record.LKDC = c.kdc;
        EXPECT_EQ(run(PCHNPR_MO), c.want) << c.what;
        // The field is read only after run(), since the control itself fills it in the working
        // copy.
        EXPECT_EQ(ws().area("SRC")->field("LPU_FROM").num().to_int(), c.lpu_from) << c.what;
    }
}

// Date and МО go together: a date alone gives 1135, an МО alone 1141. A date before birth gives
// 1564, here 1960 against the default birth year 1968. A referral later than the start of care has
// its own code by kind of statement: 1136 in 3, 1157 in 4, and 1585 in 2, where DATE_POST is
// compared. The last case shows that a referral on the day of admission passes.
TEST_F(References, ReferralDate) {
    struct Case {
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {1, {{"NPR_DATE", "02.05.2024"}}, {"1135 (Npr_Date=02.05.2024) (Npr_MO=      )"}},
        {1, {{"NPR_MO", "740003"}}, {"1141 (Npr_Date=  .  .    ) (Npr_MO=740003)"}},
        {1, {{"NPR_MO", "740003"}, {"NPR_DATE", "02.05.1960"}}, {"1564 (Npr_Date=02.05.1960) "}},
        {3, {{"NPR_MO", "740003"}, {"NPR_DATE", "03.05.2024"}, {"DATE_BEG", "02.05.2024"}}, {"1136 (Npr_Date=03.05.2024) "}},
        {4, {{"NPR_MO", "740003"}, {"NPR_DATE", "03.05.2024"}, {"DATE_BEG", "02.05.2024"}}, {"1157 (Npr_Date=03.05.2024) "}},
        {2, {{"NPR_MO", "740003"}, {"NPR_DATE", "03.05.2024"}, {"DATE_POST", "02.05.2024"}},
         {"1585 (Npr_Date=03.05.2024)  (Date_Post=02.05.2024)"}},
        {2, {{"NPR_MO", "740003"}, {"NPR_DATE", "02.05.2024"}, {"DATE_POST", "02.05.2024"}}, {}},
    };
    for (const auto& c : cases) {
        record(c.f);
        period("202405", c.nvid);
        // The label is the value of the first field by name, so several cases can print the same
        // one. The expected text in the failure message tells them apart.
        EXPECT_EQ(run(PCHNPR_DATE), c.want) << c.f.begin()->second;
    }
}

// Result 2 calls for a receiving МО and result 1 forbids one, so the same LPU_TO 3 passes with the
// first and gives 744 with the second. Statement kind 4 reports under its own codes, 341 for a
// missing МО and 334 for a territory, where kind 2 has 745 and 746. The value -1 passes without
// being a number in the register.
TEST_F(References, TransferAndSpecialistMo) {
    struct Case {
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}}, {"745 (Lpu_To=   0)"}},
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}, {"LPU_TO", "3"}}, {}},
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}, {"LPU_TO", "-1"}}, {}},
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}, {"LPU_TO", "1"}}, {"746 указан код МО, оказавшей МП (Lpu_To=   1)"}},
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}, {"LPU_TO", "900"}}, {"746 указан код территории (Lpu_To= 900)"}},
        {2, {{"USL_OK", "1"}, {"RSLT", "2"}, {"LPU_TO", "77"}},
         {"746 код МО не найден в справочнике LPU.DBF (Lpu_To=  77)"}},
        {2, {{"USL_OK", "1"}, {"RSLT", "1"}, {"LPU_TO", "3"}}, {"744 (Rslt=  1) (Lpu_To=   3)"}},
        {3, {{"PLACE", "10"}, {"LPU_TO", "3"}}, {"870 (Lpu_To=   3)"}},
        {4, {{"USL_OK", "4"}, {"RSLT", "2"}}, {"341 (Rslt=  2) (Lpu_To=   0)"}},
        {4, {{"USL_OK", "4"}, {"RSLT", "2"}, {"LPU_TO", "900"}}, {"334 (Lpu_To= 900)"}},
    };
    for (const auto& c : cases) {
        record(c.f);
        period("202405", c.nvid);
        // The control runs alone here, so the end date it works with is put into the state by
        // hand.
        r.record.DDATE_END = Date::ymd(2024, 5, 2);
        EXPECT_EQ(run(PCHLPU_TO), c.want) << c.nvid << " " << c.f.rbegin()->second;
    }

    // A dispensary specialist of the record's own МО is cleared with a line of the edit log, not rejected.
    record({{"DETAIL", "1"}, {"LPU_REF", "1"}, {"DATE_END", "02.05.2024"}});
    period("202405", 1);
    // The correction is silent in the error list, so the empty result alone proves little. The
    // cleared field and the line of the edit log are checked next.
    EXPECT_EQ(run(PCHLPU_REF), Want{});
    EXPECT_EQ(ws().area("SRC")->field("LPU_REF").num().to_int(), 0);
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT),
              "\r\n        Очищено поле LPU_REF (было Lpu_Ref=   1), т.к. в записях, отражающих осмотры специалистов по "
              "диспансеризации и мед.осмотрам, поле заполняется только в случае привлечения специалиста из другой МО.");
    // МО 3 is the only one listed, with an open-ended row. Below, it passes on a bed with
    // diagnosis C50.1, while МО 2, which has no row here, gets 1555.
    table("LPUFROM",
          {{"TYP", 'N', 1, 0}, {"RSRCH_ID", 'C', 10, 0}, {"COD_LPU", 'N', 4, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(COD_LPU,4)", {"TYP;RSRCH_ID;COD_LPU;DATE_BEG;DATE_END", "3;;3;01.01.2022;"});
    dbf::Area* from = ws().area("LPUFROM");
    // This index starts with TYP and the first one with COD_LPU, so they serve different seeks. As
    // with LPU, the sequence in which they are added fixes their numbers.
    ASSERT_TRUE(from->order_create((dir / "LPUFROM2.NTX").string(), "STR(TYP,1)+LEFT(RSRCH_ID,5)+STR(COD_LPU,4)+DTOS(DATE_BEG)"));
    from->order_clear();
    ASSERT_TRUE(from->order_add((dir / "LPUFROM1.NTX").string()) && from->order_add((dir / "LPUFROM2.NTX").string()));
    // The first four cases go through the number itself: -2 passes, 900 is a territory, 77 is
    // unknown, and 8 starts on 01.06.2024, after the end date 02.05.2024. The others turn on when
    // the field may be filled: МО 3 is accepted on a bed with C50.1, but refused with 1557 without
    // that diagnosis and with 1556 on a plain visit. The last case is the reverse, a consultation
    // mark 2 with no МО named.
    struct RefCase {
        int nvid;
        Fields f;
        Want want;
    } refs[] = {
        {1, {{"DETAIL", "1"}, {"LPU_REF", "-2"}}, {}},
        {1, {{"DETAIL", "1"}, {"LPU_REF", "900"}, {"DATE_END", "02.05.2024"}}, {"1115 (Lpu_Ref= 900)"}},
        {1, {{"DETAIL", "1"}, {"LPU_REF", "77"}, {"DATE_END", "02.05.2024"}}, {"1116 (Lpu_Ref=  77)"}},
        {1, {{"DETAIL", "1"}, {"LPU_REF", "8"}, {"DATE_END", "02.05.2024"}}, {"1156 (Lpu_Ref=   8)"}},
        {2, {{"USL_OK", "1"}, {"LPU_REF", "3"}, {"COD_MKB", "C50.1"}}, {}},
        {2, {{"USL_OK", "1"}, {"LPU_REF", "2"}, {"COD_MKB", "C50.1"}}, {"1555 (Lpu_Ref=   2)"}},
        {2, {{"USL_OK", "1"}, {"LPU_REF", "3"}}, {"1557 (Lpu_Ref=   3)"}},
        {1, {{"LPU_REF", "3"}}, {"1556 (Lpu_Ref=   3)"}},
        {1, {{"CONS", "<CONS><PR_CONS>2</PR_CONS></CONS>"}}, {"1554 (Lpu_Ref=   0), (Pr_Cons=2)"}},
    };
    for (const auto& c : refs) {
        record(c.f);
        period("202405", c.nvid);
        r.record.DDATE_END = Date::ymd(2024, 5, 2);
        EXPECT_EQ(run(PCHLPU_REF), c.want) << c.nvid << " " << c.f.rbegin()->second;
    }
}

TEST_F(References, DepartmentOfABed) {
    // Department 102 is left out to give 1160. Department 103 ended on 31.03.2024, before the
    // discharge on 02.05.2024 used in all the cases, which gives 1450 together with its period.
    table("OTD", {{"LPU", 'N', 4, 0}, {"IDOTD", 'C', 8, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(LPU,4)+IDOTD+DTOS(DATEBEG)",
          {"LPU;IDOTD;DATEBEG;DATEEND", "1;101;01.01.2022;", "1;103;01.01.2022;31.03.2024"});
    // Both departments are allowed profile 97 only. Tariff 2002 has profile 112 in DOC, so
    // department 101 refuses it with 1451, while tariff 2001 with profile 97 passes.
    table("PROTD", {{"IDOTD", 'C', 8, 0}, {"IDK_PR", 'N', 3, 0}, {"TYPED", 'N', 1, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "IDOTD+STR(IDK_PR,3)+STR(TYPED,1)+DTOS(DATEBEG)",
          {"IDOTD;IDK_PR;TYPED;DATEBEG;DATEEND", "101;97;0;01.01.2022;", "103;97;0;01.01.2022;"});
    struct Case {
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {2, {{"PODR", "101"}, {"COD_SPEC", "2001"}}, {}},
        {2, {{"PODR", ""}}, {"1453 (Podr=)"}},
        {2, {{"PODR", ""}, {"DETAIL", "3"}}, {}},
        {2, {{"PODR", "102"}}, {"1160 (Podr=102)"}},
        {2, {{"PODR", "103"}}, {"1450 (Podr=103) (период действия отделения с 01.01.2022 по 31.03.2024)"}},
        {2, {{"PODR", "101"}, {"COD_SPEC", "2002"}}, {"1451 (Podr=101), (IdK_Pr=112, TypeD=0)"}},
        {1, {{"PODR", "101"}}, {"1159 (Podr=101)"}},
        {2, {{"PODR", "101"}, {"USL_OK", "2"}}, {"1159 (Podr=101)"}},
    };
    for (const auto& c : cases) {
        Fields f = c.f;
        // Most cases mean an inpatient bed, so USL_OK 1 is filled in unless the case names its
        // own, as the last one does with 2 to get 1159.
        f.try_emplace("USL_OK", "1");
        f["DATE_END"] = "02.05.2024";
        record(f);
        period("202405", c.nvid);
        EXPECT_EQ(run(PCHPODR), c.want) << c.f.begin()->second;
    }
}

TEST_F(References, AttachmentMo) {
    // The mode has to hold a value other than "5" for the control to look at the record at all.
    // The end of the test covers the two states in which it does not.
    r.cMode = "0";
    struct Case {
        int nvid;
        Fields f;
        Want want;
    } cases[] = {
        {1, {{"ATTACH", "1"}}, {}},
        {1, {{"ATTACH", "1"}, {"NUMBER", "-1"}}, {"113 (Attach=1)"}},
        {1, {{"ATTACH", "900"}}, {"240 (Attach=900)"}},
        {1, {{"ATTACH", "77"}}, {"116 (Attach=77)"}},
        {1, {{"ATTACH", "5"}}, {"114 (Attach=5, Частная, Город)"}},
        {1, {{"ATTACH", "4"}}, {"114 (Attach=4, Закрытая, Город)"}},
        {1, {{"ATTACH", "3"}}, {"115 (Attach=3, Центр, Город)"}},
        {4, {{"ATTACH", "3"}}, {"368 (Attach=3, Центр, Город)"}},
    };
    for (const auto& c : cases) {
        record(c.f);
        period("202405", c.nvid);
        // The month of the rules is a member of the record state, separate from the period of the
        // statement, so it is set as well.
        r.record.rule_month = "202405";
        EXPECT_EQ(run(PCHATTACH), c.want) << c.f.begin()->second;
    }
    // Not checked in interactive receptions nor in mode "5".
    r.cMode = "5";
    // Number 77 gave 116 in the loop above, so an empty result here means that the check was
    // skipped and not that the МО was accepted.
    record({{"ATTACH", "77"}});
    EXPECT_EQ(run(PCHATTACH), Want{});
    r.cMode.reset();
    EXPECT_EQ(run(PCHATTACH), Want{});
}

// PCRTLIC first copies the licences of the receiving МО into TLIC, and CHLICENZ then checks each
// record. The cases depend on that copy, so a failure there stops the test.
TEST_F(References, LicensedTariffs) {
    dbf::Area* lic = table("LIC", {{"NPPLPU", 'N', 4, 0}, {"NPPDOCTOR", 'N', 4, 0}, {"PURPOSE", 'C', 2, 0},
                                   {"DTBEGIN", 'D', 8, 0}, {"DTEND", 'D', 8, 0}},
                           "STR(NPPLPU,4)+STR(NPPDOCTOR,4)+PURPOSE+DTOS(DTBEGIN)",
                           {"NPPLPU;NPPDOCTOR;PURPOSE;DTBEGIN;DTEND", "1;1001;Ф ;01.01.2022;", "1;1004;  ;10.05.2024;",
                            "1;2001;К ;01.01.2022;15.05.2024", "2;1005;  ;01.01.2022;", "1;5001;  ;01.01.2022;"});
    (void)lic;
    // The receiving МО has to be known before the copy is made, as it selects the rows. Of the
    // five licences the one of МО 2 must stay behind, which leaves four.
    r.lpu = 1;
    ASSERT_TRUE(PCRTLIC(r));
    dbf::Area* t = ws().area("TLIC");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->reccount(), 4u);  // the rows of МО 1 only
    EXPECT_TRUE(fs::exists(dir / "TLIC.DBF"));  // in the operator's temporary folder
    EXPECT_TRUE(fs::exists(dir / "TLIC1.NTX"));
    // The expected line shows the licence cut to the month of the statement: tariff 2001 is
    // licensed from 01.01.2022 to 15.05.2024 and is listed as allowed from 01.05.2024 to
    // 15.05.2024. An empty listed means that the list is not checked for that case.
    struct Case {
        const char* what;
        int nvid;
        Fields f;
        const char* date;
        Want want;
        std::string listed;  // the statement's line of the refused tariff
    } cases[] = {
        {"polyclinic tariff licensed in the Ф slot", 1, {}, "02.05.2024", {}, ""},
        {"licence from the 10th", 1, {{"COD_SPEC", "1004"}}, "02.05.2024", {"1778 "},
         "Кардиология(взр) (код 1004), Май, 2024"},
        {"licence from the 10th, a later visit", 1, {{"COD_SPEC", "1004"}}, "12.05.2024", {}, ""},
        {"bed after the licence's end", 2, {{"COD_SPEC", "2001"}, {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}},
         "20.05.2024", {"1778 "}, "Терапия (койки)(взр) (код 2001), КС, Май, 2024 (разрешено с 01.05.2024 по 15.05.2024)"},
        {"КСГ bed after the licence's end", 2,
         {{"COD_SPEC", "2001"}, {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"KSG", "5"}}, "20.05.2024",
         {"1777 "}, ""},
        {"examination", 3, {{"COD_SPEC", "5001"}, {"PLACE", "10"}}, "02.05.2024", {}, ""},
        {"specialty of another kind of care than the place", 1, {{"COD_SPEC", "2002"}}, "02.05.2024", {}, ""},
        {"the closing doctor of a dispensary case", 1, {{"COD_SPEC", "1004"}, {"DISP_TYP", "1"}, {"DISP_SPEC", "1004"}},
         "02.05.2024", {}, ""},
    };
    for (const auto& c : cases) {
        record(c.f);
        period("202405", c.nvid);
        // The list belongs to the reception and not to the record, so the reset of the state on
        // the next line does not empty it.
        r.refused_tariffs.clear();
        r.record = RecordState{};
        r.record.DDATE_END = Date::from_text(c.date);
        r.record.rule_month = "202405";
        // A КСГ bed is recognised by this flag, which follows the presence of KSG in the case. It
        // turns the refusal of the same bed on the same day from 1778 into 1777.
        r.record.LKSG = c.f.count("KSG") > 0;
        EXPECT_EQ(run(CHLICENZ), c.want) << c.what;
        if (!std::string(c.listed).empty()) {
            ASSERT_EQ(r.refused_tariffs.size(), 1u) << c.what;
            EXPECT_EQ(text::to_utf8(r.refused_tariffs[0].text), c.listed) << c.what;
        }
    }
    // A tariff is listed once however many records it refuses.
    record({{"COD_SPEC", "1004"}});
    period("202405", 1);
    r.refused_tariffs.clear();
    r.record.DDATE_END = Date::ymd(2024, 5, 2);
    run(CHLICENZ);
    // The second call stands for another record with the same tariff. Because run() does not touch
    // refused_tariffs, a size of 1 shows that the control itself avoids the duplicate.
    run(CHLICENZ);
    EXPECT_EQ(r.refused_tariffs.size(), 1u);
}

}  // namespace
}  // namespace tarvel::intake
