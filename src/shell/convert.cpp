#include "shell/convert.hpp"

#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "shell/creation_window.hpp"
#include "shell/quiet.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

using dbf::ws;

std::string strip_ext(std::string_view name) {
    std::string s(name);
    auto slash = s.find_last_of('/');
    auto dot = s.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    return s;
}

std::string index_file(std::string_view base, int n) { return std::string(base) + std::to_string(n) + ".ntx"; }

ConvFiles conv_files(std::string_view file) {
    std::string base = strip_ext(file);
    ConvFiles f;
    f.table = sys::find_on_disk(dbf::with_extension(file, ".dbf"));
    // Both are missing as a rule: one listing of the folder looks for them.
    const std::vector<std::string> leftovers = sys::find_all_on_disk({base + ".bak", base + ".new"});
    f.bak = leftovers[0];
    f.fresh = leftovers[1];
    return f;
}

namespace {

// Live rows of a table file read without the work areas; -1 when it cannot be read.
long live_rows(const std::string& host) {
    QuietErrors quiet;
    auto t = dbf::Table::open(sys::program_path(host), dbf::kReadOnly);
    if (!t) return -1;
    std::vector<char> rec(t->record_len());
    long live = 0;
    std::uint32_t n = t->count();
    for (std::uint32_t r = 1; r <= n; ++r) {
        if (!t->read(r, rec.data())) return -1;
        if (rec[0] != '*') ++live;
    }
    return live;
}
long all_rows(const std::string& host) {
    QuietErrors quiet;
    auto t = dbf::Table::open(sys::program_path(host), dbf::kReadOnly);
    return t ? static_cast<long>(t->count()) : -1;
}

}  // namespace

bool recover_conversion(std::string_view file) {
    TV_FRAME();
    ConvFiles f = conv_files(file);
    bool table = sys::exists_host(f.table), bak = sys::exists_host(f.bak), fresh = sys::exists_host(f.fresh);
    if (!bak && !fresh) return false;
    if (bak && fresh && !table) {
        // Killed between the two renames: the new file is complete (it was put on disk before the table
        // was moved aside).
        if (sys::files().rename(f.fresh, f.table)) {
            sys::sync_folder_of(f.table);
            sys::files().remove(f.bak);
            sys::sync_folder_of(f.bak);
        }
        return true;
    }
    if (fresh) {
        // An unfinished copy: the table is still in its place (or still in the ".bak", below).
        sys::files().remove(f.fresh);
        sys::sync_folder_of(f.fresh);
    }
    if (!bak) return true;
    std::string table_path = f.table;
    if (table) {
        // A ".bak" beside the table: the conversion finished when the table holds every live row of the
        // ".bak" (conversions drop the deleted ones); otherwise the table is incomplete and the ".bak" comes
        // back (the next structure check converts it again).
        long have = all_rows(f.table), need = live_rows(f.bak);
        if (have >= 0 && need >= 0 && have >= need) {
            sys::files().remove(f.bak);
            sys::sync_folder_of(f.bak);
            return true;
        }
        if (need < 0) return true;  // an unreadable ".bak" is left for people to look at
        std::string aside = strip_ext(f.table) + ".bad";
        (void)sys::files().rename(f.table, aside);
    }
    (void)sys::files().rename(f.bak, table_path);
    sys::sync_folder_of(table_path);
    // Its indexes describe the other file: the first one goes, so that they are all built again.
    std::string base = strip_ext(sys::program_path(table_path));
    sys::files().remove(sys::find_on_disk(index_file(base, 1)));
    return true;
}

Value convert_value(const Value& old, const dbf::FieldInfo& from, const dbf::FieldInfo& to) {
    char a = from.type, b = to.type;
    if (a == b) {
        if (a == 'C') return old.is_text() ? Value(text::rtrim(old.text())) : Value();
        return old;
    }
    if (a == 'C' && b == 'N') {
        if (!old.is_text()) return Value();
        int dec = 0;
        Num n = Num::val(text::alltrim(old.text()), &dec);
        return Value(n, dec);
    }
    if (a == 'C' && b == 'D') {
        if (!old.is_text()) return Value();
        Date d = Date::from_text(text::alltrim(old.text()));
        return Value(d);
    }
    if (a == 'N' && b == 'C') return Value(text::alltrim(tarvel::str(old.num(), from.len, from.dec)));
    if (a == 'N' && b == 'L') return Value(!old.num().is_zero());
    if (a == 'D' && b == 'C') return old.date().empty() ? Value(std::string()) : Value(old.date().dtoc());
    if (a == 'L' && b == 'N') return Value(old.logical() ? 1 : 0);
    if (a == 'N' && b == 'D') return Value(Date());
    return Value();
}

bool CONVERT(std::string_view file, const std::vector<FieldList>& fields) {
    TV_FRAME();
    wnote(" √"_cp);
    int was = ws().selected();
    std::string name = dbf::with_extension(file, ".dbf");
    std::string base = strip_ext(name);
    std::string fresh = base + ".new";
    std::vector<dbf::FieldInfo> info;
    for (auto& f : fields) info.push_back({f.name, f.type, f.len, f.dec});

    auto refuse = [&] {
        ui::PMSG("Сообщение|Невозможно модифицировать файл|"_cp + name +
                 "|т.к. используется другим пользователем !"_cp);
        ws().select(was);
        return false;
    };

    // The old table, for exclusive use: a table in use elsewhere is left as it was.
    ws().select(0);
    dbf::Area* src = ws().use(name, "SRC", dbf::kExclusive);
    if (!src) return refuse();

    // The rows go into the new file beside it; deleted rows are hidden and so not carried over.
    bool ok = dbf::Table::create(fresh, info);
    dbf::Area* dst = nullptr;
    if (ok) {
        ws().select(0);
        dst = ws().use(fresh, "DST", dbf::kExclusive);
        ok = dst != nullptr;
    }
    if (ok) {
        struct Map {
            int from, to;
            dbf::FieldInfo a, b;
        };
        std::vector<Map> map;
        for (int i = 0; i < static_cast<int>(info.size()); ++i) {
            int from = src->field_pos(info[i].name);
            if (from > 0) map.push_back({from, i + 1, src->structure()[from - 1], dst->structure()[i]});
        }
        for (src->top(); ok && !src->eof(); src->skip()) {
            ok = dst->append();
            for (auto& m : map) {
                if (!ok) break;
                Value v = convert_value(src->field(m.from), m.a, m.b);
                if (v.is_nil()) continue;
                if (v.is_number() && tarvel::str(v.num(), m.b.len, m.b.dec).find('*') != std::string::npos)
                    continue;  // a figure that the new width cannot hold stays empty
                ok = dst->put(m.to, v);
            }
        }
        ok = ok && dst->flush();
    }
    if (dst) ws().close("DST");
    ws().close("SRC");
    std::string host_table = sys::find_on_disk(name), host_fresh = sys::find_on_disk(fresh);
    if (!ok) {
        sys::files().remove(host_fresh);
        ws().select(was);
        return false;
    }
    // Its indexes point at the old rows: the first one goes now, so that a start after a kill rebuilds them.
    sys::files().remove(sys::find_on_disk(index_file(base, 1)));
    sys::sync_folder_of(host_fresh);
    std::string host_bak = strip_ext(host_table) + ".bak";
    if (!sys::files().rename(host_table, host_bak)) {
        sys::files().remove(host_fresh);
        return refuse();
    }
    (void)sys::files().rename(host_fresh, host_table);
    sys::sync_folder_of(host_table);
    sys::files().remove(host_bak);
    sys::sync_folder_of(host_table);
    ws().select(was);
    return true;
}

}  // namespace tarvel::shell
