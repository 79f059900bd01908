// The decision service as a screenshot decision task reaches it: one question per prepared
// request, answered with probabilities or a failure message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "visual/prepared_decision.h"

namespace quorvil::visual_commands {

struct DecisionInputs {
  std::string transcript_id;
  std::string preceding_dialogue;
  std::string segment;
  std::optional<visual::LastSuccessfulCapture> last_successful_capture;
  bool screen_changed = false;
  std::filesystem::path visual_dir;
  std::vector<visual::RingFrame> frames;  // empty for a line of speech: decided on its text
};

class DecisionClient {
 public:
  virtual ~DecisionClient() = default;
  virtual core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) = 0;
};

// What the service is asked for `request`: its frames only when the screen change asked.
DecisionInputs decision_inputs(const visual::PreparedDecision& request, const std::filesystem::path& visual_dir);

}  // namespace quorvil::visual_commands
