// The decision options a screen-context session runs with, kept in the session and written
// into the meeting's folder as "options.json" for the review after the recording.
#pragma once

#include <string_view>

#include "commands/decision_options.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr std::string_view kOptionsFileName = "options.json";

// Stores the options in the session and writes them (compact, in declaration order). A
// halted session takes nothing; a failed write is only reported, as "options_persist_failed".
void persist_visual_options(VisualContextSession& session, const commands::DecisionOptions& options);

}  // namespace quorvil::visual
