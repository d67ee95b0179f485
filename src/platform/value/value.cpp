/*
 * Reads, compares and prints a value held in a variant whose active alternative is also its type.
 * The other methods switch on that type and then use the typed accessors. Numbers become text
 * through str(), which display() calls, strzero() reworks and is_str_text() mirrors, so a change
 * to the layout or to the narrowing of decimals must be made in all of them, slow::str() included.
 */
#include "platform/value/value.hpp"

#include <cstring>

#include "platform/text/cp866.hpp"

namespace tarvel {

namespace {
const std::string kEmptyText;
const Number kZero{};
const ArrayPtr kNoArray;
}  // namespace

char Value::type_letter() const {
    // Indexed by the variant's alternative, so the letters must keep the order of v_ and of Type,
    // which type() casts from the same index.
    static const char k[] = {'U', 'L', 'N', 'C', 'D', 'A', 'B'};
    return k[v_.index()];
}

bool Value::logical() const {
    auto p = std::get_if<bool>(&v_);
    return p && *p;
}

Num Value::num() const {
    auto p = std::get_if<Number>(&v_);
    return p ? p->v : Num();
}

const Number& Value::number() const {
    auto p = std::get_if<Number>(&v_);
    return p ? *p : kZero;
}

const std::string& Value::text() const {
    auto p = std::get_if<std::string>(&v_);
    return p ? *p : kEmptyText;
}

Date Value::date() const {
    auto p = std::get_if<Date>(&v_);
    return p ? *p : Date();
}

const ArrayPtr& Value::arr() const {
    auto p = std::get_if<ArrayPtr>(&v_);
    return p ? *p : kNoArray;
}

Value Value::call(std::span<Value> args) const {
    auto p = std::get_if<BlockPtr>(&v_);
    if (!p || !*p) return Value();
    return (**p)(args);
}

bool Value::empty() const {
    switch (type()) {
        case Type::Nil: return true;
        case Type::Logical: return !logical();
        case Type::Number: return num().is_zero();
        case Type::Text: {
            for (char c : text())
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            return true;
        }
        case Type::Date: return date().empty();
        case Type::Array: return !arr() || arr()->empty();
        case Type::Block: return false;
    }
    return true;
}

Value Value::at(std::size_t i) const {
    const auto& a = arr();
    if (!a || i < 1 || i > a->size()) return Value();
    return (*a)[i - 1];
}

// Writes through the shared pointer, so the change shows in every Value that holds the same array;
// that is also why the const reference from arr() is enough.
void Value::set(std::size_t i, Value v) {
    const auto& a = arr();
    if (!a || i < 1 || i > a->size()) return;
    (*a)[i - 1] = std::move(v);
}

std::size_t Value::len() const {
    if (is_text()) return text().size();
    if (is_array()) return arr() ? arr()->size() : 0;
    return 0;
}

bool Value::equals(const Value& o) const {
    if (type() != o.type()) return false;
    if (is_text()) return text::equal(text(), o.text());
    return compare(o) == 0;
}

// Differs from equals() for texts, compared here byte for byte, and for blocks, which must be the
// same object, while compare() gives 0 for two blocks whatever they hold. Arrays match by identity
// in both.
bool Value::exact_equals(const Value& o) const {
    if (type() != o.type()) return false;
    if (is_text()) return text() == o.text();
    if (is_array()) return arr() == o.arr();
    if (is_block()) return std::get<BlockPtr>(v_) == std::get<BlockPtr>(o.v_);
    return compare(o) == 0;
}

int Value::compare(const Value& o) const {
    if (type() != o.type()) return type() < o.type() ? -1 : 1;
    switch (type()) {
        case Type::Nil: return 0;
        case Type::Logical: return static_cast<int>(logical()) - static_cast<int>(o.logical());
        case Type::Number: {
            auto c = num() <=> o.num();
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case Type::Text: return text::compare(text(), o.text());
        case Type::Date: {
            auto c = date() <=> o.date();
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        // Ordered by address, not by content: two separate arrays with equal elements differ, and
        // their order can change from run to run.
        case Type::Array: return arr() == o.arr() ? 0 : (arr() < o.arr() ? -1 : 1);
        case Type::Block: return 0;
    }
    return 0;
}

std::string Value::display() const {
    switch (type()) {
        case Type::Nil: return "NIL";
        case Type::Logical: return logical() ? ".T." : ".F.";
        case Type::Number: return str(number());
        case Type::Text: return text();
        case Type::Date: return date().dtoc();
        case Type::Array: return "{...}";
        case Type::Block: return "{||...}";
    }
    return {};
}

std::string str(const Number& n) {
    if (n.width > 0) return str(n.v, n.width, n.dec);
    // A computed number gets 10 places plus the point and decimals: 2.5 with dec 2 becomes "2.50"
    // padded to 13. A longer text is returned whole, without asterisks.
    int width = 10;
    std::string t = n.v.to_text(n.dec);
    if (n.dec > 0) width += n.dec + 1;
    if (static_cast<int>(t.size()) > width) return t;
    return text::padl(t, static_cast<std::size_t>(width));
}

std::string str(Num n, int width, int dec) {
    if (width <= 0) return {};
    if (dec < 0) dec = 0;
    // Keeps room for a digit and the point: width 5 with dec 4 narrows to 3, width 2 with dec 1 to
    // 0. is_str_text() rejects such pairs by the same test.
    if (dec > 0 && dec >= width - 1) dec = width > 2 ? width - 2 : 0;
    // The buffer's last kWidest bytes are blanked (a fixed size: a few stores), the text is written
    // right-aligned over them, and the last `width` become the result in one copy.
    constexpr std::size_t kWidest = 64;
    const auto w = static_cast<std::size_t>(width);
    if (w > kWidest) return slow::str(n, width, dec);
    char buf[kWidest + Num::kTextMax];
    char* const end = buf + sizeof buf;
    std::memset(end - kWidest, ' ', kWidest);
    const char* p = n.to_chars_back(dec, end);
    // 12345 in width 4 gives "****"; without this check the copy would drop the leading digit and
    // show 2345.
    if (static_cast<std::size_t>(end - p) > w) return std::string(w, '*');
    return std::string(end - w, w);
}

std::string slow::str(Num n, int width, int dec) {
    if (width <= 0) return {};
    if (dec < 0) dec = 0;
    if (dec > 0 && dec >= width - 1) dec = width > 2 ? width - 2 : 0;
    char t[Num::kTextMax];
    const std::size_t len = slow::to_chars(n, dec, t);
    const auto w = static_cast<std::size_t>(width);
    if (len > w) return std::string(w, '*');
    std::string s(w, ' ');
    std::memcpy(s.data() + (w - len), t, len);
    return s;
}

std::string strzero(Num n, int width, int dec) {
    std::string s = str(n, width, dec);
    if (!s.empty() && s[0] == '*') return s;
    bool neg = s.find('-') != std::string::npos;
    // -5 in width 4 arrives as "  -5", turns into "0005" and then gets its sign back in front as
    // "-005".
    for (auto& c : s) {
        if (c == ' ' || c == '-') c = '0';
        else break;
    }
    if (neg) s[0] = '-';
    return s;
}

bool is_str_text(std::string_view raw, int dec) {
    const std::size_t w = raw.size();
    if (dec < 0 || dec > 12 || (dec > 0 && static_cast<std::size_t>(dec) + 1 >= w)) return false;
    std::size_t i = 0;
    while (i < w && raw[i] == ' ') ++i;
    const bool minus = i < w && raw[i] == '-';
    if (minus) ++i;
    // Index of the point, or the end when there are no decimals: "  12.50" has width 7 and dec 2,
    // so the point must sit at 4.
    const std::size_t whole_end = dec > 0 ? w - static_cast<std::size_t>(dec) - 1 : w;
    if (i >= whole_end || whole_end - i + static_cast<std::size_t>(dec) > 18) return false;
    if (raw[i] == '0' && whole_end - i > 1) return false;
    bool nonzero = false;
    for (std::size_t k = i; k < w; ++k) {
        if (k == whole_end) {
            if (raw[k] != '.') return false;
            continue;
        }
        if (raw[k] < '0' || raw[k] > '9') return false;
        nonzero = nonzero || raw[k] != '0';
    }
    // Zero has no sign in a Num, so "-0.00" could not come back from str() with its minus.
    return nonzero || !minus;
}

}  // namespace tarvel
