// Expressions held as text: index keys, folder expressions of the dictionary, filters, field names built
// at run time. An expression is compiled once and evaluated many times (an index key runs for every row).
//
// An expression can read fields of the open work areas and variables, and call a fixed list of functions
// without side effects. It can never run a command or open a file.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"
#include "platform/value/vars.hpp"

namespace tarvel::expr {

// Where a field lives: an area number and a field number (both 0-based), -1 when not found.
struct FieldRef {
    int area = -1;
    int field = -1;
};

// What an expression sees of the tables. The table engine implements it over its work areas; tests can
// implement it over anything.
class FieldSource {
public:
    virtual ~FieldSource() = default;
    // Resolves "ALIAS->NAME" or, with an empty alias, "NAME" in the current area. area -1: no such alias
    // (or no current area); field -1: no such field there.
    virtual FieldRef resolve(std::string_view alias, std::string_view name) = 0;
    // The field's value in the area's current row.
    virtual Value read(FieldRef ref) = 0;
    // DELETED() and RECNO() of the current area.
    virtual bool deleted() = 0;
    virtual long recno() = 0;
    // Changes whenever an earlier resolution may no longer hold (an area opened, closed or selected).
    virtual std::uint64_t generation() const = 0;
};

// A malformed expression or a name that is neither a field, a variable nor a known function.
// The message (code page 866) names the expression.
class ExprError : public std::runtime_error {
public:
    ExprError(const std::string& message, std::string expression)
        : std::runtime_error(message), expression_(std::move(expression)) {}
    const std::string& expression() const { return expression_; }

private:
    std::string expression_;
};

// A name that an expression reads.
struct Reference {
    enum class Kind {
        Name,      // NAME: a field of the current area, else a variable
        Field,     // FIELD->NAME: a field of the current area
        Alias,     // ALIAS->NAME
        Variable,  // M->NAME, MEMVAR->NAME
    };
    Kind kind = Kind::Name;
    std::string alias;  // of Alias, upper case
    std::string name;   // upper case
};

class Expr {
public:
    Expr();
    ~Expr();
    Expr(const Expr&);
    Expr& operator=(const Expr&);
    Expr(Expr&&) noexcept;
    Expr& operator=(Expr&&) noexcept;

    // Parses the text; throws ExprError on a syntax error or an unknown function.
    static Expr compile(std::string_view source);

    // Evaluates against the current rows of `fields` (may be null: then only variables and literals) and
    // the variables. A run-time error (type mismatch, unknown name) goes through the error channel
    // (tarvel::sys); when the handler lets it take its default the result is nil.
    Value eval(FieldSource* fields, const Vars& vars = Vars::global()) const;

    const std::string& source() const;
    bool valid() const { return impl_ != nullptr; }

    // The names it reads, in the order they stand in the text.
    std::vector<Reference> references() const;
    // Whether its value can change while every name it reads keeps its value (it calls DATE(), DELETED()
    // or RECNO()).
    bool reads_context() const;

    struct Impl;

private:
    std::shared_ptr<const Impl> impl_;
};

// How many evaluations this process has run (for profiles and tests).
std::uint64_t evaluations();

// Compiles and evaluates in one step (for texts evaluated once, such as a folder expression).
Value evaluate(std::string_view source, FieldSource* fields = nullptr, const Vars& vars = Vars::global());

}  // namespace tarvel::expr
