// The codes that classify a record and its single fields: one table of cases per control over a small record
// and small books, each giving the exact {code, comment} list.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "intake/controls/codes.hpp"
#include "intake/controls/hospital.hpp"
#include "control_cases.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::Prep;
using testing::run_cases;
using testing::tags;

// Fixture for the controls of single codes. A row gives the kind of record (1 visit, 2 hospital
// bed, 3 paraclinic, 4 call), the accounting month, the fields that differ from the plain record,
// and the exact list of errors. An optional step then sets state that the fields alone do not
// give, such as speciality tags or flags. An error reads as code, blank, comment, so a code
// without a comment ends in a blank, as in "567 ".
struct Codes : testing::ControlCases {
    void SetUp() override {
        // Overriding SetUp replaces the inherited one, so it is called explicitly, before any
        // table is created.
        IntakeEnv::SetUp();
        // A treatment visit of an adult to a polyclinic. Rows override single fields of it, so a
        // change here alters the starting point of every test below, including the values quoted
        // in comments such as "(Usl_Ok= 3)".
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"DATE_POST", "02.05.2024"}, {"DATE_END", "02.05.2024"},
                 {"COD_MKB", "J06.9"}};
        // Specialities with the FUNICUM that the place of care is compared with. 1002 differs from
        // 1001 in TYPED, which the child observation row uses, and 9999 is left out on
        // purpose-free ground: one row needs a speciality that the book lacks.
        table("DOC",
              {{"NPP", 'N', 4, 0}, {"NAME", 'C', 100, 0}, {"TYPED", 'N', 1, 0}, {"FUNICUM", 'N', 1, 0},
               {"PARAM_EX", 'C', 200, 0}},
              "STR(NPP,4)",
              {"NPP;NAME;TYPED;FUNICUM;PARAM_EX", "1001;Терапия;0;1;", "1002;Педиатрия;1;1;",
               "2001;Терапия (круглосуточные койки);0;4;", "2002;Реанимация;0;4;{REANIM=1}",
               "3001;Дневной стационар;0;3;"});
        // Places 2, 7 and 9 have no row here. Place 9 is the unknown place in PlaceOfCare, whereas
        // the purpose and result controls are run with 2 and 7 without needing the book.
        table("PLAC", {{"PLACE", 'N', 2, 0}, {"COMMENT", 'C', 40, 0}, {"FUNICUM", 'N', 1, 0}}, "STR(PLACE,2)",
              {"PLACE;COMMENT;FUNICUM", "1;Поликлиника;1", "3;Прочее;1", "5;Круглосуточный стационар;4",
               "6;Дневной стационар;3", "10;Параклиника;5", "14;Реанимация в круглосуточном стационаре;4",
               "20;Скорая медицинская помощь;6"});
        // The key splits the code into conditions of care and a short result: 317 under conditions
        // 3 is stored as " 3" followed by " 17". A record therefore carries RSLT 17 with USL_OK 3
        // to reach it, and RSLT 2 with USL_OK 3 finds nothing.
        table("V009", {{"IDRMP", 'N', 3, 0}, {"RMPNAME", 'C', 254, 0}, {"DL_USLOV", 'N', 2, 0}},
              "STR(DL_USLOV,2)+STR(IDRMP-DL_USLOV*100,3)",
              {"IDRMP;RMPNAME;DL_USLOV", "101;Выписан;1", "301;Лечение завершено;3", "304;Лечение продолжено;3",
               "305;Направлен на госпитализацию;3", "316;Прочее;3", "375;Проведена углубленная диспансеризация;3",
               "376;Углубленная диспансеризация - II группа;3", "317;Присвоена I группа здоровья;3"});
        // Which results are allowed under which conditions. Several rules share a TYP, so the key
        // alone does not select one; dates and conditions decide. COND4 and COND5 are not in the
        // heading line and get no values. The AGE condition is the criterion that the "unknown
        // criterion" row expects to see reported.
        table("RSLTVLD",
              {{"TYP", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"COND1", 'C', 60, 0},
               {"COND2", 'C', 60, 0}, {"COND3", 'C', 60, 0}, {"COND4", 'C', 60, 0}, {"COND5", 'C', 60, 0},
               {"RSLT", 'C', 60, 0}},
              "STR(TYP,2)",
              {"TYP;DATE_BEG;DATE_END;COND1;COND2;COND3;RSLT",
               "3;01.01.2020;31.12.2023;;;;1,2,3,4,5",          // ended: never taken in 2024
               "3;01.01.2024;;FUNICUM=1;PARAM_EX={KDC=1};;4",  // consultative-diagnostic centre visits
               "3;01.01.2024;;FUNICUM=1;PR_D_N=;CNT_VIS=0;1,4,5,14", "4;01.01.2024;;AGE=18;;;1",
               "4;01.01.2024;;FUNICUM=3;;;1"});
        table("LPU", {{"NPP", 'N', 4, 0}, {"MASTER", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;MASTER", "1;1"});
        // Positions the book on the record of institution 1, its only row.
        ws().area("LPU")->top();
        // Line break and indent that open each line of the protocol text; HighTechLinesOfTheHead
        // expects exactly this prefix.
        r.CREDSTR = "\r\n        ";
    }

};




TEST_F(Codes, ConditionsOfCare) {
    // Conditions of care must agree with the place in both directions: place 6 with USL_OK 3 gives
    // 1497, and USL_OK 2 at place 1 gives 1498. For a bed the purpose decides, and for the
    // paraclinic the speciality's USL_OK tag does.
    run_cases(*this, PCHUSL_OK, {
        {"polyclinic visit", 1, "202405", {}, {}},
        {"day stay at a polyclinic", 1, "202405", {{"PLACE", "6"}}, {"1497 (Usl_Ok= 3)"}},
        {"visit as a day stay", 1, "202405", {{"USL_OK", "2"}}, {"1498 (Usl_Ok= 2)"}},
        {"round-the-clock bed", 2, "202405", {{"PURPOSE", "К "}, {"USL_OK", "2"}}, {"1372 (Usl_Ok= 2)"}},
        {"day bed of the hospital", 2, "202405", {{"PURPOSE", "Д "}, {"USL_OK", "2"}}, {}},
        {"paraclinic of the hospital", 3, "202405", {}, {"1589 (Usl_Ok= 3)"}, tags("{USL_OK=1}")},
        {"paraclinic", 3, "202405", {}, {}},
        {"call", 4, "202405", {}, {"1493 (Usl_Ok= 3)"}},
    });
}

TEST_F(Codes, PaymentMethod) {
    // Whether a bed is a КСГ or a high-tech one is a flag of the state, not a field of the record,
    // so the rows set it directly.
    auto ksg = [](RecordState& s) { s.LKSG = true; };
    auto hmp = [](RecordState& s) { s.LHMP = true; };
    // The control works out one required method and quotes it in the comment: 25 for a
    // fund-holder, 30 for a dispensary case, 33 for a КСГ bed. A round-the-clock bed with neither
    // flag has no method of its own, hence the " 0". Method 32 of a day stay is accepted for a
    // discharge on 15.09.2022 and refused for 15.01.2023, when 28 is required. The texts for
    // paraclinic and evacuation stop after the number, and the comparison is exact.
    run_cases(*this, PCHIDSP, {
        {"visit", 1, "202405", {{"IDSP", "29"}}, {}},
        {"visit of a dispensary case", 1, "202405", {{"IDSP", "29"}, {"DISP_TYP", "1"}},
         {"1411 IdSp=\"29\", д.б. \"30\" (USL_OK= 3)"}},
        {"fund-holder", 1, "202405", {{"IDSP", "29"}}, {"1411 IdSp=\"29\", д.б. \"25\" (USL_OK= 3)"},
         [](RecordState& s) { s.LMASTER2 = true; }},
        {"paraclinic: no closing quote", 3, "202405", {{"IDSP", "29"}}, {"1411 IdSp=\"29\", д.б. \"28"}},
        {"evacuation", 4, "202405", {{"USL_OK", "4"}, {"IDSP", "36"}}, {"1411 IdSp=\"36\", д.б. \"24"},
         [](RecordState& s) { s.LEVAC = true; }},
        {"КСГ bed", 2, "202405", {{"USL_OK", "1"}, {"IDSP", "28"}}, {"1411 IdSp=\"28\", д.б. \"33\" (USL_OK= 1)"}, ksg},
        {"high-tech bed", 2, "202405", {{"USL_OK", "1"}, {"IDSP", "32"}}, {}, hmp},
        {"other round-the-clock bed", 2, "202405", {{"USL_OK", "1"}, {"IDSP", "28"}},
         {"1411 IdSp=\"28\", д.б. \" 0\" (USL_OK= 1)"}},
        {"day stay of 2022", 2, "202209", {{"USL_OK", "2"}, {"IDSP", "32"}, {"DATE_VIPIS", "15.09.2022"}}, {}},
        {"day stay of 2023", 2, "202301", {{"USL_OK", "2"}, {"IDSP", "32"}, {"DATE_VIPIS", "15.01.2023"}},
         {"1411 IdSp=\"32\", д.б. \"28\" (USL_OK= 2)"}},
        {"high-tech day stay of 2024", 2, "202401", {{"USL_OK", "2"}, {"IDSP", "32"}, {"DATE_VIPIS", "15.01.2024"}}, {}, hmp},
        {"dialysis within the КСГ", 1, "202208", {{"USL_OK", "2"}, {"DETAIL", "3"}, {"IDSP", "28"}},
         {"1411 IdSp=\"28\", д.б. \"33\" (USL_OK= 2)"}, [](RecordState& s) { s.LDIALKSG = true; }},
    });
}

TEST_F(Codes, KindOfCare) {
    // Shared by two rows so that they differ only in the month: the same record gives 1483 in
    // 202402 and 2071 in 202403.
    auto disp = Fields{{"DISP_TYP", "10"}, {"VIDPOM", "12"}};
    // The same kind 13 is right or wrong depending on the speciality's tags: accepted without tags
    // and with NEOTLOG, refused with TERAP or with a feldsher's KVAL. An empty kind ends the
    // control at once, so no second code follows 567.
    run_cases(*this, PCHVIDPOM, {
        {"empty kind gives 567 alone", 1, "202405", {}, {"567 "}},
        {"specialist", 1, "202405", {{"VIDPOM", "13"}}, {}},
        {"feldsher", 1, "202405", {{"VIDPOM", "13"}}, {"1485  (VidPom=13)"}, tags("{KVAL=Ф}")},
        {"dispensary case record of 202403", 1, "202403", disp, {"2071  (VidPom=12)"}},
        {"dispensary case record of 202402", 1, "202402", disp, {"1483  (VidPom=12)"}},
        {"therapist", 1, "202405", {{"VIDPOM", "13"}}, {"1484  (VidPom=13)"}, tags("{TERAP=1}")},
        {"emergency accepts 13", 1, "202405", {{"VIDPOM", "13"}}, {}, tags("{NEOTLOG=1}")},
        {"emergency", 1, "202405", {{"VIDPOM", "11"}}, {"1488  (VidPom=11)"}, tags("{NEOTLOG=1}")},
        {"tele visit", 1, "202405", {{"VIDPOM", "13"}}, {"1654  (VidPom=13)"}, [](RecordState& s) { s.tele = true; }},
        {"exam without a doctor", 1, "202405", {{"DETAIL", "1"}, {"VIDPOM", "13"}}, {"1480  (VidPom=13)"}},
        {"hospital", 2, "202405", {{"VIDPOM", "13"}}, {"1477  (VidPom=13)"}},
        {"high tech", 2, "202405", {{"VIDPOM", "31"}}, {"327  (VidPom=31)"}, [](RecordState& s) { s.LHMP = true; }},
        {"call of a doctor's crew", 4, "202405", {{"VIDPOM", "21"}}, {"1476  (VidPom=21)"}, tags("{TERAP=1}")},
    });
}

TEST_F(Codes, FormOfCare) {
    // The urgent form 2 is tried on the same bed on both sides of a month limit: 202201 gives
    // 1490, 202202 gives nothing. Form 3 is right for a plain visit and becomes an error once the
    // speciality is tagged NEOTLOG.
    run_cases(*this, PCHFOR_POM, {
        {"outside 1 to 3", 1, "202405", {{"FOR_POM", "4"}}, {"515 (For_Pom='4')"}},
        {"planned visit", 1, "202405", {{"FOR_POM", "3"}}, {}},
        {"emergency visit", 1, "202405", {{"FOR_POM", "3"}}, {"1492 (For_Pom='3')"}, tags("{NEOTLOG=1}")},
        {"urgent bed before February 2022", 2, "202201", {{"USL_OK", "1"}, {"FOR_POM", "2"}}, {"1490 (For_Pom='2')"}},
        {"urgent bed from February 2022", 2, "202202", {{"USL_OK", "1"}, {"FOR_POM", "2"}}, {}},
        {"over-base bed", 2, "202405", {{"USL_OK", "1"}, {"FOR_POM", "1"}, {"OVER_BASE", "1"}}, {"560 (For_Pom='1')"}},
        {"paraclinic of the hospital", 3, "202201", {{"USL_OK", "1"}, {"FOR_POM", "2"}}, {"1635 (For_Pom='2')"}},
        {"planned call", 4, "202405", {{"FOR_POM", "3"}}, {"1500 (For_Pom='3')"}},
    });
}

TEST_F(Codes, PurposeOfVisit) {
    // The expected purpose is derived from other fields and quoted after "д.б.": place 2 gives
    // 1.2, PR_D_N=1 gives 1.3, OBR_VIS=1 gives 3.0. Under the DN=2 tag in 202407 an adult
    // speciality has three permitted values, while 1002 has only 1.8, so 4.1 passes for the one
    // and fails for the other.
    run_cases(*this, PCHP_CEL, {
        {"treatment visit", 1, "202405", {{"P_CEL", "1.0"}}, {}},
        {"home visit", 1, "202405", {{"PLACE", "2"}, {"P_CEL", "1.0"}}, {"1183 (P_Cel='1.0', д.б. '1.2')"}},
        {"dispensary observation", 1, "202405", {{"PR_D_N", "1"}, {"P_CEL", "1.0"}}, {"1183 (P_Cel='1.0', д.б. '1.3')"}},
        {"prophylactic visit", 1, "202405", {{"PURPOSE", "П "}, {"P_CEL", "2.6"}}, {}},
        {"adult observation from 202407", 1, "202407", {{"P_CEL", "4.1"}}, {}, tags("{DN=2}")},
        {"adult observation, another purpose", 1, "202407", {{"P_CEL", "2.6"}},
         {"1183 (P_Cel='2.6', д.б. указано одно из значений '1.3, 4.1, 4.2')"}, tags("{DN=2}")},
        {"child observation", 1, "202407", {{"COD_SPEC", "1002"}, {"P_CEL", "4.1"}},
         {"1183 (P_Cel='4.1', д.б. '1.8')"}, tags("{DN=2}")},
        {"summary of an обращение", 1, "202405", {{"OBR_VIS", "1"}, {"P_CEL", "1.0"}}, {"1183 (P_Cel='1.0', д.б. '3.0')"}},
        {"paraclinic before 202408", 3, "202407", {{"P_CEL", "1.0"}}, {"1308 (P_Cel='1.0')"}},
        {"bed", 2, "202408", {{"USL_OK", "1"}, {"P_CEL", "1.0"}}, {"2169 (P_Cel='1.0')"}},
    });
}

TEST_F(Codes, PlaceOfCare) {
    // Appends the state of place_valid to the error list, so one comparison checks both the
    // message and the flag left in the record. The flag is read after the control has run.
    auto place_of = [&](int nvid, const Fields& f, const Prep& setup = {}) {
        std::vector<std::string> out = check(FCHECKPLAC, nvid, "202405", f, setup);
        out.push_back(r.record.place_valid ? "valid" : "invalid");
        return out;
    };
    EXPECT_EQ(place_of(1, {}), (std::vector<std::string>{"valid"}));
    // The book has no place 9, so the comment can give only the number; the later errors also
    // quote the place's name.
    EXPECT_EQ(place_of(1, {{"PLACE", "9"}}), (std::vector<std::string>{"53 (Place= 9)", "invalid"}));
    // Refused although place 3 has the same FUNICUM 1 as the speciality, so equal FUNICUM values
    // are not enough for a visit.
    EXPECT_EQ(place_of(1, {{"PLACE", "3"}}), (std::vector<std::string>{"54 (Place= 3 'Прочее')", "invalid"}));
    EXPECT_EQ(place_of(2, {{"PLACE", "1"}}), (std::vector<std::string>{"55 (Place= 1 'Поликлиника')", "invalid"}));
    // This check and the next cover both directions: a reanimation speciality at an ordinary place
    // gives 57, and an ordinary speciality at the reanimation place gives 58.
    EXPECT_EQ(place_of(2, {{"PLACE", "5"}, {"PURPOSE", "К "}, {"COD_SPEC", "2002"}}, tags("{REANIM=1}")),
              (std::vector<std::string>{"57 (Place= 5 'Круглосуточный стационар', Purpose=К )", "invalid"}));
    EXPECT_EQ(place_of(2, {{"PLACE", "14"}, {"PURPOSE", "К "}, {"COD_SPEC", "2001"}}),
              (std::vector<std::string>{"58 (Place=14 'Реанимация в круглосуточном стационаре', Purpose=К )",
                                        "invalid"}));
    EXPECT_EQ(place_of(4, {{"PLACE", "10"}}), (std::vector<std::string>{"274 (Place=10 'Параклиника')", "invalid"}));
    // Place 6 has FUNICUM 3 and speciality 1001 has 1; the comment names both values.
    EXPECT_EQ(place_of(1, {{"PLACE", "6"}}),
              (std::vector<std::string>{"1702 (Place= 6 'Дневной стационар', в Place.dbf поле Funicum=3, в "
                                        "Special.dbf поле Funicum=1)",
                                        "invalid"}));
    // The same place passes when the speciality has no row in DOC, since there is then no FUNICUM
    // to compare with.
    EXPECT_EQ(place_of(1, {{"PLACE", "6"}, {"COD_SPEC", "9999"}}), (std::vector<std::string>{"valid"}));
}

TEST_F(Codes, QualificationAndCrew) {
    // State text is in CP866, so the letter is converted; the expected strings and the result of
    // field() stay in UTF-8.
    auto feldsher = [](RecordState& s) { s.qualification = text::to_cp866("Ф"); };
    // An odd crew number clashes with a feldsher and an even one with a doctor: 11 fails and 12
    // passes for the first, 12 fails for the second. The crew number is quoted with its trailing
    // blanks.
    run_cases(*this, PCHKVAL, {
        {"feldsher of an odd crew", 4, "202405", {{"SP_SPEC", "2"}, {"SP_BRIG", "11"}},
         {"1626 (Sp_Spec= 2, Sp_Brig=11        )"}, feldsher},
        {"feldsher of an even crew", 4, "202405", {{"SP_BRIG", "12"}}, {}, feldsher},
        {"doctor of an even crew", 4, "202405", {{"SP_BRIG", "12"}, {"KVAL", "В"}},
         {"1626 (Sp_Spec= 0, Sp_Brig=12        )"}},
    });
    // Run for its side effect: on a visit with an empty KVAL the control fills the field from the
    // qualification in the state. The returned list is not looked at.
    check(PCHKVAL, 1, "202405", {}, feldsher);
    EXPECT_EQ(field("KVAL"), "Ф");
}

TEST_F(Codes, PaymentModel) {
    auto ksg = [](RecordState& s) { s.LKSG = true; };
    // The accepted model depends on the month: 13 in 202501, 4 in 201610. In 2025 model 12 gives
    // 1168 alone, while 9 adds 1921 as well. The same 9 gives no error without the КСГ flag.
    run_cases(*this, PCHMODEL_ID, {
        {"model of 2025", 2, "202501", {{"MODEL_ID", "13"}}, {}, ksg},
        {"a model of past years", 2, "202501", {{"MODEL_ID", "9"}}, {"1168 (MODEL_ID= 9)", "1921 (MODEL_ID= 9)"}, ksg},
        {"model of another year", 2, "202501", {{"MODEL_ID", "12"}}, {"1168 (MODEL_ID=12)"}, ksg},
        {"not a КСГ bed", 2, "202501", {{"MODEL_ID", "9"}}, {}},
        {"October 2016", 2, "201610", {{"MODEL_ID", "4"}}, {}, ksg},
    });
}

TEST_F(Codes, ResultOfAVisit) {
    // Builds a step that sets the record's role in a dispensary case: 1 for an exam record, 2 for
    // the closing one used in the next test.
    auto role = [](int n) { return [n](RecordState& s) { s.record_role = n; }; };
    // Tail shared by several comments: result 1 under conditions 3 is code 301 of V009, and its
    // name is quoted.
    const std::string done = " (Rslt=  1 \"Лечение завершено\")";
    // A result must first exist in V009 and then be allowed by a rule. RSLT 2 fails the first step
    // with 297; RSLT 17 exists but is in no list of RSLTVLD, so it gets 921 and 474. The centre
    // flag switches to the rule that allows only 4, which turns the otherwise good result 1 into
    // 921. In the comment of 1762, outcome and result appear in full as 306 and 304, that is 3 *
    // 100 plus the short code.
    run_cases(*this, PCHRSLT, {
        {"no result", 1, "202405", {}, {"296 "}},
        {"no result on an exam record", 1, "202405", {{"DISP_TYP", "1"}}, {}, role(1)},
        {"result of no such pair", 1, "202405", {{"RSLT", "2"}}, {"297  \" 3\" (Rslt=  2)"}},
        {"allowed result", 1, "202405", {{"RSLT", "1"}}, {}},
        {"result of an ended rule only", 1, "202405", {{"RSLT", "2"}, {"USL_OK", "3"}}, {"297  \" 3\" (Rslt=  2)"}},
        {"result the rule does not allow", 1, "202405", {{"RSLT", "17"}},
         {"921  (Rslt= 17 \"Присвоена I группа здоровья\")", "474  (Rslt= 17 \"Присвоена I группа здоровья\")"}},
        {"centre visit", 1, "202405", {{"RSLT", "1"}}, {"921 " + done}, [](RecordState& s) { s.LKDC = true; }},
        {"unknown criterion", 1, "202405", {{"RSLT", "1"}, {"OBR_VIS", "1"}, {"PLACE", "7"}},
         {"1040 неучтенное \"Имя_критерия\" <AGE> (CNT_VISIT= 0, PR_D_N=0)"}},
        {"no rule", 1, "202405", {{"RSLT", "1"}, {"PLACE", "7"}, {"CNT_VISIT", "2"}}, {"1040 PR_D_N=0"}},
        {"visit of an обращение", 1, "202405", {{"RSLT", "1"}, {"OBR_VIS", "2"}}, {"893 " + done}},
        {"exam record of another doctor", 1, "202405", {{"RSLT", "1"}, {"DISP_TYP", "1"}}, {"421 " + done}, role(1)},
        {"outcome 6 with a plain result", 1, "202405", {{"RSLT", "1"}, {"ISHOD", "6"}}, {}},
        {"outcome 6 with result 4", 1, "202405", {{"RSLT", "4"}, {"ISHOD", "6"}}, {"1762 (Ishod=306, Rslt=304)"}},
        {"paraclinic", 3, "202405", {{"RSLT", "1"}}, {"1539 " + done}},
    });
}

TEST_F(Codes, HealthGroupOfADispensaryRecord) {
    // Role 2 makes the record the one that closes the dispensary case, which is where the health
    // group is set.
    auto closing = [](RecordState& s) { s.record_role = 2; };
    struct Group {
        const char* what;
        std::string ym;
        Fields fields;
        std::vector<std::string> want;
        // Expected GZ after the control: the group belonging to the accepted result, or empty when
        // the result is refused.
        const char* gz;
    } cases[] = {
        {"deep dispensarisation 202406", "202406", {{"DISP_TYP", "10"}, {"DISP_LEVEL", "1"}, {"RSLT", "76"}}, {}, "2"},
        {"deep dispensarisation 202405", "202405", {{"DISP_TYP", "10"}, {"DISP_LEVEL", "1"}, {"RSLT", "76"}},
         {"2121  (Rslt= 76 \"Углубленная диспансеризация - II группа\")"}, ""},
        {"first group", "202405", {{"DISP_TYP", "1"}, {"RSLT", "17"}}, {}, "1"},
        {"wrong group of a type", "202405", {{"DISP_TYP", "2"}, {"RSLT", "17"}},
         {"452  (Rslt= 17 \"Присвоена I группа здоровья\")"}, ""},
        {"refused", "202405", {{"DISP_TYP", "1"}, {"RSLT", "17"}, {"P_OTK", "1"}},
         {"976  (Rslt= 17 \"Присвоена I группа здоровья\")"}, ""},
        {"suspected cancer", "202405", {{"DISP_TYP", "1"}, {"RSLT", "17"}, {"DS_ONK", "1"}},
         {"2123  (Rslt= 17 \"Присвоена I группа здоровья\")"}, ""},
    };
    for (const auto& c : cases) {
        // The control both returns errors and writes GZ, so the field is read only after this
        // call. RSLT 76 shows the month limit: in 202406 it is accepted and gives group 2, in
        // 202405 it gives 2121 and leaves GZ empty.
        EXPECT_EQ(check(PCHRSLT, 1, c.ym, c.fields, closing), c.want) << c.what;
        EXPECT_EQ(field("GZ"), c.gz) << c.what;
    }
}

TEST_F(Codes, SingleFieldsOfBeds) {
    // Makes the checked record the first bed of its stay; the row with 7 makes it a later bed,
    // which has to be admitted by transfer.
    auto first_bed = [](RecordState& s) { s.NRECBEDFIRST = 1; };
    // A missing admission kind changes its code with the month, 1012 in 202405 and 2128 in 202406.
    // Kind 2 is within the range but not allowed on the first day bed.
    run_cases(*this, PCHP_PER, {
        {"admission kind missing 202405", 2, "202405", {{"USL_OK", "1"}}, {"1012 (P_Per=0)"}},
        {"admission kind missing 202406", 2, "202406", {{"USL_OK", "1"}}, {"2128 (P_Per=0)"}},
        {"out of range", 2, "202405", {{"USL_OK", "1"}, {"P_PER", "5"}}, {"1014 (P_Per=5)"}},
        {"day bed admitted as urgent", 2, "202405", {{"USL_OK", "2"}, {"P_PER", "2"}}, {"1505 (P_Per=2)"}, first_bed},
        {"later bed not a transfer", 2, "202405", {{"USL_OK", "1"}, {"P_PER", "1"}}, {"1506 (P_Per=1)"},
         [](RecordState& s) { s.NRECBEDFIRST = 7; }},
        {"visit with an admission kind", 1, "202406", {{"P_PER", "1"}}, {"2129 (P_Per=1)"}},
    });
    // Each special value is tied to its cause: 1 needs COD_PRER 1, and a death (RSLT 5) needs 3,
    // so 2 is refused there. All three errors on beds share code 1016 and differ only in the text.
    run_cases(*this, PCHNPL, {
        {"out of range", 2, "202405", {{"USL_OK", "1"}, {"NPL", "5"}},
         {"1016 поле может принимать значения 0, 1, 2, 3, 4 Npl=5)"}},
        {"refusal without the interruption code", 2, "202405", {{"USL_OK", "1"}, {"RSLT", "1"}, {"NPL", "1"}},
         {"1016 на выписной койке поле может принимать значение \"1\" тогда и только тогда, когда указан код "
          "прерывания \"отказ больного\" (COD_PRER=1) (Cod_Prer= 0, Npl=1)"}},
        {"death without 3", 2, "202405", {{"USL_OK", "1"}, {"RSLT", "5"}, {"NPL", "2"}},
         {"1016 если результат госпитализации  \"Умер\"(Rslt=5), \"Перевод в другое ЛПУ\"(Rslt=2), \"Перевод из "
          "КС в ДС, или из ДС в КС\"(Rslt=3), или указан код прерывания, кроме 1 или 2 (COD_PRER<>{0,1,2}),то в "
          "поле NPL должно быть указано значение \"3\" (Rslt=  5, Cod_Prer= 0, Npl=2)"}},
        {"paraclinic", 3, "202405", {{"NPL", "1"}}, {"1363 (Npl=1)"}},
    });
    // Builds by hand the smallest stay the transfer flag needs, from a list of admission kinds,
    // where 4 is a transfer.
    auto beds = [](std::vector<int> pper) {
        // The list is captured by value because the returned step runs after this call has ended.
        return [pper](RecordState& s) {
            Array list;
            for (int p : pper) {
                Value bed = Value::array(Array(24));
                // Slots count from one, so 24 is the last slot of a bed, and it holds the
                // admission kind.
                bed.set(24, Value(Num(p)));
                list.push_back(bed);
            }
            s.AHISTORY = Value::array(Array(19));
            // Slot 6 is the number of beds and slot 17 the list of them; both must describe the
            // same beds.
            s.AHISTORY.set(6, Value(Num(static_cast<long>(pper.size()))));
            s.AHISTORY.set(17, Value::array(list));
        };
    };
    // Before 202305 a second bed is enough to require the flag, as the kinds {1, 1} show. In
    // 202405 the rows tie it to a bed with kind 4: {1, 4} requires it and {1} forbids it.
    run_cases(*this, PCHVB_P, {
        {"transfer flag without a transfer", 2, "202405", {{"USL_OK", "1"}, {"VB_P", "1"}}, {"1503 (Vb_P=1)"}, beds({1})},
        {"transfer of 202405", 2, "202405", {{"USL_OK", "1"}, {"VB_P", "1"}}, {}, beds({1, 4})},
        {"missing transfer flag", 2, "202405", {{"USL_OK", "1"}}, {"1502 (Vb_P=0)"}, beds({1, 4})},
        {"two beds before 202305", 2, "202304", {{"USL_OK", "1"}}, {"1502 (Vb_P=0)"}, beds({1, 1})},
        {"value other than 1", 2, "202405", {{"USL_OK", "1"}, {"VB_P", "2"}}, {"1220 (Vb_P=2)"}, beds({1, 4})},
        {"visit", 1, "202405", {{"VB_P", "1"}}, {"1219 (Vb_P=1)"}},
    });
    // The stay as the stays assemble it: its beds, each with its admission kind; a high-tech bed is a bed of
    // the stay but no КСГ bed.
    struct StayOf {
        std::vector<std::pair<long, long>> beds;  // {`P_PER`, `HMP_ID`}
        // The call operator lets a list of beds stand in a row directly as its setup step.
        void operator()(RecordState& s) const {
            std::vector<StayBed> hosp;
            for (auto [pper, hmp] : beds) {
                StayBed b;
                b.recno = static_cast<std::uint32_t>(hosp.size() + 1);
                // A high-tech bed gets group 0 and keeps its HMP_ID; any other bed gets group 185.
                b.ksg = hmp ? 0 : 185;
                b.hmp_id = hmp;
                b.p_per = pper;
                hosp.push_back(b);
            }
            // Only the last bed has a result. The list must hold at least one bed, since back() on
            // an empty vector is undefined.
            hosp.back().rslt = 1;
            // The history comes from the real assembly here, so these rows also check that the
            // slots it fills are those the control reads.
            s.AHISTORY = assemble_history(hosp).slots();
        }
    };
    // High-tech beds count differently on the two sides of 202305. In 202304 such a bed and a КСГ
    // bed are two beds, so the flag is missing. In 202405 the transfer kind 4 on the high-tech bed
    // does not count, so the flag is wrong; the same kind on a second КСГ bed makes it right.
    run_cases(*this, PCHVB_P, {
        {"a КСГ bed after a high-tech bed before 202305", 2, "202304", {{"USL_OK", "1"}}, {"1502 (Vb_P=0)"},
         StayOf{{{1, 500}, {1, 0}}}},
        {"a single КСГ bed before 202305", 2, "202304", {{"USL_OK", "1"}, {"VB_P", "1"}}, {"1503 (Vb_P=1)"},
         StayOf{{{1, 0}}}},
        {"a КСГ bed after a high-tech bed of 202405", 2, "202405", {{"USL_OK", "1"}, {"VB_P", "1"}}, {"1503 (Vb_P=1)"},
         StayOf{{{4, 500}, {1, 0}}}},
        {"a transfer between КСГ beds of 202405", 2, "202405", {{"USL_OK", "1"}, {"VB_P", "1"}}, {},
         StayOf{{{1, 0}, {4, 0}}}},
    });
    // Two days of reanimation exceed the 0 bed days of the stay and give 607. On a visit the field
    // may not be filled, which gives 598.
    run_cases(*this, CHBED_REAN, {
        {"reanimation bed", 2, "202405", {{"USL_OK", "1"}, {"PLACE", "14"}, {"BED_REAN", "2"}},
         {"607 (общее количество койко-дней   0, Bed_Rean=   2)"}},
        {"outside round-the-clock care", 1, "202405", {{"BED_REAN", "2"}},
         {"598 (поле может заполняться только в КС (Bed_Rean=   2))"}},
    });
    // Value 1 needs reanimation days in BED_REAN, so 0 days give 596. At place 14 the opposite
    // holds: leaving the value at 0 gives 702.
    run_cases(*this, CHTYP_VIPIS, {
        {"kind above 1", 2, "202405", {{"USL_OK", "1"}, {"TYP_VIPIS", "2"}}, {"597 (Typ_Vipis= 2)"}},
        {"from reanimation without its days", 2, "202405", {{"USL_OK", "1"}, {"TYP_VIPIS", "1"}, {"RSLT", "1"}},
         {"596 (Rslt=  1, Bed_Rean=0)"}},
        {"reanimation discharge bed", 2, "202405", {{"USL_OK", "1"}, {"PLACE", "14"}}, {"702 (Typ_Vipis= 0)"}},
    });
}

TEST_F(Codes, PreExaminationResult) {
    // The purpose comes from the tariff, not from the record's PURPOSE, which is "Л " in the plain
    // record as well; without this step the value 1 is refused with 1307.
    auto treatment = [](RecordState& s) { s.tariff_purpose = text::to_cp866("Л "); };
    // Values 0 to 2 are permitted on a treatment visit, so 2 passes and 3 fails. Code 1306 also
    // serves for a hospital record, with another text.
    run_cases(*this, CHRES_DOSM, {
        {"treatment visit", 1, "202405", {{"RES_DOSM", "2"}}, {}, treatment},
        {"value above 2", 1, "202405", {{"RES_DOSM", "3"}}, {"1306 поле может принимать значения 0, 1, 2 (Res_Dosm=3)"},
         treatment},
        {"prophylactic visit", 1, "202405", {{"RES_DOSM", "1"}}, {"1307 (Res_Dosm=1)"}},
        {"hospital", 2, "202405", {{"RES_DOSM", "1"}},
         {"1306 поле может заполняться в файлах перс.учета по поликлинике (Res_Dosm=1)"}},
    });
}

TEST_F(Codes, NewbornWeights) {
    // Born one day before admission. The last row keeps the plain birth date of 1968 instead, and
    // there any weight is an error.
    const Fields newborn = {{"USL_OK", "1"}, {"DATE", "01.05.2024"}, {"DATE_POST", "02.05.2024"}};
    // Takes the fields by value, so the shared newborn record stays unchanged between rows.
    auto with = [](Fields f, const char* k, const char* v) {
        f[k] = v;
        return f;
    };
    // Two weight ranges of the tariff. The weight 1600 lies in the second but is refused with
    // 1682, because the first ends at 1499.
    auto weight_tag = [](RecordState& s) { s.CPARAM_EXHMP = "{WEIGHT=500-1499,1500-2499}"; };
    // Both limits are themselves refused: 200 gives 1623 and 2500 gives 1624. A weight of 0 is an
    // error only when the tariff has ranges.
    run_cases(*this, PCHVNOV_D, {
        {"missing where the tariff needs it", 2, "202405", newborn, {"520 "}, weight_tag},
        {"200 grams", 2, "202405", with(newborn, "VNOV_D", "200"), {"1623 (VNOV_D= 200)"}},
        {"above the tariff's first range", 2, "202405", with(newborn, "VNOV_D", "1600"), {"1682 (VNOV_D=1600)"}, weight_tag},
        {"2500 grams", 2, "202405", with(newborn, "VNOV_D", "2500"), {"1624 (VNOV_D=2500)"}},
        {"not a newborn", 2, "202405", {{"USL_OK", "1"}, {"VNOV_D", "900"}}, {"518 (VNOV_D= 900)"}},
    });
    auto mother = tags("{BEREM=1}");
    // Weights of several children are joined by "_" and judged one by one: of 150 and 2400 only
    // 150 is named. The comment then quotes the whole field without the inner blank, so tidying
    // comes before the message.
    run_cases(*this, PCHVNOV_M, {
        {"two weights, one too light", 2, "202405", {{"PURPOSE", "К "}, {"VNOV_M", "150_ 2400"}},
         {"531 : значение должен быть более 200 грамм  '150' VNOV_M='150_2400'"}, mother},
        {"one weight too heavy", 2, "202405", {{"PURPOSE", "К "}, {"VNOV_M", "2600"}},
         {"531 : значение должен быть менее 2500 грамм  VNOV_M='2600'"}, mother},
        {"weights on a visit", 1, "202405", {{"VNOV_M", "2400"}}, {"528 (VNOV_M=2400)"}},
    });
    // Both weights are within the limits, so what matters is the rewritten field; the returned
    // list is dropped.
    check(PCHVNOV_M, 2, "202405", {{"PURPOSE", "К "}, {"VNOV_M", "2400_ 2300"}}, mother);
    EXPECT_EQ(field("VNOV_M"), "2400_2300");  // the list is tidied in place and the change logged
    EXPECT_NE(r.record.CERREDIT.find("VNOV_M"), std::string::npos);
}

TEST_F(Codes, RehabilitationFlag) {
    auto rehab = tags("{REABIL=1}");
    // The flag is required for the tagged speciality and refused for another. The last row breaks
    // several conditions at once and gets one code for each, in the order the control raises them,
    // which is not numeric.
    run_cases(*this, PCHREAB, {
        {"rehabilitation of an adult", 2, "202407", {{"REAB", "1"}, {"FOR_POM", "3"}, {"NOVOR", "0"}}, {}, rehab},
        {"flag missing", 2, "202407", {{"FOR_POM", "3"}, {"NOVOR", "0"}}, {"2145 (Reab=0, For_Pom=3, Novor=0)"}, rehab},
        {"flag of another specialty", 2, "202407", {{"REAB", "1"}, {"FOR_POM", "3"}, {"NOVOR", "0"}},
         {"2144 (Reab=1, For_Pom=3, Novor=0)"}},
        {"urgent newborn with a wrong value", 2, "202407", {{"REAB", "2"}, {"FOR_POM", "2"}, {"NOVOR", "1150624 1"}},
         {"2143 (Reab=2, For_Pom=2, Novor=1150624 1)", "2141 (Reab=2, For_Pom=2, Novor=1150624 1)",
          "2142 (Reab=2, For_Pom=2, Novor=1150624 1)"},
         rehab},
    });
}

TEST_F(Codes, HighTechLinesOfTheHead) {
    table("V018", {{"IDHVID", 'C', 12, 0}, {"HVIDNAME", 'C', 254, 0}}, "IDHVID", {"IDHVID;HVIDNAME", "09.00;Онкология"});
    // The key joins the method, padded to four places, with the kind of care: " 115" and "09.00".
    // Both parts must match the record. DATEEND has no value, so the method has no end date.
    table("V019",
          {{"IDHM", 'N', 4, 0}, {"HMNAME", 'C', 254, 0}, {"HVID", 'C', 12, 0}, {"DATEBEG", 'D', 8, 0},
           {"DATEEND", 'D', 8, 0}},
          "STR(IDHM,4)+HVID", {"IDHM;HMNAME;HVID;DATEBEG", "115;Комбинированное лечение;09.00;01.01.2019"});
    // Run for the text it adds to the record's note; the error list is not examined.
    check(FERRHMP, 2, "202405", {{"HMP_ID", "12"}, {"VID_HMP", "09.00"}, {"METOD_HMP", "115"}});
    // The note is in CP866 and is converted before comparing. The names come from the two books
    // above, so a failed lookup would show here as a missing name.
    EXPECT_EQ(text::to_utf8(r.record.note),
              "\r\n        Код тарифа по оплате ВМП   12\r\n        Вид    ВМП 09.00 Онкология\r\n        Метод  ВМП "
              "  115 Комбинированное лечение");
}

}  // namespace
}  // namespace tarvel::intake
