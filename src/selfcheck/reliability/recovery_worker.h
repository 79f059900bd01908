// The fresh read-only process the interruption case has confirm the interrupted meeting: the
// program started again in the readback mode on the check root, with nothing of this process's
// environment but a home in the root and the system's PATH, and its standard output read
// within a deadline. A child that outlives the deadline is killed and reaped before it answers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kRecoveryWorkerOutputLimit = 8192;

struct RecoveryWorkerLimits {
  std::chrono::milliseconds read{15000};
  std::chrono::milliseconds cleanup{5000};
};

struct RecoveryWorkerOutput {
  std::string bytes;
  pid_t pid = -1;
};

// `program` run as `program --standalone-capture-recovery-readback <root>` in `root`. Codes:
// "reliability_recovery_worker_start_failed", "reliability_recovery_worker_stdout_missing",
// "reliability_recovery_worker_read_failed", "reliability_recovery_worker_wait_failed",
// "reliability_recovery_worker_failed" (an unsuccessful exit or more than 8,192 bytes),
// "reliability_recovery_worker_timeout", "reliability_recovery_worker_cleanup_failed".
core::Result<RecoveryWorkerOutput> run_recovery_worker(const std::filesystem::path& program,
                                                       const std::filesystem::path& root,
                                                       RecoveryWorkerLimits limits = {});

}  // namespace quorvil::selfcheck
