// The values of the report dialog and the report context they give: what the dialog remembers per operator,
// mode and year in `REPORT`, the rules that decide what it opens with, the checks of its month fields, the
// options of the payment-by-tariff field, and the dispatcher's context (period, population groups, the
// financing condition) with the one rule by which every builder selects the paired columns of a
// statement row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Area;
}

namespace tarvel::reports {

// The dialog's values, one per field of `REPORT` (`VIDSMP` and `VIDDOG` belong to the one-МО report).
struct ReportValues {
    int beg = 0, end = 0, kvart = 0, typ = 0, vid = 1, vidoth = 1, vidfin = 1, vidpop = 3, feld = 0, vidved = 1;
    int vidext = 0, vidrazr = 1, vidreg = 0, vidkoef = 0, vidlpu = 2, vidpar = 0, vidatt = 1, vidfmba = 0;
    int vidcateg = 0, vidlong_r = 0, profil = 0;
    bool doplnoiden = true, alldogsmo = false;
    int vidtar = 1, tarmes = 3;
    bool viewspec = false;
    int vidmz = 2, vidmo = 0, vidpf = 0, vidstac = 0;
    int vidsmp = 2, viddog = 2;  // the one-МО report: insurer columns, financing contracts (1 opened, 2 not)

    bool operator==(const ReportValues&) const = default;
};

// What the opening depends on besides the stored row.
struct OpenEnv {
    std::string year;                // `CSETYEAR`
    bool lextmain = false;           // the out-of-region fields are offered
    bool lsetvidkoef = false;        // the index-coefficient field is offered (mode 6, 2007-2012)
    std::vector<int> parpurposes;    // the codes of `APARPURPOSE`, in its order
    int today_month = 1;             // the current calendar month (mode 8 opens on the one before)
    std::optional<int> doc_funicum;  // mode 2: the current speciality's kind of care (none: end of file)
};

// The values of a first use of the mode in the year.
ReportValues default_values(int mode, const std::string& year);
// The values the dialog opens with: the stored row under the year rules (or the defaults when there is
// none), then what every opening sets whatever was stored.
ReportValues opening_values(int mode, const std::optional<ReportValues>& stored, const OpenEnv& env);

// The month fields. Start month: 1-12. End month: from a valid start month to 12.
bool start_month_ok(int beg);
bool end_month_ok(int beg, int end);
// "~За период": a quarter (1-4) sets its months (1-3 ... 10-12); 0 keeps the months of the form.
void set_quarter(ReportValues& v, int kvart);
// A period is given: a quarter or an end month (the button "~Создание" of the dialog is enabled).
bool period_given(const ReportValues& v);
// A report may be built over the period: a quarter, or an end month not before the start month.
bool can_create(const ReportValues& v);

// `REPORT`: the operator's row of the mode and year (nullopt when there is none or the table is not open).
std::optional<ReportValues> load_values(dbf::Area* report, int oper, int mode, const std::string& year);
// Writes the values into the operator's row of the mode and year, appending it when missing, under a row
// lock; `VIDEXT`, `VIDRAZR` and `VIDREG` only while `lextmain`. False (nothing written) when the lock is
// refused.
bool store_values(dbf::Area* report, int oper, int mode, const std::string& year, const ReportValues& v,
                  bool lextmain);

// One option of a drop-down field or of the payment-by-tariff menu.
struct Option {
    int code = 0;
    std::string label;  // code page 866
    bool enabled = true;
};
// The cargo of a drop-down field `width` columns wide: the options' codes, labels (cut to the width) and
// enabled marks.
Value list_cargo(int width, const std::vector<Option>& opts);
// `PVIDPF`: the payment-by-tariff options of the year and kind of care.
std::vector<Option> vidpf_options(const std::string& year, int vid);
// The code `NVIDPF` becomes: itself when among the options, else the last option's code.
int fit_vidpf(const std::vector<Option>& options, int vidpf);

// The financing condition `LFIN` over a validated `VIDFIN`.
enum class Financing { Insured = 1, Uninsured = 2, All = 3 };
// `VIDFIN` 1-3 as a condition; nothing for any other value.
std::optional<Financing> financing_of(int vidfin);
// Whether a statement row with the financing key `smofin` counts: insured people are every key but the
// uninsured key "-1", the uninsured that key alone, all every key.
bool financing_counts(Financing f, std::string_view smofin);

// The context `MAKEDOC` gives every builder.
struct ReportContext {
    int mode = 0;
    std::string year;
    int nbeg = 0, nend = 0;  // the period's months
    int ncodsmo = 0;         // mode 7: the insurer chosen (0 all)
    bool lident = false;     // identified-persons reporting (modes 4, 6, 9-11 in 2009-2011)
    bool lter = false;       // the report runs over all territories
    Financing lfin = Financing::All;
    std::array<std::array<bool, 2>, 12> apop{};  // per month {working group, non-working group}
    int npop1 = 2, npop2 = 2;                     // the first and last population group to read
};

// The context of modes 1-6 (and the period of every mode): the quarter's months, the financing condition,
// the population groups per month. `territory` is whether the navigator's node is a territory;
// `cbegstatus` the first year and month in which statements keep the groups apart ("200509").
ReportContext make_context(int mode, const ReportValues& v, const std::string& year, bool territory,
                           const std::string& cbegstatus = "200509");

// The population groups for which one statement row of month `month` counts: group 1 reads the columns with
// the suffix "1" (`SMOFIN1`, `VISIT1`, `SUM1_K`), group 2 the unsuffixed ones. `text_of` gives a field's
// text by name (the financing key).
struct RowGroup {
    int group = 2;
    std::string suffix;  // "1" or ""
};
std::vector<RowGroup> row_groups(const ReportContext& c, int month,
                                 const std::function<std::string(std::string_view field)>& text_of);
// The same over the current row of a statement table (its `MONTH` field).
std::vector<RowGroup> row_groups(const ReportContext& c, dbf::Area* row);
// The groups a row of `month` may count for before its financing is looked at; a row then counts for
// those whose paired `SMOFIN` passes `financing_counts(c.lfin, ...)`. A walk that reads many rows of one
// month takes these once and tests each row's keys by place.
std::vector<RowGroup> month_groups(const ReportContext& c, int month);
// A paired column's name: `pattern` with "#" where the suffix goes ("SUM#_K" gives "SUM1_K" or "SUM_K");
// a pattern without "#" takes the suffix at its end.
std::string paired_column(std::string_view pattern, std::string_view suffix);

}  // namespace tarvel::reports
