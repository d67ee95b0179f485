/*
 * Turns the year-dependent decisions of the certificate's dialog into a rule list and a few
 * stateless functions. The list is built on first use, and extra_funds_possible walks it in order,
 * testing years, kind, months, part, payer and node before it calls the caller's search, so a
 * search runs just for an alternative whose other conditions already hold. The walk ends with true
 * at the first alternative that needs no search or whose search finds data. The remaining
 * functions map the year and the dialog's choices to lists or labels.
 */
#include "reports/certificates/svod10_rules.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"

namespace tarvel::reports::certificates {

namespace {

// An empty list gives false, so a caller for whom empty means "any" must test for that first, as
// extra_funds_possible does with `parts`.
bool in(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

const std::vector<int> kHosp = {2, 10, 14}, kPol = {1, 10, 14}, kPar = {1, 2, 14};

ExtraFundsRule rule(int from, int to, std::vector<int> kinds) {
    ExtraFundsRule r;
    r.from = from, r.to = to, r.kinds = std::move(kinds);
    return r;
}

// Takes the rule by value and adds the hospital search to it, so the year and kinds set by rule()
// survive. `from_min` moves the start of the searched months only; the months the rule itself
// accepts still come from last_min and last_max.
ExtraFundsRule hospital_search(ExtraFundsRule r, int from_min = 0) {
    r.search = 2, r.search_from_min = from_min, r.places = {5, 14};
    return r;
}

std::vector<ExtraFundsRule> make_rules() {
    std::vector<ExtraFundsRule> v;
    // Runs the setters on a private copy of the rule before storing it. They finish inside this
    // call, which is why the lambdas below may capture loop variables by reference.
    auto add = [&](ExtraFundsRule r, auto&&... set) {
        (set(r), ...);
        v.push_back(std::move(r));
    };
    // 2015: the additional drug supply of the federal fund's reserve.
    add(rule(2015, 2015, kHosp), [](auto& r) { r.last_min = 11, r.not_parts = {3}, r.paid_not = 8; });
    // 2016
    add(rule(2016, 2016, kHosp), [](auto& r) { r.last_min = r.last_max = 10, r.parts = {0, 1, 4, 5}; });
    add(rule(2016, 2016, kHosp), [](auto& r) { r.last_min = 11, r.not_parts = {8, 9}; });
    // 2017: the hospital from April, the polyclinic from October.
    add(hospital_search(rule(2017, 2017, kHosp), 4), [](auto& r) { r.last_min = 10; });
    // The three 2017 hospital alternatives loosen by month: a last month from 4 admits parts 0, 1
    // and 4, from 8 any part but 2, from 10 any part. A question on part 3 up to month 8 fails the
    // first alternative and goes to the search through this one.
    add(hospital_search(rule(2017, 2017, kHosp), 4), [](auto& r) { r.last_min = 8, r.not_parts = {2}; });
    add(hospital_search(rule(2017, 2017, kHosp), 4), [](auto& r) { r.last_min = 4, r.parts = {0, 1, 4}; });
    add(rule(2017, 2017, kPol), [](auto& r) {
        r.last_min = 10, r.parts = {0, 1, 4}, r.search = 1, r.search_from_min = 10, r.places = {1, 2};
    });
    // 2018-2020: the hospital over the period.
    for (int year : {2018, 2019, 2020}) {
        add(hospital_search(rule(year, year, kHosp)), [&](auto& r) { r.last_min = year == 2020 ? 8 : 6; });
        // Has no last_min, so parts 0, 1 and 4 qualify in any month, while the rule above takes
        // any part but only from month 6 (8 in 2020).
        add(hospital_search(rule(year, year, kHosp)), [](auto& r) { r.parts = {0, 1, 4}; });
    }
    // For 2018 the searched months are cut to 2..4: asked 1-12 gives 2..4, asked 3-3 gives 3..3,
    // and a first month of 5 is refused by first_max, so the searched range does not turn inside
    // out.
    add(rule(2018, 2018, kPol), [](auto& r) {
        r.last_min = 2, r.first_max = 4, r.parts = {0, 1, 4}, r.search = 1, r.search_from_min = 2,
        r.search_to_max = 4, r.places = {1, 2};
    });
    add(rule(2020, 2020, kPar), [](auto& r) {
        r.paraclinic = true, r.last_min = 4, r.parts = {0, 3}, r.search = 3, r.search_from_min = 4, r.places = {10};
    });
    add(rule(2020, 2020, kPol), [](auto& r) {
        r.last_min = 11, r.parts = {0, 3}, r.search = 1, r.search_from_min = 11, r.places = {7};
    });
    // From 2021.
    add(rule(2021, 2022, kHosp), [](auto& r) { r.node2 = true; });
    add(rule(2023, 9999, kHosp), [](auto& r) { r.node2 = true, r.parts = {0, 3}; });
    add(hospital_search(rule(2021, 9999, kHosp)), [](auto&) {});
    add(rule(2021, 9999, kPar), [](auto& r) { r.paraclinic = true, r.parts = {0, 3}, r.search = 3, r.places = {10}; });
    struct PolBand {
        int from, to, last_min, last_max;
        std::vector<int> parts, places;
    };
    // The band is picked by the last month asked, not the first. For months 1-6 of 2024 and part 3
    // the 4..12 band applies and places 7, 6 and 1 are searched over months 1..6. Bands of one
    // year may overlap; each is tried as its own alternative.
    const PolBand pol[] = {
        {2021, 2021, 1, 12, {0, 3}, {7}},        {2022, 2023, 1, 12, {0, 3}, {7, 6}},
        {2023, 2023, 11, 12, {1, 4}, {7, 6}},    {2024, 2024, 1, 3, {0, 3}, {7, 6}},
        {2024, 9999, 4, 12, {0, 3}, {7, 6, 1}},  {2024, 2024, 11, 12, {1, 4}, {7, 6, 1}},
        {2025, 9999, 1, 3, {0, 3}, {7, 6, 1}},
    };
    for (const PolBand& b : pol)
        add(rule(b.from, b.to, kPol), [&](auto& r) {
            r.last_min = b.last_min, r.last_max = b.last_max, r.parts = b.parts, r.search = 1, r.places = b.places;
        });
    add(rule(2024, 2024, {4, 10, 14}), [](auto& r) { r.last_min = 11, r.search = 4, r.form = 6, r.places = {20}; });
    return v;
}

}  // namespace

const std::vector<ExtraFundsRule>& extra_funds_rules() {
    // Built once, on the first call; later calls hand out the same list, so references to it stay
    // valid.
    static const std::vector<ExtraFundsRule> rules = make_rules();
    return rules;
}

bool extra_funds_possible(const ExtraFundsAsk& a, const std::function<bool(const ExtraFundsSearch&)>& search) {
    for (const ExtraFundsRule& r : extra_funds_rules()) {
        if (a.year < r.from || a.year > r.to || !in(r.kinds, a.kind)) continue;
        if (a.last_month < r.last_min || a.last_month > r.last_max || a.first_month > r.first_max) continue;
        if (!r.parts.empty() && !in(r.parts, a.part)) continue;
        if (in(r.not_parts, a.part) || (r.paid_not && a.paid_by == r.paid_not)) continue;
        if ((r.paraclinic && !a.with_paraclinic) || (r.node2 && a.node_kind != 2)) continue;
        if (!r.search) return true;
        // A rule that needs a search is skipped here rather than ending the walk, so a later rule
        // without one can still hold.
        if (a.node_kind == 2) continue;
        // Narrows the asked months to the rule's own. With search_from_min 4 and months 1-12
        // asked, the search covers 4..12.
        ExtraFundsSearch s{r.search, r.form, std::max(r.search_from_min, a.first_month),
                           std::min(r.search_to_max, a.last_month), r.places};
        if (search(s)) return true;
    }
    return false;
}

std::string extra_funds_question(int year, int last_month) {
    if (year == 2015) return std::string("Запрос|Включать в справку доп.лек.обеспечение за счет средств НСЗ ФФОМС ?"_cp);
    std::string q("Запрос|Включать данные о доп.финансировании из средств МБТ субъекта"_cp);
    if ((year == 2023 || year == 2024) && last_month >= 11) q += "/ФФОМС"_cp;
    return q + " ?";
}

// The dialog's part is passed through for the single kinds that have it: 2 from 2014, 1 from 2015,
// 3 from 2020. For the combined kinds 10 and 14 the part depends on `kind`, and what no case
// covers gives {0}. For example 2016, dialog 14, part 4, kind 2 gives {1, 7, 9}.
std::vector<int> care_parts(int year, int dialog_kind, int dialog_part, int kind) {
    if (year < 2014) return {0};
    if (dialog_kind == 2 || (dialog_kind == 1 && year >= 2015) || (dialog_kind == 3 && year >= 2020))
        return {dialog_part};
    auto all_hospital = [&]() -> std::vector<int> {
        if (year <= 2015) return {1, 2, 3, 6};
        if (year == 2016) return {1, 7, 3, 9};
        return {1, 2, 3};
    };
    if (dialog_kind == 10 && kind == 2) return all_hospital();
    if (dialog_kind == 14 && kind == 2) {
        switch (dialog_part) {
            case 0: return all_hospital();
            case 1: return {1};
            case 3: return {3};
            case 4:
                if (year <= 2015) return {1, 2, 6};
                if (year == 2016) return {1, 7, 9};
                return {1, 2};
            default: return {0};
        }
    }
    if (dialog_kind == 14 && kind == 1 && dialog_part == 3) return {3};
    return {0};
}

std::vector<int> programmes(int year, int paid_by) {
    if (year >= 2013) return {1};
    switch (paid_by) {
        case 2: return {2};
        case 3: return {1, 2};
        case 4: return {1, 3};
        case 5: return {1, 2, 3};
        default: return {1};
    }
}

// A single kind reads just itself. The combined kinds 10 and 14 add kind 4 from 2013 on, except
// dialog 14 with part 3.
std::vector<int> kinds_read(int year, int dialog_kind, int dialog_part) {
    if (dialog_kind != 10 && dialog_kind != 14) return {dialog_kind};
    if (year < 2013) return {1, 2};
    if (dialog_kind == 14 && dialog_part == 3) return {1, 2};
    return {1, 2, 4};
}

BlockLabels block_labels(int dialog_kind, int attach_view, const std::string& period) {
    // Periods are compared as text, which follows time order because year and month have fixed
    // widths. The special labels hold from 201505 through 201912.
    if (dialog_kind == 14 && attach_view == 2 && period >= "201505" && period.substr(0, 4) < "2020")
        return {std::string("МО-ФД (МО-Заказчик)"_cp), std::string("МО-Исп для МО-ФД(МО-Зак)"_cp)};
    return {std::string("МО-Фондодержатель"_cp),
            std::string(attach_view == 2 ? "МО-Исполнители для МО-ФД"_cp : "МО-Исполнитель"_cp)};
}

}  // namespace tarvel::reports::certificates
