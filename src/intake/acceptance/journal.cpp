#include "intake/acceptance/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

namespace {

// FNV-1a over the journal's text before its "SUM" line.
std::uint64_t text_sum(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string id_line(const FileId& d) {
    return std::to_string(d.dev) + " " + std::to_string(d.ino) + " " + std::to_string(d.size) + " " +
           std::to_string(d.seconds) + " " + std::to_string(d.nanoseconds) + " " + std::to_string(d.sum);
}

// Whether two program paths name one folder: the same text in capitals, or the same folder on disk.
bool same_folder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (text::upper(a) == text::upper(b)) return true;
    struct stat fa {}, fb {};
    return ::stat(sys::find_on_disk(a).c_str(), &fa) == 0 && ::stat(sys::find_on_disk(b).c_str(), &fb) == 0 &&
           fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

// A whole number of the journal, every character a digit (a leading "-" allowed where `sign`).
template <typename T>
bool number(const std::string& word, T& out, bool sign = false) {
    if (word.empty() || word.size() > 20) return false;
    std::size_t i = sign && word[0] == '-' ? 1 : 0;
    if (i == word.size()) return false;
    for (std::size_t k = i; k < word.size(); ++k)
        if (word[k] < '0' || word[k] > '9') return false;
    errno = 0;
    if (sign) {
        const long long v = std::strtoll(word.c_str(), nullptr, 10);
        out = static_cast<T>(v);
    } else {
        const unsigned long long v = std::strtoull(word.c_str(), nullptr, 10);
        out = static_cast<T>(v);
    }
    return errno == 0;
}

}  // namespace

std::string journal_path(const std::string& file) {
    const std::string folder = sys::folder_of(file), name = file.substr(folder.size());
    const shell::Folders f = shell::folders();
    if (!name.empty() && same_folder(folder, f.imp)) return "IMPORT " + name;
    if (!name.empty() && same_folder(folder, f.program)) return "PROGRAM " + name;
    if (!name.empty() && same_folder(folder, f.exp)) return "EXPORT " + name;
    return file;
}

std::string program_path(const std::string& line) {
    const auto blank = line.find(' ');
    if (line.empty() || line[0] == '/' || blank == std::string::npos) return line;
    const std::string tag = line.substr(0, blank), name = line.substr(blank + 1);
    const shell::Folders f = shell::folders();
    if (tag == "IMPORT") return f.imp + name;
    if (tag == "PROGRAM") return f.program + name;
    if (tag == "EXPORT") return f.exp + name;
    return {};
}

bool write_journal(const std::string& file, const Journal& j) {
    std::ostringstream o;
    const Scope& s = j.scope;
    o << "JOURNAL 2\nNVID " << s.nvid << "\nKIND " << s.kind << "\nSMO " << s.smo << "\nLPU " << s.lpu
      << "\nMONTH " << s.month << "\nYEAR " << s.year << "\nCOUNT " << j.count << "\nHDRCOUNT " << j.hdr_count
      << "\nSTAMP " << j.date << " " << j.time << "\n";
    for (auto n : j.deleted) o << "DEL " << n << "\n";
    if (!j.statement.empty()) {
        if (j.statement_id) o << "FILEID " << id_line(*j.statement_id) << "\n";
        o << "FILE " << journal_path(j.statement) << "\n";
    }
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        if (i < j.ids.size() && j.ids[i].kind == MoveId::Absent) o << "ID none\n";
        if (i < j.ids.size() && j.ids[i].kind == MoveId::Known) o << "IDN " << id_line(j.ids[i].id) << "\n";
        o << "MOVE " << journal_path(j.moves[i]) << "\n";
        if (i < j.dest.size() && !j.dest[i].empty()) o << "TO " << journal_path(j.dest[i]) << "\n";
    }
    if (j.accepted) o << "ACCEPTED " << (*j.accepted ? 1 : 0) << "\n";
    std::string text = o.str();
    text += "SUM " + std::to_string(text_sum(text)) + "\nEND\n";
    return sys::write_atomic(file, text);
}

std::optional<Journal> read_journal(const std::string& host, std::string* damaged) {
    if (damaged) damaged->clear();
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Gone (finished or undone meanwhile); a journal that stands but cannot be opened is damaged for
        // whoever must settle it.
        if (errno != ENOENT && damaged) *damaged = "код ошибки "_cp + std::to_string(errno) + " при чтении"_cp;
        return std::nullopt;
    }
    std::string text;
    {
        char buf[65536];
        ssize_t got = 0;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
        const int err = errno;
        ::close(fd);
        if (got < 0) {
            if (damaged) *damaged = "код ошибки "_cp + std::to_string(err) + " при чтении"_cp;
            return std::nullopt;
        }
    }
    auto bad = [&](std::string why) -> std::optional<Journal> {
        if (damaged) *damaged = std::move(why);
        return std::nullopt;
    };
    Journal j;
    j.accepted.reset();
    bool end = false, summed = false, second = false;
    MoveId pending;  // the identity of the next MOVE
    std::size_t pos = 0, line_no = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return bad(std::string("журнал оборван"_cp));
        const std::string line = text.substr(pos, eol - pos);
        const std::size_t line_at = pos;
        pos = eol + 1;
        ++line_no;
        if (end) return bad(std::string("лишние данные после END"_cp));
        const auto blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::vector<std::string> args;
        {
            std::istringstream in(rest);
            for (std::string a; in >> a;) args.push_back(a);
        }
        const std::string wrong = "неверная строка "_cp + std::to_string(line_no);
        auto one = [&](auto& out, bool sign = false) { return args.size() == 1 && number(args[0], out, sign); };
        if (line_no == 1 && word == "JOURNAL") {
            if (rest != "2") return bad(wrong);
            second = true;
        } else if (word == "NVID") {
            if (!one(j.scope.nvid)) return bad(wrong);
        } else if (word == "KIND") {
            if (!one(j.scope.kind)) return bad(wrong);
        } else if (word == "SMO") {
            if (!one(j.scope.smo)) return bad(wrong);
        } else if (word == "LPU") {
            if (!one(j.scope.lpu)) return bad(wrong);
        } else if (word == "MONTH") {
            if (!one(j.scope.month)) return bad(wrong);
        } else if (word == "YEAR") {
            int y = 0;
            if (!one(y)) return bad(wrong);
            j.scope.year = args[0];
        } else if (word == "COUNT") {
            if (!one(j.count)) return bad(wrong);
        } else if (word == "HDRCOUNT") {
            if (!one(j.hdr_count)) return bad(wrong);
        } else if (word == "ACCEPTED") {
            int a = 0;
            if (!one(a) || a > 1) return bad(wrong);
            j.accepted = a == 1;
        } else if (word == "STAMP") {
            if (args.size() != 2 || args[0].size() != 8 || args[1].size() != 8) return bad(wrong);
            j.date = args[0];
            j.time = args[1];
        } else if (word == "DEL") {
            std::uint32_t n = 0;
            if (!one(n)) return bad(wrong);
            j.deleted.push_back(n);
        } else if (word == "ID" || word == "IDN" || word == "FILEID") {
            MoveId m;
            if (word == "ID" && args.size() == 1 && args[0] == "none") {
                m.kind = MoveId::Absent;
            } else {
                const std::size_t n = word == "ID" ? 4 : 6;
                if (args.size() != n) return bad(wrong);
                std::size_t k = 0;
                FileId& d = m.id;
                bool ok = true;
                if (n == 6) ok = number(args[k++], d.dev) && number(args[k++], d.ino);
                ok = ok && number(args[k++], d.size) && number(args[k++], d.seconds, true) &&
                     number(args[k++], d.nanoseconds) && number(args[k++], d.sum);
                if (!ok) return bad(wrong);
                m.kind = MoveId::Known;
            }
            if (word == "FILEID") {
                if (m.kind != MoveId::Known) return bad(wrong);
                j.statement_id = m.id;
            } else {
                pending = m;
            }
        } else if (word == "TO") {
            // Where the MOVE before goes.
            const std::string path = rest.empty() ? std::string() : program_path(rest);
            if (path.empty() || j.moves.empty() || !j.dest.back().empty()) return bad(wrong);
            j.dest.back() = path;
        } else if (word == "FILE" || word == "MOVE") {
            // The rest of the line, blanks included.
            if (rest.empty()) return bad(wrong);
            const std::string path = program_path(rest);
            if (path.empty()) return bad(wrong);
            if (word == "FILE") {
                j.statement = path;
            } else {
                j.moves.push_back(path);
                j.ids.push_back(pending);
                j.dest.emplace_back();
                pending = MoveId{};
            }
        } else if (word == "SUM") {
            std::uint64_t sum = 0;
            if (!one(sum) || sum != text_sum(std::string_view(text).substr(0, line_at)))
                return bad(std::string("контрольная сумма не совпадает"_cp));
            summed = true;
        } else if (word == "END") {
            if (!rest.empty()) return bad(wrong);
            end = true;
        } else {
            return bad(wrong);
        }
    }
    if (!end) return bad(std::string("журнал оборван"_cp));
    if (second && !summed) return bad(std::string("нет контрольной суммы"_cp));
    if (j.scope.year.empty() || j.date.empty()) return bad(std::string("журнал неполон"_cp));
    return j;
}

bool remove_journal(const std::string& file) {
    std::string host = sys::host_path(file);
    sys::before_write();
    return ::unlink(host.c_str()) == 0 && sys::sync_folder_of(host);
}

namespace {
// The file's identity, with the checksum of its content (content_sum).
std::optional<FileId> identify_open(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileId d;
    d.dev = static_cast<std::uint64_t>(st.st_dev);
    d.ino = static_cast<std::uint64_t>(st.st_ino);
    d.size = static_cast<std::uint64_t>(st.st_size);
    d.seconds = st.st_mtim.tv_sec;
    d.nanoseconds = st.st_mtim.tv_nsec;
    const auto sum = content_sum(fd);
    if (!sum) return std::nullopt;
    d.sum = *sum;
    return d;
}
}  // namespace

std::optional<FileId> identify_fd(int fd) { return fd < 0 ? std::nullopt : identify_open(fd); }

std::optional<FileId> identify(const std::string& file) {
    const std::string host = sys::find_on_disk(file);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto out = identify_open(fd);
    ::close(fd);
    return out;
}

bool same_file_id(const FileId& was, const FileId& now) {
    return (was.ino == 0 || was.ino == now.ino) && was.size == now.size && was.seconds == now.seconds &&
           was.nanoseconds == now.nanoseconds && was.sum == now.sum;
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

namespace {


std::string name_of_path(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Moved move_to_export(const Journal& j) {
    Moved out;
    const std::string exp = shell::folders().exp;
    const bool to_export = !(exp.empty() || text::upper(exp) == text::upper(shell::FFULLPATH("")));
    // The tests' switch TARVEL_FAULT_FAIL=export: the disk refuses every rename of the moves, their copies' too.
    std::optional<sys::FaultyFiles> refused;
    std::optional<sys::UseFiles> refusing;
    if (sys::fails("export")) {
        refused.emplace(sys::files(), sys::FaultyFiles::Rename, 1,
                        sys::FaultyFiles::Then::Full);
        refusing.emplace(*refused);
    }
    const std::string when = Date::from_dtos(j.date).dtoc() + " " + j.time;
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        const std::string& file = j.moves[i];
        if (file.empty()) continue;
        const std::string dest = i < j.dest.size() ? j.dest[i] : std::string();
        // A move into the export folder (none when the export folder is the program's own), or the file as
        // sent to its kept name in its own folder.
        const bool kept = !dest.empty() && !same_folder(sys::folder_of(dest), exp);
        if (!kept && !to_export) continue;
        const std::string host = sys::find_on_disk(file), aside = host + ".mv";
        const std::string name = name_of_path(file);
        auto not_moved = [&](int err) {
            const std::string t = "Файл "_cp + file + " не скопирован! Код ошибки"_cp + os_code_text(err, 2);
            shell::daily_log_line(t);
            tell_on_leaving({t});
            out.done = false;
        };
        // A move killed after it set the file aside goes on from there; a file neither under its name nor
        // aside has moved already.
        if (::access(aside.c_str(), F_OK) != 0) {
            if (::access(host.c_str(), F_OK) != 0) continue;
            sys::kill_point("move");
            sys::before_write();
            if (!sys::files().rename(host, aside)) {
                not_moved(errno);
                continue;
            }
        }
        sys::kill_point("aside");
        // Only the very file the acceptance read moves: another one put under its name since is a statement
        // of its own, put back for its reception.
        const MoveId recorded = i < j.ids.size() ? j.ids[i] : MoveId{};
        if (recorded.kind != MoveId::Unrecorded) {
            std::optional<FileId> now;
            int unread = 0;  // the file could not be opened or read: whether it was replaced is not known
            errno = 0;
            if (const int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                now = identify_fd(fd);
                if (!now) unread = errno;
                ::close(fd);
            } else {
                unread = errno ? errno : EIO;
            }
            // A file that cannot be read now is left under its name with the journal, as a move that fails:
            // taken for another file it would stay for a reception of its own, and be accepted twice.
            if (recorded.kind != MoveId::Absent && !now && unread != 0) {
                const std::string back = put_back_under(aside, host);
                not_moved(unread);
                if (back != host)
                    shell::daily_log_line("Файл "_cp + file + " лежит под именем "_cp +
                                          text::to_cp866(back.empty() ? aside : back));
                continue;
            }
            if (recorded.kind == MoveId::Absent || !now || !same_file_id(recorded.id, *now)) {
                const std::string back = put_back_under(aside, host);
                std::string t = "Файл "_cp + file + " заменен после приема "_cp + when +
                                (kept ? std::string(" и оставлен для нового приема"_cp) : " и не перенесен в "_cp + exp);
                if (back.empty()) t += "; он лежит под именем "_cp + text::to_cp866(aside);
                else if (back != host) t += "; он лежит под именем "_cp + text::to_cp866(back);
                shell::daily_log_line(t);
                out.dropped = true;
                continue;
            }
        }
        const std::string to = sys::host_path(dest.empty() ? exp + name : dest);
        if (kept) {
            // The kept file of an earlier acceptance goes, unless the МО wrote a newer version into it since:
            // that one takes the statement's name (free while the file read lies aside), or lies beside it.
            if (written_since_named(to)) {
                const std::string back = put_back_under(to, host);
                shell::daily_log_line("Файл "_cp + dest + " изменен после приема; он лежит под именем "_cp +
                                      text::to_cp866(back.empty() ? to : back) + " для нового приема"_cp);
            }
            sys::before_write();
            if (sys::files().rename(aside, to)) {
                (void)sys::sync_folder_of(to);
                continue;
            }
            const int err = errno;
            const std::string back = put_back_under(aside, host);
            not_moved(err);
            if (back != host)
                shell::daily_log_line("Файл "_cp + file + " лежит под именем "_cp +
                                      text::to_cp866(back.empty() ? aside : back));
            continue;
        }
        // Renamed where both folders lie on one file system; copied otherwise.
        if (sys::files().rename(aside, to)) {
            // Both folders put on disk; a failure there leaves the move done.
            (void)sys::sync_folder_of(to);
            (void)sys::sync_folder_of(host);
            out.moved.push_back(name_of_path(dest.empty() ? file : dest));
            continue;
        }
        const int err = errno;
        if (err == EXDEV && shell::COPYF(text::to_cp866(aside), text::to_cp866(to)) && ::unlink(aside.c_str()) == 0) {
            (void)sys::sync_folder_of(host);
            out.moved.push_back(name_of_path(dest.empty() ? file : dest));
            continue;
        }
        // A move that fails puts the file back under its name and is left for the next run (the journal
        // stays); a copy that failed has told why.
        const std::string back = put_back_under(aside, host);
        if (err != EXDEV) not_moved(err);
        else out.done = false;
        if (back != host)
            shell::daily_log_line("Файл "_cp + file + " лежит под именем "_cp +
                                  text::to_cp866(back.empty() ? aside : back));
    }
    return out;
}

void give_back_written_kept(const std::string& file) {
    const std::string kept = filenames::kept_name(file);
    if (kept.empty()) return;
    const std::string host = sys::find_on_disk(kept);
    if (!written_since_named(host)) return;
    const std::string named = sys::find_on_disk(file);
    struct stat st {};
    if (::lstat(named.c_str(), &st) == 0) return;  // a file waits under the name: the acceptance settles it
    sys::before_write();
    const std::string back = put_back_under(host, named);
    if (back.empty()) return;
    shell::daily_log_line("Файл "_cp + kept + " изменен после приема; он лежит под именем "_cp +
                          text::to_cp866(back) + " для нового приема"_cp);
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

std::vector<std::pair<std::string, std::string>> damaged_journals() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string dat = shell::folders().dat;
    for (const auto& name : journal_names()) {
        std::string why;
        if (!read_journal(sys::host_path(dat + name), &why) && !why.empty()) out.emplace_back(dat + name, why);
    }
    return out;
}

namespace {

// The start of the journals' names of the scope of an automatic statement file's name ("N0012611.DBF": the
// polyclinic care of МО 1 in November 2026): "ved2026_1_11_1"; "" for another name.
std::string scope_prefix(const std::string& file) {
    const std::string name = statement_name(file);
    if (name.size() != 12) return {};
    const std::string kinds = "NSCF";
    const auto kind = kinds.find(name[0]);
    if (kind == std::string::npos) return {};
    for (std::size_t i = 1; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return {};
    const int nvid = static_cast<int>(kind) + 1;
    return std::string(nvid == 3 ? "par" : "ved") + "20" + name.substr(4, 2) + "_" +
           std::to_string(std::atoi(name.substr(1, 3).c_str())) + "_" + std::to_string(std::atoi(name.substr(6, 2).c_str())) +
           "_" + std::to_string(nvid);
}

}  // namespace

std::string damaged_text(const std::string& journal, const std::string& why) {
    return "Журнал загрузки "_cp + journal + " поврежден ("_cp + why + ")";
}

Stages::Earlier settle_statement(const std::string& file) {
    using Earlier = Stages::Earlier;
    const std::string dat = shell::folders().dat;
    auto tell = [&](const std::string& t) {
        if (automatic()) {
            console_line("  " + t);
            tell_on_leaving({statement_name(file) + ": " + t});
        } else {
            ui::PMSG("Сообщение|"_cp + t);
        }
        return Earlier::Unsettled;
    };
    // A journal of the file's own scope that cannot be read may be its acceptance: nothing is received,
    // moved or changed until the operator settles it.
    if (const std::string prefix = scope_prefix(file); !prefix.empty())
        for (const auto& [jfile, why] : damaged_journals())
            if (text::upper(sys::base_of(jfile)).rfind(text::upper(prefix), 0) == 0)
                return tell(damaged_text(jfile, why) + ". Файл не принят"_cp);
    for (const auto& name : journal_names()) {
        const std::string jfile = dat + name, host = sys::host_path(jfile);
        auto j = read_journal(host);
        if (!j || j->statement.empty() || !StatementHold::same_file(j->statement, file)) continue;
        auto unsettled = [&] {
            return tell("Не завершена предыдущая загрузка в "_cp + table_name(j->scope) + ". Файл не принят"_cp);
        };
        // The МО is held as an acceptance holds it; the file is held by the caller.
        dbf::Workspace ws;
        LpuHold hold;
        if (!hold.acquire(ws, j->scope.lpu, [](dbf::Area* a) { return lock_for(a, settle_wait()); }))
            return unsettled();
        std::string why;
        j = read_journal(host, &why);
        if (!j) {
            if (why.empty()) continue;  // finished or undone meanwhile
            return tell(damaged_text(jfile, why) + ". Файл не принят"_cp);
        }
        switch (resolve(ws, jfile, *j)) {
        case Resolved::Accepted:
        case Resolved::Dropped:
        case Resolved::Undone: break;
        case Resolved::MovesLeft: return Earlier::MovesLeft;
        case Resolved::Failed: return unsettled();
        }
    }
    // No journal of the file is left. A kept file the МО wrote into since its acceptance is a newer version:
    // it takes the name when nothing lies there. A file gone from its folder may have been accepted by a run
    // that has ended (the journal finished by it or by another workstation).
    give_back_written_kept(file);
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
        std::string why;
        auto j = read_journal(host, &why);
        if (!j) {
            // Gone meanwhile, or damaged: a journal that cannot be read is never removed here (it may be a
            // living acceptance's, or one that was made): it stays for the operator, who is told.
            if (!why.empty()) {
                shell::daily_log_line(damaged_text(file, why) + ": прием файлов МО за этот месяц не выполняется до его разбора"_cp);
                all = false;
            }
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
