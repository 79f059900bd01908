/*
 * Replaces the stored chat history on the runtime's blocking pool and turns the result into a
 * command envelope.
 */
#include "sessions/chat_history_command.h"

#include "sessions/session_manager_error.h"

namespace quorvil::sessions {

core::Task<host::CommandEnvelope<core::Json>> save_chat_messages(std::string session_id,
                                                                 std::vector<chat::ChatMessage> messages,
                                                                 SessionManagerState& state) {
  using Envelope = host::CommandEnvelope<core::Json>;
  auto manager = state.manager;
  const auto& root = manager->store();
  // The job borrows the root, the id and the messages by reference, so this coroutine's frame and
  // the manager must outlive it; awaiting it below keeps the frame suspended meanwhile.
  auto job = [&root, &session_id, &messages] { return chat::write_chat_messages(root, session_id, messages); };
  auto written = co_await manager->runtime().run_blocking(std::move(job));
  if (!written) co_return Envelope::failure(SessionManagerError::storage_error(written.error()).message());
  co_return Envelope::ok(core::Json());
}

}  // namespace quorvil::sessions
