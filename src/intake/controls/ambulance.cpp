#include "intake/controls/ambulance.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// The ambulance crew's profile valid at `DATE_END`: its name and tags, errors 770, 769 and 864.
void crew_profile(Reception& r, RecordState& s) {
    const long sp = n("SP_SPEC");
    if (sp == 0) {
        err(r, 770);
        return;
    }
    s.crew_name = text::alltrim(str(Num(sp), 2));
    const Date end = d("DATE_END");
    dbf::Area* a = book_area("SP_SPEC");
    if (end.empty() || !a) return;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    if (!a->seek(Value(str(Num(sp), 2) + end.dtos().substr(0, 6)), true)) a->skip(-1);
    if (a->eof() || get(a, "ID").num() != Num(sp)) {
        err(r, 769);
    } else {
        const Date beg = get(a, "DATE_BEG").date(), stop = get(a, "DATE_END").date();
        const std::string name = text::rtrim(get(a, "NAME").text());
        const std::string tags = text::alltrim(get(a, "PARAM_EX").text());
        const std::string specialty_tags = s.CPARAM_EX;
        s.crew_name = name;
        s.CPARAM_EX += tags;
        if (beg.empty() || beg > end || (!stop.empty() && end > stop)) {
            err(r, 769, cp("(д/нач.действия ") + beg.dtoc() +
                            (stop.empty() ? std::string() : cp(", д/оконч.действия ") + stop.dtoc()) + ")");
        } else {
            const bool evac_profile = has(tags, "{EVAC=1}");
            const std::string own_tag = "{SP_SPEC=" + text::alltrim(str(Num(sp), 2)) + "}";
            if ((!s.LEVAC && evac_profile) || (s.LEVAC && (!evac_profile || !has(specialty_tags, own_tag))))
                err(r, 864, "(Sp_Spec=" + shown("SP_SPEC") + " '" + name + "')");
        }
    }
}

}  // namespace tarvel::intake::controls

namespace tarvel::intake::controls {

namespace {

// The text of a field as stored, without trailing blanks.
std::string raw(std::string_view field) { return clean_text(text::rtrim(text_of(field))); }

// "(Rslt=" + the result + ")".
std::string result_text() { return "(Rslt=" + shown("RSLT") + ")"; }

// Date and time as sortable digits "yyyymmddhhmm".
std::string moment(Date day, const std::string& time) {
    return day.dtos() + time.substr(0, 2) + time.substr(3, 2);
}

struct Reference {
    std::string_view field;
    int code;
    int unknown;  // the code of a value its book does not hold
};
constexpr Reference kReferences[] = {
    {"SP_REAS", 346, 350}, {"SP_VID", 347, 351}, {"SP_BRIG", 348, 352}, {"SP_FROM", 349, 353}, {"SP_TRAG", 935, 936},
};

// The fields of an ambulance call that other files must not carry, with their codes and comment names.
struct Foreign {
    std::string_view field;
    int code;
    const char* label;
};
constexpr Foreign kForeign[] = {
    {"TIME_BEG", 358, "Time_Beg"}, {"TIME_END", 359, "Time_End"}, {"SP_REAS", 360, "Sp_Reas"},
    {"SP_VID", 361, "Sp_Vid"},     {"SP_BRIG", 362, "Sp_Brig"},   {"SP_FROM", 363, "Sp_From"},
    {"SP_DATE", 364, "Sp_Date"},   {"SP_TIME", 365, "Sp_Time"},   {"SP_KM", 366, "Sp_Km"},
    {"SP_SPEC", 771, "Sp_Spec"},   {"SP_TRAG", 930, "SP_TRAG"},   {"SP_DT1", 931, "SP_DT1"},
    {"SP_DT2", 932, "SP_DT2"},     {"SP_DT3", 933, "SP_DT3"},     {"SP_DT4", 934, "SP_DT4"},
};

// Whether a field of `type` whose bytes are `b` is plainly not set, from its bytes alone: blank bytes are no
// number but zero, no date but the empty one, no text; and a number's bytes of nothing but blanks, zeros and
// points hold zero or no number.
bool unset_bytes(std::string_view b, char type) {
    if (type == 'N' || type == 'F')
        return std::all_of(b.begin(), b.end(), [](char c) { return c == ' ' || c == '0' || c == '.'; });
    return trim_blanks(b).empty();
}

// A number not zero, a date not empty, a text not blank (a logical field or one the record has not: never).
bool is_set(std::string_view field) {
    dbf::Area* a;
    const int p = src_pos(a, field);
    if (!p) return false;
    const char type = a->structure()[static_cast<std::size_t>(p - 1)].type;
    if (unset_bytes(a->bytes(p), type)) return false;
    if (type == 'N' || type == 'F') return !a->field_num(p).is_zero();
    if (type == 'D') return !d(field).empty();
    return type != 'L';
}

// Where the fields that other files must not carry stand in the working copy's rows, found once for each
// layout of the workspace (a table opened or closed may take another's place): most records leave them all
// blank, which their bytes tell without a lookup of each name.
struct ForeignPlaces {
    std::uint64_t layout = ~std::uint64_t{0};
    const dbf::Area* area = nullptr;
    struct At {
        std::uint32_t off = 0, len = 0;
        char type = 0;  // 0: the field is not in the rows (is_set says then)
    };
    std::array<At, std::size(kForeign)> at{};
};

// The record's foreign fields that may be set, one bit each (by their place in kForeign): a field whose
// bytes alone show it is not set has none (is_set decides for the others).
std::uint32_t foreign_maybe_set() {
    static_assert(std::size(kForeign) < 32);
    static ForeignPlaces places;
    constexpr std::uint32_t kAll = (std::uint32_t{1} << std::size(kForeign)) - 1;
    dbf::Area* a = src();
    if (!a) return kAll;
    const std::uint64_t layout = ws().layout();
    if (places.layout != layout || places.area != a) {
        places.layout = layout;
        places.area = a;
        for (std::size_t k = 0; k < std::size(kForeign); ++k) {
            const int p = a->field_pos(kForeign[k].field);
            places.at[k] = {};
            if (p <= 0) continue;
            const dbf::FieldInfo& info = a->structure()[static_cast<std::size_t>(p - 1)];
            places.at[k] = {static_cast<std::uint32_t>(a->table().field_offset(p - 1)),
                            static_cast<std::uint32_t>(info.len), info.type};
        }
    }
    const char* row = a->row();
    std::uint32_t maybe = 0;
    for (std::size_t k = 0; k < std::size(kForeign); ++k) {
        const ForeignPlaces::At& f = places.at[k];
        if (!f.type || !unset_bytes(std::string_view(row + f.off, f.len), f.type)) maybe |= std::uint32_t{1} << k;
    }
    return maybe;
}

long code_of(std::string_view field) {
    const Value v = f(field);
    return v.is_number() ? v.num().to_int() : Num::val(text::alltrim(v.text())).to_int();
}

}  // namespace

bool FCHECKTIME(std::string_view t) {
    if (t.size() != 5 || t[2] != ':' || !all_digits(t.substr(0, 2)) || !all_digits(t.substr(3, 2))) return false;
    const int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
    return h <= 23 && m <= 59;
}

bool CHSP_DT(Reception& r, std::string_view field) {
    const int nth = static_cast<int>(std::string_view("1234").find(field.back()));
    const int code = 937 + nth;
    const std::string v = raw(field);
    if (text::alltrim(v).empty()) {
        err(r, code);
        return false;
    }
    bool ok = v.size() == 16 && v[4] == '-' && v[7] == '-' && v[10] == 'T';
    if (ok) {
        const std::string day = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
        ok = all_digits(day) && Date::from_dtos(day).dtos() == day && FCHECKTIME(std::string_view(v).substr(11));
    }
    if (!ok) err(r, code + 5, "(" + std::string(field) + "=" + v + ")");
    return ok;
}

std::string FDEFSP_DT(std::string_view field) {
    std::string out;
    for (char c : raw(field))
        if (c != '-' && c != 'T' && c != ':') out += c;
    return out;
}

void CHSPRAVSP(Reception& r, RecordState& s, std::string_view field) {
    const Reference* ref = nullptr;
    for (const auto& x : kReferences)
        if (x.field == field) ref = &x;
    if (!ref) return;
    if (!is_set(field)) {
        err(r, ref->code);
        return;
    }
    const long code = code_of(field);
    const std::string comment = "(" + std::string(field) + "=" + str(Num(code), 2) + ")";
    if (field == "SP_BRIG") {
        const bool bits_2_and_4 = (code & 6) == 6;
        if (code < 1 || code > 31 || bits_2_and_4 || code == 8 || code == 16 || code == 24) err(r, 352, comment);
        return;
    }
    dbf::Area* book = book_area(field);
    bool known = false;
    if (book) {
        dbf::KeepPlace keep(book);
        book->set_order(1);
        known = book->seek(Value(str(Num(code), 2)));
    }
    if (!known) err(r, ref->unknown, comment);
    if (field == "SP_FROM" && s.LEVAC && code != 5 && code != 8 && code != 12) err(r, 862, comment);
}

void PCHECKSP(Reception& r, RecordState& s) {
    if (r.NVID != 4) {
        const std::uint32_t maybe = foreign_maybe_set();
        for (std::size_t i = 0; i < std::size(kForeign); ++i) {
            const Foreign& x = kForeign[i];
            if ((maybe >> i & 1) && is_set(x.field))
                err(r, x.code, "(" + std::string(x.label) + "=" + (f(x.field).is_text() ? raw(x.field) : shown(x.field)) + ")");
        }
        return;
    }
    // 1. The call times.
    const std::string tb = raw("TIME_BEG"), te = raw("TIME_END");
    bool beg_ok = false, end_ok = false;
    if (text::alltrim(tb).empty()) err(r, 329);
    else if (!(beg_ok = FCHECKTIME(tb))) err(r, 331, "(Time_Beg=" + shown("TIME_BEG") + ")");
    if (text::alltrim(te).empty()) err(r, 330);
    else if (!(end_ok = FCHECKTIME(te))) err(r, 332, "(Time_End=" + shown("TIME_END") + ")");
    const bool times = beg_ok && end_ok;
    const std::string start = times ? moment(d("DATE_BEG"), tb) : std::string();
    const std::string end = times ? moment(d("DATE_END"), te) : std::string();
    if (times && start > end) err(r, 333);
    // 2. Paid per capita or an evacuation.
    if (!s.LEVAC && !r.LPF_SP) err(r, 865);
    // 3. The transfer moment.
    const long rslt = n("RSLT");
    const Date sp_date = d("SP_DATE");
    const std::string sp_time = raw("SP_TIME");
    const std::string P = "(Sp_Date=" + sp_date.dtoc() + ", Sp_Time=" + shown("SP_TIME") + ")";
    const std::string R = result_text();
    std::string transfer;
    if ((!sp_date.empty() && !FCHECKTIME(sp_time)) || (sp_date.empty() && !text::alltrim(sp_time).empty())) {
        err(r, 336, P);
    } else {
        const bool needs = (rslt >= 2 && rslt <= 6) || rslt == 11;
        if (needs && sp_date.empty()) err(r, 337, R);
        if (!needs && !sp_date.empty()) err(r, 338, R);
        if (!sp_date.empty()) transfer = moment(sp_date, sp_time);
        if (!transfer.empty() && times) {
            if (rslt >= 2 && rslt <= 6 && (transfer < start || transfer > end)) err(r, 339, R + " " + P);
            if (rslt == 11 && transfer > end) err(r, 340, R + " " + P);
        }
    }
    // 4. The distance.
    if (f("SP_KM").num() < Num(0)) err(r, 345);
    // 5. The reference fields.
    for (const char* fld : {"SP_REAS", "SP_VID", "SP_BRIG", "SP_FROM"}) CHSPRAVSP(r, s, fld);
    if (n("SP_REAS") == 1) CHSPRAVSP(r, s, "SP_TRAG");
    else if (n("SP_TRAG") != 0) err(r, 930, "(SP_TRAG=" + shown("SP_TRAG") + ", SP_REAS=" + shown("SP_REAS") + ")");
    // 6. The crew's timestamps.
    const bool dt4_wanted = rslt == 2 || rslt == 3 || rslt == 6;
    const bool dt1 = CHSP_DT(r, "SP_DT1"), dt2 = CHSP_DT(r, "SP_DT2"), dt3 = CHSP_DT(r, "SP_DT3");
    bool dt4 = false;
    if (dt4_wanted) dt4 = CHSP_DT(r, "SP_DT4");
    else if (!text::alltrim(raw("SP_DT4")).empty()) err(r, 941, "(Sp_DT4=" + raw("SP_DT4") + ") " + R);
    // 7. Their order.
    const std::string t1 = FDEFSP_DT("SP_DT1"), t2 = FDEFSP_DT("SP_DT2"), t3 = FDEFSP_DT("SP_DT3"),
                      t4 = FDEFSP_DT("SP_DT4");
    if (dt1 && times && t1 < start) err(r, 946, "(Sp_DT1=" + raw("SP_DT1") + ")");
    if (dt1 && dt2 && t2 < t1) err(r, 947, "(Sp_DT1=" + raw("SP_DT1") + ", Sp_DT2=" + raw("SP_DT2") + ")");
    if (dt2 && dt3 && t3 < t2) err(r, 948, "(Sp_DT2=" + raw("SP_DT2") + ", Sp_DT3=" + raw("SP_DT3") + ")");
    if (dt3 && dt4 && t4 < t3) err(r, 949, "(Sp_DT3=" + raw("SP_DT3") + ", Sp_DT4=" + raw("SP_DT4") + ")");
    // 8. The transfer moment against the crew's timestamps.
    if (dt4_wanted) {
        if (!transfer.empty() && dt4 && transfer < t4) err(r, 950, "(Sp_DT4=" + raw("SP_DT4") + ")" + P);
    } else if (rslt == 4 || rslt == 5 || rslt == 11) {
        if (!transfer.empty() && dt3 && transfer < t3) err(r, rslt == 11 ? 952 : 951, "(Sp_DT3=" + raw("SP_DT3") + ")" + P);
    } else if (dt3 && times && t3 > end) {
        err(r, 953, "(Sp_DT3=" + raw("SP_DT3") + ")");
    }
}

}  // namespace tarvel::intake::controls
