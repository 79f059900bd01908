// The process environment, read and changed under one lock: a child started on one thread
// must never walk the table while another thread's change reallocates it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::core {

// Every "NAME=value" entry, copied.
std::vector<std::string> environment_entries();

std::optional<std::string> environment_variable(std::string_view name);

// The variable's value (none when unset), removed from the environment in the same step.
std::optional<std::string> take_environment_variable(std::string_view name);

// nullopt removes the variable; false when the system refused the change.
bool set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// Removes every variable; false when the system refused to remove one (the others are gone).
bool clear_environment();

}  // namespace quorvil::core
