// The dispensary case as a whole: judged by type, stage, month and refusal against its programme, the choice
// of how it is paid, and the sums of a paid case.
#include <gtest/gtest.h>

#include "intake/controls/disp_case.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// Dates are written as day.month.year.
Date dt(const char* s) { return Date::from_text(s); }
// The comments and notes of a verdict are in cp866, the literals of the tests in UTF-8.
std::string u8(const std::string& s) { return text::to_utf8(s); }

// An examination of a case: speciality, date, refusal, tariff.
struct E {
    long spec;
    const char* date;
    long p_otk = 0;
    // Kept as text and read by Num::val, so that an amount such as 333.33 does not pass through a
    // binary fraction.
    const char* tarif = "0";
    // With DETAIL 1 an examination can take a share of the money; the tests of the sums use 2 for
    // one that gets none.
    long detail = 1;
};

// The programme of the tests: the concluding therapist 2346 and the required 2361 among seven examinations of
// volume 1.
std::vector<ProgrammeEntry> programme(long stage = 1) {
    std::vector<ProgrammeEntry> p;
    // Seven entries of volume 1 make the percentages of the tests: five done are 5 / 7 = 71.43%,
    // six are 85.71%.
    for (long s : {2346L, 2361L, 2401L, 2402L, 2403L, 2404L, 2405L}) {
        ProgrammeEntry e;
        e.specs = {s};
        // The name is quoted in the comments and notes that VolumeAndNotesComments compares, so a
        // change here changes those texts.
        e.name = "Осмотр "_cp + std::to_string(s);
        e.required = s == 2346 || s == 2361;
        e.concluding = s == 2346;
        e.stage = stage;
        e.vol = 1;
        p.push_back(e);
    }
    return p;
}

// Builds a case that agrees with itself, so that a test breaks one thing at a time. The start, the
// conclusion and the summary's dates are worked out from the examinations once, here: a test that
// changes dates afterwards must also change whatever depends on them.
DispCase make(long type, long stage, const char* month, std::vector<E> exams, const char* summary_tarif = "1000",
              long summary_p_otk = 0, bool with_programme = true) {
    DispCase c;
    c.type = type;
    c.stage = stage;
    c.reporting = c.rule = YearMonth::parse(month);
    // The flag follows the month of the rules and has to be set here, as the tests give the case
    // to judge_case directly.
    c.vipis_from_202404 = c.rule >= "202404"_ym;
    // Days are numbered from Sunday as 1 to Saturday as 7.
    c.weekend = [](Date d) { return d.dow() == 1 || d.dow() == 7; };
    if (with_programme) c.programme = programme(stage);
    DispRecord s;
    // Examinations are numbered from 1, so 100 always means the summary in the expected codes.
    s.recno = 100;
    s.tarif = Num::val(summary_tarif);
    s.p_otk = summary_p_otk;
    s.rslt = 17;
    s.spec = 9001;
    c.summary = s;
    std::uint32_t no = 1;
    for (const auto& x : exams) {
        DispRecord e;
        e.recno = no++;
        e.spec = x.spec;
        e.date = dt(x.date);
        e.p_otk = x.p_otk;
        e.tarif = Num::val(x.tarif);
        e.detail = x.detail;
        e.concluding = x.spec == 2346;
        e.guid1 = std::to_string(e.recno);
        // The same doctor as on the summary below, so the comparison of staff finds no difference
        // unless a test changes one side.
        e.iddoct = "123";
        c.exams.push_back(e);
        // The earliest date becomes the start; the first examination always sets it, because start
        // is still empty.
        if (c.start.empty() || e.date < c.start) c.start = e.date;
        // Without 2346 among the examinations the conclusion stays empty, which is the case that
        // expects 436.
        if (e.concluding) c.concluding = e.date;
    }
    c.summary->iddoct = "123";
    // With no examinations these dates stay empty, and a test of a summary alone has to set them
    // itself.
    c.summary->date_beg = c.summary->date_post = c.start;
    c.summary->date_end = c.summary->date_vipis = c.concluding;
    return c;
}

// All seven done on weekdays of March 2024, the therapist last.
std::vector<E> full(long refused_spec = 0, const char* tarif = "0") {
    // The order gives the record numbers used in the expected codes: 2361 is 1, 2401 is 2, and so
    // on to the therapist 2346 as 7. The examination named by refused_spec gets P_OTK 1; the
    // default 0 matches none.
    std::vector<E> v;
    for (long s : {2361L, 2401L, 2402L, 2403L, 2404L, 2405L})
        v.push_back({s, "04.03.2024", s == refused_spec ? 1L : 0L, tarif});
    v.push_back({2346, "05.03.2024", 0, tarif});
    return v;
}
// Takes the last n of the full list, so the concluding therapist stays and 2361 is the first to
// drop out: first(5) lacks 2361 and 2401, first(2) is 2405 and 2346. The iterator arithmetic needs
// n to be at most 7.
std::vector<E> first(std::size_t n) {
    auto v = full();
    std::vector<E> out(v.end() - static_cast<long>(n), v.end());
    return out;
}

using Codes = std::vector<std::pair<std::uint32_t, int>>;

// Each case is built by make and judged once; the verdict has to match in its codes, the way of
// payment and the records whose tariff is checked. Most cases differ from a complete one in a
// single point, and pairs with another month show where a rule changes: tariffs on the
// examinations give 425 on each in 202401, but in 202502 it is the summary's tariff that is
// refused, with 2218.
TEST(DispCase, JudgedByTypeStageMonthAndRefusal) {
    struct Case {
        const char* what;
        DispCase c;
        Payment payment;
        // Record number and code, in any order, as both sides are sorted before they are compared.
        Codes codes;
        // Compared as it stands, so the order counts: minors with a refusal expect 2 first, the
        // refused examination, and then the others.
        std::vector<std::uint32_t> checked;
    } cases[] = {
        {"adult stage 1 complete: the summary's tariff", make(1, 1, "202401", full()), Payment::payable, {}, {100}},
        {"presented 5 of 7", make(1, 1, "202401", first(5)), Payment::rejected, {{100, 444}, {100, 979}}, {}},
        {"preventive examination, 5 of 7", make(3, 1, "202401", first(5)), Payment::rejected, {{100, 444}, {100, 1441}}, {}},
        {"refusal of an optional one: 6 of 7 performed", make(1, 1, "202401", full(2401)), Payment::payable, {}, {100}},
        {"refused requirement: not paid, the tariff refused", make(1, 1, "202401", full(2361)), Payment::unpaid,
         {{100, 983}, {100, 1023}, {1, 1023}, {2, 1023}, {3, 1023}, {4, 1023}, {5, 1023}, {6, 1023}, {7, 1023}}, {}},
        {"from 202502 per examination: the summary's tariff refused", make(1, 1, "202502", full(0, "300")),
         Payment::payable, {{100, 2218}}, {1, 2, 3, 4, 5, 6, 7}},
        {"before 202502 an examination's tariff refused", make(1, 1, "202401", full(0, "300")), Payment::payable,
         {{1, 425}, {2, 425}, {3, 425}, {4, 425}, {5, 425}, {6, 425}, {7, 425}}, {100}},
        {"summary alone, refusal of the whole programme, P_OTK 0", make(1, 1, "202401", {}, "0", 0),
         Payment::rejected, {{100, 434}}, {}},
        {"examinations without a summary", [] { auto c = make(3, 1, "202401", first(2)); c.summary.reset(); return c; }(),
         Payment::rejected, {{1, 579}, {2, 579}}, {}},
        {"summary refused with examinations", make(1, 1, "202401", full(), "1000", 1), Payment::rejected,
         {{100, 973}}, {}},
        {"minors, every examination refused", make(4, 1, "202401", {{2401, "04.03.2024", 1}, {2346, "05.03.2024", 1}}),
         Payment::rejected, {{100, 1087}}, {}},
        {"no concluding examination", make(1, 1, "202401", {{2401, "04.03.2024"}}), Payment::rejected, {{100, 436}}, {}},
        {"type 10 from 202404 without a start", [] { auto c = make(10, 1, "202405", full()); c.start = Date(); return c; }(),
         Payment::rejected, {{100, 2116}}, {}},
        {"type 10 from 202404, volume not all performed", make(10, 1, "202405", full(2401)), Payment::rejected,
         {{100, 2112}}, {}},
        {"type 10 before 202404, refused requirement", make(10, 1, "202401", full(2361)), Payment::rejected,
         {{100, 2066}}, {}},
        {"type 9: an examination's tariff refused", make(9, 1, "202401", {{2361, "04.03.2024", 0, "50"}, {2346, "05.03.2024"}}),
         Payment::payable, {{1, 1707}}, {100}},
        {"minors missing an examination of volume 1",
         make(4, 1, "202401", {{2401, "04.03.2024", 1}, {2361, "04.03.2024"}, {2346, "05.03.2024"}}, "0"),
         Payment::rejected, {{100, 1095}}, {}},
        {"minors with a refusal at stage 1: no summary tariff, each examination priced",
         make(4, 1, "202401", full(2401), "0"), Payment::payable, {}, {2, 1, 3, 4, 5, 6, 7}},
        {"minors with a refusal at stage 1 and a summary tariff", make(4, 1, "202401", full(2401)),
         Payment::payable, {{100, 1099}}, {2, 1, 3, 4, 5, 6, 7}},
        {"adult stage 2 with one done", make(1, 2, "202401", {{2346, "05.03.2024"}}), Payment::rejected,
         {{100, 445}}, {}},
        {"summary's dates not those of its stay",
         [] {
             // The beginning and the end agree with the examinations of 04.03 and 05.03. Only
             // date_post differs from date_beg, so 2012 comes alone.
             auto c = make(1, 1, "202401", full());
             c.summary->date_beg = dt("04.03.2024");
             c.summary->date_end = c.summary->date_vipis = dt("05.03.2024");
             c.summary->date_post = dt("01.03.2024");
             return c;
         }(),
         Payment::payable, {{100, 2012}}, {100}},
        {"summary begun and ended apart from its examinations, by another doctor",
         [] {
             // Here date_post moves with date_beg and date_vipis with date_end, so the summary
             // agrees with itself and 2012 is not raised. It begins before the first examination,
             // ends after the last and names another doctor, which makes three entries.
             auto c = make(1, 1, "202401", full());
             c.summary->date_beg = c.summary->date_post = dt("01.03.2024");
             c.summary->date_end = c.summary->date_vipis = dt("06.03.2024");
             c.summary->iddoct = "999";
             return c;
         }(),
         Payment::payable, {{100, 438}, {100, 2007}, {100, 2011}}, {100}},
        {"before 202308 every record's dates and the summary's visit",
         [] {
             // make fills the date of an examination, but not its beginning and end. The same
             // records bring no such entries in 202401; in 202306 each of the seven gets two and
             // the summary one, fifteen in all.
             return make(3, 1, "202306", full());  // the examinations carry no dates of their own
         }(),
         Payment::payable, {{1, 1438}, {1, 440}, {2, 1438}, {2, 440}, {3, 1438}, {3, 440}, {4, 1438}, {4, 440},
                            {5, 1438}, {5, 440}, {6, 1438}, {6, 440}, {7, 1438}, {7, 440}, {100, 581}}, {100}},
        {"summary's staff not the concluding examination's",
         [] {
             // The staff are put on the examinations alone; the summary has none to match them,
             // hence 2110.
             auto c = make(10, 1, "202405", full());
             for (auto& e : c.exams) e.mr_usl_n = "1~2346~123";
             return c;
         }(),
         Payment::payable, {{100, 2110}}, {100}},
        {"minors' summary begun on another day",
         [] {
             // Both dates move together, so the one disagreement left is with the first
             // examination on 04.03.
             auto c = make(4, 1, "202401", full(0, "0"), "1800");
             c.summary->date_beg = c.summary->date_post = dt("01.03.2024");
             return c;
         }(),
         Payment::payable, {{100, 2010}}, {100}},
        {"gastroscopy excluded but done",
         [] {
             // The tag excludes the study, and 1446 falls on record 1, the examination of 2361.
             auto c = make(1, 1, "202401", full());
             c.summary->tags = "{-EGD}";
             return c;
         }(),
         Payment::payable, {{1, 1446}}, {100}},
        {"gastroscopy required, not done",
         [] {
             // Removing the first examination takes away 2361 and renumbers the rest from 1. Six
             // of seven remain, enough volume for the case to stay payable, so the missing
             // requirement shows as 444 and the tag's demand as 1447.
             auto ex = full();
             ex.erase(ex.begin());
             auto c = make(1, 1, "202401", ex, "0");
             c.summary->tags = "{EGD}";
             return c;
         }(),
         Payment::payable, {{100, 444}, {100, 1447}}, {100}},
        {"minors 2: a required one missing", make(2, 1, "202401", {{2346, "05.03.2024"}}), Payment::rejected,
         {{100, 444}, {100, 981}}, {}},
    };
    // Taken by reference, not const, because the expected codes are sorted in place.
    for (auto& c : cases) {
        const CaseVerdict v = judge_case(c.c);
        Codes got;
        for (const auto& e : v.errors) got.emplace_back(e.recno, e.code);
        std::sort(got.begin(), got.end());
        std::sort(c.codes.begin(), c.codes.end());
        EXPECT_EQ(got, c.codes) << c.what;
        EXPECT_EQ(v.payment, c.payment) << c.what;
        EXPECT_EQ(v.tariff_checked, c.checked) << c.what;
    }
}

// Checks the wording: the percentages, the names of missing examinations, and the notes, which are
// also added to the comment of 983.
TEST(DispCase, VolumeAndNotesComments) {
    auto c = make(1, 1, "202401", first(5));
    auto v = judge_case(c);
    // Fatal, because the two entries are read by index next.
    ASSERT_EQ(v.errors.size(), 2u);
    EXPECT_EQ(u8(v.errors[0].comment), "(1 этап, Осмотр 2361)");
    // 5 / 7 is 71.428...%, rounded to two places and padded to six characters, hence the second
    // space before it.
    EXPECT_EQ(u8(v.errors[1].comment), " (подано  71.43% от объема диспансеризации)");

    c = make(1, 1, "202401", full(2361));
    v = judge_case(c);
    EXPECT_EQ(u8(v.notes), ", (не выполнен обязательный осмотр/иследование:Осмотр 2361 (код 2361))");
    // Entries are picked by code, so their order does not matter. The notes begin with a comma
    // because they continue a comment, as in 983 after the tariff.
    for (const auto& e : v.errors) {
        if (e.code == 983) EXPECT_EQ(u8(e.comment), "(TARIF=   1000.00)" + u8(v.notes));
        if (e.code == 1023) EXPECT_EQ(e.field, "DELETED");
    }
    // Performed in the year of the conclusion: two of seven done in the year before.
    auto ex = full();
    // 2361 and 2401 fall in 2023 while the therapist concludes on 05.03.2024, so five of seven
    // count for the year. All seven were presented, so the case is unpaid and not rejected, unlike
    // first(5) with the same percentage.
    ex[0].date = ex[1].date = "28.12.2023";
    c = make(1, 1, "202401", ex);
    v = judge_case(c);
    EXPECT_EQ(v.payment, Payment::unpaid);
    EXPECT_EQ(u8(v.notes), ", (в рамках календарного года, в котором завершен случай, выполнено  71.43% от объема "
                           "диспансеризации)");

    // The same case with DELETED 7 everywhere and no tariff: nothing to tell, not paid; the summary must have
    // its tariff in the book.
    c = make(1, 1, "202401", full(2361), "0");
    // With the tariff of 1000 and DELETED 0 this case gives 983 and 1023. Both causes have to go,
    // the tariff and the DELETED of every record, for the list to be empty.
    c.summary->deleted = 7;
    for (auto& e : c.exams) e.deleted = 7;
    v = judge_case(c);
    EXPECT_TRUE(v.errors.empty());
    EXPECT_EQ(v.payment, Payment::unpaid);
    EXPECT_EQ(v.tariff_sought, (std::vector<std::uint32_t>{100}));

    // A summary alone with P_OTK 2, one date, no tariff, DELETED 7.
    c = make(1, 1, "202401", {}, "0", 2);
    // make had no examination to take the dates from, so all four are set here to the same day.
    // P_OTK 2 is what separates this case from the lone summary with P_OTK 0, which is rejected
    // with 434.
    c.summary->date_beg = c.summary->date_end = c.summary->date_post = c.summary->date_vipis = dt("04.03.2024");
    c.summary->deleted = 7;
    v = judge_case(c);
    EXPECT_TRUE(v.errors.empty());
    EXPECT_EQ(v.payment, Payment::unpaid);
}

TEST(DispCase, AnEmptyProgrammeIsAFaultOfTheBooks) {
    // No programme row fits: the volume is 0; the case is not rejected for "подано 0.00%".
    auto c = make(1, 1, "202401", full(), "1000", 0, false);
    auto v = judge_case(c);
    EXPECT_TRUE(v.books_fault);
    EXPECT_EQ(v.payment, Payment::payable);
    EXPECT_TRUE(v.errors.empty());  // neither "подано 0.00%" nor examinations outside the programme
    // Type 10 from 202404: the performed volume is not compared with an empty programme.
    c = make(10, 1, "202405", full(), "1000", 0, false);
    v = judge_case(c);
    EXPECT_TRUE(v.books_fault);
    // Asks only that the case is not rejected; with a programme, type 10 in the same month is
    // rejected with 2112 when the volume is not all performed.
    EXPECT_NE(v.payment, Payment::rejected);
}

TEST(DispCase, WeekendExaminationsGetTheCoefficient) {
    // From 202502 the examination on Saturday 01.02.2025 alone gets 1.05 and its sum is round2(tariff x 1.05).
    auto ex = full(0, "333.33");
    ex[0].date = "01.02.2025";
    // A Monday, so that the coefficient can fall on the first examination alone.
    for (std::size_t k = 1; k < ex.size(); ++k) ex[k].date = "03.02.2025";
    // The summary has tariff 0, since one of its own would bring 2218 from 202502.
    auto c = make(1, 1, "202502", ex, "0");
    c.concluding = dt("03.02.2025");
    auto v = judge_case(c);
    EXPECT_EQ(v.weekend, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(v.errors.empty());
    PCALSUMV2(c);
    // 333.33 x 1.05 = 349.9965, rounded to 350.00.
    EXPECT_EQ(c.exams[0].sumv2, Num::val("350.00"));
    EXPECT_EQ(c.exams[1].sumv2, Num::val("333.33"));
    // Rounding comes before adding: 350.00 + 6 x 333.33 = 2349.98.
    EXPECT_EQ(c.summary->sumzak, Num::val("350.00") + Num::val("333.33") * Num(6));
    // 0 where the examinations carry the tariffs, 1 below where the summary's tariff pays.
    EXPECT_EQ(c.summary->disp_oplat, 0);

    // Before 202502 the summary, whose tariff is the only one, gets it.
    ex = full();
    // A Saturday. One such examination is enough for the whole tariff of the summary: 1000 x 1.05
    // = 1050.00.
    ex[0].date = "03.02.2024";
    c = make(1, 1, "202402", ex);
    v = judge_case(c);
    EXPECT_EQ(v.weekend, (std::vector<std::uint32_t>{100}));
    PCALSUMV2(c);
    EXPECT_EQ(c.summary->sumzak, Num::val("1050.00"));
    EXPECT_EQ(c.summary->disp_oplat, 1);
}

TEST(DispCase, SumsSplitInKopecksOrStayOnTheSummary) {
    // The examinations are 2404, 2405 and 2346, and the summary's tariff is 1000.
    auto c = make(1, 1, "202401", first(3));
    c.exams[1].detail = 2;
    c.exams.push_back(c.exams[0]);
    // The copy needs a number of its own, as it came with that of the first examination. There are
    // now four, three of them with DETAIL 1.
    c.exams.back().recno = 9;
    PCALSUMV2(c);
    // 1000 / 3 leaves one kopeck over and the first share takes it: 333.34 + 333.33 + 333.33 =
    // 1000.00, so the shares add up to the tariff exactly.
    EXPECT_EQ(c.exams[0].sumv2, Num::val("333.34"));
    EXPECT_EQ(c.exams[2].sumv2, Num::val("333.33"));
    EXPECT_EQ(c.exams[3].sumv2, Num::val("333.33"));
    EXPECT_EQ(c.exams[1].sumv2, Num());
    EXPECT_EQ(c.exams[0].sump2, c.exams[0].sumv2);
    // The money has been shared out, so nothing is left here; otherwise it would be counted twice.
    EXPECT_EQ(c.summary->sumv2, Num());
    // The way of payment is marked on this examination too, although its share is zero.
    EXPECT_EQ(c.exams[1].disp_oplat, 1);

    // No paying examination with DETAIL 1: the summary keeps the money.
    c = make(1, 1, "202401", first(2));
    // Now no examination can take a share, so the sum stays whole on the summary.
    for (auto& e : c.exams) e.detail = 2;
    PCALSUMV2(c);
    EXPECT_EQ(c.summary->sumzak, Num::val("1000"));
    EXPECT_EQ(c.summary->sumv2, Num::val("1000"));
    EXPECT_EQ(c.summary->sump2, Num::val("1000"));

    // Per examination: refused and done-elsewhere ones without a tariff do not pay.
    c = make(1, 1, "202502", {{2401, "04.03.2024", 0, "100"}, {2402, "04.03.2024", 1, "100"},
                              {2403, "04.03.2024", 0, "100", 2}, {2346, "05.03.2024", 0, "0.01"}}, "0");
    PCALSUMV2(c);
    // 100 + 100 + 0.01: the refused examination's 100 is left out, while the study with DETAIL 2
    // counts in the total.
    EXPECT_EQ(c.summary->sumzak, Num::val("200.01"));
    EXPECT_EQ(c.exams[0].sumv2, Num::val("150"));     // 100 + half of the study's 100
    EXPECT_EQ(c.exams[2].sumv2, Num());               // the study has DETAIL 2
    // Its own 0.01 and the other half of the study's 100. The two shares, 150 and 50.01, make up
    // the summary's 200.01.
    EXPECT_EQ(c.exams[3].sumv2, Num::val("50.01"));
    EXPECT_EQ(c.exams[1].sumzak, Num());              // refused
}

}  // namespace
}  // namespace tarvel::intake
