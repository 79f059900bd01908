// Parts of the plan the recording UI and whole-monitor drivers' commands answer alike.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::selfcheck {

// The text, or null without one.
core::Json or_null(const std::optional<std::string>& text);

// The answer before the case's record exists: {"ready": false, "mode": the running case's name,
// or null outside a case}.
core::Json unarmed_plan();

}  // namespace quorvil::selfcheck
