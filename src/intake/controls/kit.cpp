#include "intake/controls/kit.hpp"

#include <optional>
#include <unordered_map>

namespace tarvel::intake::controls {

namespace detail {

dbf::Area* src_again() {
    SrcPlaces& c = src_places;
    c.area = ws().area("SRC");
    c.layout = ws().layout();
    ws_known = &ws();
    return c.area;
}

namespace {
// Fills `slot` with the field at `pos` of `a` (0: none) for `name` under the current layout.
void fill(SrcPlaces::Slot& slot, dbf::Area* a, std::string_view name, int pos) {
    slot.layout = src_places.layout;
    slot.pos = pos;
    slot.off = 0;
    slot.len = 0;
    slot.text = false;
    if (pos) {
        const auto i = static_cast<std::size_t>(pos - 1);
        const char type = a->structure()[i].type;
        slot.off = static_cast<std::uint32_t>(a->table().field_offset(pos - 1));
        slot.len = static_cast<std::uint32_t>(a->structure()[i].len);
        slot.text = type != 'N' && type != 'F' && type != 'D' && type != 'L';
    }
    slot.numbered = false;
    slot.shown_same = false;
    slot.date_field = pos && a->structure()[static_cast<std::size_t>(pos - 1)].type == 'D' && slot.len == 8;
    slot.dated = false;
    slot.size = static_cast<std::uint8_t>(name.size());
    std::memcpy(slot.name, name.data(), name.size());
}
}  // namespace

int src_pos_again(dbf::Area* a, std::string_view name, SrcPlaces::Slot& slot) {
    if (name.size() > SrcPlaces::kNameMax) return a->field_pos(name);
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    SrcPlaces::Slot& known = src_places.by_text[h % src_places.by_text.size()];
    int pos;
    if (known.layout == src_places.layout && known.size == name.size() &&
        std::memcmp(known.name, name.data(), name.size()) == 0) {
        pos = known.pos;
    } else {
        pos = a->field_pos(name);
        fill(known, a, name, pos);
    }
    fill(slot, a, name, pos);
    return pos;
}

int src_pos_slow(dbf::Area*& a, std::string_view name) {
    a = src();
    if (!a) return 0;
    // The name's own slot unless it holds another name of this layout and the one beside it does not.
    const std::size_t i = slot_of(name.data());
    SrcPlaces::Slot& first = src_places.slots[i];
    SrcPlaces::Slot& beside = src_places.slots[i ^ 1];
    const bool first_taken = first.layout == src_places.layout, beside_taken = beside.layout == src_places.layout;
    return src_pos_again(a, name, first_taken && !beside_taken ? beside : first);
}

SrcPlaces::Slot* own_slot(std::string_view name, int pos) {
    const std::size_t i = slot_of(name.data());
    for (SrcPlaces::Slot* slot : {&src_places.slots[i], &src_places.slots[i ^ 1]})
        if (slot->layout == src_places.layout && slot->pos == pos && slot->size == name.size() &&
            std::memcmp(slot->name, name.data(), name.size()) == 0)
            return slot;
    return nullptr;
}

long n_slow(std::string_view name) {
    dbf::Area* a;
    const int p = src_pos(a, name);
    if (!p) return 0;
    const long value = static_cast<long>(a->field_num(p).to_int());
    // A name too long for a slot has none: the number is kept only with the name's own.
    SrcPlaces::Slot* slot = own_slot(name, p);
    if (slot && slot->len <= SrcPlaces::kRawMax) {
        std::memcpy(slot->raw, a->row() + slot->off, slot->len);
        slot->value = value;
        slot->numbered = true;
    }
    return value;
}

Date d_slow(std::string_view name) {
    dbf::Area* a;
    const int p = src_pos(a, name);
    if (!p) return Date();
    const Date date = a->field_date(p);
    // A name too long for a slot has none: the date is kept only with the name's own.
    SrcPlaces::Slot* slot = own_slot(name, p);
    if (slot && slot->date_field) {
        std::memcpy(slot->date_raw, a->row() + slot->off, 8);
        slot->date = date;
        slot->dated = true;
    }
    return date;
}

long n_site_fill(std::string_view name, SiteNumber& site) {
    // The place's field is known and only its bytes changed: the number is read again from them.
    if (const dbf::Workspace* w = ws_known; w && site.name == name.data() && site.layout == w->layout() &&
                                             site.pos && site.len <= SrcPlaces::kRawMax) {
        const dbf::Area* a = src_places.area;
        const long value = static_cast<long>(a->field_num(site.pos).to_int());
        std::memcpy(site.raw, a->row() + site.off, site.len);
        site.value = value;
        site.numbered = true;
        return value;
    }
    const long value = n_fast(name);
    if (const SrcPlaces::Slot* slot = src_slot(name)) {
        site.name = name.data();
        site.layout = slot->layout;
        site.pos = slot->pos;
        site.off = slot->off;
        site.len = slot->len;
        site.numbered = slot->numbered;
        std::memcpy(site.raw, slot->raw, sizeof site.raw);
        site.value = slot->value;
    }
    return value;
}

dbf::Area* book_again(std::string_view alias, BookPlaces::Slot& slot) {
    dbf::Area* a = ws().area(alias);
    if (alias.size() <= BookPlaces::kAliasMax) {
        slot.layout = ws().layout();
        slot.area = a;
        slot.size = static_cast<std::uint8_t>(alias.size());
        std::memcpy(slot.alias, alias.data(), alias.size());
    }
    return a;
}

}  // namespace detail

const std::string& cp(const char* utf8) {
    // Every caller passes a literal or an entry of a constant table, so a text's address names it for the
    // whole run; the nodes of the map never move, so a reference given out stays good.
    thread_local std::unordered_map<const char*, std::string> converted;
    auto [at, fresh] = converted.try_emplace(utf8);
    if (fresh) at->second = text::to_cp866(utf8);
    return at->second;
}

std::string shown(std::string_view name) {
    // A number field whose bytes are those last found to be its text as shown (that depends on the bytes
    // alone: the field's width and decimals hold for the layout).
    if (const detail::SrcPlaces::Slot* slot = detail::src_slot(name)) {
        const char* at = detail::src_places.area->row() + slot->off;
        if (slot->shown_same && dbf::same_short(slot->shown_raw, at, slot->len)) return std::string(at, slot->len);
    }
    dbf::Area* a;
    const int p = src_pos(a, name);
    if (!p) return std::string();
    const auto& fi = a->structure()[static_cast<std::size_t>(p - 1)];
    const std::string_view raw = a->bytes(p);
    if ((fi.type == 'N' || fi.type == 'F') && raw.size() == static_cast<std::size_t>(fi.len)) {
        if (raw.size() <= detail::SrcPlaces::kRawMax && is_str_text(raw, fi.dec)) {
            // Kept in the name's slot (a name too long for a slot has none).
            if (detail::SrcPlaces::Slot* slot = detail::own_slot(name, p)) {
                std::memcpy(slot->shown_raw, raw.data(), raw.size());
                slot->shown_same = true;
            }
            return std::string(raw);
        }
        return shown_number(raw, fi.dec);
    }
    const bool blank = raw.find_first_not_of(' ') == std::string_view::npos;
    if (fi.type == 'N' || fi.type == 'F')
        return !blank && !Num::parse(raw) ? std::string(raw) : str(a->field_num(p), fi.len, fi.dec);
    if (fi.type == 'D') {
        const Date d = a->field_date(p);
        return d.empty() && !blank ? std::string(raw) : d.dtoc();
    }
    return clean_text(a->field_text(p));
}

std::string shown_number(std::string_view raw, int dec) {
    if (is_str_text(raw, dec)) return std::string(raw);
    const int len = static_cast<int>(raw.size());
    if (raw.find_first_not_of(' ') == std::string_view::npos) return str(Num(), len, dec);
    const std::optional<Num> v = Num::parse(raw);
    return v ? str(*v, len, dec) : std::string(raw);
}

std::string bad_date(std::string_view name) {
    dbf::Area* a;
    const int p = src_pos(a, name);
    if (!p || a->structure()[static_cast<std::size_t>(p - 1)].type != 'D') return {};
    const std::string_view raw = a->bytes(p);
    if (raw.find_first_not_of(' ') == std::string_view::npos || !a->field_date(p).empty()) return {};
    return std::string(raw);
}

std::string bad_number(std::string_view name) {
    dbf::Area* a;
    const int p = src_pos(a, name);
    if (!p) return {};
    const char type = a->structure()[static_cast<std::size_t>(p - 1)].type;
    if (type != 'N' && type != 'F') return {};
    const std::string_view raw = a->bytes(p);
    if (raw.find_first_not_of(' ') == std::string_view::npos || Num::parse(raw)) return {};
    return std::string(raw);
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
