#include "intake/acceptance/accept.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "intake/acceptance/journal.hpp"
#include "intake/acceptance/month_lock.hpp"
#include "intake/reception/carekind.hpp"
#include "intake/reception/hold.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/workcopy.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/startup.hpp"
#include "shell/util.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::intake {

namespace {

using dbf::ws;

// The moments a test of the real program may stop the acceptance at ("delete", "append", "flush", "hdr"), the
// log row's write to disk that it may make fail ("hdr") and the bounded wait it may shorten ("lock_wait"):
// platform/sys/faults.hpp.
void fault_point(const char* point) { sys::kill_point(point); }
bool fault_fail(const char* point) { return sys::fails(point); }
double auto_wait() { return sys::seconds("lock_wait", kAutoLockWaitSeconds); }

// The errors of the table engine during an acceptance: each takes its default, so that the step that met it
// fails and the acceptance ends as a refusal that names it, instead of the error box ending the program in
// the middle of the replacement.
shell::QuietErrors* g_engine_errors = nullptr;

// A failure of the acceptance: a console line (automatic mode, copied into the daily log) and a line in the
// result file, or a box. An error of the engine behind it is told first. The lines are made at once, while
// the error is the one that failed the step; they are told once the acceptance is undone and its month let go
// (`abandon`), so that no box waiting for a key holds what reports and acceptances wait for.
struct Failure {
    std::vector<std::string> lines;
};
Failure failure(Reception& r, std::string_view text, std::string_view why = {}) {
    Failure f;
    if (g_engine_errors && g_engine_errors->caught()) {
        const sys::RtError& e = *g_engine_errors->error();
        std::string cause = e.description + (e.filename.empty() ? std::string() : " " + e.filename);
        if (e.os > 0) cause += " (код ошибки "_cp + std::to_string(e.os) + ")";
        f.lines.push_back(cause);
    }
    if (!why.empty()) f.lines.emplace_back(why);
    f.lines.emplace_back(text);
    r.refusal = std::string(text);
    return f;
}
void tell(Reception& r, const Failure& f) {
    if (r.automatic()) {
        std::string body;
        for (const auto& l : f.lines) {
            console_line("  " + l);
            body += l + "\r\n";
        }
        sys::TextFile result;
        bool told = false;
        if (!r.result_file.empty() && result.append(r.result_file)) {
            result.write(body);
            told = result.close();
        }
        // A full disk takes the result file and the daily log alike: standard error has the refusal.
        if (!told) tell_on_leaving(f.lines);
    } else {
        std::string box("Сообщение"_cp);
        for (const auto& l : f.lines) box += "|" + l;
        ui::PMSG(box);
    }
}

// A box without buttons for the length of a step (interactive mode only).
struct StepBox {
    bool open = false;
    StepBox(const Reception& r, std::string_view text) {
        if (r.automatic()) return;
        ui::PSOOB(text);
        open = true;
    }
    ~StepBox() {
        if (open) ui::XPWCLOSE();
    }
};

// Takes a lock by `take`, waiting while another workstation holds what it locks: interactively without limit
// (three tones, the box, up to 5 seconds or a key, then again), in automatic mode up to the bounded wait.
bool lock_waiting(Reception& r, const std::function<bool()>& take) {
    if (take()) return true;
    const std::int64_t start = sys::clock().now_ms();
    bool told = false;
    for (;;) {
        if (r.automatic()) {
            if (!told) console_line("  Не могу удалить старые данные, держит другой пользователь, жду..."_cp);
            told = true;
            sys::clock().sleep_ms(200);
            if (take()) return true;
            if ((sys::clock().now_ms() - start) / 1000.0 >= auto_wait())
                return false;
        } else {
            alarm_tones();
            ui::PSOOB("Сообщение|Не могу удалить старые данные|держит другой пользователь|жду..."_cp);
            ui::INKEYTRAP(5.0);
            ui::XPWCLOSE();
            if (take()) return true;
        }
    }
}
// The same for the current row of `a`.
bool lock_waiting(Reception& r, dbf::Area* a) {
    return lock_waiting(r, [a] { return a->lock(); });
}


// The acceptance under way in this process.
struct Running {
    Scope scope;
    Journal journal;
    std::string journal_file;
    std::unique_ptr<dbf::Workspace> ws;
    LpuHold hold;
    // The МО's month held against reports, from before the journal to its mark (month_lock.hpp).
    MonthChange month;
    dbf::Area* table = nullptr;
};
std::unique_ptr<Running>& running() {
    static std::unique_ptr<Running> r;
    return r;
}

// Undoes the running acceptance after a failure and ends it: the year's rows and a log row written of it.
// The journal goes only when the whole undo succeeded; otherwise it stays, as not made, and the next run
// undoes the rest. A row whose lock is refused is not waited for: after a failed write the lock may be
// refused for the change this run left to its row log, and the next run puts both right.
void abandon(Reception&) {
    auto& run = running();
    if (!run) return;
    auto lock = [](dbf::Area* a) { return a->lock(); };
    if (run->table) {
        const bool year = undo(run->table, run->journal, lock);
        const bool log = undo_log_row(*run->ws, run->journal, lock);
        if (year && log) remove_journal(run->journal_file);
    }
    run.reset();
}

// The files that move to the export folder once the acceptance is whole: the working copy (from wherever
// it lies, under its name) and its companion.
std::vector<std::string> export_moves(const Reception& r) {
    const std::string& named = r.work_copy;
    auto slash = named.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : named.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
    return {r.work_file.empty() ? named : r.work_file, r.companion_copy.empty() ? folder + "X" + name : r.companion_copy};
}

}  // namespace


std::optional<std::array<Num, 3>> FPRIEMDATA(Reception& r, int nKind, int nSmo) {
    sys::arm_write_kills();
    sys::arm_disk_full("accept");
    auto& run = running();
    run = std::make_unique<Running>();
    Scope& sc = run->scope;
    sc.nvid = r.NVID;
    sc.kind = r.NVID == 3 ? 1 : nKind;
    sc.smo = nSmo;
    sc.lpu = r.lpu;
    sc.month = std::atoi(r.CYEARMONTH.substr(4, 2).c_str());
    sc.year = r.CYEARMONTH.substr(0, 4);
    const std::string tname = table_name(sc);
    StepBox disk(r, "Работа с диском|  Минуточку..."_cp);
    auto fail = [&](std::string_view text, std::string_view why = {}) -> std::optional<std::array<Num, 3>> {
        const Failure f = failure(r, text, why);
        abandon(r);
        tell(r, f);
        return std::nullopt;
    };
    dbf::Area* L = ws().area("LDAT");
    if (!L) return fail("Нет строк ведомости. Файл не принят"_cp);

    // The МО is held, and what an earlier run left half done is finished or undone first.
    run->ws = std::make_unique<dbf::Workspace>();
    if (!run->hold.acquire(*run->ws, sc.lpu, [&r](dbf::Area* a) { return lock_waiting(r, a); }))
        return fail("МО "_cp + std::to_string(sc.lpu) + " занята другим пользователем. Файл не принят"_cp);
    {
        // Journals of this МО can be resolved now that it is held here; the hold is released meanwhile
        // for the recovery's own hold.
        run->hold.lpu->unlock();
        // (A journal of another scope that cannot be settled now is that scope's: it never refuses this file.)
        (void)recover_acceptances();
        if (!lock_waiting(r, run->hold.lpu))
            return fail("МО "_cp + std::to_string(sc.lpu) + " занята другим пользователем. Файл не принят"_cp);
        // (A journal of the scope under its name in any case is its journal.)
        for (const ListedJournal& l : list_journals()) {
            const auto& o = l.scope;
            if (!o || o->nvid != sc.nvid || o->kind != sc.kind || o->smo != sc.smo || o->lpu != sc.lpu ||
                o->month != sc.month || o->year != sc.year)
                continue;
            std::string why;
            if (!read_journal(l.host, &why) && !why.empty())
                return fail(damaged_text(l.file, why) + ". Файл не принят"_cp);
            if (why = unsettled_reason(l.file); !why.empty())
                return fail(damaged_text(l.file, why) + ". Файл не принят"_cp);
            return fail("Не завершена предыдущая загрузка в "_cp + tname + ". Файл не принят"_cp);
        }
    }
    dbf::Area* t = open_table(*run->ws, sc, true);
    if (!t) return fail("Нет доступа к файлу "_cp + tname + ". Файл не принят"_cp);
    dbf::Area* hdr = run->ws->use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
    if (!hdr) return fail("Нет доступа к файлу HDR.DBF. Файл не принят"_cp);
    // A line is copied into a row field by field by position: a table whose fields are not those of the
    // statement lines, in their order, would get every value after the first difference in the wrong field.
    {
        bool same = t->fcount() <= L->fcount();
        for (int p = 1; same && p <= t->fcount(); ++p) same = t->field_name(p) == L->field_name(p);
        if (!same)
            return fail("Структура "_cp + tname + " не соответствует словарю данных. Файл не принят"_cp);
    }

    // Every order that the acceptance will change is read through first: a damaged one refuses the file
    // here, before anything has changed, instead of failing halfway.
    for (dbf::Area* a : {t, hdr}) {
        std::string why;
        if (!a->check_orders(&why))
            return fail(why + ". Файл не принят"_cp);
    }
    // The log's index names its last row, as the year's do at the year's opening: a row it lacks (left by
    // another program) would never be found by its key.
    {
        std::string ntx;
        std::uint32_t recno = 0;
        if (!hdr->orders_name_last_rows(&ntx, &recno))
            return fail("Нет записи "_cp + std::to_string(recno) + " таблицы "_cp + hdr->file() + " в индексе "_cp +
                        ntx + ". Файл не принят"_cp);
    }

    // The rows of the МО's month of this kind.
    const auto kinds = place_kinds();
    std::vector<std::uint32_t> rows;
    {
        t->set_order(sc.kind == 2 && sc.nvid != 3 ? 4 : 1);
        for (bool more = t->seek(Value(str(Num(sc.lpu), 4) + str(Num(sc.month), 2))); more && !t->eof();
             more = t->skip()) {
            long who = fld::n(t, sc.kind == 2 && sc.nvid != 3 ? "ATTACH" : "NPPLPU");
            if (who != sc.lpu || fld::n(t, "MONTH") != sc.month) break;
            if (belongs(sc, t, kinds)) rows.push_back(t->recno());
        }
    }
    // Each of them can be locked: a row held elsewhere past the wait refuses the acceptance here, before
    // anything has changed.
    for (auto n : rows) {
        t->go(n);
        if (!lock_waiting(r, t))
            return fail("Не могу удалить старые данные в "_cp + tname +
                        ", держит другой пользователь. Файл не принят"_cp);
        t->unlock();
    }

    // No report reads the year from here until the acceptance is made or undone: it would print the month
    // half replaced. A report reads for a few seconds; the wait is that for a row held elsewhere.
    if (!run->month.open(table_file(sc))) return fail("Нет доступа к файлу "_cp + tname + ". Файл не принят"_cp);
    if (!lock_waiting(r, [&] { return run->month.try_take(sc.month, sc.lpu, sc.kind == 2 && sc.nvid != 3); }))
        return fail("Не могу удалить старые данные в "_cp + tname + ", держит другой пользователь. Файл не принят"_cp,
                    "Данные за "_cp + shell::month_name(sc.month) + " " + sc.year +
                        " г. читает отчет другого пользователя"_cp);

    // The journal, on disk before the first change.
    Journal& j = run->journal;
    j.scope = sc;
    j.count = t->reccount();
    j.hdr_count = hdr->reccount();
    j.date = Date::today().dtos();
    j.time = time_of_day();
    j.deleted = rows;
    j.statement = r.cFile;
    // The file under the statement's name is still the file the reception read, unchanged: else the МО put a
    // corrected file there (or wrote over it) while the acceptance waited, and that file waits for its own
    // reception.
    if (!statement_as_read(r)) {
        abandon(r);
        refuse_replaced(r, r.cFile);
        return std::nullopt;
    }
    j.statement_id = identify_fd(r.statement_held.fd());
    j.moves = export_moves(r);
    // What moves is what the reception read and made: the working copy and the companion's as they were
    // made, held open since; the working copy takes its name in the export folder.
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        const int held = i == 0 ? r.work_held.fd() : r.companion_held.fd();
        MoveId m;
        if (held < 0) {
            m = identities({j.moves[i]}).front();
        } else {
            const auto id = identify_fd(held);
            const HeldFile& h = i == 0 ? r.work_held : r.companion_held;
            if (!id || !name_holds(j.moves[i], held) || !h.unchanged()) {
                const std::string replaced = i == 0 ? r.cFile : j.moves[i];  // (the journal goes with the acceptance)
                abandon(r);
                refuse_replaced(r, replaced);
                return std::nullopt;
            }
            m.kind = MoveId::Known;
            m.id = *id;
        }
        j.ids.push_back(m);
        j.dest.push_back(i == 0 && j.moves[0] != r.work_copy ? shell::folders().exp + sys::base_of(r.work_copy) +
                                                                   sys::ext_of(r.work_copy)
                                                             : std::string());
    }
    // The file as sent takes its kept name beside it, first: the very file read, as it was read.
    if (!r.kept_file.empty() && j.statement_id) {
        j.moves.insert(j.moves.begin(), r.cFile);
        j.ids.insert(j.ids.begin(), MoveId{MoveId::Known, *j.statement_id});
        j.dest.insert(j.dest.begin(), r.kept_file);
    }
    run->journal_file = journal_file(sc);
    if (!write_journal(run->journal_file, j))
        return fail("Ошибка при записи журнала загрузки "_cp + run->journal_file + ". Файл не принят"_cp);
    run->table = t;

    {
        std::optional<StepBox> box;  // shown only when there is something to delete
        if (!rows.empty()) box.emplace(r, "Сообщение|Удаляю старые данные в "_cp + tname + " ...");
        for (auto n : rows) {
            t->go(n);
            if (!lock_waiting(r, t) || !t->del() || !t->commit())
                return fail("Ошибка при удалении старых данных в "_cp + tname + ". Файл не принят"_cp);
            t->unlock();
            fault_point("delete");
        }
    }
    std::array<Num, 3> sums{};
    {
        StepBox box(r, "Сообщение|Загружаю новые данные в "_cp + tname + " ...");
        const int width = t->fcount();
        const int was = L->order();
        L->set_order(0);
        for (bool more = L->top(); more; more = L->skip()) {
            if (fld::n(L, "OVER_MZ") >= 4) continue;
            if (sc.nvid != 3) {
                if (fld::n(L, "P_OTK") != 0) continue;
                if (fld::n(L, "DISP_PRE") != 0 && (sc.kind == 2 || fld::date(L, "DATE_TAR").empty())) continue;
            }
            if (!t->append())
                return fail("Ошибка при добавлении записи в "_cp + tname + ". Файл не принят"_cp);
            for (int p = 1; p <= width; ++p)
                if (!t->put(p, L->field(p)))
                    return fail("Ошибка при записи в "_cp + tname + ". Файл не принят"_cp);
            if (!t->commit())
                return fail("Ошибка при записи в "_cp + tname + ". Файл не принят"_cp);
            t->unlock();
            fault_point("append");
            Num stored = fld::num(L, "SUM_K") + fld::num(L, "SUM1_K");
            sums[0] += stored;
            sums[2] += stored;
            if (sc.nvid != 3) {
                sums[2] += fld::num(L, "SUM_DOP") + fld::num(L, "SUM1_DOP");
                if (sc.kind == 1)
                    sums[2] += fld::num(L, "TAR1_S") + fld::num(L, "TAR1_S1") + fld::num(L, "TAR2_S") +
                               fld::num(L, "TAR2_S1");
            }
        }
        L->set_order(was);
    }
    {
        StepBox box(r, "Сообщение|Записывает данные из буферов на диск в "_cp + tname + " ...");
        if (!t->flush()) return fail("Ошибка при записи на диск "_cp + tname + ". Файл не принят"_cp);
        fault_point("flush");
    }
    return sums;
}

bool PWRHDR(Reception& r, const std::string& work_file, long accepted, const std::array<Num, 3>& sums) {
    auto& run = running();
    if (!run || !run->ws) return false;
    dbf::Area* h = run->ws->area("ACC_HDR");
    Journal& j = run->journal;
    auto fail = [&]() {
        // (A failure here is told by the engine's own line, as every failure of the acceptance.) A log row
        // written in part, or whole but not put on disk, goes with the year's rows: it must not tell of an
        // acceptance that is undone.
        const Failure f = failure(r, "Ошибка при записи в HDR.DBF. Файл не принят"_cp);
        if (h) h->unlock();
        abandon(r);
        tell(r, f);
        return false;
    };
    if (!h || !h->append()) return fail();
    // The working copy the reception made and holds, never whatever lies under its name now.
    struct stat st {};
    Date made;
    long size = 0;
    const int held = r.work_held.fd();
    if (held >= 0 ? ::fstat(held, &st) == 0 : ::stat(sys::host_path(work_file).c_str(), &st) == 0) {
        made = Date::of(st.st_mtime);
        size = static_cast<long>(st.st_size);
    }
    long oper = 0;
    if (dbf::Area* opr = ws().area("OPR"); opr && !opr->eof()) oper = fld::n(opr, "NPP");
    const bool ok = fld::put(h, "STAC", Value(Num(j.scope.nvid - 1))) && fld::put(h, "NPPLPU", Value(Num(j.scope.lpu))) &&
                    fld::put(h, "YEAR", Value(Num(std::atoi(j.scope.year.c_str())))) &&
                    fld::put(h, "MONTH", Value(Num(j.scope.month))) && fld::put(h, "DATENAT", Value(made)) &&
                    fld::put(h, "SIZENAT", Value(Num(size))) && fld::put(h, "OKREC", Value(Num(accepted))) &&
                    fld::put(h, "SUM_K", Value(sums[0], 2)) && fld::put(h, "SUM_SNGL", Value(Num(0))) &&
                    fld::put(h, "SUMV", Value(sums[2], 2)) && fld::put(h, "NPPOPER", Value(Num(oper))) &&
                    fld::put(h, "DATEZAP", Value(Date::from_dtos(j.date))) && fld::put(h, "TIMEZAP", Value(j.time));
    if (!ok || !h->commit()) return fail();
    h->unlock();
    fault_point("hdr");
    if (fault_fail("hdr") || !h->flush()) return fail();
    // The year's rows and the log row are on disk: the journal marked made makes the acceptance. Until it
    // is on disk a failure undoes all of it, and so does the next run after a kill. A mark whose write
    // failed only after it took its name (the folder not put on disk) stands, as the next run reads it.
    j.accepted = true;
    if (!write_journal(run->journal_file, j)) {
        const auto on_disk = read_journal(sys::host_path(run->journal_file));
        if (!on_disk || on_disk->accepted != std::optional<bool>(true)) {
            j.accepted = false;
            return fail();
        }
    }
    // The month is whole: reports may read it while the files move.
    run->month.release();
    // The working copy and its companion move to the export folder, and the journal goes after them: a
    // run that dies before, or a move that fails, leaves the moves to the next run of the file or the next
    // start.
    const Moved moved = move_to_export(j);
    if (moved.done) remove_journal(run->journal_file);
    else r.moves_left = true;
    // A file put under a name after the reading stays for its own reception (told by the moves): what moved
    // of this acceptance is told beside it.
    if (moved.dropped && !moved.moved.empty()) {
        std::string names;
        for (const auto& f : moved.moved) names += (names.empty() ? "" : ", ") + f;
        shell::daily_log_line("Перенесены в "_cp + shell::folders().exp + ": "_cp + names);
    }
    run.reset();
    return true;
}

bool accept_reception(Reception& r) {
    shell::QuietErrors quiet;
    struct Scope {
        shell::QuietErrors* prev;
        explicit Scope(shell::QuietErrors* q) : prev(g_engine_errors) { g_engine_errors = q; }
        // An acceptance left by an exception is not left for the program's end to close: its tables close
        // here, quietly (its journal stays for the next run to put right).
        ~Scope() {
            g_engine_errors = prev;
            try {
                shell::QuietErrors closing;
                running().reset();
            } catch (...) {
            }
        }
    } scope(&quiet);
    auto sums = FPRIEMDATA(r, r.nKind, r.nSmo);
    if (!sums) return false;
    return PWRHDR(r, r.work_file.empty() ? r.work_copy : r.work_file, r.NOK, *sums);
}

}  // namespace tarvel::intake
