/*
 * Walks the register `LPU` as a tree and tests or collects its leaves. A walk finds the start node
 * by code in order 1, then goes down depth first through `descend_until`, which runs a callback
 * with the area on the leaf; the callback reads its data from that current row. Walks that collect
 * let every leaf pass, while searches stop at the first hit. All of them share the one `LPU` area,
 * so rows are listed before they are visited and a `KeepPlace` in each outer function puts the
 * area back. `FVIEWDLO17` joins the tree search with the walk over the navigator's list.
 */
#include "reports/dialog/tree.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/value/value.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "ui/browse.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

// May be null; the outer walks test it once, and the callbacks, which run only after that test, do
// not.
dbf::Area* lpu() { return ws().area("LPU"); }
// The fixed width makes joined keys line up: 12 gives "  12".
std::string key4(long code) { return str(Num(code), 4); }

std::string year_text() {
    // A value that is not text gives an empty year. Years are joined into keys and compared as
    // text, which orders four-digit years correctly.
    Value v = Vars::global().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}

void progress_line(dbf::Area* a) {
    // Without a console the walks run silently.
    if (term::installed()) term::con().qout(fld::text(a, "NAME").substr(0, 48));
}

// The register rows of the children of `npp`, in order 2 (which the area is left on).
std::vector<std::uint32_t> children(dbf::Area* a, long npp) {
    std::vector<std::uint32_t> rows;
    a->set_order(2);
    // The condition also covers a failed seek: at the end, or on another parent's row, the list
    // stays empty.
    for (a->seek(Value(key4(npp))); !a->eof() && fld::n(a, "NPPPREV") == npp; a->skip()) rows.push_back(a->recno());
    return rows;
}

// The depth-first walk of the walkers: `hit` runs with `LPU` on each leaf below the node at `row`; the walk
// stops at the first leaf for which it gives true. A register whose parents run in a circle is walked once
// round (`path` holds the rows above).
bool descend_until(dbf::Area* a, std::uint32_t row, const std::function<bool()>& hit,
                   std::vector<std::uint32_t>& path) {
    a->go(row);
    // Listed in full first, because the deeper calls move the same area.
    const std::vector<std::uint32_t> kids = children(a, fld::n(a, "NPP"));
    if (kids.empty()) {
        // `children` has moved the area away; `hit` must find it on the leaf.
        a->go(row);
        return hit();
    }
    path.push_back(row);
    for (std::uint32_t kid : kids) {
        // If A and B name each other as parent, a walk from A goes to B, whose child A is on the
        // path and is skipped; neither counts as a leaf.
        if (std::find(path.begin(), path.end(), kid) != path.end()) continue;
        if (descend_until(a, kid, hit, path)) {
            // On a hit the area stays where `hit` left it; the outer `KeepPlace` restores it.
            path.pop_back();
            return true;
        }
    }
    path.pop_back();
    a->go(row);
    return false;
}
bool descend_until(dbf::Area* a, std::uint32_t row, const std::function<bool()>& hit) {
    std::vector<std::uint32_t> path;
    return descend_until(a, row, hit, path);
}
void descend(dbf::Area* a, std::uint32_t row, const std::function<void()>& leaf) {
    // A callback that gives false each time turns the search into a full walk.
    descend_until(a, row, [&] {
        leaf();
        return false;
    });
}

// Walks below the register row whose code is `npp`; the node's row is found in order 1.
void walk_below(long npp, const std::function<void()>& leaf) {
    dbf::Area* a = lpu();
    if (!a) return;
    dbf::KeepPlace keep(a);
    // For an unknown code `leaf` never runs.
    if (!dbf::seek_in(a, 1, Value(key4(npp)))) return;
    descend(a, a->recno(), leaf);
}

bool holds(const std::string& alias, const std::string& key) {
    // The key is sought in the order the table stands on, so the caller must have it set to match.
    // A table that is not open holds nothing.
    dbf::Area* t = ws().area(alias);
    if (!t) return false;
    dbf::KeepPlace keep(t);
    return t->seek(Value(key));
}

std::string key2(long n) { return str(Num(n), 2); }

// The statement rows of `alias` (order 1: МО, month, place) of the МО in the month (and the place, when not
// negative): whether one of them passes `test`.
bool any_row(const char* alias, long npp, int month, int place, const std::function<bool(dbf::Area*)>& test) {
    dbf::Area* t = ws().area(alias);
    if (!t) return false;
    dbf::KeepPlace keep(t);
    if (t->order_count() >= 1) t->set_order(1);
    // Without a place the key stops after the month. МО 12, month 3, place 2 gives "  12 3 2".
    std::string key = key4(npp) + key2(month) + (place >= 0 ? key2(place) : std::string());
    // The fields are compared on each row, since skipping runs on into the next month, place or
    // МО.
    for (t->seek(Value(key)); !t->eof() && fld::n(t, "NPPLPU") == npp && fld::n(t, "MONTH") == month &&
                              (place < 0 || fld::n(t, "PLACE") == place);
         t->skip())
        if (test(t)) return true;
    return false;
}

bool leaf_has_kind(const ExtraKindQuery& q, dbf::Area* l, const std::string& year) {
    const long npp = fld::n(l, "NPP");
    const std::string k = key4(npp);
    auto in = [](long v, std::initializer_list<long> s) { return std::find(s.begin(), s.end(), v) != s.end(); };
    auto ved_rows = [&](const std::function<bool(dbf::Area*)>& test) {
        // An empty list of places or a reversed month range finds nothing.
        for (int m = q.month_from; m <= q.month_to; ++m)
            for (int place : q.places)
                if (any_row("VED", npp, m, place, test)) return true;
        return false;
    };
    switch (q.kind) {
    case 1:
        // The tariff key of МО 12 is " 9  122023" in 2023 and " 6  122022" the year before.
        if (q.form != 4 && holds("TARPF", key2(year >= "2023" ? 9 : 6) + k + year)) return true;
        if (q.nbeg == 0) return false;
        return ved_rows([&](dbf::Area* v) {
            return fld::n(v, "TAR1_T") > 0 || (in(q.vidstac, {0, 3}) && in(fld::n(v, "OVER_BASE"), {8, 9, 10, 11, 12}));
        });
    case 2:
        return ved_rows([&](dbf::Area* v) {
            const long over = fld::n(v, "OVER_BASE");
            // `vidstac` 0 accepts all three tests, 3 the first two, 2 the first alone, and 1 or 4
            // the tariffs alone.
            return (over == 4 && in(q.vidstac, {0, 2, 3})) ||
                   (in(over, {2, 3, 5, 6, 10, 12}) && in(q.vidstac, {0, 3})) ||
                   ((fld::n(v, "TAR1_T") != 0 || fld::n(v, "TAR2_T") != 0) && in(q.vidstac, {0, 1, 4}));
        });
    case 3:
        for (int m = q.month_from; m <= q.month_to; ++m)
            if (any_row("PAR", npp, m, -1, [](dbf::Area* p) { return fld::n(p, "OVER_BASE") == 7; })) return true;
        return false;
    case 4: return q.form != 4 && holds("TARPF", key2(10) + k + year);
    default: return false;
    }
}

}  // namespace

bool GODOWN5(const ExtraKindQuery& q, long npp) {
    dbf::Area* a = lpu();
    if (!a) return false;
    dbf::KeepPlace keep(a);
    if (!dbf::seek_in(a, 1, Value(key4(npp)))) return false;
    const std::string year = year_text();
    // Does not go through `walk_below`, which cannot stop early.
    return descend_until(a, a->recno(), [&] {
        progress_line(a);
        return leaf_has_kind(q, a, year);
    });
}

bool FVIEWDLO17(const ExtraKindQuery& q, std::uint32_t key_row) {
    dbf::Area* a = lpu();
    if (!a) return false;
    dbf::KeepPlace keep(a);
    a->go(key_row);
    if (q.form == 10) {
        if (q.typ == 0) return GODOWN5(q, fld::n(a, "NPP"));
        Value ter = shell::SEEKTER(static_cast<int>(fld::n(a, "NPP")), true);
        // Without an array the code is 0, whose children are the territories themselves.
        const long top = ter.is_array() ? static_cast<long>(ter.at(2).num().to_int()) : 0;
        for (std::uint32_t kid : children(a, top))
            if (a->go(kid), GODOWN5(q, fld::n(a, "NPP"))) return true;
        return false;
    }
    if (q.typ == 2) return false;
    bool hit = false;
    walk_list(q.typ, key_row, [&] {
        // The list walk cannot be stopped, so after a hit the remaining rows are passed without a
        // search.
        if (!hit) hit = GODOWN5(q, fld::n(a, "NPP"));
    });
    return hit;
}

void walk_list(int typ, std::uint32_t key_row, const std::function<void()>& each) {
    dbf::Area* a = lpu();
    if (!a) return;
    dbf::KeepPlace keep(a);
    ui::PTTABLE* t = ui::ATABELEM();
    // Without an open navigator table any `typ` falls back to the one row.
    if (typ == 0 || !t) {
        a->go(key_row);
        each();
        return;
    }
    ui::PtFlag scope = ui::PTFILTER();
    ui::PTGOTOP();
    // Collected before any call, because `each` may move `LPU` or change its order.
    std::vector<std::uint32_t> rows;
    while (!a->eof() && (!scope || scope())) {
        rows.push_back(a->recno());
        a->skip();
    }
    for (std::uint32_t r : rows) {
        a->go(r);
        each();
    }
}

void GODOWN1(long npp, const std::function<void()>& leaf) {
    walk_below(npp, [&] {
        progress_line(lpu());
        leaf();
    });
}

std::vector<long> leaf_codes(long npp) {
    std::vector<long> out;
    walk_below(npp, [&] { out.push_back(fld::n(lpu(), "NPP")); });
    return out;
}

void GODOWN3(long npp, std::vector<Leaf>& out, const LeafData& d) {
    // Remembered because the lookups below work on other areas.
    const int selected = ws().selected();
    const std::string year = year_text();
    walk_below(npp, [&] {
        dbf::Area* a = lpu();
        if (d.type1_only && !(fld::get(a, "TYPE1").logical() && !fld::get(a, "TYPE2").logical())) return;
        const long code = fld::n(a, "NPP");
        const std::string k = key4(code);
        // The key layouts differ: `OTHER` wants the year before the code, `PAR` the code alone.
        bool has = holds(d.alias, k) || (d.other && holds("OTHER", year + k)) || (d.par && holds("PAR", k));
        if (!has && d.tarpf && d.vid != 2 && d.vid != 3) {
            // Kinds 10 and 14 are in both groups, so either tariff row, " 2" or " 1", lists the
            // leaf.
            const bool percap = d.vid == 1 || d.vid == 16 || d.vid == 17 || d.vid == 19 || d.vid == 10 || d.vid == 14;
            const bool ambulance = d.vid == 4 || d.vid == 10 || d.vid == 14;
            has = (percap && holds("TARPF", " 2" + k + year)) || (ambulance && holds("TARPF", " 1" + k + year));
        }
        if (!has && d.sumsmo) has = holds("SUMSMO", year + k);
        if (has) out.push_back({code, fld::text(a, "NAME")});
    });
    ws().select(selected);
}

void GODOWN4(long npp, std::vector<Leaf>& out, const std::string& alias, int level) {
    walk_below(npp, [&] {
        dbf::Area* a = lpu();
        progress_line(a);
        dbf::Area* t = ws().area(alias);
        if (!t) return;
        dbf::KeepPlace keep(t);
        // Only the first row found decides: its `CATEGORY` is tested, not that of later rows.
        if (!t->seek(Value(key4(fld::n(a, "NPP"))))) return;
        const long cat = fld::n(t, "CATEGORY");
        // Level 2 takes categories 2 and 6.
        if (level == 0 || cat == level || cat == level + 4) out.push_back({fld::n(a, "NPP"), fld::text(a, "NAME")});
    });
}

}  // namespace tarvel::reports
