#include "intake/loop/loop.hpp"
#include "intake/reception/fields.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "intake/reception/reception.hpp"
#include "intake/loop/mek.hpp"
#include "intake/reception/periods.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/stages.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "ui/frame.hpp"

namespace tarvel::intake {

namespace {

dbf::Workspace& ws() { return dbf::Workspace::global(); }
dbf::Area* src() { return ws().area("SRC"); }

using fld::get;
Value f(std::string_view name) { return get(src(), name); }
long n(std::string_view name) { return static_cast<long>(f(name).num().to_int()); }
std::string t(std::string_view name) { return text::alltrim(f(name).text()); }
Date d(std::string_view name) { return f(name).date(); }
// A field as it stands in the record: a number in its field's width, a text as stored, a date dd.mm.yyyy.
std::string shown(std::string_view name) {
    dbf::Area* a = src();
    int p = a ? a->field_pos(name) : 0;
    if (!p) return std::string();
    Value v = a->field(p);
    const auto& fi = a->structure()[static_cast<std::size_t>(p - 1)];
    if (v.is_number()) return str(v.num(), fi.len, fi.dec);
    if (v.is_date()) return v.date().dtoc();
    return clean_text(v.text());
}
void put(std::string_view name, const Value& v) {
    if (dbf::Area* a = src(); a && a->field_pos(name)) a->put(name, v);
}
bool has(const std::string& s, std::string_view tag) { return s.find(tag) != std::string::npos; }
std::string ym_of(Date x) { return x.empty() ? std::string() : x.dtos().substr(0, 6); }
std::string cp(const char* utf8) { return text::to_cp866(utf8); }

void err(Reception& r, int code, std::string comment = {}, std::string field = {}) {
    r.AERR.push_back({code, clean_text(comment), std::move(field)});
}

std::map<std::string, Control, std::less<>>& controls() {
    static std::map<std::string, Control, std::less<>> m;
    return m;
}
std::function<void(std::string_view)>& trace() {
    static std::function<void(std::string_view)> fn;
    return fn;
}
// Calls an installed control by name; false when none is installed.
bool call(std::string_view name, Reception& r, RecordState& s) {
    auto it = controls().find(name);
    if (it == controls().end() || !it->second) return false;
    it->second(r, s);
    return true;
}
// A step that calls the control installed under its name.
LoopStep named(std::string name, Condition when = {}) {
    std::string key = name;
    return {std::move(name), std::move(when), [key](Reception& r, RecordState& s) { call(key, r, s); }};
}

// Conditions.
bool poly(const Reception& r) { return r.NVID == 1; }
bool stac(const Reception& r) { return r.NVID == 2; }
long place() { return n("PLACE"); }
bool from(const Reception& r, const char* ym) { return r.CYEARMONTH >= ym; }
bool before(const Reception& r, const char* ym) { return r.CYEARMONTH < ym; }
bool disp(const Reception&, const RecordState&) { return n("DISP_TYP") != 0; }
bool adm(const Reception&, const RecordState& s) { return s.admissible; }

// ---- built-in steps of every record

void reset_record(Reception& r, RecordState& s) {
    s = RecordState{};
    s.recno = src()->recno();
    r.CONK_USL.clear();
    r.LKDC = r.LNEOTLOG = r.LEKO_STEP5 = r.LCOVID19 = r.LREABIL = r.LREABIL2 = r.LDN2 = r.LPULMO = r.LOPHTHAL =
        r.LSCHOOL_DIAB = r.LTLT = r.LEVAC = r.LDIAL = r.LDIALSLUCH = r.LDIALKSG = false;
    r.LDS_ONKO = false;
    r.CDS1_T.clear();
    r.ANAZ_N_R = Value::array();
    r.LMASTER_FROM = false;
    r.CPARAM_EX.clear();
    r.CPARAM_EXHMP.clear();
    r.CPARAM_EXMKB.clear();
    r.AMEDUS_MODE = Value::array();
    r.ACRIT_MODE = Value::array();
    r.LBED_VIPIS = true;
    r.AVIPISKA = Value::array();
    r.AHISTORY = Value::array();
    r.AUSLDIAL = Value::array();
    r.AERR.clear();
    r.CERREDIT.clear();
    r.CERRVARNING.clear();
    call("UNONK_USL", r, s);
    call("FDS_ONKO", r, s);
}

void specialty_tags(Reception& r, RecordState& s) {
    if (dbf::Area* doc = ws().area("DOC")) {
        int was = doc->order();
        std::uint32_t at = doc->recno();
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) r.CPARAM_EX = text::alltrim(get(doc, "PARAM_EX").text());
        doc->set_order(was);
        doc->go(at);
    }
    const std::string& p = r.CPARAM_EX;
    const long pl = place();
    if (poly(r) && (pl == 1 || pl == 2)) {
        s.health_centre = has(p, "{CZ=1}");
        r.LKDC = has(p, "{KDC=1}");
        s.extra_visit = has(p, "{VB=");
        r.LNEOTLOG = has(p, "{NEOTLOG=1}");
        r.LEKO_STEP5 = has(p, "{EKO_STEP=5}");
        s.caop = has(p, "{CAOP=1}");
        s.tele = has(p, "{TELE=1}") && !has(p, "{REABIL=2");
        r.LCOVID19 = has(p, "{DS1_ITOG=U07");
        r.LREABIL2 = has(p, "{REABIL=2");
        r.LDN2 = has(p, "{DN=2");
        r.LPULMO = has(p, "{PULMO=1");
        r.LOPHTHAL = has(p, "{OPHTHAL=1");
        r.LSCHOOL_DIAB = has(p, "{SCHOOL_DIAB=1");
    }
    if (r.NVID == 3) s.caop = has(p, "{CAOP=1}");
    if (r.NVID == 4) {
        r.LTLT = has(p, "{TLT=1}");
        r.LEVAC = has(p, "{EVAC=1}");
    }
    r.LREABIL = has(p, "{REABIL=");
    if (stac(r) || (poly(r) && (pl == 6 || pl == 1))) {
        r.LDIAL = has(p, "{DIAL=");
        if (r.LDIAL) put("DIAL", Value(Num(has(p, "{DIAL=1}") ? 1 : 2)));
        if (has(p, "{DETAIL=3}")) put("DETAIL", Value(Num(3)));
        r.LDIALSLUCH = r.LDIAL && n("DETAIL") == 0 && (pl == 1 || has(p, "{KPG=0"));
    }
}

// The ambulance crew's profile valid at `DATE_END`: its name and tags, errors 770, 769 and 864.
void crew_profile(Reception& r, RecordState& s) {
    const long sp = n("SP_SPEC");
    if (sp == 0) {
        err(r, 770);
        return;
    }
    s.crew_name = text::alltrim(str(Num(sp), 2));
    const Date end = d("DATE_END");
    dbf::Area* a = ws().area("SP_SPEC");
    if (end.empty() || !a) return;
    const int was = a->order();
    const std::uint32_t at = a->recno();
    a->set_order(1);
    if (!a->seek(Value(str(Num(sp), 2) + end.dtos().substr(0, 6)), true)) a->skip(-1);
    if (a->eof() || get(a, "ID").num() != Num(sp)) {
        err(r, 769);
    } else {
        const Date beg = get(a, "DATE_BEG").date(), stop = get(a, "DATE_END").date();
        const std::string name = text::rtrim(get(a, "NAME").text());
        const std::string tags = text::alltrim(get(a, "PARAM_EX").text());
        const std::string specialty_tags = r.CPARAM_EX;
        s.crew_name = name;
        r.CPARAM_EX += tags;
        if (beg.empty() || beg > end || (!stop.empty() && end > stop)) {
            err(r, 769, cp("(д/нач.действия ") + beg.dtoc() +
                            (stop.empty() ? std::string() : cp(", д/оконч.действия ") + stop.dtoc()) + ")");
        } else {
            const bool evac_profile = has(tags, "{EVAC=1}");
            const std::string own_tag = "{SP_SPEC=" + text::alltrim(str(Num(sp), 2)) + "}";
            if ((!r.LEVAC && evac_profile) || (r.LEVAC && (!evac_profile || !has(specialty_tags, own_tag))))
                err(r, 864, "(Sp_Spec=" + shown("SP_SPEC") + " '" + name + "')");
        }
    }
    a->set_order(was);
    a->go(at);
}

void qualification_and_over_base(Reception& r, RecordState& s) {
    const std::string& p = r.CPARAM_EX;
    s.qualification = has(p, text::to_cp866("{KVAL=Ф}")) ? cp("Ф") : has(p, text::to_cp866("{KVAL=В}")) ? cp("В") : " ";
    const long pl = place(), usl = n("USL_OK");
    auto over_base_of = [](const std::string& tags) {
        auto at = tags.find("{OVER_BASE");
        if (at == std::string::npos) return Num(0);
        auto eq = tags.find('=', at);
        return eq == std::string::npos ? Num(0) : Num::val(std::string_view(tags).substr(eq + 1));
    };
    if (has(p, "OVER_BASE") &&
        ((stac(r) && (usl == 1 || (usl == 2 && from(r, "202312")))) || r.NVID == 3 ||
         (poly(r) && (pl == 7 || (pl == 1 && from(r, "202403")) || (pl == 6 && from(r, "202203"))))))
        put("OVER_BASE", Value(over_base_of(p)));
    call("HMP_TAGS", r, s);  // `CPARAM_EXHMP` from the high-tech care row
    if (has(r.CPARAM_EXHMP, "OVER_BASE")) put("OVER_BASE", Value(over_base_of(r.CPARAM_EXHMP)));
}

void protocol_head(Reception& r, RecordState& s) {
    s.head = "#" + str(Num(static_cast<long>(s.recno)), 6) + " " + clean_text(f("GUID1").text()) + " " + FSNPOLIC() +
             ", " + clean_text(t("FAMILY") + " " + t("NAME") + " " + t("FATHER")) + ", д/р "_cp + d("DATE").dtoc() +
             ", " + FCHECKSEX(r, f("SEX"), true);
}

// The record of the working copy whose `GUID1` is `guid` (through the working copy's GUID1 order); `SRC`
// stays on its record and order.
struct Linked {
    std::uint32_t recno = 0;
    std::string place, purpose, guid1;
    long spec = 0;
};
Linked linked_record(const std::string& guid) {
    Linked out;
    dbf::Area* a = src();
    if (!a || a->order_count() < 1 || text::alltrim(guid).empty()) return out;
    const int was = a->order();
    const std::uint32_t at = a->recno();
    a->set_order(1);
    if (a->seek(Value(guid)) && a->recno() != at) {
        out.recno = a->recno();
        out.place = shown("PLACE");
        out.purpose = shown("PURPOSE");
        out.guid1 = shown("GUID1");
        out.spec = n("COD_SPEC");
    }
    a->set_order(was);
    a->go(at);
    return out;
}

// The specialty's name ("" when not found) and tags.
std::pair<std::string, std::string> specialty(long code) {
    std::pair<std::string, std::string> out;
    if (dbf::Area* doc = ws().area("DOC")) {
        const int was = doc->order();
        const std::uint32_t at = doc->recno();
        doc->set_order(1);
        if (doc->seek(Value(str(Num(code), 4))))
            out = {text::rtrim(get(doc, "NAME").text()), text::alltrim(get(doc, "PARAM_EX").text())};
        doc->set_order(was);
        doc->go(at);
    }
    return out;
}

// The continuation of the head of an own record that goes to a protocol.
std::string head_continuation(Reception& r, const RecordState& s) {
    std::string h;
    const long pl = place(), detail = n("DETAIL"), obr = n("OBR_VIS");
    const bool disp_rec = n("DISP_TYP") != 0;
    // 1. The period.
    h += ", ";
    if (pl == 20) {
        h += cp("нач./оконч. вызова ") + shown("DATE_BEG") + " " + shown("TIME_BEG") + " - " + shown("DATE_END") + " " +
             shown("TIME_END");
    } else if (pl == 10) {
        h += cp("дата обслед. ") + shown("DATE_END");
    } else if (disp_rec || obr == 1) {
        h += cp("период ") + cp(obr == 1 ? "обращ." : s.exam_kind == 2 ? "мед.осмотра " : "диспанс. ") +
             shown("DATE_POST") + "-" + shown("DATE_VIPIS") + cp(", дата ") + cp(obr == 1 ? "пос. " : "осм./иссл. ") +
             shown(from(r, "202308") ? "DATE_END" : "VISIT_DATE");
    } else if ((pl == 1 || pl == 2 || pl == 7) && !r.LDIAL && !r.LREABIL2 && !r.LDN2 && !r.LSCHOOL_DIAB) {
        h += cp("дата пос. ") + shown("DATE_END");
    } else {
        h += cp("пер.леч.случ. ") + shown("DATE_BEG") + "-" + shown("DATE_END");
        if ((s.bed || r.LDIAL) && (d("DATE_BEG") != d("DATE_POST") || d("DATE_END") != d("DATE_VIPIS")))
            h += cp(" (пер.леч.зак.случ. ") + shown("DATE_POST") + "-" + shown("DATE_VIPIS") + ")";
    }
    // 2. The diagnosis.
    h += cp(", МКБ ") + clean_text(t("COD_MKB"));
    // 3. Place and purpose names.
    auto sokr = [&](const char* alias, const std::string& key) {
        dbf::Area* a = ws().area(alias);
        if (!a) return;
        int was = a->order();
        std::uint32_t at = a->recno();
        a->set_order(1);
        if (a->seek(Value(key))) h += ", " + text::rtrim(get(a, "SOKR").text());
        a->set_order(was);
        a->go(at);
    };
    if ((poly(r) && pl != 7) || stac(r) || r.NVID == 3) {
        if (r.NVID != 3) sokr("PLAC", str(Num(pl), 2));
        sokr("PURP", str(Num(pl), 2) + s.tariff_purpose);
    }
    // 4. The specialty.
    if (r.NVID == 3) {
        h += cp(", усл.");
    } else {
        h += ", ";
        if (detail == 3) h += cp("усл.диализа");
        else if (poly(r)) h += cp("вр.спец.");
        else if (stac(r)) h += cp("проф.коек");
        else h += cp("проф.бригады") + (s.crew_name.empty() ? std::string() : " " + clean_text(s.crew_name) + ",");
    }
    h += " " + shown("COD_SPEC");
    if (dbf::Area* doc = ws().area("DOC")) {
        int was = doc->order();
        std::uint32_t at = doc->recno();
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4))))
            h += " " + text::rtrim(get(doc, "NAME").text()) + "(" + cp(get(doc, "TYPED").num().is_zero() ? "взр" : "дет") + ")";
        doc->set_order(was);
        doc->go(at);
    }
    // 5. Qualification and doctor.
    if (!t("KVAL").empty()) h += cp(", квалиф. \"") + clean_text(t("KVAL")) + "\"";
    h += cp(", док. ") + clean_text(t("IDDOCT"));
    // 6. Lines of the record's kind.
    const std::string& C = r.CREDSTR;
    if (r.NVID != 4 && n("OVER_BASE") != 0)
        h += C + cp("Запись по МП, оказанной сверх БП ОМС (Over_Base=") + text::alltrim(shown("OVER_BASE")) + ")";
    if (detail == 3) h += C + cp("Запись по услуге диализа");
    else if (obr == 1) h += C + cp("Итоговая запись по обращению");
    else if (obr == 2) h += C + cp("Запись по посещению в рамках обращения");
    if (!r.DVISIT_NXT.empty())
        h += C + cp(obr == 1 ? "Прерванное обр., назнач.дата след.пос. на посл.пос. (VISIT_NXT) "
                             : "Прерванное пос., назнач.дата след.пос. (VISIT_NXT) ") +
             r.DVISIT_NXT.dtoc();
    // 7. The dispensary specialty; the record a dialysis service refers to; the КСГ line.
    if (detail == 3 && pl == 1 && !t("GUID2").empty()) {
        Linked l = linked_record(f("GUID2").text());
        if (l.recno) {
            auto [name, tags] = specialty(l.spec);
            h += C + str(Num(l.spec), 4) + (name.empty() ? std::string() : " " + name);
            bool plain = text::alltrim(l.place) == "1" && s.tariff_purpose == cp("Л ") && has(tags, "{DIAL=") &&
                         !has(tags, "{DETAIL=3}");
            if (!plain)
                h += " (Place=" + l.place + ", Purpose=" + l.purpose + cp(", ссылка по GUID2 на # ") +
                     str(Num(static_cast<long>(l.recno)), 6) + " " + l.guid1 + ")";
        }
    } else if (s.record_role == 1) {
        if (dbf::Area* doc = ws().area("DOC")) {
            int was = doc->order();
            std::uint32_t at = doc->recno();
            doc->set_order(1);
            if (doc->seek(Value(str(Num(n("DISP_SPEC")), 4))))
                h += C + shown("DISP_SPEC") + " " + text::rtrim(get(doc, "NAME").text());
            doc->set_order(was);
            doc->go(at);
        }
    } else {
        // The КСГ line: the group's number, or its display text at the rule date when that is known.
        auto ksg_line = [&] {
            RecordState probe = s;
            probe.note.clear();
            std::string shown_ksg = shown("KSG");  // the number in its field's width
            if (!r.DDATE_END.empty() && call("FSEEKKSG2", r, probe)) shown_ksg = clean_text(probe.note);
            h += C + cp("КСГ") + shown_ksg;
        };
        if (n("HMP_ID") != 0) {
            RecordState probe = s;
            probe.note.clear();
            if (call("FERRHMP", r, probe)) h += probe.note;
            if (r.LDIALKSG && n("KSG") != 0) ksg_line();
        } else if (n("KSG") != 0) {
            ksg_line();
        }
    }
    // 8. Deletion and refusal signs.
    long del = n("DELETED");
    if (del == 3) h += C + cp("Запись о мед.услуге, оказанной сверх МЗ (DELETED=3)");
    if (del == 5) h += C + cp("Запись о мед.услуге, снятой с оплаты по МЭК (кроме превышения МЗ) (DELETED=5)");
    if (disp_rec) {
        if (del == 7) h += C + cp("Запись неоплачиваемого случая диспансеризации/ мед.осмотра (DELETED=7)");
        long otk = n("P_OTK");
        if (otk == 1)
            h += C + cp("Запись по отказу от прохождения ") +
                 cp(detail == 0 ? "диспансеризации/мед.осмотра в целом" : "осмотра/исследования") + " (P_OTK=1)";
        if (otk == 2) h += C + cp("Запись по исследованию, проведение которого невозможно по мед.показаниям (P_OTK=2)");
    }
    // 9. Resubmissions.
    if (s.resub_kind == 2 || s.resub_kind == 3) {
        h += C + cp(s.resub_kind == 2 ? "Повторно поданная запись (PR_NOV=1, DATE_Z_2 (DATE_VIPIS в файле формата DBF)="
                                      : "Повторно поданная запись (PR_NOV=1, DEL_PREV=9, DATE_Z_2 (DATE_VIPIS в файле формата DBF)=") +
             r.DDATE_END.dtoc() + (r.DVISIT_NXT.empty() ? std::string() : ", VISIT_NXT=" + r.DVISIT_NXT.dtoc()) +
             cp(s.resub_kind == 2 ? "), снятая ранее с оплаты по причине превышения МЗ"
                                  : "), оплаченная ранее и снятая с оплаты на повторном МЭК");
    }
    return h;
}

// The specialty whose dispensary programme applies to the record, with its tags: the record's own at
// place 1 with purpose "П", or that of the record its GUID2 refers to (place 1 with "П", or place 7);
// {0, ""} when none holds "{DISP_TYP=".
std::pair<long, std::string> disp_programme(const Reception& r) {
    const bool prophylactic = place() == 1 && text::alltrim(f("PURPOSE").text()) == cp("П");
    if (prophylactic && has(r.CPARAM_EX, "{DISP_TYP=")) return {n("COD_SPEC"), r.CPARAM_EX};
    if ((prophylactic || place() == 7) && !t("GUID2").empty()) {
        Linked l = linked_record(f("GUID2").text());
        if (l.recno) {
            auto tags = specialty(l.spec).second;
            if (has(tags, "{DISP_TYP=")) return {l.spec, tags};
        }
    }
    return {0, std::string()};
}

// ---- built-in steps of an own record

void own_reset(Reception& r, RecordState& s) {
    r.LNOVSTAC = r.LPREDST = false;
    r.NRECBEDFIRST = 0;
    s.tariff_purpose = "##";
    r.LKSG = r.LHMP = false;
    r.CKSG_NUM2 = "0";
    s.onco_drugs = 0;
    s.stay_type = 0;
    s.place_valid = true;
    const long usl = n("USL_OK"), typ = n("DISP_TYP");
    s.bed = (usl == 1 || usl == 2) && (poly(r) || stac(r));
    // Dispensary roles: a record without a dispensary type has role 0.
    s.record_role = typ == 0 ? 0 : n("COD_SPEC") == n("DISP_SPEC") ? 2 : 1;
    s.exam_kind = typ == 3 || typ == 4 ? 2 : 1;
    s.periodicity = typ == 2 || typ == 4 || typ == 7 ? 2 : 1;
}

void rule_date(Reception& r, RecordState& s) {
    r.DDATE_END = d("DATE_VIPIS");
    if (!s.bed) return;
    if (n("ISHOD") == 0 && n("RSLT") == 0) {
        s.intermediate = true;
        r.LBED_VIPIS = false;
        if (call("FVIPISKA", r, s) && (r.AVIPISKA.len() == 0 || r.AVIPISKA.at(1).empty())) err(r, 1178);
    } else if (d("DATE_VIPIS") != d("DATE_END")) {
        err(r, 1176, "(Date_Vipis='" + shown("DATE_VIPIS") + cp("', д.б. '") + shown("DATE_END") + "')");
    }
}

void next_visit(Reception& r, RecordState& s) {
    r.DDATE_END0 = r.DDATE_END;
    r.DVISIT_NXT = Date();
    call("FVISIT_NXT", r, s);
    if (!r.DVISIT_NXT.empty()) {
        r.DDATE_END = r.DVISIT_NXT;
        if (r.DVISIT_NXT < Date::ymd(2022, 5, 1)) r.DDATE_END0 = r.DVISIT_NXT;
    }
}

// The category of the executors' file's МО of the record before.
long cached_lpu = -1;
std::string cached_month;
int cached_category = 0;

const char* const kUslOkText[4] = {"КС", "ДС всех типов", "АПП", "СкПом"};

void admissible_period(Reception& r, RecordState& s) {
    s.rule_month = ym_of(r.DDATE_END);
    const std::string& P = r.CYEARMONTH;
    if (r.DDATE_END.empty()) {
        s.admissible = false;
        if (s.intermediate)
            err(r, 157, "(" + shown("PLACE") + shown("PURPOSE") + ", Ishod='" + shown("ISHOD") + "', Rslt='" +
                            shown("RSLT") + "')");
        return;
    }
    const std::string& m = s.rule_month;
    s.resub_kind = FPR_NOV(r, m);
    const bool holds = std::any_of(r.periods.begin(), r.periods.end(), [&](auto& p) { return p.month == m; });
    const std::string vipis = stac(r) ? "(Date_Vipis=" + r.DDATE_END.dtoc() + ")" : std::string();
    if (!holds) {
        s.admissible = false;
        int code = s.resub_kind == 2 ? 735 : (r.periods.size() == 1 || r.DDATE_END > r.last_day) ? 295 : 591;
        err(r, code, vipis);
        return;
    }
    s.admissible = true;
    if (m < P) {
        auto it = std::find_if(r.periods.begin(), r.periods.end(),
                               [&](auto& p) { return p.month == m && p.kind == s.resub_kind; });
        const std::string name = month_text(m, P.substr(0, 4));
        if (it == r.periods.end()) {
            switch (s.resub_kind) {
                case 2: err(r, 735, vipis); break;
                case 3: err(r, 2181, month_text(m, m.substr(0, 4))); break;
                case 0: err(r, 716, name); break;
                default: err(r, 717, name);
            }
        } else if (s.resub_kind <= 1) {
            it->used = true;
            const int k = s.resub_kind;
            const long usl = n("USL_OK"), vidpom = n("VIDPOM");
            if (it->usl_ok != 0 && usl != it->usl_ok) {
                err(r, k == 0 ? 741 : 742, cp(kUslOkText[std::clamp(it->usl_ok, 1, 4) - 1]));
            } else if (it->vidpom != 0 && it->vidpom != vidpom && it->vidpom != vidpom / 10) {
                bool exempt = false;
                static const char* const ps[] = {"202502", "202406", "202404", "202402", "202309",
                                                 "202303", "202302", "202202"};
                if (usl == 1 && std::find(std::begin(ps), std::end(ps), P) != std::end(ps)) {
                    RecordState probe = s;
                    probe.note.clear();
                    if (call("FVIDPOM32", r, probe)) exempt = probe.note == std::to_string(it->vidpom);
                }
                if (!exempt) {
                    std::string name8;
                    if (dbf::Area* v = ws().area("V008")) {
                        int was = v->order();
                        std::uint32_t at = v->recno();
                        v->set_order(1);
                        if (v->seek(Value(str(Num(it->vidpom), 2)))) name8 = text::rtrim(get(v, "VMPNAME").text());
                        v->set_order(was);
                        v->go(at);
                    }
                    err(r, k == 0 ? 753 : 754, str(Num(it->vidpom), 2) + "-" + name8);
                }
            } else if ((poly(r) || stac(r)) && it->over_base != 9 && it->over_base != (n("OVER_BASE") != 0 ? 1 : 0)) {
                err(r, it->over_base == 0 ? (k == 0 ? 755 : 756) : (k == 0 ? 1028 : 1029));
            }
        }
    }
    // The care category.
    if (r.nKind == 2) {
        if (n("COD_LPU") != cached_lpu || m != cached_month) {
            auto cats = DEFCATEGORY(static_cast<int>(n("COD_LPU")), m);
            cached_lpu = n("COD_LPU");
            cached_month = m;
            cached_category = cats.empty() ? 0 : cats.front().category;
        }
        put("CATEGORY", Value(Num(cached_category)));
    } else {
        for (std::size_t i = 0; i < r.ACATEGORY.len(); ++i) {
            Value set = r.ACATEGORY.at(i + 1);
            if (set.at(1).text() != m) continue;
            Value rows = set.at(2);
            if (rows.len()) put("CATEGORY", rows.at(1).at(1));
            const long detail = n("DETAIL");
            if (s.bed && (detail == 0 || (detail == 3 && m >= "202207" && m <= "202212"))) call("PDEFLVL", r, s);
            break;
        }
    }
}

void rule_month(Reception& r, RecordState& s) {
    r.CYM2 = s.rule_month;
    if (!r.DVISIT_NXT.empty() && r.DVISIT_NXT >= Date::ymd(2022, 5, 1)) {
        r.DDATE_END = d("DATE_VIPIS");
        s.rule_month = ym_of(r.DDATE_END);
    }
}

// Which branch of the services step applies: 1 beds, 2 thrombolysis, 3 dental, 4 evacuation,
// 5 dispensary, 6 others.
void service_kind(Reception& r, RecordState& s) {
    const long pl = place(), detail = n("DETAIL");
    if ((s.bed && !r.LDIALSLUCH) || (pl == 1 && detail == 3)) {
        s.service_kind = 1;
        if (detail != 3) {
            if (!has(r.CPARAM_EX, "{KPG=0}") && n("HMP_ID") == 0) r.LKSG = true;
            else if (n("HMP_ID") != 0) r.LHMP = true;
        } else if (s.rule_month >= "202207" && s.rule_month <= "202212" && (n("USL_OK") == 1 || n("USL_OK") == 2)) {
            r.LDIALKSG = true;
        }
        s.vme_mode = r.LHMP ? 5 : r.LDIAL ? 3 : 2;
    } else if (r.LTLT) {
        s.service_kind = 2;
        s.vme_mode = 3;
    } else if (pl == 7 && n("OBR_VIS") != 1 && n("DISP_TYP") == 0) {
        s.service_kind = 3;
        s.vme_mode = 4;
    } else if (r.LEVAC) {
        s.service_kind = 4;
        s.vme_mode = 2;
    } else if (s.rule_month >= "202403" && n("DISP_TYP") > 0) {
        s.service_kind = 5;
        s.vme_mode = 5;
    } else {
        s.service_kind = 6;
        s.vme_mode = r.LREABIL2 ? 6 : r.LDN2 ? 7 : r.LSCHOOL_DIAB ? 8 : n("DISP_TYP") == 0 ? 1 : 5;
        if (!t("MEDUS_ID").empty()) {
            int code = poly(r) ? (s.rule_month >= "202403" ? 2054 : 1627) : 1367 + r.NVID;
            err(r, code, "(MedUs_Id=" + clean_text(t("MEDUS_ID")) + ")");
        }
    }
}

void stays(Reception& r, RecordState& s) {
    if (stages().stay_type) s.stay_type = stages().stay_type(static_cast<int>(place()), f("PURPOSE").text());
    call("PCHECKSTAC", r, s);
    if (n("DETAIL") == 3) return;
    if (!s.intermediate) {
        s.case_result = static_cast<int>(n("RSLT"));
        s.interruption = static_cast<int>(n("COD_PRER"));
    } else {
        if (!r.DDATE_END0.empty() && r.AVIPISKA.len() >= 5) {
            s.case_result = static_cast<int>(r.AVIPISKA.at(5).num().to_int());
            s.interruption = static_cast<int>(r.AVIPISKA.at(3).num().to_int());
        }
        if (!r.LKSG) {
            s.case_result = 0;
            s.interruption = static_cast<int>(n("COD_PRER"));
        }
    }
}

void place_purpose(Reception& r, RecordState& s) {
    call("FCHECKPLAC", r, s);
    if (!s.place_valid) return;
    const long pl = place();
    const std::string purpose = f("PURPOSE").text();
    bool ok = false;
    dbf::Area* purp = ws().area("PURP");
    auto seek_purp = [&](const std::string& p) {
        if (!purp) return false;
        purp->set_order(1);
        return purp->seek(Value(str(Num(pl), 2) + p));
    };
    if (pl == 1 || pl == 2) {
        std::string tp = text::alltrim(purpose);
        ok = tp.size() == 1 && cp("ЛДП").find(tp) != std::string::npos;
        if (ok) {
            s.tariff_purpose = text::padr(tp == cp("Д") ? cp("Л") : tp, 2);
            seek_purp(s.tariff_purpose);
        }
    } else {
        ok = seek_purp(text::padr(purpose, 2));
        if (ok) s.tariff_purpose = text::padr(purpose, 2);
    }
    if (!ok) {
        s.place_valid = false;
        err(r, 75, "(Place=" + shown("PLACE") + ", Purpose=" + shown("PURPOSE") + ")");
    }
}

void ksg_fields(Reception& r, RecordState& s) {
    const long detail = n("DETAIL");
    if (s.bed && !r.DDATE_END.empty() && s.stay_type != 0 && (detail != 3 || r.LDIALKSG)) {
        call("PCHKPG_KSG", r, s);
        call("PCHMODEL_ID", r, s);
    } else if (detail == 3 && !r.LDIALKSG) {
        if (!f("KZ").num().is_zero()) err(r, 1224, "(KZ='" + text::alltrim(shown("KZ")) + "')");
        if (!f("KOEF_UP").num().is_zero()) err(r, 1396, "(Koef_Up='" + text::alltrim(shown("KOEF_UP")) + "')");
    } else if (!s.bed) {
        call("clear_ksg_fields", r, s);
    }
}

void okato_oms(Reception& r, RecordState&) {
    if (!t("OKATO_OMS").empty()) err(r, 380, "(OKATO_OMS='" + shown("OKATO_OMS") + "')");
}

bool names_sanction(const Reception& r) {
    return std::any_of(r.AERR.begin(), r.AERR.end(), [&](const ErrEntry& e) {
        return !e.field.empty() && (e.field == "DELETED" || e.field == r.CFLD_SANK || e.field == r.CFLD_S_TIP);
    });
}

bool deleted5_kept(const Reception& r) { return n("DELETED") == 5 && r.variant("1"); }

bool g_write_failed = false;

void protocols(Reception& r, RecordState& s) {
    if (r.AERR.empty() && r.CERRVARNING.empty() && r.CERREDIT.empty()) return;
    const std::string head = s.head + head_continuation(r, s);
    if (!r.AERR.empty() && !(deleted5_kept(r) && !names_sanction(r))) {
        ++r.NBRAK;
        if (!write_protocol(r, 0, head + FMEK(r, r.AERR))) g_write_failed = true;
    }
    if (!g_write_failed && !r.CERRVARNING.empty() && !write_protocol(r, 1, head + r.CERRVARNING))
        g_write_failed = true;
    if (!g_write_failed && !r.CERREDIT.empty()) {
        ++r.NKOLEDIT;
        if (!write_protocol(r, 2, head + r.CERREDIT)) g_write_failed = true;
    }
}

bool foreign_record(Reception& r, RecordState& s) {
    ++r.foreign;
    if (r.nKind == 1) err(r, 203, "(Cod_Lpu=" + shown("COD_LPU") + ")");
    else if (n("ATTACH") != r.lpu) err(r, 410, "(Attach=" + shown("ATTACH") + ")");
    else if (n("COD_LPU") == r.lpu) err(r, 412, "(Cod_Lpu=" + shown("COD_LPU") + ")");
    if (deleted5_kept(r)) return true;
    return write_protocol(r, 0, s.head + FMEK(r, r.AERR));
}

void run_steps(const std::vector<LoopStep>& steps, Reception& r, RecordState& s) {
    for (const auto& st : steps) {
        if (g_write_failed) return;
        if (st.when && !st.when(r, s)) continue;
        if (trace()) trace()(st.name);
        if (st.run) st.run(r, s);
    }
}

Condition all(std::initializer_list<Condition> cs) {
    std::vector<Condition> v(cs);
    return [v](const Reception& r, const RecordState& s) {
        return std::all_of(v.begin(), v.end(), [&](auto& c) { return c(r, s); });
    };
}
Condition period_from(const char* ym) { return [ym](const Reception& r, const RecordState&) { return from(r, ym); }; }
Condition period_before(const char* ym) { return [ym](const Reception& r, const RecordState&) { return before(r, ym); }; }
Condition month_from(const char* ym) { return [ym](const Reception&, const RecordState& s) { return s.rule_month >= ym; }; }

std::vector<LoopStep> build_common() {
    return {
        {"reset", {}, reset_record},
        {"specialty_tags", {}, specialty_tags},
        {"crew_profile", [](const Reception& r, const RecordState&) { return r.NVID == 4; }, crew_profile},
        {"qualification_over_base", {}, qualification_and_over_base},
        {"protocol_head", {}, protocol_head},
    };
}

std::vector<LoopStep> build_own() {
    auto bed = [](const Reception&, const RecordState& s) { return s.bed; };
    auto svc = [](int k) { return [k](const Reception&, const RecordState& s) { return s.service_kind == k; }; };
    std::vector<LoopStep> v = {
        {"own_reset", {}, own_reset},
        {"rule_date", {}, rule_date},
        {"next_visit", {}, next_visit},
        {"admissible_period", {}, admissible_period},
        {"rule_month", {}, rule_month},
        {"PDEFDISP", [](const Reception& r, const RecordState&) { return disp_programme(r).first != 0; },
         [](Reception& r, RecordState& s) {
             std::tie(s.programme_spec, s.programme_tags) = disp_programme(r);
             r.AAGEDISP = Value::array();
             call("PDEFDISP", r, s);
         }},
        named("PCHSG"),
        {"service_kind", {}, service_kind},
        named("FSEEKKSG", all({svc(1), [](const Reception& r, const RecordState&) { return r.LKSG && !r.DDATE_END.empty(); }})),
        named("UNMEDUS_ID", [](const Reception&, const RecordState& s) { return s.service_kind >= 1 && s.service_kind <= 4 && s.service_kind != 2; }),
        named("PMEDUS_ID7", all({svc(1), [](const Reception& r, const RecordState&) { return r.LHMP; }})),
        named("PMEDUS_ID1", all({svc(1), [](const Reception& r, const RecordState&) { return !r.LHMP; }})),
        named("PMEDUS_ID4", svc(2)),
        named("PMEDUS_ID5", svc(3)),
        named("PMEDUS_ID6", [](const Reception&, const RecordState& s) { return s.service_kind == 4 || s.service_kind == 5; }),
        named("PCHVID_VME"),
        named("PCHCRIT_EX"),
        {"dispensary_count", disp, [](Reception& r, RecordState&) { ++r.disp_records; }},
        named("dispensary_fund_holder", disp),
        named("PCHDISPSPC", disp),
        named("PCHKVAL"),
        {"fund_holder", {}, [](Reception& r, RecordState& s) {
             r.LMASTER2 = r.LMASTER;
             call("MUT_FD", r, s);
         }},
        named("PCHNAT_ADD"),
        {"stays", bed, stays},
        named("PDEFUSLDIAL", [](const Reception& r, const RecordState&) { return place() == 1 && r.LDIAL && n("DETAIL") != 3; }),
        named("PDEFSPEC1", [](const Reception& r, const RecordState&) {
            return (place() == 1 && r.LDIAL && n("DETAIL") != 3) ||
                   (poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 1 && before(r, "202211"));
        }),
        named("PDEFVISOBR", [](const Reception& r, const RecordState&) { return poly(r) && n("USL_OK") == 3 && n("OBR_VIS") == 1; }),
        {"place_purpose", {}, place_purpose},
        named("CHECKMKB"),
        named("CHCROSSMKB"),
        {"ksg_fields", {}, ksg_fields},
        named("PCHVNOV_D"),
        named("PCHVNOV_M"),
        named("patient"),
        named("PCHOS_SLUCH"),
        named("FCHCOD_SMO", adm),
        named("_CHECKCDOC"),
        named("_CHECKSDOC", [](const Reception&, const RecordState& s) { return s.doc_ok; }),
        named("_CHECKNDOC", [](const Reception&, const RecordState& s) { return s.doc_ok; }),
        named("_CHDOCDATE", [](const Reception&, const RecordState& s) { return s.doc_ok; }),
        named("_CHDOCORG", [](const Reception&, const RecordState& s) { return s.doc_ok; }),
        named("snils_history_hmp"),
        named("PCHNPR_MO"),
        named("PCHNPR_DATE"),
        named("PCHLPU_TO"),
        named("PCHLPU_REF"),
        named("PCHPODR"),
        named("PCHBED_DAY"),
        named("specialty_sex_age"),
        named("PCHAGEDISP", [](const Reception&, const RecordState& s) { return s.record_role == 2; }),
        named("doctor_id"),
        named("CHVISIT_DATE", period_before("202308")),
        named("record_dates"),
        named("PCHECKSP"),
        named("dental_units"),
        named("PCHRSLT"),
        named("outcome_interruption"),
        named("CHBED_REAN"),
        named("CHTYP_VIPIS"),
        named("care_days"),
        named("PCHATTACH", adm),
        named("referral_tags"),
        named("PTARIF", [](const Reception& r, const RecordState& s) {
            return s.admissible && s.place_valid && !r.LHMP && !r.LKSG && !r.LDIALKSG && n("DISP_TYP") == 0;
        }),
        named("PHMPTARIF", [](const Reception& r, const RecordState& s) { return s.admissible && r.LHMP; }),
        named("ksg_speciality", [](const Reception& r, const RecordState& s) { return s.admissible && (r.LKSG || r.LDIALKSG); }),
        named("PKSGTARIF", [](const Reception& r, const RecordState& s) { return s.admissible && (r.LKSG || r.LDIALKSG); }),
        named("PDOPTARIF", adm),
        named("CHLICENZ", [](const Reception& r, const RecordState&) { return r.nKind == 1 && ws().area("TLIC"); }),
        named("PCHVIDPOM"),
        named("single_visit_dates"),
        named("over_base_covid"),
        named("DEFSIZETAR"),
        named("PCHFOR_POM"),
        named("CHDELETED"),
        named("PCHSANK"),
        named("PCHS_TIP"),
        {"okato_oms", [](const Reception& r, const RecordState&) { return r.nKind == 1; }, okato_oms},
    };
    for (const char* name : {"PCHPR_NOV", "PCHDEL_PREV", "PCHTAREX(1)", "PCHTAREX(2)", "PCHGUID1", "PCHGUID2",
                             "PCHGUID3", "PCHOBR_VIS", "PCHVISIT_NXT", "PCHPR_D_N", "PCHP_OTK", "PCHDS1_PR", "PCHNAZ",
                             "PCHTEL", "PCHVBR", "PCHINV", "PCHP_PER", "PCHNPL", "PCHTAL_D", "PCHTAL_P", "PCHTAL_NUM",
                             "PCHP_CEL", "PCHDISP_ORG", "PCHVB_P", "PCHMSE", "PCHDISP_OUT", "PCHDS_ONK", "PCHONK_SL",
                             "PCHNAPR", "PCHONK_USL", "CHRES_DOSM", "PCHCONS", "PCHC_ZAB", "CHDATE_ACT", "CHNUM_ACT",
                             "PCHUSL_OK", "PCHIDSP"})
        v.push_back(named(name));
    v.push_back(named("PDRUG_MODE", period_before("202501")));
    v.push_back(named("PCHMR_USL_N"));
    v.push_back(named("PCHSTIMUL74", period_before("202501")));
    v.push_back(named("PCHWEI", month_from("202202")));
    v.push_back(named("PCHHLEK_PR", month_from("202202")));
    v.push_back(named("PCHMED_DEV"));
    v.push_back(named("PCHREAB", [](const Reception& r, const RecordState&) {
        return from(r, "202407") || (r.CYEARMONTH == "202406" && r.LFILE_KORR);
    }));
    v.push_back(named("PCHSOC", period_from("202501")));
    v.push_back(named("PCALKOEF2", adm));
    v.push_back(named("CHFINANSPF"));
    v.push_back({"protocols", {}, protocols});
    return v;
}

std::vector<LoopStep>& common_table() {
    static std::vector<LoopStep> v = build_common();
    return v;
}
std::vector<LoopStep>& own_table() {
    static std::vector<LoopStep> v = build_own();
    return v;
}

}  // namespace

const std::vector<LoopStep>& common_steps() { return common_table(); }
const std::vector<LoopStep>& own_steps() { return own_table(); }

bool set_control(std::string_view name, Control fn) {
    static const char* const calls[] = {"UNONK_USL", "FDS_ONKO", "HMP_TAGS", "FVIPISKA", "FVISIT_NXT", "PDEFLVL",
                                        "FVIDPOM32", "MUT_FD", "PCHECKSTAC", "FERRHMP", "FSEEKKSG2", "FCHECKPLAC", "PCHKPG_KSG",
                                        "PCHMODEL_ID", "clear_ksg_fields"};
    bool known = std::any_of(std::begin(calls), std::end(calls), [&](const char* c) { return name == c; });
    for (auto* table : {&common_table(), &own_table()})
        known = known || std::any_of(table->begin(), table->end(), [&](auto& s) { return s.name == name; });
    if (!known) return false;
    controls()[std::string(name)] = std::move(fn);
    return true;
}

bool control_installed(std::string_view name) { return controls().count(std::string(name)) != 0; }

void clear_controls() { controls().clear(); }

void set_trace(std::function<void(std::string_view)> fn) { trace() = std::move(fn); }

std::string FCHECKSEX(Reception& r, const Value& sex, bool patient) {
    if (sex.is_number() && sex.num() == Num(0)) return cp("жен");
    if (sex.is_number() && sex.num() == Num(1)) return cp("муж");
    std::string v = sex.is_number() ? str(sex.num(), 1) : clean_text(sex.text());
    std::string c = "(SEX='" + v + "')";
    err(r, patient ? 2 : 241, c);
    return cp("пол ") + c;
}

bool control_record(Reception& r, RecordState& s) {
    g_write_failed = false;
    run_steps(common_table(), r, s);
    if (g_write_failed) return false;
    const long cod = n("COD_LPU"), attach = n("ATTACH");
    s.own = r.nKind == 1 ? cod == r.lpu : attach == r.lpu && cod != r.lpu;
    if (!s.own) {
        if (trace()) trace()("foreign_record");
        return foreign_record(r, s);
    }
    run_steps(own_table(), r, s);
    return !g_write_failed;
}

bool record_loop(Reception& r) {
    dbf::Area* a = src();
    if (!a) return true;
    a->set_order(0);
    cached_lpu = -1;
    cached_month.clear();
    ProgressWindow win("Проверка файла перс.учета Native.dbf"_cp, static_cast<long long>(a->reccount()));
    for (bool more = a->top(); more; more = a->skip()) {
        if (a->deleted()) continue;
        RecordState s;
        if (!control_record(r, s)) return false;
        a = src();
        win.set(a->recno());
        if (!r.automatic() && ui::INKEYTRAP() == 27 && ask_end_control()) return false;
    }
    return true;
}

void install_loop_steps() { stages().record_loop = record_loop; }

}  // namespace tarvel::intake
