// Public and private variables of the run-time.
//
// One table holds them all, by upper-case name. A public variable lives for the whole run. A private
// variable is created inside a `PrivateScope`; it hides a variable of the same name until the scope
// ends and is visible to everything called while the scope lives, which is how the reception and the
// report dispatcher hand their context to the functions they call.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel {

class Vars {
public:
    static Vars& global();

    // Creates or resets a public variable (value nil unless given).
    void make_public(std::string_view name, Value v = Value());
    // True when a variable of that name is visible.
    bool exists(std::string_view name) const;
    // The visible variable, or nullptr.
    Value* find(std::string_view name);
    const Value* find(std::string_view name) const;
    // Value of a visible variable, nil when there is none.
    Value get(std::string_view name) const;
    // Assigns to the visible variable; with none, creates a private one in the innermost scope when a scope
    // exists, else a public one (as an assignment to an undeclared variable does in the run-time).
    void set(std::string_view name, Value v);
    // Removes every variable: for tests.
    void clear();

private:
    friend class PrivateScope;
    struct Slot {
        std::vector<Value> stack;  // bottom: public or first private; top: visible
        bool has_public = false;
    };
    Slot* slot(std::string_view name);
    const Slot* slot(std::string_view name) const;
    std::unordered_map<std::string, Slot> table_;
    std::vector<std::vector<std::string>> scopes_;  // names created by each open scope
};

// A function's private variables: created by `make`, removed when the scope ends.
class PrivateScope {
public:
    explicit PrivateScope(Vars& vars = Vars::global());
    ~PrivateScope();
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

    // Creates a private variable in this scope; a second `make` of one name in one scope resets it.
    Value& make(std::string_view name, Value v = Value());

private:
    Vars& vars_;
    std::size_t depth_;
};

// The text of the visible variable of that name; empty when there is none or it holds no text.
std::string var_text(std::string_view name);

}  // namespace tarvel
