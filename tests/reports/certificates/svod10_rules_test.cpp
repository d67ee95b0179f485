// The consolidated certificate's year rules: when the extra-funds question is asked and which search decides
// it, the care parts, programmes and kinds read, the block labels.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/certificates/svod10_rules.hpp"

namespace tarvel::reports::certificates {
namespace {

// Checks the certificate's year rules on plain values, with no report run. The extra-funds test
// passes a callback in place of the real search: it records each request and gives a fixed reply,
// so both the decision and the searches behind it are compared. The other tests compare returned
// lists and texts, the texts first turned from code page 866 into UTF-8. The tests share no state
// and can run in any order.
TEST(Svod10Rules, ExtraFundsByYear) {
    struct Case {
        const char* what;
        // Read by position: year, first and last month, territory scope (2 for all territories),
        // kind of care (1 polyclinic, 2 hospital, 4 ambulance), "Вид МП", paidBy and, in the 2020
        // paraclinic rows, whether it is included.
        ExtraFundsAsk a;
        // With true here and no searches listed, a row shows that the rule refuses before
        // searching: the 2018 polyclinic for May and June gets no, whatever a search would find.
        bool found;                              // what the search answers
        bool want;
        // The months expected are the period clipped to the year's window: January to June 2018
        // becomes 2 to 4 for the polyclinic, January to May 2017 becomes 4 to 5 for the hospital.
        std::vector<ExtraFundsSearch> searches;  // the searches made, in order
    } cases[] = {
        {"2015 hospital in November", {2015, 1, 11, 0, 2, 0, 1}, false, true, {}},
        {"2015 October", {2015, 1, 10, 0, 2, 0, 1}, false, false, {}},
        {"2015 Вид МП 3", {2015, 1, 12, 0, 14, 3, 1}, false, false, {}},
        {"2015 paidBy 8", {2015, 1, 12, 0, 10, 0, 8}, false, false, {}},
        {"2015 polyclinic", {2015, 1, 12, 0, 1, 0, 1}, false, false, {}},
        {"2016 October, Вид МП 5", {2016, 1, 10, 0, 2, 5, 1}, false, true, {}},
        {"2016 October, Вид МП 2", {2016, 1, 10, 0, 2, 2, 1}, false, false, {}},
        {"2016 December, Вид МП 9", {2016, 1, 12, 0, 2, 9, 1}, false, false, {}},
        {"2017 hospital searched from April",
         {2017, 1, 5, 0, 2, 1, 1}, true, true, {{2, 10, 4, 5, {5, 14}}}},
        {"2017 hospital, nothing found", {2017, 6, 9, 0, 2, 2, 1}, false, false, {}},
        {"2017 polyclinic from October",
         {2017, 1, 11, 1, 1, 0, 1}, false, false, {{1, 10, 10, 11, {1, 2}}}},
        {"2018 polyclinic within February-April",
         {2018, 1, 6, 0, 1, 0, 1}, true, true, {{1, 10, 2, 4, {1, 2}}}},
        {"2018 polyclinic after April", {2018, 5, 6, 0, 1, 0, 1}, true, false, {}},
        {"2020 hospital needs August", {2020, 1, 7, 0, 2, 2, 1}, true, false, {}},
        {"2020 paraclinic needs it included",
         {2020, 1, 12, 0, 1, 0, 1, false}, false, false, {{1, 10, 11, 12, {7}}}},
        {"2020 paraclinic from April",
         {2020, 1, 12, 0, 1, 3, 1, true}, true, true, {{3, 10, 4, 12, {10}}}},
        {"2021 all territories: no search", {2021, 1, 3, 2, 10, 1, 1}, false, true, {}},
        {"2023 all territories, Вид МП 1: searches not made", {2023, 1, 3, 2, 10, 1, 1}, true, false, {}},
        {"2022 polyclinic places 7, 6",
         {2022, 1, 3, 0, 1, 0, 1}, false, false, {{1, 10, 1, 3, {7, 6}}}},
        {"2024 polyclinic from April: places 7, 6, 1",
         {2024, 4, 4, 1, 1, 0, 1}, true, true, {{1, 10, 4, 4, {7, 6, 1}}}},
        {"2023 December, Вид МП 4",
         {2023, 12, 12, 0, 1, 4, 1}, true, true, {{1, 10, 12, 12, {7, 6}}}},
        {"2024 ambulance in November",
         {2024, 11, 11, 0, 4, 0, 1}, true, true, {{4, 6, 11, 11, {20}}}},
        {"2014: never", {2014, 1, 12, 0, 14, 0, 1}, true, false, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each row, or the searches of earlier rows would count against later ones.
        std::vector<ExtraFundsSearch> made;
        const bool got = extra_funds_possible(c.a, [&](const ExtraFundsSearch& s) {
            made.push_back(s);
            return c.found;
        });
        EXPECT_EQ(got, c.want) << c.what;
        // Catches a rule that reaches the right answer through the wrong months or places.
        EXPECT_EQ(made, c.searches) << c.what;
    }
}

TEST(Svod10Rules, ExtraFundsQuestion) {
    EXPECT_EQ(text::to_utf8(extra_funds_question(2015, 12)),
              "Запрос|Включать в справку доп.лек.обеспечение за счет средств НСЗ ФФОМС ?");
    EXPECT_EQ(text::to_utf8(extra_funds_question(2023, 11)),
              "Запрос|Включать данные о доп.финансировании из средств МБТ субъекта/ФФОМС ?");
    // The run tests key their prepared answers by this same text, blank before the question mark
    // included, so a change of wording must be made there too.
    EXPECT_EQ(text::to_utf8(extra_funds_question(2024, 10)),
              "Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?");
}

TEST(Svod10Rules, CarePartsProgrammesAndKinds) {
    struct Case {
        int year, dialog_kind, part, kind;
        // The chosen part takes effect by year: part 3 for the hospital gives {0} in 2013 and {3}
        // in 2014, for the polyclinic {0} in 2014 and {3} in 2015.
        std::vector<int> want;
    } cases[] = {
        {2013, 2, 3, 2, {0}},          {2014, 2, 3, 2, {3}},           {2014, 1, 3, 1, {0}},
        {2015, 1, 3, 1, {3}},          {2019, 3, 3, 3, {0}},           {2020, 3, 3, 3, {3}},
        {2015, 10, 0, 2, {1, 2, 3, 6}}, {2016, 10, 0, 2, {1, 7, 3, 9}}, {2017, 10, 0, 2, {1, 2, 3}},
        {2016, 14, 4, 2, {1, 7, 9}},   {2015, 14, 4, 2, {1, 2, 6}},    {2018, 14, 4, 2, {1, 2}},
        {2016, 14, 0, 2, {1, 7, 3, 9}}, {2016, 14, 1, 2, {1}},          {2016, 14, 3, 1, {3}},
        {2016, 14, 0, 1, {0}},         {2016, 10, 0, 4, {0}},
    };
    // The rows have no names, so the message prints all four inputs.
    for (const auto& c : cases)
        EXPECT_EQ(care_parts(c.year, c.dialog_kind, c.part, c.kind), c.want)
            << c.year << " kind " << c.dialog_kind << " part " << c.part << " reading " << c.kind;
    // The year matters as much as paidBy: 4 adds programme 3 in 2012 but leaves only programme 1
    // in 2013.
    EXPECT_EQ(programmes(2012, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(programmes(2012, 5), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(programmes(2012, 7), (std::vector<int>{1}));
    EXPECT_EQ(programmes(2013, 4), (std::vector<int>{1}));
    EXPECT_EQ(kinds_read(2012, 10, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(kinds_read(2016, 14, 0), (std::vector<int>{1, 2, 4}));
    // Part 3 drops the ambulance (4), which part 0 reads in the same year and form.
    EXPECT_EQ(kinds_read(2016, 14, 3), (std::vector<int>{1, 2}));
    EXPECT_EQ(kinds_read(2016, 3, 0), (std::vector<int>{3}));
}

TEST(Svod10Rules, BlockLabels) {
    auto labels = [](int k, int av, const char* p) {
        BlockLabels b = block_labels(k, av, p);
        return text::to_utf8(b.fd) + " / " + text::to_utf8(b.isp);
    };
    // May 2015 is the first month with the "Заказчик" wording; April, next, still has the older
    // labels, and January 2020 has them again.
    EXPECT_EQ(labels(14, 2, "201505"), "МО-ФД (МО-Заказчик) / МО-Исп для МО-ФД(МО-Зак)");
    EXPECT_EQ(labels(14, 2, "201504"), "МО-Фондодержатель / МО-Исполнители для МО-ФД");
    EXPECT_EQ(labels(14, 2, "202001"), "МО-Фондодержатель / МО-Исполнители для МО-ФД");
    EXPECT_EQ(labels(1, 3, "201601"), "МО-Фондодержатель / МО-Исполнитель");
}

}  // namespace
}  // namespace tarvel::reports::certificates
