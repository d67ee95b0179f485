// Functions called by name: the application's main function that the frame starts, menu actions and key
// hooks given as names. Names are matched without regard to case ("Main_" finds MAIN_).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::ui {

using NamedFn = std::function<Value(std::span<Value>)>;

// Registers (or replaces) a function under a name.
void register_function(std::string_view name, NamedFn fn);
// True when a function of that name is registered.
bool function_exists(std::string_view name);
// Calls a function by name; nullopt when there is none.
std::optional<Value> call_function(std::string_view name, std::span<Value> args = {});

}  // namespace tarvel::ui
