// The hand-over of a finished batch attempt to the archive clock's evidence loader: the
// request is filled from the attempt's record (the word timing only when the attempt
// succeeded) and the meeting's data folder, which holds the clock files.
//
// The loader that checks the words against the sealed clock and its journal is not part of
// this build yet: until it is, no loader is in place and an attempt has no clock evidence.
// Tests put their own loader in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

struct ClockEvidenceRequest {
  std::string attempt_id;
  std::optional<std::int64_t> account_id;
  std::optional<std::string> session_id;
  storage::ArchiveEvidence clock;
  std::optional<storage::WordTiming> word_timing;
  std::optional<storage::ArchiveIdentity> archive;
  bool metadata_persisted = false;
  std::optional<std::filesystem::path> data_dir;

  friend bool operator==(const ClockEvidenceRequest&, const ClockEvidenceRequest&) = default;
};

// What the loader answers: the attempt's speaker groups, its word count and, when the evidence
// is unavailable, the one reason.
struct ArchiveClockEvidence {
  std::vector<storage::SpeakerIdentity> identities;
  std::uint64_t word_count = 0;
  std::vector<std::string> reasons;
};

ClockEvidenceRequest clock_evidence_request(const storage::BatchAttemptRecord& record,
                                            std::optional<std::filesystem::path> data_dir);

using ArchiveClockEvidenceLoader = std::function<ArchiveClockEvidence(const ClockEvidenceRequest&)>;

// Called once an attempt's final record is written; none while no loader is in place.
std::optional<ArchiveClockEvidence> record_batch_attempt_evidence(const storage::BatchAttemptRecord& record,
                                                                  std::optional<std::filesystem::path> data_dir);

// Puts `loader` in place for its own lifetime (tests only; not for concurrent overrides).
class ScopedArchiveClockEvidenceLoader {
 public:
  explicit ScopedArchiveClockEvidenceLoader(ArchiveClockEvidenceLoader loader);
  ~ScopedArchiveClockEvidenceLoader();
  ScopedArchiveClockEvidenceLoader(const ScopedArchiveClockEvidenceLoader&) = delete;
  ScopedArchiveClockEvidenceLoader& operator=(const ScopedArchiveClockEvidenceLoader&) = delete;

 private:
  ArchiveClockEvidenceLoader m_previous;
};

}  // namespace quorvil::speaker_evidence
