// The guard every business action (an agent run, a chat turn or its stop, an undo of an agent
// edit) passes first: self-checks that must not start real work refuse it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::host {

inline constexpr std::string_view kFreshReadbackRefusal = "Fresh standalone readback cannot execute business actions";

// None when the action may go on, else the refusal text: first the refusal of a check that
// forbids business actions (check_seam.h), then, while a UI self-check's fresh readback runs,
// the readback's refusal, with the attempt recorded in its state.
std::optional<std::string> guard_business_action();

}  // namespace quorvil::host
