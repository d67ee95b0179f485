/*
 * Reconciles the sums entered in `SUMSMO`.`MEE` with the sums an outside tool reports, and records
 * the latter in `S_FACT`. Both entry points, `PCMPFACT` for one row and `PFACT4SMO` for an
 * insurer's month, build a query and pass it to `run_exchange`, which locks the exchange folder,
 * runs the tool, reads the result table into memory and deletes it. The rows are checked against
 * the request before anything is written, since the tool may answer for something else. The
 * month's differences become a protocol that is shown and, if the operator agrees, written out for
 * the insurer. The caller must have `SUMSMO` open on the row in question.
 */
#include "shell/fact.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/sumsmo.hpp"
#include "shell/viewer.hpp"
#include "shell/util.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"
#include "ui/wrap.hpp"

// Passed on to `posix_spawn` as it is, so the tool runs with this program's own environment.
extern char** environ;

namespace tarvel::shell {

using dbf::ws;

namespace {

// An empty text becomes "/", the root, so the callers test for an unset setting before they come
// here.
std::string with_slash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// An absolute folder or program from a setting of the workstation; "" when unset or not absolute.
std::string absolute_env(const char* name) {
    // A set but empty variable counts as unset. A relative path is refused because it would depend
    // on the current folder of the moment.
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    const std::string p = sys::program_path(v);
    return p[0] == '/' ? p : std::string();
}

// The exchange folder held for one run of the tool (released with the object).
class FolderLock {
public:
    // Takes a write lock on the first byte of the lock file. The file itself stays behind
    // afterwards: the lock counts, not the file's presence, so a leftover file blocks nobody. The
    // caller must ask `held()`, as a failed open and a wait that ran out both leave the object
    // without the lock.
    explicit FolderLock(const std::string& folder) {
        // O_CLOEXEC keeps the descriptor out of the started tool. A child that inherited it would
        // share the lock and could hold it after this object is gone.
        fd_ = ::open(sys::find_on_disk(folder + "ORA2DBF.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        // An F_OFD lock belongs to this open of the file, not to the process, so a second
        // `FolderLock` in the same process waits as well. The call requires `l_pid` to be 0, which
        // the empty braces ensure.
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        // Another workstation's run: waited for at most a minute.
        for (int tries = 0; ::fcntl(fd_, F_OFD_SETLK, &fl) != 0; ++tries) {
            // 300 pauses of 200 ms make the 60 seconds. Only "held by another" and an interrupted
            // call are worth another try; any other error gives up at once.
            if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || tries >= 300) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            sys::clock().sleep_ms(200);
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice and release the lock while the other object
    // still counts on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Starts the tool in `folder` with its output appended to `log`; waits for it (Esc ends it). True when it
// ran and ended with status 0.
bool run_tool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder,
              const std::string& log) {
    // `argv` holds pointers into the strings of `host`, so all words must be in `host` before the
    // first pointer is taken: a later `push_back` could move the strings and leave the pointers
    // dangling.
    std::vector<std::string> host{sys::host_path(tool)};
    for (const auto& a : args) host.push_back(text::to_utf8(a));
    std::vector<char*> argv;
    for (auto& a : host) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return false;
    const std::string log_host = sys::host_path(log);
    // The child carries out these actions in the order they are added. Output is opened before
    // stderr is made a copy of it, so both reach the same log, and the change of folder comes
    // last, so the log's path is still resolved from the program's current folder.
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log_host.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&fa, sys::host_path(folder).c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    bool stopped = false, gone = false;
    for (;;) {
        // WNOHANG returns 0 while the tool runs, which leaves room to look at the keyboard between
        // the polls. An error other than EINTR means that the exit status can't be had, so the run
        // counts as failed.
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            gone = true;
            break;
        }
        // Esc stops the tool; other keys typed meanwhile stay for what follows.
        if (!stopped && term::installed() && term::con().nextkey() == term::K_ESC) {
            (void)term::con().inkey();
            ::kill(pid, SIGTERM);
            stopped = true;
        }
        sys::clock().sleep_ms(50);
    }
    return !gone && !stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The rows of the result, when its fields are the ones expected.
bool read_result(const std::string& file, std::vector<OraRow>& out) {
    // A workspace of its own keeps the result's area apart from the tables the program has open in
    // `ws()`.
    dbf::Workspace w;
    dbf::Area* a = w.use(file, "ORA");
    if (!a) return false;
    for (const char* f : {"YEAR", "MONTH", "COD_SMO", "COD_LPU", "STAC", "TYP_STAC", "S_FACT"}) {
        // `field_pos` counts from 1 while the structure is a vector counted from 0. Every field is
        // checked before the first row is read, so a table of another shape adds no rows at all.
        const int pos = a->field_pos(f);
        if (pos < 1 || a->structure()[static_cast<std::size_t>(pos - 1)].type != 'N') return false;
    }
    for (a->top(); !a->eof(); a->skip()) {
        OraRow r;
        r.year = static_cast<int>(fld::n(a, "YEAR"));
        r.month = static_cast<int>(fld::n(a, "MONTH"));
        r.smo = static_cast<int>(fld::n(a, "COD_SMO"));
        r.lpu = static_cast<int>(fld::n(a, "COD_LPU"));
        r.stac = static_cast<int>(fld::n(a, "STAC"));
        r.typ = static_cast<int>(fld::n(a, "TYP_STAC"));
        r.s_fact = fld::num(a, "S_FACT");
        out.push_back(r);
    }
    return true;
}

void no_result() { ui::PMSG(text::to_cp866("Сообщение|Не удалось получить файл с фактическим удержанием ORA2DBF.DBF !")); }

}  // namespace

std::string exchange_folder() {
    const std::string p = absolute_env("TARVEL_FACT_DIR");
    return p.empty() ? folders().program : with_slash(p);
}

std::string fact_out_folder() {
    const std::string p = absolute_env("TARVEL_FACT_OUT");
    return p.empty() ? folders().program + "FACT/" : with_slash(p);
}

OraResult run_exchange(const std::string& ini, const std::string& query) {
    // The status starts as Failed, so each early return below reports a failure without setting
    // it. Only a missing settings file is told apart, and it is tested first, before the lock is
    // taken or the tool looked up.
    OraResult out;
    const std::string folder = exchange_folder();
    if (!sys::exists_file(folder + ini)) {
        out.status = OraResult::Status::NoSettings;
        return out;
    }
    const std::string tool = absolute_env("TARVEL_ORA2DBF");
    if (tool.empty()) return out;
    // Lives until the function returns, so the removal of the old result, the run, the reading and
    // the final removal are one unit for other workstations.
    FolderLock lock(folder);
    if (!lock.held()) return out;
    const std::string result = folder + "ORA2DBF.DBF";
    // A result an earlier run left would pass for this one's.
    while (sys::exists_file(result))
        if (!sys::remove_file(result)) return out;
    // The ini name and the query are separate words of the command line and no shell is involved,
    // so the "&" and the blanks in the query need no quoting.
    const bool ran = run_tool(tool, {ini, query}, folder, folders().tmp + "ORA2DBF.LOG");
    if (!sys::exists_file(result)) return out;
    // After a failed or stopped run the file may be half written, so it is not read, only removed.
    const bool read = ran && read_result(result, out.rows);
    sys::remove_file(result);
    if (read) out.status = OraResult::Status::Done;
    else out.rows.clear();
    return out;
}

bool PCMPFACT() {
    TV_FRAME();
    dbf::Area* a = ws().area("SUMSMO");
    if (!a || a->eof()) return false;
    const int year = working_year();
    const int month = static_cast<int>(fld::n(a, "MONTH")), smo = static_cast<int>(fld::n(a, "SMOFIN"));
    const int lpu = static_cast<int>(fld::n(a, "NPPLPU")), stac = static_cast<int>(fld::n(a, "STAC"));
    const int typ = static_cast<int>(fld::n(a, "TYP_STAC"));
    // `str` pads with blanks to the given width: for March 2024 the query begins "year=2024&month=
    // 3&cod_smo=".
    const std::string query = "year=" + std::to_string(year) + "&month=" + str(Num(month), 2) +
                              "&cod_smo=" + str(Num(smo), 2) + "&cod_lpu=" + str(Num(lpu), 4) +
                              "&stac=" + str(Num(stac), 1) + "&typ_stac=" + str(Num(typ), 1);
    const OraResult r = run_exchange("fact4ved.ini", query);
    if (r.status == OraResult::Status::NoSettings) return false;
    // Only the first row is compared with the request, on all six key values, and `S_FACT` is
    // written only when they agree. The emptiness test must stay ahead of the accesses to
    // `rows[0]`.
    const bool mine = r.status == OraResult::Status::Done && !r.rows.empty() && r.rows[0].year == year &&
                      r.rows[0].month == month && r.rows[0].smo == smo && r.rows[0].lpu == lpu &&
                      r.rows[0].stac == stac && r.rows[0].typ == typ;
    if (!mine) {
        no_result();
        return false;
    }
    const Num fact = r.rows[0].s_fact;
    // A lock the caller already holds on the row is used and left in place; only a lock taken here
    // is released below.
    const bool had = a->locked();
    if (!had && !a->lock()) {
        ui::PMSG(text::to_cp866("Сообщение|Кто-то редактирует эту запись ..."));
        return false;
    }
    fld::put(a, "S_FACT", Value(fact, 2));
    (void)a->commit();
    if (!had) a->unlock();
    const Num mee = fld::num(a, "MEE");

    std::vector<std::string> lines;
    const std::string blank = text::padr(" ", 75);
    lines.push_back(blank);
    lines.push_back(SEEKLPU(lpu));
    lines.push_back(SEEKSMO(smo));
    lines.push_back(month_name(month) + " " + std::to_string(year) + text::to_cp866(" г."));
    lines.push_back(text::to_cp866(stac == 2 ? "параклиника" : typ == 0 ? "МП за искл. МП сверх БП ОМС" : "МП сверх БП ОМС"));
    lines.insert(lines.end(), 2, " ");
    lines.push_back(text::padc(text::to_cp866("Протокол"), 75));
    lines.insert(lines.end(), 2, " ");
    // The same sentence serves both outcomes: with `MEE` 100.00 and a fact of 90.00 the word "не"
    // is put in, with equal sums it is left out.
    const std::string sentence =
        text::to_cp866("  Сумма, введенная оператором со справки об оплате услуг, ") + text::ltrim(str(mee, 12, 2)) +
        (mee != fact ? text::to_cp866(" не") : std::string()) +
        text::to_cp866(" соответствует фактически удержанной сумме с МО, поданной СМО в отдел медицинской экспертизы, ") +
        text::ltrim(str(fact, 12, 2));
    for (const auto& w : ui::PWRAP(sentence, 75)) lines.push_back(w.line + (w.hyphen ? "-" : ""));
    lines.insert(lines.end(), 2, " ");
    lines.push_back(text::padl(Date::today().dtoc(), 75));
    const std::string file = folders().tmp + "FACT4VED.TXT";
    VIEWDOC(text::to_cp866("Просмотр протокола"), file, {}, BSETPRN, 17, MGREPORT::text(lines));
    PDELFILEOUT(file);
    return true;
}

std::vector<FactLine> reconcile_month(int year, int smo, int month, int pop, const std::vector<OraRow>& rows) {
    std::vector<FactLine> out;
    dbf::Area* a = ws().area("SUMSMO");
    if (!a) return out;
    // Made before the order is changed and the rows are walked, since both would otherwise move
    // the table under the caller's browse.
    dbf::KeepPlace keep(a);
    a->set_order(2);
    // Filled with the tool's rows whether or not `SUMSMO` has a match, so the second pass doesn't
    // list the same МО, kind and part again.
    std::set<std::tuple<int, int, int>> reported;  // МО, kind and part of the tool's rows of the month
    for (const OraRow& o : rows) {
        // A row for another year, insurer or month is only listed with an explanation. It touches
        // no `S_FACT` and does not enter `reported`, so it can't hide an entered sum of the
        // requested month.
        if (o.year != year || o.smo != smo || o.month != month) {
            FactLine l{o.lpu, o.stac, o.typ, Num(), o.s_fact, {}};
            l.comment = text::to_cp866("Данные из ORACLE не соответствуют запросу или|неверная структура ORA2DBF.DBF|Year=") +
                        str(Num(o.year), 4) + ", Cod_Smo=" + str(Num(o.smo), 2) + ", Month=" + str(Num(o.month), 2);
            out.push_back(std::move(l));
            continue;
        }
        reported.insert({o.lpu, o.stac, o.typ});
        // The key must match order 2 character by character, blanks included. Year 2024, insurer
        // 7, month 3, stac 1, typ 0, pop 1 and МО 125 give "2024 7 3101 125", 15 characters.
        const std::string key = str(Num(year), 4) + str(Num(smo), 2) + str(Num(month), 2) + str(Num(o.stac), 1) +
                                str(Num(o.typ), 1) + str(Num(pop), 1) + str(Num(o.lpu), 4);
        if (a->seek(Value(key))) {
            if (a->lock()) {
                fld::put(a, "S_FACT", Value(o.s_fact, 2));
                (void)a->commit();
                a->unlock();
            }
            // The comparison doesn't depend on the lock: a row another operator is editing keeps
            // its `S_FACT`, but its difference is still listed.
            if (fld::num(a, "MEE") != o.s_fact) out.push_back({o.lpu, o.stac, o.typ, fld::num(a, "MEE"), o.s_fact, {}});
        } else if (o.s_fact != Num(0)) {
            out.push_back({o.lpu, o.stac, o.typ, Num(), o.s_fact, {}});
        }
    }
    // The entered withdrawals the tool knows nothing of.
    const std::string month_key = str(Num(year), 4) + str(Num(smo), 2) + str(Num(month), 2);
    // The 8-character month key is the beginning of the full key, so the month's rows lie together
    // and the first row of another year, insurer or month ends the walk.
    for (a->seek(Value(month_key)); !a->eof(); a->skip()) {
        if (fld::n(a, "YEAR") != year || fld::n(a, "SMOFIN") != smo || fld::n(a, "MONTH") != month) break;
        const Num mee = fld::num(a, "MEE");
        const int lpu = static_cast<int>(fld::n(a, "NPPLPU")), stac = static_cast<int>(fld::n(a, "STAC"));
        const int typ = static_cast<int>(fld::n(a, "TYP_STAC"));
        if (mee != Num(0) && !reported.count({lpu, stac, typ})) out.push_back({lpu, stac, typ, mee, Num(), {}});
    }
    return out;
}

namespace {

// The protocol of disagreements as a table: by territory, МО name.
MGREPORT protocol(int year, int smo, int month, const std::vector<FactLine>& lines) {
    struct Item {
        std::string ter, name, order;
        // Points into the caller's `lines`, which must stay unchanged until the table is built.
        const FactLine* line;
    };
    std::vector<Item> items;
    bool comments = false;
    for (const auto& l : lines) {
        Item it{SEEKTER(l.lpu).text(), SEEKLPU(l.lpu), {}, &l};
        it.order = text::upper(it.ter + it.name);
        items.push_back(std::move(it));
        comments = comments || !l.comment.empty();
    }
    // The key begins with the territory, which brings its rows together for the headings below.
    // The sort is stable, so the lines of one МО keep the order in which the reconciliation gave
    // them.
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.order < y.order; });
    auto column = [](const char* caption, int width, int dec = 0) {
        MGCOLUMN c;
        c.caption = text::to_cp866(caption);
        c.width = width;
        c.decimals = dec;
        return c;
    };
    std::vector<MGCOLUMN> cols{column("Наименование территории, МО", 40), column("Вид МП", 30),
                               column("Данные|справки", 9, 2), column("Факт.|удержание", 9, 2)};
    cols[1].filler = '-';
    for (int i : {2, 3}) {
        cols[static_cast<std::size_t>(i)].show_zero = true;
        cols[static_cast<std::size_t>(i)].total = true;
        cols[static_cast<std::size_t>(i)].filler = '-';
    }
    if (comments) cols.push_back(column("Комментарий", 30));
    std::vector<std::vector<Value>> rows;
    std::string ter;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || items[i].ter != ter) {
            ter = items[i].ter;
            std::vector<Value> head{Value(text::padc(text::rtrim(ter), 40, '-')), Value(std::string()), Value(), Value()};
            // Every row must have as many cells as there are columns, so headings and data rows
            // both get the fifth cell exactly when the comment column exists.
            if (comments) head.push_back(Value(std::string()));
            rows.push_back(std::move(head));
        }
        const FactLine& l = *items[i].line;
        std::vector<Value> row{Value(items[i].name), Value(FNAMEMP(l.stac, l.typ)), Value(l.entered, 2),
                               Value(l.withheld, 2)};
        if (comments) row.push_back(Value(l.comment));
        rows.push_back(std::move(row));
    }
    std::string oper;
    if (dbf::Area* o = ws().area("OPR"); o && !o->eof()) oper = fld::trim(o, "NAME");
    const std::string note = text::to_cp866("Исп. ") + oper + "|" + Date::today().dtoc() + ", " + time_of_day();
    const std::string title =
        text::to_cp866("Протокол разногласий мужду данными справки и фактическим удержанием,| СМО '") + SEEKSMO(smo) +
        "', " + month_name(month) + " " + std::to_string(year) + text::to_cp866("г.");
    return MYGENER1(title, {}, {}, cols, rows, note);
}

// Keeps the last two digits: 2024 gives "24", while 7 gives a blank and "7". `send_protocol` turns
// such blanks into zeros.
std::string two(int n) { return str(Num(n % 100), 2); }

// The copies for the insurer, as plain text, each written whole under a temporary name and renamed.
bool send_protocol(const MGREPORT& report, int year, int smo, int month) {
    std::vector<std::string> lines;
    FAADDTEXT(lines, report);
    std::string bytes;
    for (const auto& l : lines) bytes += _ATREPL_(l, false) + "\r\n";
    const std::string folder = fact_out_folder();
    if (!sys::make_folder(folder)) return false;
    // Insurer 7, year 2024 and month 3 give " 724 3.TXT", which the loop below makes "072403.TXT";
    // the files are then "E072403.TXT" and "M072403.TXT" with the same content.
    std::string tail = two(smo) + two(year) + two(month) + ".TXT";
    for (char& c : tail)
        if (c == ' ') c = '0';
    bool ok = true;
    for (const char* lead : {"E", "M"}) {
        const std::string target = folder + lead + tail;
        if (!sys::write_atomic(target, bytes)) {
            ui::PMSG(text::to_cp866("Сообщение|Файл не скопирован!|") + target);
            // One failed copy is reported by name and does not keep the other from being written.
            ok = false;
        }
    }
    return ok;
}

}  // namespace

void PFACT4SMO() {
    TV_FRAME();
    dbf::Area* a = ws().area("SUMSMO");
    if (!a || a->eof()) return;
    // Tested ahead of the wait box, so a workstation without this exchange sees nothing at all on
    // the key.
    if (!sys::exists_file(exchange_folder() + "fact4smo.ini")) return;
    dbf::KeepPlace keep(a);
    const int year = working_year();
    const int month = static_cast<int>(fld::n(a, "MONTH")), smo = static_cast<int>(fld::n(a, "SMOFIN"));
    const int pop = static_cast<int>(fld::n(a, "POP"));
    ui::PSOOB(text::to_cp866("Подождите... | Идет выгрузка данных из Oracle"));
    const OraResult r =
        run_exchange("fact4smo.ini", "year=" + std::to_string(year) + "&month=" + str(Num(month), 2) + "&cod_smo=" + str(Num(smo), 2));
    if (r.status != OraResult::Status::Done) {
        ui::XPWCLOSE();
        if (r.status == OraResult::Status::Failed) no_result();
        return;
    }
    // `S_FACT` is updated at this point, before any question; the operator's answer below decides
    // only about sending the protocol.
    const std::vector<FactLine> lines = reconcile_month(year, smo, month, pop, r.rows);
    ui::XPWCLOSE();
    if (lines.empty()) {
        ui::PMSG(text::to_cp866("Сообщение|Данные справки совпадают с фактическим удержанием!"));
        return;
    }
    const MGREPORT report = protocol(year, smo, month, lines);
    const std::string file = folders().tmp + "FACT4SMO.TXT";
    VIEWDOC(text::to_cp866("Просмотр протокола разногласий"), file, {}, BSETPRN, 18, report);
    // 2 is the second choice, "Да"; with any other answer nothing is sent.
    if (ui::PMSG(text::to_cp866("Запрос|Отправить протокол разногласий в СМО ?"), text::to_cp866("~Нет|~Да "), 1, 1) == 2)
        send_protocol(report, year, smo, month);
    PDELFILEOUT(file);
}

}  // namespace tarvel::shell
