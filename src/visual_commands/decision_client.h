// The decision service as a screenshot decision task reaches it: one question per prepared
// request, answered with probabilities or a failure message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "visual/decision_request.h"
#include "visual/prepared_decision.h"

namespace quorvil::visual_commands {

using DecisionInputs = visual::DecisionInputs;

class DecisionClient {
 public:
  virtual ~DecisionClient() = default;
  virtual core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) = 0;
};

// What the service is asked for `request`: its frames only when the screen change asked.
DecisionInputs decision_inputs(const visual::PreparedDecision& request, const std::filesystem::path& visual_dir);

}  // namespace quorvil::visual_commands
