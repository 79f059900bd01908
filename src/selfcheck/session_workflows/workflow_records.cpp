/*
 * Writes the check's reports and checkpoint, and reads the checkpoint back for the fresh process.
 * Writing is a thin pass to the shared writer, while reading narrows step by step: size, strict
 * JSON, field shapes, then freshness.
 */
#include "selfcheck/session_workflows/workflow_records.h"

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/sha256.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/checkpoint_freshness.h"
#include "selfcheck/session_crud/crud_records.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;

core::Status write_workflows_record(const fs::path& root, std::string_view name, const SessionWorkflowsReport& report) {
  return write_check_record(root / name, report);
}

core::Status write_workflows_record(const fs::path& root, std::string_view name,
                                    const SessionWorkflowsCheckpoint& checkpoint) {
  return write_check_record(root / name, checkpoint);
}

core::Result<SessionWorkflowsCheckpoint> read_workflows_checkpoint(const fs::path& root, std::int64_t account) {
  // The limit is the first size refused.
  auto bytes = read_check_file(root / kWorkflowsCheckpointFile, kWorkflowsCheckpointLimit - 1,
                               "workflows_checkpoint_missing", "workflows_checkpoint_invalid");
  if (!bytes) return std::unexpected(bytes.error());
  // A repeated key is refused, so no value can silently replace another.
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return check_failure("workflows_checkpoint_invalid");
  auto checkpoint = core::read_json<SessionWorkflowsCheckpoint>(*json);
  // Shape comes before freshness, so a damaged file is reported as invalid and not as needing a
  // fresh run.
  if (!checkpoint || !is_valid_session_id(checkpoint->session) || !core::is_lower_sha256_hex(checkpoint->digest)) {
    return check_failure("workflows_checkpoint_invalid");
  }
  const SessionWorkflowsCheckpoint& c = *checkpoint;
  // One code covers every reason the checkpoint cannot be used by this process, an incomplete
  // report included.
  if (!is_fresh_checkpoint(c, account, workflows_report_complete(c.report, false))) {
    return check_failure("workflows_fresh_required");
  }
  return checkpoint;
}

}  // namespace quorvil::selfcheck
