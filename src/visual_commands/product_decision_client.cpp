#include "visual_commands/product_decision_client.h"

namespace quorvil::visual_commands {

core::Task<visual::DecisionOutcome> ProductDecisionClient::request_screen_context_decision(DecisionInputs inputs) {
  co_return co_await visual::request_screen_context_decision(std::move(inputs), m_client);
}

}  // namespace quorvil::visual_commands
