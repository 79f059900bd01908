// The summary attempts on their own: what each outcome makes the last error, when they stop.
#include "workstream/summary_attempts.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvil::workstream {
namespace {

using namespace std::chrono_literals;

// Runs run_summary_attempts with scripted outcomes instead of real requests, one table row at a
// time. A row's outcomes feed the run callback, one text per attempt, and the ended callback notes
// each attempt's number and whether it answered. The returned result and that list of ended
// attempts are then compared with the row, so a row fixes both when the attempts stop and which
// error is left.
struct AttemptsCase {
  std::string name;
  std::vector<std::string> outcomes;  // "ok", "throw" or a failure text, one per attempt
  int expected_calls;
  bool answered;
  std::string last_error;
  bool credit_exhausted;
};

core::Task<core::Result<SummaryAnswer>> attempt_outcome(std::string outcome) {
  // Thrown inside a coroutine body, so the exception goes to the task's promise as a broken
  // request's would; the lambda that makes the task handles nothing itself.
  if (outcome == "throw") throw std::runtime_error("request task broke");
  if (outcome == "ok") co_return SummaryAnswer{"summary", {}, std::nullopt};
  co_return core::fail(outcome);
}

TEST(SummaryAttemptsTest, EachOutcomeSetsTheLastErrorAndAQuotaFailureStops) {
  const std::vector<AttemptsCase> cases = {
      {"first answers", {"ok"}, 1, true, "", false},
      {"failure then answer", {"down", "ok"}, 2, true, "Unified extraction failed: down", false},
      {"three failures", {"a", "b", "c"}, 3, false, "Unified extraction failed: c", false},
      {"quota stops", {"a", "insufficient user quota", "ok"}, 2, false,
       "Unified extraction failed: insufficient user quota", true},
      {"a broken request counts as a failure", {"throw", "throw", "throw"}, 3, false,
       "Unified extraction failed: request task broke", false},
      {"the request's own prefix stands once", {"x", "y", "Unified extraction failed: agent down"}, 3, false,
       "Unified extraction failed: agent down", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, bool>> ended;
    SummaryAttemptCalls calls;
    // Attempts count from 1, so attempt 1 reads outcomes[0]. The quota row keeps an unused "ok" in
    // third place: a third attempt would answer and break the row.
    calls.run = [&c](int attempt) { return attempt_outcome(c.outcomes.at(static_cast<std::size_t>(attempt - 1))); };
    calls.ended = [&ended](int attempt, std::uint64_t, AttemptEnd end, const std::string&) {
      ended.emplace_back(attempt, end == AttemptEnd::Answered);
    };
    auto result = core::Runtime::global().block_on(run_summary_attempts(std::move(calls), {3, 30s}, 4), 60s);
    ASSERT_TRUE(result);
    EXPECT_EQ(static_cast<int>(ended.size()), c.expected_calls);
    EXPECT_EQ(result->answer.has_value(), c.answered);
    // A later answer does not clear an earlier failure: "down" then "ok" still leaves the text for
    // "down".
    EXPECT_EQ(result->last_error, c.last_error);
    EXPECT_EQ(result->credit_exhausted, c.credit_exhausted);
    for (std::size_t i = 0; i < ended.size(); ++i) {
      EXPECT_EQ(ended[i].first, static_cast<int>(i + 1));
      // Only the last attempt may have answered: "down", "ok" must record (1, false), (2, true).
      EXPECT_EQ(ended[i].second, c.answered && i + 1 == ended.size());
    }
  }
}

}  // namespace
}  // namespace quorvil::workstream
