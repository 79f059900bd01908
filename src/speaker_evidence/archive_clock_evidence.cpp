/*
 * Turns a stored batch attempt record into a request and passes it to the loader in place, if
 * there is one. The loader is a single global guarded by a mutex; the scoped class swaps its own
 * in and later puts the previous one back, so nested scopes must end in reverse order.
 */
#include "speaker_evidence/archive_clock_evidence.h"

#include <mutex>
#include <utility>

namespace quorvil::speaker_evidence {
namespace {

std::mutex g_loader_mutex;
ArchiveClockEvidenceLoader g_loader;

}  // namespace

ClockEvidenceRequest clock_evidence_request(const storage::BatchAttemptRecord& record,
                                            std::optional<std::filesystem::path> data_dir) {
  ClockEvidenceRequest request;
  request.attempt_id = record.id;
  request.account_id = record.account_id;
  request.session_id = record.session_id;
  request.clock = record.clock;
  if (record.state.kind == storage::AttemptState::Kind::Succeeded) request.word_timing = record.state.word_timing;
  request.archive = record.archive;
  request.metadata_persisted = record.metadata_persisted;
  request.data_dir = std::move(data_dir);
  return request;
}

std::optional<ArchiveClockEvidence> record_batch_attempt_evidence(const storage::BatchAttemptRecord& record,
                                                                  std::optional<std::filesystem::path> data_dir) {
  ArchiveClockEvidenceLoader loader;
  {
    std::lock_guard lock(g_loader_mutex);
    // Copied under the lock but called after its release, so a slow loader does not hold the
    // mutex, and one that puts another loader in place does not deadlock.
    loader = g_loader;
  }
  if (!loader) return std::nullopt;
  return loader(clock_evidence_request(record, std::move(data_dir)));
}

ScopedArchiveClockEvidenceLoader::ScopedArchiveClockEvidenceLoader(ArchiveClockEvidenceLoader loader) {
  std::lock_guard lock(g_loader_mutex);
  m_previous = std::exchange(g_loader, std::move(loader));
}

ScopedArchiveClockEvidenceLoader::~ScopedArchiveClockEvidenceLoader() {
  std::lock_guard lock(g_loader_mutex);
  g_loader = std::move(m_previous);
}

}  // namespace quorvil::speaker_evidence
