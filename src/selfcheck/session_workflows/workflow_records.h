// The calendar and sharing check's files in its root: the report of every run, the checkpoint
// a passing first run leaves for the fresh process that reads the meeting back, and that
// process's report. All three go through the self-checks' one writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "selfcheck/capture/session_case_reports.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWorkflowsReportFile = "session-workflows-report.json";
inline constexpr std::string_view kWorkflowsCheckpointFile = "session-workflows-checkpoint.json";
inline constexpr std::string_view kWorkflowsReadbackFile = "session-workflows-readback.json";
// A checkpoint of this size or more is refused unread.
inline constexpr std::uint64_t kWorkflowsCheckpointLimit = 32'768;

struct SessionWorkflowsCheckpoint {
  std::uint8_t version = 1;
  std::int64_t account = 0;
  std::uint32_t pid = 0;
  std::string session;
  std::string title;
  // The meeting date as the shares carry it.
  std::string date;
  // The fixture's digest taken when it was created.
  std::string digest;
  SessionWorkflowsReport report;

  bool operator==(const SessionWorkflowsCheckpoint&) const = default;

  static constexpr auto fields() {
    using R = SessionWorkflowsCheckpoint;
    return core::record<R>("SessionWorkflowsCheckpoint", core::field("version", &R::version),
                           core::field("account", &R::account), core::field("pid", &R::pid),
                           core::field("session", &R::session), core::field("title", &R::title),
                           core::field("date", &R::date), core::field("digest", &R::digest),
                           core::field("report", &R::report))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// A report or the checkpoint as pretty JSON under `name` in the root. Codes:
// "report_path_invalid", "report_write_failed".
core::Status write_workflows_record(const std::filesystem::path& root, std::string_view name,
                                    const SessionWorkflowsReport& report);
core::Status write_workflows_record(const std::filesystem::path& root, std::string_view name,
                                    const SessionWorkflowsCheckpoint& checkpoint);

// The checkpoint read strictly, as an object or an array of its values in member order (its
// meeting id a valid one and its digest 64 lower-case hex characters), and accepted only from
// another process's passing first run for `account`. Codes: "workflows_checkpoint_missing",
// "workflows_checkpoint_invalid", "workflows_fresh_required".
core::Result<SessionWorkflowsCheckpoint> read_workflows_checkpoint(const std::filesystem::path& root,
                                                                   std::int64_t account);

}  // namespace quorvil::selfcheck
