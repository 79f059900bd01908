// The hand-over of a finished batch attempt to the archive clock's evidence loader: the
// request is filled from the attempt's record (the word timing only when the attempt
// succeeded) and the meeting's data folder, which holds the clock files. The loader checks
// the words, the archive, the sealed clock and its journal against each other and binds them
// into speaker evidence, or gives the one reason they cannot be.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attribution/archive_clock_evidence.h"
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

using attribution::ArchiveClockEvidence;
using attribution::FallbackReason;

inline constexpr std::size_t kEvidenceWordLimit = 100000;

// Never fails and never logs: every missing or mismatching piece is the reason of the first
// step it failed. Files are opened only once the request itself passed its checks.
ArchiveClockEvidence load_archive_clock_evidence(const ClockEvidenceRequest& request);

ClockEvidenceRequest clock_evidence_request(const storage::BatchAttemptRecord& record,
                                            std::optional<std::filesystem::path> data_dir);

using ArchiveClockEvidenceLoader = std::function<ArchiveClockEvidence(const ClockEvidenceRequest&)>;

// The loader's evidence for `request` (a test's loader when one is in place).
ArchiveClockEvidence loaded_archive_clock_evidence(const ClockEvidenceRequest& request);

// Called once an attempt's final record is written: the loader's evidence (a test's loader
// when one is in place), whose outcome and word-to-source report are written beside the
// record as its diagnostics when the data folder is known (a failed write is logged).
std::optional<ArchiveClockEvidence> record_batch_attempt_evidence(const storage::BatchAttemptRecord& record,
                                                                  std::optional<std::filesystem::path> data_dir);

// Puts `loader` in place of the real one for its own lifetime (tests only; not for
// concurrent overrides).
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
