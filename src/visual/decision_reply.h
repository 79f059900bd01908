// The product server's answer to a screen-context decision, read and checked: probabilities
// in [0, 1] and, with a frame, a selection of distinct candidate positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "visual/decision_commit.h"
#include "visual/prepared_decision.h"

namespace quorvil::visual {

// The acceptance threshold of a mode: 0.85 with a frame, 0.65 on speech alone.
inline double acceptance_threshold(bool visual) {
  return visual ? kVisualAcceptanceThreshold : kSpeechAcceptanceThreshold;
}

// What kind of fault an unusable reply has: its shape, or its values.
enum class ReplyFault { Shape, Values };

struct DecisionReply {
  DecisionAnswer answer;
  // What the diagnostics record of the reply; absent when missing or malformed.
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::string> server_request_id;  // hyphenated lower case
  std::optional<std::string> prompt_hash;
  std::optional<std::string> model;  // its first 128 characters
};

// An object of the reply's keys, or an array of its fields in order (three with a frame,
// two without). Selected ids are read only with a frame.
std::expected<DecisionReply, ReplyFault> read_decision_reply(const core::Json& reply, bool visual,
                                                             std::size_t candidate_count);

}  // namespace quorvil::visual
