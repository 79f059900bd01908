// The automatic naming a batch commit asks for before it stores an attempt: what the namer is
// given of the attempt, and the naming outcome it yields (the automatic assignments with the
// evidence binding they rest on), or nothing when it cannot name. The commit runs the namer
// without any lock held; it may take as long as its model requests take and never fails: every
// failure of the naming is its own to log, and the commit then keeps the attempt's own names.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "speaker_evidence/automatic_assignment_merge.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

struct BatchNamingRequest {
  std::string attempt_id;
  // The account and meeting the attempt's record names: the evidence must belong to them.
  std::optional<storage::UserId> account_id;
  std::optional<std::string> session_id;
  storage::ArchiveEvidence clock;
  storage::AttemptState state;
  std::string flow;
  std::optional<storage::ArchiveIdentity> archive;
  std::filesystem::path session_dir;  // the meeting folder the attempt was recorded for
  // The attempt's metadataPersisted, false unless its record is of schema version 1 and not
  // automatic-eligible.
  bool metadata_persisted = false;
};

using BatchSpeakerNamer = std::function<core::Task<std::optional<NamingResult>>(BatchNamingRequest)>;

// The request for `record`, recorded for the meeting folder `session_dir`.
BatchNamingRequest batch_naming_request(const storage::BatchAttemptRecord& record, std::filesystem::path session_dir);

// A namer that never names: the commit keeps the attempt's own names.
BatchSpeakerNamer no_batch_speaker_namer();

}  // namespace quorvil::speaker_evidence
