/*
 * Runs three turns in one agent session (ready, cancelled, recovery) and saves the talk beside
 * them as a meeting's chat. The two fixed turns go through a probe that hands back the whole
 * answer, while the cancelled one subscribes to the stream itself and passes its texts through a
 * TextChannel, so that it can act between the first text and the end. Each step needs the one
 * before it, and the first failure ends the check with its code. The checkpoint is written last,
 * after the saved chat has been reloaded and compared.
 */
#include "selfcheck/feature_check/chat_turn_check.h"

#include <deque>
#include <mutex>

#include "agent/agent_sessions.h"
#include "agent/agent_tasks.h"
#include "agent/chat_stream.h"
#include "agent/chat_stream_probe.h"
#include "chat/chat_history.h"
#include "core/clock.h"
#include "core/code_points.h"
#include "core/join_handle.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "sessions/agent_session.h"
#include "sessions/session_creation.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/feature_check/chat_answers.h"
#include "selfcheck/feature_check/fixtures.h"
#include "selfcheck/feature_check/sidecar_reads.h"
#include "storage/session_record.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

using TurnOutcome = agent::AgentResult<agent::AgentTaskResult>;

// The texts the cancelled turn streams, as they come from the stream's reader.
struct TextChannel {
  // Guards `texts`, which the stream's callback fills while the check's coroutine empties it.
  std::mutex mutex;
  std::deque<std::string> texts;
  core::Doorbell bell;

  void push(std::string text) {
    {
      std::lock_guard lock(mutex);
      texts.push_back(std::move(text));
    }
    // Rung after the lock is released, so a woken waiter does not find the mutex still held. The
    // text is queued before the ring, so whoever wakes can pop it.
    bell.ring();
  }
  std::optional<std::string> pop() {
    std::lock_guard lock(mutex);
    if (texts.empty()) return std::nullopt;
    std::string text = std::move(texts.front());
    texts.pop_front();
    return text;
  }
  void clear() {
    std::lock_guard lock(mutex);
    texts.clear();
  }
};

quorvil::chat::ChatMessage new_chat_message(std::string role, std::string content) {
  // The time is that of building the message, not of the turn: a prompt and its answer added
  // together after the turn get almost the same stamp.
  return quorvil::chat::ChatMessage{std::move(role), std::move(content),
                           core::format_rfc3339_millis(std::chrono::system_clock::now()), {}};
}

// A fixed turn: the probe's contract, and its trimmed answer is the sentinel.
core::Task<core::Result<std::string>> fixed_turn(agent::OpencodeAgentService service, std::string sdk,
                                                 std::string prompt, std::string_view sentinel) {
  auto answer = co_await agent::probe_chat_stream(std::move(service), std::move(sdk), std::move(prompt));
  if (!answer) co_return check_failure(answer.error());
  // Only the comparison is trimmed: "\n" + sentinel + "\n" passes, and the answer is returned with
  // its line breaks, so the chat saves what was really streamed.
  if (core::trim_unicode_whitespace(*answer) != sentinel) co_return check_failure("chat_stream_contract_failed");
  co_return std::move(*answer);
}

// The first event of the cancelled turn: a text (the first one counts, empty or not), the send
// ending, or the time limit; true only for a non-empty text.
core::Task<bool> first_text_arrived(TextChannel& channel, const core::JoinHandle<TurnOutcome>& send,
                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The queue is looked at before the end of the send and the deadline, so a text that came just
    // before either still counts.
    if (auto text = channel.pop()) co_return !text->empty();
    if (send.is_finished()) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    (void)co_await channel.bell.wait_for(deadline - now);
  }
}

// Whether any text (an empty one too) comes within `limit`; rings left from before count not.
core::Task<bool> text_within(TextChannel& channel, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so a wake that finds the queue empty waits only for the time that
  // is left instead of starting a new period.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (channel.pop()) co_return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    (void)co_await channel.bell.wait_for(deadline - now);
  }
}

core::Task<core::Status> drain_to_idle(const ChatCheckInput& input) {
  // Polls count from 1 and the last one fails before sleeping: with the default 60 polls at 500 ms
  // there are 59 sleeps, about 29.5 seconds plus the time of the reads. A failed read or an answer
  // that is no object ends the wait at once, without another poll.
  for (int poll = 1;; ++poll) {
    auto map = co_await read_busy_map(input.client, input.service, input.directory, "idle_query_failed");
    if (!map) co_return std::unexpected(map.error());
    if (!map->is_object()) co_return check_failure("idle_query_invalid");
    if (all_sessions_idle(*map)) co_return core::ok();
    if (poll >= input.limits.drain_polls) co_return check_failure("cancel_drain_timeout");
    co_await core::sleep_for(input.limits.drain_interval);
  }
}

// Subscribes, sends the turn, waits for its first text, confirms that the server calls the session
// busy, asks for the abort, and then waits for the stream to close, the sessions to go idle and a
// short silence. The order is the proof: a cancellation counts only if the turn was seen running
// before it and quiet after it.
core::Task<core::Status> cancel_turn(const ChatCheckInput& input, const std::string& sdk, std::string prompt) {
  // Shared, because the stream's callback and the spawned send each keep a reference of their own
  // and do not depend on this frame.
  auto channel = std::make_shared<TextChannel>();
  auto on_token = std::make_shared<std::function<void(std::string)>>(
      [channel](std::string text) { channel->push(std::move(text)); });
  agent::ChatStreamRequest request{.base_url = input.service.base_url,
                                   .emitter = agent::CaptureTarget{std::move(on_token)},
                                   .agent_session_id = sdk,
                                   .app_session_id = sdk,
                                   .run = agent::ChatRun{"standalone-fixed-turn", sdk},
                                   .todo_progress = {}};
  // The subscription comes before the send, so the stream is already being read when the turn's
  // first text arrives.
  auto subscribed = co_await agent::subscribe_chat_stream(std::move(request));
  if (!subscribed) co_return check_failure("chat_subscription_failed");
  agent::ChatStreamSubscription subscription = std::move(*subscribed);

  agent::OpencodeAgentService turn_service = input.service;
  // Only this copy of the service carries the subscription's turn id; input.service stays as it
  // was for the status reads and the abort.
  turn_service.turn_id = subscription.turn_id;
  // The lambda captures nothing and takes all it needs as parameters: those are kept in the
  // coroutine's frame, whereas captures would go with the temporary lambda while the task still
  // runs.
  auto send = core::JoinHandle<TurnOutcome>::spawn(
      [](agent::OpencodeAgentService service, std::string id, std::string text,
         std::shared_ptr<TextChannel> wake) -> core::Task<TurnOutcome> {
        auto outcome = co_await agent::run_task_in_session(std::move(service), std::move(id), std::move(text));
        // A turn may end without any text, so the end of the send rings the bell too.
        wake->bell.ring();
        co_return outcome;
      }(std::move(turn_service), sdk, std::move(prompt), channel));

  // An empty first text, a send that ended early and the time limit all give the same code.
  if (!co_await first_text_arrived(*channel, send, input.limits.first_text)) {
    send.abort();
    (void)co_await agent::await_turn_close(subscription);
    co_return check_failure("cancel_token_missing");
  }
  auto busy = co_await read_busy_map(input.client, input.service, input.directory, "cancel_busy_query_failed");
  if (!busy) {
    send.abort();
    co_return std::unexpected(busy.error());
  }
  if (!session_is_busy(*busy, sdk)) {
    send.abort();
    co_return check_failure("cancel_turn_not_busy");
  }
  // The turn may have ended while the busy map was being read; aborting it then would prove
  // nothing.
  if (send.is_finished()) co_return check_failure("cancel_task_already_completed");
  // Spawned rather than awaited directly, so that the wait for the server's answer can be bounded
  // by limits.abort.
  auto abort = core::JoinHandle<agent::AgentResult<bool>>::spawn(
      agent::abort_session(input.service, sdk, input.directory, true));
  const bool answered = co_await abort.wait_for(input.limits.abort);
  if (!answered) abort.abort();
  // The local send is dropped whether or not the abort was answered, but only after the server has
  // been asked, so the turn is ended by the server's abort and not by a lost request.
  send.abort();
  if (!answered) co_return check_failure("cancel_not_acknowledged");
  auto accepted = abort.take_value();
  // Three things must hold: the task left a value, the request succeeded, and the server answered
  // true.
  if (!accepted || !*accepted || !**accepted) co_return check_failure("cancel_not_acknowledged");
  if (!co_await agent::await_turn_close(subscription)) co_return check_failure("cancel_stream_not_closed");
  if (auto idle = co_await drain_to_idle(input); !idle) co_return idle;
  // Texts that came before the sessions went idle are legitimate and are thrown away here; only
  // one arriving from now on is late. Clearing before the drain would blame the turn for its last
  // texts.
  channel->clear();
  if (co_await text_within(*channel, input.limits.late_text)) co_return check_failure("late_cancel_token");
  co_return core::ok();
}

}  // namespace

core::Task<core::Status> run_backend_chat_check(ChatCheckInput input, FeatureReport& report) {
  auto bound = apply_fixture_workdir(input.service, input.root, false);
  if (!bound) co_return check_failure("chat_policy_invalid");
  // Replaced before the first request, so session, turns, status reads and abort all use the
  // service bound to the fixture folder.
  input.service = std::move(*bound);
  auto created = co_await agent::create_session(input.service);
  if (!created) co_return check_failure("chat_session_failed");
  const std::string sdk = std::move(*created);
  if (!is_valid_agent_session_id(sdk)) co_return check_failure("sdk_session_invalid");

  const storage::StorageRoot sessions = storage::resolve_sessions_root();
  auto meeting = sessions::create_session_storage(sessions, kChatMeetingName, false);
  if (!meeting) co_return check_failure("chat_storage_failed");
  const std::string meeting_id = meeting->id;
  // Linked before the first turn; the record is read again at the end to see that it still names
  // this session.
  if (!sessions::persist_opencode_session_id(sessions, meeting_id, sdk)) co_return check_failure("chat_storage_failed");

  std::vector<std::string> prompts;
  // All three prompts are rendered before any turn is sent, so a bad template costs no turn. The
  // order matters, as they are used by index below.
  for (std::string_view name : {"chat-ready", "chat-cancel", "chat-recovery"}) {
    auto prompt = render_fixed_check_prompt(name, {});
    if (!prompt) co_return std::unexpected(prompt.error());
    prompts.push_back(std::move(*prompt));
  }

  auto ready = co_await fixed_turn(input.service, sdk, prompts[0], kReadySentinel);
  if (!ready) co_return std::unexpected(ready.error());
  // fixed_turn succeeds only for a streamed answer equal to the sentinel, so both flags follow
  // from it.
  report.chat_streamed = true;
  report.chat_final_matches = true;
  // The prompt to be cancelled is saved before its turn and never gets an answer: user, assistant,
  // user.
  std::vector<quorvil::chat::ChatMessage> saved = {new_chat_message("user", prompts[0]),
                                                   new_chat_message("assistant", *ready),
                                                   new_chat_message("user", prompts[1])};
  if (!quorvil::chat::write_chat_messages(sessions, meeting_id, saved)) co_return check_failure("chat_storage_failed");

  if (auto cancelled = co_await cancel_turn(input, sdk, prompts[1]); !cancelled) co_return cancelled;
  report.chat_cancelled = true;

  auto recovered = co_await fixed_turn(input.service, sdk, prompts[2], kRecoveredSentinel);
  if (!recovered) co_return std::unexpected(recovered.error());
  report.chat_recovered = true;
  saved.push_back(new_chat_message("user", prompts[2]));
  saved.push_back(new_chat_message("assistant", *recovered));
  if (!quorvil::chat::write_chat_messages(sessions, meeting_id, saved)) co_return check_failure("chat_storage_failed");
  auto reloaded = quorvil::chat::load_chat_messages(sessions, meeting_id);
  if (!reloaded) co_return check_failure("chat_storage_failed");

  // The server's list covers the whole session, so a tool part in the cancelled turn fails the
  // check as well.
  auto messages = co_await fetch_session_messages(input.client, input.service, sdk, input.directory);
  if (!messages) co_return std::unexpected(messages.error());
  if (!messages_without_tools(*messages)) co_return check_failure("chat_used_tools");

  const std::string saved_text = serialize_chat_for_checkpoint(saved);
  auto record = storage::load_session_metadata(sessions, meeting_id);
  const bool same_session = record && record->opencode_session_id == sdk;
  // Two messages from the ready turn, one unanswered prompt and two from the recovery make 5. The
  // serialized texts are compared, so a changed role, order or content that shows in that form
  // fails.
  report.chat_saved_and_reloaded =
      saved_text == serialize_chat_for_checkpoint(*reloaded) && reloaded->size() == 5 && same_session;
  if (!report.chat_saved_and_reloaded) co_return check_failure("chat_reload_failed");
  // The record keeps a digest of the saved chat instead of its text, enough for a later reader to
  // tell whether the chat has changed.
  co_return write_check_record(input.root / kChatCheckpointFile,
                               ChatCheckpoint{meeting_id, sdk, core::sha256_hex(saved_text)});
}

}  // namespace quorvil::selfcheck::feature
