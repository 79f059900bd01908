// The automatic naming a batch commit runs before it stores an attempt: whether it may run,
// and the reconciliation of its outcome with the attempt's own names, so that a name the
// engine proved from the capture's evidence is never replaced by the model's guess.
#pragma once

#include <optional>

#include "attribution/speaker_attribution.h"
#include "sessions/batch_commit.h"
#include "speaker_evidence/automatic_assignment_merge.h"

namespace quorvil::sessions {

// The engine's own attribution of a succeeded attempt: the newest batch-timeline policy when
// the capture's observation profile qualifies; otherwise an abstention with the loader's
// reason when the evidence is not bound, else uncalibrated_clock (no clock), then
// missing_compatibility_identity (no profile), and always no_qualified_policy.
attribution::SpeakerAttribution own_batch_attribution(attribution::ArchiveClockEvidence evidence);

// Automatic names on, an own naming that is not an abstention, and the attempt allowing it;
// the pointer is checked separately.
bool batch_naming_wanted(const FinishedBatchAttempt& attempt, bool automatic_names);

// The naming outcome with the attempt's own names kept: an outcome name for an identity the
// engine named gives way to the engine's name, unless it is a connection voice of that very
// person and that person has more than one voice; an outcome name that is one of the engine's
// names on another identity is dropped. Without own names, or over other evidence, the outcome
// stays as it is.
speaker_evidence::NamingResult reconcile_batch_naming(speaker_evidence::NamingResult outcome,
                                                      const std::optional<speaker_evidence::NamingResult>& own);

}  // namespace quorvil::sessions
