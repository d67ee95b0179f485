// The one dynamic value of the run-time: nil, logical, number, text, date, array or callback.
//
// Table fields, expressions held as text, the array files and the slot records that the screens and the
// reception pass around all use it. Arrays and callbacks are shared by reference, as the run-time does.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/value/date.hpp"
#include "platform/value/number.hpp"

namespace tarvel {

class Value;
using Array = std::vector<Value>;
using ArrayPtr = std::shared_ptr<Array>;
using BlockFn = std::function<Value(std::span<Value>)>;
using BlockPtr = std::shared_ptr<const BlockFn>;

// A number together with how it is shown: a field's width and decimals, or for a computed number no
// width (0) and the decimals it carries.
struct Number {
    Num v;
    int width = 0;
    int dec = 0;
};

enum class Type { Nil, Logical, Number, Text, Date, Array, Block };

class Value {
public:
    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int n) : v_(Number{Num(n), 0, 0}) {}
    Value(long n) : v_(Number{Num(n), 0, 0}) {}
    Value(long long n) : v_(Number{Num(n), 0, 0}) {}
    Value(Num n, int dec = 0) : v_(Number{n, 0, dec}) {}
    Value(Number n) : v_(n) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Date d) : v_(d) {}
    Value(ArrayPtr a) : v_(std::move(a)) {}
    Value(BlockPtr b) : v_(std::move(b)) {}

    static Value array(Array items = {}) { return Value(std::make_shared<Array>(std::move(items))); }
    static Value block(BlockFn fn) { return Value(std::make_shared<const BlockFn>(std::move(fn))); }
    static Value field_number(Num n, int width, int dec) { return Value(Number{n, width, dec}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_nil() const { return type() == Type::Nil; }
    bool is_logical() const { return type() == Type::Logical; }
    bool is_number() const { return type() == Type::Number; }
    bool is_text() const { return type() == Type::Text; }
    bool is_date() const { return type() == Type::Date; }
    bool is_array() const { return type() == Type::Array; }
    bool is_block() const { return type() == Type::Block; }
    // The run-time's one-letter type: "U", "L", "N", "C", "D", "A", "B".
    char type_letter() const;

    // Accessors of the typed content; a value of another type gives the empty value of the asked type.
    bool logical() const;
    Num num() const;
    const Number& number() const;
    const std::string& text() const;
    Date date() const;
    const ArrayPtr& arr() const;
    Value call(std::span<Value> args = {}) const;

    // The run-time's EMPTY(): nil, false, 0, blanks, the empty date, an empty array.
    bool empty() const;

    // Array slot access, 1-based as in the run-time; out of range gives nil (get) or grows nothing (set).
    Value at(std::size_t i) const;
    void set(std::size_t i, Value v);
    std::size_t len() const;  // text length, array size, 0 otherwise

    // Equality of the run-time's "=" (non-exact for texts) and "==" (exact).
    bool equals(const Value& o) const;
    bool exact_equals(const Value& o) const;
    // Ordering of two values of one type: <0, 0, >0. Texts compare non-exactly; other types as numbers,
    // dates or false < true. Values of different types compare by type.
    int compare(const Value& o) const;

    // The text shown for a value in messages and in "?" output (numbers in their width, dates dd.mm.yyyy,
    // logicals ".T."/".F.", nil "NIL").
    std::string display() const;

private:
    std::variant<std::monostate, bool, Number, std::string, Date, ArrayPtr, BlockPtr> v_;
};

// STR() of a number: without a width a field number keeps its width and decimals and a computed number
// takes width 10; with a width it is right-aligned in it (decimals default 0); a number that does not fit
// gives asterisks over the width.
std::string str(const Number& n);
std::string str(Num n, int width, int dec = 0);
// Whether a number field's bytes (its width, `dec` decimals) are the very text that str() makes of the
// number they hold: blanks, a minus for a number below zero, the whole part without leading zeros ("0" for
// none), then the point and `dec` digits. False for decimals that str() narrows for the width and for more
// than 18 digits (str() itself decides those).
bool is_str_text(std::string_view raw, int dec);
// STRZERO(): as STR with a width, leading blanks as zeros (after a minus sign).
std::string strzero(Num n, int width, int dec = 0);

namespace slow {
// STR() without its fast path, for the tests.
std::string str(Num n, int width, int dec = 0);
}  // namespace slow

}  // namespace tarvel
