/*
 * Reads statement lines from LDAT, sums them into rows per financing key and insurer, and lays the
 * rows out as report tables. A statement walks the lines with `each_line`, adds amounts to a
 * `Rows`, turns it into cells with `grouped` and hands those to `table`, which appends the text to
 * the document. Columns are numbered from 1 with the name first, while the cells behind them count
 * from 0. The number of cells in a `Rows` should therefore equal the number of columns printed
 * from it.
 */
#include "intake/settlement/kit.hpp"

#include <algorithm>
#include <array>

#include "intake/pricing/tariff.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"

namespace tarvel::intake::settlement {

std::string cp(const char* utf8) { return text::to_cp866(utf8); }

// Returns the number of lines visited, including the one on which the visitor returned false to
// stop, and 0 when LDAT is not open.
std::size_t each_line(const std::function<bool(const Line&)>& visit, int order) {
    dbf::Area* a = dbf::Workspace::global().area("LDAT");
    if (!a) return 0;
    // The names stand in the order of the `f::` constants, which index the line read. A field
    // added or moved in one list must be moved in the other, or values are read under the wrong
    // name.
    static constexpr std::array<std::string_view, f::kCount> kNames = {
        "NPPLPU", "NPPSMO", "SMOFIN", "SMO_NAME", "NPPDOCTOR", "PLACE", "PURPOSE", "OVER_MZ", "OVER_BASE", "MUT_FD",
        "ATTACH", "DETAIL", "HMP_ID", "DISP_TYP", "DISP_OPLAT", "DISP_PRE", "P_OTK", "PR", "PR_NOV", "OBR_VIS",
        "SPEC1_T", "MODEL_ID", "KSG_SLUCH", "SP_SPEC", "KVAL", "DATE_TAR", "DATE_LECH", "VISIT", "VISIT_STAT",
        "BED_DAY", "BED_STAT", "BED_CARE", "UET_ALL", "SUMMA", "SUM_K", "SUMD1_V", "SUMD2_V", "TAR1_S", "TAR2_S"};
    const shell::FieldPlaces<f::kCount> in(a, kNames);
    // Taken before the order is set and the cursor moved, so that the place it keeps is the
    // caller's.
    dbf::KeepPlace keep(a);
    a->set_order(order);
    // One line object is refilled for every record: a visitor that needs a text after it returns
    // must copy it.
    Line l;
    std::size_t n = 0;
    for (bool more = a->top(); more; more = a->skip()) {
        ++n;
        in.read(l);
        if (!visit(l)) break;
    }
    return n;
}

// Orders count from 1, so 0 can stand for "not found" or LDAT not open. Key expressions are
// compared without regard to case.
int ldat_order(std::string_view key) {
    dbf::Area* a = dbf::Workspace::global().area("LDAT");
    for (int n = 1; a && n <= a->order_count(); ++n)
        if (text::upper(a->order_key(n)) == text::upper(key)) return n;
    return 0;
}

bool in_part(const Line& l, int part) { return part == 2 || l.i(f::OVER_MZ) == part; }

// The result is a view into the speciality entry, not a copy, and is empty for an unknown
// speciality, so a search for a tag simply fails.
std::string_view tags_of(Reception& r, long speciality) {
    const Caches::Speciality* sp = intake::speciality(r, speciality);
    return sp ? std::string_view(sp->param_ex) : std::string_view();
}

// The flags are letters in any order: Z shows zeros, T totals the column, H hides it when empty.
// "ZTH" sets all three and "" none.
shell::MGCOLUMN col(std::string caption, int width, int dec, std::string_view flags) {
    shell::MGCOLUMN c;
    c.caption = std::move(caption);
    c.width = width;
    c.decimals = dec;
    c.show_zero = flags.find('Z') != std::string_view::npos;
    c.total = flags.find('T') != std::string_view::npos;
    c.hide_empty = flags.find('H') != std::string_view::npos;
    return c;
}

// Both ends are included: 2 and 4 give columns 2, 3 and 4.
shell::MGGROUP grp(std::string caption, int from, int to) {
    shell::MGGROUP g;
    g.caption = std::move(caption);
    for (int c = from; c <= to; ++c) g.columns.push_back(c);
    return g;
}

// Finds or creates the row, with all cells zero; the insurer name is taken from the first line
// that creates it. `last_` spares the search when neighbouring lines share a row, and it needs a
// container that does not move its elements on insertion.
std::vector<Num>& Rows::of(std::string_view key, int smo, std::string_view smo_name) {
    if (last_ && last_->smo == smo && last_->key == key) return last_->cells;
    auto it = rows_.find(std::pair<std::string_view, int>(key, smo));
    if (it == rows_.end()) {
        it = rows_.try_emplace({std::string(key), smo}).first;
        it->second.key = std::string(key);
        it->second.smo = smo;
        it->second.smo_name = std::string(smo_name);
        it->second.cells.assign(columns_, Num(0));
    }
    last_ = &it->second;
    return it->second.cells;
}

std::vector<Num>& Rows::of(const Line& l) {
    const std::string_view fin = l.t(f::SMOFIN);
    const int smo = l.i(f::NPPSMO);
    // Cuts trailing blanks so that padded and unpadded codes meet in one row. An all-blank field
    // gives an empty key, since "not found" plus one wraps to 0.
    const std::string_view key = fin.substr(0, fin.find_last_not_of(' ') + 1);
    if (last_ && last_->smo == smo && last_->key == key) return last_->cells;
    return of(key, smo, text::alltrim(l.t(f::SMO_NAME)));
}

void Rows::merge(const Rows& other) {
    for (const auto& [k, row] : other.rows_) {
        std::vector<Num>& cells = of(row.key, row.smo, row.smo_name);
        // Stops at the shorter of the two rows, so tables of different widths can be merged
        // without reading past either.
        for (std::size_t c = 0; c < cells.size() && c < row.cells.size(); ++c) cells[c] += row.cells[c];
    }
}

std::vector<Rows::Row> Rows::sorted() const {
    struct Keyed {
        std::string sort;
        const Row* row;
    };
    std::vector<Keyed> keyed;
    for (const auto& [k, row] : rows_) {
        // The sort text is built from fixed-width parts: rows without a financing key first, then
        // the financing name cut or padded to 60, then insurer 0, then insurer names. Padding
        // keeps a short name from running into the next part.
        std::string s = row.key == shell::kNoFinKey ? "0" : "1";
        s += text::padr(shell::SEEKSMOFIN(row.key), 60).substr(0, 60);
        s += row.smo == 0 ? "0" : "1";
        s += row.smo_name;
        keyed.push_back({std::move(s), &row});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.sort < b.sort; });
    std::vector<Row> out;
    for (auto& k : keyed) out.push_back(*k.row);
    return out;
}

std::vector<Value> cells(std::string name, const std::vector<Num>& numbers) {
    std::vector<Value> row{Value(std::move(name))};
    // Starts at 1 because the name takes the place of cell 0.
    for (std::size_t i = 1; i < numbers.size(); ++i) row.emplace_back(numbers[i]);
    return row;
}

std::vector<std::vector<Value>> Rows::grouped(const std::vector<shell::MGCOLUMN>& cols) const {
    std::vector<std::vector<Value>> out;
    const std::vector<Row> all = sorted();
    const std::size_t name_width = cols.empty() ? 0 : static_cast<std::size_t>(cols[0].width);
    auto empty_row = [&] { return std::vector<Value>(columns_, Value(std::string())); };
    for (std::size_t i = 0; i < all.size();) {
        // A group is a run of neighbouring rows with one key, so this depends on the order made by
        // `sorted`.
        std::size_t end = i;
        while (end < all.size() && all[end].key == all[i].key) ++end;
        if (!out.empty()) out.push_back(empty_row());
        const std::string title = " - " + shell::SEEKSMOFIN(all[i].key);
        const int own = static_cast<int>(Num::val(all[i].key.substr(0, 2)).to_int());
        // A lone row whose insurer is the financing one is printed as a single line: key "02" with
        // insurer 2. With insurer 5 it gets a title line and an indented line below.
        if (end - i == 1 && all[i].smo == own) {
            out.push_back(cells(title, all[i].cells));
        } else {
            std::vector<Value> head = empty_row();
            head[0] = Value(title);
            // Subtotals appear only for two or more rows, since for one they would repeat it. They
            // are stored as text, unlike the numeric cells of the detail rows.
            if (end - i > 1)
                for (std::size_t c = 1; c < columns_ && c < cols.size(); ++c) {
                    Num sum;
                    for (std::size_t k = i; k < end; ++k) sum += all[k].cells[c];
                    head[c] = Value(text::alltrim(str(sum, 20, cols[c].decimals)));
                }
            out.push_back(std::move(head));
            for (std::size_t k = i; k < end; ++k)
                out.push_back(cells(text::padr("   " + all[k].smo_name, name_width), all[k].cells));
        }
        i = end;
    }
    return out;
}

void table(std::vector<std::string>& doc, const std::string& title, const std::vector<shell::MGGROUP>& up,
           const std::vector<shell::MGGROUP>& low, const std::vector<shell::MGCOLUMN>& cols,
           std::vector<std::vector<Value>> rows) {
    // Without rows neither title nor headings are written.
    if (rows.empty()) return;
    shell::MGREPORT rep = shell::MYGENER1(title, up, low, cols, rows);
    shell::FAADDTEXT(doc, rep);
}

std::vector<Population> population(const Reception& r, int type) {
    std::vector<Population> out;
    const std::string file = shell::folders().dat + "PCNT.DBF";
    if (shell::folders().dat.empty() || !sys::exists_file(file)) return out;
    // A workspace of its own keeps this table apart from the areas open in the global one. A
    // missing folder or file, or a failed opening, gives an empty list.
    dbf::Workspace ws;
    dbf::Area* p = ws.use(file, "PCNT", dbf::kReadOnly);
    if (!p) return out;
    const bool pf = r.CYEARMONTH.substr(0, 4) >= "2023";
    for (bool more = p->top(); more; more = p->skip()) {
        if (fld::n(p, "TYP") != type || fld::n(p, "COD_LPU") != r.lpu ||
            text::alltrim(fld::text(p, "DAT")) != r.CYEARMONTH)
            continue;
        // Each matching record gives its own entry in file order; several records of one insurer
        // are not summed.
        out.push_back({static_cast<int>(fld::n(p, "COD_SMO")), fld::num(p, pf ? "CNT_PF" : "CNT")});
    }
    return out;
}

}  // namespace tarvel::intake::settlement
