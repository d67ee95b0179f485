/*
 * Works out which months a statement file may carry, what the МО was in a month, and which
 * coefficients applied to it then. prepare_periods drives the first part: FPERIOD2 lists the
 * periods, and for each distinct month DEFCATEGORY finds the care levels that DEFKOEF16 turns into
 * coefficient rows. prepare_attributes fills the flags of the reception's own month. The attribute
 * lookups go through the register `LPU` to its history, and SEEKLPUHIST depends on `LPU` standing
 * on the МО's row. PPRINTKOEF and period_lines later read the flags for what was used and write
 * the statement lines.
 */
#include "intake/reception/periods.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"

#include <algorithm>
#include <set>

#include "intake/reception/book_memo.hpp"
#include "intake/reception/report.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

using fld::get;

using Keep = dbf::KeepPlace;

// Finds the last row whose key is not above `key`: an inexact seek stops at the next greater key,
// and one step back gives the row before it. That row may belong to another МО, type or attribute,
// so callers must compare its fields and dates themselves.
bool seek_or_back(dbf::Area* a, const std::string& key) {
    if (a->seek(Value(key), true)) return true;
    a->skip(-1);
    return !a->eof();
}

Date first_of(std::string_view ym) {
    return Date::ymd(std::atoi(std::string(ym.substr(0, 4)).c_str()), std::atoi(std::string(ym.substr(4, 2)).c_str()),
                     1);
}
// An empty date gives "", which sorts before any month; `covers` relies on this to read a missing
// start as open.
std::string ym_of(Date d) { return d.empty() ? std::string() : d.dtos().substr(0, 6); }

// The earlier months of the period's year.
std::vector<std::string> earlier_months(std::string_view period) {
    // "202404" gives 202401, 202402 and 202403; a January period gives an empty list.
    std::vector<std::string> out;
    int m = std::atoi(std::string(period.substr(4, 2)).c_str());
    for (int i = 1; i < m; ++i) out.push_back(std::string(period.substr(0, 4)) + (i < 10 ? "0" : "") + std::to_string(i));
    return out;
}

bool in(std::string_view s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// A month range (DATEBEG, DATEEND as months, end open when empty) covering the month.
bool covers(dbf::Area* a, const char* beg, const char* end, std::string_view ym) {
    // Whole months are compared as YYYYMM texts, so a row that starts on the 15th of March covers
    // March entirely, and so does one that ends on the 2nd.
    std::string b = ym_of(get(a, beg).date()), e = ym_of(get(a, end).date());
    return b <= ym && (e.empty() || e >= ym);
}

// The МО's row in the register when it is financed and not closed before the month; then the value of an
// attribute on the first day of the month (history first, else the register's value, else 0).
std::optional<Value> mo_attribute(int lpu, std::string_view ym, const char* field) {
    dbf::Area* l = ws().area("LPU");
    if (!l) return std::nullopt;
    Keep keep(l);
    l->set_order(1);
    // The register must stand on the МО's row before SEEKLPUHIST is called below, because that
    // function takes the МО from the current row. `keep` puts the register back on return,
    // whichever way the function leaves.
    if (!l->seek(Value(str(Num(lpu), 4)))) return std::nullopt;
    if (!get(l, "FOMC").logical()) return std::nullopt;
    Date end = get(l, "DATE_END").date();
    // An МО closed within the month still counts for it: an end on 10 March rejects April but not
    // March.
    if (!end.empty() && ym_of(end) < ym) return std::nullopt;
    if (auto v = SEEKLPUHIST(field, first_of(ym))) return v;
    if (l->field_pos(field)) return get(l, field);
    return Value(Num(0));
}

Value row(std::initializer_list<Value> items) { return Value::array(Array(items)); }

}  // namespace

// Judges the record that `SRC` stands on and moves nothing, so the caller positions the table
// first. Months compare as texts, which is right for YYYYMM.
int FPR_NOV(const Reception& r, std::string_view month) {
    dbf::Area* src = ws().area("SRC");
    if (fld::n(src, "PR_NOV") != 1 || month.empty() || month >= r.CYEARMONTH) return 0;
    switch (fld::n(src, "DEL_PREV")) {
        case 0: return 2;
        case 5: return 1;
        case 9: return 3;
        default: return 0;
    }
}

// Collects periods by kind: resubmissions (2 and 3), admitted late submissions (0), corrections
// (1), then the reception period itself, also of kind 0. One month may appear under several kinds,
// so a month alone does not identify an entry. An ordinary file of March 2024 that admits nothing
// extra gets corrections for 202401 and 202402, then 202403.
std::vector<AdmissiblePeriod> FPERIOD2(Reception& r) {
    const std::string& P = r.CYEARMONTH;
    const bool january = P.substr(4, 2) == "01";
    const int vid = r.NVID, mo = r.lpu;
    std::vector<AdmissiblePeriod> out;
    auto has = [&](const std::string& m, int kind) {
        return std::any_of(out.begin(), out.end(), [&](auto& p) { return p.month == m && p.kind == kind; });
    };
    // 1. Resubmissions.
    if (!january) {
        for (auto& m : r.APR_NOV2)
            if (m < P && !has(m, 2)) out.push_back({m, true, 2, 0, 0, 9});
        for (auto& m : r.APR_NOV3)
            if (m < P && !has(m, 3)) out.push_back({m, true, 3, 0, 0, 9});
    }
    // 2. Late submissions admitted by rule.
    auto admit = [&](const std::string& m) {
        // The admitted months stay in the reception's list, so the check keeps a second call from
        // adding them again.
        if (std::find(r.APR_NOV0.begin(), r.APR_NOV0.end(), m) == r.APR_NOV0.end()) r.APR_NOV0.push_back(m);
    };
    if ((vid == 2 && in(P, {"202502", "202406", "202402", "202303", "202302", "202202"})) ||
        (vid == 1 && in(P, {"202303", "202403"})))
        for (auto& m : earlier_months(P)) admit(m);
    if (vid == 2 && mo == 85 && P == "202309") admit("202307");
    // The admitted month is written out per period because it is not the preceding one in each
    // case: 202312 admits 202310, while 202403 admits 202402.
    if (vid == 4 && mo == 164) {
        static const std::pair<const char*, const char*> amb[] = {
            {"202312", "202310"}, {"202403", "202402"}, {"202404", "202403"}, {"202405", "202404"},
            {"202406", "202405"}, {"202407", "202406"}, {"202408", "202407"}, {"202410", "202409"}};
        for (auto& [p, m] : amb)
            if (P == p) admit(m);
    }
    if (vid == 2 && mo == 440 && P == "202404") admit("202403");
    // 3. Their restrictions: the first rule that fits.
    struct Rule {
        std::initializer_list<const char*> periods;
        int vid, mo, usl_ok, vidpom, over_base;
    };
    // An `mo` of 0 fits any МО. No two of these rows fit the same kind, МО and period now; a row
    // that overlaps another has to stand before it to win, because the search stops at the first
    // match.
    static const Rule rules[] = {
        {{"202410", "202408", "202407", "202406", "202405", "202404", "202403", "202312"}, 4, 164, 4, 2, 0},
        {{"202406"}, 2, 0, 1, 32, 1},
        {{"202404"}, 2, 440, 1, 32, 0},
        {{"202403"}, 1, 0, 2, 31, 1},
        {{"202502"}, 2, 0, 0, 32, 0},
        {{"202402", "202302", "202202"}, 2, 0, 1, 32, 0},
        {{"202303"}, 2, 0, 1, 32, 1},
        {{"202303"}, 1, 0, 2, 31, 1},
        {{"202309"}, 2, 85, 1, 32, 1},
    };
    // A month without a fitting rule gets no period of kind 0, even though it stands in
    // `APR_NOV0`. Admitting a new month above therefore needs a matching rule in the table as
    // well.
    for (auto& m : r.APR_NOV0) {
        if (has(m, 0)) continue;
        for (auto& rule : rules) {
            if (rule.vid != vid || (rule.mo && rule.mo != mo) || !in(P, rule.periods)) continue;
            out.push_back({m, false, 0, rule.usl_ok, rule.vidpom, rule.over_base});
            break;
        }
    }
    // 4. Corrections of every earlier month of the year.
    if (!january && !(r.LFILE_MO && !r.LFILE_KORR))
        for (auto& m : earlier_months(P)) out.push_back({m, false, 1, 0, 0, 9});
    // 5. The period itself.
    out.push_back({P, true, 0, 0, 0, 9});
    return out;
}

// Needs `LPU` on the row of the МО, whose `NPP` links it to the history. The first seek makes sure
// that the attribute has rows at all; the second finds the latest one that starts on or before the
// date. With rows from 20230101 and 20240101, the date 20230615 lands on the later one and steps
// back to the first.
std::optional<Value> SEEKLPUHIST(std::string_view field, Date date) {
    dbf::Area* l = ws().area("LPU");
    dbf::Area* h = ws().area("LPUHIST");
    if (!l || !h || l->eof() || date.empty()) return std::nullopt;
    Keep keep(h);
    h->set_order(1);
    const long npp = fld::n(l, "NPP");
    const std::string name = text::padr(text::upper(field), 10);
    const std::string head = str(Num(npp), 4) + name;
    if (!h->seek(Value(head))) return std::nullopt;
    if (!seek_or_back(h, head + date.dtos())) return std::nullopt;
    // Stepping back from the attribute's first row lands on a neighbour, which this comparison
    // rejects.
    if (fld::n(h, "NPP") != npp || text::padr(text::upper(get(h, "NAME_FLD").text()), 10) != name) return std::nullopt;
    Date beg = get(h, "DATE_BEG").date(), end = get(h, "DATE_END").date();
    // The end date is exclusive here: a row that ends on 1 March no longer holds on 1 March.
    // FSEEKTARPF and lpu_dates count the end day as valid.
    if (beg.empty() || beg > date || (!end.empty() && date >= end)) return std::nullopt;
    // The row names the type of its value, and the type picks the column: type C is read from
    // VAL_C. A type without such a column counts as no value.
    std::string type = text::alltrim(get(h, "TYPE_FLD").text());
    if (type.empty() || !h->field_pos("VAL_" + text::upper(type))) return std::nullopt;
    return get(h, "VAL_" + text::upper(type));
}

bool DEFMASTER(int lpu, std::string_view ym, int vid) {
    // Kinds other than 1 also need the month to lie within the bounds kept in the global
    // variables, both ends included. An empty end bound shuts out every month, unlike an empty end
    // date in `covers`.
    if (vid != 1) {
        std::string b = Vars::global().get("CBEGATTACH").text(), e = Vars::global().get("CENDATTACH").text();
        if (!(b <= ym && ym <= e)) return false;
    }
    auto v = mo_attribute(lpu, ym, "NOR_PAY");
    return v && v->num() == Num(2);
}

// A result of 0 can mean an МО that does not qualify as well as a stored 0; the caller cannot tell
// them apart. DEFSKOR_MP works the same way.
int DEFLPU_AGE(int lpu, std::string_view ym) {
    auto v = mo_attribute(lpu, ym, "AGE");
    return v ? static_cast<int>(v->num().to_int()) : 0;
}

int DEFSKOR_MP(int lpu, std::string_view ym) {
    auto v = mo_attribute(lpu, ym, "SKOR_MP");
    return v ? static_cast<int>(v->num().to_int()) : 0;
}

// Gives an empty list when the МО does not qualify in the month. Otherwise the two closing rows,
// for `USL_OK` 3 and 4 with a blank level, are there even without the table `LVL`, so a caller can
// take the category from the first row.
std::vector<CategoryRow> DEFCATEGORY(int lpu, std::string_view ym) {
    std::vector<CategoryRow> out;
    auto v = mo_attribute(lpu, ym, "CATEGORY");
    if (!v) return out;
    const int c = static_cast<int>(v->num().to_int());
    if (dbf::Area* lv = ws().area("LVL")) {
        Keep keep(lv);
        lv->set_order(1);
        for (int usl : {1, 2})
            for (int hmp : {0, 1}) {
                // The key is fixed in width: care condition 1, category 2, no high-tech and МО 85
                // give "120  85".
                std::string head = str(Num(usl), 1) + str(Num(c), 1) + str(Num(hmp), 1);
                for (int who : {lpu, 0}) {
                    std::string key = head + str(Num(who), 4);
                    bool any = false;
                    for (bool f = lv->seek(Value(key)); f && !lv->eof(); lv->skip()) {
                        if (fld::n(lv, "USL_OK") != usl || fld::n(lv, "CATEGORY") != c || fld::n(lv, "HMP") != hmp ||
                            fld::n(lv, "COD_LPU") != who)
                            break;
                        // Set before the month is checked: an МО with rows of its own, even
                        // expired ones, does not fall back to the fund-wide rows of code 0.
                        any = true;
                        if (covers(lv, "DATEBEG", "DATEEND", ym))
                            out.push_back({c, text::padr(get(lv, "LVL").text(), 3), usl, hmp,
                                           text::rtrim(get(lv, "PODR").text())});
                    }
                    if (any || who == 0) break;
                }
            }
    }
    out.push_back({c, "   ", 3, 0, ""});
    out.push_back({c, "   ", 4, 0, ""});
    return out;
}

namespace {

// The dates of an МО valid at a date from the register row `lpu`, else from its history.
std::pair<Date, Date> lpu_dates(dbf::Area* l, int lpu, Date date) {
    // The seek serves both sources: the register's own dates come from this row, and the history
    // lookups below take the МО from it. Start and end are looked up as separate attributes, so
    // one of them may come back empty while the other is filled.
    Keep keep(l);
    l->set_order(1);
    if (!l->seek(Value(str(Num(lpu), 4)))) return {};
    Date beg = get(l, "DATE_BEG").date(), end = get(l, "DATE_END").date();
    // A register row without its start date leaves the dates to the history.
    if (!beg.empty() && beg <= date && (end.empty() || date <= end)) return {beg, end};
    auto hb = SEEKLPUHIST("DATE_BEG", date), he = SEEKLPUHIST("DATE_END", date);
    return {hb ? hb->date() : Date(), he ? he->date() : Date()};
}

}  // namespace

std::pair<Date, Date> DEFLPU_BE(int lpu, Date date) {
    dbf::Area* l = ws().area("LPU");
    if (!l) return {};
    // The dates of an МО at a date, kept while the register and its history are held.
    static BookMemo<std::pair<int, Date>, std::pair<Date, Date>, 2> memo;
    // The tables are part of the lookup, so an answer is tied to the register and history it was
    // read from.
    const BookMemo<std::pair<int, Date>, std::pair<Date, Date>, 2>::Books books{l, ws().area("LPUHIST")};
    if (const auto* known = memo.find(books, {lpu, date})) return *known;
    return memo.keep(books, {lpu, date}, lpu_dates(l, lpu, date));
}

// Looks just at the row with the latest start on or before the date. When that one has ended, the
// result is 0, even if an earlier row were still open. The end day itself still counts as valid.
Num FSEEKTARPF(int typ, int lpu, Date date) {
    dbf::Area* t = ws().area("TARPF");
    if (!t || date.empty()) return Num(0);
    Keep keep(t);
    t->set_order(1);
    if (!seek_or_back(t, str(Num(typ), 2) + str(Num(lpu), 4) + date.dtos())) return Num(0);
    if (fld::n(t, "TYP") != typ || fld::n(t, "COD_LPU") != lpu) return Num(0);
    Date beg = get(t, "DATE_TAR").date(), end = get(t, "DATE_END").date();
    if (beg.empty() || beg > date || (!end.empty() && end < date)) return Num(0);
    return get(t, "TARIF").num();
}

std::string FSAYKOEFF(Num value) {
    std::string s = text::alltrim(value.to_text(6));
    // Zeros are cut just behind a decimal point: "1.050000" becomes "1.05" and "2.000000" becomes
    // "2", while a text "10" keeps its zero.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Walks type, subtype and care condition and collects the `KOEF` rows valid in the month. Type 1
// is searched by the МО's care levels, types 2 and 3 by a blank level. Kinds of care other than 1
// and 2 give an empty row list. The used flag starts as false in each row.
Value DEFKOEF16(int lpu, int vid, std::string_view ym, const std::vector<CategoryRow>& cats) {
    Array rows;
    if (vid >= 1 && vid <= 2) {
        std::vector<int> typ2s = vid == 1 ? std::vector<int>{0, 5, 10, 11, 12, 13, 25, 27}
                                          : std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 14, 15, 16, 17, 18, 19,
                                                             20, 21, 22, 23, 24, 25, 26, 27};
        std::vector<int> usls = vid == 1 ? std::vector<int>{2} : std::vector<int>{1, 2};
        // Category rows of the care conditions (".0" of a level written as two blanks) and the blank-level rows.
        std::vector<CategoryRow> levels, blanks;
        // Copied on purpose, since the level is rewritten below: "1.0" becomes "1  ", which keeps
        // the three characters the key needs.
        for (auto c : cats)
            if (std::find(usls.begin(), usls.end(), c.usl_ok) != usls.end()) {
                auto p = c.level.find(".0");
                if (p != std::string::npos) c.level.replace(p, 2, "  ");
                levels.push_back(c);
            }
        const int category = cats.empty() ? 0 : cats.front().category;
        for (int u : usls) blanks.push_back({category, "   ", u, 0, ""});
        dbf::Area* k = ws().area("KOEF");
        if (k) {
            Keep keep(k);
            k->set_order(1);
            for (int typ : {1, 2, 3})
                for (int typ2 : typ2s)
                    for (int usl : usls) {
                        // Levels with rows of the МО itself: their fund-wide rows are not taken (type 2
                        // takes both).
                        std::set<std::string> own_levels;
                        // The МО's own code must come before 0, because the first pass fills
                        // own_levels and the second one checks it.
                        for (int who : {lpu, 0}) {
                            for (const auto& lv : typ == 1 ? levels : blanks) {
                                if (lv.usl_ok != usl) continue;
                                if (who == 0 && typ != 2 && own_levels.count(lv.level + "|" + lv.podr)) continue;
                                std::string key = str(Num(typ), 2) + str(Num(typ2), 2) + str(Num(usl), 1) +
                                                  str(Num(who), 4) + text::padr(lv.level, 3);
                                for (bool f = k->seek(Value(key)); f && !k->eof(); k->skip()) {
                                    if (fld::n(k, "TYP") != typ || fld::n(k, "TYP2") != typ2 ||
                                        fld::n(k, "USL_OK") != usl || fld::n(k, "COD_LPU") != who ||
                                        text::padr(get(k, "LVL").text(), 3) != text::padr(lv.level, 3))
                                        break;
                                    if (!covers(k, "DATEBEG", "DATEEND", ym)) continue;
                                    // Noted after the month check, so an expired own row does not
                                    // hold back the fund-wide one. This differs from DEFCATEGORY,
                                    // where an expired row does.
                                    if (who != 0) own_levels.insert(lv.level + "|" + lv.podr);
                                    Num value;
                                    std::string formula;
                                    std::string comment = text::rtrim(get(k, "COMMENT").text());
                                    if (typ == 1) {
                                        Num k1 = get(k, "KOEF1").num(), k2 = get(k, "KOEF2").num();
                                        value = k1 * k2;
                                        // The formula is kept just when both factors differ from
                                        // 1: 1.2 and 1.05 give "1.2*1.05", 1 and 1.05 give an
                                        // empty text. PPRINTKOEF looks for the "*" to decide
                                        // whether to print it.
                                        if (k1 != Num(1) && k2 != Num(1))
                                            formula = FSAYKOEFF(k1) + "*" + FSAYKOEFF(k2);
                                        std::string tail = " (МО "_cp + str(Num(lv.category), 1) +
                                                           " уровня, "_cp + lv.level +
                                                           " ур./подур. оказания МП"_cp;
                                        comment += tail + (lv.podr.empty()
                                                               ? std::string(")")
                                                               : " в отделении "_cp + lv.podr +
                                                                     ", оказывающем ВМП)"_cp);
                                    } else {
                                        value = get(k, "KOEF").num();
                                    }
                                    // The order of the values must match KoefSlot, since readers
                                    // such as PPRINTKOEF address the slots by position.
                                    rows.push_back(row({Value(value, 5), Value(formula), Value(false), Value(comment),
                                                        get(k, "ID"), get(k, "TYP"), get(k, "USL_OK"),
                                                        get(k, "COD_LPU"), Value(text::alltrim(get(k, "PARAM_EX").text())),
                                                        get(k, "TYP2"), Value(lv.level), Value(Num(lv.hmp)),
                                                        Value(lv.podr), get(k, "DATEBEG"), get(k, "DATEEND")}));
                                }
                            }
                        }
                    }
        }
    }
    return row({Value(std::string(ym)), Value::array(std::move(rows))});
}

std::string month_text(std::string_view ym, std::string_view year) {
    static const char* const names[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    if (ym.size() < 6) return std::string();
    // Out-of-range months are pulled to the nearest name, so the index stays within the table: 00
    // gives January and 13 December. For the working year 2024, "202312" gives "Декабрь,2023".
    int m = std::clamp(std::atoi(std::string(ym.substr(4, 2)).c_str()), 1, 12);
    std::string s = text::to_cp866(names[m - 1]);
    if (ym.substr(0, 4) != year) s += "," + std::string(ym.substr(0, 4));
    return s;
}

// The heading and the month lines wait for the first used row, so a month without used
// coefficients leaves no trace and a set without any adds nothing.
void PPRINTKOEF(const Reception& r, std::vector<std::string>& lines) {
    if (!r.AKOEFF.is_array()) return;
    bool head = false;
    for (std::size_t i = 0; i < r.AKOEFF.len(); ++i) {
        Value set = r.AKOEFF.at(i + 1);
        if (!set.is_array() || set.len() < 2) continue;
        Value rows = set.at(2);
        bool month_line = false;
        for (std::size_t j = 0; j < rows.len(); ++j) {
            Value row = rows.at(j + 1);
            if (!row.at(kKoefUsed).is_logical() || !row.at(kKoefUsed).logical()) continue;
            if (!head) {
                lines.emplace_back();
                lines.emplace_back("Данные были приняты со следующими коэффициентами индексации:"_cp);
                head = true;
            }
            if (!month_line) {
                std::string ym = set.at(1).text();
                // Passing the month's own year keeps month_text from adding it; the year is then
                // appended in this list's form, "Март, 2024".
                lines.push_back(month_text(ym, ym.substr(0, 4)) + ", " + ym.substr(0, 4));
                month_line = true;
            }
            std::string f = row.at(kKoefFormula).text();
            lines.push_back("- " + row.at(kKoefComment).text() + " " + FSAYKOEFF(row.at(kKoefValue).num()) +
                            (f.find('*') != std::string::npos ? " (" + f + ")" : std::string()));
        }
    }
}

void period_lines(const Reception& r, std::vector<std::string>& lines) {
    if (r.nKind != 1 || r.periods.size() < 2) return;
    const std::string year = r.CYEARMONTH.substr(0, 4);
    // Leaves out the reception period, which has kind 0 itself and would otherwise show up as a
    // late submission.
    auto months = [&](int kind, bool used_only) {
        std::string s;
        for (auto& p : r.periods)
            if (p.kind == kind && p.month != r.CYEARMONTH && (!used_only || p.used))
                s += (s.empty() ? "" : "; ") + month_text(p.month, year);
        return s;
    };
    for (int kind = 0; kind <= 3; ++kind) {
        if (months(kind, false).empty()) continue;
        lines.emplace_back();
        // Kinds 2 and 3 get a sentence without months. Kinds 0 and 1 list the admissible months
        // and then those marked as used, which may be none.
        if (kind == 2) {
            lines.emplace_back(
                "В отчетном периоде МО повторно подала записи, снятые ранее с оплаты по причине превышения МЗ"_cp);
        } else if (kind == 3) {
            lines.emplace_back(
                "В отчетном периоде МО повторно подала записи, оплаченные ранее и снятые с оплаты на повторном МЭК"_cp);
        } else {
            lines.push_back("В отчетном периоде МО может подавать "_cp +
                            (kind == 0 ? "досылку"_cp : "корректировку"_cp) +
                            " оплаты МП,"_cp);
            lines.emplace_back("оказанной ранее отч.периода:"_cp);
            lines.push_back("- допустимо подавать: "_cp + months(kind, false));
            lines.push_back("- фактически подано:  "_cp + months(kind, true));
        }
    }
}

// The periods must come first, because the months of both arrays are taken from them. When `nKind`
// is not 1, both arrays stay empty and the periods alone are set.
bool prepare_periods(Reception& r) {
    r.periods = FPERIOD2(r);
    r.ACATEGORY = Value::array();
    r.AKOEFF = Value::array();
    if (r.nKind != 1) return true;
    std::set<std::string> seen;
    for (auto& p : r.periods) {
        // A month listed under two kinds, such as late submission and correction, is prepared
        // once. `ACATEGORY` and `AKOEFF` thus get one entry per month, in the same order.
        if (!seen.insert(p.month).second) continue;
        auto cats = DEFCATEGORY(r.lpu, p.month);
        Array rows;
        for (auto& c : cats)
            rows.push_back(row({Value(Num(c.category)), Value(c.level), Value(Num(c.usl_ok)), Value(Num(c.hmp)),
                                Value(c.podr)}));
        r.ACATEGORY.arr()->push_back(row({Value(p.month), Value::array(std::move(rows))}));
        r.AKOEFF.arr()->push_back(DEFKOEF16(r.lpu, r.NVID, p.month, cats));
    }
    return true;
}

void prepare_attributes(Reception& r) {
    r.LMASTER = DEFMASTER(r.lpu, r.CYEARMONTH, r.NVID);
    r.age_profile = DEFLPU_AGE(r.lpu, r.CYEARMONTH);
    // The day before the first day leads to the previous month across a year's end: 1 January 2024
    // gives 31 December 2023, so the second lookup asks for 1 December 2023. A tariff of type 1 on
    // either date sets the flag, for kind 4 alone.
    const Date before = r.first_day - 1;
    r.LPF_SP = r.NVID == 4 && (!FSEEKTARPF(1, r.lpu, r.first_day).is_zero() ||
                               !FSEEKTARPF(1, r.lpu, Date::ymd(before.year(), before.month(), 1)).is_zero());
}

}  // namespace tarvel::intake
