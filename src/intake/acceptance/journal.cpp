#include "intake/acceptance/journal.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "intake/acceptance/accept.hpp"
#include "intake/reception/filenames.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "intake/reception/hold.hpp"
#include "intake/reception/report.hpp"
#include "shell/auto.hpp"
#include "shell/folders.hpp"
#include "shell/startup.hpp"
#include "shell/util.hpp"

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
    for (const auto& f : j.moves) o << "MOVE " << f << "\n";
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
        } else if (word == "FILE" || word == "MOVE") {
            // The rest of the line, blanks included.
            std::string rest;
            std::getline(in >> std::ws, rest);
            if (word == "FILE") j.statement = rest;
            else j.moves.push_back(rest);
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

void move_to_export(const std::vector<std::string>& files) {
    const std::string exp = shell::folders().exp;
    if (exp.empty() || text::upper(exp) == text::upper(shell::FFULLPATH(""))) return;
    for (const std::string& file : files) {
        if (file.empty() || ::access(sys::host_path(file).c_str(), F_OK) != 0) continue;
        sys::kill_point("move");
        auto slash = file.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        // Renamed where both folders lie on one file system; copied otherwise.
        const std::string from = sys::find_on_disk(file);
        const std::string to = sys::host_path(exp + name);
        if (::rename(from.c_str(), to.c_str()) == 0) {
            // Both folders put on disk; a failure there leaves the move done.
            (void)sys::sync_folder_of(to);
            (void)sys::sync_folder_of(from);
            continue;
        }
        if (shell::COPYF(file, exp + name)) ::unlink(sys::host_path(file).c_str());
    }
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

bool recover_acceptances() {
    const std::string dat = shell::folders().dat;
    if (dat.empty()) return true;
    std::error_code ec;
    std::vector<std::string> journals;
    for (auto& e : std::filesystem::directory_iterator(sys::host_path(dat), ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jrn") journals.push_back(name);
    }
    bool all = true;
    for (const auto& name : journals) {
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
        if (j->accepted.value_or(true) && log_row_written(ws, *j)) {
            // Accepted: what is left of the moves is made, and the log tells the file accepted.
            move_to_export(j->moves);
            if (!j->statement.empty()) {
                const std::string name = text::upper(sys::base_of(j->statement) + sys::ext_of(j->statement));
                // (An automatic run's console line goes into its daily log.)
                if (Vars::global().get("LAUTO").logical()) console_line("  Файл "_cp + name + " принят"_cp);
                shell::note_acceptance_finished(name);
                // The dead run's hold of the file goes too (unless a run holds the file again by now).
                StatementHold hold;
                if (hold.take(j->statement) == StatementHold::Take::Held) hold.release();
            }
            all = remove_journal(file) && all;
            continue;
        }
        // Not made: the year's rows and the log row, whatever of them was written, are undone.
        dbf::Area* t = open_table(ws, j->scope, false);
        if (!t || !undo(t, *j, [](dbf::Area* a) { return a->lock(); }) ||
            !undo_log_row(ws, *j, [](dbf::Area* a) { return a->lock(); })) {
            all = false;
            continue;
        }
        all = remove_journal(file) && all;
    }
    return all;
}

}  // namespace tarvel::intake
