/*
 * Tracks whether the bridge's own meeting is still running, wraps its finish into an answer, and
 * limits a digest request in time. Failures are mostly turned into status values carrying a text.
 * The time limit is a race between the work and a clock passed in as two functions, so the same
 * path runs on a real or a hand-moved clock.
 */
#include "sessions/companion_bridge.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/code_points.h"
#include "core/text.h"

namespace quorvil::sessions {
namespace {

using Clock = std::chrono::steady_clock;

core::Task<core::Result<std::string>> limited_digest(core::Task<core::Result<std::string>> work, DigestClock clock,
                                                     Clock::time_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto race = std::move(work) || clock.wait_until(deadline);
  auto first = co_await std::move(race);
  // Index 1 is the clock's side of the race; index 0 holds the work's own result, which may itself
  // be an error.
  if (first.index() == 1) co_return core::fail(std::string(kDigestTimedOut));
  co_return std::move(std::get<0>(first));
}

}  // namespace

core::Task<core::Status> refresh_owned_session(OwnedSession& owned, SessionManager& manager) {
  auto current = co_await manager.current_session_id();
  if (!current) {
    owned = OwnedSession{};
    co_return core::ok();
  }
  auto session = co_await manager.fetch_session();
  if (!session) co_return core::fail(session.error().message());
  const bool running = session->state == storage::SessionState::Recording || session->state == storage::SessionState::Paused;
  // The id is compared with the fetched meeting, not with the one asked for first, as the active
  // meeting may change between the two awaits. Clearing drops the request id together with the
  // session id.
  if (!owned.session_id || *owned.session_id != session->id || !running) owned = OwnedSession{};
  co_return core::ok();
}

core::Task<core::Result<core::Json>> finish_owned_session(OwnedFinish finish) {
  std::optional<OwnedFinishOutcome> outcome;
  try {
    // The call is inside the try as well, so an empty function, which throws when called, also
    // ends as "finish failed".
    outcome = co_await finish();
  } catch (const std::exception&) {
    outcome.reset();
  }
  if (!outcome) co_return core::fail(std::string(kFinishFailed));
  if (!outcome->success) co_return core::fail(outcome->error.value_or(std::string(kFinishFailed)));
  core::Json answer = core::Json::object();
  // A success without a meeting still has the "session" key, with null as its value.
  answer["session"] = outcome->session ? session_to_json(*outcome->session) : core::Json();
  co_return answer;
}

core::Json session_state_json(storage::SessionState state) { return std::string(session_state_text(state)); }

bool is_valid_session_id(std::string_view text) {
  // Malformed UTF-8 is refused before decoding. As an example, "mtg-7_b" passes, while "a/b" and
  // "a.b" fail at the slash and the dot.
  if (text.empty() || !core::is_valid_utf8(text)) return false;
  for (char32_t c : core::utf8_to_code_points(text)) {
    if (c != U'-' && c != U'_' && !core::is_unicode_alphanumeric(c)) return false;
  }
  return true;
}

std::string start_error_text(const std::optional<std::string>& error) { return error.value_or(std::string(kStartFailed)); }

agent::OpencodeAgentService with_extraction_profile(agent::OpencodeAgentService service) {
  service.agent = std::string(kExtractionAgent);
  return service;
}

DigestClock steady_digest_clock() {
  return DigestClock{[] { return Clock::now(); },
                     [](Clock::time_point deadline) -> core::Task<void> {
                       // The timer lives in this coroutine's frame, so it lasts as long as the
                       // wait.
                       boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
                       co_await timer.async_wait(boost::asio::use_awaitable);
                     }};
}

core::Task<core::Result<std::string>> with_digest_timeout(core::Task<core::Result<std::string>> work,
                                                          DigestClock clock) {
  // This function is no coroutine, so the deadline is set at the call: made at second 10, it
  // expires at second 190, and a first await at second 60 leaves 130. The timeout text spells out
  // 180 itself and must change with the limit.
  const auto deadline = clock.now() + kDigestLimit;
  return limited_digest(std::move(work), std::move(clock), deadline);
}

}  // namespace quorvil::sessions
