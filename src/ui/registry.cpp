/*
 * Keeps one table of callables for the whole program, under trimmed upper-case names; registering,
 * testing and calling build the key alike.
 */
#include "ui/registry.hpp"

#include <map>
#include <string>

#include "platform/text/cp866.hpp"

namespace tarvel::ui {

namespace {
std::map<std::string, NamedFn>& table() {
    // Created on first use, so functions can be registered even during static initialisation.
    static std::map<std::string, NamedFn> t;
    return t;
}
}  // namespace

void register_function(std::string_view name, NamedFn fn) { table()[text::upper(text::alltrim(name))] = std::move(fn); }

bool function_exists(std::string_view name) { return table().count(text::upper(text::alltrim(name))) != 0; }

std::optional<Value> call_function(std::string_view name, std::span<Value> args) {
    auto it = table().find(text::upper(text::alltrim(name)));
    // An empty function counts as existing but calls as nullopt.
    if (it == table().end() || !it->second) return std::nullopt;
    // A copy: the function may register others while it runs.
    NamedFn fn = it->second;
    return fn(args);
}

}  // namespace tarvel::ui
