// The coefficient engine of a bed paid by КСГ over a coefficient set: level coefficient by department and
// level text, the group's exemptions, the wage-share coefficient by year, the case-complexity coefficients
// and their sum, and the used flags.
#include <gtest/gtest.h>

#include "intake/controls/hospital.hpp"
#include "intake/controls/koef.hpp"
#include "intake/reception/periods.hpp"
#include "intake/reception/workcopy.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// Checks how the coefficients of a bed are chosen, combined and compared with the ones its record
// states. The small builders put a month's coefficient rows into `AKOEFF` and give a baseline bed;
// the first tests vary that bed and call `FCALKOEF` directly. The later fixtures write records
// into the working table `SRC`, run `PCALKOEF2` and compare the collected errors and the
// `KOEF_IDS` field. Both routes need the coefficient set of the tested month in place before the
// call, because a month without a set yields neutral coefficients and no IDs.
Num n(const char* s) { return Num::val(s); }

// A coefficient row: value, ID, TYP, USL_OK, COD_LPU, PARAM_EX, TYP2, level, department.
Value row(const char* value, long id, long typ, long usl_ok, long lpu, const char* tags, long rule,
          const char* level = "   ", long podr = 0) {
    // Readers find a value by its slot, so the fifteen slots must keep this order. The third is
    // the only logical one; it starts as false and is the used flag read through `kKoefUsed`.
    return Value::array({Value(n(value)), Value(std::string()), Value(false), Value(std::string()), Value(Num(id)),
                         Value(Num(typ)), Value(Num(usl_ok)), Value(Num(lpu)), Value(std::string(tags)),
                         Value(Num(rule)), Value(std::string(level)), Value(Num(0)), Value(Num(podr)), Value(Date()),
                         Value(Date())});
}

// Replaces the whole of `AKOEFF` with a single month and its rows, so a second call drops the
// month set before.
void set_of(Reception& r, const char* ym, Array rows) {
    r.AKOEFF = Value::array({Value::array({Value(std::string(ym)), Value::array(std::move(rows))})});
}

// The order matters: the used-flag test addresses these rows by position, counted from 1. TYP 1
// rows give the level, TYP 3 the wage share and TYP 2 the complexity coefficients. IDs 5 and 15
// are both present so that a search for "5" inside "15~1.1" would show up as a wrong sum.
Array usual_rows() {
    return {row("1.1", 1, 1, 1, 0, "", 0, "1  "),      row("1.3", 2, 1, 1, 0, "", 0, "1  ", 7),
            row("0.9", 3, 3, 1, 0, "", 0),             row("1.05", 4, 3, 1, 0, "{KPG=99}", 0),
            row("1.5", 5, 2, 1, 0, "", 16),            row("1.4", 6, 2, 1, 0, "", 17),
            row("1.1", 15, 2, 1, 0, "", 16),           row("0.3", 30, 2, 1, 0, "{KSG=1-9}", 25),
            row("1.2", 40, 2, 1, 55, "", 3),           row("1.13", 9, 2, 1, 0, "", 9)};
}

KoefCase bed() {
    KoefCase c;
    c.usl_ok = 1;
    c.level = "1  ";
    c.management = n("1.0");
    c.kslp_wanted = true;
    c.lpu = 55;
    c.ksg = 5;
    return c;
}

// Each case changes the baseline in a few fields and pins all five results. The ID string also
// fixes the order of the parts: level first, then complexity coefficients, then wage share, as in
// 1_40_3.
TEST(Koef, LevelWageShareAndComplexity) {
    // `ids` joins the IDs of the rows applied with underscores; it is empty when no row applies,
    // as for a month that has no set.
    struct Case {
        const char* what;
        const char* ym;
        KoefCase c;
        const char *k1, *koefd, *level, *it_sl, *ids;
    };
    // Applies the change to a fresh copy of the baseline, so no case inherits fields from another.
    auto with = [](auto f) {
        KoefCase c = bed();
        f(c);
        return c;
    };
    // In June 2024 stated and own coefficients add up: 1.5 + 1.4 + 1.2 = 4.1. In December 2020 the
    // same two stated values give 1 + 0.5 + 0.4 = 1.9, capped at 1.8, and the result enters k1:
    // 1.1 × 1.8 = 1.98. In July 2020 the long-stay value goes in too: 1.1 × 1.13 = 1.243, expected
    // as 1.24. With 16 bed days the long-stay value no longer equals the 1.13 of row 9, so that
    // row is not applied. In 2021 the wage share needs `dzp` on the group.
    const Case cases[] = {
        {"no coefficient is stated", "202406", bed(), "1.1", "0.9", "1.1", "1.2", "1_40_3"},
        {"the department's own level row", "202406", with([](KoefCase& c) { c.podr = 7; }), "1.3", "0.9", "1.3",
         "1.2", "2_40_3"},
        {"a level of .0 as stored finds no row", "202406", with([](KoefCase& c) { c.level = "1.0"; }), "1", "0.9",
         "1", "1.2", "40_3"},
        {"stated coefficients summed", "202406", with([](KoefCase& c) { c.sl_koef = "5~1.5_6~1.4"; }), "1.1", "0.9",
         "1.1", "4.1", "1_5_6_40_3"},
        {"15 does not state 5", "202406", with([](KoefCase& c) { c.sl_koef = "15~1.1"; }), "1.1", "0.9", "1.1",
         "2.3", "1_15_40_3"},
        {"before 2022 capped at 1.8 and in k1", "202012",
         with([](KoefCase& c) { c.sl_koef = "5~1.5_6~1.4"; c.lpu = 1; }), "1.98", "0.9", "1.1", "1.8", "1_5_6_3"},
        {"2021 without the group's wage share", "202106", with([](KoefCase& c) { c.lpu = 1; }), "1.1", "1", "1.1",
         "1", "1"},
        {"2021 with the group's wage share", "202106",
         with([](KoefCase& c) { c.lpu = 1; c.dzp = n("0.3"); }), "1.1", "0.9", "1.1", "1", "1_3"},
        {"dialysis wage share", "202406", with([](KoefCase& c) { c.kslp_wanted = false; c.dial_koefd_wanted = true; }),
         "1.1", "1.05", "1.1", "0", "1_4"},
        {"exempt from the level", "202406", with([](KoefCase& c) { c.group_tags = "{SKIP_KLVL=1}"; c.lpu = 1; }), "1",
         "0.9", "1", "0", "3"},
        {"exempt unless a closed town", "202406",
         with([](KoefCase& c) { c.group_tags = "{SKIP_KLVL=2}"; c.lpu = 1; }), "1", "0.9", "1", "0", "3"},
        {"a closed town keeps it", "202406",
         with([](KoefCase& c) { c.group_tags = "{SKIP_KLVL=2}"; c.lpu = 1; c.closed_town = true; }), "1.1", "0.9",
         "1.1", "0", "1_3"},
        {"МО 433 keeps it in 2020", "202005",
         with([](KoefCase& c) { c.group_tags = "{SKIP_KLVL=2}"; c.lpu = 1; c.mo_number = 433; }), "1.1", "0.9", "1.1",
         "1", "1_3"},
        {"МО 433 not in 2021", "202101",
         with([](KoefCase& c) { c.group_tags = "{SKIP_KLVL=2}"; c.lpu = 1; c.mo_number = 433; }), "1", "1", "1", "1",
         ""},
        {"supportive therapy", "202406",
         with([](KoefCase& c) { c.sl_koef = "30~0.3"; c.criteria = {"supt05"}; c.lpu = 1; }), "1.1", "0.9", "1.1",
         "0.3", "1_30_3"},
        {"long stay in 2020", "202007",
         with([](KoefCase& c) { c.lpu = 1; c.group_tags = "{NKD=10}"; c.bed_days = 15; }), "1.24", "0.9", "1.1",
         "1.13", "1_9_3"},
        {"long stay of another value", "202007",
         with([](KoefCase& c) { c.lpu = 1; c.group_tags = "{NKD=10}"; c.bed_days = 16; }), "1.1", "0.9", "1.1",
         "1", "1_3"},
        {"no long stay in 2021", "202101",
         with([](KoefCase& c) { c.lpu = 1; c.group_tags = "{NKD=10}"; c.bed_days = 15; }), "1.1", "1", "1.1",
         "1", "1"},
        {"no coefficient set for the month", "202407", bed(), "1", "1", "1", "0", ""},
    };
    for (const auto& c : cases) {
        Reception r;
        set_of(r, "202406", usual_rows());
        // July 2024 is left out on purpose: it keeps only the June set, so the lookup for its
        // month must find nothing. Every other month gets its own copy of the rows, and a
        // difference in results then comes from the date rules alone.
        if (std::string(c.ym) != "202406" && std::string(c.ym) != "202407") set_of(r, c.ym, usual_rows());
        const std::string ym = c.ym;
        // Year and month are cut from the six-digit text, and the day is fixed in mid-month:
        // "202406" becomes 15 June 2024.
        const Date date = Date::ymd(std::stoi(ym.substr(0, 4)), std::stoi(ym.substr(4)), 15);
        const KoefResult k = FCALKOEF(r, KoefMode::check, date, c.c);
        EXPECT_EQ(k.k1, n(c.k1)) << c.what;
        EXPECT_EQ(k.koefd, n(c.koefd)) << c.what;
        EXPECT_EQ(k.level, n(c.level)) << c.what;
        EXPECT_EQ(k.it_sl, n(c.it_sl)) << c.what;
        // Compared as text, so a right set of IDs in another order fails as well.
        EXPECT_EQ(k.ids, c.ids) << c.what;
    }
}

TEST(Koef, LongStay) {
    // The expected values agree with 1 + 0.25 × (days − NKD) / NKD, rounded to two places: 5 days
    // over a norm of 10 give 1.125, so 1.13.
    EXPECT_EQ(long_stay("{NKD=10}", 15), Num::val("1.13"));
    // A stay exactly as long as the norm earns nothing extra; the neutral value is 1, not 0.
    EXPECT_EQ(long_stay("{NKD=10}", 10), Num(1));
    // 26 days over a norm of 4 give 1 + 0.25 × 6.5 = 2.625, so 2.63; the cap of 1.8 is not applied
    // at this point.
    EXPECT_EQ(long_stay("{NKD=4}", 30), Num::val("2.63"));
    // Without an NKD tag there is no norm to exceed, whatever the length of the stay.
    EXPECT_EQ(long_stay("", 30), Num(1));
}

TEST(Koef, UsedFlagsOutsideTheGrouper) {
    Reception r;
    set_of(r, "202406", usual_rows());
    const Date date = Date::ymd(2024, 6, 15);
    // Reads the flag anew at each call, from the first month, its row list and the row's position
    // counted from 1. The reference to `r` lets it see what the last `FCALKOEF` call marked.
    auto used = [&](std::size_t i) { return r.AKOEFF.at(1).at(2).at(i).at(kKoefUsed).logical(); };
    (void)FCALKOEF(r, KoefMode::grouper, date, bed());
    // The grouper run must come first: the check run below marks the same rows, and this
    // expectation would then say nothing about the grouper mode.
    EXPECT_FALSE(used(1));
    (void)FCALKOEF(r, KoefMode::check, date, bed());
    EXPECT_TRUE(used(1));   // level
    EXPECT_TRUE(used(3));   // KOEFD
    // Position 9 holds ID 40, which applies because the baseline bed belongs to МО 55.
    EXPECT_TRUE(used(9));   // the МО's own
    EXPECT_FALSE(used(5));  // not stated
}

// A rule row whose tags name the speciality before the ages: both tags are read.
TEST(Koef, RuleRowWithSeveralTags) {
    // The set holds one complexity row and no level or wage-share row, so the ID string is either
    // "70" or empty and shows directly whether the rule matched.
    Reception r;
    set_of(r, "202306", {row("1.2", 70, 2, 1, 0, "{COD_SPEC=27}{AGE=0-17}", 1)});
    // On admission on 10 June 2023 the first patient is 5 years old, inside 0-17, and the second
    // is 33, outside it. Reading only the speciality tag would accept both.
    for (auto [birth, want] : std::vector<std::pair<Date, const char*>>{{Date::ymd(2018, 1, 1), "70"},
                                                                        {Date::ymd(1990, 1, 1), ""}}) {
        KoefCase c = bed();
        // Matches the row's speciality tag in both runs, so the age alone decides the outcome.
        c.spec = 27;
        c.birth = birth;
        c.date_post = Date::ymd(2023, 6, 10);
        EXPECT_EQ(FCALKOEF(r, KoefMode::check, Date::ymd(2023, 6, 15), c).ids, want) << birth.dtos();
    }
}

// The check of a record's stated coefficients: one table of records and the errors they get.
struct KoefCheck : testing::IntakeEnv {
    // Builds `SRC` afresh with a single record. The semicolon-separated values must follow the
    // field list at the end of the call, not the order of the table structure. `KOEF_IDS` is left
    // out as it is a result, and `ID_GOSPIT` because the test sets it per case.
    void record(const std::string& line) {
        table("SRC",
              {{"GUID1", 'C', 36, 0}, {"USL_OK", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0}, {"KPG", 'N', 3, 0},
               {"KSG", 'N', 3, 0}, {"MYKSG", 'N', 3, 0}, {"COD_LPU", 'N', 4, 0}, {"COD_SPEC", 'N', 4, 0},
               {"KOEF_UP", 'N', 6, 3}, {"LVL", 'C', 3, 0}, {"SL_KOEF", 'C', 40, 0}, {"MEDUS_ID", 'C', 40, 0},
               {"BED_STAT", 'N', 4, 0}, {"BED_REAN", 'N', 4, 0}, {"TARIF", 'N', 10, 2}, {"KSG_OPLAT", 'N', 1, 0},
               {"KOEFD", 'N', 6, 4}, {"KOEF_U", 'N', 6, 4}, {"IT_SL", 'N', 8, 5}, {"KOEF_IDS", 'C', 40, 0},
               {"ID_GOSPIT", 'N', 6, 0}},
              "",
              {"USL_OK;PURPOSE;KPG;KSG;MYKSG;COD_LPU;COD_SPEC;KOEF_UP;LVL;BED_STAT;TARIF;KSG_OPLAT;KOEFD;KOEF_U;"
               "IT_SL;SL_KOEF",
               line});
        // `PCALKOEF2` works on the current record of `SRC`, so the table has to stand on the
        // record just written.
        ws().area("SRC")->top();
    }
};

// Three outcomes are covered: a full comparison with the values due, a bed on which stated
// coefficients are themselves errors, and a bed whose group differs from the grouper's, where even
// stated values of 7 bring no error. Level "1.0" finds row 1 here, although the same text given
// straight to `FCALKOEF` finds none, so the record's level is brought to the stored form first.
TEST_F(KoefCheck, StatedCoefficientsOfARecord) {
    using E = std::vector<std::pair<int, std::string>>;
    // `want` is the full error list in order, and `ids` is what must be left in `KOEF_IDS`. Both
    // are needed: a bed with wrong stated values still gets the IDs that are due, while an unpaid
    // or non-КСГ bed gets none.
    struct Case {
        const char* what;
        const char* rule_date;
        bool ksg_bed;
        const char* record;  // ...;KOEFD;KOEF_U;IT_SL;SL_KOEF
        E want;
        const char* ids;
        long gospit = 1;  // the hospitalisation number of the case formation, 0 before it ran
    } cases[] = {
        {"all as due, level 1.0 read as 1", "15.06.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;1;0.9;1.1;1.2;40~1.2", {},
         "1_40_3"},
        {"stated values differ", "15.06.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;1;0.9;1;0;",
         {{1226, "(Koef_U='1', д.б. '1.1')"},
          {1227, "(It_Sl='0', д.б. '1.2')"},
          {1228, "не указан КСЛП с IdSl='40' и значением Z_Sl='1.2' (Sl_Koef='', д.б. '40~1.2')"}},
         "1_40_3"},
        {"another group than the grouper's", "15.06.2024", true, "1;К;12;45;46;55;27;1;1.0;5;900;1;7;7;7;", {}, ""},
        {"not a КСГ bed", "15.06.2024", false, "1;К;12;45;45;55;27;1;1.0;5;900;1;1;;0.5;40~1.2",
         {{1230, "(KoefD='1')"}, {1824, "(It_Sl='0.5')"}, {2100, "(Sl_Koef='40~1.2')"}}, ""},
        {"not a КСГ bed in 2022", "15.08.2022", false, "1;К;12;45;45;55;27;1;1.0;5;900;1;;2;;",
         {{1905, "(Koef_U='2')"}}, ""},
        {"a КСГ bed without tariff before 2024-04", "15.03.2024", true, "1;К;12;45;45;55;27;1;1.0;5;0;1;0.9;1;;5~1",
         {{1230, "(KoefD='0.9')"}, {1233, "(Sl_Koef='5~1')"}}, ""},
        // Before 2024-04 the paid bed of a case (here a case of one bed) is checked in full.
        {"a КСГ bed before 2024-04, КСЛП missing", "15.03.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;1;0.8;1;0;",
         {{1225, "(KoefD='0.8', д.б. '0.9')"},
          {1226, "(Koef_U='1', д.б. '1.1')"},
          {1227, "(It_Sl='0', д.б. '1.2')"},
          {1228, "не указан КСЛП с IdSl='40' и значением Z_Sl='1.2' (Sl_Koef='', д.б. '40~1.2')"}},
         "1_40_3"},
        {"a КСГ bed before 2024-04, КСЛП as due", "15.03.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;1;0.9;1.1;1.2;40~1.2",
         {}, "1_40_3"},
        // A bed that no case pays (the case formation did not number it) is held to the unpaid bed's rule.
        {"a КСГ bed before 2024-04 that no case pays", "15.03.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;0;0.8;1.2;0.3;5~1",
         {{1230, "(KoefD='0.8')"}, {1231, "(Koef_U='1.2')"}, {1824, "(It_Sl='0.3')"}, {1233, "(Sl_Koef='5~1')"}},
         "", 0},
        {"a КСГ bed of no known case from 2024-04", "15.04.2024", true, "1;К;12;45;45;55;27;1;1.0;5;900;0;0.8;1.1;1.2;40~1.2",
         {{1225, "(KoefD='0.8', д.б. '0.9')"}}, "1_40_3", 0},
    };
    for (const auto& c : cases) {
        record(c.record);
        // The same unnumbered, unpaid bed is treated differently by date: in March 2024 its stated
        // values are refused one by one, in April 2024 they are compared with the values due.
        ASSERT_TRUE(ws().area("SRC")->put("ID_GOSPIT", Value(Num(c.gospit))));
        // Clears the errors of the previous case, which would otherwise stay in `AERR` and be
        // counted again.
        r.record = {};
        r.record.LKSG = c.ksg_bed;
        r.record.DDATE_END = Date::from_text(c.rule_date);
        // The working month must agree with the record's end date, since the rules change by
        // month; it is cut from the date so the two cannot drift apart.
        period(r.record.DDATE_END.dtos().substr(0, 6), 2);
        const std::string ym = r.record.DDATE_END.dtos().substr(0, 6);
        // The same rows are filed under whichever month the case falls in, so a date rule is what
        // separates the March cases from the June ones, not other coefficients.
        r.AKOEFF = Value::array({Value::array({Value(ym), Value::array(usual_rows())})});
        PCALKOEF2(r, r.record);
        E got;
        // Error texts are converted to UTF-8 to match the literals of this source.
        for (const auto& e : r.record.AERR) got.emplace_back(e.code, text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
        // `KOEF_IDS` is a fixed-width field of 40 characters, so its trailing blanks are cut
        // before comparing.
        EXPECT_EQ(text::rtrim(ws().area("SRC")->field("KOEF_IDS").text()), c.ids) << c.what;
    }
}

// Before 2024-04 the paid bed of a case is checked with the values of its whole case (from 2024-04 with its
// own), read from a working
// copy of four records of one hospitalisation: 1 the paid bed (the current record), 2 the other bed of its
// case, 3 a bed of another case and 4 a dialysis service of the case; the last two carry a listed diagnosis,
// a repeated service, long bed days and a supportive-therapy criterion that must not count.
struct KoefOfACase : testing::IntakeEnv {
    // The base set-up runs first because the table is created in its environment. Only two
    // conditions are listed: diagnosis E10 for rule 6 and service B03 for rule 8. The other rules
    // tried here work from bed days or criteria and need no row.
    void SetUp() override {
        IntakeEnv::SetUp();
        table("KOEFCND",
              {{"TYP", 'N', 2, 0}, {"TYP2", 'N', 2, 0}, {"FLD_NAME", 'C', 10, 0}, {"FLD_VAL", 'C', 16, 0},
               {"N_COMB", 'N', 4, 0}, {"PARAM_EX", 'C', 40, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
              "STR(TYP,2)+STR(TYP2,2)+FLD_NAME+FLD_VAL+STR(N_COMB,4)+DTOS(DATE_BEG)",
              {"TYP;TYP2;FLD_NAME;FLD_VAL;N_COMB;PARAM_EX;DATE_BEG;DATE_END", "2;6;COD_MKB1;E10;0;;01.01.2020;",
               "2;8;MEDUS_ID;B03;0;;01.01.2020;"});
    }
    // `other` and `paid`: COD_MKB1;MEDUS_ID;BED_STAT;BED_REAN;CRIT_EX;ID_SLUCH;IT_SL;SL_KOEF of records 2 and 1.
    void working_copy(const std::string& paid, const std::string& other) {
        // Starts from the structure of a template and adds just the fields it lacks, so that no
        // field name occurs twice.
        auto fields = testing::template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{
                 {"DETAIL", 'N', 1, 0}, {"BED_STAT", 'N', 4, 0}, {"ID_GOSPIT", 'N', 6, 0}, {"ID_SLUCH", 'N', 2, 0},
                 {"KSG_OPLAT", 'N', 1, 0}, {"MYKSG", 'N', 3, 0}, {"LVL", 'C', 3, 0}, {"KOEF_IDS", 'C', 40, 0}})
            if (std::none_of(fields.begin(), fields.end(), [&](const dbf::FieldInfo& x) { return x.name == f.name; }))
                fields.push_back(f);
        // The first fourteen values are common to all four records: same hospitalisation, group,
        // МО, level and tariff. The records differ in payment mark, `DETAIL`, case number and
        // clinical data. Records 3 and 4 would each bring in extra coefficients if they were
        // wrongly counted: record 3 is in case 2, record 4 has `DETAIL` 3.
        const std::string bed = "G0;1;К ;1;5;5;55;27;1;1.0;900;0.9;1.1;1;";
        table("SRC", fields, "",
              {"GUID2;USL_OK;PURPOSE;KPG;KSG;MYKSG;COD_LPU;COD_SPEC;KOEF_UP;LVL;TARIF;KOEFD;KOEF_U;ID_GOSPIT;GUID1;"
               "KSG_OPLAT;DETAIL;COD_MKB1;MEDUS_ID;BED_STAT;BED_REAN;CRIT_EX;ID_SLUCH;IT_SL;SL_KOEF",
               bed + "G1;2;0;" + paid, bed + "G2;0;0;" + other, bed + "G3;2;0;E10.2;B03;80;0;supt05;2;0;",
               bed + "G4;0;3;E10.2;B03;50;0;supt05;1;0;"});
        // The indexes must exist before an order can be selected below.
        ASSERT_TRUE(PINDEXSRC());
        dbf::Area* a = ws().area("SRC");
        // Record 1, the paid bed, is made current and order 2 selected; the test later expects
        // both unchanged after the check has read the other records.
        a->set_order(0);
        a->go(1);
        a->set_order(2);  // the loop's controls may leave the stay order
    }
};

// Bed days show the summing: 30 + 41 = 71 earns ID 70, while 30 + 30 = 60 does not, though the
// dialysis record's 50 days would have carried it over. In June 2024 the same 71 days earn
// nothing, as only the bed's own 30 count. B03 once on each bed is a repetition in June 2023 but
// not in January 2022, when each bed keeps its own list.
TEST_F(KoefOfACase, PaidBedBeforeApril2024CheckedWithItsWholeCase) {
    using E = std::vector<std::pair<int, std::string>>;
    // `paid` and `other` complete records 1 and 2 and must follow the field order given beside
    // them. `edits` holds the corrections reported while the case was read; it stays empty unless
    // a list had to be put right.
    struct Case {
        const char* what;
        const char* rule_date;
        const char* paid;   // COD_MKB1;MEDUS_ID;BED_STAT;BED_REAN;CRIT_EX;ID_SLUCH;IT_SL;SL_KOEF
        const char* other;  // the same of the other bed
        E want;
        const char* ids;
        bool reanimation_first = true;  // the other bed comes first in the stay
        const char* edits = "";
    } cases[] = {
        {"a listed diagnosis of the other bed, its list put right first", "15.06.2023", ";;30;0;;1;0.6;60~0.6",
         "E10.2_E10.2;;30;0;;1;0;", {}, "1_60_3", true,
         "|Корректировка записи #2 G2, относящейся к данному случаю лечения)|Корректировка поля COD_MKB1 "
         "('E10.2_E10.2' -> 'E10.2')"},
        {"the diagnosis on a bed of another case", "15.06.2023", ";;30;0;;1;0.6;60~0.6", "E10.2_E10.2;;30;0;;2;0;",
         {{1227, "(It_Sl='0.6', д.б. '0')"},
          {1228, "неверно или неправомерно указан КСЛП №1 '60~0.6' (Sl_Koef='60~0.6', д.б. ')"}},
         "1_3"},
        {"a service repeated on the other bed: one list for the case", "15.06.2023", ";B03;30;0;;1;0.8;80~0.8",
         ";B03;30;0;;1;0;", {}, "1_80_3"},
        {"a list per bed before 2022-02", "15.01.2022", ";B03;30;0;;1;0;", ";B03;30;0;;1;0;", {}, "1_3"},
        {"bed days of the case's beds", "15.06.2023", ";;30;0;;1;0.7;70~0.7", ";;41;0;;1;0;", {}, "1_70_3"},
        {"a dialysis service's days do not count", "15.06.2023", ";;30;0;;1;0;", ";;30;0;;1;0;", {}, "1_3"},
        {"a criterion of the other bed", "15.06.2023", ";;30;0;;1;0.3;30~0.3", ";;30;0;supt05;1;0;", {}, "1_30_3"},
        {"bed days from a reanimation bed before the paid bed", "15.06.2023", ";;4;0;;1;0.24;24~0.24", ";;3;2;;1;0;", {},
         "1_24_3"},
        {"a service repeated in the paid bed's list is reported by the bed's own check", "15.03.2024",
         ";B03~2_B03;30;0;;1;0.8;80~0.8", ";;30;0;;1;0;", {}, "1_80_3"},
        {"from 2024-04 the bed's own values", "15.06.2024", ";B03~2_B03;30;0;;1;0.8;80~0.8", ";B03;41;0;;1;0;", {},
         "1_80_3"},
        {"a reanimation bed after the paid bed counts alone", "15.06.2023", ";;4;0;;1;0.24;24~0.24", ";;3;2;;1;0;",
         {{1227, "(It_Sl='0.24', д.б. '0')"},
          {1228, "неверно или неправомерно указан КСЛП №1 '24~0.24' (Sl_Koef='24~0.24', д.б. ')"}},
         "1_3", false},
    };
    for (const auto& c : cases) {
        working_copy(c.paid, c.other);
        r.record = {};
        // Must name the same record that `working_copy` made current.
        r.record.recno = 1;
        r.record.LKSG = true;
        r.record.DDATE_END = Date::from_text(c.rule_date);
        const std::string ym = r.record.DDATE_END.dtos().substr(0, 6);
        period(ym, 2);
        // One row per rule tried, each with its own ID, so `KOEF_IDS` tells which rule fired. IDs
        // 1 and 3, the level and the wage share, are due in every case.
        r.AKOEFF = Value::array({Value::array(
            {Value(ym), Value::array({row("1.1", 1, 1, 1, 0, "", 0, "1  "), row("0.6", 60, 2, 1, 0, "", 6),
                                      row("0.8", 80, 2, 1, 0, "", 8), row("0.7", 70, 2, 1, 0, "", 15),
                                      row("0.24", 24, 2, 1, 55, "", 24), row("0.3", 30, 2, 1, 0, "{KSG=1-9}", 25),
                                      row("0.9", 3, 3, 1, 0, "", 0)})})});
        // The КСГ beds of the case in the order of the stay.
        StayHistory h;
        KsgBed paid, other;
        paid.recno = 1, other.recno = 2;
        // The history gives both beds case 1 even where record 2 carries `ID_SLUCH` 2. The
        // diagnosis of that bed is therefore left out on the strength of the working copy, not of
        // the history.
        paid.id_sluch = other.id_sluch = 1;
        // The position in this list is what the reanimation rule depends on: the same two beds
        // earn ID 24 with the reanimation bed first and nothing with it last.
        h.ksg_beds = c.reanimation_first ? std::vector<KsgBed>{other, paid} : std::vector<KsgBed>{paid, other};
        r.record.AHISTORY = h.slots();
        PCALKOEF2(r, r.record);
        E got;
        for (const auto& e : r.record.AERR) got.emplace_back(e.code, text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
        dbf::Area* a = ws().area("SRC");
        // Collecting the case moves through other records, so the caller's record and order must
        // be restored; a later control would otherwise read or write the wrong bed.
        EXPECT_EQ(a->recno(), 1u) << c.what;
        EXPECT_EQ(a->order(), 2) << c.what;
        EXPECT_EQ(text::rtrim(a->field("KOEF_IDS").text()), c.ids) << c.what;
        std::string edits = text::to_utf8(r.record.CERREDIT);
        // Each separator is turned into a bar, so the expected text does not depend on what
        // `CREDSTR` holds.
        for (std::size_t p; (p = edits.find(text::to_utf8(r.CREDSTR))) != std::string::npos;)
            edits.replace(p, r.CREDSTR.size(), "|");
        EXPECT_EQ(edits, c.edits) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
