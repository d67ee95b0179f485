/*
 * Finds groups of the book `KSG` valid at a date and turns them into coefficients, display texts
 * or group numbers. Exact lookups build a fixed-width key, let `found` pick the dated row and get
 * back a copied `KsgGroup`; the tag searches walk one profile group in `first_group` and differ
 * only in the predicate they hand over. The search key and the key rebuilt from a row must agree
 * in the order and width of their parts. Diagnosis classes come from `MKB` by the same kind of
 * dated lookup.
 */
#include "intake/controls/ksg.hpp"

#include <functional>

#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"

namespace tarvel::intake::controls {

int ksg_code(Date date, const std::string& purpose) {
    if (date < Date::ymd(2016, 10, 1)) return 0;
    return text::alltrim(purpose) == "К"_cp ? 1 : 2;
}

Num KsgGroup::management(Date date, bool closed_town, long mo_number) const {
    const bool second = date >= Date::ymd(2021, 2, 1) && (closed_town || ((model == 9 || model == 10) && mo_number == 433));
    return second ? koef_up2 : koef_up;
}

namespace {

std::optional<KsgGroup> found(int order, const std::string& key, Date date, const RowKey& row_key) {
    dbf::Area* k = book_area("KSG");
    // 0 means that no row fits, so the area is moved only to a real record number; the fields are
    // then copied out, and the result does not depend on where the area goes next.
    const std::uint32_t at = dated_row(k, order, key, date, row_key);
    if (!at) return std::nullopt;
    dbf::KeepPlace keep(k);
    k->go(at);
    KsgGroup g;
    g.kpg = fld::n(k, "KPG_ID");
    g.ksg = fld::n(k, "KSG_ID");
    g.model = fld::n(k, "MODEL");
    g.kz = fld::num(k, "KZ");
    g.koef_up = fld::num(k, "KOEF_UP");
    g.koef_up2 = fld::num(k, "KOEF_UP2");
    g.dzp = fld::num(k, "DZP");
    g.name = fld::trim(k, "NAME");
    g.ksg_num = fld::trim(k, "KSG_NUM");
    g.ksg_num2 = fld::trim(k, "KSG_NUM2");
    g.param_ex = fld::trim(k, "PARAM_EX");
    return g;
}

std::string n(dbf::Area* a, const char* field, int width) { return str(fld::num(a, field), width); }

}  // namespace

std::optional<KsgGroup> ksg_group(const std::string& purpose, long kpg, long ksg, Date date) {
    const std::string key = str(Num(ksg_code(date, purpose)), 1) + str(Num(kpg), 3) + str(Num(ksg), 3);
    return found(1, key, date,
                 [](dbf::Area* a) { return n(a, "USL_OK", 1) + n(a, "KPG_ID", 3) + n(a, "KSG_ID", 3); });
}

std::optional<KsgGroup> ksg_group2(const std::string& purpose, long ksg, Date date) {
    const std::string key = str(Num(ksg_code(date, purpose)), 1) + str(Num(ksg), 3);
    return found(2, key, date, [](dbf::Area* a) { return n(a, "USL_OK", 1) + n(a, "KSG_ID", 3); });
}

namespace {

// The groups of a profile group valid at the date, in number order, until `take` accepts one's tags.
long first_group(int usl_ok, long kpg, Date date, const std::function<bool(const std::string&)>& take) {
    dbf::Area* k = book_area("KSG");
    if (!k || k->order_count() < 1 || date.empty()) return 0;
    dbf::KeepPlace keep(k);
    const std::string prefix = str(Num(usl_ok), 1) + str(Num(kpg), 3);
    // Per group the last row beginning on or before the date decides.
    long group = -1;
    // A later row that has begun replaces an earlier one even if it has ended itself, so an
    // expired last row makes the group invalid although an earlier row may have no end.
    std::optional<std::pair<Date, std::string>> current;  // end and tags of the deciding row
    // `group` is -1 until the first row is read, and an empty end date counts as no end. The tags
    // are looked at only after the period has passed.
    auto decide = [&]() { return group >= 0 && current && (current->first.empty() || current->first >= date) &&
                                 take(current->second); };
    for (bool more = dbf::seek_in(k, 1, Value(prefix)); more && !k->eof(); more = k->skip()) {
        if (n(k, "USL_OK", 1) + n(k, "KPG_ID", 3) != prefix) break;
        const long g = fld::n(k, "KSG_ID");
        if (g != group) {
            // A group can be judged only when the next one starts, as any further row of it could
            // still replace `current`; the last group is therefore judged after the loop.
            if (decide()) return group;
            group = g;
            current.reset();
        }
        const Date b = fld::date(k, "DATE_BEG");
        if (!b.empty() && b <= date) current = std::make_pair(fld::date(k, "DATE_END"), fld::trim(k, "PARAM_EX"));
    }
    return decide() ? group : 0;
}

}  // namespace

long FSEEKKSG3(int usl_ok, long kpg, const std::string& tag, Date date) {
    return first_group(usl_ok, kpg, date, [&](const std::string& tags) { return has(tags, tag); });
}

long FSEEKKSG4(int usl_ok, long kpg, const std::string& open, const std::string& close, const std::string& value,
               const std::string& kind, Date date) {
    return first_group(usl_ok, kpg, date, [&](const std::string& tags) {
        const auto at = tags.find(open);
        if (at == std::string::npos) return false;
        const auto end = tags.find(close, at + open.size());
        // With `open` "{IVF", `close` "}" and the tags "{IVF=1-3,5}" this gives "=1-3,5", and the
        // next step drops the "=". A tag without its closing mark gives an empty text.
        std::string inner = tags.substr(at + open.size(), end == std::string::npos ? 0 : end - at - open.size());
        if (!inner.empty() && inner.front() == '=') inner.erase(0, 1);
        for (const auto& [a, b] : FFILLMAS(inner, kind)) {
            // Numbers match inside a range, both ends included. Texts must equal a single item,
            // one whose two ends are the same, and `value` is compared untrimmed.
            if (kind == "N" ? a.num() <= Num::val(value) && Num::val(value) <= b.num()
                            : text::alltrim(a.text()) == value && a.text() == b.text())
                return true;
        }
        return false;
    });
}

long FSEEKMKB(const std::string& code, Date date) {
    dbf::Area* m = book_area("MKB");
    // The code is trimmed and then padded to 7 to match the row key; the period fields of this
    // book are named `DB` and `DE`.
    const std::uint32_t at = dated_row(m, 1, text::padr(text::alltrim(code), 7), date,
                                       [](dbf::Area* a) { return text::padr(fld::text(a, "KMKB"), 7); }, {"DB", "DE"});
    if (!at) return 0;
    dbf::KeepPlace keep(m);
    m->go(at);
    return fld::n(m, "IDC");
}

std::string FAGE2STR(long years) {
    const long last = years % 10;
    // 10 to 19 are tested before the last digit: 11 gives "лет", while 21 gives "год" and 22
    // "года".
    const char* word = (years >= 10 && years <= 19) || last == 0 || last >= 5 ? " лет" : last == 1 ? " год" : " года";
    return std::to_string(years) + text::to_cp866(word);
}

std::string FSEEKKSG(const std::string& purpose, long kpg, long ksg, Date date, int form) {
    const auto g = ksg_group(purpose, kpg, ksg, date);
    if (!g) {
        if (form != 1) return {};
        return str(Num(kpg), 3) + "." + (ksg == 0 ? std::string(6, ' ') : str(Num(ksg), 6)) + " ***";
    }
    std::string text;
    // The fixed text replaces only the name: the row must still have been found, and form 1 still
    // puts the numbers in front.
    if (kpg == 18 && ksg == 0) {
        text = "Нефрология"_cp;
    } else {
        text = g->name;
        if (ksg != 0)
            text += " (м."_cp + std::to_string(g->model) +
                    (form == 1 && !g->ksg_num2.empty() ? ", " + g->ksg_num2 : std::string()) + ")";
    }
    if (form == 1) text = str(Num(kpg), 3) + "." + text::padl(g->ksg_num, 6) + " " + text;
    return text;
}

}  // namespace tarvel::intake::controls
