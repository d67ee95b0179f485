/*
 * Builds the statement report of one medical organisation (МО): the operator fills in a form, the
 * answers are stored, and the statement lines of table VED or PAR are summed into tables to view
 * or print. `SVODLPU` runs the form and hands a `MoRun` to `build_mo_report`, which picks the
 * paraclinic or the polyclinic and hospital path. Each SVODMONTH* or SVODMDR* builder walks an
 * index range, drops lines the answers exclude, adds the rest into rows found by a text key, then
 * sorts the rows and attaches column headings. A builder returns nothing when no line counted, so
 * empty sections leave no table. The tables depend on the global settings and on the record LPU
 * stands on, both read once by `mo_run`.
 */
#include "reports/totals/svodlpu.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "intake/pricing/statement_lines.hpp"
#include "reports/totals/labels.hpp"
#include "reports/totals/svodlpu_rows.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/prnfile.hpp"
#include "shell/rowkit.hpp"
#include "shell/viewer.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::reports::totals {

namespace {

// The places of the rows in the order of their sort keys (`key(row)`); rows of equal keys keep their order.
template <class Row, class Key>
std::vector<std::size_t> in_key_order(const std::vector<Row>& rows, Key key) {
    // The sort texts are made once per row and kept beside the row's place. Building them inside
    // the comparison would repeat the padding and joining for every comparison the sort makes.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(key(rows[i]), i);
    // Only the text is compared, byte by byte, so rows with equal texts stay in the order they
    // were first met in the walk. The texts are in code page 866, where the capital Cyrillic
    // letters (except Ё) lie in alphabetical order, so a plain byte comparison sorts them
    // properly.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const auto& k : keys) order.push_back(k.second);
    return order;
}

// The insurer group of a line's half: by insurer, when the report goes by insurers (the key becomes the
// insurer's two-digit code), else by the half's financing key.
std::string insurer_group(int vidsmp, long nppsmo, std::string& key) {
    // `key` is both input and output here. The caller's financing key is overwritten by the
    // insurer's code in two places, and the rows and groups of the tables are then kept apart by
    // that new key, so financing must be tested before this call.
    if (vidsmp == 1) {
        key = str(Num(nppsmo), 2);
        return shell::SEEKSMO(static_cast<int>(nppsmo), true);
    }
    return shell::SEEKSMOFIN(key);
}

using dbf::ws;

Vars& vars() { return Vars::global(); }
std::string cp(const char* utf8) { return text::to_cp866(utf8); }
// A setting that is absent or of another type gives an empty text instead of an error. The two
// readers below do the same with 0 and false, so callers see a default and cannot tell it from a
// stored value that is the same.
std::string var_text(const char* name) {
    Value v = vars().get(name);
    return v.is_text() ? v.text() : std::string();
}
int var_int(const char* name) {
    Value v = vars().get(name);
    return v.is_number() ? static_cast<int>(v.num().to_int()) : 0;
}
bool var_flag(const char* name) {
    Value v = vars().get(name);
    return v.is_logical() && v.logical();
}
std::string two(int m) { return strzero(Num(m), 2); }

MoTexts texts_of(const MoRun& r) {
    MoTexts t;
    t.kind = r.kind, t.year = r.year, t.fileyear = r.fileyear, t.month = r.month, t.name = r.name;
    t.vidfin = r.v.vidfin, t.vidoth = r.v.vidoth, t.vidmz = r.v.vidmz, t.vidtar = r.v.vidtar;
    t.vidext = r.v.vidext, t.vidreg = r.v.vidreg;
    return t;
}

// Field places of the statement table, found once per table.
struct VedFields {
    // Columns with one value per line. The arrays that follow hold columns that come in pairs, one
    // for each population half: index 0 is the working half, whose column name carries the suffix
    // "1", and index 1 the non-working half without a suffix. The walks turn their counter k = 1
    // or 2 into these indexes.
    int npplpu, month, place, purpose, doctor, nppsmo, attach, pr, pens, date_lech, over_mz, disp_typ, detail,
        obr_vis;
    int smofin[2], visit[2], bed_day[2], uet[2], sum_k[2], sumv2[2], sngl[2];
    explicit VedFields(dbf::Area* a) {
        auto p = [a](const char* n) { return a->field_pos(n); };
        npplpu = p("NPPLPU"), month = p("MONTH"), place = p("PLACE"), purpose = p("PURPOSE");
        doctor = p("NPPDOCTOR"), nppsmo = p("NPPSMO"), attach = p("ATTACH"), pr = p("PR"), pens = p("PENS");
        date_lech = p("DATE_LECH"), over_mz = p("OVER_MZ"), disp_typ = p("DISP_TYP"), detail = p("DETAIL");
        obr_vis = p("OBR_VIS");
        for (int i = 0; i < 2; ++i) {
            const std::string s = i == 0 ? "1" : "";
            // `paired_column` puts the suffix where the pattern has "#", which can be in the
            // middle of a name: "SUM#_K" stands for one column with "1" before the underscore and
            // one without it.
            auto q = [&](const char* pattern) { return a->field_pos(paired_column(pattern, s)); };
            smofin[i] = q("SMOFIN#"), visit[i] = q("VISIT#"), bed_day[i] = q("BED_DAY#"), uet[i] = q("UET_ALL#");
            sum_k[i] = q("SUM#_K"), sumv2[i] = q("SUMV2#"), sngl[i] = q("SUM#_SNGL");
        }
    }
};
// A position of 0 or less means the table has no such column, and the readers then give zero or an
// empty text. That lets the same builders run over tables that lack some of the columns, with the
// missing figures adding nothing.
long num(dbf::Area* a, int pos) { return pos > 0 ? static_cast<long>(a->field_num(pos).to_int()) : 0; }
Num amount(dbf::Area* a, int pos) { return pos > 0 ? a->field_num(pos) : Num(); }
std::string txt(dbf::Area* a, int pos) { return pos > 0 ? std::string(a->field_text(pos)) : std::string(); }
// A text field's bytes as stored, good until the area moves.
std::string_view view(dbf::Area* a, int pos) { return pos > 0 ? a->field_text(pos) : std::string_view(); }

// Whether a date field of the line is filled (a date field has no text to trim).
bool has_date(dbf::Area* a, int pos) { return pos > 0 && !a->field_date(pos).empty(); }

// The report kind and the volumes of a line.
bool vidoth_takes(int vidoth, bool has_date_lech) {
    // Choice 3 takes every line; 1 takes lines whose treatment date is empty, and 2 those where it
    // is filled. Any other choice takes no line at all.
    return vidoth == 3 || (vidoth == 1 && !has_date_lech) || (vidoth == 2 && has_date_lech);
}
// Choice 2 means all volumes except code 3; the other choices are compared with the line's code
// directly. So a line with code 1 is taken by choices 1 and 2, and a line with code 3 by choice 3
// alone.
bool volumes_take(int vidmz, long over_mz) { return vidmz == 2 ? over_mz != 3 : over_mz == vidmz; }

// A row of a polyclinic section while it is being filled.
struct PolyRow {
    // `key` is the insurer or financing key the row was opened with; it serves the sorting and
    // grouping and is cut off before printing. `cells` holds a block for every purpose of the
    // place, used or not, with the total triple at its end.
    std::string label, type, group, key;
    long doctor = 0, pct = 0;
    std::vector<Num> cells;  // cells[i]: column 4 + i
};

// The figures of one population half of a polyclinic line.
struct PolyHalf {
    Num visits, days, uet, sum;
};
// `GETVEDPOL`: one half of a line into its row: the visits and then the sum (places 6 and 7: the days or the
// УЕТ, then the sum) into the purpose's block from `base`, the sum into the total triple at `total`; each
// into "Всего" and, while the groups are kept apart, into "Работ" (group 1) or "Нераб" (group 2).
void GETVEDPOL(std::vector<Num>& cells, int place, std::size_t base, std::size_t total, int k, bool split,
               const PolyHalf& h) {
    // Each figure owns three neighbouring cells: all, working, non-working. When the halves are
    // not split the walk passes only half 2, and the second and third cells stay zero.
    auto add = [&](std::size_t first, Num x) {
        cells[first] += x;
        if (split) cells[first + (k == 1 ? 1 : 2)] += x;
    };
    // The layout must match `poly_columns`. With place 6 and the second purpose, `base` is 9: the
    // visits go to cells 9-11, the days to 12-14 and the sum to 15-17. For place 1 a purpose has
    // six cells, so the same purpose starts at 6 and its sum at 9.
    add(base, h.visits);
    if (place < 6) {
        add(base + 3, h.sum);
    } else {
        add(base + 3, place == 6 ? h.days : h.uet);
        add(base + 6, h.sum);
    }
    add(total, h.sum);
}

struct DocInfo {
    std::string name, type;
};
DocInfo doctor_of(long code) {
    // The starting values are what an unknown code gets: the code itself as the name and the adult
    // type. A row therefore still has a label when DOC is not open or holds no such record.
    DocInfo d{str(Num(code), 4), cp("взр")};
    dbf::Area* doc = ws().area("DOC");
    if (!doc) return d;
    dbf::KeepPlace keep(doc);
    if (dbf::seek_in(doc, 1, Value(str(Num(code), 4)))) {
        d.name = fld::trim(doc, "NAME");
        d.type = cp(fld::n(doc, "TYPED") == 0 ? "взр" : "дет");
    }
    return d;
}

// The names a walk over the lines looks up, each once per code for the time of the walk (the lines of an МО's
// month carry a handful of insurers, specialities and researches).
class Lookups {
public:
    // `insurer_group` of a line's insurer and financing key, with the key it gives; kept by the insurer's
    // code when the report goes by insurers, else by the key.
    struct Insurer {
        std::string group, key;
    };
    // The returned reference stays good while more names are added, because inserting into a
    // std::map does not move its elements. It ends with the `Lookups` object, which the builders
    // keep for a single walk, so a row copies the texts it needs.
    const Insurer& insurer_of(int vidsmp, long nppsmo, std::string_view key) {
        auto make = [&] {
            // A copy is used because `insurer_group` may replace its key. The map entry must stay
            // under the code or key that was asked for, while the replaced key is kept inside the
            // `Insurer`.
            std::string k(key);
            Insurer i;
            i.group = insurer_group(vidsmp, nppsmo, k);
            i.key = std::move(k);
            return i;
        };
        if (vidsmp == 1) {
            auto it = by_code_.find(nppsmo);
            if (it == by_code_.end()) it = by_code_.emplace(nppsmo, make()).first;
            return it->second;
        }
        auto it = by_key_.find(key);
        if (it == by_key_.end()) it = by_key_.emplace(std::string(key), make()).first;
        return it->second;
    }
    // The form for callers that hold their key as a string: it replaces the key in place and
    // returns a copy of the group name. `SVODMONTH` uses `insurer_of` directly to avoid these
    // copies.
    std::string insurer(int vidsmp, long nppsmo, std::string& key) {
        const Insurer& i = insurer_of(vidsmp, nppsmo, key);
        key = i.key;
        return i.group;
    }
    const DocInfo& doctor(long code) {
        // The entry is created first and filled only when it is new, so an empty name is
        // remembered as well and an unknown code is not searched for again. The next two lookups
        // work the same way.
        auto [it, fresh] = doctors_.try_emplace(code);
        if (fresh) it->second = doctor_of(code);
        return it->second;
    }
    const std::string& research(const std::string& id, int cond) {
        auto [it, fresh] = researches_.try_emplace({id, cond});
        if (fresh) it->second = shell::SEEKRSRCH(id, cond);
        return it->second;
    }
    const std::string& territory(int mo) {
        auto [it, fresh] = territories_.try_emplace(mo);
        if (fresh) it->second = shell::SEEKTERLPU(mo);
        return it->second;
    }

private:
    std::map<long, Insurer> by_code_;
    // The `std::less<>` comparison lets `insurer_of` search with a string_view into the record; a
    // string is built only when the key is new.
    std::map<std::string, Insurer, std::less<>> by_key_;
    std::map<long, DocInfo> doctors_;
    std::map<std::pair<std::string, int>, std::string> researches_;
    std::map<int, std::string> territories_;
};

std::string place_name(int place) {
    dbf::Area* plac = ws().area("PLAC");
    if (!plac) return {};
    dbf::KeepPlace keep(plac);
    return dbf::seek_in(plac, 1, Value(str(Num(place), 2))) ? fld::trim(plac, "COMMENT") : std::string();
}

struct Purpose {
    std::string code, short_name;
    bool used = false;
};
std::vector<Purpose> purposes_of(int place) {
    std::vector<Purpose> out;
    dbf::Area* purp = ws().area("PURP");
    if (!purp) return out;
    dbf::KeepPlace keep(purp);
    // Starts at the first purpose of the place in order 1 and goes on while the place stays the
    // same. The order of this list becomes the order of the column blocks. The code is kept
    // untrimmed, since `SVODMONTH` compares it with the line's field as stored, and the heading
    // gets at most ten characters.
    for (bool ok = dbf::seek_in(purp, 1, Value(str(Num(place), 2))); ok && !purp->eof() && fld::n(purp, "PLACE") == place;
         ok = purp->skip())
        out.push_back({fld::text(purp, "PURPOSE"), text::rtrim(fld::text(purp, "COMMENT").substr(0, 10))});
    return out;
}

// The insurer grouping applies: financing 1 with contracts opened, or insurer columns opened.
bool grouped(const ReportValues& v) { return (v.vidfin == 1 && v.viddog == 1) || v.vidsmp == 1; }

shell::MGCOLUMN col(std::string caption, int width, int dec = 0, bool number = false) {
    shell::MGCOLUMN c;
    c.caption = std::move(caption);
    c.width = width;
    c.decimals = dec;
    // One argument switches three settings on together, so a figure column is totalled and a text
    // column is not. Columns made without it need no further settings, except where a caller
    // changes one afterwards.
    c.show_zero = c.total = c.hide_empty = number;
    return c;
}

// The polyclinic columns of `n` purposes of a place.
Cols poly_columns(int place, std::size_t n, const ReportValues& v) {
    // The count and order of columns must equal what `to_row` in `SVODMONTH` puts out, as cells
    // take their decimals by position. Two purposes of place 1 give 3 + 2 * 6 + 3 = 18 columns; of
    // place 6 or 7 they give 3 + 2 * 9 + 3 = 24.
    Cols cols;
    std::string label = cp("Специальность врача");
    if (v.vidfin == 1) label = cp("Догов.СМО/|") + label;
    else if (v.vidsmp == 1) label = cp("Наименование СМП/|") + label;
    cols.push_back(col(label, 25));
    cols.push_back(col(cp("Тип"), 3));
    cols.push_back(col("%", 3));
    auto triple = [&](int dec) {
        for (const char* c : {"Всего", "Работ", "Нераб"}) cols.push_back(col(cp(c), 5, dec, true));
    };
    for (std::size_t i = 0; i < n; ++i) {
        triple(0);
        if (place == 6) triple(0);
        if (place == 7) triple(2);
        triple(2);
    }
    triple(2);
    return cols;
}

}  // namespace

// Takes a snapshot of the settings and of the МО on which LPU stands, so it must be called while
// LPU is on the wanted record. If LPU is not open or stands past its end, the МО's number, name
// and flags keep the defaults of `MoRun`.
MoRun mo_run(const ReportValues& v) {
    MoRun r;
    r.v = v;
    r.year = var_text("CSETYEAR");
    r.fileyear = var_text("CFILEYEAR");
    r.month = var_int("NSETMONTH");
    // The month is padded with a zero so that periods compare correctly as text: March 2021 is
    // "202103", which sorts before "202110".
    r.ym = r.year + two(r.month);
    r.kind = mo_kind(var_int("MYPLACE"));
    r.purpose = var_text("MYPURPOSE");
    if (dbf::Area* l = ws().area("LPU"); l && !l->eof()) {
        r.mo = static_cast<int>(fld::n(l, "NPP"));
        r.name = fld::trim(l, "NAME");
        // SELF_STOM may be a logical or a numeric column; both are brought to one flag.
        r.self_stom = fld::get(l, "SELF_STOM").is_logical() ? fld::get(l, "SELF_STOM").logical()
                                                             : fld::n(l, "SELF_STOM") != 0;
        r.holder = fund_holder(fld::n(l, "MASTER"), fld::n(l, "NOR_PAY"), r.ym, var_text("CBEGATTACH"),
                               var_text("CENDATTACH"));
    }
    r.lstatus = status_split(var_text("CBEGSTATUS"), r.ym);
    // The half counter runs from `npop1` to `npop2`. With separate statuses it covers 1 and 2;
    // without them only half 2 is read, and its figures go into the "all" column alone.
    r.npop1 = r.lstatus ? 1 : 2;
    r.npop2 = 2;
    return r;
}

// The polyclinic table of one place. It sums the lines into blocks of rows over all purposes of
// the place, drops purposes that caught no line, and then lays out sorted rows, headings and
// title. No result means VED is not open or nothing passed the filters.
std::optional<shell::MGREPORT> SVODMONTH(const MoRun& r, int place) {
    const ReportValues& v = r.v;
    dbf::Area* ved = ws().area("VED");
    if (!ved) return std::nullopt;
    std::vector<Purpose> purposes = purposes_of(place);
    const std::size_t n = purposes.size();
    // Cells per purpose: visits and sum make 6, and places 6 and 7 have a third triple for days or
    // УЕТ, making 9. `poly_columns`, `GETVEDPOL` and the headings below rely on the same rule, so
    // a change here must be made in all of them.
    const std::size_t w = place == 6 || place == 7 ? 9 : 6;
    // Three more cells hold the total over the purposes. With four purposes of place 1 a row has 4
    // * 6 + 3 = 27 cells, and the total begins at cell 24.
    const std::size_t width = n * w + 3;
    const auto fin = financing_of(v.vidfin).value_or(Financing::Insured);
    const bool keyed = v.viddog == 1 || v.vidsmp == 1;

    // `mo_block` numbers the blocks from 1 to 3, so block - 1 is the array index. Each block has
    // its own index from row key to row place; places are stored rather than pointers because the
    // row vector moves its rows as it grows.
    std::array<std::vector<PolyRow>, 3> blocks;
    std::array<std::map<std::string, std::size_t, std::less<>>, 3> index;
    {
        dbf::KeepPlace keep(ved);
        const Unrelated unrelated("VED");
        Lookups look;
        const VedFields f(ved);
        // The search text repeats the structure of order 1: four places for the МО, two for the
        // month and two for the place. The widths have to match the index, and the loop repeats
        // the same three tests to stop at the first line beyond the range.
        const std::string head = str(Num(r.mo), 4) + str(Num(r.month), 2) + str(Num(place), 2);
        shell::RowKey row_key;
        for (bool ok = dbf::seek_in(ved, 1, Value(head)); ok && !ved->eof() && num(ved, f.npplpu) == r.mo &&
                                                          num(ved, f.month) == r.month && num(ved, f.place) == place;
             ok = ved->skip()) {
            if (!vidoth_takes(v.vidoth, has_date(ved, f.date_lech))) continue;
            if (!volumes_take(v.vidmz, num(ved, f.over_mz))) continue;
            const bool disp = num(ved, f.disp_typ) != 0;
            const long detail = num(ved, f.detail);
            // Lines with a DISP_TYP count only with DETAIL 1; other lines are left out when
            // OBR_VIS is 1. The two tests exclude each other, so OBR_VIS plays no part for the
            // first sort of line.
            if (disp ? detail != 1 : num(ved, f.obr_vis) == 1) continue;
            const long nppsmo = num(ved, f.nppsmo);
            // The pensioner variant keeps only lines marked "P" that also name an insurer.
            if (v.vidved == 2 && !(view(ved, f.pens) == "P" && nppsmo != 0)) continue;
            const std::string_view purpose = view(ved, f.purpose);
            auto pit = std::find_if(purposes.begin(), purposes.end(), [&](const Purpose& p) { return p.code == purpose; });
            // A purpose that the directory does not list for this place has no column block, so
            // its line is left out of the total as well.
            if (pit == purposes.end()) continue;
            const std::size_t pi = static_cast<std::size_t>(pit - purposes.begin());
            const int block = mo_block(r.holder, num(ved, f.attach), r.mo, nppsmo);
            const long doctor = num(ved, f.doctor), pct = num(ved, f.pr);
            for (int k = r.npop1; k <= r.npop2; ++k) {
                const int i = k == 1 ? 0 : 1;
                // This view points into the current VED record and is valid only until the area
                // moves. What outlives the line, the row's texts and the index key, is copied
                // further down.
                const std::string_view smofin = text::alltrim_view(view(ved, f.smofin[i]));
                // A half without its key is a half the line does not fill.
                if (smofin.empty() || !financing_counts(fin, smofin)) continue;
                const Lookups::Insurer& ins = look.insurer_of(v.vidsmp, nppsmo, smofin);
                // Set only after a half has passed every filter, so a purpose whose lines were all
                // refused gets no columns.
                pit->used = true;
                // Lines with DETAIL 3 bring money but no visits, days or УЕТ; counting their
                // volumes would add to the quantities as well as the sum.
                const bool volumes = detail != 3;
                Num sum = amount(ved, f.sum_k[i]);
                // SUM#_K is the first choice. SUMV2# replaces it when it is zero, and always for
                // lines with a DISP_TYP. With SUM#_K 0, SUMV2# 150 and SUM#_SNGL 20, a `vidtar` of
                // 4 or more gives 170 and a lower one 150.
                if (sum == Num() || disp) sum = amount(ved, f.sumv2[i]);
                if (v.vidtar >= 4) sum = sum + amount(ved, f.sngl[i]);
                const PolyHalf half{volumes ? amount(ved, f.visit[i]) : Num(), volumes ? amount(ved, f.bed_day[i]) : Num(),
                                    volumes ? amount(ved, f.uet[i]) : Num(), sum};
                auto& rows = blocks[static_cast<std::size_t>(block - 1)];
                auto& at = index[static_cast<std::size_t>(block - 1)];
                // A row is one doctor code and one percentage, plus the insurer key when `keyed`.
                // The key buffer is reused from line to line, and a string is made from it only
                // when the row is new.
                row_key.clear().str(Num(doctor), 4).str(Num(pct), 3);
                if (keyed) row_key.text(ins.key);
                auto it = at.find(row_key.view());
                if (it == at.end()) {
                    it = at.emplace(std::string(row_key.view()), rows.size()).first;
                    const DocInfo& d = look.doctor(doctor);
                    rows.push_back({d.name, d.type, ins.group, ins.key, doctor, pct, std::vector<Num>(width)});
                }
                // The block is addressed by the purpose's place in the full list, since it is not
                // yet known which purposes will be kept; `to_row` skips the unused ones later.
                GETVEDPOL(rows[it->second].cells, place, pi * w, n * w, k, r.lstatus, half);
            }
        }
    }
    // Purposes without lines are dropped; with one left, its total is the total.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (purposes[i].used) kept.push_back(i);
    if (kept.empty()) return std::nullopt;
    const Cols cols = poly_columns(place, kept.size(), v);
    const std::size_t ncols = cols.size();

    auto to_row = [&](const PolyRow& p) {
        std::vector<Value> row{Value(p.label), Value(p.type), Value(p.pct)};
        for (std::size_t i : kept)
            for (std::size_t c = 0; c < w; ++c) row.push_back(Value(p.cells[i * w + c], cols[row.size()].decimals));
        // With a single purpose the total triple would repeat that purpose's sum, so zeros are put
        // there instead.
        for (std::size_t c = 0; c < 3; ++c)
            row.push_back(Value(kept.size() == 1 ? Num() : p.cells[n * w + c], 2));
        // Four cells follow the printed columns: a blank, the group name, the key and the doctor.
        // Counted from 1, the group stands at `ncols` + 2, the number given to `FILLPRN2`. They
        // are cut off once the blocks are joined.
        row.push_back(Value(std::string()));
        row.push_back(Value(p.group));
        row.push_back(Value(p.key));
        row.push_back(Value(p.doctor));
        return row;
    };
    const bool by_insurer = grouped(v);
    Rows out;
    for (int b = 1; b <= 3; ++b) {
        auto& rows = blocks[static_cast<std::size_t>(b - 1)];
        if (rows.empty()) continue;
        const std::vector<std::size_t> order = in_key_order(rows, [&](const PolyRow& p) {
            // The padding to 50 keeps label, type and percentage in fixed places, so a short name
            // is not compared against the type of another row.
            std::string k = text::padr(p.label, 50) + p.type + str(Num(p.pct), 3);
            // The group name leads the sort text, which puts rows of one group side by side. A key
            // starting with a non-zero number gets a blank in front, and as a blank sorts before
            // letters and digits, those groups come first; key "05" is such a one.
            if (by_insurer)
                k = (Num::val(p.key.substr(0, 2)) != Num() ? " " : "") + text::padr(p.group, 30) + k;
            return k;
        });
        Rows sorted;
        for (std::size_t i : order) sorted.push_back(to_row(rows[i]));
        if (by_insurer) ADDPRN(b, out, FILLPRN2(sorted, cols, static_cast<int>(ncols) + 2), cols, r.holder, false);
        else ADDPRN(b, out, sorted, cols, r.holder, true);
    }
    // Brings every row to the width of the column list: the grouping cells are cut off, and a row
    // that is too short is filled with empty texts.
    for (auto& row : out) row.resize(ncols, Value(std::string()));

    std::vector<shell::MGGROUP> upper, lower;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        // Heading groups name columns counted from 1, and the first three are label, type and
        // percentage. The second kept purpose of place 1 therefore starts at 4 + 6 = 10 and covers
        // 10-15, with visits in 10-12 and sums in 13-15.
        const int first = static_cast<int>(4 + j * w);
        auto cols_of = [](int a, int count) {
            std::vector<int> c;
            for (int i = 0; i < count; ++i) c.push_back(a + i);
            return c;
        };
        // Place 7 shows its three figure groups in the upper line without a purpose name. The
        // other places put the purpose above and the figures below it.
        if (place == 7) {
            upper.push_back({cp("Посещ"), cols_of(first, 3)});
            upper.push_back({cp("УЕТ"), cols_of(first + 3, 3)});
            upper.push_back({cp("Сумма с/инд"), cols_of(first + 6, 3)});
        } else {
            upper.push_back({purposes[kept[j]].short_name, cols_of(first, static_cast<int>(w))});
            if (place == 6) {
                lower.push_back({cp("Случ."), cols_of(first, 3)});
                lower.push_back({cp("Дни|лечен"), cols_of(first + 3, 3)});
                lower.push_back({cp("Сумма с/инд"), cols_of(first + 6, 3)});
            } else {
                lower.push_back({cp("Посещ"), cols_of(first, 3)});
                lower.push_back({cp("Сумма с/инд"), cols_of(first + 3, 3)});
            }
        }
    }
    const int total = static_cast<int>(4 + kept.size() * w);
    upper.push_back({cp("Итого|сумма с/инд"), {total, total + 1, total + 2}});

    std::string title;
    // With insurer columns a table can be opened from the menu as a document of its own, so it
    // carries the period and insurer lines in its title. In the other case `show_document` puts
    // the header once over all tables.
    if (v.vidsmp == 1) {
        const auto head = header_lines(texts_of(r));
        title = head[0] + "|" + head[1] + "|" + insurer_line(texts_of(r), "по пол-ке");
    }
    title += "| |" + place_name(place);
    return shell::MYGENER1(title, upper, lower, cols, out, {}, true, false);
}


namespace {

// The places a hospital section reads.
std::vector<int> section_places(int place, const std::string& purpose) {
    // One place can serve two sections: places 5 and 15 are read for the round-the-clock section
    // and also for the day section "Д". The purpose test in the walk then divides their lines, so
    // no line is counted in both.
    if (place == 5) return {5, 15, 9};
    if (text::alltrim(purpose) == cp("Д")) return {4, 5, 15};
    return {4, 14};
}

// Field places of the hospital figures.
struct StacFields {
    int mes_id, codcity, type_r, long_r, prizn_zs, disp_level, disp_oplat, spec1_t, summa_care;
    int bed_stat[2], visit_stat[2], bed_care[2], tar1_s[2], tar2_s[2];
    explicit StacFields(dbf::Area* a) {
        auto p = [a](const char* n) { return a->field_pos(n); };
        mes_id = p("MES_ID"), codcity = p("CODCITY"), type_r = p("TYPE_R"), long_r = p("LONG_R");
        prizn_zs = p("PRIZN_ZS"), disp_level = p("DISP_LEVEL"), disp_oplat = p("DISP_OPLAT"), spec1_t = p("SPEC1_T");
        summa_care = p("SUMMA_CARE");
        for (int i = 0; i < 2; ++i) {
            const std::string s = i == 0 ? "1" : "";
            auto q = [&](const char* pattern) { return a->field_pos(paired_column(pattern, s)); };
            bed_stat[i] = q("BED_STAT#"), bed_care[i] = q("BED_CARE#"), tar1_s[i] = q("TAR1_S#"), tar2_s[i] = q("TAR2_S#");
            // These two names are written out because a DBF field name holds at most ten
            // characters: VISIT_STAT already uses them all, and the "1" has to replace its last
            // letter.
            visit_stat[i] = a->field_pos(i == 0 ? "VISIT_STA1" : "VISIT_STAT");
        }
    }
};

// `place` decides where the row sorts and whether it belongs to the part for place 9. It is the
// place of the first line met, since lines of several places may share a row.
struct StacRow {
    std::string label, type, group, key;
    long pct = 0, place = 0;
    std::vector<Num> cells;  // cells[i]: column 4 + i, columns 4-23
};

// The layout is fixed at 23 columns, and the walk addresses its figures by these numbers. Adding
// or moving a column means changing `width`, the column numbers in the `add` calls and the
// headings along with it.
Cols stac_columns(const ReportValues& v) {
    Cols cols;
    std::string label = cp("Профиль коек");
    if (v.vidfin == 1) label = cp("Догов.СМО/|") + label;
    else if (v.vidsmp == 1) label = cp("Наименование СМП/|") + label;
    cols.push_back(col(label, 25));
    cols.push_back(col(cp("Тип"), 3));
    cols.push_back(col("%", 3));
    auto counts = [&] {
        cols.push_back(col(cp("Всего"), 6, 0, true));
        cols.push_back(col(cp("Работ"), 5, 0, true));
        cols.push_back(col(cp("Нераб"), 5, 0, true));
    };
    auto sums = [&] {
        for (const char* c : {"Всего", "Работ", "Нераб"}) cols.push_back(col(cp(c), 5, 2, true));
    };
    counts();  // 4-6 treated
    counts();  // 7-9 bed-days
    sums();    // 10-12
    cols.push_back(col(cp("Койко-|дни"), 6, 0, true));     // 13
    cols.push_back(col(cp("Сумма с/инд"), 5, 2, true));    // 14
    sums();    // 15-17
    counts();  // 18-20 stat count
    counts();  // 21-23 stat days
    return cols;
}

}  // namespace

// A hospital table: section 5 is the round-the-clock hospital; section 4 is the day stay or, with
// purpose "К", intensive care. It works like `SVODMONTH`, but its columns are fixed and it reads
// several places one after another into the same rows.
std::optional<shell::MGREPORT> SVODMONTHS(const MoRun& r, int section, const std::string& section_purpose) {
    const ReportValues& v = r.v;
    dbf::Area* ved = ws().area("VED");
    if (!ved) return std::nullopt;
    constexpr std::size_t width = 20;  // columns 4-23
    const auto fin = financing_of(v.vidfin).value_or(Financing::Insured);
    const bool keyed = v.viddog == 1 || v.vidsmp == 1;
    const bool by_insurer = grouped(v);
    const bool round_clock = section == 5;
    std::array<std::vector<StacRow>, 3> blocks;
    std::array<std::map<std::string, std::size_t>, 3> index;
    // `any` tells whether at least one half was counted. `care` is set only in section 5, by a
    // half with care days, and decides whether columns 15-17 show figures.
    bool any = false, care = false;
    {
        dbf::KeepPlace keep(ved);
        const Unrelated unrelated("VED");
        Lookups look;
        const VedFields f(ved);
        const StacFields h(ved);
        for (int place : section_places(section, section_purpose)) {
            const std::string head = str(Num(r.mo), 4) + str(Num(r.month), 2) + str(Num(place), 2);
            for (bool ok = dbf::seek_in(ved, 1, Value(head)); ok && !ved->eof() && num(ved, f.npplpu) == r.mo &&
                                                              num(ved, f.month) == r.month && num(ved, f.place) == place;
                 ok = ved->skip()) {
                const std::string purpose = txt(ved, f.purpose);
                // The purpose is compared as stored, with its trailing blank, so callers must pass
                // "К " or "Д " and not the single letter.
                if (purpose != section_purpose) continue;
                const long over_mz = num(ved, f.over_mz);
                if (!intake::FCOUNT_VOL(2, 1, v.vidmz, static_cast<int>(over_mz), place, purpose, std::nullopt, false).include)
                    continue;
                // With `vidext` 1 the choice of `vidoth` is not applied, and the treatment date
                // excludes nothing.
                if (v.vidext != 1 && !vidoth_takes(v.vidoth, has_date(ved, f.date_lech))) continue;
                const bool mes = num(ved, h.mes_id) != 0;
                // A line with a МЭС is of interest here only for its care days and is skipped when
                // both halves have none. Its main figures are left out below; `SVODMDRS` is the
                // table that lists МЭС lines.
                if (mes && amount(ved, h.bed_care[0]) == Num() && amount(ved, h.bed_care[1]) == Num()) continue;
                const long doctor = num(ved, f.doctor);
                if (r.year >= "2014" && (doctor == 1242 || doctor == 1503)) continue;
                if (v.vidext == 1 && v.vidreg == 1) {
                    // With `vidreg` 1 a line stays only if its code begins with "74" and is not
                    // exactly "74000000". A line with an empty code is dropped too.
                    const std::string city = text::alltrim(txt(ved, h.codcity));
                    if (!city.starts_with("74") || city == "74000000") continue;
                }
                const long nppsmo = num(ved, f.nppsmo), detail = num(ved, f.detail), pct = num(ved, f.pr);
                const int block = mo_block(r.holder, num(ved, f.attach), r.mo, nppsmo);
                for (int k = r.npop1; k <= r.npop2; ++k) {
                    const int i = k == 1 ? 0 : 1;
                    // The key is tested against the financing first and replaced by `look.insurer`
                    // afterwards; once replaced it may be an insurer code, which the test is not
                    // meant for.
                    std::string key = text::alltrim(txt(ved, f.smofin[i]));
                    if (key.empty() || !financing_counts(fin, key)) continue;
                    std::string group = look.insurer(v.vidsmp, nppsmo, key);
                    // The main part (no МЭС) and the care part.
                    Num visits, days, stat_days, stat_count, sum;
                    if (!mes) {
                        // DETAIL 3 suppresses only the visits and days. The statistics and the
                        // money of such a line still count.
                        if (detail != 3) visits = amount(ved, f.visit[i]), days = amount(ved, f.bed_day[i]);
                        stat_days = amount(ved, h.bed_stat[i]);
                        stat_count = amount(ved, h.visit_stat[i]);
                        sum = amount(ved, f.sum_k[i]);
                        if (r.year >= "2015") sum = sum + amount(ved, h.tar1_s[i]) + amount(ved, h.tar2_s[i]);
                        if (v.vidtar >= 4) sum = sum + amount(ved, f.sngl[i]);
                    }
                    const Num care_days = amount(ved, h.bed_care[i]);
                    // SUMMA_CARE is a single column for the whole line, not a pair. It is taken
                    // with half 2, which is walked whether or not the halves are split, so it
                    // enters once.
                    const Num care_sum = k == 2 ? amount(ved, h.summa_care) : Num();
                    any = true;
                    if (care_days != Num() && round_clock) care = true;
                    auto& rows = blocks[static_cast<std::size_t>(block - 1)];
                    // Of the place only "9 or not" goes into the key, so lines of places 5 and 15
                    // with the same doctor, percentage and insurer share a row, while those of
                    // place 9 get one of their own.
                    const std::string row_key = str(Num(place == 9 ? 9 : 0), 2) + str(Num(doctor), 4) +
                                                str(Num(pct), 3) + (keyed ? key : std::string());
                    auto [it, fresh] = index[static_cast<std::size_t>(block - 1)].try_emplace(row_key, rows.size());
                    // The label comes from the first line of the row. Later lines with the same
                    // key only add figures, even if their TYPE_R or LONG_R differ.
                    if (fresh) {
                        LabelLine l;
                        const DocInfo& d = look.doctor(doctor);
                        l.place = place, l.purpose = purpose, l.detail = static_cast<int>(detail);
                        l.pr = static_cast<int>(pct), l.type_r = static_cast<int>(num(ved, h.type_r));
                        l.long_r = static_cast<int>(num(ved, h.long_r)), l.prizn_zs = static_cast<int>(num(ved, h.prizn_zs));
                        l.disp_typ = static_cast<int>(num(ved, f.disp_typ));
                        l.disp_level = static_cast<int>(num(ved, h.disp_level));
                        l.disp_oplat = static_cast<int>(num(ved, h.disp_oplat));
                        l.doc_name = d.name;
                        LabelOptions o;
                        o.short_stay = true;
                        rows.push_back({FDOCNAME(l, o, {}), d.type, group, key, pct, place == 9 ? 9 : place,
                                        std::vector<Num>(width)});
                    }
                    StacRow& row = rows[it->second];
                    // `column` is the printed column number, and column 4 is cell 0. With `split`
                    // the half is also added to the next cell or the one after; single columns
                    // such as 13 and 14 must pass false, or the amount would run into their
                    // neighbours.
                    auto add = [&](int column, Num x, bool split = true) {
                        const std::size_t c = static_cast<std::size_t>(column - 4);
                        row.cells[c] = row.cells[c] + x;
                        if (split && r.lstatus) row.cells[c + (k == 1 ? 1 : 2)] = row.cells[c + (k == 1 ? 1 : 2)] + x;
                    };
                    // The round-the-clock and the day sections use the two volume fields the other
                    // way round. A day-stay line with 12 in VISIT# and 1 in BED_DAY# puts 1 in
                    // column 4 and 12 in column 7; in section 5 it would be 12 and 1.
                    add(4, round_clock ? visits : days);
                    add(7, round_clock ? days : visits);
                    add(10, sum);
                    // Columns 15-17 are the main sum plus care. A non-working half with a sum of
                    // 1000 and 50 for care gives 1050 in column 15 and, with split halves, 1050 in
                    // column 17, while column 14 shows the 50.
                    if (round_clock) add(15, sum);
                    add(18, stat_count);
                    add(21, stat_days);
                    add(13, care_days, false);
                    add(14, care_sum, false);
                    add(15, care_sum, false);
                    // The care money always belongs to the non-working half, so it is added
                    // straight to column 17 and column 16 gets none of it.
                    if (r.lstatus) add(17, care_sum, false);
                }
            }
        }
    }
    if (!any) return std::nullopt;
    const Cols cols = stac_columns(v);
    const std::size_t ncols = cols.size();
    auto to_row = [&](const StacRow& p) {
        std::vector<Value> row{Value(p.label), Value(p.type), Value(p.pct)};
        for (std::size_t c = 0; c < width; ++c) {
            // `c` counts from column 4, so 11 to 13 are columns 15 to 17. The zeros are put in at
            // output and not in the accumulator, because `care` is known only after the whole
            // walk.
            const bool zeroed = c >= 11 && c <= 13 && !care;  // columns 15-17 without care days
            row.push_back(Value(zeroed ? Num() : p.cells[c], cols[row.size()].decimals));
        }
        row.push_back(Value(std::string()));
        row.push_back(Value(p.group));
        row.push_back(Value(p.key));
        row.push_back(Value(p.place));
        return row;
    };
    Rows out;
    for (int b = 1; b <= 3; ++b) {
        auto& rows = blocks[static_cast<std::size_t>(b - 1)];
        if (rows.empty()) continue;
        const std::vector<std::size_t> order = in_key_order(rows, [&](const StacRow& p) {
            std::string k = text::padr(p.label, 50) + p.type + str(Num(p.pct), 3);
            // Taking the place from 100 turns the order round while staying within two digits:
            // place 15 gives 85, 9 gives 91 and 5 gives 95, so inside a group they print in that
            // order. Without groups a leading "9" sends the rows of place 9 to the end.
            if (by_insurer) k = text::padr(p.group, 30) + str(Num(100 - p.place), 2) + k;
            else k = (p.place == 9 ? "9" : "0") + k;
            return k;
        });
        Rows sorted;
        bool noted = false;
        for (std::size_t i : order) {
            // The caption for place 9 is put in once per block, before its first row, as an empty
            // row, the text and another empty row. It depends on the sort above having placed all
            // those rows last; with insurer groups it is left out.
            if (!by_insurer && rows[i].place == 9 && !noted) {
                noted = true;
                empty_row(sorted, cols);
                empty_row(sorted, cols);
                sorted.back()[0] = Value(cp("Пролеченные с реанимацией"));
                empty_row(sorted, cols);
            }
            sorted.push_back(to_row(rows[i]));
        }
        if (by_insurer)
            ADDPRN(b, out, FILLPRN2(sorted, cols, static_cast<int>(ncols) + 2, static_cast<int>(ncols) + 4), cols,
                   r.holder, false);
        else ADDPRN(b, out, sorted, cols, r.holder, true);
    }
    for (auto& row : out) row.resize(ncols, Value(std::string()));

    const std::vector<shell::MGGROUP> upper = {{cp("Кол-во|пролеч"), {4, 5, 6}},
                                               {cp("Койко-|дни"), {7, 8, 9}},
                                               {cp("Сумма с/инд"), {10, 11, 12}},
                                               {cp("По уходу"), {13, 14}},
                                               {cp("Итого сумма с/инд"), {15, 16, 17}},
                                               {cp("Статистика"), {18, 19, 20, 21, 22, 23}}};
    const std::vector<shell::MGGROUP> lower = {{cp("Кол-во|пролеч"), {18, 19, 20}}, {cp("Койко-|дни"), {21, 22, 23}}};
    std::string title;
    if (v.vidsmp == 1) {
        const auto head = header_lines(texts_of(r));
        title = head[0] + "|" + head[1] + "|" + insurer_line(texts_of(r), " по стац-ру");
    }
    const char* name = section == 4 && text::alltrim(section_purpose) == cp("К") ? "Реанимация"
                       : section == 5                                        ? "Круглосуточный стационар"
                                                                             : "Стационар дневного пребывания";
    title += "| |" + cp(name);
    return shell::MYGENER1(title, upper, lower, cols, out, {}, true, false);
}


namespace {

struct ParFields {
    int npplpu, month, purpose, doctor, nppsmo, stacionar, lpu_from, attach, over_mz, rsrch_id, cond_id, typed;
    // As in `VedFields`, index 0 is the working half and index 1 the non-working one.
    int smofin[2], visit[2], uet[2], bed_day[2], sum_k[2], sngl[2];
    explicit ParFields(dbf::Area* a) {
        auto p = [a](const char* n) { return a->field_pos(n); };
        npplpu = p("NPPLPU"), month = p("MONTH"), purpose = p("PURPOSE"), doctor = p("NPPDOCTOR");
        nppsmo = p("NPPSMO"), stacionar = p("STACIONAR"), lpu_from = p("LPU_FROM"), attach = p("ATTACH");
        over_mz = p("OVER_MZ"), rsrch_id = p("RSRCH_ID"), cond_id = p("COND_ID"), typed = p("TYPED");
        for (int i = 0; i < 2; ++i) {
            const std::string s = i == 0 ? "1" : "";
            auto q = [&](const char* pattern) { return a->field_pos(paired_column(pattern, s)); };
            smofin[i] = q("SMOFIN#"), visit[i] = q("VISIT#"), uet[i] = q("UET_ALL#"), bed_day[i] = q("BED_DAY#");
            sum_k[i] = q("SUM#_K"), sngl[i] = q("SUM#_SNGL");
        }
    }
};

struct ParaRow {
    // Every figure takes three cells in the order working, non-working, all, unlike the polyclinic
    // and hospital rows, where "all" comes first. `from` is filled only in variant 2.
    std::string label, type, group, key, from;
    std::vector<Num> cells;  // cells[i]: column 3 + i
};

std::string purpose_comment(const std::string& purpose) {
    dbf::Area* purp = ws().area("PURP");
    if (!purp) return {};
    dbf::KeepPlace keep(purp);
    // The paraclinic purposes stand in PURP under place 10, so the search text is that number in
    // two places followed by the purpose code as stored.
    return dbf::seek_in(purp, 1, Value(str(Num(10), 2) + purpose)) ? fld::trim(purp, "COMMENT") : std::string();
}

}  // namespace

// The paraclinic table for a range of months and one or many МО. Variant 1 has a row per
// examination, variant 2 a row per МО of LPU_FROM and examination. Both walk PAR with the same
// filters and differ in row identity, sorting and the first column.
std::optional<shell::MGREPORT> SVODMONTHP(const MoRun& r, int variant) {
    const ReportValues& v = r.v;
    dbf::Area* par = ws().area("PAR");
    if (!par) return std::nullopt;
    const std::string purpose = r.purpose;
    const bool dialysis = text::alltrim(purpose) == "19";
    // Purpose 19 is laid out as three hospital blocks of 12 cells plus an overall count and sum,
    // 38 cells in all. Every other purpose has a single block of 12.
    const int nblocks = dialysis ? 3 : 1;
    const std::size_t width = static_cast<std::size_t>(nblocks * 12 + (dialysis ? 2 : 0));
    const auto fin = financing_of(v.vidfin).value_or(Financing::Insured);
    const bool by_insurer = grouped(v);
    const bool keyed = v.viddog == 1 || v.vidsmp == 1;
    // Only the non-working group before the groups were kept apart and from October 2020.
    const bool both = !(r.year + two(v.end) < var_text("CBEGSTATUS") || r.year + two(v.beg) >= "202010");

    // The МО of the selection.
    std::vector<Leaf> leaves;
    std::string node;
    if (v.typ == 0) {
        leaves.push_back({r.mo, r.name});
        node = r.name;
    } else {
        // `typ` 1 starts from the МО's territory and other non-zero values from 0, which the title
        // names as all territories. `GODOWN4` fills `leaves`, and its search in PAR needs order 1,
        // set just before.
        const long root = v.typ == 1 ? static_cast<long>(shell::SEEKTER(r.mo, true).at(2).num().to_int()) : 0;
        node = v.typ == 1 ? text::rtrim(shell::SEEKTER(r.mo).text()) : cp("Все территории");
        dbf::Area* lpu = ws().area("LPU");
        dbf::KeepPlace keep_lpu(lpu);
        dbf::KeepPlace keep_par(par);
        par->set_order(1);
        GODOWN4(root, leaves, "PAR", v.vidcateg);
    }
    // The split into blocks compares a line's attachment with one МО, so it makes sense only when
    // a single МО is selected. Otherwise all rows go to the first block.
    const bool holder = v.typ == 0 && r.holder;
    std::array<std::vector<ParaRow>, 3> blocks;
    std::array<std::map<std::string, std::size_t>, 3> index;
    {
        dbf::KeepPlace keep(par);
        const Unrelated unrelated("PAR");
        Lookups look;
        const ParFields f(par);
        for (const Leaf& leaf : leaves) {
            if (v.vidfin == 1 && !shell::FINLPU(static_cast<int>(leaf.npp), r.month)) continue;
            for (int m = v.beg; m <= v.end; ++m) {
                // Here the purpose is part of the search text, so just its lines are walked. It
                // has to keep its stored width, since the loop compares it untrimmed with the
                // field.
                const std::string head = str(Num(leaf.npp), 4) + str(Num(m), 2) + purpose;
                for (bool ok = dbf::seek_in(par, 1, Value(head));
                     ok && !par->eof() && num(par, f.npplpu) == leaf.npp && num(par, f.month) == m &&
                     txt(par, f.purpose) == purpose;
                     ok = par->skip()) {
                    if (!volumes_take(v.vidmz, num(par, f.over_mz))) continue;
                    int block = 0;
                    if (dialysis) {
                        const long st = num(par, f.stacionar);
                        if (st < 1 || st > 3) continue;  // a session outside the three hospitals counts nowhere
                        block = static_cast<int>(st) - 1;
                    }
                    const long nppsmo = num(par, f.nppsmo);
                    const int mo_blk = holder ? mo_block(true, num(par, f.attach), r.mo, nppsmo) : 1;
                    // The row's identity.
                    std::string label, type;
                    const long doctor = num(par, f.doctor);
                    // From 2020 a row is named after its NPPDOCTOR code and has no type. For
                    // earlier years it carries the name of the research, and its type comes from
                    // the line itself for purpose 18 and from the doctor directory for the others.
                    if (r.year >= "2020") {
                        label = look.doctor(doctor).name;
                    } else {
                        label = look.research(text::alltrim(txt(par, f.rsrch_id)), static_cast<int>(num(par, f.cond_id)));
                        type = text::alltrim(purpose) == "18" ? cp(num(par, f.typed) == 0 ? "взр" : "дет")
                                                              : look.doctor(doctor).type;
                    }
                    const std::string from = variant == 2 ? look.territory(static_cast<int>(num(par, f.lpu_from))) : std::string();
                    for (int k = both ? 1 : 2; k <= 2; ++k) {
                        const int i = k == 1 ? 0 : 1;
                        std::string key = text::alltrim(txt(par, f.smofin[i]));
                        if (key.empty() || !financing_counts(fin, key)) continue;
                        const Num visits = amount(par, f.visit[i]);
                        // A half without visits is passed over whole, so a sum standing on it is
                        // not counted either.
                        if (visits == Num()) continue;
                        std::string group = look.insurer(v.vidsmp, nppsmo, key);
                        Num sum = amount(par, f.sum_k[i]);
                        if (v.vidtar >= 4) sum += amount(par, f.sngl[i]);
                        auto& rows = blocks[static_cast<std::size_t>(mo_blk - 1)];
                        // The parts differ in length, so a control character that does not occur
                        // in ordinary names separates them. Without it "аб" + "в" and "а" + "бв"
                        // would fall into the same row.
                        const std::string row_key = label + "\x01" + type + "\x01" + from + "\x01" + (keyed ? key : "");
                        auto [it, fresh] = index[static_cast<std::size_t>(mo_blk - 1)].try_emplace(row_key, rows.size());
                        if (fresh) rows.push_back({label, type, group, key, from, std::vector<Num>(width)});
                        ParaRow& row = rows[it->second];
                        // `c` is the first of the three cells. When the halves are not shown apart
                        // only half 2 is read, and its figure goes to the "all" cell while the
                        // other two stay zero.
                        auto add = [&](std::size_t c, Num x) {
                            if (both) row.cells[c + (k == 1 ? 0 : 1)] += x;
                            row.cells[c + 2] += x;
                        };
                        // The second hospital's block starts at cell 12, so its sessions go to
                        // 12-14, УЕ to 15-17, days to 18-20 and the sum to 21-23.
                        const std::size_t base = static_cast<std::size_t>(block * 12);
                        add(base, visits);
                        add(base + 3, amount(par, f.uet[i]));
                        add(base + 6, amount(par, f.bed_day[i]));
                        add(base + 9, sum);
                        if (dialysis) {
                            // Behind the three blocks of 12, cells 36 and 37 gather the sessions
                            // and money of all three hospitals; they are printed as columns 39 and
                            // 40.
                            row.cells[36] += visits;
                            row.cells[37] += sum;
                        }
                    }
                }
            }
        }
    }
    if (std::all_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.empty(); })) return std::nullopt;

    Cols cols;
    std::string label = cp(variant == 2 ? "Наименование прикрепл.МО;|Вид обследования" : "Вид обследования");
    if (v.vidsmp == 1) label = cp("Наименование СМП;|") + label;
    else if (v.vidfin == 1 && v.viddog == 1) label = cp("Догов.СМО;|") + label;
    cols.push_back(col(label, variant == 2 ? 40 : 30));
    shell::MGCOLUMN type = col(cp("Тип"), 3);
    // The type column may vanish when it is empty, which it is for every row from 2020. Purpose 18
    // keeps it in any case.
    type.hide_empty = text::alltrim(purpose) != "18";
    cols.push_back(type);
    std::vector<shell::MGGROUP> upper, lower;
    auto span_of = [](int a, int count) {
        std::vector<int> c;
        for (int i = 0; i < count; ++i) c.push_back(a + i);
        return c;
    };
    static const char* const kBlocks[] = {"Круглосуточный стационар", "Дневной стационар при КС",
                                          "Стационар при поликлинике"};
    for (int b = 0; b < nblocks; ++b) {
        const int first = 3 + b * 12;
        // Widths and decimals of the four figures, in the order in which the walk fills them:
        // visits, УЕ, days, sum.
        for (auto [width_of, dec] : {std::pair{6, 0}, {7, 2}, {6, 0}, {10, 2}})
            for (const char* c : {"Работ", "Нераб", "Всего"}) cols.push_back(col(cp(c), width_of, dec, true));
        // With dialysis the upper heading line is taken by the hospital names, so the captions of
        // the figures move to the lower one.
        auto& captions = dialysis ? lower : upper;
        const std::string days = dialysis ? cp(b == 0 ? "Кол-во|койко-дней" : "Кол-во|пациенто-дней") : cp("Кол-во к/дней");
        captions.push_back({cp(dialysis ? "Кол-во|сеансов|(обменов)" : "Кол-во обследований"), span_of(first, 3)});
        captions.push_back({cp("Кол-во УЕ"), span_of(first + 3, 3)});
        captions.push_back({days, span_of(first + 6, 3)});
        captions.push_back({cp("Сумма с/инд"), span_of(first + 9, 3)});
        if (dialysis) upper.push_back({cp(kBlocks[b]), span_of(first, 12)});
    }
    if (dialysis) {
        cols.push_back(col(cp("Кол-во|сеансов|(обм.)"), 6, 0, true));
        cols.push_back(col(cp("Сумма|с/инд"), 10, 2, true));
    }
    const std::size_t ncols = cols.size();
    auto to_row = [&](const ParaRow& p) {
        std::vector<Value> row;
        row.reserve(ncols + 4);
        row.emplace_back(p.label);
        row.emplace_back(p.type);
        for (std::size_t c = 0; c < width; ++c) row.emplace_back(p.cells[c], cols[c + 2].decimals);
        row.emplace_back(std::string());
        row.emplace_back(p.group);
        row.emplace_back(p.key);
        row.emplace_back(p.from);
        return row;
    };
    Rows out;
    for (int b = 1; b <= 3; ++b) {
        auto& rows = blocks[static_cast<std::size_t>(b - 1)];
        if (rows.empty()) continue;
        // The parts are put in front one after another, so the last one added sorts first: the
        // insurer group, then the МО of variant 2, then the examination. The calls of `FILLPRN2`
        // below use the same nesting of insurer and МО.
        const std::vector<std::size_t> order = in_key_order(rows, [&](const ParaRow& p) {
            std::string k = text::padr(p.label, 50) + p.type;
            if (variant == 2) k = text::padr(p.from, 80) + k;
            if (by_insurer) k = text::padr(p.group, 30) + k;
            return k;
        });
        Rows sorted;
        for (std::size_t i : order) sorted.push_back(to_row(rows[i]));
        // Cell numbers counted from 1 past the printed columns: after a blank come the group, the
        // key and `from`, so the group is at `ncols` + 2 and `from` at `ncols` + 4, as `to_row`
        // writes them.
        const int group_cell = static_cast<int>(ncols) + 2, from_cell = static_cast<int>(ncols) + 4;
        if (by_insurer) sorted = FILLPRN2(sorted, cols, group_cell, 0, variant == 2 ? from_cell : 0);
        else if (variant == 2) sorted = FILLPRN2(sorted, cols, from_cell);
        ADDPRN(b, out, sorted, cols, holder, true, 3);
    }
    for (auto& row : out) row.resize(ncols, Value(std::string()));

    std::string cond = cp("(параклиника, ") + avidfin_text(v.vidfin);
    if (v.vidsmp == 1) cond += cp(", в разрезе СМП");
    cond += volumes_text(v.vidmz) + single_text(v.vidtar);
    if (v.vidcateg > 0) {
        static const char* const levels[] = {"I", "II", "III", "IV"};
        // The clamp keeps the index inside the four names, so a stored level above 4 is shown as
        // "IV".
        cond += cp(", по тарифам для МО ") + levels[std::clamp(v.vidcateg, 1, 4) - 1] + cp("-го уровня оказания МП");
    }
    cond += ")";
    const std::string title = node + "|" + FTITLEPERIOD(v.kvart, v.beg, v.end, r.year) + "|" + cond + "| |" +
                              purpose_comment(purpose);
    return shell::MYGENER1(title, upper, lower, cols, out, {}, true, false);
}


namespace {

// A row of the modernisation table: its print group ("0" specialists, "1" and "3" the doctors of their
// own, "2" and "4" the subtotals of those), label, key and cells 2-7.
struct MdrRow {
    std::string group, label, insurer, key;
    std::vector<Num> cells = std::vector<Num>(6);  // visits all, working, non-working; ТЕРФОН; ФФОМС; total
};

// `GETVEDMDRP`: the row of a doctor (and the subtotal row of its group) takes the line's figures.
void GETVEDMDRP(std::vector<MdrRow>& rows, Lookups& look, int k, bool split, long doctor, const std::string& insurer,
                const std::string& key, Num visits, Num tf, Num ff) {
    const bool own_a = doctor >= 1400 && doctor <= 1403, own_b = doctor == 1414 || doctor == 1415;
    // The digits also give the print order: specialists, then the doctors of the first range
    // followed by their subtotal, then those of the second with theirs. Code 1402 gets group "1"
    // and subtotal "2"; code 1415 gets "3" and "4"; code 1399 joins the common specialists' row.
    const std::string group = own_a ? "1" : own_b ? "3" : "0";
    const std::string label = own_a || own_b ? look.doctor(doctor).name : cp("Врачи-специалисты");
    auto row = [&](const std::string& g, const std::string& l) -> MdrRow& {
        // A plain search is enough for this short list. The same label in another group or under
        // another key is a different row.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const MdrRow& x) {
            return x.group == g && x.label == l && x.key == key;
        });
        if (it != rows.end()) return *it;
        rows.push_back({g, l, insurer, key});
        return rows.back();
    };
    auto add_visits = [&](MdrRow& x) {
        x.cells[0] += visits;
        if (split) x.cells[k == 1 ? 1 : 2] += visits;
    };
    // `x` refers into the vector, and the later call of `row` may append and move the elements.
    // All additions to `x` must therefore be finished before the subtotal row is asked for.
    MdrRow& x = row(group, label);
    add_visits(x);
    x.cells[3] += tf;
    x.cells[4] += ff;
    x.cells[5] += tf + ff;
    if (own_a || own_b) {
        MdrRow& t = row(own_a ? "2" : "4", cp(own_a ? "Итого по диспансеризации 14-х подростков"
                                               : "Итого по Центру кризисной беременности"));
        add_visits(t);
        t.cells[4] += ff;
        t.cells[5] += ff;
    }
}

}  // namespace

// The table of the two additional tariffs (ТЕРФОН and ФФОМС) for polyclinic places 1 and 2
// together. There is no split into blocks: all lines go into one list of rows through
// `GETVEDMDRP`.
std::optional<shell::MGREPORT> SVODMDR(const MoRun& r) {
    const ReportValues& v = r.v;
    dbf::Area* ved = ws().area("VED");
    if (!ved) return std::nullopt;
    const auto fin = financing_of(v.vidfin).value_or(Financing::Insured);
    const bool keyed = v.viddog == 1 || v.vidsmp == 1;
    std::vector<MdrRow> rows;
    {
        dbf::KeepPlace keep(ved);
        const Unrelated unrelated("VED");
        Lookups look;
        const VedFields f(ved);
        int ff[2], tf[2];
        for (int i = 0; i < 2; ++i) {
            const std::string s = i == 0 ? "1" : "";
            ff[i] = ved->field_pos(paired_column("SUMMA#_FF", s));
            tf[i] = ved->field_pos(paired_column("SUMMA#_TF", s));
        }
        for (int place : {1, 2}) {
            const std::string head = str(Num(r.mo), 4) + str(Num(r.month), 2) + str(Num(place), 2);
            for (bool ok = dbf::seek_in(ved, 1, Value(head)); ok && !ved->eof() && num(ved, f.npplpu) == r.mo &&
                                                              num(ved, f.month) == r.month && num(ved, f.place) == place;
                 ok = ved->skip()) {
                // Lines without either tariff are dropped before the filters, judged by both
                // halves. The halves are tested again in the loop, since one of them may still be
                // empty.
                if (amount(ved, ff[0]) == Num() && amount(ved, ff[1]) == Num() && amount(ved, tf[0]) == Num() &&
                    amount(ved, tf[1]) == Num())
                    continue;
                if (!vidoth_takes(v.vidoth, has_date(ved, f.date_lech))) continue;
                if (!volumes_take(v.vidmz, num(ved, f.over_mz))) continue;
                const long nppsmo = num(ved, f.nppsmo);
                for (int k = r.npop1; k <= r.npop2; ++k) {
                    const int i = k == 1 ? 0 : 1;
                    std::string key = text::alltrim(txt(ved, f.smofin[i]));
                    if (key.empty() || !financing_counts(fin, key)) continue;
                    const Num fsum = amount(ved, ff[i]), tsum = amount(ved, tf[i]);
                    if (fsum + tsum == Num()) continue;
                    std::string insurer = look.insurer(v.vidsmp, nppsmo, key);
                    GETVEDMDRP(rows, look, k, r.lstatus, num(ved, f.doctor), insurer, keyed ? key : std::string(),
                               amount(ved, f.visit[i]), tsum, fsum);
                }
            }
        }
    }
    if (rows.empty()) return std::nullopt;
    Cols cols;
    std::string label = cp("Наименование тарифа");
    if (v.vidfin == 1) label = cp("Догов.СМО/|") + label;
    else if (v.vidsmp == 1) label = cp("Наименование СМП/|") + label;
    cols.push_back(col(label, 25));
    for (const char* c : {"Всего", "Работ", "Нераб"}) cols.push_back(col(cp(c), 5, 0, true));
    cols.push_back(col(cp("Сумма по доп.тарифу ТЕРФОН"), 10, 2, true));
    cols.push_back(col(cp("Сумма по доп.тарифу ФФОМС"), 10, 2, true));
    cols.push_back(col(cp("Итого"), 10, 2, true));
    const std::size_t ncols = cols.size();
    const bool by_insurer = grouped(v);
    const std::vector<std::size_t> order = in_key_order(rows, [&](const MdrRow& m) {
        // The group digit comes before the label, which keeps each subtotal right behind its
        // doctors. With insurer groups the whole order repeats inside each insurer.
        std::string k = m.group + text::padr(m.label, 50);
        if (by_insurer) k = (Num::val(m.key.substr(0, 2)) != Num() ? " " : "") + text::padr(m.insurer, 30) + k;
        return k;
    });
    Rows sorted;
    for (std::size_t i : order) {
        const MdrRow& m = rows[i];
        std::vector<Value> row;
        row.reserve(ncols + 4);
        row.emplace_back(m.label);
        for (std::size_t c = 0; c < 6; ++c) row.emplace_back(m.cells[c], c < 3 ? 0 : 2);
        row.emplace_back(std::string());
        row.emplace_back(m.insurer);
        row.emplace_back(m.key);
        row.emplace_back(m.group);
        sorted.push_back(std::move(row));
        // The subtotals repeat their doctors' figures: as text they stay out of the totals line.
        if (m.group == "2" || m.group == "4") CHANGEN_C(sorted, cols, sorted.size());
    }
    if (by_insurer) sorted = FILLPRN2(sorted, cols, static_cast<int>(ncols) + 2);
    for (auto& row : sorted) row.resize(ncols, Value(std::string()));
    std::string title;
    if (v.vidsmp == 1) {
        MoTexts t = texts_of(r);
        // The header lines are made from a copy with `vidtar` set to 1, so the run itself keeps
        // the operator's choice for the tables built after this one.
        t.vidtar = 1;
        auto head = header_lines(t);
        title = head[0] + "|" + head[1] + "|" + insurer_line(t, "по пол-ке") + "|";
    }
    title += cp("| |Оплата АПМП за счет средств Программы модернизации");
    const std::vector<shell::MGGROUP> upper = {{cp("Кол-во посещений"), {2, 3, 4}}};
    return shell::MYGENER1(title, upper, {}, cols, sorted, {}, true, false);
}


namespace {

struct MesRow {
    // `mes` is the name of the МЭС and `flag` the tariff mark; both are part of the sort text. The
    // cells are seven triples of all, working and non-working.
    std::string label, type, mes, flag, group, key;
    long place = 0;
    std::vector<Num> cells = std::vector<Num>(21);  // columns 4-24
};

}  // namespace

// The hospital table of the modernisation tariffs, a row per doctor, МЭС and model. It takes only
// lines with a МЭС and purpose "К ", from the same places as `SVODMONTHS` for the section given.
std::optional<shell::MGREPORT> SVODMDRS(const MoRun& r, int section) {
    const ReportValues& v = r.v;
    dbf::Area* ved = ws().area("VED");
    if (!ved) return std::nullopt;
    const auto fin = financing_of(v.vidfin).value_or(Financing::Insured);
    const bool keyed = v.viddog == 1 || v.vidsmp == 1;
    const bool by_insurer = grouped(v);
    const bool round_clock = section == 5;
    const std::string k_purpose = cp("К ");
    std::vector<MesRow> rows;
    std::map<std::string, std::size_t> index;
    {
        dbf::KeepPlace keep(ved);
        const Unrelated unrelated("VED");
        Lookups look;
        const VedFields f(ved);
        const StacFields h(ved);
        const int model_id = ved->field_pos("MODEL_ID");
        int ff[2], tf[2];
        for (int i = 0; i < 2; ++i) {
            const std::string sfx = i == 0 ? "1" : "";
            ff[i] = ved->field_pos(paired_column("SUMMA#_FF", sfx));
            tf[i] = ved->field_pos(paired_column("SUMMA#_TF", sfx));
        }
        for (int place : section_places(section, k_purpose)) {
            const std::string head = str(Num(r.mo), 4) + str(Num(r.month), 2) + str(Num(place), 2);
            for (bool ok = dbf::seek_in(ved, 1, Value(head)); ok && !ved->eof() && num(ved, f.npplpu) == r.mo &&
                                                              num(ved, f.month) == r.month && num(ved, f.place) == place;
                 ok = ved->skip()) {
                const std::string purpose = txt(ved, f.purpose);
                const long mes_id = num(ved, h.mes_id);
                if (mes_id == 0 || purpose != k_purpose) continue;
                if (!intake::FCOUNT_VOL(2, 2, v.vidmz, static_cast<int>(num(ved, f.over_mz)), place, purpose, std::nullopt,
                                        false)
                         .include)
                    continue;
                if (v.vidext != 1 && !vidoth_takes(v.vidoth, has_date(ved, f.date_lech))) continue;
                if (v.vidext == 1 && v.vidreg == 1) {
                    const std::string city = text::alltrim(txt(ved, h.codcity));
                    if (!city.starts_with("74") || city == "74000000") continue;
                }
                const long nppsmo = num(ved, f.nppsmo), doctor = num(ved, f.doctor);
                for (int k = r.npop1; k <= r.npop2; ++k) {
                    const int i = k == 1 ? 0 : 1;
                    std::string key = text::alltrim(txt(ved, f.smofin[i]));
                    if (key.empty() || !financing_counts(fin, key)) continue;
                    const Num visits = amount(ved, f.visit[i]), days = amount(ved, f.bed_day[i]);
                    const Num stat_days = amount(ved, h.bed_stat[i]), stat_count = amount(ved, h.visit_stat[i]);
                    // A half counts if it has visits or statistical days; one with money alone is
                    // left out.
                    if (visits == Num() && stat_days == Num()) continue;
                    std::string group = look.insurer(v.vidsmp, nppsmo, key);
                    Num tsum = amount(ved, tf[i]);
                    if (v.vidtar >= 4) tsum += amount(ved, f.sngl[i]);
                    const Num fsum = amount(ved, ff[i]);
                    // "1" marks a half paid by the ТЕРФОН tariff alone. It is part of the row key,
                    // so such cases get their own row and sort after the "0" row of the same МЭС.
                    // The raw column is tested, not `tsum`, which may already include SUM#_SNGL.
                    const std::string flag = amount(ved, tf[i]) != Num() && fsum == Num() ? "1" : "0";
                    // Number and model are packed into one: МЭС 123 with model 4 becomes 12304.
                    // This keeps pairs distinct as long as models stay below 100, and the six
                    // places of the key leave four digits for the МЭС.
                    const long mes = mes_id * 100 + num(ved, model_id);
                    const std::string row_key = str(Num(place == 9 ? 9 : 0), 2) + str(Num(doctor), 4) + str(Num(mes), 6) +
                                                flag + (keyed ? key : std::string());
                    auto [it, fresh] = index.try_emplace(row_key, rows.size());
                    if (fresh) {
                        LabelLine l;
                        const DocInfo& d = look.doctor(doctor);
                        l.place = place, l.purpose = purpose, l.pr = static_cast<int>(num(ved, f.pr));
                        l.doc_name = d.name;
                        MesRow m;
                        m.label = FDOCNAME(l, {}, {}), m.type = d.type;
                        m.mes = shell::SEEKMES(static_cast<int>(mes_id), static_cast<int>(num(ved, model_id)));
                        m.flag = flag, m.group = group, m.key = key, m.place = place == 9 ? 9 : place;
                        rows.push_back(std::move(m));
                    }
                    MesRow& row = rows[it->second];
                    auto add = [&](int column, Num x) {
                        const std::size_t c = static_cast<std::size_t>(column - 4);
                        row.cells[c] += x;
                        if (r.lstatus) row.cells[c + (k == 1 ? 1 : 2)] += x;
                    };
                    // As in `SVODMONTHS`, the two volume fields change places between
                    // round-the-clock and the other section. Column 16 is the sum of the two
                    // tariffs in 10 and 13.
                    add(4, round_clock ? visits : days);
                    add(7, round_clock ? days : visits);
                    add(10, tsum);
                    add(13, fsum);
                    add(16, tsum + fsum);
                    add(19, stat_count);
                    add(22, stat_days);
                }
            }
        }
    }
    if (rows.empty()) return std::nullopt;
    Cols cols;
    std::string label = cp("Профиль коек");
    if (v.vidfin == 1) label = cp("Догов.СМО/|") + label;
    else if (v.vidsmp == 1) label = cp("Наименование СМП/|") + label;
    cols.push_back(col(label, 25));
    cols.push_back(col(cp("Тип"), 3));
    cols.push_back(col(cp("Наименование МЭС"), 25));
    auto triple = [&](int w, int dec) {
        for (const char* c : {"Всего", "Работ", "Нераб"}) cols.push_back(col(cp(c), w, dec, true));
    };
    // Seven triples make the 21 cells of `MesRow`, in the order used by the `add` calls: treated,
    // days, ТЕРФОН, ФФОМС, both together, and the two statistics.
    triple(6, 0), triple(6, 0), triple(8, 2), triple(8, 2), triple(8, 2), triple(6, 0), triple(6, 0);
    const std::size_t ncols = cols.size();
    const std::vector<std::size_t> order = in_key_order(rows, [&](const MesRow& m) {
        std::string k = text::padr(m.label, 50) + m.type + text::padr(m.mes, 100) + m.flag;
        if (by_insurer) k = text::padr(m.group, 30) + str(Num(100 - m.place), 2) + k;
        return k;
    });
    Rows sorted;
    for (std::size_t i : order) {
        const MesRow& m = rows[i];
        std::vector<Value> row;
        row.reserve(ncols + 4);
        row.emplace_back(m.label);
        row.emplace_back(m.type);
        row.emplace_back(m.mes);
        for (std::size_t c = 0; c < m.cells.size(); ++c) row.emplace_back(m.cells[c], cols[c + 3].decimals);
        row.emplace_back(std::string());
        row.emplace_back(m.group);
        row.emplace_back(m.key);
        row.emplace_back(m.place);
        sorted.push_back(std::move(row));
    }
    if (by_insurer) sorted = FILLPRN2(sorted, cols, static_cast<int>(ncols) + 2, static_cast<int>(ncols) + 4);
    for (auto& row : sorted) row.resize(ncols, Value(std::string()));
    const std::vector<shell::MGGROUP> upper = {{cp("Кол-во|пролеч"), {4, 5, 6}},
                                               {cp("Койко-|дни"), {7, 8, 9}},
                                               {cp("Итого сумма"), {10, 11, 12, 13, 14, 15, 16, 17, 18}},
                                               {cp("Статистика"), {19, 20, 21, 22, 23, 24}}};
    const std::vector<shell::MGGROUP> lower = {{cp("Сумма по тарифу ТЕРФОН"), {10, 11, 12}},
                                               {cp("Сумма по доп.тарифу ФФОМС"), {13, 14, 15}},
                                               {cp("Итого"), {16, 17, 18}},
                                               {cp("Кол-во|пролеч"), {19, 20, 21}},
                                               {cp("Койко-|дни"), {22, 23, 24}}};
    std::string title;
    if (v.vidsmp == 1) {
        MoTexts t = texts_of(r);
        t.vidtar = 1;
        const auto head = header_lines(t);
        title = head[0] + "|" + head[1] + "|" + insurer_line(t, " по стац-ру");
    }
    title += cp("| |Оплата по модернизации, ") + cp(round_clock ? "круглосуточный стационар" : "реанимация");
    return shell::MYGENER1(title, upper, lower, cols, sorted, {}, true, false);
}

namespace {

// A document of tables: two empty lines, the tables, and the three header lines over them.
void show_document(const std::vector<shell::MGREPORT>& tables, const std::vector<std::string>& head) {
    std::vector<std::string> doc(2);
    for (const auto& t : tables) shell::FAADDTEXT(doc, t);
    set_head(doc, head);
    if (documents_built())
        shell::VIEWDOC(cp("Отчет"), shell::folders().tmp + "SVOD.TXT", {}, shell::BSETPRN, 5, shell::MGREPORT::text(doc));
}

// The wait box while the report is built.
class WaitBox {
public:
    WaitBox() { ui::PSOOB(cp("Работа с диском|  Минуточку...")); }
    // The box closes when its scope ends, also on an early return. The callers put it in an inner
    // block so that it is gone before a message or a document appears.
    ~WaitBox() { ui::XPWCLOSE(); }
    WaitBox(const WaitBox&) = delete;
    WaitBox& operator=(const WaitBox&) = delete;
};

// The order gives both the sequence of tables and their file numbers 1 to 5; the modernisation
// table has the fixed number 6, so a new place here would collide with it.
const int kPolyPlaces[] = {1, 2, 3, 6, 7};

std::string aplace_name(int place) {
    Value places = vars().get("APLACE");
    if (places.is_array())
        for (const Value& p : *places.arr())
            if (p.is_array() && p.at(2).num() == Num(place)) return text::alltrim(p.at(1).text());
    return place_name(place);
}

// One section document of the kind: its menu item, its file number and its builder.
struct MoSection {
    // `file` keeps the documents of the menu apart on disk: section 3 is written as SVOD3.TXT,
    // whichever sections came out empty.
    std::string item;
    int file;
    std::function<std::optional<shell::MGREPORT>()> build;
    bool modern = false;  // the modernisation programme's table
};
// The builders hold a reference to `r`, so the list must not outlive the run it was made for.
// Nothing is read here; a table is made only when its `build` is called.
std::vector<MoSection> sections_of(const MoRun& r) {
    std::vector<MoSection> out;
    if (r.kind == 1) {
        int file = 0;
        for (int place : kPolyPlaces)
            out.push_back({aplace_name(place), ++file, [&r, place] { return SVODMONTH(r, place); }});
        out.push_back({cp("Оплата по модернизации"), 6, [&r] { return SVODMDR(r); }, true});
    } else if (r.kind == 2) {
        const std::string k = cp("К "), d = cp("Д ");
        out.push_back({cp("Круглосуточный стационар"), 1, [&r, k] { return SVODMONTHS(r, 5, k); }});
        out.push_back({cp("Реанимация"), 2, [&r, k] { return SVODMONTHS(r, 4, k); }});
        out.push_back({cp("Стационар дневного пребывания"), 3, [&r, d] { return SVODMONTHS(r, 4, d); }});
        out.push_back({cp("Оплата по модернизации, круглосуточный стационар"), 4, [&r] { return SVODMDRS(r, 5); }, true});
        out.push_back({cp("Оплата по модернизации, реанимация"), 5, [&r] { return SVODMDRS(r, 4); }, true});
    }
    return out;
}

// The polyclinic's pensioner variant.
void pensioners(const MoRun& r) {
    if (r.self_stom) {
        ui::PMSG(pens_refusal(r.name));
        return;
    }
    std::vector<shell::MGREPORT> tables;
    {
        WaitBox wait;
        for (int place : {1, 2, 7})
            if (auto t = SVODMONTH(r, place)) tables.push_back(std::move(*t));
    }
    if (tables.empty()) ui::PMSG(pens_empty_message(texts_of(r)));
    else show_document(tables, pens_header_lines(texts_of(r)));
}

// The polyclinic and the hospital: the menu of section documents with insurer columns, else one document.
void polyclinic_or_hospital(const MoRun& r) {
    const ReportValues& v = r.v;
    if (r.kind == 1 && v.vidved == 2) return pensioners(r);
    // For financing through insurers the МО must have it in this month. If not, no table is built
    // and the operator gets the same message as for an empty result.
    const bool financed = v.vidfin != 1 || shell::FINLPU(r.mo, r.month);
    // The pointers lead into `sections`, which is constant and lives as long as this list;
    // changing that vector after the first table is built would leave them dangling.
    std::vector<std::pair<const MoSection*, shell::MGREPORT>> built;
    const std::vector<MoSection> sections = sections_of(r);
    // With insurer columns (and a basis other than the modernisation programme alone) a menu of documents.
    const bool menu_mode = v.vidsmp == 1 && v.vidtar != 2;
    auto wanted = [&](const MoSection& s) {
        // Ordinary sections are left out when `vidtar` is 2. The modernisation tables come with 3
        // and 5 in the menu, and with 2, 3, 5 and 6 in the single document.
        if (!s.modern) return v.vidtar != 2;
        return menu_mode ? (v.vidtar == 3 || v.vidtar == 5) : (v.vidtar == 2 || v.vidtar == 3 || v.vidtar == 5 || v.vidtar == 6);
    };
    if (financed) {
        WaitBox wait;
        // Declared outside the condition so that it lasts until all tables are built, because the
        // builders look up VED by name while it is in place.
        std::optional<ExtAsVed> ext;
        if (v.vidext == 1) {
            ext.emplace();
            if (!*ext) return;  // the opening said why
        }
        for (const auto& s : sections)
            if (wanted(s))
                if (auto t = s.build()) built.emplace_back(&s, std::move(*t));
    }
    if (built.empty()) {
        ui::PMSG(empty_message(texts_of(r)));
        return;
    }
    if (!menu_mode) {
        std::vector<shell::MGREPORT> tables;
        for (auto& [s, t] : built) tables.push_back(std::move(t));
        show_document(tables, header_lines(texts_of(r)));
        return;
    }
    std::vector<std::string> items;
    for (const auto& b : built) items.push_back(b.first->item);
    summary::document_menu(items, [&](std::size_t i) {
        // `i` counts the tables that were built, not the sections. The pointer kept beside each
        // table leads back to its own file number.
        const auto& [s, table] = built[i];
        shell::VIEWDOC(cp("Отчет"), shell::folders().tmp + "SVOD" + std::to_string(s->file) + ".TXT", {},
                       shell::BSETPRN, 5, table);
    });
}

// The paraclinic: always the menu of its two variants.
void paraclinic(const MoRun& r) {
    std::vector<std::pair<int, shell::MGREPORT>> built;
    {
        WaitBox wait;
        // Each variant makes its own pass over PAR; the two results are independent, and an empty
        // one simply gets no menu item.
        for (int variant : {1, 2})
            if (auto t = SVODMONTHP(r, variant)) built.emplace_back(variant, std::move(*t));
    }
    if (built.empty()) {
        ui::PMSG(cp("Сообщение|Нет данных по выбранным критериям"));
        return;
    }
    const std::string smp = r.v.vidsmp == 1 ? cp("СМП, ") : std::string();
    std::vector<std::string> items;
    for (const auto& b : built)
        items.push_back(cp("В разрезе ") + smp + cp(b.first == 1 ? "вид.обследований" : "прикрепл.МО, вид.обследований"));
    summary::document_menu(items, [&](std::size_t i) {
        const auto& [variant, table] = built[i];
        shell::VIEWDOC(cp("Отчет"), shell::folders().tmp + "SVOD" + std::to_string(variant) + ".TXT", {},
                       shell::BSETPRN, 5, table);
    });
}

}  // namespace

// What the report reads of the year: the МО's month of its own lines; for the paraclinic the months of the
// dialog, of the МО alone or of the МО of its territory or of all.
intake::ReadScope mo_scope(const MoRun& r) {
    // This must cover every line the builders will ask for. When a filter there starts to look at
    // other months or МО, the scope has to grow with it.
    intake::ReadScope s;
    if (r.kind != 3) {
        s.months = {r.month};
        s.lpus = {r.mo};
        return s;
    }
    for (int m = r.v.beg; m <= r.v.end; ++m) s.months.push_back(m);
    // For a territory or for all, the list of МО stays empty and only the months limit what is
    // read.
    if (r.v.typ == 0) s.lpus = {r.mo};
    return s;
}

void build_mo_report(const MoRun& r) {
    if (r.kind == 4) return;  // the ambulance has no report
    // A report whose year changed while it waited for the operator is built again from the start.
    for (;;) {
        // Table after table walks the same lines and looks the same names up: both are read once.
        const ReportReads reads(mo_scope(r));
        // `reads` is created anew in each round, so a repeated build does not use what the
        // previous one had read. When it cannot be set up the function ends here, without the
        // clean-up after the loop.
        if (!reads) return;
        if (r.kind == 3) paraclinic(r);
        else polyclinic_or_hospital(r);
        if (!reads.rebuild()) break;
    }
    shell::PDELFILEOUT(shell::folders().tmp + "SVOD.TXT");
}

}  // namespace tarvel::reports::totals

namespace tarvel::reports::totals {

namespace {

// The dialog's form, laid out row by row.
struct MoForm {
    std::vector<ui::PGFIELD> fields;
    int row = 1;

    // Makes the get-and-set block a form field works with: called with an argument it stores the
    // value and runs `after`, called without one it just returns the value. It keeps a reference,
    // so the member must live as long as the form.
    static Value var(int& member, std::function<void()> after = {}) {
        return Value::block([&member, after](std::span<Value> args) {
            if (!args.empty()) {
                member = static_cast<int>(args[0].num().to_int());
                if (after) after();
            }
            return Value(member);
        });
    }
    // Each call takes the next row, so the order of the calls in `lay_out` is the order on screen.
    // `when` decides whether the field can be entered; without it the field is always open.
    void list(const char* label, Value v, std::vector<Option> opts, std::function<bool()> when = {}) {
        ui::PGFIELD f;
        f.label_row = row++;
        f.label_col = 1;
        f.label = cp(label);
        f.var = std::move(v);
        f.reader = static_cast<int>(ui::RD_LIST);
        f.cargo = list_cargo(30, opts);
        if (when) f.when = [w = std::move(when)](ui::Get&) { return w(); };
        f.live = true;
        fields.push_back(std::move(f));
    }
};

std::vector<Option> opts(std::initializer_list<std::pair<int, const char*>> list) {
    std::vector<Option> out;
    for (const auto& [code, label] : list) out.push_back({code, cp(label), true});
    return out;
}

// Which questions appear depends on `e`, fixed for the whole dialog; whether one can be edited
// depends on the current answers and is asked again through the `when` blocks. Those hold
// references to `v` and `e`, and both must outlive the form.
void lay_out(MoForm& F, ReportValues& v, const MoEnv& e, const std::string& mo_name) {
    if (e.kind == 3) {
        add_period_fields(F.fields, F.row, v, false, true);
        F.row += 2;
        const char* all = var_flag("LRAION") ? "Все районы" : "Все МО";
        // The МО's name is padded and cut to 30 characters, the width given to the list fields.
        std::vector<Option> sel{{0, text::padr(mo_name, 30).substr(0, 30), true}, {1, cp(all), true},
                                {2, cp("Все территории"), true}};
        // Returning to the single МО clears the level of care, so a level chosen earlier for a
        // territory does not stay behind as a hidden filter.
        F.list("~Выборка          ", MoForm::var(v.typ, [&v] {
                   if (v.typ == 0) v.vidcateg = 0;
               }),
               sel);
        F.list("~Уровень оказ.МП  ", MoForm::var(v.vidcateg),
               opts({{0, "все уровни"}, {1, "I"}, {2, "II"}, {3, "III"}, {4, "IV"}}), [&v] { return vidcateg_editable(v); });
    }
    if (e.year >= "2014" || shows_ident(e))
        F.list("~Вид отчета       ", MoForm::var(v.vidoth), vidoth_options(e), [&e, &v] { return vidoth_editable(e, v); });
    if (shows_vidtar(e))
        F.list("~МП оплачена по   ", MoForm::var(v.vidtar), vidtar_options(e), [&e] { return vidtar_editable(e); });
    if (shows_vidmz(e))
        F.list("~Объемы мед.услуг ", MoForm::var(v.vidmz),
               opts({{0, "в рамках МЗ"}, {1, "сверх МЗ"}, {2, "все(кроме дог.ГПХ)"}, {3, "по дог.ГПХ"}}));
    // A new financing choice can close the contracts question. Its answer is then set to 2, "not
    // opened", because a closed field could no longer be corrected by the operator. The insurer
    // question below does the same.
    F.list("~Финансирование   ", MoForm::var(v.vidfin, [&v] {
               if (!viddog_editable(v)) v.viddog = 2;
           }),
           opts({{1, "ч/з СМО"}, {2, "ч/з филиал"}, {3, "общее"}}));
    F.list("~СМП              ", MoForm::var(v.vidsmp, [&v] {
               if (!viddog_editable(v)) v.viddog = 2;
           }),
           opts({{1, "раскрывать"}, {2, "не раскрывать"}}));
    F.list("~Договора по фин. ", MoForm::var(v.viddog), opts({{1, "раскрывать"}, {2, "не раскрывать"}}),
           [&v] { return viddog_editable(v); });
    if (shows_vidved(e))
        F.list("~Оплата мед.услуг ", MoForm::var(v.vidved), opts({{1, "всех"}, {2, "застрах.нераб.пенс"}}));
    if (e.kind == 2 && e.lextmain) {
        // Switching non-residents off also resets the question that depends on it.
        F.list("~Иногородние      ", MoForm::var(v.vidext, [&v] {
                   if (v.vidext == 0) v.vidreg = 0;
               }),
               opts({{0, "нет (все)"}, {1, "да"}}), [&e, &v] { return vidext_editable(e, v); });
        F.list("~Др.рег.,безадр.  ", MoForm::var(v.vidreg), opts({{0, "включать"}, {1, "не включать"}}),
               [&v] { return vidreg_editable(v); });
    }
}

}  // namespace

void SVODLPU() {
    MoEnv e;
    e.year = var_text("CSETYEAR");
    e.ym = e.year + two(var_int("NSETMONTH"));
    e.kind = mo_kind(var_int("MYPLACE"));
    e.purpose = var_text("MYPURPOSE");
    e.lextmain = var_flag("LEXTMAIN");
    e.cbegident = var_text("CBEGIDENT"), e.cendident = var_text("CENDIDENT");
    e.cbegpens = var_text("CBEGPENS"), e.cendpens = var_text("CENDPENS");
    dbf::Area* opr = ws().area("OPR");
    // Without a current operator the answers are loaded and stored under number 0.
    const int oper = opr && !opr->eof() ? static_cast<int>(fld::n(opr, "NPP")) : 0;
    dbf::Area* report = ws().area("REPORT");
    std::optional<ReportValues> stored;
    {
        dbf::KeepPlace keep(report);
        stored = load_values(report, oper, 13, e.year);
    }
    // Stored answers, if there are any, are turned into opening values that fit the current
    // settings. From here `v` is the one object that the form, the storing and the run share.
    ReportValues v = mo_opening(stored, e);
    dbf::Area* lpu = ws().area("LPU");
    const std::string mo_name = lpu && !lpu->eof() ? fld::trim(lpu, "NAME") : std::string();

    MoForm F;
    lay_out(F, v, e, mo_name);
    // The button "~Создание", centred in 30 columns of the input column, closes the form.
    bool create = false;
    ui::PGFIELD b;
    b.label_row = F.row;
    const std::string label = cp("~Создание");
    // The "~" is not counted in the width. Eight letters, one byte each in code page 866, leave
    // (30 - 8) / 2 = 11 columns on the left, so the button starts at 1 + 11 + 19 = 31.
    b.label_col = 1 + (30 - static_cast<int>(label.size() - 1)) / 2 + 19;
    b.label = label;
    b.reader = static_cast<int>(ui::RD_BUTTON);
    // For the paraclinic the button can be reached only once a period is given; the other kinds
    // take their month from the settings.
    b.when = [&v, &e](ui::Get&) { return e.kind != 3 || period_given(v); };
    b.cargo = Value::block([&create, &v, &e](std::span<Value>) {
        if (e.kind == 3 && !can_create(v)) {  // a start month after the end month: nothing is built
            ui::PMSG("Сообщение|Начальный месяц периода больше конечного !"_cp);
            return Value();
        }
        create = true;
        return Value(ui::PK_SAVE);
    });
    F.fields.push_back(std::move(b));
    {
        ui::PWDESC w = ui::centred_box(F.row + 4, 51, cp("Отчет"));
        ui::XPWOPEN(w);
        ui::PSTAT("");
        ui::PGFORM form = ui::XPNEWGET(F.fields);
        const ui::FormResult res = ui::XPRUNGET(form);
        ui::XPWCLOSE();
        // Cancelling wins over a press of the button, so nothing is built, although the answers
        // are still stored below.
        if (res.cancelled) create = false;
    }
    // Whatever closed the form, the values are kept for the next time (a row held elsewhere keeps its own).
    {
        dbf::KeepPlace keep(report);
        (void)store_values(report, oper, 13, e.year, v, e.lextmain);
    }
    if (!create) return;
    MoRun r = mo_run(v);
    // The period is turned into first and last month only in the run's copy, after the answers
    // were stored. The operator therefore finds the quarter or months next time as they were
    // entered.
    if (r.kind == 3) std::tie(r.v.beg, r.v.end) = para_months(v.kvart, v.beg, v.end);
    build_mo_report(r);
}

}  // namespace tarvel::reports::totals
