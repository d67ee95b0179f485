#include "intake/reception/reception.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "intake/reception/progress_window.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/stages.hpp"
#include "intake/reception/structure.hpp"
#include "intake/reception/workcopy.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "shell/startup.hpp"
#include "shell/dictionary.hpp"
#include "shell/finans.hpp"
#include "shell/quiet.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

dbf::Workspace& ws() { return dbf::Workspace::global(); }
std::string var_text(const char* name) { return Vars::global().get(name).text(); }

std::string folder_of(std::string_view path) {
    auto p = path.find_last_of("/\\");
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}
// The file's name without folder and extension.
std::string base_of(std::string_view path) {
    auto p = path.find_last_of("/\\");
    std::string n(p == std::string_view::npos ? path : path.substr(p + 1));
    auto d = n.find_last_of('.');
    return d == std::string::npos ? n : n.substr(0, d);
}
std::string ext_of(std::string_view path) {
    std::string n = std::string(path.substr(folder_of(path).size()));
    auto d = n.find_last_of('.');
    return d == std::string::npos ? std::string() : n.substr(d);
}

Value get(dbf::Area* a, const char* name) {
    int p = a ? a->field_pos(name) : 0;
    return p ? a->field(p) : Value();
}
long getn(dbf::Area* a, const char* name) { return static_cast<long>(get(a, name).num().to_int()); }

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

std::string month_name(int m) {
    static const char* const names[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return text::to_cp866(names[std::clamp(m, 1, 12) - 1]);
}

// Closes a file descriptor after putting it on disk.
void close_fd(int& fd) {
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
    fd = -1;
}

// Creates (empties) a text file of the reception. A file whose name differs only in case is the same file,
// as it always was for the fund: the statement "n001.txt" is written over the result file "N001.TXT", so
// the result file of a reception that reached its statement holds that statement.
int create_file(const std::string& path) {
    return ::open(sys::find_on_disk(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Where an area stood: its order and row.
struct Spot {
    std::string alias;
    int order = 0;
    std::uint32_t recno = 0;
    bool valid = false;
    explicit Spot(std::string a) : alias(std::move(a)) {
        if (dbf::Area* x = ws().area(alias)) order = x->order(), recno = x->recno(), valid = true;
    }
    void restore() const {
        if (!valid) return;
        if (dbf::Area* x = ws().area(alias)) {
            x->set_order(order);
            x->go(recno);
        }
    }
};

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
        result_lines(r, {t, what, no_reception(r)});
    } else {
        ui::PMSG("Ошибка|"_cp + e.description + "|" + std::string("файл : "_cp) + e.filename + "|" + t);
    }
    return e.can_default ? sys::Action::Default : sys::Action::Quit;
}

// Opens a file under an alias with USEERR installed for this opening alone.
dbf::Area* open_with_useerr(const std::string& file, const char* alias, Reception& r) {
    auto prev = sys::set_handler([&r](const sys::RtError& e) { return USEERR(e, r); });
    ws().select(0);
    dbf::Area* a = nullptr;
    try {
        a = ws().use(file, alias, dbf::kShared);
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

std::string notes(long a, const char* tail_utf8) {
    return a ? " (в т.ч. "_cp + std::to_string(a) + text::to_cp866(tail_utf8) : std::string();
}

// The counter notes of an accepted or rejected count.
std::string counter_notes(const std::array<long, 3>& del, const std::array<long, 4>& fix) {
    std::string s;
    if (del[0]) {
        s += " (в т.ч. "_cp + std::to_string(del[0]) + std::string(" по МП сверх объемов МЗ"_cp);
        if (del[2]) s += ", из них "_cp + std::to_string(del[2]) + std::string(" повторно"_cp);
        s += ")";
    }
    s += notes(del[1], " зап., снятых по МЭК)");
    s += notes(fix[0], " по досылке МП, оказанной ранее отч.периода)");
    s += notes(fix[1], " по корректировке МП, оказанной ранее отч.периода)");
    s += notes(fix[2], " повторно поданных записей, снятых ранее с оплаты по причине превышения МЗ)");
    s += notes(fix[3], " повторно поданных записей, оплаченных ранее и снятых с оплаты на повторном МЭК)");
    return s;
}

// Counts a record of the sums pass into the accepted or rejected counters.
void count_record(Reception& r, bool accepted) {
    dbf::Area* a = ws().area("SRC");
    auto& del = accepted ? r.ADELETED : r.ABRAKDELETED;
    auto& fix = accepted ? r.AFIX_NAT : r.ABRAKFIX_NAT;
    (accepted ? r.NOK : r.NBRAK) += 1;
    long deleted = getn(a, "DELETED");
    if (deleted == 3) ++del[0];
    if (deleted == 5) ++del[1];
    std::string month;
    if (steps_of(r).record_month) {
        month = steps_of(r).record_month(r);
    } else {
        Date d = get(a, "DATE_VIPIS").date();
        if (!d.empty()) month = d.dtos().substr(0, 6);
    }
    if (!month.empty() && month < r.CYEARMONTH && steps_of(r).resubmission_kind) {
        int kind = std::clamp(steps_of(r).resubmission_kind(r, month), 0, 3);
        ++fix[kind];
        if (kind == 2 && deleted == 3) ++del[2];
    }
    if (accepted && getn(a, "OBR_VIS") == 1) ++r.NOBR;
}

}  // namespace

const CareKind& care_kind(int nvid) {
    static const CareKind kinds[4] = {
        {1, std::string("по поликлинике"_cp), 'n', 'a'},
        {2, std::string("по стационару"_cp), 's', 't'},
        {3, std::string("по параклинике"_cp), 'c', 'l'},
        {4, std::string("по скор.помощи"_cp), 'f', 'k'},
    };
    return kinds[(nvid >= 1 && nvid <= 4 ? nvid : 1) - 1];
}

void PCALOK(Reception& r) { count_record(r, true); }
void PCALBRAK(Reception& r) { count_record(r, false); }

std::string counter_line(std::string_view label, long n) {
    return text::padl(label, 20) + str(Num(n), 7);
}

bool write_statements(Reception& r, long count, bool& result) {
    const CareKind& k = *r.kind;
    result = true;
    std::string mo = strzero(Num(r.lpu), 3);
    for (int part : {2, 1, 0, 4}) {
        if (part == 1 && !r.ADELETED[0]) continue;
        if (part == 0 && !r.ADELETED[0] && !r.ADELETED[1]) continue;
        if (part == 4 && !r.ADELETED[1]) continue;
        std::string file = var_text("CPATHTMP") + std::string(1, k.letter) + mo +
                           (part == 2 ? std::string() : "_" + std::to_string(part)) + ".txt";
        std::vector<std::string> L;
        std::string h1 = "Расчетная ведомость "_cp + k.text;
        if (r.LFILE_KORR) h1 += " (корректирующий файл)"_cp;
        if (part == 1) h1 += " (по мед.помощи, оказанной сверх объемов МЗ)"_cp;
        if (part == 0) h1 += " (по мед.помощи, оказанной в рамках объемов МЗ и не снятой по МЭК)"_cp;
        if (part == 4) h1 += " (по мед.помощи, снятой с оплаты по МЭК (кроме превышения объемов МЗ))"_cp;
        L.push_back(h1);
        std::string h2 = r.lpu_name + "(" + shell::SEEKTER(r.lpu).text() + "), " +
                         month_name(std::stoi(r.CYEARMONTH.substr(4, 2))) + " " + r.CYEARMONTH.substr(0, 4) +
                         std::string(" год "_cp);
        L.push_back(h2);
        std::string rule;
        for (std::size_t i = 0; i < h2.size(); ++i) rule += "\xC4";  // "─"
        L.push_back(rule);

        const std::string TOTAL("Всего записей подано"_cp), OK("      из них принято"_cp),
                          BRAK("         отбраковано"_cp);
        if (part == 2) {
            L.push_back(counter_line(TOTAL, count));
            L.push_back(counter_line(OK, r.NOK) + counter_notes(r.ADELETED, r.AFIX_NAT));
            if (r.NOBR) L.push_back(counter_line("    в т.ч. обращений"_cp, r.NOBR));
            L.push_back(counter_line(BRAK, r.NBRAK) + counter_notes(r.ABRAKDELETED, r.ABRAKFIX_NAT));
            const std::pair<const char*, long> more[] = {
                {"ошибки по дисп,м/осм", r.err_disp},  {"дубли по срокам леч.", r.dubl_stac},
                {"дубли по дисп.,м/осм", r.dubl_disp}, {"      дубли по GUID1", r.dubl_guid1},
                {"не соответствуют ЛПУ", r.foreign},   {"     ранее удаленные", count - r.NOK - r.NBRAK},
            };
            for (auto& [label, n] : more)
                if (n) L.push_back(counter_line(text::to_cp866(label), n));
            if (steps_of(r).period_lines) steps_of(r).period_lines(r, L);
            if (!r.refused_tariffs.empty() && r.NBRAK) {
                L.push_back("");
                L.emplace_back(
                    "ВНИМАНИЕ! Есть тарифы (спец./профили коек), которые не разрешены для оплаты МП в соответствии с ТС и(или) лицензией по справочнику LICENZ.DBF:"_cp);
                auto list = r.refused_tariffs;
                std::sort(list.begin(), list.end(), [](const RefusedTariff& a, const RefusedTariff& b) {
                    if (a.kind != b.kind) return a.kind < b.kind;
                    if (a.purpose != b.purpose) return a.purpose < b.purpose;
                    return text::upper(a.text) < text::upper(b.text);
                });
                for (auto& t : list) L.push_back("- " + t.text);
            }
            auto see = [&](int p) {
                std::string name = r.protocols[p].file;
                if (r.automatic()) name = name.substr(folder_of(name).size());
                L.push_back("          см."_cp + text::upper(name));
            };
            if (r.protocols[0].written) {
                L.push_back("");
                L.push_back(std::string("ВНИМАНИЕ! Есть данные, которые забракованы по объективным причинам"_cp));
                see(0);
            }
            const std::pair<long, const char*> passes[] = {
                {r.dubl_stac, "ВНИМАНИЕ! Есть дубли и(или) пересечение по срокам лечения"},
                {r.err_disp + r.dubl_disp,
                 "ВНИМАНИЕ! Есть ошибки и(или) дубли по случаям диспансеризации и(или) мед.осмотрам"},
                {r.dubl_guid1, "ВНИМАНИЕ! Есть дубли по GUID1"},
            };
            for (auto& [n, t] : passes)
                if (n) {
                    L.push_back("");
                    L.push_back(text::to_cp866(t));
                    see(0);
                }
            if (r.protocols[1].written) {
                L.push_back("");
                L.emplace_back(
                    "ВНИМАНИЕ! Есть данные, требующие дополнит.проверки периода лечения и(или) даты рождения,"_cp);
                see(1);
            }
            if (r.protocols[2].written) {
                L.push_back("");
                L.push_back("ВНИМАНИЕ! У "_cp + std::to_string(r.NKOLEDIT) +
                            std::string(" записей была корректировка полей"_cp));
                see(2);
            }
        } else if (part == 1) {
            L.push_back(counter_line(TOTAL, r.ADELETED[0] + r.ABRAKDELETED[0]));
            L.push_back(counter_line(OK, r.ADELETED[0]) +
                        notes(r.ADELETED[2], " по МП, снятой с оплаты повторно)"));
            L.push_back(counter_line(BRAK, r.ABRAKDELETED[0]) +
                        notes(r.ABRAKDELETED[2], " по МП, снятой с оплаты повторно)"));
        } else if (part == 4) {
            L.push_back(counter_line(TOTAL, r.ADELETED[1] + r.ABRAKDELETED[1]));
            L.push_back(counter_line(OK, r.ADELETED[1]));
            L.push_back(counter_line(BRAK, r.ABRAKDELETED[1]));
        } else {
            L.push_back(counter_line(
                TOTAL, count - r.ADELETED[0] - r.ABRAKDELETED[0] - r.ADELETED[1] - r.ABRAKDELETED[1]));
            L.push_back(counter_line(OK, r.NOK - r.ADELETED[0] - r.ADELETED[1]));
            L.push_back(counter_line(BRAK, r.NBRAK - r.ABRAKDELETED[0] - r.ABRAKDELETED[1]));
        }
        if ((r.NVID == 1 || r.NVID == 2) && steps_of(r).coefficient_lines) steps_of(r).coefficient_lines(r, L);
        if (steps_of(r).statement_tables) {
            bool res = steps_of(r).statement_tables(r, part, L);
            if (part == 2) result = res;
        }
        std::string body;
        for (auto& l : L) body += l + "\r\n";
        int fd = create_file(file);
        bool ok = fd >= 0 && ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        int err = errno;
        close_fd(fd);
        if (!ok) {
            std::string t = "Код ошибки"_cp + os_code_text(err, 2) + std::string(" при записи в файл "_cp) + file;
            if (r.automatic()) console_line("  " + t);
            else ui::PMSG("Сообщение|"_cp + t);
            return false;
        }
    }
    return true;
}

namespace {

bool run_reception(const Stages& stages, const std::string& cFile, const std::optional<std::string>& cMode,
                   int nKind, int nSmo, shell::ReceptionOutcome& outcome) {
    // 1. The context.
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
    std::string year = var_text("CSETYEAR");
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

    // Where things stood, and the closing of step 26 on every way out.
    const int start_area = ws().selected();
    const Spot plac("PLAC"), purp("PURP");
    bool books_open = false;
    // The closing runs on every way out, an error that ends the program included: an error of its own is
    // told on the console and taken as the operation's failure, never raised while another one unwinds.
    struct Closing {
        std::function<void()> fn;
        ~Closing() {
            try {
                shell::QuietErrors quiet;
                fn();
                if (quiet.caught()) {
                    const sys::RtError& e = *quiet.error();
                    console_line("  " + e.description + (e.filename.empty() ? std::string() : " " + e.filename));
                }
            } catch (...) {
            }
        }
    } closing{[&] {
        for (auto& p : r.protocols) close_fd(p.handle);
        close_fd(r.result_handle);
        for (const char* a : {"SRC", "XSRC", "TLIC", "LDAT", "MEK", "NATSRC"}) ws().close(a);
        if (books_open && stages.close_books) stages.close_books(r);
        ws().select(start_area);
        plac.restore();
        purp.restore();
    }};

    // 3. The kind of care from the place.
    dbf::Area* lpu = ws().area("LPU");
    dbf::Area* placa = ws().area("PLAC");
    int myplace = static_cast<int>(Vars::global().get("MYPLACE").num().to_int());
    auto funicum_of = [&](int place) -> std::optional<int> {
        if (!placa) return std::nullopt;
        placa->set_order(1);
        if (!placa->seek(Value(str(Num(place), 2)))) return std::nullopt;
        return static_cast<int>(getn(placa, "FUNICUM"));
    };
    if (myplace == 10) {
        r.NVID = 3;
    } else {
        int f = funicum_of(myplace).value_or(0);
        r.NVID = f == 6 ? 4 : f == 4 ? 2 : 1;
    }
    r.kind = &care_kind(r.NVID);
    plac.restore();
    if (lpu) {
        r.lpu = static_cast<int>(getn(lpu, "NPP"));
        r.lpu_name = text::rtrim(get(lpu, "NAME").text());
    }

    // 2. The variant and the result file.
    if (r.automatic()) {
        r.result_file = var_text("CPATHTMP") + text::upper(base_of(cFile)).substr(0, 4) + ".TXT";
        r.result_handle = create_file(r.result_file);
        if (r.result_handle < 0) {
            console_line("  Код ошибки"_cp + os_code_text(errno, 2) + std::string(" при создании файла "_cp) +
                         r.result_file + std::string(". Отмена приема"_cp));
            return false;
        }
        if (!(r.variant("0") || r.variant("1") || r.variant("5"))) {
            std::string t = "Неверно задан вариант приема: cAutoPriem='"_cp + *r.cMode + "'";
            console_line("  " + t);
            result_lines(r, {t, no_reception(r)});
            return false;
        }
    }

    // 4. Gates.
    bool failed = false;
    if (year < "2022") {
        std::string t("Прием файлов перс.учета ранее 2022 года закрыт!"_cp);
        refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|Отмена приема"_cp);
        failed = true;
    }
    if (!failed) {
        bool fomc = get(lpu, "FOMC").logical();
        Date date_end = get(lpu, "DATE_END").date(), fin_end = get(lpu, "FIN_END").date();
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
                            std::string(" не финансируется в системе ОМС."_cp);
            if (fomc)
                t += sep + "Дата исключения из справочника "_cp + date_end.dtoc() + "," +
                     std::string(" дата прекращения финансирования по ОМС "_cp) + r.DFIN_END.dtoc() + ".";
            refuse(r, {t, no_reception(r, ".")}, "Сообщение|"_cp + t + "|" + no_reception(r, "."));
            failed = true;
        } else if (r.NVID == 4 && stages.skor_mp && stages.skor_mp(r.lpu, r.CYEARMONTH) != 2) {
            std::string t = r.lpu_name + "(код "_cp + std::to_string(r.lpu) +
                            std::string(") не оказывает скорую мед.помощь в системе ОМС."_cp);
            refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
            failed = true;
        }
    }

    // 5. The template of the period.
    std::vector<shell::FieldList> tmpl;
    if (!failed) {
        r.template_name = template_of(r.CYEARMONTH);
        if (!shell::read_template(r.template_name, tmpl) || tmpl.empty()) {
            std::string t = "Нет описания шаблона "_cp + r.template_name + std::string(" в словаре данных."_cp);
            refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
            failed = true;
        }
    }
    if (failed) return false;

    // 6 to 25: the protected block; a refusal or an abort returns false and the closing runs.
    auto run = [&]() -> bool {
        // 6. The statement file.
        dbf::Area* src = open_with_useerr(cFile, "SRC", r);
        if (!src) return false;

        // 7. Files converted from the federal exchange file; correcting files.
        if (src->field_pos("XFILE")) {
            src->top();
            r.LFILE_MO = glob("*M74????T74*.XML", text::upper(text::alltrim(get(src, "XFILE").text())));
        }
        if (r.LFILE_MO) {
            bool any_new = false;
            for (bool more = src->top(); more && !any_new; more = src->skip())
                any_new = getn(src, "PR_NOV") == 0;
            r.LFILE_KORR = !any_new;
        }

        // 8. The structure.
        if (!CHECKSTRUCT(tmpl, r)) return false;

        // 9. The first record: its МО and its place of care.
        src->top();
        long mo = getn(src, r.nKind == 1 ? "COD_LPU" : "ATTACH");
        std::string who = "'" + r.lpu_name + "' (код "_cp + std::to_string(r.lpu) + ").";
        if (mo != r.lpu) {
            std::string lead = "Данные файла перс.учета оказанной МП "_cp + cFile;
            refuse(r,
                   {lead + std::string(" не соответствуют указанной в названии файла МО (2-4 символы)"_cp), who,
                    no_reception(r)},
                   "Сообщение|"_cp + lead + std::string("|не соответствуют выбранной МО|"_cp) + who + "|" +
                       no_reception(r));
            return false;
        }
        int place = static_cast<int>(getn(src, "PLACE"));
        auto f = funicum_of(place);
        plac.restore();
        bool fits = f && (r.NVID == 1 ? *f < 4 : r.NVID == 2 ? *f == 4 : r.NVID == 3 ? *f == 5 : *f == 6);
        if (!fits) {
            std::string lead = "Данные файла перс.учета оказанной МП "_cp + cFile;
            refuse(r,
                   {lead + std::string(" не соответствуют типу файла (1-ый символ в имени файла)."_cp),
                    no_reception(r)},
                   "Сообщение|"_cp + lead + std::string("|не соответствуют выбранному виду оказания МП"_cp) + ".|" +
                       no_reception(r));
            return false;
        }

        // 10. The companion file from 202501.
        std::string companion;
        if (r.CYEARMONTH >= "202501") {
            companion = folder_of(cFile) + "X" + text::upper(base_of(cFile)) + text::upper(ext_of(cFile));
            std::string host = sys::find_on_disk(companion);
            if (::access(host.c_str(), F_OK) != 0) {
                std::string onk("сведения об услуге при лечении онкологического заболевания (ONK_USL)."_cp);
                refuse(r,
                       {"Отсутствует файл "_cp + companion + std::string(", содержащий "_cp) + onk, no_reception(r)},
                       "Сообщение|Отсутствует файл "_cp + companion + std::string(", содержащий"_cp) + "|" + onk +
                           ".|" + no_reception(r));
                return false;
            }
        }

        // 11. The working copy.
        r.APR_NOV0.clear();
        r.APR_NOV2.clear();
        r.APR_NOV3.clear();
        {
            OddFile odd;
            r.work_copy = FCRNATIVE(cFile, r);
            if (odd.caught()) return odd.refuse(r, cFile);
            if (r.work_copy.empty()) return false;
        }
        src = ws().area("SRC");

        // 12. The companion's working copy.
        if (r.CYEARMONTH >= "202501") {
            std::vector<shell::FieldList> xt;
            if (!shell::read_template("XNATIVE", xt) || xt.empty()) {
                std::string t("Нет описания шаблона XNATIVE в словаре данных."_cp);
                refuse(r, {t, no_reception(r)}, "Сообщение|"_cp + t + "|" + no_reception(r));
                return false;
            }
            if (!open_with_useerr(companion, "XSRC", r)) return false;
            if (!CHSTRUCTX(companion, xt, r)) return false;
            OddFile odd;
            r.companion_copy = FCRNATX(companion, r);
            if (odd.caught()) return odd.refuse(r, companion);
            if (r.companion_copy.empty()) return false;
            const bool indexed = PINDEXXSRC(r.companion_copy);
            if (odd.caught()) return odd.refuse(r, companion);
            if (!indexed) return false;
        }

        // 13. The protocols.
        static const char* const titles[3] = {"Список отбракованных записей ",
                                              "Список записей с некорректными данными ",
                                              "Список записей, в которых была корректировка полей"};
        for (int i = 0; i < 3; ++i) {
            Protocol& p = r.protocols[i];
            p.file = var_text("CPATHTMP") + std::string(1, r.kind->letter) + strzero(Num(r.lpu), 3) +
                     std::to_string(i + 1) + ".txt";
            p.title = text::to_cp866(titles[i]);
            p.handle = create_file(p.file);
            if (p.handle < 0) {
                std::string code = os_code_text(errno, 2);
                if (r.automatic())
                    console_line("  Код ошибки "_cp + code + std::string(" при создании файла "_cp) + p.file +
                                 std::string(". Отмена приема"_cp));
                else
                    ui::PMSG("Сообщение|Код ошибки "_cp + code + std::string(" при создании файла "_cp) + p.file,
                             "Отмена приема"_cp);
                return false;
            }
        }

        // 14. Preparation.
        const Stages& st = stages;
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
        bool sank2 = r.variant("1") && src->field_pos("SANK2");
        r.CFLD_SANK = sank2 ? "SANK2" : "SANK";
        r.CFLD_S_TIP = sank2 ? "S_TIP2" : "S_TIP";

        // 15, 16. The record loop and the whole-file passes.
        r.NID_GOSPIT = 0;
        r.APODR_HMP = Value::array();
        if (st.record_loop && !st.record_loop(r)) return false;
        r.LDIAL = false;
        r.AUSLDIAL = Value::array();
        if (st.passes && !st.passes(r)) return false;

        // 17. Protocols and result file closed; the orders of the sums.
        for (auto& p : r.protocols) close_fd(p.handle);
        close_fd(r.result_handle);
        src = ws().area("SRC");
        src->order_clear();
        std::string tmp = var_text("CPATHTMP");
        if (!src->order_add(tmp + "SRC4.NTX") || !src->order_add(tmp + "SRC1.NTX")) return false;

        // 18. The sums pass.
        const long count = static_cast<long>(src->reccount());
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
            src->set_order(0);
            for (bool more = src->top(); more; more = src->skip()) {
                std::uint32_t n = src->recno();
                if (mek && mek->seek(Value(str(Num(static_cast<long>(n)), 6)))) {
                    PCALBRAK(r);
                } else {
                    PCALOK(r);
                    long deleted = getn(src, "DELETED");
                    Num sank = get(src, r.CFLD_SANK.c_str()).num();
                    auto mek_row = [&](Num mek_id, int prizn, int s_tip) {
                        if (!mek || !mek->append()) return;
                        mek->put("N_REC", Value(Num(static_cast<long>(n))));
                        mek->put("GUID1", get(src, "GUID1"));
                        mek->put("MEK_ID", Value(mek_id));
                        mek->put("PRIZN", Value(Num(prizn)));
                        if (s_tip) mek->put("S_TIP", Value(Num(s_tip)));
                        mek->commit();
                    };
                    if (deleted == 5 && r.variant("1")) {
                        mek_row(sank, 7, 0);
                    } else {
                        if (deleted == 3) mek_row(r.CYEARMONTH < "202204" ? Num(212) : sank, 4, 1);
                        if (st.price_record) st.price_record(r);
                    }
                }
                win.set(n);
            }
        }

        // 19. Case sums.
        if (!r.variant("5") && st.case_sums) st.case_sums(r);

        // 20. The save pass.
        if (st.save_record) {
            dbf::Area* mek = ws().area("MEK");
            ProgressWindow win("Сохранение данных"_cp, count);
            src->set_order(0);
            for (bool more = src->top(); more; more = src->skip()) {
                std::uint32_t n = src->recno();
                bool save = true;
                if (mek && mek->seek(Value(str(Num(static_cast<long>(n)), 6)))) {
                    long prizn = getn(mek, "PRIZN");
                    save = prizn == 4 || prizn == 7;
                }
                if (save && !st.save_record(r)) return false;
                win.set(n);
            }
        }

        // 21. The statement.
        bool result = true;
        if (!write_statements(r, count, result)) return false;

        // 22. Protocols shown on request.
        if (!r.automatic() && st.show_document) {
            for (auto& p : r.protocols) {
                if (!p.written) continue;
                if (ui::PMSG("Запрос|Показать "_cp + p.title + "?", "~Нет|~Да "_cp, 2, 1) == 2)
                    st.show_document(p.title + p.file, p.file, "BrakError");
            }
        }

        // 23. The verdict. The automatic run makes its "OK" from the outcome once it is known.
        bool fails = r.NOK == 0 || (r.NBRAK != 0 && (r.variant("1") || r.NBRAK != r.ABRAKDELETED[1] || r.LERRDELETED));
        if (fails) {
            result = false;
            r.refusal = "Файл не прошел проверку"_cp;
            if (r.automatic()) console_line("  " + r.refusal);
        } else if (r.automatic()) {
            console_line("  Файл прошел проверку"_cp);
        }

        // 24. The working copies closed.
        ws().close("SRC");
        ws().close("XSRC");

        // 25. Acceptance. A refused acceptance leaves the file passed but not accepted.
        if (result) outcome.kind = shell::ReceptionOutcome::Passed;
        if (result && st.accept) {
            bool asked = r.automatic() ? r.variant("1")
                                       : ui::PMSG("Запрос|Принять файл перс.учета ?"_cp, "~Нет|~Да "_cp, 2, 1) == 2;
            if (asked) {
                if (st.accept(r)) {
                    outcome.kind = shell::ReceptionOutcome::Accepted;
                    if (r.automatic()) console_line("  Файл принят"_cp);
                } else {
                    outcome.kind = shell::ReceptionOutcome::Refused;
                }
            }
        }
        return result;
    };
    return run();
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
