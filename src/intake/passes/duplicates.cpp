#include "intake/passes/duplicates.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "intake/controls/ages.hpp"
#include "intake/controls/disp_pass.hpp"
#include "intake/controls/kit.hpp"
#include "intake/loop/mek.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/row_fields.hpp"

namespace tarvel::intake {

namespace {

using namespace controls;

// What the passes compare of a record, read once.
struct Row {
    std::uint32_t recno = 0;
    std::string guid1, guid3, number, spolic, novor, purpose, medus1;
    long vpolic = 0, deleted = 0, dial = 0, detail = 0, usl_ok = 0, ishod = 0;
    long disp_typ = 0, disp_level = 0, cod_spec = 0, disp_spec = 0;
    Date beg, end, vipis, birth;
    Num age_disp;
    std::string key;  // the pass's sort key
};

Row read_row() {
    Row w;
    w.recno = src()->recno();
    w.guid1 = fld::text(src(), "GUID1");
    w.guid3 = fld::text(src(), "GUID3");
    w.number = fld::text(src(), "NUMBER");
    w.spolic = fld::text(src(), "SPOLIC");
    w.novor = fld::text(src(), "NOVOR");
    w.purpose = fld::text(src(), "PURPOSE");
    const std::string medus = t("MEDUS_ID");
    w.medus1 = text::alltrim(medus.substr(0, medus.find('~')));
    w.vpolic = n("VPOLIC"), w.deleted = n("DELETED"), w.dial = n("DIAL"), w.detail = n("DETAIL");
    w.usl_ok = n("USL_OK"), w.ishod = n("ISHOD");
    w.disp_typ = n("DISP_TYP"), w.disp_level = n("DISP_LEVEL"), w.cod_spec = n("COD_SPEC");
    w.disp_spec = n("DISP_SPEC");
    w.beg = d("DATE_BEG"), w.end = d("DATE_END"), w.vipis = d("DATE_VIPIS"), w.birth = d("DATE");
    w.age_disp = f("AGE_DISP").num();
    return w;
}

// The current record of the working copy into the list of each take that takes it (read once for all).
void take_current(const std::vector<std::function<bool()>>& takes, std::vector<std::vector<Row>>& out) {
    std::optional<Row> row;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        if (!takes[i]()) continue;
        if (!row) row = read_row();
        out[i].push_back(*row);
    }
}

// The records of the working copy (deleted rows of the table left out) that take part in a pass, in record
// order: a take decides on the current record from the few fields it reads, so that a file of many records
// keeps only the few a pass compares. Several passes' records come from one walk: one list per take, each
// take asked of every record.
std::vector<std::vector<Row>> rows_where_each(const std::vector<std::function<bool()>>& takes) {
    std::vector<std::vector<Row>> out(takes.size());
    dbf::Area* a = src();
    if (!a) return out;
    a->set_order(0);
    for (bool more = a->top(); more; more = a->skip())
        if (!a->deleted()) take_current(takes, out);
    return out;
}

// The fields that the stay pass's choice of records reads, on the current record of the working copy.
constexpr const char* kTakeNames[] = {"DETAIL", "DIAL", "DISP_TYP", "USL_OK", "VPOLIC"};
using TakeFields = RowFields<kTakeNames>;
TakeFields& take_fields() {
    static TakeFields f;
    f.on(src());
    return f;
}

// Sorted by key, equal keys in record order.
void sort_by_key(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
}

std::string num_text(long v, int width) { return str(Num(v), width); }
std::string date8(Date x) { return x.empty() ? std::string(8, ' ') : x.dtos(); }

bool same_patient(const Row& a, const Row& b) {
    return a.number == b.number && a.spolic == b.spolic && a.vpolic == b.vpolic && a.novor == b.novor;
}
bool same_patient_upper(const Row& a, const Row& b) {
    return a.number == b.number && text::upper(a.spolic) == text::upper(b.spolic) && a.vpolic == b.vpolic &&
           a.novor == b.novor;
}

bool newborn() {
    const std::string nv = t("NOVOR");
    return !nv.empty() && nv != "0";
}
std::string full_name() { return clean_text(t("FAMILY") + " " + t("NAME") + " " + t("FATHER")); }
std::string representative() { return clean_text(t("FAM_P") + " " + t("IM_P") + " " + t("OT_P")); }
std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
std::string spec_name(long code) { return clean_text(specialty(code).first); }
std::string sign(long deleted, const char* mark, const char* none) { return deleted == 5 ? mark : none; }

// The newborn and resubmission parts shared by the identifier and stay lines.
std::string newborn_part() {
    std::string s;
    if (newborn()) {
        s += cp(", новорожд. ") + clean_text(t("NOVOR"));
        if (n("VNOV_D") != 0) s += cp("(вес ") + num_text(n("VNOV_D"), 4) + ")";
        s += cp(", представ. ") + representative();
    }
    if (n("PR_NOV") != 0) s += ", Pr_Nov=" + shown("PR_NOV");
    return s;
}

// The protocol line of the current record in the identifier pass; `width`: the padded names' width.
std::string guid_line(std::size_t width) {
    std::string s = "#" + num_text(static_cast<long>(src()->recno()), 6) + " " + shown("GUID1") +
                    sign(n("DELETED"), "*", " ") + " " + shown("GUID1") + " " + FSNPOLIC() + ", " +
                    padded(full_name(), width) + cp(", д/р ") + d("DATE").dtoc() + newborn_part() +
                    cp(", период леч.случ. ") + d("DATE_BEG").dtoc() + "-" + d("DATE_END").dtoc() + ", " +
                    shown("PLACE") + ", " + shown("PURPOSE") + ", " + shown("COD_SPEC") + " " +
                    spec_name(n("COD_SPEC")) + " " + cp(", док. ") + shown("IDDOCT") + cp(", МКБ ") +
                    shown("COD_MKB") + ", Ishod=" + shown("ISHOD") + ", Rslt=" + shown("RSLT");
    if (n("KSG") != 0) s += cp(", КСГ") + shown("KSG");
    return s;
}

// The protocol line of the current record in the stay pass.
std::string stay_line(std::size_t width) {
    const long usl = n("USL_OK");
    std::string s = "#" + num_text(static_cast<long>(src()->recno()), 6) + " " + shown("GUID1") +
                    sign(n("DELETED"), "*", " ") + " " + FSNPOLIC() + ", " + padded(full_name(), width) +
                    cp(", д/р ") + d("DATE").dtoc() + newborn_part() + cp(", период лечения ") +
                    d("DATE_BEG").dtoc() + "-" + d("DATE_END").dtoc() + ", " +
                    cp(usl == 1 ? "КС, " : usl == 2 ? "ДС, " : "АПП,") + " " + shown("COD_SPEC") + " " +
                    spec_name(n("COD_SPEC")) + cp(", док. ") + clean_text(t("IDDOCT")) + cp(", МКБ ") +
                    clean_text(t("COD_MKB")) + ", Ishod=" + shown("ISHOD") + ", Rslt=" + shown("RSLT");
    if (usl <= 2) s += cp(", КСГ") + shown("KSG");
    s += cp(", №ИБ ") + shown("NHISTORY");
    return s;
}

// A finding of two records: its heading once per pass, its number with the text, the two records' lines,
// and a МЭК row of each (comment: the number, the text and, after `joint`, the record's line).
class Findings {
public:
    Findings(Reception& r, std::string heading, int prizn) : r_(r), heading_(std::move(heading)), prizn_(prizn) {}

    // False when a line or a row could not be written.
    template <class Line>
    bool add(const Row& prev, const Row& cur, int mek_id, const std::string& text, const std::string& joint,
             Line line) {
        if (count_ == 0 && !write_protocol(r_, 0, "\r\n" + heading_ + "\r\n")) return false;
        ++count_;
        const std::string no = num_text(count_, 6);
        std::size_t width = 0;
        for (const Row* w : {&prev, &cur}) {
            src()->go(w->recno);
            width = std::max(width, full_name().size());
        }
        if (!write_protocol(r_, 0, no + text)) return false;
        for (const Row* w : {&prev, &cur}) {
            src()->go(w->recno);
            const std::string l = line(width);
            if (!write_protocol(r_, 0, l)) return false;
            FMEK(r_, prizn_, mek_id, static_cast<int>(count_), no + text + joint + l);
            if (r_.protocol_write_failed) return false;
        }
        return true;
    }
    long count() const { return count_; }

private:
    Reception& r_;
    std::string heading_;
    int prizn_;
    long count_ = 0;
};

// Ends a pass: the working copy in natural order.
struct NaturalOrder {
    ~NaturalOrder() {
        if (dbf::Area* a = src()) a->set_order(0);
    }
};

// The extra-payment beds that the stay assembly listed (`ABED_DOP`), by record number.
std::unordered_set<std::uint32_t> extra_beds(const Reception& r) {
    std::unordered_set<std::uint32_t> out;
    if (!r.ABED_DOP.is_array()) return out;
    for (std::size_t i = 1; i <= r.ABED_DOP.len(); ++i)
        out.insert(static_cast<std::uint32_t>(r.ABED_DOP.at(i).at(1).num().to_int()));
    return out;
}
// Whether the record is an extra-payment bed of purpose "К " listed by the stay assembly.
bool extra_bed(const std::unordered_set<std::uint32_t>& extra, const Row& w) {
    return text::alltrim(w.purpose) == cp("К") && extra.count(w.recno);
}

bool purpose_k(const Row& w) { return text::alltrim(w.purpose) == cp("К"); }
bool purpose_l(const Row& w) { return text::alltrim(w.purpose) == cp("Л"); }

// The examination line of the current record and its МЭК row; the new count, -1 on a write failure.
long FPRNDUBL(Reception& r, long count) {
    if (count == 0 && !write_protocol(r, 0, cp("\r\nДубли по случаям диспансеризации и мед.осмотров"))) return -1;
    ++count;
    std::string s = num_text(count, 6) + " #" + num_text(static_cast<long>(src()->recno()), 6) + " " +
                    shown("GUID1") + sign(n("DELETED"), "* ", "  ") + shown("COD_SPEC") + " " +
                    spec_name(n("COD_SPEC")) + " " + FSNPOLIC() + ", " + full_name() + cp(", д/р ") +
                    d("DATE").dtoc();
    if (newborn())
        s += ", Novor=" + clean_text(t("NOVOR")) + cp(", представитель ") + representative() + cp(", д/р ") +
             d("DATE_P").dtoc();
    if (n("PR_NOV") != 0) s += ", Pr_Nov=" + shown("PR_NOV");
    s += cp(", № амб.карты ") + clean_text(t("NHISTORY")) + cp(", д/пос. ") +
         d(from(r, YearMonth::parse("202308")) ? "DATE_END" : "VISIT_DATE").dtoc() + ", Guid2=" + shown("GUID2");
    if (!write_protocol(r, 0, s)) return -1;
    FMEK(r, 3, 222, static_cast<int>(count), s);
    return r.protocol_write_failed ? -1 : count;
}

// Whether the current record is a summary record of an examination of a type that `type` accepts.
template <class Type>
std::function<bool()> summary_take(const Reception& r, Type type) {
    return [&r, type] {
        const long spec = n("COD_SPEC"), deleted = n("DELETED");
        return type(n("DISP_TYP")) && spec != 0 && spec == n("DISP_SPEC") && n("VPOLIC") >= 1 && deleted != 7 &&
               !(r.variant("1") && deleted == 5);
    };
}
bool examination(long type) { return type != 0 && type < 9; }

// The summary records in the order of the pass's key.
template <class Key>
std::vector<Row> keyed(std::vector<Row> rows, Key key) {
    for (Row& w : rows) w.key = key(w);
    sort_by_key(rows);
    return rows;
}
std::string disp_key(const Row& w) {
    return "1" + num_text(w.vpolic, 1) + text::upper(w.spolic) + w.number + w.novor + num_text(w.disp_typ, 2) +
           (w.disp_typ == 1 || w.disp_typ == 8 ? num_text(w.disp_level, 1) : std::string("0")) + str(w.age_disp, 5, 2);
}
std::string disp9_key(const Row& w) {
    return "1" + num_text(w.vpolic, 1) + text::upper(w.spolic) + w.number + w.novor + num_text(w.disp_level, 1);
}

long stay_duplicates(Reception& r, bool* any_disp);
long disp_duplicates(Reception& r, std::vector<Row> rows);
long deep_disp_duplicates(Reception& r, long count, std::vector<Row> rows);

}  // namespace

long FDUBLGUID1(Reception& r) {
    NaturalOrder natural;
    ProgressWindow win(cp("Проверка на дубли по GUID1"), src() ? src()->reccount() : 0);
    Findings found(r, cp("Дубли по Guid1 (заполненным)"), 6);
    dbf::Area* a = src();
    if (!a || a->order_count() < 1) return 0;
    // The walk of the identifiers' order from "0" on (empty identifiers are passed over).
    a->set_order(1);
    // Only an identifier that more than one entry of the order has can make a finding (the order's key is
    // the identifier itself): the entries are walked without reading a row, and then only the rows of such
    // identifiers are read, each run of one identifier in the order's order, runs ended by a 0. A filter,
    // which hides rows only their bytes tell, takes the walk over every row instead.
    std::vector<std::uint32_t> runs;
    bool entries = false;
    if (a->filter().empty()) {
        std::string last;
        std::uint32_t last_recno = 0;
        bool in_run = false;
        long done = 0;
        entries = a->order_entries("0", [&](std::string_view key, std::uint32_t recno) {
            win.set(++done);
            if (last_recno != 0 && key == last) {
                if (!in_run) runs.push_back(last_recno);
                runs.push_back(recno);
                in_run = true;
            } else {
                if (in_run) runs.push_back(0);
                in_run = false;
                last.assign(key);
            }
            last_recno = recno;
            return true;
        });
        if (in_run) runs.push_back(0);
    }
    // The record before: its number and identifier (kept text, its room reused record after record).
    std::uint32_t prev_recno = 0;
    std::string prev_guid1;
    long first_deleted = 0, done = 0;
    const int guid1_at = a->field_pos("GUID1");  // the walk opens and closes no area
    // One visible row of the walk; false when a finding could not be written.
    auto row = [&]() {
        if (a->deleted()) return true;
        const std::uint32_t recno = a->recno();
        const std::string_view guid1 = a->field_text(guid1_at);
        const long deleted = n("DELETED");
        if (prev_recno == 0 || guid1 != prev_guid1) {
            first_deleted = deleted;
        } else if (!(r.variant("1") && first_deleted == 5 && deleted == 5)) {
            Row prev, cur;
            prev.recno = prev_recno;
            cur.recno = recno;
            if (!found.add(prev, cur, 207, std::string(), cp(" Дубль Guid1 "), guid_line)) return false;
            a->go(recno);
        }
        prev_recno = recno;
        prev_guid1.assign(a->field_text(guid1_at));
        return true;
    };
    if (entries) {
        for (const std::uint32_t recno : runs) {
            if (recno == 0) {
                prev_recno = 0;  // the next run is of another identifier
                continue;
            }
            a->go(recno);
            if (!row()) return -1;
        }
        // The walk ends past the order's last row, as a walk over every row does.
        if (a->bottom()) a->skip();
        return found.count();
    }
    a->seek(Value(std::string("0")), true);
    for (; !a->eof(); a->skip()) {
        win.set(++done);
        if (!row()) return -1;
    }
    return found.count();
}

long FDUBLSTAC(Reception& r) { return stay_duplicates(r, nullptr); }

namespace {

// The stay pass's choice of records; with `any_disp`, a second take that chooses none and notes in
// `*any_disp` whether a record has a dispensary type.
std::vector<std::function<bool()>> stay_takes(bool* any_disp) {
    std::vector<std::function<bool()>> takes{[] {
        TakeFields& F = take_fields();
        const long usl = F.n("USL_OK");
        return F.n("VPOLIC") >= 1 && (F.n("DETAIL") == 3 || F.n("DIAL") > 0 || usl == 1 || usl == 2);
    }};
    if (any_disp) {
        *any_disp = false;
        takes.push_back([any_disp] {
            if (!*any_disp && take_fields().n("DISP_TYP") != 0) *any_disp = true;
            return false;
        });
    }
    return takes;
}

}  // namespace

// What the stay pass takes of the records of the working copy, kept as the record loop leaves each of them
// (its row as the loop wrote it), so that the pass reads no row. It stands for a walk after the loop only
// while every record left was left for good: the same exclusive open of the working copy in natural order
// without a filter, records met in rising order, and no row behind the loop written again (the table's
// write watch).
struct PassRows {
    dbf::Area* area = nullptr;
    dbf::Table* table = nullptr;
    bool with_disp = false;
    bool any_disp = false;
    std::vector<std::function<bool()>> takes;
    std::vector<std::vector<Row>> rows;
    std::uint32_t last = 0;  // the record taken last
    bool whole = true;

    // The current record of the working copy, as the loop leaves it.
    void take() {
        dbf::Area* a = src();
        if (!whole) return;
        if (a != area || &a->table() != table || a->order() != 0 || !a->filter().empty() || a->recno() <= last) {
            whole = false;
            return;
        }
        (void)a->commit();  // the row as the move on writes it (a failure is told there, as at the move)
        last = a->recno();
        if (table->lowest_written() != 0 && table->lowest_written() < last) {
            whole = false;
            return;
        }
        table->watch_writes();
        if (!a->deleted()) take_current(takes, rows);
    }
};

void gather_pass_rows(Reception& r) {
    r.pass_rows.reset();
    r.record_left = nullptr;
    dbf::Area* a = src();
    // Only an exclusive open sees every change of the file through its watch.
    if (!a || !a->table().exclusive() || (r.NVID != 1 && r.NVID != 2)) return;
    auto g = std::make_shared<PassRows>();
    g->area = a;
    g->table = &a->table();
    g->with_disp = r.NVID == 1;
    g->takes = stay_takes(g->with_disp ? &g->any_disp : nullptr);
    g->rows.resize(g->takes.size());
    g->table->watch_writes();
    r.pass_rows = g;
    r.record_left = [g] { g->take(); };
}

namespace {

// The stay pass's records as the record loop left them, when they still are what a walk would take now
// (nothing written since the last of them was taken); the gathering is spent either way.
std::optional<std::vector<Row>> gathered_stay_rows(Reception& r, bool* any_disp) {
    const std::shared_ptr<PassRows> g = std::move(r.pass_rows);
    r.record_left = nullptr;
    if (!g || !g->whole || g->with_disp != (any_disp != nullptr)) return std::nullopt;
    dbf::Area* a = src();
    if (a != g->area || &a->table() != g->table || !a->filter().empty() || g->table->lowest_written() != 0)
        return std::nullopt;
    if (any_disp) *any_disp = g->any_disp;
    return std::move(g->rows[0]);
}

// `FDUBLSTAC`; with `any_disp`, its walk also tells whether a record (of the table's visible rows) has a
// dispensary type.
long stay_duplicates(Reception& r, bool* any_disp) {
    NaturalOrder natural;
    ProgressWindow win(cp("Проверка на дубли в КС и ДС"), src() ? src()->reccount() : 0);
    std::optional<std::vector<Row>> gathered = gathered_stay_rows(r, any_disp);
    auto rows = gathered ? std::move(*gathered) : std::move(rows_where_each(stay_takes(any_disp))[0]);
    for (Row& w : rows) {
        const char cls = w.detail == 3 ? '3' : w.dial > 0 ? '2' : (w.usl_ok == 1 || w.usl_ok == 2) ? '1' : '4';
        w.key = std::string(1, cls) + num_text(w.vpolic, 1) + w.number + w.spolic + w.novor + date8(w.end) +
                date8(w.beg) + num_text(w.ishod, 3);
    }
    sort_by_key(rows);
    Findings found(r, cp("Дубли и(или) пересечение по срокам лечения (по застрахованному населению)"), 1);
    const std::unordered_set<std::uint32_t> extra = extra_beds(r);

    // One walk over a class (and, in classes 2 and 3, one `DIAL` value).
    auto walk = [&](char cls, long dial) -> bool {
        const Row* prev = nullptr;
        for (const Row& cur : rows) {
            if (cur.key[0] != cls) continue;
            if (cls != '3' && cur.detail != 0) continue;
            if (r.variant("1") && cur.deleted == 5) continue;
            if (extra_bed(extra, cur)) continue;
            if (cls != '1' && cur.dial != dial) continue;
            bool comparable = prev && same_patient(*prev, cur);
            if (comparable && cls == '2') comparable = ym_of(prev->vipis) == ym_of(cur.vipis);
            if (comparable) {
                const bool equal = prev->beg == cur.beg && prev->end == cur.end;
                int code = 0;
                std::string text;
                if (cls == '1') {
                    if (equal && (prev->end > prev->beg || (prev->ishod != 0 && cur.ishod != 0))) {
                        code = 222, text = cp(" Дубль лечения");
                    } else if (prev->end > cur.beg) {
                        const int k = purpose_k(*prev) + purpose_k(cur);
                        code = k == 2 ? 226 : k == 1 ? 225 : 207;
                        text = cp(" Пересечение сроков лечения");
                    }
                } else if (cls == '2') {
                    const char* kind = dial == 2 ? "случаев лечения с проведением перитонеального диализа"
                                       : !purpose_l(*prev) && !purpose_l(cur) ? "коек по диализу"
                                       : purpose_l(*prev) && purpose_l(cur)
                                           ? "случаев лечения с проведением гемодиализа"
                                           : "лечения (на койке по диализу и случая лечения с проведением гемодиализа)";
                    if (equal) code = 222, text = cp(" Дубль ") + cp(kind);
                    else if (prev->end >= cur.beg) code = 207, text = cp(" Пересечение ") + cp(kind);
                    else if (prev->purpose == cur.purpose) code = 207, text = cp(" Кратность ") + cp(kind);
                } else {
                    const bool same_kind = prev->medus1 == cur.medus1;
                    const bool overlap = prev->end >= cur.beg;
                    if (prev->guid3 == cur.guid3 && same_kind && equal) {
                        code = 222, text = cp(" Дубль записей по услугам диализа одного вида (Medus_Id)");
                    } else if (prev->guid3 == cur.guid3 && same_kind && overlap) {
                        code = 207, text = cp(" Пересечение записей по услугам диализа одного вида (Medus_Id)");
                    } else if (overlap) {
                        code = 207, text = cp(" Пересечение записей по услугам диализа ") +
                                           cp(same_kind ? "одного" : "разного") + cp(" вида (Medus_Id)");
                    }
                }
                if (code && !found.add(*prev, cur, code, text, " ", stay_line)) return false;
            }
            prev = &cur;
        }
        return true;
    };
    win.set(0);
    if (!walk('1', 0) || !walk('2', 1) || !walk('2', 2) || !walk('3', 1) || !walk('3', 2)) return -1;
    return found.count();
}

}  // namespace

long FDUBLDISP(Reception& r) {
    NaturalOrder natural;
    return disp_duplicates(r, std::move(rows_where_each({summary_take(r, examination)})[0]));
}

namespace {

long disp_duplicates(Reception& r, std::vector<Row> summaries) {
    NaturalOrder natural;
    ProgressWindow win(cp("Проверка на дубли в диспансеризации"), src() ? src()->reccount() : 0);
    const std::vector<Row> rows = keyed(std::move(summaries), disp_key);
    long count = 0;
    std::size_t start = 0;
    while (start < rows.size()) {
        std::size_t end = start + 1;
        while (end < rows.size() && same_patient_upper(rows[start], rows[end])) ++end;
        // One patient: the first record of each type, the records written.
        std::map<long, const Row*> first;
        std::unordered_set<std::uint32_t> written;
        auto write = [&](const Row& w) {
            if (!written.insert(w.recno).second) return true;
            src()->go(w.recno);
            count = FPRNDUBL(r, count);
            return count >= 0;
        };
        auto first_of = [&](long type) -> const Row* {
            auto it = first.find(type);
            return it == first.end() ? nullptr : it->second;
        };
        first.emplace(rows[start].disp_typ, &rows[start]);
        for (std::size_t i = start + 1; i < end; ++i) {
            const Row& cur = rows[i];
            const Row& prev = rows[i - 1];
            const long ty = cur.disp_typ;
            const auto level = [](const Row& w) { return w.disp_typ == 1 || w.disp_typ == 8 ? w.disp_level : 0; };
            Num a;
            if (ty == 2 || ty == 4 || ty == 7) a = FCALAGEYM(cur.birth, cur.vipis, cur.age_disp);
            const bool a3 = a >= Num(3);
            const Row* other = nullptr;
            if (ty == prev.disp_typ) {
                if (level(cur) == level(prev) && cur.age_disp == prev.age_disp) other = &prev;
                else if (ty == 8) other = first_of(1) ? first_of(1) : first_of(3);
            } else {
                if (((ty == 4 && a3) || ty == 7) && first_of(2)) other = first_of(2);
                else if (a3 && ty == 7 && first_of(4)) other = first_of(4);
                else if ((ty == 3 || ty == 8) && first_of(1)) other = first_of(1);
                else if (ty == 8 && first_of(3)) other = first_of(3);
            }
            if (other && (!write(*other) || !write(cur))) return -1;
            first.emplace(ty, &cur);
        }
        start = end;
        win.set(static_cast<long long>(start));
    }
    return count;
}

}  // namespace

long FDUBLDISP9(Reception& r, long count, int type) {
    if (count < 0) return -1;
    NaturalOrder natural;
    return deep_disp_duplicates(r, count, std::move(rows_where_each({summary_take(r, [type](long t) { return t == type; })})[0]));
}

namespace {

long deep_disp_duplicates(Reception& r, long count, std::vector<Row> summaries) {
    if (count < 0) return -1;
    NaturalOrder natural;
    ProgressWindow win(cp("Проверка на дубли в углубл.диспансеризации взр.нас."), src() ? src()->reccount() : 0);
    const std::vector<Row> rows = keyed(std::move(summaries), disp9_key);
    std::unordered_set<std::uint32_t> written;
    auto write = [&](const Row& w) {
        if (!written.insert(w.recno).second) return true;
        src()->go(w.recno);
        count = FPRNDUBL(r, count);
        return count >= 0;
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& prev = rows[i - 1];
        const Row& cur = rows[i];
        if (!same_patient_upper(prev, cur)) {
            written.clear();
            continue;
        }
        if (cur.disp_level == prev.disp_level && (!write(prev) || !write(cur))) return -1;
        win.set(static_cast<long long>(i));
    }
    return count;
}

}  // namespace

bool run_passes(Reception& r) {
    if (!src()) return true;
    r.protocol_write_failed = false;
    r.dubl_guid1 = FDUBLGUID1(r);
    if (r.dubl_guid1 < 0) return false;
    // The passes write protocol lines and МЭК rows, never the working copy, so the stay pass's walk also
    // tells whether there are dispensary records, and one walk after the dispensary cases gives the
    // summary records of the three examination passes.
    bool any_disp = false;
    if (r.NVID == 1 || r.NVID == 2) {
        r.dubl_stac = stay_duplicates(r, r.NVID == 1 ? &any_disp : nullptr);
        if (r.dubl_stac < 0) return false;
    }
    if (r.NVID == 1 && any_disp) {
        if (!controls::FCHECKDISP(r)) return false;  // the dispensary cases come before their duplicates
        NaturalOrder natural;
        auto summaries = rows_where_each({summary_take(r, examination),
                                          summary_take(r, [](long t) { return t == 9; }),
                                          summary_take(r, [](long t) { return t == 10; })});
        long c = disp_duplicates(r, std::move(summaries[0]));
        c = deep_disp_duplicates(r, c, std::move(summaries[1]));
        c = deep_disp_duplicates(r, c, std::move(summaries[2]));
        if (c < 0) return false;
        r.dubl_disp = c;
    }
    return true;
}

}  // namespace tarvel::intake
