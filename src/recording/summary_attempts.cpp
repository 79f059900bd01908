/*
 * Runs the summary request up to a limited number of times, one attempt after another, until one
 * answers or the credit is exhausted. Each attempt is a task of its own with a time limit, and its
 * end is reported through the caller's callbacks whether it answered, failed or timed out. The
 * result carries the answer, the last error and whether the credit ran out.
 */
#include "recording/summary_attempts.h"

#include <fmt/format.h>

#include "core/join_handle.h"
#include "core/log.h"
#include "live_transcription/live_asr_config.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kAttemptsTarget = "quorvil::recording";

// Whole milliseconds, rounded down: 1999 microseconds give 1. A negative span gives 0, because the
// cast to unsigned would make it a huge number.
std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

core::Task<SummaryAttemptsResult> run_summary_attempts(SummaryAttemptCalls calls, SummaryAttemptLimits limits,
                                                       std::size_t transcript_lines) {
  SummaryAttemptsResult result;
  auto trace = [&calls](std::string line) {
    // The trace callback may be left empty; run and ended are called untested, so they have to be
    // set.
    if (calls.trace) calls.trace(std::move(line));
  };
  core::log::info(kAttemptsTarget, "calling the unified summary request", {{"lines", std::to_string(transcript_lines)}});
  trace(fmt::format("calling unified_extract_and_summarize ({} lines)", transcript_lines));
  // With a limit of zero no request is made, and the result has neither an answer nor an error.
  for (int attempt = 1; attempt <= limits.max_attempts && !result.answer && !result.credit_exhausted; ++attempt) {
    if (attempt > 1) {
      core::log::info(kAttemptsTarget, "retrying the unified summary request",
                      {{"attempt", std::to_string(attempt) + "/" + std::to_string(limits.max_attempts)}});
      trace(fmt::format("retrying unified extraction (attempt {}/{})", attempt, limits.max_attempts));
    }
    const auto started = std::chrono::steady_clock::now();
    // Spawned instead of awaited directly, so that the wait can give up at the limit and abort the
    // request.
    auto request = core::JoinHandle<core::Result<SummaryAnswer>>::spawn(calls.run(attempt));
    const bool ended = co_await request.wait_for(limits.per_attempt);
    std::optional<core::Result<SummaryAnswer>> outcome;
    if (ended) {
      outcome = request.take_value();
    } else {
      request.abort();
    }
    const auto elapsed = millis_since(started);
    // A timeout leaves the outcome empty and so counts as no success.
    const bool success = outcome && outcome->has_value();
    calls.ended(attempt, elapsed, success);

    if (!ended) {
      core::log::warn(kAttemptsTarget, "the unified summary request timed out", {{"attempt", std::to_string(attempt)}});
      trace(fmt::format("unified extraction TIMED OUT (attempt {})", attempt));
      result.last_error = std::string(kSummaryTimedOut);
    } else if (!success) {
      // A request that ended without a value (it threw) failed with the task's own text.
      const std::string text = outcome ? outcome->error().message : request.failure();
      core::log::warn(kAttemptsTarget, "the unified summary request failed",
                      {{"attempt", std::to_string(attempt)}, {"error", text}});
      trace(fmt::format("unified extraction FAILED (attempt {}): {}", attempt, text));
      result.last_error = std::string(kSummaryFailedPrefix) + text;
      // Exhausted credit ends the loop, as a further attempt would meet the same refusal. Other
      // failures and timeouts use up one attempt and go on.
      if (live_transcription::is_quota_exhausted_error(text)) result.credit_exhausted = true;
    } else {
      auto answer = std::move(**outcome);
      core::log::info(kAttemptsTarget, "the unified summary request answered",
                      {{"elapsed_ms", std::to_string(elapsed)},
                       {"lines", std::to_string(transcript_lines)},
                       {"todos", std::to_string(answer.todos.size())},
                       {"summary_bytes", std::to_string(answer.summary_markdown.size())}});
      trace(fmt::format("unified extraction OK in {}ms: {} transcript lines, {} todos, summary {} chars", elapsed,
                        transcript_lines, answer.todos.size(), answer.summary_markdown.size()));
      // An error from an earlier attempt is kept: when attempt 1 times out and attempt 2 answers,
      // the result holds both, so the answer has to be tested first.
      result.answer = std::move(answer);
    }
  }
  co_return result;
}

}  // namespace quorvil::recording
