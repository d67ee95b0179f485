#include "intake/reception/reception.hpp"

#include "intake/reception/hold.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "intake/loop/mek.hpp"
#include "intake/reception/book_memo.hpp"
#include "intake/reception/filenames.hpp"
#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/stages.hpp"
#include "intake/reception/statement.hpp"
#include "intake/reception/structure.hpp"
#include "intake/reception/workcopy.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "shell/dictionary.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

// "*" any run of characters, "?" one character.
bool glob(std::string_view pat, std::string_view s) {
    if (pat.empty()) return s.empty();
    if (pat[0] == '*') {
        for (std::size_t i = 0; i <= s.size(); ++i)
            if (glob(pat.substr(1), s.substr(i))) return true;
        return false;
    }
    if (s.empty()) return false;
    if (pat[0] != '?' && pat[0] != s[0]) return false;
    return glob(pat.substr(1), s.substr(1));
}

// The file an error concerns and what is wrong with it, for the operator who must act on it.
std::string fault_line(const std::string& file, const sys::RtError& e) { return file + ": " + e.description; }

// `USEERR`: the file-error handler of the reception's opening of the statement file. In automatic mode
// its line is followed by one that names the file and the fault, on the console and in the result file.
sys::Action USEERR(const sys::RtError& e, Reception& r) {
    ui::SOUND(800, 1);
    std::string t;
    switch (e.os) {
        case 21: t = "Дисковод не готов !"_cp; break;
        case 19: t = "Попытка осуществить запись на диск,|защищенный от записи"_cp; break;
        case 5: t = "Доступ невозможен ..."_cp; break;
        case 29: t = "Ошибка записи !"_cp; break;
        case 23: t = "Ошибка CRC в данных !"_cp; break;
        default: t = "Непредвиденная ситуация !"_cp;
    }
    if (r.automatic()) {
        const std::string what = fault_line(e.filename.empty() ? r.cFile : e.filename, e);
        console_line("  " + t);
        console_line("  " + what);
        (void)result_lines(r, {t, what, no_reception(r)});  // a failure is told by the writer
    } else {
        ui::PMSG("Ошибка|"_cp + e.description + "|" + "файл : "_cp + e.filename + "|" + t);
    }
    return e.can_default ? sys::Action::Default : sys::Action::Quit;
}

// Opens a file under an alias with USEERR installed for this opening alone (the statement file read-only:
// the reception never writes the МО's file).
dbf::Area* open_with_useerr(const std::string& file, const char* alias, Reception& r,
                            dbf::OpenMode mode = dbf::kShared) {
    auto prev = sys::set_handler([&r](const sys::RtError& e) { return USEERR(e, r); });
    ws().select(0);
    dbf::Area* a = nullptr;
    try {
        a = ws().use(file, alias, mode);
    } catch (...) {
        sys::set_handler(std::move(prev));
        throw;
    }
    sys::set_handler(std::move(prev));
    return a;
}

// While the working copies are made from the МО's files, a fault of what a file holds (a field the copy
// cannot take, a value its field cannot hold, a damaged file) ends the reception as a refusal that names
// the file and the fault, instead of reaching the error box.
class OddFile {
public:
    OddFile()
        : quiet_([](const sys::RtError& e) {
              return (e.gen == sys::EG_CREATE && e.os == 0) || e.gen == sys::EG_DATAWIDTH ||
                     e.gen == sys::EG_DATATYPE || e.gen == sys::EG_CORRUPTION;
          }) {}
    bool caught() const { return quiet_.caught(); }
    // The refusal after such a fault, whether or not the step went on; false.
    bool refuse(Reception& r, const std::string& file) const {
        const std::string what = fault_line(file, *quiet_.error());
        refuse_and_tell(r, {what, no_reception(r)}, "Сообщение|"_cp + what + "|" + no_reception(r));
        return false;
    }

private:
    shell::QuietErrors quiet_;
};

// A number too wide for its field in the reception's own tables: kept quiet where it is met (the field keeps
// its bytes) and told as the file's refusal after the step.
class TooWide {
public:
    TooWide() : quiet_([](const sys::RtError& e) { return e.gen == sys::EG_DATAWIDTH; }) {}
    bool caught() const { return quiet_.caught(); }
    // The refusal: the МО's file and the field.
    void refuse(Reception& r) const {
        const std::string what = fault_line(r.cFile, *quiet_.error());
        refuse_and_tell(r, {what, no_reception(r)}, "Сообщение|"_cp + what + "|" + no_reception(r));
    }

private:
    shell::QuietErrors quiet_;
};

// One reception under way, step by step in the reception's order; a step that returns false has refused
// (its reason told) or aborted the reception, and the closing of `run_reception` follows.
class ReceptionRun {
public:
    ReceptionRun(Reception& r, shell::ReceptionOutcome& outcome, const dbf::Place& plac, bool& books_open)
        : r(r), st(steps_of(r)), outcome(outcome), plac(plac), books_open(books_open) {}

    // The kind of care from the place of the workstation (`MYPLACE`), and the МО of the reception.
    void kind_of_care() {
        dbf::Area* lpu = ws().area("LPU");
        int myplace = static_cast<int>(Vars::global().get("MYPLACE").num().to_int());
        if (myplace == 10) {
            r.NVID = 3;
        } else {
            int f = funicum_of(myplace).value_or(0);
            r.NVID = f == 6 ? 4 : f == 4 ? 2 : 1;
        }
        r.kind = &care_kind(r.NVID);
        plac.restore();
        if (lpu) {
            r.lpu = static_cast<int>(fld::n(lpu, "NPP"));
            r.lpu_name = text::rtrim(fld::text(lpu, "NAME"));
        }
    }

    // Automatic mode: the result file, created anew, and the variant.
    bool result_file() {
        if (!r.automatic()) return true;
        r.result_file = filenames::result(r.cFile);
        r.result_handle = sys::create_file(r.result_file);
        if (r.result_handle < 0) {
            console_line("  Код ошибки"_cp + os_code_text(errno, 2) + " при создании файла "_cp +
                         r.result_file + ". Отмена приема"_cp);
            return false;
        }
        if (!(r.variant("0") || r.variant("1") || r.variant("5"))) {
            std::string t = "Неверно задан вариант приема: cAutoPriem='"_cp + *r.cMode + "'";
            console_line("  " + t);
            (void)result_lines(r, {t, no_reception(r)});  // a failure is told by the writer
            return false;
        }
        return true;
    }

    // The year, the МО's financing and, for an ambulance reception, its ambulance care.
    bool gates(const std::string& year) {
        dbf::Area* lpu = ws().area("LPU");
        bool failed = false;
        if (year < "2022") {
            std::string t("Прием файлов перс.учета ранее 2022 года закрыт!"_cp);
            refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|Отмена приема"_cp);
            failed = true;
        }
        if (!failed) {
            bool fomc = fld::get(lpu, "FOMC").logical();
            Date date_end = fld::get(lpu, "DATE_END").date(), fin_end = fld::get(lpu, "FIN_END").date();
            if (!date_end.empty()) {
                if (!fin_end.empty())
                    r.DFIN_END = fin_end;
                else if ((date_end + 1).month() != date_end.month())
                    r.DFIN_END = date_end;
                else
                    r.DFIN_END = Date::ymd(date_end.year(), date_end.month(), 1) - 1;
            }
            if (!fomc || (!r.DFIN_END.empty() && r.first_day > r.DFIN_END)) {
                std::string sep = r.automatic() ? " " : "|";
                std::string t = "МО '"_cp + r.lpu_name + "'" +
                                (r.automatic() ? std::string(", код которой указан в имени файла перс.учета оказанной МП (2-4 символы),"_cp)
                                               : " (код "_cp + str(Num(r.lpu), 4) + ")") +
                                sep + (fomc ? std::string("больше"_cp) : std::string()) +
                                " не финансируется в системе ОМС."_cp;
                if (fomc)
                    t += sep + "Дата исключения из справочника "_cp + date_end.dtoc() + "," +
                         " дата прекращения финансирования по ОМС "_cp + r.DFIN_END.dtoc() + ".";
                refuse(r, {t, no_reception(r, ".")}, "Сообщение|"_cp + t + "|" + no_reception(r, "."));
                failed = true;
            } else if (r.NVID == 4 && st.skor_mp && st.skor_mp(r.lpu, r.CYEARMONTH) != 2) {
                std::string t = r.lpu_name + "(код "_cp + std::to_string(r.lpu) +
                                ") не оказывает скорую мед.помощь в системе ОМС."_cp;
                refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
                failed = true;
            }
        }
        return !failed;
    }

    // The template of the period.
    bool period_template() {
        r.template_name = template_of(r.CYEARMONTH);
        if (!shell::read_template(r.template_name, tmpl) || tmpl.empty()) {
            std::string t = "Нет описания шаблона "_cp + r.template_name + " в словаре данных."_cp;
            refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
            return false;
        }
        return true;
    }

    // The statement file: opened, its kind (converted from the exchange file, correcting), its structure,
    // its МО and place of care, and its companion file from 202501.
    bool open_statement() {
        // One file under the name, whole: held open to the end of the run, its identity (device, inode, size,
        // times, content) this file's, whatever is put under its name later. The table is opened by the name,
        // read-only: it must be that very file.
        if (!one_spelling(r) || !take_statement(r)) return false;
        if (!open_with_useerr(r.cFile, "SRC", r, dbf::kReadOnly)) return false;
        if (r.statement_held.fd() >= 0 && !name_holds(r.cFile, r.statement_held.fd())) {
            refuse_replaced(r, r.cFile);
            return false;
        }

        // Files converted from the federal exchange file; correcting files.
        if (src()->field_pos("XFILE")) {
            src()->top();
            r.LFILE_MO = glob("*M74????T74*.XML", text::upper(text::alltrim(fld::get(src(), "XFILE").text())));
        }
        if (r.LFILE_MO) {
            bool any_new = false;
            for (bool more = src()->top(); more && !any_new; more = src()->skip())
                any_new = fld::n(src(), "PR_NOV") == 0;
            r.LFILE_KORR = !any_new;
        }

        // The structure.
        if (!CHECKSTRUCT(tmpl, r)) return false;

        // The first record: its МО and its place of care.
        src()->top();
        long mo = fld::n(src(), r.nKind == 1 ? "COD_LPU" : "ATTACH");
        std::string who = "'" + r.lpu_name + "' (код "_cp + std::to_string(r.lpu) + ").";
        if (mo != r.lpu) {
            if (refused_for_values(r)) return false;
            std::string lead = "Данные файла перс.учета оказанной МП "_cp + r.cFile;
            refuse(r,
                   {lead + " не соответствуют указанной в названии файла МО (2-4 символы)"_cp, who,
                    no_reception(r)},
                   "Сообщение|"_cp + lead + "|не соответствуют выбранной МО|"_cp + who + "|" +
                       no_reception(r));
            return false;
        }
        int place = static_cast<int>(fld::n(src(), "PLACE"));
        auto f = funicum_of(place);
        plac.restore();
        bool fits = f && (r.NVID == 1 ? *f < 4 : r.NVID == 2 ? *f == 4 : r.NVID == 3 ? *f == 5 : *f == 6);
        if (!fits) {
            if (refused_for_values(r)) return false;
            std::string lead = "Данные файла перс.учета оказанной МП "_cp + r.cFile;
            refuse(r,
                   {lead + " не соответствуют типу файла (1-ый символ в имени файла)."_cp,
                    no_reception(r)},
                   "Сообщение|"_cp + lead + "|не соответствуют выбранному виду оказания МП"_cp + ".|" +
                       no_reception(r));
            return false;
        }

        // The companion file from 202501.
        if (r.CYEARMONTH >= "202501") {
            companion = filenames::companion(r.cFile);
            if (!sys::exists_path(companion)) {
                if (refused_for_values(r)) return false;
                std::string onk("сведения об услуге при лечении онкологического заболевания (ONK_USL)."_cp);
                refuse(r,
                       {"Отсутствует файл "_cp + companion + ", содержащий "_cp + onk, no_reception(r)},
                       "Сообщение|Отсутствует файл "_cp + companion + ", содержащий"_cp + "|" + onk +
                           ".|" + no_reception(r));
                return false;
            }
        }
        return true;
    }

    // The working copy, and the companion's from 202501.
    bool working_copies() {
        r.APR_NOV0.clear();
        r.APR_NOV2.clear();
        r.APR_NOV3.clear();
        {
            OddFile odd;
            const std::string refused = r.refusal;
            r.work_copy = FCRNATIVE(r.cFile, r);
            // A file refused for its numbers is refused for nothing else.
            if (r.refusal != refused) return false;
            if (odd.caught()) return odd.refuse(r, r.cFile);
            if (r.work_copy.empty()) return false;
        }

        // The companion's working copy.
        if (r.CYEARMONTH >= "202501") {
            std::vector<shell::FieldList> xt;
            if (!shell::read_template("XNATIVE", xt) || xt.empty()) {
                std::string t("Нет описания шаблона XNATIVE в словаре данных."_cp);
                refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
                return false;
            }
            HeldFile read;
            read.hold(::open(sys::find_on_disk(companion).c_str(), O_RDONLY | O_CLOEXEC));
            if (!open_with_useerr(companion, "XSRC", r)) return false;
            if (read.fd() >= 0 && !name_holds(companion, read.fd())) {
                refuse_replaced(r, companion);
                return false;
            }
            if (!CHSTRUCTX(companion, xt, r)) return false;
            OddFile odd;
            r.companion_copy = FCRNATX(companion, r);
            if (odd.caught()) return odd.refuse(r, companion);
            if (r.companion_copy.empty()) return false;
            // The companion's working copy as it took its name: the file itself when it is used in place.
            if (text::upper(r.companion_copy) == text::upper(companion))
                r.companion_held = read;
            else
                r.companion_held.hold(::open(sys::find_on_disk(r.companion_copy).c_str(), O_RDONLY | O_CLOEXEC));
            const bool indexed = PINDEXXSRC(r.companion_copy);
            if (odd.caught()) return odd.refuse(r, companion);
            if (!indexed) return false;
        }
        return true;
    }

    // The three protocols, created anew.
    bool open_protocols() {
        static const char* const titles[3] = {"Список отбракованных записей ",
                                              "Список записей с некорректными данными ",
                                              "Список записей, в которых была корректировка полей"};
        for (int i = 0; i < 3; ++i) {
            Protocol& p = r.protocols[i];
            p.file = filenames::protocol(r, i);
            p.title = text::to_cp866(titles[i]);
            p.handle = sys::create_file(p.file);
            if (p.handle < 0) {
                std::string code = os_code_text(errno, 2);
                if (r.automatic())
                    console_line("  Код ошибки "_cp + code + " при создании файла "_cp + p.file +
                                 ". Отмена приема"_cp);
                else
                    ui::PMSG("Сообщение|Код ошибки "_cp + code + " при создании файла "_cp + p.file,
                             "Отмена приема"_cp);
                return false;
            }
        }
        return true;
    }

    // Preparation before the record loop: statement lines, periods, the МЭК table, books and licences, the
    // index of the working copy, the counters and the МО's attributes.
    bool prepare() {
            if (st.recover) st.recover();
        if (st.create_ldat && !st.create_ldat(r)) return false;
        r.AKOEFF = Value::array();
        r.ACATEGORY = Value::array();
        if (st.periods && !st.periods(r)) return false;
        if (st.create_mek && !st.create_mek(r)) return false;
        books_open = true;
        if (st.open_books && !st.open_books(r)) return false;
        if (r.nKind == 1 && r.NVID != 4 && ws().area("LIC") && st.licences && !st.licences(r)) return false;
        ws().select("SRC");
        if (!PINDEXSRC()) return false;
        r.NOK = r.NBRAK = r.NOBR = r.NKOLEDIT = 0;
        r.ADELETED = {};
        r.ABRAKDELETED = {};
        r.AFIX_NAT = {};
        r.ABRAKFIX_NAT = {};
        r.LSUM_DOP = r.LTAR1_S = r.LTAR2_S = false;
        r.ABED_DOP = Value::array();
        r.refused_tariffs.clear();
        if (st.attributes) st.attributes(r);
        bool sank2 = r.variant("1") && src()->field_pos("SANK2");
        r.CFLD_SANK = sank2 ? "SANK2" : "SANK";
        r.CFLD_S_TIP = sank2 ? "S_TIP2" : "S_TIP";
        return true;
    }

    // The record loop and the whole-file passes.
    bool control() {
        r.NID_GOSPIT = 0;
        r.bed_groups.clear();
        r.APODR_HMP = Value::array();
        if (st.record_loop && !st.record_loop(r)) return false;
        r.record.LDIAL = false;
        r.record.AUSLDIAL = Value::array();
        if (st.passes && !st.passes(r)) return false;
        return true;
    }

    // Protocols and result file closed; the orders of the sums.
    bool close_protocols() {
        for (auto& p : r.protocols) sys::close_fd(p.handle);
        sys::close_fd(r.result_handle);
        src()->order_clear();
        return src()->order_add(filenames::work_index(4)) && src()->order_add(filenames::work_index(1));
    }

    // The sums pass: the counters, the МЭК rows of removed records, the price of each accepted record; then
    // the case sums. The walk also saves each record as it leaves it, up to the first record the case sums
    // take (they may write it, and the records of its case, later); the save pass saves the rest, so that
    // the records go into their lines in record order all the same. False when a МЭК row could not be
    // written (the engine has told why: the save reads those rows) or a record could not be saved; the
    // reception stops.
    [[nodiscard]] bool sums_pass() {
        count = static_cast<long>(src()->reccount());
        {
            r.NBRAK = 0;
            r.NOK = 0;
            r.NOBR = 0;
            r.ADELETED = {};
            r.ABRAKDELETED = {};
            r.AFIX_NAT = {};
            r.ABRAKFIX_NAT = {};
            dbf::Area* mek = ws().area("MEK");
            ProgressWindow win("Вычисление сумм"_cp, count);
            unsaved.assign(static_cast<std::size_t>(count) + 1, false);
            if (!r.variant("5") && st.case_sums) cases = st.case_sums(r);
            bool saving = st.save_record != nullptr;
            save_from = 0;
            src()->set_order(0);
            for (bool more = src()->top(); more; more = src()->skip()) {
                std::uint32_t n = src()->recno();
                if (mek && mek->seek(Value(str(Num(static_cast<long>(n)), 6)))) {
                    // The save pass passes over the record unless its first МЭК row (in key order) is of
                    // PRIZN 4 or 7; this pass writes no МЭК row of a record that has one, nor does any step
                    // before the save pass.
                    const long prizn = fld::n(mek, "PRIZN");
                    if (prizn != 4 && prizn != 7 && n < unsaved.size()) unsaved[n] = true;
                    PCALBRAK(r);
                } else {
                    PCALOK(r);
                    long deleted = fld::n(src(), "DELETED");
                    auto sank = [&] { return fld::get(src(), r.CFLD_SANK).num(); };
                    auto mek_row = [&](Num mek_id, int prizn, int s_tip) {
                        std::vector<std::pair<std::string_view, Value>> f{{"MEK_ID", Value(mek_id)},
                                                                          {"PRIZN", Value(Num(prizn))}};
                        if (s_tip) f.emplace_back("S_TIP", Value(Num(s_tip)));
                        return write_mek_row(r, f);
                    };
                    if (deleted == 5 && r.variant("1")) {
                        if (!mek_row(sank(), 7, 0)) return false;
                    } else {
                        if (deleted == 3 && !mek_row(r.CYEARMONTH < "202204" ? Num(212) : sank(), 4, 1)) return false;
                        if (st.price_record) st.price_record(r);
                    }
                }
                if (cases.take && cases.take() && saving) {
                    saving = false;
                    save_from = n;
                }
                if (saving && !save(n)) return false;
                win.set(n);
            }
        }

        // Case sums, of the records the walk showed them.
        if (cases.write) cases.write();
        cases = {};
        return true;
    }

    // Saves record `n`, the current one, into its statement line if it is kept: unless it has МЭК rows and
    // the first of them is of another PRIZN than 4 and 7, as the sums pass found. False aborts.
    bool save(std::uint32_t n) { return (n < unsaved.size() && unsaved[n]) || st.save_record(r); }

    // The save pass: the records the sums pass did not save, from `save_from` on; then the lines kept in
    // memory are written.
    bool save_pass() {
        if (st.save_record) {
            ProgressWindow win("Сохранение данных"_cp, count);
            src()->set_order(0);
            for (bool more = save_from != 0 && src()->go(save_from); more; more = src()->skip()) {
                std::uint32_t n = src()->recno();
                if (!save(n)) return false;
                win.set(n);
            }
            if (st.save_end && !st.save_end(r)) return false;
        }
        return true;
    }

    // The statement's texts, and the protocols shown on request.
    bool statement() {
        if (!write_statements(r, count, result)) return false;

        // Protocols shown on request.
        if (!r.automatic() && st.show_document) {
            for (auto& p : r.protocols) {
                if (!p.written) continue;
                if (ui::PMSG("Запрос|Показать "_cp + p.title + "?", "~Нет|~Да "_cp, 2, 1) == 2)
                    st.show_document(p.title + p.file, p.file, "BrakError");
            }
        }
        return true;
    }

    // The verdict (the automatic run makes its "OK" from the outcome once it is known); the working copies
    // closed.
    void verdict() {
        bool fails = r.NOK == 0 || (r.NBRAK != 0 && (r.variant("1") || r.NBRAK != r.ABRAKDELETED[1] || r.LERRDELETED));
        if (fails) {
            result = false;
            r.refusal = "Файл не прошел проверку"_cp;
            if (r.automatic()) console_line("  " + r.refusal);
        } else if (r.automatic()) {
            console_line("  Файл прошел проверку"_cp);
        }

        // The working copies closed.
        ws().close("SRC");
        ws().close("XSRC");
    }

    // Acceptance. A refused acceptance leaves the file passed but not accepted.
    void offer_acceptance() {
        if (result) outcome.kind = shell::ReceptionOutcome::Passed;
        if (result && st.accept) {
            bool asked = r.automatic() ? r.variant("1")
                                       : ui::PMSG("Запрос|Принять файл перс.учета ?"_cp, "~Нет|~Да "_cp, 2, 1) == 2;
            if (asked) {
                // An acceptance whose moves to the export folder failed is recorded, and finished by the
                // next run of the file or the next start; until then it is not told as done.
                if (st.accept(r) && !r.moves_left) {
                    outcome.kind = shell::ReceptionOutcome::Accepted;
                    if (r.automatic()) console_line("  Файл принят"_cp);
                } else {
                    outcome.kind = shell::ReceptionOutcome::Refused;
                    if (r.moves_left)
                        r.refusal = "Файл "_cp + text::upper(sys::base_of(r.cFile) + sys::ext_of(r.cFile)) +
                                    " принят, но не перенесен в "_cp + shell::folders().exp;
                }
            }
        }
    }

    bool result = true;  // the provisional result, then the verdict
    std::vector<shell::FieldList> tmpl;

private:
    static dbf::Area* src() { return ws().area("SRC"); }
    std::optional<int> funicum_of(int place) {
        dbf::Area* placa = ws().area("PLAC");
        if (!placa) return std::nullopt;
        placa->set_order(1);
        if (!placa->seek(Value(str(Num(place), 2)))) return std::nullopt;
        return static_cast<int>(fld::n(placa, "FUNICUM"));
    }

    Reception& r;
    const Stages& st;
    shell::ReceptionOutcome& outcome;
    const dbf::Place& plac;
    bool& books_open;
    std::string companion;
    long count = 0;
    std::vector<bool> unsaved;  // by record number: the records the save pass passes over
    Stages::CaseSumsSteps cases;  // the case sums of the sums pass
    std::uint32_t save_from = 0;  // the first record the save pass saves (0: the sums pass saved them all)
};

bool run_reception(const Stages& stages, const std::string& cFile, const std::optional<std::string>& cMode,
                   int nKind, int nSmo, shell::ReceptionOutcome& outcome) {
    // The tests' kill switch counts the durable writes from here.
    sys::arm_write_kills("KILL_RECEPTION");
    // The context.
    Reception r;
    r.stages = &stages;
    // A refusal's reason is the last one told.
    struct Reason {
        const Reception& r;
        shell::ReceptionOutcome& out;
        ~Reason() {
            if (out.kind == shell::ReceptionOutcome::Refused && out.reason.empty()) out.reason = r.refusal;
        }
    } reason{r, outcome};
    r.cFile = cFile;
    r.cMode = cMode;
    r.nKind = nKind == 2 ? 2 : 1;
    r.nSmo = nSmo;
    r.CREDSTR = "\r\n" + std::string(8, ' ');
    const std::string year = Vars::global().get("CSETYEAR").text();
    int month = static_cast<int>(Vars::global().get("NSETMONTH").num().to_int());
    r.CYEARMONTH = year + strzero(Num(month), 2);
    r.first_day = Date::ymd(std::atoi(year.c_str()), std::clamp(month, 1, 12), 1);
    r.last_day = Date::ymd(std::atoi(year.c_str()), std::clamp(month, 1, 12) % 12 + 1, 1) - 1;
    if (month == 12) r.last_day = Date::ymd(std::atoi(year.c_str()), 12, 31);
    for (const char* f : {"NUMBER", "SPOLIC", "VPOLIC", "NOVOR", "VNOV_D", "INV", "MSE", "OKATO_OMS", "SMO_NAM",
                          "FAMILY", "NAME", "FATHER", "SEX", "DATE", "DOST", "FAM_P", "IM_P", "OT_P", "SEX_P",
                          "DATE_P", "DOST_P", "TEL", "MR", "DOCTYPE", "DOCSER", "DOCNUM", "DOCDATE", "DOCORG",
                          "SNILS", "COD_SMO", "OS_SLUCH", "ATTACH"})
        r.AFLDPACIENT.push_back(f);
    if (r.CYEARMONTH >= "202501") r.AFLDPACIENT.push_back("SOC");

    PrivateScope scope;
    scope.make("CYEARMONTH", Value(r.CYEARMONTH));
    scope.make("AFINANS", Value::array());
    scope.make("CREDSTR", Value(r.CREDSTR));

    // The file is this run's alone until its end: a run at another workstation that receives it now keeps
    // it, and this one touches nothing of it. A file whose earlier acceptance has a journal still standing
    // is held by whoever finishes that journal: this run waits for it (bounded), then looks at what it left.
    StatementHold hold;
    StatementHold::Take taken = hold.take(cFile);
    if (taken == StatementHold::Take::Busy && stages.journal_of && stages.journal_of(cFile))
        taken = hold.take_waiting(cFile, sys::seconds("lock_wait", kSettleWaitSeconds));
    switch (taken) {
    case StatementHold::Take::Held: break;
    case StatementHold::Take::Busy: {
        const std::string name = text::upper(sys::base_of(cFile) + sys::ext_of(cFile));
        const std::string t = "Файл "_cp + name + " принимается на другом рабочем месте"_cp;
        if (r.automatic()) {
            console_line("  " + t + ". Отмена приема"_cp);
            tell_on_leaving({name + ": " + t + ". Отмена приема"_cp});
        } else {
            ui::PMSG("Сообщение|Файл "_cp + name + "|принимается на другом рабочем месте"_cp);
        }
        r.refusal = t;
        return false;
    }
    case StatementHold::Take::Failed: {
        const std::string t = "Код ошибки"_cp + os_code_text(errno, 2) + " при создании файла "_cp +
                              sys::folder_of(cFile) + text::upper(sys::base_of(cFile)) + ".LCK";
        if (r.automatic()) {
            console_line("  " + t + ". Отмена приема"_cp);
            tell_on_leaving({t + ". Отмена приема"_cp});
        } else {
            ui::PMSG("Сообщение|"_cp + t);
        }
        r.refusal = t;
        return false;
    }
    }
    // What an earlier run of this very file left: its acceptance finished now or before (the file is told
    // accepted and not received again), a move still failing, or a journal that cannot be settled now.
    if (stages.settle) {
        switch (stages.settle(cFile)) {
        case Stages::Earlier::None: break;
        case Stages::Earlier::Accepted: outcome.kind = shell::ReceptionOutcome::Accepted; return true;
        case Stages::Earlier::MovesLeft:
            r.refusal = "Файл "_cp + text::upper(sys::base_of(cFile) + sys::ext_of(cFile)) + " не скопирован!"_cp;
            return false;
        case Stages::Earlier::Unsettled:
            r.refusal = "Не завершена предыдущая загрузка"_cp;
            return false;
        }
    }
    // A file that is not there (the automatic run asks about a file gone from the import folder) is not
    // received.
    if (r.automatic() && (!sys::exists_file(cFile) || r.variant(shell::kLookOnly))) return false;

    // Where things stood, and the closing on every way out.
    const int start_area = ws().selected();
    const dbf::Place plac = dbf::Place::of(ws(), "PLAC"), purp = dbf::Place::of(ws(), "PURP");
    bool books_open = false;
    // The closing runs on every way out, an error that ends the program included: an error of its own is
    // told on the console and taken as the operation's failure, never raised while another one unwinds.
    struct Closing {
        std::function<void()> fn;
        const std::string& refusal;
        ~Closing() {
            try {
                shell::QuietErrors quiet;
                fn();
                // (A working copy that lost its name is what a refusal for a replaced file has told.)
                const bool replaced_told = refusal.find(" заменен во время приема"_cp) != std::string::npos ||
                                           refusal.find(" удален во время приема"_cp) != std::string::npos;
                if (quiet.caught() && !(replaced_told && quiet.error()->gen == sys::EG_WRITE &&
                                        quiet.error()->os == sys::OS_NOT_FOUND)) {
                    const sys::RtError& e = *quiet.error();
                    console_line("  " + e.description + (e.filename.empty() ? std::string() : " " + e.filename));
                }
            } catch (...) {
            }
        }
    } closing{[&] {
        for (auto& p : r.protocols) sys::close_fd(p.handle);
        sys::close_fd(r.result_handle);
        for (const char* a : {"SRC", "XSRC", "TLIC", "LDAT", "MEK", "NATSRC"}) ws().close(a);
        if (books_open && stages.close_books) stages.close_books(r);
        ws().select(start_area);
        plac.restore();
        purp.restore();
    }, r.refusal};

    ReceptionRun run(r, outcome, plac, books_open);
    run.kind_of_care();
    if (!run.result_file() || !run.gates(year) || !run.period_template()) return false;
    // The МО may put a corrected file under the statement's name, or write over the file in place, at any
    // moment: the file the run took is then not the one under the name. Looked at after each step (a stat and
    // two short reads), and once more at the verdict: such a run is refused as replaced, and the newest file
    // waits under the name for its own reception. A working copy that lost its name (its writes fail as a
    // file removed) is refused the same way.
    shell::QuietErrors gone([](const sys::RtError& e) { return e.gen == sys::EG_WRITE && e.os == sys::OS_NOT_FOUND; });
    auto replaced = [&] {
        const bool work_gone = r.work_held.fd() >= 0 && !name_holds(r.work_file, r.work_held.fd());
        if (!gone.caught() && !work_gone && statement_as_read(r)) return false;
        refuse_replaced(r, r.cFile);
        return true;
    };
    if (!run.open_statement() || !run.working_copies()) return false;
    if (replaced() || !run.open_protocols()) return false;
    // From here the reception writes its own work fields and tables: a number too wide for its field (a
    // count that outgrew the field) refuses the file, naming the field, once the step that met it ends.
    TooWide too_wide;
    auto refused_too_wide = [&] {
        if (replaced()) return true;
        if (!too_wide.caught()) return false;
        too_wide.refuse(r);
        return true;
    };
    if (!run.prepare() || refused_too_wide()) return false;
    {
        // The books are read for every record: from here to the statement they are read as they stood when
        // the control began, each read once (a book that the reception itself changes is read anew).
        struct Held {
            Held() {
                ws().hold_reads(true);
                new_memo_round();
            }
            ~Held() {
                ws().hold_reads(false);
                new_memo_round();
            }
        } held;
        const bool controlled = run.control();
        if (refused_too_wide() || !controlled || !run.close_protocols()) return false;
        const bool summed = run.sums_pass() && run.save_pass();
        if (refused_too_wide() || !summed || !run.statement()) return false;
    }
    run.verdict();
    // The working copy is written no more: what it is now is what the acceptance moves.
    r.work_held.note();
    if (replaced()) return false;
    run.offer_acceptance();
    return run.result;
}

}  // namespace

shell::ReceptionOutcome receive_statement(const Stages& stages, const std::string& cFile,
                                          const std::optional<std::string>& cMode, int nKind, int nSmo) {
    shell::ReceptionOutcome outcome;
    run_reception(stages, cFile, cMode, nKind, nSmo, outcome);
    return outcome;
}

bool LOADDATA(const Stages& stages, const std::string& cFile, const std::optional<std::string>& cMode, int nKind,
              int nSmo) {
    shell::ReceptionOutcome outcome;
    return run_reception(stages, cFile, cMode, nKind, nSmo, outcome);
}

}  // namespace tarvel::intake
