// The drug administration mode of a КСГ bed and the extra tariffs of a record: a table of cases each.
#include <gtest/gtest.h>

#include "control_cases.hpp"
#include "intake/controls/regional.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::Fields;
using testing::run_cases;

// Returns a copy of f with the fields of over laid on top, replacing those already there and
// adding the rest. The base set, taken by value, can therefore serve several cases unchanged.
Fields with(Fields f, const Fields& over) {
    for (auto& [k, v] : over) f[k] = v;
    return f;
}

// The drug mode as the record holds it, in the width of its text field.
std::string stored(const char* v) { return text::padr(v, 100); }

// Sets up a КСГ book of three groups that differ in PARAM_EX, and a plain record that is correct
// by itself. Each case then names only the fields in which it departs from that record.
struct DrugMode : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        // Group 45 carries {DRUG_MODE} alone and admits modes 1 and 2, group 46 also carries
        // {DRUG_MODE=3} and admits 3, and group 47 has neither, so a mode does not belong there.
        dbf::Area* k = table(
            "KSG",
            {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
             {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
             {"PARAM_EX", 'C', 40, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
            "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
            {"USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;PARAM_EX;DATE_BEG;DATE_END",
             "1;19;45;45;st19.090;Лекарственная терапия;10;1;{DRUG_MODE};01.01.2023;",
             "1;19;46;46;st19.091;Лекарственная терапия 2;10;1;{DRUG_MODE}{DRUG_MODE=3};01.01.2023;",
             "1;12;47;47;st12.010;Пневмония;10;1;{NKD=10};01.01.2023;"});
        // The second index leaves out KPG_ID, so a group can be found by kind of care and КСГ
        // number alone. The plain record below has exactly these two and no KPG.
        ASSERT_TRUE(k->order_create((dir / "KSG2.NTX").string(), "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
        k->order_clear();
        ASSERT_TRUE(k->order_add((dir / "KSG1.NTX").string()) && k->order_add((dir / "KSG2.NTX").string()));
        plain = {{"COD_LPU", "1"}, {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"COD_SPEC", "1001"},
                 {"DATE", "12.03.1968"}, {"KSG", "45"}, {"DRUG_MODE", "1"}};
    }
};

// All refusals share the code 1412, so only the text shows which rule was broken. The texts are
// therefore compared whole, including the mode padded to the 100 places of its field.
TEST_F(DrugMode, OnlyWhereTheGroupAsksForIt) {
    const std::string tail = " (в поле PARAM_EX спр.KSG.DBF есть параметр {DRUG_MODE})";
    const std::string needs = "1412 на койке определена КСГ, для которой следует обязательно указывать сведения о "
                              "соблюдении режима введения лек.препаратов" + tail;
    // One text serves two situations: a group that lacks the parameter, as 47, and a bed with no
    // group at all, as KSG 0.
    const std::string not_asked = "1412 поле заполняется на койках КС или ДС только тогда, когда на койке определяется "
                                  "КСГ, для которой следует обязательно указывать сведения о соблюдении режима "
                                  "введения лек.препаратов" + tail;
    const std::string two = "1412 поле может принимать значения 1, 2 , т.к. на койке определена КСГ, для которой в "
                            "поле PARAM_EX спр.KSG.DBF есть параметр {DRUG_MODE} и отсутсутствует параметр "
                            "{DRUG_MODE=3}";
    const std::string three = "1412 поле может принимать значения 1, 2, 3 , т.к. на койке определена КСГ, для которой в "
                              "поле PARAM_EX спр.KSG.DBF есть параметры {DRUG_MODE} и {DRUG_MODE=3}";
    // October 2023 lies before the limit of April 2024 and 202404 on it, so the same plain record
    // passes in the first case and is refused near the end. A mode of "0" counts as not filled: it
    // is an error in 202310, where group 45 requires one, and correct in 202404. Mode 2 is
    // normally open to group 45, but the scheme sh9003 in CRIT_EX narrows the choice to 1.
    run_cases(*this, PDRUG_MODE, {
        {"mode 1 where the group asks for one", 2, "202310", {}, {}},
        {"mode 3 allowed by the group", 2, "202310", {{"KSG", "46"}, {"DRUG_MODE", "3"}}, {}},
        {"no mode", 2, "202310", {{"DRUG_MODE", "0"}}, {needs + " (Drug_Mode=" + stored("0") + ")"}},
        {"a mode the group does not ask for", 2, "202310", {{"KSG", "47"}},
         {not_asked + " (Drug_Mode=" + stored("1") + ")"}},
        {"a mode on a bed without a group", 2, "202310", {{"KSG", "0"}, {"DRUG_MODE", "2"}},
         {not_asked + " (Drug_Mode=" + stored("2") + ")"}},
        {"3 without {DRUG_MODE=3}", 2, "202310", {{"DRUG_MODE", "3"}}, {two + " (Drug_Mode=" + stored("3") + ")"}},
        {"4 with {DRUG_MODE=3}", 2, "202310", {{"KSG", "46"}, {"DRUG_MODE", "4"}},
         {three + " (Drug_Mode=" + stored("4") + ")"}},
        {"2 with the scheme sh9003", 2, "202310", {{"DRUG_MODE", "2"}, {"CRIT_EX", "it1_sh9003"}},
         {"1412 при указании в CRIT_EX схемы \"sh9003\" в поле д.б. указано значения 1 (Drug_Mode=" + stored("2") +
          ")"}},
        {"no group, no mode", 2, "202310", {{"KSG", "47"}, {"DRUG_MODE", ""}}, {}},
        {"any mode from April 2024", 2, "202404", {},
         {"1412 поле может заполняться на койках КС или ДС только для мед. услуг, оказанных до апреля 2024 года "
          "(DATE_Z_2<01.04.2024  (DATE_VIPIS в файле формата DBF)) (Drug_Mode=" + stored("1") + ")"}},
        {"none from April 2024", 2, "202404", {{"DRUG_MODE", "0"}}, {}},
    });
}

// Sets up the names of the tariff types and the book of extra tariffs, with a plain bed of МО 55
// that qualifies for type 6 in December 2024. The cases change one condition at a time to see
// whether the tariff still applies.
struct ExtraTariff : testing::ControlCases {
    void SetUp() override {
        IntakeEnv::SetUp();
        // Only types 3 and 6 exist, so type 7 gives 729. NAMESHORT is the word that the messages
        // show in quotes.
        table("TAR_TYP", {{"TAR_TYP", 'N', 2, 0}, {"POS", 'N', 1, 0}, {"NAMESHORT", 'C', 60, 0}},
              "STR(TAR_TYP,2)+STR(POS,1)", {"TAR_TYP;POS;NAMESHORT", "3;1;реабилитация", "6;1;доступность"});
        // The index key holds no date, so the two rows of МО 55 have the same key and a seek alone
        // cannot choose between them. In December 2024 the row of 1700.00 has ended on 30.11.2024
        // and the one of 1850.00 applies from 01.12.2024.
        table("TAREX",
              {{"TAR_TYP", 'N', 2, 0}, {"POS", 'N', 1, 0}, {"MTR", 'C', 1, 0}, {"CATEGORY", 'C', 1, 0},
               {"COD_LPU", 'C', 4, 0}, {"COD_SPEC", 'C', 4, 0}, {"PLACE", 'C', 2, 0}, {"PURPOSE", 'C', 2, 0},
               {"DISP_TYP", 'C', 2, 0}, {"KSG_ID", 'C', 3, 0}, {"HMP_ID", 'C', 4, 0}, {"OVER_BASE", 'C', 2, 0},
               {"MUT_FD", 'C', 1, 0}, {"TARIF", 'N', 12, 2}, {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(TAR_TYP,2)+STR(POS,1)+MTR+CATEGORY+COD_LPU+COD_SPEC+PLACE+PURPOSE+DISP_TYP+KSG_ID+HMP_ID+"
              "OVER_BASE+MUT_FD",
              {"TAR_TYP;POS;MTR;CATEGORY;COD_LPU;COD_SPEC;PLACE;PURPOSE;DISP_TYP;KSG_ID;HMP_ID;OVER_BASE;MUT_FD;TARIF;"
               "DATE_TAR;DATE_END",
               // an expired row first: the valid one after it decides
               "6;1;0;;55;;5;К;0;;;0;;1700.00;01.01.2024;30.11.2024",
               "6;1;0;;55;;5;К;0;;;0;;1850.00;01.12.2024;",
               // found by the blank purpose and dispensary type
               "6;1;0;;76;;1;;;;;0;;320.00;01.12.2024;",
               "3;1;0;;468;1001;5;К;0;;;0;;2600.00;01.01.2022;"});
        // TARIF must not be zero and COD_SMO must not be 0 for the tariff to apply. Two of the
        // cases below break one of these each and get 728 and 2187.
        plain = {{"COD_LPU", "55"}, {"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"COD_SPEC", "1001"},
                 {"COD_SMO", "5"}, {"OVER_BASE", "0"}, {"TARIF", "30000.00"}, {"DATE", "12.03.1968"}};
    }
};

// Two groups of codes are told apart. Where the tariff applies, the book is compared and a
// difference gives 726, 723, 729 or 1650. Where it does not, each field that is filled gets its
// own code, 2185 for the type, 2186 for the value and 2187 for the sum, so the case with purpose Д
// reports all three and the one with insurer 0 only the sum.
TEST_F(ExtraTariff, WhereItAppliesTheBookDecides) {
    // The control is run alone, so what it needs to know about the record beyond its fields is set
    // in the state by these small functions.
    const testing::Prep bed = [](RecordState& s) { s.bed = true; };
    const testing::Prep rehab = [](RecordState& s) {
        s.bed = s.LKSG = true;
        s.CPARAM_EX = "{REABIL=1}";
    };
    const testing::Prep rehab_2017 = [&](RecordState& s) {
        rehab(s);
        // The rules follow this month and not the period 202212 of the statement. With 201703 the
        // empty fields are an error, 724, whereas the next test fills them for the same МО and
        // period.
        s.rule_month = "201703";
    };
    // The text stops before the type because its width varies in the messages: the cases add " 6"
    // for a filled type and "0" for an empty one.
    const std::string name = "№1 \"доступность\" (тип доп.тарифа TAR1_T=";
    // A visit with purpose П has no row of its own. It finds the 320.00 of МО 76 through the row
    // with a blank purpose and dispensary type.
    const Fields visit = {{"COD_LPU", "76"}, {"PLACE", "1"}, {"PURPOSE", "П "}, {"USL_OK", "3"}, {"OBR_VIS", "0"}};
    // The two cases with 0.50 guard against whole-number comparisons: a value cut to 0 would look
    // like an empty field and raise no error.
    run_cases(*this, PCHTAREX1, {
        {"the tariff of the book", 2, "202412", {{"TAR1_T", "6"}, {"TAR1_V", "1850.00"}}, {}, bed},
        {"another value", 2, "202412", {{"TAR1_T", "6"}, {"TAR1_V", "1900"}},
         {"726 " + name + " 6, значение доп.тарифа TAR1_V=1900.00, д.б. 1850.00)"}, bed},
        {"a value without a type", 2, "202412", {{"TAR1_V", "1850"}},
         {"723 " + name + "0, значение доп.тарифа TAR1_V=1850.00)"}, bed},
        {"an unknown type", 2, "202412", {{"TAR1_T", "7"}, {"TAR1_V", "1850"}}, {"729 (TAR1_T= 7)"}, bed},
        {"a value on a record without a tariff", 2, "202412", {{"TAR1_T", "6"}, {"TAR1_V", "1850"}, {"TARIF", "0"}},
         {"728 Доп.тариф " + name + " 6, значение доп.тарифа TAR1_V=1850.00)"}, bed},
        {"an МО of the list without a row", 2, "202412", {{"COD_LPU", "62"}, {"TAR1_T", "6"}, {"TAR1_V", "1850"}},
         {"1650 " + name + " 6, значение доп.тарифа TAR1_V=1850.00)"}, bed},
        {"a single visit at home", 1, "202412", with(visit, {{"TAR1_T", "6"}, {"TAR1_V", "320"}}), {}},
        {"a dialysis case at home", 1, "202412", with(visit, {{"TAR1_T", "6"}, {"TAR1_V", "320"}}),
         {}, [](RecordState& s) { s.LDIAL = true; }},
        {"a dialysis service does not apply", 1, "202412",
         with(visit, {{"DETAIL", "3"}, {"TAR1_T", "6"}, {"TAR1_V", "320"}}),
         {"2185 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=320.00, сумма по доп.тарифу TAR1_S=0.00)",
          "2186 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=320.00, сумма по доп.тарифу TAR1_S=0.00)"}},
        {"a visit of an обращение does not apply", 1, "202412",
         with(visit, {{"OBR_VIS", "1"}, {"TAR1_T", "6"}, {"TAR1_V", "320"}}),
         {"2185 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=320.00, сумма по доп.тарифу TAR1_S=0.00)",
          "2186 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=320.00, сумма по доп.тарифу TAR1_S=0.00)"}},
        {"purpose Д of МО 55 does not apply", 2, "202412",
         {{"PURPOSE", "Д "}, {"TAR1_T", "6"}, {"TAR1_V", "1850"}, {"TAR1_S", "1850"}},
         {"2185 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=1850.00, сумма по доп.тарифу TAR1_S=1850.00)",
          "2186 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=1850.00, сумма по доп.тарифу TAR1_S=1850.00)",
          "2187 (тип доп.тарифа TAR1_T=6, значение доп.тарифа TAR1_V=1850.00, сумма по доп.тарифу TAR1_S=1850.00)"},
         bed},
        {"an insurer 0 does not apply", 2, "202412", {{"COD_SMO", "0"}, {"TAR1_S", "10"}},
         {"2187 (тип доп.тарифа TAR1_T=0, значение доп.тарифа TAR1_V=0.00, сумма по доп.тарифу TAR1_S=10.00)"}, bed},
        {"a sum of kopecks", 2, "202412", {{"COD_SMO", "0"}, {"TAR1_S", "0.50"}},
         {"2187 (тип доп.тарифа TAR1_T=0, значение доп.тарифа TAR1_V=0.00, сумма по доп.тарифу TAR1_S=0.50)"}, bed},
        {"a value of kopecks", 2, "202412", {{"TAR1_T", "6"}, {"TAR1_V", "0.50"}},
         {"726 " + name + " 6, значение доп.тарифа TAR1_V=0.50, д.б. 1850.00)"}, bed},
        {"a rehabilitation bed of 2022", 2, "202212", {{"COD_LPU", "468"}, {"TAR1_T", "3"}, {"TAR1_V", "2600"}}, {},
         rehab},
        {"a rehabilitation bed before April 2017 without its fields", 2, "202212", {{"COD_LPU", "468"}},
         {"724 №1 (не заполнены поля TAR1_T,TAR1_V)"}, rehab_2017},
    });
    // The book has rows for position 1 only. The same bed and type 6 that the first control
    // accepts are therefore refused here with 2185.
    run_cases(*this, PCHTAREX2, {
        {"tariff 2 never applies", 2, "202412", {{"TAR2_T", "6"}},
         {"2185 (тип доп.тарифа TAR2_T=6, значение доп.тарифа TAR2_V=0.00, сумма по доп.тарифу TAR2_S=0.00)"}, bed},
    });
}

TEST_F(ExtraTariff, FilledWhereItAppliesAndClearedElsewhere) {
    const testing::Prep rehab = [](RecordState& s) {
        s.bed = s.LKSG = true;
        s.CPARAM_EX = "{REABIL=1}";
    };
    // Reads a numeric field of the working copy as trimmed text with two decimals, so a type of 3
    // appears as "3.00" and kopecks are not lost. It has to be called after check(), which puts
    // the record there.
    auto number = [](const char* name) { return text::alltrim(str(ws().area("SRC")->field(name).num(), 12, 2)); };
    // The record names neither type nor value. The rehabilitation row of МО 468 supplies both, 3
    // and 2600.00, without an error.
    EXPECT_EQ(check(PCHTAREX1, 2, "202212", {{"COD_LPU", "468"}}, rehab), std::vector<std::string>{});
    EXPECT_EQ(number("TAR1_T"), "3.00");
    EXPECT_EQ(number("TAR1_V"), "2600.00");
    // December 2024 leaves an empty value as it is.
    EXPECT_EQ(check(PCHTAREX1, 2, "202412", {}, [](RecordState& s) { s.bed = true; }), std::vector<std::string>{});
    // The book does hold 1850.00 for this bed in this month, so zero here shows that the value was
    // neither filled in nor reported.
    EXPECT_EQ(number("TAR1_V"), "0.00");
    // Elsewhere the fields are cleared, each with its line in the edit log.
    EXPECT_EQ(check(PCHTAREX1, 2, "202405", {{"TAR1_T", "6"}, {"TAR1_V", "0.40"}, {"TAR1_S", "12.50"}}),
              std::vector<std::string>{});
    EXPECT_EQ(number("TAR1_T"), "0.00");
    EXPECT_EQ(number("TAR1_V"), "0.00");
    EXPECT_EQ(number("TAR1_S"), "0.00");
    // The log keeps the old values in the order type, value, sum. The value of 0.40 has its line
    // too, so an amount below one rouble counts as filled.
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT), "\r\n        Очищено поле TAR1_T (было TAR1_T=6)"
                                                "\r\n        Очищено поле TAR1_V (было TAR1_V=0.40)"
                                                "\r\n        Очищено поле TAR1_S (было TAR1_S=12.50)");
}

}  // namespace
}  // namespace tarvel::intake
