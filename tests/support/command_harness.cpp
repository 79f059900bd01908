/*
 * Runs commands against a command table without a real window and keeps their answers for a test
 * to wait on. invoke() builds a request whose responder stores the answer in a state shared with
 * the returned PendingCall, and the waiting methods sleep on that state until the first answer or
 * the deadline. The other ways to call all end in that one invoke().
 */
#include "support/command_harness.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/program_command_table.h"
#include "commands/bridge_messages.h"

namespace quorvil::testing {

// Owned jointly by the PendingCall and the responder, so an answer that comes after the test
// dropped its call still has somewhere to go. The first reply is kept; later ones only raise
// `count`. `order` stays 0 until the first reply.
struct PendingCall::State {
  mutable std::mutex mutex;
  std::condition_variable answered;
  std::optional<commands::CommandReply> reply;
  int count = 0;
  int order = 0;
};

std::string CommandAnswer::error_text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A rejected command is still a successful result here, with its `ok` false; an error means no
// answer in time or one that is not JSON. The reply stays in the state, so waiting again gives the
// same answer.
core::Result<CommandAnswer> PendingCall::wait(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(m_state->mutex);
  if (!m_state->answered.wait_for(lock, deadline, [&] { return m_state->reply.has_value(); })) {
    return core::fail(fmt::format("no answer within {} ms", deadline.count()));
  }
  auto parsed = core::parse_json(m_state->reply->json);
  if (!parsed) return core::fail("the answer is not JSON: " + m_state->reply->json);
  return CommandAnswer{m_state->reply->ok, std::move(*parsed)};
}

// Gives the reply unparsed, for answers whose exact text matters or that are not JSON.
core::Result<commands::CommandReply> PendingCall::wait_reply(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(m_state->mutex);
  if (!m_state->answered.wait_for(lock, deadline, [&] { return m_state->reply.has_value(); })) {
    return core::fail(fmt::format("no answer within {} ms", deadline.count()));
  }
  return *m_state->reply;
}

bool PendingCall::answered() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->reply.has_value();
}

int PendingCall::answer_count() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->count;
}

// Counted from 1 over all calls of one harness: if the second of two calls is answered first, it
// has order 1 and the first call has 2.
int PendingCall::answer_order() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->order;
}

// The table is kept as a plain pointer, so one passed in must outlive the harness.
CommandHarness::CommandHarness(const commands::CommandTable* table)
    : m_table(table ? table : &app::command_table()),
      m_shell(std::make_unique<shell::HeadlessShell>()),
      m_answers_seen(std::make_shared<std::atomic<int>>(0)) {}

PendingCall CommandHarness::invoke(std::string name, commands::RequestPayload payload, CallOptions options) {
  PendingCall call;
  call.m_state = std::make_shared<PendingCall::State>();
  commands::CallerRef caller{options.window_label, options.window_label, options.window_webview, app(),
                             options.page_url};
  // Captures the shared state and counter, not the harness, so a command may answer after the
  // harness is gone. The counter is atomic because each call locks a mutex of its own.
  auto responder = [state = call.m_state, seen = m_answers_seen](const commands::ReplyTarget&,
                                                                  commands::CommandReply reply) {
    std::lock_guard lock(state->mutex);
    ++state->count;
    if (!state->reply) {
      state->reply = std::move(reply);
      state->order = ++*seen;
    }
    state->answered.notify_all();
  };
  std::uint32_t callback_id = m_next_id++;
  std::uint32_t error_id = m_next_id++;
  auto request = commands::make_request(std::move(caller), std::move(name), std::move(payload), callback_id, error_id,
                                        std::move(responder));
  // Taken before the request is moved into dispatch, since an unknown command is answered through
  // it afterwards.
  commands::ReplyChannel shell_handle = request.reply;
  call.m_dispatched = m_table->dispatch(std::move(request));
  // Without this option an unknown command gets no answer from here, and waiting on it runs to the
  // deadline.
  if (!call.m_dispatched && options.shell_answers_unknown) {
    (void)shell_handle.answer(commands::CommandReply::rejected_with(
        commands::command_not_found_message(shell_handle.target().command)));
  }
  return call;
}

PendingCall CommandHarness::invoke(std::string name, core::Json payload, CallOptions options) {
  return invoke(std::move(name), commands::RequestPayload(std::move(payload)), std::move(options));
}

PendingCall CommandHarness::invoke_bytes(std::string name, std::vector<std::uint8_t> bytes, CallOptions options) {
  return invoke(std::move(name), commands::RequestPayload(std::move(bytes)), std::move(options));
}

core::Result<CommandAnswer> CommandHarness::call(std::string name, core::Json payload, CallOptions options,
                                                 std::chrono::milliseconds deadline) {
  auto pending = invoke(std::move(name), std::move(payload), std::move(options));
  return pending.wait(deadline);
}

}  // namespace quorvil::testing
