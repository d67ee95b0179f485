/*
 * Builds the text that introduces a record in a protocol. The first step saves the record's bytes
 * with its policy kind and sex, the second makes the head from them on first request and keeps it
 * in the state, and the third composes the longer continuation from the current record, the state
 * and the reference books. The saved parts must be taken for each record before its head is asked
 * for.
 */
#include "intake/loop/head.hpp"

#include "intake/controls/blanks.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/patient.hpp"
#include "intake/loop/calls.hpp"
#include "intake/reception/report.hpp"

namespace tarvel::intake {

using namespace controls;

void protocol_head(Reception& r, RecordState& s) {
    // Most records never reach a protocol: their head is only made when one does, from the record's bytes
    // as they stood here.
    RecordState::HeadParts& p = s.head_parts;
    // The row is copied because later steps write to the record, and the head must show the fields
    // as they stood here. Without a working area the parts are emptied, so nothing of an earlier
    // record remains.
    if (dbf::Area* a = src()) {
        p.row.assign(a->row(), a->table().record_len());
        p.table = &a->table();
    } else {
        p.row.clear();
        p.table = nullptr;
    }
    p.vpolic = n("VPOLIC");
    // The sex is checked here and not when the head is made, since its error is due on every
    // record, including those whose head is never asked for.
    p.sex = FCHECKSEX(r, f("SEX"), true);
    // An empty head is the sign that it has yet to be made; without this line `record_head` would
    // go on returning the text already kept.
    s.head.clear();
}

const std::string& record_head(RecordState& s) {
    if (s.head.empty()) {
        const RecordState::HeadParts& p = s.head_parts;
        // The fields as f(), t() and d() read them from the record's bytes, while the table that gave them
        // is the working copy open now.
        dbf::Area* a = src();
        // The table's address is compared before anything is read through `p.table`, so a saved
        // pointer to another table is not followed. On a mismatch `t` is null and the fields come
        // out empty, while the number, policy kind and sex saved in the state are still used.
        const dbf::Table* t = a && &a->table() == p.table && p.row.size() == p.table->record_len() ? p.table : nullptr;
        auto index = [&](std::string_view name) { return t ? t->field_index(name) : -1; };
        auto value = [&](std::string_view name) {
            const int i = index(name);
            return i < 0 ? Value() : t->get(p.row.data(), i);
        };
        auto type = [&](int i) { return t->fields()[static_cast<std::size_t>(i)].type; };
        auto trimmed = [&](std::string_view name) {
            const int i = index(name);
            // Only character data is taken as text; a numeric, date or logical field under one of
            // these names gives an empty string, as does a missing field.
            if (i < 0 || type(i) == 'N' || type(i) == 'F' || type(i) == 'D' || type(i) == 'L') return std::string();
            return text::alltrim(t->raw(p.row.data(), i));
        };
        const int birth = index("DATE");
        const Date born = birth >= 0 && type(birth) == 'D' ? t->get(p.row.data(), birth).date() : Date();
        s.head = "#" + str(Num(static_cast<long>(s.recno)), 6) + " " + clean_text(value("GUID1").text()) + " " +
                 FSNPOLIC(value("NUMBER"), p.vpolic, value("SPOLIC")) + ", " +
                 clean_text(trimmed("FAMILY") + " " + trimmed("NAME") + " " + trimmed("FATHER")) + ", д/р "_cp +
                 born.dtoc() + ", " + p.sex;
    }
    return s.head;
}

// The continuation of the head of an own record that goes to a protocol.
std::string head_continuation(Reception& r, const RecordState& s) {
    // The parts are appended in a fixed order and each brings its own separator, so the result can
    // follow the head directly.
    std::string h;
    const long pl = place(), detail = n("DETAIL"), obr = n("OBR_VIS");
    const bool disp_rec = n("DISP_TYP") != 0;
    // 1. The period.
    h += ", ";
    // The order of the cases matters: an examination or a closing record of a series of visits at
    // place 1 must show its period, so it is caught before the single visit date of places 1, 2
    // and 7.
    if (pl == 20) {
        h += cp("нач./оконч. вызова ") + shown("DATE_BEG") + " " + shown("TIME_BEG") + " - " + shown("DATE_END") + " " +
             shown("TIME_END");
    } else if (pl == 10) {
        h += cp("дата обслед. ") + shown("DATE_END");
    } else if (disp_rec || obr == 1) {
        h += cp("период ") + cp(obr == 1 ? "обращ." : s.exam_kind == 2 ? "мед.осмотра " : "диспанс. ") +
             shown("DATE_POST") + "-" + shown("DATE_VIPIS") + cp(", дата ") + cp(obr == 1 ? "пос. " : "осм./иссл. ") +
             shown(from(r, "202308") ? "DATE_END" : "VISIT_DATE");
    } else if ((pl == 1 || pl == 2 || pl == 7) && !s.LDIAL && !s.LREABIL2 && !s.LDN2 && !s.LSCHOOL_DIAB) {
        h += cp("дата пос. ") + shown("DATE_END");
    } else {
        h += cp("пер.леч.случ. ") + shown("DATE_BEG") + "-" + shown("DATE_END");
        // The dates of the whole case are added when they differ from the bed's own: a bed of
        // 01.03-05.03 in a stay of 01.03-10.03 shows both periods, while a stay of a single bed
        // shows one.
        if ((s.bed || s.LDIAL) && (d("DATE_BEG") != d("DATE_POST") || d("DATE_END") != d("DATE_VIPIS")))
            h += cp(" (пер.леч.зак.случ. ") + shown("DATE_POST") + "-" + shown("DATE_VIPIS") + ")";
    }
    // 2. The diagnosis.
    h += cp(", МКБ ") + clean_text(t("COD_MKB"));
    // 3. Place and purpose names.
    auto sokr = [&](const char* alias, const std::string& key) {
        // A closed book or an unknown key adds nothing, not even the comma. The book's place and
        // order are kept because other steps may be using it.
        dbf::Area* a = ws().area(alias);
        if (!a) return;
        dbf::KeepPlace keep(a);
        a->set_order(1);
        if (a->seek(Value(key))) h += ", " + text::rtrim(get(a, "SOKR").text());
    };
    if ((poly(r) && pl != 7) || stac(r) || r.NVID == 3) {
        if (r.NVID != 3) sokr("PLAC", str(Num(pl), 2));
        // The key uses the purpose the tariff is sought with, which may differ from the record's
        // field: at places 1 and 2 `place_purpose` turns "Д" into "Л ", so the name shown is that
        // of "Л".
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
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4))))
            h += " " + text::rtrim(get(doc, "NAME").text()) + "(" + cp(get(doc, "TYPED").num().is_zero() ? "взр" : "дет") + ")";
    }
    // 5. Qualification and doctor.
    if (!blank_field("KVAL")) h += cp(", квалиф. \"") + clean_text(t("KVAL")) + "\"";
    h += cp(", док. ") + clean_text(t("IDDOCT"));
    // 6. Lines of the record's kind.
    const std::string& C = r.CREDSTR;
    // From here on `CREDSTR` goes before each added line, separating it from the text above.
    if (r.NVID != 4 && n("OVER_BASE") != 0)
        h += C + cp("Запись по МП, оказанной сверх БП ОМС (Over_Base=") + text::alltrim(shown("OVER_BASE")) + ")";
    // Dialysis is tested first, so a service record gets its own line whatever its `OBR_VIS` says.
    if (detail == 3) h += C + cp("Запись по услуге диализа");
    else if (obr == 1) h += C + cp("Итоговая запись по обращению");
    else if (obr == 2) h += C + cp("Запись по посещению в рамках обращения");
    if (!s.DVISIT_NXT.empty())
        h += C + cp(obr == 1 ? "Прерванное обр., назнач.дата след.пос. на посл.пос. (VISIT_NXT) "
                             : "Прерванное пос., назнач.дата след.пос. (VISIT_NXT) ") +
             s.DVISIT_NXT.dtoc();
    // 7. The dispensary specialty; the record a dialysis service refers to; the КСГ line.
    if (detail == 3 && pl == 1 && !blank_field("GUID2")) {
        // A zero `recno` means that no record was found by `GUID2`, and then nothing is added.
        Linked l = linked_record(f("GUID2").text());
        if (l.recno) {
            auto [name, tags] = specialty(l.spec);
            h += C + str(Num(l.spec), 4) + (name.empty() ? std::string() : " " + name);
            // The reference is left out in the ordinary case: the linked record is at place 1,
            // this record's tariff purpose is "Л", and the linked specialty has a dialysis tag but
            // not "{DETAIL=3}". A linked record at place 6, for instance, is shown with its place,
            // purpose, number and `GUID1`.
            bool plain = text::alltrim(l.place) == "1" && s.tariff_purpose == cp("Л ") && has(tags, "{DIAL=") &&
                         !has(tags, "{DETAIL=3}");
            if (!plain)
                h += " (Place=" + l.place + ", Purpose=" + l.purpose + cp(", ссылка по GUID2 на # ") +
                     str(Num(static_cast<long>(l.recno)), 6) + " " + l.guid1 + ")";
        }
    } else if (s.record_role == 1) {
        if (dbf::Area* doc = ws().area("DOC")) {
            dbf::KeepPlace keep(doc);
            doc->set_order(1);
            if (doc->seek(Value(str(Num(n("DISP_SPEC")), 4))))
                h += C + shown("DISP_SPEC") + " " + text::rtrim(get(doc, "NAME").text());
        }
    } else {
        // The КСГ line: the group's number, or its display text at the rule date when that is known.
        auto ksg_line = [&] {
            // The control is run on a copy because it leaves its text in `note`, and the state
            // given here is constant. If there is no rule date or the call returns false, the
            // plain number stays.
            RecordState probe = s;
            probe.note.clear();
            std::string shown_ksg = shown("KSG");  // the number in its field's width
            if (!s.DDATE_END.empty() && call(calls::FSEEKKSG2, r, probe)) shown_ksg = clean_text(probe.note);
            h += C + cp("КСГ") + shown_ksg;
        };
        // A high-tech bed is described by that care, and its КСГ is added only with the `LDIALKSG`
        // sign; other beds show the КСГ whenever it is not zero.
        if (n("HMP_ID") != 0) {
            RecordState probe = s;
            probe.note.clear();
            if (call(calls::FERRHMP, r, probe)) h += probe.note;
            if (s.LDIALKSG && n("KSG") != 0) ksg_line();
        } else if (n("KSG") != 0) {
            ksg_line();
        }
    }
    // 8. Deletion and refusal signs.
    long del = n("DELETED");
    if (del == 3) h += C + cp("Запись о мед.услуге, оказанной сверх МЗ (DELETED=3)");
    if (del == 5) h += C + cp("Запись о мед.услуге, снятой с оплаты по МЭК (кроме превышения МЗ) (DELETED=5)");
    // The value 7 and the refusal signs are explained on examination records only; on other
    // records they add no line.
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
        // Both kinds show the rule date, and the next visit date when there is one; the kind
        // chooses the opening and closing words, which tell an earlier removal for exceeding the
        // volume from a removal after payment.
        h += C + cp(s.resub_kind == 2 ? "Повторно поданная запись (PR_NOV=1, DATE_Z_2 (DATE_VIPIS в файле формата DBF)="
                                      : "Повторно поданная запись (PR_NOV=1, DEL_PREV=9, DATE_Z_2 (DATE_VIPIS в файле формата DBF)=") +
             s.DDATE_END.dtoc() + (s.DVISIT_NXT.empty() ? std::string() : ", VISIT_NXT=" + s.DVISIT_NXT.dtoc()) +
             cp(s.resub_kind == 2 ? "), снятая ранее с оплаты по причине превышения МЗ"
                                  : "), оплаченная ранее и снятая с оплаты на повторном МЭК");
    }
    return h;
}

}  // namespace tarvel::intake
