// The compiled form of an expression: a flat vector of nodes, children by index, evaluated by one switch.
// Private to the expression module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/expr/expr.hpp"

namespace tarvel::expr {

enum class Op : std::uint8_t {
    // Leaves
    Const,       // literal in `value`
    Name,        // NAME: a field of the current area, else a variable
    FieldOnly,   // FIELD->NAME
    AliasField,  // ALIAS->NAME
    MemVar,      // M->NAME, MEMVAR->NAME
    // Operators
    Neg,
    Pos,
    Not,
    And,
    Or,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Eq,       // =  (texts non-exact)
    ExactEq,  // ==
    Ne,       // <> != #
    Lt,
    Le,
    Gt,
    Ge,
    Contains,  // $
    // Functions
    Iif,
    Str,
    StrZero,
    Val,
    Dtos,
    Dtoc,
    Ctod,
    Stod,
    Upper,
    Lower,
    Left,
    Right,
    Substr,
    Rtrim,
    Ltrim,
    Alltrim,
    Padr,
    Padl,
    Padc,
    Len,
    Empty,
    Year,
    Month,
    Day,
    Today,
    Int,
    Round,
    Abs,
    Min,
    Max,
    Space,
    Replicate,
    At,
    Deleted,
    Recno,
};

struct Node {
    Op op = Op::Const;
    std::uint8_t nargs = 0;
    std::int32_t arg[3] = {-1, -1, -1};
    Value value;        // Const
    std::string alias;  // AliasField: upper case
    std::string name;   // references: upper case name; operators and functions: the name for error messages

    // Where `name` was last found: valid while the same field source reports the same generation.
    // Expressions are used by the one program thread, so the cache needs no lock.
    mutable FieldSource* src = nullptr;
    mutable std::uint64_t gen = 0;
    mutable FieldRef ref;
};

struct Expr::Impl {
    std::string source;
    std::vector<Node> nodes;
    std::int32_t root = -1;
};

// Evaluates a compiled expression (eval.cpp).
Value run(const Expr::Impl& impl, FieldSource* fields, const Vars& vars);

}  // namespace tarvel::expr
