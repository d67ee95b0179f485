#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

std::string shown(std::string_view name) {
    dbf::Area* a = src();
    int p = a ? a->field_pos(name) : 0;
    if (!p) return std::string();
    const auto& fi = a->structure()[static_cast<std::size_t>(p - 1)];
    const std::string_view raw = a->bytes(p);
    const bool blank = raw.find_first_not_of(' ') == std::string_view::npos;
    if (fi.type == 'N' || fi.type == 'F')
        return !blank && !Num::parse(raw) ? std::string(raw) : str(a->field_num(p), fi.len, fi.dec);
    if (fi.type == 'D') {
        const Date d = a->field(p).date();
        return d.empty() && !blank ? std::string(raw) : d.dtoc();
    }
    return clean_text(a->field_text(p));
}

std::string bad_date(std::string_view name) {
    dbf::Area* a = src();
    const int p = a ? a->field_pos(name) : 0;
    if (!p || a->structure()[static_cast<std::size_t>(p - 1)].type != 'D') return {};
    std::string raw = a->raw(p);
    if (text::alltrim(raw).empty() || !a->field(p).date().empty()) return {};
    return raw;
}

std::string bad_number(std::string_view name) {
    dbf::Area* a = src();
    const int p = a ? a->field_pos(name) : 0;
    if (!p) return {};
    const char type = a->structure()[static_cast<std::size_t>(p - 1)].type;
    if (type != 'N' && type != 'F') return {};
    std::string raw = a->raw(p);
    if (text::alltrim(raw).empty() || Num::parse(raw)) return {};
    return raw;
}

Linked linked_record(const std::string& guid) {
    Linked out;
    dbf::Area* a = src();
    if (!a || a->order_count() < 1 || text::alltrim(guid).empty()) return out;
    const std::uint32_t at = a->recno();
    dbf::KeepPlace keep(a);
    a->set_order(1);
    if (a->seek(Value(guid)) && a->recno() != at) {
        out.recno = a->recno();
        out.place = shown("PLACE");
        out.purpose = shown("PURPOSE");
        out.guid1 = shown("GUID1");
        out.spec = n("COD_SPEC");
    }
    return out;
}

std::pair<std::string, std::string> specialty(long code) {
    std::pair<std::string, std::string> out;
    if (dbf::Area* doc = ws().area("DOC")) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(code), 4))))
            out = {text::rtrim(get(doc, "NAME").text()), text::alltrim(get(doc, "PARAM_EX").text())};
    }
    return out;
}

Date add_months(Date x, int months) {
    if (x.empty()) return x;
    const YearMonth m = YearMonth(x.year(), x.month()).plus(months);
    const YearMonth next = m.plus(1);
    const int last = (Date::ymd(next.year(), next.month(), 1) - 1).day();
    return Date::ymd(m.year(), m.month(), std::min(x.day(), last));
}

}  // namespace tarvel::intake::controls
