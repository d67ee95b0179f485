// The figures of a hospital line by programme, volume part and kind of care.
#include <gtest/gtest.h>

#include <functional>

#include "reports/totals/hospital_lines.hpp"

namespace tarvel::reports::totals {
namespace {

// Figures are compared as Num built from text, so the expected columns of the case table can be
// written as plain strings.
Num N(const char* s) { return Num::val(s); }

// The base line each case starts from. The parts a rule may add are small beside the main sums of
// 1000 and 1100, so an expected total shows what went into it: 1007 is 1000 plus the 7 of
// summa_tf, and 1030 is 1000 plus the 30 of sum_sngl.
HospLine stay() {
    HospLine l;
    l.visit = 1, l.bed_day = 10, l.bed_stat = 9, l.visit_stat = 1, l.bed_care = 4, l.summa_care = 40, l.sum_care_k = 44;
    l.summa = 1000, l.sum_k = 1100, l.summa_tf = 7, l.sum_sngl = 30, l.sum_b = 50, l.sum_dop = 5, l.tar1_s = 2, l.tar2_s = 3;
    return l;
}

TEST(TotalsHospital, FiguresByProgrammeAndPart) {
    struct Case {
        const char* what;
        std::function<void(HospLine&)> set;
        HospRules rules;
        const char *count, *days, *dial, *care_days, *care_sum_k, *sum_b, *sum_k;
        bool counts;
    };
    // The rules in braces are, in order, the programme (1 territorial, 2 modernisation, 3 both, 4
    // single channel), the kind of care (0 all, 3 over-base alone), extra financing, the main part
    // and the care part. The counts mark does not follow from the sums: a МЭС line under programme
    // 1 has a count of 0 and is marked as not counting, yet still gives 1100 as its sum_k.
    const Case cases[] = {
        {"territorial programme", [](HospLine&) {}, {1, 0, false, true, false}, "1", "10", "0", "0", "0", "1000", "1100", true},
        {"care part of the non-working half", [](HospLine&) {}, {1, 0, false, true, true}, "1", "10", "0", "4", "44", "1000", "1100", true},
        {"care part of the working half: days, no care sums",
         [](HospLine& l) { l.working = true; }, {1, 0, false, true, true}, "1", "10", "0", "4", "0", "1000", "1100", true},
        {"a dialysis service: its days are the dialysis count", [](HospLine& l) { l.detail = 3; l.bed_stat = 0; },
         {1, 0, false, true, false}, "1", "0", "10", "0", "0", "1000", "1100", true},
        {"a МЭС line under the territorial programme counts nothing", [](HospLine& l) { l.mes = true; },
         {1, 0, false, true, false}, "0", "0", "0", "0", "0", "0", "1100", false},
        {"modernisation: volumes of МЭС lines only", [](HospLine& l) { l.mes = true; }, {2, 0, false, true, false},
         "1", "10", "0", "0", "0", "0", "0", true},
        {"both programmes add the fund's part", [](HospLine&) {}, {3, 0, false, true, false}, "1", "10", "0", "0", "0", "1007", "1107", true},
        {"single channel: sums without the volume of a МЭС line", [](HospLine& l) { l.mes = true; l.bed_stat = 0; },
         {4, 0, false, true, false}, "0", "0", "0", "0", "0", "1030", "1130", true},
        {"extra financing adds both extra sums", [](HospLine&) {}, {1, 0, true, true, false}, "1", "10", "0", "0", "0", "1005", "1105", true},
        {"supplement date adds the supplement under all care", [](HospLine& l) { l.has_date_tar_d = true; },
         {1, 0, false, true, false}, "1", "10", "0", "0", "0", "1005", "1105", true},
        {"over-base care alone: not over-base takes the supplement", [](HospLine&) {}, {1, 3, false, true, false},
         "1", "10", "0", "0", "0", "5", "5", true},
        {"over-base care alone: an over-base line keeps its sums", [](HospLine& l) { l.over_base = 4; },
         {1, 3, false, true, false}, "1", "10", "0", "0", "0", "1000", "1100", true},
        {"main part not counted", [](HospLine&) {}, {1, 0, false, false, false}, "0", "0", "0", "0", "0", "0", "0", false},
    };
    for (const Case& c : cases) {
        // Each case changes its own fresh line, so a mark set by one case, such as working or mes,
        // cannot reach the next.
        HospLine l = stay();
        c.set(l);
        const HospFigures f = hosp_figures(l, c.rules);
        EXPECT_EQ(f.count, N(c.count)) << c.what;
        EXPECT_EQ(f.days, N(c.days)) << c.what;
        EXPECT_EQ(f.dialysis_count, N(c.dial)) << c.what;
        EXPECT_EQ(f.care_days, N(c.care_days)) << c.what;
        EXPECT_EQ(f.care_sum_k, N(c.care_sum_k)) << c.what;
        EXPECT_EQ(f.sum_b, N(c.sum_b)) << c.what;
        EXPECT_EQ(f.sum_k, N(c.sum_k)) << c.what;
        EXPECT_EQ(f.counts, c.counts) << c.what;
    }
    // The main and care parts are both switched on here so that the sign is seen on each: 10 days
    // become -10, the care sum 44 becomes -44 and 1100 becomes -1100. Figures negated this way
    // take a line back when they are added to totals.
    const HospFigures f = signed_hosp(hosp_figures(stay(), {1, 0, false, true, true}), -1);
    EXPECT_EQ(f.days, N("-10"));
    EXPECT_EQ(f.care_sum_k, N("-44"));
    EXPECT_EQ(f.sum_k, N("-1100"));
}

}  // namespace
}  // namespace tarvel::reports::totals
