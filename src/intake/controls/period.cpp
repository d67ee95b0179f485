/*
 * Finds the date and month that choose a record's rules, then tests that month against the periods
 * the reception accepts. Results pass from step to step through RecordState: rule_date sets
 * DDATE_END, next_visit may replace it, admissible_period derives the month, resubmission kind and
 * care category from it, and rule_month copies the month to CYM2. The functions must run in that
 * order, since each reads what the ones before it left. Problems are raised as numbered errors,
 * and a month outside the accepted periods also clears admissible.
 */
#include "intake/controls/period.hpp"

#include <algorithm>

#include "intake/controls/kit.hpp"
#include "intake/loop/calls.hpp"
#include "intake/reception/periods.hpp"

namespace tarvel::intake::controls {

void rule_date(Reception& r, RecordState& s) {
    s.DDATE_END = d("DATE_VIPIS");
    if (!s.bed) return;
    // A bed with neither outcome nor result is taken as an intermediate record, so its dates are
    // not compared here; a bed with either one must have DATE_VIPIS equal to DATE_END.
    if (n("ISHOD") == 0 && n("RSLT") == 0) {
        s.intermediate = true;
        s.LBED_VIPIS = false;
        if (call(calls::FVIPISKA, r, s) && s.discharge.date_end.empty()) err(r, 1178);
    } else if (d("DATE_VIPIS") != d("DATE_END")) {
        err(r, 1176, "(Date_Vipis='" + shown("DATE_VIPIS") + cp("', д.б. '") + shown("DATE_END") + "')");
    }
}

void next_visit(Reception& r, RecordState& s) {
    s.DDATE_END0 = s.DDATE_END;
    // Cleared before the call, so that an empty date afterwards means that no next visit was
    // found.
    s.DVISIT_NXT = Date();
    call(calls::FVISIT_NXT, r, s);
    if (!s.DVISIT_NXT.empty()) {
        s.DDATE_END = s.DVISIT_NXT;
        // A visit on 30.04.2022 moves both dates; one on 01.05.2022 moves DDATE_END alone, and
        // rule_month later sets that back to DATE_VIPIS.
        if (s.DVISIT_NXT < Date::ymd(2022, 5, 1)) s.DDATE_END0 = s.DVISIT_NXT;
    }
}

namespace {
const char* const kUslOkText[4] = {"КС", "ДС всех типов", "АПП", "СкПом"};
}  // namespace

void admissible_period(Reception& r, RecordState& s) {
    s.rule_month = ym_of(s.DDATE_END);
    const std::string& P = r.CYEARMONTH;
    if (s.DDATE_END.empty()) {
        s.admissible = false;
        if (s.intermediate)
            err(r, 157, "(" + shown("PLACE") + shown("PURPOSE") + ", Ishod='" + shown("ISHOD") + "', Rslt='" +
                            shown("RSLT") + "')");
        return;
    }
    const std::string& m = s.rule_month;
    // Needed before the period test, because kind 2 changes the error raised for a month that is
    // not held.
    s.resub_kind = FPR_NOV(r, m);
    // The months are short texts: compared in place, without a call for each.
    auto same = [](const std::string& a, const std::string& b) {
        // The sizes are compared first because same_short receives one length for both texts.
        return a.size() == b.size() && (a.size() > 24 ? a == b : dbf::same_short(a.data(), b.data(), a.size()));
    };
    const bool holds = std::any_of(r.periods.begin(), r.periods.end(), [&](auto& p) { return same(p.month, m); });
    const std::string vipis = stac(r) ? "(Date_Vipis=" + s.DDATE_END.dtoc() + ")" : std::string();
    if (!holds) {
        s.admissible = false;
        // Kind 2 has its own code; otherwise 295 stands for a file with a single period or a date
        // after its last day, and 591 for the remaining cases.
        err(r, s.resub_kind == 2 ? 735 : (r.periods.size() == 1 || s.DDATE_END > r.last_day) ? 295 : 591, vipis);
        return;
    }
    s.admissible = true;
    if (m < P) {
        // The test above ignored the kind; a month earlier than the reception's must also be
        // listed for this record's resubmission kind.
        auto it = std::find_if(r.periods.begin(), r.periods.end(),
                               [&](auto& p) { return same(p.month, m) && p.kind == s.resub_kind; });
        const std::string name = month_text(m, P.substr(0, 4));
        if (it == r.periods.end()) {
            switch (s.resub_kind) {
                case 2: err(r, 735, vipis); break;
                case 3: err(r, 2181, month_text(m, m.substr(0, 4))); break;
                case 0: err(r, 716, name); break;
                default: err(r, 717, name);
            }
        } else if (s.resub_kind <= 1) {
            it->used = true;
            const int k = s.resub_kind;
            const long usl = n("USL_OK"), vidpom = n("VIDPOM");
            if (it->usl_ok != 0 && usl != it->usl_ok) {
                // The clamp keeps the index within the four texts even if the restriction holds
                // another number.
                err(r, k == 0 ? 741 : 742, cp(kUslOkText[std::clamp(it->usl_ok, 1, 4) - 1]));
            } else if (it->vidpom != 0 && it->vidpom != vidpom && it->vidpom != vidpom / 10) {
                // Reached when VIDPOM fits the restriction neither whole nor without its last
                // digit: a restriction of 3 accepts 3 and 31, but not 13.
                bool exempt = false;
                static const char* const ps[] = {"202502", "202406", "202404", "202402", "202309",
                                                 "202303", "202302", "202202"};
                if (usl == 1 && std::find(std::begin(ps), std::end(ps), P) != std::end(ps)) {
                    // The call works on a copy with an empty note, so the record's own state stays
                    // unchanged and the note compared is the one this call wrote.
                    RecordState probe = s;
                    probe.note.clear();
                    if (call(calls::FVIDPOM32, r, probe)) exempt = probe.note == std::to_string(it->vidpom);
                }
                if (!exempt) {
                    std::string name8;
                    if (dbf::Area* v = book_area("V008")) {
                        dbf::KeepPlace keep(v);
                        v->set_order(1);
                        if (v->seek(Value(str(Num(it->vidpom), 2)))) name8 = text::rtrim(get(v, "VMPNAME").text());
                    }
                    err(r, k == 0 ? 753 : 754, str(Num(it->vidpom), 2) + "-" + name8);
                }
            } else if ((poly(r) || stac(r)) && it->over_base != 9 && it->over_base != (n("OVER_BASE") != 0 ? 1 : 0)) {
                err(r, it->over_base == 0 ? (k == 0 ? 755 : 756) : (k == 0 ? 1028 : 1029));
            }
        }
    }
    // The care category.
    if (r.nKind == 2) {
        Caches::Category& c = r.caches.category;
        // One answer is cached, for the last МО and month; a change of either asks DEFCATEGORY
        // again.
        if (n("COD_LPU") != c.lpu || m != c.month) {
            auto cats = DEFCATEGORY(static_cast<int>(n("COD_LPU")), m);
            c.lpu = n("COD_LPU");
            c.month = m;
            c.category = cats.empty() ? 0 : cats.front().category;
        }
        put("CATEGORY", Value(Num(c.category)));
    } else {
        // The sets are read where they stand, not copied.
        static const Value none;
        // Counts from 1 and gives an empty value for a missing slot, so short or absent sets need
        // no test of their own.
        auto slot = [](const Value& v, std::size_t i) -> const Value& {
            const auto& items = v.arr();
            return items && i >= 1 && i <= items->size() ? (*items)[i - 1] : none;
        };
        for (std::size_t i = 0; i < r.ACATEGORY.len(); ++i) {
            const Value& set = slot(r.ACATEGORY, i + 1);
            if (slot(set, 1).text() != m) continue;
            Value rows = set.at(2);
            if (rows.len()) put("CATEGORY", rows.at(1).at(1));
            const long detail = n("DETAIL");
            const bool dialysis_2022 = detail == 3 && rule_month_of(s) >= "202207" && rule_month_of(s) <= "202212";
            if (s.bed && (detail == 0 || dialysis_2022)) call(calls::PDEFLVL, r, s);
            break;
        }
    }
}

void rule_month(Reception&, RecordState& s) {
    // Taken before the reset below: with DATE_VIPIS in April 2022 and a next visit in May, CYM2
    // stays 202205 while rule_month goes back to 202204.
    s.CYM2 = s.rule_month;
    if (!s.DVISIT_NXT.empty() && s.DVISIT_NXT >= Date::ymd(2022, 5, 1)) {
        s.DDATE_END = d("DATE_VIPIS");
        s.rule_month = ym_of(s.DDATE_END);
    }
}

}  // namespace tarvel::intake::controls
