/*
 * Decides which financing contract pays for a case and turns codes of the reference books into
 * names. `GETFINANS` reads the working year, tries the pairs kept in `AFINANS`, and otherwise
 * sends code 0 to `uninsured_keys` and other insurers to `insured_keys`; both search the `FNS`
 * contracts through `contract_key`. `SEEKSMOFIN` takes a financing key apart by column, so it must
 * change together with `smofinkey`, which builds it. The lookups share one pattern: a `KeepPlace`
 * is set up before `seek1` changes the order and the row, so that leaving the scope restores both.
 */
#include "shell/finans.hpp"

#include <set>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "platform/value/yearmonth.hpp"

namespace tarvel::shell {

namespace {

dbf::Area* area(std::string_view alias) { return dbf::Workspace::global().area(alias); }

// Seeks `key` in order 1 of the area; false for an area that is not open or has no order.
bool seek1(dbf::Area* a, const std::string& key, bool soft = false) {
    // The null test lets callers pass the result of `area` straight in, so a table that is not
    // open takes the same path as a code that is not found.
    if (!a || a->order_count() < 1) return false;
    // The order stays switched after the return, and the row stays where the seek left it. The
    // caller must already hold a `KeepPlace`.
    a->set_order(1);
    return a->seek(Value(key), soft);
}


// Right-aligned number text, as the numeric parts of the index keys need: 5 in width 4 is three
// blanks and "5". A wrong width shifts every later part of a composite key.
std::string s(long long n, int width) { return str(Num(n), width); }

// A field text padded or cut to the width of the area's field, as it stands in an index key.
std::string in_width(dbf::Area* a, std::string_view f, std::string_view v) {
    // Field positions count from 1, so a result below 1 means that the area has no such field; the
    // text is then used as given.
    int pos = a->field_pos(f);
    if (pos < 1) return std::string(v);
    auto width = static_cast<std::size_t>(a->structure()[static_cast<std::size_t>(pos - 1)].len);
    // Trailing blanks go first, then the text is cut and padded, so the result has exactly the
    // field's width and a key part appended after it starts in the right column.
    return text::padr(text::rtrim(v).substr(0, width), width);
}

// ---- financing contracts

// The contract on which `FNS` stands covers the month of the year: begin <= month <= end, or no end.
bool covers(dbf::Area* fns, const std::string& year, int month) {
    // Whole months are compared, so a contract needs no day: one from 11.2008 to 2.2009 covers
    // 1.2009, although month 1 is less than month 11.
    const YearMonth ym(static_cast<int>(Num::val(year).to_int()), month);
    const auto at = [&](const char* y, const char* m) {
        return YearMonth(static_cast<int>(fld::n(fns, y)), static_cast<int>(fld::n(fns, m)));
    };
    if (at("YEARBEG", "MONTHBEG") > ym) return false;
    // The end is open only when both its year and its month are 0.
    if (fld::n(fns, "YEAREND") == 0 && fld::n(fns, "MONTHEND") == 0) return true;
    return ym <= at("YEAREND", "MONTHEND");
}

// SMOFIN 3, POP 1, SMO 98 give " 3_1_98". The leading blank belongs to the key, since `SEEKSMOFIN`
// reads its parts at fixed columns.
std::string smofinkey(dbf::Area* fns) {
    return s(fld::n(fns, "SMOFIN"), 2) + "_" + s(fld::n(fns, "POP"), 1) + "_" + s(fld::n(fns, "SMO"), 2);
}

// The key of the first (or the last) contract of order 1 under MO + contract insurer + care + population
// that covers the month; nullopt when none does.
std::optional<std::string> contract_key(dbf::Area* fns, int lpu, int smo, int care, int pop,
                                        const std::string& year, int month, bool last) {
    // Eight characters, 4 + 2 + 1 + 1. For МО 0, contract insurer 98, care 2 and population 1 the
    // key is three blanks and "09821".
    const std::string key = s(lpu, 4) + s(smo, 2) + s(care, 1) + s(pop, 1);
    if (!seek1(fns, key)) return std::nullopt;
    std::optional<std::string> got;
    for (; !fns->eof(); fns->skip()) {
        // Skipping runs on into the next key's rows, so the fields are compared again to stop at
        // the end of the group. Rows of one group differ in their period.
        if (fld::n(fns, "NPPLPU") != lpu || fld::n(fns, "SMO") != smo || fld::n(fns, "STAC") != care ||
            fld::n(fns, "POP") != pop)
            break;
        if (covers(fns, year, month)) {
            got = smofinkey(fns);
            // With `last` the walk goes on and a later covering contract overwrites the earlier
            // one.
            if (!last) break;
        }
    }
    return got;
}

// What the financing rules read of an insurer row.
struct Insurer {
    int code = 0;
    // False when the book has no row for the code; the other fields then keep their defaults.
    bool known = false;
    Date end;           // DATE_END, end of activity
    bool old = false;   // PRIZN_OLD
    int pop = 0;        // PRIZN_POP
    int assign = 0;     // SMO_ASSIGN, successor
    Date end_assign;    // END_ASSIGN
    // The comparison is strict: an insurer whose last day is `d` itself still counts as active,
    // and so does one with no end date.
    bool ended_before(Date d) const { return known && !end.empty() && end < d; }
};

// Moves the `SMO` area without restoring it; `insured_keys` holds the `KeepPlace` for the whole
// succession walk.
Insurer read_insurer(dbf::Area* smo, int code) {
    Insurer r;
    r.code = code;
    if (!seek1(smo, s(code, 2))) return r;
    r.known = true;
    r.end = fld::date(smo, "DATE_END");
    r.old = smo->field("PRIZN_OLD").logical();
    r.pop = fld::n(smo, "PRIZN_POP");
    r.assign = fld::n(smo, "SMO_ASSIGN");
    r.end_assign = fld::date(smo, "END_ASSIGN");
    return r;
}

bool regional_46_51(int code) { return code >= 46 && code <= 51; }

// The two keys are searched independently, so one may be found while the other stays "-1". Here
// the first covering contract wins, whereas `insured_keys` takes the last of a group.
FinKeys uninsured_keys(int lpu, const std::string& year, int month) {
    FinKeys k{std::string(kNoFinKey), std::string(kNoFinKey)};
    dbf::Area* fns = area("FNS");
    if (!fns) return k;
    dbf::KeepPlace keep(fns);
    if (auto v = contract_key(fns, lpu, 98, 2, 1, year, month, false)) k.nonworking = *v;
    if (auto v = contract_key(fns, lpu, 97, 2, 0, year, month, false)) k.working = *v;
    return k;
}

// Works in three steps: follow the succession to the insurer that answers on `d`, decide from its
// status which populations to search, then try the contracts in order of preference. `GETFINANS`
// passes the first day of the month as `d`.
FinKeys insured_keys(int lpu, const std::string& year, int month, Date d, int asked, int stac) {
    FinKeys k{std::string(kNoFinKey), std::string(kNoFinKey)};
    dbf::Area* smo = area("SMO");
    dbf::KeepPlace keep_smo(smo);

    // a. An insurer that has ended (or one of the regional 46 to 51) hands over to its successors.
    Insurer cur = read_insurer(smo, asked);
    std::optional<int> status;
    if (cur.known && (cur.ended_before(d) || regional_46_51(asked))) {
        // Must be read before the walk, which replaces `cur`: the status wanted first is that of
        // the insurer asked for, with its own PRIZN_POP as the default.
        status = SEEKSMOHIST(asked, d, cur.pop, asked);
        std::set<int> seen{asked};
        // A succession whose END_ASSIGN is on or before `d` is not followed, so the walk can stop
        // at an insurer that has itself ended. Step b deals with that case.
        while (cur.known && cur.assign != 0 && (cur.ended_before(d) || regional_46_51(cur.code)) &&
               (cur.end_assign.empty() || cur.end_assign > d)) {
            // A succession that comes back to an insurer already passed ends the walk there.
            if (!seen.insert(cur.assign).second) break;
            // A successor without a row in the book comes back with `known` false. That ends the
            // walk, and its code is still the one searched for below.
            cur = read_insurer(smo, cur.assign);
        }
    }

    // b. A former insurer, and the population its status restricts the search to.
    bool old = false;
    bool seek_working = true, seek_nonworking = true;
    // Tested again because the walk may have reached an active insurer; then `old` stays false and
    // both populations are searched.
    if (cur.ended_before(d)) {
        old = cur.old;
        if (d >= Date::ymd(2009, 3, 1)) {
            // Status -1 passes the question on to the insurer where the walk stopped. `asked`
            // still goes along as `orig`, because the fixed regional statuses depend on the
            // insurer first asked for.
            if (status && *status == -1) status = SEEKSMOHIST(cur.code, d, cur.pop, asked);
            // A population that is not searched keeps "-1". Statuses other than 0 and 1 leave both
            // searches on.
            if (status && *status == 0) seek_working = false;
            if (status && *status == 1) seek_nonworking = false;
        }
    }

    // c. The contracts: all care, then the kind asked; the population sought, then all; the candidates.
    dbf::Area* fns = area("FNS");
    if (!fns) return k;
    dbf::KeepPlace keep_fns(fns);
    // Contracts code care differently from the `stac` argument: hospital is 1 and polyclinic 0 in
    // the STAC field, while 2 there means all care.
    const int kind = stac == 2 ? 1 : 0;
    // The first hit wins, so the nesting is the order of preference. For population 1 and hospital
    // care the pairs of care and population run (2, 1), (2, 2), (1, 1), (1, 2).
    auto search = [&](int p) -> std::optional<std::string> {
        for (int care : {2, kind}) {
            for (int pop : {p, 2}) {
                struct Candidate {
                    int smo;
                    // Whether the candidate is tried for this `pop`. With an insurer that is not
                    // former, `search(0)` tries its own code for populations 0 and 2; `search(1)`
                    // tries 99, 98 and 96 for population 1 and its own code for 2. For a former
                    // one, `search(0)` tries 97 alone and `search(1)` tries 99 and 98.
                    bool when;
                } candidates[] = {
                    {cur.code, (pop == 0 || pop == 2) && !old},
                    {99, pop == 1},
                    {98, pop == 1},
                    {97, pop == 0 && old},
                    {96, pop == 1 && !old},
                };
                for (const auto& c : candidates) {
                    if (!c.when) continue;
                    if (auto v = contract_key(fns, lpu, c.smo, care, pop, year, month, true)) return v;
                }
            }
        }
        return std::nullopt;
    };
    if (seek_working)
        if (auto v = search(0)) k.working = *v;
    if (seek_nonworking)
        if (auto v = search(1)) k.nonworking = *v;
    return k;
}

// The type is tested before the number is read, so an element of another type simply does not
// match.
bool same_number(const Value& v, long long n) { return v.is_number() && v.num() == Num(n); }

}  // namespace

// The answer is built in two layers: the pair that depends on the contracts, which can be kept,
// and the adjustments by pensioner flag and tariff, which belong to the single row.
FinKeys GETFINANS(bool by_contract, int lpu, int month, int smo, int stac, const Value& pens,
                  std::optional<int> tariff) {
    TV_FRAME();
    if (!by_contract) return {std::string(kNoFinKey), std::string(kNoFinKey)};
    const std::string year = var_text("CSETYEAR");
    const Date d = Date::ymd(static_cast<int>(Num::val(year).to_int()), month, 1);
    // From 2010 the contracts are those of the fund level.
    if (year >= "2010") lpu = 0;

    // The pair kept for everything that decides it: insurer, month, МО searched, kind of care, year.
    Value* cache = Vars::global().find("AFINANS");
    // A variable of that name holding something other than an array turns the keeping off; the
    // keys are then searched on every call.
    if (cache && !cache->is_array()) cache = nullptr;
    std::optional<FinKeys> keys;
    if (cache) {
        for (std::size_t i = 1; i <= cache->len(); ++i) {
            Value e = cache->at(i);
            // `lpu` is already 0 here for years from 2010, so all МО share one kept pair for the
            // same insurer, month and kind of care.
            if (same_number(e.at(1), smo) && same_number(e.at(3), month) && same_number(e.at(4), lpu) &&
                same_number(e.at(5), stac) && e.at(6).is_text() && e.at(6).text() == year) {
                keys = FinKeys{e.at(2).at(1).text(), e.at(2).at(2).text()};
                break;
            }
        }
    }
    if (!keys) {
        keys = smo == 0 ? uninsured_keys(lpu, year, month) : insured_keys(lpu, year, month, d, smo, stac);
        if (cache) {
            Value pair = Value::array({Value(keys->working), Value(keys->nonworking)});
            // The element order is the one the loop above reads by index: insurer 1, pair 2, month
            // 3, МО 4, care 5, year 6. A pair of "-1" is kept too, which saves repeating a
            // fruitless search.
            cache->arr()->push_back(
                Value::array({Value(smo), pair, Value(month), Value(lpu), Value(stac), Value(year)}));
        }
    }

    // Adjustments of the row: they change the answer, never the kept pair.
    FinKeys out = *keys;
    // Code 0, the uninsured, gets no adjustment.
    if (smo != 0) {
        bool pensioner = pens.is_text() && text::rtrim(pens.text()) == "D";
        if (pensioner && ((smo >= 42 && smo <= 45 && d >= Date::ymd(2011, 4, 1)) ||
                          (smo == 1 && d >= Date::ymd(2011, 12, 1))))
            out.nonworking = out.working;
        // `d` is the first of a month, so the upper bound of 1 March takes in the whole of March
        // 2011. A call without a tariff skips this rule.
        if (stac == 2 && smo >= 42 && smo <= 45 && d >= Date::ymd(2011, 2, 1) && d <= Date::ymd(2011, 3, 1) &&
            tariff && (*tariff == 1202 || *tariff == 1242 || *tariff == 1378 || *tariff == 1236))
            out.nonworking = out.working;
    }
    return out;
}

bool FINLPU(int lpu, int month) {
    TV_FRAME();
    const std::string year = var_text("CSETYEAR");
    if (year >= "2010") return true;
    dbf::Area* fns = area("FNS");
    if (!fns) return false;
    dbf::KeepPlace keep(fns);
    // The key holds just the МО, the first 4 characters of order 1, so the walk below passes its
    // contracts of any insurer, care and population.
    if (!seek1(fns, s(lpu, 4))) return false;
    // A contract with SMOFIN 0 names no paying insurer and does not count.
    for (; !fns->eof() && fld::n(fns, "NPPLPU") == lpu; fns->skip())
        if (fld::n(fns, "SMOFIN") != 0 && covers(fns, year, month)) return true;
    return false;
}

// Unlike `FINLPU`, this has no shortcut for the years from 2010 and searches under the МО given,
// not under 0.
bool FINLPU3(int lpu, int month) {
    TV_FRAME();
    const std::string year = var_text("CSETYEAR");
    dbf::Area* fns = area("FNS");
    if (!fns || fns->order_count() < 2) return false;
    dbf::KeepPlace keep(fns);
    // Order 2 has the paying insurer right after the МО, so the contracts paid by insurer 3 stand
    // together and the loop can stop at the first other one.
    fns->set_order(2);
    if (!fns->seek(Value(s(lpu, 4) + " 3"))) return false;
    for (; !fns->eof() && fld::n(fns, "NPPLPU") == lpu && fld::n(fns, "SMOFIN") == 3; fns->skip()) {
        int stac = fld::n(fns, "STAC");
        if ((stac == 0 || stac == 2) && fld::n(fns, "POP") >= 1 && covers(fns, year, month)) return true;
    }
    return false;
}

// Three sources in rising priority: `def`, the history row in force on the date, and the fixed
// statuses at the end.
int SEEKSMOHIST(int smo, Date date, int def, int orig) {
    TV_FRAME();
    int result = def;
    if (dbf::Area* h = area("SMOHIST")) {
        dbf::KeepPlace keep(h);
        const std::string id = s(smo, 2);
        if (seek1(h, id)) {
            // Without a row for exactly this date the soft seek stops at the next key, so the row
            // in force is one back. With periods starting 20090101 and 20110101, the date 20100501
            // lands on the second and steps back to the first.
            if (!h->seek(Value(id + date.dtos()), true)) h->skip(-1);
            // The step back may land on the previous insurer's row, hence the check of the code.
            if (!h->eof() && fld::n(h, "NPP") == smo) {
                Date beg = fld::date(h, "DATE_BEG"), end = fld::date(h, "DATE_END");
                if (beg <= date && (end.empty() || date <= end)) result = fld::n(h, "PRIZN_POP");
            }
        }
    }
    // These depend on `orig`, not on `smo`, and replace whatever the history gave: asking for 43
    // in 2012 gives 1 even when a successor's history is read.
    if (orig >= 42 && orig <= 45 && date.year() >= 2011 && date.year() <= 2017) result = 1;
    if (orig == 1 && date.year() >= 2019) result = 2;
    return result;
}

std::string SEEKSMO(int smo, bool uninsured) {
    TV_FRAME();
    if (uninsured && smo == 0) return std::string("Незастрахованные"_cp);
    dbf::Area* a = area("SMO");
    dbf::KeepPlace keep(a);
    if (seek1(a, s(smo, 2))) return fld::trim(a, "NAME");
    return s(smo, 2);
}

std::string SEEKSMOFIN(std::string_view key) {
    TV_FRAME();
    if (text::alltrim(key) == std::string(kNoFinKey)) return std::string("Неидентифицированные "_cp);
    std::string k(key);
    auto part = [&](std::size_t at, std::size_t n) {
        // A key too short to hold the part reads as 0 instead of going past its end.
        return at < k.size() ? static_cast<int>(Num::val(k.substr(at, n)).to_int()) : 0;
    };
    // " 3_1_98" splits into payer 3, population 1 and contract insurer 98; columns 2 and 4 are the
    // underscores.
    const int fin = part(0, 2), pop = part(3, 1), smo = part(5, 2);
    std::string out = SEEKSMO(fin);
    if (pop != 2 || smo >= 96) {
        out += " (";
        if (pop == 0) out += "раб"_cp;
        if (pop == 1) out += "нераб"_cp;
        if (smo >= 96) {
            // The contract kinds' labels, indexed by 101 minus the code.
            std::string label;
            Value kinds = Vars::global().get("AVIDSMP");
            // `AVIDSMP` counts from 1 and the built-in table from 0, hence 101 and 100: code 98 is
            // element 3 here and index 2 there. The limit of 100 keeps both indexes in range at
            // the low end.
            if (kinds.is_array() && smo <= 100 && kinds.at(static_cast<std::size_t>(101 - smo)).is_text()) {
                label = kinds.at(static_cast<std::size_t>(101 - smo)).text();
            } else if (smo <= 100) {
                static constexpr std::string_view kLabels[] = {"фин.СМО"_cp, "всех СМО"_cp,
                                                               "всех СМО+незастрах."_cp,
                                                               "недейств.СМО+незастр."_cp, "действ.СМО"_cp};
                label = kLabels[100 - smo];
            }
            out += ",СМП "_cp;
            out += label;
        }
        out += ")";
    }
    return out;
}

std::string SEEKLPU(int code) {
    TV_FRAME();
    dbf::Area* a = area("LPU");
    dbf::KeepPlace keep(a);
    if (seek1(a, s(code, 4))) return fld::trim(a, "NAME");
    return s(code, 4);
}

Value SEEKTER(int code, bool as_array) {
    TV_FRAME();
    std::string name;
    int ter = 0;
    dbf::Area* a = area("LPU");
    dbf::KeepPlace keep(a);
    if (seek1(a, s(code, 4))) {
        // The starting row counts as passed, so a parent link leading back to it ends the climb.
        std::set<int> seen{static_cast<int>(fld::n(a, "NPP"))};
        name = fld::trim(a, "NAME");
        ter = fld::n(a, "NPP");
        // A row whose NPPPREV is 0 is its own territory, and the loop does not run. When the climb
        // breaks off, name and code remain those of the last row reached.
        for (int up = fld::n(a, "NPPPREV"); up != 0;) {
            // A register row missing on the way, or a loop back to a row passed, ends the climb.
            if (!seen.insert(up).second || !seek1(a, s(up, 4))) break;
            name = fld::trim(a, "NAME");
            ter = fld::n(a, "NPP");
            up = fld::n(a, "NPPPREV");
        }
    }
    if (as_array) return Value::array({Value(name), Value(ter)});
    return Value(name);
}

std::string SEEKTERLPU(int code) {
    TV_FRAME();
    dbf::Area* a = area("LPU");
    {
        // The block ends the `KeepPlace` before `SEEKTER` and `SEEKLPU` run, each of which moves
        // and restores the same area itself.
        dbf::KeepPlace keep(a);
        if (!seek1(a, s(code, 4))) return {};
    }
    return SEEKTER(code).text() + ", " + SEEKLPU(code);
}

Value SEEKCITY1(std::string_view settlement) {
    TV_FRAME();
    const std::string code = text::alltrim(settlement);
    dbf::Area* sp = area("SPIMNS");
    int group = 0;
    bool found = false;
    {
        dbf::KeepPlace keep(sp);
        if (seek1(sp, code)) {
            found = true;
            dbf::Area* lpu = area("LPU");
            // The size of the МО register chooses the grouping: above 500 rows the settlement's
            // NPPLPU is used, otherwise its GRP_ID.
            bool large = lpu && lpu->reccount() > 500;
            group = fld::n(sp, large ? "NPPLPU" : "GRP_ID");
        }
    }
    if (found) {
        if (group == 0) return Value::array({Value(" Безадресные"_cp), Value(0)});
        return Value::array({Value(SEEKLPU(group)), Value(group)});
    }
    // Reached only for a settlement that is not in the table. A code beginning with "74" stands
    // for itself, as in {"74001", 74001}; others fall into the common group -1.
    if (code.starts_with("74")) return Value::array({Value(code), Value(Num::val(code))});
    return Value::array({Value(" Др.регионы"_cp), Value(-1)});
}

std::string SEEKMES(int code, int model) {
    TV_FRAME();
    std::string out;
    {
        dbf::Area* a = area("MES");
        dbf::KeepPlace keep(a);
        out = seek1(a, s(code, 2)) ? fld::trim(a, "NAME") : s(code, 2);
    }
    if (model != 0) {
        dbf::Area* m = area("MES_MOD");
        dbf::KeepPlace keep(m);
        out += " (модель "_cp;
        out += seek1(m, s(code, 2) + s(model, 2)) ? fld::trim(m, "MODEL_NAME") : s(model, 2);
        out += ")";
    }
    return out;
}

std::string SEEKRSRCH(std::string_view id, int cond) {
    TV_FRAME();
    dbf::Area* r = area("RSRCH");
    dbf::KeepPlace keep(r);
    if (!r || !seek1(r, in_width(r, "RSRCH_ID", id))) return text::alltrim(id);
    std::string out = fld::trim(r, "NAME");
    if (cond != 0) {
        dbf::Area* c = area("CNDPTAR");
        dbf::KeepPlace keep_c(c);
        // A condition that is not found is left out, and the research name is returned alone.
        if (c && seek1(c, in_width(c, "RSRCH_ID", id) + s(cond, 3))) out += "(" + fld::trim(c, "SHORTNAME") + ")";
    }
    return out;
}

std::string SEEKVID_HMP(std::string_view id, std::string_view yyyymm) {
    TV_FRAME();
    dbf::Area* v = area("V018");
    dbf::KeepPlace keep(v);
    if (v) {
        const std::string key = in_width(v, "IDHVID", id);
        const std::string month(yyyymm);
        if (v->order_count() >= 1) {
            // The same step back as in `SEEKSMOHIST`, but by month: the key ends in "YYYYMM".
            if (!seek1(v, key + month, true)) v->skip(-1);
            if (!v->eof() && fld::text(v, "IDHVID") == key) {
                std::string beg = fld::date(v, "DATEBEG").dtos().substr(0, 6);
                Date end = fld::date(v, "DATEEND");
                // Both ends are cut to "YYYYMM", whose text order is date order. A kind beginning
                // on 20230115 therefore already counts for "202301".
                if (beg <= month && (end.empty() || month <= end.dtos().substr(0, 6))) return fld::trim(v, "HVIDNAME");
            }
        }
    }
    return std::string(id);
}

std::string SEEKMOD_HMP(int code, std::string_view yyyymm) {
    TV_FRAME();
    // From January 2020 both the table and its name field change; the key is the code in width 5
    // in either.
    const bool federal = yyyymm >= std::string_view("202001");
    dbf::Area* a = area(federal ? "V022" : "HMP_MOD");
    dbf::KeepPlace keep(a);
    if (seek1(a, s(code, 5))) return fld::trim(a, federal ? "MPACNAME" : "NAME");
    return s(code, 5);
}

std::string SEEKMET_HMP(int id, std::string_view kind, std::string_view yyyymm) {
    TV_FRAME();
    const std::string head = text::ltrim(s(id, 4));
    dbf::Area* v = area("V019");
    dbf::KeepPlace keep(v);
    if (v) {
        std::string m(yyyymm);
        // Validity is tested on the first of the month, stricter than in `SEEKVID_HMP`: a method
        // beginning on 20230115 does not count for "202301".
        const Date first = Date::from_dtos(m + "01");
        const std::string k = in_width(v, "HVID", kind);
        if (seek1(v, s(id, 4) + k)) {
            // One method and kind may have several rows with different periods; the first that
            // holds on that day gives the name.
            for (; !v->eof() && fld::n(v, "IDHM") == id && fld::text(v, "HVID") == k; v->skip()) {
                Date beg = fld::date(v, "DATEBEG"), end = fld::date(v, "DATEEND");
                if (beg <= first && (end.empty() || first <= end)) return head + " " + fld::trim(v, "HMNAME");
            }
        }
    }
    return head;
}

std::string SEEKLECH_HMP(int n) {
    switch (n) {
        case 1: return std::string("тер."_cp);
        case 2: return std::string("хир."_cp);
        case 3: return std::string("комб."_cp);
        case 4: return std::string("хир. и(или) луч."_cp);
        case 5: return std::string("хир. или тер."_cp);
        default: return text::alltrim(str(Num(n), 10));
    }
}

std::string SEEKHMP_P17(int id, Date date) {
    TV_FRAME();
    dbf::Area* a = area("HMP_P17");
    dbf::KeepPlace keep(a);
    if (a && a->order_count() >= 1) {
        // When the group has no row at all, the step back lands on some other group's row, which
        // the ID check below rejects.
        if (!seek1(a, s(id, 2) + date.dtos(), true)) a->skip(-1);
        if (!a->eof() && fld::n(a, "ID") == id) {
            Date beg = fld::date(a, "DATE_BEG"), end = fld::date(a, "DATE_END");
            if (beg <= date && (end.empty() || date <= end)) return s(id, 2) + " " + fld::trim(a, "NAME");
        }
    }
    return s(id, 2);
}

namespace {

// Whether any field from `from` (1-based) to the fourth-last of the current row is not empty, leaving out
// the fields that `skip` names.
template <class Skip>
bool any_amount(std::string_view alias, int from, Skip skip) {
    dbf::Area* a = area(alias);
    if (!a || a->eof()) return false;
    // The last three fields are left out: with 20 fields the loop ends at 17. Adding or moving
    // fields in the table changes what counts as an amount.
    for (int i = from; i <= a->fcount() - 3; ++i) {
        if (skip(a->field_name(i))) continue;
        if (!a->field(i).empty()) return true;
    }
    return false;
}

}  // namespace

// The amounts of a `SUMSMO` row begin with its 10th field (the 9th is the financial flow, which belongs to
// the row's key) and end before the audit stamp; the advance and the debts of the previous period do not
// count.
bool FSUMSMO() {
    TV_FRAME();
    return any_amount("SUMSMO", 10,
                      [](const std::string& name) { return name == "AVANS" || name.starts_with("DOLGPREV"); });
}

// The amounts of a `SUMSMOM` row begin with its 9th field and end before the audit stamp.
bool FSUMSMOM() {
    TV_FRAME();
    return any_amount("SUMSMOM", 9, [](const std::string&) { return false; });
}

}  // namespace tarvel::shell
