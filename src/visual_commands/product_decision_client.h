// The decision service of a recording that is the product server: each question goes to its
// screen-context endpoint through the client the recording's start made.
#pragma once

#include "visual/screen_context_client.h"
#include "visual_commands/decision_client.h"

namespace quorvil::visual_commands {

class ProductDecisionClient final : public DecisionClient {
 public:
  explicit ProductDecisionClient(visual::ScreenContextClient client) : m_client(std::move(client)) {}
  ProductDecisionClient(const ProductDecisionClient&) = delete;
  ProductDecisionClient& operator=(const ProductDecisionClient&) = delete;
  core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) override;
  const visual::ScreenContextClient& client() const { return m_client; }

 private:
  visual::ScreenContextClient m_client;  // never changed while decisions use it
};

}  // namespace quorvil::visual_commands
