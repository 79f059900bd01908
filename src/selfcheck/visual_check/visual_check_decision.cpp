/*
 * Turns the signed-in account's token into a client for the product server, puts one question to
 * it under a time limit, and judges the answer. The client has to exist before the question can be
 * asked, and the judgement needs both the answer and the request it was asked with. Nothing is
 * kept between the calls, and each failure comes back as a check code.
 */
#include "selfcheck/visual_check/visual_check_decision.h"

#include <utility>

#include "account/auth_state.h"
#include "core/join_handle.h"
#include "selfcheck/check_code.h"
#include "settings/api_keys_config.h"

namespace quorvil::selfcheck {
namespace {

// The account's token for the product server. Codes: "visual_auth_unavailable",
// "visual_auth_required".
core::Result<std::string> account_token(const host::AppHandle& app) {
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return check_failure("visual_auth_unavailable");
  auto token = auth->token_store->load();
  if (!token) return check_failure("visual_auth_unavailable");
  // Three layers are told apart: a load that failed is "unavailable", while a load that worked but
  // found no token, or an empty one, is "required".
  if (!*token || token->value().empty()) return check_failure("visual_auth_required");
  return std::move(**token);
}

// Both arguments are taken by value so that this coroutine's frame owns them while the request is
// suspended.
core::Task<visual::DecisionOutcome> ask(visual::DecisionInputs inputs, visual::ScreenContextClient client) {
  co_return co_await visual::request_screen_context_decision(std::move(inputs), client);
}

}  // namespace

core::Result<visual::ScreenContextClient> visual_check_decision_client(const host::AppHandle& app,
                                                                       const commands::DecisionOptions& options) {
  auto token = account_token(app);
  if (!token) return std::unexpected(token.error());
  auto base = settings::resolve_server_base_url();
  if (!base) return check_failure("visual_server_unavailable");
  auto made = visual::screen_context_decide_url(*base, std::move(*token));
  if (!made) return check_failure("visual_client_failed");
  auto client = visual::init_screen_context_client(std::move(*made), options);
  if (!client) return check_failure("visual_client_failed");
  return client;
}

core::Task<core::Result<visual::DecisionAnswer>> ask_visual_decision(visual::DecisionInputs inputs,
                                                                     visual::ScreenContextClient client,
                                                                     std::chrono::steady_clock::duration limit) {
  // The question runs as a task of its own, so the wait can end at the limit while the request is
  // still open; it is then aborted.
  auto asking = core::JoinHandle<visual::DecisionOutcome>::spawn(ask(std::move(inputs), std::move(client)));
  const bool answered = co_await asking.wait_for(limit);
  if (!answered) {
    asking.abort();
    co_return check_failure("visual_ai_timeout");
  }
  auto outcome = asking.take_value();
  if (!outcome || !*outcome) co_return check_failure("visual_ai_failed");
  co_return std::move(**outcome);
}

bool decision_selects_fixture(const visual::DecisionAnswer& answer, const visual::PreparedDecision& request) {
  // An answer without a selection counts the offered frames, so one offered frame passes and two
  // fail. A selection that is present but empty counts 0 and fails.
  const std::size_t selected = answer.selected_frame_ids ? answer.selected_frame_ids->size() : request.frames.size();
  return answer.visual_reference >= 0.85 && selected == 1;
}

}  // namespace quorvil::selfcheck
