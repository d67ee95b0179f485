// The service lists of a record: multiplicities, the fund's services by kind of record and the federal list
// by mode, with the specialty's lists, rehabilitation programmes and the diabetes school.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "intake/controls/service_lists.hpp"
#include "control_cases.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Case;
using testing::Fields;
using testing::Prep;
using testing::run_cases;

// The tables the checks look codes up in, and a plain record on which a case overrides only the
// fields it is about. A code's tags, dates and REL flag here decide the entries the cases expect,
// so changing a row can change the outcome of several tests.
struct Services : testing::ControlCases {
    void SetUp() override {
        // IntakeEnv's set-up is called by name, so one defined in ControlCases would not run; it
        // comes before the tables are made.
        IntakeEnv::SetUp();
        // The visit of 2 to 20 May 2024 bounds the dates of services below: 20240503 lies inside
        // it, 20240601 outside. DATE is the birth date, so the patient is an adult unless a case
        // changes it, and COD_SPEC 1001 leads to the rows of DOC, REABUSL and REABSPC.
        plain = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"DATE_BEG", "02.05.2024"}, {"DATE_END", "20.05.2024"}};
        // A row without DATE_END is still in force in May 2024, while B01.047.001 ended on
        // 31.12.2023 and must be refused. PARAM_EX steers the checks: UET gives dental units for
        // any age, UET0 those of an adult and UET1 those of a child, TYPED=0 keeps a service to
        // adults and MAX_CNT caps its multiplicity.
        table("USLUGI",
              {{"MEDUS_ID", 'C', 16, 0}, {"MEDUS_NAME", 'C', 254, 0}, {"PARAM_EX", 'C', 200, 0},
               {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "MEDUS_ID+DTOS(DATE_BEG)",
              {"MEDUS_ID;MEDUS_NAME;PARAM_EX;DATE_BEG;DATE_END",
               "A16.07.002.001;Пломба;{UET=1.5};01.01.2022;", "A16.07.002.010;Пломба из композита;{UET0=2}{UET1=1.75};01.01.2022;",
               "A16.07.001.001;Удаление зуба;{UET=1}{TYPED=0};01.01.2022;",
               "A18.05.002;Гемодиализ;{DIAL=1};01.01.2022;", "A19.23.002;Лечебная физкультура;{REABIL=1}{MAX_CNT=3};01.01.2022;",
               "A11.12.001.001;Порт-система;{PORT=1};01.01.2022;", "B04.047.001;Прием терапевта;;01.01.2022;",
               "A09.05.003;Гемоглобин;;01.01.2022;", "B01.047.001;Прием (осмотр) врача-терапевта;;01.01.2022;31.12.2023"});
        // A11.99.999 is present with REL=0 and must be refused just as if it were absent.
        // A09.05.003 is also in USLUGI, which the case of a fund service on a bed relies on.
        table("V001", {{"IDRB", 'C', 16, 0}, {"REL", 'N', 1, 0}}, "STR(REL,1)+IDRB",
              {"IDRB;REL", "A06.09.007;1", "B04.012.001;1", "A05.10.006;1", "A19.23.002;1", "A09.05.003;1", "A11.99.999;0"});
        // Method 115 is open-ended and 116 ended in 2022, so only the first is valid for a record
        // of May 2024.
        table("V019",
              {{"IDHM", 'N', 4, 0}, {"HVID", 'C', 12, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
              "STR(IDHM,4)+HVID", {"IDHM;HVID;DATEBEG;DATEEND", "115;09.00;01.01.2019;", "116;09.00;01.01.2019;31.12.2022"});
        table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;TYPED", "1001;0", "1002;1"});
        // Sorts the services of specialty 1001 into rehabilitation groups: A19.23.002 counts for
        // group 1 and A05.10.006 for group 2. A06.09.007 is in neither, so a record with it alone
        // fulfils no group.
        table("REABUSL",
              {{"COD_SPEC", 'N', 4, 0}, {"VID_VME", 'C', 16, 0}, {"NPP_LIST", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0},
               {"DATE_END", 'D', 8, 0}},
              "STR(COD_SPEC,4)+VID_VME+DTOS(DATE_BEG)",
              {"COD_SPEC;VID_VME;NPP_LIST;DATE_BEG", "1001;A19.23.002;1;01.01.2022", "1001;A05.10.006;2;01.01.2022"});
        // Group 1 is required (MUST=1) and needs two days with two services on each; group 2 is
        // optional, so its absence must not be reported.
        table("REABSPC",
              {{"COD_SPEC", 'N', 4, 0}, {"NPP_LIST", 'N', 2, 0}, {"NAME_SPEC", 'C', 60, 0}, {"NAME_USL", 'C', 60, 0},
               {"MUST", 'N', 1, 0}, {"MIN_DAY", 'N', 2, 0}, {"MIN_USL", 'N', 2, 0}, {"DATE_BEG", 'D', 8, 0},
               {"DATE_END", 'D', 8, 0}},
              "STR(COD_SPEC,4)",
              {"COD_SPEC;NPP_LIST;NAME_SPEC;NAME_USL;MUST;MIN_DAY;MIN_USL;DATE_BEG",
               "1001;1;Врач ЛФК;Лечебная физкультура;1;2;2;01.01.2022",
               "1001;2;Врач функциональной диагностики;ЭКГ;0;1;1;01.01.2022"});
    }
    // Gives the record the case's MEDUS_ID as its source text. The count() test is needed because
    // many cases state no MEDUS_ID, and at() would throw for them.
    void prepare(RecordState& s, const Fields& fields) override {
        s.CMEDUS_IDSRC = fields.count("MEDUS_ID") ? fields.at("MEDUS_ID") : "";
    }

};



// A step that gives the record its PARAM_EX tags. The text is converted to code page 866 once and
// captured by value, so the step may run after the argument is gone. A mode of 0 leaves vme_mode
// as it was.
Prep tags(const char* utf8, int mode = 0) {
    return [tags = text::to_cp866(utf8), mode](RecordState& s) {
        s.CPARAM_EX = tags;
        if (mode) s.vme_mode = mode;
    };
}
// Sets the mode alone and leaves CPARAM_EX untouched. The cases below use 2 for a bed, 5 for
// high-tech care and 6 for rehabilitation; through tags() they use 1 for the specialty's lists and
// 8 for the diabetes school.
Prep vme(int mode) {
    return [mode](RecordState& s) { s.vme_mode = mode; };
}

// A count must be a plain number without a leading zero: "05" and "1a" are malformed, while "100"
// is well formed but over the limit of 99. A MAX_CNT tag replaces that limit, so 4 fails against
// 3, and the message then names the tag.
TEST_F(Services, Multiplicity) {
    struct Count {
        std::string count;
        std::optional<std::string> param_ex;
        bool ok;
        std::vector<std::string> want;
    } cases[] = {
        {"1", std::nullopt, true, {}},
        {"12", std::string("{MAX_CNT=20}"), true, {}},
        {"", std::nullopt, false, {"230 некорректно указана кратность услуги (X)"}},
        {"05", std::nullopt, false, {"230 некорректно указана кратность услуги (X)"}},
        {"1a", std::nullopt, false, {"230 некорректно указана кратность услуги (X)"}},
        {"100", std::nullopt, false, {"230 кратность услуги не должна превышать '99' (X)"}},
        {"4", std::string("{MAX_CNT=3}"), false,
         {"230 кратность услуги не должна превышать '3' (значение параметра MAX_CNT в поле PARAM_EX справочника "
          "USLUGI.DBF) (X)"}},
    };
    for (const auto& c : cases) {
        // A fresh record for each count, so that entries() holds only what this call reported.
        r.record = RecordState{};
        EXPECT_EQ(FCHCNT_USL(r, c.count, c.param_ex, "(X)"), c.ok) << c.count;
        EXPECT_EQ(entries(), c.want) << c.count;
    }
    r.record = RecordState{};
    // The last argument replaces the default entry code 230. Zero is refused as malformed, not as
    // out of range.
    EXPECT_FALSE(FCHCNT_USL(r, "0", std::nullopt, "(X)", 1398));
    EXPECT_EQ(entries(), std::vector<std::string>{"1398 некорректно указана кратность услуги (X)"});
}

// Only the codes matter: a and b differ in order and in the multiplicity of B2.2.2, yet count as
// equal. An extra code or one empty side makes a difference, and two empty lists make none.
TEST(ServiceSets, DifferAsSetsOfCodes) {
    const std::vector<Item> a = {{"A1.1.1", "1"}, {"B2.2.2", "2"}}, b = {{"B2.2.2", "1"}, {"A1.1.1", "1"}};
    EXPECT_FALSE(FDIFFMEDUS(a, b));
    EXPECT_TRUE(FDIFFMEDUS(a, {{"A1.1.1", "1"}, {"B2.2.2", "1"}, {"C3.3.3", "1"}}));
    EXPECT_TRUE(FDIFFMEDUS(a, {}));
    EXPECT_FALSE(FDIFFMEDUS({}, {}));
}

TEST_F(Services, DentalVisits) {
    const Fields visit = {{"PLACE", "7"}, {"UET", "3"}};
    // Changes a copy of the visit, so cases do not affect each other. The defaults are 3 units and
    // an adult's birth date.
    auto with = [&](std::string list, std::string uet = "3", std::string birth = "12.03.1968") {
        Fields f = visit;
        f["MEDUS_ID"] = list;
        f["UET"] = uet;
        f["DATE"] = birth;
        return f;
    };
    run_cases(*this, PMEDUS_ID5, {
        {"units add up", 1, "202405", with("A16.07.002.001~2"), {}},
        {"units do not add up", 1, "202405", with("A16.07.002.001~2", "2"),
         {"858 UET=' 2.00', сумма значений УЕТ стомат.услуг=' 3.00', MedUs_Id='A16.07.002.001~2'"}},
        {"no services", 1, "202405", with(""), {"846 MedUs_Id=''"}},
        {"a section and an unknown service", 1, "202405", with("A16.07_A16.07.099.001", "0"),
         {"230 указан код раздела 'A16.07', MedUs_Id='A16.07_A16.07.099.001'",
          "230 код мед.услуги не найден в справочнике USLUGI.DBF или является недействующим на дату оказания МП "
          "'A16.07.099.001', MedUs_Id='A16.07_A16.07.099.001'"}},
        {"not a dental service", 1, "202405", with("B04.047.001", "0"),
         {"230 мед.услуга не является стоматологическойMedUs_Id='B04.047.001'"}},
        {"adult units on the 18th birthday", 1, "202405", with("A16.07.002.010", "2", "20.05.2006"), {}},
        {"child units the day before", 1, "202405", with("A16.07.002.010", "1.75", "21.05.2006"), {}},
        {"an adult service for a child", 1, "202405", with("A16.07.001.001", "0", "21.05.2010"),
         {"230 мед.услуга не соответствует возрасту пациента (A16.07.001.001, Param_Ex='{UET=1}{TYPED=0}')"}},
    });
}

TEST_F(Services, BedsCallsAndDispensaryRecords) {
    // The tags given to the record are the specialty's, those in USLUGI the service's, and the two
    // are matched. With REABIL=1 on the record, B04.047.001 fails because its own row lacks the
    // tag; A19.23.002~4 has it but exceeds its MAX_CNT of 3. For dialysis the code must also be in
    // the record's MEDUS list. Under MODEL_ID 9 even the unknown code X is let through.
    run_cases(*this, PMEDUS_ID1, {
        {"rehabilitation bed without its service", 2, "202405", {{"USL_OK", "1"}, {"MEDUS_ID", "B04.047.001"}},
         {"802 MedUs_Id='B04.047.001'"}, tags("{REABIL=1}")},
        {"rehabilitation bed, too many", 2, "202405", {{"USL_OK", "1"}, {"MEDUS_ID", "A19.23.002~4"}},
         {"230 кратность услуги не должна превышать '3' (значение параметра MAX_CNT в поле PARAM_EX справочника "
          "USLUGI.DBF) (MedUs_Id='A19.23.002~4')"},
         tags("{REABIL=1}")},
        {"dialysis service of the specialty", 1, "202405", {{"DETAIL", "3"}, {"MEDUS_ID", "A18.05.002"}}, {},
         tags("{DIAL=1}{MEDUS=A18.05.002}")},
        {"dialysis service outside the specialty's list", 1, "202405", {{"DETAIL", "3"}, {"MEDUS_ID", "A18.05.002"}},
         {"801 MedUs_Id='A18.05.002'"}, tags("{DIAL=1}{MEDUS=A18.05.003}")},
        {"port among others", 2, "202405", {{"USL_OK", "1"}, {"MEDUS_ID", "A11.12.001.001_B04.047.001"}},
         {"1403 ('A11.12.001.001', MedUs_Id='A11.12.001.001_B04.047.001')"}},
        {"ended service", 2, "202405", {{"USL_OK", "1"}, {"MEDUS_ID", "B01.047.001"}},
         {"230 код мед.услуги не найден в справочнике USLUGI.DBF или является недействующим на дату оказания МП "
          "(MedUs_Id='B01.047.001')"}},
        {"old payment model", 2, "202405", {{"USL_OK", "1"}, {"MODEL_ID", "9"}, {"MEDUS_ID", "X"}}, {}},
    });
    // MEDUS_ID holds a method number of V019 here, not a service code. An ended method and a text
    // that is no number both give 1681.
    run_cases(*this, PMEDUS_ID7, {
        {"method valid", 2, "202405", {{"MEDUS_ID", "115"}}, {}},
        {"method ended", 2, "202405", {{"MEDUS_ID", "116"}}, {"1681 (Medus_Id='116')"}},
        {"not a method", 2, "202405", {{"MEDUS_ID", "A16.1"}}, {"1681 (Medus_Id='A16.1')"}},
        {"no method for a cancer operation", 2, "202405", {}, {"1689 "},
         [](RecordState& s) {
             // Both values are set by hand to make the record a cancer operation; the empty
             // MEDUS_ID is then reported as 1689.
             s.LDS_ONKO = true;
             s.CONK_USL = "<USL_TIP>1</USL_TIP>";
         }},
    });
    // Neither code is among the USLUGI rows above, so the first does not pass because of that
    // table. The second differs only in its last digit.
    run_cases(*this, PMEDUS_ID4, {
        {"thrombolysis", 4, "202405", {{"MEDUS_ID", "A11.12.003.002"}}, {}},
        {"other service", 4, "202405", {{"MEDUS_ID", "A11.12.003.001"}}, {"774  (MedUs_Id='A11.12.003.001')"}},
    });
    const char* list2 = "{MEDUS2=B04.047.001,A09.05.003}";
    // Every code of MEDUS2 must be given: one missing is 2053, none at all is 2073. The rule
    // starts with period 202404, so the same incomplete list passes in 202403.
    run_cases(*this, PMEDUS_ID6, {
        {"all services of the list", 1, "202404", {{"DISP_TYP", "1"}, {"MEDUS_ID", "B04.047.001_A09.05.003"}}, {}, tags(list2)},
        {"all services but one", 1, "202404", {{"DISP_TYP", "1"}, {"MEDUS_ID", "B04.047.001"}},
         {"2053 (MedUs_Id='B04.047.001', Param_Ex={MEDUS2=B04.047.001,A09.05.003}})"}, tags(list2)},
        {"no services", 1, "202404", {{"DISP_TYP", "1"}}, {"2073 (Param_Ex={MEDUS2=B04.047.001,A09.05.003}})"}, tags(list2)},
        {"all services but one before 202404", 1, "202403", {{"DISP_TYP", "1"}, {"MEDUS_ID", "B04.047.001"}}, {}, tags(list2)},
    });
}

TEST_F(Services, DialysisWithinTheKsg) {
    // Each of the two groups allows one dialysis service: 18/5 takes A18.05.003 and 99/1 takes
    // A18.05.002. A record can thus state one group while its service belongs to the other.
    dbf::Area* ksg = table("KSG",
                           {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"MODEL", 'N', 2, 0},
                            {"NAME", 'C', 100, 0}, {"KSG_NUM", 'C', 10, 0}, {"KSG_NUM2", 'C', 10, 0},
                            {"PARAM_EX", 'C', 100, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
                           "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
                           {"USL_OK;KPG_ID;KSG_ID;MODEL;NAME;KSG_NUM;KSG_NUM2;PARAM_EX;DATE_BEG",
                            "1;18;5;12;Почечная недостаточность;18.005;st18.002;{MEDUS=A18.05.003};01.01.2024",
                            "1;99;1;12;Гемодиализ;99.001;st99.001;{MEDUS=A18.05.002};01.01.2024"});
    // The second index leaves out KPG_ID, so a group can be sought by its KSG_ID alone.
    ASSERT_TRUE(ksg->order_create((dir / "KSG2.NTX").string(), "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
    ksg->order_clear();
    // The indexes are attached anew after the clearing, so their order is fixed: KSG1 first, KSG2
    // second.
    ASSERT_TRUE(ksg->order_add((dir / "KSG1.NTX").string()) && ksg->order_add((dir / "KSG2.NTX").string()));
    const Fields service = {{"USL_OK", "1"}, {"PURPOSE", "К "}, {"DETAIL", "3"}, {"KPG", "18"}, {"KSG", "5"},
                            {"MEDUS_ID", "A18.05.002"}};
    // The specialty's own MEDUS list contains the service, so 801 does not arise and LDIALKSG
    // leaves only the group's list to object.
    auto within = [](RecordState& s) {
        s.CPARAM_EX = "{DIAL=1}{MEDUS=A18.05.002}";
        s.LDIALKSG = true;
    };
    // The entry names the group that would fit: KPG 99 joined to KSG_NUM 99.001 gives "99.99.001",
    // followed by the name, the model 12 and KSG_NUM2.
    EXPECT_EQ(check(PMEDUS_ID1, 2, "202405", service, within),
              std::vector<std::string>{
                  "1909 (MedUs_Id='A18.05.002', д.б. КСГ 99.99.001 Гемодиализ (м.12, st99.001))"});
    // Only the group changes, to the one whose list has the service, so the entry must disappear.
    Fields own = service;
    own["KPG"] = "99";
    own["KSG"] = "1";
    EXPECT_EQ(check(PMEDUS_ID1, 2, "202405", own, within), std::vector<std::string>{});
}

TEST_F(Services, FederalList) {
    // Services are compared without their multiplicity, so A06.09.007~2 and A06.09.007~3 are
    // duplicates even with another service between them. The tags set different demands: with
    // MEDUS, a service beyond the list is 2063 and an empty field 2062, while MEDUS3 wants every
    // code and gives 1944 when one is missing. A09.05.003 is valid in V001 but, being in USLUGI
    // too, belongs in MEDUS_ID for a bed.
    run_cases(*this, PCHVID_VME, {
        {"a federal service", 1, "202405", {{"VID_VME", "A06.09.007"}}, {}},
        {"not in V001", 1, "202405", {{"VID_VME", "A11.99.999"}},
         {"1398 код мед.услуги не найден в справочнике V001.DBF или является недействующим (REL=0) (Vid_Vme='A11.99.999')"}},
        {"a section", 1, "202405", {{"VID_VME", "A06"}}, {"1398 указан код раздела (Vid_Vme='A06')"}},
        {"a fund service on a bed", 2, "202405", {{"VID_VME", "A09.05.003"}}, {
             "1398 на дату оказания МП код мед.услуги найден в справочнике USLUGI.DBF, поэтому должен указываться в "
             "поле MEDUS_ID (Vid_Vme='A09.05.003')"}, vme(2)},
        {"high-tech bed", 2, "202405", {{"VID_VME", "A06.09.007"}},
         {"1398 при оказании ВМП поле не заполняется (Vid_Vme=A06.09.007)"}, vme(5)},
        {"a duplicate service", 1, "202405", {{"VID_VME", "A06.09.007~2_A05.10.006_A06.09.007~3"}},
         {"1398 дубль услуги <A06.09.007~2>, <A06.09.007~3> ("}},
        {"paraclinic without services", 3, "202405", {}, {"1542 "}},
        {"the specialty's list of one", 1, "202405", {{"VID_VME", "A06.09.007_A05.10.006"}},
         {"2063 ({, MEDUS=A06.09.007}, VID_VME=A06.09.007_A05.10.006)"}, tags("{MEDUS=A06.09.007}", 1)},
        {"the specialty's full list, one missing", 1, "202405", {{"VID_VME", "A06.09.007"}},
         {"1944 ({MEDUS3=A06.09.007,A05.10.006}, VID_VME=A06.09.007)"}, tags("{MEDUS3=A06.09.007,A05.10.006}", 1)},
        {"the specialty's list, none given", 1, "202405", {}, {"2062 ({MEDUS=A06.09.007})"}, tags("{MEDUS=A06.09.007}", 1)},
        {"psychologist before 202405", 1, "202404", {}, {}, tags("{PSYCHOLOG=1}{MEDUS=A06.09.007}", 1)},
    });
}

TEST_F(Services, RehabilitationAndDiabetesSchool) {
    // A service is written code~count#date, with a count of 1 when none is given. Group 1 needs
    // two services on each of two days: ~2 on 3 and 4 May fulfils it, ~2 on one day gives only
    // 1888, and 1 + 2 over two days gives 1895 with the count of each day. Each faulty date gets
    // its own entry: one missing, one with month 13, one after the visit's end on 20 May. Group 1
    // is still reported as missing after them.
    run_cases(*this, PCHVID_VME, {
        {"rehabilitation without services", 1, "202405", {}, {"1885 "}, vme(6)},
        {"programme fulfilled", 1, "202405",
         {{"VID_VME", "A19.23.002~2#20240503_A19.23.002~2#20240504"}}, {}, vme(6)},
        {"a required group missing, an optional one too", 1, "202405", {{"VID_VME", "A06.09.007#20240503"}},
         {"1887 ( 1. \"Врач ЛФК, Лечебная физкультура\")(Vid_Vme='A06.09.007#20240503')"}, vme(6)},
        {"too few days", 1, "202405", {{"VID_VME", "A19.23.002~2#20240503"}},
         {"1888 ( 1. \"Врач ЛФК, Лечебная физкультура\", MIN_DAY= 2, факт.дней:1)(Vid_Vme='A19.23.002~2#20240503')"}, vme(6)},
        {"too few services a day", 1, "202405", {{"VID_VME", "A19.23.002#20240503_A19.23.002~2#20240504"}},
         {"1895 ( 1. \"Врач ЛФК, Лечебная физкультура\", MIN_DAY= 2\", MIN_USL= 2, факт. оказано: 03.05.2024 - 1 "
          "усл.; 04.05.2024 - 2 усл.)(Vid_Vme='A19.23.002#20240503_A19.23.002~2#20240504')"},
         vme(6)},
        {"dates missing, wrong, outside the visit", 1, "202405",
         {{"VID_VME", "A05.10.006_A05.10.006#20241305_A05.10.006#20240601"}},
         {"1398 не указана дата оказания услуги 'A05.10.006', (Vid_Vme='A05.10.006_A05.10.006#20241305_A05.10.006#20240601')",
          "1398 некорректно указана дата оказания услуги (дата 20241305, услуга 'A05.10.006#20241305', "
          "(Vid_Vme='A05.10.006_A05.10.006#20241305_A05.10.006#20240601'))",
          "1398 дата оказания услуги д.б. не больше даты окончания комплексного посещения и не меньше даты начала "
          "комплексного посещения (дата 20240601, услуга 'A05.10.006#20240601', "
          "(Vid_Vme='A05.10.006_A05.10.006#20241305_A05.10.006#20240601'))",
          "1887 ( 1. \"Врач ЛФК, Лечебная физкультура\")(Vid_Vme='A05.10.006_A05.10.006#20241305_A05.10.006#20240601')"},
         vme(6)},
    });
    const char* school = "{SCHOOL_DIAB=1}{MEDUS3=B04.012.001}";
    std::string five;
    // Joins lessons from 3 to 7 May with "_", as in B04.012.001#20240503_B04.012.001#20240504. The
    // day is added as one digit, so the loop must stay below 10.
    for (int day = 3; day <= 7; ++day) five += (five.empty() ? "" : "_") + std::string("B04.012.001#2024050") + char('0' + day);
    // The same code on different dates is no duplicate here. Five days are enough for specialty
    // 1001, but not for 1002, whose TYPED is 1 in DOC. A sixth lesson on 3 May makes two on that
    // day and gives 1963. Without lessons the entry is 1961, not the 1944 of a missing MEDUS3
    // code.
    run_cases(*this, PCHVID_VME, {
        {"five days of an adult", 1, "202405", {{"VID_VME", five}}, {}, tags(school, 8)},
        {"five days of a child", 1, "202405", {{"VID_VME", five}, {"COD_SPEC", "1002"}},
         {"1962 ({MEDUS3=B04.012.001}, проведено  5 дней занятий, VID_VME=" + five + ")"}, tags(school, 8)},
        {"two lessons a day", 1, "202405", {{"VID_VME", five + "_B04.012.001#20240503"}},
         {"1963 (03.05.2024 выполнено  2 услуги B04.012.001, VID_VME=" + five + "_B04.012.001#20240503)"}, tags(school, 8)},
        {"no lessons", 1, "202405", {}, {"1961 "}, tags(school, 8)},
    });
}

}  // namespace
}  // namespace tarvel::intake
