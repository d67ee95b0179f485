#include "intake/acceptance/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "intake/acceptance/accept.hpp"
#include "intake/reception/context.hpp"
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

// A whole number of the journal in [lo, hi]: digits only (a leading "-" where lo is below 0), read without
// wrapping; a number outside its field's range refuses the journal.
template <typename T>
bool number(const std::string& word, T& out, std::int64_t lo = 0,
            std::uint64_t hi = static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    if (word.empty() || word.size() > 20) return false;
    const bool neg = word[0] == '-';
    if (neg && lo >= 0) return false;
    const std::size_t from = neg ? 1 : 0;
    if (from == word.size()) return false;
    std::uint64_t v = 0;
    for (std::size_t k = from; k < word.size(); ++k) {
        if (word[k] < '0' || word[k] > '9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(word[k] - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    if (neg) {
        if (v > static_cast<std::uint64_t>(-(lo + 1)) + 1) return false;
        out = static_cast<T>(-static_cast<std::int64_t>(v - 1) - 1);
        return true;
    }
    if (v > hi || (lo > 0 && v < static_cast<std::uint64_t>(lo))) return false;
    out = static_cast<T>(v);
    return true;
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

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

// The names the work copy of a scope may have, in capitals: "N0012611.DBF" (the letter of the kind of care,
// the МО, the year and the month), and an executors' file's "I00126" + insurer + ".DBF".
std::vector<std::string> work_copy_names(const Scope& sc) {
    char own[32], executors[32];
    const int yy = std::atoi(sc.year.c_str()) % 100;
    std::snprintf(own, sizeof own, "%c%03d%02d%02d.DBF", care_kind(sc.nvid).letter - 'a' + 'A', sc.lpu % 1000, yy,
                  sc.month);
    std::snprintf(executors, sizeof executors, "I%03d%02d%02d.DBF", sc.lpu % 1000, yy, sc.smo % 100);
    return {own, executors};
}

// Why the moves of a journal are not its own statement's: each moves a file of the import or the program
// folder (where the work copy is made) named as the work copy of its scope or its companion ("X" + that
// name), or as the copy the reception made of either under the program's own name ("<name>.wip",
// "<name>.<n>.wip"); and each goes, where its line says, to the export folder under one of those names, or
// (the file as sent) to its kept name beside it. "" when all are.
std::string foreign_move(const Journal& j) {
    const shell::Folders f = shell::folders();
    std::vector<std::string> own;
    for (const std::string& n : work_copy_names(j.scope)) {
        own.push_back(n);
        own.push_back("X" + n);
    }
    auto is_own = [&](const std::string& name) { return std::find(own.begin(), own.end(), name) != own.end(); };
    // "N0012611.WIP", "N0012611.3.WIP": the program's copy of an own name.
    auto is_copy = [&](const std::string& name) {
        for (const std::string& o : own) {
            const std::string base = o.substr(0, o.size() - 4);  // without ".DBF"
            if (name == base + ".WIP") return true;
            if (name.size() == base.size() + 6 && name.rfind(base + ".", 0) == 0 && name[base.size() + 1] >= '1' &&
                name[base.size() + 1] <= '9' && name.substr(base.size() + 2) == ".WIP")
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < j.moves.size(); ++i) {
        const std::string& m = j.moves[i];
        const std::string folder = sys::folder_of(m), name = text::upper(m.substr(folder.size()));
        if (!(is_own(name) || is_copy(name)) || !(same_folder(folder, f.imp) || same_folder(folder, f.program)))
            return "перенос чужого файла "_cp + m;
        const std::string to = i < j.dest.size() ? j.dest[i] : std::string();
        if (to.empty()) continue;
        const std::string to_folder = sys::folder_of(to), to_name = text::upper(to.substr(to_folder.size()));
        const bool to_export = same_folder(to_folder, f.exp) && is_own(to_name);
        const std::string kept = is_own(name) ? filenames::kept_name(m) : std::string();
        const bool to_kept = !kept.empty() && same_folder(to_folder, folder) &&
                             to_name == text::upper(kept.substr(sys::folder_of(kept).size()));
        if (!to_export && !to_kept) return "перенос чужого файла "_cp + m + " в "_cp + to;
    }
    return {};
}

}  // namespace

namespace {
// What the whole lines of a journal cut short told: its header (scope, counts, stamp) whole and agreeing
// with its name, its first rows to delete, and whether a line after the rows to delete was read.
struct Prefix {
    bool valid = false, header = false, past_dels = false;
    Journal j;
};
Prefix*& cut_prefix() {
    static Prefix* p = nullptr;
    return p;
}
}  // namespace

std::optional<Scope> journal_scope(const std::string& name) {
    // "<ved|par><year>_<МО>_<month>_<kind of care><kind>_<insurer>.jrn", in any case.
    const std::string n = ascii_lower(name);
    if (n.size() < 20 || n.size() > 40 || n.substr(n.size() - 4) != ".jrn") return std::nullopt;
    const std::string table = n.substr(0, 3);
    if (table != "ved" && table != "par") return std::nullopt;
    std::vector<std::string> parts;
    {
        std::string cur;
        for (std::size_t i = 7; i < n.size() - 4; ++i) {
            if (n[i] == '_') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += n[i];
            }
        }
        parts.push_back(cur);
    }
    Scope sc;
    int y = 0;
    if (parts.size() != 5 || !parts[0].empty() || !number(n.substr(3, 4), y, 1900, 2999)) return std::nullopt;
    sc.year = n.substr(3, 4);
    if (parts[3].size() != 2 || !number(parts[1], sc.lpu, 1, 9999) || !number(parts[2], sc.month, 1, 12) ||
        !number(parts[3].substr(0, 1), sc.nvid, 1, 4) || !number(parts[3].substr(1, 1), sc.kind, 1, 2) ||
        !number(parts[4], sc.smo, 0, 99))
        return std::nullopt;
    if ((sc.nvid == 3) != (table == "par")) return std::nullopt;
    return sc;
}

std::optional<Journal> read_journal(const std::string& host, std::string* damaged) {
    if (damaged) damaged->clear();
    auto bad = [&](std::string why) -> std::optional<Journal> {
        if (damaged) *damaged = std::move(why);
        return std::nullopt;
    };
    // Only a regular file of a journal's size is read: a FIFO, a device or a link is never opened to wait
    // or read without end (O_NONBLOCK, O_NOFOLLOW; the kind looked at on the open file before any read).
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // Gone (finished or undone meanwhile); a journal that stands but cannot be opened is damaged for
        // whoever must settle it.
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) return bad(std::string("не обычный файл"_cp));
        return bad("код ошибки "_cp + std::to_string(errno) + " при чтении"_cp);
    }
    std::string text;
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return bad(std::string("не обычный файл"_cp));
        }
        if (st.st_size > static_cast<off_t>(kJournalMaxBytes)) {
            ::close(fd);
            return bad("размер "_cp + std::to_string(st.st_size) + " больше предельного"_cp);
        }
        char buf[65536];
        ssize_t got = 0;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(got));
            if (text.size() > kJournalMaxBytes) break;  // grown since: refused below
        }
        const int err = errno;
        ::close(fd);
        if (got < 0) return bad("код ошибки "_cp + std::to_string(err) + " при чтении"_cp);
        if (text.size() > kJournalMaxBytes) return bad(std::string("размер больше предельного"_cp));
    }
    // Its name tells its scope, and its lines must tell the same.
    const std::string base = host.substr(host.find_last_of('/') + 1);
    const auto named = journal_scope(base);
    if (!named) return bad(std::string("имя журнала не по форме"_cp));
    Journal j;
    j.accepted.reset();
    bool end = false, summed = false, second = false;
    std::map<std::string, int> seen;  // the lines that come once
    MoveId pending;  // the identity of the next MOVE
    // A journal cut short: what its whole lines told, for a caller that judges it (cut_prefix).
    auto cut = [&]() -> std::optional<Journal> {
        if (Prefix* p = cut_prefix()) {
            p->j = j;
            p->header = true;
            for (const char* w : {"NVID", "KIND", "SMO", "LPU", "MONTH", "YEAR", "COUNT", "HDRCOUNT", "STAMP"})
                p->header = p->header && seen.count(w);
            const Scope& s = j.scope;
            p->header = p->header && second && s.nvid == named->nvid && s.kind == named->kind && s.smo == named->smo &&
                        s.lpu == named->lpu && s.month == named->month && s.year == named->year;
            p->past_dels = false;
            for (const char* w : {"FILEID", "FILE", "ID", "IDN", "MOVE", "TO", "ACCEPTED", "SUM"})
                p->past_dels = p->past_dels || seen.count(w);
            p->valid = true;
        }
        return bad(std::string("журнал оборван"_cp));
    };
    std::size_t pos = 0, line_no = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return cut();
        ++line_no;
        const std::string wrong = "неверная строка "_cp + std::to_string(line_no);
        if (eol - pos > kJournalMaxLine) return bad(wrong);
        const std::string line = text.substr(pos, eol - pos);
        const std::size_t line_at = pos;
        pos = eol + 1;
        if (end) return bad(std::string("лишние данные после END"_cp));
        const auto blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        // After the checksum only "END": the checksum covers every line that is read.
        if (summed && word != "END") return bad(std::string("лишние данные после SUM"_cp));
        if (++seen[word] > 1 && word != "DEL" && word != "ID" && word != "IDN" && word != "MOVE" && word != "TO")
            return bad(wrong);
        std::vector<std::string> args;
        {
            std::istringstream in(rest);
            for (std::string a; in >> a;) args.push_back(a);
        }
        auto one = [&](auto& out, std::int64_t lo, std::uint64_t hi) {
            return args.size() == 1 && number(args[0], out, lo, hi);
        };
        if (line_no == 1 && word == "JOURNAL") {
            if (rest != "2") return bad(wrong);
            second = true;
        } else if (word == "NVID") {
            if (!one(j.scope.nvid, 1, 4)) return bad(wrong);
        } else if (word == "KIND") {
            if (!one(j.scope.kind, 1, 2)) return bad(wrong);
        } else if (word == "SMO") {
            if (!one(j.scope.smo, 0, 99)) return bad(wrong);
        } else if (word == "LPU") {
            if (!one(j.scope.lpu, 1, 9999)) return bad(wrong);
        } else if (word == "MONTH") {
            if (!one(j.scope.month, 1, 12)) return bad(wrong);
        } else if (word == "YEAR") {
            int y = 0;
            if (!one(y, 1900, 2999) || args[0].size() != 4) return bad(wrong);
            j.scope.year = args[0];
        } else if (word == "COUNT") {
            // The table's count before the appends: one more row must still be a row number.
            if (!one(j.count, 0, kMaxRecno - 1)) return bad(wrong);
        } else if (word == "HDRCOUNT") {
            if (!one(j.hdr_count, 0, kMaxRecno - 1)) return bad(wrong);
        } else if (word == "ACCEPTED") {
            int a = 0;
            if (!one(a, 0, 1)) return bad(wrong);
            j.accepted = a == 1;
        } else if (word == "STAMP") {
            int d = 0, hh = 0, mm = 0, ss = 0;
            if (args.size() != 2 || args[0].size() != 8 || args[1].size() != 8 || !number(args[0], d, 19000101, 29991231) ||
                args[1][2] != ':' || args[1][5] != ':' || !number(args[1].substr(0, 2), hh, 0, 23) ||
                !number(args[1].substr(3, 2), mm, 0, 59) || !number(args[1].substr(6, 2), ss, 0, 59))
                return bad(wrong);
            j.date = args[0];
            j.time = args[1];
        } else if (word == "DEL") {
            std::uint32_t n = 0;
            if (!one(n, 1, kMaxRecno)) return bad(wrong);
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
                ok = ok && number(args[k++], d.size) &&
                     number(args[k++], d.seconds, std::numeric_limits<std::int64_t>::min()) &&
                     number(args[k++], d.nanoseconds, 0, 999999999) && number(args[k++], d.sum);
                if (!ok) return bad(wrong);
                m.kind = MoveId::Known;
            }
            if (word == "FILEID") {
                if (m.kind != MoveId::Known || seen.count("FILE")) return bad(wrong);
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
            if (!second || !one(sum, 0, std::numeric_limits<std::uint64_t>::max()) ||
                sum != text_sum(std::string_view(text).substr(0, line_at)))
                return bad(std::string("контрольная сумма не совпадает"_cp));
            summed = true;
        } else if (word == "END") {
            if (!rest.empty()) return bad(wrong);
            end = true;
        } else {
            return bad(wrong);
        }
    }
    if (!end) return cut();
    if (second && !summed) return bad(std::string("нет контрольной суммы"_cp));
    for (const char* w : {"NVID", "KIND", "SMO", "LPU", "MONTH", "YEAR", "COUNT", "HDRCOUNT", "STAMP"})
        if (!seen.count(w)) return bad(std::string("журнал неполон"_cp));
    // What it claims is bounded by its acceptance: its name's scope, rows that stood before its appends,
    // and its own statement's files.
    const Scope& s = j.scope;
    if (s.nvid != named->nvid || s.kind != named->kind || s.smo != named->smo || s.lpu != named->lpu ||
        s.month != named->month || s.year != named->year)
        return bad(std::string("строки журнала не того месяца, что его имя"_cp));
    for (auto n : j.deleted)
        if (n > j.count) return bad("строка "_cp + std::to_string(n) + " за пределами таблицы журнала"_cp);
    if (std::string why = foreign_move(j); !why.empty()) return bad(why);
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
        // A move that cannot be made leaves the file under its name (or beside it, told) with the journal.
        auto leave = [&](int err) {
            const std::string back = put_back_under(aside, host);
            not_moved(err);
            if (back != host)
                shell::daily_log_line("Файл "_cp + file + " лежит под именем "_cp +
                                      text::to_cp866(back.empty() ? aside : back));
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
                leave(unread);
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
            leave(errno);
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
    found = true;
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
    // Only rows of its own scope come back.
    for (auto n : j.deleted) {
        if (!t->go(n) || !t->deleted() || !belongs(j.scope, t, kinds)) continue;
        if (!lock(t) || !t->recall() || !t->commit()) ok = false;
        t->unlock();
    }
    // The rows appended go from the last back: an undo cut short leaves no row of the scope deleted before a
    // live one past the count, which only a later acceptance of the scope leaves (judge).
    const std::uint32_t count = t->reccount();
    for (std::uint32_t n = count; n > j.count; --n) {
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

// The journals beside the year tables whose names tell their scope.
std::vector<ListedJournal> journal_names() {
    std::vector<ListedJournal> out;
    for (auto& l : list_journals())
        if (l.scope) out.push_back(std::move(l));
    return out;
}

// Why the journals of this process's settles were left: by program path.
std::map<std::string, std::string>& unsettled() {
    static std::map<std::string, std::string> m;
    return m;
}

std::string statement_name(const std::string& statement) {
    return text::upper(sys::base_of(statement) + sys::ext_of(statement));
}

// What resolving one journal came to.
enum class Resolved { Accepted, Dropped, MovesLeft, Undone, Failed, SetAside, Refused };

// What the tables as they stand now say of a journal that reads whole: `stale` when its acceptance was
// followed by a later one of its scope (a later live log row of its МО, month and kind of care, or a row of
// its scope past its count deleted before a live one: rows its acceptance did not write); `why` when it
// cannot be applied (rows it names that are not of its scope, a table shorter than it noted).
struct Judged {
    bool stale = false;
    std::string why;
};
Judged judge(dbf::Workspace& ws, dbf::Area* t, const Journal& j) {
    Judged out;
    const std::uint32_t count = t->reccount();
    if (count < j.count) {
        out.why = "в "_cp + table_name(j.scope) + " " + std::to_string(count) + " строк, до загрузки было "_cp +
                  std::to_string(j.count);
        return out;
    }
    {
        const bool open = ws.area("ACC_HDR") != nullptr;
        dbf::Area* h = open ? ws.area("ACC_HDR") : ws.use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
        if (!h) {
            out.why = std::string("нет доступа к HDR.DBF"_cp);
            return out;
        }
        if (h->reccount() < j.hdr_count) out.why = "в HDR.DBF меньше строк, чем до загрузки"_cp;
        for (std::uint32_t n = j.hdr_count + 1; out.why.empty() && n <= h->reccount(); ++n) {
            if (!h->go(n) || h->deleted() || is_log_row(h, j)) continue;
            if (fld::n(h, "STAC") == j.scope.nvid - 1 && fld::n(h, "NPPLPU") == j.scope.lpu &&
                fld::n(h, "MONTH") == j.scope.month && std::to_string(fld::n(h, "YEAR")) == j.scope.year) {
                out.stale = true;
                out.why = "за ним прием "_cp + fld::date(h, "DATEZAP").dtoc() + " " + text::rtrim(fld::text(h, "TIMEZAP"));
            }
        }
        if (!open) ws.close("ACC_HDR");
        if (!out.why.empty()) return out;
    }
    const auto kinds = place_kinds();
    for (auto n : j.deleted)
        if (!t->go(n) || !belongs(j.scope, t, kinds)) {
            out.why = "строка "_cp + std::to_string(n) + " не из месяца журнала"_cp;
            return out;
        }
    bool gap = false;
    for (std::uint32_t n = j.count + 1; n <= count; ++n) {
        if (!t->go(n) || !belongs(j.scope, t, kinds)) continue;
        if (t->deleted()) {
            gap = true;
        } else if (gap) {
            out.stale = true;
            out.why = "строка "_cp + std::to_string(n) + " записана позднейшим приемом"_cp;
            return out;
        }
    }
    return out;
}

// Resolves the journal `file` (read as `j`) under the МО's hold and the hold of its statement file, both
// taken by the caller: set aside when a later acceptance of its scope followed it, refused (`why`) when it
// cannot be applied to the tables as they stand; else finished when its log row is on disk (the moves that
// are left; the journal goes once none is), undone otherwise.
Resolved resolve(dbf::Workspace& ws, const std::string& file, const Journal& j, std::string* why = nullptr) {
    auto refused = [&](std::string w) {
        if (why) *why = std::move(w);
        return Resolved::Refused;
    };
    // (A year without its table is refused here, never met as the engine's error.)
    dbf::Area* t = sys::exists_file(dbf::with_extension(table_file(j.scope), ".dbf")) ? open_table(ws, j.scope, false)
                                                                                       : nullptr;
    if (!t) return refused("нет доступа к файлу "_cp + table_name(j.scope));
    if (const Judged judged = judge(ws, t, j); judged.stale) {
        (void)set_journal_aside(file, judged.why);
        return Resolved::SetAside;
    } else if (!judged.why.empty()) {
        return refused(judged.why);
    }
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
    if (!undo(t, j, [](dbf::Area* a) { return a->lock(); }) ||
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

std::vector<ListedJournal> list_journals() {
    std::vector<ListedJournal> out;
    const std::string dat = shell::folders().dat;
    if (dat.empty()) return out;
    const std::string folder = sys::host_path(dat);
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() <= 4 || ascii_lower(name.substr(name.size() - 4)) != ".jrn") continue;
        out.push_back({name, dat + text::to_cp866(name), e.path().string(), journal_scope(name)});
    }
    std::sort(out.begin(), out.end(), [](const ListedJournal& a, const ListedJournal& b) { return a.name < b.name; });
    return out;
}

std::string unsettled_reason(const std::string& file) {
    const auto it = unsettled().find(file);
    return it == unsettled().end() ? std::string() : it->second;
}

std::string set_journal_aside(const std::string& file, const std::string& why) {
    const std::string host = sys::find_on_disk(file);
    for (int n = 0; n < 100; ++n) {
        const std::string to = host + (n ? "." + std::to_string(n) : std::string()) + ".old";
        if (::access(to.c_str(), F_OK) == 0 || errno != ENOENT) continue;
        sys::before_write();
        if (::rename(host.c_str(), to.c_str()) != 0) break;
        (void)sys::sync_folder_of(to);
        unsettled().erase(file);
        shell::daily_log_line("Журнал загрузки "_cp + file + " отложен под именем "_cp + text::to_cp866(to) + ": " + why);
        return to;
    }
    shell::daily_log_line("Журнал загрузки "_cp + file + " не отложен ("_cp + why + ")");
    return {};
}

std::string set_aside_by_operator(const std::string& file) {
    const std::string name = file.substr(sys::folder_of(file).size());
    const auto scope = journal_scope(text::to_utf8(name));
    dbf::Workspace ws;
    LpuHold hold;
    if (scope && !hold.acquire(ws, scope->lpu, [](dbf::Area* a) { return a->lock(); }) && hold.found) return {};
    const std::string to = set_journal_aside(file, std::string("отложен оператором"_cp));
    return to.empty() ? to : text::to_cp866(to);
}

bool journal_of(const std::string& file) {
    for (const auto& l : journal_names()) {
        auto j = read_journal(l.host);
        if (j && !j->statement.empty() && StatementHold::same_file(j->statement, file)) return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> damaged_journals() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& l : list_journals()) {
        std::string why;
        if (!read_journal(l.host, &why) && !why.empty()) out.emplace_back(l.file, why);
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
    for (const auto& listed : journal_names()) {
        const std::string& jfile = listed.file;
        const std::string& host = listed.host;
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
        std::string refused;
        switch (resolve(ws, jfile, *j, &refused)) {
        case Resolved::Accepted:
        case Resolved::Dropped:
        case Resolved::SetAside:
        case Resolved::Undone: break;
        case Resolved::MovesLeft: return Earlier::MovesLeft;
        case Resolved::Refused: return tell(damaged_text(jfile, refused) + ". Файл не принят"_cp);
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

namespace {

// Whether the journal cut short `p` was cut before its acceptance changed the tables (the caller holds the
// МО): its header whole; the first row it was to delete (the first change an acceptance makes) a live row
// of its scope, or, when it was to delete none, a line after the rows to delete read; no row of its scope
// past its count, live or deleted; no log row of its stamp.
bool never_begun(dbf::Workspace& ws, const Prefix& p) {
    const Journal& j = p.j;
    if (!p.valid || !p.header || (j.deleted.empty() && !p.past_dels)) return false;
    for (auto n : j.deleted)
        if (n > j.count) return false;
    if (!sys::exists_file(dbf::with_extension(table_file(j.scope), ".dbf"))) return false;
    dbf::Area* t = open_table(ws, j.scope, false);
    if (!t || t->reccount() < j.count) return false;
    const auto kinds = place_kinds();
    if (!j.deleted.empty() && (!t->go(j.deleted.front()) || t->deleted() || !belongs(j.scope, t, kinds)))
        return false;
    for (std::uint32_t n = j.count + 1; n <= t->reccount(); ++n)
        if (!t->go(n) || belongs(j.scope, t, kinds)) return false;
    dbf::Area* h = ws.use(shell::folders().dat + "HDR", "ACC_HDR", dbf::kShared);
    if (!h || h->reccount() < j.hdr_count) return false;
    for (std::uint32_t n = j.hdr_count + 1; n <= h->reccount(); ++n)
        if (!h->go(n) || is_log_row(h, j)) return false;
    return true;
}

// A journal left unsettled, told in the daily log and kept for the reports that wait on it.
void left(const std::string& file, const std::string& why) {
    unsettled()[file] = why;
    shell::daily_log_line(damaged_text(file, why) + ": прием файлов МО за этот месяц не выполняется до его разбора"_cp);
}

}  // namespace

bool recover_acceptances() {
    const std::string dat = shell::folders().dat;
    if (dat.empty()) return true;
    bool all = true;
    for (const auto& listed : list_journals()) {
        const std::string& file = listed.file;
        const std::string& host = listed.host;
        std::string why;
        Prefix prefix;
        cut_prefix() = &prefix;
        auto j = read_journal(host, &why);
        cut_prefix() = nullptr;
        if (!j) {
            if (why.empty()) continue;  // gone meanwhile
            // A journal cut short before its acceptance changed anything is settled as never begun (kept
            // aside); any other that cannot be read is never removed here (it may be a living acceptance's,
            // or one that was made): it stays for the operator, who is told.
            if (listed.scope && prefix.valid && prefix.header) {
                dbf::Workspace ws;
                LpuHold hold;
                if (hold.acquire(ws, prefix.j.scope.lpu, [](dbf::Area* a) { return a->lock(); })) {
                    Prefix again;
                    cut_prefix() = &again;
                    const bool still = !read_journal(host, &why) && again.valid;
                    cut_prefix() = nullptr;
                    if (still && never_begun(ws, again)) {
                        (void)set_journal_aside(
                            file, damaged_text(file, why) + ": загрузка не начиналась, таблицы не менялись"_cp);
                        continue;
                    }
                }
            }
            left(file, why);
            all = false;
            continue;
        }
        dbf::Workspace ws;
        LpuHold hold;
        if (!hold.acquire(ws, j->scope.lpu, [](dbf::Area* a) { return a->lock(); })) {
            if (hold.found) continue;  // its acceptance is running elsewhere
            left(file, "МО "_cp + std::to_string(j->scope.lpu) + " нет в справочнике"_cp);
            all = false;
            continue;
        }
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
                left(file, "не удалось занять файл "_cp + j->statement);
                all = false;
                continue;
            }
            // Read again under it: a run of the file may have settled it just before.
            j = read_journal(host);
            if (!j) continue;
        }
        std::string refused;
        switch (resolve(ws, file, *j, &refused)) {
        case Resolved::Refused: left(file, refused); all = false; break;
        case Resolved::Failed: left(file, std::string("не удалось отменить загрузку"_cp)); all = false; break;
        default: unsettled().erase(file); break;
        }
    }
    return all;
}

}  // namespace tarvel::intake
