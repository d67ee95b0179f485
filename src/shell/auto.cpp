#include "shell/auto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/dictionary.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/year.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

namespace {

Vars& vars() { return Vars::global(); }
using dbf::ws;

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

// Step 1: the name in upper case; when it contains ".DBF" its last four characters are dropped.
std::string statement_name() {
    std::string n = text::upper(var_text("CNAME_NAT"));
    if (n.find(".DBF") != std::string::npos) n.resize(n.size() - 4);
    return n;
}

// The daily log: a copy of the console lines in REPORT/<yyyymmdd>.LOG, appended to.
void log_on() {
    std::string tmp = folders().tmp;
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
        return "в справочнике LPU.DBF нет МО с кодом, указанным в имени файла, (2-4 символы) "_cp +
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

// The last line the run wrote on its console (its daily log), without its leading blanks.
std::string last_line() {
    const std::string& t = run().transcript;
    std::size_t end = t.size();
    while (end >= 2 && t.compare(end - 2, 2, "\r\n") == 0) end -= 2;
    const std::size_t from = t.rfind("\r\n", end == 0 ? 0 : end - 1);
    std::string line = t.substr(from == std::string::npos ? 0 : from + 2, end - (from == std::string::npos ? 0 : from + 2));
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// A run that ends with status 1 says why on standard error as well, unless it has said something there.
void tell_failure(const std::string& why) {
    if (!ui::farewell_text().empty()) return;
    const std::string reason = why.empty() ? last_line() : why;
    ui::add_farewell(run().name + ".DBF: " + (reason.empty() ? std::string("Отмена приема"_cp) : reason));
}

// The end of a run that failed a check: nothing is received. The reason (`why`, when the caller has not
// said it) goes into the daily log and onto standard error.
void fail_run(const std::string& why = {}) {
    Run& r = run();
    if (!why.empty() && last_line() != why) console("  " + why);
    close_result();
    vars().set("LAUTO", false);
    log_off();
    tell_failure({});
    ws().close_all();
    ws().select(1);
    r.hold.release();
    ui::set_exit_status(1);
}

}  // namespace

std::string result_name(const std::string& name) {
    std::string head = name.substr(0, std::min<std::size_t>(4, name.size()));
    if (head.empty()) return {};
    for (unsigned char c : head)
        if (!text::is_alpha(c) && !text::is_digit(c)) return {};
    return head + ".TXT";
}

bool DIGNAME(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool FWRERRFILE(std::string_view file_name, int& handle, std::string_view line) {
    TV_FRAME();
    std::string data(line);
    data += "\r\n";
    int err = EBADF;
    if (handle >= 0) {
        errno = 0;
        if (sys::files().write(handle, data)) return true;
        err = errno;
    }

    ui::SOUND(400, 1);
    ui::SOUND(800, 1);
    ui::SOUND(400, 1);
    std::string msg;
    if (err != 0 && err != ENOSPC && err != EDQUOT)
        msg = "Код ошибки"_cp + s(sys::os_code(err), 2) + " при записи в файл "_cp +
              std::string(file_name);
    else
        msg = "Нет места для записи в файл "_cp + std::string(file_name);
    if (handle >= 0) ::close(handle);
    handle = -1;
    if (automatic()) {
        console("  " + msg);
        console("  Отмена приема"_cp);
    } else {
        ui::PMSG("Сообщение|"_cp + msg, "Отмена приема"_cp);
    }
    return false;
}

void set_auto_reception(AutoReception reception) { run().reception = std::move(reception); }

namespace {
std::vector<std::string>& finished_acceptances() {
    static std::vector<std::string> v;
    return v;
}
}  // namespace

void note_acceptance_finished(const std::string& statement) { finished_acceptances().push_back(text::upper(statement)); }

void daily_log_line(std::string_view text) {
    if (automatic()) {
        console("  " + std::string(text));
        return;
    }
    const std::string program = folders().program;
    if (program.empty() || !sys::exists_path(program + "REPORT")) return;
    const std::string host = sys::find_on_disk(program + "REPORT/" + Date::today().dtos() + ".LOG");
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string line = "\r\n" + time_of_day() + " " + std::string(text);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

bool acceptance_finished(const std::string& statement) {
    const auto& v = finished_acceptances();
    return std::find(v.begin(), v.end(), text::upper(statement)) != v.end();
}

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
    sys::Clock& clock = sys::clock();
    const std::int64_t start = clock.now_ms();
    auto spent = [&] { return static_cast<double>(clock.now_ms() - start) / 1000.0; };
    for (;;) {
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
        const double so_far = spent();
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || so_far >= seconds) {
            int e = errno;
            ::close(fd_);
            fd_ = -1;
            errno = e == EAGAIN || e == EACCES || e == EINTR ? EAGAIN : e;
            if (waited) *waited = so_far;
            return false;
        }
        clock.sleep_ms(200);
    }
    if (waited) *waited = spent();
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
    const std::string tmp = folders().tmp;
    double waited = 0;
    if (!r.hold.acquire(tmp, kReportWaitSeconds, &waited)) {
        const int err = errno;
        log_on();
        first_line();
        std::string why;
        if (err == EAGAIN)
            why = "  Каталог "_cp + tmp + " занят другим автоматическим приемом более "_cp +
                  std::to_string(kReportWaitSeconds) + " сек. Отмена приема"_cp;
        else
            why = "  Код ошибки"_cp + s(sys::os_code(err), 2) + " при создании файла "_cp +
                  tmp + "AUTO.LCK" + ". Отмена приема"_cp;
        console(why);
        // The daily log lies in that folder too and may be just as unwritable: standard error has it as well.
        ui::add_farewell(r.name + ".DBF: " + why.substr(2));
        vars().set("LAUTO", false);
        log_off();
        ui::PQUIT();
    }

    // Nothing an earlier run left for this name can be read as this run's outcome: an "OK" or result file
    // that cannot go would be read as this run's, so the run stops here, before the statement file is
    // touched.
    const std::string result = result_name(r.name);
    if (!result.empty()) r.result_path = tmp + result;
    std::string stuck;
    int stuck_err = 0;
    for (const std::string& earlier : {tmp + "OK", r.result_path}) {
        if (earlier.empty() || !stuck.empty()) continue;
        errno = 0;
        if (sys::remove_file(earlier)) continue;
        stuck = earlier;
        // A folder under the name is never removed (remove_file leaves folders alone).
        stuck_err = errno != 0 ? errno : EISDIR;
    }
    log_on();
    first_line();
    if (!stuck.empty()) {
        const std::string why = "Код ошибки"_cp + s(sys::os_code(stuck_err), 2) + " при удалении файла "_cp + stuck +
                                ". Отмена приема"_cp;
        console("  " + why);
        // The daily log lies in that folder too and may be just as unwritable: standard error has it as well.
        ui::add_farewell(r.name + ".DBF: " + why);
        vars().set("LAUTO", false);
        log_off();
        ui::PQUIT();
    }
    if (waited >= 1)
        console("  Ожидание окончания другого автоматического приема: "_cp +
                std::to_string(static_cast<long>(waited)) + " сек."_cp);
}

void run_automatic() {
    TV_FRAME();
    Run& r = run();
    if (!r.hold.held()) begin_automatic();
    auto& v = vars();
    const std::string tmp = folders().tmp;
    const std::string variant = var_text("CAUTOPRIEM");

    // 4. The variant.
    if (variant != "0" && variant != "1" && variant != "5" && variant != "6") {
        console("  Неверно задан параметр: cAutoPriem='"_cp + variant + "'");
        return fail_run();
    }

    // 5. The result file, created empty.
    if (!r.result_path.empty()) {
        r.result_fd = sys::create_file(r.result_path, 0666);
        if (r.result_fd < 0) {
            console("  Код ошибки"_cp + s(sys::os_code(errno), 2) + " при создании файла "_cp +
                    r.result_path + ". Отмена приема"_cp);
            return fail_run();
        }
    }

    // 6. The name rule.
    const std::string reason = name_rule(r.name);
    if (!reason.empty()) {
        const std::string text = "Некорректное имя файла перс.учета оказанной МП:"_cp + reason;
        console("  " + text);
        // A failed write of the result file has been told; the run fails either way.
        if (r.result_fd >= 0)
            (void)FWRERRFILE(r.result_path, r.result_fd,
                             Date::today().dtoc() + " " + time_of_day() + " " + r.name + ".DBF\r\n" + text);
        return fail_run();
    }
    dbf::Area* lpu = ws().area("LPU");
    const int mo = static_cast<int>(lpu->field("NPP").num().to_int());

    // 7. The statement file in the import folder.
    const std::string file = folders().imp + r.name + ".DBF";
    v.set("CNAME_NAT", Value(file));
    // A file gone from the import folder may have been accepted: by a run killed before it moved the file
    // away, whose acceptance this start or another workstation finished, or by a run that ended. The
    // reception looks (under the file's hold, after whoever finishes its journal) and tells it accepted;
    // that is then the outcome of this run.
    bool there = sys::exists_file(file);
    bool finished = !there && variant == "1" && acceptance_finished(r.name + ".DBF");
    if (!there && !finished && variant == "1" && r.reception) {
        const ReceptionOutcome looked = r.reception(file, std::string(kLookOnly));
        finished = looked.kind == ReceptionOutcome::Accepted;
        // A move that failed or a journal that cannot be settled has been told instead.
        if (!finished && !looked.reason.empty()) return fail_run(looked.reason);
        // A file the МО put under the name meanwhile is received as any file found there.
        there = !finished && sys::exists_file(file);
    }
    if (!there && !finished) {
        console("  Нет файла "_cp + file);
        return fail_run();
    }

    // 8. The automatic operator: its row, locked until the run ends. Only digits name one: a word such as
    // "-5" (the interactive operator 5) or "abc" (read as 0) is refused as it was given.
    const std::string word = var_text("NNPPOPR");
    if (!DIGNAME(word)) {
        console("  Неверно задан параметр: nNppOpr='"_cp + word + "'");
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
        console("  В справочнике OPER.DBF нет оператора с кодом "_cp + s(code, 2));
        return fail_run();
    }
    if (!opr->lock()) {
        console("  Оператор с кодом "_cp + s(code, 2) + " уже работает с программой"_cp);
        return fail_run();
    }

    // 9. The year of the file.
    sys::make_folder(tmp + "TABL3");
    std::string refusal;
    if (!open_year(var_text("CFILEYEAR"), &refusal)) {
        console("  " + refusal + ". Отмена приема"_cp);
        return fail_run();
    }

    // 10. The territory of the МО.
    Value ter = SEEKTER(mo, true);
    v.set("LEXTMAIN", Value(var_text("CSETYEAR") < "2021" && ter.at(2).num() == Num(27)));
    if ((lpu = ws().area("LPU")) && lpu->order_count() >= 2) lpu->set_order(2);
    close_result();

    // 11. The reception.
    ReceptionOutcome outcome;
    if (finished) outcome.kind = ReceptionOutcome::Accepted;
    else if (r.reception) outcome = r.reception(file, variant);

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
    // The exit status is 0 exactly when "OK" is made: one that cannot be made fails the run, said on the
    // console (the daily log) and on standard error.
    bool made = false;
    if (good) {
        const std::string ok = tmp + "OK";
        int fd = sys::create_file(ok);
        const bool created = fd >= 0;
        made = created && sys::close_fd(fd);
        if (!made) {
            const int code = sys::os_code(errno);
            // A file made whose sync failed is no "OK": it goes, so that nothing tells the run as done while
            // its status says it failed.
            if (created) (void)sys::remove_file(ok);
            const std::string why = "Код ошибки"_cp + s(code, 2) + " при создании файла "_cp + ok;
            console("  " + why);
            // The daily log lies in that folder too and may be just as full: standard error has it as well.
            ui::add_farewell(r.name + ".DBF: " + why);
        }
    }
    ws().select(1);
    log_off();
    if (!made) tell_failure(outcome.kind == ReceptionOutcome::Refused ? outcome.reason : std::string());
    r.hold.release();
    ui::set_exit_status(made ? 0 : 1);
}

}  // namespace tarvel::shell
