#include "intake/pricing/tariff.hpp"

#include "intake/controls/bed_index.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/ksg.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/nat_add.hpp"
#include "platform/dbf/place.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "intake/reception/book_memo.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/row_fields.hpp"
#include "platform/expr/expr.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/value.hpp"
#include "shell/util.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

// A field's value as STR() shows it (a field number keeps its width and decimals).
std::string fstr(dbf::Area* a, std::string_view name) {
    Value v = fld::get(a, name);
    return v.is_number() ? str(v.number()) : str(Num(0), 1);
}
std::string trimmed(const std::string& s) { return text::alltrim(s); }
std::string money(Num v) { return trimmed(str(v, 14, 2)); }

using dbf::KeepPlace;

void error(Reception& r, int code, std::string comment) { r.record.AERR.push_back({code, std::move(comment), ""}); }

bool in_second_half_2022(Date d) { return !d.empty() && d.year() == 2022 && d.month() >= 7; }

// The tariff of a dialysis service record, scaled for stays discharged in July to December 2022.
Num dialysis_tariff(dbf::Area* s) {
    Num t = fld::num(s, "TARIF");
    long usl = fld::n(s, "USL_OK");
    if ((usl == 1 || usl == 2) && in_second_half_2022(fld::date(s, "DATE_VIPIS"))) {
        Num dzp = fld::num(s, "DZP");
        t = round2(t * fld::num(s, "KZ") * (Num(1) - dzp + dzp * fld::num(s, "KOEFD")));
    }
    return t;
}

}  // namespace

Num round2(Num v) { return shell::_FROUND(v, 2); }

const Caches::Speciality* speciality(Reception& r, long cod_spec, bool* ordered) {
    dbf::Area* doc = ws().area("DOC");
    const bool usable = doc && doc->order_count() >= 1;
    if (ordered) *ordered = usable;
    if (!usable) return nullptr;
    auto& known = r.caches.specialities;
    auto it = known.find(cod_spec);
    if (it == known.end()) {
        std::optional<Caches::Speciality> row;
        KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(cod_spec), 4)))) row = Caches::Speciality{fld::text(doc, "PARAM_EX"), fld::n(doc, "TYPED")};
        it = known.emplace(cod_spec, std::move(row)).first;
    }
    return it->second ? &*it->second : nullptr;
}

bool spec_has_tag(Reception& r, int cod_spec, std::string_view tag) {
    const Caches::Speciality* sp = speciality(r, cod_spec);
    return sp && sp->param_ex.find(tag) != std::string::npos;
}

std::optional<TariffRow> month_keyed(dbf::Area* book, int order, const std::string& key, Date date,
                                     const std::function<std::string(dbf::Area*)>& row_key,
                                     const char* begin_field) {
    const std::uint32_t at = controls::dated_row(book, order, key, date, row_key, {begin_field, "DATE_END"}, 6);
    if (!at) return std::nullopt;
    KeepPlace keep(book);
    book->go(at);
    return TariffRow{fld::date(book, begin_field), fld::num(book, "TARIF"), at};
}

namespace {

// Where the seek of a month-keyed lookup lands for a key and a month, when that row carries the key (0: none).
struct MonthRow {
    std::uint32_t recno = 0;
    Date begin, end;
    Num tarif;
};
// The rows of one month-keyed lookup of `TAR` by the seek text (the key and the month): one lookup site,
// so one order and one row key, per memo.
using MonthRows = BookMemo<std::string, MonthRow, 1>;

// `month_keyed` on `TAR` with the row of each key and month read once while the book is held: the seek
// lands on the same row for every date of the month, and only the dates of that row are compared with
// the date.
std::optional<TariffRow> month_keyed_kept(MonthRows& memo, dbf::Area* book, int order, const std::string& key,
                                          Date date, const std::function<std::string(dbf::Area*)>& row_key) {
    if (!book || date.empty() || book->order_count() < order) return std::nullopt;
    // The seek text is made in one text kept from call to call (only its bytes matter).
    static std::string seek;
    const std::string ymd = date.dtos();
    seek.assign(key).append(ymd, 0, 6);
    const MonthRow* row = memo.find({book}, seek);
    if (!row) {
        MonthRow found;
        {
            KeepPlace keep(book);
            if (!dbf::seek_in(book, order, Value(seek), true)) book->skip(-1);
            if (!book->eof() && !book->bof() && row_key(book) == key)
                found = {book->recno(), fld::date(book, "DATE_TAR"), fld::date(book, "DATE_END"),
                         fld::num(book, "TARIF")};
        }
        row = &memo.keep({book}, seek, std::move(found));
    }
    if (!row->recno || row->begin.empty() || row->begin > date || (!row->end.empty() && row->end < date))
        return std::nullopt;
    return TariffRow{row->begin, row->tarif, row->recno};
}

}  // namespace

namespace {
// Writes a whole number as str(Num(v), width) shows it at `at`, `width` bytes: right-aligned, asterisks over
// the width when it does not fit; gives the place after it.
char* put_whole(char* at, long v, std::size_t width) {
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    const auto len = static_cast<std::size_t>(end - p);
    if (len > width) return static_cast<char*>(std::memset(at, '*', width)) + width;
    std::memset(at, ' ', width - len);
    std::memcpy(at + (width - len), p, len);
    return at + width;
}
}  // namespace

std::string tar_key(int cod_spec, int place, const std::string& purpose, int flag) {
    // Fifteen bytes: the specialty in four, four zeros, the place in two, the purpose padded to two, the flag
    // in one, zero in two.
    char key[15];
    char* at = put_whole(key, cod_spec, 4);
    std::memcpy(at, "0000", 4);
    at = put_whole(at + 4, place, 2);
    at[0] = purpose.size() > 0 ? purpose[0] : ' ';
    at[1] = purpose.size() > 1 ? purpose[1] : ' ';
    at = put_whole(at + 2, flag, 1);
    std::memcpy(at, " 0", 2);
    return std::string(key, sizeof key);
}
std::string tar_evac_key(int cod_spec, int place, const std::string& purpose, int cod_lpu, int lpu_from) {
    return str(Num(cod_spec), 4) + str(Num(place), 2) + text::padr(purpose, 2) + str(Num(cod_lpu), 4) +
           str(Num(lpu_from), 4) + str(Num(0), 4);
}

void PTARIF(Reception& r, const std::string& purpose, Date date) {
    // The statement record, read and written through the record accessors.
    dbf::Area* s = controls::src();
    if (!s) return;
    const Num tarif = fld::num(s, "TARIF");
    // The texts of the messages are made only for a message: the field as it stood when the control began.
    auto t_text = [&] { return trimmed(fstr(s, "TARIF")); };
    if (r.record.LDIALSLUCH && (r.NVID == 1 || r.NVID == 2)) {
        if (!tarif.is_zero()) error(r, controls::n("USL_OK") == 3 ? 1642 : 1643, "(TARIF=" + t_text() + ")");
        return;
    }
    const long obr_vis = controls::n("OBR_VIS");
    const int flag = obr_vis == 0 ? 0 : 1;
    std::optional<TariffRow> row;
    if (r.record.LEVAC) {
        static MonthRows evac_rows;
        row = month_keyed_kept(evac_rows, ws().area("TAR"), 3,
                          tar_evac_key(static_cast<int>(controls::n("COD_SPEC")), static_cast<int>(controls::n("PLACE")),
                                       purpose, static_cast<int>(controls::n("COD_LPU")),
                                       static_cast<int>(controls::n("LPU_FROM"))),
                          date, [](dbf::Area* b) {
                              return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "PLACE"), 2) +
                                     text::padr(fld::text(b, "PURPOSE"), 2) + str(fld::num(b, "COD_LPU"), 4) +
                                     str(fld::num(b, "LPU_FROM"), 4) + str(fld::num(b, "LPU_TO"), 4);
                          });
    } else {
        static MonthRows rows;
        row = month_keyed_kept(rows, controls::book_area("TAR"), 2,
                          tar_key(static_cast<int>(controls::n("COD_SPEC")), static_cast<int>(controls::n("PLACE")),
                                  purpose, flag),
                          date, [](dbf::Area* b) {
                              return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "MUT_FD"), 1) +
                                     str(fld::num(b, "LONG_R"), 1) + str(fld::num(b, "TYPE_R"), 1) +
                                     str(fld::num(b, "CATEGORY"), 1) + str(fld::num(b, "PLACE"), 2) +
                                     text::padr(fld::text(b, "PURPOSE"), 2) + str(fld::num(b, "OBR_VIS"), 1) +
                                     str(fld::num(b, "CNT_VIS"), 2);
                          });
    }
    auto comment = [&](const std::string& suffix) {
        std::string c = "(TARIF=" + t_text() + suffix + ", COD_SPEC=" + fstr(s, "COD_SPEC") + ", PLACE=" +
                        fstr(s, "PLACE") + ", PURPOSE=" + purpose;
        if (r.record.LEVAC) return c + ", LPU_FROM=" + fstr(s, "LPU_FROM") + ")";
        return c + ", CATEGORY=0, MUT_FD=" + str(Num(0), 1) + ", OBR_VIS=" + str(Num(flag), 1) +
               ", CNT_VIS=" + str(Num(0), 2) + ")";
    };
    if (!row) {
        error(r, 247, comment(""));
        return;
    }
    const bool ambulance_free = r.NVID == 4 && !r.LMTR && !r.record.LTLT && !r.record.LEVAC;
    const bool attached = controls::n("MUT_FD") == 1 && controls::n("COD_LPU") == controls::n("ATTACH");
    auto should = [&] { return ", д.б. "_cp + money(row->tarif); };
    if (tarif.is_zero()) {
        if (row->tarif.is_zero()) return;
        if (r.NVID == 1 && (attached || obr_vis == 2)) return;
        if (ambulance_free) return;
        if (r.NVID == 1 && controls::n("MUT_FD") != 0) {
            controls::put("DATE_TAR", Value(row->begin));
            for (const char* f : {"TARIF", "SUM_K", "SUMV", "SUMMA"}) controls::put(f, Value(row->tarif, 2));
            controls::put("PR", Value(Num(100)));
            r.record.CERREDIT += r.CREDSTR +
                          "Не заполнено поле TARIF, при оказании мед.помощи неприкрепленному пациенту "_cp +
                          "(стало Tarif="_cp + trimmed(fstr(s, "TARIF")) + ")";
            return;
        }
        error(r, 1640, comment(should()));
        return;
    }
    if (ambulance_free) {
        error(r, 1641, "(TARIF=" + t_text() + ")");
    } else if (obr_vis == 2) {
        error(r, 1644, "(TARIF=" + t_text() + ")");
    } else if (r.NVID == 1 && attached) {
        const std::string was = t_text();
        for (const char* f : {"TARIF", "SUM_K", "SUMV", "SUMMA"}) controls::put(f, Value(Num(0)));
        r.record.CERREDIT += r.CREDSTR + "Очищено поле TARIF при оказании мед.помощи прикрепленному пациенту "_cp +
                      "(было Tarif="_cp + was + ")";
    } else if (tarif != row->tarif) {
        error(r, 128, comment(should()));
    } else {
        controls::put("DATE_TAR", Value(row->begin));
        long usl = controls::n("USL_OK");
        if (!((usl == 1 || usl == 2) && controls::n("DETAIL") != 3)) controls::put("PR", Value(Num(100)));
    }
}

namespace {

// A dated row of a reference book valid at `d` (`DATE_BEG` on or before, `DATE_END` empty or on or after).
bool valid_at(dbf::Area* a, Date d) {
    Date b = fld::date(a, "DATE_BEG"), e = fld::date(a, "DATE_END");
    return !b.empty() && b <= d && (e.empty() || e >= d);
}

// A combination row of `SIZECMB`.
struct Combination {
    long rslt = 0, cod_prer = 0, sizetar = 0;
    std::string param;
};

// The combination rows of a group for the over-base kind and stay type valid at `d`, in key order.
std::vector<Combination> combinations(long over_base, int stay, int ksg, Date d) {
    std::vector<Combination> out;
    dbf::Area* c = ws().area("SIZECMB");
    if (!c || c->order_count() < 1) return out;
    KeepPlace keep(c);
    c->set_order(1);
    const std::string key = str(Num(over_base), 2) + str(Num(stay), 2) + str(Num(ksg), 3);
    for (bool more = c->seek(Value(key)); more && !c->eof(); more = c->skip()) {
        if (str(fld::num(c, "OVER_BASE"), 2) + str(fld::num(c, "STAC_ID"), 2) + str(fld::num(c, "KSG_ID"), 3) != key)
            break;
        if (valid_at(c, d))
            out.push_back({fld::n(c, "RSLT"), fld::n(c, "COD_PRER"), fld::n(c, "SIZETAR_ID"),
                           text::alltrim(fld::text(c, "PARAM_EX"))});
    }
    return out;
}

// The first `SZTAR` row of a share code valid at `d`: {DAY1, DAY2, PR}.
struct Share {
    long day1 = 0, day2 = 0, pr = 0;
};
std::optional<Share> share_of(long id, Date d) {
    dbf::Area* z = ws().area("SZTAR");
    if (!z || z->order_count() < 1) return std::nullopt;
    KeepPlace keep(z);
    z->set_order(1);
    for (bool more = z->seek(Value(str(Num(id), 2))); more && !z->eof(); more = z->skip()) {
        if (fld::n(z, "ID") != id) break;
        if (valid_at(z, d)) return Share{fld::n(z, "DAY1"), fld::n(z, "DAY2"), fld::n(z, "PR")};
    }
    return std::nullopt;
}

// The number after "{NAME=" in a tag text, or none.
std::optional<long> tag_number(const std::string& tags, std::string_view name) {
    std::string open = "{" + std::string(name) + "=";
    auto p = tags.find(open);
    if (p == std::string::npos) return std::nullopt;
    return static_cast<long>(Num::val(tags.substr(p + open.size(), tags.find('}', p) - p - open.size())).to_int());
}

// The mode of a code in a list of {code, mode, item}, 0 when it is not listed.
long listed_mode(const Value& list, const std::string& code) {
    if (!list.is_array()) return 0;
    for (const Value& e : *list.arr())
        if (e.is_array() && text::alltrim(e.at(1).text()) == code) return static_cast<long>(e.at(2).num().to_int());
    return 0;
}

// The drug mode of the bed on which the working copy stands, for the combinations of the group `ksg` valid
// at `d` (from rule month 202404): 0 unless the group's tags ask for one ("{DRUG_MODE}"); then each pair of a
// service of the bed and a criterion of it (fractions and "supt" criteria left out; a blank of either taken
// too, the pair of two blanks not) under which the group's map has a row valid at `d` gives the mode of its
// service, or without one of its criterion: 1 when any gives 1, else 3, else 2, else 0. The modes are those
// that the current record's block gave; another bed of the stay gives its own block's, and a bed later in
// the file has its lists put right first (each change in the current record's edit log), as its own
// controls will.
long group_drug_mode(Reception& r, dbf::Area* s, int ksg, Date d) {
    using namespace controls;
    if (ksg == 0) return 0;
    const auto group = ksg_group2(fld::text(s, "PURPOSE"), ksg, d);
    if (!group || !has(group->param_ex, "{DRUG_MODE}")) return 0;
    dbf::Area* m = book_area("KSG_MAP");
    if (!m || m->order_count() < 2) return 0;
    const RecordState& st = r.record;
    const std::uint32_t bed = s->recno();
    const bool current = bed == st.recno, later = bed > st.recno;
    const long usl_ok = fld::n(s, "USL_OK");

    std::vector<std::string> services, criteria;
    if (later) {
        for (const Item& it : FSTR2MAS3(r, text::rtrim(fld::text(s, "MEDUS_ID")), static_cast<long>(bed)))
            services.push_back(it.code);
        criteria = FSTR2MAS(r, "CRIT_EX", false, static_cast<long>(bed));
        (void)s->commit();
    } else {
        const std::string list = current && !st.CMEDUS_IDSRC.empty() ? st.CMEDUS_IDSRC : text::rtrim(fld::text(s, "MEDUS_ID"));
        for (const Item& it : FSTR2MAS4(list)) services.push_back(it.code);
        criteria = FSTR2MAS2(fld::text(s, "CRIT_EX"));
    }
    DrugModes modes;
    if (current) modes = {st.AMEDUS_MODE, st.ACRIT_MODE};
    else modes = bed_drug_modes(fld::text(s, "NAT_ADD"), services, criteria, usl_ok, d);

    std::erase_if(services, [](const std::string& c) { return c.empty(); });
    std::erase_if(criteria, [](const std::string& c) {
        return c.empty() || c.rfind("fr", 0) == 0 || c.rfind("supt", 0) == 0;
    });
    services.emplace_back();
    criteria.emplace_back();

    auto width = [m](std::string_view field) {
        const int p = m->field_pos(field);
        return p ? m->structure()[static_cast<std::size_t>(p - 1)].len : std::size_t{0};
    };
    const std::size_t wsvc = width("MEDUS_ID"), wc = width("CRIT_EX");
    const std::string head = str(Num(usl_ok), 1) + str(Num(ksg), 3);
    auto row_key = [](dbf::Area* a) {
        return str(fld::num(a, "USL_OK"), 1) + str(fld::num(a, "KSG_ID"), 3) + fld::text(a, "MEDUS_ID") +
               fld::text(a, "CRIT_EX");
    };
    bool one = false, three = false, two = false;
    for (const std::string& svc : services)
        for (const std::string& crit : criteria) {
            if (svc.empty() && crit.empty()) continue;
            if (!dated_row(m, 2, head + text::padr(svc, wsvc) + text::padr(crit, wc), d, row_key)) continue;
            const long mode = !svc.empty() ? listed_mode(modes.services, svc) : listed_mode(modes.criteria, crit);
            one = one || mode == 1;
            three = three || mode == 3;
            two = two || mode == 2;
        }
    return one ? 1 : three ? 3 : two ? 2 : 0;
}

}  // namespace

namespace {

// The share of a case's paid bed given to the other КСГ beds of its case that state no tariff, and (before
// 202211) written into the tags of the case's dialysis services, when the stay has several КСГ beds or
// dialysis services.
void share_with_case(Reception& r, long pr, const std::string& rule_month) {
    const RecordState& st = r.record;
    const Value& h = st.AHISTORY;
    if (!h.is_array() || h.len() < 17) return;
    const Value beds = h.at(17);
    if (beds.len() <= 1 && st.AUSLDIAL.len() == 0) return;
    dbf::Area* s = ws().area("SRC");
    const Num id = fld::num(s, "ID_SLUCH");
    if (id.is_zero()) return;
    KeepPlace keep(s);
    for (const std::size_t i : controls::ksg_bed_index(beds).of_case(id)) {
        const auto recno = static_cast<std::uint32_t>(beds.at(i).at(2).num().to_int());
        if (recno == st.recno || !s->go(recno)) continue;
        if (fld::num(s, "TARIF").is_zero()) fld::put(s, "PR", Value(Num(pr)));
    }
    if (rule_month < "202211")
        for (const std::size_t i : controls::service_index(st.AUSLDIAL).of_case(id)) {
            const Value svc = st.AUSLDIAL.at(i);
            if (!s->go(static_cast<std::uint32_t>(svc.at(2).num().to_int()))) continue;
            if (s->field_pos("SPEC1_FLD")) fld::put(s, "SPEC1_FLD", Value("{PR=" + std::to_string(pr) + "}"));
        }
    (void)s->commit();
}

}  // namespace

int DEFSIZETAR(Reception& r, const SizeTarArgs& a) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return 0;
    const long model = fld::n(s, "MODEL_ID");
    const Date d = r.record.DDATE_END;
    if ((model >= 1 && model <= 9) || d.empty() || a.stay_type == 0 || fld::n(s, "DETAIL") == 3) return 0;
    if (a.mode == 1 && (fld::num(s, "TARIF").is_zero() || fld::n(s, "HMP_ID") != 0 || r.record.LHMP)) return 0;
    const bool ksg_bed = a.ksg != 0;
    long rslt = a.rslt;
    const std::string rule_month = d.dtos().substr(0, 6);
    if (r.NVID == 2 && fld::n(s, "USL_OK") == 1 && ksg_bed && rslt == 9 && a.cod_prer == 0 && rule_month >= "202211")
        rslt = 1;
    const long over_base = fld::n(s, "OVER_BASE");
    const int code = a.mode == 1 ? 616 : a.mode == 2 ? 2106 : a.mode == 3 ? 2173 : 2174;
    const std::string prefix = a.mode >= 3 ? "запись койки #"_cp + std::to_string(a.recno) + " " +
                                                 text::alltrim(fld::text(s, "GUID1")) + ", "
                                           : std::string();
    // The result in 2 positions, in 3 for a full result code that 2 would turn into asterisks.
    const std::string rc = "Rslt=" + str(Num(rslt), rslt >= -9 && rslt <= 99 ? 2 : 3) + ", Cod_Prer=" +
                           str(Num(a.cod_prer), 2);
    const std::string none_text("не удалось определить код размера тарифа ("_cp);

    std::vector<Combination> rows;
    std::string group;
    if (ksg_bed || a.mode >= 3) {
        rows = combinations(over_base, a.stay_type, a.ksg, d);
        group = ", Ksg=" + str(Num(a.ksg), 3);
    }
    if (rows.empty()) {
        rows = combinations(over_base, a.stay_type, 0, d);
        group = ksg_bed ? " (Ksg=" + str(Num(a.ksg), 3) + ")" : ", Over_Base=" + trimmed(str(Num(over_base), 2));
    }
    if (rows.empty()) {
        error(r, code, none_text + prefix + rc + ", Stac_Id=" + str(Num(a.stay_type), 1) + ", Ksg=" + str(Num(0), 3) +
                           ", Over_Base=" + trimmed(str(Num(over_base), 2)) + ", Date_End=" + d.dtoc() + ")");
        return 0;
    }
    auto first = std::find_if(rows.begin(), rows.end(),
                              [&](const Combination& c) { return c.rslt == rslt && c.cod_prer == a.cod_prer; });
    if (first == rows.end()) {
        error(r, code, none_text + prefix + rc + group + ")");
        return 0;
    }
    // The drug mode: the record's own before rule month 202404, from it the one its group's map gives.
    const long drug = rule_month < "202404"
                          ? static_cast<long>(Num::val(text::alltrim(fld::text(s, "DRUG_MODE"))).to_int())
                          : group_drug_mode(r, s, a.ksg, d);
    const long paid = rslt != 0 ? 0 : a.mode == 1 ? fld::n(s, "KSG_OPLAT") : a.paid_bed;
    const std::string crit = fld::text(s, "CRIT_EX");
    std::vector<long> codes;
    for (auto it = first; it != rows.end(); ++it) {
        if (it->rslt != rslt || it->cod_prer != a.cod_prer) continue;
        auto sh = share_of(it->sizetar, d);
        if (!sh || sh->day1 > a.bed_days || (sh->day2 != 0 && a.bed_days > sh->day2)) continue;
        const std::string& p = it->param;
        if (!p.empty()) {
            if (auto dm = tag_number(p, "DRUG_MODE"); dm && *dm != drug) continue;
            if (auto ko = tag_number(p, "KSG_OPLAT"); ko && paid != (*ko == 1 ? 1 : 2)) continue;
            const bool has_sh = crit.find("sh9003") != std::string::npos;
            if (p.find("{-sh9003}") != std::string::npos) {
                if (has_sh) continue;
            } else if (p.find("{sh9003}") != std::string::npos && !has_sh) {
                continue;
            }
        }
        if (std::find(codes.begin(), codes.end(), it->sizetar) == codes.end()) codes.push_back(it->sizetar);
    }
    if (codes.size() > 1) {
        std::string list;
        for (auto c : codes) list += (list.empty() ? "" : std::string(" или "_cp)) + std::to_string(c);
        error(r, code, "неоднозначный выбор кода размера тарифа ("_cp + prefix + "SizeTar_Id м.б. "_cp + list + ", " +
                           rc + group + ")");
        return 0;
    }
    if (codes.empty()) {
        error(r, code, none_text + prefix + rc + group + ", Bed=" + str(Num(a.bed_days), 6) +
                           ", Drug_Mode=" + str(Num(drug), 1) + ", Ksg_Oplat=" + str(Num(paid), 1) +
                           ", Crit_Ex=" + trimmed(crit) + ", Medus_Id=" + trimmed(fld::text(s, "MEDUS_ID")) + ")");
        return 0;
    }
    const long pr = share_of(codes[0], d)->pr;
    fld::put(s, "SIZETAR_ID", Value(Num(codes[0])));
    if (a.mode == 1) {
        fld::put(s, "PR", Value(Num(pr)));
        if (ksg_bed) share_with_case(r, pr, rule_month);
    }
    return static_cast<int>(pr);
}

namespace {

// The base rate row of `KSG_BS` for a stay type and speciality: {BS, NFZ, KOEF_PRI, DATE_BEG}.
std::optional<std::pair<std::array<Num, 3>, Date>> base_rate(int stay, long spec, Date date) {
    dbf::Area* b = ws().area("KSG_BS");
    if (!b) return std::nullopt;
    const std::uint32_t at = controls::dated_row(
        b, 1, str(Num(stay), 2) + str(Num(spec), 4), date,
        [](dbf::Area* a) { return str(fld::num(a, "STAC_ID"), 2) + str(fld::num(a, "COD_SPEC"), 4); });
    if (!at) return std::nullopt;
    KeepPlace keep(b);
    b->go(at);
    return std::make_pair(std::array<Num, 3>{fld::num(b, "BS"), fld::num(b, "NFZ"), fld::num(b, "KOEF_PRI")},
                          fld::date(b, "DATE_BEG"));
}

}  // namespace

void ksg_speciality(Reception& r, int stay_type) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const std::string key = str(fld::num(s, "COD_SPEC"), 4) + str(Num(stay_type), 2);
    auto row = month_keyed(ws().area("KSG_SPC"), 1, key, r.record.DDATE_END,
                           [](dbf::Area* b) { return str(fld::num(b, "COD_SPEC"), 4) + str(fld::num(b, "STAC_ID"), 2); },
                           "DATE_BEG");
    if (!row) error(r, 611, "");
}

void PHMPTARIF(Reception& r, int stay_type) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const long lpu = r.CYEARMONTH < "202301" ? fld::n(s, "COD_LPU") : 0;
    auto row = month_keyed(ws().area("HMP_TAR"), 1,
                           str(Num(fld::n(s, "HMP_ID")), 4) + str(Num(lpu), 4) + str(Num(stay_type), 2), r.record.DDATE_END,
                           [](dbf::Area* b) {
                               return str(fld::num(b, "HMP_ID"), 4) + str(fld::num(b, "COD_LPU"), 4) +
                                      str(fld::num(b, "STAC_ID"), 2);
                           });
    const Num tarif = fld::num(s, "TARIF");
    const std::string t_text = trimmed(fstr(s, "TARIF"));
    if (!row) {
        error(r, r.CYEARMONTH < "202401" ? 1645 : 2034, "(TARIF=" + t_text + ")");
    } else if (tarif.is_zero()) {
        error(r, 1640, "(TARIF=" + t_text + ", д.б. "_cp + money(row->tarif) + ")");
    } else if (tarif != row->tarif) {
        error(r, 542, "(TARIF=" + t_text + ", д.б. "_cp + money(row->tarif) + ")");
    } else {
        fld::put(s, "DATE_TAR", Value(row->begin));
        fld::put(s, "PR", Value(Num(100)));
    }
}

std::array<Num, 3> FTARIFKSG2(int stay_type, Date date) {
    dbf::Area* s = ws().area("SRC");
    if (s && !s->eof())
        if (auto own = base_rate(stay_type, fld::n(s, "COD_SPEC"), date)) return own->first;
    if (auto general = base_rate(stay_type, 0, date)) return general->first;
    return {};
}

void PKSGTARIF(Reception& r, int stay_type) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const Num tarif = fld::num(s, "TARIF");
    const bool dial = r.record.LDIALKSG;
    const std::string head = "(Tarif=" + money(tarif);
    if (tarif.is_zero()) {
        // An unpaid bed of an inpatient file carries no rate: nothing to compare.
        if (r.NVID == 1 || fld::n(s, "KSG_OPLAT") != 0 || dial) error(r, dial ? 1902 : 1793, head + ")");
        return;
    }
    if (r.NVID == 2 && fld::n(s, "KSG_OPLAT") == 0 && !dial) {
        error(r, 1647, head + ")");
        return;
    }
    auto rate = base_rate(stay_type, dial ? fld::n(s, "COD_SPEC") : 0, r.record.DDATE_END);
    if (!rate) {
        error(r, 635, "");
    } else if (rate->first[0] != tarif) {
        error(r, dial ? 1903 : 1823, head + ", д.б. "_cp + money(rate->first[0]) + ")");
    } else {
        fld::put(s, "DATE_TAR", Value(rate->second));
        if (dial) fld::put(s, "PR", Value(Num(100)));
    }
}

void PDOPTARIF(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const Num dop = fld::num(s, "TARIF_DOP");
    const std::string dop_text = money(dop);
    const bool applies = fld::n(s, "DETAIL") == 3 && fld::n(s, "DIAL") == 1 &&
                         (fld::n(s, "USL_OK") == 2 || fld::n(s, "PLACE") == 1) && !r.LMTR;
    if (!applies) {
        if (!dop.is_zero()) error(r, 1424, "(TARIF_DOP=" + dop_text + ")");
        return;
    }
    auto row = month_keyed(ws().area("DTAR"), 1, str(fld::num(s, "COD_LPU"), 4) + str(fld::num(s, "COD_SPEC"), 4),
                           r.record.DDATE_END, [](dbf::Area* b) {
                               return str(fld::num(b, "COD_LPU"), 4) + str(fld::num(b, "COD_SPEC"), 4);
                           });
    if (!row) {
        if (!dop.is_zero()) error(r, 1649, "(TARIF_DOP=" + dop_text + ")");
        return;
    }
    if (dop.is_zero()) {
        error(r, 1648, "");
        return;
    }
    fld::put(s, "DATE_TAR_D", Value(row->begin));
    if (dop != row->tarif) error(r, 652, "(TARIF_DOP=" + dop_text + ", д.б. "_cp + money(row->tarif) + ")");
}

void PSUMUSLDIAL(Reception&) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    const Num gosp = fld::num(s, "ID_GOSPIT"), sluch = fld::num(s, "ID_SLUCH");
    const std::string guid2 = fld::text(s, "GUID2");
    const bool by_gosp = !gosp.is_zero();
    if (!by_gosp && trimmed(guid2).empty()) return;
    Num s1, s2;
    {
        KeepPlace keep(s);
        auto add = [&] {
            if (fld::n(s, "DETAIL") != 3) return;
            Num days = fld::num(s, "BED_DAY");
            s1 += dialysis_tariff(s) * days;
            Num dop = fld::num(s, "TARIF_DOP");
            if (!dop.is_zero()) s2 += dop * days;
        };
        // The case's records lie together in the order of hospitalisation, case and GUID2 that the sums
        // phase has attached first; without it every record is looked at.
        static const std::string case_order = "STR(ID_GOSPIT)+STR(ID_SLUCH)+GUID2";
        if (s->order_count() >= 1 && text::upper(s->order_key(1)).rfind(case_order, 0) == 0) {
            static const expr::Expr by_case = expr::Expr::compile("STR(SRC->ID_GOSPIT)+STR(SRC->ID_SLUCH)");
            static const expr::Expr by_guid2 =
                expr::Expr::compile("STR(SRC->ID_GOSPIT)+STR(SRC->ID_SLUCH)+SRC->GUID2");
            const expr::Expr& prefix = by_gosp ? by_case : by_guid2;
            const std::string key = prefix.eval(&ws()).text();
            s->set_order(1);
            for (bool more = s->seek(Value(key)); more && !s->eof(); more = s->skip()) {
                if (prefix.eval(&ws()).text() != key) break;
                add();
            }
        } else {
            s->set_order(0);
            for (bool more = s->top(); more; more = s->skip()) {
                if (fld::num(s, "ID_GOSPIT") != gosp || fld::num(s, "ID_SLUCH") != sluch) continue;
                if (!by_gosp && fld::text(s, "GUID2") != guid2) continue;
                add();
            }
        }
    }
    const bool unpaid = fld::n(s, "DELETED") == 3;
    if (!s1.is_zero()) {
        fld::put(s, "SUMD1_T", Value(Num(1)));
        fld::put(s, "SUMD1_V", Value(s1, 2));
        if (!unpaid) fld::put(s, "SUMD1_P", Value(s1, 2));
    }
    if (!s2.is_zero()) {
        fld::put(s, "SUMD2_T", Value(Num(2)));
        fld::put(s, "SUMD2_V", Value(s2, 2));
        if (!unpaid) fld::put(s, "SUMD2_P", Value(s2, 2));
    }
}

Num FDEFZ_SL(const std::string& list, int rule) {
    dbf::Area* k = ws().area("KOEF");
    if (!k || k->order_count() < 2) return Num(0);
    KeepPlace keep(k);
    k->set_order(2);
    Num sum;
    std::size_t from = 0;
    while (from <= list.size()) {
        std::size_t to = list.find('_', from);
        if (to == std::string::npos) to = list.size();
        std::string item;
        for (char c : list.substr(from, to - from))
            if (c != ' ') item += c;
        from = to + 1;
        if (item.empty()) continue;
        const auto tilde = item.find('~');
        const std::string code = item.substr(0, tilde);
        const Num value = tilde == std::string::npos ? Num(1) : Num::val(item.substr(tilde + 1));
        if (k->seek(Value(str(Num::val(code), 4))) && fld::n(k, "TYP2") == rule) sum += value;
    }
    return sum;
}

namespace {

// The fields of the record that its pricing reads and writes.
constexpr const char* kPriceNames[] = {
    "BED_DAY", "COD_SPEC", "DATE_TAR_D", "DELETED", "DETAIL", "DISP_TYP", "DZP", "IT_SL", "KOEFD", "KOEFF", "KOEF_U",
    "KOEF_UP", "KSG", "KZ", "MODEL_ID", "OVER_BASE", "PLACE", "PR", "SL_KOEF", "SPEC1_V", "SUMD1_P", "SUMD1_T",
    "SUMD1_V", "SUMD2_P", "SUMD2_T", "SUMD2_V", "SUMMA", "SUMP", "SUMV", "SUM_K", "TAR1_D", "TAR1_S", "TAR1_V",
    "TAR2_D", "TAR2_S", "TAR2_V", "TARIF", "TARIF_DOP", "UET",
};
using PriceFields = RowFields<kPriceNames>;

// Zero's text in a number field of width `len` and `dec` decimals.
const std::string& zero_text(int len, int dec) {
    static std::map<std::pair<int, int>, std::string> zeros;  // by width and decimals
    static std::array<const std::string*, 32 * 16> known{};   // the same for the usual widths
    const bool usual = len >= 0 && len < 32 && dec >= 0 && dec < 16;
    const std::string*& k = known[usual ? static_cast<std::size_t>(len * 16 + dec) : 0];
    if (usual && k) return *k;
    auto it = zeros.find({len, dec});
    if (it == zeros.end()) it = zeros.emplace(std::make_pair(len, dec), str(Num(0), len, dec)).first;
    if (usual) k = &it->second;
    return it->second;
}

// Whether a number field surely takes `x` without asterisks: its whole part, rounded up, leaves room for
// the sign within the field's width. False for fields of unusual widths.
bool surely_takes(const dbf::FieldInfo& f, Num x) {
    if ((f.type != 'N' && f.type != 'F') || f.dec < 0 || f.dec > 10 || (f.dec > 0 && f.dec >= f.len - 1)) return false;
    const int whole = f.len - f.dec - (f.dec > 0 ? 1 : 0) - 1;  // digits of the whole part, a sign beside
    if (whole < 1 || whole > 20) return false;
    static constexpr auto kLimits = [] {  // by digits of the whole part: the largest such mantissa, plus one
        std::array<__int128, 21> l{};
        __int128 p = 1;
        for (std::size_t i = 0; i < l.size(); ++i, p *= 10) l[i] = (p - 1) * Num::kOne;
        return l;
    }();
    const __int128 limit = kLimits[static_cast<std::size_t>(whole)];
    const __int128 m = x.mantissa();
    return (m < 0 ? -m : m) < limit;
}

// The zeros that `PCALSUMSRC` puts into the sums of the current row before it prices it. Most of those sums
// get their value right after, so a zero that no write or check can refuse (a number field of an exclusive,
// writable table, zero fitting its width) is held back: a value written into the field later takes its
// place, and the zeros still held are written when the pricing ends or hands the row to another routine.
// The row comes out as if every zero had been written first; a value that may not fit its field has its
// zero written first, so its refusal leaves zero as before.
class Zeros {
public:
    explicit Zeros(PriceFields& F) : F_(F) {}
    ~Zeros() { write(); }
    Zeros(const Zeros&) = delete;
    Zeros& operator=(const Zeros&) = delete;

    // Puts zero into a field, as `fld::put` does; a field that holds zero's text already is left as it is
    // (the write would change nothing and can fail no check).
    void put_zero(PriceFields::Name name) {
        const int pos = F_.pos(name);
        if (!pos) return;
        dbf::Area* s = F_.area();
        const dbf::FieldInfo& f = s->structure()[static_cast<std::size_t>(pos - 1)];
        if ((f.type == 'N' || f.type == 'F') && s->table().exclusive()) {
            const std::string& zero = zero_text(f.len, f.dec);
            // A zero too wide for its field is asterisks only.
            if (zero.empty() || zero[0] != '*') {
                const std::string_view now = s->bytes(pos);
                if (now.size() == zero.size() &&
                    (now.size() <= 24 ? dbf::same_short(now.data(), zero.data(), now.size()) : now == zero))
                    return;
                if (!s->table().readonly()) {
                    held_ |= bit(name);
                    return;
                }
            }
        }
        (void)s->put(pos, Value(Num(0)));
    }
    // Puts a number into a field (a failed write is told by the error channel).
    void put(PriceFields::Name name, const Value& v) {
        if (held_ & bit(name)) {
            const dbf::FieldInfo& f = F_.area()->structure()[static_cast<std::size_t>(F_.pos(name) - 1)];
            if (!(v.is_number() && surely_takes(f, v.num()))) (void)F_.area()->put(F_.pos(name), Value(Num(0)));
            held_ &= ~bit(name);
        }
        (void)F_.put(name, v);
    }
    // The number in a field, as the row would hold it with its zero written.
    Num num(PriceFields::Name name) { return held_ & bit(name) ? Num() : F_.num(name); }
    // Writes the zeros held back.
    void write() {
        for (std::size_t i = 0; held_ != 0; ++i, held_ >>= 1)
            if (held_ & 1) (void)F_.area()->put(F_.pos_at(i), Value(Num(0)));
    }

private:
    static std::uint64_t bit(PriceFields::Name name) { return std::uint64_t{1} << name.i; }
    PriceFields& F_;
    std::uint64_t held_ = 0;  // by listed field
};
static_assert(PriceFields::kCount <= 64);

}  // namespace

void PCALSUMSRC(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s || s->eof()) return;
    static PriceFields F;
    F.on(s);
    Zeros zeros(F);
    // A failed write is told by the error channel.
    auto put = [&](PriceFields::Name f, const Value& v) { zeros.put(f, v); };
    using P = PriceFields::Name;
    for (P f : {P("SUMMA"), P("SUM_K"), P("SUMV"), P("SUMD1_T"), P("SUMD1_V"), P("SUMD1_P"), P("SUMD2_T"), P("SUMD2_V"),
                P("SUMD2_P"), P("TAR1_S"), P("TAR2_S")})
        zeros.put_zero(f);
    // Another routine that works on the row finds it with its zeros.
    auto dialysis_sums = [&] {
        zeros.write();
        PSUMUSLDIAL(r);
    };
    const Num T = F.num("TARIF");
    const int cod_spec = static_cast<int>(F.n("COD_SPEC"));
    const bool dial_spec = spec_has_tag(r, cod_spec, "{DIAL");
    if (T.is_zero() && !dial_spec) return;

    const long detail = F.n("DETAIL"), place = F.n("PLACE"), model = F.n("MODEL_ID");
    const bool dial_service = detail == 3;
    const bool ksg_record = (r.NVID == 1 || r.NVID == 2) && !T.is_zero() && F.n("KSG") != 0 && !dial_service;
    Num m(1), Z, I;
    if (ksg_record) {
        m = F.num("KOEFF") * F.num("KOEFD");
        if (model >= 10) I = F.num("IT_SL");
        // From model 11 the supportive part of the КСЛП (rule 25, or from 202411 rule 27 when rule 25 has
        // none) is paid outside the differentiation factor.
        if (model >= 11 && !I.is_zero()) {
            const std::string list(F.text("SL_KOEF"));
            Z = FDEFZ_SL(list, 25);
            if (Z.is_zero() && r.CYEARMONTH >= "202411") Z = FDEFZ_SL(list, 27);
            I -= Z;
        }
    }
    if (r.NVID == 1 && F.n("DISP_TYP") != 0 && F.num("KOEFF") > Num(1)) m = F.num("KOEFF");

    auto put_sums = [&](Num summa, Num sum_k) {
        put("SUMMA", Value(summa, 2));
        put("SUM_K", Value(sum_k, 2));
    };
    // The КСГ formula with share `PR`; only models 10 and above are priced by it.
    auto ksg_formula = [&]() {
        if (model < 10) return;
        const Num share = F.num("PR") / Num(100), kz = F.num("KZ"), dzp = F.num("DZP"),
                  koefd = F.num("KOEFD"), up = F.num("KOEF_UP"), u = F.num("KOEF_U");
        Num summa = round2(T * kz * share);
        Num sum_k = dzp.is_zero()
                        ? round2((T * koefd * (kz * up * u + I) + T * Z) * share)
                        : round2((T * kz * (Num(1) - dzp + dzp * up * u * koefd) + T * koefd * I + T * Z) * share);
        put_sums(summa, sum_k);
    };

    if (dial_service) {
        Num t = dialysis_tariff(s);
        Num sum = t * F.num("BED_DAY");
        put_sums(sum, sum);
        put("SUMD1_T", Value(Num(1)));
        put("SUMD1_V", Value(sum, 2));
        const bool unpaid = F.n("DELETED") == 3;
        if (!unpaid) put("SUMD1_P", Value(sum, 2));
        if (!F.date("DATE_TAR_D").empty()) {
            Num d2 = F.num("TARIF_DOP") * F.num("BED_DAY");
            put("SUMD2_T", Value(Num(2)));
            put("SUMD2_V", Value(d2, 2));
            if (!unpaid) put("SUMD2_P", Value(d2, 2));
        }
        return;
    }

    const bool tar1 = !F.date("TAR1_D").empty(), tar2 = !F.date("TAR2_D").empty();
    if (r.NVID == 1) {
        if (place != 6) {
            if (!T.is_zero()) {
                if (place == 7) {
                    Num v = round2(T * F.num("UET"));
                    put_sums(v, v);
                } else {
                    put_sums(T, m > Num(1) ? round2(T * m) : T);
                }
            }
            if (dial_spec) dialysis_sums();
        } else {
            if (!T.is_zero()) {
                long ob = F.n("OVER_BASE");
                if (ob == 9 || ob == 10 || ob == 12) put_sums(T, T);
                else ksg_formula();
            }
            if (dial_spec || F.n("SPEC1_V") != 0) dialysis_sums();
        }
        if (tar1)
            put("TAR1_S", Value(place == 7 ? round2(F.num("TAR1_V") * F.num("UET")) : F.num("TAR1_V"), 2));
    } else if (r.NVID == 2) {
        if (!T.is_zero()) {
            if (F.n("KSG") == 0) {
                Num v = round2(T * F.num("PR") / Num(100));
                put_sums(v, v);
            } else {
                ksg_formula();
            }
            if (tar1) put("TAR1_S", Value(F.num("TAR1_V"), 2));
            if (tar2) put("TAR2_S", Value(F.num("TAR2_V"), 2));
            if (F.n("SPEC1_V") != 0) dialysis_sums();
        } else if (dial_spec) {
            dialysis_sums();
        }
    } else if (r.NVID == 3 || !T.is_zero()) {
        put_sums(T, T);
    }

    Num sumv = zeros.num("SUM_K");
    if (!zeros.num("SUMD1_V").is_zero()) sumv += zeros.num("SUMD1_V") + zeros.num("SUMD2_V");
    if (tar1) sumv += zeros.num("TAR1_S");
    if (tar2) sumv += zeros.num("TAR2_S");
    put("SUMV", Value(sumv, 2));
    if (F.n("DELETED") != 3) put("SUMP", Value(sumv, 2));
}

std::vector<Num> split_kopecks(Num total, std::size_t n) {
    std::vector<Num> out;
    if (n == 0) return out;
    const Num cents = total * Num(100), count(static_cast<long>(n));
    const Num q = (cents / count).trunc();
    const long rest = static_cast<long>((cents - q * count).round(0).to_int());
    for (std::size_t i = 0; i < n; ++i)
        out.push_back((static_cast<long>(i) < rest ? q + Num(1) : q) / Num(100));
    return out;
}

namespace {

// A record of the sums phase, read once. A million-record file keeps a million of these at once, so
// they are kept small: the keys live in one block of the list, and the level is one of the few
// distinct levels of the file.
struct CaseRec {
    std::uint32_t recno = 0;
    std::uint32_t lvl = 0;  // the level's place among the list's distinct levels
    // The key of order 1 of the sums phase: ID_GOSPIT and ID_SLUCH as STR, GUID2, `own`, GUID1.
    std::size_t key_at = 0;
    std::uint16_t key_len = 0, guid2_at = 0, guid2_len = 0, own_len = 0;
    Num gosp, sluch;
    Num sumv, tar1_s;
    std::int32_t tar1_t = 0, obr_vis = 0, detail = 0, deleted = 0;
    bool tarif = false;
    bool vipis_2022h2 = false;  // discharged in the second half of 2022
};

// The records of the sums phase in its key order (records of one key in record order); the records stay
// where they were read and only their places are sorted.
class CaseList {
public:
    std::size_t size() const { return order_.size(); }
    const CaseRec& operator[](std::size_t i) const { return recs_[order_[i]]; }
    std::string_view key(const CaseRec& c) const { return std::string_view(keys_).substr(c.key_at, c.key_len); }
    std::string_view guid2(const CaseRec& c) const { return key(c).substr(c.guid2_at, c.guid2_len); }
    // GUID3 for a high-tech dialysis service record, else GUID1.
    std::string_view own(const CaseRec& c) const { return key(c).substr(c.guid2_at + c.guid2_len, c.own_len); }
    const Value& lvl(const CaseRec& c) const { return lvls_[c.lvl]; }

private:
    friend class CaseGather;
    std::vector<CaseRec> recs_;
    std::vector<std::uint32_t> order_;
    std::string keys_;
    std::vector<Value> lvls_;
};

// The fields of the working copy's record that the case sums read, found once per layout; the walk that
// gathers the case records stands each record in them (see `CaseGather`).
constexpr const char* kCaseNames[] = {"DATE_VIPIS", "DELETED", "DETAIL", "DISP_TYP", "GUID1", "GUID2",
                                      "GUID3",      "HMP_ID",  "ID_GOSPIT", "ID_SLUCH", "LVL", "OBR_VIS",
                                      "PLACE",      "SUMV",    "TAR1_S",  "TAR1_T",   "TARIF"};
using CaseFields = RowFields<kCaseNames>;
CaseFields& case_fields() {
    static CaseFields f;
    return f;
}

// `fstr` of a listed field: a number field whose bytes already are their STR text gives them as they are.
std::string fstr(CaseFields& F, CaseFields::Name name) {
    if (const int p = F.pos(name)) {
        const dbf::FieldInfo& f = F.area()->structure()[static_cast<std::size_t>(p - 1)];
        if (f.type == 'N' || f.type == 'F') {
            const std::string_view raw = F.area()->bytes(p);
            return is_str_text(raw, f.dec) ? std::string(raw) : str(F.num(name), f.len, f.dec);
        }
    }
    return str(Num(0), 1);
}

// The records of the working copy that pass each of `keeps`, in the key order of the sums phase: one list
// per keep. Each record is taken where it stands, by a walk of its own (`case_records`) or by the sums
// pass as it leaves the record.
class CaseGather {
public:
    CaseGather(dbf::Area* s, std::vector<std::function<bool()>> keeps)
        : s_(s), keeps_(std::move(keeps)), lists_(keeps_.size()), lvl_ats_(keeps_.size()), last_lvls_(keeps_.size()) {
        for (CaseList& out : lists_) out.recs_.reserve(s->reccount());  // pages never written are never taken
    }

    // The current record of the working copy, into each list whose keep it passes; true when it went into
    // one.
    bool take() {
        CaseFields& F = case_fields();
        F.on(s_);
        bool taken = false;
        for (std::size_t l = 0; l < keeps_.size(); ++l) {
            if (!keeps_[l]()) continue;
            taken = true;
            CaseList& out = lists_[l];
            auto& recs = out.recs_;
            auto& lvl_at = lvl_ats_[l];
            CaseRec c;
            c.recno = s_->recno();
            c.gosp = F.num("ID_GOSPIT");
            c.sluch = F.num("ID_SLUCH");
            const std::string_view guid2 = F.text("GUID2");
            c.detail = static_cast<std::int32_t>(F.n("DETAIL"));
            const std::string_view own = F.n("HMP_ID") != 0 && c.detail == 3 ? F.text("GUID3") : F.text("GUID1");
            const std::string head = fstr(F, "ID_GOSPIT") + fstr(F, "ID_SLUCH");
            c.key_at = out.keys_.size();
            c.guid2_at = static_cast<std::uint16_t>(head.size());
            c.guid2_len = static_cast<std::uint16_t>(guid2.size());
            c.own_len = static_cast<std::uint16_t>(own.size());
            out.keys_ += head;
            out.keys_ += guid2;
            out.keys_ += own;
            out.keys_ += F.text("GUID1");
            c.key_len = static_cast<std::uint16_t>(out.keys_.size() - c.key_at);
            // The keys of a file are about one length: room for all of them at once, so the block never
            // grows by doubling.
            if (recs.empty()) out.keys_.reserve(static_cast<std::size_t>(c.key_len + 8) * s_->reccount());
            c.sumv = F.num("SUMV");
            c.tar1_s = F.num("TAR1_S");
            c.tar1_t = static_cast<std::int32_t>(F.n("TAR1_T"));
            c.obr_vis = static_cast<std::int32_t>(F.n("OBR_VIS"));
            c.deleted = static_cast<std::int32_t>(F.n("DELETED"));
            c.tarif = !F.num("TARIF").is_zero();
            LastLvl& last = last_lvls_[l];
            const std::string_view lvl_raw = F.pos("LVL") ? s_->bytes(F.pos("LVL")) : std::string_view();
            if (!last.known || last.raw != lvl_raw) {
                Value lvl = F.get("LVL");
                std::string lvl_key = lvl.type_letter() + lvl.display();
                auto [it, fresh] = lvl_at.try_emplace(std::move(lvl_key), static_cast<std::uint32_t>(out.lvls_.size()));
                if (fresh) out.lvls_.push_back(std::move(lvl));
                last.known = true;
                last.raw.assign(lvl_raw);
                last.at = it->second;
            }
            c.lvl = last.at;
            c.vipis_2022h2 = in_second_half_2022(F.date("DATE_VIPIS"));
            recs.push_back(c);
        }
        return taken;
    }

    // The lists in key order (records of one key in the order they were taken).
    std::vector<CaseList> lists() && {
        for (CaseList& out : lists_) {
            auto& recs = out.recs_;
            out.order_.resize(recs.size());
            for (std::size_t i = 0; i < recs.size(); ++i) out.order_[i] = static_cast<std::uint32_t>(i);
            std::stable_sort(out.order_.begin(), out.order_.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return out.key(recs[a]) < out.key(recs[b]); });
        }
        return std::move(lists_);
    }

private:
    dbf::Area* s_;
    std::vector<std::function<bool()>> keeps_;
    std::vector<CaseList> lists_;
    // A level's type and text to its place, per list; and the bytes of the level read last with its place
    // (the level is a function of its field's bytes).
    std::vector<std::map<std::string, std::uint32_t>> lvl_ats_;
    struct LastLvl {
        bool known = false;
        std::string raw;
        std::uint32_t at = 0;
    };
    std::vector<LastLvl> last_lvls_;
};

// The lists of `CaseGather` from one walk of the working copy in record order.
std::vector<CaseList> case_records(dbf::Area* s, std::vector<std::function<bool()>> keeps) {
    CaseGather gather(s, std::move(keeps));
    KeepPlace place(s);
    s->set_order(0);
    for (bool more = s->top(); more; more = s->skip()) gather.take();
    return std::move(gather).lists();
}

// Which records each case sum takes. Neither writes a field the other's records are chosen or read by:
// the outpatient cases are the records off place 6, the stays of an outpatient file those at place 6.
std::function<bool()> zak_records(const Reception& r, dbf::Area* s) {
    const bool outpatient = r.NVID == 1, v1 = r.variant("1");
    return [=] {
        CaseFields& F = case_fields();
        F.on(s);
        if (outpatient && F.n("PLACE") != 6) return false;
        return !(v1 && F.n("DELETED") == 5);
    };
}
std::function<bool()> zak2_records(const Reception& r, dbf::Area* s) {
    const bool v1 = r.variant("1");
    return [=] {
        CaseFields& F = case_fields();
        F.on(s);
        if (F.n("PLACE") == 6 || F.n("DISP_TYP") != 0) return false;
        if (v1 && F.n("DELETED") == 5) return false;
        // From hospitalisation 0, case 0 and GUID2 "0" on: records with an empty GUID2 are passed over.
        if (F.num("ID_GOSPIT").is_zero() && F.num("ID_SLUCH").is_zero() && F.text("GUID2") < "0") return false;
        return true;
    };
}

void sum_stays(dbf::Area* s, const CaseList& recs);
void sum_outpatient_cases(dbf::Area* s, const CaseList& recs);

}  // namespace

void PSUMZAK(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s) return;
    sum_stays(s, case_records(s, {zak_records(r, s)})[0]);
}

namespace {

void sum_stays(dbf::Area* s, const CaseList& recs) {
    ProgressWindow win("Вычисление SumZak в госпитализациях"_cp, static_cast<long long>(recs.size()));
    std::map<std::string, Num> zak;
    std::map<Num, Num> gosp;
    auto group_of = [&](const CaseRec& c) {
        return c.sluch.is_zero() ? "x" + str(c.gosp, 20) + std::string(recs.own(c)) : "s" + str(c.gosp, 20) + str(c.sluch, 20);
    };
    std::map<std::string, Value> lvl;  // the level of the last tariffed case record of a group
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const CaseRec& c = recs[i];
        zak[group_of(c)] += c.sumv;
        gosp[c.gosp] += c.sumv;
        if (c.tarif && c.detail == 0) lvl[group_of(c)] = recs.lvl(c);
    }
    KeepPlace place(s);
    long long done = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const CaseRec& c = recs[i];
        win.set(++done);
        s->go(c.recno);
        fld::put(s, "SUMZAK", Value(zak[group_of(c)], 2));
        fld::put(s, "SUMGOSP", Value(gosp[c.gosp], 2));
        if (!c.vipis_2022h2 && (!c.tarif || c.detail != 0)) {
            auto it = lvl.find(group_of(c));
            Value v = it != lvl.end() ? it->second : Value();
            if (v.is_nil()) v = fld::get(s, "LVL").is_number() ? Value(Num(0)) : Value("");
            fld::put(s, "LVL", v);
        }
    }
    (void)s->commit();  // a failed write of the working copy is told by the error channel
}

}  // namespace

void PSUMZAK2(Reception& r) {
    dbf::Area* s = ws().area("SRC");
    if (!s) return;
    sum_outpatient_cases(s, case_records(s, {zak2_records(r, s)})[0]);
}

namespace {

void sum_outpatient_cases(dbf::Area* s, const CaseList& recs) {
    const bool has_t2 = s->field_pos("TAR1_T2") != 0;
    ProgressWindow win("Вычисление SumZak в обращениях"_cp, static_cast<long long>(recs.size()));
    KeepPlace place(s);
    for (std::size_t b = 0; b < recs.size();) {
        win.set(static_cast<long long>(b + 1));
        std::size_t e = b;
        while (e < recs.size() && recs.guid2(recs[e]) == recs.guid2(recs[b])) ++e;
        Num sum, tar1;
        long last_t = 0;
        std::vector<std::size_t> visits;
        for (std::size_t i = b; i < e; ++i) {
            sum += recs[i].sumv;
            if (recs[i].tar1_t != 0) {
                tar1 += recs[i].tar1_s;
                last_t = recs[i].tar1_t;
            }
            if (recs[i].obr_vis == 2) visits.push_back(i);
        }
        if (sum > Num(0)) {
            for (std::size_t i = b; i < e; ++i) {
                s->go(recs[i].recno);
                fld::put(s, "SUMZAK", Value(sum, 2));
            }
            auto parts = split_kopecks(sum, visits.size());
            auto parts_t = split_kopecks(tar1, visits.size());
            for (std::size_t k = 0; k < visits.size(); ++k) {
                const CaseRec& c = recs[visits[k]];
                s->go(c.recno);
                fld::put(s, "SUMV2", Value(parts[k], 2));
                if (c.deleted != 3) fld::put(s, "SUMP2", Value(parts[k], 2));
                if (has_t2) fld::put(s, "TAR1_S2", Value(parts_t[k], 2));
            }
            if (has_t2)
                for (std::size_t i = b; i < e; ++i) {
                    s->go(recs[i].recno);
                    fld::put(s, "TAR1_T2", Value(Num(last_t)));
                }
        }
        b = e;
    }
    (void)s->commit();  // a failed write of the working copy is told by the error channel
}

}  // namespace

struct CaseSums::Impl {
    dbf::Area* s = nullptr;
    int nvid = 0;
    std::optional<CaseGather> gather;
};

CaseSums::CaseSums(Reception& r) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.s = ws().area("SRC");
    m.nvid = r.NVID;
    if (!m.s) return;
    // One gathering serves both sums of an outpatient file: their records are apart (see `zak_records`).
    using Keeps = std::vector<std::function<bool()>>;
    if (r.NVID == 1) m.gather.emplace(m.s, Keeps{zak2_records(r, m.s), zak_records(r, m.s)});
    else if (r.NVID == 2) m.gather.emplace(m.s, Keeps{zak_records(r, m.s)});
}

CaseSums::~CaseSums() = default;

bool CaseSums::take() { return impl_->gather && impl_->gather->take(); }

void CaseSums::write() {
    Impl& m = *impl_;
    if (!m.gather) return;
    std::vector<CaseList> lists = std::move(*m.gather).lists();
    m.gather.reset();
    if (m.nvid == 1) {
        sum_outpatient_cases(m.s, lists[0]);
        sum_stays(m.s, lists[1]);
    } else {
        sum_stays(m.s, lists[0]);
    }
}

void case_sums(Reception& r) {
    CaseSums sums(r);
    if (dbf::Area* s = ws().area("SRC")) {
        KeepPlace place(s);
        s->set_order(0);
        for (bool more = s->top(); more; more = s->skip()) sums.take();
    }
    sums.write();
}

}  // namespace tarvel::intake
