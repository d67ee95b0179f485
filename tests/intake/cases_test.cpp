// The cases of a hospitalisation formed from its КСГ beds held in memory: which beds make a case, which bed
// of a case is paid, and the downgrades of an ordinary case paid beside a special one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "intake/controls/cases.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// A КСГ bed: bed number, speciality, diagnosis and its class, group and cost coefficient.
KsgBed bed(long ordinal, long spec, const char* mkb, long idc, long ksg, const char* kz, long bed_stat = 5) {
    // Default bed that rows change only where a case needs it. What is not passed in is derived
    // from the bed number, so bed 1 gets record 101 and GUID1 "G1", and bed 2 gets 102 and "G2".
    // The days in bed are 5 unless given.
    KsgBed b;
    b.ordinal = ordinal;
    // Rows name beds by this number: listed(101, 102, 1) makes bed 1 an extra bed of main bed 2,
    // while 999 matches no bed of the table.
    b.recno = static_cast<std::uint32_t>(100 + ordinal);
    b.guid1 = "G" + std::to_string(ordinal);
    b.cod_spec = spec;
    b.cod_mkb = mkb;
    b.idc = idc;
    b.ksg = ksg;
    // Integer division, so groups 101 to 103 share the value 10, group 200 gives 20, and the small
    // groups 2 and 5 give 0.
    b.kpg = ksg / 10;
    b.kz = Num::val(kz);
    b.bed_stat = bed_stat;
    return b;
}
KsgBed tagged(KsgBed b, const char* spec_tags, const char* ksg_tags = "", const char* num2 = "") {
    // Speciality tags and group tags are separate arguments: rows that tag only the group pass ""
    // first. All three fields are overwritten, so wrapping a bed in tagged twice keeps only the
    // outer call's values.
    b.spec_tags = spec_tags;
    b.ksg_tags = ksg_tags;
    b.ksg_num2 = num2;
    return b;
}
// A bed with its own `GUID1` and the `GUID3` of the bed it is linked to.
KsgBed linked(KsgBed b, const char* guid1, const char* guid3) {
    // Replaces the GUID1 that bed() derived, which lets a row give two beds the same one. One row
    // passes " G1 " with blanks around it and still expects it to match "G1".
    b.guid1 = guid1;
    b.guid3 = guid3;
    return b;
}

// The extra bed `extra` with its main bed `main` as `ABED_DOP` lists it.
Value listed(std::uint32_t extra, std::uint32_t main, int kind) {
    // The list holds this single extra bed, with both beds given as record numbers from bed(), not
    // as bed numbers.
    ExtraBed e;
    e.recno = extra;
    e.main = main;
    e.kind = kind;
    Value v = Value::array();
    add_extra(v, e);
    return v;
}

// One row of the table. Rows are filled by position, so a field added or moved here shifts the
// meaning of every row. The three expected lists have one entry per bed, in bed order.
struct Case {
    const char* name;
    std::vector<KsgBed> beds;
    std::vector<long> places;      // place of each bed (5 when not given)
    // The accounting period is derived from this date as well, so changing it moves both date
    // limits and period limits.
    const char* discharge = "20.05.2024";
    Value abed_dop = Value::array();
    // A bed without an entry costs 0.
    std::map<long, const char*> costs;  // cost by bed number, for the ranking by cost
    // Expected case number of each bed, its payment mark, and the group its case is paid on. In
    // these rows an unpaid bed has mark 0, a bed paid as ordinary 2, and a special or downgraded
    // one 1. The group is repeated on the unpaid beds of the case, as in {101, 101}.
    std::vector<long> id_sluch, ksg_oplat, ksg_sluch;
};

TEST(CaseFormation, TableOfHospitalisations) {
    const std::string reabil = "{REABIL=1}", pathology = "{PATHOLOGY=2}", berem = "{BEREM=1}";
    // Several rows repeat the beds of a neighbour and change one condition. With coefficients 1.2
    // and 0.9 and costs 30000 and 50000, a discharge on 30.09.2024 pays bed 1 by coefficient, and
    // one on 01.10.2024 pays bed 2 by cost. In the three-bed pair, the class 9 winner moves from
    // group 101 to 102 in the same way; 102 is also the top group of class 10, so two cases become
    // one.
    const std::vector<Case> cases = {
        {"one bed is one case paid as ordinary", {bed(1, 27, "I21.0", 9, 101, "1.2")}, {}, "20.05.2024", Value::array(),
         {}, {1}, {2}, {101}},
        {"a transfer within one diagnosis class is one case paid on the costlier group",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "I50.0", 9, 102, "0.9")}, {}, "20.05.2024", Value::array(),
         {}, {1, 1}, {2, 0}, {101, 101}},
        {"a transfer to another class and group is a second case, each paid",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "J18.9", 10, 102, "0.9")}, {}, "20.05.2024", Value::array(),
         {}, {1, 2}, {2, 2}, {101, 102}},
        {"a bed linked by GUID3 to a bed of another class joins that class: one case",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), linked(bed(2, 31, "J18.9", 10, 102, "0.9"), "G2", " G1 ")}, {},
         "20.05.2024", Value::array(), {}, {1, 1}, {2, 0}, {101, 101}},
        {"linked to a GUID1 that two beds have, a bed joins the class of the later one",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), linked(bed(2, 29, "K35.8", 11, 103, "1.0"), "G1", ""),
          linked(bed(3, 31, "J18.9", 10, 102, "0.9"), "G3", "G1")},
         {}, "20.05.2024", Value::array(), {}, {1, 2, 2}, {2, 2, 0}, {101, 103, 103}},
        {"two classes whose costliest beds have the same group are one case; a tie pays the later bed",
         {bed(1, 27, "I21.0", 9, 101, "1.0"), bed(2, 31, "I50.0", 9, 102, "0.5"), bed(3, 29, "J18.9", 10, 101, "1.0")},
         {}, "20.05.2024", Value::array(), {}, {1, 1, 1}, {0, 0, 2}, {101, 101, 101}},
        {"two classes with different costliest groups are two cases",
         {bed(1, 27, "I21.0", 9, 101, "1.0"), bed(2, 31, "I50.0", 9, 102, "0.5"), bed(3, 29, "J18.9", 10, 103, "1.0")},
         {}, "20.05.2024", Value::array(), {}, {1, 1, 2}, {2, 0, 2}, {101, 101, 103}},
        {"before 01.10.2024 the beds of a case are ranked by their cost coefficient",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "I50.0", 9, 102, "0.9")}, {}, "30.09.2024", Value::array(),
         {{1, "30000.00"}, {2, "50000.00"}}, {1, 1}, {2, 0}, {101, 101}},
        {"from 01.10.2024 by their cost",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "I50.0", 9, 102, "0.9")}, {}, "01.10.2024", Value::array(),
         {{1, "30000.00"}, {2, "50000.00"}}, {1, 1}, {0, 2}, {102, 102}},
        {"before 01.10.2024 the top of each class by cost coefficient: two groups, two cases",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "I50.0", 9, 102, "0.9"), bed(3, 29, "J18.9", 10, 102, "1.0")},
         {}, "30.09.2024", Value::array(), {{1, "100.00"}, {2, "200.00"}, {3, "50.00"}}, {1, 1, 2}, {2, 0, 2},
         {101, 101, 102}},
        {"from 01.10.2024 by cost: one group on top of both classes, one case",
         {bed(1, 27, "I21.0", 9, 101, "1.2"), bed(2, 31, "I50.0", 9, 102, "0.9"), bed(3, 29, "J18.9", 10, 102, "1.0")},
         {}, "01.10.2024", Value::array(), {{1, "100.00"}, {2, "200.00"}, {3, "50.00"}}, {1, 1, 1}, {0, 2, 0},
         {102, 102, 102}},
        {"pathology of pregnancy over five days is paid apart from the delivery",
         {tagged(bed(1, 40, "O24.4", 15, 2, "0.9", 6), pathology.c_str()),
          tagged(bed(2, 41, "O80.0", 15, 5, "0.8", 4), berem.c_str())},
         {}, "20.05.2024", Value::array(), {}, {1, 2}, {1, 1}, {2, 5}},
        {"three days of pathology without the short allowance stay in the delivery's case",
         {tagged(bed(1, 40, "O24.4", 15, 2, "0.9", 3), pathology.c_str()),
          tagged(bed(2, 41, "O80.0", 15, 5, "0.8", 4), berem.c_str())},
         {}, "20.05.2024", Value::array(), {}, {1, 1}, {2, 0}, {2, 2}},
        {"two days of a listed pathology are paid apart",
         {tagged(bed(1, 40, "O36.4", 15, 2, "0.9", 2), pathology.c_str()),
          tagged(bed(2, 41, "O80.0", 15, 5, "0.8", 4), berem.c_str())},
         {}, "20.05.2024", Value::array(), {}, {1, 2}, {1, 1}, {2, 5}},
        {"a reanimation bed with a reanimation group is a case of its own and downgrades the case of its diagnosis",
         {tagged(bed(1, 48, "I21.0", 9, 200, "2.0"), "", "{REAN2=1}"), bed(2, 27, "I21.0", 9, 101, "1.2")},
         {14, 5}, "20.05.2024", Value::array(), {}, {1, 2}, {1, 1}, {200, 101}},
        {"a reanimation bed without the tag is an ordinary bed",
         {bed(1, 48, "I21.0", 9, 200, "2.0"), bed(2, 27, "I21.0", 9, 101, "1.2")}, {14, 5}, "20.05.2024",
         Value::array(), {}, {1, 1}, {2, 0}, {200, 200}},
        {"rehabilitation after a bed of the same block is its own case and downgrades that bed's case",
         {bed(1, 27, "I63.0", 9, 101, "1.2"), tagged(bed(2, 60, "I63.8", 9, 150, "1.5"), reabil.c_str())}, {},
         "20.05.2024", Value::array(), {}, {1, 2}, {1, 1}, {101, 150}},
        {"rehabilitation downgrades before reanimation, which then takes the next case of its diagnosis",
         {bed(1, 27, "I63.0", 9, 101, "1.2"), bed(2, 31, "I63.0", 10, 102, "1.1"),
          tagged(bed(3, 48, "I63.0", 9, 200, "2.0"), "", "{REAN2=1}"),
          tagged(bed(4, 60, "I63.8", 9, 150, "1.5"), reabil.c_str())},
         {5, 5, 14, 5}, "20.05.2024", Value::array(), {}, {2, 3, 1, 4}, {1, 1, 1, 1}, {101, 102, 200, 150}},
        {"an immunisation bed inside its main bed downgrades the main bed's case",
         {tagged(bed(1, 27, "P07.3", 16, 300, "0.5"), "", "", "st36.025"), bed(2, 27, "P07.3", 16, 101, "1.2")}, {},
         "20.05.2024", listed(101, 102, 1), {}, {1, 2}, {1, 1}, {300, 101}},
        {"an extra bed whose next bed is not its main bed leaves that case paid",
         {tagged(bed(1, 27, "C50.1", 2, 310, "0.5"), "", "", "st36.013"), bed(2, 27, "C50.1", 2, 101, "1.2")}, {},
         "20.05.2024", listed(101, 999, 2), {}, {1, 2}, {1, 2}, {310, 101}},
        {"from 202403 a lone immunisation extra bed is paid as special",
         {tagged(bed(1, 27, "P07.3", 16, 300, "0.5"), "", "", "st36.025")}, {}, "20.05.2024", listed(101, 102, 1),
         {}, {1}, {1}, {300}},
        {"discharged before 2022: no cases", {bed(1, 27, "I21.0", 9, 101, "1.2")}, {}, "20.12.2021", Value::array(),
         {}, {0}, {0}, {0}},
    };
    for (const Case& c : cases) {
        // Expectations do not stop the loop, so the row's name is attached to every failure to
        // tell which hospitalisation it came from.
        SCOPED_TRACE(c.name);
        // The rows are const and the call writes its results into the beds, so each row works on
        // its own copy.
        std::vector<KsgBed> beds = c.beds;
        std::vector<CaseBed> extra;
        // Runs parallel to the beds: entry i describes bed i. A place list shorter than the beds
        // is filled up with 5.
        for (std::size_t i = 0; i < beds.size(); ++i) extra.push_back({i < c.places.size() ? c.places[i] : 5, false, {}});
        CaseRules rules;
        rules.discharge = Date::from_text(c.discharge);
        // Taken from the discharge date, so 20.05.2024 is tested under the rules of May 2024.
        rules.period = YearMonth::of(rules.discharge);
        rules.abed_dop = c.abed_dop;
        CaseBooks books;
        // Costs are looked up by bed number, not by position, so the keys in a row are 1, 2, 3
        // while the index passed in starts at 0. The beds are captured by reference and must be
        // the same vector that is handed to PKSG_SLUCH.
        books.cost = [&](std::size_t i, int mode, long, long, long, int) {
            // Any other mode fails the row, even if the cases come out right.
            EXPECT_TRUE(mode == 3 || mode == 4);
            auto it = c.costs.find(beds[i].ordinal);
            return it == c.costs.end() ? Num(0) : Num::val(it->second);
        };
        const CaseResult res = PKSG_SLUCH(beds, extra, rules, books);
        std::vector<long> ids, paid;
        // Case numbers and payment marks come back in the beds themselves, so they are collected
        // only after the call; the paid group comes back in the result.
        for (const KsgBed& b : beds) ids.push_back(b.id_sluch), paid.push_back(b.ksg_oplat);
        EXPECT_EQ(ids, c.id_sluch);
        EXPECT_EQ(paid, c.ksg_oplat);
        EXPECT_EQ(res.ksg_sluch, c.ksg_sluch);
    }
}

TEST(CaseFormation, PathologyDaysAndGroupKinds) {
    // Before 202304 the delivery's paid bed carries the days of pathology paid apart; every bed is listed
    // with the kind of its group.
    std::vector<KsgBed> beds = {tagged(bed(1, 40, "O24.4", 15, 2, "0.9", 6), "{PATHOLOGY=2}"),
                                tagged(bed(2, 41, "O80.0", 15, 5, "0.8", 4), "{BEREM=1}"),
                                tagged(bed(3, 48, "O80.0", 15, 200, "2.0"), "", "{REAN2=1}")};
    CaseRules rules;
    rules.discharge = Date::from_text("20.02.2023");
    // Set by hand rather than derived from the discharge, so that it can move to 202304 below
    // while the date stays in February 2023.
    rules.period = "202302";
    const CaseResult res = PKSG_SLUCH(beds, {{5, false, {}}, {5, false, {}}, {14, false, {}}}, rules, {});
    // Bed 1 has the 6 days of pathology, and they are reported at the position of bed 2, the
    // delivery.
    EXPECT_EQ(res.bed_pathol, (std::vector<long>{0, 6, 0}));
    // Pairs of record number and kind: the bed tagged PATHOLOGY gets 2, the one tagged BEREM 3,
    // and the one with the REAN2 group 10.
    const std::vector<std::pair<std::uint32_t, int>> kinds = {{101, 2}, {102, 3}, {103, 10}};
    EXPECT_EQ(res.groups, kinds);
    rules.period = "202304";
    // The same beds go through a second run and still hold what the first one wrote, apart from
    // the delivery's payment mark, which is put back to 0 here.
    beds[1].ksg_oplat = 0;
    EXPECT_EQ(PKSG_SLUCH(beds, {{5, false, {}}, {5, false, {}}, {14, false, {}}}, rules, {}).bed_pathol,
              (std::vector<long>{0, 0, 0}));
}

TEST(CaseFormation, OncologyPairsAndPorts) {
    // Consecutive oncology beds of one block: a pair of the pairs book, or a port and its surgery or drugs.
    struct PairCase {
        const char* name;
        const char* tags1;
        const char* tags2;
        // Whether the pairs book knows the two beds; the tag rows leave it false so that only the
        // tags can split the case.
        bool book;
        std::vector<long> id_sluch, ksg_oplat;
    };
    // The last row shows the fallback: a port without a matching partner forms no pair, so both
    // beds make one ordinary case and the higher coefficient, 1.1 against 1.0, pays bed 2.
    const std::vector<PairCase> cases = {
        {"listed in the pairs book: two cases", "", "", true, {1, 2}, {1, 1}},
        {"surgery before a port", "{HIR_PORT=1}", "{PORT=1}", false, {1, 2}, {1, 1}},
        {"a port before its drugs", "{PORT=1}", "{PORT_DRUG=1}", false, {1, 2}, {1, 1}},
        {"no pair: one ordinary case", "{PORT=1}", "", false, {1, 1}, {0, 2}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both beds have class 2 and block C50, so without a pair they fall into one case.
        std::vector<KsgBed> beds = {tagged(bed(1, 27, "C50.1", 2, 101, "1.0"), "", c.tags1),
                                    tagged(bed(2, 31, "C50.2", 2, 102, "1.1"), "", c.tags2)};
        CaseRules rules;
        rules.discharge = Date::from_text("20.05.2024");
        rules.period = "202405";
        CaseBooks books;
        // Answers yes only for the first bed followed by the second; asked in the reverse order,
        // it says no.
        books.oncology_pair = [&](std::size_t a, std::size_t b) { return c.book && a == 0 && b == 1; };
        // Unlike in the other tests, both beds have the flag set and carry a service code. The
        // returned result is not used, as the marks to check are in the beds.
        PKSG_SLUCH(beds, {{5, true, {"A16.20.032"}}, {5, true, {"A25.20.001"}}}, rules, books);
        EXPECT_EQ((std::vector<long>{beds[0].id_sluch, beds[1].id_sluch}), c.id_sluch);
        EXPECT_EQ((std::vector<long>{beds[0].ksg_oplat, beds[1].ksg_oplat}), c.ksg_oplat);
    }
}

}  // namespace
}  // namespace tarvel::intake
