/*
 * Lets the account switch ask whether a chat turn is running, and lets the vocabulary memory ask
 * whether the account is busy. Two small adapters turn existing state into the interfaces those
 * callers expect, and the register functions place them in the app's state registry.
 */
#include "app/chat_turn_seam.h"

#include <utility>

#include "account_switch/busy_check.h"

namespace quorvil::app {
namespace {

class RunningChatTurns final : public account_switch::ChatTurnRegistry {
 public:
  explicit RunningChatTurns(std::shared_ptr<host::ChatCancelState> turns) : m_turns(std::move(turns)) {}
  // Asks the shared cancel state at the time of the call, so turns begun after registration count.
  core::Task<bool> any_turn_running() override { co_return m_turns->any_running(); }

 private:
  std::shared_ptr<host::ChatCancelState> m_turns;
};

// The account switch's busy check as the vocabulary memory's account guard asks it.
class AccountBusyProbe final : public memory::AccountSwitchBusyProbe {
 public:
  explicit AccountBusyProbe(host::AppHandle app) : m_app(app) {}
  // Nothing is cached: each call runs the busy check anew.
  core::Task<std::optional<std::string>> account_switch_busy_reason() override {
    auto reason = co_await account_switch::account_busy_reason(m_app);
    co_return reason;
  }

 private:
  host::AppHandle m_app;
};

}  // namespace

std::shared_ptr<account_switch::ChatTurnRegistry> chat_turns_of(std::shared_ptr<host::ChatCancelState> turns) {
  return std::make_shared<RunningChatTurns>(std::move(turns));
}

// Registers nothing when no ChatCancelState is present, so that state has to be managed before
// this call.
void register_chat_turn_seam(host::StateRegistry& states) {
  if (auto turns = states.try_state<host::ChatCancelState>()) {
    states.manage<account_switch::ChatTurnRegistry>(chat_turns_of(std::move(turns)));
  }
}

void register_account_busy_probe(host::AppHandle app) {
  app.states->manage<memory::AccountSwitchBusyProbe>(std::make_shared<AccountBusyProbe>(app));
}

}  // namespace quorvil::app
