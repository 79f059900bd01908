// The summary attempts after a transcript: one unified model request for the summary and the
// to-dos, tried at most `max_attempts` times one after the other, each within its time limit.
// A request still running when its limit passes, or when the attempts themselves are ended,
// is aborted: its answer, should it come, is dropped. A quota failure makes no further
// attempt. Shared by the finish, the import and the summary generated on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "summary/summary_citations.h"
#include "todos/todo_item.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

inline constexpr std::string_view kSummaryTimedOut = "Unified extraction timed out";
inline constexpr std::string_view kSummaryFailedPrefix = "Unified extraction failed: ";

// What the unified request answers: the summary Markdown to publish with its citations, the
// to-dos, the action items only people carry out, and the title the model proposes.
struct SummaryAnswer {
  std::string summary_markdown;
  std::vector<todos::IpcTodoItem> todos;
  std::optional<std::string> suggested_title;
  std::vector<LlmTodoEntry> human_only;
  std::vector<summary::SummaryCitationItem> citations;  // bound to the transcript's lines
  std::string response_text;  // the answer as the model gave it, for binding its citations
};

// Completes once the time of one attempt (1-based) is up.
using AttemptClock = std::function<core::Task<void>(int attempt, std::chrono::milliseconds limit)>;

struct SummaryAttemptLimits {
  int max_attempts = 3;
  std::chrono::milliseconds per_attempt{std::chrono::seconds(900)};
  AttemptClock clock;  // none: the steady clock
};

enum class AttemptEnd { Answered, TimedOut, Failed };

struct SummaryAttemptsResult {
  std::optional<SummaryAnswer> answer;
  std::string last_error;  // empty when none
  bool credit_exhausted = false;
};

struct SummaryAttemptCalls {
  // One attempt (1-based); its error text is the request's failure.
  std::function<core::Task<core::Result<SummaryAnswer>>(int attempt)> run;
  // After each attempt: its number, milliseconds since it started, how it ended and, when it
  // failed, the failure's text.
  std::function<void(int attempt, std::uint64_t elapsed_ms, AttemptEnd end, const std::string& failure)> ended;
  // When set, receives one line per milestone (start, retry, time-out, failure, answer).
  std::function<void(std::string line)> trace;
};

core::Task<SummaryAttemptsResult> run_summary_attempts(SummaryAttemptCalls calls, SummaryAttemptLimits limits,
                                                       std::size_t transcript_lines);

}  // namespace quorvil::workstream
