/*
 * Turns the packed texts of a statement record into items, pairs and tag values, and writes the
 * tidied list fields back to the record with a log line for each change. FSTR2MAS and FSTR2MAS3
 * clean the text first and split it afterwards, because a stray separator would otherwise come out
 * as an empty item. They read and write whichever row is current, so the work area must already
 * stand on the record meant; a record number passed in is not used to move there. The remaining
 * parsers work on the text they are given and change nothing.
 */
#include "intake/controls/lists.hpp"

#include <algorithm>

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

namespace {

// Every non-overlapping occurrence of `from` replaced by `to`, in one pass from the left.
std::string replaced(std::string_view s, std::string_view from, std::string_view to) {
    // `from` must not be empty, or the index would stop advancing. Text already written is not
    // scanned again, so with "~~" to "~" the text "~~~" becomes "~~".
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, from.size()) == from) out += to, i += from.size();
        else out += s[i++];
    }
    return out;
}

std::string no_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// A leading "_" dropped, or else a trailing one.
std::string edges(std::string s) {
    if (!s.empty() && s.front() == '_') s.erase(0, 1);
    else if (!s.empty() && s.back() == '_') s.pop_back();
    return s;
}

// An empty text gives no items, not one empty item. Neighbouring separators do give empty items:
// "A__B" becomes "A", "", "B".
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::size_t from = 0;
    for (std::size_t p; (p = s.find('_', from)) != std::string_view::npos; from = p + 1)
        out.emplace_back(s.substr(from, p - from));
    out.emplace_back(s.substr(from));
    return out;
}

// Keeps the first of equal items and the order of the rest. Items are compared whole, so "A~1" and
// "A~2" both stay.
std::vector<std::string> unique(std::vector<std::string> items) {
    std::vector<std::string> out;
    for (auto& i : items)
        if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(std::move(i));
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "_" : "") + items[i];
    return out;
}

// "Корректировка записи #N[ GUID1], относящейся к ..." for a record given by number.
void record_line(Reception& r, long recno, const char* tail) {
    std::string line = "Корректировка записи #"_cp + std::to_string(recno);
    if (from(r, "202010"_ym)) line += " " + t("GUID1");
    add_edit(r, line + text::to_cp866(tail));
}

void field_line(Reception& r, std::string_view field, const std::string& was, const std::string& now) {
    add_edit(r, "Корректировка поля "_cp + std::string(field) + " ('" + was + "' -> '" + now + "')");
}

}  // namespace

std::vector<std::string> FSTR2MAS(Reception& r, std::string_view field, bool keep_duplicates, long recno) {
    const std::string was = t(field);
    // For example "A01 _A02__A01" becomes "A01_A02_A01" here; dropping the duplicate below then
    // leaves "A01_A02", which is stored and logged once.
    std::string now = edges(replaced(no_blanks(was), "__", "_"));
    std::vector<std::string> items = split(now);
    if (!keep_duplicates) {
        auto kept = unique(items);
        // The text is rebuilt only when an item was dropped; otherwise joining the items would
        // just give `now` back.
        if (kept.size() != items.size()) items = std::move(kept), now = joined(items);
    }
    if (now != was) {
        put(field, Value(now));
        if (recno) record_line(r, recno, ", относящейся к данному случаю лечения)");
        field_line(r, field, was, now);
    }
    return items;
}

// Unlike FSTR2MAS this trims only the two ends: inner blanks stay within the items, and a doubled
// "_" gives an empty item.
std::vector<std::string> FSTR2MAS2(std::string_view s, bool keep_duplicates) {
    auto items = split(text::alltrim(s));
    return keep_duplicates ? items : unique(std::move(items));
}

std::vector<Item> FSTR2MAS3(Reception& r, std::string_view list, long recno, ServiceList kind) {
    // The added "_" lets a count of 1 on the last item match "~1_" too, while "~10" is left alone.
    // "A01~1_B02~2" becomes "A01_B02~2" and gives {A01, 1} and {B02, 2}. An empty list becomes
    // "_", which `edges` removes again, so it gives no items and is not written.
    std::string now = no_blanks(list) + "_";
    now = replaced(now, "~1_", "_");
    now = replaced(now, "__", "_");
    now = replaced(now, "~~", "~");
    now = edges(now);
    // Tested after the counts of 1 are gone, so "A~1_A~1" is a list without counts and both of its
    // items are returned.
    const bool counted = now.find('~') != std::string::npos;
    std::vector<Item> out;
    for (const std::string& s : split(now)) {
        const auto tilde = s.find('~');
        Item it{s.substr(0, tilde), tilde == std::string::npos ? "1" : s.substr(tilde + 1)};
        auto first = std::find_if(out.begin(), out.end(), [&](const Item& o) { return o.code == it.code; });
        // A repeat is skipped in the result only; `now` is not rebuilt, so the text written back
        // below still holds it.
        if (counted && first != out.end()) {
            if (recno == -1)
                err(r, kind == ServiceList::medus_id ? 230 : 1398,
                    "дубль услуги <"_cp + first->code + "~" + first->count + ">, <" + s + ">" + " (");
            continue;
        }
        out.push_back(std::move(it));
    }
    if (now != list) {
        if (kind == ServiceList::medus_id) {
            // Takes the full list, before EDMEDUS_ID cuts it to the width of the field.
            if (recno == -1) r.record.CMEDUS_IDSRC = now;
            EDMEDUS_ID(r, now, recno);
        } else {
            // Compared with the field itself and not with `list`, so a field that already holds
            // the tidied text is neither rewritten nor logged.
            const std::string was = t("VID_VME");
            if (was != now) {
                put("VID_VME", Value(now));
                field_line(r, "VID_VME", was, now);
            }
        }
    }
    return out;
}

void EDMEDUS_ID(Reception& r, std::string_view list, long recno) {
    dbf::Area* a = src();
    const int p = a ? a->field_pos("MEDUS_ID") : 0;
    if (!p) return;
    // The list is cut to the field's width before comparing. Without the cut, a list longer than
    // the field would differ from the stored text on each call and be logged again. `field_pos`
    // counts from 1, hence the step down for the index.
    const std::size_t width = a->structure()[static_cast<std::size_t>(p - 1)].len;
    const std::string was = t("MEDUS_ID"), now = text::alltrim(list.substr(0, std::min(width, list.size())));
    if (was == now) return;
    if (recno > 0) record_line(r, recno, ", относящейся к данной госпитализации)");
    field_line(r, "MEDUS_ID", was, now);
    put("MEDUS_ID", Value(now));
}

// Duplicates are dropped by whole text before the split at "~", so "A_A~1" still gives {A, 1}
// twice. The first "~" divides: "A~2~3" has the value "2~3".
std::vector<Item> FSTR2MAS4(std::string_view s, bool keep_duplicates) {
    std::vector<Item> out;
    for (const std::string& i : FSTR2MAS2(s, keep_duplicates)) {
        const auto tilde = i.find('~');
        out.push_back({i.substr(0, tilde), tilde == std::string::npos ? "1" : i.substr(tilde + 1)});
    }
    return out;
}

Items fragment_items(std::string_view text, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
    Items out;
    // Equal counts alone do not prove pairing. In "<A><A>x</A></A>" both counts are 2, but the
    // first item runs to the first closing tag, only one item is read, and the check after the
    // loop clears the flag. Items already read are returned even then.
    const std::size_t opened = occurrences(text, open);
    out.well_formed = opened != 0 && opened == occurrences(text, close);
    std::size_t from = 0;
    while (true) {
        const auto a = text.find(open, from);
        if (a == std::string_view::npos) break;
        const auto b = text.find(close, a + open.size());
        if (b == std::string_view::npos) break;
        out.items.emplace_back(text.substr(a + open.size(), b - a - open.size()));
        from = b + close.size();
    }
    // An opening tag without a closing one after it leaves an item unread.
    if (out.items.size() != opened ||
        std::any_of(out.items.begin(), out.items.end(), [](const std::string& i) { return i.empty(); }))
        out.well_formed = false;
    return out;
}

// Both tags are sought from the start of the text, so a closing tag standing before the opening
// one gives "". The last test also keeps the length from going below zero.
std::string FVALTAG(std::string_view s, std::string_view open, std::string_view close) {
    const auto a = s.find(open), b = s.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b < a + open.size()) return {};
    return std::string(s.substr(a + open.size(), b - a - open.size()));
}

Param FVALPARAM(std::string_view tags, std::string_view name, char close) {
    const std::string all = text::rtrim(std::string(tags));
    std::size_t from = 0;
    while (from < all.size()) {
        const auto end = all.find(close, from);
        const std::string_view token =
            std::string_view(all).substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Finding the name is only a quick filter; the exact comparisons below decide. In
        // "{AGE=0-17}{DRUG_MODE}" the token "{AGE=0-17" is divided at its first "=", so "{AGE"
        // gives "0-17", and a value may itself contain "=".
        if (token.find(name) != std::string_view::npos) {
            const auto eq = token.find('=');
            if (eq != std::string_view::npos && token.substr(0, eq) == name)
                return {Param::valued, std::string(token.substr(eq + 1))};
            if (token == name) return {Param::bare, {}};
        }
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return {};
}

std::optional<std::string> valued_tag(std::string_view tags, std::string_view name) {
    // FVALPARAM compares the name with the text before "=", so a name that kept its own "=" could
    // not match a tag with a value.
    if (!name.empty() && name.back() == '=') name.remove_suffix(1);
    Param p = FVALPARAM(tags, name);
    if (p.kind != Param::valued) return std::nullopt;
    return std::move(p.text);
}

// An empty value and a missing tag both give "" here; callers that must tell them apart need
// `valued_tag`.
std::string tag_value(std::string_view tags, std::string_view name) { return valued_tag(tags, name).value_or(""); }

std::vector<std::pair<Value, Value>> FFILLMAS(std::string_view s, std::string_view kind) {
    std::vector<std::pair<Value, Value>> out;
    if (s.empty()) return out;
    const bool numbers = kind == "N";
    auto value = [&](std::string_view v) { return numbers ? Value(Num::val(v)) : Value(std::string(v)); };
    std::size_t from = 0;
    while (true) {
        const auto comma = s.find(',', from);
        const std::string_view part = s.substr(from, comma == std::string_view::npos ? s.npos : comma - from);
        // "1-5,7" gives {1, 5} and {7, 7}. The first dash divides, so a lower bound cannot contain
        // one, and an empty part, as after a trailing comma, still adds a pair.
        const auto dash = part.find('-');
        if (dash == std::string_view::npos) out.emplace_back(value(part), value(part));
        else out.emplace_back(value(part.substr(0, dash)), value(part.substr(dash + 1)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return out;
}

std::string FNUM2STR(Num n) {
    if (n.is_zero()) return "0";
    std::string s = text::alltrim(n.to_text(Num::kScale));
    // Zeros are stripped only after a decimal point, so "10" stays whole while "1.2500" becomes
    // "1.25". The point stops the loop, so the text cannot run empty.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

}  // namespace tarvel::intake::controls
