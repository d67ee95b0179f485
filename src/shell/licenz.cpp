#include "shell/licenz.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/rowgroup.hpp"
#include "platform/value/value.hpp"
#include "platform/text/cp866.hpp"
#include "shell/operators.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

namespace {

Date last_of(Date d) {
    const int y = d.year(), m = d.month();
    return (m == 12 ? Date::ymd(y + 1, 1, 1) : Date::ymd(y, m + 1, 1)) - 1;
}
int month_no(Date d) { return d.year() * 12 + d.month() - 1; }

std::string prefix(int lpu, int tariff, const std::string& slot) {
    return str(Num(lpu), 4) + str(Num(tariff), 4) + slot;
}

// The intervals of an МО, tariff and slot in key order: their rows and dates.
struct Row {
    std::uint32_t rec;
    LicInterval i;
};
std::vector<Row> intervals(dbf::Area* a, int lpu, int tariff, const std::string& slot) {
    std::vector<Row> out;
    a->set_order(1);
    a->seek(Value(prefix(lpu, tariff, slot)), true);
    for (; !a->eof(); a->skip()) {
        if (fld::n(a, "NPPLPU") != lpu || fld::n(a, "NPPDOCTOR") != tariff || fld::text(a, "PURPOSE") != slot) break;
        out.push_back({a->recno(), {fld::date(a, "DTBEGIN"), fld::date(a, "DTEND")}});
    }
    return out;
}

}  // namespace

std::optional<LicInterval> lic_interval(int lpu, int tariff, const std::string& slot, int year, int month) {
    dbf::Area* a = dbf::ws().area("LIC");
    if (!a) return std::nullopt;
    dbf::KeepPlace keep(a);
    const int m = year * 12 + month - 1;
    std::optional<LicInterval> before;
    for (const Row& r : intervals(a, lpu, tariff, slot)) {
        if (month_no(r.i.begin) == m) return r.i;
        if (month_no(r.i.begin) < m) before = r.i;
    }
    return before;
}

bool lic_covers(const LicInterval& i, int year, int month) {
    const int m = year * 12 + month - 1;
    return month_no(i.begin) <= m && (i.end.empty() || m <= month_no(i.end));
}

bool lic_may_toggle(bool right, int group, bool special, const std::optional<LicInterval>& shown, int year,
                    int month) {
    if (!right) return false;
    if (group == 3 && !special) return false;
    if (group == 4 && special) return false;
    if (!shown) return true;
    const int m = year * 12 + month - 1;
    if (month_no(shown->begin) == m && shown->begin.day() != 1) return false;
    if (!shown->end.empty() && shown->end != last_of(shown->end)) {
        const int e = month_no(shown->end);
        if (e == m || e == m - 1) return false;
    }
    return true;
}

namespace {

// The interval beginning on M or the last one before it, and the next one after M.
std::pair<const Row*, const Row*> around(const std::vector<Row>& rows, Date M) {
    const Row* cur = nullptr;
    const Row* next = nullptr;
    for (const Row& r : rows) {
        if (r.i.begin <= M) cur = &r;
        else if (!next) next = &r;
    }
    if (cur && cur->i.begin == M) next = nullptr;
    return {cur, next};
}

bool same_rows(const std::vector<Row>& x, const std::vector<Row>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const Row& p, const Row& q) {
        return p.rec == q.rec && p.i.begin == q.i.begin && p.i.end == q.i.end;
    });
}

bool lic_change(dbf::Area* a, int lpu, int tariff, const std::string& slot, Date M, bool allow) {
    // The decision is made under the locks of the intervals it looks at (the save's group keeps them): an
    // interval of another workstation's save that is not made yet answers as held, and a save that a gone
    // writer left half made goes back under the lock before the intervals are read again.
    std::vector<Row> rows = intervals(a, lpu, tariff, slot);
    for (int look = 0;; ++look) {
        const auto [c, n] = around(rows, M);
        for (const Row* r : {c, n})
            if (r && !(a->go(r->rec) && a->lock())) return false;
        std::vector<Row> now = intervals(a, lpu, tariff, slot);
        if (same_rows(now, rows)) break;
        if (look == 2) return false;
        rows = std::move(now);
    }
    const auto [cur, next] = around(rows, M);
    const Date end_of_m = last_of(M), before_m = M - 1, after_m = end_of_m + 1;

    auto edit = [&](const Row& r, auto&& change) {
        a->go(r.rec);
        if (!a->lock()) return false;
        change();
        PEDITZAP("LIC");
        const bool written = a->commit();
        a->unlock();
        return written;
    };
    auto append = [&](Date begin, Date end) {
        if (!ADDREC("LIC")) return false;
        fld::put(a, "NPPLPU", Value(lpu));
        fld::put(a, "NPPDOCTOR", Value(tariff));
        fld::put(a, "PURPOSE", Value(slot));
        fld::put(a, "DTBEGIN", Value(begin));
        fld::put(a, "DTEND", Value(end));
        PEDITZAP("LIC");
        const bool written = a->commit();
        a->unlock();
        return written;
    };

    const bool covering = cur && cur->i.begin <= M && (cur->i.end.empty() || M < cur->i.end);
    if (covering) {
        if (allow) return true;
        const Date E = cur->i.end.empty() ? end_of_m : cur->i.end;
        const bool later = month_no(E) > month_no(M);
        if (cur->i.begin == M) {
            if (later) return edit(*cur, [&] { fld::put(a, "DTBEGIN", Value(after_m)); });
            return edit(*cur, [&] { (void)a->del(); });
        }
        if (!edit(*cur, [&] { fld::put(a, "DTEND", Value(before_m)); })) return false;
        return later ? append(after_m, E) : true;
    }
    if (!allow) return true;
    if (!cur && !next) return append(M, Date());
    if (cur && !next) {
        if (month_no(cur->i.end) == month_no(M) - 1) return edit(*cur, [&] { fld::put(a, "DTEND", Value(Date())); });
        return append(M, Date());
    }
    if (next && next->i.begin == after_m) return edit(*next, [&] { fld::put(a, "DTBEGIN", Value(M)); });
    if (cur && month_no(cur->i.end) == month_no(M) - 1) return edit(*cur, [&] { fld::put(a, "DTEND", Value(end_of_m)); });
    return append(M, end_of_m);
}

}  // namespace

bool lic_set(int lpu, int tariff, const std::string& slot, Date M, bool allow) {
    dbf::Area* a = dbf::ws().area("LIC");
    if (!a) return false;
    dbf::KeepPlace keep(a);
    // The intervals are read and changed under the hold of the table's appends: another workstation's change
    // of the slot comes before or after this one whole, so an interval that it adds is never added twice.
    // Nothing waits for a row lock under the hold (a row held elsewhere ends the change at once).
    dbf::AppendHold hold(*a);
    if (!take_append_hold(hold, *a)) return false;
    // The rows of one change (an interval shortened and its rest appended) are written as one: a kill or a
    // row held elsewhere in between leaves the intervals as they were.
    dbf::RowGroup group(*a);
    if (!lic_change(a, lpu, tariff, slot, M, allow)) return false;
    group.end();
    return true;
}

std::string SAYST(dbf::Area* a, const std::string& field, const std::string& yes, const std::string& no) {
    if (fld::get(a, field).logical()) return yes.empty() ? text::to_cp866("Да") : yes;
    return no.empty() ? text::to_cp866("Нет") : no;
}

bool EDITST(dbf::Area* a, const std::string& field) {
    if (!a || a->eof()) return false;
    if (!a->lock()) {
        ui::PMSG(text::to_cp866("Сообщение|Данные захвачены другим пользователем !"));
        return false;
    }
    fld::put(a, field, Value(!fld::get(a, field).logical()));
    (void)a->commit();
    a->unlock();
    return true;
}

}  // namespace tarvel::shell
