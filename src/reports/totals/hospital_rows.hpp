// Period totals, kind 2 (the hospital): the 24-hour, reanimation, day-hospital and dialysis rows, the
// high-tech care rows and the standards-of-care rows, with their settlement sub-rows, counters and sums, as
// the hospital documents read them (a row's cell number is its table's column number).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "reports/totals/hospital_lines.hpp"
#include "reports/totals/sections.hpp"

namespace tarvel::reports::totals {

// The settlement of residence of a line (rows by bed profile and settlement): the sub-row's label
// ("-" + the name cut to 20 characters) and its code (4 characters).
struct Settlement {
    std::string label, code;
};
// From the {name, code} pair of the settlement lookup.
Settlement settlement_of(const std::string& name, long code);

// A settlement sub-row: the same cells as its row.
struct SubRow {
    std::string label, code;
    std::vector<Num> cells;
};

// One hospital section: rows by key and, under each row, one sub-row per settlement code, in order of
// first appearance. `names` holds a row's descriptive text where the key does not carry it (the standard
// of care of the standards-of-care rows).
class HospSection {
public:
    explicit HospSection(int last_column, int first_column = 4) : rows(last_column, first_column) {}
    Section rows;
    std::map<RowKey, std::vector<SubRow>> subs;
    std::map<RowKey, std::string> names;

    // Adds to a column of the row and, with a settlement, of its sub-row.
    void add(const RowKey& key, const Settlement* s, int column, Num x);
    // Adds to a column of the row's sub-row only.
    void add_to_sub(const RowKey& key, const Settlement& s, int column, Num x);
    // The sub-rows of a row (none when the rows are not split by settlement).
    const std::vector<SubRow>& sub_rows(const RowKey& key) const;
    bool empty() const { return rows.empty(); }

private:
    SubRow& sub(const RowKey& key, const Settlement& s);
};

// A high-tech care row, found by `HMP_ID`: the descriptive cells 1-5, 17 and 18 and the numbers 6-15.
struct HmpRow {
    int hmp_id = 0;
    std::string kind_code, kind_name, model, treatment, method, method_code, group;
    std::vector<Num> cells = std::vector<Num>(16);
    std::vector<SubRow> subs;
};
// The descriptive cells of a new high-tech row (`PFILLHMP`); a row whose id is not found keeps them empty.
using HmpDescriber = std::function<void(HmpRow&)>;

struct HmpRows {
    std::vector<HmpRow> rows;
    HmpRow& row(int hmp_id, const HmpDescriber& describe);
    bool empty() const { return rows.empty(); }
};

// What the hospital rows read of a line besides its figures.
struct BedLine {
    int place = 0;
    std::string purpose;  // trimmed
    int detail = 0, over_base = 0, fin_src = 0, prizn_zs = 0, hmp_id = 0, ksg_sluch = 0;
    bool dial_doctor = false;  // the doctor's tags hold "DIAL"
    Num extra1, extra2;        // the signed extra sums 1 and 2 when extra financing is included, else 0
    Num sum_dop;               // the signed `Sum`s`_Dop` of a supplement-dated line under vidstac 0 or 3, else 0
};
// An extra-funds line: `OVER_BASE` >= 2 outside a dialysis service, or `FIN_SRC` 3.
bool extra_funds(const BedLine& l);

// Where a line goes: its row, the profile-group row of grouping 5, the plain second entry of a dialysis
// line labelled with the flag (the key's part 3, printed as text), and the settlement with rows by settlement.
struct StacTargets {
    RowKey key;
    std::optional<RowKey> kpg, plain;
    std::optional<Settlement> settlement;
};

struct StacRules {
    int vidstac = 0;
    bool extra = false;
    // The identified-persons subtraction: the line's figures are already negated and go only to the cells
    // that the subtraction takes back.
    bool taking_back = false;
};

// The rows of kind 2 and what the documents read besides them.
struct StacRows {
    HospSection ks{41}, rean{22}, ds{17}, dial{9};
    HmpRows hmp_ks, hmp_rean, hmp_ds;
    HospSection mes_ks{10}, mes_rean{12};
    bool place5 = false, place9 = false, care = false;  // rows of places 5/15 and 9 met; a care sum с/инд met
    Num treated, days;                                  // the counters of the footer before 2011
    Num nsum1, nsum2;                                   // what the lines added to the two totals
};

// A line of the hospital places with the bed payment (vidtar other than 2) and a kind of care other than
// high-tech care: the 24-hour (purpose "К", places 5, 15 and 9), reanimation ("К", places 4 and 14),
// dialysis ("Д" without group and high-tech care, dialysis doctor) or day-hospital rows ("Д"). The figures
// are signed. Lines of other purposes and places count nowhere.
void add_stac(StacRows& r, const BedLine& l, const HospFigures& f, const StacTargets& t, const StacRules& rules);

// What one line adds to a high-tech care row: its count of treated, its days, its two sums and its care days.
struct HmpFigures {
    Num count, days, sum_b, sum_k, care_days;
};
// Adds a line (figures signed) to its row of `rows`, found by `HMP_ID`, and to the row's settlement sub-row:
// count to 6, days to 7, sum с/инд to 8, care days to 11; with extra financing the extra sum 1 to 12 and,
// for an extra-funds line, count, days and sum с/инд to 13-15. The two totals take the two sums.
void FILLMASHMP(StacRows& r, HmpRows& rows, const BedLine& l, const HmpFigures& f, const std::optional<Settlement>& s,
                bool extra, const HmpDescriber& describe);

// A high-tech care line (vidstac 2, 7, 8): 24-hour, reanimation or day-hospital rows by place
// and purpose, found by `HMP_ID`.
void add_hmp(StacRows& r, const BedLine& l, const HospFigures& f, const std::optional<Settlement>& s, bool extra,
             const HmpDescriber& describe);

// A line of the modernisation programme (vidtar 2) into the standards-of-care rows. `key` is (doctor name
// and age label when the profiles are open, else empty), the standard (`MES_ID`, in the key's percent) and
// its model (the key's part, 0 when models are not opened); `mes_name` names a new row. `ff` and `tf` the
// signed programme and fund sums. A line passes when `tarmes` is 3, or 1 with a programme sum, or 2 without.
void add_mes(StacRows& r, const BedLine& l, const HospFigures& f, const RowKey& key, const std::string& mes_name,
             Num ff, Num tf, int tarmes, const std::optional<Settlement>& s);

}  // namespace tarvel::reports::totals
