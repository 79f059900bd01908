// The meeting-management check's checkpoint, which the first run leaves in the check root for
// the fresh process that reads it back with the first run's report (its record and its rule are
// the capture check's, session_case_reports.h and delegated_verdicts.h), and the rule for the
// meeting ids the check accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "selfcheck/capture/session_case_reports.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kCrudCheckpointFile = "session-crud-checkpoint.json";
inline constexpr std::uint64_t kCrudCheckpointLimit = 16'384;

struct SessionCrudCheckpoint {
  std::uint8_t version = 1;
  std::int64_t account = 0;
  std::uint32_t pid = 0;
  std::string deleted;
  std::string survivor;
  std::string survivor_digest;
  SessionCrudReport report;

  bool operator==(const SessionCrudCheckpoint&) const = default;

  static constexpr auto fields() {
    using R = SessionCrudCheckpoint;
    return core::record<R>("SessionCrudCheckpoint", core::field("version", &R::version),
                           core::field("account", &R::account), core::field("pid", &R::pid),
                           core::field("deleted", &R::deleted), core::field("survivor", &R::survivor),
                           core::field("survivor_digest", &R::survivor_digest), core::field("report", &R::report))
        .deny_unknown_fields();
  }
};

// 1 to 199 bytes, each an ASCII letter or digit, "-" or "_".
bool is_valid_session_id(std::string_view id);

// Pretty JSON in the root through the self-checks' one writer. Codes: "report_path_invalid",
// "report_write_failed".
core::Status write_crud_checkpoint(const std::filesystem::path& root, const SessionCrudCheckpoint& checkpoint);

// Read strictly and accepted only from another process's passing first run for `account`.
// Codes: "crud_checkpoint_missing", "crud_checkpoint_invalid".
core::Result<SessionCrudCheckpoint> read_crud_checkpoint(const std::filesystem::path& root, std::int64_t account);

}  // namespace quorvil::selfcheck
