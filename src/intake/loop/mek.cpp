/*
 * Records what the controls found: error entries become rows of the `MEK` table and protocol text,
 * while warnings and corrections are gathered as text. `PCREATEMEK` has to run first, since
 * without an open `MEK` the rows are passed over silently. For a list of errors, `FMEK` gets each
 * text from `err_text`, stores the row through `write_mek_row` and returns the joined text, which
 * the caller puts behind the record head and hands to `write_protocol`. A lost row sets
 * `protocol_write_failed`, which callers must check.
 */
#include "intake/loop/mek.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"

#include "intake/reception/filenames.hpp"
#include "intake/reception/periods.hpp"
#include "intake/reception/report.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/faults.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

using fld::get;

// The row of the current order where `key` would stand: the row found by a soft seek when its key begins
// with `key`, otherwise the row before it. False when the table has no rows.
bool seek_or_back(dbf::Area* a, const std::string& key) {
    // The row stepped back to may belong to another code, so the caller has to compare the code
    // itself.
    if (a->seek(Value(key), true)) return true;
    a->skip(-1);
    return !a->eof();
}

bool names_sanction(const Reception& r, const std::string& field) {
    return field == "DELETED" || field == r.CFLD_SANK || field == r.CFLD_S_TIP;
}

// Indexed by protocol number; the null entry means that the rejected records get no notice.
const char* const kNotice[3] = {
    nullptr,
    "Прием возможен! Но данные требуют дополнит.проверки периода лечения, и(или) даты рождения, и(или) "
    "паспортных данных!",
    "Это не ошибки, а служебная информация! Корректировка полей не влияет на прием файла.",
};

}  // namespace

std::string clean_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Where `char` is signed, Cyrillic letters of the code page are negative and would count
        // as below 32, so without the cast they would turn into blanks.
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
    return out;
}

bool PCREATEMEK(Reception&) {
    const std::vector<dbf::FieldInfo> fields = {
        {"N_REC", 'N', 6, 0},  {"GUID1", 'C', 32, 0}, {"MEK_ID", 'N', 3, 0},   {"NPP_ERR", 'N', 6, 0},
        {"COMMENT", 'C', 500, 0}, {"PRIZN", 'N', 1, 0}, {"S_TIP", 'N', 2, 0}, {"EXPANDED", 'N', 1, 0},
        {"METKA", 'C', 200, 0},
    };
    // An area still holding the earlier table has to let go of it before the file is created anew.
    ws().close("MEK");
    const int was = ws().selected();
    bool ok = dbf::Table::create(filenames::mek_table(), fields);
    dbf::Area* a = nullptr;
    if (ok) {
        // Selecting 0 picks a free work area, so opening `MEK` does not push out the caller's
        // table; the caller's selection is put back below, on failure too.
        ws().select(0);
        a = ws().use(filenames::mek_table(), "MEK", dbf::kExclusive);
        ok = a && a->order_create(filenames::mek_index(), "STR(N_REC)+STR(PRIZN)");
    }
    ws().select(was);
    // If only the index failed, the table is already open. Closing it keeps `write_mek_row` from
    // finding a `MEK` without its order.
    if (!ok) ws().close("MEK");
    return ok;
}

ErrText err_text(const Reception& r, int code) {
    ErrText out;
    // Padded to four places to fit the index key: code 12 becomes "  12".
    const std::string num = str(Num(code), 4);
    dbf::Area* e = ws().area("ERR_NAT");
    auto valid_at = [&](Date d, bool from_start) -> bool {
        if (!e || d.empty()) return false;
        const int was = e->order();
        e->set_order(1);
        // For a first day of 1 May 2024 the key ends in "202405", so a row starting within that
        // month is found directly; for the rule date the full day is used. The begin date is still
        // compared afterwards.
        std::string key = num + (from_start ? d.dtos().substr(0, 6) : d.dtos());
        bool ok = seek_or_back(e, key) && fld::n(e, "NPP") == code && !get(e, "DATE_BEG").date().empty() &&
                  get(e, "DATE_BEG").date() <= d;
        if (ok) {
            // An empty end date means that the row is still in force.
            Date end = get(e, "DATE_END").date();
            ok = end.empty() || end >= d;
        }
        if (ok) {
            out.mek_id = static_cast<int>(fld::n(e, "MEK_ID"));
            out.text = text::rtrim(get(e, "NAME").text());
        }
        e->set_order(was);
        return ok;
    };
    if (valid_at(r.first_day, true)) return out;
    dbf::Area* src = ws().area("SRC");
    // The rule date is tried only after the first day of the period found no valid row, even for a
    // resubmitted record.
    if (fld::n(src, "PR_NOV") != 0 && valid_at(r.record.DDATE_END, false)) return out;
    out.mek_id = 207;
    out.text = "Код ошибки "_cp + num;
    return out;
}

void mek_write_failed(Reception& r) {
    alarm_tones();
    const std::string msg("Ошибка при записи в файл MEK.DBF"_cp);
    if (r.automatic()) {
        console_line("  " + msg);
        console_line("  Отмена приема"_cp);
    } else {
        ui::PMSG("Сообщение|"_cp + msg, "Отмена приема"_cp);
    }
}

bool write_mek_row(Reception& r, const std::vector<std::pair<std::string_view, Value>>& fields) {
    dbf::Area* src = ws().area("SRC");
    dbf::Area* mek = ws().area("MEK");
    if (!src || !mek) return true;
    // The chain stops at the first failure, so neither the remaining fields nor the commit are
    // tried after it.
    bool written = !sys::fails("mek") && mek->append() &&
                   mek->put("N_REC", Value(Num(static_cast<long>(src->recno())))) && mek->put("GUID1", get(src, "GUID1"));
    for (const auto& [name, v] : fields) written = written && mek->put(name, v);
    written = written && mek->commit();
    if (!written) mek_write_failed(r);
    return written;
}

void FMEK(Reception& r, int prizn, int mek_id, int code, std::string_view comment) {
    // After one lost row the rest are skipped, so a record with several errors brings up the
    // failure message once.
    if (r.protocol_write_failed) return;
    if (!write_mek_row(r, {{"PRIZN", Value(Num(prizn))}, {"MEK_ID", Value(Num(mek_id))}, {"NPP_ERR", Value(Num(code))},
                           {"COMMENT", Value(clean_text(comment))}}))
        r.protocol_write_failed = true;
}

std::string FMEK(Reception& r, const std::vector<ErrEntry>& errors, int prizn) {
    std::string out;
    for (const auto& e : errors) {
        ErrText t = err_text(r, e.code);
        FMEK(r, prizn, t.mek_id, e.code, e.comment);
        // With no valid row for code 203 and the comment "(Cod_Lpu=7)", the entry reads `CREDSTR`,
        // then "Код ошибки  203 (Cod_Lpu=7)".
        out += r.CREDSTR + clean_text(t.text) + " " + text::alltrim(clean_text(e.comment));
        if (!e.field.empty() && names_sanction(r, e.field)) r.LERRDELETED = true;
    }
    return out;
}

std::string FSNPOLIC() {
    dbf::Area* src = ws().area("SRC");
    Value number = get(src, "NUMBER");
    if (number.is_number()) return FSNPOLIC(number, 0, Value());
    return FSNPOLIC(number, fld::n(src, "VPOLIC"), get(src, "SPOLIC"));
}

std::string FSNPOLIC(const Value& number, long v, const Value& spolic) {
    if (number.is_number()) return "'" + text::alltrim(str(number.num(), 20)) + "'";
    static const char* const kinds[] = {"БП", "СП", "ВС", "НП", "б/ДПФС"};
    // A kind outside 0 to 4 adds no letters. Kind 1 with series "45" and number "123" gives "СП
    // '45 123'", and without a series "СП '123'".
    std::string s = v >= 0 && v <= 4 ? text::to_cp866(kinds[v]) : std::string();
    std::string series = text::alltrim(spolic.text());
    return clean_text(s + " '" + series + (series.empty() ? "" : " ") + text::alltrim(number.text()) + "'");
}

void add_warning(Reception& r, std::string_view text) { r.record.CERRVARNING += r.CREDSTR + clean_text(text); }
void add_edit(Reception& r, std::string_view text) { r.record.CERREDIT += r.CREDSTR + clean_text(text); }

bool write_protocol(Reception& r, int n, std::string_view entry) {
    Protocol& p = r.protocols[static_cast<std::size_t>(n)];
    if (p.handle < 0) return false;
    // `written` is set only once an entry is through, so the notice goes out before the first
    // entry and not again. `n` must be 0 to 2, as it indexes both arrays unchecked.
    if (!p.written && kNotice[n] && !shell::FWRERRFILE(p.file, p.handle, text::to_cp866(kNotice[n])))
        return false;
    if (!shell::FWRERRFILE(p.file, p.handle, entry)) return false;
    p.written = true;
    return true;
}


}  // namespace tarvel::intake
