/*
 * Keeps each variable as a stack of values under its upper-cased name, with the visible one at the
 * back and a public one, when present, at the front. Each PrivateScope adds a list of the names
 * pushed in it when it opens; its destructor pops one value per listed name, so a private push and
 * its list entry must go together.
 */
#include "platform/value/vars.hpp"

#include <algorithm>

#include "platform/text/cp866.hpp"

namespace tarvel {

Vars& Vars::global() {
    static Vars v;
    return v;
}

Vars::Slot* Vars::slot(std::string_view name) {
    auto it = table_.find(text::upper(name));
    if (it == table_.end() || it->second.stack.empty()) return nullptr;
    return &it->second;
}

const Vars::Slot* Vars::slot(std::string_view name) const {
    auto it = table_.find(text::upper(name));
    if (it == table_.end() || it->second.stack.empty()) return nullptr;
    return &it->second;
}

void Vars::make_public(std::string_view name, Value v) {
    auto& s = table_[text::upper(name)];
    if (s.has_public) {
        s.stack.front() = std::move(v);
    } else {
        // Goes below the privates already stacked, so they keep hiding the public value until
        // their scopes end.
        s.stack.insert(s.stack.begin(), std::move(v));
        s.has_public = true;
    }
}

bool Vars::exists(std::string_view name) const { return slot(name) != nullptr; }

Value* Vars::find(std::string_view name) {
    auto s = slot(name);
    return s ? &s->stack.back() : nullptr;
}

const Value* Vars::find(std::string_view name) const {
    auto s = slot(name);
    return s ? &s->stack.back() : nullptr;
}

Value Vars::get(std::string_view name) const {
    auto p = find(name);
    return p ? *p : Value();
}

void Vars::set(std::string_view name, Value v) {
    if (auto p = find(name)) {
        *p = std::move(v);
        return;
    }
    if (scopes_.empty()) {
        make_public(name, std::move(v));
        return;
    }
    // An unknown name assigned inside a scope becomes a private of the innermost one and vanishes
    // with it.
    std::string key = text::upper(name);
    table_[key].stack.push_back(std::move(v));
    scopes_.back().push_back(std::move(key));
}

void Vars::clear() {
    table_.clear();
    scopes_.clear();
}

// depth_ is read before the new list is added, so it is that list's index.
PrivateScope::PrivateScope(Vars& vars) : vars_(vars), depth_(vars.scopes_.size()) { vars_.scopes_.emplace_back(); }

PrivateScope::~PrivateScope() {
    // Scopes end in reverse order of creation; a scope that outlives an inner one (it cannot with RAII)
    // would still unwind everything above it.
    while (vars_.scopes_.size() > depth_) {
        for (auto it = vars_.scopes_.back().rbegin(); it != vars_.scopes_.back().rend(); ++it) {
            auto t = vars_.table_.find(*it);
            if (t == vars_.table_.end()) continue;
            t->second.stack.pop_back();
            if (t->second.stack.empty()) vars_.table_.erase(t);
        }
        vars_.scopes_.pop_back();
    }
}

Value& PrivateScope::make(std::string_view name, Value v) {
    std::string key = text::upper(name);
    auto& mine = vars_.scopes_[depth_];
    auto& slot = vars_.table_[key];
    // Made twice in the innermost scope, a name is overwritten in place. With an inner scope open
    // the back may be that scope's value, so a new one is pushed instead.
    if (std::find(mine.begin(), mine.end(), key) != mine.end() && depth_ + 1 == vars_.scopes_.size()) {
        slot.stack.back() = std::move(v);
        return slot.stack.back();
    }
    slot.stack.push_back(std::move(v));
    mine.push_back(std::move(key));
    return slot.stack.back();
}

std::string var_text(std::string_view name) {
    const Value* v = Vars::global().find(name);
    return v && v->is_text() ? v->text() : std::string();
}

}  // namespace tarvel
