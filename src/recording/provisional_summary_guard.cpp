#include "recording/provisional_summary_guard.h"

#include "core/clock.h"
#include "core/ids.h"
#include "storage/speaker_names.h"

namespace quorvil::recording {
namespace {

// The names' revision the empty preview belongs to: the attempt's, else the stored one.
std::uint64_t preview_speaker_revision(const storage::StorageRoot& storage, const std::string& session_id,
                                       const std::optional<storage::BatchAttemptRef>& attempt) {
  if (attempt) return attempt->speaker_revision;
  auto names = storage::load_speaker_names(storage, session_id);
  return names ? names->revision : 0;
}

}  // namespace

ProvisionalSummaryGuard::ProvisionalSummaryGuard(host::AppHandle app, storage::StorageRoot storage,
                                                 std::string session_id,
                                                 std::optional<storage::BatchAttemptRef> attempt,
                                                 std::int64_t recording_stopped_at_ms)
    : m_app(app) {
  auto& preview = m_summary.preview;
  preview.speaker_revision = preview_speaker_revision(storage, session_id, attempt);
  preview.session_id = std::move(session_id);
  preview.attempt_id = core::new_uuid();
  preview.started_at_ms = core::unix_millis(core::now_utc());
  preview.recording_stopped_at_ms = recording_stopped_at_ms;
  preview.state = "generating";
  m_summary.storage = std::move(storage);
  m_summary.attempt = std::move(attempt);
  speakers::add_active_summary_attempt(preview.attempt_id);
  speakers::load_session_speaker_snapshot(m_app, m_summary);
}

ProvisionalSummaryGuard::~ProvisionalSummaryGuard() {
  speakers::remove_active_summary_attempt(m_summary.preview.attempt_id);
  if (!m_summary.done && !m_ended) publish_end("failed");
}

void ProvisionalSummaryGuard::complete_summary_preview() {
  m_summary.done = true;
  m_summary.source.reset();
  publish_end("complete");
}

void ProvisionalSummaryGuard::fail() { publish_end("failed"); }

void ProvisionalSummaryGuard::publish_end(std::string state) {
  if (m_ended) return;
  m_ended = true;
  m_summary.preview.content.clear();
  m_summary.preview.state = std::move(state);
  speakers::load_session_speaker_snapshot(m_app, m_summary);
}

}  // namespace quorvil::recording
