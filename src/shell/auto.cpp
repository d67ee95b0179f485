#include "shell/auto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/dictionary.hpp"
#include "shell/finans.hpp"
#include "shell/quiet.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

namespace {

Vars& vars() { return Vars::global(); }
dbf::Workspace& ws() { return dbf::Workspace::global(); }

std::string var_text(std::string_view name) {
    Value v = vars().get(name);
    return v.is_text() ? v.text() : std::string();
}

bool automatic() { return vars().get("LAUTO").logical(); }

// The state of the one automatic run of the process.
struct Run {
    AutoReception reception;
    FolderHold hold;
    std::string name;         // the statement file's name: upper case, without ".DBF"
    std::string result_path;  // the result file (program path); empty when the name cannot give one
    int result_fd = -1;
    bool first_line_written = false;
    std::string transcript;  // the run's console lines, as the daily log gets them
};
Run& run() {
    static Run r;
    return r;
}

void console(std::string_view line) {
    if (term::installed()) term::con().qout(line);
}

std::string s(long long n, int width) { return str(Num(n), width); }

bool exists_file(std::string_view program_path) {
    struct stat st;
    return ::stat(sys::find_on_disk(program_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void remove_file(std::string_view program_path) {
    std::string host = sys::find_on_disk(program_path);
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(host.c_str());
}

// Step 1: the name in upper case; when it contains ".DBF" its last four characters are dropped.
std::string statement_name() {
    std::string n = text::upper(var_text("CNAME_NAT"));
    if (n.find(".DBF") != std::string::npos) n.resize(n.size() - 4);
    return n;
}

// The result file's name: the first four characters of the statement file's name + ".TXT", only when they
// are letters and digits, so that no name can reach outside the temporary folder; "" otherwise.
std::string result_name(const std::string& name) {
    std::string head = name.substr(0, std::min<std::size_t>(4, name.size()));
    if (head.empty()) return {};
    for (unsigned char c : head)
        if (!text::is_alpha(c) && !text::is_digit(c)) return {};
    return head + ".TXT";
}

// The daily log: a copy of the console lines in REPORT/<yyyymmdd>.LOG, appended to.
void log_on() {
    std::string tmp = var_text("CPATHTMP");
    if (!term::installed()) return;
    auto& c = term::con();
    c.set_transcript(true);
    if (tmp.empty()) return;
    if (c.set_alternate_file(sys::find_on_disk(tmp + Date::today().dtos() + ".LOG"), true)) c.set_alternate(true);
}

void log_off() {
    if (!term::installed()) return;
    run().transcript += term::con().take_transcript();
    term::con().set_transcript(false);
    term::con().set_alternate(false);
    term::con().set_alternate_file("", false);
}

// Step 3: the time, the file and, for the variant "1", ", прием".
void first_line() {
    Run& r = run();
    if (r.first_line_written) return;
    r.first_line_written = true;
    std::string line = time_of_day() + " " + r.name + ".DBF";
    if (var_text("CAUTOPRIEM") == "1") line += ", прием"_cp;
    console(line);
}

void close_result() {
    Run& r = run();
    if (r.result_fd >= 0) ::close(r.result_fd);
    r.result_fd = -1;
}

// Message boxes of an automatic run: their lines on the console (so in the log); the button that Esc
// answers is the answer, so a question is declined and the error box quits.
std::optional<int> route_message(std::string_view text, std::string_view, int, int esc) {
    if (!automatic()) return std::nullopt;
    std::vector<std::string> items = ui::split_items(text);
    for (std::size_t i = items.size() > 1 ? 1 : 0; i < items.size(); ++i) console("  " + ui::strip_tilde(items[i]));
    return esc;
}

// The name rule: the reason of the first test that fails, "" when the name passes (then the place, the
// year and the month are set and the МО's register row is current).
std::string name_rule(const std::string& name) {
    if (name.size() != 8) return std::string("имя файла должно состоять из 8 символов"_cp);
    const char type = name[0];
    if (std::string_view("CNSF").find(type) == std::string_view::npos)
        return std::string("не определен тип файла (по 1-ому символу)"_cp);
    if (!DIGNAME(name.substr(1))) return std::string("в имени файла со 2-го символа д.б. только цифры"_cp);
    const std::string key = s(Num::val(name.substr(1, 3)).to_int(), 4);
    dbf::Area* lpu = ws().area("LPU");
    bool found = false;
    if (lpu && lpu->order_count() >= 1) {
        lpu->set_order(1);
        found = lpu->seek(Value(key));
    }
    if (!found)
        return std::string("в справочнике LPU.DBF нет МО с кодом, указанным в имени файла, (2-4 символы) "_cp) +
               "\"" + key + "\"";
    if ("20" + name.substr(4, 4) < "201110")
        return std::string("автоматический прием файлов перс.учета осуществляется с октября 2011 г."_cp);
    const std::string year = "20" + name.substr(4, 2);
    if (year > std::to_string(Date::today().year())) return std::string("неверный год (5-6 символы)"_cp);
    const int month = static_cast<int>(Num::val(name.substr(6, 2)).to_int());
    if (month < 1 || month > 12) return std::string("неверный месяц (7-8 символы)"_cp);
    vars().set("CFILEYEAR", Value(year));
    vars().set("NSETMONTH", Value(month));
    vars().set("MYPLACE", Value(type == 'N' ? 1 : type == 'S' ? 5 : type == 'C' ? 10 : 20));
    return {};
}

// The end of a run that failed a check: the reason is out; nothing is received.
void fail_run() {
    Run& r = run();
    close_result();
    vars().set("LAUTO", false);
    log_off();
    ws().close_all();
    ws().select(1);
    r.hold.release();
    ui::set_exit_status(1);
}

bool word_in(const Value& w, std::string_view set) {
    return w.is_text() && !w.text().empty() && set.find(w.text()) != std::string_view::npos;
}

// Validity of a place or purpose row in the year: YEAR(DATEBEG) <= Y and (no DATEEND or Y <= YEAR(DATEEND)).
bool valid_in(dbf::Area* a, int year) {
    Date beg = a->field("DATEBEG").date(), end = a->field("DATEEND").date();
    return beg.year() <= year && (end.empty() || year <= end.year());
}

void build_year_lists(const std::string& year) {
    const int y = static_cast<int>(Num::val(year).to_int());
    Array places, groups[4], parpurposes;
    dbf::Area* plac = ws().area("PLAC");
    dbf::Area* purp = ws().area("PURP");
    // The purposes of a place valid in the year, in the order of PURP's first order.
    auto purposes_of = [&](int place) {
        std::vector<std::string> out;
        if (!purp || purp->order_count() < 1) return out;
        purp->set_order(1);
        for (purp->seek(Value(s(place, 2))); !purp->eof() && purp->field("PLACE").num() == Num(place); purp->skip())
            if (valid_in(purp, y)) out.push_back(purp->field("PURPOSE").text());
        return out;
    };
    if (plac) {
        if (plac->order_count() >= 1) plac->set_order(1);
        for (plac->top(); !plac->eof(); plac->skip()) {
            if (!valid_in(plac, y)) continue;
            const int place = static_cast<int>(plac->field("PLACE").num().to_int());
            const int kind = static_cast<int>(plac->field("FUNICUM").num().to_int());
            if (place != 8 && place != 11 && place != 12)
                places.push_back(Value::array({plac->field("COMMENT"), Value(place), Value(true), Value()}));
            std::string codes;
            for (const auto& p : purposes_of(place)) {
                if (place == 10 && !codes.empty()) codes += ",";
                codes += p;
            }
            const int group = kind == 4 ? 1 : kind == 5 ? 2 : kind == 6 ? 3 : 0;
            groups[group].push_back(Value::array({Value(place), Value(codes)}));
        }
        plac->top();
    }
    if (purp && purp->order_count() >= 1) {
        purp->set_order(1);
        for (purp->seek(Value(s(10, 2))); !purp->eof() && purp->field("PLACE").num() == Num(10); purp->skip()) {
            if (!valid_in(purp, y)) continue;
            const std::string code = purp->field("PURPOSE").text();
            std::string name = text::alltrim(purp->field("COMMENT").text());
            if (code == "29") name += " (ПЭТ/ОФЭКТ)"_cp;
            if (code == "31") name = "Тестирование на наличие респираторных инфекций, включая вирус гриппа"_cp;
            parpurposes.push_back(Value::array({Value(name), Value(Num::val(code)), Value(true), Value()}));
        }
    }
    if (purp) purp->top();
    if (year >= "2020")
        parpurposes.push_back(Value::array({Value("Определение РНК COVID-19"_cp), Value(90), Value(true), Value()}));
    std::stable_sort(parpurposes.begin(), parpurposes.end(), [](const Value& a, const Value& b) {
        return text::compare_exact(text::upper(a.at(1).text()), text::upper(b.at(1).text())) < 0;
    });
    Array groups_value;
    for (auto& g : groups) groups_value.push_back(Value::array(std::move(g)));
    vars().set("APLACE", Value::array(std::move(places)));
    vars().set("APLACE1", Value::array(std::move(groups_value)));
    vars().set("APARPURPOSE", Value::array(std::move(parpurposes)));
}

}  // namespace

bool DIGNAME(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool FWRERRFILE(std::string_view file_name, int& handle, std::string_view line) {
    TV_FRAME();
    std::string data(line);
    data += "\r\n";
    std::size_t done = 0;
    int err = 0;
    if (handle < 0) err = EBADF;
    while (handle >= 0 && done < data.size()) {
        ssize_t n = ::write(handle, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == data.size()) return true;

    ui::SOUND(400, 1);
    ui::SOUND(800, 1);
    ui::SOUND(400, 1);
    std::string msg;
    if (err != 0 && err != ENOSPC && err != EDQUOT)
        msg = std::string("Код ошибки"_cp) + s(sys::os_code(err), 2) + std::string(" при записи в файл "_cp) +
              std::string(file_name);
    else
        msg = std::string("Нет места для записи в файл "_cp) + std::string(file_name);
    if (handle >= 0) ::close(handle);
    handle = -1;
    if (automatic()) {
        console("  " + msg);
        console("  Отмена приема"_cp);
    } else {
        ui::PMSG(std::string("Сообщение|"_cp) + msg, "Отмена приема"_cp);
    }
    return false;
}

void set_auto_reception(AutoReception reception) { run().reception = std::move(reception); }

std::string automatic_console_lines() {
    Run& r = run();
    if (term::installed()) r.transcript += term::con().take_transcript();
    std::string out;
    std::size_t pos = 0;
    const std::string& t = r.transcript;
    if (t.compare(0, 2, "\r\n") == 0) pos = 2;
    while (pos < t.size()) {
        std::size_t end = t.find("\r\n", pos);
        if (end == std::string::npos) end = t.size();
        out += text::to_utf8(std::string_view(t).substr(pos, end - pos)) + "\n";
        pos = end == t.size() ? end : end + 2;
    }
    r.transcript.clear();
    return out;
}

bool FolderHold::acquire(const std::string& folder, double seconds, double* waited) {
    release();
    if (waited) *waited = 0;
    const std::string file = sys::find_on_disk(folder + "AUTO.LCK");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || spent >= seconds) {
            int e = errno;
            ::close(fd_);
            fd_ = -1;
            errno = e == EAGAIN || e == EACCES || e == EINTR ? EAGAIN : e;
            if (waited) *waited = spent;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (waited)
        *waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

void FolderHold::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void begin_automatic() {
    TV_FRAME();
    Run& r = run();
    ui::set_exit_status(1);
    ui::set_message_route(route_message);
    close_result();
    r.name = statement_name();
    r.first_line_written = false;
    r.result_path.clear();

    // The REPORT folder is this run's until its end.
    const std::string tmp = var_text("CPATHTMP");
    double waited = 0;
    if (!r.hold.acquire(tmp, kReportWaitSeconds, &waited)) {
        const int err = errno;
        log_on();
        first_line();
        std::string why;
        if (err == EAGAIN)
            why = std::string("  Каталог "_cp) + tmp + std::string(" занят другим автоматическим приемом более "_cp) +
                  std::to_string(kReportWaitSeconds) + std::string(" сек. Отмена приема"_cp);
        else
            why = std::string("  Код ошибки"_cp) + s(sys::os_code(err), 2) + std::string(" при создании файла "_cp) +
                  tmp + "AUTO.LCK" + std::string(". Отмена приема"_cp);
        console(why);
        // The daily log lies in that folder too and may be just as unwritable: standard error has it as well.
        ui::add_farewell(r.name + ".DBF: " + why.substr(2));
        vars().set("LAUTO", false);
        log_off();
        ui::PQUIT();
    }

    // Nothing an earlier run left for this name can be read as this run's outcome.
    const std::string result = result_name(r.name);
    remove_file(tmp + "OK");
    if (!result.empty()) {
        r.result_path = tmp + result;
        remove_file(r.result_path);
    }
    log_on();
    first_line();
    if (waited >= 1)
        console(std::string("  Ожидание окончания другого автоматического приема: "_cp) +
                std::to_string(static_cast<long>(waited)) + std::string(" сек."_cp));
}

void run_automatic() {
    TV_FRAME();
    Run& r = run();
    if (!r.hold.held()) begin_automatic();
    auto& v = vars();
    const std::string tmp = var_text("CPATHTMP");
    const std::string variant = var_text("CAUTOPRIEM");

    // 4. The variant.
    if (variant != "0" && variant != "1" && variant != "5" && variant != "6") {
        console(std::string("  Неверно задан параметр: cAutoPriem='"_cp) + variant + "'");
        return fail_run();
    }

    // 5. The result file, created empty.
    if (!r.result_path.empty()) {
        r.result_fd = ::open(sys::find_on_disk(r.result_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (r.result_fd < 0) {
            console(std::string("  Код ошибки"_cp) + s(sys::os_code(errno), 2) + std::string(" при создании файла "_cp) +
                    r.result_path + std::string(". Отмена приема"_cp));
            return fail_run();
        }
    }

    // 6. The name rule.
    const std::string reason = name_rule(r.name);
    if (!reason.empty()) {
        const std::string text = std::string("Некорректное имя файла перс.учета оказанной МП:"_cp) + reason;
        console("  " + text);
        if (r.result_fd >= 0)
            FWRERRFILE(r.result_path, r.result_fd,
                       Date::today().dtoc() + " " + time_of_day() + " " + r.name + ".DBF\r\n" + text);
        return fail_run();
    }
    dbf::Area* lpu = ws().area("LPU");
    const int mo = static_cast<int>(lpu->field("NPP").num().to_int());

    // 7. The statement file in the import folder.
    const std::string file = var_text("CPATHIMP") + r.name + ".DBF";
    v.set("CNAME_NAT", Value(file));
    if (!exists_file(file)) {
        console(std::string("  Нет файла "_cp) + file);
        return fail_run();
    }

    // 8. The automatic operator: its row, locked until the run ends. Only digits name one: a word such as
    // "-5" (the interactive operator 5) or "abc" (read as 0) is refused as it was given.
    const std::string word = var_text("NNPPOPR");
    if (!DIGNAME(word)) {
        console(std::string("  Неверно задан параметр: nNppOpr='"_cp) + word + "'");
        return fail_run();
    }
    const long long code = -Num::val(word).to_int();
    dbf::Area* opr = ws().area("OPR");
    bool found = false;
    if (opr && opr->order_count() >= 1) {
        opr->set_order(1);
        found = opr->seek(Value(s(code, 3)));
    }
    if (!found) {
        console(std::string("  В справочнике OPER.DBF нет оператора с кодом "_cp) + s(code, 2));
        return fail_run();
    }
    if (!opr->lock()) {
        console(std::string("  Оператор с кодом "_cp) + s(code, 2) + std::string(" уже работает с программой"_cp));
        return fail_run();
    }

    // 9. The year of the file.
    sys::make_folder(tmp + "TABL3");
    open_year(var_text("CFILEYEAR"));

    // 10. The territory of the МО.
    Value ter = SEEKTER(mo, true);
    v.set("LEXTMAIN", Value(var_text("CSETYEAR") < "2021" && ter.at(2).num() == Num(27)));
    if ((lpu = ws().area("LPU")) && lpu->order_count() >= 2) lpu->set_order(2);
    close_result();

    // 11. The reception.
    ReceptionOutcome outcome;
    if (r.reception) outcome = r.reception(file, variant);

    // 12. The end. The tables are closed first, while a failure can still be told and counted: nothing is
    // left to close after the program's own end.
    bool closed = true;
    {
        QuietErrors quiet;
        ws().close_all();
        if (quiet.caught()) {
            const sys::RtError& e = *quiet.error();
            console("  " + e.description + (e.filename.empty() ? std::string() : " " + e.filename));
            closed = false;
        }
    }
    // "OK" is made now that the outcome is known: for a file that passed the check, and in the variant "1"
    // only for one that was accepted.
    const bool good = closed && (variant == "1" ? outcome.kind == ReceptionOutcome::Accepted
                                                : outcome.kind != ReceptionOutcome::Refused);
    if (good) {
        const std::string ok = tmp + "OK";
        const int fd = ::open(sys::find_on_disk(ok).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::fsync(fd) != 0)
            console(std::string("  Код ошибки"_cp) + s(sys::os_code(errno), 2) + std::string(" при создании файла "_cp) + ok);
        if (fd >= 0) ::close(fd);
    }
    ws().select(1);
    log_off();
    r.hold.release();
    ui::set_exit_status(good ? 0 : 1);
}

void open_year(const std::string& year) {
    TV_FRAME();
    auto& v = vars();
    const int was = ws().selected();
    v.set("CSETYEAR", Value(year));
    v.set("LEXTMAIN", false);
    build_year_lists(year);

    const std::string dat = var_text("CPATHDAT");
    const bool rebuild = word_in(v.get("CREINDEX"), "Rr");
    std::vector<std::string> names = {"VED", "PAR"};
    if (year < "2021") names.push_back("EXT");
    // The year's tables are made by one start at a time; the others wait and open what it made.
    CreationLock reading(CreationLock::Read);
    for (const auto& name : names) {
        const std::string base = text::lower(name) + year;
        const std::string file = dat + base;
        auto missing = [&] { return !exists_file(file + ".dbf") || !exists_file(file + "1.ntx"); };
        if (rebuild || missing()) {
            CreationLock writing(CreationLock::Write);
            if (writing && (rebuild || missing())) MAKEOFBP(std::nullopt, name, file, {});
        }
        if (ws().area(name)) ws().close(name);
        ws().select(0);
        dbf::Area* a = nullptr;
        {
            QuietErrors quiet([](const sys::RtError& e) { return e.gen == sys::EG_OPEN; });
            a = ws().use(file, name, dbf::kShared);
        }
        if (!a) {
            ui::PMSG(std::string("Сообщение|Невозможен коллективный доступ к файлу|"_cp) + file);
            ui::set_exit_status(1);
            ui::PQUIT();
        }
        for (int n = 1; n <= 4; ++n) a->order_add(file + std::to_string(n));
        if (a->order_count() >= 1) a->set_order(1);
        auto relate = [&](const char* child, const char* key) {
            if (ws().area(child)) a->set_relation(child, key);
        };
        const bool y2020 = year >= "2020";
        if (name == "VED") {
            relate("DOC", "STR(NPPDOCTOR)");
            relate("PURP", "STR(PLACE)+PURPOSE");
            relate("TAR", y2020 ? "STR(NPPDOCTOR)+\"0000\"+STR(PLACE)+PURPOSE+STR(OBR_VIS)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"
                                : "STR(NPPDOCTOR)+STR(MUT_FD)+STR(LONG_R)+STR(TYPE_R)+STR(CATEGORY)+STR(PLACE)+PURPOSE+"
                                  "\"0 0\"+DTOS(DATE_TAR)");
        } else if (name == "PAR") {
            if (y2020) {
                relate("DOC", "STR(NPPDOCTOR)");
                relate("TAR", "STR(NPPDOCTOR)+\"000010\"+PURPOSE+\"0 0\"+DTOS(DATE_TAR)");
            } else {
                relate("RSRCH", "RSRCH_ID");
                relate("PTAR", "RSRCH_ID+STR(COND_ID)+STR(TYPED)+STR(CATEGORY)+PURPOSE+STR(MUT_FD)+DTOS(DATE_TAR)");
            }
        } else {
            ws().close(name);
        }
    }
    // The rebuild was done for the first year opened.
    if (v.exists("CREINDEX")) v.set("CREINDEX", Value());
    ws().select(was);
}

}  // namespace tarvel::shell
