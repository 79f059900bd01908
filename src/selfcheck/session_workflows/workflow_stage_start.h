// How the calendar and sharing check's record comes to be: a first run checks its account and
// root, makes its meeting under the read side of the account-switch lock and takes its digest;
// a fresh process's readback builds it from the checkpoint once the meeting is proven
// unchanged. Either record is proven isolated before it is installed, once in a process.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::session_workflows {

// The record of a first run, at step 0 with the meeting it made. Codes: "workflows_auth_required",
// "workflows_isolation_changed", "workflows_account_scoped_write_failed", "workflows_account_changed",
// "workflows_partition_invalid", "workflows_seed_failed", the digest's codes.
core::Task<core::Result<sealed_case::SessionWorkflowsState>> prepare_first_run(std::filesystem::path root);

// The record of a readback from the root's checkpoint. Codes: "workflows_auth_required", the
// checkpoint's codes, the isolation's codes, the digest's codes, "workflows_readback_changed".
core::Result<sealed_case::SessionWorkflowsState> prepare_readback(const std::filesystem::path& root);

// Codes: the isolation's codes, "workflows_single_case_required".
core::Status install_workflows_record(sealed_case::SessionWorkflowsState state);

}  // namespace quorvil::selfcheck::session_workflows
