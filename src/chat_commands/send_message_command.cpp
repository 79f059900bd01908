/*
 * Runs a full chat turn under one account read guard and returns its result as JSON. send_message
 * shares the guard with the turn through a shared pointer, while the approve callback gets only a
 * weak one, and it lets go of its own references once the turn has ended.
 */
#include "chat_commands/send_message_command.h"

#include "host/business_guard.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "todo_commands/agent_run_commands.h"

namespace quorvil::chat_commands {

ApproveAndExecute approve_through_agent_run(host::AppHandle app,
                                            std::weak_ptr<const storage::AccountSwitchReadGuard> account) {
  return [app = std::move(app), account = std::move(account)](
             std::string session_id) -> core::Task<std::optional<ApproveOutcome>> {
    std::optional<storage::AccountSwitchReadGuard> held;
    // While the turn still holds the account, the run gets a share of that hold. Once the turn has
    // let go, the lock yields nothing and the run is started without one.
    if (const auto turn_hold = account.lock()) held = turn_hold->share();
    const core::Json reply = co_await todo_commands::run_approve_and_execute(std::move(session_id), app, std::move(held));
    // A reply without "success" counts as not successful, and an "error" that is not a string is
    // dropped.
    ApproveOutcome outcome{reply.value("success", false), std::nullopt};
    if (reply.contains("error") && reply["error"].is_string()) outcome.error = reply["error"].get<std::string>();
    co_return outcome;
  };
}

core::Task<core::Result<core::Json>> send_message(SendMessageParams params,
                                                  sessions::SessionManagerState& session_state,
                                                  host::ChatCancelState& cancel_state,
                                                  host::AppHandle app) {
  // Checked before the guard is requested, so a refused call does not wait for an account switch.
  if (auto refusal = host::guard_business_action()) co_return core::fail(std::move(*refusal));
  auto held = co_await storage::acquire_account_switch_read_guard();
  auto account = std::make_shared<const storage::AccountSwitchReadGuard>(std::move(held));
  std::optional<std::string> storage_scope;
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  // The context stays in this coroutine's frame until the turn has been awaited. The callback's
  // weak pointer keeps it from prolonging the account hold.
  ChatTurnContext context{*session_state.manager, cancel_state, app, approve_through_agent_run(app, account), {}, account};
  auto turn = model_jobs::run_in_model_job_scope(std::move(storage_scope), run_chat_turn(std::move(params), context));
  auto ended = co_await memory::with_memory_scope(std::move(turn));
  // Both pointers have to go, since either one alone would keep the guard held while the result is
  // built.
  account.reset();
  context.account.reset();
  if (!ended) co_return std::unexpected(std::move(ended).error());
  co_return send_message_result_json(*ended);
}

}  // namespace quorvil::chat_commands
