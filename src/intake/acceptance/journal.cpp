#include "intake/acceptance/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "intake/acceptance/accept.hpp"
#include "intake/reception/filenames.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "intake/reception/hold.hpp"
#include "intake/reception/report.hpp"
#include "shell/auto.hpp"
#include "shell/folders.hpp"
#include "shell/startup.hpp"
#include "shell/util.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

std::map<long, long> place_kinds() {
    std::map<long, long> out;
    dbf::Area* plac = dbf::Workspace::global().area("PLAC");
    if (!plac) return out;
    dbf::KeepPlace keep(plac);
    plac->set_order(0);
    for (bool more = plac->top(); more; more = plac->skip()) out[fld::n(plac, "PLACE")] = fld::n(plac, "FUNICUM");
    return out;
}

bool belongs(const Scope& sc, dbf::Area* t, const std::map<long, long>& kinds) {
    if (fld::n(t, "MONTH") != sc.month) return false;
    auto funicum = [&]() -> long {
        auto it = kinds.find(fld::n(t, "PLACE"));
        return it == kinds.end() ? -1 : it->second;
    };
    if (sc.nvid == 3) return fld::n(t, "NPPLPU") == sc.lpu;
    if (sc.kind == 2) {
        if (fld::n(t, "ATTACH") != sc.lpu || fld::n(t, "NPPLPU") == sc.lpu) return false;
        auto smo_of = [](const std::string& key) { return std::atoi(key.substr(0, 2).c_str()); };
        if (smo_of(fld::text(t, "SMOFIN")) != sc.smo && smo_of(fld::text(t, "SMOFIN1")) != sc.smo) return false;
        if (sc.nvid == 1) {
            long f = funicum();
            return f >= 1 && f <= 3;
        }
        return true;
    }
    if (fld::n(t, "NPPLPU") != sc.lpu) return false;
    long f = funicum();
    if (sc.nvid == 1) return f >= 1 && f <= 3;
    if (sc.nvid == 2) return f == 4;
    return f == 6;
}

std::string table_file(const Scope& sc) { return filenames::year_table(sc.nvid, sc.year); }
std::string table_name(const Scope& sc) { return std::string(sc.nvid == 3 ? "PAR" : "VED") + sc.year + ".DBF"; }
std::string journal_file(const Scope& sc) {
    return filenames::journal(sc.nvid, sc.year, sc.lpu, sc.month, sc.kind, sc.smo);
}

bool write_journal(const std::string& file, const Journal& j) {
    std::ostringstream o;
    const Scope& s = j.scope;
    o << "NVID " << s.nvid << "\nKIND " << s.kind << "\nSMO " << s.smo << "\nLPU " << s.lpu << "\nMONTH " << s.month
      << "\nYEAR " << s.year << "\nCOUNT " << j.count << "\nHDRCOUNT " << j.hdr_count << "\nSTAMP " << j.date << " "
      << j.time << "\n";
    for (auto n : j.deleted) o << "DEL " << n << "\n";
    if (!j.statement.empty()) o << "FILE " << j.statement << "\n";
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        if (i < j.ids.size() && j.ids[i].kind == MoveId::Absent) o << "ID none\n";
        if (i < j.ids.size() && j.ids[i].kind == MoveId::Known) {
            const FileId& d = j.ids[i].id;
            o << "ID " << d.size << " " << d.seconds << " " << d.nanoseconds << " " << d.sum << "\n";
        }
        o << "MOVE " << j.moves[i] << "\n";
    }
    if (j.accepted) o << "ACCEPTED " << (*j.accepted ? 1 : 0) << "\n";
    o << "END\n";
    return sys::write_atomic(file, o.str());
}

std::optional<Journal> read_journal(const std::string& host) {
    std::ifstream in(host);
    if (!in) return std::nullopt;
    Journal j;
    j.accepted.reset();
    std::string word;
    bool end = false;
    MoveId pending;  // the identity of the next MOVE
    while (in >> word) {
        if (word == "NVID") in >> j.scope.nvid;
        else if (word == "KIND") in >> j.scope.kind;
        else if (word == "SMO") in >> j.scope.smo;
        else if (word == "LPU") in >> j.scope.lpu;
        else if (word == "MONTH") in >> j.scope.month;
        else if (word == "YEAR") in >> j.scope.year;
        else if (word == "COUNT") in >> j.count;
        else if (word == "HDRCOUNT") in >> j.hdr_count;
        else if (word == "ACCEPTED") {
            int a = 0;
            in >> a;
            j.accepted = a == 1;
        }
        else if (word == "STAMP") in >> j.date >> j.time;
        else if (word == "DEL") {
            std::uint32_t n = 0;
            in >> n;
            j.deleted.push_back(n);
        } else if (word == "ID") {
            std::string first;
            in >> first;
            pending = MoveId{};
            if (first == "none") {
                pending.kind = MoveId::Absent;
            } else {
                pending.kind = MoveId::Known;
                pending.id.size = std::strtoull(first.c_str(), nullptr, 10);
                in >> pending.id.seconds >> pending.id.nanoseconds >> pending.id.sum;
                if (!in) return std::nullopt;
            }
        } else if (word == "FILE" || word == "MOVE") {
            // The rest of the line, blanks included.
            std::string rest;
            std::getline(in >> std::ws, rest);
            if (word == "FILE") {
                j.statement = rest;
            } else {
                j.moves.push_back(rest);
                j.ids.push_back(pending);
                pending = MoveId{};
            }
        } else if (word == "END") {
            end = true;
            break;
        }
    }
    if (!end) return std::nullopt;
    return j;
}

bool remove_journal(const std::string& file) {
    std::string host = sys::host_path(file);
    sys::before_write();
    return ::unlink(host.c_str()) == 0 && sys::sync_folder_of(host);
}

std::optional<FileId> identify(const std::string& file) {
    const std::string host = sys::find_on_disk(file);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<FileId> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        FileId d;
        d.size = static_cast<std::uint64_t>(st.st_size);
        d.seconds = st.st_mtim.tv_sec;
        d.nanoseconds = st.st_mtim.tv_nsec;
        // FNV-1a over the first and the last 64 KB: two reads, whatever the file's size.
        constexpr std::int64_t kBlock = 65536;
        std::vector<char> buf(static_cast<std::size_t>(kBlock));
        std::uint64_t h = 14695981039346656037ull;
        bool read_all = true;
        auto take = [&](std::int64_t at, std::size_t len) {
            const ssize_t got = ::pread(fd, buf.data(), len, at);
            if (got != static_cast<ssize_t>(len)) read_all = false;
            for (ssize_t i = 0; i < got; ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
        };
        const std::int64_t size = st.st_size;
        take(0, static_cast<std::size_t>(std::min(size, kBlock)));
        if (size > kBlock) take(std::max(kBlock, size - kBlock), static_cast<std::size_t>(std::min(size - kBlock, kBlock)));
        d.sum = h;
        if (read_all) out = d;
    }
    ::close(fd);
    return out;
}

std::vector<MoveId> identities(const std::vector<std::string>& files) {
    std::vector<MoveId> out;
    for (const std::string& f : files) {
        MoveId m;
        if (auto d = identify(f)) {
            m.kind = MoveId::Known;
            m.id = *d;
        } else {
            m.kind = MoveId::Absent;
        }
        out.push_back(m);
    }
    return out;
}

Moved move_to_export(const Journal& j) {
    Moved out;
    const std::string exp = shell::folders().exp;
    if (exp.empty() || text::upper(exp) == text::upper(shell::FFULLPATH(""))) return out;
    // The tests' switch TARVEL_FAULT_FAIL=export: the disk refuses every rename of the moves, their copies' too.
    std::optional<sys::FaultyFiles> refused;
    std::optional<sys::UseFiles> refusing;
    if (sys::fails("export")) {
        refused.emplace(sys::files(), sys::FaultyFiles::Rename, 1,
                        sys::FaultyFiles::Then::Full);
        refusing.emplace(*refused);
    }
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        const std::string& file = j.moves[i];
        if (file.empty() || ::access(sys::host_path(file).c_str(), F_OK) != 0) continue;
        const MoveId recorded = i < j.ids.size() ? j.ids[i] : MoveId{};
        // Only the very file the acceptance read moves: another one put under its name since is a statement
        // of its own, left where it lies for its reception.
        if (recorded.kind != MoveId::Unrecorded) {
            const auto now = identify(file);
            if (recorded.kind == MoveId::Absent || !now || !(*now == recorded.id)) {
                shell::daily_log_line("Файл "_cp + file + " заменен после приема "_cp +
                                      Date::from_dtos(j.date).dtoc() + " " + j.time +
                                      " и не перенесен в "_cp + exp);
                out.dropped = true;
                continue;
            }
        }
        sys::kill_point("move");
        auto slash = file.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        // Renamed where both folders lie on one file system; copied otherwise.
        const std::string from = sys::find_on_disk(file);
        const std::string to = sys::host_path(exp + name);
        if (sys::files().rename(from, to)) {
            // Both folders put on disk; a failure there leaves the move done.
            (void)sys::sync_folder_of(to);
            (void)sys::sync_folder_of(from);
            continue;
        }
        // A copy that fails is told by the copy and left for the next run (the journal stays).
        if (!shell::COPYF(file, exp + name) || ::unlink(sys::host_path(file).c_str()) != 0) out.done = false;
    }
    return out;
}

bool LpuHold::acquire(dbf::Workspace& ws, int npp, const std::function<bool(dbf::Area*)>& lock) {
    const std::string dat = shell::folders().dat;
    lpu = ws.use(dat + "LPU", "ACC_LPU", dbf::kShared);
    if (!lpu || !lpu->order_add(dat + "LPU1")) return false;
    lpu->set_order(1);
    if (!lpu->seek(Value(str(Num(npp), 4)))) return false;
    held = lock(lpu);
    return held;
}

dbf::Area* open_table(dbf::Workspace& ws, const Scope& sc, bool orders) {
    const std::string file = table_file(sc);
    dbf::Area* t = ws.use(file, "ACC_TAB", dbf::kShared);
    if (!t) return nullptr;
    if (orders)
        for (int n = 1; n <= 4; ++n)
            if (!t->order_add(file + std::to_string(n))) return nullptr;
    return t;
}

namespace {
// Whether the current row of the log is the log row of a journal.
bool is_log_row(dbf::Area* h, const Journal& j) {
    return fld::n(h, "STAC") == j.scope.nvid - 1 && fld::n(h, "NPPLPU") == j.scope.lpu &&
           fld::n(h, "MONTH") == j.scope.month && std::to_string(fld::n(h, "YEAR")) == j.scope.year &&
           fld::date(h, "DATEZAP").dtos() == j.date && text::rtrim(fld::text(h, "TIMEZAP")) == j.time;
}
}  // namespace

bool log_row_written(dbf::Workspace& ws, const Journal& j) {
    const bool open = ws.area("ACC_HDR") != nullptr;
    dbf::Area* h = open ? ws.area("ACC_HDR") : ws.use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
    if (!h) return false;
    bool found = false;
    for (std::uint32_t n = j.hdr_count + 1; n <= h->reccount() && !found; ++n)
        found = h->go(n) && !h->deleted() && is_log_row(h, j);
    if (!open) ws.close("ACC_HDR");
    return found;
}

bool undo_log_row(dbf::Workspace& ws, const Journal& j, const std::function<bool(dbf::Area*)>& lock) {
    const bool open = ws.area("ACC_HDR") != nullptr;
    dbf::Area* h = open ? ws.area("ACC_HDR") : ws.use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
    if (!h) return false;
    bool ok = true, changed = false;
    for (std::uint32_t n = j.hdr_count + 1; n <= h->reccount(); ++n) {
        if (!h->go(n) || h->deleted() || !is_log_row(h, j)) continue;
        if (!lock(h) || !h->del() || !h->commit()) ok = false;
        h->unlock();
        changed = true;
    }
    if (changed && !h->flush()) ok = false;
    if (!open) ws.close("ACC_HDR");
    return ok;
}

bool undo(dbf::Area* t, const Journal& j, const std::function<bool(dbf::Area*)>& lock) {
    const auto kinds = place_kinds();
    bool ok = true;
    for (auto n : j.deleted) {
        if (!t->go(n)) continue;
        if (!t->deleted()) continue;
        if (!lock(t) || !t->recall() || !t->commit()) ok = false;
        t->unlock();
    }
    const std::uint32_t count = t->reccount();
    for (std::uint32_t n = j.count + 1; n <= count; ++n) {
        if (!t->go(n) || t->deleted() || !belongs(j.scope, t, kinds)) continue;
        if (!lock(t) || !t->del() || !t->commit()) ok = false;
        t->unlock();
    }
    return t->flush() && ok;
}

namespace {

// How long a run of a statement file waits for the МО's row or for the file that another workstation
// holds while it finishes a journal, in seconds.
double settle_wait() { return sys::seconds("lock_wait", kSettleWaitSeconds); }

bool automatic() { return Vars::global().get("LAUTO").logical(); }

// The journals beside the year tables (file names in `CPATHDAT`).
std::vector<std::string> journal_names() {
    std::vector<std::string> out;
    const std::string dat = shell::folders().dat;
    if (dat.empty()) return out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(sys::host_path(dat), ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jrn") out.push_back(name);
    }
    return out;
}

std::string statement_name(const std::string& statement) {
    return text::upper(sys::base_of(statement) + sys::ext_of(statement));
}

// What resolving one journal came to.
enum class Resolved { Accepted, Dropped, MovesLeft, Undone, Failed };

// Resolves the journal `file` (read as `j`) under the МО's hold and the hold of its statement file, both
// taken by the caller: finished when its log row is on disk (the moves that are left; the journal goes once
// none is), undone otherwise.
Resolved resolve(dbf::Workspace& ws, const std::string& file, const Journal& j) {
    if (j.accepted.value_or(true) && log_row_written(ws, j)) {
        // Accepted: what is left of the moves is made, and the log tells the file accepted.
        const Moved moved = move_to_export(j);
        if (!moved.done) return Resolved::MovesLeft;
        if (!j.statement.empty() && !moved.dropped) {
            const std::string name = statement_name(j.statement);
            // (An automatic run's console line goes into its daily log.)
            if (automatic()) console_line("  Файл "_cp + name + " принят"_cp);
            shell::note_acceptance_finished(name);
        }
        (void)remove_journal(file);
        return moved.dropped ? Resolved::Dropped : Resolved::Accepted;
    }
    // Not made: the year's rows and the log row, whatever of them was written, are undone.
    dbf::Area* t = open_table(ws, j.scope, false);
    if (!t || !undo(t, j, [](dbf::Area* a) { return a->lock(); }) ||
        !undo_log_row(ws, j, [](dbf::Area* a) { return a->lock(); }))
        return Resolved::Failed;
    if (!remove_journal(file)) return Resolved::Failed;
    return Resolved::Undone;
}

// Locks the МО's row, trying again for up to `seconds`.
bool lock_for(dbf::Area* a, double seconds) {
    const std::int64_t start = sys::clock().now_ms();
    for (;;) {
        if (a->lock()) return true;
        if (static_cast<double>(sys::clock().now_ms() - start) / 1000.0 >= seconds) return false;
        sys::clock().sleep_ms(200);
    }
}

// Whether the statement file `file`, gone from its folder, was accepted and moved: the export folder holds
// a working copy under its name (marked so by the reception), and the last live log row of the МО's month
// of that kind of care tells of a file of that size.
bool accepted_and_moved(const std::string& file) {
    const std::string name = statement_name(file);
    const std::string exp = shell::folders().exp;
    if (name.size() != 12 || exp.empty()) return false;
    const std::string kinds = "NSCF";
    const auto kind = kinds.find(name[0]);
    if (kind == std::string::npos) return false;
    for (std::size_t i = 1; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    const std::string copy = sys::find_on_disk(exp + name);
    struct stat st {};
    if (::stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    {
        const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char mark[4] = {};
        const bool marked = ::pread(fd, mark, 4, 16) == 4 && std::string_view(mark, 4) == "TVW1";
        ::close(fd);
        if (!marked) return false;
    }
    const int lpu = std::atoi(name.substr(1, 3).c_str()), year = 2000 + std::atoi(name.substr(4, 2).c_str()),
              month = std::atoi(name.substr(6, 2).c_str());
    dbf::Workspace ws;
    dbf::Area* h = ws.use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
    if (!h) return false;
    bool found = false;
    for (std::uint32_t n = h->reccount(); n >= 1; --n) {
        if (!h->go(n) || h->deleted()) continue;
        if (fld::n(h, "STAC") != static_cast<long>(kind) || fld::n(h, "NPPLPU") != lpu || fld::n(h, "YEAR") != year ||
            fld::n(h, "MONTH") != month)
            continue;
        found = fld::n(h, "SIZENAT") == static_cast<long>(st.st_size);
        break;
    }
    ws.close_all();
    return found;
}

}  // namespace

bool journal_of(const std::string& file) {
    const std::string dat = shell::folders().dat;
    for (const auto& name : journal_names()) {
        auto j = read_journal(sys::host_path(dat + name));
        if (j && !j->statement.empty() && StatementHold::same_file(j->statement, file)) return true;
    }
    return false;
}

Stages::Earlier settle_statement(const std::string& file) {
    using Earlier = Stages::Earlier;
    const std::string dat = shell::folders().dat;
    for (const auto& name : journal_names()) {
        const std::string jfile = dat + name, host = sys::host_path(jfile);
        auto j = read_journal(host);
        if (!j || j->statement.empty() || !StatementHold::same_file(j->statement, file)) continue;
        auto unsettled = [&] {
            const std::string t = "Не завершена предыдущая загрузка в "_cp + table_name(j->scope) + ". Файл не принят"_cp;
            if (automatic()) console_line("  " + t);
            else ui::PMSG("Сообщение|"_cp + t);
            return Earlier::Unsettled;
        };
        // The МО is held as an acceptance holds it; the file is held by the caller.
        dbf::Workspace ws;
        LpuHold hold;
        if (!hold.acquire(ws, j->scope.lpu, [](dbf::Area* a) { return lock_for(a, settle_wait()); }))
            return unsettled();
        j = read_journal(host);
        if (!j) continue;  // finished or undone meanwhile
        switch (resolve(ws, jfile, *j)) {
        case Resolved::Accepted:
        case Resolved::Dropped:
        case Resolved::Undone: break;
        case Resolved::MovesLeft: return Earlier::MovesLeft;
        case Resolved::Failed: return unsettled();
        }
    }
    // No journal of the file is left: a file gone from its folder may have been accepted by a run that has
    // ended (the journal finished by it or by another workstation).
    if (!sys::exists_file(file) && accepted_and_moved(file)) {
        if (automatic()) console_line("  Файл "_cp + statement_name(file) + " принят"_cp);
        else ui::PMSG("Сообщение|Файл "_cp + statement_name(file) + " принят"_cp);
        return Earlier::Accepted;
    }
    return Earlier::None;
}

bool recover_acceptances() {
    const std::string dat = shell::folders().dat;
    if (dat.empty()) return true;
    bool all = true;
    for (const auto& name : journal_names()) {
        const std::string file = dat + name, host = sys::host_path(file);
        auto j = read_journal(host);
        if (!j) {
            // Written only in part: nothing had been changed yet.
            remove_journal(file);
            continue;
        }
        dbf::Workspace ws;
        LpuHold hold;
        if (!hold.acquire(ws, j->scope.lpu, [](dbf::Area* a) { return a->lock(); })) continue;  // its acceptance is running elsewhere
        // Read again under the hold: the run that wrote it may have finished or undone it meanwhile (and
        // the МО been accepted again since), which leaves no journal or another one.
        j = read_journal(host);
        if (!j) continue;
        // Its statement file is held while the journal is finished: a run of the file waits for it. A file
        // another run holds is that run's to settle (or this process's own run, which settles it itself).
        StatementHold file_hold;
        if (!j->statement.empty() && !StatementHold::held_here(j->statement)) {
            const auto taken = file_hold.take(j->statement);
            if (taken == StatementHold::Take::Busy) continue;
            if (taken == StatementHold::Take::Failed) {
                all = false;
                continue;
            }
            // Read again under it: a run of the file may have settled it just before.
            j = read_journal(host);
            if (!j) continue;
        }
        if (resolve(ws, file, *j) == Resolved::Failed) all = false;
    }
    return all;
}

}  // namespace tarvel::intake
