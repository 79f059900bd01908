// The guard every business action (an agent run, a chat turn or its stop, an undo of an agent
// edit) passes first: self-checks that must not start real work refuse it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::host {

// None when the action may go on, else the refusal text: first the refusal of business actions
// of every kind, then that of the agent's and the chat's actions (both asked of the check seam).
std::optional<std::string> guard_business_action();

}  // namespace quorvil::host
