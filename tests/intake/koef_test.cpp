// The coefficient engine of a bed paid by КСГ over a coefficient set: level coefficient by department and
// level text, the group's exemptions, the wage-share coefficient by year, the case-complexity coefficients
// and their sum, and the used flags.
#include <gtest/gtest.h>

#include "intake/controls/koef.hpp"
#include "intake/reception/periods.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

Num n(const char* s) { return Num::val(s); }

// A coefficient row: value, ID, TYP, USL_OK, COD_LPU, PARAM_EX, TYP2, level, department.
Value row(const char* value, long id, long typ, long usl_ok, long lpu, const char* tags, long rule,
          const char* level = "   ", long podr = 0) {
    return Value::array({Value(n(value)), Value(std::string()), Value(false), Value(std::string()), Value(Num(id)),
                         Value(Num(typ)), Value(Num(usl_ok)), Value(Num(lpu)), Value(std::string(tags)),
                         Value(Num(rule)), Value(std::string(level)), Value(Num(0)), Value(Num(podr)), Value(Date()),
                         Value(Date())});
}

void set_of(Reception& r, const char* ym, Array rows) {
    r.AKOEFF = Value::array({Value::array({Value(std::string(ym)), Value::array(std::move(rows))})});
}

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

TEST(Koef, LevelWageShareAndComplexity) {
    struct Case {
        const char* what;
        const char* ym;
        KoefCase c;
        const char *k1, *koefd, *level, *it_sl, *ids;
    };
    auto with = [](auto f) {
        KoefCase c = bed();
        f(c);
        return c;
    };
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
        if (std::string(c.ym) != "202406" && std::string(c.ym) != "202407") set_of(r, c.ym, usual_rows());
        const std::string ym = c.ym;
        const Date date = Date::ymd(std::stoi(ym.substr(0, 4)), std::stoi(ym.substr(4)), 15);
        const KoefResult k = FCALKOEF(r, KoefMode::check, date, c.c);
        EXPECT_EQ(k.k1, n(c.k1)) << c.what;
        EXPECT_EQ(k.koefd, n(c.koefd)) << c.what;
        EXPECT_EQ(k.level, n(c.level)) << c.what;
        EXPECT_EQ(k.it_sl, n(c.it_sl)) << c.what;
        EXPECT_EQ(k.ids, c.ids) << c.what;
    }
}

TEST(Koef, LongStay) {
    EXPECT_EQ(long_stay("{NKD=10}", 15), Num::val("1.13"));
    EXPECT_EQ(long_stay("{NKD=10}", 10), Num(1));
    EXPECT_EQ(long_stay("{NKD=4}", 30), Num::val("2.63"));
    EXPECT_EQ(long_stay("", 30), Num(1));
}

TEST(Koef, UsedFlagsOutsideTheGrouper) {
    Reception r;
    set_of(r, "202406", usual_rows());
    const Date date = Date::ymd(2024, 6, 15);
    auto used = [&](std::size_t i) { return r.AKOEFF.at(1).at(2).at(i).at(kKoefUsed).logical(); };
    (void)FCALKOEF(r, KoefMode::grouper, date, bed());
    EXPECT_FALSE(used(1));
    (void)FCALKOEF(r, KoefMode::check, date, bed());
    EXPECT_TRUE(used(1));   // level
    EXPECT_TRUE(used(3));   // KOEFD
    EXPECT_TRUE(used(9));   // the МО's own
    EXPECT_FALSE(used(5));  // not stated
}

}  // namespace
}  // namespace tarvel::intake
