// A meeting's summary and to-dos generated again on request (the chat asks for it): the
// unified request tried up to three times, each attempt within its limit, the whole wait
// cancellable; then the summary saved through the checked publication, and the new to-dos
// merged into the stored ones, losing none of them or their results.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/one_shot.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "workstream/summary_attempts.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {

inline constexpr std::string_view kNoTranscriptToSummarize = "this session has no transcript to summarize";
inline constexpr std::string_view kInsufficientCredit = "insufficient credit";
inline constexpr std::string_view kInsufficientCreditCode = "INSUFFICIENT_CREDIT";
inline constexpr std::string_view kInsufficientCreditMessage =
    "Insufficient credit to generate the meeting summary. Recharge to continue.";
inline constexpr std::string_view kTodoArtifactNotWritten =
    "the to-do list artifact could not be written; nothing was saved";
inline constexpr std::string_view kSummaryRefreshRefused =
    "Speaker names or edited notes changed. Review the summary before refreshing.";
inline constexpr std::string_view kTodoListSource = "generate_summary";

struct GeneratedSummary {
  enum class Kind { Saved, Cancelled, Error };
  Kind kind = Kind::Error;
  std::string text;  // the saved summary.md, or the error's message

  friend bool operator==(const GeneratedSummary&, const GeneratedSummary&) = default;
};

struct SummaryGenerationSeams {
  // Three attempts of 900 seconds on the steady clock unless told otherwise.
  SummaryAttemptLimits limits;
  // Begins the meeting summary job of one attempt; the program's own agent server when unset.
  std::function<core::Task<core::Result<UnifiedExchange>>(std::string session_id)> begin_job;
};

// Nothing of the summary, the to-dos or the action items is written before an answer came;
// a cancellation (the signal sent, or its sender dropped) before that writes nothing. The
// to-do list artifact is published before the action items and the to-dos are written, and
// the to-do mutation lock is held from the first read of the to-dos to the summary's save.
core::Task<GeneratedSummary> generate_summary(host::AppHandle app, sessions::SessionManager& manager,
                                              std::string session_id, std::optional<core::OneShotReceiver> cancel,
                                              SummaryGenerationSeams seams = {});

}  // namespace quorvil::workstream
