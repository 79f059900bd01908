#include "app/chat_turn_seam.h"

#include <utility>

namespace quorvil::app {
namespace {

class RunningChatTurns final : public account_switch::ChatTurnRegistry {
 public:
  explicit RunningChatTurns(std::shared_ptr<host::ChatCancelState> turns) : m_turns(std::move(turns)) {}
  core::Task<bool> any_turn_running() override { co_return m_turns->any_running(); }

 private:
  std::shared_ptr<host::ChatCancelState> m_turns;
};

}  // namespace

std::shared_ptr<account_switch::ChatTurnRegistry> chat_turns_of(std::shared_ptr<host::ChatCancelState> turns) {
  return std::make_shared<RunningChatTurns>(std::move(turns));
}

void register_chat_turn_seam(host::StateRegistry& states) {
  if (auto turns = states.try_state<host::ChatCancelState>()) {
    states.manage<account_switch::ChatTurnRegistry>(chat_turns_of(std::move(turns)));
  }
}

}  // namespace quorvil::app
