// The naming a batch commit asks for: the committed attempt's speakers named through the
// product server's assignment model (or from the attempt's receipt), with the attempt's own
// word texts as the source of the transcript excerpts. Runs without any commit lock held and
// never fails: nothing means the commit keeps the engine's names.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/token_store.h"
#include "core/runtime.h"
#include "speaker_evidence/automatic_assignment_merge.h"
#include "speaker_evidence/batch_speaker_namer.h"
#include "speaker_naming/automatic_naming.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_naming {

// The excerpt source of an attempt: the texts and ordinals of its words when it succeeded
// with word timing; none otherwise.
std::optional<std::vector<attribution::WordText>> attempt_excerpt_source(const storage::AttemptState& state);

// Names the attempt the commit describes: the account and meeting its record names (the
// evidence must be theirs), its clock, state, flow and archive, the meeting folder it was
// recorded for (its "data" folder holds the attempt files) and its metadata-persisted flag
// as the commit decided it. The result carries the checked verdict's assignments with their
// evidence binding, cleared to be named automatically.
core::Task<std::optional<speaker_evidence::NamingResult>> assign_batch_speaker_names(
    speaker_evidence::BatchNamingRequest attempt, std::shared_ptr<const account::TokenStore> tokens,
    NamingOptions options = {});

}  // namespace quorvil::speaker_naming
