// The summary preview of one summary attempt of a finish. While the guard lives its attempt id
// is one of the active summary attempts; the preview is published "generating" when the guard
// is made, "complete" or "failed" as the attempt ends. A guard let go before its attempt
// completed (an early return, an error, the finish task cancelled) publishes "failed".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/app_handle.h"
#include "speakers/summary_preview_publication.h"
#include "storage/batch_attempt.h"
#include "storage/storage_root.h"

namespace quorvil::recording {

class ProvisionalSummaryGuard {
 public:
  ProvisionalSummaryGuard(host::AppHandle app, storage::StorageRoot storage, std::string session_id,
                          std::optional<storage::BatchAttemptRef> attempt, std::int64_t recording_stopped_at_ms);
  ~ProvisionalSummaryGuard();
  ProvisionalSummaryGuard(const ProvisionalSummaryGuard&) = delete;
  ProvisionalSummaryGuard& operator=(const ProvisionalSummaryGuard&) = delete;

  const std::string& attempt_id() const { return m_summary.preview.attempt_id; }

  // The final summary replaces the preview: no content, no source, "complete".
  void complete_summary_preview();
  // The attempt failed: no content, "failed".
  void fail();

 private:
  void publish_end(std::string state);

  host::AppHandle m_app;
  speakers::ProvisionalSummary m_summary;
  bool m_ended = false;
};

}  // namespace quorvil::recording
