// The beds of a hospitalisation in memory: the walk from an intermediate bed to its discharge bed, and the
// stay history the later controls read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "intake/controls/hospital.hpp"
#include "platform/text/cp866.hpp"
#include "stay_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

Date dt(const char* s) { return Date::from_text(s); }
// Bed texts are held in CP866, while the literals in this source are UTF-8.
std::string cp(const char* s) { return text::to_cp866(s); }

// A bed of cardiology, I21.0, 10 to 20 March 2024; `RSLT` set for a discharge bed.
StayBed bed(std::uint32_t recno, const char* beg = "10.03.2024", const char* end = "20.03.2024") {
    // The record number also shows up in the bed's identifier: bed 2 appears as "#2 G2" in the
    // expected texts and bed 12 as "G12" in the slots.
    StayBed b = testing::cardiology_bed(recno, beg, end);
    b.spec_typed = 1;
    b.spec_profil = 29;
    b.kpg = 12;
    // Summed by the history and by the case totals, so changing it shifts the expected 23, 13 and
    // 10 below.
    b.bed_stat = 10;
    return b;
}
// A result other than zero is what ends a walk. The outcome, interruption code and care flag are
// filled as well, so that a test can see them copied from this bed.
StayBed discharged(StayBed b, long rslt = 1, long ishod = 1) {
    b.rslt = rslt;
    b.ishod = ishod;
    b.cod_prer = 3;
    b.bed_care = 1;
    return b;
}
StayBed reanimation(StayBed b) {
    b.place = 14;
    b.cod_spec = 48;
    b.spec_name = cp("Реанимация");
    return b;
}
// Changes both speciality and diagnosis, so the bed does not repeat its neighbour and gives no
// 612.
StayBed other(StayBed b, long spec = 31, const char* mkb = "I50.0") {
    b.cod_spec = spec;
    b.cod_mkb = mkb;
    return b;
}
// With these tags the row counts as a service inside the stay and not as a bed: walks step over it
// and the history lists it apart. The bed tagged {KPG=0}{DIAL=2} in SpecialBeds is, by contrast,
// still a bed.
StayBed dialysis(std::uint32_t recno) {
    StayBed b = bed(recno);
    b.spec_tags = "{DETAIL=3}{DIAL=1}";
    b.ksg = 0;
    return b;
}
// Fills the joined text and the split list from one argument, so the two cannot disagree within a
// case.
StayBed onco(StayBed b, const char* medus, long ksg = 101) {
    b.cod_mkb = "C50.1";
    b.medus = medus;
    b.services.clear();
    std::string s = medus;
    // Cuts at each underscore. For "A16.20.032_B01.027.001" the first piece ends at 10, the second
    // runs from 11 to the size 22, and the next start, 23, ends the loop. The comparison is <= so
    // that an empty text still gives one empty piece.
    for (std::size_t at = 0; at <= s.size();) {
        const auto e = std::min(s.find('_', at), s.size());
        b.services.push_back(s.substr(at, e - at));
        at = e + 1;
    }
    b.ksg = ksg;
    return b;
}
// A high-tech bed carries a method number and no КСГ; the zero keeps it out of the КСГ beds of the
// history.
StayBed high_tech(StayBed b) {
    b.hmp_id = 7;
    b.ksg = 0;
    return b;
}
// The rule number is given twice, as a number and inside the text, and nothing here ties them
// together: a caller must pass 24 with "24~...".
StayBed koef(StayBed b, int rule, const char* sl) {
    b.sl_rules = {rule};
    b.sl_koef = sl;
    return b;
}

std::vector<std::string> shown(const std::vector<ErrEntry>& v) {
    std::vector<std::string> out;
    for (const ErrEntry& e : v) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
    return out;
}

struct WalkCase {
    const char* name;
    std::vector<StayBed> stay;
    YearMonth period;
    bool onco;
    std::vector<std::uint32_t> extra;  // beds recognised as extra-payment beds
    std::uint32_t discharge;           // record number of the discharge bed, 0 when none
    // Two separate lists, so an entry that lands in the wrong one fails the case.
    std::vector<std::string> next_bed, coefficients;
};

// Every case starts at the first bed. The walk compares that bed with the next one that is neither
// a dialysis service nor an extra-payment bed, then goes on to the first bed with a result,
// gathering coefficient entries on the way. Without such a bed the discharge stays empty, with
// record number 0.
TEST(DischargeWalk, TableOfStays) {
    // A next bed has to start on the day the current one ends: 10.03 to 10.03 passes, 09.03 to
    // 11.03 gives 212. Equal speciality and diagnosis add 612, except between two reanimation beds
    // or, from May 2024, two high-tech beds. In oncology, with a КСГ on both beds, the services
    // decide instead: the same set in any order gives 1584, another set gives nothing. If one of
    // the beds has no КСГ, 612 applies again.
    const std::vector<WalkCase> cases = {
        {"a transfer to another department",
         {bed(1, "01.03.2024", "10.03.2024"), discharged(other(bed(2, "10.03.2024", "20.03.2024")))},
         "202403", false, {}, 2, {}, {}},
        {"same speciality and diagnosis on the next bed",
         {bed(1, "01.03.2024", "10.03.2024"), discharged(bed(2, "10.03.2024", "20.03.2024"))},
         "202403", false, {}, 2, {"612 "}, {}},
        {"two reanimation beds of the same speciality and diagnosis",
         {reanimation(bed(1, "01.03.2024", "05.03.2024")), reanimation(bed(2, "05.03.2024", "08.03.2024")),
          discharged(other(bed(3, "08.03.2024", "20.03.2024")))},
         "202403", false, {}, 3, {}, {}},
        {"reanimation and back: only the next bed is compared",
         {bed(1, "01.03.2024", "05.03.2024"), reanimation(bed(2, "05.03.2024", "08.03.2024")),
          discharged(bed(3, "08.03.2024", "20.03.2024"))},
         "202403", false, {}, 3, {}, {}},
        {"a gap before the next bed",
         {bed(1, "01.03.2024", "09.03.2024"), discharged(other(bed(2, "11.03.2024", "20.03.2024")))},
         "202403", false, {}, 2, {"212 (на следующей койке дата начала лечения 11.03.2024)"}, {}},
        {"a gap and the same bed again",
         {bed(1, "01.03.2024", "09.03.2024"), discharged(bed(2, "11.03.2024", "20.03.2024"))},
         "202403", false, {}, 2, {"212 (на следующей койке дата начала лечения 11.03.2024)", "612 "}, {}},
        {"no discharge bed in the stay",
         {bed(1, "01.03.2024", "10.03.2024"), other(bed(2, "10.03.2024", "20.03.2024"))},
         "202403", false, {}, 0, {}, {}},
        {"dialysis services are passed over",
         {bed(1, "01.03.2024", "10.03.2024"), dialysis(5), discharged(other(bed(2, "10.03.2024", "20.03.2024")))},
         "202403", false, {}, 2, {}, {}},
        {"an extra-payment bed is not the next bed",
         {other(bed(1, "01.03.2024", "10.03.2024")), bed(2, "03.03.2024", "05.03.2024"),
          discharged(bed(3, "10.03.2024", "20.03.2024"))},
         "202403", false, {2}, 3, {}, {}},
        {"oncology: the same services on both КСГ beds",
         {onco(bed(1, "01.03.2024", "10.03.2024"), "A16.20.032_B01.027.001"),
          discharged(onco(bed(2, "10.03.2024", "20.03.2024"), "B01.027.001_A16.20.032"))},
         "202403", true, {}, 2,
         {"1584 (на текущей койке  MEDUS_ID='A16.20.032_B01.027.001', на следующей койке "
          "MEDUS_ID='B01.027.001_A16.20.032')"},
         {}},
        {"oncology: other services",
         {onco(bed(1, "01.03.2024", "10.03.2024"), "A16.20.032"),
          discharged(onco(bed(2, "10.03.2024", "20.03.2024"), "A16.20.033"))},
         "202403", true, {}, 2, {}, {}},
        {"oncology: a bed without a КСГ",
         {onco(bed(1, "01.03.2024", "10.03.2024"), "A16.20.032"),
          discharged(onco(bed(2, "10.03.2024", "20.03.2024"), "A16.20.032", 0))},
         "202403", true, {}, 2, {"612 "}, {}},
        {"two high-tech beds from May 2024",
         {high_tech(bed(1, "01.03.2024", "10.03.2024")), discharged(high_tech(bed(2, "10.03.2024", "20.03.2024")))},
         "202405", false, {}, 2, {}, {}},
        {"two high-tech beds before May 2024",
         {high_tech(bed(1, "01.03.2024", "10.03.2024")), discharged(high_tech(bed(2, "10.03.2024", "20.03.2024")))},
         "202404", false, {}, 2, {"612 "}, {}},
        {"the same rule-24 coefficient on a bed before the discharge bed",
         {koef(bed(1, "01.03.2024", "05.03.2024"), 24, "24~1.1"),
          koef(other(bed(2, "05.03.2024", "10.03.2024")), 24, "24~1.1 "),
          discharged(bed(3, "10.03.2024", "20.03.2024"))},
         "202403", false, {}, 3, {}, {"1922 (SL_KOEF=24~1.1, на койке #2 G2 SL_KOEF=24~1.1)"}},
        {"a rule-24 coefficient on the discharge bed only",
         {koef(bed(1, "01.03.2024", "05.03.2024"), 24, "24~1.1"),
          koef(discharged(other(bed(2, "05.03.2024", "20.03.2024"))), 24, "24~1.1")},
         "202403", false, {}, 2, {}, {}},
        {"rule 26 from February 2023",
         {koef(bed(1, "01.02.2023", "05.02.2023"), 26, "26~1.2"),
          koef(other(bed(2, "05.02.2023", "10.02.2023")), 26, "26~1.2"),
          discharged(bed(3, "10.02.2023", "20.02.2023"))},
         "202302", false, {}, 3, {}, {"1953 (SL_KOEF=26~1.2, на койке #2 G2 SL_KOEF=26~1.2)"}},
        {"a rule-26 bed after a rule-24 bed is still remembered",
         {koef(bed(1, "01.02.2023", "03.02.2023"), 26, "26~1.2"),
          koef(other(bed(2, "03.02.2023", "05.02.2023")), 24, "24~1.1"),
          koef(other(bed(3, "05.02.2023", "10.02.2023"), 32), 26, "26~1.2"),
          discharged(bed(4, "10.02.2023", "20.02.2023"))},
         "202302", false, {}, 4, {}, {"1953 (SL_KOEF=26~1.2, на койке #3 G3 SL_KOEF=26~1.2)"}},
        {"rule 26 in January 2023",
         {koef(bed(1, "01.01.2023", "05.01.2023"), 26, "26~1.2"),
          koef(other(bed(2, "05.01.2023", "10.01.2023")), 26, "26~1.2"),
          discharged(bed(3, "10.01.2023", "20.01.2023"))},
         "202301", false, {}, 3, {}, {}},
    };
    // Coefficient cases compare the first bed with later beds before the discharge bed, whose own
    // coefficient does not count. Trailing blanks are ignored, so "24~1.1 " equals "24~1.1". Rule
    // 26 is compared in 202302 but not in 202301. A bed with another rule in between does not
    // break the match: beds 1 and 3 still meet across bed 2.
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> asked;
        // The callback answers from the case's own list and not from the real detector, so the
        // walk is tested apart from extra_payment(). It also notes each bed it is asked about.
        const DischargeWalk w = walk_to_discharge(c.stay, 0, c.period, c.onco, [&](const StayBed& b) {
            asked.push_back(b.recno);
            return std::find(c.extra.begin(), c.extra.end(), b.recno) != c.extra.end();
        });
        EXPECT_EQ(w.discharge.recno, c.discharge);
        // The flag has to agree with the record number: it is set exactly when a discharge bed was
        // found.
        EXPECT_EQ(w.discharge.given, c.discharge != 0);
        EXPECT_EQ(shown(w.next_bed), c.next_bed);
        EXPECT_EQ(shown(w.coefficients), c.coefficients);
        // Number 5 is kept for the dialysis row in this table. A service must be skipped before
        // the callback is asked, so its number may not turn up in the list.
        EXPECT_TRUE(std::find(asked.begin(), asked.end(), 5u) == asked.end()) << "a dialysis service was asked";
    }
}

// Result 2 and outcome 3 differ from the defaults of discharged(), which shows that the values
// come from this bed.
TEST(DischargeWalk, TakesTheDischargeBedsValues) {
    const std::vector<StayBed> stay = {bed(1, "01.03.2024", "10.03.2024"),
                                       discharged(other(bed(2, "10.03.2024", "20.03.2024")), 2, 3)};
    const DischargeWalk w = walk_to_discharge(stay, 0, "202403", false, [](const StayBed&) { return false; });
    // The position is optional, so the test stops here before reading it if the walk found
    // nothing.
    ASSERT_TRUE(w.at);
    // A zero-based index into the stay, not a record number: the discharge bed is record 2 at
    // index 1.
    EXPECT_EQ(*w.at, 1u);
    EXPECT_EQ(w.discharge.date_end, dt("20.03.2024"));
    EXPECT_EQ(w.discharge.rslt, 2);
    EXPECT_EQ(w.discharge.ishod, 3);
    EXPECT_EQ(w.discharge.cod_prer, 3);
    EXPECT_TRUE(w.discharge.bed_care);

    // The stay is a temporary that is gone after this statement, so the values read below must be
    // the walk's own and not references into it.
    const DischargeWalk none = walk_to_discharge(std::vector<StayBed>{bed(1)}, 0, "202403", false,
                                                 [](const StayBed&) { return false; });
    EXPECT_FALSE(none.at);
    EXPECT_TRUE(none.discharge.date_end.empty());
}

// The field named by the argument sits at index 19 of the list. From January 2025 the list grows
// from 32 to 33 names, with SOC added at the end, so the earlier positions do not move.
TEST(DischargeWalk, ComparedFieldsFollowTheMonth) {
    const auto before = discharge_fields("202412", "S_TIP");
    const auto after = discharge_fields("202501", "S_TIP");
    EXPECT_EQ(before.size(), 32u);
    EXPECT_EQ(before[19], "S_TIP");
    EXPECT_EQ(after.size(), 33u);
    EXPECT_EQ(after.back(), "SOC");
}

// A stay with a transfer through reanimation, a dialysis service and a discharge bed.
std::vector<StayBed> transfer_through_reanimation() {
    StayBed first = bed(10, "01.03.2024", "05.03.2024");
    first.bed_rean = 0;
    StayBed rean = reanimation(bed(11, "05.03.2024", "08.03.2024"));
    rean.bed_rean = 3;
    // Differs from the 10 days of the other beds, so the total of 10 + 3 + 10 = 23 shows both that
    // this bed is included and that the dialysis row is not.
    rean.bed_stat = 3;
    rean.spec_tags = "{REANIM=1}";
    StayBed last = discharged(other(bed(12, "08.03.2024", "20.03.2024")));
    last.ksg_num2 = "st36.999";
    last.spec_tags = "{OVER_BASE=3}";
    // Only blanks, and the speciality has no BEREM tag, so the history must find no mother's bed.
    last.vnov_m = "  ";
    // The service stands third, before the discharge bed. That makes a bed's ordinal differ from
    // its place in the stay.
    return {first, rean, dialysis(13), last};
}

// Four rows go in and three beds come out, because the dialysis row is moved to the services.
TEST(StayHistory, AssemblesBedsOfAHospitalisation) {
    const StayHistory h = assemble_history(transfer_through_reanimation());
    EXPECT_EQ(h.beds, 3);
    EXPECT_EQ(h.reanimation, 1);
    EXPECT_EQ(h.bed_stat, 23);
    EXPECT_EQ(h.bed_rean, 3);
    EXPECT_EQ(h.start, dt("01.03.2024"));
    ASSERT_EQ(h.services.size(), 1u);
    // Services are kept as zero-based positions in the stay; the row itself has record number 13.
    EXPECT_EQ(h.services[0], 2u);
    ASSERT_TRUE(h.last_bed);
    EXPECT_EQ(h.last_bed->recno, 12u);
    EXPECT_EQ(h.last_bed->cod_spec, 31);
    // The bed's {OVER_BASE=3} tag puts its record number into this list.
    EXPECT_EQ(h.last_bed->over_base3, std::vector<std::uint32_t>{12});
    ASSERT_EQ(h.ksg_beds.size(), 3u);
    // The ordinal counts beds only: the discharge bed is fourth in the stay but has ordinal 3.
    EXPECT_EQ(h.ksg_beds[2].ordinal, 3);
    ASSERT_EQ(h.all_beds.size(), 3u);
    EXPECT_EQ(h.all_beds[1].place, 14);
    EXPECT_EQ(h.all_beds[2].over_base, 3);
    EXPECT_FALSE(h.mother);
}

TEST(StayHistory, SpecialBeds) {
    // Every bed a reanimation bed: no last bed.
    const StayHistory all_rean = assemble_history({reanimation(bed(1)), discharged(reanimation(bed(2)))});
    // Even a discharge bed does not become the last bed when it is a reanimation bed.
    EXPECT_FALSE(all_rean.last_bed);
    EXPECT_EQ(all_rean.reanimation, 2);
    // A first extra-payment bed starts the stay at its main bed.
    const StayHistory extra =
        assemble_history({bed(1, "05.03.2024", "07.03.2024"), discharged(bed(2, "01.03.2024", "20.03.2024"))},
                         dt("01.03.2024"));
    // The first bed starts on 05.03.2024; the earlier date passed as second argument takes its
    // place.
    EXPECT_EQ(extra.start, dt("01.03.2024"));
    // A high-tech bed is not a КСГ bed; a dialysis bed gives the stay its dialysis speciality.
    StayBed dial = other(bed(3), 77);
    dial.spec_tags = "{KPG=0}{DIAL=2}";
    const StayHistory ht = assemble_history({high_tech(bed(1)), dial, discharged(bed(2))});
    // Two of the three beds drop out, the high-tech one without a КСГ and the one tagged {KPG=0}.
    // Only the discharge bed is left.
    EXPECT_EQ(ht.ksg_beds.size(), 1u);
    EXPECT_EQ(ht.dial_spec, 77);
    EXPECT_EQ(ht.all_beds[1].dial_kind, 2);
    ASSERT_TRUE(ht.last_bed);
    // The last bed carries the record numbers of the high-tech beds of its stay.
    EXPECT_EQ(ht.last_bed->high_tech, std::vector<std::uint32_t>{1});
    // The mother's bed: the first bed with `VNOV_M` in a pregnancy speciality.
    StayBed mother = discharged(bed(4));
    mother.spec_tags = "{BEREM=1}";
    mother.vnov_m = " 3200 ";
    const StayHistory m = assemble_history({mother});
    ASSERT_TRUE(m.mother);
    EXPECT_EQ(m.mother->recno, 4u);
    // The value is stored trimmed: " 3200 " becomes "3200".
    EXPECT_EQ(m.mother->vnov_m, "3200");
}

// Slots are read by position and count from 1, while the vectors of the history count from 0. The
// lengths checked here, 19 slots, 24 values for a bed and 27 for a КСГ bed, are part of the
// layout: inserting a value in the middle shifts the reads of everything after it.
TEST(StayHistory, SlotsAsTheControlsReadThem) {
    auto stay = transfer_through_reanimation();
    stay[0].vid_hmp = "14.00.001";
    const Value v = assemble_history(stay).slots();
    ASSERT_EQ(v.len(), 19u);
    EXPECT_EQ(v.at(6).num().to_int(), 3);
    EXPECT_EQ(v.at(11).num().to_int(), 1);
    // The sum of bed days, 10 + 3 + 10, at the slot where it is read.
    EXPECT_EQ(v.at(10).num().to_int(), 23);
    EXPECT_EQ(v.at(18).num().to_int(), 3);
    EXPECT_EQ(v.at(12).date(), dt("01.03.2024"));
    EXPECT_EQ(v.at(2).at(5).num().to_int(), 12);
    EXPECT_EQ(v.at(2).at(16).len(), 1u);
    EXPECT_EQ(v.at(16).len(), 0u);
    const Value beds = v.at(19);
    ASSERT_EQ(beds.len(), 3u);
    EXPECT_EQ(beds.at(2).len(), 24u);
    // Row 2 is the reanimation bed, known by its record number 11 and place 14.
    EXPECT_EQ(beds.at(2).at(1).num().to_int(), 11);
    EXPECT_EQ(beds.at(2).at(11).num().to_int(), 14);
    EXPECT_EQ(beds.at(3).at(10).num().to_int(), 3);
    EXPECT_EQ(beds.at(3).at(8).text(), "G12");
    EXPECT_EQ(beds.at(1).at(23).text(), "14.00.001");  // the kind of high-tech care stays a text code
    const Value ksg = v.at(17);
    ASSERT_EQ(ksg.len(), 3u);
    EXPECT_EQ(ksg.at(1).len(), 27u);
    EXPECT_EQ(ksg.at(1).at(2).num().to_int(), 10);
    EXPECT_EQ(ksg.at(1).at(6).num().to_int(), 101);
    // What the grouper, the diagnoses and the links read of a КСГ bed: its `GUID1`, diagnosis and number.
    EXPECT_EQ(ksg.at(3).at(11).text(), "G12");
    EXPECT_EQ(ksg.at(3).at(14).text(), "I50.0");
    EXPECT_EQ(ksg.at(3).at(22).text(), "st36.999");
    EXPECT_EQ(ksg.at(3).at(1).num().to_int(), 3);
}

}  // namespace
}  // namespace tarvel::intake

namespace tarvel::intake {
namespace {

// A main bed of pathology of pregnancy, 01 to 20 March 2024, and an extra bed inside it.
StayBed pathology_bed(std::uint32_t recno) {
    // The dates enclose 5 to 6 March, the days of the extra beds below, and the end is later than
    // theirs, as a main bed requires.
    StayBed b = discharged(bed(recno, "01.03.2024", "20.03.2024"));
    b.cod_spec = 60;
    b.spec_tags = "{PATHOLOGY=1}";
    b.cod_mkb = "O24.4";
    // Secondary diagnoses are joined with an underscore; Z25.8 is the one an immunisation bed
    // looks for here.
    b.cod_mkb1 = "Z25.8_O99.0";
    b.model_id = 11;
    return b;
}
// Agrees with pathology_bed() in speciality, diagnosis and model, so the pair matches as it stands
// and a failing case needs to change only one field.
StayBed immunisation_bed(std::uint32_t recno) {
    StayBed b = bed(recno, "05.03.2024", "06.03.2024");
    b.cod_spec = 60;
    b.cod_mkb = "O24.4";
    b.cod_mkb1 = "Z25.8";
    b.ksg_num2 = "st36.025";
    b.model_id = 11;
    return b;
}
// The group number is a parameter because st36.013 and st36.014 both count as drug beds, and a
// case needs two different ones in one stay.
StayBed drug_bed(std::uint32_t recno, const char* num2 = "st36.013") {
    StayBed b = bed(recno, "05.03.2024", "06.03.2024");
    b.cod_mkb = "C50.1";
    b.ksg_num2 = num2;
    return b;
}
// Has both the implant tag on its group and an implant service. Its diagnosis M16.1 is not on
// pathology_bed(), so a matching case has to add it there.
StayBed implant_bed(std::uint32_t recno) {
    StayBed b = bed(recno, "05.03.2024", "06.03.2024");
    b.cod_mkb = "M16.1";
    b.ksg_tags = "{IMPLANT=1}";
    b.implant_service = true;
    return b;
}
// Takes the bed by value, changes the copy and returns it, which lets a case alter one field
// inside its initialiser.
template <class F>
StayBed with(StayBed b, F change) {
    change(b);
    return b;
}

struct ExtraCase {
    const char* name;
    std::vector<StayBed> stay;
    YearMonth period;
    int kind;                // 0 when the first bed is no extra-payment bed
    // Zero by default, so cases without an extra-payment bed leave it out.
    std::uint32_t main = 0;  // its main bed
};

// The first bed of each stay is tested for three kinds: 1 immunisation, 2 drug therapy, 3 implant.
// A later bed has to fit as its main bed, and a near miss in a single field must give no result at
// all.
TEST(ExtraPaymentBeds, TableOfDetectors) {
    // Several rows differ only in the month. A second immunisation bed is passed over in 202403,
    // while in 202402 it is taken as the next bed and does not fit. For drug beds the same change
    // lies between 202212 and 202301. An implant diagnosis found only in COD_MKB2 counts in 202312
    // and no longer in 202401. A main bed that ends on the same day, 06.03.2024, is refused, and
    // one lying behind a discharge bed is not reached.
    const std::vector<ExtraCase> cases = {
        {"immunisation inside its pathology bed", {immunisation_bed(1), pathology_bed(2)}, "202403", 1, 2},
        {"immunisation: a dialysis service between", {immunisation_bed(1), dialysis(5), pathology_bed(2)}, "202403", 1,
         2},
        {"immunisation: no Z25.8 on the main bed",
         {immunisation_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_mkb1 = "O99.0"; })}, "202403", 0},
        {"immunisation: the main bed ends with it",
         {immunisation_bed(1), with(pathology_bed(2), [](StayBed& b) { b.date_end = dt("06.03.2024"); })}, "202403",
         0},
        {"immunisation: another speciality",
         {immunisation_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_spec = 61; })}, "202403", 0},
        {"immunisation: the speciality is not of pathology",
         {immunisation_bed(1), with(pathology_bed(2), [](StayBed& b) { b.spec_tags.clear(); })}, "202403", 0},
        {"immunisation: a second immunisation bed is passed over from March 2024",
         {immunisation_bed(1), immunisation_bed(3), pathology_bed(2)}, "202403", 1, 2},
        {"immunisation: before March 2024 the next КСГ bed decides",
         {immunisation_bed(1), immunisation_bed(3), pathology_bed(2)}, "202402", 0},
        {"immunisation: model 10 needs another diagnosis",
         {with(immunisation_bed(1), [](StayBed& b) { b.ksg_num2 = "st36.016"; b.model_id = 10; }),
          with(pathology_bed(2), [](StayBed& b) { b.model_id = 10; b.cod_mkb = "O23.0"; })},
         "202403", 1, 2},
        {"immunisation: a high-tech main bed of pathology",
         {immunisation_bed(1),
          with(pathology_bed(2), [](StayBed& b) { b.spec_tags.clear(); b.hmp_id = 9; b.ksg = 0; b.hmp_p17 = 8; })},
         "202403", 1, 2},
        {"drug therapy inside its main bed", {drug_bed(1), other(pathology_bed(2), 27, "C50.1")}, "202403", 2, 2},
        {"drug therapy: the next bed has no КСГ",
         {drug_bed(1), with(pathology_bed(2), [](StayBed& b) { b.ksg = 0; })}, "202403", 0},
        {"drug therapy: a second drug bed is passed over from 2023",
         {drug_bed(1), drug_bed(3, "st36.014"), pathology_bed(2)}, "202301", 2, 2},
        {"drug therapy: before 2023 the second drug bed decides",
         {drug_bed(1), drug_bed(3, "st36.014"), pathology_bed(2)}, "202212", 0},
        {"implant inside a bed with its diagnosis among the secondary ones",
         {implant_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_mkb1 = "M16.1"; })}, "202403", 3, 2},
        {"implant: the diagnosis only in COD_MKB2 before 2024",
         {implant_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_mkb1.clear(); b.cod_mkb2 = "M16.1"; })},
         "202312", 3, 2},
        {"implant: the diagnosis only in COD_MKB2 from 2024",
         {implant_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_mkb1.clear(); b.cod_mkb2 = "M16.1"; })},
         "202401", 0},
        {"implant: the main bed has an implant service too",
         {implant_bed(1), with(pathology_bed(2), [](StayBed& b) { b.cod_mkb1 = "M16.1"; b.implant_service = true; })},
         "202403", 0},
        {"the walk ends at the discharge bed",
         {drug_bed(1), discharged(drug_bed(3, "st36.014")), pathology_bed(2)}, "202403", 0},
    };
    for (const ExtraCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = extra_payment(c.stay, 0, c.period);
        // A wrong answer here ends the whole test, since the fields below can only be read when
        // there is a result.
        ASSERT_EQ(e.has_value(), c.kind != 0);
        if (!e) continue;
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->main, c.main);
        // The result describes the extra bed itself, with its own dates and group; the main bed
        // appears only as a record number.
        EXPECT_EQ(e->recno, c.stay[0].recno);
        EXPECT_EQ(e->date_beg, c.stay[0].date_beg);
        EXPECT_EQ(e->ksg_num2, c.stay[0].ksg_num2);
    }
}

}  // namespace
}  // namespace tarvel::intake

namespace tarvel::intake {
namespace {

struct HospCase {
    const char* name;
    std::vector<StayBed> stay;  // one stay key in the stay order
    std::size_t current;
    YearMonth period;
    // Positions of a half-open range: begin 2 and end 5 cover indices 2, 3 and 4.
    std::size_t begin, end;
    // A record number, not a position. In these stays it belongs to the bed at the end of the
    // range, such as 3 for beds 7 and 3.
    std::uint32_t first;
    long counted;
};

// The range must be the same from whichever of its rows the search starts, a dialysis service
// included. A discharge bed closes a hospitalisation, and the next row opens another one.
TEST(Hospitalisations, TableOfStayKeys) {
    // Two hospitalisations of one key: beds 7 and 3 end with discharge bed 3, beds 9 and 4 with 4.
    const std::vector<StayBed> two = {bed(7), discharged(bed(3)), bed(9), dialysis(12), discharged(bed(4))};
    StayBed kpg0 = bed(5);
    // The bed keeps its group number but is not counted: the tag alone excludes it.
    kpg0.spec_tags = "{KPG=0}";
    // Kind 8 is the high-tech bed that counts from March 2024. With the discharge bed it makes 2
    // in 202403; in 202402 only the discharge bed is left, giving 1.
    StayBed ht8 = with(high_tech(bed(6)), [](StayBed& b) { b.hmp_p17 = 8; });
    const std::vector<HospCase> cases = {
        {"the first hospitalisation from its intermediate bed", two, 0, "202403", 0, 2, 3, 2},
        {"the first hospitalisation from its discharge bed", two, 1, "202403", 0, 2, 3, 2},
        {"the second one from its dialysis service", two, 3, "202403", 2, 5, 4, 2},
        {"the second one from its discharge bed", two, 4, "202403", 2, 5, 4, 2},
        {"in January 2022 the count runs to the end of the key", two, 0, "202201", 0, 2, 3, 4},
        {"no discharge bed: up to the end of the key", {bed(2), bed(1)}, 1, "202403", 0, 2, 1, 2},
        {"beds without a КСГ group and high-tech beds of other kinds are not counted",
         {kpg0, high_tech(bed(8)), ht8, discharged(bed(2))}, 0, "202403", 0, 4, 2, 2},
        {"before March 2024 no high-tech bed is counted", {kpg0, ht8, discharged(bed(2))}, 0, "202402", 0, 3, 2, 1},
    };
    for (const HospCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The count can reach past the range. For 202201 the range is still 0 to 2, but beds 7, 3,
        // 9 and 4 give 4; the dialysis row is left out in either month.
        const Hospitalisation h = find_hospitalisation(c.stay, c.current, c.period);
        EXPECT_EQ(h.begin, c.begin);
        EXPECT_EQ(h.end, c.end);
        EXPECT_EQ(h.first, c.first);
        EXPECT_EQ(h.counted, c.counted);
    }
}

// Adding the same extra bed twice must leave one row, so a repeated detection does no harm.
TEST(Hospitalisations, ExtraBedsListedOnce) {
    const std::vector<StayBed> stay = {immunisation_bed(1), pathology_bed(2)};
    const auto e = extra_payment(stay, 0, "202403");
    ASSERT_TRUE(e);
    Value list = Value::array();
    add_extra(list, *e);
    add_extra(list, *e);
    ASSERT_EQ(list.len(), 1u);
    EXPECT_TRUE(listed_extra(list, 1));
    // The list is searched by the extra bed, not by its main bed, although the row holds both
    // numbers.
    EXPECT_FALSE(listed_extra(list, 2));
    const Value row = list.at(1);
    ASSERT_EQ(row.len(), 7u);
    // The main bed's number stands before the extra bed's own, which follows as value 3.
    EXPECT_EQ(row.at(2).num().to_int(), 2);
    EXPECT_EQ(row.at(3).num().to_int(), 1);
    EXPECT_EQ(row.at(4).text(), "G1");
    EXPECT_EQ(row.at(6).date(), dt("06.03.2024"));
    EXPECT_EQ(row.at(7).text(), "st36.025");
}

// Sums the КСГ beds that share a case number and gives a pair, all bed days first and reanimation
// days second.
TEST(Hospitalisations, BedDaysOfACase) {
    std::vector<StayBed> beds = transfer_through_reanimation();
    StayHistory h = assemble_history(beds);
    // Case numbers are set by hand on the assembled history, splitting the stay into beds 10 and
    // 11 against bed 12.
    h.ksg_beds[0].id_sluch = 1;
    h.ksg_beds[1].id_sluch = 1;
    h.ksg_beds[2].id_sluch = 2;
    // Case 1 adds 10 + 3 days, of which 0 + 3 in reanimation. The outer parentheses keep the comma
    // of the pair type from splitting the macro's arguments.
    EXPECT_EQ(FBED_SLUCH(h, 1), (std::pair<long, long>{13, 3}));
    EXPECT_EQ(FBED_SLUCH(h, 2), (std::pair<long, long>{10, 0}));
    // No bed has case number 3, and the answer is a pair of zeros.
    EXPECT_EQ(FBED_SLUCH(h, 3), (std::pair<long, long>{0, 0}));
}

}  // namespace
}  // namespace tarvel::intake
