// The "transcript:line" payload as the live observers read it: the meeting and the text of a
// well-formed line, from its object form or its array form (the eight values in field order).
// A payload that lacks sessionId, seq, text, isFinal or ts, or carries a value of the wrong
// type, is no line.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace quorvil::sealed_case {

// Views into the payload, valid while it lives.
struct LiveLineView {
  std::string_view session_id;
  std::string_view text;
};

std::optional<LiveLineView> read_live_line_payload(const core::Json& payload);

}  // namespace quorvil::sealed_case
