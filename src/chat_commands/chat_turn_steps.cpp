/*
 * Runs the agent side of a chat turn and reports its progress. exchange_with_retries starts the
 * server, resolves the meeting's agent session and sends the prompt, repeating it as needed; each
 * try goes through exchange_once. TurnEvents turns its calls into chat events that carry the same
 * run and session id, through one send function. The wait between retries is a process-wide
 * setting behind a mutex, read anew before each retry.
 */
#include "chat_commands/chat_turn_steps.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "agent/sidecar_start.h"
#include "chat_commands/prompt_sections.h"
#include "host/chat_events.h"
#include "sessions/agent_session.h"

namespace quorvil::chat_commands {

namespace {

constexpr int kNetworkRetries = 2;
constexpr std::chrono::milliseconds kNetworkRetryStep{400};

std::mutex g_wait_mutex;
RetryWait g_retry_wait;

// The timer suspends the coroutine on its own executor, so no thread is blocked during the delay.
core::Task<void> default_retry_wait(std::chrono::milliseconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Returns a copy so that the lock is dropped before the caller awaits the delay; an empty
// g_retry_wait stands for the timer.
RetryWait retry_wait() {
  std::lock_guard lock(g_wait_mutex);
  return g_retry_wait ? g_retry_wait : RetryWait(default_retry_wait);
}

// Fields a type does not use stay unset: "status" fills state, "notice" and "error" fill error,
// "awaiting_input" fills neither. The result of the emit is ignored, so an event that is not
// delivered does not stop the turn.
void send(const TurnEvents& events, std::string type, std::optional<std::string> state,
          std::optional<std::string> error, std::optional<std::string> advice = std::nullopt) {
  host::ChatEventPayload payload;
  payload.type = std::move(type);
  payload.run_id = events.run_id;
  payload.session_id = events.session_id;
  payload.state = std::move(state);
  payload.error = std::move(error);
  payload.advice = std::move(advice);
  (void)host::emit_chat_event(events.app, payload);
}

// The prompt with the staged paths the agent is to work on.
std::string with_attached_files(const std::string& prompt, const std::vector<std::string>& staged) {
  if (staged.empty()) return prompt;
  std::string bullets;
  for (const auto& path : staged) {
    if (!bullets.empty()) bullets += '\n';
    bullets += fmt::format("- {}", path);
  }
  if (auto rendered = render_section_template("chat-attached-files-suffix.md",
                                              {{"prompt", prompt}, {"file_path_bullets", bullets}})) {
    return std::move(*rendered);
  }
  // Without the template the paths must still reach the agent, so they follow the prompt as a
  // plain list.
  return fmt::format("{}\n\n{}", prompt, bullets);
}

// `server_started`: the turn started the server just before this first exchange; a retry or
// a fresh session's exchange starts it again (a network failure may have ended it).
core::Task<ExchangeOutcome> exchange_once(const TurnExchange& turn, const std::string& agent_session,
                                          const std::string& prompt, std::vector<chat::InlineImage> images,
                                          bool server_started = false) {
  AgentExchangeRequest request{turn.agent, agent::ShellTarget{turn.events.app.shell}, agent_session, prompt, std::move(images),
                               turn.events.session_id, turn.events.run_id, {}, server_started};
  co_return co_await run_chat_agent_exchange(std::move(request));
}

}  // namespace

void print_turn_line(std::string_view line) {
  // Written by length, since a string_view need not end in a zero byte.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    // Takes the lead byte, then the continuation bytes (10xxxxxx) after it, so a valid UTF-8
    // character is not cut in half. "éa" is C3 A9 61: with count 1, end goes to 1, then to 2, and
    // the result is "é".
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

void TurnEvents::status(std::string_view state) const { send(*this, "status", std::string(state), std::nullopt); }
void TurnEvents::notice(std::string_view error) const { send(*this, "notice", std::nullopt, std::string(error)); }
void TurnEvents::error(std::string_view error, std::optional<std::string> advice) const {
  send(*this, "error", std::nullopt, std::string(error), std::move(advice));
}
void TurnEvents::awaiting_input() const { send(*this, "awaiting_input", std::nullopt, std::nullopt); }

// Passing an empty function brings the default timer back.
void set_network_retry_wait_for_tests(RetryWait wait) {
  std::lock_guard lock(g_wait_mutex);
  g_retry_wait = std::move(wait);
}

core::Task<ExchangeOutcome> exchange_with_retries(TurnExchange turn) {
  const std::string& meeting = turn.events.session_id;
  auto started = co_await agent::start(turn.agent);
  if (!started) co_return std::unexpected(started.error());
  auto resolved = co_await sessions::resolve_opencode_session(turn.manager, meeting, turn.agent);
  if (!resolved) co_return std::unexpected(resolved.error());
  const std::string prompt = with_attached_files(turn.prompt, turn.staged_attachments);
  const bool had_images = !turn.images.empty();

  // The pictures are copied, not moved, because a retry sends them again.
  auto outcome = co_await exchange_once(turn, *resolved, prompt, turn.images, true);
  for (int attempt = 1; attempt <= kNetworkRetries && is_network_error(outcome); ++attempt) {
    turn.events.status("reconnecting");
    co_await retry_wait()(kNetworkRetryStep * attempt);
    outcome = co_await exchange_once(turn, *resolved, prompt, turn.images);
  }
  // A network error that outlasts both retries also goes on to the fresh session, unless its kind
  // is EventStreamError.
  if (outcome || outcome.error().kind == agent::AgentError::Kind::EventStreamError) co_return outcome;

  if (had_images) turn.events.notice("image_not_viewable");
  print_turn_line(fmt::format("[send_message] opencode session {} stale for app_session={}, re-resolving: {}", *resolved,
                              meeting, outcome.error().message()));
  // Forgotten before resolving, so that the lookup does not hand back the session that just
  // failed.
  co_await turn.manager.forget_agent_session(meeting);
  auto fresh = co_await sessions::resolve_opencode_session(turn.manager, meeting, turn.agent);
  if (!fresh) co_return std::unexpected(fresh.error());
  co_return co_await exchange_once(turn, *fresh, prompt, {});
}

}  // namespace quorvil::chat_commands
