#include "selfcheck/session_workflows/workflow_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/sha256.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/checkpoint_freshness.h"
#include "selfcheck/session_crud/crud_records.h"
#include "storage/file_system_seam.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

core::Result<std::string> read_workflows_checkpoint_bytes(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return check_failure("workflows_checkpoint_missing");
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) >= kWorkflowsCheckpointLimit) {
    return check_failure("workflows_checkpoint_invalid");
  }
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd.get() < 0) return check_failure("workflows_checkpoint_invalid");
  auto bytes = storage::read_file_prefix(fd.get(), kWorkflowsCheckpointLimit);
  if (!bytes || bytes->size() >= kWorkflowsCheckpointLimit) return check_failure("workflows_checkpoint_invalid");
  return std::move(*bytes);
}

}  // namespace

core::Status write_workflows_record(const fs::path& root, std::string_view name, const SessionWorkflowsReport& report) {
  return write_check_record(root / name, report);
}

core::Status write_workflows_record(const fs::path& root, std::string_view name,
                                    const SessionWorkflowsCheckpoint& checkpoint) {
  return write_check_record(root / name, checkpoint);
}

core::Result<SessionWorkflowsCheckpoint> read_workflows_checkpoint(const fs::path& root, std::int64_t account) {
  auto bytes = read_workflows_checkpoint_bytes(root / kWorkflowsCheckpointFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return check_failure("workflows_checkpoint_invalid");
  auto checkpoint = core::read_json<SessionWorkflowsCheckpoint>(*json);
  if (!checkpoint || !is_valid_session_id(checkpoint->session) || !core::is_lower_sha256_hex(checkpoint->digest)) {
    return check_failure("workflows_checkpoint_invalid");
  }
  const SessionWorkflowsCheckpoint& c = *checkpoint;
  if (!is_fresh_checkpoint(c, account, workflows_report_complete(c.report, false))) {
    return check_failure("workflows_fresh_required");
  }
  return checkpoint;
}

}  // namespace quorvil::selfcheck
