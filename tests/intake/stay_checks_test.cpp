// The checks of a hospitalisation as a whole over stays held in memory: the {code, comment} entries of the
// current bed record in order, by reporting month and rule month.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control_cases.hpp"
#include "intake/controls/stay_checks.hpp"
#include "platform/text/cp866.hpp"
#include "stay_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// Builds hospitalisations from small bed builders, runs the stay checks on one record of each and
// compares the resulting entries, order included. A builder takes a bed by value and returns the
// altered copy, so calls nest and the outer one wins where two set the same field. Most tests
// describe a StayCase, which checked() turns into the reception, history, state and record that
// check_stay reads, and run() compares the outcome. The last test goes through stay_checks
// instead, with the record's fields given as text and the history passed through a global pointer.
Date dt(const char* s) { return Date::from_text(s); }

// A round-the-clock bed of cardiology, I21.0, КСГ 101, 01 to 20 March 2024.
StayBed bed(std::uint32_t recno, const char* beg = "01.03.2024", const char* end = "20.03.2024") {
    StayBed b = testing::cardiology_bed(recno, beg, end);
    // The immunisation cases replace this model with 10 to reach code 1830.
    b.model_id = 12;
    return b;
}
// For a change that has no builder of its own, such as clearing the КСГ of one bed; the callable
// works on the copy, so the bed passed in keeps its values.
template <class F>
StayBed with(StayBed b, F change) {
    change(b);
    return b;
}
// Marks the bed that ends the stay. checked() asks outcome() whether a bed has a result of its
// own, and beds without one take the result of the last bed, so a case normally wraps its last bed
// in this.
StayBed discharged(StayBed b, long rslt = 1) {
    b.rslt = rslt;
    b.ishod = 1;
    return b;
}
// Sets both the place and the speciality tag of reanimation. The КСГ tags decide a separate
// question: {REAN2=1} satisfies the check for a reanimation КСГ, while an empty string or {SH=1}
// leads to an entry such as 1949 or 1551.
StayBed rean(StayBed b, const char* ksg_tags = "") {
    b.place = 14;
    b.spec_tags = "{REANIM=1}";
    b.ksg_tags = ksg_tags;
    return b;
}
// The КСГ of the bed is left as it was, yet the cases expect such a bed to count as one without a
// КСГ. It touches no field that rean sets except the copy itself, so the two may be nested in
// either order.
StayBed ht(StayBed b, const char* hmp_tags = "") {
    b.hmp_id = 7;
    b.hmp_tags = hmp_tags;
    return b;
}
StayBed mkb(StayBed b, const char* code) {
    b.cod_mkb = code;
    return b;
}
// A zero ksg keeps the number the bed already has, so the textual group can change alone.
StayBed num2(StayBed b, const char* n, long ksg = 0) {
    b.ksg_num2 = n;
    if (ksg) b.ksg = ksg;
    return b;
}
// Replaces the whole tag string. Put around rean it would drop {REANIM=1}, and rean put around it
// would drop these tags.
StayBed tags(StayBed b, const char* spec_tags) {
    b.spec_tags = spec_tags;
    return b;
}
// The byte is the letter Д in CP866, followed by the padding space of the field; checked() trims
// it before deciding on the conditions of care.
StayBed day(StayBed b) {
    b.purpose = "\x84 ";
    b.place = 6;
    return b;
}

using Tweak = std::function<void(StayHistory&, StayRecord&, RecordState&, Reception&)>;

// An aggregate whose last two members have defaults, so a plain case stops after the wanted
// entries. A case that needs a tweak but no extra-payment beds must still write an empty list
// before it.
struct StayCase {
    const char* what;
    std::vector<StayBed> beds;   // the hospitalisation in the stay order
    // A record number and not an index into the beds. It has to match one of them, otherwise the
    // record checked keeps its default fields.
    std::uint32_t current;       // the record checked
    YearMonth period;            // reporting month
    // Kept apart from the reporting month because the rules switch on it: three reanimation beds
    // reported in 202404 give 1940 under rule month 202404 and 2133 under 202405.
    YearMonth rule;              // rule month
    std::vector<std::string> want;
    std::vector<ExtraBed> extra = {};  // the extra-payment beds of the file
    Tweak tweak = {};
};

// The entries of the current record: its fields are those of its bed, its result that of the stay's last
// bed when it has none, its rule date the 15th of the rule month.
std::vector<std::string> checked(const StayCase& c) {
    Reception r;
    r.CYEARMONTH = c.period.text();
    // A stationary file by default. The polyclinic tweak turns this into 1, and the entry for day
    // beds over the base programme then disappears.
    r.NVID = 2;
    for (const ExtraBed& e : c.extra) add_extra(r.ABED_DOP, e);
    StayHistory h = assemble_history(c.beds);
    RecordState s;
    s.recno = c.current;
    s.DDATE_END = Date::ymd(c.rule.year(), c.rule.month(), 15);
    StayRecord rec;
    for (const StayBed& b : c.beds) {
        if (b.recno != c.current) continue;
        rec.recno = b.recno;
        rec.purpose = text::alltrim(b.purpose);
        rec.place = b.place;
        rec.hmp_id = b.hmp_id;
        rec.over_base = b.over_base();
        // Only the trimmed purpose Д gives day care; any other purpose is treated as a
        // round-the-clock bed.
        rec.usl_ok = rec.purpose == "\x84" ? 2 : 1;
        rec.ksg = b.ksg;
        rec.cod_mkb = b.cod_mkb;
        // In the stay of two high-tech reanimation beds closed with result 2, the check of record
        // 1 thus sees 2, which is what the entry 2136 (RSLT= 2) shows.
        rec.result = b.outcome() ? b.rslt : c.beds.back().rslt;
    }
    // Runs after the defaults are set and before the check, so a tweak can override the history,
    // the record, the rule date or the file kind. Changes it made to r.record would be lost, as
    // that is reset next.
    if (c.tweak) c.tweak(h, rec, s, r);
    // The check reads its state from s but leaves its entries in r.record, which is why the list
    // below is taken from there.
    r.record = RecordState{};
    check_stay(r, s, rec, h);
    std::vector<std::string> out;
    for (const ErrEntry& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
    return out;
}

// EXPECT_EQ does not stop at a mismatch, so the remaining cases still run, and the case's text
// tells which one failed.
void run(const std::vector<StayCase>& cases) {
    for (const StayCase& c : cases) EXPECT_EQ(checked(c), c.want) << c.what;
}

// The second argument is the record number of the main bed that the extra payment belongs to. The
// GUID follows the same G and number pattern as the beds, so an entry naming G2 can be traced to
// record 2.
ExtraBed extra(std::uint32_t recno, std::uint32_t main, int kind, const char* beg, const char* end,
               const char* num2 = "st36.013") {
    return {recno, main, kind, "G" + std::to_string(recno), dt(beg), dt(end), num2};
}

// Both checks count the beds of the whole stay, not just those of the speciality: three beds give
// 3 in 621 and in 676. The wanted order also fixes that 621 comes before 676.
TEST(StayChecks, BedCountsOfDialysisAndVoiceSpecialities) {
    const Tweak dialysis = [](StayHistory&, StayRecord&, RecordState& s, Reception&) { s.LDIAL = true; };
    const Tweak both = [](StayHistory&, StayRecord&, RecordState& s, Reception&) {
        s.LDIAL = true;
        s.CPARAM_EX = "{VOICE=1}";
    };
    // checked() has already set the rule date, so it is cleared here. Without it the two beds that
    // otherwise give 621 give nothing.
    const Tweak no_rule_date = [](StayHistory&, StayRecord&, RecordState& s, Reception&) {
        s.LDIAL = true;
        s.DDATE_END = {};
    };
    run({
        {"a dialysis speciality with two beds", {bed(1), discharged(bed(2))}, 1, "202403", "202403",
         {"621 (2 койки)"}, {}, dialysis},
        {"a dialysis speciality with one bed", {discharged(bed(1))}, 1, "202403", "202403", {}, {}, dialysis},
        {"dialysis first, the voice speciality last", {bed(1), bed(2), discharged(bed(3))}, 1, "202403", "202403",
         {"621 (3 койки)", "676 в движении 3 койки"}, {}, both},
        {"nothing without a rule date", {bed(1), discharged(bed(2))}, 1, "202403", "202403", {}, {}, no_rule_date},
    });
}

// The same fault has a different code by rule month: three beds give 1940, then 2133 from 202405
// and 2151 from 202407, and one bed without support gives 1949 and 1950, later 2155 and 2156.
// Extra-payment beds are taken out before counting, so marking record 2 of three leaves two and
// 1947 instead of 1940. High-tech beds are also taken out from 202407.
TEST(StayChecks, ReanimationBedsFrom2023) {
    const std::vector<StayBed> three = {rean(bed(1)), rean(bed(2)), discharged(rean(bed(3)))};
    const std::vector<StayBed> two = {rean(bed(1)), discharged(rean(bed(2)))};
    // Differs from the stay above in the second bed's diagnosis and its reanimation КСГ. Here the
    // entry is expected for either bed, whereas two beds of one diagnosis report on the first
    // alone.
    const std::vector<StayBed> two_other = {rean(bed(1)), discharged(rean(mkb(bed(2), "I50.0"), "{REAN2=1}"))};
    const std::vector<StayBed> two_ht = {ht(rean(bed(1))), discharged(ht(rean(bed(2))), 5)};
    const std::vector<StayBed> transfer = {rean(bed(1)), rean(bed(2)), discharged(bed(3))};
    // Before 202407 records 1 and 2 both count, giving 1948 with 2 beds. From 202407 record 2
    // drops out and record 1 is judged as a single bed: {SH=1} is no reanimation КСГ, hence 2155,
    // but record 3 shares its diagnosis I21.0, hence no 2156.
    const std::vector<StayBed> with_ht = {rean(bed(1), "{SH=1}"), ht(rean(bed(2))), discharged(bed(3))};
    // The good case: record 2 has a reanimation КСГ, and record 3 is an ordinary bed of the same
    // diagnosis I21.0. The differing first bed does no harm.
    const std::vector<StayBed> one = {mkb(bed(1), "I50.0"), rean(bed(2), "{REAN2=1}"), discharged(bed(3))};
    // Breaks both conditions at once, as the reanimation bed has no КСГ and both neighbours carry
    // I50.0 against its I21.0, so two entries are wanted.
    const std::vector<StayBed> one_alone = {mkb(bed(1), "I50.0"), with(rean(bed(2)), [](StayBed& b) { b.ksg = 0; }),
                                            discharged(mkb(bed(3), "I50.0"))};
    // Record 2 is the one other bed with the diagnosis I21.0. From 2023 its extra payment
    // disqualifies it as the main bed and 1950 appears; in December 2022 it still serves.
    const std::vector<StayBed> one_extra = {rean(bed(1), "{REAN2=1}"), bed(2, "05.03.2024", "06.03.2024"),
                                            discharged(mkb(bed(3), "I50.0"))};
    const char* without_extra = "(в движении  3 реанимационные койки (исключены койки доп.оплаты))";
    run({
        {"three reanimation beds", three, 1, "202404", "202404", {std::string("1940 ") + without_extra}},
        {"three reanimation beds, rule month 202405", three, 1, "202404", "202405",
         {std::string("2133 ") + without_extra}},
        {"three reanimation beds, rule month 202407", three, 1, "202407", "202407",
         {"2151 (в движении  3 реанимационные койки (исключены койки доп.оплаты и койки по ВМП))"}},
        {"three reanimation beds in December 2022 are the older rule's", three, 1, "202212", "202212",
         {"1603 (в движении  3 реанимационные койки)"}},
        {"an extra-payment bed leaves two: neither has a reanimation КСГ", three, 1, "202404", "202404", {"1947 "},
         {extra(2, 3, 2, "01.03.2024", "20.03.2024")}},
        {"the current record is itself an extra-payment bed", three, 1, "202404", "202404", {},
         {extra(1, 3, 2, "01.03.2024", "20.03.2024")}},
        {"two beds of one diagnosis, no reanimation КСГ", two, 1, "202405", "202405", {"2135 "}},
        {"the same on the second bed", two, 2, "202405", "202405", {}},
        {"two beds of one diagnosis, rule month 202407", two, 1, "202407", "202407", {"2153 "}},
        {"two beds of other diagnoses", two_other, 1, "202404", "202404", {"1941 "}},
        {"two beds of other diagnoses, rule month 202405", two_other, 2, "202405", "202405", {"2134 "}},
        {"two high-tech beds from rule month 202405", two_ht, 1, "202405", "202405", {}},
        {"two high-tech beds before it: no КСГ bed", two_ht, 1, "202404", "202404", {"1941 "}},
        {"two reanimation beds and a transfer", transfer, 1, "202406", "202406",
         {"1948 (в движении  2 реанимационные койки (исключены койки доп.оплаты))"}},
        {"two reanimation beds and a transfer, rule month 202407", transfer, 1, "202407", "202407",
         {"2154 (в движении  2 реанимационные койки (исключены койки доп.оплаты и койки по ВМП))"}},
        {"a high-tech reanimation bed is counted before 202407", with_ht, 1, "202406", "202406",
         {"1948 (в движении  2 реанимационные койки (исключены койки доп.оплаты))"}},
        {"and left out from it", with_ht, 1, "202407", "202407", {"2155 (Param_Ex(KSG)=<{SH=1}>)"}},
        {"a high-tech reanimation bed is not checked from 202407", with_ht, 2, "202407", "202407", {}},
        {"one reanimation bed with its КСГ and main bed", one, 2, "202403", "202403", {}},
        {"one reanimation bed without a КСГ nor a bed of its diagnosis", one_alone, 2, "202403", "202403",
         {"1949 ", "1950 "}},
        {"the same, rule month 202407", one_alone, 2, "202407", "202407", {"2155 ", "2156 "}},
        {"a main bed that is an extra-payment bed does not count", one_extra, 1, "202301", "202301", {"1950 "},
         {extra(2, 3, 2, "05.03.2024", "06.03.2024")}},
        {"before 2023 it does", one_extra, 1, "202212", "202212", {}, {extra(2, 3, 2, "05.03.2024", "06.03.2024")}},
    });
}

// Under the older rules the counts in the comments carry no note on excluded beds. For two beds of
// other diagnoses the rule month decides the code, 1672 before 202210 and 1914 from it, although
// the latter case is reported in 202212.
TEST(StayChecks, ReanimationBedsBefore2023) {
    const std::vector<StayBed> two = {rean(bed(1)), discharged(rean(bed(2)))};
    const std::vector<StayBed> two_other = {rean(bed(1), "{REAN2=1}"), discharged(rean(mkb(bed(2), "I50.0")))};
    // Like the stay above apart from the second bed's diagnosis and its drug therapy group
    // st36.014, and with that 1914 is no longer wanted.
    const std::vector<StayBed> two_drug = {rean(bed(1), "{REAN2=1}"),
                                           discharged(num2(rean(mkb(bed(2), "C50.1")), "st36.014"))};
    const std::vector<StayBed> one_ksg = {rean(bed(1)), discharged(ht(rean(bed(2))))};
    run({
        {"two beds of one diagnosis, no reanimation КСГ", two, 1, "202209", "202209", {"1605 "}},
        {"the same on the second bed", two, 2, "202209", "202209", {}},
        {"two beds of other diagnoses before rule month 202210", two_other, 1, "202209", "202209", {"1672 "}},
        {"two beds of other diagnoses from it", two_other, 1, "202212", "202210", {"1914 "}},
        {"a drug therapy bed among them", two_drug, 1, "202212", "202210", {}},
        {"one of the two beds without a КСГ", one_ksg, 1, "202212", "202211", {"1913 "}},
        {"two reanimation beds and a transfer", {rean(bed(1)), rean(bed(2)), discharged(bed(3))}, 1, "202212",
         "202212", {"1602 (в движении  2 реанимационные койки)"}},
        {"one reanimation bed without a reanimation КСГ nor a bed of its diagnosis",
         {mkb(bed(1), "I50.0"), rean(bed(2), "{SH=1}"), discharged(mkb(bed(3), "I50.0"))}, 2, "202212", "202212",
         {"1551 (Param_Ex(KSG)=<{SH=1}>)", "1671 "}},
    });
}

// An entry on several beds is raised once, on the first bed concerned, and lists them by record
// number and GUID; the case of the second bed therefore wants nothing. Rule months bound the
// checks: 798 outside reanimation ends before 202405, and 2136 applies in 202405 but no longer in
// 202407.
TEST(StayChecks, HighTechBeds) {
    const std::vector<StayBed> two_ht = {ht(bed(1)), ht(bed(2)), discharged(bed(3))};
    const std::vector<StayBed> rean_ht = {ht(rean(bed(1))), discharged(ht(rean(bed(2))), 2)};
    // The group st19.095 lies inside the range st19.090 to st19.102, and 95 is the КСГ number
    // printed beside it. The entry is raised while checking record 1 but names record 2, the bed
    // with that group.
    const std::vector<StayBed> ksg19 = {ht(bed(1)), discharged(num2(bed(2), "st19.095", 95))};
    // The day-bed counterpart: ds19.070 lies within ds19.063 to ds19.078. Two checks fire here,
    // the count of high-tech beds first and the group second.
    const std::vector<StayBed> days = {day(ht(bed(1))), day(ht(bed(2))), discharged(num2(day(bed(3)), "ds19.070", 70))};
    const std::vector<StayBed> day10 = {tags(day(bed(1)), "{OVER_BASE=10}"), discharged(day(bed(2)))};
    const Tweak polyclinic = [](StayHistory&, StayRecord&, RecordState&, Reception& r) { r.NVID = 1; };
    run({
        {"two high-tech beds outside reanimation", two_ht, 1, "202404", "202404",
         {"798 (кол-во коек, на которых оказывалась ВМП -  2: #1 G1, #2 G2)"}},
        {"the same on the second of them", two_ht, 2, "202404", "202404", {}},
        {"the same from rule month 202405", two_ht, 1, "202405", "202405", {}},
        {"a single reanimation bed ends with another result", {discharged(ht(rean(bed(1))))}, 1, "202404", "202404",
         {"1692 (RSLT= 1)"}},
        {"a single reanimation bed ends with result 5", {discharged(ht(rean(bed(1))), 5)}, 1, "202404", "202404", {}},
        {"high-tech reanimation beds only: the discharge bed's result", rean_ht, 1, "202405", "202405",
         {"2136 (RSLT= 2)"}},
        {"the same from rule month 202407", rean_ht, 1, "202407", "202407", {}},
        {"a bed of КСГ st19.090 to st19.102", ksg19, 1, "202211", "202211",
         {"1919 (# 2, Guid1=G2, КСГ95(st19.095))"}},
        {"the same before rule month 202211", ksg19, 1, "202210", "202210", {}},
        {"the same from rule month 202407", ksg19, 1, "202407", "202407", {"1919 (# 2, Guid1=G2, КСГ95(st19.095))"}},
        {"day beds: high-tech beds and a bed of ds19.063 to ds19.078", days, 1, "202501", "202501",
         {"798 (кол-во коек, на которых оказывалась ВМП -  2: #1 G1, #2 G2)",
          "2035 (# 3, Guid1=G3, КСГ70(ds19.070))"}},
        {"day beds over the base programme", day10, 1, "202403", "202403", {"643 в движении 2 койки"}},
        {"the same in a polyclinic file", day10, 1, "202403", "202403", {}, {}, polyclinic},
    });
}

// The codes count different sets of beds, so the numbers in the comments differ within one stay.
// For the first stay in 202404, 798 counts the two high-tech beds while 643 counts the three beds
// of the movement.
TEST(StayChecks, OverBaseBeds) {
    const std::vector<StayBed> ht_over = {ht(bed(1), "{OVER_BASE=1}"), ht(bed(2), "{OVER_BASE=1}"), discharged(bed(3))};
    // Checked on record 2, the first bed paid over the base programme. Entry 2138 pairs it with
    // record 1, the bed paid within the programme, and 2137 counts records 2 and 3.
    const std::vector<StayBed> ht_mixed = {ht(bed(1)), ht(bed(2), "{OVER_BASE=1}"),
                                           discharged(ht(bed(3), "{OVER_BASE=1}"))};
    const std::vector<StayBed> tag3 = {tags(bed(1), "{OVER_BASE=3}"), tags(bed(2), "{OVER_BASE=3}"),
                                       discharged(bed(3))};
    const std::vector<StayBed> tag5 = {tags(bed(1), "{OVER_BASE=5}"), tags(bed(2), "{OVER_BASE=5}"),
                                       discharged(bed(3))};
    // 1614 counts the two beds of over-base 3, while 1048 counts the beds of 3 and 5 together,
    // which makes three. A single bed of over-base 5 raises no 1047, and the untagged fourth bed
    // is in neither count.
    const std::vector<StayBed> tag35 = {tags(bed(1), "{OVER_BASE=3}"), tags(bed(2), "{OVER_BASE=3}"),
                                        tags(bed(3), "{OVER_BASE=5}"), discharged(bed(4))};
    run({
        {"two high-tech beds over the base programme", ht_over, 1, "202405", "202405",
         {"2137 (кол-во коек, оплачиваемых по ВМП сверх БП ОМС -  2)"}},
        {"high-tech beds within and over the base programme", ht_mixed, 2, "202405", "202405",
         {"2137 (кол-во коек, оплачиваемых по ВМП сверх БП ОМС -  2)",
          "2138 (GUID1 записи, оплачиваемой по ВМП в рамках БП ОМС G1, GUID1 записи, оплачиваемой по ВМП сверх БП "
          "ОМС G2)"}},
        {"before rule month 202405 a high-tech bed of over-base 1 counts its beds", ht_over, 1, "202404", "202404",
         {"798 (кол-во коек, на которых оказывалась ВМП -  2: #1 G1, #2 G2)", "643 в движении 3 койки"}},
        {"over-base 6 with two beds", {tags(bed(1), "{OVER_BASE=6}"), discharged(bed(2))}, 1, "202403", "202403",
         {"643 в движении 2 койки"}},
        {"two beds of over-base 3", tag3, 1, "202403", "202403", {"1614 (кол-во коек -  2: #1 G1, #2 G2)"}},
        {"the same on the second of them", tag3, 2, "202403", "202403", {}},
        {"two beds of over-base 5", tag5, 1, "202403", "202403", {"1047 (кол-во коек -  2: #1 G1, #2 G2)"}},
        {"beds of over-base 3 and 5", tag35, 1, "202403", "202403",
         {"1614 (кол-во коек -  2: #1 G1, #2 G2)", "1048 (кол-во коек -  3: #1 G1, #2 G2, #3 G3)"}},
    });
}

TEST(StayChecks, PaidBedsDrugTherapyAndExtraBeds) {
    // Marks the КСГ beds of the assembled history as paid except the one at index 2, which is
    // record 3. The entry on record 1 therefore lists records 2 and 4, the other paid beds, and
    // skips 3.
    const Tweak paid = [](StayHistory& h, StayRecord&, RecordState&, Reception&) {
        for (std::size_t i = 0; i < h.ksg_beds.size(); ++i) h.ksg_beds[i].ksg_oplat = i == 2 ? 0 : 2;
    };
    const std::vector<StayBed> ksg5 = {num2(bed(1), "st02.003", 5), num2(bed(2), "st02.003", 5),
                                       num2(bed(3), "st02.003", 5), discharged(num2(bed(4), "st02.003", 5))};
    // In the 2023 cases an extra-payment entry links record 1 to main bed 3, while record 2 has
    // none, so 1836 is wanted once. It is raised on the first drug therapy bed, and the check of
    // the second stays silent.
    const std::vector<StayBed> drugs = {num2(bed(1, "05.03.2024", "06.03.2024"), "st36.013"),
                                        num2(bed(2, "07.03.2024", "08.03.2024"), "st36.014"),
                                        discharged(num2(bed(3), "st27.012"))};
    // Records 1 and 2 share 7 March and the group st36.013, which gives 1943 and 1942. The main
    // bed starts on 8 March, after the start of either, so neither lies inside it and 1835 follows
    // for each.
    const std::vector<StayBed> overlapping = {num2(bed(1, "05.03.2024", "07.03.2024"), "st36.013"),
                                              num2(bed(2, "07.03.2024", "09.03.2024"), "st36.013"),
                                              discharged(num2(bed(3, "08.03.2024", "20.03.2024"), "st27.012"))};
    // Both beds are drug therapy, so no main bed can be found: 1836 and 1835 each appear twice,
    // the pair of 1836 first.
    const std::vector<StayBed> only_drugs = {num2(bed(1, "01.03.2024", "02.03.2024"), "st36.013"),
                                             discharged(num2(bed(2, "03.03.2024", "04.03.2024"), "st36.014"))};
    // The two periods overlap from 8 to 10 March and are of kinds 2 and 1. Record 3 is given
    // before record 2 on purpose of order: the entry still names 2 first. The dates compared are
    // those given here, as the beds themselves run from 1 to 20 March.
    const std::vector<ExtraBed> two_kinds = {extra(3, 4, 2, "08.03.2024", "12.03.2024"),
                                             extra(2, 4, 1, "05.03.2024", "10.03.2024", "st36.025")};
    const std::vector<StayBed> four = {bed(1), bed(2), bed(3), discharged(bed(4))};
    run({
        {"paid beds of КСГ 5", ksg5, 1, "202403", "202403",
         {"1560 : #     2 G2, Кардиология (Cod_Spec=  27); #     4 G4, Кардиология (Cod_Spec=  27)"}, {}, paid},
        {"a single drug therapy bed", {discharged(num2(bed(1), "st36.013"))}, 1, "202403", "202403", {"1836 "}},
        {"two drug therapy beds before 2023", drugs, 1, "202212", "202212",
         {"1834 : #     2 G2, Кардиология (Cod_Spec=  27)"}},
        {"two drug therapy beds, one of them with no main bed found", drugs, 1, "202301", "202301", {"1836 "},
         {extra(1, 3, 2, "05.03.2024", "06.03.2024")}},
        {"the same on the second of them", drugs, 2, "202301", "202301", {},
         {extra(1, 3, 2, "05.03.2024", "06.03.2024")}},
        {"overlapping drug therapy beds of one group outside their main bed", overlapping, 1, "202403", "202403",
         {"1943 (#1 G1, st36.013, 05.03.2024-07.03.2024; #2 G2, st36.013, 07.03.2024-09.03.2024)",
          "1942 (#1 G1, st36.013; #2 G2, st36.013)",
          "1835 (койка осн.забол. #     3 G3,   27 Кардиология, st27.012, 08.03.2024-20.03.2024; койка по АМТ "
          "#     1 G1,   27 Кардиология, st36.013, 05.03.2024-07.03.2024)",
          "1835 (койка осн.забол. #     3 G3,   27 Кардиология, st27.012, 08.03.2024-20.03.2024; койка по АМТ "
          "#     2 G2,   27 Кардиология, st36.013, 07.03.2024-09.03.2024)"},
         {extra(1, 3, 2, "05.03.2024", "07.03.2024"), extra(2, 3, 2, "07.03.2024", "09.03.2024")}},
        {"drug therapy beds with no other bed", only_drugs, 1, "202403", "202403",
         {"1836 ", "1836 ",
          "1835 (не найдена койка по осн.заболеванию для койки по АМТ #     1 G1,   27 Кардиология, st36.013, "
          "01.03.2024-02.03.2024)",
          "1835 (не найдена койка по осн.заболеванию для койки по АМТ #     2 G2,   27 Кардиология, st36.014, "
          "03.03.2024-04.03.2024)"}},
        {"extra-payment beds of two kinds overlapping in their main bed", four, 4, "202403", "202403",
         {"2217 (#2 G2, st36.025, 05.03.2024-10.03.2024; #3 G3, st36.013, 08.03.2024-12.03.2024)"}, two_kinds},
        {"the same on another bed", four, 1, "202403", "202403", {}, two_kinds},
        {"extra-payment beds of one kind", four, 4, "202403", "202403", {},
         {extra(3, 4, 2, "08.03.2024", "12.03.2024"), extra(2, 4, 2, "05.03.2024", "10.03.2024")}},
    });
}

// Both st36.025 and st36.026 count as immunisation, as the stay of three beds below mixes them.
StayBed immunisation(std::uint32_t recno, const char* beg, const char* end, const char* n = "st36.025") {
    return num2(bed(recno, beg, end), n);
}
// Gives the tag that the bed following an immunisation bed needs; without it the cases want 1937.
// Like the other tag builders it overwrites the speciality tags.
StayBed pathology(StayBed b) {
    b.spec_tags = "{PATHOLOGY=1}";
    return b;
}

// The interval runs from the end of one bed to the start of the next, and exactly 25 days is
// enough, so 2079 names just the first pair. Periods choose the codes: 1828 to 1830 in December
// 2022, 1935 to 1937 in February 2024, and from March 2024 the interval check, or 2080 in a day
// stay.
TEST(StayChecks, ImmunisationBeds) {
    // 18 days between the first two, 25 between the second and the third.
    const std::vector<StayBed> three = {immunisation(1, "01.03.2024", "02.03.2024"),
                                        immunisation(2, "20.03.2024", "21.03.2024", "st36.026"),
                                        immunisation(3, "15.04.2024", "16.04.2024"),
                                        discharged(pathology(bed(4, "01.03.2024", "30.04.2024")))};
    const std::vector<StayBed> one = {immunisation(1, "02.03.2024", "03.03.2024"), discharged(pathology(bed(2)))};
    // The next bed starts on 5 March, after the immunisation bed has ended on 2 March, so it
    // cannot enclose it. The same stay passes from March 2024, when a single immunisation bed is
    // no longer checked this way.
    const std::vector<StayBed> outside = {immunisation(1, "01.03.2024", "02.03.2024"),
                                          discharged(pathology(bed(2, "05.03.2024", "20.03.2024")))};
    // The dates enclose the immunisation bed here, so the missing pathology tag is the one thing
    // left to report.
    const std::vector<StayBed> other_spec = {immunisation(1, "02.03.2024", "03.03.2024"), discharged(bed(2))};
    const std::vector<StayBed> model10 = {immunisation(1, "02.03.2024", "03.03.2024"),
                                          discharged(with(pathology(bed(2)), [](StayBed& b) { b.model_id = 10; }))};
    // Changes the conditions of care of the record alone, not of the beds, which is enough to
    // replace the interval entry 2079 by 2080.
    const Tweak day_stay = [](StayHistory&, StayRecord& rec, RecordState&, Reception&) { rec.usl_ok = 2; };
    const char* further = ": #     2 G2, Кардиология (Cod_Spec=  27); #     3 G3, Кардиология (Cod_Spec=  27)";
    const char* next = "(следущая койка в движении #     2 G2,   27 Кардиология, I21.0, 05.03.2024-20.03.2024)";
    const char* next_other = "(следущая койка в движении #     2 G2,   27 Кардиология, I21.0, 01.03.2024-20.03.2024)";
    run({
        {"immunisation beds less than 25 days apart", three, 1, "202403", "202403",
         {"2079 (#     1 G1, период 01.03.2024-02.03.2024, #     2 G2, период 20.03.2024-21.03.2024)"}},
        {"the same on another bed", three, 2, "202403", "202403", {}},
        {"several immunisation beds in a day stay", three, 1, "202403", "202403", {std::string("2080 ") + further},
         {}, day_stay},
        {"several immunisation beds before March 2024", three, 1, "202402", "202402",
         {std::string("1935 ") + further}},
        {"several immunisation beds before 2023", three, 1, "202212", "202212", {std::string("1828 ") + further}},
        {"one immunisation bed inside its main bed", one, 1, "202402", "202402", {}},
        {"one immunisation bed from March 2024", outside, 1, "202403", "202403", {}},
        {"the next bed does not enclose it", outside, 1, "202402", "202402", {std::string("1936 ") + next}},
        {"the same before 2023", outside, 1, "202212", "202212", {std::string("1829 ") + next}},
        {"the next bed is not of pathology", other_spec, 1, "202402", "202402", {std::string("1937 ") + next_other}},
        {"the next bed of model 10 with the same diagnosis", model10, 1, "202212", "202212",
         {std::string("1830 ") + next_other}},
        {"no next bed", {bed(1), discharged(immunisation(2, "02.03.2024", "03.03.2024"))}, 2, "202402", "202402",
         {"1936 "}},
    });
}

// The checks on the record of the working copy: what they read of it.
const StayHistory* g_stay = nullptr;
// The function takes just the reception and the state, so the stay reaches it through g_stay. The
// pointer must be set before the cases run, and the history it points to must outlive them.
void checks_of_the_record(Reception& r, RecordState& s) { stay_checks(r, s, *g_stay, 1); }

struct StayRecordCases : testing::ControlCases {};

TEST_F(StayRecordCases, ReadTheCurrentRecord) {
    // The record as the cases start from it; a case names the fields it replaces. It matches a
    // reanimation bed of the stay below.
    plain = {{"PURPOSE", "К "}, {"PLACE", "14"}, {"USL_OK", "1"}, {"KSG", "101"}, {"COD_MKB", "I21.0"},
             {"DETAIL", "0"}, {"RSLT", "0"}, {"HMP_ID", "0"}, {"OVER_BASE", "0"}};
    const StayHistory three = assemble_history({rean(bed(1)), rean(bed(2)), discharged(rean(bed(3)))});
    g_stay = &three;
    const std::string counted = "2133 (в движении  3 реанимационные койки (исключены койки доп.оплаты))";
    // The stay is the same in these cases and has three reanimation beds, so an empty result comes
    // from the record or its state: another place or purpose, a dialysis service by field or by
    // tag, or no rule date.
    testing::run_cases(*this, checks_of_the_record,
                       {
                           {"a reanimation bed", 2, "202405", {}, {counted}},
                           {"a dialysis service record", 2, "202405", {{"DETAIL", "3"}}, {}},
                           {"a record of a dialysis service speciality", 2, "202405", {}, {},
                            testing::tags("{DETAIL=3}")},
                           {"another bed", 2, "202405", {{"PLACE", "5"}}, {}},
                           {"a day bed", 2, "202405", {{"PURPOSE", "Д "}}, {}},
                           {"no rule date", 2, "202405", {}, {}, [](RecordState& s) { s.DDATE_END = {}; }},
                       });
    // One high-tech reanimation bed makes the discharge result the deciding value: 1 gives 1692, 5
    // gives nothing.
    const StayHistory single = assemble_history({discharged(ht(rean(bed(1))))});
    g_stay = &single;
    const testing::Fields ht_bed = {{"HMP_ID", "7"}, {"KSG", "0"}, {"RSLT", "1"}};
    testing::run_cases(*this, checks_of_the_record,
                       {
                           {"the record's result", 2, "202404", ht_bed, {"1692 (RSLT= 1)"}},
                           {"an intermediate bed's discharge bed's result", 2, "202404", ht_bed, {},
                            [](RecordState& s) {
                                // The field RSLT still holds 1 here. For an intermediate bed the
                                // check takes the result from the discharge record instead, and
                                // its 5 is accepted.
                                s.intermediate = true;
                                s.discharge.rslt = 5;
                            }},
                       });
    // The histories are locals of this test, so the pointer must not stay set after they are gone.
    g_stay = nullptr;
}

}  // namespace
}  // namespace tarvel::intake
