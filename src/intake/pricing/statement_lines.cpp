#include "intake/pricing/statement_lines.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include "intake/reception/book_memo.hpp"
#include "intake/reception/filenames.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/row_fields.hpp"
#include "intake/reception/stages.hpp"
#include "intake/reception/statement.hpp"
#include "intake/pricing/tariff.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/dictionary.hpp"
#include "shell/finans.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

// The fields a statement line can have, in the order of their names (the order the line is written in).
constexpr std::string_view kLineNames[] = {
    "ATTACH", "CATEGORY", "CNT_VIS", "DATE_LECH", "DATE_TAR", "DATE_TAR_D", "DETAIL", "DISP_LEVEL",
    "DISP_OPLAT", "DISP_PRE", "DISP_TYP", "HMP_ID", "KPG", "KPG_SLUCH", "KSG", "KSG_SLUCH", "KVAL", "LPU_FROM",
    "LPU_TO", "MODEL_ID", "MONTH", "MUT_FD", "NPPDOCTOR", "NPPLPU", "NPPSMO", "OBR_VIS", "OVER_BASE", "OVER_MZ",
    "PENS", "PLACE", "PR", "PRIZN_ZS", "PR_NOV", "PURP7", "PURPOSE", "P_OTK", "SMO_NAME", "SPEC1_FLD",
    "SPEC1_T", "SPEC1_V", "SP_SPEC", "STACIONAR", "TAR1_D", "TAR1_T", "TAR2_D", "TAR2_T",
};
constexpr int kLineSize = static_cast<int>(std::size(kLineNames));
static_assert(std::is_sorted(std::begin(kLineNames), std::end(kLineNames)));

// A field of a statement line: its place in `kLineNames`. A literal name resolves when the program is built
// (an unknown name does not build); `named` finds a name at run time.
struct Slot {
    int i;
    consteval Slot(const char* name) : i(find(name) >= 0 ? find(name) : throw "not a statement line field") {}
    constexpr explicit Slot(int at) : i(at) {}
    // The place of a name, -1 when a line has no such field.
    static constexpr int find(std::string_view name) {
        auto it = std::lower_bound(std::begin(kLineNames), std::end(kLineNames), name);
        return it != std::end(kLineNames) && *it == name ? static_cast<int>(it - std::begin(kLineNames)) : -1;
    }
    const char* name() const { return kLineNames[i].data(); }
};

// The value of a field of a line: a number, a date or a text as the line was given it, or none (nil). It reads
// as a Value of that kind does: a number, date or text asked of another kind is that kind's empty value.
class Cell {
public:
    void operator=(Num n) { kind_ = 'N', num_ = n; }
    void operator=(Date d) { kind_ = 'D', date_ = d; }
    void operator=(std::string_view t) { kind_ = 'C', text_.assign(t); }
    // No value again (a text keeps its room).
    void clear() { kind_ = 0; }
    Num num() const { return kind_ == 'N' ? num_ : Num(); }
    Date date() const { return kind_ == 'D' ? date_ : Date(); }
    const std::string& text() const {
        static const std::string none;
        return kind_ == 'C' ? text_ : none;
    }
    Value value() const {
        return kind_ == 'N' ? Value(num_) : kind_ == 'D' ? Value(date_) : kind_ == 'C' ? Value(text_) : Value();
    }

private:
    char kind_ = 0;
    Num num_;
    Date date_;
    std::string text_;
};

// The values of one statement line, by field; a field given no value is not written.
class Line {
public:
    Cell& operator[](Slot f) {
        given_[f.i] = true;
        return values_[f.i];
    }
    // The value of a field, nil when it was given none.
    const Cell& at(Slot f) const { return values_[f.i]; }
    bool given(Slot f) const { return given_[f.i]; }
    // No field given a value again.
    void clear() {
        for (Cell& c : values_) c.clear();
        given_.fill(false);
    }

private:
    std::array<Cell, kLineSize> values_{};
    std::array<bool, kLineSize> given_{};
};

using Summary = Caches::Summary;

// The обращение summary record of `guid` (the summary records are read once per reception).
const Summary* summary_of(Reception& r, const std::string& guid) {
    Caches& st = r.caches;
    dbf::Area* s = ws().area("SRC");
    if (!st.summaries_read && s) {
        st.summaries_read = true;
        dbf::KeepPlace keep(s);
        s->set_order(0);
        for (bool more = s->top(); more; more = s->skip())
            if (fld::n(s, "OBR_VIS") == 1)
                st.summaries[fld::text(s, "GUID1")] = {fld::n(s, "PLACE"), fld::text(s, "KVAL"), fld::n(s, "CNT_VISIT"),
                                                        fld::n(s, "RSLT")};
    }
    auto it = st.summaries.find(guid);
    return it == st.summaries.end() ? nullptr : &it->second;
}

using KeyPart = Caches::LdatKeyPart;
// The parts of a grouping key against the fields of `LDAT`: a key field the table lacks is left out.
std::vector<KeyPart> key_parts(dbf::Area* ldat, const LdatKey& key) {
    std::vector<KeyPart> out;
    for (const auto& name : key.fields) {
        int p = ldat->field_pos(name);
        if (!p) continue;
        const auto& f = ldat->structure()[p - 1];
        out.push_back({Slot::find(name), f.type, f.len, f.dec, false, Num(), Date(), std::string()});  // -1: keys as nil
    }
    return out;
}

// The key text of a line for one grouping index, built as the index's expression builds it, after `k`. A number's
// or a date's text is a function of it alone, so a part keeps the text of its last one.
void key_text(std::vector<KeyPart>& parts, const Line& line, std::string& k) {
    static const Cell nil;
    for (KeyPart& part : parts) {
        const Cell& v = part.slot < 0 ? nil : line.at(Slot(part.slot));
        if (part.type == 'N') {
            const Num x = v.num();
            if (!part.made || part.num != x) part.text = str(x, part.len, part.dec), part.num = x, part.made = true;
            k += part.text;
        } else if (part.type == 'D') {
            const Date x = v.date();
            if (!part.made || part.date != x) part.text = x.dtos(), part.date = x, part.made = true;
            k += part.text;
        } else {
            const std::string& t = v.text();  // cut or padded with blanks to the field's width
            const auto width = static_cast<std::size_t>(part.len), n = std::min(t.size(), width);
            k.append(t, 0, n);
            k.append(width - n, ' ');
        }
    }
}

// The lines that records went to lately, by the values of their key's fields. A key text is made of those
// values alone, so a line whose key fields hold the values of one of them has its key text and goes to its
// row, which stays the row of that text until the line table is made anew.
class RecentLines {
public:
    // The row of the line, 0 when no recent line had its values.
    std::uint32_t row_of(int index, const std::vector<KeyPart>& parts, const Line& line) const {
        for (const Entry& e : entries_)
            if (e.row && e.index == index && same(e, parts, line)) return e.row;
        return 0;
    }
    void keep(int index, const std::vector<KeyPart>& parts, const Line& line, std::uint32_t row) {
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        e.index = index;
        e.row = row;
        e.values.resize(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i)
            e.values[i] = parts[i].slot < 0 ? Cell() : line.at(Slot(parts[i].slot));
    }
    void clear() { *this = RecentLines(); }

    const Reception* reception = nullptr;
    dbf::Area* table = nullptr;
    std::uint64_t layout = 0;

private:
    struct Entry {
        int index = 0;
        std::uint32_t row = 0;  // 0: empty
        std::vector<Cell> values;  // by key part
    };
    // Whether the line's key parts hold the entry's values, as its key text reads them.
    static bool same(const Entry& e, const std::vector<KeyPart>& parts, const Line& line) {
        if (e.values.size() != parts.size()) return false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const KeyPart& part = parts[i];
            if (part.slot < 0) continue;
            const Cell& v = line.at(Slot(part.slot));
            const Cell& w = e.values[i];
            if (part.type == 'N' ? v.num() != w.num() : part.type == 'D' ? v.date() != w.date() : v.text() != w.text())
                return false;
        }
        return true;
    }
    std::array<Entry, 8> entries_{};
    std::size_t next_ = 0;
};
// The recent lines of the line table `L` of reception `r`; they start afresh for another reception or table
// and whenever an area was opened or closed.
RecentLines& recent_lines(const Reception& r, dbf::Area* L) {
    static RecentLines recent;
    const std::uint64_t layout = ws().layout();
    if (recent.reception != &r || recent.table != L || recent.layout != layout) {
        recent.clear();
        recent.reception = &r;
        recent.table = L;
        recent.layout = layout;
    }
    return recent;
}

// The speciality's tags and age group from `DOC`; the tags are the reception's cached text, which stays
// while the record is saved.
struct Spec {
    std::string_view tags;
    long typed = 0;
};
Spec spec_of(Reception& r, long cod_spec) {
    Spec out;
    if (const Caches::Speciality* sp = speciality(r, cod_spec)) {
        out.tags = sp->param_ex;
        out.typed = sp->typed;
    }
    return out;
}
bool has(std::string_view s, std::string_view t) { return s.find(t) != std::string_view::npos; }

// The fields of the statement record that its lines read.
constexpr const char* kSrcNames[] = {
    "ATTACH", "BED_CARE", "BED_DAY", "BED_REAN", "BED_STAT", "CATEGORY", "CNT_VISIT", "COD_LPU", "COD_MKB",
    "COD_MKB1", "COD_SMO", "COD_SPEC", "DATE", "DATE_POST", "DATE_TAR", "DATE_TAR_D", "DELETED", "DETAIL",
    "DISP_LEVEL", "DISP_OPLAT", "DISP_OUT", "DISP_TYP", "FAM_P", "GUID1", "GUID2", "HMP_ID", "ISHOD", "KPG",
    "KPG_SLUCH", "KSG", "KSG_SLUCH", "KVAL", "LPU_FROM", "LPU_TO", "MODEL_ID", "MUT_FD", "OBR_VIS", "OVER_BASE",
    "PLACE", "PR", "PURPOSE", "P_OTK", "RSLT", "SG", "SPEC1_FLD", "SPEC1_T", "SPEC1_V", "SP_SPEC", "SUMD1_T",
    "SUMD1_V", "SUMD2_T", "SUMD2_V", "SUMMA", "SUMV2", "SUMZAK", "SUM_K", "TAR1_D", "TAR1_S", "TAR1_S2",
    "TAR1_T", "TAR1_T2", "TAR1_V", "TAR2_D", "TAR2_T", "TAR2_V", "TARIF", "TYP_VIPIS", "UET", "USL_OK",
};
using SrcFields = RowFields<kSrcNames>;
using Src = SrcFields::Name;
// A field that a line takes as the record has it, under the same name.
struct Same {
    Slot line;
    Src src;
    consteval Same(const char* name) : line(name), src(name) {}
};

// The speciality of the reanimation line of a stationary bed.
long reanimation_spec(SrcFields& F, const Spec& sp) {
    if (has(sp.tags, "{NOVOR=1}")) return has(sp.tags, "{KPG=0}") ? 1503 : 1951;
    if (sp.typed == 0) return 1149;
    Date born = F.date("DATE"), post = F.date("DATE_POST");
    long age = born.empty() || post.empty() ? 100000 : post - born;
    if (age <= 28) return 1559;
    std::string mkb = text::upper(F.text("COD_MKB")), mkb1 = text::upper(F.text("COD_MKB1"));
    bool premature = mkb.rfind("P05", 0) == 0 || mkb.rfind("P07", 0) == 0 || has(mkb1, "P05") || has(mkb1, "P07");
    return age <= 90 && premature ? 1559 : 1150;
}

// Whether a number field writes `x` exactly as it is and within its width: no more decimals than the
// field's, and room left for the whole part and a sign.
constexpr auto kPow10 = [] {
    std::array<__int128, 33> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();
bool surely_fits(const dbf::FieldInfo& f, Num x) {
    if ((f.type != 'N' && f.type != 'F') || f.dec < 0 || f.dec > 10 || (f.dec > 0 && f.dec >= f.len - 1)) return false;
    const __int128 unit = kPow10[static_cast<std::size_t>(Num::kScale - f.dec)], m = x.mantissa();
    const bool in_units = m >= INT64_MIN && m <= INT64_MAX
                              ? static_cast<std::int64_t>(m) % static_cast<std::int64_t>(unit) == 0
                              : m % unit == 0;
    if (!in_units) return false;
    const int whole = f.len - f.dec - (f.dec > 0 ? 1 : 0) - 1;  // digits of the whole part, a sign beside
    if (whole < 1 || whole > 20) return false;
    const __int128 limit = Num::kOne * kPow10[static_cast<std::size_t>(whole)];
    return (x.mantissa() < 0 ? -x.mantissa() : x.mantissa()) < limit;
}

// The fields of a line that the records' sums go into.
constexpr const char* kSumNames[] = {"BED_CARE", "BED_DAY", "BED_STAT", "SUMD1_T", "SUMD1_V", "SUMD2_T",
                                     "SUMD2_V",  "SUMMA",   "SUMV2",    "SUM_DOP", "SUM_K",   "TAR1_S",
                                     "TAR2_S",   "UET_ALL", "VISIT",    "VISIT_STAT"};
using SumFields = RowFields<kSumNames>;
using Sum = SumFields::Name;

// Adds `v` to the field of the line on row `row` of the line table `S` reads: in memory while the sum surely
// fits the field; otherwise the sums kept so far are written and from then on every sum goes into its row as
// it comes.
bool add(Reception& r, SumFields& S, std::uint32_t row, Sum name, Num v) {
    if (v.is_zero()) return true;
    Caches& st = r.caches;
    dbf::Area* L = S.area();
    if (!st.ldat_sums_written) {
        const int pos = S.pos(name);
        if (pos == 0) return true;  // a field the table does not have is not written
        auto& sums = st.ldat_sums[row];
        auto it = std::find_if(sums.begin(), sums.end(), [&](const Caches::LdatSum& x) { return x.pos == pos; });
        const Num now = (it == sums.end() ? Num() : it->sum) + v;
        if (surely_fits(L->structure()[static_cast<std::size_t>(pos - 1)], now)) {
            if (it == sums.end()) sums.push_back({pos, now});
            else it->sum = now;
            return true;
        }
        if (!flush_statement_lines(r)) return false;
        st.ldat_sums_written = true;
    }
    if (L->recno() != row) L->go(row);
    return S.put(name, Value(S.num(name) + v, 2));
}

}  // namespace

const std::vector<LdatKey>& ldat_keys(int nvid) {
    static const std::vector<LdatKey> poly = {
        {"LOADDAT1",
         {"NPPLPU", "PLACE", "NPPSMO", "NPPDOCTOR", "PURPOSE", "PR", "PRIZN_ZS", "PENS", "DATE_TAR", "OVER_MZ", "MUT_FD",
          "ATTACH", "DATE_LECH", "PR_NOV", "OBR_VIS", "CNT_VIS", "SPEC1_V", "KVAL", "PURP7", "SPEC1_FLD"}},
        {"LOADDAT3",
         {"NPPLPU", "PLACE", "NPPSMO", "NPPDOCTOR", "PURPOSE", "PR", "PENS", "DATE_TAR", "OVER_MZ", "KPG", "KSG",
          "DATE_LECH", "PR_NOV", "SPEC1_V", "MODEL_ID", "SPEC1_FLD"}},
        {"LOADDAT4",
         {"NPPSMO", "NPPDOCTOR", "PR", "KVAL", "PENS", "DATE_TAR", "OVER_MZ", "DISP_TYP", "DISP_LEVEL", "DETAIL",
          "DATE_LECH", "DISP_OPLAT", "DISP_PRE", "PR_NOV", "P_OTK"}},
    };
    static const std::vector<LdatKey> stac = {
        {"LOADDAT1",
         {"PLACE", "NPPSMO", "NPPDOCTOR", "PURPOSE", "PR", "PENS", "DATE_TAR", "OVER_MZ", "KPG", "KSG", "KPG_SLUCH",
          "KSG_SLUCH", "DATE_LECH", "PR_NOV", "SPEC1_V", "MODEL_ID", "SPEC1_FLD"}},
        {"LOADDAT3",
         {"PLACE", "NPPSMO", "NPPDOCTOR", "PURPOSE", "PR", "PENS", "DATE_TAR", "OVER_MZ", "HMP_ID", "OVER_BASE",
          "DATE_LECH", "PR_NOV", "SPEC1_V", "SPEC1_FLD"}},
    };
    static const std::vector<LdatKey> para = {
        {"LOADDAT1",
         {"OVER_BASE", "PURPOSE", "NPPSMO", "NPPDOCTOR", "STACIONAR", "LPU_FROM", "PENS", "ATTACH", "OVER_MZ",
          "DATE_LECH", "PR_NOV"}},
    };
    static const std::vector<LdatKey> amb = {
        {"LOADDAT1",
         {"NPPSMO", "NPPDOCTOR", "PR", "SP_SPEC", "KVAL", "PENS", "DATE_TAR", "OVER_MZ", "LPU_FROM", "DATE_LECH",
          "LPU_TO", "PR_NOV"}},
    };
    return nvid == 2 ? stac : nvid == 3 ? para : nvid == 4 ? amb : poly;
}

std::string ldat_key_expression(const LdatKey& key) {
    // The line table's field types decide the form of each part.
    static const std::map<std::string, char> texts = {{"PURPOSE", 'C'}, {"PENS", 'C'},  {"KVAL", 'C'},
                                                      {"PURP7", 'C'},   {"SPEC1_FLD", 'C'}, {"DATE_TAR", 'D'},
                                                      {"DATE_LECH", 'D'}};
    std::string e;
    for (const auto& f : key.fields) {
        if (!e.empty()) e += "+";
        auto it = texts.find(f);
        char t = it == texts.end() ? 'N' : it->second;
        e += t == 'N' ? "STR(" + f + ")" : t == 'D' ? "DTOS(" + f + ")" : f;
    }
    return e;
}

bool PCRLDAT(Reception& r) {
    r.caches.ldat_lines.clear();
    r.caches.ldat_key_parts.clear();
    r.caches.ldat_sums.clear();
    r.caches.ldat_sums_written = false;
    r.caches.ldat_last = 0;
    r.caches.summaries_read = false;
    r.caches.summaries.clear();
    recent_lines(r, nullptr);  // forgets the lines of the table before
    ws().close("LDAT");
    std::vector<shell::FieldList> list;
    const bool par = r.NVID == 3;
    if (!shell::read_template(par ? "PAR" : "VED", list) || list.empty()) return false;
    std::vector<dbf::FieldInfo> fields;
    for (const auto& f : list) fields.push_back({f.name, f.type, f.len, f.dec});
    fields.push_back({"SMO_NAME", 'C', 30, 0});
    if (!par) fields.push_back({"P_OTK", 'N', 1, 0});
    const std::string file = filenames::ldat_table();
    ::unlink(sys::host_path(file).c_str());
    auto fail = [&](const std::string& what) {
        std::string t = "Ошибка при создании файла "_cp + what;
        if (r.automatic()) console_line("  " + t);
        else ui::PMSG("Сообщение|"_cp + t);
        return false;
    };
    if (!dbf::Table::create(file, fields)) return fail(file);
    const int was = ws().selected();
    ws().select(0);
    dbf::Area* L = ws().use(file, "LDAT", dbf::kExclusive);
    if (!L) {
        ws().select(was);
        return fail(file);
    }
    for (const auto& k : ldat_keys(r.NVID))
        if (!L->order_create(filenames::ldat_index(k.file), ldat_key_expression(k))) {
            ws().select(was);
            return fail(filenames::ldat_index(k.file));
        }
    L->order_clear();
    for (const auto& k : ldat_keys(r.NVID)) L->order_add(filenames::ldat_index(k.file));
    L->set_order(1);
    ws().select(was);
    return true;
}

namespace {

bool save_line(Reception& r);

}  // namespace

bool PWRLDAT(Reception& r) {
    if (save_line(r)) return true;
    (void)flush_statement_lines(r);  // the lines as they stood when the record failed
    return false;
}

namespace {

// `PWRLDAT` with the sums of the lines kept in memory.
bool save_line(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    dbf::Area* L = ws().area("LDAT");
    if (!s || !L || s->eof()) return false;
    static SrcFields F;
    F.on(s);
    static SumFields S;  // the line table's sums
    S.on(L);
    Caches& st = r.caches;
    const int nvid = r.NVID;
    const int month = std::atoi(r.CYEARMONTH.substr(4, 2).c_str());
    const long place = F.n("PLACE"), deleted = F.n("DELETED"), detail = F.n("DETAIL"),
               obr_vis = F.n("OBR_VIS"), disp_typ = F.n("DISP_TYP"), cod_spec = F.n("COD_SPEC");
    const Spec sp = spec_of(r, cod_spec);

    static Line v;  // the room of its texts kept from record to record
    v.clear();
    v["NPPLPU"] = Num(nvid == 3 ? r.lpu : F.n("COD_LPU"));
    v["MONTH"] = Num(month);
    v["CATEGORY"] = Num(F.n("CATEGORY"));
    const long smo = static_cast<long>(Num::val(text::alltrim(F.text("COD_SMO"))).to_int());
    v["NPPSMO"] = Num(smo);
    std::string purpose = text::padr(F.text("PURPOSE"), 2);
    if ((place == 1 || place == 2) && purpose == "Д "_cp) purpose = "Л "_cp;
    v["PURPOSE"] = purpose;
    std::string pens = " ";
    if (nvid == 1 && F.n("SG") == 1) pens = "S";
    else if (F.text("FAM_P").find_first_not_of(' ') != std::string_view::npos) pens = "D";
    v["PENS"] = pens;
    long attach = 0;
    if (r.CYEARMONTH < "202301" && disp_typ != 0 && disp_typ != 9) attach = F.n("COD_LPU");
    else if (F.n("MUT_FD") == 1) attach = F.n("ATTACH");
    v["ATTACH"] = Num(attach);
    long over_mz = deleted == 5 ? 4 : deleted == 7 ? 5 : deleted != 0 ? std::max(0L, deleted - 2) : 0;
    v["OVER_MZ"] = Num(over_mz);
    // The care month of an earlier period and its resubmission kind.
    const std::string lech_month = care_month(r);
    Date lech;
    long pr_nov = 0;
    if (!lech_month.empty() && lech_month != r.CYEARMONTH) {
        lech = Date::from_dtos(lech_month + "01");
        if (steps_of(r).resubmission_kind) pr_nov = steps_of(r).resubmission_kind(r, lech_month);
    }
    v["DATE_LECH"] = lech;
    v["PR_NOV"] = Num(pr_nov);
    v["PLACE"] = Num(place);
    v["NPPDOCTOR"] = Num(cod_spec);
    for (Same f : {Same("PR"), Same("MUT_FD"), Same("KPG"), Same("KSG"), Same("HMP_ID"), Same("TAR1_T"),
                   Same("TAR2_T"), Same("SPEC1_T"), Same("SPEC1_V"), Same("OBR_VIS")})
        v[f.line] = F.num(f.src);
    for (Same f : {Same("DATE_TAR"), Same("DATE_TAR_D"), Same("TAR1_D"), Same("TAR2_D")})
        v[f.line] = F.date(f.src);
    v["DISP_TYP"] = Num(disp_typ);
    if (nvid == 1) {
        v["DISP_LEVEL"] = F.num("DISP_LEVEL");
        v["DISP_OPLAT"] = F.num("DISP_OPLAT");
    }
    if (nvid != 4) {
        for (Same f : {Same("KPG_SLUCH"), Same("KSG_SLUCH"), Same("OVER_BASE")}) v[f.line] = F.num(f.src);
    } else {
        for (Same f : {Same("SP_SPEC"), Same("LPU_FROM"), Same("LPU_TO")}) v[f.line] = F.num(f.src);
    }
    if (nvid == 3) v["LPU_FROM"] = F.num("LPU_FROM");
    if (nvid == 1 || nvid == 2) {
        v["DETAIL"] = Num(detail);
        v["MODEL_ID"] = F.num("MODEL_ID");
    }
    v["KVAL"] = F.text("KVAL");
    if (nvid == 3) v["STACIONAR"] = Num(F.n("USL_OK") == 1 ? 1 : 0);
    const Summary* sum_rec = nullptr;
    if (obr_vis == 1) sum_rec = summary_of(r, std::string(F.text("GUID1")));
    else if (obr_vis == 2) sum_rec = summary_of(r, std::string(F.text("GUID2")));
    std::string spec1_fld;
    if (r.CYEARMONTH < "202311") {
        if (obr_vis == 2 && sum_rec)
            spec1_fld = "{PLACE=" + str(Num(sum_rec->place), 1) + "}{PR=0}{KVAL=" + sum_rec->kval + "}";
        else if (obr_vis != 2 && (nvid == 2 || place == 6))
            spec1_fld = F.text("SPEC1_FLD");
    }
    static const std::string kNoSpec1Fld(50, ' ');
    if (spec1_fld.empty()) v["SPEC1_FLD"] = kNoSpec1Fld;
    else v["SPEC1_FLD"] = text::padr(text::rtrim(spec1_fld), 50);
    long cnt_vis = 0, prizn_zs = 0;
    if ((obr_vis == 1 || obr_vis == 2) && sum_rec) {
        cnt_vis = sum_rec->cnt_visit == 1 ? 1 : 2;
        prizn_zs = sum_rec->rslt == 2 ? 0 : 1;
    } else if (obr_vis == 1 || obr_vis == 2) {
        cnt_vis = F.n("CNT_VISIT") == 1 ? 1 : 2;
        prizn_zs = F.n("RSLT") == 2 ? 0 : 1;
    }
    v["CNT_VIS"] = Num(cnt_vis);
    v["PRIZN_ZS"] = Num(prizn_zs);
    std::string purp7 = " ";
    if (place == 7)
        purp7 = (disp_typ != 0 || text::upper(F.text("COD_MKB")).rfind("Z", 0) == 0) ? "П"_cp
                                                                                            : "Л"_cp;
    v["PURP7"] = purp7;
    // Dispensary and обращение sums.
    Num disp_sum;
    long p_otk = 0, disp_pre = 0;
    const bool no_tar_date = F.date("DATE_TAR").empty();
    if (disp_typ != 0 && deleted != 5) {
        p_otk = F.n("P_OTK");
        if (deleted != 7)
            disp_sum = detail == 0 && F.n("DISP_OPLAT") == 0 ? F.num("SUMZAK") : F.num("SUMV2");
        disp_pre = detail != 0 && F.n("DISP_OUT") == 1 ? 1 : 0;
    }
    if (obr_vis == 1 && no_tar_date) disp_sum = F.num("SUMZAK");
    if (obr_vis == 2 && no_tar_date) disp_sum = F.num("SUMV2");
    v["P_OTK"] = Num(p_otk);
    v["DISP_PRE"] = Num(disp_pre);
    {
        // The insurer's name by code, kept while the insurers' book is held.
        static BookMemo<long, std::string, 1> smo_names;
        const BookMemo<long, std::string, 1>::Books smo_book{ws().area("SMO")};
        const std::string* name = smo_names.find(smo_book, smo);
        if (!name) name = &smo_names.keep(smo_book, smo, shell::SEEKSMO(static_cast<int>(smo), true));
        v["SMO_NAME"] = *name;
    }

    // Bed days; a stationary bed with reanimation days makes a second line.
    const bool day_tags = has(sp.tags, "{DIAL=") || has(sp.tags, "{EKO=1");
    const long bed_stat = F.n("BED_STAT"), bed_rean = F.n("BED_REAN");
    const bool two = nvid == 2 && bed_rean != 0 && place == 5 && purpose.substr(0, 1) == "К"_cp;
    struct Part {
        const Line* line;
        long days;
        bool rean;
    };
    static std::vector<Part> parts;
    parts.clear();
    {
        long days = day_tags ? F.n("BED_DAY") : bed_stat;
        if (two && !day_tags) days = bed_stat == bed_rean ? 1 : bed_stat - bed_rean;
        parts.push_back({&v, days, false});
    }
    if (two) {
        static Line w;
        w = v;
        w["PLACE"] = Num(14);
        w["PR"] = Num(0);
        w["DATE_TAR"] = Date();
        w["SPEC1_T"] = Num(0);
        w["SPEC1_V"] = Num(0);
        w["SPEC1_FLD"] = std::string(50, ' ');
        w["NPPDOCTOR"] = Num(reanimation_spec(F, sp));
        parts.push_back({&w, bed_rean, true});
    }

    // The grouping index of the line.
    int index = 0;
    if (nvid == 1) index = disp_typ != 0 ? 2 : place == 6 ? 1 : 0;
    else if (nvid == 2) index = F.n("KSG") != 0 ? 0 : 1;
    const LdatKey& key = ldat_keys(nvid)[index];
    if (st.ldat_key_parts.size() <= static_cast<std::size_t>(index)) st.ldat_key_parts.resize(index + 1);
    std::vector<KeyPart>& key_parts_of = st.ldat_key_parts[index];
    if (key_parts_of.empty()) key_parts_of = key_parts(L, key);

    RecentLines& recent = recent_lines(r, L);
    const Num tarif = F.num("TARIF"), summa = F.num("SUMMA"), sum_k = F.num("SUM_K");
    for (std::size_t n = 0; n < parts.size(); ++n) {
        Part& p = parts[n];
        const bool first = n == 0;
        std::uint32_t row = recent.row_of(index, key_parts_of, *p.line);
        if (!row) {
            static std::string k;  // room kept from record to record
            k.assign(std::to_string(index));
            k += '|';
            key_text(key_parts_of, *p.line, k);
            auto found = st.ldat_lines.find(k);
            if (found == st.ldat_lines.end()) {
                if (!L->append()) return false;
                for (int i = 0; i < kLineSize; ++i)
                    if (p.line->given(Slot(i)) && !fld::put(L, kLineNames[i], p.line->at(Slot(i)).value()))
                        return false;
                int lpu = static_cast<int>(p.line->at("NPPLPU").num().to_int());
                shell::FinKeys keys = shell::GETFINANS(shell::FINLPU(lpu, month), lpu, month, static_cast<int>(smo),
                                                       nvid == 2 ? 2 : 1, Value(pens));
                if (!fld::put(L, "SMOFIN1", Value(keys.working)) || !fld::put(L, "SMOFIN", Value(keys.nonworking)))
                    return false;
                if (!L->commit()) return false;
                found = st.ldat_lines.emplace(k, L->recno()).first;
            }
            row = found->second;
            recent.keep(index, key_parts_of, *p.line, row);
        }
        st.ldat_last = row;
        bool ok = true;
        auto addn = [&](Sum f, Num x) { ok = add(r, S, row, f, x) && ok; };
        auto sumd = [&] {
            struct Sumd {
                Src value, type;
                Sum line_value, line_type;
            };
            for (const Sumd& d : {Sumd{"SUMD1_V", "SUMD1_T", "SUMD1_V", "SUMD1_T"},
                                  Sumd{"SUMD2_V", "SUMD2_T", "SUMD2_V", "SUMD2_T"}}) {
                Num x = F.num(d.value);
                if (x.is_zero()) continue;
                if (L->recno() != row) L->go(row);
                ok = S.put(d.line_type, F.get(d.type)) && ok;
                addn(d.line_value, x);
            }
        };
        if (detail == 3) {
            addn("BED_DAY", F.num("BED_DAY"));
            addn("SUMMA", summa);
            addn("SUM_K", sum_k);
            if (!F.date("DATE_TAR_D").empty()) {
                addn("SUM_DOP", F.num("SUMD2_V"));
                r.LSUM_DOP = true;
            }
        } else if (nvid == 1) {
            addn("VISIT", Num(1));
            addn("SUMMA", summa);
            addn("SUM_K", sum_k);
            const bool tar1 = !F.date("TAR1_D").empty();
            if (place != 6) {
                if (place == 7) addn("UET_ALL", F.num("UET"));
                if (disp_typ != 0 || obr_vis != 0) addn("SUMV2", disp_sum);
                if (tar1) {
                    addn("TAR1_S", F.num("TAR1_S"));
                    r.LTAR1_S = true;
                }
                if (F.has("TAR1_T2") && F.n("TAR1_T2") != 0) addn("TAR1_S", F.num("TAR1_S2"));
            } else {
                addn("BED_DAY", Num(p.days));
                if (tar1) {
                    addn("TAR1_S", F.num("TAR1_V"));
                    r.LTAR1_S = true;
                }
            }
            sumd();
        } else if (nvid == 2) {
            const bool line_tariff = p.rean ? false : !tarif.is_zero();
            if (line_tariff || (has(sp.tags, "{DIAL=") && has(sp.tags, "{KPG=0}"))) {
                const long pl = static_cast<long>(p.line->at("PLACE").num().to_int());
                if (pl == 14 || purpose == "Д "_cp) {
                    addn("VISIT", Num(p.days));
                    addn("BED_DAY", Num(1));
                } else {
                    addn("VISIT", Num(1));
                    addn("BED_DAY", Num(p.days));
                }
                if (line_tariff) {
                    addn("SUMMA", summa);
                    addn("SUM_K", sum_k);
                }
                if (!F.date("TAR1_D").empty()) {
                    addn("TAR1_S", F.num("TAR1_V"));
                    r.LTAR1_S = true;
                }
                if (!F.date("TAR2_D").empty()) {
                    addn("TAR2_S", F.num("TAR2_V"));
                    r.LTAR2_S = true;
                }
                if (pl == 5) addn("BED_CARE", F.num("BED_CARE"));
            }
            if (first) sumd();
            const bool discharged = F.n("ISHOD") != 0 || F.n("RSLT") != 0;
            const long typ = F.n("TYP_VIPIS");
            if (discharged && (parts.size() == 1 || (first && typ == 0) || (p.rean && typ == 1)))
                addn("VISIT_STAT", Num(1));
            addn("BED_STAT", Num(p.days));
        } else if (nvid == 3) {
            addn("VISIT", Num(1));
            addn("SUMMA", summa);
            addn("SUM_K", sum_k);
        } else {
            addn("VISIT", Num(1));
            if (!tarif.is_zero()) {
                addn("SUMMA", summa);
                addn("SUM_K", sum_k);
            }
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool flush_statement_lines(Reception& r) {
    Caches& st = r.caches;
    dbf::Area* L = ws().area("LDAT");
    if (!L) {
        st.ldat_sums.clear();
        return true;
    }
    std::vector<std::uint32_t> rows;
    for (const auto& [row, sums] : st.ldat_sums) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    for (std::uint32_t row : rows) {
        if (!L->go(row)) return false;
        for (const Caches::LdatSum& x : st.ldat_sums[row])
            if (!L->put(x.pos, Value(x.sum, 2))) return false;
    }
    const bool written = !st.ldat_sums.empty();
    st.ldat_sums.clear();
    if (written && !L->commit()) return false;
    // The line table stands on the line of the last record, as when each sum was written as it came.
    if (st.ldat_last && L->recno() != st.ldat_last) L->go(st.ldat_last);
    return true;
}

CountVol FCOUNT_VOL(int nVid, int nMeasure, int nPart, int nOverMz, int nPlace, std::string_view cPurpose,
                    std::optional<int> nPrNov, bool lFlag) {
    CountVol out;
    if (nPart == 3) {
        out.include = nOverMz == 3;
        return out;
    }
    bool by_kind = false;  // excluded by the kind rules
    if (nOverMz == 3) {
        out.include = false;
    } else if (nVid == 1 || nVid == 4) {
        if ((nPart == 0 || nPart == 1) && nOverMz != nPart) out.include = false, by_kind = true;
    } else if (nVid == 2) {
        const std::string p = text::rtrim(cPurpose);
        out.stay24 = nPlace != 14 && p == "К"_cp && nMeasure != 2 && nMeasure != 6 && nMeasure != 8;
        if (nPart == 0 || nPart == 1) {
            if (nOverMz == 2) {
                if (nPart == 1) out.include = false, by_kind = true;
                else out.stay24 = false;
            } else if (nOverMz != nPart) {
                out.include = false, out.stay24 = false, by_kind = true;
            }
        }
    }
    if (nPart == 1 && by_kind && nPrNov && *nPrNov == 2 && !lFlag) out.include = true, out.stay24 = true;
    return out;
}

}  // namespace tarvel::intake
