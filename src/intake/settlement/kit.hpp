// The layout kit of the settlement statements: the statement lines walked one at a time as compact rows, the
// columns and groups of a table, the rows collected per financing key and insurer, their order, and the
// grouped form in which a key row leads the rows of its insurers. A statement keeps no line: what it holds
// is the rows it prints.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"
#include "platform/value/value.hpp"
#include "shell/gener.hpp"
#include "shell/rowkit.hpp"

namespace tarvel::intake::settlement {

// The fields of a statement line that the statements print or group by; a field the table lacks reads as
// zero, the empty date or the empty text.
namespace f {
enum Field : std::size_t {
    NPPLPU, NPPSMO, SMOFIN, SMO_NAME, NPPDOCTOR, PLACE, PURPOSE, OVER_MZ, OVER_BASE, MUT_FD, ATTACH, DETAIL, HMP_ID,
    DISP_TYP, DISP_OPLAT, DISP_PRE, P_OTK, PR, PR_NOV, OBR_VIS, SPEC1_T, MODEL_ID, KSG_SLUCH, SP_SPEC, KVAL,
    DATE_TAR, DATE_LECH, VISIT, VISIT_STAT, BED_DAY, BED_STAT, BED_CARE, UET_ALL, SUMMA, SUM_K, SUMD1_V, SUMD2_V,
    TAR1_S, TAR2_S, kCount
};
}  // namespace f
// One statement line: a compact row of those fields.
using Line = shell::LineRow<f::kCount>;

// Walks the lines of `LDAT` in record order (or in its order `order`), each read into one row that is
// reused, and calls `visit` with it until it returns false; the table's order and row are kept. The number
// of lines walked (0 when `LDAT` is not open or has none).
std::size_t each_line(const std::function<bool(const Line&)>& visit, int order = 0);
// The attached order of `LDAT` whose key expression is `key`, 0 when none.
int ldat_order(std::string_view key);

// A UTF-8 literal in code page 866.
std::string cp(const char* utf8);

// Whether a line belongs to a statement part (2: every line).
bool in_part(const Line& l, int part);
// The tags of a speciality (`PARAM_EX` of `DOC`), "" when unknown; good while the reception lives.
std::string_view tags_of(Reception& r, long speciality);
// A text without its trailing blanks.
inline std::string_view rtrim_view(std::string_view s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
inline bool has(std::string_view s, std::string_view t) { return s.find(t) != std::string::npos; }

// A column: caption, width, decimals and the flags Z (print zeros), T (total), H (hide when empty).
shell::MGCOLUMN col(std::string caption, int width, int dec = 0, std::string_view flags = "ZT");
shell::MGGROUP grp(std::string caption, int from, int to);

// Rows per (financing key, insurer): cell 0 is the row's name, cells 1..n-1 numbers.
class Rows {
public:
    explicit Rows(std::size_t columns = 0) : columns_(columns) {}
    Rows(const Rows& o) : columns_(o.columns_), rows_(o.rows_) {}
    Rows(Rows&& o) noexcept : columns_(o.columns_), rows_(std::move(o.rows_)) {}
    Rows& operator=(const Rows& o) {
        columns_ = o.columns_;
        rows_ = o.rows_;
        last_ = nullptr;
        return *this;
    }
    Rows& operator=(Rows&& o) noexcept {
        columns_ = o.columns_;
        rows_ = std::move(o.rows_);
        last_ = nullptr;
        return *this;
    }
    // The row of a line (its `SMOFIN` and `NPPSMO`), made on first use.
    std::vector<Num>& of(const Line& l);
    std::vector<Num>& of(std::string_view key, int smo, std::string_view smo_name);
    void add(const Line& l, int column, Num v) { of(l)[static_cast<std::size_t>(column - 1)] += v; }
    bool empty() const { return rows_.empty(); }
    // Adds the rows of another table of the same columns.
    void merge(const Rows& other);

    struct Row {
        std::string key;  // financing key, without its trailing blanks
        int smo = 0;
        std::string smo_name;
        std::vector<Num> cells;  // columns 2..n at 1..n-1; cell 0 unused
    };
    // Uninsured ("-1") first, then by the key's text, rows without an insurer first, then by insurer name.
    std::vector<Row> sorted() const;
    // The grouped rows (`FILLPRN633`): each key row " - " + its text followed by its insurer rows, an empty
    // row between two keys.
    std::vector<std::vector<Value>> grouped(const std::vector<shell::MGCOLUMN>& cols) const;

private:
    struct Less {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return std::string_view(a.first) < std::string_view(b.first) ||
                   (std::string_view(a.first) == std::string_view(b.first) && a.second < b.second);
        }
    };
    std::size_t columns_;
    std::map<std::pair<std::string, int>, Row, Less> rows_;
    Row* last_ = nullptr;  // the row found last
};

// Lays a table out and appends its lines to the document; nothing when it has no rows.
void table(std::vector<std::string>& doc, const std::string& title, const std::vector<shell::MGGROUP>& up,
           const std::vector<shell::MGGROUP>& low, const std::vector<shell::MGCOLUMN>& cols,
           std::vector<std::vector<Value>> rows);

// A row of numbers as generator cells after its name.
std::vector<Value> cells(std::string name, const std::vector<Num>& numbers);

// The population rows of the period's per-capita financing of the МО (`PCNT`, type 1 ambulance, 2
// polyclinic): insurer and population; none when the fund keeps no such table.
struct Population {
    int smo = 0;
    Num count;
};
std::vector<Population> population(const Reception& r, int type);

}  // namespace tarvel::intake::settlement
