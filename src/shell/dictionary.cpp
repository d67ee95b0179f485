// The data dictionary: opening every table at start-up, creating, converting and indexing tables.
//
// `MAKEOFBP`(cFolder, cName, cTarget, aIndexNumbers, lKeepOpen) opens the creation window, opens the
// dictionary for exclusive use, finds the entry by its whole name, then (with an empty index list) creates
// the table or converts it to the described structure and builds every index; with index numbers it builds
// only those. The error box's "~Создать" calls it through the hooks that install_create_hooks() sets.
#include "shell/dictionary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/expr/expr.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "shell/creation_window.hpp"
#include "shell/folders.hpp"
#include "shell/operators.hpp"
#include "shell/quiet.hpp"
#include "ui/errsys.hpp"
#include "ui/frame.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

std::string program_folder() { return folders().program; }


// The selected area as a value that CLOSEFOP can select again.
Value selected_area() { return Value(ws().selected()); }
void reselect(const Value& area) {
    if (area.is_number()) ws().select(static_cast<int>(area.num().to_int()));
    else if (area.is_text() && !text::alltrim(area.text()).empty()) ws().select(text::alltrim(area.text()));
}

// ---- the current entry ----------------------------------------------------------------------------------

dbf::Area* lst() { return ws().area("LST"); }
dbf::Area* ntx() { return ws().area("NTX"); }
dbf::Area* str() { return ws().area("STR"); }

// The file of the current entry's table in its folder: the entry's `FILE` when it names one, else its name.
// A dictionary of an earlier installation has no `FILE`: its tables are all named after their entries.
std::string entry_file(dbf::Area* l) {
    const int at = l->field_pos("FILE");
    const std::string file = at > 0 && l->field(at).is_text() ? text::alltrim(l->field(at).text()) : std::string();
    return file.empty() ? fld::trim(l, "ALIAS") : file;
}

std::string entry_key(dbf::Area* l) {
    Value v = l->field("NPP");
    return tarvel::str(v.num(), 4);
}

// Index numbers of the current entry in "Ntx1" order.
std::vector<int> entry_indexes() {
    std::vector<int> out;
    dbf::Area* l = lst();
    dbf::Area* n = ntx();
    if (!l || !n || l->eof()) return out;
    std::string key = entry_key(l);
    if (!n->seek(Value(key))) return out;
    while (!n->eof() && tarvel::str(n->field("NPPLIST").num(), 4) == key) {
        out.push_back(static_cast<int>(fld::n(n, "NPP")));
        n->skip();
    }
    return out;
}

}  // namespace

// ---- the creation lock ------------------------------------------------------------------------------------

namespace {

// A writer takes the intent byte before it waits for the lock byte, so that starts arriving meanwhile wait
// behind it instead of keeping it out for ever; a reader passes the intent byte on its way in.
constexpr off_t kIntentByte = dbf::kRecordLockBase - 4;
constexpr off_t kCreationByte = dbf::kRecordLockBase - 3;

struct HeldLock {
    int fd = -1;
    int level = 0;  // 0 none, 1 read, 2 write
};
std::map<std::string, HeldLock>& held_locks() {
    static std::map<std::string, HeldLock> m;
    return m;
}

bool set_byte(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Brings the process's hold of the lock to `want`, waiting until `deadline` for other processes.
bool take_level(HeldLock& h, int want, std::int64_t deadline_ms) {
    if (h.level == want) return true;
    if (want < h.level) {
        if (want == 1) set_byte(h.fd, F_RDLCK, kCreationByte);  // a downgrade never waits
        else set_byte(h.fd, F_UNLCK, kCreationByte);
        set_byte(h.fd, F_UNLCK, kIntentByte);
        h.level = want;
        return true;
    }
    // Going up from a read hold: let go first, so that two processes that both want more never wait for
    // each other.
    if (h.level == 1) set_byte(h.fd, F_UNLCK, kCreationByte);
    h.level = 0;
    bool intent = false;
    for (;;) {
        if (want == 1) {
            if (set_byte(h.fd, F_RDLCK, kIntentByte)) {
                bool got = set_byte(h.fd, F_RDLCK, kCreationByte);
                set_byte(h.fd, F_UNLCK, kIntentByte);
                if (got) break;
            }
        } else {
            if (!intent) intent = set_byte(h.fd, F_WRLCK, kIntentByte);
            if (intent && set_byte(h.fd, F_WRLCK, kCreationByte)) break;
        }
        if (sys::clock().now_ms() >= deadline_ms) {
            if (intent) set_byte(h.fd, F_UNLCK, kIntentByte);
            return false;
        }
        sys::clock().sleep_ms(20);
    }
    h.level = want;
    return true;
}

std::string dictionary_folder(const std::optional<std::string>& folder) {
    std::string dir;
    if (folder && !folder->empty()) dir = *folder;
    else dir = folders().prj.empty() ? program_folder() + "PRJ/" : folders().prj;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

}  // namespace

CreationLock::CreationLock(Mode mode, std::optional<std::string> folder) {
    file_ = sys::find_on_disk(dictionary_folder(folder) + "list.dbf");
    HeldLock& h = held_locks()[file_];
    if (h.fd < 0) {
        h.fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
        if (h.fd < 0) h.fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        // No dictionary to lock: the opens that follow tell what is wrong.
        if (h.fd < 0) return;
    }
    before_ = h.level;
    const int want = mode == Write ? 2 : 1;
    if (want <= h.level) return;
    ok_ = take_level(h, want, sys::clock().now_ms() + kCreationWaitSeconds * 1000LL);
}

CreationLock::~CreationLock() {
    HeldLock& h = held_locks()[file_];
    if (h.fd < 0 || h.level == before_) return;
    take_level(h, before_, sys::clock().now_ms() + kCreationWaitSeconds * 1000LL);
}

// ---- recovery of an interrupted conversion -----------------------------------------------------------

// ---- OPENFOP, CLOSEFOP, FINDAIP, GETSFP ---------------------------------------------------------------

namespace {

void project_failure(const std::string& dir) {
    ui::error_beep();
    ui::PMSG("Сообщение|Ошибка при открытии проекта !|Проверьте целостность проекта|см.каталог '"_cp +
             dir + "'");
}

}  // namespace

bool OPENFOP(std::optional<std::string> folder, bool exclusive) {
    TV_FRAME();
    const std::string dir = dictionary_folder(folder);
    int was = ws().selected();
    dbf::OpenMode mode = exclusive ? dbf::kExclusive : dbf::kReadOnly;
    bool ok = true;
    {
        QuietErrors quiet;
        const std::pair<const char*, const char*> files[] = {
            {"list.dbf", "list1.ntx"}, {"Ntx", "Ntx1"}, {"Struct", "Struct1"}};
        const char* aliases[] = {"LST", "NTX", "STR"};
        for (int i = 0; i < 3 && ok; ++i) {
            if (ws().area(aliases[i])) ws().close(aliases[i]);
            ws().select(0);
            dbf::Area* a = ws().use(dir + files[i].first, aliases[i], mode);
            ok = a && a->order_add(dir + files[i].second) && a->set_order(1) && a->order_count() == 1;
        }
        if (!ok)
            for (const char* a : aliases)
                if (ws().area(a)) ws().close(a);
    }
    ws().select(was);
    if (!ok) project_failure(dir);
    return ok;
}

void CLOSEFOP(const Value& area) {
    for (const char* a : {"LST", "NTX", "STR"})
        if (ws().area(a)) ws().close(a);
    reselect(area);
}

bool FINDAIP(std::string_view name) {
    TV_FRAME();
    int was = ws().selected();
    dbf::Area* l = lst();
    if (!l) {
        tones();
        ui::PMSG("Сообщение|Для поиска 'ALIAS' не открыт проект !"_cp, "ошибка!"_cp);
        ws().select(was);
        return false;
    }
    // The whole name: "NATIV1" does not find "NATIV12".
    std::string want = text::upper(text::alltrim(name));
    bool found = false;
    for (l->top(); !l->eof(); l->skip()) {
        if (text::upper(fld::trim(l, "ALIAS")) == want) {
            found = true;
            break;
        }
    }
    ws().select(was);
    if (!found) {
        tones();
        ui::PMSG("Сообщение|Указанный 'ALIAS'("_cp + std::string(name) + ")|" + "ненайден в проекте !|"_cp +
                     "Файл не может быть создан..."_cp,
                 "ошибка!"_cp);
    }
    return found;
}

std::vector<FieldList> GETSFP() {
    TV_FRAME();
    std::vector<FieldList> out;
    dbf::Area* l = lst();
    dbf::Area* s = str();
    if (!l || !s || l->eof()) return out;
    std::string key = entry_key(l);
    if (s->seek(Value(key))) {
        while (!s->eof() && tarvel::str(s->field("NPPLIST").num(), 4) == key) {
            FieldList f;
            f.name = text::upper(fld::trim(s, "NAME"));
            std::string t = fld::trim(s, "TYPE");
            f.type = t.empty() ? ' ' : static_cast<char>(text::upper(static_cast<unsigned char>(t[0])));
            f.len = static_cast<int>(fld::n(s, "LENGTH"));
            f.dec = static_cast<int>(fld::n(s, "DEC"));
            f.text = fld::trim(s, "TEXT");
            out.push_back(std::move(f));
            s->skip();
        }
    }
    if (out.empty()) {
        tones();
        ui::PMSG("Сообщение|Проект 'ALIAS'-а("_cp + fld::trim(l, "ALIAS") + ") пуст..."_cp +
                     "Файл не может быть создан..."_cp,
                 "ошибка!"_cp);
    }
    return out;
}

bool read_template(std::string_view name, std::vector<FieldList>& fields) {
    Value was = selected_area();
    CreationLock reading(CreationLock::Read);
    if (!reading) {
        project_failure(dictionary_folder(std::nullopt));
        return false;
    }
    if (!OPENFOP(std::nullopt, false)) return false;
    bool ok = FINDAIP(name);
    if (ok) {
        fields = GETSFP();
        ok = !fields.empty();
    }
    CLOSEFOP(was);
    return ok;
}

// ---- MAKEDBP, MAKEAIBP, MAKEIBP -------------------------------------------------------------------------

namespace {
// The tables skipped because other workstations use them, while a SkippedTables scope collects them.
std::vector<std::string>* g_skipped = nullptr;
}  // namespace

SkippedTables::SkippedTables() : outer_(g_skipped == nullptr) {
    if (outer_) g_skipped = &files_;
}

SkippedTables::~SkippedTables() {
    if (outer_) g_skipped = nullptr;
}

void SkippedTables::tell(bool own_window) {
    if (!outer_ || files_.empty()) return;
    std::optional<CreationWindow> win;
    if (own_window) win.emplace();
    // Once, for every table skipped: the tables, and one key under the prompt.
    tones();
    for (const auto& f : files_) wline(" " + text::upper(f) + " пропущен, т.к. уже используется..."_cp);
    wline("НЕВОЗМОЖНА ДАЛЬНЕЙШАЯ  РАБОТА !"_cp);
    if (term::installed()) term::con().inkey(0);
    files_.clear();
}

void MAKEDBP(std::string_view folder, std::string_view name, const std::vector<FieldList>& fields, bool) {
    TV_FRAME();
    if (fields.empty()) return;
    std::string n(name);
    if (n.find('.') == std::string::npos) n += ".dbf";
    std::string file = std::string(folder) + n;
    recover_conversion(file);
    std::vector<dbf::FieldInfo> info;
    for (auto& f : fields) info.push_back({f.name, f.type, f.len, f.dec});
    if (!sys::exists_file(file)) {
        dbf::Table::create(file, info);
        return;
    }
    int was = ws().selected();
    ws().select(0);
    dbf::Area* t = ws().use(file, "_TMP_", dbf::kExclusive);
    if (!t) {
        tones();
        wnote(" пропущен, т.к. уже используется..."_cp);
        if (g_skipped) {
            // Told together with the others skipped, at the end of the rebuild.
            g_skipped->push_back(file);
        } else {
            wline("НЕВОЗМОЖНА ДАЛЬНЕЙШАЯ  РАБОТА !"_cp);
            if (term::installed()) term::con().inkey(0);
        }
        ws().select(was);
        return;
    }
    std::vector<dbf::FieldInfo> have = t->structure();
    ws().close("_TMP_");
    ws().select(was);
    bool same = have.size() == info.size();
    for (std::size_t i = 0; same && i < have.size(); ++i)
        same = text::upper(have[i].name) == info[i].name && have[i].type == info[i].type &&
               have[i].len == info[i].len && have[i].dec == info[i].dec;
    if (!same && !CONVERT(file, fields)) return;
}

bool MAKEIBP(std::string_view file_base, int n) {
    TV_FRAME();
    dbf::Area* l = lst();
    dbf::Area* x = ntx();
    std::string key;
    if (l && x && !l->eof() && x->seek(Value(entry_key(l) + tarvel::str(Num(n), 2)))) key = fld::trim(x, "INDEXKEY");
    if (key.empty()) {
        ui::error_beep();
        ui::PMSG("Сообщение|Отсутствует описание индекса N~"_cp + tarvel::str(Num(n), 2));
        return false;
    }
    std::string file = index_file(file_base, n);
    dbf::Area* a = ws().current();
    bool bad_key = false;
    bool ok = false;
    try {
        expr::Expr::compile(key);
    } catch (const expr::ExprError&) {
        bad_key = true;
    }
    if (!bad_key && a) {
        // Errors of the key itself get this routine's message; others (a full disk ...) the error box.
        QuietErrors quiet([](const sys::RtError& e) {
            return e.gen == sys::EG_ARG || e.gen == sys::EG_NOVAR || e.gen == sys::EG_DATATYPE ||
                   e.gen == sys::EG_NOFUNC || e.gen == sys::EG_SYNTAX || e.gen == sys::EG_NOALIAS;
        });
        ok = a->order_create(file, key);
        bad_key = !ok && quiet.caught();
    }
    if (bad_key) {
        ui::SOUND(2000, 1);
        ui::PMSG("Ошибка|Некорректное выpажение |"_cp + text::padc("'" + key + "'", 40) +
                     "|" + "в индексе |'"_cp + file + ".'|",
                 "~Закончить"_cp);
        wnote(" Не создан!"_cp, wcolour(26));
    }
    return ok;
}

// ---- orders due to be built anew ------------------------------------------------------------------------

namespace {

std::string due_file(std::string_view table_base) { return std::string(table_base) + ".due"; }

// Writes the list (the file goes when it is empty); true when it is on disk.
bool write_due(std::string_view table_base, const std::vector<int>& numbers) {
    const std::string file = due_file(table_base);
    if (numbers.empty()) {
        const std::string host = sys::find_on_disk(file);
        if (!sys::exists_host(host)) return true;
        sys::before_write();
        return sys::files().remove(host) && sys::sync_folder_of(host);
    }
    std::string text;
    for (int n : numbers) text += std::to_string(n) + "\n";
    return sys::write_atomic(file, text);
}

// A build over a table that other workstations share reads its rows under the table's lock. It is tried ten
// times a tenth of a second apart, as the shared lock retries do; then the error box tells that the table is
// held, and its "~Повтоpить" tries ten times again. False when the operator gave the build up.
bool lock_for_build(dbf::Area* a) {
    if (a->table().exclusive() || a->table().file_locked()) return true;
    for (;;) {
        for (int i = 0; i < 10; ++i) {
            if (a->lock_file()) return true;
            sys::clock().sleep_ms(100);
        }
        sys::RtError e;
        e.gen = sys::EG_LOCK;
        e.subsystem = dbf::kSubsystem;
        e.subcode = 1000 + sys::EG_LOCK;
        e.os = sys::OS_SHARING;
        e.description = std::string("Файл заблокирован другим пользователем"_cp);
        e.filename = a->file();
        e.operation = "INDEX";
        e.can_retry = true;
        if (sys::raise(e) != sys::Action::Retry) return false;
    }
}

}  // namespace

namespace {

// The list as it lies: its numbers, whether it is there, and whether it could be read as a list (every line
// a number above 0).
struct DueList {
    std::vector<int> numbers;
    bool present = false;
    bool sound = true;
};

DueList read_due(std::string_view table_base) {
    DueList d;
    const std::string host = sys::find_on_disk(due_file(table_base));
    if (!sys::exists_host(host)) return d;
    d.present = true;
    std::string text;
    if (!sys::read_file(due_file(table_base), text)) {
        d.sound = false;
        return d;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text::alltrim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        const bool digits = std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int n = digits && line.size() < 6 ? std::atoi(line.c_str()) : 0;
        if (n <= 0) {
            d.sound = false;
            continue;
        }
        if (std::find(d.numbers.begin(), d.numbers.end(), n) == d.numbers.end()) d.numbers.push_back(n);
    }
    std::sort(d.numbers.begin(), d.numbers.end());
    return d;
}

}  // namespace

std::vector<int> orders_due(std::string_view table_base) { return read_due(table_base).numbers; }

std::vector<int> orders_due(std::string_view table_base, const std::vector<int>& catalogue) {
    DueList d = read_due(table_base);
    if (!d.present) return {};
    bool sound = d.sound;
    for (int n : d.numbers)
        if (std::find(catalogue.begin(), catalogue.end(), n) == catalogue.end()) sound = false;
    if (sound) return d.numbers;
    // Which orders it meant cannot be known: all of them are built anew, and the list says so from now on.
    std::vector<int> all = catalogue;
    std::sort(all.begin(), all.end());
    const std::string file = due_file(table_base);
    daily_log_line("Неверный список недостроенных индексов "_cp + file + ": строятся все индексы таблицы"_cp);
    const std::string host = sys::find_on_disk(file);
    // A folder under the name goes when it is empty; a file is replaced whole.
    std::error_code ec;
    if (std::filesystem::is_directory(host, ec)) std::filesystem::remove(host, ec);
    (void)write_due(table_base, all);
    return all;
}

bool mark_orders_due(std::string_view table_base, const std::vector<int>& numbers) {
    std::vector<int> due = orders_due(table_base);
    const std::size_t had = due.size();
    for (int n : numbers)
        if (n > 0 && std::find(due.begin(), due.end(), n) == due.end()) due.push_back(n);
    if (due.size() == had && had > 0) return true;
    std::sort(due.begin(), due.end());
    return write_due(table_base, due);
}

void order_built(std::string_view table_base, int n, const std::vector<int>& catalogue) {
    std::vector<int> due = orders_due(table_base, catalogue);
    auto it = std::find(due.begin(), due.end(), n);
    if (it == due.end()) return;
    due.erase(it);
    // A list that cannot be written keeps the order due: it is built again, which costs only time.
    (void)write_due(table_base, due);
}

void MAKEAIBP(std::string_view folder, std::string_view name, const std::vector<int>& indexes, bool keep_open) {
    TV_FRAME();
    int was = ws().selected();
    std::string file = std::string(folder) + std::string(name);
    bool opened = false;
    if (!keep_open) {
        ws().select(0);
        opened = sys::exists_file(dbf::with_extension(file, ".dbf")) && ws().use(file, "_TMP_", dbf::kExclusive) != nullptr;
        if (!opened) {
            wnote("  пропущен, т.к. уже используется...2"_cp);
            ws().select(was);
            return;
        }
    }
    if (!ws().current()) {
        ws().select(was);
        return;
    }
    std::string base = strip_ext(file);
    std::vector<int> all = entry_indexes();
    if (all.empty()) {
        wline("Индексов нет ..."_cp);
        if (opened) {
            ws().close("_TMP_");
            ws().select(was);
        }
        return;
    }
    std::vector<int> list = indexes.empty() ? all : indexes;
    dbf::Area* a = ws().current();
    // A table shared with other workstations is built over under its lock, taken once for all its indexes.
    bool locked_here = false;
    if (keep_open) {
        locked_here = !a->table().exclusive() && !a->table().file_locked();
        if (!lock_for_build(a)) {
            wnote(" Не создан!"_cp, wcolour(26));
            ws().select(was);
            return;
        }
    }
    for (int n : list) {
        a->order_clear();
        wline("        (ntx) #"_cp + tarvel::str(Num(n), 2) + " √"_cp);
        if (!MAKEIBP(base, n)) continue;  // told in the window; the next index still gets built
        order_built(base, n, all);
    }
    if (locked_here) a->unlock();
    if (keep_open) {
        a->order_clear();
        for (int n : all)
            if (sys::exists_file(index_file(base, n))) a->order_add(index_file(base, n));
        if (a->order_count() > 0) a->set_order(1);
    } else {
        ws().close("_TMP_");
        ws().select(was);
    }
}

// ---- a table that takes the file name its entry names ----------------------------------------------------

namespace {

// The upper-cased base name of a file: "/data/LICENZ.DBF" gives "LICENZ".
std::string upper_base(std::string_view file) {
    const std::string base = strip_ext(file);
    const std::size_t slash = base.find_last_of("/\\");
    return text::upper(base.substr(slash == std::string::npos ? 0 : slash + 1));
}

// The table an earlier installation kept under its entry's name ("LIC.dbf", "LIC1.ntx") when the entry
// now names another file ("LICENZ.DBF"); empty when there is nothing to carry over: the entry's file is
// its name, the table of the new name exists (it is never written over) or the old one does not.
std::string table_to_carry_over(const std::string& dir, const std::string& alias, const std::string& table) {
    if (upper_base(table) == text::upper(alias) || sys::exists_file(table)) return {};
    const std::string old = dir + alias + ".dbf";
    return sys::exists_file(old) ? old : std::string();
}

// Carries the table `old` with its index files over to the name `table` (with its index files), once. The
// index files go first and the table last, each rename put on disk before the next: a start killed midway
// leaves the old table where it was with some index files renamed, and the next start renames the rest. A
// row change that a killed writer left in the old table's row log is completed before (the log names the
// old files); the old table is held exclusively while its files move. False when the old table is in use
// elsewhere or a file would not move: what moved stays moved, the next start goes on from there.
// Called with the creation lock held for writing.
bool carry_over(const std::string& old, const std::string& table, const std::vector<int>& indexes) {
    recover_conversion(old);
    if (!sys::exists_file(old)) return true;
    std::unique_ptr<dbf::Table> held;
    {
        QuietErrors quiet;
        {
            dbf::Workspace w;
            if (!w.use(old, "OLD", dbf::kShared)) return false;
        }
        held = dbf::Table::open(old, dbf::kExclusive);
    }
    if (!held) return false;
    const std::string from = strip_ext(old), to = strip_ext(table);
    for (int n : indexes) {
        const std::string ix = sys::find_on_disk(index_file(from, n));
        if (!sys::exists_host(ix)) continue;
        // An index file of the new name without its table describes nothing: the old one replaces it.
        if (!sys::rename_durable(ix, sys::find_on_disk(index_file(to, n)))) return false;
    }
    return sys::rename_durable(sys::find_on_disk(old), sys::find_on_disk(table));
}

}  // namespace

// ---- MAKEAFBP, MAKEOFBP ---------------------------------------------------------------------------------

void MAKEAFBP(std::string_view folder) {
    TV_FRAME();
    CreatingFlag flag;
    Value was = selected_area();
    CreationLock writing(CreationLock::Write, std::string(folder));
    if (!writing) {
        project_failure(dictionary_folder(std::string(folder)));
        return;
    }
    CreationWindow win;
    if (!OPENFOP(std::string(folder))) return;
    SkippedTables skipped;
    dbf::Area* l = lst();
    int total = static_cast<int>(l->reccount()), done = 0;
    win.progress(0, total);
    for (l->top(); !l->eof(); l->skip()) {
        std::string alias = fld::trim(l, "ALIAS"), path = fld::trim(l, "PATH");
        if (!alias.empty() && !path.empty()) {
            Value dir;
            {
                QuietErrors quiet;
                try {
                    dir = expr::evaluate(path, &ws());
                } catch (const expr::ExprError&) {
                    dir = Value();
                }
            }
            if (dir.is_text()) {
                std::string d = dir.text();
                wline(" " + alias + " " + fld::trim(l, "TEXT"), wcolour(19));
                wline("        " + text::upper(d));
                wline("        (dbf)    ");
                std::uint32_t at = l->recno();
                const std::string file = entry_file(l);
                // The table of an earlier installation under the entry's name moves to its file first, so
                // that no empty table of the new name takes its place.
                const std::string old = table_to_carry_over(d, alias, d + file);
                if (!old.empty() && !carry_over(old, d + file, entry_indexes())) {
                    tones();
                    wnote(" пропущен, т.к. уже используется..."_cp);
                } else {
                    MAKEDBP(d, file, GETSFP(), false);
                    l->go(at);
                    MAKEAIBP(d, file, {}, false);
                }
                l->go(at);
            }
        }
        win.progress(++done, total);
    }
    skipped.tell(false);
    win.finish();
    CLOSEFOP(was);
}

bool MAKEOFBP(std::optional<std::string> folder, std::string_view name, std::optional<std::string> target,
              const std::vector<int>& indexes, bool keep_open) {
    TV_FRAME();
    int was = ws().selected();
    CreatingFlag flag;
    CreationLock writing(CreationLock::Write, folder);
    if (!writing) {
        project_failure(dictionary_folder(folder));
        return false;
    }
    CreationWindow win;
    if (!OPENFOP(folder)) return false;
    bool ok = FINDAIP(name);
    std::string myalias;
    if (ok) {
        dbf::Area* l = lst();
        myalias = fld::trim(l, "MYALIAS");
        std::string dir, base;
        if (target) {
            std::string t = *target;
            for (auto& c : t)
                if (c == '\\') c = '/';
            auto slash = t.find_last_of('/');
            dir = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
            base = slash == std::string::npos ? t : t.substr(slash + 1);
        } else {
            base = entry_file(l);
        }
        wline(" " + fld::trim(l, "ALIAS") + " " + fld::trim(l, "TEXT"), wcolour(19));
        wline("        " + text::upper(dir));
        wline("        (dbf)    ");
        std::uint32_t at = l->recno();
        if (indexes.empty()) {
            MAKEDBP(dir, base, GETSFP(), keep_open);
            l->go(at);
        }
        ws().select(was);
        MAKEAIBP(dir, base, indexes, keep_open);
        win.finish();
    }
    if (keep_open && !myalias.empty() && ws().area(myalias)) {
        CLOSEFOP(Value(myalias));
    } else if (keep_open) {
        CLOSEFOP();
        ws().select(was);
    } else {
        CLOSEFOP(Value(was));
    }
    return ok;
}


// ---- the kept orders of the dictionary's tables ------------------------------------------------------------

namespace {

// Index numbers by the base name of a table's file (upper case), as the dictionary lists them.
using IndexCatalogue = std::map<std::string, std::vector<int>>;

// The entries whose table's file is not named after them, by the upper-cased base name of that file: the
// error box names the file it failed on, its "~Создать" needs the entry.
std::map<std::string, std::string>& entry_by_file() {
    static std::map<std::string, std::string> m;
    return m;
}

// Every change of a dictionary table keeps all its index files up to date, whatever alias and orders it is
// opened with: the files of its entry, the table's file name without extension followed by the index number.
// A year table ("VED2024") is an entry's name followed by the year.
void install_order_catalogue(IndexCatalogue entries) {
    dbf::Workspace::set_order_catalogue([entries = std::move(entries)](const std::string& file) {
        std::vector<std::string> out;
        const std::string base = strip_ext(file);
        const std::string name = upper_base(file);
        auto it = entries.find(name);
        if (it == entries.end() && name.size() > 4 &&
            std::all_of(name.end() - 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            it = entries.find(name.substr(0, name.size() - 4));
        if (it == entries.end()) return out;
        for (int n : it->second) out.push_back(index_file(base, n));
        return out;
    });
}

// "Сообщение|Невозможен коллективный доступ к файлу|" + file, and the end of the program.
[[noreturn]] void no_shared_access(const std::string& file) {
    ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + file);
    ui::set_exit_status(1);
    ui::PQUIT();
}

}  // namespace

// ---- OPENFILES --------------------------------------------------------------------------------------------

void OPENFILES() {
    TV_FRAME();
    std::string prj = folders().prj;
    struct Noted {
        std::string dir, table, myalias, alias;
        std::vector<int> indexes;
    };
    std::vector<Noted> noted;
    int was = ws().selected();
    // No table is looked at while another start creates one.
    CreationLock reading(CreationLock::Read, prj);
    ws().select(0);
    dbf::Area* l = reading ? ws().use(prj + "LIST", "LST", dbf::kShared) : nullptr;
    bool ok = l && l->order_add(prj + "LIST2") && l->order_add(prj + "LIST4") && l->set_order(1);
    ws().select(0);
    dbf::Area* n = ok ? ws().use(prj + "NTX", "NTX", dbf::kShared) : nullptr;
    ok = ok && n && n->order_add(prj + "NTX1") && n->set_order(1);
    if (!ok) {
        for (const char* a : {"LST", "NTX"})
            if (ws().area(a)) ws().close(a);
        no_shared_access(prj + "LIST");
    }
    IndexCatalogue catalogue;
    entry_by_file().clear();
    for (l->top(); !l->eof(); l->skip()) {
        const std::string alias = fld::trim(l, "ALIAS"), file = entry_file(l);
        catalogue[text::upper(alias)] = entry_indexes();
        if (upper_base(file) != text::upper(alias)) {
            catalogue[upper_base(file)] = entry_indexes();
            entry_by_file()[upper_base(file)] = alias;
        }
        std::string path = fld::trim(l, "PATH"), myalias = fld::trim(l, "MYALIAS");
        if (path.empty() || myalias.empty()) continue;
        Value dir = expr::evaluate(path, &ws());
        if (!dir.is_text()) continue;
        Noted e;
        e.dir = dir.text();
        e.table = e.dir + file;
        e.myalias = myalias;
        e.alias = alias;
        e.indexes = entry_indexes();
        noted.push_back(std::move(e));
    }
    ws().close("LST");
    ws().close("NTX");
    ws().select(was);
    install_order_catalogue(std::move(catalogue));

    for (auto& e : noted) {
        const std::string base = strip_ext(e.table);
        if (!table_to_carry_over(e.dir, e.alias, e.table).empty()) {
            CreationLock writing(CreationLock::Write, prj);
            // Another start may have carried it over while this one waited.
            const std::string old = writing ? table_to_carry_over(e.dir, e.alias, e.table) : std::string();
            if (!writing || (!old.empty() && !carry_over(old, e.table, e.indexes)))
                no_shared_access(writing ? old : e.table);
        }
        const ConvFiles conv = conv_files(e.table);
        // The index files are asked for with their extension in the case of the table's, as an installation
        // names them (one made in capitals has ".NTX" beside ".DBF"): a name found as asked needs no listing
        // of the folder.
        const bool capitals = conv.table.size() >= 4 && conv.table.compare(conv.table.size() - 4, 4, ".DBF") == 0;
        auto index_name = [&](int n) {
            std::string name = index_file(base, n);
            return capitals ? name.substr(0, name.size() - 4) + ".NTX" : name;
        };
        // The first index file missing: the table is created or brought to its structure and every index
        // is built; another one missing: that index is built.
        auto first_missing = [&] { return !e.indexes.empty() && !sys::exists_file(index_name(1)); };
        auto others_missing = [&] {
            std::vector<int> out;
            for (int x : e.indexes)
                if (!sys::exists_file(index_name(x))) out.push_back(x);
            return out;
        };
        if (sys::exists_host(conv.bak) || sys::exists_host(conv.fresh) || first_missing() ||
            !others_missing().empty()) {
            CreationLock writing(CreationLock::Write, prj);
            if (!writing) no_shared_access(e.table);
            // Another start may have made it while this one waited.
            recover_conversion(e.table);
            if (first_missing()) MAKEOFBP(std::nullopt, e.alias, e.table, {});
            else if (const std::vector<int> missing = others_missing(); !missing.empty())
                MAKEOFBP(std::nullopt, e.alias, e.table, missing);
        }
        ws().select(0);
        dbf::Area* a = ws().use(e.table, e.myalias, dbf::kShared);
        if (!a) no_shared_access(e.table);
        for (int x : e.indexes) a->order_add(index_name(x));
        if (a->order_count() > 0) a->set_order(1);
    }
}

// ---- the error box's "~Создать" -------------------------------------------------------------------------

void install_create_hooks() {
    ui::CreateHooks h;
    h.in_process = [] { return ISCREATINPROCESS(); };
    h.make = [](std::string_view file_entry, std::string_view target, const std::vector<int>& indexes,
                bool keep_open) {
        // The box names the entry by the file's name; a table not named after its entry is found by its file.
        const auto by_file = entry_by_file().find(text::upper(file_entry));
        const std::string entry = by_file == entry_by_file().end() ? std::string(file_entry) : by_file->second;
        const bool made = MAKEOFBP(std::nullopt, entry, std::string(target), indexes, keep_open);
        // The operators' table made anew gets its administrator at once.
        if (made && indexes.empty() && text::upper(entry) == "OPER") (void)seed_new_operators(std::string(target));
        return made;
    };
    ui::set_create_hooks(std::move(h));
}

}  // namespace tarvel::shell
