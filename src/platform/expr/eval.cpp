// Evaluation of a compiled expression.
//
// Decimals of computed numbers (what STR() without a width shows after the point):
//   a literal carries the digits written after its point ("1.50": 2);
//   + - and % give the larger of the two operands' decimals, * their sum (at most 12);
//   / gives 0 when neither operand carries decimals and the quotient is whole, else 2;
//   unary minus and ABS keep the operand's, MIN and MAX return the chosen operand itself;
//   INT, LEN, AT, YEAR, MONTH, DAY, RECNO and date - date give 0; ROUND gives the places asked (0 when
//   negative); VAL the digits after the point in the text.
// The value itself always keeps its 12 decimals; only what is shown follows these rules. Division and
// % by zero give 0 without an error.
//
// Run-time errors go through the error channel with subsystem "BASE" and a default allowed:
//   EG_DATATYPE  operands of an operator of the wrong or different types;
//   EG_ARG       a function argument of the wrong type, or a length beyond the text limit;
//   EG_NOVAR     a name that is neither a field nor a variable;
//   EG_NOALIAS   an alias that names no open area.
// When the handler lets the error take its default, the whole expression gives nil.
#include <algorithm>
#include <string>

#include "platform/expr/expr_impl.hpp"
#include "platform/sys/error.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::expr {

namespace {

// The longest text that SPACE, REPLICATE, the PAD functions and STR may build.
constexpr long long kMaxText = 65535;

// Unwinds an evaluation whose error took its default.
struct Abort {};

Value numv(Num v, int dec) { return Value(Number{v, 0, dec}); }

class Runner {
public:
    Runner(const Expr::Impl& impl, FieldSource* fields, const Vars& vars)
        : impl_(impl), nodes_(impl.nodes.data()), fs_(fields), vars_(vars) {}

    Value eval(std::int32_t i) const;

private:
    [[noreturn]] void fail(int gen, std::string_view what, const std::string& operation) const {
        sys::RtError e;
        e.gen = gen;
        e.severity = 2;
        e.subsystem = "BASE";
        e.description = std::string(what) + std::string(" в выражении '"_cp) + impl_.source + "'";
        e.operation = operation;
        e.can_default = true;
        sys::raise(e);  // Quit leaves by its own exception
        throw Abort{};
    }
    [[noreturn]] void bad_arg(const Node& n) const { fail(sys::EG_ARG, "Ошибка аргумента"_cp, n.name); }
    [[noreturn]] void mismatch(const Node& n) const { fail(sys::EG_DATATYPE, "Несовпадение типов"_cp, n.name); }

    // Where the node's field is in the current source; resolved again only when the source or its
    // generation changed.
    const FieldRef& where(const Node& n, std::string_view alias) const {
        std::uint64_t g = fs_->generation();
        if (n.src != fs_ || n.gen != g) {
            n.ref = fs_->resolve(alias, n.name);
            n.src = fs_;
            n.gen = g;
        }
        return n.ref;
    }

    Value text_arg(const Node& n, int a) const {
        Value v = eval(n.arg[a]);
        if (!v.is_text()) bad_arg(n);
        return v;
    }
    Value num_arg(const Node& n, int a) const {
        Value v = eval(n.arg[a]);
        if (!v.is_number()) bad_arg(n);
        return v;
    }
    Date date_arg(const Node& n, int a) const {
        Value v = eval(n.arg[a]);
        if (!v.is_date()) bad_arg(n);
        return v.date();
    }
    long long int_arg(const Node& n, int a) const { return num_arg(n, a).num().to_int(); }
    // A length or a count: below 0 counts as 0, beyond the text limit is an argument error.
    std::size_t count_arg(const Node& n, int a) const {
        long long k = int_arg(n, a);
        if (k > kMaxText) bad_arg(n);
        return k < 0 ? 0 : static_cast<std::size_t>(k);
    }
    // Decimals asked of STR and STRZERO.
    int dec_arg(const Node& n, int a) const {
        if (n.nargs <= a) return 0;
        return static_cast<int>(std::clamp<long long>(int_arg(n, a), 0, Num::kScale));
    }
    bool logical(const Node& n, std::int32_t i) const {
        Value v = eval(i);
        if (!v.is_logical()) mismatch(n);
        return v.logical();
    }

    Value name(const Node& n) const;
    Value arith(const Node& n) const;
    Value compare(const Node& n) const;
    Value call(const Node& n) const;
    Value pad(const Node& n) const;

    const Expr::Impl& impl_;
    const Node* nodes_;
    FieldSource* fs_;
    const Vars& vars_;
};

Value Runner::eval(std::int32_t i) const {
    const Node& n = nodes_[i];
    switch (n.op) {
        case Op::Const: return n.value;
        case Op::Name:
        case Op::FieldOnly:
        case Op::AliasField:
        case Op::MemVar: return name(n);
        case Op::Neg: {
            Value v = eval(n.arg[0]);
            if (!v.is_number()) mismatch(n);
            return numv(-v.num(), v.number().dec);
        }
        case Op::Pos: {
            Value v = eval(n.arg[0]);
            if (!v.is_number()) mismatch(n);
            return v;
        }
        case Op::Not: return Value(!logical(n, n.arg[0]));
        case Op::And: return Value(logical(n, n.arg[0]) && logical(n, n.arg[1]));
        case Op::Or: return Value(logical(n, n.arg[0]) || logical(n, n.arg[1]));
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod: return arith(n);
        case Op::Eq:
        case Op::ExactEq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::Contains: return compare(n);
        default: return call(n);
    }
}

Value Runner::name(const Node& n) const {
    switch (n.op) {
        case Op::Name:
            if (fs_) {
                const FieldRef& r = where(n, {});
                if (r.area >= 0 && r.field >= 0) return fs_->read(r);
            }
            if (const Value* v = vars_.find(n.name)) return *v;
            fail(sys::EG_NOVAR, "Неизвестная переменная"_cp, n.name);
        case Op::MemVar:
            if (const Value* v = vars_.find(n.name)) return *v;
            fail(sys::EG_NOVAR, "Неизвестная переменная"_cp, n.name);
        default: {  // FIELD->NAME and ALIAS->NAME
            std::string shown = (n.op == Op::FieldOnly ? std::string("FIELD") : n.alias) + "->" + n.name;
            if (!fs_) fail(sys::EG_NOALIAS, "Неизвестный псевдоним"_cp, shown);
            const FieldRef& r = where(n, n.alias);
            if (r.area < 0) fail(sys::EG_NOALIAS, "Неизвестный псевдоним"_cp, shown);
            if (r.field < 0) fail(sys::EG_NOVAR, "Неизвестное поле"_cp, shown);
            return fs_->read(r);
        }
    }
}

Value Runner::arith(const Node& n) const {
    Value l = eval(n.arg[0]);
    Value r = eval(n.arg[1]);
    if (l.is_number() && r.is_number()) {
        const Number& a = l.number();
        const Number& b = r.number();
        switch (n.op) {
            case Op::Add: return numv(a.v + b.v, std::max(a.dec, b.dec));
            case Op::Sub: return numv(a.v - b.v, std::max(a.dec, b.dec));
            case Op::Mul: return numv(a.v * b.v, std::min(a.dec + b.dec, Num::kScale));
            case Op::Div: {
                Num q = a.v / b.v;
                bool whole = a.dec == 0 && b.dec == 0 && q.trunc() == q;
                return numv(q, whole ? 0 : 2);
            }
            default: return numv(a.v.mod(b.v), std::max(a.dec, b.dec));
        }
    }
    if (l.is_text() && r.is_text()) {
        const std::string& a = l.text();
        const std::string& b = r.text();
        if (n.op == Op::Add) {
            std::string s;
            s.reserve(a.size() + b.size());
            s.append(a).append(b);
            return Value(std::move(s));
        }
        if (n.op == Op::Sub) {  // the left's trailing blanks move to the end
            std::size_t kept = a.size();
            while (kept > 0 && a[kept - 1] == ' ') --kept;
            std::string s;
            s.reserve(a.size() + b.size());
            s.append(a, 0, kept).append(b).append(a.size() - kept, ' ');
            return Value(std::move(s));
        }
    }
    if (l.is_date() && r.is_number() && (n.op == Op::Add || n.op == Op::Sub)) {
        long days = static_cast<long>(r.num().to_int());
        return Value(n.op == Op::Add ? l.date() + days : l.date() - days);
    }
    if (l.is_number() && r.is_date() && n.op == Op::Add)
        return Value(r.date() + static_cast<long>(l.num().to_int()));
    if (l.is_date() && r.is_date() && n.op == Op::Sub) return numv(Num(l.date() - r.date()), 0);
    mismatch(n);
}

// Texts compare non-exactly (over the right-hand length when the left is longer) except for ==.
// Nil may be tested for equality with anything; any other mix of types is a type mismatch.
Value Runner::compare(const Node& n) const {
    Value l = eval(n.arg[0]);
    Value r = eval(n.arg[1]);
    if (n.op == Op::Contains) {
        if (!l.is_text() || !r.is_text()) mismatch(n);
        return Value(!l.text().empty() && r.text().find(l.text()) != std::string::npos);
    }
    bool equality = n.op == Op::Eq || n.op == Op::ExactEq || n.op == Op::Ne;
    if (l.is_nil() || r.is_nil()) {
        if (!equality) mismatch(n);
        bool same = l.is_nil() && r.is_nil();
        return Value(n.op == Op::Ne ? !same : same);
    }
    if (l.type() != r.type()) mismatch(n);
    switch (l.type()) {
        case Type::Logical:
        case Type::Number:
        case Type::Text:
        case Type::Date: break;
        default: mismatch(n);
    }
    switch (n.op) {
        case Op::Eq: return Value(l.equals(r));
        case Op::ExactEq: return Value(l.exact_equals(r));
        case Op::Ne: return Value(!l.equals(r));
        case Op::Lt: return Value(l.compare(r) < 0);
        case Op::Le: return Value(l.compare(r) <= 0);
        case Op::Gt: return Value(l.compare(r) > 0);
        default: return Value(l.compare(r) >= 0);
    }
}

Value Runner::pad(const Node& n) const {
    Value x = eval(n.arg[0]);
    std::string s;
    if (x.is_text()) s = x.text();
    else if (x.is_number()) s = text::alltrim(str(x.number()));
    else if (x.is_date()) s = x.date().dtoc();
    else bad_arg(n);
    std::size_t width = count_arg(n, 1);
    char fill = ' ';
    if (n.nargs > 2) {
        Value f = text_arg(n, 2);
        if (!f.text().empty()) fill = f.text()[0];
    }
    if (s.size() >= width) return Value(s.substr(0, width));  // too long: the leftmost characters
    std::size_t gap = width - s.size();
    std::size_t before = n.op == Op::Padl ? gap : n.op == Op::Padc ? gap / 2 : 0;
    std::string out(before, fill);
    out.append(s).append(gap - before, fill);
    return Value(std::move(out));
}

Value Runner::call(const Node& n) const {
    switch (n.op) {
        case Op::Iif: {
            Value c = eval(n.arg[0]);
            if (!c.is_logical()) bad_arg(n);
            return eval(c.logical() ? n.arg[1] : n.arg[2]);
        }
        case Op::Str: {
            Value v = num_arg(n, 0);
            if (n.nargs == 1) return Value(str(v.number()));
            std::size_t width = count_arg(n, 1);
            return Value(str(v.num(), static_cast<int>(width), dec_arg(n, 2)));
        }
        case Op::StrZero: {
            Value v = num_arg(n, 0);
            if (n.nargs == 1) {
                // The width and decimals that STR() without a width would take.
                std::size_t width = str(v.number()).size();
                return Value(strzero(v.num(), static_cast<int>(width), v.number().dec));
            }
            std::size_t width = count_arg(n, 1);
            return Value(strzero(v.num(), static_cast<int>(width), dec_arg(n, 2)));
        }
        case Op::Val: {
            int dec = 0;
            Num v = Num::val(text_arg(n, 0).text(), &dec);
            return numv(v, dec);
        }
        case Op::Dtos: return Value(date_arg(n, 0).dtos());
        case Op::Dtoc: return Value(date_arg(n, 0).dtoc());
        case Op::Ctod: return Value(Date::from_text(text_arg(n, 0).text()));
        case Op::Stod: return Value(Date::from_dtos(text_arg(n, 0).text()));
        case Op::Upper: return Value(text::upper(text_arg(n, 0).text()));
        case Op::Lower: return Value(text::lower(text_arg(n, 0).text()));
        case Op::Left: {
            Value s = text_arg(n, 0);
            std::size_t k = count_arg(n, 1);
            return Value(s.text().substr(0, k));
        }
        case Op::Right: {
            Value s = text_arg(n, 0);
            std::size_t k = std::min(count_arg(n, 1), s.text().size());
            return Value(s.text().substr(s.text().size() - k));
        }
        case Op::Substr: {
            // 1-based start; a negative start counts from the end; a start before the text begins at 1.
            Value s = text_arg(n, 0);
            const auto size = static_cast<long long>(s.text().size());
            long long start = int_arg(n, 1);
            if (start < 0) start = size + start + 1;
            if (start < 1) start = 1;
            if (start > size) return Value(std::string());
            long long len = n.nargs > 2 ? int_arg(n, 2) : size;
            if (len <= 0) return Value(std::string());
            return Value(s.text().substr(static_cast<std::size_t>(start - 1),
                                         static_cast<std::size_t>(std::min(len, size - start + 1))));
        }
        case Op::Rtrim: return Value(text::rtrim(text_arg(n, 0).text()));
        case Op::Ltrim: return Value(text::ltrim(text_arg(n, 0).text()));
        case Op::Alltrim: return Value(text::alltrim(text_arg(n, 0).text()));
        case Op::Padr:
        case Op::Padl:
        case Op::Padc: return pad(n);
        case Op::Len: return Value(static_cast<long long>(text_arg(n, 0).text().size()));
        case Op::Empty: return Value(eval(n.arg[0]).empty());
        case Op::Year: return Value(date_arg(n, 0).year());
        case Op::Month: return Value(date_arg(n, 0).month());
        case Op::Day: return Value(date_arg(n, 0).day());
        case Op::Today: return Value(Date::today());
        case Op::Int: return numv(num_arg(n, 0).num().trunc(), 0);
        case Op::Round: {
            Num v = num_arg(n, 0).num();
            long long places = std::clamp<long long>(int_arg(n, 1), -40, 40);
            return numv(v.round(static_cast<int>(places)), static_cast<int>(std::clamp<long long>(places, 0, Num::kScale)));
        }
        case Op::Abs: {
            Value v = num_arg(n, 0);
            return numv(v.num().abs(), v.number().dec);
        }
        case Op::Min:
        case Op::Max: {
            Value a = eval(n.arg[0]);
            Value b = eval(n.arg[1]);
            if (a.type() != b.type() || !(a.is_number() || a.is_date())) bad_arg(n);
            bool first = n.op == Op::Min ? a.compare(b) <= 0 : a.compare(b) >= 0;
            return first ? a : b;
        }
        case Op::Space: return Value(std::string(count_arg(n, 0), ' '));
        case Op::Replicate: {
            Value s = text_arg(n, 0);
            std::size_t k = count_arg(n, 1);
            if (!s.text().empty() && k > static_cast<std::size_t>(kMaxText) / s.text().size()) bad_arg(n);
            std::string out;
            out.reserve(s.text().size() * k);
            for (std::size_t i = 0; i < k; ++i) out.append(s.text());
            return Value(std::move(out));
        }
        case Op::At: {
            Value needle = text_arg(n, 0);
            Value hay = text_arg(n, 1);
            if (needle.text().empty()) return Value(0);
            std::size_t p = hay.text().find(needle.text());
            return Value(p == std::string::npos ? 0LL : static_cast<long long>(p + 1));
        }
        case Op::Deleted: return Value(fs_ ? fs_->deleted() : false);
        case Op::Recno: return Value(fs_ ? fs_->recno() : 0L);
        default: return Value();  // every operator is handled above
    }
}

}  // namespace

Value run(const Expr::Impl& impl, FieldSource* fields, const Vars& vars) {
    if (impl.root < 0) return Value();
    try {
        return Runner(impl, fields, vars).eval(impl.root);
    } catch (const Abort&) {
        return Value();
    }
}

}  // namespace tarvel::expr
