/*
 * Calls the summary request up to a set number of times, one attempt after another, until one
 * answers or the quota is found exhausted. run_summary_attempts spawns each request as its own
 * task, ended_in_time waits for it within the limit, and AbortUnlessFinished stops it if it is
 * still running when the attempt is left. Each attempt ends as answered, failed or timed out, and
 * is reported through the optional callbacks and the log.
 */
#include "workstream/summary_attempts.h"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/join_handle.h"
#include "core/log.h"
#include "live_transcription/live_asr_config.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kAttemptsTarget = "quorvil::recording";

using Request = core::JoinHandle<core::Result<SummaryAnswer>>;

// Aborts the request when the attempt is left before it ended: after its time is up, and
// when the task running the attempts is itself ended.
struct AbortUnlessFinished {
  // A reference, so the handle must outlive this guard. In the loop the guard is declared after
  // the request and is therefore destroyed first.
  const Request& request;
  ~AbortUnlessFinished() {
    if (!request.is_finished()) request.abort();
  }
};

// Whether the request ended within the attempt's time.
core::Task<bool> ended_in_time(const Request& request, const SummaryAttemptLimits& limits, int attempt) {
  if (!limits.clock) co_return co_await request.wait_for(limits.per_attempt);
  using namespace boost::asio::experimental::awaitable_operators;
  // The operator waits for both sides and cancels the slower one. Index 0 means that the request
  // won; the extra is_finished test below also accepts a request that completed just as the clock
  // ran out.
  auto race = request.wait() || limits.clock(attempt, limits.per_attempt);
  auto first = co_await std::move(race);
  co_return first.index() == 0 || request.is_finished();
}

std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  // A negative value cast to an unsigned type would become a huge number. The cast to milliseconds
  // drops the fraction, so 1.9 ms is reported as 1.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

core::Task<SummaryAttemptsResult> run_summary_attempts(SummaryAttemptCalls calls, SummaryAttemptLimits limits,
                                                       std::size_t transcript_lines) {
  SummaryAttemptsResult result;
  auto trace = [&calls](std::string line) {
    if (calls.trace) calls.trace(std::move(line));
  };
  core::log::info(kAttemptsTarget, "calling the unified summary request", {{"lines", std::to_string(transcript_lines)}});
  trace(fmt::format("calling unified_extract_and_summarize ({} lines)", transcript_lines));
  // With max_attempts 3, a time-out, then a failure, then an answer uses all three and returns the
  // answer, while last_error still holds the second attempt's text. Callers should therefore look
  // at answer first. A limit of 0 makes no request and returns an empty result.
  for (int attempt = 1; attempt <= limits.max_attempts && !result.answer && !result.credit_exhausted; ++attempt) {
    if (attempt > 1) {
      core::log::info(kAttemptsTarget, "retrying the unified summary request",
                      {{"attempt", std::to_string(attempt) + "/" + std::to_string(limits.max_attempts)}});
      trace(fmt::format("retrying unified extraction (attempt {}/{})", attempt, limits.max_attempts));
    }
    const auto started = std::chrono::steady_clock::now();
    auto request = Request::spawn(calls.run(attempt));
    const AbortUnlessFinished abort_on_exit{request};
    const bool ended = co_await ended_in_time(request, limits, attempt);
    // Empty after a time-out and also when the request ended without a value, so ended has to be
    // consulted as well to tell the two apart.
    std::optional<core::Result<SummaryAnswer>> outcome;
    if (ended) outcome = request.take_value();
    const auto elapsed = millis_since(started);
    const bool success = outcome && outcome->has_value();
    // A request that ended without a value (it threw) failed with the task's own text.
    const std::string failure =
        !ended || success ? std::string() : (outcome ? outcome->error().message : request.failure());
    if (calls.ended) {
      calls.ended(attempt, elapsed,
                  !ended ? AttemptEnd::TimedOut : success ? AttemptEnd::Answered : AttemptEnd::Failed, failure);
    }

    if (!ended) {
      core::log::warn(kAttemptsTarget, "the unified summary request timed out", {{"attempt", std::to_string(attempt)}});
      trace(fmt::format("unified extraction TIMED OUT (attempt {})", attempt));
      // The abandoned request is aborted at the end of this pass, before the next attempt is
      // spawned.
      result.last_error = std::string(kSummaryTimedOut);
    } else if (!success) {
      core::log::warn(kAttemptsTarget, "the unified summary request failed",
                      {{"attempt", std::to_string(attempt)}, {"error", failure}});
      trace(fmt::format("unified extraction FAILED (attempt {}): {}", attempt, failure));
      // The unified request names its own failures with the prefix already; it stands once.
      result.last_error =
          failure.starts_with(kSummaryFailedPrefix) ? failure : std::string(kSummaryFailedPrefix) + failure;
      // Tests the failure text without the added prefix. Further attempts would meet the same
      // exhausted quota, so the flag ends the loop.
      if (live_transcription::is_quota_exhausted_error(failure)) result.credit_exhausted = true;
    } else {
      auto answer = std::move(**outcome);
      core::log::info(kAttemptsTarget, "the unified summary request answered",
                      {{"elapsed_ms", std::to_string(elapsed)},
                       {"lines", std::to_string(transcript_lines)},
                       {"todos", std::to_string(answer.todos.size())},
                       {"summary_bytes", std::to_string(answer.summary_markdown.size())}});
      trace(fmt::format("unified extraction OK in {}ms: {} transcript lines, {} todos, summary {} chars", elapsed,
                        transcript_lines, answer.todos.size(), answer.summary_markdown.size()));
      // Setting the answer ends the loop through its condition. The log lines above read the sizes
      // first because the answer is moved here.
      result.answer = std::move(answer);
    }
  }
  co_return result;
}

}  // namespace quorvil::workstream
