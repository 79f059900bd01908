/*
 * Watches the server's event stream during a turn, answers the permission asks it hears and
 * returns when the turn stops making progress or the stream ends. open_turn_guard connects and
 * waits briefly for a first chunk, and its TurnGuardStream is then handed to run_turn_guard. There
 * each decoded event is classified and applied to one GuardState, whose running tools, open asks
 * and last progress decide how long the next silence may last. A failed connection yields an empty
 * stream, which turns the watch into a plain wait.
 */
#include "agent/turn_guard.h"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <map>
#include <set>

#include "agent/agent_environment.h"
#include "agent/agent_http.h"
#include "agent/guard_events.h"
#include "agent/json_members.h"
#include "agent/permission_policy.h"
#include "agent/user_path_grants.h"
#include "core/json_tree.h"
#include "core/log.h"
#include "core/net/sse.h"
#include "diagnostics/console_trace.h"

namespace quorvil::agent {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::seconds;
constexpr std::string_view kGuardTarget = "quorvil::agent::turn_guard";

long long whole_seconds(std::chrono::milliseconds duration) { return duration_cast<seconds>(duration).count(); }

void print_guard_line(const std::string& line) { diagnostics::trace_line(line, core::log::Level::Info); }

struct GuardState {
  std::set<std::string> running_tools;
  // Entries stay after a tool finishes, so decide_permission still sees the name when an ask comes
  // later.
  std::map<std::string, std::string> tool_names;
  std::set<std::string> pending_asks;
  PermissionRoots roots;
  Clock::time_point last_progress = Clock::now();
};

// Collected once per watch, so a path granted while the turn runs is not taken into account.
PermissionRoots guard_roots(const OpencodeAgentService& service) {
  PermissionRoots roots;
  roots.allowed = collect_runtime_tool_roots();
  for (std::string& grant : current_user_path_grants()) roots.allowed.push_back(std::move(grant));
  roots.protected_folders = protected_roots(service.account_scope);
  return roots;
}

// A failed reply is logged, not raised, and leaves the ask in pending_asks, which keeps the
// no-progress limit in force even while a tool runs.
core::Task<void> send_permission_reply(const OpencodeAgentService& service, const PermissionAsk& ask,
                                       PermissionAnswer answer, std::chrono::milliseconds timeout, GuardState& state) {
  auto request = agent_request(service, "POST", fmt::format("/permission/{}/reply", percent_encode(ask.id)),
                               turn_directory(service), timeout);
  request.body = permission_reply_body(answer);
  request.header("Content-Type", "application/json");
  auto reply = co_await service.http->send(std::move(request));
  if (!reply) {
    core::log::warn(kGuardTarget,
                    fmt::format("[opencode] permission reply for {} failed: {}", ask.id, reply.error().message));
    co_return;
  }
  if (!reply->success()) {
    core::log::warn(kGuardTarget, fmt::format("[opencode] permission reply for {} failed: HTTP {}", ask.id,
                                              status_display(reply->status)));
    co_return;
  }
  print_guard_line(fmt::format("[opencode] permission {} auto-answered: {}", ask.id, permission_answer_word(answer)));
  state.pending_asks.erase(ask.id);
}

core::Task<void> apply_guard_event(const OpencodeAgentService& service, GuardEvent event, GuardState& state,
                                   std::chrono::milliseconds reply_timeout) {
  // Returns before last_progress is touched, so events classed as ignored cannot keep a stalled
  // turn alive.
  if (std::holds_alternative<GuardIgnored>(event)) co_return;
  if (auto* started = std::get_if<GuardToolStarted>(&event)) {
    state.tool_names[started->call_id] = started->tool;
    state.running_tools.insert(started->call_id);
  } else if (auto* finished = std::get_if<GuardToolFinished>(&event)) {
    state.running_tools.erase(finished->call_id);
  } else if (auto* replied = std::get_if<GuardPermissionReplied>(&event)) {
    state.pending_asks.erase(replied->request_id);
  } else if (auto* asked = std::get_if<GuardPermissionAsked>(&event)) {
    state.pending_asks.insert(asked->ask.id);
    const PermissionAnswer answer = decide_permission(asked->ask, state.tool_names, state.roots);
    co_await send_permission_reply(service, asked->ask, answer, reply_timeout, state);
  }
  // Taken after a permission reply has been awaited, so the time spent on it does not count as
  // silence.
  state.last_progress = Clock::now();
}

}  // namespace

core::Task<TurnGuardStream> open_turn_guard(OpencodeAgentService service, TurnGuardLimits limits) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto request = agent_request(service, "GET", "/global/event", "", std::chrono::milliseconds(0));
  request.header("Accept", "text/event-stream");
  const auto started = Clock::now();
  auto open = service.http->open_stream(std::move(request));
  // Whichever finishes first cancels the other; index 1 means the wait ran out before the stream
  // was open.
  auto race = std::move(open) || core::sleep_for(limits.head_wait);
  auto first = co_await std::move(race);
  if (first.index() == 1) {
    core::log::warn(kGuardTarget, "[opencode] turn guard: connection timed out, falling back");
    co_return TurnGuardStream{};
  }
  auto stream = std::move(std::get<0>(first));
  if (!stream) {
    core::log::warn(kGuardTarget,
                    fmt::format("[opencode] turn guard: request failed ({}), falling back", stream.error().message));
    co_return TurnGuardStream{};
  }
  if (stream->status() < 200 || stream->status() > 299) {
    core::log::warn(kGuardTarget, fmt::format("[opencode] turn guard: endpoint returned {}, falling back",
                                              status_display(stream->status())));
    co_return TurnGuardStream{};
  }
  // The server greets a new stream once it forwards events to it; a turn sent before that
  // could ask a permission nobody hears. A server that stays silent is watched all the same.
  TurnGuardStream opened;
  // Connecting and the greeting share head_wait: with 5 s allowed and 2 s spent connecting, 3 s
  // are left. If nothing is left, the read still gets 1 ms.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.head_wait - (Clock::now() - started));
  auto greeting = co_await stream->next(std::max(left, std::chrono::milliseconds(1)));
  // Only a timeout is dropped. A chunk, an error or the stream's end is kept, and run_turn_guard
  // handles it as its first read.
  if (greeting || greeting.error().code != core::net::kErrorTimeout) opened.first_read = std::move(greeting);
  opened.stream = std::move(*stream);
  co_return opened;
}

core::Task<void> run_turn_guard(OpencodeAgentService service, std::string session_id, TurnGuardLimits limits,
                                TurnGuardStream opened) {
  if (!opened.stream) {
    // With a limit of 60 s this waits 180 s. Returning is also what the watch does on a stall, so
    // an immediate return could not be told from one.
    co_await core::sleep_for(3 * limits.no_progress_timeout);
    co_return;
  }
  core::net::HttpStream stream = std::move(*opened.stream);
  std::optional<core::Result<std::optional<std::string>>> pending = std::move(opened.first_read);
  print_guard_line(fmt::format("[opencode] turn guard connected (session={}, no_progress_timeout={}s, tool_ceiling={}s)",
                               session_id, whole_seconds(limits.no_progress_timeout),
                               whole_seconds(limits.tool_ceiling)));
  GuardState state;
  state.roots = guard_roots(service);
  state.last_progress = Clock::now();
  core::net::SseDecoder decoder;

  while (true) {
    // A running tool earns the tool ceiling, but only while no ask is open, since a tool may then
    // be waiting for permission instead of working. With limits of 60 s and 600 s, one running
    // tool gets 600 s; the same tool with an ask open gets 60 s.
    const bool tool_running = !state.running_tools.empty() && state.pending_asks.empty();
    const std::chrono::milliseconds applicable = tool_running ? limits.tool_ceiling : limits.no_progress_timeout;
    const Clock::time_point deadline = state.last_progress + applicable;
    const Clock::time_point now = Clock::now();
    // Checked before each read because chunks may keep arriving that carry no progress; the read's
    // own timeout would then not fire.
    if (now >= deadline) {
      core::log::warn(kGuardTarget,
                      fmt::format("[opencode] turn guard: no progress for {}s (session={}, running_tools={}, "
                                  "pending_asks={})",
                                  whole_seconds(applicable), session_id, state.running_tools.size(),
                                  state.pending_asks.size()));
      co_return;
    }
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    std::optional<core::Result<std::optional<std::string>>> read = std::move(pending);
    // A moved-from optional still counts as filled; without the reset the next round would take
    // the emptied value for a new chunk.
    pending.reset();
    if (!read) read = co_await stream.next(remaining);
    auto& chunk = *read;
    if (!chunk) {
      if (chunk.error().code == core::net::kErrorTimeout) {
        core::log::warn(kGuardTarget, fmt::format("[opencode] turn guard: no progress for {}s for session {}",
                                                  whole_seconds(applicable), session_id));
      } else {
        core::log::warn(kGuardTarget, fmt::format("[opencode] turn guard stream error: {}", chunk.error().message));
      }
      co_return;
    }
    if (!*chunk) {
      core::log::warn(kGuardTarget, "[opencode] turn guard: stream ended (server closed connection)");
      co_return;
    }
    auto events = decoder.feed(**chunk);
    if (!events) {
      if (events.error().message == "invalid_utf8") {
        core::log::warn(kGuardTarget, "chat-stream progress", {{"phase", "invalid_stream_encoding"}});
        co_return;
      }
      continue;  // an oversized event is skipped; the stream goes on after it
    }
    for (const core::net::SseEvent& event : *events) {
      const core::Json parsed = core::skim_json_or_discarded(event.data, kLongestLookedAtText);
      // Reported before classification and without touching last_progress: a retry extends the
      // watch only if its event is also classified as something other than ignored.
      if (service.on_retry) {
        if (auto retry = turn_retry_of(parsed, session_id)) service.on_retry(*retry);
      }
      GuardEvent classified = classify_guard_event(parsed, session_id);
      // Awaited one by one, so a tool start earlier in the chunk has filled tool_names before a
      // later ask is decided.
      co_await apply_guard_event(service, std::move(classified), state, limits.reply_timeout);
    }
  }
}

}  // namespace quorvil::agent
