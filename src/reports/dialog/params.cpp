/*
 * Carries the dialog's values from the `REPORT` table to the dialog and on to the report builders.
 * load_values gives an optional row, opening_values corrects it by year and mode, and store_values
 * writes the result back under the same key. make_context then turns the values into a period, a
 * financing condition and population groups, from which month_groups and row_groups decide what a
 * statement row counts for. Years are compared as text throughout, so a year must be four digits
 * for the rules to hold.
 */
#include "reports/dialog/params.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/operators.hpp"

namespace tarvel::reports {

namespace {

bool in(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }
// Year rules compare the year as text.
bool span(const std::string& y, const char* from, const char* to) { return y >= from && y <= to; }

// The fields of `REPORT` with the member each one holds.
struct NumField {
    const char* name;
    int ReportValues::*member;
};
// One table drives both load_values and store_values, so a field added here is read and written
// without further code. The names must match those tested in out_of_region_field, which picks its
// three exceptions by name.
const NumField kNumFields[] = {
    {"BEG", &ReportValues::beg},           {"END", &ReportValues::end},
    {"KVART", &ReportValues::kvart},       {"TYP", &ReportValues::typ},
    {"VID", &ReportValues::vid},           {"VIDOTH", &ReportValues::vidoth},
    {"VIDFIN", &ReportValues::vidfin},     {"VIDPOP", &ReportValues::vidpop},
    {"FELD", &ReportValues::feld},         {"VIDVED", &ReportValues::vidved},
    {"VIDEXT", &ReportValues::vidext},     {"VIDRAZR", &ReportValues::vidrazr},
    {"VIDREG", &ReportValues::vidreg},     {"VIDKOEF", &ReportValues::vidkoef},
    {"VIDLPU", &ReportValues::vidlpu},     {"VIDPAR", &ReportValues::vidpar},
    {"VIDATT", &ReportValues::vidatt},     {"VIDFMBA", &ReportValues::vidfmba},
    {"VIDCATEG", &ReportValues::vidcateg}, {"VIDLONG_R", &ReportValues::vidlong_r},
    {"PROFIL", &ReportValues::profil},     {"VIDTAR", &ReportValues::vidtar},
    {"TARMES", &ReportValues::tarmes},     {"VIDMZ", &ReportValues::vidmz},
    {"VIDMO", &ReportValues::vidmo},       {"VIDPF", &ReportValues::vidpf},
    {"VIDSTAC", &ReportValues::vidstac},
    {"VIDSMP", &ReportValues::vidsmp},     {"VIDDOG", &ReportValues::viddog},
};
struct LogField {
    const char* name;
    bool ReportValues::*member;
};
// Kept apart from the numeric table because these members are bool and are read through logical()
// instead of as numbers.
const LogField kLogFields[] = {
    {"DOPLNOIDEN", &ReportValues::doplnoiden},
    {"ALLDOGSMO", &ReportValues::alldogsmo},
    {"VIEWSPEC", &ReportValues::viewspec},
};
// store_values skips these three names when `lextmain` is false, so an existing row keeps what it
// held for them.
bool out_of_region_field(std::string_view name) { return name == "VIDEXT" || name == "VIDRAZR" || name == "VIDREG"; }

// The search key: operator in 3 columns, mode in 2, then the year. Operator 125, mode 10 and
// "2014" give "125102014". Load and store both build it here, and it has to agree with the table's
// order 1.
std::string report_key(int oper, int mode, const std::string& year) {
    return str(Num(oper), 3) + str(Num(mode), 2) + year;
}

}  // namespace

// Apart from `vidoth` the result is the member initializers of ReportValues. "2013" gives `vidoth`
// 1 and "2014" gives 3; the mode has no influence.
ReportValues default_values(int /*mode*/, const std::string& year) {
    ReportValues v;
    v.vidoth = year >= "2014" ? 3 : 1;
    return v;
}

// Works in two passes: corrections of a stored row, then settings that apply to stored and default
// values alike. The second pass overrides the first, and the tariff option is fitted last because
// it depends on the final `vid`.
ReportValues opening_values(int mode, const std::optional<ReportValues>& stored, const OpenEnv& env) {
    const std::string& y = env.year;
    const ReportValues def = default_values(mode, y);
    ReportValues v = stored ? *stored : def;
    // The defaults already hold the values these rules fall back to, so a first use can skip the
    // block.
    if (stored) {
        // Fields that are not offered go back to their defaults, so that a choice stored while
        // they were offered does not act unseen.
        if (!env.lextmain) v.vidext = def.vidext, v.vidrazr = def.vidrazr, v.vidreg = def.vidreg;
        if (!span(y, "2010", "2013")) v.vidfmba = 0, v.vidlong_r = 0;
        // The choice survives for 2011, 2012, 2013 and 2015; 2014 is deliberately outside the
        // condition and resets it to 1.
        if (!(span(y, "2011", "2013") || y == "2015")) v.vidtar = 1;
        if (!span(y, "2011", "2012")) v.tarmes = 3, v.viewspec = false;
        if (y < "2012") v.vidmz = 2;
        if (y < "2013") v.vidmo = 0, v.vidpf = 0;
        if (y < "2014") v.vidstac = 0;
        // A stored row is outside input: what the form would refuse is not taken.
        if (!financing_of(v.vidfin)) v.vidfin = def.vidfin;
        if (v.kvart < 0 || v.kvart > 4) v.kvart = 0;
        // The start month is checked before the end month, whose check uses it. A stored 13 to 12
        // first becomes 0 to 12, and then the end is cleared too, since no end month is valid
        // without a valid start.
        if (v.beg != 0 && !start_month_ok(v.beg)) v.beg = 0;
        if (v.end != 0 && !end_month_ok(v.beg, v.end)) v.end = 0;
        if (v.vidpop < 1 || v.vidpop > 3) v.vidpop = def.vidpop;
    }
    // What every opening sets.
    if (std::find(env.parpurposes.begin(), env.parpurposes.end(), v.vidpar) == env.parpurposes.end())
        v.vidpar = env.parpurposes.empty() ? 0 : env.parpurposes.front();
    // Month 5 opens on 4, and January wraps to 12. The year and the end month are not touched
    // here.
    if (mode == 8) v.beg = env.today_month <= 1 ? 12 : env.today_month - 1;
    if (in(mode, {4, 6, 9, 10, 11}) && y >= "2014") v.vidoth = 3;
    if (in(mode, {4, 6})) {
        v.feld = 2;
        // The coefficient survives in mode 6 alone, for 2007-2012 and while its field is offered;
        // mode 4 clears it in every case.
        if (!(mode == 6 && span(y, "2007", "2012") && env.lsetvidkoef)) v.vidkoef = 0;
    }
    if (mode == 10) v.vidrazr = 0;
    if (in(mode, {1, 2, 4, 6}) && (y < "2005" || y >= "2021")) v.vidpop = 3;
    // The kind of care is shifted by 5, so 2 gives `vid` 7. Without a current speciality `vid` is
    // 6, the same as for kind 1.
    if (mode == 2) v.vid = env.doc_funicum ? *env.doc_funicum + 5 : 6;
    if (mode == 12 && v.vid != 1 && v.vid != 2) v.vid = 1;  // the volumes offer the polyclinic and the stationary
    // Must follow the lines that change `vid`, since the options are chosen by it. In 2013 with
    // `vid` 4 the sole option is 3, so a stored 0 becomes 3.
    v.vidpf = fit_vidpf(vidpf_options(y, v.vid), v.vidpf);
    return v;
}

bool start_month_ok(int beg) { return beg > 0 && beg < 13; }
// A start month of 0 fails the first test, so an end month cannot be valid on its own. With start
// 5 the accepted end months are 5 to 12.
bool end_month_ok(int beg, int end) { return start_month_ok(beg) && beg <= end && end < 13; }
// Quarter 3 gives months 3*3-2 = 7 to 3*3 = 9. Going back to 0 leaves those months in place as a
// starting point for typing.
void set_quarter(ReportValues& v, int kvart) {
    v.kvart = kvart;
    if (kvart >= 1 && kvart <= 4) v.beg = 3 * kvart - 2, v.end = 3 * kvart;
}
bool period_given(const ReportValues& v) { return v.kvart > 0 || v.end > 0; }
// Stricter than period_given: months 8 to 5 count as a given period there but are refused here,
// because the end precedes the start. A quarter passes without looking at the months.
bool can_create(const ReportValues& v) { return v.kvart > 0 || (v.end > 0 && end_month_ok(v.beg, v.end)); }

// A table that is not open and a missing row give the same nullopt, which opening_values answers
// with the defaults.
std::optional<ReportValues> load_values(dbf::Area* report, int oper, int mode, const std::string& year) {
    if (!report) return std::nullopt;
    if (!dbf::seek_in(report, 1, Value(report_key(oper, mode, year)))) return std::nullopt;
    ReportValues v;
    // Numbers are taken as stored, without range checks; opening_values does the checking, so pass
    // the result through it before use.
    for (const auto& f : kNumFields) v.*f.member = static_cast<int>(fld::n(report, f.name));
    for (const auto& f : kLogFields) v.*f.member = fld::get(report, f.name).logical();
    return v;
}

// Tries to find the row first and adds one if that fails. If the row turns out to exist after all,
// control falls through to the locked update below, so both cases end in the same put_values.
bool store_values(dbf::Area* report, int oper, int mode, const std::string& year, const ReportValues& v,
                  bool lextmain) {
    if (!report) return false;
    // The put stands before `&& ok`, so a failed field does not stop the remaining ones from being
    // written, while the result still reports the failure.
    auto put_values = [&] {
        bool ok = true;
        for (const auto& f : kNumFields)
            if (lextmain || !out_of_region_field(f.name)) ok = fld::put(report, f.name, Value(v.*f.member)) && ok;
        for (const auto& f : kLogFields) ok = fld::put(report, f.name, Value(v.*f.member)) && ok;
        return ok;
    };
    const Value key(report_key(oper, mode, year));
    if (!dbf::seek_in(report, 1, key)) {
        // The row is added once, with its key: one that another run has added meanwhile is changed instead.
        bool ok = false;
        // The callback writes the key fields before the values, and its `&&` chain stops at the
        // first key field that fails. Its outcome goes into `ok`, because add_once reports only
        // how the adding went.
        const shell::AddOnce added = shell::add_once(report, key, [&] {
            ok = fld::put(report, "OPER_ID", Value(oper)) && fld::put(report, "MODE", Value(mode)) &&
                 fld::put(report, "YEAR", Value(Num::val(year))) && put_values();
        });
        if (added != shell::AddOnce::Found) {
            report->unlock();
            return added == shell::AddOnce::Added && ok;
        }
    }
    if (!report->lock()) return false;
    bool ok = put_values();
    // commit() comes first in the expression so that it runs even after a failed field, and before
    // unlock() so that the row is written out while still held.
    ok = report->commit() && ok;
    report->unlock();
    return ok;
}

// The first matching condition wins, so the year test at the top settles everything before 2013.
// The order of a list matters as well: fit_vidpf falls back to its last entry.
std::vector<Option> vidpf_options(const std::string& y, int vid) {
    auto o = [](int code, const char* label, bool enabled = true) { return Option{code, text::to_cp866(label), enabled}; };
    if (y < "2013") return {o(0, "прямому")};
    // `vid` 12 has the full list in 2013-2014 and again from 2021, `vid` 11 from 2021 on. In the
    // years between, both reach the single direct option at the end.
    if (in(vid, {1, 16, 17, 19, 5}) || (vid == 12 && y <= "2014") || (in(vid, {11, 12}) && y >= "2021"))
        return {o(0, "прямому"), o(3, "подушевому"), o(4, "для взаиморасчетов"), o(1, "подуш.+д/взаиморасч."),
                o(2, "прям.+подуш.+д/взаим.")};
    if (vid == 3 && span(y, "2015", "2019")) return {o(4, "для взаиморасчетов")};
    if (vid == 13) return {o(2, "прям.+подуш.+д/взаим.")};
    if (vid == 4) {
        if (y < "2016") return {o(3, "подушевому")};
        // In 2016 the options 0 and 9 are listed but disabled; from 2017 all five can be chosen.
        const bool on = y >= "2017";
        return {o(3, "подушевому"), o(0, "за вызов с ТЛТ и мед.эвак.", on), o(8, "за вызов с ТЛТ"),
                o(9, "за вызов с мед.эвак.", on), o(2, "подушевому+за вызов")};
    }
    return {o(0, "прямому")};
}

// For `vid` 4 in 2017 the codes are 3, 0, 8, 9, 2: an 8 stays, while a 1 becomes 2. An empty list
// leaves the code as it was.
int fit_vidpf(const std::vector<Option>& options, int vidpf) {
    if (options.empty()) return vidpf;
    for (const auto& o : options)
        if (o.code == vidpf) return vidpf;
    return options.back().code;
}

// Doubles as the validity check of `VIDFIN`: opening_values replaces a value that gives nullopt,
// and make_context reads it as Insured.
std::optional<Financing> financing_of(int vidfin) {
    switch (vidfin) {
    case 1: return Financing::Insured;
    case 2: return Financing::Uninsured;
    case 3: return Financing::All;
    default: return std::nullopt;
    }
}

// Compares the start of the key, so blanks after "-1" in a padded field do not matter. An empty
// key counts as insured.
bool financing_counts(Financing f, std::string_view smofin) {
    const bool uninsured = smofin.starts_with("-1");
    switch (f) {
    case Financing::Insured: return !uninsured;
    case Financing::Uninsured: return uninsured;
    case Financing::All: return true;
    }
    return false;
}

// The financing condition and the groups are filled for modes 1-6 alone. In other modes `apop`
// stays all false, so month_groups gives no groups for such a context.
ReportContext make_context(int mode, const ReportValues& v, const std::string& year, bool territory,
                           const std::string& cbegstatus) {
    ReportContext c;
    c.mode = mode;
    c.year = year;
    if (v.kvart >= 1 && v.kvart <= 4) {
        c.nbeg = 3 * v.kvart - 2;
        c.nend = 3 * v.kvart;
    } else {
        c.nbeg = v.beg;
        c.nend = v.end;
    }
    c.lter = territory && v.typ == 1;
    c.lident = in(mode, {4, 6, 9, 10, 11}) && span(year, "2009", "2011");
    if (mode >= 1 && mode <= 6) {
        c.lfin = financing_of(v.vidfin).value_or(Financing::Insured);
        const int pop = v.vidpop;
        for (int m = 1; m <= 12; ++m) {
            // Year and two-digit month compare correctly as text. Groups are kept apart from
            // `cbegstatus` up to "202009"; outside that span a month counts for the whole
            // population or not at all. With `pop` 1 in 2020, September gives {true, false} and
            // October {false, false}.
            const std::string p = year + strzero(Num(m), 2);
            if (cbegstatus <= p && p < "202010")
                c.apop[static_cast<std::size_t>(m - 1)] = {pop == 1 || pop == 3, pop == 2 || pop == 3};
            else
                c.apop[static_cast<std::size_t>(m - 1)] = {pop == 3, pop == 3};
        }
        // When the whole period lies before or after the span of separate groups, only group 2
        // with its unsuffixed columns is read. A period that crosses a boundary takes the other
        // branch and reads the groups `pop` asks for.
        if (year + strzero(Num(c.nend), 2) < cbegstatus || year + strzero(Num(c.nbeg), 2) >= "202010") {
            c.npop1 = c.npop2 = 2;
        } else {
            c.npop1 = pop == 3 ? 1 : pop;
            c.npop2 = pop == 3 ? 2 : pop;
        }
    }
    return c;
}

std::vector<RowGroup> month_groups(const ReportContext& c, int month) {
    std::vector<RowGroup> out;
    // The 1-12 test also guards the index into `apop` below, as the context's own months need not
    // be in range.
    if (month < 1 || month > 12 || month < c.nbeg || month > c.nend) return out;
    for (int g = std::max(1, c.npop1); g <= std::min(2, c.npop2); ++g)
        if (c.apop[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(g - 1)])
            out.push_back({g, g == 1 ? "1" : ""});
    return out;
}

// Each group is judged by its own key, so one row may count for one group and not the other. Under
// Insured, `SMOFIN1` "-1" with another key in `SMOFIN` leaves group 2 alone.
std::vector<RowGroup> row_groups(const ReportContext& c, int month,
                                 const std::function<std::string(std::string_view field)>& text_of) {
    std::vector<RowGroup> out;
    for (RowGroup& rg : month_groups(c, month))
        if (financing_counts(c.lfin, text_of("SMOFIN" + rg.suffix))) out.push_back(std::move(rg));
    return out;
}

std::vector<RowGroup> row_groups(const ReportContext& c, dbf::Area* row) {
    if (!row || row->eof()) return {};
    return row_groups(c, static_cast<int>(fld::n(row, "MONTH")),
                      [row](std::string_view f) { return fld::text(row, f); });
}

std::string paired_column(std::string_view pattern, std::string_view suffix) {
    std::string out(pattern);
    if (auto p = out.find('#'); p != std::string::npos) out.replace(p, 1, suffix);
    else out += suffix;
    return out;
}

namespace {

// A label cut to the width it shows in: its hot letter's "~" takes no column.
std::string fit_label(const std::string& label, int width) {
    // Counts shown characters while `i` walks bytes, which works because code page 866 has one
    // byte per character. "~1-й Квартал" at width 11 keeps all 12 bytes, as the "~" is not
    // counted.
    std::size_t shown = 0, i = 0;
    for (; i < label.size() && shown < static_cast<std::size_t>(width); ++i)
        if (label[i] != '~') ++shown;
    return label.substr(0, i);
}

}  // namespace

// The three inner arrays run in parallel: the same position in each describes one option, so they
// must be filled together.
Value list_cargo(int width, const std::vector<Option>& opts) {
    Array codes, labels, enabled;
    for (const auto& o : opts) {
        codes.push_back(Value(o.code));
        labels.push_back(Value(fit_label(o.label, width)));
        enabled.push_back(Value(o.enabled));
    }
    return Value::array({Value(width), Value::array(std::move(codes)), Value::array(std::move(labels)),
                         Value::array(std::move(enabled))});
}

}  // namespace tarvel::reports
