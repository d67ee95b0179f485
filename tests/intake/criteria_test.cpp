// The КСГ classification criteria of a bed: one table of cases over a small criteria book.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/criteria.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::Prep;
using testing::run_cases;

// Sets up a plain adult bed and a small KSG_CRI book before each test. A case then replaces fields
// of that bed, a preparation fills the record's state, and PCHCRIT_EX runs on the two together;
// what it adds to the record's error entries is compared as a full list, so an extra entry or
// another order fails as well.
struct Criteria : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        // The plain bed has no CRIT_EX, MEDUS_ID or BED_REAN, so a case must name what it relies
        // on. The birth date makes the patient 56 at the start of care, well outside the
        // {AGE=0-17} of age1, and MODEL_ID 12 is high enough for the drug therapy line to be
        // sought.
        plain = {{"COD_LPU", "1"}, {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"COD_SPEC", "2001"},
                 {"DATE", "12.03.1968"}, {"DATE_POST", "02.05.2024"}, {"DATE_BEG", "02.05.2024"},
                 {"DATE_END", "10.05.2024"}, {"COD_MKB", "J18.9"}, {"BED_STAT", "8"}, {"MODEL_ID", "12"}};
        // All rows have USL_OK 1, so a record with USL_OK 2 finds none of them, not even it1. The
        // row old is the one with an end date, 31.12.2023, which makes it closed for the months
        // tested. Codes sharing a TYP, such as it1 and it2, let a case give two criteria of one
        // type, and PARAM_EX holds the extra conditions as tags.
        table("KSG_CRI",
              {{"USL_OK", 'N', 1, 0}, {"CODE", 'C', 20, 0}, {"TYP", 'N', 2, 0}, {"NAME", 'C', 254, 0},
               {"PARAM_EX", 'C', 200, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(USL_OK,1)+CODE+DTOS(DATE_BEG)",
              {"USL_OK;CODE;TYP;NAME;PARAM_EX;DATE_BEG;DATE_END",
               "1;it1;1;Интенсивная терапия;;01.01.2024;", "1;it2;1;Интенсивная терапия 2;;01.01.2024;",
               "1;rb3;3;Реабилитация;;01.01.2024;", "1;rbb;4;Реабилитация по шкале;;01.01.2024;",
               "1;ivf2;16;ЭКО этап 2;;01.01.2024;", "1;irs1;25;Иммунизация 1;;01.01.2024;",
               "1;irs2;25;Иммунизация 2;;01.01.2024;", "1;sh0001;2;Схема;{DRUG_MODE};01.01.2024;",
               "1;sh9003;2;Схема 9003;;01.01.2024;", "1;gem;2;Схема с услугами;{MEDUS3=A25.30.033~3,B01.001~1};01.01.2024;",
               "1;age1;2;Схема детям;{AGE=0-17};01.01.2024;", "1;ftg;58;Фотоферез;{BED_REAN=5};01.01.2024;",
               "1;gbt;50;Генная терапия;;01.01.2024;",
               "1;supt02;45;Сопроводительная терапия;;01.01.2024;", "1;pbt;23;Протонная терапия;;01.01.2024;",
               "1;irs3;25;Иммунизация детей;;01.01.2024;", "1;ltg;32;Литотрипсия;;01.01.2024;",
               "1;lt1;19;Линия терапии 1;;01.01.2024;", "1;lt2;19;Линия терапии 2;;01.01.2024;", "1;old;2;Закрытая схема;;01.01.2023;31.12.2023"});
    }
};

// A КСГ bed of the given КСГ number with its specialty's tags.
Prep bed(const char* ksg = "st12.010", const char* spec = "") {
    // The lambda keeps the ksg pointer itself, so the text behind it must outlive the case, as a
    // literal does; spec is converted to CP866 and held as a copy. LKSG has to be set, since a
    // criterion on a record without it ends in 1065.
    return [ksg, spec = text::to_cp866(spec)](RecordState& s) {
        s.LKSG = true;
        s.CKSG_NUM2 = ksg;
        s.CPARAM_EX = spec;
    };
}

// Many cases come in pairs on either side of a limit. For irs1, care from 02.05.2024 passes with
// birth on 02.03.2024, exactly two months before, and gives 2074 with birth a day earlier. For
// gem, which asks for A25.30.033~3 and B01.001~1, the services A25.30.033~2 and A25.30.033 add up
// to 3 and pass, while A25.30.033~2 alone gives 2210. A code without "~" counts as one.
TEST_F(Criteria, EachCriterionAgainstItsTypeAndTags) {
    const Prep rehab = bed("st37.001", "{REABIL=1}");
    // The month of a case becomes the record's rule month, which is how rules that change over
    // time are reached: sh0001 without its drug mode passes in 202403, and supt02 needs no kidney
    // diagnosis in 202405. In 202402 it does: N18.2 in COD_MKB1 still gives 1946, while N18.4 in
    // second place in COD_MKB2 is accepted.
    run_cases(*this, PCHCRIT_EX, {
        {"a criterion off a КСГ bed", 2, "202405", {{"CRIT_EX", "it1"}}, {"1065 (Crit_Ex=it1)"}},
        {"no criterion on a plain bed", 2, "202405", {}, {}, bed()},
        {"no criterion on an IVF bed", 2, "202405", {}, {"1665 "}, bed("st30.001", "{IVF=2}")},
        {"unknown and closed criteria", 2, "202405", {{"CRIT_EX", "zz1_old"}},
         {"1066 ('zz1', Crit_Ex=zz1_old)", "1066 ('old', Crit_Ex=zz1_old)"}, bed()},
        {"criteria of day care are sought among day care", 2, "202405", {{"CRIT_EX", "it1"}, {"USL_OK", "2"}},
         {"1066 (Crit_Ex=it1)"}, bed()},
        {"intensive care with reanimation days", 2, "202405", {{"CRIT_EX", "it1"}, {"BED_REAN", "3"}}, {}, bed()},
        {"intensive care without them, and a second one", 2, "202405", {{"CRIT_EX", "it1_it2"}},
         {"1068 (Crit_Ex=it1_it2, Bed_Rean=0)", "1068 (Crit_Ex=it1_it2, Bed_Rean=0)"}, bed()},
        {"a second intensive care criterion", 2, "202405", {{"CRIT_EX", "it1_it2"}, {"BED_REAN", "3"}},
         {"1607 (Crit_Ex=it1_it2)"}, bed()},
        {"rehabilitation outside a rehabilitation specialty", 2, "202405", {{"CRIT_EX", "rb3"}},
         {"1067 (Crit_Ex=rb3)"}, bed()},
        {"rehabilitation scale without its services before 2025", 2, "202405",
         {{"CRIT_EX", "rbb"}, {"MEDUS_ID", "B05.069.005~2_B05.069.006"}},
         {"1081 (Crit_Ex=rbb, Medus_Id=B05.069.005~2_B05.069.006)"}, rehab},
        {"rehabilitation scale with its services", 2, "202405",
         {{"CRIT_EX", "rbb"}, {"MEDUS_ID", "B05.069.005_B05.069.006"}}, {}, rehab},
        {"rehabilitation scale from 2025 needs no services", 2, "202501", {{"CRIT_EX", "rbb"}}, {}, rehab},
        {"IVF stage of another stage", 2, "202405", {{"CRIT_EX", "ivf2"}},
         {"1658 (Crit_Ex=ivf2, Param_Ex={IVF=3})"}, bed("st30.001", "{IVF=3}")},
        {"IVF stage outside IVF", 2, "202405", {{"CRIT_EX", "ivf2"}}, {"1657 (Crit_Ex=ivf2)"}, bed()},
        {"irs1 two months and a day after birth", 2, "202405",
         {{"CRIT_EX", "irs1"}, {"DATE", "01.03.2024"}, {"DATE_BEG", "02.05.2024"}}, {"2074 (Crit_Ex=irs1)"},
         bed("st36.025")},
        {"irs1 two months after birth", 2, "202405",
         {{"CRIT_EX", "irs1"}, {"DATE", "02.03.2024"}, {"DATE_BEG", "02.05.2024"}}, {}, bed("st36.025")},
        {"irs1 on another КСГ", 2, "202405", {{"CRIT_EX", "irs1"}, {"DATE", "02.03.2024"}},
         {"1926 (Crit_Ex=irs1)"}, bed("st36.026")},
        {"irs2 too young", 2, "202405", {{"CRIT_EX", "irs2"}, {"DATE", "02.03.2024"}}, {"2075 (Crit_Ex=irs2)"},
         bed("st36.026")},
        {"a second scheme with sh9003", 2, "202405", {{"CRIT_EX", "sh9003_gem"}, {"MEDUS_ID", "A25.30.033~3_B01.001"}},
         {"1839 (Crit_Ex=sh9003_gem)"}, bed()},
        {"drug mode not given, services short", 2, "202405",
         {{"CRIT_EX", "sh0001_gem"}, {"MEDUS_ID", "A25.30.033~2_B01.001"}},
         {"2099 ('sh0001', Crit_Ex=sh0001_gem)",
          "2210 (Crit_Ex=sh0001_gem, Param_Ex={MEDUS3=A25.30.033~3,B01.001~1}, Medus_Id=A25.30.033~2_B01.001)"},
         bed()},
        {"drug mode given, services summed per code", 2, "202405",
         {{"CRIT_EX", "sh0001_gem"}, {"MEDUS_ID", "A25.30.033~2_B01.001_A25.30.033"},
          {"NAT_ADD", "<CRIT>sh0001</CRIT>"}},
         {}, bed()},
        {"drug mode before April 2024", 2, "202403", {{"CRIT_EX", "sh0001"}}, {}, bed()},
        {"an adult on a children's scheme", 2, "202405", {{"CRIT_EX", "age1"}},
         {"2211 (Crit_Ex=age1, Param_Ex={AGE=0-17})"}, bed()},
        {"photopheresis with few reanimation days", 2, "202405", {{"CRIT_EX", "ftg"}, {"BED_REAN", "4"}},
         {"2212 (Crit_Ex=ftg, Param_Ex={BED_REAN=5}, Bed_Rean=   4)"}, bed()},
        {"gene therapy longer than a day", 2, "202405", {{"CRIT_EX", "gbt"}, {"BED_STAT", "2"}},
         {"2213 (Crit_Ex=gbt, Bed_Stat=   2)"}, bed()},
        {"gene therapy on the second bed of a stay", 2, "202405", {{"CRIT_EX", "gbt"}, {"BED_STAT", "1"}},
         {"2214 (Crit_Ex=gbt(кол-во коек  2)"}, [b = bed()](RecordState& s) {
             // The КСГ bed is prepared first and the history added on top. Indexes 16 and 18 are
             // the ones filled, hence 19 slots. Two entries in both lists mean a second bed, and
             // BED_STAT 1 keeps the length check of 2213 out of the result.
             b(s);
             Array slots(19);
             slots[16] = slots[18] = Value::array({Value::array(), Value::array()});
             s.AHISTORY = Value::array(std::move(slots));
         }},
        {"gene therapy beside a bed of no КСГ", 2, "202405", {{"CRIT_EX", "gbt"}, {"BED_STAT", "1"}},
         {"2214 (Crit_Ex=gbt(кол-во коек  1)"}, [b = bed()](RecordState& s) {
             b(s);
             Array slots(19);
             // Here the lists differ: one entry in slot 16, two in slot 18. The criterion is still
             // refused, though the count in the comment is 1, so a check of slot 16 alone would
             // let this bed through.
             slots[16] = Value::array({Value::array()});
             slots[18] = Value::array({Value::array(), Value::array()});
             s.AHISTORY = Value::array(std::move(slots));
         }},
        {"gene therapy on the one bed of a stay", 2, "202405", {{"CRIT_EX", "gbt"}, {"BED_STAT", "1"}}, {},
         [b = bed()](RecordState& s) {
             b(s);
             Array slots(19);
             // One entry in both lists is the accepted state, the counterpart of the two refusals
             // above.
             slots[16] = slots[18] = Value::array({Value::array()});
             s.AHISTORY = Value::array(std::move(slots));
         }},
        {"supportive therapy on a КСГ of no drug combination", 2, "202402", {{"CRIT_EX", "supt02"}},
         {"1945 (Crit_Ex=supt02)"}, bed("st19.090")},
        {"supportive therapy without a kidney diagnosis before March 2024", 2, "202402",
         {{"CRIT_EX", "supt02"}, {"COD_MKB1", "N18.2_I10"}}, {"1946 (Crit_Ex=supt02, DS2=N18.2_I10, DS3=)"},
         bed("st19.084")},
        {"supportive therapy with one", 2, "202402", {{"CRIT_EX", "supt02"}, {"COD_MKB2", "I10_N18.4"}}, {},
         bed("st19.181")},
        {"supportive therapy from March 2024", 2, "202405", {{"CRIT_EX", "supt02"}}, {}, bed("st19.084")},
        {"proton therapy outside its КСГ", 2, "202405", {{"CRIT_EX", "pbt"}}, {"1833 (Crit_Ex=pbt)"},
         bed("st36.016")},
        {"children's immunisation on model 10 outside its КСГ", 2, "202405", {{"CRIT_EX", "irs3"}, {"MODEL_ID", "10"}},
         {"1827 (Crit_Ex=irs3)"}, bed("st36.017")},
        {"lithotripsy without all its services", 2, "202405",
         {{"CRIT_EX", "ltg"}, {"MEDUS_ID", "A12.28.006_A12.28.007"}},
         {"1925 (Crit_Ex=ltg, Medus_Id=A12.28.006_A12.28.007)"}, bed()},
    });
}

TEST_F(Criteria, DrugTherapyLine) {
    table("KSG_AR", {{"AR", 'C', 3, 0}, {"COD_MKB", 'C', 7, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "AR+COD_MKB+DTOS(DATE_BEG)", {"AR;COD_MKB;DATE_BEG;DATE_END", "T1;C50.9;01.01.2020;", "T2;C78.0;01.01.2020;"});
    const Fields line = {{"COD_MKB", "C50.9"}, {"COD_MKB1", "C78.0"}};
    // Takes the fields by value, so adding CRIT_EX leaves the shared line unchanged for the other
    // cases.
    auto with = [&](Fields f, const char* crit) {
        f["CRIT_EX"] = crit;
        return f;
    };
    run_cases(*this, PCHCRIT_EX, {
        {"a line without its criterion", 2, "202405", line, {"1664 "}, bed("st19.001")},
        {"a line on a model below 9 is not sought", 2, "202405",
         {{"COD_MKB", "C50.9"}, {"COD_MKB1", "C78.0"}, {"MODEL_ID", "8"}}, {}, bed("st19.001")},
        {"the line's criterion", 2, "202405", with(line, "lt1"), {}, bed("st19.001")},
        {"two line criteria", 2, "202405", with(line, "lt1_lt2"), {"1662 (Crit_Ex=lt1_lt2)"}, bed("st19.001")},
        {"a line criterion without a line", 2, "202405", {{"CRIT_EX", "lt1"}, {"COD_MKB", "C50.9"}},
         {"1663 (Crit_Ex=lt1)"}, bed("st19.001")},
    });
}

// Calls check directly because run_cases compares just the entries, and here the changed record
// matters too. The repeated it1 must not count as a second intensive care criterion, which for
// it1_it2 gives 1607.
TEST_F(Criteria, DuplicatesAreDroppedWithALogLine) {
    check(PCHCRIT_EX, 2, "202405", {{"CRIT_EX", "it1_it1"}, {"BED_REAN", "3"}}, bed());
    EXPECT_EQ(entries(), std::vector<std::string>{});
    // The control writes the shortened list back into the record, so the duplicate is gone from
    // the field itself; the correction leaves its trace in CERREDIT instead of an error entry.
    EXPECT_EQ(field("CRIT_EX"), "it1");
    EXPECT_FALSE(r.record.CERREDIT.empty());
}

}  // namespace
}  // namespace tarvel::intake
